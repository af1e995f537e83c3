// The fixed file version of a program or library, from its version resource.
#pragma once

#include <string>

#include "SystemReading.h"

// "1.6.0.0" from the file's version resource, or why not: a file that is not there fails with error 2 or 3.
SystemReading fnReadFileVersion(const std::string& path);
