#include "emu/file_system.hpp"

#include <algorithm>
#include <cctype>

namespace emu {

namespace {

constexpr std::uint32_t kGenericRead = 0x80000000u, kGenericWrite = 0x40000000u;
constexpr std::uint32_t kShareRead = 1, kShareWrite = 2;

std::string lower_text(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool has_drive(std::string_view path) {
    return path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]));
}

// Keeps empty pieces: "C:\a\" gives "C:", "a" and "", and an empty path gives one empty piece.
// Callers skip the empty ones themselves.
std::vector<std::string> components(std::string_view path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('\\', start), path.size());
        parts.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

}  // namespace

bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

void FileSystem::map_folder(const std::string& windows_folder, const std::filesystem::path& folder) {
    std::string full = full_path(windows_folder);
    // Size 3 is a drive root such as "C:\", which keeps its separator; resolve tests folder.back()
    // for that case.
    if (full.size() > 3 && full.back() == '\\') full.pop_back();
    mappings_.emplace_back(full, folder);
    // The longest folder first, so that a folder mapped inside another wins.
    std::stable_sort(mappings_.begin(), mappings_.end(),
                     [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    if (current_.empty()) current_ = full;
}

std::string FileSystem::full_path(std::string_view input) const {
    std::string path(input);
    std::replace(path.begin(), path.end(), '/', '\\');
    if (path.rfind("\\\\", 0) == 0) return path;  // network paths are left as they are
    std::string absolute;
    if (has_drive(path) && path.size() >= 3 && path[2] == '\\') {
        absolute = path;
    } else if (has_drive(path)) {  // "C:name": relative to the current folder of that drive
        // There is one current folder, not one for each drive. With C:\Games current, "C:x.ini"
        // becomes C:\Games\x.ini, but "D:x.ini" becomes D:\x.ini.
        const bool same_drive = !current_.empty() && same_name(current_.substr(0, 2), path.substr(0, 2));
        absolute = (same_drive ? current_ : path.substr(0, 2)) + "\\" + path.substr(2);
    } else if (!path.empty() && path[0] == '\\') {
        absolute = (current_.empty() ? std::string("C:") : current_.substr(0, 2)) + path;
    } else {
        absolute = (current_.empty() ? std::string("C:\\") : current_) + "\\" + path;
    }
    const bool trailing = absolute.size() > 3 && absolute.back() == '\\';
    const std::vector<std::string> parts = components(absolute);
    std::vector<std::string> kept;
    // Part 0 is the drive and is not in `kept`, so ".." cannot climb above the root: "C:\..\..\a"
    // gives C:\a. Dropping empty parts also absorbs the double separator that appears when the
    // current folder itself ends in one.
    for (std::size_t i = 1; i < parts.size(); ++i) {
        if (parts[i].empty() || parts[i] == ".") continue;
        if (parts[i] == "..") {
            if (!kept.empty()) kept.pop_back();
            continue;
        }
        std::string part = parts[i];
        // A name followed by a separator loses one trailing dot.
        if (i + 1 < parts.size() && part.back() == '.') part.pop_back();
        kept.push_back(part);
    }
    std::string full = parts[0];
    for (const std::string& part : kept) full += "\\" + part;
    // A path that does not end in a separator loses its trailing dots and blanks.
    if (!trailing)
        while (full.size() > parts[0].size() && (full.back() == '.' || full.back() == ' ')) full.pop_back();
    // A bare drive gets its separator back, so "C:\a\.." gives "C:\" and not "C:".
    if (full.size() == parts[0].size() || trailing) full += "\\";
    return full;
}

bool FileSystem::changes_denied(const std::string& full_path) const {
    const std::string folder = folder_of(full_path);
    return std::any_of(denied_.begin(), denied_.end(), [&](const std::string& denied) { return same_name(denied, folder); });
}

std::string FileSystem::folder_of(const std::string& full_path) {
    const std::size_t separator = full_path.find_last_of('\\');
    if (separator == std::string::npos) return full_path;
    // A separator at index 2 belongs to the drive root and is kept: "C:\x.exe" gives "C:\".
    return separator <= 2 ? full_path.substr(0, 3) : full_path.substr(0, separator);
}

std::optional<std::filesystem::path> FileSystem::resolve(std::string_view path) const {
    const std::string full = full_path(path);
    for (const auto& [folder, host] : mappings_) {
        // An equal prefix is not enough: for the folder C:\Games, the path C:\Games2\a has '2'
        // where a separator must follow, so it is outside.
        const bool inside = full.size() >= folder.size() && same_name(full.substr(0, folder.size()), folder) &&
                            (full.size() == folder.size() || full[folder.size()] == '\\' || folder.back() == '\\');
        if (!inside) continue;
        std::filesystem::path result = host;
        for (const std::string& part : components(full.substr(std::min(full.size(), folder.size())))) {
            if (part.empty()) continue;
            std::filesystem::path next = result / part;
            std::error_code error;
            // The exact spelling is tried first and the folder is searched only when that fails,
            // which matters on hosts where letter case counts. A part without a match is appended
            // as written, so a file about to be created still gets a path.
            if (!std::filesystem::exists(next, error) && std::filesystem::is_directory(result, error)) {
                for (const auto& entry : std::filesystem::directory_iterator(result, error))
                    if (same_name(entry.path().filename().string(), part)) {
                        next = entry.path();
                        break;
                    }
            }
            result = next;
        }
        return result;
    }
    return std::nullopt;
}

void FileSystem::hold_open(const std::string& path, std::uint32_t share, std::uint32_t access) {
    held_[lower_text(full_path(path))] = {share, access, std::nullopt};
}

void FileSystem::hold_open_until(const std::string& path, std::uint32_t until_tick, std::uint32_t share,
                                 std::uint32_t access) {
    held_[lower_text(full_path(path))] = {share, access, until_tick};
}

void FileSystem::release_file(const std::string& path) { held_.erase(lower_text(full_path(path))); }

// Each open must share what the other asks for: the holder's sharing admits
// this access, and this open's sharing admits the holder's.
bool FileSystem::held_against(const std::string& path, std::uint32_t access, std::uint32_t share,
                              std::uint32_t now) const {
    const auto it = held_.find(lower_text(full_path(path)));
    if (it == held_.end()) return false;
    const Holder& holder = it->second;
    if (holder.until_tick && now >= *holder.until_tick) return false;
    if ((access & kGenericRead) && !(holder.share & kShareRead)) return true;
    if ((access & kGenericWrite) && !(holder.share & kShareWrite)) return true;
    if ((holder.access & kGenericRead) && !(share & kShareRead)) return true;
    return (holder.access & kGenericWrite) && !(share & kShareWrite);
}

void FileSystem::set_attributes(const std::string& path, std::uint32_t attributes) {
    attributes_[lower_text(full_path(path))] = attributes;
}

std::uint32_t FileSystem::attributes(const std::string& path) const {
    constexpr std::uint32_t kArchive = 0x20;
    const auto it = attributes_.find(lower_text(full_path(path)));
    return it == attributes_.end() ? kArchive : it->second;
}

void FileSystem::move_attributes(const std::string& from, const std::string& to) {
    const auto it = attributes_.find(lower_text(full_path(from)));
    attributes_.erase(lower_text(full_path(to)));
    if (it == attributes_.end()) return;
    const std::uint32_t attributes = it->second;
    attributes_.erase(it);
    attributes_[lower_text(full_path(to))] = attributes;
}

void FileSystem::forget_attributes(const std::string& path) { attributes_.erase(lower_text(full_path(path))); }

std::size_t FileSystem::take_write_room(std::size_t wanted) {
    if (!write_room_) return wanted;
    const auto room = static_cast<std::size_t>(std::min<std::uint64_t>(*write_room_, wanted));
    *write_room_ -= room;
    return room;
}

}  // namespace emu
