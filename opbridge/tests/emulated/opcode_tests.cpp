// Every added opcode run in the emulated host through its dispatch entry,
// in its dispatch routine's frame (checked on return by run_opcode).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "opbridge/tests/emulated/opbridge_process.hpp"

namespace opbridge::emulated {
namespace {

using emu::Convention;

// Loads opbridge into an emulated host for each test, puts entities, records and recorded host
// routines in place, then runs one opcode at a time through host.run_opcode and checks what it
// did. Handles reach entities through the host's vehicle, character and object pools, so the tests
// enter an entity in a pool before passing its handle. Results come back as the host's condition
// byte, as bytes in emulated memory, or as entries in host.calls, which holds just the calls of
// the latest run. Host addresses pass through host.t before use. Where a test asserts that nothing
// changed, it first calls clear_records, so that its own setup does not count.
class Opcodes : public ::testing::Test {
protected:
    // A failed ASSERT here makes gtest skip the test body, so no opcode runs in a host where
    // loading failed or put up a message box.
    void SetUp() override {
        const auto loaded = host.load();
        ASSERT_TRUE(loaded.ok()) << loaded.error;
        ASSERT_TRUE(p.message_boxes().empty());
    }

    // A vehicle, character or object known to its pool under `handle`.
    std::uint32_t vehicle(std::uint32_t handle) { return host.vehicles[handle] = host.new_entity(); }
    std::uint32_t character(std::uint32_t handle) { return host.characters[handle] = host.new_entity(); }
    std::uint32_t object(std::uint32_t handle) { return host.objects[handle] = host.new_entity(); }

    // For opcodes that answer a condition. If none was set, the expectation fails and 0xEE is
    // returned, which is neither 0 nor 1, so the caller's comparison fails as well and names its
    // case.
    std::uint8_t condition_of(std::uint16_t opcode, std::vector<std::uint32_t> args) {
        host.run_opcode(opcode, std::move(args));
        EXPECT_TRUE(host.condition.has_value()) << std::hex << opcode;
        return host.condition.value_or(0xEE);
    }

    OpbridgeProcess host;
    // Bound to a member of this fixture, so host must stay declared above it: members are
    // initialized in declaration order.
    emu::Process& p = host.process();
};

// The status is the upper five bits of the byte at +0x50. Status 5 answers 0 for either kind
// tried, and kind 0 also answers 0 when bit 3 of +0x11A is set; for kind 1 that bit does not
// prevent a 1.
TEST_F(Opcodes, VehicleUsable00AC) {
    struct Case {
        const char* name;
        std::uint8_t status_byte;
        std::uint32_t kind;
        std::uint8_t byte11a;
        std::uint8_t expected;
    };
    // Low status bits are filled in on purpose: 0x07 is status 0 and 0x2F is status 5 (0x2F >> 3 =
    // 5), so a comparison of the whole byte would give wrong answers. 0xF7 sets all bits but bit
    // 3, which shows that the other bits are ignored.
    const Case cases[] = {
        {"kind 1, bit 3 set", 0x07, 1, 0x08, 1},       {"kind 1, status 5", 5 << 3, 1, 0x08, 0},
        {"kind 0, bit 3 clear", 0x10, 0, 0xF7, 1},     {"kind 0, bit 3 set", 0x10, 0, 0x08, 0},
        {"kind 0, status 5, bit clear", 0x2F, 0, 0, 0}, {"status 4", 4 << 3, 2, 0x00, 1},
    };
    for (const Case& c : cases) {
        // Handle 7 is bound to a new entity in each pass, so nothing written for one case reaches
        // the next.
        const std::uint32_t v = vehicle(7);
        p.write_u8(v + 0x50, c.status_byte);
        p.write_u32(v + 0x29C, c.kind);
        p.write_u8(v + 0x11A, c.byte11a);
        EXPECT_EQ(condition_of(0x00AC, {7}), c.expected) << c.name;
    }
    EXPECT_EQ(condition_of(0x00AC, {99}), 0) << "a handle the pool does not know";
}

TEST_F(Opcodes, VehicleValueZero015E) {
    const std::uint32_t v = vehicle(3);
    // The value covers +0x5C5 to +0x5C8. Setting its last byte to 1 makes it 0x01000000, which a
    // read of fewer bytes from the start would still take for zero.
    p.write_u32(v + 0x5C5, 0);
    EXPECT_EQ(condition_of(0x015E, {3}), 1);
    p.write_u8(v + 0x5C8, 1);  // the unaligned 32-bit value's last byte
    EXPECT_EQ(condition_of(0x015E, {3}), 0);
}

// The first field of player record 0 points to the character. The host routine is asked about that
// character, or about the vehicle at +0x3A8 when the byte at +0x3AC is set, with the object's
// address as its argument.
TEST_F(Opcodes, PlayerTouchesObject0178) {
    const std::uint32_t c = host.new_entity();
    const std::uint32_t v = host.new_entity();
    const std::uint32_t o = object(12);
    p.write_u32(host.t(0x94AD28), c);
    // Only the low byte of the routine's result counts: 0x100 has to read as false although the
    // whole register is not zero.
    std::uint32_t answer = 0x100;  // low byte 0: false
    host.record_routine(0x4B9010, "touches", Convention::Thiscall, 1, [&](emu::CallContext&) { return answer; });
    EXPECT_EQ(condition_of(0x0178, {0, 12}), 0);
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(host.calls[0].ecx, c);
    EXPECT_EQ(host.calls[0].args[0], o);
    answer = 1;
    p.write_u8(c + 0x3AC, 1);
    p.write_u32(c + 0x3A8, v);
    EXPECT_EQ(condition_of(0x0178, {0, 12}), 1);
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(host.calls[0].ecx, v) << "in a vehicle the vehicle is asked";
    // Both lookups have to succeed before the host routine is called, so these two runs leave the
    // call list empty.
    EXPECT_EQ(condition_of(0x0178, {1, 12}), 0) << "no player record 1";
    EXPECT_EQ(condition_of(0x0178, {0, 13}), 0) << "unknown object";
    EXPECT_TRUE(host.calls.empty());
}

// 0x0130 is 304, below 311, where the host's own table for this range starts, so it can be reached
// only through the added entries. The state is the byte at +0xCC of the player record, and just
// the value 2 answers true.
TEST_F(Opcodes, PlayerState0130ThroughTheEnlargedTable) {
    for (std::uint8_t state : {0, 1, 2, 3}) {
        p.write_u8(host.t(0x94AD28 + 0xCC), state);
        EXPECT_EQ(condition_of(0x0130, {0}), state == 2 ? 1 : 0) << int(state);
    }
    EXPECT_EQ(condition_of(0x0130, {1}), 0) << "no player record 1";
    // As a signed number this index is -1, which would pass a check of the upper bound alone and
    // read memory before the record.
    EXPECT_EQ(condition_of(0x0130, {0xFFFFFFFF}), 0);
}

// 021D stores a truth value, so 5 becomes 1. 041F and 0420 store the low byte of their argument
// unchanged: 0x1FF gives 0xFF and 0x1234 gives 0x34.
TEST_F(Opcodes, HostBytes021D041F0420) {
    host.run_opcode(0x021D, {5});
    EXPECT_EQ(p.read_u8(host.t(0xA10B32)), 1);
    host.run_opcode(0x021D, {0});
    EXPECT_EQ(p.read_u8(host.t(0xA10B32)), 0);
    host.run_opcode(0x041F, {0x1FF});
    EXPECT_EQ(p.read_u8(host.t(0xA10AE6)), 0xFF);
    host.run_opcode(0x0420, {0x1234});
    EXPECT_EQ(p.read_u8(host.t(0xA10AEA)), 0x34);
}

TEST_F(Opcodes, ThreeBitValue0228And0242) {
    const std::uint32_t v = vehicle(4);
    p.write_u8(v + 0x1FE, 0xF8);
    // The stored low three bits are 0, and 8 & 7 is 0 too, so masking the argument before the
    // comparison would wrongly answer 1.
    EXPECT_EQ(condition_of(0x0228, {4, 8}), 0) << "the value is compared whole";
    EXPECT_EQ(condition_of(0x0228, {4, 0}), 1);
    // 0242 also stores this routine's result at +0x210 of the vehicle. A fixed value that is no
    // real entity is enough, since it is only compared.
    host.record_routine(0x4BC120, "player character", Convention::Cdecl, 0, [](emu::CallContext&) { return 0x5A5A00u; });
    // Unlike the comparison in 0228, the store does mask its argument: 9 & 7 = 1, and 0xF8 with 1
    // in its low bits is 0xF9.
    host.run_opcode(0x0242, {4, 9});
    EXPECT_EQ(p.read_u8(v + 0x1FE), 0xF9);  // bits 0-2 := 1, bits 3-7 kept
    EXPECT_EQ(p.read_u32(v + 0x210), 0x5A5A00u);
    EXPECT_EQ(condition_of(0x0228, {4, 1}), 1);
}

// Both opcodes switch bit 5 (0x20) and keep the others: 0x41 becomes 0x61 and 0x81 becomes 0xA1,
// then both go back. Handle 2 is used in two pools at once, so looking it up in the wrong pool
// would change the wrong entity.
TEST_F(Opcodes, FlagBits0240And044F) {
    const std::uint32_t o = object(2);
    const std::uint32_t v = vehicle(2);
    p.write_u8(o + 0x52, 0x41);
    p.write_u8(v + 0x501, 0x81);
    host.run_opcode(0x0240, {2, 7});
    host.run_opcode(0x044F, {2, 1});
    EXPECT_EQ(p.read_u8(o + 0x52), 0x61);
    EXPECT_EQ(p.read_u8(v + 0x501), 0xA1);
    host.run_opcode(0x0240, {2, 0});
    host.run_opcode(0x044F, {2, 0});
    EXPECT_EQ(p.read_u8(o + 0x52), 0x41);
    EXPECT_EQ(p.read_u8(v + 0x501), 0x81);
}

// 029C compares all 32 bits at +0x29C with 1, so 0x101 fails although its low byte is 1. 03C9
// looks at bit 1 of +0x1FB alone: 0x02 passes, and 0xFD, which has all the other bits, fails.
TEST_F(Opcodes, KindAndBit029C03C9) {
    const std::uint32_t v = vehicle(5);
    p.write_u32(v + 0x29C, 1);
    p.write_u8(v + 0x1FB, 0x02);
    EXPECT_EQ(condition_of(0x029C, {5}), 1);
    EXPECT_EQ(condition_of(0x03C9, {5}), 1);
    p.write_u32(v + 0x29C, 0x101);
    p.write_u8(v + 0x1FB, 0xFD);
    EXPECT_EQ(condition_of(0x029C, {5}), 0);
    EXPECT_EQ(condition_of(0x03C9, {5}), 0);
}

TEST_F(Opcodes, CharacterVehicleOrState02A0) {
    const std::uint32_t c = character(8);
    // The comparison with 1 is unsigned. Taken as signed, 0xFFFFFFFF would be -1 and would pass.
    for (std::uint32_t value : {0u, 1u, 2u, 0xFFFFFFFFu}) {
        p.write_u32(c + 0x24C, value);
        EXPECT_EQ(condition_of(0x02A0, {8}), value <= 1 ? 1 : 0) << "on foot, value " << value;
    }
    // The character's own value is still 0xFFFFFFFF from the loop above, which answers 0 on foot,
    // so a 1 from here on can come only from the vehicle's float.
    const std::uint32_t v = host.new_entity();
    p.write_u8(c + 0x3AC, 1);
    p.write_u32(c + 0x3A8, v);
    const float limit = 0.25f * 1000.0f;  // the stand-in host's two floats
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The limit works out at 250 and is itself accepted. NaN compares false with everything, so
    // both the opcode and the expected value here give 0.
    for (float value : {limit - 1, limit, limit + 1, nan}) {
        p.write_f32(v + 0x100, value);
        EXPECT_EQ(condition_of(0x02A0, {8}), value <= limit ? 1 : 0) << "in a vehicle, value " << value;
    }
}

// Records are 168 bytes apart, with the kind at +0, the state at +1 and a byte at +5 that 0299
// clears and 02B9 sets. Record 6 thus starts 1008 bytes into the array.
TEST_F(Opcodes, HostRecords0299And02B9) {
    const std::uint32_t records = host.t(0x812668);
    auto record = [&](std::uint32_t n) { return records + 168 * n; };
    struct Case {
        std::uint8_t kind, state, expected_state;
    };
    // Only kind 11 in state 0 moves on to state 3. The second case shows that another state of
    // kind 11 is kept, the third that another kind in state 0 is kept; the byte at +5 is cleared
    // in all three.
    for (const Case& c : {Case{11, 0, 3}, Case{11, 2, 2}, Case{4, 0, 0}}) {
        p.write_u8(record(6), c.kind);
        p.write_u8(record(6) + 1, c.state);
        p.write_u8(record(6) + 5, 1);
        host.run_opcode(0x0299, {6});
        EXPECT_EQ(p.read_u8(record(6) + 5), 0);
        EXPECT_EQ(p.read_u8(record(6) + 1), c.expected_state) << int(c.kind) << "/" << int(c.state);
    }
    host.run_opcode(0x02B9, {0x10006});  // the low 16 bits count
    EXPECT_EQ(p.read_u8(record(6) + 5), 1);
    host.run_opcode(0x02B9, {31});
    EXPECT_EQ(p.read_u8(record(31) + 5), 1);
    // outside the host's 32 records: nothing happens
    p.clear_records();
    // 32 is the first index past the end and 0xFFFF the largest that 16 bits can hold. A write
    // through either would land outside the array and show up in host_changes.
    host.run_opcode(0x0299, {32});
    host.run_opcode(0x02B9, {0xFFFF});
    host.run_opcode(0x02B9, {32});
    EXPECT_TRUE(p.host_changes().empty());
}

// The host's restart gets the position and the fourth value in either player state. What follows
// depends on the state: 0 is changed to 3 and the player restarted, while 2 only produces the
// text.
TEST_F(Opcodes, RestartPosition0255) {
    std::vector<float> restart;
    host.record_float_routine(0x4D5540, "ground height", Convention::Cdecl, 2, 12.25f);
    p.write_f32(host.t(0x689808), -100.0f);  // the height limit
    // The position arrives as a pointer to three floats, so it is copied while the call is
    // running; the memory behind the pointer need not keep its contents afterwards.
    host.record_routine(0x4429E0, "restart", Convention::Cdecl, 2, [&](emu::CallContext& c) {
        restart = {p.read_f32(c.arg(0)), p.read_f32(c.arg(0) + 4), p.read_f32(c.arg(0) + 8), c.arg_f32(1)};
        return 0u;
    });
    host.record_routine(0x648AC0, "text", Convention::Cdecl, 1);
    host.record_routine(0x429F90, "restart player", Convention::Thiscall, 0);
    const std::uint32_t record = host.t(0x94AD28);
    p.write_u32(host.t(0x974B2C), 777);

    // z above the limit (-100): unchanged; state 2: a message, record untouched
    p.write_u8(record + 0xCC, 2);
    // With z = 30 the ground height is not asked for, which is why the list of calls starts with
    // the restart itself.
    host.run_opcode(0x0255, {f32_bits(1.5f), f32_bits(2.5f), f32_bits(30.0f), f32_bits(90.0f)});
    EXPECT_EQ(restart, (std::vector<float>{1.5f, 2.5f, 30.0f, 90.0f}));
    EXPECT_EQ(host.call_names(), (std::vector<std::string>{"restart", "text"}));
    EXPECT_EQ(p.read_string(host.calls[1].args[0]), "RESTART_CRITICAL_MISSION - Player state is not PLAYING\n");
    EXPECT_EQ(p.read_u8(record + 0xCC), 2);
    EXPECT_EQ(p.read_u32(record + 0xD0), 0u);

    // state 0: state 3, the counter copied, the host's restart called on the record
    p.write_u8(record + 0xCC, 0);
    // z equals the limit exactly, so it is replaced by the ground height of 12.25. Nothing is
    // added to it here, unlike in the marker opcodes.
    host.run_opcode(0x0255, {f32_bits(1.5f), f32_bits(2.5f), f32_bits(-100.0f), f32_bits(0.0f)});
    // The order counts: the height has to be known before the restart position is passed on, and
    // the player record is restarted last.
    EXPECT_EQ(host.call_names(), (std::vector<std::string>{"ground height", "restart", "restart player"}));
    EXPECT_EQ(host.calls[0].f(0), 1.5f);
    EXPECT_EQ(host.calls[0].f(1), 2.5f);
    EXPECT_EQ(restart, (std::vector<float>{1.5f, 2.5f, 12.25f, 0.0f})) << "a z at the limit: the ground height";
    EXPECT_EQ(host.calls[2].ecx, record);
    EXPECT_EQ(p.read_u8(record + 0xCC), 3);
    EXPECT_EQ(p.read_u32(record + 0xD0), 777u);
}

// 02F0 and 02F1 make the same host call and differ in two arguments, 331 and 9 against 332 and 11.
// A z at or below the limit is replaced by the ground height plus an offset, 12.25 + 1.5 = 13.75.
TEST_F(Opcodes, Markers02F0And02F1) {
    host.record_routine(0x4418C0, "marker", Convention::Cdecl, 9);
    host.record_float_routine(0x4D5540, "ground height", Convention::Cdecl, 2, 12.25f);
    p.write_f32(host.t(0x689808), -100.0f);  // the height limit
    p.write_f32(host.t(0x68981C), 1.5f);     // added to the ground height
    host.run_opcode(0x02F0, {f32_bits(10.0f), f32_bits(-20.0f), f32_bits(5.0f)});
    ASSERT_EQ(host.call_names(), std::vector<std::string>{"marker"});
    EXPECT_EQ(host.calls[0].f(0), 10.0f);
    EXPECT_EQ(host.calls[0].f(1), -20.0f);
    EXPECT_EQ(host.calls[0].f(2), 5.0f);
    EXPECT_EQ(std::vector<std::uint32_t>(host.calls[0].args.begin() + 3, host.calls[0].args.end()),
              (std::vector<std::uint32_t>{331, 9, 0, 0, 0, 0}));
    host.run_opcode(0x02F1, {f32_bits(1.0f), f32_bits(2.0f), f32_bits(-150.0f)});
    ASSERT_EQ(host.call_names(), (std::vector<std::string>{"ground height", "marker"}));
    EXPECT_EQ(host.calls[1].args[3], 332u);
    EXPECT_EQ(host.calls[1].args[4], 11u);
    EXPECT_EQ(host.calls[0].f(0), 1.0f);
    EXPECT_EQ(host.calls[0].f(1), 2.0f);
    EXPECT_EQ(host.calls[1].f(0), 1.0f);
    EXPECT_EQ(host.calls[1].f(1), 2.0f);
    EXPECT_EQ(host.calls[1].f(2), 12.25f + 1.5f) << "the ground height plus the float at 0x68981C";
    // exactly at the limit it is replaced too; unordered (NaN) it is not
    host.run_opcode(0x02F0, {f32_bits(3.0f), f32_bits(4.0f), f32_bits(-100.0f)});
    ASSERT_EQ(host.call_names(), (std::vector<std::string>{"ground height", "marker"}));
    EXPECT_EQ(host.calls[1].f(2), 13.75f);
    // 0x7FC00000 is a quiet NaN. The test for replacing z has to be one that is false for
    // unordered values, so the NaN goes to the marker as it came and no ground height is asked
    // for.
    host.run_opcode(0x02F0, {f32_bits(3.0f), f32_bits(4.0f), 0x7FC00000});
    ASSERT_EQ(host.call_names(), std::vector<std::string>{"marker"});
    // NaN is not equal to itself, so an equality check could not pass here.
    EXPECT_TRUE(std::isnan(host.calls[0].f(2)));
}

TEST_F(Opcodes, Target032D) {
    const std::uint32_t a = vehicle(1);
    const std::uint32_t b = vehicle(2);
    host.record_routine(0x4C6AC0, "register", Convention::Thiscall, 1);
    // The byte at +0x160 is raised to at least 6 as a signed number: 3 becomes 6, 10 and 0x7F
    // stay, and 0xFE is -2 and so becomes 6. An unsigned comparison would leave 0xFE alone.
    for (std::uint8_t before : {10, 3, 0xFE, 6, 0x7F}) {
        p.write_u8(a + 0x160, before);
        // Bit 4 is clear in 0xE5, so 0xF5 afterwards shows that this bit was set and the others
        // were kept.
        p.write_u8(a + 0x1F9, 0xE5);
        host.run_opcode(0x032D, {1, 2});
        const std::int8_t signed_before = static_cast<std::int8_t>(before);
        EXPECT_EQ(p.read_u8(a + 0x160), signed_before > 6 ? before : 6) << int(signed_before);
        EXPECT_EQ(p.read_u32(a + 0x19C), b);
        EXPECT_EQ(p.read_u8(a + 0x156), 0x11);
        EXPECT_EQ(p.read_u8(a + 0x1F9), 0xF5);
        // From the second pass on, +0x19C already points to b, yet the registration is still made
        // once per run.
        ASSERT_EQ(host.calls.size(), 1u);
        EXPECT_EQ(host.calls[0].ecx, b);
        // The routine is called on the target with the address of the field that points to it, not
        // with the value of that field.
        EXPECT_EQ(host.calls[0].args[0], a + 0x19C);
    }
    p.clear_records();
    host.run_opcode(0x032D, {1, 9});  // B unknown
    EXPECT_TRUE(host.calls.empty());
}

// 034A and 034B each call the sound routine on the object at 0xA10B8A, with 25 and 26. 034C is
// accepted but calls none of the recorded routines and changes no host memory.
TEST_F(Opcodes, IslandFlags034A034B034C) {
    host.record_routine(0x5F9940, "sound", Convention::Thiscall, 1);
    host.run_opcode(0x034A, {});
    host.run_opcode(0x034B, {});
    // 034B alone is recorded (calls are cleared per run)
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(host.calls[0].ecx, host.t(0xA10B8A));
    EXPECT_EQ(host.calls[0].args[0], 26u);
    host.run_opcode(0x034A, {});
    EXPECT_EQ(host.calls.at(0).args[0], 25u);
    p.clear_records();
    host.run_opcode(0x034C, {});
    EXPECT_TRUE(host.calls.empty());
    EXPECT_TRUE(p.host_changes().empty());
}

// Only the low 16 bits of the first argument and the low 8 bits of the second are compared, so the
// test leaves open what the upper bits of those stack slots hold. The third must arrive whole.
TEST_F(Opcodes, HostCall03A5) {
    host.record_routine(0x4340F0, "values", Convention::Cdecl, 3);
    host.run_opcode(0x03A5, {0xABCD1234, 0x1FF, 0x80000001});
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(host.calls[0].args[0] & 0xFFFF, 0x1234u);
    EXPECT_EQ(host.calls[0].args[1] & 0xFF, 0xFFu);
    EXPECT_EQ(host.calls[0].args[2], 0x80000001u);
}

// 03FB and 044E act on vehicles, 03FC and 0438 on characters. The first of each pair asks for the
// zone when the flag is 1 and otherwise stores 0; the second asks when it is 0 and otherwise
// stores 0xFF.
TEST_F(Opcodes, ZoneByte03FB03FC0438044E) {
    std::vector<float> asked;
    host.record_routine(0x4DD300, "zone", Convention::Cdecl, 1, [&](emu::CallContext& c) {
        asked = {p.read_f32(c.arg(0)), p.read_f32(c.arg(0) + 4), p.read_f32(c.arg(0) + 8)};
        // Only the low byte, 0x42, may reach the entity; the bits above it show that the result is
        // cut down to a byte.
        return 0xABCD42u;
    });
    struct Case {
        std::uint16_t opcode;
        bool vehicle;
        std::uint32_t flag;
        bool asks;
        std::uint8_t fixed;
    };
    const Case cases[] = {
        {0x03FB, true, 1, true, 0},    {0x03FB, true, 0, false, 0},  {0x03FC, false, 1, true, 0},
        {0x03FC, false, 0, false, 0},  {0x0438, false, 1, false, 0xFF}, {0x0438, false, 0, true, 0},
        {0x044E, true, 1, false, 0xFF}, {0x044E, true, 0, true, 0},
    };
    for (const Case& c : cases) {
        const std::uint32_t e = c.vehicle ? vehicle(20) : character(20);
        host.set_position(e, 1.0f, -2.0f, 3.0f);
        // 0x77 is none of the values expected later, so an opcode that leaves the byte alone fails
        // in each case.
        p.write_u8(e + 0x11D, 0x77);
        asked.clear();
        host.run_opcode(c.opcode, {20, c.flag});
        // The opcode is printed in decimal here, so 0x03FB appears as 1019.
        SCOPED_TRACE(std::to_string(c.opcode) + " flag " + std::to_string(c.flag));
        if (c.asks) {
            EXPECT_EQ(asked, (std::vector<float>{1.0f, -2.0f, 3.0f}));
            EXPECT_EQ(p.read_u8(e + 0x11D), 0x42);
        } else {
            EXPECT_TRUE(asked.empty());
            EXPECT_EQ(p.read_u8(e + 0x11D), c.fixed);
        }
    }
}

// The record comes from a host routine called with 0. Bit 0 of the 16-bit value at +0xF0 is
// cleared and the rest kept: 0x8003 becomes 0x8002.
TEST_F(Opcodes, HostRecordBit0452) {
    const std::uint32_t record = host.new_entity(0x200);
    p.write_u16(record + 0xF0, 0x8003);
    host.record_routine(0x4AB060, "record", Convention::Cdecl, 1, [&](emu::CallContext&) { return record; });
    host.run_opcode(0x0452, {});
    EXPECT_EQ(p.read_u16(record + 0xF0), 0x8002);
    EXPECT_EQ(host.calls.at(0).args[0], 0u);
}

// A handle that the pool does not resolve: no entity is touched, conditions
// answer false, commands change nothing.
TEST_F(Opcodes, UnknownHandlesChangeNothing) {
    // These routines are recorded so that a call made in spite of the unknown handle appears in
    // host.calls. The names are compared as std::string because comparing the char pointers would
    // compare addresses, not text.
    for (const char* name : {"zone", "register", "touches", "player character"})
        host.record_routine(name == std::string("zone")       ? 0x4DD300
                            : name == std::string("register") ? 0x4C6AC0
                            : name == std::string("touches")  ? 0x4B9010
                                                              : 0x4BC120,
                            name, name == std::string("zone") || name == std::string("player character")
                                      ? Convention::Cdecl
                                      : Convention::Thiscall,
                            name == std::string("player character") ? 0 : 1);
    struct Case {
        std::uint16_t opcode;
        std::vector<std::uint32_t> args;
        bool condition;
    };
    // The last field tells conditions from commands: a condition must still answer, with 0, while
    // a command must leave the condition unset.
    const Case cases[] = {
        {0x00AC, {50}, true},    {0x015E, {50}, true},    {0x0178, {0, 50}, true}, {0x0228, {50, 0}, true},
        {0x0240, {50, 1}, false}, {0x0242, {50, 1}, false}, {0x029C, {50}, true},   {0x02A0, {50}, true},
        {0x032D, {50, 51}, false}, {0x03C9, {50}, true},   {0x03FB, {50, 1}, false}, {0x03FC, {50, 1}, false},
        {0x0438, {50, 0}, false}, {0x044E, {50, 0}, false}, {0x044F, {50, 1}, false},
    };
    // Player record 0 gets a character so that 0178 fails on the unknown object and not on a
    // missing player.
    p.write_u32(host.t(0x94AD28), host.new_entity());
    for (const Case& c : cases) {
        p.clear_records();
        host.run_opcode(c.opcode, c.args);
        SCOPED_TRACE(c.opcode);
        if (c.condition) {
            EXPECT_EQ(host.condition, std::optional<std::uint8_t>(0));
        } else {
            EXPECT_FALSE(host.condition.has_value());
        }
        EXPECT_TRUE(host.calls.empty());
        EXPECT_TRUE(p.host_changes().empty());
    }
}

}  // namespace
}  // namespace opbridge::emulated
