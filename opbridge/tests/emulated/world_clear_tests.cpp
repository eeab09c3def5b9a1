// The collectables when the game deletes their objects on its own: its world
// clear for a new game or a loaded save (the mission objects deleted, then
// the reset routine), or the objects deleted without a reset (a mission's
// clean-up) while the update and render go on, and then 02C6. The stand-in
// game frees an object as the game does: its memory 0xDD and closed to
// emulated code, so that any use of it faults; its pool slot may then hold
// an object of the game's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "emu/standin_host.hpp"
#include "opbridge/tests/emulated/opbridge_process.hpp"

namespace opbridge::emulated {
namespace {

using emu::EntityKind;

constexpr std::uint32_t kObjectSlots = 32;  // of the stand-in object pool
constexpr std::uint32_t kGamesOwnObjects = 2;
constexpr std::uint32_t kNewcomers = 4;  // objects the game makes after the clear

class WorldClear : public ::testing::Test {
protected:
    void SetUp() override {
        process_.provide_library("vcversion.dll", vcversion_dll());
        const auto loaded = process_.load_library(opbridge_asi().string());
        ASSERT_TRUE(loaded.ok()) << loaded.error;
        for (std::uint32_t n = 0; n < kGamesOwnObjects; ++n) own_.push_back(host_.add_entity(EntityKind::Object));
        // The player's vehicle stands at the race route's first point and
        // reaches every item within reach.
        vehicle_ = process_.heap_alloc(0x800);
        process_.write_f32(vehicle_ + 0x34, 578.6222f);
        process_.write_f32(vehicle_ + 0x38, -155.1369f);
        process_.write_f32(vehicle_ + 0x3C, 10.9699f);
        host_.set_result(0x4BC1E0, vehicle_);
        host_.set_result(0x5B7F00, 1);
        // Every item is in view (screen depth 10), so that the render turns its object.
        process_.set_host_routine(0x5778B0, {"world to screen", emu::Convention::Cdecl, 5, [this](emu::CallContext& c) {
                                                 for (std::uint32_t i = 0; i < 3; ++i)
                                                     process_.write_f32(c.arg(1) + 4 * i, i == 2 ? 10.0f : 100.0f);
                                                 process_.write_f32(c.arg(2), 8.0f);
                                                 process_.write_f32(c.arg(3), 4.0f);
                                                 return 1u;
                                             }});
    }

    emu::CommandResult command(std::uint16_t opcode, const std::vector<emu::ScriptArg>& args = {}) {
        const emu::CommandResult r = host_.run_command(opcode, args);
        EXPECT_TRUE(r.ok()) << "command " << std::hex << opcode << ": " << r.describe();
        return r;
    }
    void call(std::uint32_t routine, const char* what) {
        const emu::RunResult r = process_.call(process_.translate(routine), {}, emu::Convention::Cdecl);
        EXPECT_TRUE(r.ok()) << what << ": " << r.describe();
    }
    // Four frames of the game: each the update (one quarter of the records
    // by the frame counter) and the render.
    void frames() {
        for (std::uint32_t frame = 0; frame < 4; ++frame) {
            process_.write_u32(process_.translate(0xA0D898), frame);
            call(0x43E4A0, "update");
            call(0x43E490, "render");
        }
    }
    std::vector<std::uint32_t> items_objects() const {
        std::vector<std::uint32_t> objects;
        for (const emu::RoutineCall& c : host_.calls_to(0x4E41B0)) objects.push_back(c.ecx);
        return objects;
    }
    std::size_t calls_named(const std::string& name) const {
        return static_cast<std::size_t>(std::count_if(host_.calls().begin(), host_.calls().end(),
                                                      [&](const emu::RoutineCall& c) { return c.name == name; }));
    }
    // No host routine was called on one of `objects` (or its matrix) or
    // given one.
    void expect_no_call_on(const std::set<std::uint32_t>& objects, const char* which) {
        for (const emu::RoutineCall& c : host_.calls()) {
            for (std::uint32_t given : {c.ecx, c.ecx - 4, c.args.empty() ? 0u : c.args[0]})
                EXPECT_FALSE(objects.contains(given)) << c.name << " on " << which << " object 0x" << std::hex << given;
        }
    }

    emu::Process process_{emu::Process::Options{.variant = standin::Variant::US10}};
    emu::StandInHost host_{process_};
    std::vector<std::uint32_t> own_;
    std::uint32_t vehicle_ = 0;
};

// How the game deletes the items' objects, and what it runs then.
enum class Clear {
    WorldClear,      // the mission objects deleted, then the reset routine; then 02C6
    WithoutReset,    // the mission objects deleted, no reset: update and render go on, then 02C6
    SomeByAMission,  // every other one deleted by a mission's clean-up; update and render, then 02C6
};
struct ClearCase {
    const char* id;
    const char* description;
    Clear clear;
};
void PrintTo(const ClearCase& c, std::ostream* out) { *out << c.id; }
const ClearCase kClearCases[] = {
    {"WorldClearThen02C6", "the world clear (objects deleted, then the reset), then 02C6", Clear::WorldClear},
    {"DeletedWithoutReset", "the objects deleted without a reset, update and render, then 02C6", Clear::WithoutReset},
    {"HalfDeletedByAMission", "half of them deleted by a mission's clean-up, update and render, then 02C6",
     Clear::SomeByAMission},
};

class WorldClears : public WorldClear, public ::testing::WithParamInterface<ClearCase> {};

TEST_P(WorldClears, NothingOfADeletedObjectIsUsedAgain) {
    const ClearCase& c = GetParam();
    SCOPED_TRACE(c.description);
    host_.clear_calls();
    command(0x02C3, {emu::ScriptArg::i8(0)});
    const std::vector<std::uint32_t> objects = items_objects();
    ASSERT_EQ(objects.size(), kObjectSlots - kGamesOwnObjects) << "as many objects as the pool holds";

    std::set<std::uint32_t> deleted;
    switch (c.clear) {
        case Clear::WorldClear: {
            const emu::RunResult cleared = host_.clear_world();
            ASSERT_TRUE(cleared.ok()) << cleared.describe();
            deleted.insert(objects.begin(), objects.end());
            break;
        }
        case Clear::WithoutReset: {
            const auto freed = host_.remove_mission_objects();
            deleted.insert(freed.begin(), freed.end());
            break;
        }
        case Clear::SomeByAMission:
            for (std::size_t n = 0; n < objects.size(); n += 2) {
                ASSERT_TRUE(host_.remove_entity(EntityKind::Object, host_.handle_of(EntityKind::Object, objects[n])));
                deleted.insert(objects[n]);
            }
            break;
    }
    ASSERT_EQ(deleted.size(), c.clear == Clear::SomeByAMission ? objects.size() / 2 : objects.size());
    for (std::uint32_t object : deleted) ASSERT_TRUE(host_.freed_slot_at(object).has_value());

    // The game makes objects of its own: they take the first freed slots.
    std::vector<std::uint32_t> newcomers;
    std::set<std::uint32_t> newcomer_objects;
    std::vector<std::vector<std::uint8_t>> newcomer_bytes;
    for (std::uint32_t n = 0; n < kNewcomers; ++n) {
        newcomers.push_back(host_.add_entity(EntityKind::Object, 1.0f, 2.0f, 3.0f));
        const std::uint32_t object = host_.entity(EntityKind::Object, newcomers.back());
        ASSERT_TRUE(deleted.contains(object)) << "a newcomer in a deleted object's slot";
        newcomer_objects.insert(object);
        newcomer_bytes.push_back(process_.read(object, 0x200));
    }
    std::set<std::uint32_t> kept;
    for (std::uint32_t object : objects)
        if (!deleted.contains(object)) kept.insert(object);

    host_.clear_calls();
    const std::size_t destroyed_before = host_.destroyed().size();
    frames();
    if (c.clear == Clear::WorldClear) {
        EXPECT_EQ(host_.calls().size(), 0u) << "after the reset the collectables idle";
    } else {
        EXPECT_GT(calls_named("draw sprite"), 0u) << "the items are still drawn";
        EXPECT_GT(calls_named("object command 5F9960"), 0u) << "the vehicle collected items";
    }
    expect_no_call_on(deleted, "a deleted");
    expect_no_call_on(newcomer_objects, "a newcomer");
    host_.clear_calls();
    command(0x02C6);
    frames();
    EXPECT_EQ(calls_named("draw sprite"), 0u) << "after 02C6 the collectables idle";
    expect_no_call_on(deleted, "a deleted");
    expect_no_call_on(newcomer_objects, "a newcomer");
    // The objects that the game still had are destroyed, by the update
    // (items the vehicle reached) or by 02C6; none twice, no other.
    const std::vector<std::uint32_t> destroyed(host_.destroyed().begin() + static_cast<std::ptrdiff_t>(destroyed_before),
                                               host_.destroyed().end());
    EXPECT_EQ(std::set<std::uint32_t>(destroyed.begin(), destroyed.end()), kept);
    EXPECT_EQ(destroyed.size(), kept.size());
    for (std::uint32_t n = 0; n < kNewcomers; ++n) {
        EXPECT_TRUE(host_.is_alive(EntityKind::Object, newcomers[n])) << "newcomer " << n;
        if (host_.is_alive(EntityKind::Object, newcomers[n])) {
            EXPECT_EQ(process_.read(host_.entity(EntityKind::Object, newcomers[n]), 0x200), newcomer_bytes[n])
                << "newcomer " << n << " is untouched";
        }
    }
    for (std::uint32_t handle : own_) EXPECT_TRUE(host_.is_alive(EntityKind::Object, handle));
    EXPECT_EQ(host_.entity_count(EntityKind::Object), kGamesOwnObjects + kNewcomers);
}

INSTANTIATE_TEST_SUITE_P(Clears, WorldClears, ::testing::ValuesIn(kClearCases),
                         [](const auto& info) { return std::string(info.param.id); });

// After the world clear a new race lays out its items again, with objects in
// the freed slots, and 02C6 destroys exactly those.
TEST_F(WorldClear, ANewRaceAfterTheWorldClearHasObjectsOfItsOwn) {
    command(0x02C3, {emu::ScriptArg::i8(0)});
    const std::vector<std::uint32_t> first = items_objects();
    const emu::RunResult cleared = host_.clear_world();
    ASSERT_TRUE(cleared.ok()) << cleared.describe();
    host_.clear_calls();
    command(0x02C3, {emu::ScriptArg::i8(0)});
    const std::vector<std::uint32_t> second = items_objects();
    EXPECT_EQ(second, first) << "the new objects take the freed slots";
    const std::size_t destroyed_before = host_.destroyed().size();
    command(0x02C6);
    EXPECT_EQ(std::vector<std::uint32_t>(host_.destroyed().begin() + static_cast<std::ptrdiff_t>(destroyed_before),
                                         host_.destroyed().end()),
              second);
    EXPECT_EQ(host_.entity_count(EntityKind::Object), kGamesOwnObjects);
}

// An object that the pool's look-up does not give back by the handle that
// its layout gives is taken out of the world again at once: its item stays
// as a sprite alone, and 02C6 has nothing left to destroy.
TEST_F(WorldClear, AnObjectThePoolDoesNotGiveBackIsRemovedAgain) {
    process_.set_host_routine(0x451C30, {"object lookup", emu::Convention::Thiscall, 1,
                                         [](emu::CallContext&) { return 0u; }});
    command(0x02C3, {emu::ScriptArg::i8(0)});
    const std::vector<std::uint32_t> objects = items_objects();
    ASSERT_EQ(objects.size(), 106u) << "each object's slot is free again for the next item's";
    EXPECT_EQ(host_.destroyed(), objects);
    EXPECT_EQ(host_.entity_count(EntityKind::Object), kGamesOwnObjects);
    host_.clear_calls();
    host_.set_result(0x4BC1E0, 0);  // no vehicle: every item stays
    frames();
    EXPECT_EQ(calls_named("draw sprite"), 4u * 106u);
    EXPECT_EQ(calls_named("matrix rotate"), 0u);
    command(0x02C6);
    EXPECT_EQ(host_.destroyed().size(), objects.size());
}

}  // namespace
}  // namespace opbridge::emulated
