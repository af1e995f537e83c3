// Pendrill: the windowless launcher that the resume task runs after a restart.
#pragma once

#include "Framework.h"

class CPendrillApp : public CWinApp {
public:
    CPendrillApp();
    BOOL InitInstance() override;
    CommandMap GetCommandMap() const override;
};

// The exit code when the command line has no "/file:" argument.
constexpr int kExitNoFileArgument = 1;

// Starts the file named by the command line's "/file:" argument, without waiting for it. Returns the program's
// exit code: 0 when the start succeeded, kExitNoFileArgument without the argument, otherwise the system's error
// code (2 for a missing file).
int fnRunFileArguments();
