// Writes layout.inc for the host code assembly: T(address) as the stand-in
// layout table moves it for one release, so that the table has one source.
#include <cstdio>
#include <cstdlib>

#include "standin/layout/release_layout.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_layout_inc RELEASE OUTPUT\n");
        return 2;
    }
    const unsigned long release = std::strtoul(argv[1], nullptr, 10);
    if (release < standin::kFirstRelease || release > standin::kLastRelease) {
        std::fprintf(stderr, "make_layout_inc: release must be 1 to 5\n");
        return 2;
    }
    std::FILE* out = std::fopen(argv[2], "w");
    if (!out) {
        std::perror(argv[2]);
        return 1;
    }
    std::fprintf(out, "; Made by the build for release %lu; do not edit.\n%%define T(a) ((a)", release);
    for (std::size_t i = 0; i < standin::kTranslatedRanges.size(); ++i) {
        const auto& range = standin::kTranslatedRanges[i];
        std::fprintf(out, " + (((a) >= 0x%X) && ((a) < 0x%X)) * 0x%X", range.begin, range.end,
                     standin::kRangeShifts[release][i]);
    }
    std::fprintf(out, ")\n");
    return std::fclose(out) == 0 ? 0 : 1;
}
