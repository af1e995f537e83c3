// Halvernik's resources as the program carries them: dialog templates, About string, icon, version block.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CaseTrace.h"
#include "resource.h"

namespace {

// Compares the resources built into the running executable with values written out by hand.
// LoadDialog() walks a dialog template with a Reader and fills a Dialog with its Controls, and
// ExpectDialog() compares that field by field with the expected one. The Reader knows nothing but
// its position, so each field has to be read in template order, even one that is then dropped.
// Icon, version block and manifest are looked up directly in their own tests.
struct Control {
    int id;
    std::string windowClass;  // "Button", "Static" (by ordinal) or a class name
    std::string text;         // "#128" for a resource ordinal
    short x, y, cx, cy;
    DWORD style;
    DWORD exStyle;
};

// Everything starts at zero, so an expected dialog names only what differs. The About box, for
// example, leaves weight and exStyle at 0.
struct Dialog {
    DWORD style = 0;
    DWORD exStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    std::string caption;
    WORD pointSize = 0;
    WORD weight = 0;
    BYTE italic = 0;
    BYTE charset = 0;
    std::string face;
    std::vector<Control> controls;
};

// A cursor over memory that it does not own. Each read moves it on by the size of the field, so
// the order of calls is the layout of the template.
class Reader {
public:
    explicit Reader(const BYTE* data) : p_(data) {}
    WORD Word() {
        WORD w;
        // Copied instead of read through a cast pointer, because a field need not be aligned for
        // its type.
        memcpy(&w, p_, 2);
        p_ += 2;
        return w;
    }
    DWORD Dword() {
        DWORD d;
        memcpy(&d, p_, 4);
        p_ += 4;
        return d;
    }
    BYTE Byte() { return *p_++; }
    // Reads UTF-16 units up to and including the closing zero. Each unit is cut to one char, which
    // is enough for the plain ASCII texts compared here.
    std::string Text() {
        std::string s;
        for (WORD c = Word(); c; c = Word())
            s += static_cast<char>(c);
        return s;
    }
    // A string or a 0xFFFF-prefixed ordinal; ordinals come back as "#n".
    std::string TextOrOrdinal() {
        WORD first;
        memcpy(&first, p_, 2);
        // The first word is only looked at, because in an ordinary string it is already the first
        // character. With the prefix, two words are consumed: 0xFFFF, 0x0080 becomes "#128".
        if (first == 0xFFFF) {
            Word();
            return "#" + std::to_string(Word());
        }
        return Text();
    }
    // Alignment counts from the start of the template, not from address zero. At offset 30 it
    // skips two bytes, at offset 32 none.
    void AlignDword(const BYTE* base) {
        while ((p_ - base) % 4)
            ++p_;
    }
    const BYTE* Where() const { return p_; }
    void Skip(std::size_t n) { p_ += n; }

private:
    const BYTE* p_;
};

Dialog LoadDialog(int id) {
    HMODULE module = GetModuleHandleA(nullptr);
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(5));  // RT_DIALOG
    // The ASSERT macros need a function that returns void, so a missing template is reported here
    // and an empty Dialog goes back to the caller.
    EXPECT_NE(nullptr, found) << id;
    Dialog d;
    if (!found)
        return d;
    // The pointer leads into the loaded module and stays valid as long as that does, so there is
    // nothing to free.
    const BYTE* base = static_cast<const BYTE*>(LockResource(LoadResource(module, found)));
    Reader r(base);
    EXPECT_EQ(1, r.Word());       // extended template
    EXPECT_EQ(0xFFFF, r.Word());  // signature
    r.Dword();                    // help id
    d.exStyle = r.Dword();
    d.style = r.Dword();
    const WORD count = r.Word();
    d.x = static_cast<short>(r.Word());
    d.y = static_cast<short>(r.Word());
    d.cx = static_cast<short>(r.Word());
    d.cy = static_cast<short>(r.Word());
    EXPECT_EQ("", r.TextOrOrdinal());  // no menu
    EXPECT_EQ("", r.TextOrOrdinal());  // standard dialog class
    d.caption = r.Text();
    // The font fields exist only in a template with DS_SETFONT, which kDialog demands of all three
    // dialogs. Without that style the bytes here would already belong to the first control.
    d.pointSize = r.Word();
    d.weight = r.Word();
    d.italic = r.Byte();
    d.charset = r.Byte();
    d.face = r.Text();
    for (WORD i = 0; i < count; ++i) {
        // Control records start on a multiple of four, while the texts before them can end
        // anywhere.
        r.AlignDword(base);
        Control c;
        r.Dword();  // help id
        c.exStyle = r.Dword();
        c.style = r.Dword();
        c.x = static_cast<short>(r.Word());
        c.y = static_cast<short>(r.Word());
        c.cx = static_cast<short>(r.Word());
        c.cy = static_cast<short>(r.Word());
        // An extended template stores the control id in 32 bits, the older format in 16.
        c.id = static_cast<int>(r.Dword());
        c.windowClass = r.TextOrOrdinal();
        // The two common classes can be stored as an ordinal or by name. Both forms become one
        // name, so the comparison does not depend on how the template was written.
        if (c.windowClass == "#128" || _stricmp(c.windowClass.c_str(), "Button") == 0)
            c.windowClass = "Button";
        if (c.windowClass == "#130" || _stricmp(c.windowClass.c_str(), "Static") == 0)
            c.windowClass = "Static";
        c.text = r.TextOrOrdinal();
        // The size word does not count itself, so it is read first and then that many bytes are
        // skipped. This is usually 0.
        r.Skip(r.Word());  // creation data
        d.controls.push_back(c);
    }
    return d;
}

const DWORD kChild = WS_CHILD | WS_VISIBLE;
const DWORD kDialog = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_FIXEDSYS;

// Position, charset and font face must be the same for every dialog, so they are checked against
// fixed values and the ones in expected are ignored.
void ExpectDialog(const Dialog& expected, const Dialog& actual) {
    EXPECT_EQ(expected.style, actual.style);
    EXPECT_EQ(expected.exStyle, actual.exStyle);
    EXPECT_EQ(0, actual.x);
    EXPECT_EQ(0, actual.y);
    EXPECT_EQ(expected.cx, actual.cx);
    EXPECT_EQ(expected.cy, actual.cy);
    EXPECT_EQ(expected.caption, actual.caption);
    EXPECT_EQ(expected.pointSize, actual.pointSize);
    EXPECT_EQ(expected.weight, actual.weight);
    EXPECT_EQ(expected.italic, actual.italic);
    EXPECT_EQ(1, actual.charset);
    EXPECT_EQ("MS Shell Dlg", actual.face);
    // Stops before the loop, which uses one index for both lists.
    ASSERT_EQ(expected.controls.size(), actual.controls.size());
    for (std::size_t i = 0; i < expected.controls.size(); ++i) {
        const Control& e = expected.controls[i];
        const Control& a = actual.controls[i];
        const fakes::CaseTrace trace("control " + std::to_string(i) + " \"" + e.text + "\"");
        EXPECT_EQ(e.id, a.id);
        EXPECT_EQ(e.windowClass, a.windowClass);
        EXPECT_EQ(e.text, a.text);
        EXPECT_EQ(e.x, a.x);
        EXPECT_EQ(e.y, a.y);
        EXPECT_EQ(e.cx, a.cx);
        EXPECT_EQ(e.cy, a.cy);
        EXPECT_EQ(e.style, a.style) << std::hex << e.style << " vs " << a.style;
        EXPECT_EQ(e.exStyle, a.exStyle);
    }
}

TEST(Resources, MainDialogTemplate) {
    Dialog e;
    e.style = kDialog | WS_VISIBLE;
    e.exStyle = WS_EX_APPWINDOW | WS_EX_TOPMOST;
    e.cx = 341;
    e.cy = 155;
    e.caption = "Halvernik";
    e.pointSize = 10;
    e.weight = 400;
    const DWORD text = kChild | WS_GROUP;
    // The order counts as well: controls are compared by index, and their order in a template is
    // also the tab order.
    e.controls = {
        {IDC_ROAMING, "Button", "Roaming", 7, 103, 74, 45, kChild | BS_PUSHBUTTON, 0},
        {IDCANCEL, "Button", "Exit", 260, 104, 74, 44, kChild | BS_DEFPUSHBUTTON | WS_TABSTOP, 0},
        {IDC_STATUS, "Static", "", 50, 24, 271, 13, text | SS_CENTER, WS_EX_CLIENTEDGE},
        {IDC_FIND_PORT, "Button", "Find Port", 7, 7, 327, 38, kChild | BS_GROUPBOX, 0},
        {IDC_STATIC, "Static", "Status :", 19, 25, 26, 8, text | SS_LEFT, 0},
        {IDC_NON_ROAMING, "Button", "Non-Roaming", 90, 103, 74, 45, kChild | BS_PUSHBUTTON | WS_TABSTOP, 0},
        {IDC_MAC, "Static", "", 183, 66, 138, 13, text | SS_CENTER, WS_EX_CLIENTEDGE},
        {IDC_INFO, "Button", "Info", 7, 52, 327, 37, kChild | BS_GROUPBOX, 0},
        {IDC_STATIC, "Static", "MAC :", 156, 69, 20, 8, text | SS_LEFT, 0},
        {IDC_IP, "Static", "", 50, 66, 84, 13, text | SS_CENTER, WS_EX_CLIENTEDGE},
        {IDC_STATIC, "Static", "IP :", 19, 68, 12, 8, text | SS_LEFT, 0},
        {IDC_SET_DHCP, "Button", "Set to DHCP", 174, 103, 74, 45, kChild | BS_PUSHBUTTON | WS_DISABLED, 0},
    };
    ExpectDialog(e, LoadDialog(IDD_MAIN));
}

TEST(Resources, ModuleChoiceTemplate) {
    Dialog e;
    e.style = kDialog;
    e.cx = 90;
    e.cy = 117;
    e.caption = "Module choose";
    e.pointSize = 12;
    e.weight = 700;
    const DWORD button = kChild | BS_DEFPUSHBUTTON | WS_TABSTOP;
    e.controls = {
        {IDC_HINGE_BOX, "Button", "Hinge type I/O box", 7, 27, 75, 38, button, 0},
        {IDC_LITE_BOX, "Button", "Lite version I/O box", 7, 72, 75, 38, button, 0},
        {IDC_MODULE_PROMPT, "Static", "Please select the module and wait :", 7, 7, 75, 17, kChild | WS_GROUP | SS_LEFT,
         0},
    };
    ExpectDialog(e, LoadDialog(IDD_MODULE));
}

TEST(Resources, AboutBoxTemplate) {
    Dialog e;
    e.style = kDialog;
    e.cx = 170;
    e.cy = 62;
    e.caption = "About Marvessa";
    e.pointSize = 8;
    // Loaded before the expected list is built, because one expected text is taken from it.
    const Dialog actual = LoadDialog(IDD_ABOUTBOX);
    e.controls = {
        {IDC_STATIC, "Static", "#128", 14, 14, 20, 20, kChild | SS_ICON, 0},
        {IDC_ABOUT_VERSION, "Static", "Marvessa, Version 1.0", 42, 14, 114, 8,
         kChild | WS_GROUP | SS_LEFT | SS_NOPREFIX, 0},
        // The notice line's text is ours to choose.
        {IDC_STATIC, "Static", actual.controls.size() > 2 ? actual.controls[2].text : "", 42, 26, 114, 8,
         kChild | WS_GROUP | SS_LEFT, 0},
        {IDOK, "Button", "OK", 113, 41, 50, 14, kChild | BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP, 0},
    };
    ExpectDialog(e, actual);
    // The assertion inside ExpectDialog() leaves only that function, so the size has to be checked
    // again before the third control is used.
    ASSERT_GT(actual.controls.size(), 2u);
    EXPECT_FALSE(actual.controls[2].text.empty());
}

TEST(Resources, AboutStringAndIcon) {
    char text[64] = {};
    // The returned length leaves out the closing zero: the text has 18 characters, counting the
    // ampersand and the three dots.
    EXPECT_EQ(18, LoadStringA(GetModuleHandleA(nullptr), IDS_ABOUTBOX, text, sizeof(text)));
    EXPECT_STREQ("&About Marvessa...", text);

    HMODULE module = GetModuleHandleA(nullptr);
    HRSRC group = FindResourceA(module, MAKEINTRESOURCEA(IDR_MAINFRAME), MAKEINTRESOURCEA(14));  // RT_GROUP_ICON
    ASSERT_NE(nullptr, group);
    const BYTE* dir = static_cast<const BYTE*>(LockResource(LoadResource(module, group)));
    WORD count;
    // The number of images follows two 16-bit fields, so it sits at offset 4.
    memcpy(&count, dir + 4, 2);
    ASSERT_EQ(6, count);
    std::vector<int> sizes;
    for (int i = 0; i < count; ++i) {
        // The header takes 6 bytes and each entry 14, so the third entry starts at 6 + 28 = 34.
        const BYTE* entry = dir + 6 + 14 * i;  // GRPICONDIRENTRY
        WORD bits;
        memcpy(&bits, entry + 6, 2);
        EXPECT_EQ(32, bits);
        // The width has only one byte, so 256 does not fit and is stored as 0.
        sizes.push_back(entry[0] == 0 ? 256 : entry[0]);
    }
    EXPECT_EQ((std::vector<int>{16, 32, 48, 64, 128, 256}), sizes);
}

TEST(Resources, VersionBlock) {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeA(path, &handle);
    ASSERT_GT(size, 0u);
    std::vector<char> block(size);
    ASSERT_TRUE(GetFileVersionInfoA(path, 0, size, block.data()));
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&info), &length));
    // The major number is in the high word and the minor one in the low word: MAKELONG(6, 1) is
    // 0x00010006, version 1.6. The zero below supplies the last two parts of 1.6.0.0.
    EXPECT_EQ(MAKELONG(6, 1), info->dwFileVersionMS);
    EXPECT_EQ(0u, info->dwFileVersionLS);
    EXPECT_EQ(MAKELONG(6, 1), info->dwProductVersionMS);
    // Some values begin with a blank. It belongs to the resource and is compared too.
    const struct {
        const char* key;
        const char* value;
    } strings[] = {
        {"FileVersion", "1.6.0.0"},         {"ProductVersion", "1.6.0.0"},          {"FileDescription", " Halvernik"},
        {"InternalName", " Halvernik.exe"}, {"OriginalFilename", " Halvernik.exe"},
    };
    for (const auto& s : strings) {
        char* value = nullptr;
        UINT valueLength = 0;
        // The block name joins language 0x0409 and code page 0x04B0, which is 1200. The
        // translation entry checked at the end must name the same pair, or readers that follow it
        // would not find these strings.
        const std::string key = std::string("\\StringFileInfo\\040904B0\\") + s.key;
        ASSERT_TRUE(VerQueryValueA(block.data(), key.c_str(), reinterpret_cast<void**>(&value), &valueLength)) << s.key;
        EXPECT_STREQ(s.value, value) << s.key;
    }
    WORD* translation = nullptr;
    ASSERT_TRUE(
        VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length));
    EXPECT_EQ(0x409, translation[0]);
    EXPECT_EQ(1200, translation[1]);
}

TEST(Resources, ManifestAsksForNoElevationAndNoCommonControlsSix) {
    HMODULE module = GetModuleHandleA(nullptr);
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));  // RT_MANIFEST
    ASSERT_NE(nullptr, found);
    // The manifest is stored without a closing zero, so its length must come from
    // SizeofResource().
    const std::string manifest(static_cast<const char*>(LockResource(LoadResource(module, found))),
                               SizeofResource(module, found));
    EXPECT_NE(std::string::npos, manifest.find("level=\"asInvoker\""));
    EXPECT_NE(std::string::npos, manifest.find("uiAccess=\"false\""));
    EXPECT_NE(std::string::npos, manifest.find(">true</dpiAware>"));
    // Without this dependency Windows loads the older common controls, so the program keeps the
    // classic look of its buttons.
    EXPECT_EQ(std::string::npos, manifest.find("Common-Controls"));
}

}  // namespace
