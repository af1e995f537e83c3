// UI driver for the end-to-end tests: finds another program's windows by caption and acts as an operator would.
//
// Usage: uidriver <command> [arguments]   (run it with no arguments for the list)
// Exit codes: 0 done, 1 window or control not found (or timeout), 2 refused (the operator could not do it
// either: disabled control, disabled window behind a modal box), 3 bad usage.
//
// Everything that acts is posted, never sent, so a modal box opened by the target does not block the driver; only the
// two messages of the end of the session are sent, as Windows sends them, since their answer is what they are for.
#include <windows.h>

#include <ctype.h>
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

enum Exit { kOk = 0, kNotFound = 1, kRefused = 2, kUsage = 3 };

// Message boxes (ours and the system's) put their text in a static control with this id.
const int kMsgBoxTextId = 0xFFFF;
const DWORD kPollMs = 50;
const DWORD kSendTimeoutMs = 2000;
// Windows waits 5 s for an answer to WM_QUERYENDSESSION before it tells the user that a program keeps it waiting.
const DWORD kEndSessionTimeoutMs = 5000;

std::string WindowText(HWND hwnd) {
    // WM_GETTEXT is marshalled across processes; a target busy in a blocking call would not answer, so fall back
    // to the text the system keeps for the window.
    char buf[4096] = {};
    DWORD_PTR len = 0;
    if (SendMessageTimeoutA(hwnd, WM_GETTEXT, sizeof(buf), reinterpret_cast<LPARAM>(buf), SMTO_ABORTIFHUNG,
                            kSendTimeoutMs, &len)) {
        return std::string(buf, strnlen(buf, sizeof(buf)));
    }
    buf[0] = 0;
    GetWindowTextA(hwnd, buf, sizeof(buf));
    return buf;
}

std::string ClassOf(HWND hwnd) {
    char buf[256] = {};
    GetClassNameA(hwnd, buf, sizeof(buf));
    return buf;
}

struct FindTop {
    const char* caption;
    bool needMsgBox;
    HWND found;
};

BOOL CALLBACK FindTopProc(HWND hwnd, LPARAM lp) {
    auto* f = reinterpret_cast<FindTop*>(lp);
    if (!IsWindowVisible(hwnd))
        return TRUE;
    char buf[1024] = {};
    GetWindowTextA(hwnd, buf, sizeof(buf));
    if (strcmp(buf, f->caption) != 0)
        return TRUE;
    if (f->needMsgBox && (ClassOf(hwnd) != "#32770" || !GetDlgItem(hwnd, kMsgBoxTextId)))
        return TRUE;
    f->found = hwnd;
    return FALSE;
}

// A visible top-level window whose caption is exactly `caption`.
HWND FindTopLevel(const char* caption, bool msgBox = false) {
    FindTop f{caption, msgBox, nullptr};
    EnumWindows(FindTopProc, reinterpret_cast<LPARAM>(&f));
    return f.found;
}

HWND WaitTopLevel(const char* caption, DWORD timeoutMs, bool msgBox = false) {
    DWORD start = GetTickCount();
    for (;;) {
        HWND h = FindTopLevel(caption, msgBox);
        if (h || GetTickCount() - start >= timeoutMs)
            return h;
        Sleep(kPollMs);
    }
}

struct FindChild {
    int id;
    HWND found;
};

BOOL CALLBACK FindChildProc(HWND hwnd, LPARAM lp) {
    auto* f = reinterpret_cast<FindChild*>(lp);
    if (GetDlgCtrlID(hwnd) == f->id) {
        f->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

HWND FindControl(HWND top, int id) {
    if (HWND h = GetDlgItem(top, id))
        return h;
    FindChild f{id, nullptr};
    EnumChildWindows(top, FindChildProc, reinterpret_cast<LPARAM>(&f));
    return f.found;
}

bool ParseInt(const char* s, long* out) {
    char* end = nullptr;
    long v = strtol(s, &end, 0);
    if (!*s || *end)
        return false;
    *out = v;
    return true;
}

void Out(const std::string& line) {
    fputs(line.c_str(), stdout);
    fputc('\n', stdout);
}

int Fail(int code, const char* fmt, const char* a = "", long n = 0) {
    fprintf(stderr, fmt, a, n);
    fputc('\n', stderr);
    return code;
}

// Resolves the window for a command; prints the reason and returns null when it is not there.
HWND Top(const char* caption) {
    HWND h = FindTopLevel(caption);
    if (!h)
        fprintf(stderr, "no visible window with caption \"%s\"\n", caption);
    return h;
}

HWND Control(HWND top, const char* idText, const char* caption) {
    long id = 0;
    if (!ParseInt(idText, &id)) {
        fprintf(stderr, "bad control id \"%s\"\n", idText);
        return nullptr;
    }
    HWND h = FindControl(top, static_cast<int>(id));
    if (!h)
        fprintf(stderr, "window \"%s\" has no control %ld\n", caption, id);
    return h;
}

// A person cannot reach a window while a modal box disables it.
bool Reachable(HWND top, const char* caption) {
    if (IsWindowEnabled(top))
        return true;
    HWND popup = GetLastActivePopup(top);
    fprintf(stderr, "window \"%s\" is disabled (modal window \"%s\" is open)\n", caption,
            popup && popup != top ? WindowText(popup).c_str() : "");
    return false;
}

// Presses a button as an operator would: refused when it, or its window behind a modal box, is disabled.
int Press(HWND top, const char* caption, const char* idText) {
    HWND ctl = Control(top, idText, caption);
    if (!ctl)
        return kNotFound;
    if (!Reachable(top, caption))
        return kRefused;
    if (!IsWindowEnabled(ctl) || !IsWindowVisible(ctl))
        return Fail(kRefused, "control %s is disabled or hidden", idText);
    PostMessageA(ctl, BM_CLICK, 0, 0);
    return kOk;
}

std::string HexHwnd(HWND h) {
    char buf[32];
    snprintf(buf, sizeof(buf), "0x%llx", static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(h)));
    return buf;
}

int VirtualKey(const char* name) {
    static const std::map<std::string, int> names = {
        {"escape", VK_ESCAPE}, {"esc", VK_ESCAPE}, {"return", VK_RETURN}, {"enter", VK_RETURN},
        {"tab", VK_TAB},       {"space", VK_SPACE}, {"f1", VK_F1},        {"left", VK_LEFT},
        {"right", VK_RIGHT},   {"up", VK_UP},       {"down", VK_DOWN},
    };
    std::string lower;
    for (const char* p = name; *p; ++p)
        lower += static_cast<char>(tolower(static_cast<unsigned char>(*p)));
    auto it = names.find(lower);
    if (it != names.end())
        return it->second;
    if (lower.size() == 1 && isalnum(static_cast<unsigned char>(lower[0])))
        return toupper(static_cast<unsigned char>(lower[0]));
    long v = 0;
    return ParseInt(name, &v) && v > 0 && v < 256 ? static_cast<int>(v) : 0;
}

long SysCommand(const char* name) {
    static const std::map<std::string, long> names = {
        {"close", SC_CLOSE}, {"minimize", SC_MINIMIZE}, {"maximize", SC_MAXIMIZE}, {"restore", SC_RESTORE}};
    auto it = names.find(name);
    if (it != names.end())
        return it->second;
    long v = 0;
    return ParseInt(name, &v) ? v : -1;
}

// lParam of WM_QUERYENDSESSION and WM_ENDSESSION for what ends the session (shutdown when not named); false for a
// name not known.
bool EndSessionReasons(int argc, char** argv, int index, LPARAM* reasons) {
    static const std::map<std::string, LPARAM> names = {
        {"shutdown", 0}, {"logoff", static_cast<LPARAM>(ENDSESSION_LOGOFF)}, {"closeapp", ENDSESSION_CLOSEAPP}};
    *reasons = 0;
    if (argc <= index)
        return true;
    auto it = names.find(argv[index]);
    if (it == names.end())
        return false;
    *reasons = it->second;
    return true;
}

// Colours of a control as drawn on the screen: the most common pixel (background) and the next (text).
int Colors(HWND ctl) {
    RECT r;
    GetWindowRect(ctl, &r);
    int w = r.right - r.left, h = r.bottom - r.top;
    if (w <= 0 || h <= 0)
        return Fail(kNotFound, "control has no area%s", "");
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    HBITMAP bmp = CreateCompatibleBitmap(screen, w, h);
    HGDIOBJ old = SelectObject(mem, bmp);
    BitBlt(mem, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
    std::map<COLORREF, long> counts;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            ++counts[GetPixel(mem, x, y)];
    SelectObject(mem, old);
    DeleteObject(bmp);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
    std::vector<std::pair<long, COLORREF>> byCount;
    for (auto& kv : counts)
        byCount.push_back({kv.second, kv.first});
    std::sort(byCount.rbegin(), byCount.rend());
    auto hex = [](COLORREF c) {
        char buf[16];
        snprintf(buf, sizeof(buf), "#%02x%02x%02x", GetRValue(c), GetGValue(c), GetBValue(c));
        return std::string(buf);
    };
    std::string line = "bg=" + hex(byCount[0].second);
    if (byCount.size() > 1)
        line += " fg=" + hex(byCount[1].second);
    Out(line);
    return kOk;
}

BOOL CALLBACK ListProc(HWND hwnd, LPARAM) {
    if (IsWindowVisible(hwnd)) {
        char buf[1024] = {};
        GetWindowTextA(hwnd, buf, sizeof(buf));
        Out(HexHwnd(hwnd) + "\t" + buf + "\t" + ClassOf(hwnd));
    }
    return TRUE;
}

const char kUsageText[] =
    "usage: uidriver <command> [arguments]\n"
    "  wait <caption> [timeout_ms]        wait for a visible top-level window, print its handle\n"
    "  gone <caption> [timeout_ms]        wait until no visible window has that caption\n"
    "  text <caption> <ctrl_id>           print a control's text (ctrl_id 0: the caption)\n"
    "  enabled <caption> <ctrl_id>        print 1 or 0\n"
    "  visible <caption> <ctrl_id>        print 1 or 0\n"
    "  click <caption> <ctrl_id>          press a button (refused if it or its window is disabled)\n"
    "  click-when <caption> <text_ctrl> <text> <ctrl_id> [timeout_ms]\n"
    "                                     press a button the moment a control shows a text: one process that\n"
    "                                     polls every 50 ms, for a press that must come before a timer's tick\n"
    "  sysmenu <caption> <command>        post WM_SYSCOMMAND (number, or close/minimize/maximize/restore)\n"
    "  key <caption> <vk>                 press a key in the window's focus (escape, return, tab, number)\n"
    "  close <caption>                    post WM_CLOSE\n"
    "  minimize <caption>                 minimize the window\n"
    "  iconic <caption>                   print 1 if minimized, else 0\n"
    "  foreground                         print the caption of the foreground window\n"
    "  popup <caption>                    print the caption of the window's last active popup\n"
    "  msgbox <caption> [timeout_ms]      wait for a message box with that caption, print its text\n"
    "  msgbox-ok <caption>                press the message box's OK button\n"
    "  windows                            list visible top-level windows: handle, caption, class\n"
    "  color <caption> <ctrl_id>          print the control's background and text colour as drawn\n"
    "  query-end <caption> [shutdown|logoff|closeapp]\n"
    "                                     ask the window, as Windows does, whether the session may end\n"
    "                                     (WM_QUERYENDSESSION): print 1 (it may) or 0 (asked to wait)\n"
    "  end-session <caption> <1|0> [shutdown|logoff|closeapp]\n"
    "                                     tell the window, as Windows does, that the session ends (1) or goes on\n"
    "                                     (0) (WM_ENDSESSION)\n";

int Usage() {
    fputs(kUsageText, stderr);
    return kUsage;
}

DWORD TimeoutArg(int argc, char** argv, int index, DWORD dflt) {
    long v = 0;
    return argc > index && ParseInt(argv[index], &v) && v >= 0 ? static_cast<DWORD>(v) : dflt;
}

int Run(int argc, char** argv) {
    if (argc < 2)
        return Usage();
    const std::string cmd = argv[1];
    const char* caption = argc > 2 ? argv[2] : nullptr;

    if (cmd == "windows") {
        EnumWindows(ListProc, 0);
        return kOk;
    }
    if (cmd == "foreground") {
        HWND h = GetForegroundWindow();
        if (!h)
            return Fail(kNotFound, "no foreground window%s");
        Out(WindowText(h));
        return kOk;
    }
    if (!caption)
        return Usage();

    if (cmd == "wait") {
        HWND h = WaitTopLevel(caption, TimeoutArg(argc, argv, 3, 10000));
        if (!h)
            return Fail(kNotFound, "timed out waiting for \"%s\"", caption);
        Out(HexHwnd(h));
        return kOk;
    }
    if (cmd == "gone") {
        DWORD timeout = TimeoutArg(argc, argv, 3, 10000), start = GetTickCount();
        while (FindTopLevel(caption)) {
            if (GetTickCount() - start >= timeout)
                return Fail(kNotFound, "window \"%s\" is still there", caption);
            Sleep(kPollMs);
        }
        return kOk;
    }
    if (cmd == "msgbox") {
        HWND box = WaitTopLevel(caption, TimeoutArg(argc, argv, 3, 10000), true);
        if (!box)
            return Fail(kNotFound, "no message box \"%s\"", caption);
        Out(WindowText(GetDlgItem(box, kMsgBoxTextId)));
        return kOk;
    }
    if (cmd == "msgbox-ok") {
        HWND box = FindTopLevel(caption, true);
        if (!box)
            return Fail(kNotFound, "no message box \"%s\"", caption);
        HWND ok = GetDlgItem(box, IDOK);
        if (!ok)
            return Fail(kNotFound, "message box \"%s\" has no OK button", caption);
        PostMessageA(ok, BM_CLICK, 0, 0);
        return kOk;
    }

    if (cmd == "click-when") {
        if (argc < 6)
            return Usage();
        long textId = 0, buttonId = 0;
        if (!ParseInt(argv[3], &textId) || !ParseInt(argv[5], &buttonId))
            return Fail(kUsage, "bad control id%s", "");
        const DWORD timeout = TimeoutArg(argc, argv, 6, 10000), start = GetTickCount();
        for (;;) {
            HWND top = FindTopLevel(caption);
            HWND shows = top ? FindControl(top, static_cast<int>(textId)) : nullptr;
            if (shows && WindowText(shows) == argv[4])
                return Press(top, caption, argv[5]);
            if (GetTickCount() - start >= timeout) {
                fprintf(stderr, "control %s of \"%s\" did not show \"%s\"\n", argv[3], caption, argv[4]);
                return kNotFound;
            }
            Sleep(kPollMs);
        }
    }

    HWND top = Top(caption);
    if (!top)
        return kNotFound;

    if (cmd == "text" || cmd == "enabled" || cmd == "visible" || cmd == "click" || cmd == "color") {
        if (argc < 4)
            return Usage();
        HWND ctl = strcmp(argv[3], "0") == 0 ? top : Control(top, argv[3], caption);
        if (!ctl)
            return kNotFound;
        if (cmd == "text") {
            Out(WindowText(ctl));
        } else if (cmd == "enabled") {
            Out(IsWindowEnabled(ctl) ? "1" : "0");
        } else if (cmd == "visible") {
            Out(IsWindowVisible(ctl) ? "1" : "0");
        } else if (cmd == "color") {
            return Colors(ctl);
        } else {
            return Press(top, caption, argv[3]);
        }
        return kOk;
    }
    // Windows sends these two and waits for the answer, whatever modal box the window shows: so does the driver.
    if (cmd == "query-end" || cmd == "end-session") {
        const bool query = cmd == "query-end";
        long ending = 0;
        if (!query && (argc < 4 || !ParseInt(argv[3], &ending) || (ending != 0 && ending != 1)))
            return Usage();
        LPARAM reasons = 0;
        if (!EndSessionReasons(argc, argv, query ? 3 : 4, &reasons))
            return Fail(kUsage, "bad end of session \"%s\"", argv[query ? 3 : 4]);
        DWORD_PTR answer = 0;
        if (!SendMessageTimeoutA(top, query ? WM_QUERYENDSESSION : WM_ENDSESSION, static_cast<WPARAM>(ending), reasons,
                                 SMTO_ABORTIFHUNG, kEndSessionTimeoutMs, &answer))
            return Fail(kNotFound, "window \"%s\" did not answer", caption);
        if (query)
            Out(answer ? "1" : "0");
        return kOk;
    }
    if (cmd == "iconic") {
        Out(IsIconic(top) ? "1" : "0");
        return kOk;
    }
    if (cmd == "popup") {
        Out(WindowText(GetLastActivePopup(top)));
        return kOk;
    }
    if (cmd == "minimize") {
        if (!Reachable(top, caption))
            return kRefused;
        ShowWindowAsync(top, SW_MINIMIZE);
        return kOk;
    }
    if (cmd == "close") {
        if (!Reachable(top, caption))
            return kRefused;
        PostMessageA(top, WM_CLOSE, 0, 0);
        return kOk;
    }
    if (cmd == "sysmenu") {
        if (argc < 4)
            return Usage();
        long command = SysCommand(argv[3]);
        if (command < 0)
            return Fail(kUsage, "bad system command \"%s\"", argv[3]);
        if (!Reachable(top, caption))
            return kRefused;
        PostMessageA(top, WM_SYSCOMMAND, static_cast<WPARAM>(command), 0);
        return kOk;
    }
    if (cmd == "key") {
        if (argc < 4)
            return Usage();
        int vk = VirtualKey(argv[3]);
        if (!vk)
            return Fail(kUsage, "bad key \"%s\"", argv[3]);
        if (!Reachable(top, caption))
            return kRefused;
        // The key goes where the keyboard focus of that window's thread is, as typed keys do.
        GUITHREADINFO gti = {};
        gti.cbSize = sizeof(gti);
        HWND target = top;
        if (GetGUIThreadInfo(GetWindowThreadProcessId(top, nullptr), &gti) && gti.hwndFocus &&
            (gti.hwndFocus == top || IsChild(top, gti.hwndFocus)))
            target = gti.hwndFocus;
        UINT scan = MapVirtualKeyA(static_cast<UINT>(vk), MAPVK_VK_TO_VSC);
        PostMessageA(target, WM_KEYDOWN, static_cast<WPARAM>(vk), 1 | (scan << 16));
        PostMessageA(target, WM_KEYUP, static_cast<WPARAM>(vk), 1 | (scan << 16) | 0xC0000000u);
        return kOk;
    }
    return Usage();
}

}  // namespace

int main(int argc, char** argv) {
    // Plain '\n' line ends on a pipe: the test harness splits the output by lines.
    _setmode(_fileno(stdout), _O_BINARY);
    int rc = Run(argc, argv);
    fflush(stdout);
    return rc;
}
