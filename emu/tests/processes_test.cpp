// Processes that emulated code starts, where the emulator goes past what
// wine64 can answer (emu/differential has the cases both answer): a partial
// copy across the end of the host image, planned failures, the host's
// read-only constant data, the record of memory calls, a wait that nothing
// could end, and the handle table.
#include "emu/host_program.hpp"
#include "emu/tests/test_support.hpp"

namespace emu::test {
namespace {

// Starts a child process through the emulated CreateProcessA and checks what emulated code can
// then do with it: read and write its memory, resume it, wait for it and close its handles. The
// fixture makes the start in SetUp, so its tests begin with one suspended child and two open
// handles. Results are seen from two sides, through the return value and last error of the
// emulated call and through the child object that children() gives. The registry test borrows only
// the fixture's process, and the mutex test builds a process of its own.
constexpr std::uint32_t kInfinite = 0xFFFFFFFF;

class StartedHost : public ::testing::Test {
protected:
    // The program file has to be in the working folder before CreateProcessA runs, because the
    // child's image is chosen by that file. The application name is passed as null, so the program
    // comes from the quoted first part of the command line.
    void SetUp() override {
        const std::vector<std::uint8_t> host = standin_host_program(standin::Variant::GER10);
        folder_.write("host.exe", std::string_view(reinterpret_cast<const char*>(host.data()), host.size()));
        const std::uint32_t line = process_.heap_string("\"host.exe\" -x");
        startup_ = process_.heap_alloc(68);
        // STARTUPINFOA begins with its own size, which is 68 bytes in a 32-bit process.
        process_.write_u32(startup_, 68);
        information_ = process_.heap_alloc(16);
        // The creation flags 0x24 join CREATE_SUSPENDED (4) and NORMAL_PRIORITY_CLASS (0x20), so
        // the child exists with its memory in place but has run nothing when a test starts.
        const RunResult made = call("CreateProcessA", {0, line, 0, 0, 1, 0x24, 0, 0, startup_, information_});
        ASSERT_EQ(made.eax(), 1u) << "error " << process_.last_error();
        // PROCESS_INFORMATION holds the process handle first and the thread handle 4 bytes later.
        host_ = process_.read_u32(information_);
        thread_ = process_.read_u32(information_ + 4);
    }
    // Checks only that the emulated run itself ended well. A system call that reports failure
    // still passes here, so callers look at EAX and the last error themselves.
    RunResult call(const char* name, const std::vector<std::uint32_t>& args) {
        RunResult result = process_.call(process_.stub_address("kernel32.dll", name), args);
        EXPECT_TRUE(result.ok()) << name << ": " << result.describe();
        return result;
    }
    // Must be declared before process_, whose options take this folder's path. Destruction goes
    // the other way round, so the process is gone before its folder.
    TempFolder folder_{"emu_processes"};
    Process process_{Process::Options{.working_folder = folder_.path()}};
    std::uint32_t startup_ = 0, information_ = 0, host_ = 0, thread_ = 0;
};

TEST_F(StartedHost, HoldsTheImageOfTheReleaseItsProgramFileHolds) {
    ASSERT_EQ(process_.children().size(), 1u);
    const ChildProcess& child = *process_.children()[0];
    EXPECT_EQ(child.variant, standin::Variant::GER10);
    // The command line names just host.exe; the child's program is the full guest path, while its
    // command line stays as it was given.
    EXPECT_EQ(child.program, "C:\\Game\\host.exe");
    EXPECT_EQ(child.command_line, "\"host.exe\" -x");
    EXPECT_EQ(child.state, ChildProcess::State::Suspended);
    const std::string signature = "Quayside host r4";
    EXPECT_EQ(child.memory->read(0x401000, 16), std::vector<std::uint8_t>(signature.begin(), signature.end()));
}

TEST_F(StartedHost, AReadAcrossTheEndOfItsImageCopiesWhatIsThereAndSaysPartialCopy) {
    const std::uint32_t buffer = process_.heap_alloc(16), done = process_.heap_alloc(4);
    // The image ends at 0xA11000. A read of 16 bytes from 8 bytes before it finds 8: the call
    // returns 0 with error 299 and still reports and delivers those 8 bytes.
    const RunResult read = call("ReadProcessMemory", {host_, 0xA11000 - 8, buffer, 16, done});
    EXPECT_EQ(read.eax(), 0u);
    EXPECT_EQ(process_.last_error(), 299u);
    EXPECT_EQ(process_.read_u32(done), 8u);
    EXPECT_EQ(process_.read(buffer, 8), process_.children()[0]->memory->read(0xA11000 - 8, 8));
}

TEST_F(StartedHost, APlannedFailureHitsTheCallsItNamesAndNoOthers) {
    // Calls are counted from 1, so from_call 2 with count 1 hits the second of the three reads and
    // gives it error 6.
    process_.fail_calls("ReadProcessMemory", {.from_call = 2, .count = 1, .error = 6});
    const std::uint32_t buffer = process_.heap_alloc(4), done = process_.heap_alloc(4);
    std::vector<std::uint32_t> results, errors;
    for (int i = 0; i < 3; ++i) {
        results.push_back(call("ReadProcessMemory", {host_, 0x401000, buffer, 4, done}).eax());
        errors.push_back(process_.last_error());
    }
    EXPECT_EQ(results, (std::vector<std::uint32_t>{1, 0, 1}));
    // Only the failed call's error is compared, since a successful call need not set the last
    // error.
    EXPECT_EQ(errors[1], 6u);
}

// The stand-in host's constant data the launcher changes lies on read-only
// pages: a write there without a protection change is refused, as is one to
// a no-access page; code is made writable for the write.
TEST_F(StartedHost, AWriteToAReadOnlyOrNoAccessPageIsRefusedAndCodeIsWritten) {
    // Looks at the child's memory directly and not through emulated calls, so the checks do not
    // depend on the functions under test.
    const Process& memory = *process_.children()[0]->memory;
    const std::uint32_t font_widths = standin::translate(standin::Variant::GER10, 0x696BD8);
    ASSERT_EQ(memory.protection(font_widths), kPageReadOnly);
    const std::uint32_t bytes = process_.heap_string("QRST"), done = process_.heap_alloc(4);
    const std::vector<std::uint8_t> before = memory.read(font_widths, 4);
    EXPECT_EQ(call("WriteProcessMemory", {host_, font_widths, bytes, 4, done}).eax(), 0u);
    EXPECT_EQ(process_.last_error(), 998u) << "ERROR_NOACCESS";
    // A refusal must leave both the bytes and the protection as they were; a changed protection
    // would let the next write through.
    EXPECT_EQ(memory.read(font_widths, 4), before);
    EXPECT_EQ(memory.protection(font_widths), kPageReadOnly);

    const std::uint32_t old = process_.heap_alloc(4);
    // Covers one page, 0x402000 to 0x402FFF. The write to 0x402010 falls inside it, while the
    // later one to 0x403010 lands on the next page, which is still code.
    ASSERT_EQ(call("VirtualProtectEx", {host_, 0x402000, 0x1000, kPageNoAccess, old}).eax(), 1u);
    EXPECT_EQ(call("WriteProcessMemory", {host_, 0x402010, bytes, 4, done}).eax(), 0u);
    EXPECT_EQ(process_.last_error(), 998u);

    EXPECT_EQ(call("WriteProcessMemory", {host_, 0x403010, bytes, 4, done}).eax(), 1u);
    EXPECT_EQ(memory.read(0x403010, 4), (std::vector<std::uint8_t>{'Q', 'R', 'S', 'T'}));
    // The page is back to execute and read after the write, so the call lifts the protection only
    // for its own copy.
    EXPECT_EQ(memory.protection(0x403010), kPageExecuteRead);
}

// Every call on the host's memory is recorded with the host's state then.
TEST_F(StartedHost, ItsMemoryCallsAreRecordedWithItsState) {
    const std::uint32_t buffer = process_.heap_alloc(4), done = process_.heap_alloc(4);
    call("ReadProcessMemory", {host_, 0x401000, buffer, 4, done});
    // Resuming between the two memory calls is what makes their recorded states differ. It adds no
    // record of its own, hence the count of two.
    call("ResumeThread", {thread_});
    call("WriteProcessMemory", {host_, 0x6D0000, buffer, 4, done});
    const auto& calls = process_.children()[0]->memory_calls;
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].function, "ReadProcessMemory");
    EXPECT_EQ(calls[0].state, ChildProcess::State::Suspended);
    EXPECT_EQ(calls[1].function, "WriteProcessMemory");
    EXPECT_EQ(calls[1].address, 0x6D0000u);
    EXPECT_EQ(calls[1].size, 4u);
    EXPECT_EQ(calls[1].state, ChildProcess::State::Running);
}

// The registry as Windows answers it (the differential cases hold wine64's answers too).
TEST_F(StartedHost, TheRegistryRefusesABackslashFirstAMissingSizeAndAnAccessNotAskedFor) {
    // The two masks overlap in neither value right: 0x20019 includes query (1) but not set (2),
    // and 0x20006 includes set but not query. That is why each handle below is refused the other's
    // operation.
    constexpr std::uint32_t kCurrentUser = 0x80000001, kKeyRead = 0x20019, kKeyWrite = 0x20006;
    // Registry functions return their error code directly, so EAX is enough and the last error is
    // not read.
    const auto reg = [&](const char* name, const std::vector<std::uint32_t>& args) {
        return process_.call(process_.stub_address("advapi32.dll", name), args).eax();
    };
    const std::uint32_t key = process_.heap_alloc(4);
    EXPECT_EQ(reg("RegCreateKeyExA", {kCurrentUser, process_.heap_string("\\Software\\Q"), 0, 0, 0, kKeyRead, 0, key, 0}),
              161u) << "ERROR_BAD_PATHNAME";
    EXPECT_EQ(reg("RegOpenKeyExA", {kCurrentUser, process_.heap_string("\\Software"), 0, kKeyRead, key}), 161u);
    // Plants the key and its value from outside the emulated code; the create call above was
    // refused, so nothing else has made the key.
    process_.registry().set_string("HKEY_CURRENT_USER\\Software\\Q", "Personal", "C:\\P");
    ASSERT_EQ(reg("RegOpenKeyExA", {kCurrentUser, process_.heap_string("Software\\Q"), 0, kKeyRead, key}), 0u);
    // The handle is copied out now because the later open for writing stores its own handle in the
    // same slot.
    const std::uint32_t reader = process_.read_u32(key), name = process_.heap_string("Personal");
    const std::uint32_t data = process_.heap_alloc(16), size = process_.heap_alloc(4), type = process_.heap_alloc(4);
    EXPECT_EQ(reg("RegQueryValueExA", {reader, name, 0, type, data, 0}), 87u) << "a buffer without its size";
    // The size works both ways: going in, it tells how many bytes the buffer can take.
    process_.write_u32(size, 16);
    EXPECT_EQ(reg("RegQueryValueExA", {reader, name, 0, type, data, size}), 0u);
    EXPECT_EQ(process_.read_string(data, 16), "C:\\P");
    EXPECT_EQ(reg("RegSetValueExA", {reader, name, 0, 1, data, 4}), 5u) << "a key opened for reading";
    ASSERT_EQ(reg("RegOpenKeyExA", {kCurrentUser, process_.heap_string("Software\\Q"), 0, kKeyWrite, key}), 0u);
    const std::uint32_t writer = process_.read_u32(key);
    EXPECT_EQ(reg("RegQueryValueExA", {writer, name, 0, type, data, size}), 5u) << "a key opened for writing";
    EXPECT_EQ(reg("RegSetValueExA", {writer, name, 0, 1, data, 4}), 0u);
}

TEST_F(StartedHost, AnEndlessWaitForAProcessThatNeverRunsIsADeadlock) {
    // A timeout of 0 only asks for the state, so it returns at once even though the child is
    // suspended.
    EXPECT_EQ(call("WaitForSingleObject", {host_, 0}).eax(), 258u) << "WAIT_TIMEOUT";
    // Goes around the fixture's helper, which would count the expected fault as a failure. The
    // child's one thread is suspended and the waiting code is the only one that could resume it,
    // so the run ends in a fault that names the child's command line.
    const RunResult wait = process_.call(process_.stub_address("kernel32.dll", "WaitForSingleObject"), {host_, kInfinite});
    ASSERT_EQ(wait.status, RunStatus::Faulted);
    EXPECT_EQ(wait.fault->kind, "deadlock");
    EXPECT_NE(wait.fault->detail.find("\"host.exe\" -x"), std::string::npos) << wait.fault->detail;
}

TEST_F(StartedHost, ItsHandlesAreListedUntilClosedAndOnlyOnce) {
    std::vector<std::string> kinds;
    for (const OpenHandle& handle : process_.open_handles()) kinds.push_back(handle.kind + " " + handle.object);
    EXPECT_EQ(kinds, (std::vector<std::string>{"process \"host.exe\" -x", "thread \"host.exe\" -x"}));
    EXPECT_EQ(call("CloseHandle", {thread_}).eax(), 1u);
    EXPECT_EQ(call("CloseHandle", {host_}).eax(), 1u);
    // The second close of the same value fails with ERROR_INVALID_HANDLE (6), which shows that
    // closing removed the handle and did not merely mark the child as finished with.
    EXPECT_EQ(call("CloseHandle", {host_}).eax(), 0u);
    EXPECT_EQ(process_.last_error(), 6u);
    EXPECT_TRUE(process_.open_handles().empty());
}

}  // namespace
}  // namespace emu::test

namespace emu::test {
namespace {

// A named mutex is one object while a handle to it is open: creating the
// name again says ERROR_ALREADY_EXISTS (183); once its last handle is
// closed the name is free again. Another name is another object.
TEST(NamedMutexes, ANameIsOneObjectUntilItsLastHandleIsClosed) {
    Process process;
    auto call = [&](const char* name, const std::vector<std::uint32_t>& args) {
        const RunResult r = process.call(process.stub_address("kernel32.dll", name), args);
        EXPECT_TRUE(r.ok()) << name << ": " << r.describe();
        return r.eax();
    };
    // CreateMutexW reads 16-bit text, so character i is written at byte 2 * i of the guest block.
    auto guest_wide = [&](const std::u16string& text) {
        const std::uint32_t block = process.heap_alloc(static_cast<std::uint32_t>(2 * text.size() + 2));
        for (std::size_t i = 0; i < text.size(); ++i) process.write_u16(block + static_cast<std::uint32_t>(2 * i), text[i]);
        return block;
    };
    const std::uint32_t name = guest_wide(u"Local\\Marker 4096"), other = guest_wide(u"Local\\Marker 4097");
    const std::uint32_t first = call("CreateMutexW", {0, 0, name});
    ASSERT_NE(first, 0u);
    EXPECT_EQ(call("GetLastError", {}), 0u);
    // Spelled in another case on purpose: the name still finds the first mutex, and the caller
    // gets a second handle to it.
    const std::uint32_t again = call("CreateMutexW", {0, 0, guest_wide(u"local\\MARKER 4096")});
    ASSERT_NE(again, 0u);
    EXPECT_NE(again, first);
    EXPECT_EQ(call("GetLastError", {}), 183u);
    const std::uint32_t another = call("CreateMutexW", {0, 0, other});
    EXPECT_EQ(call("GetLastError", {}), 0u);
    std::vector<std::string> mutexes;
    for (const OpenHandle& handle : process.open_handles())
        if (handle.kind == "mutex") mutexes.push_back(handle.object);
    // Both handles to the shared mutex show the spelling of its creator, not that of the second
    // call.
    EXPECT_EQ(mutexes, (std::vector<std::string>{"Local\\Marker 4096", "Local\\Marker 4096", "Local\\Marker 4097"}));

    EXPECT_EQ(call("CloseHandle", {first}), 1u);
    // The returned handle is not kept here, so the loop below finds the handles that remain
    // through the list of open ones.
    call("CreateMutexW", {0, 0, name});
    EXPECT_EQ(call("GetLastError", {}), 183u) << "one handle is still open";
    for (const OpenHandle& handle : process.open_handles())
        if (handle.kind == "mutex" && handle.object == "Local\\Marker 4096") call("CloseHandle", {handle.value});
    call("CreateMutexW", {0, 0, name});
    EXPECT_EQ(call("GetLastError", {}), 0u) << "every handle closed: a new object";
    EXPECT_EQ(call("CloseHandle", {another}), 1u);
}

}  // namespace
}  // namespace emu::test
