// Runs of emulated code: site runs with registers, stack and stop addresses,
// the host's entry as the loader starts it, stand-in host routines and their
// calling conventions, page protection, host write records, and the faults
// that end a run.
#include <cstring>

#include "common/patch.hpp"
#include "emu/game_thread.hpp"
#include "emu/tests/test_support.hpp"

namespace emu::test {
namespace {

// Executes small prepared snippets, a probe library and the host's own entry, and checks the state
// in which each run ends. map_snippets has to run before snippet() addresses are used for a run,
// so a test that makes its own process for another release or budget maps them again. run_site
// begins at any address with chosen registers and stack and ends at a stop address, while call
// enters a function as a caller would. Host routines are set under an untranslated address but
// reached at the translated one, so snippets get theirs from translate.
class Runs : public ::testing::Test {
protected:
    void SetUp() override { map_snippets(process_); }
    Process process_;
};

TEST_F(Runs, ASiteRunStopsAtTheReturnAddressWithRegistersFlagsAndStack) {
    Process::SiteRun site;
    site.start = snippet(process_, Snippet::SumAndFlag);
    site.registers.ebx = 100;
    // Carry is clear at the start, so the carry seen at the end was set by the snippet.
    site.registers.eflags = 0x202;
    constexpr std::uint32_t kReturn = 0x4A4F4A;  // any host address: the run stops before it
    // The first word is the top of the stack: the return address, two arguments and a marker. The
    // result 123 is EBX plus both arguments, 100 + 20 + 3.
    site.stack = {kReturn, 20, 3, 0xCAFE};
    // The first address is not reached; it shows that a run can have several stops and reports the
    // one it met.
    site.stop_at = {0x12345678, kReturn};
    const RunResult result = process_.run_site(site);
    ASSERT_EQ(result.status, RunStatus::Stopped) << result.describe();
    EXPECT_EQ(result.stop_address, kReturn);
    EXPECT_EQ(result.eax(), 123u);
    EXPECT_EQ(result.registers.eflags & 1u, 1u) << "carry";
    // Four words put ESP at the top less 16. The return takes 4 bytes and the arguments 8, which
    // leaves it at the top less 4, on the marker.
    EXPECT_EQ(result.registers.esp, process_.stack_top()  - 4) << "ret 8 removed the return address and two words";
    ASSERT_FALSE(result.stack.empty());
    EXPECT_EQ(result.stack[0], 0xCAFEu);
    EXPECT_EQ(result.instructions, 5u);
}

TEST_F(Runs, HostRoutinesRemoveTheirArgumentsAsTheirConventionSays) {
    struct Case {
        Convention convention;
        unsigned args;
        Snippet caller;
        std::uint32_t removed;
    };
    // The last number is how many bytes the routine takes off the stack, which the calling snippet
    // measures and returns in EAX. Two stdcall arguments make 8; a thiscall makes 4 for its one
    // pushed argument, as the object travels in ECX.
    const Case cases[] = {{Convention::Stdcall, 2, Snippet::StackDeltaStdcall2, 8},
                          {Convention::Cdecl, 1, Snippet::StackDeltaCdecl1, 0},
                          {Convention::Thiscall, 1, Snippet::StackDeltaThiscall1, 4}};
    for (const auto& c : cases) {
        std::vector<std::uint32_t> seen;
        std::uint32_t object = 0;
        // Setting a routine at the same address again replaces the one from the previous turn. The
        // call count goes by name, so it adds up to three over the loop.
        process_.set_host_routine(0x4DB310, {"routine", c.convention, c.args, [&](CallContext& call) {
                                                 for (unsigned i = 0; i < c.args; ++i) seen.push_back(call.arg(i));
                                                 object = call.ecx();
                                                 return 0u;
                                             }});
        const std::uint32_t routine = process_.translate(0x4DB310);
        Process::SiteRun site;
        site.start = snippet(process_, c.caller);
        // In the thiscall case ECX is needed for the object, so the snippet must find the
        // routine's address in EBX; otherwise ECX holds that address as well.
        site.registers.ecx = c.convention == Convention::Thiscall ? 0x00ABCDEF : routine;
        site.registers.ebx = routine;
        site.stack = {0x11111111};
        site.stop_at = {0x11111111};
        const RunResult result = process_.run_site(site);
        ASSERT_EQ(result.status, RunStatus::Stopped) << result.describe();
        EXPECT_EQ(result.eax(), c.removed);
        EXPECT_EQ(seen.front(), c.args == 2 ? 1u : c.convention == Convention::Thiscall ? 7u : 1u);
        if (c.convention == Convention::Thiscall) {
            EXPECT_EQ(object, 0x00ABCDEFu);
        }
    }
    EXPECT_EQ(process_.host_routine_calls().at("routine"), 3u);
}

TEST_F(Runs, HostRoutinesSitAtTranslatedAddresses) {
    Process process({.variant = standin::Variant::GER11});
    map_snippets(process);
    std::uint32_t argument = 0;
    process.set_host_routine(0x4DB310, {"destroy", Convention::Cdecl, 1, [&](CallContext& call) {
                                            argument = call.arg(0);
                                            return 0x55u;
                                        }});
    // If this release had the routine at the same address, the test would pass without any
    // translation, so the difference is made sure of first.
    ASSERT_NE(process.translate(0x4DB310), 0x4DB310u);
    Process::SiteRun site;
    site.start = snippet(process, Snippet::CallEcx);
    site.registers.ecx = process.translate(0x4DB310);
    // The snippet passes EDX on as the routine's one argument, which is how 0x1234 arrives in the
    // callback.
    site.registers.edx = 0x1234;
    site.stack = {0x11111111};
    site.stop_at = {0x11111111};
    const RunResult result = process.run_site(site);
    ASSERT_EQ(result.status, RunStatus::Stopped) << result.describe();
    EXPECT_EQ(result.eax(), 0x55u);
    EXPECT_EQ(argument, 0x1234u);
}

TEST_F(Runs, AHostAddressWithoutStandInStopsTheRunNamingIt) {
    Process::SiteRun site;
    site.start = snippet(process_, Snippet::CallEcx);
    // No routine was set at this address, so the run ends there with a fault of its own kind
    // instead of executing what the image holds.
    site.registers.ecx = process_.translate(0x4DB310);
    site.stack = {0x11111111};
    site.stop_at = {0x11111111};
    const RunResult result = process_.run_site(site);
    ASSERT_EQ(result.status, RunStatus::Faulted);
    EXPECT_EQ(result.fault->kind, "no stand-in routine");
    EXPECT_EQ(result.fault->address, process_.translate(0x4DB310));
    EXPECT_NE(result.fault->describe().find("0x004DB310"), std::string::npos) << result.fault->describe();
}

TEST_F(Runs, FaultsAreReportedWithAddressInstructionAndModule) {
    struct Case {
        Snippet snippet;
        const char* kind;
        const char* instruction;
    };
    const Case cases[] = {{Snippet::Invalid, "invalid instruction", "ud2"},
                          {Snippet::ReadNull, "unmapped read", "mov eax, dword ptr [0]"},
                          {Snippet::FaultInCallee, "unmapped read", "mov eax, dword ptr [0]"}};
    for (const auto& c : cases) {
        const RunResult result = process_.call(snippet(process_, c.snippet), {});
        ASSERT_EQ(result.status, RunStatus::Faulted) << c.kind;
        ASSERT_TRUE(result.fault);
        EXPECT_EQ(result.fault->kind, c.kind);
        EXPECT_EQ(result.fault->instruction, c.instruction);
        // The snippet that calls another faults inside the callee, so the reported address is that
        // of ReadNull and not of the caller.
        EXPECT_EQ(result.fault->eip, snippet(process_, c.snippet == Snippet::FaultInCallee ? Snippet::ReadNull : c.snippet));
        EXPECT_NE(result.fault->describe().find("esp="), std::string::npos);
    }
}

// Registers the entry must find as the test handed them to the loader.
Process::EntryRun entry_with_marked_registers() {
    // Each register gets a recognisable value of its own, so a swap would show. EAX and EBX are
    // left out because the loader fills them with the entry address and the PEB.
    Process::EntryRun run;
    run.registers.ecx = 0x0C0C0C0C;
    run.registers.edx = 0x0D0D0D0D;
    run.registers.esi = 0x05050505;
    run.registers.edi = 0x0D1D1D1D;
    run.registers.ebp = 0x0B0B0B0B;
    return run;
}

// At the host's start-up code the entry's prologue has run: EBP is the
// loader's ESP less the pushed EBP, and the frame holds the loader's EBP and
// return address.
void expect_prologue_ran_on_the_loader_stack(const Process& process, const RunResult& run) {
    // A failed ASSERT leaves only this helper; the test that called it goes on with its next line.
    ASSERT_EQ(run.status, RunStatus::Stopped) << run.describe();
    EXPECT_EQ(run.stop_address, process.translate(standin::kHostStartUpCode));
    EXPECT_EQ(run.registers.ebp, process.entry_stack_pointer() - 4);
    // The push takes 4 bytes and the prologue then reserves 0x10, so ESP ends 0x14 below where the
    // loader left it.
    EXPECT_EQ(run.registers.esp, process.entry_stack_pointer() - 4 - 0x10);
    EXPECT_EQ(process.read_u32(run.registers.ebp), 0x0B0B0B0Bu);
    EXPECT_EQ(process.read_u32(run.registers.ebp + 4), process.read_u32(process.entry_stack_pointer()));
    EXPECT_EQ(run.registers.eax, process.translate(standin::kHostEntryPoint));
    EXPECT_EQ(run.registers.ebx, 0x7FFDF000u) << "the PEB";
    EXPECT_EQ(run.registers.ecx, 0x0C0C0C0Cu);
    EXPECT_EQ(run.registers.edx, 0x0D0D0D0Du);
    EXPECT_EQ(run.registers.esi, 0x05050505u);
    EXPECT_EQ(run.registers.edi, 0x0D1D1D1Du);
}

TEST(HostEntry, RunsFromTheTranslatedEntryToTheHostStartUpCode) {
    // Two releases are tried so that both the start and the stop address have to be translated.
    for (standin::Variant variant : {standin::Variant::US10, standin::Variant::GER11}) {
        SCOPED_TRACE(standin::variant_name(variant));
        Process process({.variant = variant});
        const RunResult run = process.run_host_entry(entry_with_marked_registers());
        expect_prologue_ran_on_the_loader_stack(process, run);
        EXPECT_EQ(run.instructions, 3u) << "push ebp, mov ebp esp, sub esp";
    }
}

TEST(HostEntry, EntryCodeRewrittenDuringTheRunRunsInItsNewForm) {
    Process process({.variant = standin::Variant::AUS10});
    map_snippets(process);
    const std::uint32_t entry = process.translate(standin::kHostEntryPoint);
    // Five bytes are the length of a relative jump, which will cover exactly this much of the
    // entry.
    const std::vector<std::uint8_t> original = process.read(entry, 5);
    const std::uint32_t data = snippet(process, Snippet::RestoreEntryData);
    // The restoring snippet reads its data from here, the target address first and the saved bytes
    // 4 bytes later, so both must be in place before the run.
    process.write_u32(data, entry);
    process.write(data + 4, original);
    std::uint32_t old = 0;
    // The snippet writes to the entry from emulated code, and on an execute-and-read page that
    // write would fault.
    ASSERT_TRUE(process.virtual_protect(entry, 5, kPageExecuteReadWrite, old));
    const quayside::RelativeBranch branch = quayside::encode_relative_jump(entry, snippet(process, Snippet::RestoreEntry));
    const std::vector<std::uint8_t> jump(branch.begin(), branch.end());
    process.write(entry, jump);

    const RunResult run = process.run_host_entry(entry_with_marked_registers());
    expect_prologue_ran_on_the_loader_stack(process, run);
    EXPECT_EQ(process.read(entry, 5), original);
    // Counting from the run's first record leaves aside the jump that the test itself planted.
    // What remains is the one restoring change.
    ASSERT_EQ(process.host_changes(run.first_host_write).size(), 1u);
    EXPECT_EQ(process.host_changes(run.first_host_write)[0].before, jump) << "the jump was written back over";
    // The jump, the restoring code (one movsb counted per run of the block) and
    // the prologue: never the jump a second time.
    const auto by_module = process.instructions_by_module();
    ASSERT_TRUE(by_module.count("gta-vc.exe"));
    // One jump and the three prologue instructions make 4. The restoring snippet lies outside the
    // module and is not counted here.
    EXPECT_EQ(by_module.at("gta-vc.exe"), 4u);
}

TEST_F(Runs, EveryRunHasAnInstructionBudget) {
    Process process({.instruction_budget = 10'000});
    map_snippets(process);
    const RunResult result = process.call(snippet(process, Snippet::Spin), {});
    EXPECT_EQ(result.status, RunStatus::BudgetExhausted);
    // The count may pass the budget by fewer than 100 instructions, so the limit need not be
    // checked after each single one.
    EXPECT_GE(result.instructions, 10'000u);
    EXPECT_LT(result.instructions, 10'100u);
}

TEST_F(Runs, HostPagesHaveTheirOwnProtectionAndWritesAreRecorded) {
    // The three addresses lie on different kinds of page contents: code, a slot that is also on an
    // execute-and-read page, and a writable variable.
    const std::uint32_t code = process_.translate(0x453684);
    const std::uint32_t slot = process_.translate(0x688E2C);
    const std::uint32_t variable = process_.translate(0x7D7438);
    EXPECT_EQ(process_.protection(code), kPageExecuteRead);
    EXPECT_EQ(process_.protection(slot), kPageExecuteRead);
    EXPECT_EQ(process_.protection(variable), kPageReadWrite);
    EXPECT_EQ(process_.protection(standin::kImageBase), kPageReadOnly);

    // Thiscall puts the last argument in ECX, where the snippet expects the address to write to.
    const RunResult refused = process_.call(snippet(process_, Snippet::WriteWord), {}, Convention::Thiscall, slot);
    ASSERT_EQ(refused.status, RunStatus::Faulted);
    EXPECT_EQ(refused.fault->kind, "write to protected page");
    EXPECT_EQ(refused.fault->address, slot);
    // A refused write leaves no record, so the successful one below becomes record 0.
    EXPECT_TRUE(process_.host_writes().empty());

    // Read before the run, since the run overwrites it and the record's old bytes are checked
    // against it.
    const std::uint32_t before = process_.read_u32(variable);
    Process::SiteRun site;
    site.start = snippet(process_, Snippet::WriteWord);
    site.registers.ecx = variable;
    site.registers.edx = 0x01020304;
    site.stack = {0x11111111};
    site.stop_at = {0x11111111};
    const RunResult written = process_.run_site(site);
    ASSERT_TRUE(written.ok()) << written.describe();
    ASSERT_EQ(process_.host_writes().size(), 1u);
    const HostWrite& w = process_.host_writes()[0];
    EXPECT_EQ(w.address, variable);
    // The word 0x01020304 is stored with its low byte first, so the record holds 4, 3, 2, 1.
    EXPECT_EQ(w.after, (std::vector<std::uint8_t>{4, 3, 2, 1}));
    EXPECT_EQ(w.before, (std::vector<std::uint8_t>{static_cast<std::uint8_t>(before), static_cast<std::uint8_t>(before >> 8),
                                                   static_cast<std::uint8_t>(before >> 16),
                                                   static_cast<std::uint8_t>(before >> 24)}));
    char eip[16];
    std::snprintf(eip, sizeof eip, "0x%08X", snippet(process_, Snippet::WriteWord));
    EXPECT_EQ(w.module, eip) << "code outside every module is named by its address";
    // The two indices bound the run's own records with the end excluded: from 0 up to but not
    // including 1 is a single write.
    EXPECT_EQ(written.first_host_write, 0u);
    EXPECT_EQ(written.end_host_write, 1u);
}

// Data execution prevention: code runs only from a page with an execute
// right, also a page that ran before its protection changed, and a stand-in
// host routine on a host code page made writable without one.
TEST_F(Runs, OnlyPagesWithAnExecuteRightRunCode) {
    const std::uint32_t from = snippet(process_, Snippet::Return42);
    const std::vector<std::uint8_t> code = process_.read(from, snippet(process_, Snippet::Return42End) - from);
    constexpr std::uint32_t kPage = 0x1000;
    const std::uint32_t page = process_.allocate_pages(kPage);
    ASSERT_NE(page, 0u);
    process_.write(page, code);
    struct Case {
        const char* name;
        std::uint32_t protection;
        bool runs;
    };
    const Case cases[] = {{"PAGE_NOACCESS", kPageNoAccess, false},
                          {"PAGE_READONLY", kPageReadOnly, false},
                          {"PAGE_READWRITE", kPageReadWrite, false},
                          {"PAGE_EXECUTE", kPageExecute, true},
                          {"PAGE_EXECUTE_READ", kPageExecuteRead, true},
                          {"PAGE_EXECUTE_READWRITE", kPageExecuteReadWrite, true},
                          {"PAGE_READWRITE after a run", kPageReadWrite, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint32_t old = 0;
        ASSERT_TRUE(process_.virtual_protect(page, kPage, c.protection, old));
        const RunResult run = process_.call(page, {});
        if (c.runs) {
            ASSERT_TRUE(run.ok()) << run.describe();
            EXPECT_EQ(run.eax(), 42u);
        } else {
            ASSERT_EQ(run.status, RunStatus::Faulted) << run.describe();
            EXPECT_EQ(run.fault->kind, "execution of non-executable page");
            EXPECT_EQ(run.fault->address, page);
        }
    }

    const std::uint32_t routine = process_.translate(0x453684);
    process_.set_host_routine(0x453684, {"on a host code page", Convention::Stdcall, 0,
                                         [](CallContext&) -> std::uint32_t { return 7; }});
    const struct {
        std::uint32_t protection;
        bool runs;
    } host_cases[] = {{kPageExecuteRead, true}, {kPageReadWrite, false}, {kPageExecuteReadWrite, true}};
    for (const auto& c : host_cases) {
        SCOPED_TRACE(c.protection);
        std::uint32_t old = 0;
        ASSERT_TRUE(process_.virtual_protect(routine, 4, c.protection, old));
        const RunResult run = process_.call(routine, {});
        if (c.runs) {
            ASSERT_TRUE(run.ok()) << run.describe();
            EXPECT_EQ(run.eax(), 7u);
        } else {
            ASSERT_EQ(run.status, RunStatus::Faulted) << run.describe();
            EXPECT_EQ(run.fault->kind, "execution of non-executable page");
            EXPECT_EQ(run.fault->address, routine);
        }
    }
}

TEST(ProbeProtection, TheHostImageIsFoundThroughItsHeaderAndCanBeUnlockedWhole) {
    Process process({.variant = standin::Variant::GER10});
    process.provide_library("emu_probe.dll", test_dll("emu_probe.dll"));
    const auto loaded = process.load_library("emu_probe");
    ASSERT_TRUE(loaded.ok()) << loaded.error;
    const RunResult entry = process.call(process.export_address(loaded.handle, "ProbeHostEntry"), {});
    ASSERT_TRUE(entry.ok()) << entry.describe();
    EXPECT_EQ(entry.eax(), process.translate(standin::kHostEntryPoint));

    const RunResult unlocked = process.call(process.export_address(loaded.handle, "ProbeUnlockHost"), {});
    ASSERT_TRUE(unlocked.ok()) << unlocked.describe();
    EXPECT_EQ(unlocked.eax(), kPageReadOnly) << "the header page";
    // Samples the header, several places in between and the very last byte, so a change that
    // stopped at a section's end would be noticed.
    for (std::uint32_t address : {standin::kImageBase, 0x453684u, 0x689740u, 0x7D7438u, standin::kImageEnd - 1})
        EXPECT_EQ(process.protection(address), kPageExecuteReadWrite) << std::hex << address;
    // The first address past the image is not mapped and reports protection 0, so the unlocking
    // did not reach beyond the end.
    EXPECT_EQ(process.protection(standin::kImageEnd), 0u);
}

TEST(ProbeProtection, VirtualProtectReturnsThePreviousProtectionAndRawWritesFault) {
    Process process;
    process.provide_library("emu_probe.dll", test_dll("emu_probe.dll"));
    const auto loaded = process.load_library("emu_probe");
    ASSERT_TRUE(loaded.ok()) << loaded.error;
    const std::uint32_t slot = process.translate(0x688E2C);
    const std::uint32_t before = process.read_u32(slot);

    // The probe lifts the protection, writes and puts the old protection back, which it also
    // returns. The raw write further down depends on that restoring: on a page left writable it
    // would not fault.
    const RunResult careful =
        process.call(process.export_address(loaded.handle, "ProbeProtectedWrite"), {slot, 0xDEADBEEF});
    ASSERT_TRUE(careful.ok()) << careful.describe();
    EXPECT_EQ(careful.eax(), kPageExecuteRead);
    EXPECT_EQ(process.protection(slot), kPageExecuteRead) << "restored";
    const auto changes = process.host_changes();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].address, slot);
    EXPECT_EQ(process.host_writes().back().module, "emu_probe.dll");
    EXPECT_EQ(process.read_u32(slot), 0xDEADBEEFu);
    // Had the slot held this value already, finding it afterwards would prove nothing.
    EXPECT_NE(before, 0xDEADBEEFu);

    const RunResult raw = process.call(process.export_address(loaded.handle, "ProbeRawWrite"), {slot, 1});
    ASSERT_EQ(raw.status, RunStatus::Faulted);
    EXPECT_EQ(raw.fault->kind, "write to protected page");
    EXPECT_EQ(raw.fault->address, slot);
    EXPECT_EQ(raw.fault->module.rfind("emu_probe.dll+0x", 0), 0u) << raw.fault->module;
    EXPECT_NE(raw.fault->instruction.find("mov"), std::string::npos) << raw.fault->instruction;
}

}  // namespace
}  // namespace emu::test

namespace emu::test {
namespace {

// The plug-ins' writable window over pages of different protection: each
// page is changed on its own, one of code stays executable (a game thread
// runs on it meanwhile), one of data is made PAGE_READWRITE, and each gets
// its own protection back. A page whose protection cannot be changed and that
// is not writable refuses the whole write.
TEST(ProbeProtection, AWritableWindowKeepsCodeExecutableAndGivesEachPageItsProtectionBack) {
    Process process;
    process.provide_library("emu_probe.dll", test_dll("emu_probe.dll"));
    const auto loaded = process.load_library("emu_probe");
    ASSERT_TRUE(loaded.ok()) << loaded.error;
    const std::uint32_t write = process.export_address(loaded.handle, "ProbeWindowWrite");
    constexpr std::uint32_t kPage = 0x1000;
    const std::uint32_t code = process.allocate_pages(2 * kPage), data = code + kPage;
    std::uint32_t old = 0;
    ASSERT_TRUE(process.virtual_protect(code, kPage, kPageExecuteRead, old));
    ASSERT_TRUE(process.virtual_protect(data, kPage, kPageReadOnly, old));
    const std::uint32_t bytes = process.heap_alloc(16);
    process.write(bytes, std::vector<std::uint8_t>(16, 0xAB));
    const GameThread thread(process, {code});

    const RunResult written = process.call(write, {data - 8, bytes, 16});
    ASSERT_TRUE(written.ok()) << written.describe();
    EXPECT_EQ(written.eax(), 1u);
    EXPECT_EQ(process.read(data - 8, 16), std::vector<std::uint8_t>(16, 0xAB));
    EXPECT_EQ(thread.runs(code), 2u) << "while writable and after";
    EXPECT_EQ(process.protection(code), kPageExecuteRead);
    EXPECT_EQ(process.protection(data), kPageReadOnly);
    // address, new protection: both pages made writable, then given back, the last first
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> changes = {{data - 8, kPageExecuteReadWrite},
                                                                          {data, kPageReadWrite},
                                                                          {data, kPageReadOnly},
                                                                          {data - 8, kPageExecuteRead}};
    ASSERT_EQ(thread.changes().size(), changes.size());
    for (std::size_t i = 0; i < changes.size(); ++i) {
        EXPECT_EQ(thread.changes()[i].address, changes[i].first) << i;
        EXPECT_EQ(thread.changes()[i].new_protection, changes[i].second) << i;
    }

    process.lock_protection(data, kPage);
    process.write(bytes, std::vector<std::uint8_t>(16, 0x11));
    const RunResult refused = process.call(write, {data - 8, bytes, 16});
    ASSERT_TRUE(refused.ok()) << refused.describe();
    EXPECT_EQ(refused.eax(), 0u);
    EXPECT_EQ(process.read(data - 8, 16), std::vector<std::uint8_t>(16, 0xAB));
    EXPECT_EQ(process.protection(code), kPageExecuteRead);
}

TEST_F(Runs, AHostRoutineCanReturnAFloatOnTheFpuStack) {
    // The closing true says that the returned bits are a float, to be handed over on the FPU stack
    // as a function returning float does, not in EAX.
    process_.set_host_routine(0x4D5540, {"ground height", Convention::Cdecl, 0, [](CallContext&) {
                                             const float z = -12.75f;
                                             std::uint32_t bits;
                                             // Copies the bit pattern; a plain conversion to an
                                             // integer would lose the fraction and the sign of
                                             // -12.75.
                                             std::memcpy(&bits, &z, 4);
                                             return bits;
                                         }, true});
    // The snippet takes this address in EDX and stores the popped float there.
    const std::uint32_t out = process_.heap_alloc(4);
    Process::SiteRun site;
    site.start = snippet(process_, Snippet::CallFloat);
    site.registers.ecx = process_.translate(0x4D5540);
    site.registers.edx = out;
    site.stack = {0x11111111};
    site.stop_at = {0x11111111};
    const RunResult result = process_.run_site(site);
    ASSERT_EQ(result.status, RunStatus::Stopped) << result.describe();
    EXPECT_FLOAT_EQ(process_.read_f32(out), -12.75f);
    EXPECT_EQ(result.eax(), 0u) << "TOP is back where it was";
}

}  // namespace
}  // namespace emu::test

namespace emu::test {
namespace {

TEST_F(Runs, ASiteRunLoadsTheFpuStackAndReportsIt) {
    Process::SiteRun site;
    site.start = snippet(process_, Snippet::MultiplyPop);
    // The snippet multiplies the two values and pops one, so a single 7.0 remains to be reported.
    site.fpu = {2.0, 3.5};
    site.stack = {0x11111111};
    site.stop_at = {0x11111111};
    const RunResult result = process_.run_site(site);
    ASSERT_EQ(result.status, RunStatus::Stopped) << result.describe();
    EXPECT_EQ(result.fpu, std::vector<double>{7.0});
    // The next run starts with an empty stack again.
    site.fpu = {};
    site.start = snippet(process_, Snippet::SumAndFlag);
    // This snippet removes two arguments when it returns, so two zero words have to follow the
    // return address.
    site.stack = {0x11111111, 0, 0};
    EXPECT_TRUE(process_.run_site(site).fpu.empty());
}

}  // namespace
}  // namespace emu::test
