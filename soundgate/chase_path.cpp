/*
 * Loads path records into a malloc'd buffer that the returned ChasePath owns until free_chase_path
 * releases it.
 */
#include "soundgate/chase_path.hpp"

#include <cstdlib>

namespace soundgate {

ChasePath read_chase_path(std::FILE* file) {
    ChasePath path;
    auto* records = static_cast<PathRecord*>(std::malloc(sizeof(PathRecord) * kPathRecords));
    if (records == nullptr) return path;
    const std::size_t count = std::fread(records, sizeof(PathRecord), kPathRecords, file);
    // Non-null records thus imply count >= 1, which path_point needs for count - 1.
    if (count == 0) {
        std::free(records);
        return path;
    }
    path.records = records;
    path.count = static_cast<std::uint32_t>(count);
    return path;
}

void free_chase_path(ChasePath& path) {
    std::free(path.records);
    // Null records make playback skip the slot and a repeated free do nothing.
    path = {};
}

}  // namespace soundgate
