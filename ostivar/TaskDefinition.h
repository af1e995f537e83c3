// Ostivar's check and repair of a task definition (portable: no windows.h).
#pragma once

#include <string>

struct TaskDefinitionResult {
    bool ok = false;       // the text is a well-formed task with an Exec action
    bool changed = false;  // text differs from the input (only when ok)
    std::string text;      // the definition to keep (the input itself when unchanged or broken)
    std::string error;     // one line, when not ok
};

// Checks the bytes of a definition file: well-formed XML whose root is <Task>, with Task/Actions/Exec/Command.
// An 8-bit file (no UTF-16 byte-order mark) whose declaration names a UTF-16 encoding loses that attribute
// (the blanks before it included); every other byte is kept. Running it on its own output changes nothing.
TaskDefinitionResult fnCheckTaskDefinition(const std::string& bytes);
