// TGTAMemory: one handle to the host process, the release running in it, its
// main window, reads and writes of its memory from outside, the release's
// address table and the eight typed groups over host memory.
//
// Failures of system calls never reach the user: each is written to the debug
// output as SystemErrorText of the call's name, with the system's message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/packed_string.hpp"
#include "common/patch.hpp"
#include "launcher/memory/GTAAddresses.hpp"
#include "launcher/memory/GTAGroups.hpp"
#include "launcher/memory/process_memory.hpp"

namespace quayside {

// Host address of the word that tells the GTA3 releases apart (never translated).
inline constexpr HostAddress kGTA3SignatureAddress = 0x506090;
inline constexpr std::uint32_t kGTA3_10Signature = 0x948D5E75;
inline constexpr std::uint32_t kGTA3_11Signature = 0x248C8D20;
inline constexpr const char* kDefaultWindowClass = "Grand theft auto 3";

// "Error in function '<name>'. Code: <code>." and, with `with_message`, the
// system's text of the code. Takes the last error before anything else.
std::string SystemErrorText(ProcessMemory& system, std::string_view function_name, bool with_message);

// The system's text of an error code without its line end, then the code:
// "Access is denied. (error 5)"; "error 5" alone when the system has no text.
std::string SystemReason(ProcessMemory& system, std::uint32_t code);

// A call on the game's memory that the system refused.
struct MemoryRefusal {
    std::string function;  // "VirtualProtectEx", "WriteProcessMemory" or "ReadProcessMemory"
    HostAddress address = 0;
    std::size_t size = 0;
    std::uint32_t error = 0;
    std::string reason;  // SystemReason of the error
    // "writing 4 bytes into the game's memory at 0x4C0309 failed: Access is denied. (error 5)"
    std::string Describe() const;
};

class TGTAMemory {
public:
    // With `find_running_host`, creation looks for the window of a host that
    // already runs and attaches to it.
    TGTAMemory(ProcessMemory& system, VersionLibrary& version, bool find_running_host = true);
    virtual ~TGTAMemory();
    TGTAMemory(const TGTAMemory&) = delete;
    TGTAMemory& operator=(const TGTAMemory&) = delete;

    // Groups, owned by the component.
    TGTAStats& Stats() const { return *FStats; }
    TGTAAudio& Audio() const { return *FAudio; }
    TGTASystem& System() const { return *FSystem; }
    TGTAMap& Map() const { return *FMap; }
    TGTAHUD& HUD() const { return *FHUD; }
    TGTAFrontEnd& FrontEnd() const { return *FFrontEnd; }
    TGTAGameParameters& GameParameters() const { return *FGameParameters; }
    TGTAWaterProperties& WaterProperties() const { return *FWaterProperties; }

    // Starting and stopping a host of our own (the launch sequence starts the
    // host itself and attaches through SetProcessHandle instead).
    bool Run() const { return FRun; }
    void SetRun(bool value);
    const std::string& RunPath() const { return FRunPath; }
    void SetRunPath(std::string path);

    TGTAVersion GTAVersion() const { return FGTAVersion; }
    HostHandle ProcessHandle() const { return FProcessHandle; }
    // Attaches to `process` and detects its release. A non-zero handle of an
    // unknown release is refused: the former handle and release stay, and the
    // refused handle stays the caller's.
    void SetProcessHandle(HostHandle process);
    // Attaches to a copy of the caller's handle, so that neither detaching nor
    // a later attach ever closes the caller's own. True when the component
    // now holds that process; a refused copy is closed again.
    bool AttachCopyOf(HostHandle process);

    std::string WindowName();
    void SetWindowName(std::string name);
    std::string WindowClass();
    void SetWindowClass(std::string window_class);

    // Final (already translated) host addresses. Return the byte counts that
    // the system reports; 0 when detached.
    int ReadMemory(HostAddress address, void* buffer, std::size_t size);
    int WriteMemory(HostAddress address, const void* buffer, std::size_t size);
    // One read of `size` bytes that neither reports nor detaches when it
    // fails; true only when every byte came back. For readers of whole host
    // tables that fall back to smaller reads where a block cannot be read.
    bool ReadBlock(HostAddress address, void* buffer, std::size_t size);

    // Packed strings: characters, a zero byte, 0xFF padding up to a slot
    // length that is a multiple of 4. A read stops after at most
    // kPackedStringReadLimit characters and as many padding bytes.
    std::string ReadPackedString(HostAddress address, std::uint32_t& slot_length);
    void WritePackedString(HostAddress address, std::uint32_t slot_length, std::string_view text);
    // Characters up to a zero byte or a failed read, at most `limit` of them.
    std::string ReadText(HostAddress address, std::size_t limit = kPackedStringReadLimit);

    bool IsViceCity() const;
    const TGTAAddresses& Addresses() const { return *FAddresses; }

    // Raw patches of the launch: the base-layout address translated for the
    // running Vice City release; 0 for an address of 0 or any other release.
    HostAddress AdjustOffset(HostAddress base_address) const;
    // Writes `bytes` at the translated place of `base_address`; returns the
    // byte count written, 0 when the address cannot be translated.
    int WriteTranslated(HostAddress base_address, std::span<const std::uint8_t> bytes);

    // The first call on the game's memory that the system refused since the
    // last ClearRefusal, so that a report can say what failed and why.
    const std::optional<MemoryRefusal>& LastRefusal() const { return FLastRefusal; }
    void ClearRefusal() { FLastRefusal.reset(); }

    ProcessMemory& SystemCalls() const { return *FSystemCalls; }
    VersionLibrary& Version() const { return *FVersionLibrary; }

private:
    class ByteStream;

    void DetectRelease();
    // Why a process came out as no Vice City release, on the debug output.
    void ExplainRelease(std::string_view reason);
    void FindGameWindow(bool attach);
    // FWindow, after a search that was put off.
    HostWindow GameWindow();
    void Report(std::string_view function_name);
    // Report of a refused call on the game's memory, kept as LastRefusal.
    void Refused(std::string_view function_name, HostAddress address, std::size_t size);
    void Detach();
    // One read of `size` bytes appended to `block`; no report and no detaching
    // when it fails, so that callers can fall back to smaller reads.
    bool TryReadBlock(HostAddress address, std::size_t size, std::vector<std::uint8_t>& block);

    ProcessMemory* FSystemCalls;
    VersionLibrary* FVersionLibrary;

    bool FRun = false;
    std::string FRunPath;
    HostHandle FProcessHandle = 0;
    bool FDetecting = false;
    TGTAVersion FGTAVersion = verUnknown;
    HostWindow FWindow = 0;
    // A window search put off until the window is needed (see FindGameWindow).
    struct WindowSearch {
        std::string window_class;
        std::string window_name;
    };
    std::optional<WindowSearch> FPendingWindowSearch;
    std::string FWindowClass;
    std::string FWindowName;
    std::optional<MemoryRefusal> FLastRefusal;

    std::unique_ptr<TGTAAddresses> FAddresses;
    std::unique_ptr<TGTAStats> FStats;
    std::unique_ptr<TGTAAudio> FAudio;
    std::unique_ptr<TGTASystem> FSystem;
    std::unique_ptr<TGTAMap> FMap;
    std::unique_ptr<TGTAHUD> FHUD;
    std::unique_ptr<TGTAFrontEnd> FFrontEnd;
    std::unique_ptr<TGTAGameParameters> FGameParameters;
    std::unique_ptr<TGTAWaterProperties> FWaterProperties;
};

}  // namespace quayside
