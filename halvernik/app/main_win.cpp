// The one application object of Halvernik; the framework's WinMain runs it.
#include "CommandRun.h"
#include "MarvessaApp.h"

CMarvessaApp theApp(fnProgramArguments);
