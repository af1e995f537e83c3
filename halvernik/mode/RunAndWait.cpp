// Placeholder until the command runner lands.
#include "RunAndWait.h"

void fnRunAndWait(const char*, const char*, const char*) {}
void fnSetRunAndWaitHook(RunAndWaitHook) {}
