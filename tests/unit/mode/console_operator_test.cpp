// Whose account a check run as SYSTEM asks about: the console's user, else the one user of an active remote session,
// with the session list and each session's token scripted (Wine has one session and one account).
#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "CaseTrace.h"
#include "ConsoleOperator.h"

namespace {

using State = ConsoleOperator::State;

ConsoleOperator SignedIn(const char* account) {
    ConsoleOperator reading;
    reading.state = State::kSignedIn;
    reading.account = account;
    reading.sid = "S-1-5-21-7-7-7-1001";
    reading.adminKnown = true;
    reading.administrator = true;
    return reading;
}

ConsoleOperator Nobody() {
    ConsoleOperator reading;
    reading.state = State::kNobody;
    return reading;
}

ConsoleOperator Unread(const char* call, unsigned long error) {
    ConsoleOperator reading;
    reading.state = State::kUnread;
    reading.failedCall = call;
    reading.error = error;
    return reading;
}

SessionList Listed(unsigned long console, std::vector<SessionList::Session> sessions) {
    SessionList list;
    list.console = console;
    list.listed = true;
    list.sessions = std::move(sessions);
    return list;
}

SessionList NotListed(unsigned long console) {
    SessionList list;
    list.console = console;
    list.failedCall = "WTSEnumerateSessions";
    list.error = ERROR_ACCESS_DENIED;
    return list;
}

// Session 0 holds the services, 1 is the console's (at the logon screen where nobody is signed in), 65536 a
// listener; the remote ones are 2 and 3.
const SessionList::Session kServices{0, false, ""};
const SessionList::Session kConsoleLogonScreen{1, false, ""};
const SessionList::Session kConsoleUser{1, true, "PC7\\op"};
const SessionList::Session kListener{65536, false, ""};
const SessionList::Session kRemoteOp{2, true, "PC7\\op"};
const SessionList::Session kRemoteClerk{3, true, "PC7\\clerk"};
const SessionList::Session kDisconnected{4, false, "PC7\\gone"};

TEST(ConsoleOperatorTest, TheConsoleFirstThenTheOneActiveRemoteSession) {
    const struct {
        const char* name;
        SessionList list;
        std::map<unsigned long, ConsoleOperator> tokens;  // the user each session's token names; absent: nobody
        State state;
        bool atConsole;
        unsigned long session;
        std::string account;  // kSignedIn; kUnread: the failed call
        std::vector<std::string> remoteUsers;
        std::vector<unsigned long> asked;  // the sessions whose token is read, in order
    } cases[] = {
        {"a user at the console",
         Listed(1, {kServices, kConsoleUser, kRemoteClerk}),
         {{1, SignedIn("PC7\\op")}, {3, SignedIn("PC7\\clerk")}},
         State::kSignedIn,
         true,
         1,
         "PC7\\op",
         {},
         {1}},
        {"a user at the console, the list unreadable",
         NotListed(1),
         {{1, SignedIn("PC7\\op")}},
         State::kSignedIn,
         true,
         1,
         "PC7\\op",
         {},
         {1}},
        {"the console at the logon screen, one active remote session",
         Listed(1, {kServices, kConsoleLogonScreen, kRemoteOp, kDisconnected, kListener}),
         {{2, SignedIn("PC7\\op")}},
         State::kSignedIn,
         false,
         2,
         "PC7\\op",
         {},
         {1, 2}},
        {"the console attached to no session, one active remote session",
         Listed(kNoSession, {kServices, kRemoteOp}),
         {{2, SignedIn("PC7\\op")}},
         State::kSignedIn,
         false,
         2,
         "PC7\\op",
         {},
         {2}},
        {"no active session with a user",
         Listed(1, {kServices, kConsoleLogonScreen, kDisconnected, kListener}),
         {},
         State::kNobody,
         false,
         kNoSession,
         "",
         {},
         {1}},
        {"no session listed at all (as under Wine)",
         Listed(kNoSession, {}),
         {},
         State::kNobody,
         false,
         kNoSession,
         "",
         {},
         {}},
        {"several active remote sessions",
         Listed(1, {kServices, kConsoleLogonScreen, kRemoteOp, kRemoteClerk}),
         {{2, SignedIn("PC7\\op")}, {3, SignedIn("PC7\\clerk")}},
         State::kSeveral,
         false,
         kNoSession,
         "",
         {"PC7\\op in session 2", "PC7\\clerk in session 3"},
         {1}},
        {"the remote user signed out meanwhile",
         Listed(1, {kConsoleLogonScreen, kRemoteOp}),
         {},
         State::kNobody,
         false,
         2,
         "",
         {},
         {1, 2}},
        {"nobody at the console, the list unreadable",
         NotListed(1),
         {},
         State::kUnread,
         false,
         kNoSession,
         "WTSEnumerateSessions",
         {},
         {1}},
        {"the console's token unreadable",
         Listed(1, {kConsoleUser, kRemoteOp}),
         {{1, Unread("WTSQueryUserToken", ERROR_PRIVILEGE_NOT_HELD)}},
         State::kUnread,
         true,
         1,
         "WTSQueryUserToken",
         {},
         {1}},
        {"the remote session's token unreadable",
         Listed(1, {kConsoleLogonScreen, kRemoteOp}),
         {{2, Unread("WTSQueryUserToken", ERROR_PRIVILEGE_NOT_HELD)}},
         State::kUnread,
         false,
         2,
         "WTSQueryUserToken",
         {},
         {1, 2}},
    };
    for (const auto& c : cases) {
        const fakes::CaseTrace trace(c.name);
        std::vector<unsigned long> asked;
        const ScopedFake list(seams::sessionList, [&c] { return c.list; });
        const ScopedFake token(seams::sessionUser, [&c, &asked](unsigned long session) {
            asked.push_back(session);
            const auto found = c.tokens.find(session);
            return found == c.tokens.end() ? Nobody() : found->second;
        });
        const ConsoleOperator reading = fnReadConsoleOperator();
        EXPECT_EQ(c.state, reading.state);
        EXPECT_EQ(c.asked, asked);
        EXPECT_EQ(c.remoteUsers, reading.remoteUsers);
        if (c.state == State::kSignedIn || c.state == State::kUnread) {
            EXPECT_EQ(c.atConsole, reading.atConsole);
            EXPECT_EQ(c.session, reading.session);
            EXPECT_EQ(c.account, c.state == State::kSignedIn ? reading.account : reading.failedCall);
        }
    }
}

// The system's own list under Wine: the console is a session of its own, and the list reads (empty there).
TEST(ConsoleOperatorTest, TheSessionListIsReadThroughTheSystemsCalls) {
    const SessionList list = seams::sessionList();
    EXPECT_TRUE(list.listed) << list.failedCall << " " << list.error;
    EXPECT_NE(kNoSession, list.console);
    for (const SessionList::Session& session : list.sessions) {
        EXPECT_TRUE(session.user.empty() || session.user.find('\\') != std::string::npos) << session.user;
    }
}

}  // namespace
