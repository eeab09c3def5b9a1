// A chase path file as a player may have replaced it: any length, any bytes,
// NaN and infinite floats. The reader keeps whole records only, at most 2400,
// byte for byte as the file holds them; every frame position, however odd,
// lands on a record the path has; the matrix of any record is computed
// without a fault.
#include <stdio.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "soundgate/chase_path.hpp"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

float float_at(const std::uint8_t* data, std::size_t size, std::size_t from_end) {
    float value = 0.0f;
    if (size >= from_end + 4) std::memcpy(&value, data + size - from_end - 4, 4);
    return value;
}

void check_point(float frame, const soundgate::ChasePath& path) {
    const soundgate::PathPoint point = soundgate::path_point(frame, path.count);
    require(point.record < path.count);
    if (point.past_end) {
        require(point.record == path.count - 1);
        return;
    }
    require(point.fraction >= 0.0f && point.fraction < 1.0f);
    const soundgate::Placement placement = soundgate::placement_of(path.records[point.record]);
    for (const float* row : placement.rows)
        for (int i = 0; i < 3; ++i) require(std::fabs(row[i]) <= 2.04f);  // 2 × (128/127)², the largest cross product
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FILE* file = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
    if (file == nullptr) return 0;  // fmemopen refuses an empty buffer on some C libraries
    soundgate::ChasePath path = soundgate::read_chase_path(file);
    fclose(file);

    const std::size_t whole = size / sizeof(soundgate::PathRecord);
    const std::size_t expected = whole < soundgate::kPathRecords ? whole : soundgate::kPathRecords;
    require(path.count == expected);
    require((path.records == nullptr) == (expected == 0));
    if (path.records == nullptr) return 0;
    require(std::memcmp(path.records, data, expected * sizeof(soundgate::PathRecord)) == 0);

    const float frames[] = {0.0f,
                            static_cast<float>(path.count - 1),
                            static_cast<float>(path.count) - 0.5f,
                            static_cast<float>(path.count) + 0.5f,
                            -1.0f,
                            NAN,
                            INFINITY,
                            -INFINITY,
                            float_at(data, size, 0),
                            float_at(data, size, 4)};
    for (float frame : frames) check_point(frame, path);
    soundgate::free_chase_path(path);
    return 0;
}
