// The collectables' routes: one race route and three scramble routes, each a
// run of points (x, y, z) in the host's world that ends with (0, 0, 0).
// The points between a route's given first and last point are laid along a
// smooth course: the race route runs across town with two gentle bends, each
// scramble route leaves its start, swings round a loop and comes back close
// to where it began. No coordinate of a point before the end point is 0,
// because the layout stops at the first such coordinate.
// Platform-neutral; the tables are made at compile time.
#pragma once

#include <array>
#include <cstddef>

namespace opbridge {

struct RoutePoint {
    float x, y, z;
};

inline constexpr std::size_t kRacePoints = 106;
inline constexpr std::size_t kScramblePoints = 90;
inline constexpr std::size_t kScrambleRouteCount = 3;

// Points before the end point, then the end point.
using RaceRoute = std::array<RoutePoint, kRacePoints + 1>;
using ScrambleRoute = std::array<RoutePoint, kScramblePoints + 1>;

namespace route_detail {

inline constexpr double kPi = 3.14159265358979323846;

constexpr double sine(double x) {
    while (x > kPi) x -= 2 * kPi;
    while (x < -kPi) x += 2 * kPi;
    double term = x, sum = x;
    for (int n = 1; n < 12; ++n) {
        term *= -x * x / ((2 * n) * (2 * n + 1));
        sum += term;
    }
    return sum;
}

constexpr double square_root(double v) {
    if (v <= 0) return 0;
    double r = v > 1 ? v : 1;
    for (int i = 0; i < 60; ++i) r = 0.5 * (r + v / r);
    return r;
}

// A course of `count` points from `first` to `last`: the straight line
// between them, pushed sideways by `side` x sin(pi t bends) and along by
// `along` x sin(2 pi t), with a rise of `rise` x sin(pi t) in the middle.
// The first and last points are exactly the given ones.
template <std::size_t N>
constexpr std::array<RoutePoint, N + 1> course(RoutePoint first, RoutePoint last, double side, double bends,
                                               double along, double rise) {
    std::array<RoutePoint, N + 1> points{};
    const double dx = last.x - first.x, dy = last.y - first.y;
    double length = square_root(dx * dx + dy * dy);
    // first and last may nearly coincide (a loop): then any direction will do
    const double ux = length > 1 ? dx / length : 1.0, uy = length > 1 ? dy / length : 0.0;
    for (std::size_t k = 0; k < N; ++k) {
        const double t = static_cast<double>(k) / static_cast<double>(N - 1);
        const double sway = side * sine(kPi * t * bends);
        const double swing = along * sine(2 * kPi * t);
        points[k] = RoutePoint{
            static_cast<float>(first.x + dx * t + ux * swing - uy * sway),
            static_cast<float>(first.y + dy * t + uy * swing + ux * sway),
            static_cast<float>(first.z + (last.z - first.z) * t + rise * sine(kPi * t)),
        };
    }
    points[0] = first;
    points[N - 1] = last;
    points[N] = RoutePoint{0.0f, 0.0f, 0.0f};
    return points;
}

}  // namespace route_detail

inline constexpr RaceRoute kRaceRoute = route_detail::course<kRacePoints>(
    {578.6222f, -155.1369f, 10.9699f}, {1235.3301f, -684.6239f, 17.9692f}, 45.0, 2.0, 0.0, 1.5);

inline constexpr std::array<ScrambleRoute, kScrambleRouteCount> kScrambleRoutes{
    route_detail::course<kScramblePoints>({-1429.0625f, -231.9375f, 49.6343f}, {-1407.9688f, -225.6875f, 49.4342f},
                                          70.0, 1.0, 35.0, 2.0),
    route_detail::course<kScramblePoints>({-1317.3438f, -178.0313f, 39.5214f}, {-1370.4688f, -227.2500f, 48.8271f},
                                          -60.0, 1.0, 30.0, 2.0),
    route_detail::course<kScramblePoints>({-1374.3750f, -224.1250f, 49.2963f}, {-1402.5000f, -178.0313f, 49.3713f},
                                          65.0, 1.0, 30.0, 2.0),
};

}  // namespace opbridge
