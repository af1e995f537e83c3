// Halvernik's application object and its start-up steps.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Framework.h"

class CMarvessaApp : public CWinApp {
public:
    // Where the program's arguments come from; none (the window program) when not given, as in test programs,
    // whose own arguments are not Halvernik's.
    using ArgumentSource = std::vector<std::string> (*)();
    explicit CMarvessaApp(ArgumentSource arguments = nullptr);

    // The whole program: start-up, single-instance hand-over, the main dialog. Always FALSE (no message loop).
    BOOL InitInstance() override;
    CommandMap GetCommandMap() const override;

private:
    // The main dialog, modal, to its end.
    void RunMainDialog(std::unique_ptr<CShellManager> shellManager);

    ArgumentSource m_arguments;
};

// Sets g_strVersion from the executable's fixed file version ("0.0.0.0" when the block cannot be read).
void fnGetFileVersion();
// Initialises the utility library and gives it Halvernik.ini and Halvernik.Log beside the executable.
// False (after telling the operator) when the program folder is too long for those paths: the program must end.
bool fnInitSettingFiles();
// The same in two steps: the settings file (with the check of the folder's length), then the log.
bool fnInitSettingsFile();
void fnInitLogFile();
// Starts the I/O-box library and logs its version; after the log file is set.
void fnInitBoxLibrary();
// The framework's fault hook: one level-1 log line saying which handler failed and why, and event 3000.
void fnLogFault(const std::string& text);
