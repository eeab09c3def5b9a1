/*
 * Works out which bytes of the host soundgate must write for a release, and compares a started
 * process with that. Values known beforehand are kept byte by byte; words that hold addresses
 * inside soundgate, which differ with its load address, are kept as a kind and checked by
 * following them. The comparison goes both ways: no write may fall outside the expected set, and
 * each expected byte must have been written. The loading screen's draw stands apart, since its
 * value depends on the process's time.
 */
#include "soundgate/tests/expected_writes.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <set>

#include "common/patch.hpp"
#include "soundgate/tests/soundgate_process.hpp"
#include "standin/host/places/soundgate_patch_set.hpp"

namespace soundgate::test {

namespace set = standin::soundgate_patch_set;

// Keys are base-layout addresses of operands that are pointed at soundgate's own data; the value
// says what must be found there, not what the operand holds. expected_writes translates the keys
// for the release.
std::map<std::uint32_t, OwnWord> redirected_operands() {
    auto constant = [](float value) { return OwnWord{OwnWord::Kind::Constant, std::bit_cast<std::uint32_t>(value)}; };
    // Given as bits because the decimals are rounded and would not be sure to yield the same
    // float.
    const OwnWord small{OwnWord::Kind::Constant, 0x3AA0EA1B};  // 0.00122768
    const OwnWord large{OwnWord::Kind::Constant, 0x3B124918};  // 0.00223214
    const OwnWord zero{OwnWord::Kind::ZeroBlock};
    return {
        {0x55AF24, small}, {0x55AF5A, small}, {0x55B022, small}, {0x55B04F, small}, {0x55B0D8, small},
        {0x55AF44, large}, {0x55AF86, large}, {0x55B00C, large}, {0x55B0A3, large},
        {0x627E71, zero}, {0x627F58, zero}, {0x627FA1, zero}, {0x627FBD, zero}, {0x627FC7, zero},
        {0x558759, constant(0.4f)}, {0x5588F9, constant(72.0f)}, {0x559042, constant(40.0f)},
        {0x558FC0, constant(1.3f)}, {0x558FD6, constant(0.75f)}, {0x4315AA, constant(1000.0f)},
        {0x4A6E09, {OwnWord::Kind::OrderTable}},
    };
}

bool ExpectedWrites::covers(std::uint32_t address) const {
    if (bytes.count(address) != 0) return true;
    // The map holds each word's first address, so up to three steps back are needed: for a word at
    // 0x1000, the byte 0x1003 is found with offset 3. The comparison before the subtraction keeps
    // it from wrapping near address 0.
    for (std::uint32_t offset = 0; offset < 4; ++offset)
        if (address >= offset && own_words.count(address - offset) != 0) return true;
    return address >= draw && address < draw + 4;
}

ExpectedWrites expected_writes(standin::Variant variant) {
    auto at = [variant](std::uint32_t base) { return standin::translate(variant, base); };
    ExpectedWrites e;
    auto put = [&e](std::uint32_t address, const std::uint8_t* bytes, std::size_t length) {
        for (std::size_t i = 0; i < length; ++i) e.bytes[address + static_cast<std::uint32_t>(i)] = bytes[i];
    };
    auto put_u32 = [&put](std::uint32_t address, std::uint32_t value) {
        std::uint8_t bytes[4];
        quayside::encode_le(value, 4, bytes);
        put(address, bytes, 4);
    };

    set::for_each_value_patch([&](const quayside::Patch& patch) {
        std::uint8_t bytes[4];
        quayside::encode_le(patch.value, patch.width, bytes);
        // Just the patch's own width is recorded, so a one-byte patch makes no claim on the three
        // bytes after it.
        put(at(patch.address), bytes, patch.width);
    });
    for (const auto& [operand, word] : redirected_operands()) e.own_words[at(operand)] = word;
    for (const set::HostOperand& operand : set::kOperandsToHostPlaces) put_u32(at(operand.site), at(operand.target));
    for (const set::ByteWrite& write : set::kByteWrites)
        put(at(write.site), reinterpret_cast<const std::uint8_t*>(write.bytes.data()), write.bytes.size());
    for (const set::HostBranch& branch : set::kHostBranches) {
        // A branch holds a distance, so site and target are both translated before it is encoded;
        // the base layout's distance need not hold in another release.
        const auto bytes = quayside::encode_relative_branch(branch.opcode, at(branch.site), at(branch.target));
        // Opcode 0 marks a branch whose first byte the host keeps: the four displacement bytes
        // from site + 1 are expected, and a write to the opcode byte would count as outside the
        // set.
        if (branch.opcode == 0)
            put(at(branch.site) + 1, bytes.data() + 1, 4);
        else
            put(at(branch.site), bytes.data(), bytes.size());
    }
    // The opcode is known and goes in as a byte, but the displacement depends on where soundgate
    // was loaded, so it is a word of kind Jump.
    for (const set::HookJump& jump : set::kHookJumps) {
        e.bytes[at(jump.site)] = quayside::kJumpOpcode;
        e.own_words[at(jump.site) + 1] = {OwnWord::Kind::Jump};
    }
    // The opcode byte of a call is left out here because it need not be written; expect_own_word
    // reads it instead.
    for (std::uint32_t site : set::kCallsIntoSoundgate) e.own_words[at(site) + 1] = {OwnWord::Kind::Call};
    for (std::uint32_t entry : set::kScriptJumpTableEntries) e.own_words[at(entry)] = {OwnWord::Kind::Code};
    e.draw = at(set::kLoadingScreenDraw);
    return e;
}

namespace {

// What the process's C runtime draws first after being seeded with its time,
// asked of a process of its own.
std::uint32_t first_draw(const emu::Process& like) {
    // A second process keeps the tested one's generator from being advanced, and the same time
    // gives the same seed.
    emu::Process p({.variant = like.variant(), .map_host = false});
    p.system().time = like.system().time;
    const emu::RunResult seeded =
        p.call(p.stub_address("msvcrt.dll", "srand"), {static_cast<std::uint32_t>(p.system().time)}, emu::Convention::Cdecl);
    const emu::RunResult drawn = p.call(p.stub_address("msvcrt.dll", "rand"), {}, emu::Convention::Cdecl);
    EXPECT_TRUE(seeded.ok() && drawn.ok());
    return drawn.eax();
}

bool executable(const emu::Process& p, std::uint32_t address) {
    const std::uint32_t protection = p.protection(address);
    return protection == emu::kPageExecuteRead || protection == emu::kPageExecuteReadWrite;
}

void expect_own_word(const Soundgate& sg, std::uint32_t address, const OwnWord& word) {
    const emu::Process& p = sg.process();
    const std::uint32_t value = p.read_u32(address);
    switch (word.kind) {
        case OwnWord::Kind::Constant:
            // A value outside soundgate ends the check of this word before it is followed, while
            // the caller goes on to the next word.
            ASSERT_TRUE(sg.inside(value)) << std::hex << address;
            EXPECT_EQ(p.read_u32(value), word.bits) << std::hex << address;
            EXPECT_EQ(p.protection(value), emu::kPageReadOnly) << std::hex << address;
            break;
        case OwnWord::Kind::ZeroBlock:
            ASSERT_TRUE(sg.inside(value)) << std::hex << address;
            EXPECT_EQ(p.read(value, 8), std::vector<std::uint8_t>(8, 0)) << std::hex << address;
            // Unlike the constants, which must lie in read-only memory, these eight bytes have to
            // be writable as well as zero.
            EXPECT_TRUE(p.writable(value, 8)) << std::hex << address;
            break;
        case OwnWord::Kind::OrderTable:
            ASSERT_TRUE(sg.inside(value)) << std::hex << address;
            EXPECT_EQ(p.read(value, 16), (std::vector<std::uint8_t>{1, 2, 3, 7, 4, 5, 8, 6, 10, 9, 13, 12, 11, 14, 2, 15}));
            break;
        case OwnWord::Kind::Jump:
        case OwnWord::Kind::Call: {
            // The word is the displacement, one byte after the opcode, and the target is reckoned
            // from the instruction's start.
            const std::uint32_t site = address - 1;
            const std::uint32_t target = quayside::relative_target(site, static_cast<std::int32_t>(value));
            EXPECT_TRUE(sg.inside(target) && executable(p, target)) << std::hex << site << " leads to " << target;
            if (word.kind == OwnWord::Kind::Call) {
                EXPECT_EQ(p.read_u8(site), quayside::kCallOpcode) << std::hex << site;
            }
            break;
        }
        case OwnWord::Kind::Code:
            EXPECT_TRUE(sg.inside(value) && executable(p, value)) << std::hex << address << " holds " << value;
            break;
    }
}

}  // namespace

void expect_patch_set_applied(const Soundgate& sg) {
    const emu::Process& p = sg.process();
    const ExpectedWrites e = expected_writes(p.variant());
    const std::uint32_t entry = sg.at(standin::kHostEntryPoint);
    // The bytes of one branch at the entry point may be written on the way, but must be restored
    // by the end.
    auto in_entry = [entry](std::uint32_t a) { return a >= entry && a < entry + quayside::kRelativeBranchLength; };

    std::set<std::uint32_t> written;
    for (const emu::HostWrite& w : p.host_writes()) {
        EXPECT_EQ(w.module, "mss32.dll") << std::hex << w.address;
        // Writes are broken into single bytes, so the result does not depend on how they were
        // grouped into calls.
        for (std::size_t i = 0; i < w.after.size(); ++i) written.insert(w.address + static_cast<std::uint32_t>(i));
    }
    for (std::uint32_t address : written) {
        EXPECT_TRUE(in_entry(address) || e.covers(address)) << "written outside the patch set: " << std::hex << address;
    }
    // The entry may appear among the writes but not among the changes that remain.
    for (const emu::HostChange& change : p.host_changes())
        EXPECT_FALSE(in_entry(change.address) || in_entry(change.address + static_cast<std::uint32_t>(change.after.size()) - 1))
            << "the entry's bytes are not back";

    for (const auto& [address, value] : e.bytes) {
        // A byte that already had the right value must still have been written, so a patch left
        // out is noticed even where it would change nothing.
        EXPECT_TRUE(written.count(address)) << "not written: " << std::hex << address;
        EXPECT_EQ(p.read_u8(address), value) << std::hex << address;
    }
    for (const auto& [address, word] : e.own_words) {
        for (std::uint32_t i = 0; i < 4; ++i) EXPECT_TRUE(written.count(address + i)) << "not written: " << std::hex << address + i;
        expect_own_word(sg, address, word);
    }
    for (std::uint32_t i = 0; i < 4; ++i) EXPECT_TRUE(written.count(e.draw + i)) << "the draw is not written";
    // The remainder lies between 0 and 6, from the first number drawn after seeding; a further
    // draw before it would give another value in most cases.
    EXPECT_EQ(p.read_u32(e.draw), first_draw(p) % 7);
}

}  // namespace soundgate::test
