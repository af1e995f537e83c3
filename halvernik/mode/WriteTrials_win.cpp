// The restart's writes, tried without changing anything (Windows-specific).
#include "WriteTrials.h"

#include <windows.h>

#include "ErrorText.h"
#include "OwnedHandle.h"

namespace {

// Opens without changing a byte: OPEN_EXISTING neither creates nor empties.
DWORD OpenAsWriter(const std::string& path, DWORD access) {
    OwnedHandle file(CreateFileA(path.c_str(), access, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    return file ? ERROR_SUCCESS : GetLastError();
}

std::string Joined(const std::string& a, const std::string& b) {
    return a.empty() ? b : b.empty() ? a : a + "; " + b;
}

}  // namespace

std::string fnWriteRefusal(const std::string& path, unsigned long error, unsigned long attributes) {
    const bool known = attributes != INVALID_FILE_ATTRIBUTES;
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) {
        return fnWithError(path + " is held open by another program", error);
    }
    if (error == ERROR_ACCESS_DENIED && known && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return fnWithError(path + " is a folder", error);
    }
    if (error == ERROR_ACCESS_DENIED && known && (attributes & FILE_ATTRIBUTE_READONLY)) {
        return fnWithError(path + " is read-only", error);
    }
    if (error == ERROR_ACCESS_DENIED) {
        return fnWithError(path + " cannot be written by this account", error);
    }
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
        return fnWithError(path + " is missing", error);
    }
    return fnWithError(path + " cannot be opened for writing", error);
}

std::string fnTryReplace(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    // Microsoft's CopyFile page: a destination with FILE_ATTRIBUTE_HIDDEN or FILE_ATTRIBUTE_READONLY set is not
    // replaced (ERROR_ACCESS_DENIED), whatever its access list allows. Wine replaces it all the same.
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY) &&
        (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY))) {
        return path + ((attributes & FILE_ATTRIBUTE_READONLY) ? " is read-only" : " is hidden") +
               ", and a copy does not replace such a file";
    }
    const DWORD error = OpenAsWriter(path, GENERIC_WRITE);
    return error == ERROR_SUCCESS ? std::string() : fnWriteRefusal(path, error, attributes);
}

std::string fnTryDefinitionWrites(const char* folder) {
    std::string problem;
    // As the rewrite opens it, plus DELETE: the rewritten file then replaces it through a move, which needs that
    // right on the file (or the folder's right to delete its files, which the system counts the same way).
    const std::string definition = std::string(folder) + "Halvernik.xml";
    const DWORD attributes = GetFileAttributesA(definition.c_str());
    // Windows refuses to move a file over a read-only one even where the access list would allow it; Wine does not.
    DWORD error = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)
                      ? ERROR_ACCESS_DENIED
                      : OpenAsWriter(definition, GENERIC_READ | GENERIC_WRITE | DELETE);
    if (error != ERROR_SUCCESS) {
        problem = fnWriteRefusal(definition, error, attributes);
    }

    // Ostivar.exe makes its copy of the definition new beside it and refuses to run where one is there already: a
    // copy left by a tool that was ended halfway would fail every restart.
    const std::string toolCopy = definition + ".ostivar";
    if (GetFileAttributesA(toolCopy.c_str()) != INVALID_FILE_ATTRIBUTES) {
        problem = Joined(problem, toolCopy +
                                      " is there, left by an Ostivar.exe that was ended: Ostivar.exe would refuse "
                                      "to rewrite the definition until it is deleted");
    }

    const std::string temporary = definition + "New";
    if (GetFileAttributesA(temporary.c_str()) != INVALID_FILE_ATTRIBUTES) {
        // Left by a rewrite that stopped halfway: the next one empties and moves it.
        error = OpenAsWriter(temporary, GENERIC_WRITE | DELETE);
        if (error != ERROR_SUCCESS) {
            problem = Joined(problem, fnWriteRefusal(temporary, error, GetFileAttributesA(temporary.c_str())));
        }
        return problem;
    }
    // A new file, gone as soon as its handle closes, even when this process ends before: nothing is left behind.
    OwnedHandle created(CreateFileA(temporary.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    if (!created) {
        error = GetLastError();
        problem = Joined(problem, "no new file can be created in " + std::string(folder) + " (" + temporary +
                                      ", error " + std::to_string(error) + ")");
    }
    return problem;
}
