// Pendrill: the windowless launcher that the resume task runs after a restart.
#pragma once

#include "framework/Framework.h"

class CPendrillApp : public CWinApp {
public:
    CPendrillApp();
    BOOL InitInstance() override;
    CommandMap GetCommandMap() const override;
};

// Starts the file named by the command line's "/file:" argument, without waiting for it.
void fnRunFileArguments();
