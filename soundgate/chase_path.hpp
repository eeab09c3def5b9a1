// A chase path as the player's "data\paths\chase%d.dat" files hold it: up to
// 2400 records of 28 bytes, one a frame at 30 frames a second. Platform
// neutral, so that the reader and the record arithmetic also run natively;
// the arithmetic is inline, as the playback runs it fourteen times a frame.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>

namespace soundgate {

constexpr std::uint32_t kPathRecords = 2400;

#pragma pack(push, 1)
struct PathRecord {
    std::int16_t move[3];   // × 1/16383.5
    std::int8_t row0[3];    // × 1/127
    std::int8_t row1[3];    // × 1/127
    std::int8_t control[3];
    std::uint8_t unused;
    float position[3];
};
#pragma pack(pop)
static_assert(sizeof(PathRecord) == 28);

// The whole records a file holds, at most kPathRecords; a partial last record
// and anything past the 2400th are not used. No records: `records` is null.
struct ChasePath {
    PathRecord* records = nullptr;  // malloc'd
    std::uint32_t count = 0;
};
ChasePath read_chase_path(std::FILE* file);
void free_chase_path(ChasePath& path);

// The playback's arithmetic is 32-bit float: every result is rounded to a
// float as it is made. The x87 unit of the i686 build works at a wider
// precision and rounds only what it stores, so each result goes through a
// stored float here (a no-op where floats are computed as floats).
inline float to_float(float result) {
    volatile float stored = result;
    return stored;
}

// A matrix component of a record: its signed byte / 127, as the float
// division gives it, looked up by the byte's bits.
inline constexpr std::array<float, 256> kMatrixComponents = [] {
    std::array<float, 256> components{};
    for (int byte = -128; byte < 128; ++byte) components[byte & 0xFF] = static_cast<float>(byte) / 127.0f;
    return components;
}();
inline float matrix_component(std::int8_t byte) { return kMatrixComponents[static_cast<std::uint8_t>(byte)]; }

// A record's matrix and position; row 2 is row 0 × row 1.
struct Placement {
    float rows[3][3];
    float position[3];
};
inline Placement placement_of(const PathRecord& r) {
    Placement p;
    for (int i = 0; i < 3; ++i) {
        p.rows[0][i] = matrix_component(r.row0[i]);
        p.rows[1][i] = matrix_component(r.row1[i]);
        p.position[i] = r.position[i];
    }
    const float* a = p.rows[0];
    const float* b = p.rows[1];
    p.rows[2][0] = to_float(to_float(a[1] * b[2]) - to_float(a[2] * b[1]));
    p.rows[2][1] = to_float(to_float(a[2] * b[0]) - to_float(a[0] * b[2]));
    p.rows[2][2] = to_float(to_float(a[0] * b[1]) - to_float(a[1] * b[0]));
    return p;
}

// value + (next - value) × t.
inline float moved_towards(float value, float next, float t) {
    return to_float(value + to_float(to_float(next - value) * t));
}

// Each of the twelve values moved towards `next`'s by the fraction t.
inline void move_towards(Placement& p, const Placement& next, float t) {
    for (int row = 0; row < 3; ++row)
        for (int i = 0; i < 3; ++i) p.rows[row][i] = moved_towards(p.rows[row][i], next.rows[row][i], t);
    for (int i = 0; i < 3; ++i) p.position[i] = moved_towards(p.position[i], next.position[i], t);
}

// Where a path of `count` records (at least one) stands at frame position
// `frame`: past its end, or a record and the fraction towards the next. A
// negative or undefined position holds the first record.
struct PathPoint {
    bool past_end;
    std::uint32_t record;  // the last one when past the end
    float fraction;
};
inline PathPoint path_point(float frame, std::uint32_t count) {
    if (!(frame >= 0.0f)) frame = 0.0f;
    const std::uint32_t last = count - 1;
    if (frame > static_cast<float>(last)) return {true, last, 0.0f};
    const auto record = static_cast<std::uint32_t>(frame);
    return {false, record, to_float(frame - static_cast<float>(record))};
}

}  // namespace soundgate
