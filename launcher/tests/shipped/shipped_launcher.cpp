#include "launcher/tests/shipped/shipped_launcher.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "emu/host_program.hpp"

namespace quayside::shipped {

fs::path release_dir() {
    // A variable that is set but empty counts as unset, so the folder compiled in is used.
    if (const char* value = std::getenv("QUAYSIDE_RELEASE_DIR"); value != nullptr && *value != 0) return value;
    return QUAYSIDE_RELEASE_DIR;
}

fs::path source_dir() { return QUAYSIDE_SOURCE_DIR; }

fs::path dist_dir() { return source_dir() / "dist"; }

fs::path launcher_file() { return dist_dir() / "quayside.exe"; }

std::string read_text(const fs::path& path) {
    // Binary mode keeps "\r\n" and zero bytes as they are, since tests compare whole libraries and
    // settings files.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> CallsOutsideTheSuspension(const emu::ChildProcess& host) {
    std::vector<std::string> calls;
    for (const emu::ChildProcess::MemoryCall& call : host.memory_calls) {
        if (call.state == emu::ChildProcess::State::Suspended) continue;
        char line[128];
        // A line longer than 127 characters is cut off, not overrun.
        std::snprintf(line, sizeof line, "%s at 0x%X, %u bytes, with the host %s", call.function.c_str(), call.address,
                      call.size, call.state == emu::ChildProcess::State::Running ? "running" : "ended");
        calls.push_back(line);
    }
    return calls;
}

std::string shipped_settings() { return read_text(dist_dir() / "quayside.ini"); }

ShippedLauncher::ShippedLauncher(const GameFolderSetup& setup) {
    if (!fs::is_regular_file(launcher_file())) {
        loaded_.error = launcher_file().string() + " is missing: make dist lays it out";
        process_ = std::make_unique<emu::Process>(emu::Process::Options{.map_host = false});
        return;
    }
    emu::Process::Options options;
    options.map_host = false;  // the launcher is the main module at 0x400000; the host is a process of its own
    options.folders = {{setup.game_folder, game_.path()}, {kPersonalFolder, personal_.path()}, {"C:\\", drive_.path()}};
    options.current_folder = setup.current_folder;
    const std::string program = setup.launcher_folder + "\\quayside.exe";
    options.command_line = "\"" + program + "\"" + (setup.arguments.empty() ? "" : " " + setup.arguments);
    options.instruction_budget = setup.instruction_budget;
    process_ = std::make_unique<emu::Process>(options);

    const fs::path launcher_folder = host_path(setup.launcher_folder);
    fs::create_directories(launcher_folder);
    fs::create_directories(host_path(setup.current_folder));
    fs::copy_file(launcher_file(), launcher_folder / "quayside.exe");
    if (setup.version_library) {
        const fs::path folder =
            setup.version_library_folder.empty() ? launcher_folder : host_path(setup.version_library_folder);
        fs::create_directories(folder);
        fs::copy_file(release_dir() / "standin/vcversion/vcversion.dll", folder / "vcversion.dll");
    }
    const std::vector<std::uint8_t> host = emu::standin_host_program(setup.variant);
    game_.write("gta-vc.exe", std::string_view(reinterpret_cast<const char*>(host.data()), host.size()));
    if (setup.settings) std::ofstream(launcher_folder / "quayside.ini", std::ios::binary) << *setup.settings;

    if (setup.personal_value) process_->registry().set_string(kShellFoldersKey, "Personal", kPersonalFolder);
    loaded_ = process_->load_program(launcher_folder / "quayside.exe", program);
}

fs::path ShippedLauncher::host_path(const std::string& windows_path) const {
    return process_->files().resolve(windows_path).value_or(fs::path());
}

emu::RunResult ShippedLauncher::run() { return process_->run_program(); }

std::vector<const emu::ChildProcess*> ShippedLauncher::hosts() const {
    std::vector<const emu::ChildProcess*> hosts;
    // The pointers are borrowed from the process and must not outlive this launcher.
    for (const auto& child : process_->children()) hosts.push_back(child.get());
    return hosts;
}

}  // namespace quayside::shipped
