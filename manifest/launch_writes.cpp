#include "manifest/launch_writes.hpp"

#include <stdexcept>

#include "launcher/LaunchSequence.hpp"
#include "launcher/StartedHost.hpp"
#include "launcher/memory/GTAMemory.hpp"
#include "launcher/memory/image_process_memory.hpp"

namespace manifest {

namespace {

using quayside::HostAddress;
using quayside::HostHandle;

// Used both to register the image and to start the host, so that the two agree on the command
// line.
constexpr const char* kHostProgram = "C:\\Games\\Vice City\\gta-vc.exe";

// Passes every call on and keeps each write that succeeds into `host`, under
// the name of the step that runs.
class RecordingProcessMemory : public quayside::CountingProcessMemory {
public:
    explicit RecordingProcessMemory(quayside::ProcessMemory& inner) : CountingProcessMemory(inner) {}

    struct Write {
        HostAddress address;
        std::vector<std::uint8_t> bytes;
        std::string step;
    };
    std::vector<Write> writes;
    std::string step = "before the first step";

    bool write(HostHandle process, HostAddress address, const void* buffer, std::size_t size,
               std::size_t& done) override {
        const bool ok = CountingProcessMemory::write(process, address, buffer, size, done);
        // The test is on the count done, not on the result: a write of 5 bytes that reports 3 done
        // is kept with its first 3 bytes. The bytes are copied, since the caller's buffer need not
        // outlive the call.
        if (done > 0) {
            const auto* bytes = static_cast<const std::uint8_t*>(buffer);
            writes.push_back({address, {bytes, bytes + done}, step});
        }
        return ok;
    }
};

// Everything around the host as the program has it, without a screen: the
// host is started suspended, resumed at the end, and each step is named.
class QuietLaunchSystem : public quayside::LaunchSystem {
public:
    // The recorder is held by reference and must outlive this object. The started host works
    // through the memory given as system, which here is the recorder too.
    QuietLaunchSystem(quayside::ProcessMemory& system, RecordingProcessMemory& recorder)
        : recorder_(recorder), started_(system) {}

    std::vector<int> reports;

    void HideLauncher() override {}
    std::string GetPersonalFolder() override { return "C:\\Users\\player\\Documents"; }
    bool DirectoryExists(const std::string&) override { return true; }
    bool MakeDirectory(const std::string&) override { return true; }
    bool CopyFileIfAbsent(const std::string&, const std::string&) override { return false; }
    bool StartHostSuspended() override { return started_.Start(kHostProgram, ""); }
    HostHandle HostProcess() override { return started_.Process(); }
    bool ResumeHost() override { return started_.Resume(); }
    void SetKeepHost(bool) override {}
    void ReportError(int code, const std::string&) override { reports.push_back(code); }
    void SaveSettings(const quayside::SettingsFile&) override {}
    void Terminate() override {}
    void BeginStep(const std::string& name) override { recorder_.step = name; }

private:
    RecordingProcessMemory& recorder_;
    quayside::TStartedHost started_;
};

}  // namespace

std::vector<Row> launch_writes(standin::Variant variant, const std::string& settings_text) {
    quayside::ImageProcessMemory images;
    images.add_program(quayside::HostCommandLine(kHostProgram, ""), variant);
    RecordingProcessMemory recorder(images);
    quayside::StandinVersionLibrary version(images);
    quayside::TGTAMemory memory(recorder, version, false);
    QuietLaunchSystem system(recorder, recorder);

    quayside::SettingsFile settings;
    settings.LoadFromText(settings_text);
    const bool use_debug_scm = settings.ReadBool("Debug", "UseDebugSCM", false);
    const quayside::LaunchOutcome outcome = quayside::RunLaunchSequence(system, memory, settings, use_debug_scm);
    // Both conditions are needed: a host that was never resumed means the sequence did not reach
    // its end, even with code 0.
    if (outcome.fatal_code != 0 || !outcome.resumed)
        throw std::runtime_error("the launch stopped with code " + std::to_string(outcome.fatal_code));
    // A reported error stops the manifest even if the host was resumed, as its list of writes
    // could not be relied on.
    if (!system.reports.empty())
        throw std::runtime_error("the launch reported code " + std::to_string(system.reports.front()));

    std::vector<Row> rows;
    for (const auto& write : recorder.writes) {
        Row row;
        row.deliverable = kLauncher;
        // Taken before the row is appended, so the order starts at 1.
        row.order = static_cast<int>(rows.size()) + 1;
        row.address = write.address;
        row.base_address = base_layout_of(variant, write.address);
        // Each byte widens to int because Row also keeps negative markers in the same vector.
        row.bytes.assign(write.bytes.begin(), write.bytes.end());
        row.source = write.step;
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace manifest
