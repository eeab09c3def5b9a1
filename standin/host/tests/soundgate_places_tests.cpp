// soundgate's start-up patch set, row by row, against the stand-in host. In
// every variant each written site lies inside one place, has the shape that
// the write expects there (an immediate where a value goes, an instruction
// start where instructions go, a call where a call is re-aimed), and holds
// bytes other than the ones written, so that a test of soundgate sees each
// write happen.
#include <capstone/capstone.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "common/patch.hpp"
#include "standin/host/host_description.hpp"
#include "standin/host/host_image.hpp"
#include "standin/host/places/soundgate_patch_set.hpp"

namespace {

namespace set = standin::soundgate_patch_set;
using quayside::Patch;
using standin::HostImage;
using standin::Place;
using standin::PlaceType;
using standin::Variant;

// The longest result is 0xFFFFFFFF, ten characters and a terminator, so the buffer never cuts a
// value short.
std::string hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

// soundgate's own code and constants lie outside the host image, so a host
// word that points into the image can never equal an address of soundgate.
bool inside_host_image(std::uint32_t address) { return address >= HostImage::base() && address < HostImage::end(); }

// Spans of different lengths count as different. The tests mostly expect a difference, so both
// sides must cover the same number of bytes for the answer to mean anything.
bool same_bytes(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

// Copies by the view's length, not up to a zero byte, so zero bytes inside the written text are
// kept.
std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// Holds copies of the few fields the tests need, so it stays valid after Capstone's own array is
// freed. Offsets count from the instruction's first byte, and a field size of 0 means that the
// instruction has no such field.
struct Instruction {
    std::uint32_t address;
    std::uint32_t size;
    std::uint8_t imm_offset, imm_size, disp_offset, disp_size;

    std::uint32_t end() const { return address + size; }
    // True when `width` bytes from `site` lie in one immediate or displacement
    // field and start with it.
    bool operand_at(std::uint32_t site, unsigned width) const {
        // For C7 05 with a 4-byte displacement and a 4-byte immediate, the fields start at offsets
        // 2 and 6, so address + 6 passes with width 4 and address + 3 fails. A site before the
        // instruction wraps to a huge offset and matches neither field.
        const std::uint32_t offset = site - address;
        return (imm_size != 0 && offset == imm_offset && width <= imm_size) ||
               (disp_size != 0 && offset == disp_offset && width <= disp_size);
    }
};

// Owns one Capstone handle for 32-bit x86. Copying is deleted because two owners would close the
// same handle.
class Disassembler {
public:
    Disassembler() {
        // A handle of 0 records the failure, as a constructor returns nothing; tests that decode
        // check ready() first.
        if (cs_open(CS_ARCH_X86, CS_MODE_32, &handle_) != CS_ERR_OK) handle_ = 0;
        // decode() reads the operand offsets through `detail`, which Capstone fills only with this
        // option on.
        if (handle_) cs_option(handle_, CS_OPT_DETAIL, CS_OPT_ON);
    }
    ~Disassembler() {
        if (handle_) cs_close(&handle_);
    }
    Disassembler(const Disassembler&) = delete;
    Disassembler& operator=(const Disassembler&) = delete;

    bool ready() const { return handle_ != 0; }

    // The instructions of `bytes` placed at `address`; fewer bytes than given
    // are covered when something does not decode.
    std::vector<Instruction> decode(std::span<const std::uint8_t> bytes, std::uint32_t address) const {
        cs_insn* insns = nullptr;
        // The count argument 0 asks for as many instructions as the bytes hold. Capstone stops at
        // the first bytes it can't decode, so the result has no gaps and its last end shows how
        // far decoding got.
        const std::size_t count = cs_disasm(handle_, bytes.data(), bytes.size(), address, 0, &insns);
        std::vector<Instruction> result;
        for (std::size_t i = 0; i < count; ++i) {
            const cs_x86_encoding& encoding = insns[i].detail->x86.encoding;
            result.push_back({static_cast<std::uint32_t>(insns[i].address), insns[i].size, encoding.imm_offset,
                              encoding.imm_size, encoding.disp_offset, encoding.disp_size});
        }
        if (count) cs_free(insns, count);
        return result;
    }

private:
    csh handle_ = 0;
};

// Builds the image of one variant for each test. The patch set and the places use base-layout
// addresses, while the image and the decoded instructions use the variant's, so helpers take
// base-layout sites and pass them through at() just before they touch the image or the code.
// Mixing the two would go unnoticed in a variant that shifts nothing.
class SoundgatePlaces : public testing::TestWithParam<Variant> {
protected:
    SoundgatePlaces() : image_(standin::build_host_image(GetParam())) {}

    std::uint32_t at(std::uint32_t base_address) const { return standin::translate(GetParam(), base_address); }
    std::span<const std::uint8_t> image_bytes(std::uint32_t base_address, std::uint32_t length) const {
        return image_.at(at(base_address), length);
    }
    std::uint32_t image_word(std::uint32_t base_address) const { return image_.u32(at(base_address)); }

    // The one place that holds the `length` bytes from `site`, or null.
    static const Place* place_for(std::uint32_t site, std::uint32_t length) {
        // The lookup and the end check both stay in base-layout addresses. In an 8-byte place at
        // 0x500000, four bytes from 0x500004 fit exactly, but four from 0x500005 pass the end and
        // give null.
        const Place* place = standin::host_description().place_at(site);
        if (!place || site + length > place->end()) return nullptr;
        return place;
    }

    // The instructions of a code place as this variant's image holds them.
    std::vector<Instruction> code_of(const Place& place) const {
        const std::uint32_t start = at(place.address);
        const auto bytes = image_.at(start, place.bytes.size());
        std::vector<Instruction> code = disassembler_.decode(bytes, start);
        // Instructions follow each other without gaps, so the last one's end equals the place's
        // end only if every byte decoded. An expectation is used because a fatal assertion can't
        // leave a function that returns a value; callers still get the instructions before the
        // stop.
        const std::uint32_t decoded = code.empty() ? start : code.back().end();
        EXPECT_EQ(decoded, start + place.bytes.size()) << place.name << " does not decode in full";
        return code;
    }

    // The instruction that contains base-layout `site`, or null.
    const Instruction* instruction_at(const std::vector<Instruction>& code, std::uint32_t site) const {
        // The instructions were decoded at the variant's addresses, so the site is translated
        // before the comparison. The pointer returned refers into `code`, which must outlive it.
        const std::uint32_t address = at(site);
        for (const Instruction& instruction : code)
            if (address >= instruction.address && address < instruction.end()) return &instruction;
        return nullptr;
    }

    // False both for a site in the middle of an instruction and for one that no decoded
    // instruction covers.
    bool starts_instruction(const std::vector<Instruction>& code, std::uint32_t site) const {
        const Instruction* instruction = instruction_at(code, site);
        return instruction && instruction->address == at(site);
    }

    // Instruction boundary inside the place, or the place's end.
    bool boundary(const Place& place, const std::vector<Instruction>& code, std::uint32_t site) const {
        // The place's end needs its own test, since no decoded instruction starts there.
        return site == place.end() || starts_instruction(code, site);
    }

    // A 32-bit operand at `site`: a field of a host instruction, unless another
    // write of the set ends right there and the operand belongs to the
    // instruction that write creates.
    void expect_address_operand(std::uint32_t site) const {
        const Place* place = place_for(site, 4);
        // A fatal failure leaves only this helper; the calling test goes on with its next check.
        ASSERT_NE(place, nullptr);
        // A pointer stored in data has no instruction around it to check.
        if (place->type != PlaceType::Code) return;
        // A 2-byte write at 0x500000 ends at 0x500002, so an operand at 0x500002 belongs to the
        // new instruction. The host's present bytes there may decode as something else, and
        // checking them would fail for no reason.
        const bool follows_written_opcode = std::any_of(set::kByteWrites.begin(), set::kByteWrites.end(), [&](const auto& w) {
            return w.site + w.bytes.size() == site;
        });
        if (follows_written_opcode) return;
        const auto code = code_of(*place);
        const Instruction* instruction = instruction_at(code, site);
        ASSERT_NE(instruction, nullptr);
        EXPECT_TRUE(instruction->operand_at(at(site), 4)) << "no 32-bit operand starts at " << hex(site);
    }

    HostImage image_;
    Disassembler disassembler_;
};

TEST_P(SoundgatePlaces, EveryValueLandsOnAnOperandOrDataThatItChanges) {
    ASSERT_TRUE(disassembler_.ready());
    // A return or fatal assertion inside the lambda ends the check of this patch only, so the
    // remaining patches are still tested.
    set::for_each_value_patch([&](const Patch& patch) {
        SCOPED_TRACE(hex(patch.address));
        const Place* place = place_for(patch.address, patch.width);
        ASSERT_NE(place, nullptr) << "no place holds the write";
        EXPECT_FALSE(same_bytes(image_bytes(patch.address, patch.width), quayside::patch_bytes(patch)))
            << "already holds the value written";
        if (place->type != PlaceType::Code) return;
        const auto code = code_of(*place);
        const Instruction* instruction = instruction_at(code, patch.address);
        ASSERT_NE(instruction, nullptr);
        // The write may be narrower than the field: one byte at the start of a 4-byte immediate
        // passes, as it changes the low byte.
        EXPECT_TRUE(instruction->operand_at(at(patch.address), patch.width))
            << "the write does not start an immediate of at least " << unsigned(patch.width) << " bytes";
    });
}

TEST_P(SoundgatePlaces, FixedBytesReplaceWholeInstructionsOrOperands) {
    ASSERT_TRUE(disassembler_.ready());
    for (const set::ByteWrite& write : set::kByteWrites) {
        SCOPED_TRACE(hex(write.site));
        const auto length = static_cast<std::uint32_t>(write.bytes.size());
        const Place* place = place_for(write.site, length);
        ASSERT_NE(place, nullptr) << "no place holds the write";
        EXPECT_FALSE(same_bytes(image_bytes(write.site, length), bytes_of(write.bytes)));
        // Ties the two descriptions together: a write marked as data must land in a place that
        // isn't code, and any other kind must land in code.
        EXPECT_EQ(place->type == PlaceType::Code, write.covers != set::Covers::Data);
        if (place->type != PlaceType::Code) continue;
        const auto code = code_of(*place);
        // Writes that aren't operands must begin at an instruction. Only those marked as whole
        // instructions must also end at one; for other kinds the end is not checked.
        if (write.covers != set::Covers::Operand) {
            EXPECT_TRUE(starts_instruction(code, write.site)) << "not an instruction start";
            if (write.covers == set::Covers::WholeInstructions) {
                // Five bytes over instructions of 2 and 3 bytes pass. Over 2 and 4 bytes they
                // would leave the last byte of the second behind, to be run as the start of
                // something else.
                EXPECT_TRUE(boundary(*place, code, write.site + length)) << "ends inside an instruction";
            }
        } else {
            const Instruction* instruction = instruction_at(code, write.site);
            ASSERT_NE(instruction, nullptr);
            EXPECT_TRUE(instruction->operand_at(at(write.site), length)) << "not an operand start";
        }
    }
}

TEST_P(SoundgatePlaces, AddressOperandsPointIntoTheHost) {
    ASSERT_TRUE(disassembler_.ready());
    for (std::uint32_t site : set::kOperandsToOwnConstants) {
        SCOPED_TRACE(hex(site));
        expect_address_operand(site);
        EXPECT_TRUE(inside_host_image(image_word(site))) << "could already be an address of soundgate";
    }
    for (const set::HostOperand& operand : set::kOperandsToHostPlaces) {
        SCOPED_TRACE(hex(operand.site));
        expect_address_operand(operand.site);
        // The image holds the variant's addresses, so the target is translated too; against the
        // base address, an operand that already points there could pass as different.
        EXPECT_NE(image_word(operand.site), at(operand.target)) << "already points at " << hex(operand.target);
    }
}

TEST_P(SoundgatePlaces, HostBranchesChangeTheirTargets) {
    ASSERT_TRUE(disassembler_.ready());
    for (const set::HostBranch& branch : set::kHostBranches) {
        SCOPED_TRACE(hex(branch.site));
        const Place* place = place_for(branch.site, quayside::kRelativeBranchLength);
        ASSERT_NE(place, nullptr);
        // Both ends are translated before encoding because their ranges may shift differently. By
        // the layout table's release 2 row, a site in the first range moves by 0x10 and a target
        // in the second by 0x30, which makes the displacement 0x20 larger.
        const auto written = quayside::encode_relative_branch(branch.opcode, at(branch.site), at(branch.target));
        const auto code = code_of(*place);
        ASSERT_TRUE(starts_instruction(code, branch.site));
        // A nonzero opcode means that all five bytes are written, so they must also end at an
        // instruction boundary. Zero means that the host's opcode stays and only the displacement
        // changes.
        if (branch.opcode != 0) {
            EXPECT_FALSE(same_bytes(image_bytes(branch.site, 5), written));
            EXPECT_TRUE(boundary(*place, code, branch.site + 5)) << "the jump ends inside an instruction";
        } else {
            // Can't be null, as the assertion above found an instruction starting at this site.
            const Instruction* instruction = instruction_at(code, branch.site);
            const std::uint8_t opcode = image_bytes(branch.site, 1)[0];
            EXPECT_TRUE(opcode == quayside::kJumpOpcode || opcode == quayside::kCallOpcode) << "keeps " << hex(opcode);
            EXPECT_EQ(instruction->size, 5u);
            // Leaves out the first byte, which the host keeps; a difference there would hide a
            // displacement that already matches.
            EXPECT_FALSE(same_bytes(image_bytes(branch.site + 1, 4), std::span(written).subspan(1)));
        }
    }
}

TEST_P(SoundgatePlaces, HookSitesAreInstructionsThatDoNotJumpOutOfTheHost) {
    ASSERT_TRUE(disassembler_.ready());
    for (const set::HookJump& hook : set::kHookJumps) {
        SCOPED_TRACE(hex(hook.site));
        const Place* place = place_for(hook.site, quayside::kRelativeBranchLength);
        ASSERT_NE(place, nullptr);
        // The jump fills five bytes, so resuming any earlier would run part of the jump itself.
        ASSERT_GE(hook.resume, hook.site + quayside::kRelativeBranchLength);
        // Asks for one byte at the resume address, so a resume address equal to the place's end
        // fails: the instruction there must be described too.
        EXPECT_EQ(place_for(hook.resume, 1), place) << "the place does not reach the instruction the hook returns to";
        const auto code = code_of(*place);
        EXPECT_TRUE(starts_instruction(code, hook.site));
        EXPECT_TRUE(starts_instruction(code, hook.resume)) << "returns into the middle of an instruction";
        const auto site = image_bytes(hook.site, 5);
        const std::uint32_t target =
            quayside::relative_target(at(hook.site), static_cast<std::int32_t>(quayside::decode_le(site.data() + 1, 4)));
        // The target means something only when the first byte is a jump, hence the opcode test in
        // the same condition. A host jump that stays inside the image is allowed.
        EXPECT_FALSE(site[0] == quayside::kJumpOpcode && !inside_host_image(target)) << "already jumps out of the host";
    }
}

TEST_P(SoundgatePlaces, ReaimedCallsCallIntoTheHost) {
    ASSERT_TRUE(disassembler_.ready());
    for (std::uint32_t site : set::kCallsIntoSoundgate) {
        SCOPED_TRACE(hex(site));
        const Place* place = place_for(site, quayside::kRelativeBranchLength);
        ASSERT_NE(place, nullptr);
        const auto code = code_of(*place);
        ASSERT_TRUE(starts_instruction(code, site));
        // Size and opcode are both checked because only the 5-byte relative call has a
        // displacement that can be re-aimed in place.
        EXPECT_EQ(instruction_at(code, site)->size, 5u);
        const auto call = image_bytes(site, 5);
        EXPECT_EQ(call[0], quayside::kCallOpcode);
        const std::uint32_t target =
            quayside::relative_target(at(site), static_cast<std::int32_t>(quayside::decode_le(call.data() + 1, 4)));
        EXPECT_TRUE(inside_host_image(target)) << "already calls " << hex(target);
    }
}

TEST_P(SoundgatePlaces, LoadingScreenDrawHoldsNoPossibleDraw) {
    ASSERT_NE(place_for(set::kLoadingScreenDraw, 4), nullptr);
    // The word starts above the limit, so storing any draw up to the limit is a visible change.
    EXPECT_GT(image_word(set::kLoadingScreenDraw), set::kLoadingScreenDrawLimit);
}

TEST_P(SoundgatePlaces, PlacesTheHooksReadExist) {
    EXPECT_NE(place_for(set::kFrameTimeStep, 4), nullptr);
    EXPECT_NE(place_for(set::kScriptHostValue, 4), nullptr);
}

// The call written at 0x4A5C3F carries a constant displacement; the layout
// must keep its distance to the callee in every release.
TEST_P(SoundgatePlaces, ConstantLoadingScreenCallReachesItsCallee) {
    const auto written = *std::find_if(set::kByteWrites.begin(), set::kByteWrites.end(),
                                       [](const auto& write) { return write.site == set::kLoadingScreenCall; });
    ASSERT_EQ(written.bytes.size(), 5u);
    // Byte 0 is the opcode; the signed displacement is the four little-endian bytes after it.
    const auto displacement = static_cast<std::int32_t>(quayside::decode_le(
        reinterpret_cast<const std::uint8_t*>(written.bytes.data()) + 1, 4));
    // Holds only if site and callee shift by the same amount. By the layout table's release 4 row,
    // a site moved by 0x40 and a callee moved by 0x80 would leave the call 0x40 bytes short.
    EXPECT_EQ(quayside::relative_target(at(set::kLoadingScreenCall), displacement), at(set::kLoadingScreenCallee));
}

// The script jump-table entries lie in the script interpreter's tables; once
// they are described, each must hold a host address that soundgate replaces.
TEST_P(SoundgatePlaces, ScriptJumpTableEntriesHoldHostCode) {
    // Entries without a place are collected first, because what they mean depends on how many
    // there are: all missing skips the test, while some missing is a failure for each one.
    std::vector<std::uint32_t> missing;
    for (std::uint32_t entry : set::kScriptJumpTableEntries) {
        if (!place_for(entry, 4)) {
            missing.push_back(entry);
            continue;
        }
        EXPECT_TRUE(inside_host_image(image_word(entry))) << hex(entry);
    }
    if (missing.size() == set::kScriptJumpTableEntries.size())
        GTEST_SKIP() << "the script interpreter's jump tables are not described";
    for (std::uint32_t entry : missing) ADD_FAILURE() << "no place holds the jump-table entry " << hex(entry);
}

INSTANTIATE_TEST_SUITE_P(Variants, SoundgatePlaces, testing::ValuesIn(standin::kAllVariants),
                         [](const testing::TestParamInfo<Variant>& info) {
                             std::string name(standin::variant_name(info.param));
                             // GoogleTest accepts only letters, digits and underscores in
                             // parameter names, so a hyphen in a variant's name has to be
                             // replaced.
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace
