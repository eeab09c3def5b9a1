// A folder's files through the system's file calls: the game folder and the
// launcher's folder as the setup check reads them and -install and
// -uninstall change them.
#pragma once

#include <windows.h>

#include <string>

#include "launcher/setup/Installer.hpp"

namespace quayside {

class Win32GameFolder : public InstallFolder {
public:
    explicit Win32GameFolder(std::string folder) : folder_(std::move(folder)) {}

    std::optional<std::vector<std::uint8_t>> ReadFile(const std::string& name) override;
    std::vector<std::string> FileNames(const std::string& subfolder) override;
    EntryKind KindOf(const std::string& name) override;
    std::string PathOf(const std::string& name) override;
    bool Move(const std::string& from, const std::string& to) override;
    bool WriteNew(const std::string& name, const std::vector<std::uint8_t>& bytes) override;
    bool Remove(const std::string& name) override;
    std::string LastError() override;

private:
    bool Did(BOOL done) {
        if (!done) last_error_ = GetLastError();
        return done != FALSE;
    }

    std::string folder_;
    DWORD last_error_ = 0;
};

}  // namespace quayside
