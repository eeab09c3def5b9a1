#include "launcher/memory/GTAMemory.hpp"

#include <cstdio>
#include <optional>
#include <vector>

#include "common/packed_string.hpp"

namespace quayside {

namespace {

// Bytes read ahead in one call when a string is read; a failed block read
// falls back to single bytes, so the result is the same as reading byte by byte.
constexpr std::size_t kReadAheadBlock = 64;

}  // namespace

std::string SystemErrorText(ProcessMemory& system, std::string_view function_name, bool with_message) {
    const std::uint32_t code = system.last_error();
    std::string result = "Error ";
    if (!function_name.empty()) {
        result += "in function '";
        result += function_name;
        result += "'. ";
    }
    // The code is printed as a signed number, so 5 gives "Code: 5." and 0x80004005 gives "Code:
    // -2147467259.".
    result += "Code: " + std::to_string(static_cast<std::int32_t>(code)) + ".";
    if (with_message) {
        std::string message;
        // When no text can be had, that failure goes to the debug output as a message of its own.
        // The nested call passes false, so it cannot come back here and the recursion ends after
        // one level.
        if (system.format_message(code, message))
            result += " Message: \"" + message + "\".";
        else
            system.debug_output(SystemErrorText(system, "FormatMessage", false));
    }
    return result;
}

std::string SystemReason(ProcessMemory& system, std::uint32_t code) {
    const std::string number = "error " + std::to_string(static_cast<std::int32_t>(code));
    std::string message;
    if (!system.format_message(code, message)) return number;
    while (!message.empty() && (message.back() == '\r' || message.back() == '\n' || message.back() == ' '))
        message.pop_back();
    return message.empty() ? number : message + " (" + number + ")";
}

std::string MemoryRefusal::Describe() const {
    char at[16];
    std::snprintf(at, sizeof at, "0x%X", static_cast<unsigned>(address));
    const std::string bytes = std::to_string(size) + (size == 1 ? " byte" : " bytes");
    std::string what;
    if (function == "VirtualProtectEx")
        what = "changing the protection of " + bytes + " of the game's memory at " + at;
    else if (function == "WriteProcessMemory")
        what = "writing " + bytes + " into the game's memory at " + at;
    else
        what = "reading " + bytes + " of the game's memory at " + at;
    return what + " failed: " + reason;
}

// Sequential reads of host bytes from one start address: blocks while they
// can be read whole, then single bytes through ReadMemory (whose failure
// detaches the component, as a byte-by-byte read would).
class TGTAMemory::ByteStream {
public:
    ByteStream(TGTAMemory& memory, HostAddress start) : memory_(memory), start_(start) {}

    // Meant for offsets that rise by one. Offset 0 loads bytes 0 to 63, offsets 1 to 63 come from
    // block_, and offset 64 loads the next block.
    std::optional<std::uint8_t> at(std::size_t offset) {
        if (offset < block_.size()) return block_[offset];
        if (blocks_work_ && offset == block_.size() && memory_.TryReadBlock(start_ + offset, kReadAheadBlock, block_))
            return block_[offset];
        // One failed block turns block reads off for the rest of this stream. Single bytes are not
        // added to block_, so asking for the same offset again reads the host again.
        blocks_work_ = false;
        std::uint8_t byte = 0;
        if (memory_.ReadMemory(start_ + static_cast<HostAddress>(offset), &byte, 1) != 1) return std::nullopt;
        return byte;
    }

private:
    TGTAMemory& memory_;
    HostAddress start_;
    std::vector<std::uint8_t> block_;
    bool blocks_work_ = true;
};

TGTAMemory::TGTAMemory(ProcessMemory& system, VersionLibrary& version, bool find_running_host)
    : FSystemCalls(&system), FVersionLibrary(&version) {
    // Also runs DetectRelease, which puts the default class into FWindowClass; the search on the
    // next line looks for that class. FAddresses does not exist yet, so it is built afterwards
    // from the release found here.
    SetProcessHandle(0);
    if (find_running_host) FindGameWindow(true);
    FAddresses = std::make_unique<TGTAAddresses>(FGTAVersion, FVersionLibrary);
    FStats = std::make_unique<TGTAStats>(*this);
    FAudio = std::make_unique<TGTAAudio>(*this);
    FSystem = std::make_unique<TGTASystem>(*this);
    FMap = std::make_unique<TGTAMap>(*this);
    FHUD = std::make_unique<TGTAHUD>(*this);
    FFrontEnd = std::make_unique<TGTAFrontEnd>(*this);
    FGameParameters = std::make_unique<TGTAGameParameters>(*this);
    FWaterProperties = std::make_unique<TGTAWaterProperties>(*this);
}

TGTAMemory::~TGTAMemory() {
    if (FVersionLibrary->loaded()) FVersionLibrary->free();
    FAddresses.reset();
    FStats.reset();
    FAudio.reset();
    FSystem.reset();
    FMap.reset();
    FHUD.reset();
    FFrontEnd.reset();
    FGameParameters.reset();
    FWaterProperties.reset();
}

void TGTAMemory::Report(std::string_view function_name) {
    FSystemCalls->debug_output(SystemErrorText(*FSystemCalls, function_name, true));
}

void TGTAMemory::Refused(std::string_view function_name, HostAddress address, std::size_t size) {
    const std::uint32_t code = FSystemCalls->last_error();
    if (!FLastRefusal)
        FLastRefusal = MemoryRefusal{std::string(function_name), address, size, code, SystemReason(*FSystemCalls, code)};
    Report(function_name);
}

// Dropping the handle also sets the release back to unknown, and for a host that SetRun started it
// goes through SetRun(false), which terminates that host.
void TGTAMemory::Detach() {
    // While a candidate handle is being tried, a failed read only makes its
    // release unknown: the handle is refused and stays the caller's.
    if (!FDetecting) SetProcessHandle(0);
}

// Silent without a handle, because detection also runs on each detach and would otherwise explain
// a process that is not there.
void TGTAMemory::ExplainRelease(std::string_view reason) {
    if (FProcessHandle != 0) FSystemCalls->debug_output("Release detection: " + std::string(reason));
}

void TGTAMemory::DetectRelease() {
    // Everything is reset first, so each path below that does not recognise the host leaves
    // verUnknown, which SetProcessHandle takes as a refusal.
    FGTAVersion = verUnknown;
    FWindowClass = kDefaultWindowClass;
    FWindowName.clear();

    std::uint8_t word[4] = {0, 0, 0, 0};
    // A detached component lands here too, since ReadMemory then returns 0. That also ends the
    // nesting when a failed read detaches and so starts detection again.
    if (ReadMemory(kGTA3SignatureAddress, word, sizeof word) != sizeof word) {
        ExplainRelease("the process's memory cannot be read at 0x506090.");
    } else if (const std::uint32_t signature = decode_le(word, 4); signature == kGTA3_10Signature) {
        FGTAVersion = verGTA3_10;
        ExplainRelease("GTA3 1.0 (its signature at 0x506090), not a Vice City release.");
    } else if (signature == kGTA3_11Signature) {
        FGTAVersion = verGTA3_11;
        ExplainRelease("GTA3 1.1 (its signature at 0x506090), not a Vice City release.");
    } else {
        // A library that is already loaded is kept for later detections. The GTA3 signatures are
        // checked before this point, so a GTA3 host never causes a load.
        if (!FVersionLibrary->loaded() && !FVersionLibrary->load())
            ExplainRelease("vcversion.dll could not be loaded. " + SystemErrorText(*FSystemCalls, "LoadLibrary", true));
        if (FVersionLibrary->loaded() && !FVersionLibrary->bind())
            ExplainRelease("vcversion.dll has no export '" + FVersionLibrary->missing_export() + "'.");
        if (FVersionLibrary->bound()) {
            // Only the Vice City codes are taken from the service; 6 and 7
            // are ours and come from the signature alone.
            const auto release = static_cast<std::uint8_t>(FVersionLibrary->detect_version(FProcessHandle));
            if (IsViceCityRelease(static_cast<TGTAVersion>(release)))
                FGTAVersion = static_cast<TGTAVersion>(release);
            else
                ExplainRelease("DetectVersion gave the release code " + std::to_string(release) +
                               ", which is no Vice City release (1 to 5).");
        }
    }
    // Keeps the address table in step with the release. The pointer is still null while the
    // constructor makes its first detections.
    if (FAddresses) FAddresses->SetRelease(FGTAVersion);
}

void TGTAMemory::FindGameWindow(bool attach) {
    if (!attach) {
        // Only attaching needs the window at once. Otherwise it is looked for
        // (with the class and name of now) when its class or name is first
        // asked for: a launch never asks, and the search would load the
        // window library for nothing.
        FPendingWindowSearch = WindowSearch{FWindowClass, FWindowName};
        DetectRelease();
        return;
    }
    FPendingWindowSearch.reset();
    // An empty class or name is passed as null, which puts no condition on that property.
    FWindow = FSystemCalls->find_window(FWindowClass.empty() ? nullptr : FWindowClass.c_str(),
                                        FWindowName.empty() ? nullptr : FWindowName.c_str());
    if (FWindow != 0) {
        const std::uint32_t process_id = FSystemCalls->window_process_id(FWindow);
        const HostHandle process = FSystemCalls->open_process(process_id, kHostProcessAccess);
        // A process that cannot be opened leaves the former handle and release as they were.
        if (process == 0) {
            Report("OpenProcess");
            return;
        }
        SetProcessHandle(process);
        // A refused handle stays with whoever opened it: here, that is us.
        if (FProcessHandle != process) FSystemCalls->close_handle(process);
        return;
    }
    // No window was found, so the release is worked out again for whatever handle is held. This
    // also puts FWindowClass and FWindowName back to their defaults.
    DetectRelease();
}

HostWindow TGTAMemory::GameWindow() {
    if (FPendingWindowSearch) {
        const WindowSearch search = std::move(*FPendingWindowSearch);
        // Cleared before searching, so a put-off search runs once even if it finds nothing; later
        // calls then return the stored FWindow.
        FPendingWindowSearch.reset();
        FWindow = FSystemCalls->find_window(search.window_class.empty() ? nullptr : search.window_class.c_str(),
                                            search.window_name.empty() ? nullptr : search.window_name.c_str());
    }
    return FWindow;
}

// Tries the candidate by making it the current handle, because detection reads through
// FProcessHandle. The old handle stays open until the new one is accepted, so a refusal can return
// to it. GTA3 releases count as known here and are accepted.
void TGTAMemory::SetProcessHandle(HostHandle process) {
    if (FRun) SetRun(false);
    const HostHandle old = FProcessHandle;
    FProcessHandle = process;
    FDetecting = process != 0;
    FindGameWindow(false);
    FDetecting = false;
    if (FGTAVersion == verUnknown && process != 0) {
        FProcessHandle = old;
        // Detection has overwritten the release and the address table with the candidate's result,
        // so both are worked out again from the old handle. FDetecting is false by now, so if the
        // old host can no longer be read, it is detached.
        FindGameWindow(false);
        return;
    }
    // Setting the same handle again must not close it under us.
    if (old != 0 && old != process && !FSystemCalls->close_handle(old)) Report("CloseHandle");
}

bool TGTAMemory::AttachCopyOf(HostHandle process) {
    const HostHandle copy = FSystemCalls->duplicate_handle(process);
    if (copy == 0) {
        Report("DuplicateHandle");
        return false;
    }
    SetProcessHandle(copy);
    // SetProcessHandle returns no result; whether the copy was accepted shows only in
    // FProcessHandle.
    if (FProcessHandle == copy) return true;
    FSystemCalls->close_handle(copy);
    return false;
}

void TGTAMemory::SetRun(bool value) {
    if (value == FRun || !FSystemCalls->file_exists(FRunPath)) return;
    if (!value) {
        // Must come before SetProcessHandle(0), which calls SetRun(false) while FRun is true; the
        // two would otherwise call each other without end.
        FRun = false;
        if (FProcessHandle != 0) {
            FSystemCalls->terminate_process(FProcessHandle, 0);
            SetProcessHandle(0);
        }
        return;
    }
    const HostHandle process = FSystemCalls->create_suspended_process(FRunPath);
    if (process == 0) {
        Report("CreateProcess");
        return;
    }
    SetProcessHandle(process);
    if (FProcessHandle != process) {
        // Refused (not a known release): do not leave it suspended forever.
        FSystemCalls->terminate_process(process, 0);
        FSystemCalls->close_handle(process);
        return;
    }
    // Set last, because SetProcessHandle ends any run that FRun marks.
    FRun = true;
}

void TGTAMemory::SetRunPath(std::string path) {
    // Stopped under the old path, since SetRun does nothing unless FRunPath names an existing
    // file.
    if (FRun) SetRun(false);
    FRunPath = std::move(path);
}

// Asks the live window and remembers its answer; without a window, or when the call fails, the
// last stored class is returned.
std::string TGTAMemory::WindowClass() {
    if (const HostWindow window = GameWindow(); window != 0) {
        std::string window_class;
        if (FSystemCalls->window_class(window, window_class))
            FWindowClass = window_class;
        else
            Report("GetClassName");
    }
    return FWindowClass;
}

void TGTAMemory::SetWindowClass(std::string window_class) {
    FWindowClass = std::move(window_class);
    FindGameWindow(true);
}

std::string TGTAMemory::WindowName() {
    if (const HostWindow window = GameWindow(); window != 0) {
        std::string text;
        if (FSystemCalls->window_text(window, text))
            FWindowName = text;
        else
            Report("GetWindowText");
    }
    return FWindowName;
}

void TGTAMemory::SetWindowName(std::string name) {
    FWindowName = std::move(name);
    // A put-off search still uses the name saved when it was put off, so the window is found under
    // its old name and then renamed. Without a window, the new name becomes the search term for
    // attaching.
    const HostWindow window = GameWindow();
    if (window == 0)
        FindGameWindow(true);
    else if (!FSystemCalls->set_window_text(window, FWindowName))
        Report("SetWindowText");
}

int TGTAMemory::ReadMemory(HostAddress address, void* buffer, std::size_t size) {
    if (FProcessHandle == 0) return 0;
    std::size_t done = 0;
    if (!FSystemCalls->read(FProcessHandle, address, buffer, size, done)) {
        // Reported before detaching, so the text carries the read's error.
        Refused("ReadProcessMemory", address, size);
        Detach();
    }
    return static_cast<int>(done);
}

bool TGTAMemory::TryReadBlock(HostAddress address, std::size_t size, std::vector<std::uint8_t>& block) {
    if (FProcessHandle == 0) return false;
    const std::size_t old_size = block.size();
    block.resize(old_size + size);
    std::size_t done = 0;
    if (!FSystemCalls->read(FProcessHandle, address, block.data() + old_size, size, done) || done != size) {
        // Shrinks back to the bytes already held, for example from 128 to 64, so the stream's test
        // of offset against block size stays right.
        block.resize(old_size);
        return false;
    }
    return true;
}

bool TGTAMemory::ReadBlock(HostAddress address, void* buffer, std::size_t size) {
    if (FProcessHandle == 0) return false;
    std::size_t done = 0;
    return FSystemCalls->read(FProcessHandle, address, buffer, size, done) && done == size;
}

int TGTAMemory::WriteMemory(HostAddress address, const void* buffer, std::size_t size) {
    if (FProcessHandle == 0 || size == 0) return 0;
    std::uint32_t old_protection = 0;
    if (!FSystemCalls->protect(FProcessHandle, address, size, kPageExecuteReadWrite, old_protection)) {
        Refused("VirtualProtectEx", address, size);
        Detach();
        return 0;
    }
    std::size_t done = 0;
    if (!FSystemCalls->write(FProcessHandle, address, buffer, size, done)) Refused("WriteProcessMemory", address, size);
    std::uint32_t ignored = 0;
    if (!FSystemCalls->protect(FProcessHandle, address, size, old_protection, ignored))
        Refused("VirtualProtectEx", address, size);
    return static_cast<int>(done);
}

std::string TGTAMemory::ReadPackedString(HostAddress address, std::uint32_t& slot_length) {
    ByteStream stream(*this, address);
    PackedString found = find_packed_string([&stream](std::size_t offset) { return stream.at(offset); });
    slot_length = found.slot_length;
    // A member of a local is not moved by a plain return, so the move avoids copying the text.
    return std::move(found.text);
}

void TGTAMemory::WritePackedString(HostAddress address, std::uint32_t slot_length, std::string_view text) {
    if (slot_length == 0) return;
    const std::vector<std::uint8_t> slot = encode_packed_string(text, slot_length);
    WriteMemory(address, slot.data(), slot.size());
}

// A failed read ends the text like a zero byte does, so the caller gets the characters read so far
// and cannot tell the two apart.
std::string TGTAMemory::ReadText(HostAddress address, std::size_t limit) {
    ByteStream stream(*this, address);
    std::string text;
    for (std::size_t offset = 0; offset < limit; ++offset) {
        const std::optional<std::uint8_t> byte = stream.at(offset);
        if (!byte || *byte == 0) break;
        text.push_back(static_cast<char>(*byte));
    }
    return text;
}

bool TGTAMemory::IsViceCity() const { return FAddresses && FAddresses->IsViceCity(); }

HostAddress TGTAMemory::AdjustOffset(HostAddress base_address) const {
    // Zero doubles as the failure result, so it is never passed on for translation, and neither is
    // a release outside Vice City.
    if (base_address == 0 || !IsViceCity()) return 0;
    return FVersionLibrary->adjust_offset(base_address, FGTAVersion);
}

int TGTAMemory::WriteTranslated(HostAddress base_address, std::span<const std::uint8_t> bytes) {
    const HostAddress address = AdjustOffset(base_address);
    if (address == 0) return 0;
    return WriteMemory(address, bytes.data(), bytes.size());
}

}  // namespace quayside
