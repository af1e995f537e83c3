// Placeholder until the resume task lands.
#include "SchTask.h"

bool fnSetSchTask(const char*) { return true; }
bool fnModifyXml(const char*) { return true; }
void fnDelSchTask() {}
