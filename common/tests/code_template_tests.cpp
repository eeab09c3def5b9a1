// The code-template tool (what it makes of the assembler's relocations and
// when it refuses) and the linker (every fix-up kind, the 8-bit range check,
// unresolved targets).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/code_template.hpp"
#include "fixture/every_fixup.hpp"

namespace quayside {
namespace {

// ---- what the tool makes of every_fixup.asm ---------------------------------

struct ExpectedFixup {
    // The members stand in the order of CodeFixup's, so an expected row reads like a row of the
    // generated table.
    std::uint16_t offset;
    std::uint8_t width;
    FixupKind kind;
    FixupTarget target_kind;
    std::uint32_t target;
    std::int32_t addend;
};

// Compares the fix-ups one by one in table order, so a right set in another order fails too. The
// count is asserted first because the loop indexes code.fixups by the expected size; a wrong count
// leaves this helper, but not the test that called it.
void expect_fixups(const CodeTemplate& code, const std::vector<ExpectedFixup>& expected) {
    SCOPED_TRACE(code.name);
    ASSERT_EQ(code.fixup_count, expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const CodeFixup& f = code.fixups[i];
        const ExpectedFixup& e = expected[i];
        EXPECT_EQ(f.offset, e.offset) << i;
        EXPECT_EQ(f.width, e.width) << i;
        EXPECT_EQ(f.kind, e.kind) << i;
        EXPECT_EQ(f.target_kind, e.target_kind) << i;
        EXPECT_EQ(f.target, e.target) << i;
        EXPECT_EQ(f.addend, e.addend) << i;
        // The assembled bytes must be zero where a fix-up writes: the addend travels in the
        // fix-up, and the linker overwrites the place instead of adding to it.
        for (unsigned b = 0; b < f.width; ++b) EXPECT_EQ(code.bytes[f.offset + b], 0) << "placeholder of fix-up " << i;
    }
}

// Checks the generated tables against the fixture: names, sizes, each fix-up and the list of host
// addresses. A Host target is a base-layout address, while an Own or Template target is an index,
// so the 1 at offset 16 means the second own symbol and the 1 at offset 21 the second template.
TEST(CodeTemplateTool, TurnsEveryRelocationIntoItsFixup) {
    using enum FixupKind;
    using enum FixupTarget;
    ASSERT_EQ(fixture::kTemplateCount, 2);
    EXPECT_STREQ(fixture::kTemplates[fixture::First].name, "First");
    EXPECT_EQ(fixture::kTemplates[fixture::First].size, 33u);
    EXPECT_EQ(fixture::kTemplates[fixture::Second].size, 3u);
    // Own symbols in the order the build names them, templates in file order.
    expect_fixups(fixture::kTemplates[fixture::First], {
                                                           {1, 4, Absolute, Host, 0x7D7440, 0},
                                                           {6, 4, Relative, Host, 0x451010, 0},
                                                           {11, 4, Absolute, Own, 0, 4},
                                                           {16, 4, Relative, Own, 1, 0},
                                                           {21, 4, Relative, Template, 1, 0},
                                                           {26, 1, Relative, Template, 1, 1},
                                                           {28, 1, Absolute, Own, 0, 0},
                                                           {29, 4, Absolute, Template, 1, 2},
                                                       });
    // The one-byte displacement sits at offset 1 and ends at offset 2, one byte before the end of
    // this three-byte template.
    expect_fixups(fixture::kTemplates[fixture::Second], {{1, 1, Relative, Host, 0x428E93, 0}});
    // The host addresses of both templates together, in ascending order and not in order of use:
    // 0x7D7440 comes first in the code but last here.
    EXPECT_EQ(fixture::kHostAddresses, (std::array<std::uint32_t, 3>{0x428E93, 0x451010, 0x7D7440}));
}

// ---- linking -----------------------------------------------------------------

std::uint32_t host_plus_0x1000(std::uint32_t address) { return address + 0x1000; }

// Reads four bytes as a little-endian value. The top byte is cast before its shift, because as a
// plain int a byte of 0x80 or more would be shifted into the sign bit.
std::uint32_t u32_at(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 |
           static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

// Links both fixture templates with addresses chosen so that each expected value can be worked out
// by hand, then checks that the bytes between the fix-ups and those behind the template are
// unchanged.
TEST(LinkTemplate, FillsEveryKindOfFixup) {
    // The second template lies 0x40 bytes after the first, near enough for the one-byte jump at
    // offset 26: 0x10000041 - 0x1000001B is 0x26.
    const std::uint32_t first = 0x10000000, second = 0x10000040;
    const std::uint32_t templates[] = {first, second};
    // Counter must stay at 255 or below, since the fix-up at offset 28 stores its address in a
    // single byte. 0xF0 also lies above 127, which only an absolute byte may hold.
    const std::uint32_t own[] = {0xF0 /* Counter */, 0x30000000 /* Routine */};
    const LinkTargets targets{host_plus_0x1000, templates, own};

    // Seven bytes more than the template's 33, preset to 0x55 so that a write past its end shows.
    std::vector<std::uint8_t> out(40, 0x55);
    ASSERT_TRUE(link_template(fixture::kTemplates[fixture::First], first, out, targets).ok());
    EXPECT_EQ(u32_at(out, 1), 0x007D8440u);   // the translated host address
    // The target lies below the block, so the difference wraps: 0x00452010 - 0x1000000A is
    // 0xF0452006.
    EXPECT_EQ(u32_at(out, 6), 0xF0452006u);   // 0x452010 - (first + 10)
    EXPECT_EQ(u32_at(out, 11), 0x000000F4u);  // Counter + 4
    EXPECT_EQ(u32_at(out, 16), 0x1FFFFFECu);  // Routine - (first + 20)
    EXPECT_EQ(u32_at(out, 21), 0x00000027u);  // second - (first + 25)
    EXPECT_EQ(out[26], 0x26);                 // second + 1 - (first + 27)
    EXPECT_EQ(out[28], 0xF0);                 // Counter
    EXPECT_EQ(u32_at(out, 29), 0x10000042u);  // second + 2
    // the instruction bytes as assembled, and nothing beyond the template
    EXPECT_EQ(out[0], 0xA1);
    EXPECT_EQ(out[5], 0xE8);
    EXPECT_EQ(out[25], 0xEB);
    EXPECT_EQ(std::vector<std::uint8_t>(out.begin() + 33, out.end()), std::vector<std::uint8_t>(7, 0x55));

    // A template linked at a host site reaches host code with a short jump.
    std::vector<std::uint8_t> site(3);
    // The fix-up names 0x428E93, which the translator moves to 0x429E93; the distance of 0x1B then
    // fits the signed byte. The buffer is exactly as long as the template, the smallest that the
    // linker accepts.
    ASSERT_TRUE(link_template(fixture::kTemplates[fixture::Second], 0x429E76, site, targets).ok());
    EXPECT_EQ(site, (std::vector<std::uint8_t>{0xEB, 0x1B, 0xC3}));  // 0x429E93 - 0x429E78
}

// A one-fix-up template over 16 bytes of 0x90.
struct OneFixup {
    // The template that code() returns points at this array and at the fix-up beside it, so the
    // object must outlive each use of that template.
    std::uint8_t bytes[16];
    CodeFixup fixup;
    CodeTemplate code() const { return {"One", bytes, sizeof bytes, &fixup, 1}; }
    explicit OneFixup(CodeFixup f) : fixup(f) {
        for (std::uint8_t& b : bytes) b = 0x90;
    }
};

// A call whose displacement ends at offset 13 of a block at B writes
// T - (B + 13) at B + 9, whatever the sign or size of the distance.
TEST(LinkTemplate, RelativeFixupIsMeasuredFromTheEndOfTheInstruction) {
    struct Case {
        std::uint32_t block, target, expected;
    };
    // The displacement ends 13 bytes into the block. In the last case that is 0xFFFFFFFD, and 0x10
    // - 0xFFFFFFFD wraps to 0x13, as the processor's own addition would.
    const Case cases[] = {
        {0x10000000, 0x00451010, 0xF0451003},  // target below the block
        {0x00400000, 0x0040000D, 0x00000000},  // right after the instruction
        {0x00401000, 0x10000000, 0x0FBFEFF3},  // target above the block
        {0xFFFFFFF0, 0x00000010, 0x00000013},  // wraps around
    };
    for (const Case& c : cases) {
        const std::uint32_t templates[] = {c.target};
        // Offset 9 and width 4 put the end of the displacement at 13. The target goes in as
        // template 0, so it is used untranslated.
        const OneFixup one({9, 4, FixupKind::Relative, FixupTarget::Template, 0, 0});
        std::vector<std::uint8_t> out(16);
        ASSERT_TRUE(link_template(one.code(), c.block, out, {nullptr, templates, {}}).ok());
        EXPECT_EQ(u32_at(out, 9), c.expected) << std::hex << c.block;
        for (std::size_t i = 0; i < out.size(); ++i) {
            // Only bytes 9 to 12 belong to the fix-up; the others must still be the template's
            // 0x90.
            if (i < 9 || i >= 13) {
                EXPECT_EQ(out[i], 0x90) << "byte " << i;
            }
        }
    }
}

// Tries both bounds of each kind together with the first value beyond them. A relative byte ends
// at 127 because the processor reads it as signed; an absolute one may go up to 255.
TEST(LinkTemplate, EightBitFixupsMustFitTheirByte) {
    struct Case {
        FixupKind kind;
        // The fixed byte ends at 0x1005, so a relative target of 0x1005 + 127 gives the largest
        // displacement that fits, 0x7F.
        std::uint32_t target;  // the block lies at 0x1000, the fix-up at offset 4
        bool fits;
        std::uint8_t byte;
    };
    // The negative absolute values wrap to 32 bits: -128 becomes 0xFFFFFF80, which the linker
    // reads as signed again and stores as 0x80.
    const Case cases[] = {
        {FixupKind::Relative, 0x1005 + 127, true, 0x7F},
        {FixupKind::Relative, 0x1005 + 128, false, 0},
        {FixupKind::Relative, 0x1005 - 128, true, 0x80},
        {FixupKind::Relative, 0x1005 - 129, false, 0},
        {FixupKind::Absolute, 255, true, 0xFF},
        {FixupKind::Absolute, 256, false, 0},
        {FixupKind::Absolute, static_cast<std::uint32_t>(-128), true, 0x80},
        {FixupKind::Absolute, static_cast<std::uint32_t>(-129), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.kind)) + " " + std::to_string(c.target));
        const std::uint32_t own[] = {c.target};
        const OneFixup one({4, 1, c.kind, FixupTarget::Own, 0, 0});
        std::vector<std::uint8_t> out(16);
        const LinkResult result = link_template(one.code(), 0x1000, out, {nullptr, {}, own});
        EXPECT_EQ(result.ok(), c.fits);
        if (c.fits) {
            EXPECT_EQ(out[4], c.byte);
        } else {
            EXPECT_EQ(result.status, LinkStatus::OutOfRange);
            // The very fix-up object is compared, not an equal copy: the result points into the
            // template's list.
            EXPECT_EQ(result.fixup, &one.fixup);
            EXPECT_EQ(out, std::vector<std::uint8_t>(16, 0xCC)) << "a half-filled block must not run";
        }
    }
}

// Each row has one fault, and everything else about it would link. The rows separate a target
// without an address (Unresolved) from a fix-up or buffer of the wrong shape (Malformed).
TEST(LinkTemplate, RefusesWhatItCannotResolveOrPlace) {
    struct Case {
        const char* what;
        CodeFixup fixup;
        std::size_t out_size;
        LinkStatus status;
    };
    // The fix-up past the end starts inside the 16 bytes but would need 13 + 4 = 17 of them. The
    // buffer of 15 is one byte shorter than the template.
    const Case cases[] = {
        {"template not placed", {0, 4, FixupKind::Relative, FixupTarget::Template, 1, 0}, 16, LinkStatus::Unresolved},
        {"template beyond the set", {0, 4, FixupKind::Relative, FixupTarget::Template, 2, 0}, 16, LinkStatus::Unresolved},
        {"own symbol without address", {0, 4, FixupKind::Absolute, FixupTarget::Own, 0, 0}, 16, LinkStatus::Unresolved},
        {"own symbol beyond the list", {0, 4, FixupKind::Absolute, FixupTarget::Own, 1, 0}, 16, LinkStatus::Unresolved},
        {"fix-up past the end", {13, 4, FixupKind::Absolute, FixupTarget::Host, 0x401000, 0}, 16, LinkStatus::Malformed},
        {"width 2", {0, 2, FixupKind::Absolute, FixupTarget::Host, 0x401000, 0}, 16, LinkStatus::Malformed},
        {"buffer too small", {0, 4, FixupKind::Absolute, FixupTarget::Host, 0x401000, 0}, 15, LinkStatus::Malformed},
    };
    // Template 1 is known but has address 0, so it is not placed, while index 2 lies beyond the
    // array. The own list is built the same way, with indexes 0 and 1.
    const std::uint32_t templates[] = {0x2000, 0};
    const std::uint32_t own[] = {0};
    for (const Case& c : cases) {
        const OneFixup one(c.fixup);
        std::vector<std::uint8_t> out(c.out_size, 0);
        const LinkResult result = link_template(one.code(), 0x1000, out, {nullptr, templates, own});
        EXPECT_EQ(result.status, c.status) << c.what;
    }
}

// ---- the tool's refusals -------------------------------------------------------

struct ToolRun {
    // The tool's exit code, or -1 when a source did not assemble or the tool did not exit
    // normally.
    int status;
    std::string message;
    bool wrote_header;
};

// Assembles the fixtures and runs the tool on their objects.
ToolRun run_tool(const std::vector<std::string>& sources, const std::vector<std::string>& own) {
    namespace fs = std::filesystem;
    // The folder is named after the running test and emptied on each call. Otherwise a header
    // written by an earlier run would make wrote_header true for a tool that refused.
    const fs::path scratch = fs::path(TEMPLATE_SCRATCH) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(scratch);
    fs::create_directories(scratch);
    std::string command = std::string(TEMPLATE_TOOL) + " --namespace t --output " + (scratch / "out.hpp").string();
    for (const std::string& name : own) command += " --own " + name;
    for (const std::string& source : sources) {
        const fs::path object = scratch / (source + ".o");
        const std::string assemble = std::string(NASM_PROGRAM) + " -f elf32 -I" TEMPLATE_INCLUDES "/ -o " +
                                     object.string() + " " TEMPLATE_FIXTURES "/" + source;
        // A fixture that does not assemble is reported as -1, which no test expects, so it cannot
        // pass for a refusal by the tool.
        if (std::system(assemble.c_str()) != 0) return {-1, "cannot assemble " + source, false};
        command += " " + object.string();
    }
    const fs::path errors = scratch / "errors.txt";
    // Standard error goes to a file because std::system hands back only a status; the message is
    // read from there.
    const int status = std::system((command + " 2>" + errors.string()).c_str());
    std::ifstream in(errors);
    const std::string message{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // std::system returns a wait status, from which the exit code must be unpacked first.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, message, fs::exists(scratch / "out.hpp")};
}

// For each fault the tool must exit with 1, name the culprit and leave no header behind, so that a
// build cannot go on with a partial one.
TEST(CodeTemplateTool, FailsTheBuildNamingWhatIsWrong) {
    struct Case {
        std::vector<std::string> sources, own;
        const char* message;
    };
    const Case cases[] = {
        {{"unresolved.asm"}, {}, "unresolved name 'Nowhere'"},
        {{"lone.asm", "lone_again.asm"}, {}, "template 'Lone' defined twice"},
        {{"lone.asm", "shared.asm"}, {}, "name 'Shared' defined twice"},
        {{"lone.asm"}, {"Shared"}, "name 'Shared' is an own symbol and a label"},
        {{"lone.asm"}, {"Spare", "Spare"}, "own symbol 'Spare' given twice"},
        {{"short_host.asm"}, {}, "an 8-bit HOST() cannot hold its address"},
    };
    for (const Case& c : cases) {
        const ToolRun run = run_tool(c.sources, c.own);
        EXPECT_EQ(run.status, 1) << c.message;
        // The expected words may stand anywhere in the output, so text around them does not
        // matter.
        EXPECT_NE(run.message.find(c.message), std::string::npos) << run.message;
        EXPECT_FALSE(run.wrote_header) << c.message;
    }
    // The same sources without the fault go through.
    const ToolRun fine = run_tool({"lone.asm", "every_fixup.asm"}, {"Counter", "Routine"});
    EXPECT_EQ(fine.status, 0) << fine.message;
    EXPECT_TRUE(fine.wrote_header);
}

}  // namespace
}  // namespace quayside
