// The shipped mss32.dll in the emulated host process: a process per test with
// the stand-in host of one release, the stand-in real sound library and
// release service (or the broken ones a failure case asks for), soundgate
// loaded as the loader loads it (its DLL entry run), and the host's entry run
// as the loader starts it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "emu/process.hpp"

namespace soundgate::test {

std::filesystem::path release_dir();
std::filesystem::path soundgate_dll();

enum class SoundLibrary { Present, Missing, WithoutSet3DPosition };
// Uneven: release 1, but host code from 0x4A6000 to 0x4A7000 moved by 0x20.
enum class ReleaseService { Present, Missing, DetectVersionOnly, AdjustOffsetOnly, Release0, Release6, Uneven };

struct Setup {
    standin::Variant variant = standin::Variant::US10;
    SoundLibrary sound = SoundLibrary::Present;
    ReleaseService release = ReleaseService::Present;
    bool lock_host_protection = false;  // VirtualProtect refuses the host image
    // False: soundgate is not loaded as the host starts, only provided as
    // "mss32.dll" for load_by_load_library.
    bool load_at_process_start = true;
    std::filesystem::path working_folder = std::filesystem::current_path();  // the host's
    // The Windows name of the game folder (UTF-8), which shows the working
    // folder and holds the host's program; empty: "C:\Game".
    std::string game_folder = {};
};

// The registers the host's entry is started with (besides EAX and EBX, which
// the loader sets); the start-up must hand them on unchanged.
emu::Process::EntryRun entry_with_marked_registers();

class Soundgate {
public:
    explicit Soundgate(Setup setup = {});

    emu::Process& process() { return *process_; }
    const emu::Process& process() const { return *process_; }
    const emu::Process::LoadResult& load() const { return load_; }
    std::uint32_t at(std::uint32_t base_address) const { return process_->translate(base_address); }

    // Runs the host's entry from the loader to the host's start-up code.
    emu::RunResult start();
    // Emulated code's LoadLibraryA("mss32.dll"), as a program that runs
    // already loads it; load() then tells what it gave.
    emu::RunResult load_by_load_library();

    const emu::Module& module() const;  // soundgate, loaded as mss32.dll
    bool inside(std::uint32_t address) const { return module().contains(address); }
    std::uint32_t export_address(const std::string& decorated) const;
    const emu::Module* sound_library() const { return process_->find_module("mss32hooked.dll"); }

    // The calls that the stand-in sound library recorded.
    struct SoundCall {
        std::string name;
        std::uint32_t index = 0;
        std::uint32_t argument_count = 0;
        std::uint32_t arguments[4] = {};
        std::uint32_t return_address = 0;
    };
    std::uint32_t sound_call_count() const;
    SoundCall sound_call(std::uint32_t n) const;

private:
    std::unique_ptr<emu::Process> process_;
    emu::Process::LoadResult load_;
};

// The start-up left the host at its own start-up code, reached by a jump with
// the loader's stack and registers.
void expect_host_started(const Soundgate& sg, const emu::RunResult& run);

}  // namespace soundgate::test
