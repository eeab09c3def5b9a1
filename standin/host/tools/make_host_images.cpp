// Writes the image section (0x401000 to 0xA11000) of each stand-in host
// variant, for the wine stand-in host programs to carry.
#include <cstdio>
#include <string>

#include "standin/host/host_image.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_host_images OUTPUT_FOLDER\n");
        return 2;
    }
    for (standin::Variant variant : standin::kAllVariants) {
        const std::string path = std::string(argv[1]) + "/host_" + std::string(standin::variant_name(variant)) + ".bin";
        const standin::HostImage image = standin::build_host_image(variant);
        const auto section = image.section();
        std::FILE* out = std::fopen(path.c_str(), "wb");
        if (!out || std::fwrite(section.data(), 1, section.size(), out) != section.size() || std::fclose(out) != 0) {
            std::perror(path.c_str());
            return 1;
        }
    }
    return 0;
}
