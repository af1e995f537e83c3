// Placeholder until the mode change lands.
#include "ModeChange.h"

void fnSetMode(CMarvessaDlg&) {}
