/*
 * Plays the part of the operating system and of the version library with host images held in
 * memory, so that code such as TGTAMemory can run without a real host. Handles, threads and
 * windows are numbers looked up in maps, and several handles can share one Process. Reads and
 * writes pass checks for termination, chosen failing ranges and page protection before they touch
 * the image. Failures mostly leave a code in last_error_, which callers turn into text through
 * format_message. StandinVersionLibrary detects releases by reading the image through the same
 * system object.
 */
#include "launcher/memory/image_process_memory.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "standin/host/host_description.hpp"
#include "standin/layout/release_layout.hpp"

namespace quayside {

namespace {

// These are the numbers Windows uses for the same errors, so error texts built from them carry the
// familiar codes.
constexpr std::uint32_t kErrorInvalidAddress = 487;
constexpr std::uint32_t kErrorModNotFound = 126;
constexpr std::uint32_t kErrorMessageNotFound = 317;
constexpr std::uint32_t kErrorInvalidWindowHandle = 1400;

// Clears the low bits, which needs a page size that is a power of two. With pages of 0x1000 bytes,
// 0x506090 gives 0x506000.
std::uint32_t page_of(HostAddress address) { return address & ~(kImagePageSize - 1); }

// Lists the protections that let a write through; with any other, pages_allow refuses it until
// protect changes the page.
bool writable(std::uint32_t protection) {
    return protection == kPageReadWrite || protection == kPageExecuteReadWrite || protection == 0x08 ||
           protection == 0x80;
}

bool same_text(const std::string& a, const char* b) {
    // Null matches any text, so a window search can leave out the class or the name.
    if (b == nullptr) return true;
    const std::size_t length = std::strlen(b);
    if (a.size() != length) return false;
    for (std::size_t i = 0; i < length; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// A few of the system's messages, as it words them.
const char* system_message(std::uint32_t code) {
    switch (code) {
        case kErrorFileNotFound: return "The system cannot find the file specified.\r\n";
        case kErrorAccessDenied: return "Access is denied.\r\n";
        case kErrorInvalidHandle: return "The handle is invalid.\r\n";
        case kErrorInvalidParameter: return "The parameter is incorrect.\r\n";
        case kErrorPartialCopy:
            return "Only part of a ReadProcessMemory or WriteProcessMemory request was completed.\r\n";
        case kErrorInvalidAddress: return "Attempt to access invalid address.\r\n";
        case kErrorNoAccess: return "Invalid access to memory location.\r\n";
        case kErrorModNotFound: return "The specified module could not be found.\r\n";
        // Null makes format_message fail, so a code without a text here also exercises the
        // caller's fallback.
        default: return nullptr;
    }
}

}  // namespace

ImageProcessMemory::ImageProcessMemory() = default;
ImageProcessMemory::~ImageProcessMemory() = default;

HostHandle ImageProcessMemory::add_process(standin::Variant variant) {
    const HostHandle handle = add_process(standin::build_host_image(variant));
    // Host code is execute-read, as the loader maps it.
    Process& added = *process(handle);
    const std::uint32_t layout = standin::layout_release(variant);
    for (const standin::Place& place : standin::host_description().places()) {
        if (place.type != standin::PlaceType::Code) continue;
        // Places are listed with base addresses and must be moved to where this variant's release
        // has them.
        const HostAddress address = standin::translate(place.address, layout);
        // Starts at the page that holds the first byte, so code crossing a boundary marks both
        // pages: with 0x1000-byte pages, 0x20 bytes at 0x401FF0 mark 0x401000 and 0x402000. Data
        // sharing such a page becomes read-only too.
        for (HostAddress page = page_of(address); page < address + place.bytes.size(); page += kImagePageSize)
            added.page_protection[page] = kPageExecuteRead;
    }
    return handle;
}

HostHandle ImageProcessMemory::add_process(standin::HostImage image) {
    auto created = std::make_shared<Process>();
    created->id = next_process_id_++;
    created->image = std::move(image);
    // The list keeps its own reference, so the process outlives its handles. It must be copied
    // before the move on the next line empties the pointer.
    processes_.push_back(created);
    return new_handle(std::move(created));
}

// Process and thread handles draw from the same counter in steps of 4, so a number never stands
// for both, and a closed handle's number is not given out again.
HostHandle ImageProcessMemory::new_handle(std::shared_ptr<Process> process) {
    const HostHandle handle = next_handle_;
    next_handle_ += 4;
    handles_[handle] = std::move(process);
    return handle;
}

ImageProcessMemory::Process* ImageProcessMemory::process(HostHandle handle) {
    const auto found = handles_.find(handle);
    return found == handles_.end() ? nullptr : found->second.get();
}

// Checks only that the handle is open. A terminated process is still returned, so callers that
// care must test terminated themselves.
ImageProcessMemory::Process* ImageProcessMemory::live_process(HostHandle handle) {
    Process* found = process(handle);
    if (found == nullptr) {
        last_error_ = kErrorInvalidHandle;
        return nullptr;
    }
    return found;
}

// Also finds terminated processes and those without an open handle, unlike open_process.
ImageProcessMemory::Process* ImageProcessMemory::process_by_id(std::uint32_t id) {
    for (const auto& found : processes_)
        if (found->id == id) return found.get();
    return nullptr;
}

// The handle must be an open process handle, as the lookup result is used without a check. The
// same holds for protection_at and set_protection.
standin::HostImage& ImageProcessMemory::image(HostHandle handle) { return process(handle)->image; }

std::uint32_t ImageProcessMemory::protection_at(HostHandle handle, HostAddress address) {
    Process& found = *process(handle);
    const auto page = found.page_protection.find(page_of(address));
    // A page without an entry counts as readable and writable.
    return page == found.page_protection.end() ? kPageReadWrite : page->second;
}

void ImageProcessMemory::set_protection(HostHandle handle, HostAddress address, std::size_t size,
                                        std::uint32_t protection) {
    Process& found = *process(handle);
    // Protection applies to whole pages, so a change for a few bytes also covers their neighbours
    // on the page.
    for (HostAddress page = page_of(address); page < address + size; page += kImagePageSize)
        found.page_protection[page] = protection;
}

// The command line is the key that file_exists and both ways of starting a process look up, so
// they must use the same spelling. Adding it again replaces the variant.
void ImageProcessMemory::add_program(const std::string& command_line, standin::Variant variant) {
    programs_[command_line] = variant;
}

HostWindow ImageProcessMemory::add_window(const std::string& window_class, const std::string& text,
                                          std::uint32_t process_id) {
    const HostWindow window = next_window_;
    next_window_ += 2;
    windows_[window] = Window{window_class, text, process_id};
    return window;
}

std::size_t ImageProcessMemory::open_handles() const { return handles_.size() + thread_handles_.size(); }

// Both ranges exclude their end: a range of 0x10 bytes at 0x100 is touched by a byte at 0x10F but
// not by one at 0x110. One shared byte fails the whole request, which makes block readers fall
// back to smaller reads.
bool ImageProcessMemory::touches(const Ranges& ranges, HostAddress address, std::size_t size) {
    for (const auto& [begin, length] : ranges)
        if (address < begin + length && begin < address + size) return true;
    return false;
}

bool ImageProcessMemory::pages_allow(Process& found, HostAddress address, std::size_t size, bool writing) const {
    // Bounds come first; after that, a single page that refuses makes the whole request fail.
    if (!standin::HostImage::contains(address, size)) return false;
    for (HostAddress page = page_of(address); page < address + size; page += kImagePageSize) {
        const auto entry = found.page_protection.find(page);
        const std::uint32_t protection = entry == found.page_protection.end() ? kPageReadWrite : entry->second;
        if (protection == kPageNoAccess) return false;
        if (writing && !writable(protection)) return false;
    }
    return true;
}

bool ImageProcessMemory::read(HostHandle handle, HostAddress address, void* buffer, std::size_t size,
                              std::size_t& done) {
    // Set before any check, so a failure reports no bytes. Reads and writes here are all or
    // nothing, even where the error code speaks of a partial copy.
    done = 0;
    Process* found = live_process(handle);
    if (found == nullptr) return false;
    if (found->terminated || touches(found->failing_reads, address, size) || !pages_allow(*found, address, size, false)) {
        last_error_ = kErrorPartialCopy;
        return false;
    }
    const auto bytes = found->image.at(address, size);
    std::memcpy(buffer, bytes.data(), size);
    done = size;
    return true;
}

bool ImageProcessMemory::write(HostHandle handle, HostAddress address, const void* buffer, std::size_t size,
                               std::size_t& done) {
    done = 0;
    Process* found = live_process(handle);
    if (found == nullptr) return false;
    if (found->terminated || touches(found->failing_writes, address, size)) {
        last_error_ = kErrorPartialCopy;
        return false;
    }
    if (!pages_allow(*found, address, size, true)) {
        // A range that is out of bounds or protected gives a different code from a terminated
        // process or a chosen failing range.
        last_error_ = kErrorNoAccess;
        return false;
    }
    found->image.write(address, {static_cast<const std::uint8_t*>(buffer), size});
    done = size;
    return true;
}

bool ImageProcessMemory::protect(HostHandle handle, HostAddress address, std::size_t size, std::uint32_t protection,
                                 std::uint32_t& old_protection) {
    // Counted before any check, so failed calls take a number too. TGTAMemory::WriteMemory calls
    // protect once to open a range and once to restore it, so the number lets fail_protect pick
    // either.
    const std::size_t call = protect_calls_++;
    Process* found = live_process(handle);
    if (found == nullptr) return false;
    if ((fail_protect && fail_protect(call)) || found->terminated) {
        last_error_ = kErrorAccessDenied;
        return false;
    }
    if (!standin::HostImage::contains(address, size == 0 ? 1 : size)) {
        last_error_ = kErrorInvalidAddress;
        return false;
    }
    // Taken before the change, and from the first page only, even when the range covers several.
    old_protection = protection_at(handle, address);
    // Size 0 is treated as 1, because an empty range at the start of a page would change no page.
    set_protection(handle, address, size == 0 ? 1 : size, protection);
    return true;
}

bool ImageProcessMemory::close_handle(HostHandle handle) {
    // A number is looked for among the process handles first, then among the thread handles.
    // Closing does not end the process.
    if (handles_.erase(handle) == 0 && thread_handles_.erase(handle) == 0) {
        last_error_ = kErrorInvalidHandle;
        return false;
    }
    ++closed_handles_;
    return true;
}

HostHandle ImageProcessMemory::duplicate_handle(HostHandle handle) {
    const auto found = handles_.find(handle);
    if (found == handles_.end()) {
        last_error_ = kErrorInvalidHandle;
        return 0;
    }
    // The copy has its own number but shares the Process, so closing one leaves the other usable,
    // while termination shows through both.
    return new_handle(found->second);
}

HostHandle ImageProcessMemory::start_suspended(const std::string& command_line, const std::string& folder,
                                               HostHandle& thread) {
    const auto program = programs_.find(command_line);
    if (program == programs_.end()) {
        last_error_ = kErrorFileNotFound;
        return 0;
    }
    const HostHandle started = add_process(program->second);
    Process& found = *process(started);
    found.command_line = command_line;
    found.folder = folder;
    found.suspended = true;
    thread = next_handle_;
    next_handle_ += 4;
    // The thread handle refers to the same Process and is closed separately, so a start leaves two
    // handles to close.
    thread_handles_[thread] = handles_[started];
    return started;
}

// Takes the thread handle from start_suspended; the process handle is refused as invalid.
bool ImageProcessMemory::resume_thread(HostHandle thread) {
    const auto found = thread_handles_.find(thread);
    if (found == thread_handles_.end()) {
        last_error_ = kErrorInvalidHandle;
        return false;
    }
    found->second->suspended = false;
    return true;
}

HostHandle ImageProcessMemory::open_process(std::uint32_t process_id, std::uint32_t) {
    // Searches the open handles, so a process whose handles are all closed is not found. Returning
    // at once matters, as new_handle adds to the map being walked.
    for (const auto& [handle, found] : handles_)
        if (found->id == process_id && !found->terminated) return new_handle(found);
    last_error_ = kErrorInvalidParameter;
    return 0;
}

// Gives one handle and no thread handle, unlike start_suspended.
HostHandle ImageProcessMemory::create_suspended_process(const std::string& command_line) {
    const auto program = programs_.find(command_line);
    if (program == programs_.end()) {
        last_error_ = kErrorFileNotFound;
        return 0;
    }
    return add_process(program->second);
}

bool ImageProcessMemory::terminate_process(HostHandle handle, std::uint32_t exit_code) {
    Process* found = live_process(handle);
    if (found == nullptr) return false;
    // Only marks the process: its handles stay open and must still be closed, but reads, writes
    // and protection changes fail from now on.
    found->terminated = true;
    found->exit_code = exit_code;
    return true;
}

bool ImageProcessMemory::file_exists(const std::string& path) { return programs_.count(path) != 0; }

HostWindow ImageProcessMemory::find_window(const char* window_class, const char* window_name) {
    // Counts failed searches too, so it shows whether a caller searched at all.
    ++window_searches_;
    for (const auto& [window, entry] : windows_)
        if (same_text(entry.window_class, window_class) && same_text(entry.text, window_name)) return window;
    last_error_ = kErrorFileNotFound;
    return 0;
}

std::uint32_t ImageProcessMemory::window_process_id(HostWindow window) {
    const auto found = windows_.find(window);
    // An unknown window gives 0 and leaves the last error alone.
    return found == windows_.end() ? 0 : found->second.process_id;
}

bool ImageProcessMemory::window_class(HostWindow window, std::string& window_class) {
    const auto found = windows_.find(window);
    if (found == windows_.end()) {
        last_error_ = kErrorInvalidWindowHandle;
        return false;
    }
    window_class = found->second.window_class;
    return true;
}

bool ImageProcessMemory::window_text(HostWindow window, std::string& text) {
    const auto found = windows_.find(window);
    if (found == windows_.end()) {
        last_error_ = kErrorInvalidWindowHandle;
        return false;
    }
    text = found->second.text;
    return true;
}

bool ImageProcessMemory::set_window_text(HostWindow window, const std::string& text) {
    const auto found = windows_.find(window);
    if (found == windows_.end()) {
        last_error_ = kErrorInvalidWindowHandle;
        return false;
    }
    found->second.text = text;
    return true;
}

bool ImageProcessMemory::format_message(std::uint32_t code, std::string& text) {
    const char* message = message_table_available ? system_message(code) : nullptr;
    if (message == nullptr) {
        // With code 1400, which has no text above, SystemErrorText leaves out the message and
        // sends "Error in function 'FormatMessage'. Code: 317." to the debug output.
        last_error_ = kErrorMessageNotFound;
        return false;
    }
    text = message;
    return true;
}

bool StandinVersionLibrary::load() {
    ++load_calls_;
    loaded_ = library_present;
    // The error is stored in the system object, because that is where SystemErrorText reads it
    // when DetectRelease reports the failed load.
    if (!loaded_) system_.set_last_error(kErrorModNotFound);
    return loaded_;
}

bool StandinVersionLibrary::bind() {
    // Binding needs the library and both exports; with one missing, nothing counts as bound.
    bound_ = loaded_ && detect_export_present && adjust_export_present;
    return bound_;
}

std::string StandinVersionLibrary::missing_export() const {
    if (!loaded_ || bound_) return {};
    // If both exports are missing, DetectVersion is the one named.
    return detect_export_present ? "AdjustOffset" : "DetectVersion";
}

std::uint32_t StandinVersionLibrary::detect_version(HostHandle process) {
    char signature[standin::kSignatureLength];
    std::size_t done = 0;
    // Reads through the system directly, so a failure here does not detach the component; 0 then
    // means no known release.
    if (!system_.read(process, standin::kSignatureAddress, signature, sizeof signature, done) ||
        done != sizeof signature)
        return 0;
    if (std::string_view(signature, standin::kSignatureMagic.size()) != standin::kSignatureMagic) return 0;
    // The release is the digit right after the magic text, so '3' gives 3. A character below '0'
    // wraps to a huge unsigned value, which the range check turns into 0.
    const std::uint32_t release = static_cast<unsigned char>(signature[standin::kSignatureMagic.size()]) - '0';
    return release >= standin::kFirstRelease && release <= standin::kLastRelease ? release : 0;
}

HostAddress StandinVersionLibrary::adjust_offset(HostAddress address, std::uint32_t release) {
    ++adjust_calls_;
    // Zero addresses are counted apart, which shows whether callers filter them out first as
    // TGTAMemory::AdjustOffset does.
    if (address == 0) ++zero_adjust_calls_;
    return standin::translate(address, release);
}

}  // namespace quayside
