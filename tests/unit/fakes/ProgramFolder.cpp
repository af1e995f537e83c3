// A scratch program folder for the restart path's tests.
#include "ProgramFolder.h"

#include <windows.h>

#include <fstream>

#include "TestFiles.h"
#include "mode/SchTask.h"

namespace fakes {

namespace {

void Remove(const std::string& path) {
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(path.c_str());
}

}  // namespace

ProgramFolder::ProgramFolder(const std::string& name) : m_path(ScratchFolder(name)) {
    CreateDirectoryA("c:\\Users", nullptr);
    CreateDirectoryA("c:\\Users\\Default", nullptr);
    Remove(kLauncherCopyPath);
}

ProgramFolder::~ProgramFolder() {
    for (const char* file : {"Halvernik.xml", "Halvernik.xmlNew", "Halvernik.xml.ostivar", "Pendrill.exe"}) {
        Remove(m_path + file);
    }
    RemoveDirectoryA((m_path + "Halvernik.xmlNew").c_str());
    RemoveDirectoryA(m_path.c_str());
    Remove(kLauncherCopyPath);
}

void ProgramFolder::Put(const std::string& file, const std::string& bytes) const {
    std::ofstream(m_path + file, std::ios::binary) << bytes;
}

}  // namespace fakes
