// The single-instance marks as Windows shows another account's copies to this process, through the mutex seam.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "CommandRun.h"

namespace fakes {

const char kInstanceMark[] = "Global\\Halvernik.Instance";
const char kCommandMark[] = "Global\\Halvernik.Command";

enum class OtherMark {
    kThisVersion,    // made by this version, with its shared descriptor: creating is refused, opening to look works
    kOlderCopy,      // made with the default security: creating and opening are both refused
    kNoGlobalNames,  // no such mutex, but the global namespace is refused to this process (a restricted token)
};

// A fake for seams::instanceMark: names in marks answer as given; every other name reaches the system. Each call is
// recorded in *calls as "create NAME" or "open NAME".
inline std::function<void*(const char* name, bool create)> ScriptedMarks(std::map<std::string, OtherMark> marks,
                                                                         std::vector<std::string>* calls) {
    return [marks, calls](const char* name, bool create) -> void* {
        calls->push_back(std::string(create ? "create " : "open ") + name);
        const auto scripted = marks.find(name);
        if (scripted == marks.end()) {
            return create ? CreateMutexA(nullptr, FALSE, name) : OpenMutexA(SYNCHRONIZE, FALSE, name);
        }
        if (!create && scripted->second == OtherMark::kThisVersion) {
            SetLastError(ERROR_SUCCESS);
            return CreateMutexA(nullptr, FALSE, nullptr);  // stands in for the other account's mutex
        }
        SetLastError(!create && scripted->second == OtherMark::kNoGlobalNames ? ERROR_FILE_NOT_FOUND
                                                                              : ERROR_ACCESS_DENIED);
        return nullptr;
    };
}

}  // namespace fakes
