// The launch: prepare the mod's user folder, start the host suspended, make
// sure it is a Vice City release, write every configured change into its
// memory while its main thread has not run, resume it and end.
//
// Platform-neutral: everything around the host memory (folders, starting and
// resuming the host, the boxes, writing the settings file) goes through
// LaunchSystem; the host memory goes through TGTAMemory and its groups. The
// program runs it over Win32, the native tests over in-memory host images.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/patch.hpp"
#include "launcher/SettingsFile.hpp"
#include "launcher/memory/process_memory.hpp"

namespace quayside {

class TGTAMemory;

inline constexpr const char* kModUserFolder = "\\Quayside User Files";
inline constexpr const char* kHostUserFolder = "\\GTA Vice City User Files";
inline constexpr const char* kHostSettingsFile = "\\gta_vc.set";

// What the launch needs from around it.
class LaunchSystem {
public:
    virtual ~LaunchSystem() = default;

    // Step 1: the launcher leaves the screen and the taskbar.
    virtual void HideLauncher() = 0;
    virtual std::string GetPersonalFolder() = 0;
    virtual bool DirectoryExists(const std::string& path) = 0;
    virtual bool MakeDirectory(const std::string& path) = 0;
    // Copies unless the target exists; false on any failure.
    virtual bool CopyFileIfAbsent(const std::string& source, const std::string& target) = 0;
    // Starts the host suspended and keeps its process and main thread.
    virtual bool StartHostSuspended() = 0;
    // After a failed start: what the system said, for the box ("" when unknown).
    virtual std::string HostStartFailure() { return {}; }
    virtual HostHandle HostProcess() = 0;
    virtual bool ResumeHost() = 0;
    // True: a launcher that ends leaves the host alone; false: it terminates it.
    virtual void SetKeepHost(bool keep) = 0;
    // Shows the box of `code`, with `reason` (what the system refused and
    // why, "" for none) after its message. A fatal code ends the program in
    // the real launcher (terminating a host that was not resumed); when it
    // returns, the sequence stops by itself.
    virtual void ReportError(int code, const std::string& reason) = 0;
    // A text of the settings file as the game reads it, in the system's code
    // page: as it is, or from a file saved as UTF-8 (`utf8`) converted to it;
    // none when one of its letters is not in that code page.
    virtual std::optional<std::string> InGameCodePage(const std::string& text, bool /*utf8*/) { return text; }
    // Writes the settings document back to its file (a failure is shown there).
    virtual void SaveSettings(const SettingsFile& settings) = 0;
    // Step 10: asks the application to end.
    virtual void Terminate() = 0;
    // Names the step (or table row) that the host writes from here on belong
    // to; a record of every write (the patch manifest) listens, nothing else.
    virtual void BeginStep(const std::string& /*name*/) {}
};

struct LaunchOutcome {
    int fatal_code = 0;          // 0 when the launch went through
    std::string fatal_reason;    // the reason its box gave, "" for none
    std::vector<int> warnings;   // in the order shown
    bool resumed = false;
};

LaunchOutcome RunLaunchSequence(LaunchSystem& system, TGTAMemory& memory, SettingsFile& settings,
                                bool use_debug_scm);

// The HUD colour keys of section "HUD": element * 3 + channel, red first.
struct HUDColorKey {
    const char* key;
    int default_value;
};
const HUDColorKey& HUDColorKeyOf(int element, int channel);

// A fixed raw patch of the appearance: bytes, a float, a double, or the
// translated address of a base-layout place, at one or more sites.
struct AppearanceRow {
    enum class Kind { Bytes, Float32, Float64, AddressOf };
    Kind kind;
    std::vector<HostAddress> sites;
    std::vector<std::uint8_t> bytes;  // Kind::Bytes: one byte per site, pairwise
    double number = 0;                // Kind::Float32 / Float64
    HostAddress target = 0;           // Kind::AddressOf
};
const std::vector<AppearanceRow>& AppearanceRows();

}  // namespace quayside
