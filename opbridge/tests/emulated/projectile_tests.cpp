// The projectile area test (02EE, 02EF) in the emulated host.
#include <gtest/gtest.h>

#include "opbridge/tests/emulated/opbridge_process.hpp"

namespace opbridge::emulated {
namespace {

using emu::Convention;

// Fills slots of the host's projectile table and asks 02EE and 02EF whether a counted projectile
// lies in a box given by two corners. Both answer through the condition byte; 02EF also removes
// what it finds, which shows in the active bytes, host.removal_notices and host.destroyed. A slot
// is spread over two parallel arrays, a 28-byte record and an entity pointer with the same index,
// and projectile() writes both. The area-marking routine is recorded in SetUp, so each test can
// see whether it was called.
class Projectiles : public ::testing::Test {
protected:
    void SetUp() override {
        const auto loaded = host.load();
        ASSERT_TRUE(loaded.ok()) << loaded.error;
        host.record_routine(0x460040, "mark area", Convention::Cdecl, 6);
    }

    // Slot i: kind, active byte and an entity at (x, y, z) (or none).
    std::uint32_t projectile(std::uint32_t i, std::uint32_t kind, bool active, float x, float y, float z,
                             bool with_entity = true) {
        const std::uint32_t slot = host.t(0x7DB888) + 28 * i;
        p.write_u32(slot, kind);
        p.write_u8(slot + 0xC, active ? 1 : 0);
        const std::uint32_t entity = with_entity ? host.new_entity() : 0;
        if (entity != 0) host.set_position(entity, x, y, z);
        // Entity pointers are 4 bytes apart in their own array. A 0 is written when no entity is
        // wanted, so a slot can be active and still have nothing to locate.
        p.write_u32(host.t(0x94B708) + 4 * i, entity);
        return entity;
    }
    bool active(std::uint32_t i) { return p.read_u8(host.t(0x7DB888) + 28 * i + 0xC) != 0; }

    // Returns 0xEE if the opcode set no condition, so a missing answer is not mistaken for 0 or 1.
    std::uint8_t ask(std::uint16_t opcode, float x1, float y1, float z1, float x2, float y2, float z2) {
        host.run_opcode(opcode, {f32_bits(x1), f32_bits(y1), f32_bits(z1), f32_bits(x2), f32_bits(y2), f32_bits(z2)});
        return host.condition.value_or(0xEE);
    }

    OpbridgeProcess host;
    emu::Process& p = host.process();
};

// The point has x = 10 and z = 0 exactly on the bounds, so both the upper and the lower bound must
// be inclusive.
TEST_F(Projectiles, CornersInEitherOrderAndFacesCount) {
    projectile(3, 12, true, 10.0f, 5.0f, 0.0f);  // on three faces of the box
    EXPECT_EQ(ask(0x02EE, 0, 0, 0, 10, 10, 10), 1);
    EXPECT_EQ(ask(0x02EE, 10, 10, 10, 0, 0, 0), 1);
    // The corners are mixed here, so the bounds have to be put in order for each axis separately;
    // swapping whole corners would not be enough.
    EXPECT_EQ(ask(0x02EE, 10, 0, 10, 0, 10, 0), 1);
    EXPECT_EQ(ask(0x02EE, 0, 0, 0.5f, 10, 10, 10), 0);
    EXPECT_EQ(ask(0x02EE, 10.001f, 0, 0, 20, 10, 10), 0);
    EXPECT_TRUE(host.calls.empty()) << "no area mark while the host byte is 0";
}

TEST_F(Projectiles, OnlyActiveSlotsOfTheThreeKindsCount) {
    struct Case {
        std::uint32_t kind;
        bool active;
        std::uint8_t expected;
    };
    for (const Case& c : {Case{12, true, 1}, Case{15, true, 1}, Case{16, true, 1}, Case{13, true, 0},
                          Case{0, true, 0}, Case{16, false, 0}}) {
        // Slot 31 is written again in each pass, which also brings back the active byte that 02EF
        // cleared in the pass before.
        projectile(31, c.kind, c.active, 5, 5, 5);
        EXPECT_EQ(ask(0x02EE, 0, 0, 0, 10, 10, 10), c.expected) << c.kind << " active " << c.active;
        // 02EF has to come after 02EE, because it removes the projectile that both are meant to
        // find.
        EXPECT_EQ(ask(0x02EF, 0, 0, 0, 10, 10, 10), c.expected) << c.kind << " active " << c.active;
        EXPECT_EQ(host.destroyed.size(), 0u + c.expected);
        host.destroyed.clear();
        host.removal_notices.clear();
    }
}

TEST_F(Projectiles, DestroyingVariantRemovesEveryProjectileInside) {
    const std::uint32_t a = projectile(0, 12, true, 1, 1, 1);
    const std::uint32_t b = projectile(7, 16, true, 2, 2, 2);
    projectile(8, 15, true, 50, 50, 50);  // outside
    p.clear_records();
    EXPECT_EQ(ask(0x02EE, 0, 0, 0, 10, 10, 10), 1);
    EXPECT_TRUE(p.host_changes().empty()) << "the testing variant changes nothing";
    EXPECT_TRUE(host.destroyed.empty());
    EXPECT_EQ(ask(0x02EF, 0, 0, 0, 10, 10, 10), 1);
    EXPECT_FALSE(active(0));
    EXPECT_FALSE(active(7));
    EXPECT_TRUE(active(8));
    // Projectiles are handled in ascending slot order, with slot 0 before slot 7, and each one
    // gets a notice as well as being destroyed.
    EXPECT_EQ(host.removal_notices, (std::vector<std::uint32_t>{a, b}));
    EXPECT_EQ(host.destroyed, (std::vector<std::uint32_t>{a, b}));
    // With both projectiles gone, the same box is now empty; slot 8 is still active but lies at
    // 50, outside it.
    EXPECT_EQ(ask(0x02EF, 0, 0, 0, 10, 10, 10), 0);
}

// The box surrounds the origin, so a missing entity read as position (0, 0, 0) would count as a
// hit. The slot must stay active as well.
TEST_F(Projectiles, ACountedSlotWithoutEntityIsSkipped) {
    projectile(4, 12, true, 0, 0, 0, false);
    EXPECT_EQ(ask(0x02EF, -10, -10, -10, 10, 10, 10), 0);
    EXPECT_TRUE(active(4));
    EXPECT_TRUE(host.destroyed.empty());
}

TEST_F(Projectiles, TheHostMarksTheOrderedAreaWhenAsked) {
    p.write_u8(host.t(0xA10B43), 1);
    ask(0x02EE, 10, -1, 30, 0, 5, 20);
    ASSERT_EQ(host.calls.size(), 1u);
    std::vector<float> corners;
    for (unsigned i = 0; i < 6; ++i) corners.push_back(host.calls[0].f(i));
    // The smaller value of each axis comes first, then the larger: x 10 and 0 become 0 and 10, z
    // 30 and 20 become 20 and 30. No projectile is needed for the mark.
    EXPECT_EQ(corners, (std::vector<float>{0, -1, 20, 10, 5, 30}));
}

}  // namespace
}  // namespace opbridge::emulated
