// Ostivar: checks a task definition and makes an 8-bit one acceptable to the task scheduler.
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>

#include "TaskDefinition.h"

namespace {

// Files bigger than this are no task definition; refusing them keeps the tool's memory bounded.
constexpr long kMaxDefinitionBytes = 16L * 1024 * 1024;

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

bool ReadAll(const char* path, std::string* bytes, std::string* error) {
    FILE* raw = std::fopen(path, "rb");
    if (!raw) {
        *error = "cannot open";
        return false;
    }
    std::unique_ptr<FILE, FileCloser> f(raw);
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f.get())) > 0) {
        bytes->append(buffer, n);
        if (bytes->size() > static_cast<std::size_t>(kMaxDefinitionBytes)) {
            *error = "file too large";
            return false;
        }
    }
    if (std::ferror(f.get())) {
        *error = "read error";
        return false;
    }
    return true;
}

// The definition is replaced only by a completely written copy.
bool Replace(const std::string& path, const std::string& bytes, std::string* error) {
    const std::string temp = path + ".ostivar";
    {
        FILE* raw = std::fopen(temp.c_str(), "wb");
        if (!raw) {
            *error = "cannot create " + temp;
            return false;
        }
        std::unique_ptr<FILE, FileCloser> f(raw);
        if (std::fwrite(bytes.data(), 1, bytes.size(), f.get()) != bytes.size() || std::fflush(f.get()) != 0) {
            f.reset();
            DeleteFileA(temp.c_str());
            *error = "cannot write " + temp;
            return false;
        }
        if (std::fclose(f.release()) != 0) {
            DeleteFileA(temp.c_str());
            *error = "cannot write " + temp;
            return false;
        }
    }
    if (!MoveFileExA(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DeleteFileA(temp.c_str());
        *error = "cannot replace (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || !argv[1][0]) {
        std::fprintf(stderr, "usage: Ostivar <task definition file>\n");
        return 2;
    }
    const std::string path = argv[1];
    std::string bytes, error;
    if (!ReadAll(path.c_str(), &bytes, &error)) {
        std::fprintf(stderr, "Ostivar: %s: %s\n", path.c_str(), error.c_str());
        return 1;
    }
    const TaskDefinitionResult result = fnCheckTaskDefinition(bytes);
    if (!result.ok) {
        std::fprintf(stderr, "Ostivar: %s: not a task definition: %s\n", path.c_str(), result.error.c_str());
        return 1;
    }
    if (result.changed && !Replace(path, result.text, &error)) {
        std::fprintf(stderr, "Ostivar: %s: %s\n", path.c_str(), error.c_str());
        return 1;
    }
    return 0;
}
