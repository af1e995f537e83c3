// A scratch program folder for the restart path's tests, and the default profile's launcher copy kept clean.
#pragma once

#include <string>

namespace fakes {

// "<temp><name><process id>\", created with the files a test puts in; c:\Users\Default made (a Windows machine has
// it, a fresh Wine prefix may not) and no launcher copy there. At its end the definition, its temporary file or
// folder, the launcher, the folder itself and the launcher copy are gone again, read-only or not.
class ProgramFolder {
public:
    explicit ProgramFolder(const std::string& name);
    ~ProgramFolder();
    ProgramFolder(const ProgramFolder&) = delete;
    ProgramFolder& operator=(const ProgramFolder&) = delete;

    // The folder's path, with its trailing backslash.
    const std::string& Path() const { return m_path; }
    // Writes a file of the folder ("Halvernik.xml", "Pendrill.exe") with these bytes.
    void Put(const std::string& file, const std::string& bytes) const;

private:
    std::string m_path;
};

}  // namespace fakes
