// Resume task: launcher copy, the task definition's Arguments line, registration and removal.
#include "SchTask.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "AppState.h"
#include "ArgumentsRewrite.h"
#include "Clock.h"
#include "Nimbrel.h"
#include "RunAndWait.h"
#include "framework/Framework.h"

const char* const kLauncherCopyPath = "c:\\Users\\Default\\Pendrill.exe";

namespace {

const char kTaskParametersFormat[] = "/Create /TN Halvernik /XML \"%sHalvernik.xml\" /F";

class FileHandle {
public:
    explicit FileHandle(HANDLE handle) : handle_(handle) {}
    ~FileHandle() { Close(); }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle_; }
    // False when the system reports that buffered data could not be written.
    bool Close() {
        bool ok = true;
        if (handle_ != INVALID_HANDLE_VALUE) {
            ok = CloseHandle(handle_) != FALSE;
            handle_ = INVALID_HANDLE_VALUE;
        }
        return ok;
    }

private:
    HANDLE handle_;
};

bool ReadWhole(HANDLE file, std::string* text) {
    char buffer[16384];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file, buffer, sizeof(buffer), &got, nullptr)) {
            return false;
        }
        if (got == 0) {
            return true;
        }
        text->append(buffer, got);
    }
}

bool WriteWhole(HANDLE file, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const std::size_t chunk = text.size() - done < 65536 ? text.size() - done : 65536;
        DWORD wrote = 0;
        if (!WriteFile(file, text.data() + done, static_cast<DWORD>(chunk), &wrote, nullptr) || wrote == 0) {
            return false;
        }
        done += wrote;
    }
    return true;
}

// Writes the rewritten definition to the temporary file; false leaves the definition as it was.
bool RewriteInto(HANDLE definition, const std::string& tempPath, const char* folder) {
    FileHandle temp(CreateFileA(tempPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                nullptr));
    if (!temp.valid()) {
        return false;
    }
    std::string text;
    bool complete = ReadWhole(definition, &text);
    if (complete) {
        std::vector<std::string> rewritten;
        const std::string out = fnRewriteDefinition(text, folder, &rewritten);
        for (const std::string& line : rewritten) {
            OutputDebugStringA(line.c_str());
        }
        complete = WriteWhole(temp.get(), out);
    }
    complete = temp.Close() && complete;
    if (!complete) {
        DeleteFileA(tempPath.c_str());
    }
    return complete;
}

}  // namespace

bool fnSetSchTask(const char* folder) {
    fnNBLog(g_nLogLevel, 3, 50, "fnSetSchTask in");

    const std::string launcher = std::string(folder) + "\\Pendrill.exe";
    CopyFileA(launcher.c_str(), kLauncherCopyPath, FALSE);

    fnModifyXml(folder);
    fnSleep(1000);

    // /F replaces a task left registered by an earlier run (Exit during the restart countdown): without it
    // schtasks would ask on a console nobody sees, and the wait has no time limit.
    char parameters[1024] = {};
    const int parametersLength = std::snprintf(parameters, sizeof(parameters), kTaskParametersFormat, folder);
    const bool parametersFit = parametersLength > 0 && parametersLength < static_cast<int>(sizeof(parameters));
    char line[1024] = {};
    std::snprintf(line, sizeof(line), "Schedule create : schtasks %s", parameters);
    fnNBLog(g_nLogLevel, 2, 1024, "%s", line);

    if (parametersFit) {
        fnRunAndWait(fnSystemProgram("schtasks.exe").c_str(), parameters);
    }

    fnNBLog(g_nLogLevel, 3, 50, "fnSetSchTask exit");
    return true;
}

bool fnModifyXml(const char* folder) {
    fnNBLog(g_nLogLevel, 3, 50, "fnModifyXml in");

    const std::string definitionPath = std::string(folder) + "\\Halvernik.xml";
    FileHandle definition(CreateFileA(definitionPath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!definition.valid()) {
        AfxMessageBox("Open file fail!");
    } else {
        const std::string tempPath = definitionPath + "New";
        const bool complete = RewriteInto(definition.get(), tempPath, folder);
        definition.Close();
        // A move within the folder replaces the definition in one step: a copy that stopped halfway (disk full)
        // would leave it truncated. A failed move leaves the definition as it was and the temporary file goes.
        if (complete && !MoveFileExA(tempPath.c_str(), definitionPath.c_str(),
                                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            DeleteFileA(tempPath.c_str());
        }
    }

    // The tool gets the bare file name: it runs in the program folder so that it finds the definition there.
    // A path cut short by the buffer would name another file: run nothing rather than that.
    char tool[500] = {};
    const int toolLength = std::snprintf(tool, sizeof(tool), "%sOstivar.exe", folder);
    if (toolLength > 0 && toolLength < static_cast<int>(sizeof(tool))) {
        fnRunAndWait(tool, "Halvernik.xml", folder);
    }

    fnNBLog(g_nLogLevel, 3, 50, "fnModifyXml exit");
    return true;
}

void fnDelSchTask() {
    fnRunAndWait(fnSystemProgram("schtasks.exe").c_str(), "/delete /TN Halvernik /F");
    if (!DeleteFileA(kLauncherCopyPath)) {
        fnNBLog(g_nLogLevel, 2, 50, "Delete batch file error");
    }
}
