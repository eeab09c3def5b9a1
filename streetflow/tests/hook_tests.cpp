// Every hook of the shipped streetflow.asi, run from its host site with
// prepared registers, stack, x87 values and host objects, until it reaches
// one of its return points.
#include <gtest/gtest.h>
#include <unicorn/unicorn.h>

#include <cstring>
#include <deque>
#include <initializer_list>
#include <vector>

#include "streetflow/tests/emulated_harness.hpp"

namespace streetflow::test {
namespace {

using standin::Variant;

// Seeds host objects, records and registers, runs the emulated host from a hook site, and compares
// what the hook leaves behind. Test bodies call HookTest::run with base-layout site and stop
// addresses, which it translates, so one body serves both releases. That call also records the
// entry ESP and stack words in the fixture, and the two expect_..._kept helpers compare against
// them, so they only make sense after the run they check. Random draws come from the fixture's
// queue, and other host calls are replaced by lambdas that log their arguments.
enum Reg { EAX, ECX, EDX, EBX, ESP, EBP, ESI, EDI };

// Lets expect_registers_kept walk the registers in a loop and name them in its exception list. The
// final return is reached only by a value outside the enum.
std::uint32_t get(const emu::Registers& r, Reg reg) {
    switch (reg) {
        case EAX: return r.eax;
        case ECX: return r.ecx;
        case EDX: return r.edx;
        case EBX: return r.ebx;
        case ESP: return r.esp;
        case EBP: return r.ebp;
        case ESI: return r.esi;
        case EDI: return r.edi;
    }
    return 0;
}

class HookTest : public ::testing::TestWithParam<Variant> {
protected:
    // Installs the random routine before SetUp loads the DLL. The call is counted even when the
    // queue is empty and 0 is returned, so a test can tell an unexpected draw from none. Both
    // returns must keep the same unsigned type, since the lambda's return type is deduced from
    // them.
    HookTest() : sf_({.variant = GetParam()}), prelude_(sf_.process()) {
        // The host's random numbers come from a queue the test fills.
        sf_.process().set_host_routine(0x6499F0, {"random", emu::Convention::Cdecl, 0, [this](emu::CallContext&) {
                                                      ++draws_;
                                                      if (random_.empty()) return 0u;
                                                      const std::uint32_t value = random_.front();
                                                      random_.pop_front();
                                                      return value;
                                                  }});
    }

    // A fatal failure here makes the framework skip the test body, so no hook is run in a host
    // where the DLL failed to load.
    void SetUp() override { ASSERT_TRUE(sf_.load().ok()) << sf_.load().error; }

    emu::Process& p() { return sf_.process(); }
    // Allocates a new block per call, so a case does not inherit bytes from an earlier one. The
    // size must stay above the highest offset used in the tests, 0x56B.
    std::uint32_t object() { return p().heap_alloc(0x800); }

    // Gives the registers distinct patterns, so a hook that clobbers one or mixes two up is
    // noticed. ESP is not set here, because run works it out from the stack it is given.
    static emu::Registers registers() {
        emu::Registers r;
        r.eax = 0xA0A0A0A0;
        r.ecx = 0xC1C1C1C1;
        r.edx = 0xD2D2D2D2;
        r.ebx = 0xB3B3B3B3;
        r.ebp = 0xE4E4E4E4;
        r.esi = 0x5E5E5E5E;
        r.edi = 0xD7D7D7D7;
        r.eflags = kTestFlags;
        return r;
    }

    // Runs from the site (base layout) with `fpu` pushed first, until one of
    // `stops` (base layout).
    emu::RunResult run(std::uint32_t site, const emu::Registers& in, std::vector<std::uint32_t> stack,
                       std::initializer_list<std::uint32_t> stops, const std::vector<float>& fpu = {}) {
        emu::Process::SiteRun r;
        // Execution starts in the prelude, which loads the x87 values and then goes on to the
        // translated site, so the hook finds them on the FPU stack.
        r.start = prelude_.entry(fpu, sf_.at(site));
        r.registers = in;
        // Fills a short stack up to 64 words with a recognisable pattern, so a stray write into
        // the unused part shows in expect_stack_kept. A test that passes one word, such as a call
        // argument, still gets a full frame.
        if (stack.size() < 64) stack.resize(64, 0x5A5A5A5A);
        r.stack = stack;
        for (std::uint32_t stop : stops) r.stop_at.push_back(sf_.at(stop));
        r.stack_words_reported = 64;
        // Must follow the padding, because ESP depends on the final word count: 64 words put it
        // 0x100 bytes below the stack top.
        start_esp_ = p().stack_top() - 4 * static_cast<std::uint32_t>(stack.size());
        stack_in_ = stack;
        emu::RunResult result = p().run_site(r);
        // EXPECT is used because the fatal ASSERT form cannot be used in a function that returns a
        // value. A failed run is therefore reported and the caller still goes on to its own
        // checks.
        EXPECT_TRUE(result.ok()) << result.describe();
        return result;
    }

    // All registers as they went in except `changed`; ESP as at the site.
    void expect_registers_kept(const emu::RunResult& result, const emu::Registers& in,
                               std::initializer_list<Reg> changed = {}) {
        // ESP is left out of the loop because the input registers do not carry the value run
        // chose. It is compared with start_esp_ below, so listing ESP in `changed` would not
        // excuse it.
        for (Reg reg : {EAX, ECX, EDX, EBX, EBP, ESI, EDI}) {
            if (std::find(changed.begin(), changed.end(), reg) != changed.end()) continue;
            EXPECT_EQ(get(result.registers, reg), get(in, reg)) << "register " << reg;
        }
        EXPECT_EQ(result.registers.esp, start_esp_);
    }

    // Stack words as they went in except those at the byte offsets `changed`.
    void expect_stack_kept(const emu::RunResult& result, std::initializer_list<std::uint32_t> changed = {}) {
        // Entries in `changed` are byte offsets from ESP and are compared with 4 * i, so they must
        // be multiples of 4. The loop ends at the shorter of the input and the reported stack.
        for (std::size_t i = 0; i < stack_in_.size() && i < result.stack.size(); ++i) {
            if (std::find(changed.begin(), changed.end(), 4 * i) != changed.end()) continue;
            EXPECT_EQ(result.stack[i], stack_in_[i]) << "stack word at +0x" << std::hex << 4 * i;
        }
    }

    std::uint32_t stop(const emu::RunResult& result) const { return result.stop_address; }

    // Must stay declared before prelude_, which is constructed from sf_.process(): members are
    // initialised in declaration order.
    Streetflow sf_;
    FpuPrelude prelude_;
    // Handed out front first. Tests assign a new queue for each case, which also drops a value the
    // previous case did not draw.
    std::deque<std::uint32_t> random_;
    // Counts calls to the random routine, including those made on an empty queue. It accumulates
    // over runs, so a test that checks it sets it to 0 first.
    int draws_ = 0;
    // Written by run and read by expect_registers_kept, so it describes the latest run only.
    std::uint32_t start_esp_ = 0;
    std::vector<std::uint32_t> stack_in_;
};

// Copies the bytes rather than converting the number, so a float can be planted in a stack word:
// 60.0f becomes 0x42700000.
std::uint32_t bits_of(float f) {
    std::uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}
float float_of(std::uint32_t b) {
    float f;
    std::memcpy(&f, &b, 4);
    return f;
}

// The direction and interrupt flags are outside the mask, so a test using it says nothing about
// them.
constexpr std::uint32_t kFlagsMask = 0x8D5;  // CF PF AF ZF SF OF

// ---- group 1

TEST_P(HookTest, Group1FloorOfTheCompareOperand) {
    struct Case {
        std::uint16_t word_24;
        float record_b_1c;
        float slot_60;
        float expected_60;
    };
    // Despite the test's name this is a replacement, not a maximum: with word 299 the slot's 80
    // drops to the record's 70. The record's value is used when the word is below 300 and the
    // value is not zero, and negative zero counts as zero. 0xFFFF must be read as unsigned, or it
    // would be -1 and fall below 300.
    const Case cases[] = {
        {200, 70.0f, 50.0f, 70.0f},   // below 300: the record's value
        {299, 70.0f, 80.0f, 70.0f},
        {300, 70.0f, 50.0f, 50.0f},   // not below 300
        {0xFFFF, 70.0f, 50.0f, 50.0f},
        {200, 0.0f, 50.0f, 50.0f},    // the record's value is 0
        {200, -0.0f, 50.0f, 50.0f},
    };
    for (const Case& c : cases) {
        p().write_f32(sf_.record_b() + 0x1C, c.record_b_1c);
        std::vector<std::uint32_t> stack(64, 0);
        // The upper half is filled so that a hook comparing the whole dword would see a number far
        // above 300 and fail the first two cases.
        stack[0x24 / 4] = 0xABCD0000u | c.word_24;
        stack[0x5C / 4] = bits_of(60.0f);
        stack[0x60 / 4] = bits_of(c.slot_60);
        const emu::Registers in = registers();
        // Stop after the host's fnstsw, to see the re-created compare.
        const emu::RunResult r = run(0x48C5DE, in, stack, {0x48C5E8});
        EXPECT_EQ(stop(r), sf_.at(0x48C5E8));
        EXPECT_EQ(float_of(r.stack[0x60 / 4]), c.expected_60) << c.word_24;
        expect_stack_kept(r, {0x60});
        const std::uint32_t status = r.registers.eax & 0xFFFF;
        // In the x87 status word bit 0x0100 is C0, set when the loaded value is the smaller, and
        // 0x4000 is C3, set on equality. A slot of 50 against 60 sets C0 and 70 sets neither. None
        // of the cases gives 60, so the equality check confirms that C3 stays clear.
        const bool below = status & 0x0100, equal = status & 0x4000;
        EXPECT_EQ(below, c.expected_60 < 60.0f);
        EXPECT_EQ(equal, c.expected_60 == 60.0f);
        // The status store writes AX alone. EAX has to be listed as changed below, so its upper
        // half is checked here.
        EXPECT_EQ(r.registers.eax >> 16, in.eax >> 16);
        expect_registers_kept(r, in, {EAX});
        EXPECT_EQ(fpu_depth(p()), 0u);  // loaded and popped again
    }
}

TEST_P(HookTest, Group1SecondCallAfterTheDisplacedOne) {
    std::vector<std::string> calls;
    std::uint32_t object_seen = 0;
    p().set_host_routine(0x4A6D80, {"update", emu::Convention::Cdecl, 0, [&](emu::CallContext& c) {
                                        calls.push_back("update");
                                        std::uint32_t clobber = 0x0BADC0DE;
                                        // Both stubs overwrite ECX, with different values. The
                                        // final value then shows whether the hook kept what the
                                        // first call left there while it used ECX to pass the
                                        // object to the second.
                                        uc_reg_write(c.process().engine(), UC_X86_REG_ECX, &clobber);
                                        return 77u;
                                    }});
    p().set_host_routine(0x5ABA10, {"refresh", emu::Convention::Thiscall, 0, [&](emu::CallContext& c) {
                                        calls.push_back("refresh");
                                        object_seen = c.ecx();
                                        std::uint32_t clobber = 0x12345678;
                                        uc_reg_write(c.process().engine(), UC_X86_REG_ECX, &clobber);
                                        return 5u;
                                    }});
    const emu::Registers in = registers();
    const emu::RunResult r = run(0x4A4B16, in, {}, {0x4A4B1B});
    EXPECT_EQ(stop(r), sf_.at(0x4A4B1B));
    EXPECT_EQ(calls, (std::vector<std::string>{"update", "refresh"}));
    EXPECT_EQ(object_seen, sf_.at(0x978E58));
    EXPECT_EQ(r.registers.ecx, 0x0BADC0DEu);  // as the displaced call left it
    // EAX is excused and its value is not checked, so this test does not settle which of the two
    // return values the host sees.
    expect_registers_kept(r, in, {EAX, ECX});
    expect_stack_kept(r);
}

// ---- group 2

TEST_P(HookTest, Group2ScaleByTableEntryOfTheHostIndex) {
    // Distinct entries, so that a wrong index shows.
    for (int i = 0; i < 24; ++i) {
        // Table A gets 1 + i/8 and table B 2 + i/16. The two agree only at index 16, where both
        // hold 3.0, so the indices tried below also show a hook that reads the wrong table: at 5
        // they hold 1.625 and 2.3125.
        p().write_f32(sf_.table_a() + 4 * i, 1.0f + i / 8.0f);
        p().write_f32(sf_.table_b() + 4 * i, 2.0f + i / 16.0f);
    }
    struct Site {
        std::uint32_t site, back, host_factor;
        bool table_b;
    };
    const Site sites[] = {{0x426EAE, 0x426EB4, 0x686FC8, true}, {0x53BEBB, 0x53BEC1, 0x694DC0, false}};
    // The index byte is unsigned and limited to the last entry, 23. Read as signed, 255 would be
    // -1 and would not end at that entry.
    const std::pair<std::uint8_t, int> indices[] = {{0, 0}, {5, 5}, {23, 23}, {24, 23}, {255, 23}};
    for (const Site& s : sites)
        for (const auto& [byte, entry] : indices) {
            p().write_u8(sf_.at(0xA10B6B), byte);
            const emu::Registers in = registers();
            const emu::RunResult r = run(s.site, in, {}, {s.back}, {2.5f});
            EXPECT_EQ(stop(r), sf_.at(s.back));
            const float factor = p().read_f32(sf_.at(s.host_factor));
            const float table = p().read_f32((s.table_b ? sf_.table_b() : sf_.table_a()) + 4 * entry);
            // The exact comparison works because the product needs at most 33 significant bits: 3
            // for 2.5, 24 for the host's float and 6 for the table entry. Nothing is rounded in
            // long double. Test values with more bits may need a tolerance.
            const long double expected = static_cast<long double>(2.5f) * factor * table;
            EXPECT_EQ(fpu_st(p(), 0), expected) << std::hex << s.site << " index " << int(byte);
            EXPECT_EQ(fpu_depth(p()), 1u);
            EXPECT_EQ(r.registers.eflags & kFlagsMask, in.eflags & kFlagsMask);
            expect_registers_kept(r, in);
            expect_stack_kept(r);
        }
}

// ---- group 3

TEST_P(HookTest, Group3BranchOnTheLaneByte) {
    struct Case {
        std::uint8_t at_esi, at_4a;
        std::uint32_t expected;
    };
    // Equality is decided first, so two zero bytes take the equal exit rather than the zero one.
    // Of the unequal pairs, a non-zero byte at ESI goes to 0x5B2F05 and a zero byte to 0x5B2EF6.
    const Case cases[] = {{5, 5, 0x5B2F23}, {0, 0, 0x5B2F23}, {3, 5, 0x5B2F05}, {0xFF, 5, 0x5B2F05}, {0, 5, 0x5B2EF6}};
    for (const Case& c : cases) {
        const std::uint32_t lane = object(), owner = object();
        p().write_u8(lane, c.at_esi);
        p().write_u8(owner + 0x4A, c.at_4a);
        emu::Registers in = registers();
        in.esi = lane;
        in.ecx = owner;
        const emu::RunResult r = run(0x5B2EF1, in, {}, {0x5B2F23, 0x5B2F05, 0x5B2EF6});
        EXPECT_EQ(stop(r), sf_.at(c.expected)) << int(c.at_esi) << " " << int(c.at_4a);
        expect_registers_kept(r, in);
        expect_stack_kept(r);
        // The hook only reads the lane byte to choose its exit, so the byte must come out
        // unchanged.
        EXPECT_EQ(p().read_u8(lane), c.at_esi);
    }
}

TEST_P(HookTest, Group3LimitTheLaneByteBySignedCompare) {
    struct Case {
        std::uint8_t al, at_4a, at_esi_before, at_esi_after;
    };
    // The byte at owner + 0x4A is stored in the lane when AL is greater as a signed byte. An
    // unsigned compare would get the last two cases wrong: 0x80 would exceed 5, and 5 would not
    // exceed 0xF0.
    const Case cases[] = {
        {0x10, 5, 9, 5},       // 16 > 5: stored
        {3, 5, 9, 9},          // 3 < 5
        {5, 5, 9, 9},          // equal
        {0x80, 5, 9, 9},       // -128 < 5
        {5, 0xF0, 9, 0xF0},    // 5 > -16: stored
    };
    for (const Case& c : cases) {
        const std::uint32_t lane = object(), owner = object();
        p().write_u8(lane, c.at_esi_before);
        p().write_u8(owner + 0x4A, c.at_4a);
        emu::Registers in = registers();
        // Keeps a pattern in the upper 24 bits, so a compare on the whole of EAX instead of AL
        // would see a negative number and store nothing in the first case.
        in.eax = 0xA0A0A000 | c.al;
        in.esi = lane;
        in.ecx = owner;
        const emu::RunResult r = run(0x5B2ECD, in, {}, {0x5B2ED3});
        EXPECT_EQ(stop(r), sf_.at(0x5B2ED3));
        EXPECT_EQ(p().read_u8(lane), c.at_esi_after) << int(c.al) << " " << int(c.at_4a);
        // The hook must also leave the host's float from 0x77F9CC on the FPU stack, as the only
        // entry, whether or not it stored the lane byte.
        EXPECT_EQ(fpu_st(p(), 0), static_cast<long double>(p().read_f32(sf_.at(0x77F9CC))));
        EXPECT_EQ(fpu_depth(p()), 1u);
        EXPECT_EQ(r.registers.eflags & kFlagsMask, in.eflags & kFlagsMask);
        expect_registers_kept(r, in);
    }
}

TEST_P(HookTest, Group3TableCByEax) {
    for (int i = 0; i < 4; ++i) p().write_f32(sf_.table_c() + 4 * i, 10.0f + i);
    // EAX is taken as signed and limited to 0 to 3, so 0x80000000 and 0xFFFFFFFF are negative and
    // select entry 0, while 0x7FFFFFFF selects entry 3.
    const std::pair<std::uint32_t, int> cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 3}, {0x7FFFFFFF, 3},
                                                   {0xFFFFFFFF, 0}, {0x80000000, 0}};
    for (const auto& [eax, entry] : cases) {
        emu::Registers in = registers();
        in.eax = eax;
        const emu::RunResult r = run(0x41BFB9, in, {}, {0x41BFDC});
        EXPECT_EQ(stop(r), sf_.at(0x41BFDC));
        EXPECT_EQ(fpu_st(p(), 0), 10.0L + entry) << std::hex << eax;
        EXPECT_EQ(fpu_depth(p()), 1u);
        EXPECT_EQ(r.registers.eflags & kFlagsMask, in.eflags & kFlagsMask);
        expect_registers_kept(r, in);
        expect_stack_kept(r);
    }
}

// ---- group 4

TEST_P(HookTest, Group4DriverByteFromTheClassRange) {
    // Classes 5 and 22 get ranges unlike the defaults. Class 22 is the last one, so its 100 to 200
    // range shows that a number past the end was limited to it: 100 + 0.5 * 100 gives 150 for
    // class 40.
    p().write_f32(sf_.class_record(5) + 0x00, 2.0f);
    p().write_f32(sf_.class_record(5) + 0x04, 30.0f);
    p().write_f32(sf_.class_record(22) + 0x00, 100.0f);
    p().write_f32(sf_.class_record(22) + 0x04, 200.0f);
    std::vector<std::uint32_t> created;
    p().set_host_routine(0x53A720, {"create", emu::Convention::Cdecl, 1, [&](emu::CallContext& c) {
                                        created.push_back(c.arg(0));
                                        return 0x600DF00Du;
                                    }});
    struct Case {
        std::uint32_t class_number, random;
        std::uint8_t expected;
    };
    // value = low + (random AND 0x7FFF) / 32768 * (high - low), truncated
    const Case cases[] = {
        {5, 0, 2},
        {5, 16384, 16},                 // 2 + 0.5 * 28
        {5, 0x8000 | 16384, 16},        // the mask keeps 15 bits
        {5, 0x7FFF, 29},                // 29.999...
        {40, 16384, 150},               // class 40 is taken as 22
        {0xFFFFFFFF, 0, 9},             // below 0: class 0 (defaults 9 to 14)
    };
    for (const Case& c : cases) {
        const std::uint32_t driver = object();
        random_ = {c.random};
        draws_ = 0;
        created.clear();
        emu::Registers in = registers();
        in.edx = driver;
        // The class number is the word at ESP, where the create call expects its argument, and EDX
        // holds the driver object that receives the bytes.
        const emu::RunResult r = run(0x50EF73, in, {c.class_number}, {0x50EF78});
        EXPECT_EQ(stop(r), sf_.at(0x50EF78));
        EXPECT_EQ(p().read_u8(driver + 0xE7), c.expected) << c.class_number << " " << c.random;
        // 0xFF means that no routine has been chosen for this driver yet. The hook at 0x5B943A
        // draws a routine only when it finds this value.
        EXPECT_EQ(p().read_u8(driver + 0x56B), 0xFF);
        EXPECT_EQ(draws_, 1);
        // The limit on the class number applies to the range lookup alone. The host's create
        // routine must still receive the original number, 40 or 0xFFFFFFFF.
        EXPECT_EQ(created, std::vector<std::uint32_t>{c.class_number});
        EXPECT_EQ(r.registers.eax, 0x600DF00Du);
        expect_registers_kept(r, in, {EAX});
        expect_stack_kept(r);
    }
}

TEST_P(HookTest, Group4VehicleTakesTheDriverByte) {
    const std::uint32_t driver = object(), vehicle = object();
    // 200 is above 127 on purpose: if the byte were sign-extended on its way to the float at
    // +0x15C, the result would be -56 instead of 200.
    p().write_u8(driver + 0xE7, 200);
    emu::Registers in = registers();
    in.eax = driver;
    in.ebx = vehicle;
    const emu::RunResult r = run(0x5B8896, in, {}, {0x5B889C});
    EXPECT_EQ(stop(r), sf_.at(0x5B889C));
    EXPECT_EQ(p().read_u32(vehicle + 0x1A8), driver);
    EXPECT_EQ(p().read_u8(vehicle + 0x160), 200);
    EXPECT_EQ(p().read_f32(vehicle + 0x15C), 200.0f);
    EXPECT_EQ(r.registers.eflags & kFlagsMask, in.eflags & kFlagsMask);
    expect_registers_kept(r, in);
    expect_stack_kept(r);
}

TEST_P(HookTest, Group4ScaleByFactorOfTheStackIndex) {
    for (int i = 0; i < 21; ++i) p().write_f32(sf_.factor_list() + 4 * i, 1.0f + i / 4.0f);
    // The stack index is signed and limited to 0 to 20, so 0xFFFFFFFD, which is -3, uses factor 0
    // and 21 uses factor 20.
    const std::pair<std::uint32_t, int> cases[] = {{0, 0}, {2, 2}, {20, 20}, {21, 20}, {0xFFFFFFFD, 0}};
    for (const auto& [index, entry] : cases) {
        const std::uint32_t vehicle = object();
        p().write_u8(vehicle + 0x1D0, 3);
        p().write_f32(vehicle + 0x15C, 10.3f);
        std::vector<std::uint32_t> stack(64, 0);
        stack[0xC8 / 4] = index;
        emu::Registers in = registers();
        in.ebp = vehicle;
        const emu::RunResult r = run(0x428DA8, in, stack, {0x428DAF});
        EXPECT_EQ(stop(r), sf_.at(0x428DAF));
        // The scaled value is truncated and then stored in both places, so the float loses its
        // fraction too. Entry 2 has factor 1.5: 10.3 becomes 15.45, and both the byte and the
        // float end as 15. Entry 20 has factor 6 and gives 61.
        const auto value = static_cast<int>(static_cast<long double>(10.3f) * (1.0f + entry / 4.0f));
        EXPECT_EQ(p().read_u8(vehicle + 0x160), value) << index;
        EXPECT_EQ(p().read_f32(vehicle + 0x15C), static_cast<float>(value)) << index;
        // The byte at +0x1D0 was set to 3 and must arrive zero-extended, clearing the pattern that
        // filled the rest of EBX.
        EXPECT_EQ(r.registers.ebx, 3u);
        EXPECT_EQ(r.registers.eflags & kFlagsMask, in.eflags & kFlagsMask);
        expect_registers_kept(r, in, {EBX});
        expect_stack_kept(r);
    }
}

TEST_P(HookTest, Group4DispatchAndClassByte) {
    p().write_u8(sf_.class_record(7) + 0x08, 9);
    p().write_u8(sf_.class_record(22) + 0x08, 42);
    struct Case {
        std::uint32_t eax;
        bool has_object;
        std::uint8_t class_number;
        std::uint32_t expected_stop;
        std::uint32_t expected_ebx;  // when the class-byte hook set it
    };
    // EAX 1 and 2 lead to the class-byte hook, which needs a driver object and otherwise leaves by
    // 0x428E93. EAX 4 goes to 0x428E8C, and the other values tried, 0 and 0xFFFFFFFF included, go
    // to 0x428E93. Class 200 is limited to 22, hence the 42.
    const Case cases[] = {
        {1, true, 7, 0x428E98, 9},    {2, true, 7, 0x428E98, 9},    {2, true, 200, 0x428E98, 42},
        {1, false, 7, 0x428E93, 0},   {2, false, 7, 0x428E93, 0},   {3, true, 7, 0x428E93, 0},
        {4, true, 7, 0x428E8C, 0},    {5, true, 7, 0x428E93, 0},    {0, true, 7, 0x428E93, 0},
        {6, true, 7, 0x428E93, 0},    {0xFFFFFFFF, true, 7, 0x428E93, 0},
    };
    for (const Case& c : cases) {
        const std::uint32_t vehicle = object(), driver = object();
        p().write_u8(driver + 0x3D4, c.class_number);
        p().write_u32(vehicle + 0x1A8, c.has_object ? driver : 0);
        emu::Registers in = registers();
        in.eax = c.eax;
        in.ebp = vehicle;
        const emu::RunResult r = run(0x428E76, in, {}, {0x428E8C, 0x428E93, 0x428E98});
        EXPECT_EQ(stop(r), sf_.at(c.expected_stop)) << c.eax << " " << c.has_object;
        // EBX may change only on the exit that delivers the class byte. On the other two exits the
        // host must find its own EBX again.
        if (c.expected_stop == 0x428E98) {
            EXPECT_EQ(r.registers.ebx, c.expected_ebx);
            expect_registers_kept(r, in, {EBX});
        } else {
            expect_registers_kept(r, in);
        }
        expect_stack_kept(r);
    }
}

TEST_P(HookTest, Group4AddToTheVehicleByte) {
    p().write_u8(sf_.class_record(7) + 0x09, 12);
    struct Case {
        bool has_object;
        std::uint8_t before, after;
        bool carry, zero;
    };
    // Without a driver object 10 is added, with one the class record's 12. The sum wraps as a
    // byte: 250 + 10 is 260, stored as 4 with carry set, and 244 + 12 is 256, stored as 0 with
    // carry and zero set.
    const Case cases[] = {
        {false, 20, 30, false, false}, {false, 250, 4, true, false}, {false, 246, 0, true, true},
        {true, 20, 32, false, false},  {true, 244, 0, true, true},
    };
    for (const Case& c : cases) {
        const std::uint32_t vehicle = object(), driver = object();
        p().write_u8(driver + 0x3D4, 7);
        p().write_u32(vehicle + 0x1A8, c.has_object ? driver : 0);
        p().write_u8(vehicle + 0x160, c.before);
        emu::Registers in = registers();
        in.ebp = vehicle;
        const emu::RunResult r = run(0x428EC1, in, {}, {0x428EC8});
        EXPECT_EQ(stop(r), sf_.at(0x428EC8));
        EXPECT_EQ(p().read_u8(vehicle + 0x160), c.after) << c.has_object << " " << int(c.before);
        // Unlike most hooks here, this one must hand on the flags of its addition instead of the
        // incoming ones.
        EXPECT_EQ((r.registers.eflags & 0x001) != 0, c.carry);
        EXPECT_EQ((r.registers.eflags & 0x040) != 0, c.zero);
        expect_registers_kept(r, in);
        expect_stack_kept(r);
    }
}

// ---- group 5

// Stand-ins for the six routines of the routine table: host routines that
// record which one ran on which vehicle.
class RoutineSpy {
public:
    // Points the six table entries at host routines spaced 0x10 apart. The lambdas capture this
    // object's address, so the spy must stay alive and must not be copied or moved while hooks
    // run.
    RoutineSpy(Streetflow& sf) {
        for (std::uint32_t i = 0; i < 6; ++i) {
            const std::uint32_t address = 0x401100 + 0x10 * i;
            sf.process().set_host_routine(address, {"routine " + std::to_string(i), emu::Convention::Cdecl, 1,
                                                    [this, i](emu::CallContext& c) {
                                                        calls.emplace_back(i, c.arg(0));
                                                        // A conspicuous return value: if a hook let it
                                                        // through, the EAX checks after the run would fail.
                                                        return 0xEEEEEEEEu;
                                                    }});
            sf.process().write_u32(sf.routine_table() + 4 * i, address);
        }
    }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> calls;  // (routine, vehicle)
};

TEST_P(HookTest, Group5ChooseARoutineByTheClassShares) {
    RoutineSpy spy(sf_);
    const std::int16_t shares[5] = {100, 200, 300, 250, 150};  // running sums 100, 300, 600, 850
    p().write(sf_.class_shorts(9), std::vector<std::uint8_t>(reinterpret_cast<const std::uint8_t*>(shares),
                                                             reinterpret_cast<const std::uint8_t*>(shares) + 10));
    struct Case {
        std::uint32_t random;
        float scale;  // host float at 0x69C68C
        std::uint32_t expected;
    };
    // The draw is (random AND 0xFFFF) * scale * 1000, cut to a signed 16-bit number, and the first
    // running sum above it picks the routine. For 29000 that is 885, past the last sum of 850, so
    // routine 4 runs. In the final case the cut makes 40000 negative, which is below the first
    // sum.
    const Case cases[] = {
        {0, 1.0f / 32768, 0},
        {3276, 1.0f / 32768, 0},            // 99.97: below 100
        {3277, 1.0f / 32768, 1},            // 100.00: not below 100
        {0x10000 + 3277, 1.0f / 32768, 1},  // masked with 0xFFFF
        {19661, 1.0f / 32768, 3},           // 600.01
        {29000, 1.0f / 32768, 4},           // 885
        {40, 1.0f, 0},                      // 40000 is -25536 as 16 bits
    };
    for (const Case& c : cases) {
        // The scale is a float in the host's own memory, which the hook reads at run time, so it
        // is written for each case.
        p().write_f32(sf_.at(0x69C68C), c.scale);
        const std::uint32_t vehicle = object(), driver = object();
        p().write_u32(vehicle + 0x1A8, driver);
        p().write_u8(driver + 0x56B, 0xFF);
        p().write_u8(driver + 0x3D4, 9);
        random_ = {c.random};
        spy.calls.clear();
        emu::Registers in = registers();
        in.ebx = vehicle;
        const emu::RunResult r = run(0x5B943A, in, {}, {0x5B95B1});
        EXPECT_EQ(stop(r), sf_.at(0x5B95B1));
        EXPECT_EQ(spy.calls, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{c.expected, vehicle}}))
            << c.random;
        // The choice is remembered in the driver's byte, replacing 0xFF. The loop further down
        // shows that a driver with a stored choice is not drawn for again.
        EXPECT_EQ(p().read_u8(driver + 0x56B), c.expected);
        EXPECT_EQ(r.registers.eflags & kFlagsMask, in.eflags & kFlagsMask);
        expect_registers_kept(r, in);
        expect_stack_kept(r);
    }
    // No object, or a routine already chosen: nothing is drawn or called.
    for (const bool has_object : {false, true}) {
        const std::uint32_t vehicle = object(), driver = object();
        // The null object and the stored choice are tried in turn. For the null case the byte of
        // the unattached driver is still checked, and stays 2.
        p().write_u32(vehicle + 0x1A8, has_object ? driver : 0);
        p().write_u8(driver + 0x56B, 2);
        draws_ = 0;
        spy.calls.clear();
        emu::Registers in = registers();
        in.ebx = vehicle;
        const emu::RunResult r = run(0x5B943A, in, {}, {0x5B95B1});
        EXPECT_EQ(stop(r), sf_.at(0x5B95B1));
        EXPECT_EQ(draws_, 0);
        EXPECT_TRUE(spy.calls.empty());
        EXPECT_EQ(p().read_u8(driver + 0x56B), 2);
        expect_registers_kept(r, in);
    }
}

TEST_P(HookTest, Group5RoutineFiveBelowTheClassShort) {
    RoutineSpy spy(sf_);
    int refreshes = 0;
    p().set_host_routine(0x4C6AC0, {"vehicle refresh", emu::Convention::Cdecl, 0, [&](emu::CallContext&) {
                                        ++refreshes;
                                        return 0x55u;
                                    }});
    p().write_u16(sf_.class_record(11) + 0x0A, 500);
    struct Case {
        bool has_object;
        std::uint32_t random;
        bool called;
        int draws;
    };
    // The draw is (random AND 0x7FFF) * scale * 1000, and routine 5 runs when it is below the
    // class's 500. Without the mask, 0x8000 | 100 would come to about 1003 and the routine would
    // not run; masked, it is about 3.
    const Case cases[] = {
        {true, 16000, true, 1},           // 488.28
        {true, 16400, false, 1},          // 500.48
        {true, 0x8000 | 100, true, 1},    // masked with 0x7FFF
        {false, 0, false, 0},
    };
    for (const Case& c : cases) {
        p().write_f32(sf_.at(0x69C68C), 1.0f / 32768);
        const std::uint32_t vehicle = object(), driver = object();
        p().write_u32(vehicle + 0x1A8, c.has_object ? driver : 0);
        p().write_u8(driver + 0x3D4, 11);
        random_ = {c.random};
        draws_ = 0;
        refreshes = 0;
        spy.calls.clear();
        emu::Registers in = registers();
        in.ebx = vehicle;
        const emu::RunResult r = run(0x5B9614, in, {}, {0x5B9670});
        EXPECT_EQ(stop(r), sf_.at(0x5B9670));
        // The host's refresh call must happen exactly once on each path, including the one with no
        // driver object, where nothing is drawn.
        EXPECT_EQ(refreshes, 1);
        EXPECT_EQ(draws_, c.draws);
        if (c.called) {
            EXPECT_EQ(spy.calls, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{5, vehicle}})) << c.random;
        } else {
            EXPECT_TRUE(spy.calls.empty()) << c.random;
        }
        // The host goes on with the refresh call's result, so the hook must not let the 0xEEEEEEEE
        // returned by routine 5 replace it.
        EXPECT_EQ(r.registers.eax, 0x55u);
        expect_registers_kept(r, in, {EAX});
        expect_stack_kept(r);
    }
}

// ---- group 6

TEST_P(HookTest, Group6ShapeByTheBandRecord) {
    p().write_f32(sf_.band_record(2) + 0x00, 1.5f);
    p().write_f32(sf_.band_record(2) + 0x04, 2.25f);
    p().write_f32(sf_.band_record(8) + 0x00, 7.0f);
    p().write_f32(sf_.band_record(8) + 0x04, 9.0f);
    struct Case {
        std::uint32_t band_number;
        int record;
    };
    // Band numbers start at 7, so the record is the number minus 7, limited to 0 to 8. Band 9 uses
    // record 2, while 6 and 0 fall back to record 0 and 16 and 100 to record 8.
    const Case cases[] = {{7, 0}, {9, 2}, {15, 8}, {16, 8}, {100, 8}, {6, 0}, {0, 0}};
    for (const Case& c : cases) {
        std::vector<std::uint32_t> stack(64, 0);
        stack[0x20 / 4] = c.band_number;
        emu::Registers in = registers();
        const emu::RunResult r = run(0x53C213, in, stack, {0x53C219}, {0.75f});
        EXPECT_EQ(stop(r), sf_.at(0x53C219));
        const long double a = p().read_f32(sf_.band_record(c.record));
        const long double b = p().read_f32(sf_.band_record(c.record) + 4);
        // Interpolates from the record's first float to its second plus 1, with the incoming ST0
        // as the fraction. For band 9 that is 1.5 + 0.75 * (3.25 - 1.5) = 2.8125.
        EXPECT_EQ(fpu_st(p(), 0), a + 0.75L * ((1.0L + b) - a)) << c.band_number;
        EXPECT_EQ(fpu_depth(p()), 1u);
        EXPECT_EQ(r.registers.eflags & kFlagsMask, in.eflags & kFlagsMask);
        expect_registers_kept(r, in);
        expect_stack_kept(r);
    }
}

TEST_P(HookTest, Group6ShareBranches) {
    p().write_u16(sf_.band_record(1) + 0x08, 300);
    p().write_u16(sf_.band_record(1) + 0x0A, 200);
    struct Case {
        float top;
        std::uint32_t band_number;
        std::int32_t d;
        std::uint32_t expected_stop;
        bool sets_flag;
    };
    // The FPU value times 1000 is truncated to d and compared with running limits. Band 8 uses
    // record 1, with limits 300 and 300 + 200 = 500: below 300 sets the flag, below 500 continues
    // at the same exit without it, and from 500 the other exit is taken. For 0.9f the product must
    // not be rounded to a float before truncation, since that would give 900 instead of 899.
    const Case cases[] = {
        {0.2f, 8, 200, 0x53C467, true},
        {0.2999f, 8, 299, 0x53C467, true},   // truncated, not rounded
        {0.3f, 8, 300, 0x53C467, false},
        {0.4f, 8, 400, 0x53C467, false},
        {0.5f, 8, 500, 0x53C484, false},
        {0.9f, 8, 899, 0x53C484, false},     // 0.9f is 0.89999998
        {-0.5f, 8, -500, 0x53C467, true},
        {0.2f, 7, 200, 0x53C467, false},     // band 0: 0 and 333
        {0.2f, 3, 200, 0x53C467, false},     // below 7: band 0
        {-0.2f, 3, -200, 0x53C467, true},
    };
    for (const Case& c : cases) {
        std::vector<std::uint32_t> stack(64, 0);
        stack[0x20 / 4] = c.band_number;
        stack[0x14 / 4] = 0;
        emu::Registers in = registers();
        const emu::RunResult r = run(0x53C44B, in, stack, {0x53C467, 0x53C484}, {c.top});
        EXPECT_EQ(stop(r), sf_.at(c.expected_stop)) << c.top;
        EXPECT_EQ(static_cast<std::int32_t>(r.stack[0x30 / 4]), c.d) << c.top;
        EXPECT_EQ(r.stack[0x14 / 4], c.sets_flag ? 1u : 0u) << c.top;
        EXPECT_EQ(fpu_depth(p()), 0u);
        expect_registers_kept(r, in);
        // Only the word at ESP, the flag at +0x14 and d at +0x30 may differ. The word at ESP is
        // excused without its new value being checked.
        expect_stack_kept(r, {0x00, 0x14, 0x30});
    }
    // Band 0 with its defaults: 0 and 333.
    std::vector<std::uint32_t> stack(64, 0);
    stack[0x20 / 4] = 7;
    // 400 is past band 0's limit of 333 and leaves by 0x53C484, while the same 0.4 for band 8
    // stayed below 500.
    const emu::RunResult r = run(0x53C44B, registers(), stack, {0x53C467, 0x53C484}, {0.4f});
    EXPECT_EQ(stop(r), sf_.at(0x53C484));
}

// ---- group 7

TEST_P(HookTest, Group7DistanceToThePlayer) {
    const std::uint32_t pool = object(), player = object(), car = object();
    // The hook reaches the player through two pointers: the host word at 0x97F2AC holds the pool,
    // and the pool's first word holds the character.
    p().write_u32(sf_.at(0x97F2AC), pool);
    p().write_u32(pool, player);
    auto place = [&](std::uint32_t entity, float x, float y, float z) {
        p().write_f32(entity + 0x34, x);
        p().write_f32(entity + 0x38, y);
        p().write_f32(entity + 0x3C, z);
    };
    place(player, 100.0f, 200.0f, 10.0f);
    // The car stands far from the player, so the cases can tell which of the two the distance was
    // measured from.
    place(car, 1000.0f, 1000.0f, 50.0f);
    struct Case {
        bool in_car;
        float x, y, z;
        std::uint32_t expected;
    };
    // On x, 90 units away still counts as near and 90.5 does not, in both directions; y fails at
    // 90.5 too. Height has a tighter limit: 20 passes and 20.5 fails. With the player in the car,
    // a vehicle 50 units from the player's own position is far, and one close to the car is near.
    const Case cases[] = {
        {false, 150.0f, 250.0f, 15.0f, 0x455E4D},   {false, 190.0f, 200.0f, 10.0f, 0x455E4D},
        {false, 190.5f, 200.0f, 10.0f, 0x455FD6},   {false, 9.5f, 200.0f, 10.0f, 0x455FD6},
        {false, 100.0f, 290.5f, 10.0f, 0x455FD6},   {false, 100.0f, 200.0f, 30.0f, 0x455E4D},
        {false, 100.0f, 200.0f, -10.5f, 0x455FD6},  {true, 150.0f, 250.0f, 15.0f, 0x455FD6},
        {true, 1050.0f, 950.0f, 60.0f, 0x455E4D},
    };
    for (const Case& c : cases) {
        p().write_u8(player + 0x3AC, c.in_car ? 1 : 0);
        p().write_u32(player + 0x3A8, c.in_car ? car : 0);
        const std::uint32_t vehicle = object();
        place(vehicle, c.x, c.y, c.z);
        // With this byte at 1, the near exit is expected to return to the host with the zero flag
        // set, as the check below requires.
        p().write_u8(vehicle + 0x160, 1);
        emu::Registers in = registers();
        in.ebx = vehicle;
        const emu::RunResult r = run(0x455E46, in, {}, {0x455E4D, 0x455FD6});
        EXPECT_EQ(stop(r), sf_.at(c.expected)) << c.x << " " << c.y << " " << c.z << " " << c.in_car;
        if (c.expected == 0x455E4D) {
            EXPECT_NE(r.registers.eflags & 0x040, 0u);  // the re-created compare: equal
        }
        EXPECT_EQ(fpu_depth(p()), 0u);
        expect_registers_kept(r, in);
        expect_stack_kept(r);
    }
}

// A null pool, a null first character, or a character flagged as in a
// vehicle without one: nothing faults. Without a reference the host goes on
// as if near; the flagged character without a vehicle is its own reference.
TEST_P(HookTest, Group7NullPointersFromTheHost) {
    const std::uint32_t player = object();
    p().write_f32(player + 0x34, 100.0f);
    p().write_f32(player + 0x38, 200.0f);
    p().write_f32(player + 0x3C, 10.0f);
    struct Case {
        const char* name;
        std::function<void(std::uint32_t pool)> setup;
        std::uint32_t expected;
    };
    // A null pool or null character must stop the hook before it reads a position. In the third
    // case the in-vehicle flag is set but the pointer is null, so the hook has to measure from the
    // character itself.
    const Case cases[] = {
        {"no pool", [&](std::uint32_t) { p().write_u32(sf_.at(0x97F2AC), 0); }, 0x455E4D},
        {"no first character",
         [&](std::uint32_t pool) {
             p().write_u32(sf_.at(0x97F2AC), pool);
             p().write_u32(pool, 0);
         },
         0x455E4D},
        {"in a vehicle that is null",
         [&](std::uint32_t pool) {
             p().write_u32(sf_.at(0x97F2AC), pool);
             p().write_u32(pool, player);
             p().write_u8(player + 0x3AC, 1);
             p().write_u32(player + 0x3A8, 0);
         },
         0x455FD6},  // the character at (100, 200, 10) is far from the vehicle at (500, 500, 10)
    };
    for (const Case& c : cases) {
        c.setup(object());
        const std::uint32_t vehicle = object();
        // The vehicle is placed 400 and 300 units from the character, so a near result can only
        // come from there being no reference, not from a measured distance.
        p().write_f32(vehicle + 0x34, 500.0f);
        p().write_f32(vehicle + 0x38, 500.0f);
        p().write_f32(vehicle + 0x3C, 10.0f);
        p().write_u8(vehicle + 0x160, 1);
        emu::Registers in = registers();
        in.ebx = vehicle;
        const emu::RunResult r = run(0x455E46, in, {}, {0x455E4D, 0x455FD6});
        // Fatal, unlike the check inside run, so a faulted case ends the test here and its
        // leftover state is not compared.
        ASSERT_TRUE(r.ok()) << c.name << ": " << r.describe();
        EXPECT_EQ(stop(r), sf_.at(c.expected)) << c.name;
        if (c.expected == 0x455E4D) {
            EXPECT_NE(r.registers.eflags & 0x040, 0u) << c.name;
        }
        EXPECT_EQ(fpu_depth(p()), 0u);
        expect_registers_kept(r, in);
        expect_stack_kept(r);
    }
}

// The name function supplies the suffix of the test names, which the framework restricts to
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Releases, HookTest, ::testing::Values(Variant::US10, Variant::GER10),
                         [](const auto& info) { return std::string(standin::variant_name(info.param)); });

}  // namespace
}  // namespace streetflow::test
