// The command line's /check: the restart path's checks one by one, each through the function the restart asks.
#include "Preflight.h"

#include <optional>
#include <utility>

#include "AdminRights.h"
#include "ConsoleOperator.h"
#include "RestartGuard.h"
#include "RunAndWait.h"
#include "SchTask.h"
#include "ServiceState.h"
#include "WriteTrials.h"

namespace {

CheckItem Item(const char* item, bool passed, std::string detail) {
    return CheckItem{item, passed ? CheckResult::kPass : CheckResult::kFail, std::move(detail)};
}

CheckItem NotTried(const char* item, std::string detail) {
    return CheckItem{item, CheckResult::kNotTried, std::move(detail)};
}

// From the service control manager: a service that cannot be read fails the item with the reason, never passes.
CheckItem ClientService() {
    const ServiceReading reading = fnReadService(kClientServiceName);
    switch (reading.found) {
        case ServiceFound::kRead:
            return Item("client service", true,
                        std::string(kClientServiceName) + " installed, " + fnDescribeServiceReading(reading));
        case ServiceFound::kNotInstalled:
            return Item("client service", false, std::string(kClientServiceName) + " is not installed");
        case ServiceFound::kUnknown:
            break;
    }
    return Item("client service", false, std::string(kClientServiceName) + " " + fnDescribeServiceReading(reading));
}

// Where the operator was found, as the account line names it.
std::string SignedInWhere(const ConsoleOperator& console) {
    return console.atConsole
               ? std::string("signed in at the console")
               : "signed in through remote session " + std::to_string(console.session) + " (nobody is at the console)";
}

std::string CallAndError(const ConsoleOperator& console) {
    return console.failedCall + ", error " + std::to_string(console.error);
}

CheckItem ConsoleAccount(const ConsoleOperator& console) {
    switch (console.state) {
        case ConsoleOperator::State::kNobody:
            return NotTried("account", "nobody is signed in at the console or in an active remote session");
        case ConsoleOperator::State::kSeveral: {
            // Whichever of them would make the change, the others' answer could differ: none is picked.
            std::string users;
            for (const std::string& user : console.remoteUsers) {
                users += (users.empty() ? "" : ", ") + user;
            }
            return NotTried("account", "nobody is signed in at the console, and " +
                                           std::to_string(console.remoteUsers.size()) +
                                           " users are signed in through active remote sessions (" + users +
                                           "): which of them would make the change is not known");
        }
        case ConsoleOperator::State::kUnread:
            if (console.atConsole) {
                return Item("account", false, "the console's user cannot be read (" + CallAndError(console) + ")");
            }
            if (console.session == kNoSession) {
                return Item("account", false,
                            "nobody is signed in at the console, and the remote sessions cannot be read (" +
                                CallAndError(console) + ")");
            }
            return Item("account", false,
                        "the user of remote session " + std::to_string(console.session) + " cannot be read (" +
                            CallAndError(console) + ")");
        case ConsoleOperator::State::kSignedIn:
            break;
    }
    const std::string where = SignedInWhere(console);
    if (!console.adminKnown) {
        return Item("account", false,
                    "whether " + console.account + ", " + where + ", is an administrator cannot be read (" +
                        CallAndError(console) + ")");
    }
    if (!console.administrator) {
        // Their elevation prompt would ask for another account's password: the window would run as that account,
        // and the restart refuses a task that would belong to another account than the one that logs on.
        return Item("account", false,
                    "a change with restart would be refused for " + console.account + ", " + where +
                        ": that account is not an administrator of this computer, so their window would run "
                        "elevated under another account's name");
    }
    return Item("account", true,
                console.account + ", " + where +
                    ", is an administrator of this computer: their elevated window registers the task for "
                    "themselves");
}

}  // namespace

std::vector<CheckItem> fnRestartPathChecks(const char* folder) {
    std::vector<CheckItem> items;
    // Without rights this process cannot register a task that runs with the highest rights, nor write into the
    // default profile: those two are not tried, so that their lines tell the cause instead of an access error.
    const bool admin = fnHasAdminRights();
    items.push_back(
        admin ? Item("administrator rights", true, "given")
              : Item("administrator rights", false, "Halvernik runs without them; a change with restart needs them"));

    std::optional<TaskAccounts> accounts = fnReadTaskAccounts();
    // Who besides administrators and SYSTEM may change the program folder, in which the trial's files lie: the account
    // this process runs as (none when unread), or as SYSTEM the console's user once known to be an administrator.
    std::string trialSid = accounts ? accounts->tokenSid : std::string();
    if (accounts && accounts->tokenSid == kLocalSystemSid) {
        // A management agent: SYSTEM never signs in at the screen and the command line never restarts, so the
        // question is whether the operator (at the console, else in the one active remote session) would get the
        // restart from their own elevated window.
        const ConsoleOperator console = fnReadConsoleOperator();
        items.push_back(ConsoleAccount(console));
        if (console.state == ConsoleOperator::State::kSignedIn) {
            // Their window would judge the folders with their own account and name it in the task.
            accounts->token = console.account;
            accounts->tokenSid = console.sid;
            accounts->session = console.account;
            if (console.adminKnown && console.administrator) {
                trialSid = console.sid;
            }
        }
    } else if (const std::optional<RestartRefusal> refusal = fnAccountRefusal(accounts)) {
        items.push_back(Item("account", false, refusal->logLine));
    } else {
        items.push_back(Item("account", true, accounts->token + " is the logged-on user"));
    }

    const std::string folderProblem = fnProgramFolderProblem(folder);
    const std::string unread = "not checked: the task's account cannot be read";
    std::optional<RestartRefusal> folderRefusal;
    if (folderProblem.empty() && accounts) {
        folderRefusal = fnFolderRefusal(folder, accounts->tokenSid);
    }
    if (!folderProblem.empty()) {
        items.push_back(Item("folder rights", false, folderProblem));
    } else if (!accounts) {
        items.push_back(Item("folder rights", false, unread));
    } else if (folderRefusal) {
        items.push_back(Item("folder rights", false, folderRefusal->logLine));
    } else {
        items.push_back(Item("folder rights", true,
                             std::string("only administrators, SYSTEM and ") + accounts->token + " can change " +
                                 folder + " and the folders above it"));
    }

    if (!admin) {
        items.push_back(Item("task definition", false, "not tried: registering the task needs administrator rights"));
    } else if (!folderProblem.empty()) {
        items.push_back(Item("task definition", false, "not tried: " + folderProblem));
    } else if (const std::optional<RestartRefusal> refusal =
                   accounts && accounts->tokenSid == trialSid ? folderRefusal : fnFolderRefusal(folder, trialSid)) {
        // The trial's folder lies in the program folder: it is as safe from others as that folder is. As SYSTEM the
        // folder line judged for the console's user, who may be no administrator: the trial is judged for SYSTEM.
        items.push_back(Item("task definition", false,
                             "not tried: its trial would lie in the program folder, and " + refusal->logLine));
    } else {
        // The account is the one the restart would name in the trigger; unread, the rewrite leaves it out, as
        // fnModifyXml does.
        // The rewrite's own writes first: a definition it cannot open or replace, or a folder that takes no
        // temporary file, refuses the restart whatever the scheduler would accept.
        const std::string writes = fnTryDefinitionWrites(folder);
        const DefinitionTrial trial = fnTryDefinition(folder, accounts ? accounts->token : std::string());
        // "and deleted" only when it was: a trial task left behind is named by the cleanup problem instead.
        std::string detail = trial.problem.empty() ? "accepted by the task scheduler (registered as " +
                                                         trial.taskName +
                                                         (trial.cleanupProblem.empty() ? " and deleted)" : ")")
                                                   : trial.problem;
        if (!trial.cleanupProblem.empty()) {
            detail += "; " + trial.cleanupProblem;
        }
        const bool passed = writes.empty() && trial.problem.empty() && trial.cleanupProblem.empty();
        if (!writes.empty()) {
            detail = writes + "; " + detail;
        } else if (passed) {
            detail = "Halvernik.xml can be rewritten in place, " + detail;
        }
        items.push_back(Item("task definition", passed, detail));
    }

    if (!admin) {
        items.push_back(Item("launcher copy", false,
                             std::string("not tried: writing ") + kLauncherCopyPath + " needs administrator rights"));
    } else if (!folderProblem.empty()) {
        items.push_back(Item("launcher copy", false, "not tried: " + folderProblem));
    } else if (!accounts) {
        items.push_back(Item("launcher copy", false, unread));
    } else {
        const std::string problem = fnTryLauncherCopy(folder, accounts->tokenSid);
        items.push_back(problem.empty()
                            ? Item("launcher copy", true, std::string(kLauncherCopyPath) + " can be written")
                            : Item("launcher copy", false, problem));
    }

    items.push_back(ClientService());
    return items;
}
