// The six behaviour routines of the routine table, each called with one
// host vehicle as the hooks of group 5 call them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "streetflow/tests/emulated_harness.hpp"

namespace streetflow::test {
namespace {

using standin::Variant;

// One call that the routine under test made into the host. Because time_then is read during the
// call, comparing it proves the order of steps: a passenger's "order" must still see 0xAAAA, while
// its "wait" must already see the new time.
struct HostCall {
    std::string routine;
    std::uint32_t object;
    std::vector<std::uint32_t> args;
    std::uint32_t time_then;  // the object's +0x550 when called
    bool operator==(const HostCall&) const = default;
};

// Fixture that builds one vehicle with a driver and seven passenger slots in emulated memory, runs
// a routine on it through call_routine and then reads the bytes it left. The host functions the
// routines call are replaced by recorders that fill calls_ and draws_, so tests can check both
// memory and calls. SetUp creates a state in which routines 1, 2, 3 and 5 find their conditions
// met; tests change single bytes from there.
class RoutineTest : public ::testing::TestWithParam<Variant> {
protected:
    RoutineTest() : sf_({.variant = GetParam()}) {
        emu::Process& p = sf_.process();
        // Returns the value the test put in random_, so the outcome of a draw is fixed, and counts
        // the draws.
        p.set_host_routine(0x6499F0, {"random", emu::Convention::Cdecl, 0, [this](emu::CallContext&) {
                                          ++draws_;
                                          return random_;
                                      }});
        // As a thiscall the object arrives in ecx and the two arguments on the stack; +0x550 is
        // read here, before the routine goes on and can change it.
        p.set_host_routine(0x521F10, {"order", emu::Convention::Thiscall, 2, [this](emu::CallContext& c) {
                                          calls_.push_back({"order", c.ecx(), {c.arg(0), c.arg(1)},
                                                            c.process().read_u32(c.ecx() + 0x550)});
                                          return 0u;
                                      }});
        p.set_host_routine(0x5226B0, {"wait", emu::Convention::Thiscall, 1, [this](emu::CallContext& c) {
                                          calls_.push_back(
                                              {"wait", c.ecx(), {c.arg(0)}, c.process().read_u32(c.ecx() + 0x550)});
                                          return 0u;
                                      }});
    }

    // Also called directly by a test that needs fresh objects for each case. It resets neither
    // calls_ nor draws_, so such a test must do that itself.
    void SetUp() override {
        ASSERT_TRUE(sf_.load().ok()) << sf_.load().error;
        emu::Process& p = sf_.process();
        p.write_u32(sf_.at(0x974B2C), 5000);  // host clock
        vehicle_ = p.heap_alloc(0x800);
        driver_ = p.heap_alloc(0x800);
        p.write_u32(vehicle_ + 0x1A8, driver_);
        // The value is 0x40 | 5. A routine that sets the mode must replace bits 3 to 7 and keep
        // the low three: 0x45 becomes 0x1D (0x18 | 5) or 0x25 (0x20 | 5), so a plain OR would
        // leave 0x40 behind and show up.
        p.write_u8(vehicle_ + 0x50, 0x45);   // mode bits 3..7 set, low bits 5
        p.write_u8(vehicle_ + 0x156, 1);
        // Marking sets bit 0x80 and keeps the others, so 0x11 must become 0x91.
        p.write_u8(driver_ + 0x150, 0x11);
        // Passengers: slot 0 visited, 1 empty, 2 of kind 16, 3 visited, 4 with byte +0x160 of 2,
        // 5 visited; slot 6 lies beyond the count.
        const std::uint32_t kinds[] = {1, 0, 16, 3, 4, 5, 6};
        for (std::uint32_t i = 0; i < 7; ++i) {
            // Slot 1 gets no object: passengers_[1] stays 0, and the vehicle's word for it is left
            // as allocated.
            if (i == 1) continue;
            passengers_[i] = p.heap_alloc(0x800);
            p.write_u32(passengers_[i] + 0x164, kinds[i]);
            p.write_u8(passengers_[i] + 0x160, i == 4 ? 2 : 1);
            p.write_u8(passengers_[i] + 0x150, 0x01);
            // A marker that no expected time equals, so an untouched passenger can be told from a
            // visited one.
            p.write_u32(passengers_[i] + 0x550, 0xAAAA);
            p.write_u32(vehicle_ + 0x1AC + 4 * i, passengers_[i]);
        }
        // Only slots 0 to 5 count. Slot 6 holds a valid passenger that would pass the other
        // conditions, so a loop running one too far would change it.
        p.write_u8(vehicle_ + 0x1D0, 6);
    }

    // Calls routine `i` with the vehicle as a caller of group 5 does; checks
    // that it keeps every register, the flags and the stack.
    void call_routine(std::uint32_t i) {
        emu::Process& p = sf_.process();
        const std::uint32_t back = sf_.at(0x5B9670);
        emu::Process::SiteRun run;
        run.start = sf_.routine(i);
        // Seven different values, so that a register restored from the wrong place is noticed as
        // well as one that is lost.
        run.registers.eax = 0x1A;
        run.registers.ecx = 0x2B;
        run.registers.edx = 0x3C;
        run.registers.ebx = 0x4D;
        run.registers.ebp = 0x5E;
        run.registers.esi = 0x6F;
        run.registers.edi = 0x70;
        run.registers.eflags = kTestFlags;
        // From the top: the return address, the vehicle as the only argument, and a filler word
        // above it.
        run.stack = {back, vehicle_, 0x77777777};
        run.stop_at = {back};
        const emu::RunResult r = p.run_site(run);
        // A fatal assertion here leaves only this helper; the calling test goes on with its own
        // expectations.
        ASSERT_TRUE(r.ok()) << r.describe();
        ASSERT_EQ(r.stop_address, back);
        const emu::Registers& out = r.registers;
        EXPECT_EQ(out.eax, 0x1Au);
        EXPECT_EQ(out.ecx, 0x2Bu);
        EXPECT_EQ(out.edx, 0x3Cu);
        EXPECT_EQ(out.ebx, 0x4Du);
        EXPECT_EQ(out.ebp, 0x5Eu);
        EXPECT_EQ(out.esi, 0x6Fu);
        EXPECT_EQ(out.edi, 0x70u);
        // The mask 0x8D5 selects the six arithmetic flags: carry, parity, auxiliary carry, zero,
        // sign and overflow.
        EXPECT_EQ(out.eflags & 0x8D5, kTestFlags & 0x8D5);
        // Three words (12 bytes) were on the stack and the return takes 4, so the caller still has
        // to remove the argument.
        EXPECT_EQ(out.esp, p.stack_top() - 12 + 4);  // the return address taken, the argument left
        EXPECT_EQ(r.stack[0], vehicle_);
        // Values left on the x87 stack would build up over calls and in the end overflow it in
        // host code.
        EXPECT_EQ(fpu_depth(p), 0u);
    }

    std::uint8_t u8(std::uint32_t a) { return sf_.process().read_u8(a); }
    std::uint32_t u32(std::uint32_t a) { return sf_.process().read_u32(a); }

    void expect_passenger_pass(bool with_orders) {
        // Visited: slots 0, 3 and 5, as the first, second and third.
        const std::uint32_t visited[] = {passengers_[0], passengers_[3], passengers_[5]};
        for (std::uint32_t k = 0; k < 3; ++k) {
            EXPECT_EQ(u8(visited[k] + 0x150), 0x81) << k;
            // The delay counts visited passengers, not slots: slots 0, 3 and 5 get 5200, 5400 and
            // 5600, although slot 3 is the fourth seat.
            EXPECT_EQ(u32(visited[k] + 0x550), 5000 + 200 * (k + 1)) << k;
        }
        for (std::uint32_t skipped : {2u, 4u, 6u}) {
            EXPECT_EQ(u8(passengers_[skipped] + 0x150), 0x01) << skipped;
            EXPECT_EQ(u32(passengers_[skipped] + 0x550), 0xAAAAu) << skipped;
        }
        if (!with_orders) return;
        // The driver comes before the passengers. Its +0x550 is still 0 at "wait", so unlike a
        // passenger it gets no new time between its two calls.
        std::vector<HostCall> expected = {{"order", driver_, {0x10, vehicle_}, 0},
                                          {"wait", driver_, {0x78}, 0}};
        for (std::uint32_t k = 0; k < 3; ++k) {
            expected.push_back({"order", visited[k], {0x10, vehicle_}, 0xAAAA});
            expected.push_back({"wait", visited[k], {0x78}, 5000 + 200 * (k + 1)});
        }
        // Not fatal, so that after a wrong count the calls both lists share are still compared and
        // the first difference is named.
        EXPECT_EQ(calls_.size(), expected.size());
        for (std::size_t n = 0; n < calls_.size() && n < expected.size(); ++n)
            EXPECT_TRUE(calls_[n] == expected[n]) << "call " << n << ": " << calls_[n].routine;
    }

    // Compares the full 0x800 bytes of vehicle and driver with copies taken before the call.
    // Passengers are not covered; a caller that cares checks them itself.
    void expect_nothing_changed(const std::vector<std::uint8_t>& vehicle_before,
                                const std::vector<std::uint8_t>& driver_before) {
        EXPECT_EQ(sf_.process().read(vehicle_, 0x800), vehicle_before);
        EXPECT_EQ(sf_.process().read(driver_, 0x800), driver_before);
        EXPECT_TRUE(calls_.empty());
        EXPECT_EQ(draws_, 0);
    }

    Streetflow sf_;
    std::uint32_t vehicle_ = 0, driver_ = 0;
    std::uint32_t passengers_[7] = {};
    std::vector<HostCall> calls_;
    std::uint32_t random_ = 0;
    int draws_ = 0;
};

TEST_P(RoutineTest, Routine0DoesNothing) {
    const auto v = sf_.process().read(vehicle_, 0x800), d = sf_.process().read(driver_, 0x800);
    call_routine(0);
    expect_nothing_changed(v, d);
}

// Routine 1 clears the trigger byte +0x156, so a second call would find its condition gone. It
// makes the passenger pass without any host call.
TEST_P(RoutineTest, Routine1FleesWithThePassengers) {
    call_routine(1);
    EXPECT_EQ(u8(vehicle_ + 0x50), 0x18 | 5);
    EXPECT_EQ(u8(driver_ + 0x150), 0x91);
    EXPECT_EQ(u8(vehicle_ + 0x156), 0);
    expect_passenger_pass(false);
    EXPECT_TRUE(calls_.empty());
}

// Unlike routine 1, this one leaves the trigger at 1 and gives orders: two calls for the driver
// and two for each of three passengers, eight in all.
TEST_P(RoutineTest, Routine2OrdersTheDriverAndThePassengers) {
    call_routine(2);
    EXPECT_EQ(u8(vehicle_ + 0x50), 0x20 | 5);
    EXPECT_EQ(u8(driver_ + 0x150), 0x91);
    EXPECT_EQ(u8(vehicle_ + 0x156), 1);
    expect_passenger_pass(true);
}

// With the trigger at 0, which stops routines 1 and 3, routine 5 still acts. It joins the mode of
// routine 1 to the orders of routine 2.
TEST_P(RoutineTest, Routine5WhateverTheTrigger) {
    sf_.process().write_u8(vehicle_ + 0x156, 0);
    call_routine(5);
    EXPECT_EQ(u8(vehicle_ + 0x50), 0x18 | 5);
    EXPECT_EQ(u8(driver_ + 0x150), 0x91);
    expect_passenger_pass(true);
}

TEST_P(RoutineTest, RoutinesOneTwoAndFiveNeedTheirConditions) {
    // Each case breaks a single condition of the state from SetUp, so it alone must stop the
    // routine. Routines 3 and 4 have cases here too.
    struct Case {
        std::uint32_t routine;
        std::function<void(emu::Process&, std::uint32_t vehicle, std::uint32_t driver)> spoil;
    };
    const Case cases[] = {
        {1, [](emu::Process& p, std::uint32_t v, std::uint32_t) { p.write_u8(v + 0x156, 0); }},
        {1, [](emu::Process& p, std::uint32_t v, std::uint32_t) { p.write_u32(v + 0x1A8, 0); }},
        {1, [](emu::Process& p, std::uint32_t, std::uint32_t d) { p.write_u8(d + 0x160, 2); }},
        {2, [](emu::Process& p, std::uint32_t v, std::uint32_t) { p.write_u8(v + 0x156, 2); }},
        {2, [](emu::Process& p, std::uint32_t, std::uint32_t d) { p.write_u8(d + 0x160, 2); }},
        {3, [](emu::Process& p, std::uint32_t, std::uint32_t d) { p.write_u32(d + 0x164, 16); }},
        {3, [](emu::Process& p, std::uint32_t v, std::uint32_t) { p.write_u8(v + 0x156, 0); }},
        {4, [](emu::Process& p, std::uint32_t v, std::uint32_t) { p.write_u32(v + 0x1A8, 0); }},
        {5, [](emu::Process& p, std::uint32_t v, std::uint32_t) { p.write_u32(v + 0x1A8, 0); }},
        {5, [](emu::Process& p, std::uint32_t, std::uint32_t d) { p.write_u8(d + 0x160, 2); }},
    };
    for (const Case& c : cases) {
        SetUp();
        calls_.clear();
        draws_ = 0;
        c.spoil(sf_.process(), vehicle_, driver_);
        // Taken after spoil, so the deliberate change is not counted as the routine's.
        const auto v = sf_.process().read(vehicle_, 0x800), d = sf_.process().read(driver_, 0x800);
        call_routine(c.routine);
        expect_nothing_changed(v, d);
        // Slot 0 would be the first one visited, so its time shows whether a passenger pass began.
        EXPECT_EQ(u32(passengers_[0] + 0x550), 0xAAAAu) << c.routine;
    }
}

// A passenger count of 255 from host data: the pass stops after the eighth
// slot (+0x1C8); the words behind it, whatever they hold, are not taken for
// passengers.
TEST_P(RoutineTest, PassengerCountAboveTheSeatsStopsAtTheEighthSlot) {
    emu::Process& p = sf_.process();
    const std::uint32_t seventh = p.heap_alloc(0x800), eighth = p.heap_alloc(0x800);
    for (const std::uint32_t passenger : {seventh, eighth}) {
        p.write_u32(passenger + 0x164, 1);
        p.write_u8(passenger + 0x160, 1);
        p.write_u8(passenger + 0x150, 0x01);
    }
    p.write_u32(vehicle_ + 0x1AC + 4 * 6, seventh);
    p.write_u32(vehicle_ + 0x1AC + 4 * 7, eighth);
    p.write_u32(vehicle_ + 0x1CC, 0xDEAD0000);  // not a slot: would fault if followed
    // Starts at 0x1D4 to spare the count at 0x1D0. With a count of 255 the last slot word would be
    // at 0x1AC + 4 * 254 = 0x5A4, well inside the filled range.
    for (std::uint32_t word = 0x1D4; word < 0x800; word += 4) p.write_u32(vehicle_ + word, 0xDEAD0000 + word);
    p.write_u8(vehicle_ + 0x1D0, 255);
    call_routine(1);
    // Slots 0, 3, 5, 6 and 7: the first to fifth visited.
    EXPECT_EQ(u32(passengers_[5] + 0x550), 5000u + 200 * 3);
    EXPECT_EQ(u32(seventh + 0x550), 5000u + 200 * 4);
    EXPECT_EQ(u8(seventh + 0x150), 0x81);
    EXPECT_EQ(u32(eighth + 0x550), 5000u + 200 * 5);
    EXPECT_EQ(u8(eighth + 0x150), 0x81);
}

TEST_P(RoutineTest, Routine3ScalesAndChoosesTheState) {
    emu::Process& p = sf_.process();
    const std::uint32_t handling = p.heap_alloc(0x100);
    p.write_u32(vehicle_ + 0x120, handling);
    p.write_f32(handling + 4, 50.0f);
    // The factor that turns the drawn number into r: 30000 * 0.001 = 30.
    p.write_f32(sf_.at(0x69C68C), 0.001f);
    struct Case {
        std::uint32_t class_number;  // D's 32-bit value at +0x3D4
        std::uint8_t byte_160;
        float c20;                   // the cap of L
        std::uint32_t random;
        std::uint8_t expected_160, expected_state;
    };
    // C+0x0C 1.5, C+0x10 10, C+0x1C 0.5: L = min((50 - 10) * 0.5 + 0.5, C+0x20) = min(20.5, C+0x20)
    const Case cases[] = {
        {6, 20, 100.0f, 30000, 30, 2},             // r = 30 > 20.5
        {6, 20, 100.0f, 10000, 30, 3},             // r = 10
        {6, 0xF6, 100.0f, 0x8000 | 20000, 0xF1, 3},  // -10 * 1.5 = -15; r = 20 (masked)
        {6, 20, 5.0f, 10000, 30, 2},               // L = 5: r = 10 > 5
        {1000, 20, 100.0f, 30000, 30, 2},          // class 1000 is taken as 22
    };
    for (const Case& c : cases) {
        // Record 22 is filled as well because the last case, class 1000, reads it.
        for (std::uint32_t n : {6u, 22u}) {
            p.write_f32(sf_.class_record(n) + 0x0C, 1.5f);
            p.write_f32(sf_.class_record(n) + 0x10, 10.0f);
            p.write_f32(sf_.class_record(n) + 0x1C, 0.5f);
            p.write_f32(sf_.class_record(n) + 0x20, c.c20);
        }
        p.write_u32(driver_ + 0x3D4, c.class_number);
        p.write_u8(vehicle_ + 0x160, c.byte_160);
        // Cleared so that the state of the case before cannot pass for this one's. The trigger is
        // not set again: routine 3 has to leave it nonzero for the next case to act.
        p.write_u8(vehicle_ + 0x155, 0);
        random_ = c.random;
        draws_ = 0;
        call_routine(3);
        EXPECT_EQ(u8(vehicle_ + 0x160), c.expected_160) << c.random;
        EXPECT_EQ(u8(vehicle_ + 0x155), c.expected_state) << c.random << " " << c.c20;
        EXPECT_EQ(draws_, 1);
    }
    EXPECT_TRUE(calls_.empty());
}

TEST_P(RoutineTest, Routine4SetsSpeedAndState) {
    emu::Process& p = sf_.process();
    const std::uint32_t handling = p.heap_alloc(0x100);
    p.write_u32(vehicle_ + 0x120, handling);
    p.write_f32(handling + 0x88, 1000.0f);
    p.write_f32(sf_.at(0x69283C), 0.02f);
    p.write_f32(sf_.class_record(8) + 0x14, 2.0f);
    p.write_u32(driver_ + 0x3D4, 8);
    p.write_u8(vehicle_ + 0x157, 9);
    call_routine(4);
    // The float 0.02f lies slightly below 0.02, so the extended product is about 39.999999 and
    // truncates to 39. Rounding the product to float first would give 40.
    const auto expected = static_cast<int>(2.0L * 0.02f * 1000.0L);
    EXPECT_EQ(u8(vehicle_ + 0x160), expected);
    // A trigger of 2 is also the value with which routine 2 does nothing.
    EXPECT_EQ(u8(vehicle_ + 0x156), 2);
    EXPECT_EQ(u8(vehicle_ + 0x50), 0x18 | 5);
    EXPECT_EQ(u8(vehicle_ + 0x157), 0);
    EXPECT_EQ(u8(vehicle_ + 0x155), 2);
    EXPECT_EQ(u8(driver_ + 0x150), 0x11);  // the driver is not marked
    EXPECT_TRUE(calls_.empty());
}

// Runs each test once per variant, with the variant's name as suffix in the test's name.
INSTANTIATE_TEST_SUITE_P(Releases, RoutineTest, ::testing::Values(Variant::US10, Variant::AUS10),
                         [](const auto& info) { return std::string(standin::variant_name(info.param)); });

}  // namespace
}  // namespace streetflow::test
