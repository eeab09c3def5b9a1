// The collectables' routes.
#include <gtest/gtest.h>

#include <cmath>
#include <span>

#include "opbridge/routes.hpp"

namespace opbridge {
namespace {

// Compares a route's first and last points with known values and walks through the points between
// them to find gaps, repeated points and zero coordinates. The array must hold one entry more than
// the number of points, an all-zero point that ends the route. The two tests pass in the race
// route and the scramble routes, each with its own longest step.
void expect_route(std::span<const RoutePoint> route, std::size_t points, RoutePoint first, RoutePoint last,
                  float longest_step) {
    // Has to be fatal: the lines below index up to route[points] and would read past the end of a
    // shorter array.
    ASSERT_EQ(route.size(), points + 1);
    EXPECT_EQ(route[0].x, first.x);
    EXPECT_EQ(route[0].y, first.y);
    EXPECT_EQ(route[0].z, first.z);
    EXPECT_EQ(route[points - 1].x, last.x);
    EXPECT_EQ(route[points - 1].y, last.y);
    EXPECT_EQ(route[points - 1].z, last.z);
    EXPECT_EQ(route[points].x, 0.0f);
    EXPECT_EQ(route[points].y, 0.0f);
    EXPECT_EQ(route[points].z, 0.0f);
    for (std::size_t i = 0; i < points; ++i) {
        // the layout stops at the first point with a zero coordinate
        EXPECT_NE(route[i].x, 0.0f) << i;
        EXPECT_NE(route[i].y, 0.0f) << i;
        EXPECT_NE(route[i].z, 0.0f) << i;
        EXPECT_TRUE(std::isfinite(route[i].x) && std::isfinite(route[i].y) && std::isfinite(route[i].z));
        if (i > 0) {
            const float dx = route[i].x - route[i - 1].x, dy = route[i].y - route[i - 1].y;
            // The step is measured in x and y only, so two points directly above each other count
            // as coinciding.
            const float step = std::sqrt(dx * dx + dy * dy);
            EXPECT_GT(step, 0.5f) << "points " << i - 1 << " and " << i << " coincide";
            EXPECT_LT(step, longest_step) << "a gap between points " << i - 1 << " and " << i;
        }
    }
}

TEST(Routes, RaceRoute) {
    expect_route(kRaceRoute, 106, {578.6222f, -155.1369f, 10.9699f}, {1235.3301f, -684.6239f, 17.9692f}, 20.0f);
}

TEST(Routes, ScrambleRoutes) {
    const RoutePoint ends[3][2] = {
        {{-1429.0625f, -231.9375f, 49.6343f}, {-1407.9688f, -225.6875f, 49.4342f}},
        {{-1317.3438f, -178.0313f, 39.5214f}, {-1370.4688f, -227.2500f, 48.8271f}},
        {{-1374.3750f, -224.1250f, 49.2963f}, {-1402.5000f, -178.0313f, 49.3713f}},
    };
    for (std::size_t r = 0; r < kScrambleRouteCount; ++r) {
        SCOPED_TRACE(r + 1);
        expect_route(kScrambleRoutes[r], 90, ends[r][0], ends[r][1], 12.0f);
        // 90 points and the closing one, at three 4-byte floats each: 91 * 12 = 1092.
        EXPECT_EQ(sizeof kScrambleRoutes[r], 1092u);
    }
}

}  // namespace
}  // namespace opbridge
