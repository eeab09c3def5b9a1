// Attaching to the host, release detection, raw reads and writes, packed
// strings and the debug-output reports of the memory component.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/memory/tests/host_fixture.hpp"

namespace quayside::testing {
namespace {

using standin::Variant;

// Host memory that no place uses, in every variant.
constexpr HostAddress kScratch = 0x9F0000;

// One variant of the test host with what attaching to it must yield. The vice_city flag serves
// twice: it is the expected IsViceCity() result and it decides how many loads of the version
// library are expected.
struct ReleaseCase {
    Variant variant;
    TGTAVersion release;
    bool vice_city;
};

class ReleaseDetection : public ::testing::TestWithParam<ReleaseCase> {};

// The Host fixture attaches while it is built, so the test makes no SetProcessHandle call of its
// own. The release is compared in two places because the address table keeps a release of its own;
// if the two differed, reads and writes would go to places that belong to another release.
TEST_P(ReleaseDetection, AttachingDetectsTheRelease) {
    const ReleaseCase& c = GetParam();
    Host host(c.variant);
    EXPECT_EQ(host.memory.ProcessHandle(), host.handle);
    EXPECT_EQ(host.memory.GTAVersion(), c.release);
    EXPECT_EQ(host.memory.IsViceCity(), c.vice_city);
    EXPECT_EQ(host.memory.Addresses().Release(), c.release);
    // The GTA3 releases are told by their signature alone.
    EXPECT_EQ(host.version.load_calls(), c.vice_city ? 1u : 0u);
}

// The first five cases are Vice City releases, which need the version library and so expect one
// load. The last two are GTA3 releases and expect none.
INSTANTIATE_TEST_SUITE_P(Variants, ReleaseDetection,
                         ::testing::Values(ReleaseCase{Variant::US10, verGTAVC_US_10, true},
                                           ReleaseCase{Variant::US11, verGTAVC_US_11, true},
                                           ReleaseCase{Variant::AUS10, verGTAVC_AUS_10, true},
                                           ReleaseCase{Variant::GER10, verGTAVC_GER_10, true},
                                           ReleaseCase{Variant::GER11, verGTAVC_GER_11, true},
                                           ReleaseCase{Variant::GTA3_10, verGTA3_10, false},
                                           ReleaseCase{Variant::GTA3_11, verGTA3_11, false}));

// A handle changes owner only when it is accepted. After a refusal the earlier handle, its release
// and its open state are as they were, and the refused handle is still open for the caller to
// close.
TEST(ProcessHandle, AnUnknownReleaseIsRefusedAndTheFormerHandleStays) {
    Host host(Variant::US11);
    const HostHandle unknown = host.system.add_process(Variant::Unrecognised);
    host.memory.SetProcessHandle(unknown);
    EXPECT_EQ(host.memory.ProcessHandle(), host.handle);
    EXPECT_EQ(host.memory.GTAVersion(), verGTAVC_US_11);
    EXPECT_NE(host.system.process(unknown), nullptr) << "a refused handle stays the caller's";
    EXPECT_NE(host.system.process(host.handle), nullptr);
}

// Accepting a new handle ends the ownership of the former one, so the memory component must close
// it. A closed handle is seen here by process() giving nullptr.
TEST(ProcessHandle, ReplacingTheHandleClosesTheOldOne) {
    Host host(Variant::US10);
    const HostHandle next = host.system.add_process(Variant::GER10);
    host.memory.SetProcessHandle(next);
    EXPECT_EQ(host.memory.GTAVersion(), verGTAVC_GER_10);
    EXPECT_EQ(host.system.process(host.handle), nullptr);
}

// Replacing a handle closes the old one, and here old and new are the same value. Without a check
// for that, the component would close the handle it goes on using. The final stats read shows that
// host memory can still be reached through it.
TEST(ProcessHandle, SettingTheSameHandleAgainKeepsItOpen) {
    Host host(Variant::US10);
    host.memory.SetProcessHandle(host.handle);
    EXPECT_NE(host.system.process(host.handle), nullptr);
    EXPECT_EQ(host.memory.GTAVersion(), verGTAVC_US_10);
    EXPECT_EQ(host.memory.Stats().AssassinationContractsCount(), 5);
}

// Detection reads the candidate process before the handle is taken over. A failure there counts
// against the candidate only: the host attached earlier stays attached, unlike after a failed
// ReadMemory on the attached host itself.
TEST(ProcessHandle, AHandleWhoseMemoryCannotBeReadIsRefusedWithoutClosingIt) {
    Host host(Variant::US10);
    const HostHandle broken = host.system.add_process(Variant::US11);
    // These four bytes are the place of the GTA3 signature, which detection looks at even though
    // the process holds a Vice City release.
    host.system.fail_reads_in(broken, standin::kGTA3SignatureAddress, 4);
    host.memory.SetProcessHandle(broken);
    EXPECT_EQ(host.memory.ProcessHandle(), host.handle);
    EXPECT_NE(host.system.process(broken), nullptr);
}

// Says which of the library and its two exports can be found. The cases below take away one of the
// three at a time, so none of them can be dropped from the check unnoticed.
struct LibraryCase {
    const char* name;
    bool library, detect_export, adjust_export;
};

class VersionLibraryMissing : public ::testing::TestWithParam<LibraryCase> {};

// The host is a US10, which is recognised when the library is complete, so the unknown release can
// only come from the part taken away. No handle was attached before, hence a ProcessHandle() of 0
// after the refusal.
TEST_P(VersionLibraryMissing, LeavesTheReleaseUnknownAndRefusesTheHandle) {
    const LibraryCase& c = GetParam();
    ImageProcessMemory system;
    StandinVersionLibrary version(system);
    version.library_present = c.library;
    version.detect_export_present = c.detect_export;
    version.adjust_export_present = c.adjust_export;
    TGTAMemory memory(system, version);
    // The process is added after the memory component was built and is handed over explicitly, so
    // detection runs at the SetProcessHandle call below.
    const HostHandle host = system.add_process(Variant::US10);
    memory.SetProcessHandle(host);
    EXPECT_EQ(memory.GTAVersion(), verUnknown);
    EXPECT_EQ(memory.ProcessHandle(), 0u);
    EXPECT_FALSE(memory.IsViceCity());
}

// The last argument turns the name member into the test name. GoogleTest accepts only letters,
// digits and underscores there, and the names must differ within a suite.
INSTANTIATE_TEST_SUITE_P(Cases, VersionLibraryMissing,
                         ::testing::Values(LibraryCase{"NoLibrary", false, true, true},
                                           LibraryCase{"NoDetectVersion", true, false, true},
                                           LibraryCase{"NoAdjustOffset", true, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A failed load must not be remembered, while a successful one must be. Three detections run here:
// the first load fails, the second succeeds and the third uses the library already loaded, which
// makes two load calls in all.
TEST(VersionLibrary, AFailedLoadIsTriedAgainAtTheNextDetectionAndThenKept) {
    ImageProcessMemory system;
    StandinVersionLibrary version(system);
    version.library_present = false;
    TGTAMemory memory(system, version);
    const HostHandle host = system.add_process(Variant::AUS10);
    memory.SetProcessHandle(host);
    EXPECT_EQ(memory.GTAVersion(), verUnknown);
    version.library_present = true;
    // The same handle can be offered a second time because the refusal left it open.
    memory.SetProcessHandle(host);
    EXPECT_EQ(memory.GTAVersion(), verGTAVC_AUS_10);
    memory.SetProcessHandle(system.add_process(Variant::US10));
    EXPECT_EQ(version.load_calls(), 2u);
}

// With no host attached, calls return 0 before they reach the system, which is why no debug line
// appears. The buffer starts with values other than zero so that a read that cleared it would be
// noticed. An address of zero stands for a place that does not exist.
TEST(Detached, ReadsAndWritesDoNothingAndEveryAddressIsZero) {
    ImageProcessMemory system;
    StandinVersionLibrary version(system);
    TGTAMemory memory(system, version);
    std::uint8_t buffer[4] = {1, 2, 3, 4};
    EXPECT_EQ(memory.ReadMemory(kScratch, buffer, 4), 0);
    EXPECT_EQ(buffer[0], 1);
    EXPECT_EQ(memory.WriteMemory(kScratch, buffer, 4), 0);
    EXPECT_EQ(memory.GTAVersion(), verUnknown);
    for (HostAddress address : all_addresses(memory.Addresses())) EXPECT_EQ(address, 0u);
    EXPECT_TRUE(system.debug_lines().empty());
}

// A failed read is taken as the loss of the host: the call returns 0, the handle is closed and the
// release goes back to unknown. Later calls then behave as in the detached state, and the failure
// is reported once.
TEST(ReadMemory, AFailedReadDetachesAndIsReported) {
    Host host(Variant::US10);
    host.system.fail_reads_in(host.handle, kScratch, 1);
    std::uint8_t byte = 0;
    EXPECT_EQ(host.memory.ReadMemory(kScratch, &byte, 1), 0);
    EXPECT_EQ(host.memory.ProcessHandle(), 0u);
    EXPECT_EQ(host.memory.GTAVersion(), verUnknown);
    EXPECT_EQ(host.system.process(host.handle), nullptr) << "detaching closes the handle";
    // An ASSERT is needed here, since the next line indexes the list and would read past the end
    // of an empty one.
    ASSERT_EQ(host.system.debug_lines().size(), 1u);
    // The line break before the closing quote belongs to the system's message text, which is
    // passed on untrimmed.
    EXPECT_EQ(host.system.debug_lines()[0],
              "Error in function 'ReadProcessMemory'. Code: 299. Message: \"Only part of a ReadProcessMemory or "
              "WriteProcessMemory request was completed.\r\n\".");
}

// WriteMemory lifts the page protection, writes, and then puts the former protection back. The
// test checks all three effects: the call reports success, the byte has changed, and the page is
// execute-read again.
TEST(WriteMemory, AWriteIntoReadOnlyCodeSucceedsAndThePageKeepsItsProtection) {
    Host host(Variant::GER11);
    const HostAddress code = host.at(0x5582AF);  // money colour, red channel, in host code
    ASSERT_EQ(host.system.protection_at(host.handle, code), kPageExecuteRead);
    std::size_t done = 0;
    const std::uint8_t value = 0x77;
    // The direct write has to fail first. If the page were writable, the test would pass even when
    // WriteMemory never changed the protection.
    ASSERT_FALSE(host.system.write(host.handle, code, &value, 1, done)) << "the page must really be read-only";

    EXPECT_EQ(host.memory.WriteMemory(code, &value, 1), 1);
    EXPECT_EQ(host.image().u8(code), 0x77);
    EXPECT_EQ(host.system.protection_at(host.handle, code), kPageExecuteRead);
    EXPECT_TRUE(host.system.debug_lines().empty());
}

// When the page cannot be made writable, the write is not attempted and the host is detached, as
// after a failed read.
TEST(WriteMemory, AFailedProtectionChangeDetachesAndWritesNothing) {
    Host host(Variant::US10);
    // protect_calls() gives the number of calls made so far, and the hook receives a number
    // counted from zero, so this value names the next call. If 2 calls had been made, the write
    // would start with call 2. Taking the number now keeps the test independent of any calls made
    // while attaching.
    const std::size_t first = host.system.protect_calls();
    host.system.fail_protect = [first](std::size_t call) { return call == first; };
    const std::uint8_t value = 0x55;
    EXPECT_EQ(host.memory.WriteMemory(kScratch, &value, 1), 0);
    EXPECT_EQ(host.image().u8(kScratch), 0);
    EXPECT_EQ(host.memory.ProcessHandle(), 0u);
    ASSERT_EQ(host.system.debug_lines().size(), 1u);
    EXPECT_EQ(host.system.debug_lines()[0],
              "Error in function 'VirtualProtectEx'. Code: 5. Message: \"Access is denied.\r\n\".");
}

// Here the protection was lifted before the write failed, so it must still be restored on the
// error path. In contrast to a failed read or a failed first protection change, the host stays
// attached and the caller learns of the failure from the 0 returned.
TEST(WriteMemory, AFailedWriteIsReportedButStaysAttachedAndRestoresTheProtection) {
    Host host(Variant::US10);
    const HostAddress code = host.at(0x4C0309);
    host.system.fail_writes_in(host.handle, code, 4);
    const std::uint8_t value[4] = {1, 2, 3, 4};
    EXPECT_EQ(host.memory.WriteMemory(code, value, 4), 0);
    EXPECT_EQ(host.memory.ProcessHandle(), host.handle);
    EXPECT_EQ(host.system.protection_at(host.handle, code), kPageExecuteRead);
    ASSERT_EQ(host.system.debug_lines().size(), 1u);
    // Only the function name is looked for, so the test does not depend on the error code or the
    // message wording.
    EXPECT_NE(host.system.debug_lines()[0].find("'WriteProcessMemory'"), std::string::npos);
}

// By the time the restore fails the byte is already in host memory, so the call returns 1 and the
// host stays attached. The failure shows only in the debug output.
TEST(WriteMemory, AFailedRestoreOfTheProtectionIsReportedAndTheWriteCounts) {
    Host host(Variant::US10);
    // A write makes two protection calls, one to lift and one to restore. With n calls made
    // before, they are numbered n and n + 1, so the added 1 picks the restore.
    const std::size_t restore = host.system.protect_calls() + 1;
    host.system.fail_protect = [restore](std::size_t call) { return call == restore; };
    const std::uint8_t value = 9;
    EXPECT_EQ(host.memory.WriteMemory(kScratch, &value, 1), 1);
    EXPECT_EQ(host.memory.ProcessHandle(), host.handle);
    ASSERT_EQ(host.system.debug_lines().size(), 1u);
    EXPECT_NE(host.system.debug_lines()[0].find("'VirtualProtectEx'"), std::string::npos);
}

// Host bytes with the text and slot length expected from them. The slot is the room the string
// takes up: its characters, the zero and the 0xFF padding after it, rounded up to a multiple of
// four. This is the length a writer may fill without touching what follows.
struct PackedReadCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::string text;
    std::uint32_t slot_length;
};

class PackedStringRead : public ::testing::TestWithParam<PackedReadCase> {};

// The slot starts at 99 so that a call that never sets it is caught, which matters most where 0 is
// expected. The handle check shows that finding the end of the string causes no failed read.
TEST_P(PackedStringRead, FindsTextAndSlot) {
    const PackedReadCase& c = GetParam();
    Host host(Variant::US10);
    host.put(kScratch, c.bytes);
    std::uint32_t slot = 99;
    EXPECT_EQ(host.memory.ReadPackedString(kScratch, slot), c.text);
    EXPECT_EQ(slot, c.slot_length);
    EXPECT_EQ(host.memory.ProcessHandle(), host.handle);
}

// PaddedToSix has two characters, the zero and three padding bytes, 6 in all, rounded to 8.
// FiveRoundsToEight has 5 bytes and also gives 8. PaddingRunsOn has 2 bytes and seven of padding,
// so 9 becomes 12. EmptyWithoutPadding is the exception to the rounding: a lone zero gives a slot
// of 0, not 4, while with three padding bytes the same empty text gives 4.
INSTANTIATE_TEST_SUITE_P(
    Cases, PackedStringRead,
    ::testing::Values(PackedReadCase{"PaddedToSix", {'A', 'B', 0, 0xFF, 0xFF, 0xFF, 'C'}, "AB", 8},
                      PackedReadCase{"EmptyWithoutPadding", {0, 'X'}, "", 0},
                      PackedReadCase{"EmptyPadded", {0, 0xFF, 0xFF, 0xFF, 'Z'}, "", 4},
                      PackedReadCase{"ExactlyFour", {'A', 'B', 'C', 0, 'D'}, "ABC", 4},
                      PackedReadCase{"FiveRoundsToEight", {'A', 'B', 'C', 'D', 0, 'Q'}, "ABCD", 8},
                      PackedReadCase{"PaddingRunsOn", {'A', 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0}, "A", 12}),
    [](const auto& info) { return std::string(info.param.name); });

// Without a zero the search would run through host memory, so it ends after kPackedStringReadLimit
// characters. The slot is then the same number, with no terminator counted.
TEST(PackedStringRead, HostMemoryWithoutAZeroStopsAtTheBound) {
    Host host(Variant::US10);
    host.put(kScratch, std::vector<std::uint8_t>(3 * kPackedStringReadLimit, 'A'));
    std::uint32_t slot = 0;
    const std::string text = host.memory.ReadPackedString(kScratch, slot);
    EXPECT_EQ(text.size(), kPackedStringReadLimit);
    EXPECT_EQ(slot, kPackedStringReadLimit);
}

// The padding has a bound of its own, counted from behind the zero and not from the start of the
// string.
TEST(PackedStringRead, EndlessPaddingStopsAtTheBound) {
    Host host(Variant::US10);
    std::vector<std::uint8_t> bytes(3 * kPackedStringReadLimit, 0xFF);
    bytes[0] = 'A';
    bytes[1] = 0;
    host.put(kScratch, bytes);
    std::uint32_t slot = 0;
    EXPECT_EQ(host.memory.ReadPackedString(kScratch, slot), "A");
    // The 2 stands for the letter and its zero, and adding 3 before clearing the two low bits
    // rounds up to a multiple of four. For a limit that is itself such a multiple, 2 + limit
    // becomes limit + 4.
    EXPECT_EQ(slot, (2 + kPackedStringReadLimit + 3) & ~std::size_t{3});
}

// A read of a whole block fails if one byte in it cannot be read, yet the characters before that
// byte must not be lost. Offsets 0 to 4 give ABCDE, offset 5 fails and ends the text, and the slot
// is still given in whole fours, here 8.
TEST(PackedStringRead, AFailedReadInsideTheStringEndsItThereAsAByteWiseReadWould) {
    Host host(Variant::US10);
    // The zero is appended to a std::string because one built from a literal stops before the
    // literal's own terminator.
    host.put(kScratch, text_bytes(std::string("ABCDEFGH") + '\0'));
    host.system.fail_reads_in(host.handle, kScratch + 5, 1);
    std::uint32_t slot = 0;
    EXPECT_EQ(host.memory.ReadPackedString(kScratch, slot), "ABCDE");
    EXPECT_EQ(slot, 8u);
    EXPECT_EQ(host.memory.ProcessHandle(), 0u) << "the failed single-byte read detaches";
}

// The two letters are the last bytes of the image and no zero follows, so a read of any longer
// block goes past the end. The text must still be complete, and its slot is rounded up to 4
// although the image ends after 2 bytes.
TEST(PackedStringRead, AStringAtTheEndOfHostMemory) {
    Host host(Variant::US10);
    const HostAddress last = standin::kImageEnd - 2;
    host.put(last, {'O', 'K'});
    std::uint32_t slot = 0;
    EXPECT_EQ(host.memory.ReadPackedString(last, slot), "OK");
    EXPECT_EQ(slot, 4u);
}

// The counter sits between the memory component and the test system, while the version library
// talks to the inner system directly, so its reads are not counted.
TEST(PackedStringRead, ReadsAShortStringInOneCall) {
    ImageProcessMemory inner;
    CountingProcessMemory system(inner);
    StandinVersionLibrary version(inner);
    TGTAMemory memory(system, version);
    const HostHandle host = inner.add_process(Variant::US10);
    memory.SetProcessHandle(host);
    // Attaching has already read host memory for detection. Resetting the counter here leaves only
    // the reads made for the string.
    system.reset();
    std::uint32_t slot = 0;
    EXPECT_EQ(memory.ReadPackedString(0x6D63D8, slot), "\\GTA Vice City User Files");
    // The text has 25 characters; with the zero that is 26, and the next multiple of four is 28.
    EXPECT_EQ(slot, 28u);
    EXPECT_EQ(system.reads(), 1u);
}

// The slot length is the whole room in bytes, the zero included, so a slot of n holds at most n -
// 1 characters.
struct PackedWriteCase {
    const char* name;
    std::uint32_t slot_length;
    std::string text;
    std::vector<std::uint8_t> expected;  // followed in host memory by an untouched 0xEE
};

class PackedStringWrite : public ::testing::TestWithParam<PackedWriteCase> {};

// The area is filled with 0xEE first, and one such byte is added to the expected ones. A write
// that ran past its slot by even one byte would replace it and fail the comparison.
TEST_P(PackedStringWrite, FillsTheSlot) {
    const PackedWriteCase& c = GetParam();
    Host host(Variant::US10);
    host.put(kScratch, std::vector<std::uint8_t>(12, 0xEE));
    host.memory.WritePackedString(kScratch, c.slot_length, c.text);
    std::vector<std::uint8_t> expected = c.expected;
    expected.push_back(0xEE);
    EXPECT_EQ(host.bytes(kScratch, expected.size()), expected);
}

// A slot of 6 takes two characters, the zero and three bytes of 0xFF; the length is used as given
// and not rounded. A slot of 4 keeps three of six characters, since the zero must fit too. A slot
// of 1 has room for the zero alone. For a slot of 0 there is no room even for that, so nothing may
// be written.
INSTANTIATE_TEST_SUITE_P(
    Cases, PackedStringWrite,
    ::testing::Values(PackedWriteCase{"ShortTextPadded", 6, "AB", {'A', 'B', 0, 0xFF, 0xFF, 0xFF}},
                      PackedWriteCase{"LongTextCut", 4, "ABCDEF", {'A', 'B', 'C', 0}},
                      PackedWriteCase{"SlotOfOne", 1, "XYZ", {0}},
                      PackedWriteCase{"SlotOfZeroWritesNothing", 0, "AB", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The message_table flag says whether the system can supply a text for the code, and debug lists
// the lines that formatting itself is expected to report.
struct ErrorTextCase {
    const char* name;
    std::string function;
    bool with_message;
    std::uint32_t code;
    bool message_table;
    std::string expected;
    std::vector<std::string> debug;
};

class ErrorText : public ::testing::TestWithParam<ErrorTextCase> {};

// SystemErrorText takes the code from the system's last error and not from an argument, so the
// code must be set before the call. The text is returned to the caller; only a failed message
// lookup goes to the debug output.
TEST_P(ErrorText, Formats) {
    const ErrorTextCase& c = GetParam();
    ImageProcessMemory system;
    system.message_table_available = c.message_table;
    system.set_last_error(c.code);
    EXPECT_EQ(SystemErrorText(system, c.function, c.with_message), c.expected);
    EXPECT_EQ(system.debug_lines(), c.debug);
}

// MessageUnavailable fixes an order: the failed lookup has an error code of its own, 317, yet the
// returned text still says 87, so the code must be fetched before the message is asked for. The
// report about the lookup carries no message, as that would need the same lookup again. In the
// last case the code is printed as signed: 0x80070005 is 2147942405, and less 4294967296 that is
// -2147024891.
INSTANTIATE_TEST_SUITE_P(
    Cases, ErrorText,
    ::testing::Values(
        ErrorTextCase{"NoFunctionNoMessage", "", false, 5, true, "Error Code: 5.", {}},
        ErrorTextCase{"FunctionNoMessage", "CloseHandle", false, 6, true, "Error in function 'CloseHandle'. Code: 6.", {}},
        ErrorTextCase{"WithMessage",
                      "OpenProcess",
                      true,
                      87,
                      true,
                      "Error in function 'OpenProcess'. Code: 87. Message: \"The parameter is incorrect.\r\n\".",
                      {}},
        ErrorTextCase{"MessageUnavailable",
                      "OpenProcess",
                      true,
                      87,
                      false,
                      "Error in function 'OpenProcess'. Code: 87.",
                      {"Error in function 'FormatMessage'. Code: 317."}},
        ErrorTextCase{"CodeAsSignedInteger", "", false, 0x80070005u, true, "Error Code: -2147024891.", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// SetRun(true) starts the program at the run path and attaches to it, so the path must be set
// first. SetRun(false) ends the process as well as detaching from it.
TEST(Run, StartsAHostSuspendedAndStopsIt) {
    ImageProcessMemory system;
    StandinVersionLibrary version(system);
    system.add_program("C:\\Games\\gta-vc.exe", Variant::US11);
    TGTAMemory memory(system, version);
    memory.SetRunPath("C:\\Games\\gta-vc.exe");
    memory.SetRun(true);
    ASSERT_TRUE(memory.Run());
    const HostHandle started = memory.ProcessHandle();
    ASSERT_NE(started, 0u);
    EXPECT_EQ(memory.GTAVersion(), verGTAVC_US_11);
    // The id is noted while the handle is still open. Once the host is stopped the handle is
    // closed, and the process can be looked up by id alone.
    const std::uint32_t id = system.process(started)->id;
    memory.SetRun(false);
    EXPECT_FALSE(memory.Run());
    EXPECT_EQ(memory.ProcessHandle(), 0u);
    EXPECT_TRUE(system.process_by_id(id)->terminated) << "no host may be left behind";
}

// A process started by the component belongs to it, so a refusal is not enough here: the process
// is terminated and its handle closed. A refused handle that a caller passed in stays open
// instead.
TEST(Run, AStartedHostOfAnUnknownReleaseIsEnded) {
    ImageProcessMemory system;
    StandinVersionLibrary version(system);
    system.add_program("other.exe", Variant::Unrecognised);
    TGTAMemory memory(system, version);
    memory.SetRunPath("other.exe");
    memory.SetRun(true);
    EXPECT_FALSE(memory.Run());
    EXPECT_EQ(memory.ProcessHandle(), 0u);
    EXPECT_EQ(system.open_handles(), 0u);
    // No handle is left to ask for the id, so the test relies on 1000 being the id the test system
    // gave to the process.
    EXPECT_TRUE(system.process_by_id(1000)->terminated);
}

// No program was registered under this path. A missing file leaves Run() false and is not treated
// as a system error, so nothing is reported.
TEST(Run, NothingHappensWithoutAFile) {
    ImageProcessMemory system;
    StandinVersionLibrary version(system);
    TGTAMemory memory(system, version);
    memory.SetRunPath("missing.exe");
    memory.SetRun(true);
    EXPECT_FALSE(memory.Run());
    EXPECT_TRUE(system.debug_lines().empty());
}

// The window and its process have to exist before the memory component is built, because the
// search takes place in the constructor. The process is then opened through the process id of the
// window.
TEST(Window, ARunningHostIsFoundAndAttachedAtCreation) {
    ImageProcessMemory system;
    StandinVersionLibrary version(system);
    const HostHandle running = system.add_process(Variant::GER10);
    system.add_window("Grand theft auto 3", "GTA: Vice City", system.process(running)->id);
    TGTAMemory memory(system, version);
    EXPECT_EQ(memory.GTAVersion(), verGTAVC_GER_10);
    EXPECT_EQ(memory.Addresses().Release(), verGTAVC_GER_10);
    EXPECT_EQ(memory.WindowName(), "GTA: Vice City");
    EXPECT_EQ(memory.WindowClass(), "Grand theft auto 3");
    memory.SetWindowName("Renamed");
    std::string text;
    // The title is read from the system directly, so the check does not depend on the component's
    // own getter. The search passes no title, since the old one is gone, and goes by class alone.
    system.window_text(system.find_window("Grand theft auto 3", nullptr), text);
    EXPECT_EQ(text, "Renamed");
}

// The component opened this handle itself, so after the refusal it must close it. That differs
// from SetProcessHandle, where a refused handle is left to the caller.
TEST(Window, TheHandleOpenedForARunningHostOfAnUnknownReleaseIsClosedAgain) {
    ImageProcessMemory system;
    StandinVersionLibrary version(system);
    const HostHandle other = system.add_process(Variant::Unrecognised);
    system.add_window("Grand theft auto 3", "GTA: Vice City", system.process(other)->id);
    TGTAMemory memory(system, version);
    EXPECT_EQ(memory.ProcessHandle(), 0u);
    EXPECT_EQ(system.open_handles(), 1u) << "only the test's own handle is left";
}

// Attaching a handle looks for no window (that would load the system's window
// library in a launch); the window is looked for when its name or class is asked for.
TEST(Window, IsLookedForOnlyWhenItsNameOrClassIsAskedFor) {
    ImageProcessMemory system;
    StandinVersionLibrary version(system);
    // The false turns off the search at creation. The later expectation of 0 searches covers the
    // constructor as well as the attaching.
    TGTAMemory memory(system, version, false);
    const HostHandle host = system.add_process(Variant::US11);
    system.add_window("Grand theft auto 3", "GTA: Vice City", system.process(host)->id);
    memory.SetProcessHandle(host);
    EXPECT_EQ(memory.GTAVersion(), verGTAVC_US_11);
    EXPECT_EQ(system.window_searches(), 0u);
    EXPECT_EQ(memory.WindowName(), "GTA: Vice City");
    EXPECT_EQ(memory.WindowClass(), "Grand theft auto 3");
    // Name and class were both asked for but took one search, so the window found is kept for
    // later questions.
    EXPECT_EQ(system.window_searches(), 1u);
}

// No process has the id 4242, so the window is found but opening its process fails. Construction
// still completes, detached and with one report.
TEST(Window, AProcessThatCannotBeOpenedIsReported) {
    ImageProcessMemory system;
    StandinVersionLibrary version(system);
    system.add_window("Grand theft auto 3", "GTA3", 4242);
    TGTAMemory memory(system, version);
    EXPECT_EQ(memory.ProcessHandle(), 0u);
    ASSERT_EQ(system.debug_lines().size(), 1u);
    EXPECT_NE(system.debug_lines()[0].find("'OpenProcess'"), std::string::npos);
}

// For Vice City the address is moved to its place in the attached release, while 0 stays 0, so an
// absent place cannot turn into an address. For GTA3 the result is 0, and a write through
// WriteTranslated therefore reports 0 as well.
TEST(AdjustOffset, TranslatesOnlyForViceCity) {
    Host vice_city(Variant::GER11);
    EXPECT_EQ(vice_city.memory.AdjustOffset(0x697D3C), standin::translate(0x697D3C, 5));
    EXPECT_EQ(vice_city.memory.AdjustOffset(0), 0u);
    Host gta3(Variant::GTA3_11);
    EXPECT_EQ(gta3.memory.AdjustOffset(0x697D3C), 0u);
    EXPECT_EQ(gta3.memory.WriteTranslated(0x697D3C, std::vector<std::uint8_t>{1, 2}), 0);
}

}  // namespace
}  // namespace quayside::testing
