// Under wine64: each stand-in host variant, started suspended, shows its image
// (the GTA3 word at 0x506090 and a translated place), takes a write, and once
// resumed dumps its image with the write in it.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>

#include "e2e/runner.hpp"
#include "standin/host/host_image.hpp"

namespace {

using e2e::WineSession;

// Base-layout places: one read (the host's entry code) and one written.
constexpr std::uint32_t kReadPlace = standin::kHostEntryPoint;
constexpr std::uint32_t kReadLength = 8;
constexpr std::uint32_t kWritePlace = 0x69C780;
const std::vector<std::uint8_t> kWritten{0x51, 0x53, 0x57, 0x54};

std::string Hex(const std::uint8_t* bytes, std::size_t count) {
    std::string text;
    char buffer[4];
    for (std::size_t i = 0; i < count; ++i) {
        std::snprintf(buffer, sizeof buffer, "%02X", bytes[i]);
        text += buffer;
    }
    return text;
}

std::string HexAddress(std::uint32_t address) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%X", address);
    return buffer;
}

TEST(WineStandinHost, EveryVariantStartsSuspendedTakesAWriteAndDumpsIt) {
    WineSession wine(e2e::default_prefix());
    ASSERT_TRUE(wine.display().ok());
    const e2e::fs::path work = e2e::native_build_dir() / "e2e" / "work" / "host_probe";
    e2e::fs::remove_all(work);
    e2e::fs::create_directories(work);

    std::vector<std::string> requests;
    for (standin::Variant variant : standin::kAllVariants) {
        const std::string name(standin::variant_name(variant));
        const e2e::fs::path host = e2e::wine_build_dir() / "standin/host/gta-vc/variants" / name / "gta-vc.exe";
        ASSERT_TRUE(e2e::fs::exists(host)) << host;
        requests.push_back(WineSession::windows_path(host) + "|" + WineSession::windows_path(work / (name + ".dump")) +
                        "|" + HexAddress(standin::translate(variant, kReadPlace)) + "|" +
                        std::to_string(kReadLength) + "|" + HexAddress(standin::translate(variant, kWritePlace)) +
                        "|" + Hex(kWritten.data(), kWritten.size()));
    }
    e2e::WineRun run;
    run.program = e2e::wine_build_dir() / "e2e/quayside_host_probe.exe";
    run.args = requests;
    const e2e::WineResult result = wine.run(run);
    ASSERT_EQ(result.exit_code, 0) << result.output;

    std::map<std::string, std::map<std::string, std::string>> lines;  // host folder name -> fields
    std::istringstream output(result.output);
    for (std::string line; std::getline(output, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("probe\t", 0) != 0) continue;
        std::istringstream fields(line);
        std::string field, host;
        std::getline(fields, field, '\t');
        std::getline(fields, host, '\t');
        const std::size_t end = host.rfind('\\');
        const std::string variant = host.substr(host.rfind('\\', end - 1) + 1, end - host.rfind('\\', end - 1) - 1);
        while (std::getline(fields, field, '\t')) {
            const std::size_t equals = field.find('=');
            lines[variant][field.substr(0, equals)] = field.substr(equals + 1);
        }
    }

    for (standin::Variant variant : standin::kAllVariants) {
        const std::string name(standin::variant_name(variant));
        SCOPED_TRACE(name);
        const standin::HostImage image = standin::build_host_image(variant);
        ASSERT_TRUE(lines.count(name)) << result.output;
        auto& fields = lines[name];
        // The GTA3 word, untranslated.
        EXPECT_EQ(fields["signature"], Hex(image.at(standin::kGTA3SignatureAddress, 4).data(), 4));
        if (variant == standin::Variant::GTA3_10) { EXPECT_EQ(fields["signature"], "755E8D94"); }
        if (variant == standin::Variant::GTA3_11) { EXPECT_EQ(fields["signature"], "208D8C24"); }
        // A translated place, as the image has it.
        const std::uint32_t read_at = standin::translate(variant, kReadPlace);
        EXPECT_EQ(fields["read"], Hex(image.at(read_at, kReadLength).data(), kReadLength));
        EXPECT_EQ(fields["wrote"], "4");
        EXPECT_EQ(fields["exit"], "77");  // the stand-in host dumped its image

        // The dump is the image with exactly the write in it.
        standin::HostImage expected = image;
        expected.write(standin::translate(variant, kWritePlace), kWritten);
        const std::vector<std::uint8_t> dump = e2e::read_file(work / (name + ".dump"));
        const auto section = expected.section();
        ASSERT_EQ(dump.size(), section.size());
        EXPECT_TRUE(std::equal(dump.begin(), dump.end(), section.begin()));
    }
}

}  // namespace
