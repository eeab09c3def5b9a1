// Completion flags of three islands: 0 at load, set to 1 by 034A, 034B and
// 034C and never reset. Nothing else in opbridge reads them.
#include "opbridge/own_data.hpp"

namespace opbridge {

std::int32_t IslandFlag1 = 0;
std::int32_t IslandFlag2 = 0;
std::int32_t IslandFlag3 = 0;

}  // namespace opbridge
