// Chase playback in the emulated host: the fourteen creations, the path
// files of a test folder, the per-frame update and the vehicle pass from
// their host call sites, and that ending, removing, resetting and restarting
// leave no vehicle and no path buffer behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "emu/standin_host.hpp"
#include "soundgate/tests/chase_world.hpp"
#include "soundgate/tests/soundgate_process.hpp"

namespace soundgate::test {
namespace {

using standin::Variant;

// These numbers drive the playback through command(): start, stop, and the removal of one slot. A
// start alone moves nothing. The first update after it only switches the chase to running, and the
// second is the first to advance the clock and place vehicles, so the tests below call update()
// twice before they look at positions.
constexpr std::uint16_t kChaseStart = 852, kChaseStop = 853, kChaseRemoval = 1034;

// The chase vehicles as the table of the playback's description gives them.
struct TableRow {
    // The row's index is the chase slot. Neither model nor position identifies a slot: slots 5 and
    // 12 share one position, and model 150 is used by slots 4, 11 and 13. The tests therefore
    // match vehicles by order.
    std::uint32_t model;
    float x, y, z;
    // Kept as a double because the expected heading is divided in double and rounded to float
    // once. With a float here the last bit could differ from the value the test compares.
    double heading;
    std::uint8_t colour1, colour2;
};
constexpr TableRow kTable[14] = {
    {156, -61.46f, -1167.19f, 30.99f, 63, 2, 1},     {157, -103.83f, -1388.83f, 31.97f, 90, 2, 1},
    {170, -363.97f, -1031.33f, 31.99f, 242, 1, 75},  {200, -220.85f, -796.69f, 30.97f, 180, 0, 0},
    {150, -150.69f, -1473.25f, 31.97f, 0, 6, 73},    {134, -285.64f, -987.6f, 31.97f, 0, 66, 66},
    {224, -161.12f, -1377.65f, 31.97f, 0, 4, 5},     {210, -232.41f, -943.93f, 31.97f, 270, 53, 53},
    {224, -157.29f, -862.18f, 31.97f, 155, 41, 1},   {210, -164.44f, -889.02f, 31.97f, 154, 10, 10},
    {175, 67.6f, -917.49f, 42.38f, 90, 58, 1},       {150, -368.49f, -938.45f, 31.97f, 266, 6, 75},
    {175, -285.64f, -987.6f, 31.97f, 0, 51, 1},      {150, -156.0f, -1154.66f, 31.97f, 0, 6, 76},
};

// Record k of a test path: every field distinct from record to record.
PathRecordFields test_record(int slot, int k) {
    PathRecordFields r;
    // The factor 3 keeps the value inside 16 bits for the highest k in use: 5099 gives 15297.
    r.move[0] = static_cast<std::int16_t>(k * 3);
    r.move[1] = static_cast<std::int16_t>(-k);
    r.move[2] = 16383;
    // The remainders keep these values inside a signed byte, so they repeat: records 30 and 130
    // both hold 30 here. The position is what tells records apart.
    r.row0[0] = static_cast<std::int8_t>(k % 100);
    r.row0[1] = 20;
    r.row0[2] = -30;
    r.row1[0] = 5;
    r.row1[1] = static_cast<std::int8_t>(-(k % 50));
    r.row1[2] = 127;
    r.control[0] = 10;
    r.control[1] = 20;
    r.control[2] = -30;
    // x and y follow k, and z is 7 plus the slot, so a vehicle that plays another slot's path
    // shows in z even where x agrees, as with slot 0 record 100 and slot 1 record 0. Whole and
    // half numbers are exact in a float, which the exact comparisons need.
    r.position[0] = static_cast<float>(slot * 100 + k);
    r.position[1] = static_cast<float>(k) * 0.5f;
    r.position[2] = 7.0f + static_cast<float>(slot);
    return r;
}
std::vector<PathRecordFields> test_path(int slot, int records) {
    std::vector<PathRecordFields> path;
    for (int k = 0; k < records; ++k) path.push_back(test_record(slot, k));
    return path;
}

// What a record puts into a vehicle, transcribed from the description.
struct Placement {
    // Rows 0 and 1 come from the record's signed bytes. Row 2 isn't stored in a record and is
    // worked out from the other two.
    float rows[3][3];
    float position[3];
    float move[3];
    float control[3];
};
// Stopped is the state past the end of a path: the position and rows stay those of the record,
// while the move and the last two controls become zero. The first control keeps its value. The
// lift of slot 0 isn't included, so callers add it themselves.
Placement expected_placement(const PathRecordFields& r, bool stopped) {
    Placement p{};
    for (int i = 0; i < 3; ++i) {
        // A byte of 127 becomes exactly 1.0, and -30 about -0.236.
        p.rows[0][i] = static_cast<float>(r.row0[i]) / 127.0f;
        p.rows[1][i] = static_cast<float>(r.row1[i]) / 127.0f;
        p.position[i] = r.position[i];
        // The divisor is half a unit above 16383, so the test value of 16383 gives slightly less
        // than 1.
        p.move[i] = stopped ? 0.0f : static_cast<float>(r.move[i]) / 16383.5f;
    }
    const float* a = p.rows[0];
    const float* b = p.rows[1];
    // Row 2 is the cross product of row 0 and row 1, in that order; swapping them would turn every
    // sign. The test rows are neither unit length nor at right angles, so row 2 isn't normalised
    // either.
    p.rows[2][0] = a[1] * b[2] - a[2] * b[1];
    p.rows[2][1] = a[2] * b[0] - a[0] * b[2];
    p.rows[2][2] = a[0] * b[1] - a[1] * b[0];
    p.control[0] = static_cast<float>(r.control[0]) * 0.05f;
    p.control[1] = stopped ? 0.0f : static_cast<float>(r.control[1]) * 0.01f;
    p.control[2] = stopped ? 0.0f : static_cast<float>(r.control[2]) * 0.01f;
    return p;
}

// The step that makes the first moving update reach position F exactly.
float step_for(float f) {
    // The position in the path is step * 0.02 * 30, so the first guess divides by 0.6: for 30 that
    // is about 50. Each product is rounded to a float, so the guess can miss by a little.
    float step = f / 0.6f;
    for (int i = 0; i < 64; ++i) {
        const float reached = (step * 0.02f) * 30.0f;
        if (reached == f) return step;
        // Moves to the neighbouring float on the side of the target. An exact hit matters because
        // it makes the fraction between two records zero, and the vehicle can then be compared
        // with one record alone. If no float fits, the tries run out and the test is marked
        // failed.
        step = std::nextafter(step, reached < f ? 1e30f : -1e30f);
    }
    ADD_FAILURE() << "no step reaches " << f;
    return step;
}

// Fixture with the steps shared by the tests: run a script command, execute a host call site, and
// compare a vehicle's memory with a Placement. Vehicles are known by their address in the emulated
// process.
class Chase : public StartedHostTest {
protected:
    float f32(std::uint32_t v, std::uint32_t offset) { return p().read_f32(v + offset); }

    // The ASSERT lines return from this helper only. After a failed command the test body goes on,
    // so its later failures may just follow from the first.
    void command(std::uint16_t number, const std::vector<emu::ScriptArg>& args = {}) {
        const emu::CommandResult r = host_->run_command(number, args);
        ASSERT_TRUE(r.ok()) << r.describe();
        ASSERT_EQ(r.al, 0);
    }
    // Runs the host's call at `site` (5 bytes) with marked registers and x87
    // values; everything must come back as it was.
    void call_site(std::uint32_t site) {
        emu::Process::SiteRun run;
        run.start = sg_->at(site);
        // The run ends at the instruction after the five-byte call, so only the hooked call itself
        // is executed.
        run.stop_at = {sg_->at(site + 5)};
        // Each general register gets its own pattern, so a swapped or lost register is seen as
        // well as a changed one. Carry, zero, sign and overflow are set on top of 0x202.
        run.registers = {0xEAEAEAEA, 0x0C0C0C0C, 0x0D0D0D0D, 0x0B0B0B0B, 0, 0x0BB00BB0, 0x05050505, 0x0D1D1D1D, 0,
                         0x202 | 0x001 | 0x040 | 0x080 | 0x800};
        run.stack = std::vector<std::uint32_t>(8, 0x5A5A5A5A);
        run.fpu = {1.25, -3.5};
        const emu::RunResult r = p().run_site(run);
        ASSERT_EQ(r.status, emu::RunStatus::Stopped) << r.describe();
        const emu::Registers& a = r.registers;
        EXPECT_EQ(a.eax, 0xEAEAEAEAu);
        EXPECT_EQ(a.ecx, 0x0C0C0C0Cu);
        EXPECT_EQ(a.edx, 0x0D0D0D0Du);
        EXPECT_EQ(a.ebx, 0x0B0B0B0Bu);
        EXPECT_EQ(a.ebp, 0x0BB00BB0u);
        EXPECT_EQ(a.esi, 0x05050505u);
        EXPECT_EQ(a.edi, 0x0D1D1D1Du);
        // The mask also takes in the parity and auxiliary carry flags, which were clear at the
        // start. A call that sets either of them fails here, as does one that clears one of the
        // four set flags.
        EXPECT_EQ(a.eflags & 0x8D5u, (0x001u | 0x040u | 0x080u | 0x800u));
        // The eight marked words must still be the whole stack: a call that pops too much or
        // leaves a word behind moves esp.
        EXPECT_EQ(a.esp, p().stack_top() - 4 * 8);
        EXPECT_EQ(std::vector<std::uint32_t>(r.stack.begin(), r.stack.begin() + 8), std::vector<std::uint32_t>(8, 0x5A5A5A5A));
        // The values come back in the reverse order of run.fpu. Both must survive, with nothing
        // added to the x87 stack.
        EXPECT_EQ(r.fpu, (std::vector<double>{-3.5, 1.25}));
    }
    void update() { call_site(0x4D75F3); }
    void second_update() { call_site(0x4D7B47); }
    // This call lies directly before the one update() runs: 0x4D75EE plus 5 is 0x4D75F3. The stop
    // address keeps the pass from running on into the update.
    void vehicle_pass() { call_site(0x4D75EE); }
    // Reads the recorded calls that add an entity to the world, whose order is the slot order.
    // Call it after a start and before clear_calls(), or the list is empty; calls left from an
    // earlier start would come first. A slot that got no memory is missing, so the later indices
    // move down by one.
    std::vector<std::uint32_t> vehicles_in_slot_order() {
        std::vector<std::uint32_t> v;
        for (const auto& c : host_->calls_to(0x4DB3F0)) v.push_back(c.args[0]);
        return v;
    }
    void expect_placed(std::uint32_t v, const Placement& e, bool exact) {
        for (int row = 0; row < 3; ++row)
            for (int i = 0; i < 3; ++i) {
                // The rows begin at offset 4 and lie 16 bytes apart, with three floats used in
                // each: row 2, element 1 is at 0x28. The position at 0x34 follows as a fourth row.
                const float actual = f32(v, 4 + 0x10 * row + 4 * i);
                if (exact) {
                    EXPECT_EQ(actual, e.rows[row][i]) << "row " << row << " " << i;
                } else {
                    EXPECT_NEAR(actual, e.rows[row][i], 1e-5f) << "row " << row << " " << i;
                }
            }
        for (int i = 0; i < 3; ++i) {
            if (exact) {
                EXPECT_EQ(f32(v, 0x34 + 4 * i), e.position[i]) << i;
            } else {
                EXPECT_FLOAT_EQ(f32(v, 0x34 + 4 * i), e.position[i]) << i;
            }
            EXPECT_EQ(f32(v, 0x70 + 4 * i), e.move[i]) << i;
            // The three floats after the move must be zero in the moving and the stopped state
            // alike, whatever the record holds.
            EXPECT_EQ(f32(v, 0x7C + 4 * i), 0.0f) << i;
            EXPECT_EQ(f32(v, 0x1EC + 4 * i), e.control[i]) << i;
        }
    }

};

TEST_P(Chase, BeginCreatesTheFourteenVehiclesOfTheTable) {
    // Slot 6 is made to fail in the middle of the table, so the test also shows that the slots
    // after it are still created.
    world_->refuse_vehicle_memory(6);
    command(kChaseStart);
    const auto calls = host_->calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front().address, 0x4D0ED0u);
    EXPECT_EQ(calls.back().address, 0x4D0E50u);
    const auto models = host_->calls_to(0x40E310);
    const auto streams = host_->calls_to(0x40B5F0);
    ASSERT_EQ(models.size(), 14u);
    ASSERT_EQ(streams.size(), 14u);
    const auto constructions = host_->calls_to(0x59E620);
    const auto headings = host_->calls_to(0x4DF3B0);
    const auto vehicles = vehicles_in_slot_order();
    ASSERT_EQ(vehicles.size(), 13u) << "slot 6 got no memory";
    std::vector<std::uint32_t> order, expected_order{0x4D0ED0};
    for (const emu::RoutineCall& call : calls) order.push_back(call.address);
    for (unsigned s = 0; s < 14; ++s) {
        // The memory request comes after both model calls, so a slot without memory still has
        // those three calls. What needs the vehicle's address is left out for it.
        expected_order.insert(expected_order.end(), {0x40E310, 0x40B5F0, 0x5BAB20});
        if (s != 6) expected_order.insert(expected_order.end(), {0x59E620, 0x4DF3B0, 0x4DB3F0});
    }
    expected_order.push_back(0x4D0E50);
    EXPECT_EQ(order, expected_order);
    ASSERT_EQ(constructions.size(), 13u);
    ASSERT_EQ(headings.size(), 13u);
    // s walks the table and n the vehicles that exist. After slot 6 they differ by one: slot 7 is
    // vehicles[6].
    for (unsigned s = 0, n = 0; s < 14; ++s) {
        SCOPED_TRACE(s);
        const TableRow& row = kTable[s];
        EXPECT_EQ(models[s].args, (std::vector<std::uint32_t>{row.model, 4}));
        EXPECT_EQ(streams[s].args, std::vector<std::uint32_t>{0});
        if (s == 6) continue;
        const std::uint32_t v = vehicles[n];
        EXPECT_EQ(constructions[n].ecx, v);
        EXPECT_EQ(constructions[n].args, (std::vector<std::uint32_t>{row.model, 2}));
        EXPECT_EQ(p().read_u32(v), sg_->at(0x69AD90));
        EXPECT_EQ(f32(v, 0x34), row.x);
        EXPECT_EQ(f32(v, 0x38), row.y);
        EXPECT_EQ(f32(v, 0x3C), row.z);
        EXPECT_EQ(p().read_u8(v + 0x50), 0x08);
        EXPECT_EQ(headings[n].ecx, v + 4);
        // A heading of 90 gives about 1.5705. The bits are compared, so the division has to use
        // this very divisor and round to float at the end.
        EXPECT_EQ(headings[n].args[0], std::bit_cast<std::uint32_t>(static_cast<float>(row.heading / 57.306590257879655)));
        EXPECT_EQ(p().read_u8(v + 0x1A0), row.colour1);
        EXPECT_EQ(p().read_u8(v + 0x1A1), row.colour2);
        ++n;
    }
}

TEST_P(Chase, AVehicleIsCompleteWhenItJoinsTheWorld) {
    struct Seen {
        std::uint32_t table;
        float x, y, z;
        std::uint8_t flags, colour1, colour2;
    };
    std::vector<Seen> seen;
    // Replaces the routine with one that reads the vehicle during the call itself. Reading after
    // the command, as the test above does, wouldn't notice a field written too late.
    p().set_host_routine(0x4DB3F0, {"add entity to world", emu::Convention::Cdecl, 1, [&](emu::CallContext& c) {
                                        const std::uint32_t v = c.arg(0);
                                        seen.push_back({p().read_u32(v), f32(v, 0x34), f32(v, 0x38), f32(v, 0x3C),
                                                        p().read_u8(v + 0x50), p().read_u8(v + 0x1A0), p().read_u8(v + 0x1A1)});
                                        return 0u;
                                    }});
    command(kChaseStart);
    ASSERT_EQ(seen.size(), 14u);
    for (unsigned s = 0; s < 14; ++s) {
        SCOPED_TRACE(s);
        EXPECT_EQ(seen[s].table, sg_->at(0x69AD90));
        EXPECT_EQ(seen[s].x, kTable[s].x);
        EXPECT_EQ(seen[s].y, kTable[s].y);
        EXPECT_EQ(seen[s].z, kTable[s].z);
        EXPECT_EQ(seen[s].flags, 0x08);
        EXPECT_EQ(seen[s].colour1, kTable[s].colour1);
        EXPECT_EQ(seen[s].colour2, kTable[s].colour2);
    }
}

TEST_P(Chase, StartAndStopReleaseTheLocalMatrix) {
    host_->set_local_matrix_attached(true);
    for (std::uint16_t number : {kChaseStart, kChaseStop, kChaseStop}) {  // the last one in the idle state
        SCOPED_TRACE(number);
        // Uses run_command directly because command() drops the result, and the release count is
        // needed. A stop without a chase must release the matrix just as the others do.
        const emu::CommandResult r = host_->run_command(number, {});
        ASSERT_TRUE(r.ok()) << r.describe();  // the frame check wants it released once
        EXPECT_EQ(r.local_matrix_releases, 1u);
    }
}

TEST_P(Chase, FlagsKeepTheirLowBits) {
    p().set_host_routine(0x59E620, {"construct vehicle", emu::Convention::Thiscall, 2, [this](emu::CallContext& c) {
                                        // 0xF5 has the low three bits 101. They must survive while
                                        // the upper five become 00001, so the result is 5 + 8 =
                                        // 0x0D. A plain store of 0x08 would pass the table test
                                        // but fail here.
                                        p().write_u8(c.ecx() + 0x50, 0xF5);
                                        return 0u;
                                    }});
    command(kChaseStart);
    for (std::uint32_t v : vehicles_in_slot_order()) EXPECT_EQ(p().read_u8(v + 0x50), 0x0D);
}

TEST_P(Chase, PlaysThePathFilesThatItFinds) {
    folder_.write_path(0, encode_path(test_path(0, 2400)));
    folder_.write_path(1, encode_path(test_path(1, 10)));  // short
    folder_.write_path(2, {});                            // empty
    auto longer = test_path(3, 2400);
    // The surplus records carry x from 5900 and z 16, values that no record of slot 3's own 2400
    // has, so they can't be mistaken for them.
    for (int k = 0; k < 100; ++k) longer.push_back(test_record(9, 5000 + k));
    folder_.write_path(3, encode_path(longer));
    auto odd = test_path(4, 2400);
    odd[30].position[0] = std::numeric_limits<float>::quiet_NaN();
    odd[30].position[1] = std::numeric_limits<float>::infinity();
    folder_.write_path(4, encode_path(odd));
    folder_.write_path(5, std::vector<std::uint8_t>(28 * 3 + 13, 0x11));  // a partial record at the end

    // Taken before the start so that the path buffers count as new blocks; after the stop the
    // number must be back at this value.
    const auto blocks_before = p().heap_blocks();
    command(kChaseStart);
    const auto v = vehicles_in_slot_order();
    ASSERT_EQ(v.size(), 14u);
    // One value below 500 and one above. The update raises the 10 to 500 and leaves the 600 alone,
    // so the field is given a lower limit and not simply set.
    p().write_f32(v[0] + 0x204, 10.0f);
    p().write_f32(v[3] + 0x204, 600.0f);

    world_->set_time_step(step_for(30.0f));
    host_->clear_calls();
    update();
    EXPECT_TRUE(host_->calls().empty()) << "the first update moves nothing";
    EXPECT_EQ(f32(v[0], 0x34), kTable[0].x);
    vehicle_pass();
    EXPECT_EQ(world_->runs(), v) << "running: each vehicle in slot order";

    update();  // F = 30: record 30, T = 0
    expect_placed(v[0], expected_placement(test_record(0, 30), false), true);
    expect_placed(v[3], expected_placement(test_record(3, 30), false), true);
    // Position 30 lies beyond the ten records, so the vehicle stands at the last one, record 9, in
    // the stopped state. A path ends with its own file and not at 2400.
    expect_placed(v[1], expected_placement(test_record(1, 9), true), true);  // past its 10 records
    EXPECT_EQ(f32(v[1], 0x3C), 8.0f) << "no lift but for slot 0";
    EXPECT_EQ(f32(v[2], 0x34), kTable[2].x) << "an empty file: not moved";
    EXPECT_EQ(f32(v[6], 0x34), kTable[6].x) << "no file: not moved";
    EXPECT_TRUE(std::isnan(f32(v[4], 0x34)));
    // Asks only for a value that isn't finite: infinity interpolated with a fraction of zero gives
    // NaN, because infinity times zero is NaN.
    EXPECT_FALSE(std::isfinite(f32(v[4], 0x38)));
    // 97 bytes hold three records of 28 and 13 bytes over. At position 30 the vehicle stands at
    // the third record, whose position bytes are all 0x11; the rest must not count as a fourth.
    EXPECT_EQ(f32(v[5], 0x34), std::bit_cast<float>(0x11111111u)) << "the three whole records of slot 5";
    EXPECT_EQ(f32(v[0], 0x204), 500.0f);
    EXPECT_EQ(f32(v[3], 0x204), 600.0f);
    // Slots 0, 1, 3, 4, 5 in slot order: the matrix, then the vehicle twice.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> calls, expected_calls;
    for (const emu::RoutineCall& call : host_->calls()) calls.emplace_back(call.address, call.ecx);
    // Slots without a usable path are absent from the list, so for them no host routine is called
    // at all. Other tests count 0x4BAEE0 as the number of vehicles moved.
    for (int s : {0, 1, 3, 4, 5})
        expected_calls.insert(expected_calls.end(), {{0x4DF8F0, v[s] + 4}, {0x489360, v[s]}, {0x4BAEE0, v[s]}});
    EXPECT_EQ(calls, expected_calls);

    host_->clear_calls();
    // Both call sites drive one clock. Doubling a float is exact, so the position is exactly 60
    // and the fraction is zero again.
    second_update();  // F = 60 through the other call site
    expect_placed(v[0], expected_placement(test_record(0, 60), false), true);

    command(kChaseStop);
    EXPECT_EQ(world_->vehicles_in_pool(), 0u);
    EXPECT_EQ(p().heap_blocks(), blocks_before) << "no path buffer left";
}

// Frame after frame, every value of two vehicles as 32-bit float arithmetic
// gives it: the clock, the position in the path and each step of the
// interpolation rounded to a float.
TEST_P(Chase, InterpolatesBetweenRecords) {
    folder_.write_path(0, encode_path(test_path(0, 2400)));
    folder_.write_path(5, encode_path(test_path(5, 2400)));
    command(kChaseStart);
    const auto v = vehicles_in_slot_order();
    // Each update adds about 0.3502 to the clock and 10.506 to the position. Twenty frames end
    // near 210, far from the end of the path.
    const float step = 17.51f;
    world_->set_time_step(step);
    update();
    // Starts at zero although one update has run, since that one doesn't advance the clock. Adding
    // the rounded step each frame repeats the rounding errors that build up in the playback; frame
    // * step would not.
    float clock = 0.0f;
    for (int frame = 0; frame < 20; ++frame) {
        SCOPED_TRACE(frame);
        update();
        clock += step * 0.02f;
        const float f = clock * 30.0f;
        // In the first frame 10.506 splits into record 10 and a fraction of about 0.506, so slot
        // 5's x is about 510.506.
        const int n = static_cast<int>(f);
        const float t = f - static_cast<float>(n);
        // A zero fraction would let a playback without interpolation pass this frame.
        ASSERT_GT(t, 0.0f);
        for (int slot : {0, 5}) {
            Placement e = expected_placement(test_record(slot, n), false);
            const Placement next = expected_placement(test_record(slot, n + 1), false);
            for (int row = 0; row < 3; ++row)
                for (int i = 0; i < 3; ++i) e.rows[row][i] += (next.rows[row][i] - e.rows[row][i]) * t;
            for (int i = 0; i < 3; ++i) e.position[i] += (next.position[i] - e.position[i]) * t;
            expect_placed(v[slot], e, true);
        }
    }
}

TEST_P(Chase, TheLastRecordAndPastTheEnd) {
    folder_.write_path(0, encode_path(test_path(0, 2400)));
    folder_.write_path(1, encode_path(test_path(1, 2400)));
    folder_.write_path(13, encode_path(test_path(13, 2400)));
    command(kChaseStart);
    const auto v = vehicles_in_slot_order();
    // Position 2399 is the last record, with none after it to blend with. It must still count as
    // moving; the stopped state begins only beyond it.
    world_->set_time_step(step_for(2399.0f));
    update();
    update();
    expect_placed(v[0], expected_placement(test_record(0, 2399), false), true);
    expect_placed(v[1], expected_placement(test_record(1, 2399), false), true);
    expect_placed(v[13], expected_placement(test_record(13, 2399), false), true);

    // Adds about 0.0006 to the position, small but enough to change the float at 2399.
    world_->set_time_step(0.001f);
    update();  // just past the end: the stopped state
    Placement stopped = expected_placement(test_record(0, 2399), true);
    // The lift belongs to the stopped slot 0 alone and is added to the record's z: 7.0 becomes
    // 7.2. If it were added to the vehicle's current z, the next update would give 7.4.
    stopped.position[2] += 0.2f;
    expect_placed(v[0], stopped, true);
    expect_placed(v[1], expected_placement(test_record(1, 2399), true), true);

    update();  // further past the end: the same state, slot 0 not raised again
    expect_placed(v[0], stopped, true);
    expect_placed(v[1], expected_placement(test_record(1, 2399), true), true);
}

// A step that is not a number or is negative holds every vehicle at its
// first record (an infinite one at its last), and the playback goes on.
TEST_P(Chase, StrangeTimeSteps) {
    folder_.write_path(0, encode_path(test_path(0, 2400)));
    folder_.write_path(1, encode_path(test_path(1, 2400)));
    struct Case {
        float step;
        int record;
        bool stopped;
    } cases[] = {
        {std::numeric_limits<float>::quiet_NaN(), 0, false},
        {-1.0f, 0, false},
        {-std::numeric_limits<float>::infinity(), 0, false},
        {std::numeric_limits<float>::infinity(), 2399, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        // Each round starts a new chase, so the calls of the round before have to go, or
        // vehicles_in_slot_order() would return the old vehicles first.
        host_->clear_calls();
        command(kChaseStart);  // the clock starts again at 0
        const auto v = vehicles_in_slot_order();
        world_->set_time_step(c.step);
        update();
        host_->clear_calls();
        update();
        update();
        Placement e0 = expected_placement(test_record(0, c.record), c.stopped);
        if (c.stopped) e0.position[2] += 0.2f;
        expect_placed(v[0], e0, true);
        expect_placed(v[1], expected_placement(test_record(1, c.record), c.stopped), true);
        // Two vehicles with paths times two updates. The count shows that neither update was
        // skipped because of the odd step.
        EXPECT_EQ(host_->calls_to(0x4BAEE0).size(), 4u);
    }
    command(kChaseStop);
}

TEST_P(Chase, WithoutMemoryForPathsNothingMoves) {
    folder_.write_path(0, encode_path(test_path(0, 2400)));
    // 67200 bytes are 2400 records of 28 bytes, the buffer of one path. The vehicles must still be
    // created and stay where the table put them.
    p().refuse_heap_allocations_of(67200);
    command(kChaseStart);
    const auto v = vehicles_in_slot_order();
    ASSERT_EQ(v.size(), 14u);
    world_->set_time_step(10.0f);
    host_->clear_calls();
    update();
    update();
    EXPECT_TRUE(host_->calls_to(0x4DF8F0).empty());
    EXPECT_EQ(f32(v[0], 0x34), kTable[0].x);
}

TEST_P(Chase, VehiclePassOnlyWhileRunning) {
    vehicle_pass();
    command(kChaseStart);
    vehicle_pass();
    EXPECT_TRUE(world_->runs().empty()) << "started, not running";
    // One update is enough: it moves nothing yet, but it switches the chase to running, and the
    // pass depends on that state.
    update();
    vehicle_pass();
    EXPECT_EQ(world_->runs().size(), 14u);
    command(kChaseStop);
    // The list of runs grows until it is cleared, so without this the 14 earlier runs would still
    // be in it.
    world_->clear_runs();
    vehicle_pass();
    EXPECT_TRUE(world_->runs().empty());
}

TEST_P(Chase, RemovalEndAndRestartLeaveNothingBehind) {
    for (int s = 0; s < 14; ++s) folder_.write_path(s, encode_path(test_path(s, 40)));
    const auto blocks_before = p().heap_blocks();
    command(kChaseStop);  // idle: nothing
    EXPECT_TRUE(host_->calls_to(0x4DB310).empty());

    command(kChaseStart);
    const auto first = vehicles_in_slot_order();
    command(kChaseRemoval, {emu::ScriptArg::i32(5)});
    ASSERT_EQ(world_->destroyed(), std::vector<std::uint32_t>{first[5]});
    EXPECT_EQ(host_->calls_to(0x4DB310).back().args[0], first[5]);
    // Slot 5 is already empty and the others are out of range. 256 has a low byte of 0, so a check
    // on the low byte alone would remove slot 0.
    for (std::int32_t slot : {5, 14, -1, 256}) command(kChaseRemoval, {emu::ScriptArg::i32(slot)});
    EXPECT_EQ(world_->destroyed().size(), 1u);

    update();
    host_->clear_calls();
    update();  // slot 5 keeps its path, but it has no vehicle to move
    const auto moved = host_->calls_to(0x4BAEE0);
    ASSERT_EQ(moved.size(), 13u);
    for (const emu::RoutineCall& call : moved) EXPECT_NE(call.ecx, first[5]);
    command(kChaseStart);  // while running: the running chase ends first
    // The one removed by hand and the 13 left when the second start ended the first chase. Its own
    // 14 are then in the pool.
    EXPECT_EQ(world_->destroyed().size(), 14u);
    EXPECT_EQ(world_->vehicles_in_pool(), 14u);
    command(kChaseStop);
    EXPECT_EQ(world_->vehicles_in_pool(), 0u);
    EXPECT_EQ(p().heap_blocks(), blocks_before);
}

// The game removes chase vehicles on its own between frames (wrecked and
// cleared away, or deleted by a mission script), and a vehicle of its own
// takes one of the freed pool slots at once. Neither the gone vehicles nor
// the newcomer in the old one's slot get a host call or a write.
TEST_P(Chase, VehiclesTheGameRemovedAreLeftAlone) {
    using emu::EntityKind;
    for (int s = 0; s < 14; ++s) folder_.write_path(s, encode_path(test_path(s, 40)));
    const auto blocks_before = p().heap_blocks();
    command(kChaseStart);
    const auto v = vehicles_in_slot_order();
    ASSERT_EQ(v.size(), 14u);
    world_->set_time_step(1.0f);
    update();
    update();
    ASSERT_EQ(host_->calls_to(0x4BAEE0).size(), 14u);

    const std::vector<int> gone_slots{2, 7, 9};
    // Takes the vehicle out of the pool without a chase command, so the playback isn't told and
    // has to find out from the handle.
    for (int s : gone_slots) ASSERT_TRUE(host_->remove_entity(EntityKind::Vehicle, host_->handle_of(EntityKind::Vehicle, v[s])));
    const std::uint32_t newcomer_handle = host_->add_entity(EntityKind::Vehicle, 1.0f, 2.0f, 3.0f);
    const std::uint32_t newcomer = host_->entity(EntityKind::Vehicle, newcomer_handle);
    // The same address now belongs to another vehicle. A chase that kept only pointers would go on
    // moving it; the old handle is what no longer matches.
    ASSERT_EQ(newcomer, v[2]) << "the newcomer has slot 2's vehicle's pool slot";
    const auto newcomer_bytes = p().read(newcomer, 0x600);

    // No host call on a gone vehicle or the newcomer (nor on their matrices).
    auto expect_no_call_on_gone = [&](const char* when) {
        for (const emu::RoutineCall& call : host_->calls())
            for (int s : gone_slots)
                EXPECT_TRUE(call.ecx != v[s] && call.ecx != v[s] + 4 && (call.args.empty() || call.args[0] != v[s]))
                    << when << ": " << call.name << " on slot " << s << "'s vehicle";
    };
    host_->clear_calls();
    update();
    expect_no_call_on_gone("update");
    EXPECT_EQ(host_->calls_to(0x4BAEE0).size(), 11u);
    world_->clear_runs();
    vehicle_pass();
    EXPECT_EQ(world_->runs().size(), 11u);
    for (int s : gone_slots)
        EXPECT_EQ(std::count(world_->runs().begin(), world_->runs().end(), v[s]), 0) << "vehicle pass ran slot " << s;

    host_->clear_calls();
    // Slot 7's vehicle is just gone, while slot 2's address is in use again. Slot 9 is left for
    // the stop to meet.
    for (int s : {7, 2}) command(kChaseRemoval, {emu::ScriptArg::i32(s)});
    expect_no_call_on_gone("removal");
    EXPECT_TRUE(world_->destroyed().empty());

    host_->clear_calls();
    command(kChaseStop);
    expect_no_call_on_gone("chase stop");
    EXPECT_EQ(world_->destroyed().size(), 11u);
    EXPECT_EQ(p().read(newcomer, 0x600), newcomer_bytes) << "the newcomer is untouched";
    EXPECT_TRUE(host_->is_alive(EntityKind::Vehicle, newcomer_handle));
    EXPECT_EQ(world_->vehicles_in_pool(), 1u) << "only the newcomer is left";
    EXPECT_EQ(p().heap_blocks(), blocks_before) << "no path buffer left";
}

// The chase's vehicles among the game's own, in the pool's gaps and after
// them: each is told apart by its handle, and the game's are left alone.
TEST_P(Chase, VehiclesAmongTheGamesOwn) {
    using emu::EntityKind;
    std::vector<std::uint32_t> own;
    for (int n = 0; n < 5; ++n) own.push_back(host_->add_entity(EntityKind::Vehicle, 7.0f, 8.0f, 9.0f));
    // The address is read while the vehicle still exists, because its handle finds nothing after
    // the removal below.
    const std::uint32_t first_gap = host_->entity(EntityKind::Vehicle, own[1]);
    for (int n : {1, 3}) ASSERT_TRUE(host_->remove_entity(EntityKind::Vehicle, own[n]));
    const std::vector<std::uint32_t> kept{own[0], own[2], own[4]};
    for (int s = 0; s < 14; ++s) folder_.write_path(s, encode_path(test_path(s, 40)));
    command(kChaseStart);
    const auto v = vehicles_in_slot_order();
    ASSERT_EQ(v.size(), 14u);
    EXPECT_EQ(v[0], first_gap);
    world_->set_time_step(1.0f);
    update();
    host_->clear_calls();
    update();
    std::vector<std::uint32_t> moved;
    for (const emu::RoutineCall& call : host_->calls_to(0x4BAEE0)) moved.push_back(call.ecx);
    EXPECT_EQ(moved, v);
    command(kChaseStop);
    EXPECT_EQ(world_->destroyed(), v);
    for (std::uint32_t handle : kept) {
        EXPECT_TRUE(host_->is_alive(EntityKind::Vehicle, handle));
        EXPECT_EQ(f32(host_->entity(EntityKind::Vehicle, handle), 0x34), 7.0f);
    }
    EXPECT_EQ(world_->vehicles_in_pool(), 3u);
}

// A new chase vehicle's handle comes from the pool object's layout as the
// chase reads it; the pool's own look-up must give that very vehicle back.
// Where it does not, the vehicle is taken out of the world again at once,
// with one debug line, and the other thirteen play as ever. The pool is
// empty at the chase start, so chase slot s takes pool slot s.
struct UnconfirmedCase {
    const char* name;
    // Arranges that chase slot 3's vehicle cannot be confirmed.
    void (*arrange)(emu::Process&, emu::StandInHost&, ChaseWorld&);
};

std::uint32_t look_up_as_the_pool(emu::StandInHost& host, std::uint32_t handle) {
    return host.entity(emu::EntityKind::Vehicle, handle);
}

// The first look-up of pool slot 3 (the one that confirms chase slot 3's
// vehicle) answers `wrong`; every other look-up as the pool does. (Pool
// slot 3, freed again, goes to the next vehicle, which is confirmed.)
void answer_first_look_up_of_slot_3(emu::Process& p, emu::StandInHost& host,
                                    std::function<std::uint32_t(emu::StandInHost&)> wrong) {
    // Shared because the routine outlives this function, and copies of the lambda must see the
    // same flag.
    auto answered = std::make_shared<bool>(false);
    p.set_host_routine(0x451C70, {"vehicle look-up", emu::Convention::Thiscall, 1, [&host, wrong, answered](emu::CallContext& c) {
                                      // The pool slot is the handle without its low byte: handles
                                      // 0x300 to 0x3FF all mean slot 3.
                                      if ((c.arg(0) >> 8) != 3 || *answered) return look_up_as_the_pool(host, c.arg(0));
                                      *answered = true;
                                      return wrong(host);
                                  }});
}

const UnconfirmedCase kUnconfirmedCases[] = {
    {"LookUpFindsNothing",
     [](emu::Process& p, emu::StandInHost& host, ChaseWorld&) {
         answer_first_look_up_of_slot_3(p, host, [](emu::StandInHost&) { return 0u; });
     }},
    {"LookUpFindsAnotherVehicle",
     [](emu::Process& p, emu::StandInHost& host, ChaseWorld&) {
         answer_first_look_up_of_slot_3(p, host, [](emu::StandInHost& h) {
             // Index 2 is the third vehicle added to the world. The wrong answer is thus a live
             // chase vehicle, so a test for a null result alone wouldn't catch it.
             return h.calls_to(0x4DB3F0).at(2).args[0];  // chase slot 2's vehicle
         });
     }},
    {"MemoryOutsideThePool",
     [](emu::Process& p, emu::StandInHost& host, ChaseWorld& world) {
         // Allocated before the test counts the heap blocks, so this block is part of the starting
         // number.
         const std::uint32_t outside = p.heap_alloc(0x600);
         world.admit_outside_vehicle(outside);
         auto requests = std::make_shared<int>(0);
         p.set_host_routine(0x5BAB20, {"vehicle memory", emu::Convention::Cdecl, 0, [&p, &host, outside, requests](emu::CallContext&) {
                                           // The requests come in slot order, so the fourth one is
                                           // for chase slot 3. The others get pool vehicles as
                                           // usual.
                                           if ((*requests)++ == 3) return outside;
                                           const std::uint32_t v = host.entity(emu::EntityKind::Vehicle, host.add_entity(emu::EntityKind::Vehicle));
                                           p.write(v, std::vector<std::uint8_t>(0x600, 0));
                                           return v;
                                       }});
     }},
};

TEST_P(Chase, AVehicleThePoolDoesNotGiveBackIsRemovedAtOnce) {
    for (int s = 0; s < 14; ++s) folder_.write_path(s, encode_path(test_path(s, 40)));
    for (const UnconfirmedCase& c : kUnconfirmedCases) {
        SCOPED_TRACE(c.name);
        // Every case replaces host routines, so each one gets a new process and host. The folder
        // isn't reset, and the path files written once above serve all cases.
        world_.reset();
        host_.reset();
        sg_.reset();
        SetUp();
        c.arrange(p(), *host_, *world_);
        const auto blocks_before = p().heap_blocks();
        // Only lines written after this point are compared, so anything written during the set-up
        // doesn't count.
        const std::size_t lines_before = p().debug_lines().size();

        command(kChaseStart);
        const auto v = vehicles_in_slot_order();
        ASSERT_EQ(v.size(), 14u);
        EXPECT_EQ(world_->destroyed(), std::vector<std::uint32_t>{v[3]}) << "taken out of the world at once";
        const auto removals = host_->calls_to(0x4DB310);
        ASSERT_EQ(removals.size(), 1u);
        EXPECT_EQ(removals[0].args[0], v[3]);
        EXPECT_EQ(std::vector<std::string>(p().debug_lines().begin() + static_cast<std::ptrdiff_t>(lines_before),
                                           p().debug_lines().end()),
                  std::vector<std::string>{"Soundgate: chase vehicle 3 removed again: the game's vehicle pool does "
                                           "not give it back by its handle."});

        world_->set_time_step(1.0f);
        update();
        host_->clear_calls();
        update();
        std::vector<std::uint32_t> moved, expected;
        for (const emu::RoutineCall& call : host_->calls_to(0x4BAEE0)) moved.push_back(call.ecx);
        for (int s = 0; s < 14; ++s)
            if (s != 3) expected.push_back(v[static_cast<std::size_t>(s)]);
        EXPECT_EQ(moved, expected);
        world_->clear_runs();
        vehicle_pass();
        EXPECT_EQ(world_->runs(), expected);

        command(kChaseStop);
        std::vector<std::uint32_t> destroyed = world_->destroyed(), all = v;
        // Sorted because v[3] was destroyed at the start, ahead of the others. Slot 4 can get the
        // pool slot that slot 3 gave back, and then one address stands twice in both lists.
        std::sort(destroyed.begin(), destroyed.end());
        std::sort(all.begin(), all.end());
        EXPECT_EQ(destroyed, all) << "each chase vehicle destroyed once";
        EXPECT_EQ(world_->vehicles_in_pool(), 0u);
        EXPECT_EQ(p().heap_blocks(), blocks_before) << "no path buffer left";
    }
}

TEST_P(Chase, ScriptStartForgetsTheChase) {
    for (int s = 0; s < 14; ++s) folder_.write_path(s, encode_path(test_path(s, 40)));
    const auto blocks_before = p().heap_blocks();
    command(kChaseStart);
    update();
    const auto vehicles = vehicles_in_slot_order();

    // Set up by hand because call_site() expects an unchanged stack, while this site leaves one
    // more word on it. Carry and sign are set this time, and zero and overflow are clear.
    emu::Process::SiteRun run;
    run.start = sg_->at(0x4A4F45);
    run.stop_at = {sg_->at(0x4A4F4A)};
    run.registers = {0xEAEAEAEA, 0x0C0C0C0C, 0x0D0D0D0D, 0x0B0B0B0B, 0, 0x0BB00BB0, 0x05050505, 0x0D1D1D1D, 0,
                     0x202 | 0x001 | 0x080};
    run.stack = std::vector<std::uint32_t>(8, 0x5A5A5A5A);
    run.fpu = {2.5};
    const emu::RunResult r = p().run_site(run);
    ASSERT_EQ(r.status, emu::RunStatus::Stopped) << r.describe();
    // The word on top is the address of the text, and it must lie inside the module. The eight
    // marked words follow one place further down. eax isn't compared here.
    EXPECT_EQ(p().read_string(r.stack[0]), "Start script");
    EXPECT_TRUE(sg_->inside(r.stack[0]));
    EXPECT_EQ(std::vector<std::uint32_t>(r.stack.begin() + 1, r.stack.begin() + 9), std::vector<std::uint32_t>(8, 0x5A5A5A5A));
    EXPECT_EQ(r.registers.esp, p().stack_top() - 4 * 9);
    EXPECT_EQ(r.registers.ecx, 0x0C0C0C0Cu);
    EXPECT_EQ(r.registers.edx, 0x0D0D0D0Du);
    EXPECT_EQ(r.registers.ebx, 0x0B0B0B0Bu);
    EXPECT_EQ(r.registers.ebp, 0x0BB00BB0u);
    EXPECT_EQ(r.registers.esi, 0x05050505u);
    EXPECT_EQ(r.registers.edi, 0x0D1D1D1Du);
    EXPECT_EQ(r.registers.eflags & 0x8D5u, 0x081u);
    EXPECT_EQ(r.fpu, std::vector<double>{2.5});

    EXPECT_TRUE(world_->destroyed().empty()) << "the vehicles are the host's now";
    world_->clear_runs();
    vehicle_pass();
    EXPECT_TRUE(world_->runs().empty());
    // The chase has forgotten its vehicles, so a stop now destroys none of them, and their handles
    // must still be valid afterwards.
    command(kChaseStop);
    EXPECT_TRUE(world_->destroyed().empty());
    for (std::uint32_t v : vehicles) EXPECT_NE(host_->handle_of(emu::EntityKind::Vehicle, v), 0xFFFFFFFFu);
    EXPECT_EQ(p().heap_blocks(), blocks_before) << "the paths are freed";
}

// Runs each test once for both variants and puts the variant's name into the test name.
INSTANTIATE_TEST_SUITE_P(Releases, Chase, ::testing::Values(Variant::US10, Variant::GER10),
                         [](const auto& info) { return std::string(standin::variant_name(info.param)); });

}  // namespace
}  // namespace soundgate::test
