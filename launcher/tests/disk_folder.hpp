// The game folders of the launcher's tests: folders on disk that the test
// fills, seen through the setup check's (and the installer's) folder
// interface; names may hold a subfolder ("scripts\\x.asi").
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "launcher/setup/SetupCheck.hpp"

namespace quayside::test {

inline std::string FileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// `Folder` is SetupFolder, or an interface derived from it.
template <typename Folder>
class DiskFolderOf : public Folder {
public:
    explicit DiskFolderOf(std::filesystem::path dir) : dir_(std::move(dir)) {}

    std::optional<std::vector<std::uint8_t>> ReadFile(const std::string& name) override {
        if (!std::filesystem::is_regular_file(At(name))) return std::nullopt;
        const std::string text = FileText(At(name));
        return std::vector<std::uint8_t>(text.begin(), text.end());
    }
    std::string PathOf(const std::string& name) override { return At(name).string(); }
    std::vector<std::string> FileNames(const std::string& subfolder) override {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(At(subfolder), error))
            if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
        return names;
    }
    EntryKind KindOf(const std::string& name) override {
        if (std::filesystem::is_directory(At(name))) return EntryKind::Folder;
        return std::filesystem::exists(At(name)) ? EntryKind::File : EntryKind::Missing;
    }

protected:
    std::filesystem::path At(std::string name) const {
        std::replace(name.begin(), name.end(), '\\', '/');
        return dir_ / name;
    }
    std::filesystem::path dir_;
};

using DiskFolder = DiskFolderOf<SetupFolder>;

}  // namespace quayside::test
