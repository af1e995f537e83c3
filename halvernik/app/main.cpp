// The one application object of Halvernik; the framework's WinMain runs it.
#include "MarvessaApp.h"

CMarvessaApp theApp;
