#include "soundgate/tests/soundgate_process.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace soundgate::test {

std::filesystem::path release_dir() {
    // A variable that is set but empty counts as unset, so the compiled-in folder is used.
    if (const char* value = std::getenv("QUAYSIDE_RELEASE_DIR"); value != nullptr && *value != 0) return value;
    return SOUNDGATE_RELEASE_DIR;
}

std::filesystem::path soundgate_dll() { return release_dir() / "soundgate/mss32.dll"; }

namespace {

std::filesystem::path sound_library_file(SoundLibrary library) {
    const auto folder = release_dir() / "standin/mss32hooked";
    return library == SoundLibrary::WithoutSet3DPosition ? folder / "mss32hooked_without_3d_position.dll"
                                                         : folder / "mss32hooked.dll";
}

std::filesystem::path release_service_file(ReleaseService service) {
    const auto partial = release_dir() / "standin/vcversion/partial";
    switch (service) {
        case ReleaseService::DetectVersionOnly: return partial / "version_detect_only.dll";
        case ReleaseService::AdjustOffsetOnly: return partial / "version_adjust_only.dll";
        case ReleaseService::Release0: return partial / "version_release0.dll";
        case ReleaseService::Release6: return partial / "version_release6.dll";
        case ReleaseService::Uneven: return partial / "version_uneven.dll";
        // Present ends up here. Missing would too, but the constructor doesn't ask for a file in
        // that case.
        default: return release_dir() / "standin/vcversion/vcversion.dll";
    }
}

}  // namespace

// Each register gets a different value, so one that is lost or swapped shows up in a comparison.
// The flags come to 0xAC3.
emu::Process::EntryRun entry_with_marked_registers() {
    emu::Process::EntryRun run;
    run.registers.ecx = 0x0C0C0C0C;
    run.registers.edx = 0x0D0D0D0D;
    run.registers.esi = 0x05050505;
    run.registers.edi = 0x0D1D1D1D;
    run.registers.ebp = 0x0B0B0B0B;
    run.registers.eflags = 0x202 | 0x001 | 0x040 | 0x080 | 0x800;  // carry, zero, sign, overflow
    return run;
}

namespace {

emu::Process::Options options_of(const Setup& setup) {
    emu::Process::Options options{.variant = setup.variant, .working_folder = setup.working_folder};
    if (!setup.game_folder.empty()) {
        // Both options go together: the working folder appears under the Windows name, and the
        // host's program path lies inside it.
        options.folders = {{setup.game_folder, setup.working_folder}};
        options.host_path = setup.game_folder + "\\gta-vc.exe";
    }
    return options;
}

}  // namespace

Soundgate::Soundgate(Setup setup) : process_(std::make_unique<emu::Process>(options_of(setup))) {
    if (setup.sound != SoundLibrary::Missing) process_->provide_library("mss32hooked.dll", sound_library_file(setup.sound));
    if (setup.release != ReleaseService::Missing) process_->provide_library("vcversion.dll", release_service_file(setup.release));
    if (setup.lock_host_protection) process_->lock_protection(standin::kImageBase, 0x1000);
    if (setup.load_at_process_start)
        load_ = process_->load_library(soundgate_dll().string());
    else
        process_->provide_library("mss32.dll", soundgate_dll());
}

emu::RunResult Soundgate::start() { return process_->run_host_entry(entry_with_marked_registers()); }

emu::RunResult Soundgate::load_by_load_library() {
    const emu::RunResult run =
        process_->call(process_->stub_address("kernel32.dll", "LoadLibraryA"), {process_->heap_string("mss32.dll")});
    load_ = {};
    load_.handle = run.ok() ? run.eax() : 0;
    if (load_.handle == 0) load_.error = run.ok() ? "LoadLibraryA(\"mss32.dll\") gave 0" : run.describe();
    return run;
}

const emu::Module& Soundgate::module() const {
    const emu::Module* m = process_->module(load_.handle);
    if (m == nullptr) throw std::logic_error("soundgate is not loaded");
    return *m;
}

std::uint32_t Soundgate::export_address(const std::string& decorated) const {
    return process_->export_address(load_.handle, decorated);
}

std::uint32_t Soundgate::sound_call_count() const {
    return process_->read_u32(process_->export_address(sound_library()->base, "mss32hooked_calls"));
}

Soundgate::SoundCall Soundgate::sound_call(std::uint32_t n) const {
    // The first word of the export is the call count. Records of 32 bytes start 8 bytes in, so
    // record 2 lies at offset 8 + 64 = 72. Numbering starts at 0, and n must be below
    // sound_call_count().
    const std::uint32_t record = process_->export_address(sound_library()->base, "mss32hooked_calls") + 8 + 32 * n;
    SoundCall call;
    call.name = process_->read_string(process_->read_u32(record));
    call.index = process_->read_u32(record + 4);
    call.argument_count = process_->read_u32(record + 8);
    // All four argument words are read whatever argument_count says.
    for (std::uint32_t i = 0; i < 4; ++i) call.arguments[i] = process_->read_u32(record + 12 + 4 * i);
    call.return_address = process_->read_u32(record + 28);
    return call;
}

void expect_host_started(const Soundgate& sg, const emu::RunResult& run) {
    const emu::Process& p = sg.process();
    // A failed assertion leaves only this function, so the caller's test carries on.
    ASSERT_EQ(run.status, emu::RunStatus::Stopped) << run.describe();
    EXPECT_EQ(run.stop_address, sg.at(standin::kHostStartUpCode));
    // The entry's prologue ran on the loader's stack: a call would have left
    // a return address below it.
    EXPECT_EQ(run.registers.ebp, p.entry_stack_pointer() - 4);
    // With S as the entry stack pointer, pushing EBP gives S - 4, and 0x10 bytes of locals bring
    // ESP to S - 0x14.
    EXPECT_EQ(run.registers.esp, p.entry_stack_pointer() - 4 - 0x10);
    EXPECT_EQ(p.read_u32(run.registers.ebp), 0x0B0B0B0Bu) << "the loader's EBP, pushed by the prologue";
    EXPECT_EQ(p.read_u32(run.registers.ebp + 4), p.read_u32(p.entry_stack_pointer())) << "the loader's return address";
    const emu::Registers loader = entry_with_marked_registers().registers;
    EXPECT_EQ(run.registers.eax, sg.at(standin::kHostEntryPoint));
    EXPECT_EQ(run.registers.ecx, loader.ecx);
    EXPECT_EQ(run.registers.edx, loader.edx);
    EXPECT_EQ(run.registers.esi, loader.esi);
    EXPECT_EQ(run.registers.edi, loader.edi);
}

}  // namespace soundgate::test
