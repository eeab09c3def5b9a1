// What the chase playback needs of the host beyond the stand-in host's
// routines (whose 0x5BAB20 hands out vehicle memory from the vehicle pool,
// one slot a vehicle): the vehicle function table at the host's address
// 0x69AD90 (its third entry destroys a vehicle and gives its pool slot back,
// its ninth runs one; both record their calls), the frame time step, and
// path files in a test folder that stands for the host's working folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "emu/standin_host.hpp"
#include "emu/temp_folder.hpp"
#include "soundgate/tests/soundgate_process.hpp"

namespace soundgate::test {

// One 28-byte path record as the files hold it.
struct PathRecordFields {
    std::int16_t move[3] = {};
    std::int8_t row0[3] = {};
    std::int8_t row1[3] = {};
    std::int8_t control[3] = {};
    float position[3] = {};
};
std::vector<std::uint8_t> encode_path(const std::vector<PathRecordFields>& records);

// The host's working folder, with its folder of chase paths.
class TestFolder : public emu::TempFolder {
public:
    TestFolder();
    // data\paths\chase<slot>.dat
    void write_path(int slot, const std::vector<std::uint8_t>& bytes) const;
};

class ChaseWorld {
public:
    static constexpr std::uint32_t kVehicleTable = 0x69AD90;       // base layout
    static constexpr std::uint32_t kVehicleDestructor = 0x44AF40;  // entry +8
    static constexpr std::uint32_t kVehicleRun = 0x44AF50;         // entry +0x20
    static constexpr std::uint32_t kTimeStep = 0x9753A8;

    ChaseWorld(emu::Process& process, emu::StandInHost& host);

    // The n-th request for vehicle memory (0-based, from now) yields nothing.
    void refuse_vehicle_memory(unsigned n) { host_.refuse_memory(0x5BAB20, n); }
    void set_time_step(float step);
    // Vehicle memory that a test gave from outside the pool: its destruction
    // is taken (once) instead of being a fault.
    void admit_outside_vehicle(std::uint32_t vehicle) { outside_.push_back(vehicle); }

    std::uint32_t vehicles_in_pool() const { return host_.entity_count(emu::EntityKind::Vehicle); }
    const std::vector<std::uint32_t>& destroyed() const { return destroyed_; }
    const std::vector<std::uint32_t>& runs() const { return runs_; }  // vehicles whose entry +0x20 ran
    void clear_runs() { runs_.clear(); }

private:
    emu::Process& process_;
    emu::StandInHost& host_;
    std::vector<std::uint32_t> destroyed_;
    std::vector<std::uint32_t> runs_;
    std::vector<std::uint32_t> outside_;
};

// A test in the host of one release that soundgate has started, with the
// stand-in host's routines, the chase's, and a test folder as the host's
// working folder.
class StartedHostTest : public ::testing::TestWithParam<standin::Variant> {
protected:
    void SetUp() override;
    emu::Process& p() { return sg_->process(); }

    TestFolder folder_;
    std::unique_ptr<Soundgate> sg_;
    std::unique_ptr<emu::StandInHost> host_;
    std::unique_ptr<ChaseWorld> world_;
};

}  // namespace soundgate::test
