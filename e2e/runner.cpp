/*
 * Runs Linux programs as child processes with a time limit and catches what they print in a
 * temporary file; wine, wineserver and the screenshot tool all start this way, while Xvfb is
 * started apart because it stays up in the background. A wine session first gets its display and
 * then sees to its prefix, so both steps are over before its first run. Each run builds its
 * environment afresh from the process's own. Processes that share a prefix meet at a lock file
 * beside it and a stamp file inside it.
 */
#include "e2e/runner.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

extern char** environ;

namespace e2e {

namespace {

using Clock = std::chrono::steady_clock;

// The pointers lead into the strings' own buffers, so the strings must outlive the result and stay
// unchanged. The null at the end is how execve finds the end of the list.
std::vector<char*> c_strings(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Reads without moving the file's offset: programs that the run started may
// still be writing through the same open file, and moving its offset back
// would make them write over what is there.
std::string read_all(int fd) {
    std::string text;
    char buffer[4096];
    // The length read so far is also the next offset: 5000 bytes come as 4096 from offset 0, then
    // 904 from offset 4096, and the read at 5000 returns 0 and ends the loop.
    for (ssize_t n; (n = pread(fd, buffer, sizeof buffer, static_cast<off_t>(text.size()))) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

}  // namespace

// Besides a timeout, -1 stands for a child that could not be started or that a signal ended. Exit
// code 126 means the working folder could not be entered, 127 that execve failed.
int run_program(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                std::chrono::milliseconds timeout, std::string* output, const fs::path& working_dir) {
    char output_name[] = "/tmp/quayside-e2e-XXXXXX";
    const int output_fd = mkstemp(output_name);
    if (output_fd < 0) return -1;
    // The file lives on until its last descriptor is closed, so no path out of here has to delete
    // it.
    unlink(output_name);

    std::vector<std::string> args = argv;
    std::vector<std::string> environment = env;
    std::vector<char*> arg_pointers = c_strings(args);
    std::vector<char*> env_pointers = c_strings(environment);
    const pid_t child = fork();
    if (child == 0) {
        // A process group of its own lets the timeout below kill the child's descendants in that
        // group too, without touching the test process.
        setpgid(0, 0);
        if (!working_dir.empty() && chdir(working_dir.c_str()) != 0) _exit(126);
        // Both streams share one open file and so one offset: their output lands in the order it
        // was written, and neither overwrites the other.
        dup2(output_fd, STDOUT_FILENO);
        dup2(output_fd, STDERR_FILENO);
        const int null_fd = open("/dev/null", O_RDONLY);
        if (null_fd >= 0) dup2(null_fd, STDIN_FILENO);
        execve(arg_pointers[0], arg_pointers.data(), env_pointers.data());
        _exit(127);
    }
    if (child < 0) {
        close(output_fd);
        return -1;
    }
    const auto deadline = Clock::now() + timeout;
    int status = 0;
    bool timed_out = false;
    for (;;) {
        // Asked before the deadline is looked at, so a child that ended during the last sleep
        // still counts as finished.
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) break;
        if (Clock::now() >= deadline) {
            // The negative number addresses the whole group. The blocking wait after it collects
            // the child, which would otherwise stay as a zombie.
            kill(-child, SIGKILL);
            waitpid(child, &status, 0);
            timed_out = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (output != nullptr) *output = read_all(output_fd);
    close(output_fd);
    if (timed_out) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return -1;
}

// ---- virtual display ----

VirtualDisplay::VirtualDisplay() {
    int fds[2];
    if (pipe(fds) != 0) return;
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        const int null_fd = open("/dev/null", O_RDWR);
        if (null_fd >= 0) {
            dup2(null_fd, STDOUT_FILENO);
            dup2(null_fd, STDERR_FILENO);
        }
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    // With the parent's write end closed, an Xvfb that fails to start ends the read loop below by
    // end of file; left open, the loop would wait for ever.
    close(fds[1]);
    if (child < 0) {
        close(fds[0]);
        return;
    }
    // Kept before the number is read, so the destructor also collects a child that never reported
    // one.
    pid_ = child;
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    // A reported "99" becomes ":99". Without a number the name stays empty, which is what ok()
    // tests.
    if (!number.empty()) name_ = ":" + number;
}

VirtualDisplay::~VirtualDisplay() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

bool VirtualDisplay::screenshot(const fs::path& png) const {
    if (!ok()) return false;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    const int code = run_program({"/usr/bin/import", "-display", name_, "-window", "root", png.string()}, env,
                                 std::chrono::seconds(30));
    return code == 0 && fs::exists(png);
}

// ---- wine ----

WineSession::WineSession(fs::path prefix, WineKind kind) : prefix_(std::move(prefix)), kind_(std::move(kind)) {
    ensure_prefix();
}

WineSession::~WineSession() = default;

// Variables set further down are first dropped from the inherited ones, so that no name is listed
// twice with the outer value in front.
std::vector<std::string> WineSession::environment(
    const std::vector<std::pair<std::string, std::string>>& extra) const {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        const bool set_by_kind = std::any_of(kind_.env.begin(), kind_.env.end(),
                                             [&name](const auto& e) { return e.first == name; });
        if (name == "WINEPREFIX" || name == "WINEDEBUG" || name == "DISPLAY" || name == "WINEDLLOVERRIDES" ||
            name == "QUAYSIDE_HOST_DUMP" || set_by_kind)
            continue;
        env.push_back(entry);
    }
    env.push_back("WINEPREFIX=" + prefix_.string());
    for (const auto& [name, value] : kind_.env) env.push_back(name + "=" + value);
    // Wine's own messages stay off unless a run asks for some.
    const bool own_debug = std::any_of(extra.begin(), extra.end(), [](const auto& e) { return e.first == "WINEDEBUG"; });
    if (!own_debug) env.push_back("WINEDEBUG=-all");
    // No Mono or Gecko installers on the prefix's first start.
    env.push_back("WINEDLLOVERRIDES=mscoree=d;mshtml=d");
    // The inherited DISPLAY was dropped above, so without a virtual display wine gets none at all
    // rather than the desktop of whoever runs the tests.
    if (display_.ok()) env.push_back("DISPLAY=" + display_.name());
    for (const auto& [name, value] : extra) env.push_back(name + "=" + value);
    return env;
}

void WineSession::ensure_prefix() {
    fs::create_directories(prefix_.parent_path());
    const fs::path lock_path = prefix_.string() + ".lock";
    const int lock = open(lock_path.c_str(), O_CREAT | O_RDWR, 0644);
    // The stamp is looked at only after this wait: a second process blocks here while the first
    // makes the prefix, then finds the stamp and skips the work.
    if (lock >= 0) flock(lock, LOCK_EX);
    const fs::path stamp = prefix_ / ".quayside-ready";
    if (!fs::exists(stamp)) {
        fs::create_directories(prefix_);
        // Without a display: a prefix's first start can put up dialogs that
        // nobody answers, and it then waits for ever.
        std::vector<std::string> env = environment({});
        std::erase_if(env, [](const std::string& entry) { return entry.starts_with("DISPLAY="); });
        run_program({kind_.loader, "wineboot", "--init"}, env, std::chrono::minutes(10));
        run_program({kWineServer, "-w"}, env, std::chrono::minutes(2));
        // Written last, so a setup cut short by the end of this process leaves no stamp and the
        // next session does it again.
        write_file(stamp, "made by the end-to-end runner\n");
    }
    if (lock >= 0) {
        flock(lock, LOCK_UN);
        close(lock);
    }
}

WineResult WineSession::run(const WineRun& run) {
    WineResult result;
    std::vector<std::string> argv{kind_.loader, run.program.string()};
    argv.insert(argv.end(), run.args.begin(), run.args.end());
    const fs::path working_dir = run.working_dir.empty() ? run.program.parent_path() : run.working_dir;
    // The program's current folder is the one wine64 is started in.
    std::vector<std::string> env = environment(run.env);
    const auto start = Clock::now();
    result.exit_code = run_program(argv, env, run.timeout, &result.output, working_dir);
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    result.timed_out = result.exit_code == -1;
    return result;
}

bool WineSession::wait_idle(std::chrono::milliseconds timeout) {
    return run_program({kWineServer, "-w"}, environment({}), timeout) == 0;
}

// The path is tidied as text only, so the file need not exist: "/tmp/a/../b.ini" becomes
// "Z:\tmp\b.ini".
std::string WineSession::windows_path(const fs::path& path) {
    std::string text = "Z:" + fs::absolute(path).lexically_normal().string();
    for (char& c : text)
        if (c == '/') c = '\\';
    return text;
}

// ---- build folders and files ----

fs::path native_build_dir() { return QUAYSIDE_E2E_NATIVE_DIR; }
fs::path wine_build_dir() { return QUAYSIDE_E2E_WINE_DIR; }
fs::path source_dir() { return QUAYSIDE_E2E_SOURCE_DIR; }
fs::path default_prefix() { return native_build_dir() / "e2e" / "wineprefix"; }

std::vector<std::uint8_t> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace e2e
