// kernel32's files and folders on the file system of the process
// (emu/file_system.hpp): opening with the system's sharing rules (a file that
// another program holds open, or that the process holds itself, is refused
// with ERROR_SHARING_VIOLATION), reading, writing (up to what a full disk
// takes), attributes (a read-only file is not written, replaced or deleted;
// a hidden or system one is not overwritten by an open that does not give
// the same attributes), folders, copies, renames, deletion, searches and full
// paths, with the system's error codes.
#include <algorithm>
#include <system_error>

#include "emu/process_internals.hpp"

namespace emu {

namespace {

constexpr std::uint32_t kErrorFileNotFound = 2, kErrorPathNotFound = 3, kErrorAccessDenied = 5,
                        kErrorInvalidHandle = 6, kErrorNoMoreFiles = 18, kErrorSharingViolation = 32,
                        kErrorFileExists = 80, kErrorDiskFull = 112,
                        kErrorInsufficientBuffer = 122, kErrorAlreadyExists = 183;
constexpr std::uint32_t kGenericRead = 0x80000000u, kGenericWrite = 0x40000000u;
constexpr std::uint32_t kCreateNew = 1, kCreateAlways = 2, kOpenExisting = 3, kOpenAlways = 4, kTruncateExisting = 5;
constexpr std::uint32_t kBackupSemantics = 0x02000000;
constexpr std::uint32_t kAttributeReadOnly = 1, kAttributeHidden = 2, kAttributeSystem = 4, kAttributeDirectory = 0x10,
                        kAttributeArchive = 0x20, kAttributeNormal = 0x80, kInvalidAttributes = 0xFFFFFFFF;
// The attributes a file keeps (FILE_ATTRIBUTE_NOT_CONTENT_INDEXED among them).
constexpr std::uint32_t kKeptAttributes = kAttributeReadOnly | kAttributeHidden | kAttributeSystem | kAttributeArchive | 0x2000;
constexpr std::uint32_t kInvalidHandleValue = 0xFFFFFFFF;

using Kind = HandleEntry::Kind;

// Lets a handler set the error and return in one expression. The default 0 is the FALSE of most
// calls here; those that fail with another value, such as kInvalidHandleValue, pass it.
std::uint32_t fail(Process& p, std::uint32_t error, std::uint32_t result = 0) {
    set_error(p, error);
    return result;
}

// A path argument: UTF-16 for a wide (W) call, the code page for a narrow one.
std::string path_argument(CallContext& c, unsigned index, bool wide) {
    if (wide) return utf8_of_wide(c.process(), c.arg(index));
    return utf8_of_code_page(c.process().guest_read_string(c.arg(index)));
}

// A zero-ended text for the guest: UTF-16 units for a wide call, the code
// page for a narrow one (a '?' for each letter outside it). Its length in characters (units) is `length`.
std::vector<std::uint8_t> text_for_guest(const std::string& utf8, bool wide, std::size_t& length) {
    std::vector<std::uint8_t> bytes;
    if (wide) {
        const std::u16string units = utf16_of_utf8(utf8);
        for (char16_t unit : units) {
            bytes.push_back(static_cast<std::uint8_t>(unit));
            bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
        }
        bytes.push_back(0);
        bytes.push_back(0);
        length = units.size();
    } else {
        const std::string narrow = code_page_of_utf8(utf8);
        bytes.assign(narrow.begin(), narrow.end());
        bytes.push_back(0);
        length = narrow.size();
    }
    return bytes;
}

bool is_file(const std::filesystem::path& path) {
    // With an error code, a failed query reads as "not a file" instead of throwing, which on_stub
    // would record as a harness error and end the run.
    std::error_code ignored;
    return std::filesystem::is_regular_file(path, ignored);
}
bool is_folder(const std::filesystem::path& path) {
    std::error_code ignored;
    return std::filesystem::is_directory(path, ignored);
}

// Where a path lies, or the error for a path outside every mapped folder or in a missing folder.
std::optional<std::filesystem::path> locate(Process& p, const std::string& full, std::uint32_t& error) {
    const auto path = p.files().resolve(full);
    // Only the parent has to exist. Whether the last part does is left to the callers, as creating
    // calls need it free and others need it taken. The error is set only on failure.
    if (!path || !is_folder(path->parent_path())) {
        error = kErrorPathNotFound;
        return std::nullopt;
    }
    return path;
}

// Sharing of an open against what this process and other programs hold.
bool sharing_conflict(Process& p, const std::string& full, std::uint32_t access, std::uint32_t share) {
    if (p.files().held_against(full, access, share, p.system().tick_count)) return true;
    for (const auto& [object, open] : p.internals().open_files) {
        if (!same_name(open.windows_path, full)) continue;
        if ((access & kGenericRead) && !(open.share & 1)) return true;
        if ((access & kGenericWrite) && !(open.share & 2)) return true;
        if ((open.access & kGenericRead) && !(share & 1)) return true;
        if ((open.access & kGenericWrite) && !(share & 2)) return true;
    }
    return false;
}

// Follows a handle to its object number and from there to the open file. Unknown handles and
// handles of another kind give nullptr, which callers report as kErrorInvalidHandle. A File handle
// must have its entry in open_files, or `at` throws.
OpenFile* file_of(Process& p, std::uint32_t handle) {
    auto& in = p.internals();
    const auto it = in.handles.find(handle);
    if (it == in.handles.end() || it->second.kind != Kind::File) return nullptr;
    return &in.open_files.at(it->second.object);
}

std::uint32_t create_file(CallContext& c, bool wide) {
    Process& p = c.process();
    const std::string full = p.files().full_path(path_argument(c, 0, wide));
    const std::uint32_t access = c.arg(1), share = c.arg(2), disposition = c.arg(4), flags = c.arg(5);
    std::uint32_t error = 0;
    const auto path = locate(p, full, error);
    if (!path) return fail(p, error, kInvalidHandleValue);
    if (is_folder(*path)) {
        if ((flags & kBackupSemantics) == 0) return fail(p, kErrorAccessDenied, kInvalidHandleValue);
        throw GuestFault{"unsupported call", 0, "CreateFileA of a folder"};
    }
    const bool exists = is_file(*path);
    const bool creates = !exists && disposition != kOpenExisting && disposition != kTruncateExisting;
    if (((access & kGenericWrite) || creates) && p.files().changes_denied(full))
        return fail(p, kErrorAccessDenied, kInvalidHandleValue);
    if (exists && sharing_conflict(p, full, access, share)) return fail(p, kErrorSharingViolation, kInvalidHandleValue);
    if (!exists && (disposition == kOpenExisting || disposition == kTruncateExisting))
        return fail(p, kErrorFileNotFound, kInvalidHandleValue);
    if (exists && disposition == kCreateNew) return fail(p, kErrorFileExists, kInvalidHandleValue);
    const bool truncate = disposition == kCreateAlways || disposition == kTruncateExisting || !exists;
    const std::uint32_t had = exists ? p.files().attributes(full) : 0;
    if ((access & kGenericWrite) && (had & kAttributeReadOnly)) return fail(p, kErrorAccessDenied, kInvalidHandleValue);
    // Overwriting a hidden or system file asks for its attributes again.
    const std::uint32_t guarded = had & (kAttributeHidden | kAttributeSystem);
    if (exists && truncate && (flags & guarded) != guarded) return fail(p, kErrorAccessDenied, kInvalidHandleValue);
    const char* mode = (access & kGenericWrite) == 0 ? "rb" : truncate ? "w+b" : "r+b";
    if ((access & kGenericWrite) == 0 && !exists) {  // a new file opened for reading only: made empty
        std::FILE* made = std::fopen(path->c_str(), "wb");
        if (made != nullptr) std::fclose(made);
    }
    std::FILE* file = std::fopen(path->c_str(), mode);
    if (file == nullptr) return fail(p, kErrorAccessDenied, kInvalidHandleValue);
    if (truncate) p.files().set_attributes(full, (flags & kKeptAttributes) | kAttributeArchive);
    auto& in = p.internals();
    const std::uint32_t object = in.next_object++;
    in.open_files[object] = {file, full, access, share};
    const std::uint32_t handle = in.allocate_handle({Kind::File, object, access});
    // Opening over an existing file says so, and succeeds.
    set_error(p, exists && (disposition == kCreateAlways || disposition == kOpenAlways) ? kErrorAlreadyExists : 0);
    return handle;
}

// A short read is a success: with 30 bytes left and 100 asked for, 30 are copied, the count is 30
// and the result is 1. At the end of the file the count is 0, still with result 1. The count
// pointer may be null.
std::uint32_t read_file(CallContext& c) {
    Process& p = c.process();
    OpenFile* file = file_of(p, c.arg(0));
    if (file == nullptr) return fail(p, kErrorInvalidHandle);
    if ((file->access & kGenericRead) == 0) return fail(p, kErrorAccessDenied);
    std::vector<std::uint8_t> bytes(c.arg(2));
    const std::size_t read = bytes.empty() ? 0 : std::fread(bytes.data(), 1, bytes.size(), file->file);
    // Cuts the buffer to what was read, so guest memory past those bytes is left untouched.
    bytes.resize(read);
    p.guest_write(c.arg(1), bytes, c.caller_module());
    if (c.arg(3) != 0) p.guest_write_u32(c.arg(3), static_cast<std::uint32_t>(read), c.caller_module());
    return 1;
}

std::uint32_t write_file(CallContext& c) {
    Process& p = c.process();
    OpenFile* file = file_of(p, c.arg(0));
    if (file == nullptr) return fail(p, kErrorInvalidHandle);
    if ((file->access & kGenericWrite) == 0) return fail(p, kErrorAccessDenied);
    const std::vector<std::uint8_t> bytes = p.guest_read(c.arg(1), c.arg(2));
    const std::size_t room = p.files().take_write_room(bytes.size());
    const std::size_t written = room == 0 ? 0 : std::fwrite(bytes.data(), 1, room, file->file);
    std::fflush(file->file);
    if (c.arg(3) != 0) p.guest_write_u32(c.arg(3), static_cast<std::uint32_t>(written), c.caller_module());
    if (room < bytes.size()) return fail(p, kErrorDiskFull);
    return written == bytes.size() ? 1 : fail(p, 29);  // ERROR_WRITE_FAULT
}

std::uint32_t get_file_size(CallContext& c) {
    Process& p = c.process();
    OpenFile* file = file_of(p, c.arg(0));
    if (file == nullptr) return fail(p, kErrorInvalidHandle, 0xFFFFFFFF);
    // The size is found by seeking to the end, so the position is saved and restored; otherwise
    // the guest's next read or write would start at the end of the file.
    const long position = std::ftell(file->file);
    std::fseek(file->file, 0, SEEK_END);
    const long size = std::ftell(file->file);
    std::fseek(file->file, position, SEEK_SET);
    if (c.arg(1) != 0) p.guest_write_u32(c.arg(1), 0, c.caller_module());
    // 0xFFFFFFFF is the failure value but could also be the low half of a size, so callers look at
    // the last error to tell the two apart. It must be zero after a success.
    set_error(p, 0);
    return static_cast<std::uint32_t>(size);
}

std::uint32_t attributes_of(CallContext& c, const std::string& path_text) {
    Process& p = c.process();
    const std::string full = p.files().full_path(path_text);
    std::uint32_t error = 0;
    const auto path = locate(p, full, error);
    if (!path) return fail(p, error, kInvalidAttributes);
    if (is_folder(*path)) return kAttributeDirectory;
    if (is_file(*path)) return p.files().attributes(full);
    return fail(p, kErrorFileNotFound, kInvalidAttributes);
}

std::uint32_t set_file_attributes(CallContext& c, bool wide) {
    Process& p = c.process();
    const std::string full = p.files().full_path(path_argument(c, 0, wide));
    std::uint32_t error = 0;
    const auto path = locate(p, full, error);
    if (!path) return fail(p, error);
    if (is_folder(*path)) throw GuestFault{"unsupported call", 0, "SetFileAttributesA of a folder"};
    if (!is_file(*path)) return fail(p, kErrorFileNotFound);
    if (p.files().changes_denied(full)) return fail(p, kErrorAccessDenied);
    const std::uint32_t given = c.arg(1) & kKeptAttributes;
    p.files().set_attributes(full, given == 0 ? kAttributeNormal : given);
    return 1;
}

std::uint32_t get_file_attributes(CallContext& c, bool wide) { return attributes_of(c, path_argument(c, 0, wide)); }

std::uint32_t create_directory(CallContext& c, bool wide) {
    Process& p = c.process();
    const std::string full = p.files().full_path(path_argument(c, 0, wide));
    std::uint32_t error = 0;
    const auto path = locate(p, full, error);
    if (!path) return fail(p, error);
    if (is_folder(*path) || is_file(*path)) return fail(p, kErrorAlreadyExists);
    if (p.files().changes_denied(full)) return fail(p, kErrorAccessDenied);
    std::error_code failed;
    if (!std::filesystem::create_directory(*path, failed)) return fail(p, kErrorAccessDenied);
    return 1;
}

std::uint32_t copy_file(CallContext& c, bool wide) {
    Process& p = c.process();
    const std::string source_full = p.files().full_path(path_argument(c, 0, wide));
    const std::string target_full = p.files().full_path(path_argument(c, 1, wide));
    std::uint32_t error = 0;
    const auto source = locate(p, source_full, error);
    if (!source) return fail(p, error);
    // A folder cannot be opened as a file to copy from.
    if (is_folder(*source)) return fail(p, kErrorAccessDenied);
    if (!is_file(*source)) return fail(p, kErrorFileNotFound);
    const auto target = locate(p, target_full, error);
    if (!target) return fail(p, error);
    if (is_file(*target) && c.arg(2) != 0) return fail(p, kErrorFileExists);
    if (p.files().changes_denied(target_full)) return fail(p, kErrorAccessDenied);
    if (sharing_conflict(p, source_full, kGenericRead, 1) ||
        (is_file(*target) && sharing_conflict(p, target_full, kGenericWrite, 0)))
        return fail(p, kErrorSharingViolation);
    std::error_code failed;
    std::filesystem::copy_file(*source, *target, std::filesystem::copy_options::overwrite_existing, failed);
    if (failed) return fail(p, kErrorAccessDenied);
    return 1;
}

// Open here or held by another program: a rename or a deletion is refused,
// as programs seldom share deletion.
// Every write reaches the host file at once (write_file flushes), so there is nothing left to flush.
std::uint32_t flush_file_buffers(CallContext& c) {
    Process& p = c.process();
    OpenFile* file = file_of(p, c.arg(0));
    if (file == nullptr) return fail(p, kErrorInvalidHandle);
    if ((file->access & kGenericWrite) == 0) return fail(p, kErrorAccessDenied);
    return 1;
}

bool in_use(Process& p, const std::string& full) {
    if (p.files().held_against(full, 0, 0, p.system().tick_count)) return true;
    for (const auto& [object, open] : p.internals().open_files)
        if (same_name(open.windows_path, full)) return true;
    return false;
}

std::uint32_t move_file(CallContext& c, bool wide) {
    constexpr std::uint32_t kReplaceExisting = 1;
    Process& p = c.process();
    const std::string from_full = p.files().full_path(path_argument(c, 0, wide));
    const std::string to_full = p.files().full_path(path_argument(c, 1, wide));
    std::uint32_t error = 0;
    const auto from = locate(p, from_full, error);
    if (!from) return fail(p, error);
    if (!is_file(*from) && !is_folder(*from)) return fail(p, kErrorFileNotFound);
    const auto to = locate(p, to_full, error);
    if (!to) return fail(p, error);
    const bool replace = (c.arg(2) & kReplaceExisting) != 0;
    // A folder is never replaced: a taken name unless replacing was asked for, then refused.
    if (is_folder(*to)) return fail(p, replace ? kErrorAccessDenied : kErrorAlreadyExists);
    if (is_file(*to) && !replace) return fail(p, kErrorAlreadyExists);
    if (p.files().changes_denied(from_full) || p.files().changes_denied(to_full)) return fail(p, kErrorAccessDenied);
    if (in_use(p, from_full) || (is_file(*to) && in_use(p, to_full))) return fail(p, kErrorSharingViolation);
    if (is_file(*to) && (p.files().attributes(to_full) & kAttributeReadOnly)) return fail(p, kErrorAccessDenied);
    std::error_code failed;
    std::filesystem::rename(*from, *to, failed);
    if (failed) return fail(p, kErrorAccessDenied);
    p.files().move_attributes(from_full, to_full);
    return 1;
}

std::uint32_t delete_file(CallContext& c, bool wide) {
    Process& p = c.process();
    const std::string full = p.files().full_path(path_argument(c, 0, wide));
    std::uint32_t error = 0;
    const auto path = locate(p, full, error);
    if (!path) return fail(p, error);
    if (is_folder(*path)) return fail(p, kErrorAccessDenied);
    if (!is_file(*path)) return fail(p, kErrorFileNotFound);
    if (p.files().changes_denied(full)) return fail(p, kErrorAccessDenied);
    if (in_use(p, full)) return fail(p, kErrorSharingViolation);
    if (p.files().attributes(full) & kAttributeReadOnly) return fail(p, kErrorAccessDenied);
    std::error_code failed;
    if (!std::filesystem::remove(*path, failed) || failed) return fail(p, kErrorAccessDenied);
    p.files().forget_attributes(full);
    return 1;
}

// A name against a pattern of the last part of a path: "*" matches any run
// of characters, "?" any one character, letter case ignored.
bool matches(std::string_view name, std::string_view pattern) {
    if (pattern.empty()) return name.empty();
    if (pattern[0] == '*') {
        // Tries every length for the run, from nothing to the whole name. "a.txt" against "*.txt"
        // fails at skip 0, as "a" is not ".", and succeeds at skip 1, where ".txt" is left on both
        // sides.
        for (std::size_t skip = 0; skip <= name.size(); ++skip)
            if (matches(name.substr(skip), pattern.substr(1))) return true;
        return false;
    }
    // Takes one character off both sides. The test for an empty name comes first, so "?" needs a
    // character and a pattern longer than the name fails.
    return !name.empty() && (pattern[0] == '?' || same_name(name.substr(0, 1), pattern.substr(0, 1))) &&
           matches(name.substr(1), pattern.substr(1));
}

// WIN32_FIND_DATAA (W): attributes, three times, size (high, low), two
// reserved words, the name (260 characters), the short name (14).
void write_found(CallContext& c, std::uint32_t data, const std::filesystem::path& entry, bool wide) {
    Process& p = c.process();
    std::vector<std::uint8_t> bytes(wide ? 592 : 320, 0);
    const std::uint32_t attributes = is_folder(entry) ? kAttributeDirectory : kAttributeArchive;
    std::error_code ignored;
    const auto size = is_file(entry) ? static_cast<std::uint32_t>(std::filesystem::file_size(entry, ignored)) : 0u;
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<std::uint8_t>(attributes >> (8 * i));
        bytes[32 + i] = static_cast<std::uint8_t>(size >> (8 * i));
    }
    std::size_t length = 0;
    std::vector<std::uint8_t> name = text_for_guest(entry.filename().string(), wide, length);
    name.resize(std::min<std::size_t>(name.size(), wide ? 518 : 259));
    std::copy(name.begin(), name.end(), bytes.begin() + 44);
    p.guest_write(data, bytes, c.caller_module());
}

std::uint32_t find_first_file(CallContext& c, bool wide) {
    Process& p = c.process();
    const std::string full = p.files().full_path(path_argument(c, 0, wide));
    const std::size_t last = full.find_last_of('\\');
    const std::string pattern = full.substr(last + 1);
    const auto folder = p.files().resolve(full.substr(0, last));
    if (!folder || !is_folder(*folder)) return fail(p, kErrorPathNotFound, kInvalidHandleValue);
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(*folder))
        if (matches(entry.path().filename().string(), pattern)) found.push_back(entry.path());
    std::sort(found.begin(), found.end());
    // A folder below a drive's root lists itself and its parent first, as "." and "..".
    if (last > 2)
        for (const char* dots : {"..", "."})
            if (matches(dots, pattern)) found.insert(found.begin(), *folder / dots);
    if (found.empty()) return fail(p, kErrorFileNotFound, kInvalidHandleValue);
    write_found(c, c.arg(1), found.front(), wide);
    found.erase(found.begin());
    auto& in = p.internals();
    const std::uint32_t handle = in.next_search;
    in.next_search += 4;
    in.searches[handle] = std::move(found);
    return handle;
}

// Searches have a table and numbers of their own, apart from the handles that file_of looks up. An
// unknown or closed search gives nullptr.
std::vector<std::filesystem::path>* search_of(Process& p, std::uint32_t handle) {
    auto& searches = p.internals().searches;
    const auto it = searches.find(handle);
    return it == searches.end() ? nullptr : &it->second;
}

std::uint32_t find_next_file(CallContext& c, bool wide) {
    Process& p = c.process();
    auto* rest = search_of(p, c.arg(0));
    if (rest == nullptr) return fail(p, kErrorInvalidHandle);
    if (rest->empty()) return fail(p, kErrorNoMoreFiles);
    write_found(c, c.arg(1), rest->front(), wide);
    rest->erase(rest->begin());
    return 1;
}

// After the erase the number is unknown, so closing the same search twice fails with
// kErrorInvalidHandle.
std::uint32_t find_close(CallContext& c) {
    Process& p = c.process();
    if (search_of(p, c.arg(0)) == nullptr) return fail(p, kErrorInvalidHandle);
    p.internals().searches.erase(c.arg(0));
    return 1;
}

std::uint32_t get_full_path_name(CallContext& c, bool wide) {
    Process& p = c.process();
    const std::string full = p.files().full_path(path_argument(c, 0, wide));
    const std::uint32_t size = c.arg(1), buffer = c.arg(2), file_part = c.arg(3);
    std::size_t length = 0;
    const std::vector<std::uint8_t> bytes = text_for_guest(full, wide, length);
    if (size <= length) return static_cast<std::uint32_t>(length + 1);
    p.guest_write(buffer, bytes, c.caller_module());
    if (file_part != 0) {
        const std::size_t last = full.find_last_of('\\');
        const bool names_file = last != std::string::npos && last + 1 < full.size();
        std::size_t name_at = 0;
        text_for_guest(full.substr(0, last + 1), wide, name_at);
        p.guest_write_u32(file_part, names_file ? buffer + static_cast<std::uint32_t>(name_at * (wide ? 2 : 1)) : 0,
                          c.caller_module());
    }
    return static_cast<std::uint32_t>(length);
}

std::uint32_t get_current_directory(CallContext& c, bool wide) {
    Process& p = c.process();
    std::size_t length = 0;
    const std::vector<std::uint8_t> bytes = text_for_guest(p.files().current_folder(), wide, length);
    if (c.arg(0) <= length) return fail(p, kErrorInsufficientBuffer, static_cast<std::uint32_t>(length + 1));
    p.guest_write(c.arg(1), bytes, c.caller_module());
    return static_cast<std::uint32_t>(length);
}

}  // namespace

void add_file_stubs(std::vector<StubDefinition>& stubs) {
    auto def = [&](const char* name, unsigned args, StubHandler handler) {
        stubs.push_back({"kernel32.dll", name, Convention::Stdcall, args, std::move(handler), 0, {}});
    };
    // The narrow (A) and the wide (W) form of a call with texts.
    auto def_both = [&](const std::string& name, unsigned args, std::uint32_t (*handler)(CallContext&, bool)) {
        stubs.push_back({"kernel32.dll", name + "A", Convention::Stdcall, args,
                         [handler](CallContext& c) { return handler(c, false); }, 0, {}});
        stubs.push_back({"kernel32.dll", name + "W", Convention::Stdcall, args,
                         [handler](CallContext& c) { return handler(c, true); }, 0, {}});
    };
    def_both("CreateFile", 7, create_file);
    def("ReadFile", 5, read_file);
    def("WriteFile", 5, write_file);
    def("FlushFileBuffers", 1, flush_file_buffers);
    def("GetFileSize", 2, get_file_size);
    def_both("GetFileAttributes", 1, get_file_attributes);
    def_both("SetFileAttributes", 2, set_file_attributes);
    def_both("CreateDirectory", 2, create_directory);
    def_both("CopyFile", 3, copy_file);
    def_both("MoveFileEx", 3, move_file);
    def_both("DeleteFile", 1, delete_file);
    def_both("FindFirstFile", 2, find_first_file);
    def_both("FindNextFile", 2, find_next_file);
    def("FindClose", 1, find_close);
    def_both("GetFullPathName", 4, get_full_path_name);
    def_both("GetCurrentDirectory", 2, get_current_directory);
}

}  // namespace emu
