// The fixed file version from a version resource (version.dll).
#include "FileVersion.h"

#include <windows.h>

#include <vector>

#include "SupportReport.h"

namespace {

bool NotThere(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

}  // namespace

SystemReading fnReadFileVersion(const std::string& path) {
    if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        return SystemReading::Failed(NotThere(error) ? kReportMissing : "the file cannot be seen", error);
    }
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
    if (size == 0) {
        return SystemReading::Failed("no version resource", GetLastError());
    }
    std::vector<char> block(size);
    if (!GetFileVersionInfoA(path.c_str(), 0, size, block.data())) {
        return SystemReading::Failed("the version resource cannot be read", GetLastError());
    }
    VS_FIXEDFILEINFO* info = nullptr;
    UINT infoSize = 0;
    if (!VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&info), &infoSize) || !info ||
        infoSize < sizeof(VS_FIXEDFILEINFO) || info->dwSignature != VS_FFI_SIGNATURE) {
        return SystemReading::Failed("the version resource has no fixed file version", ERROR_INVALID_DATA);
    }
    return SystemReading::Read(fnFileVersionText(info->dwFileVersionMS, info->dwFileVersionLS));
}
