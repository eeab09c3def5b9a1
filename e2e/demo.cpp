// make demo: runs the launcher under wine64 against the stand-in host with
// the quayside.ini that ships (every setting at its default), and prints
// every host place that the launch changed: its name, address, value before
// and value after.
//
//   quayside_demo [r1|r2|r3|r4|r5]   (default r1, the base layout)
#include <cstdio>
#include <cstring>
#include <string>

#include "e2e/launcher_run.hpp"
#include "standin/host/host_description.hpp"
#include "standin/host/host_image.hpp"

namespace {

using standin::PlaceType;

// Shows at most `limit` bytes and then the full count: nine bytes come out as eight followed by
// "... (9 bytes)". The buffer holds a space, two digits and the terminator.
std::string Hex(std::span<const std::uint8_t> bytes, std::size_t limit = 8) {
    std::string text;
    char buffer[4];
    for (std::size_t i = 0; i < bytes.size() && i < limit; ++i) {
        std::snprintf(buffer, sizeof buffer, "%s%02X", i ? " " : "", bytes[i]);
        text += buffer;
    }
    if (bytes.size() > limit) text += " ... (" + std::to_string(bytes.size()) + " bytes)";
    return text;
}

// Stops at the first zero byte, so padding behind the text is not shown. Bytes outside printable
// ASCII become '?' and cannot disturb the table.
std::string Printable(std::span<const std::uint8_t> bytes) {
    std::string text = "\"";
    for (std::uint8_t b : bytes) {
        if (b == 0) break;
        text += b >= 0x20 && b < 0x7F ? static_cast<char>(b) : '?';
    }
    return text + "\"";
}

// A value as its place's type shows it; `bytes` starts at the place.
std::string Value(PlaceType type, std::span<const std::uint8_t> bytes) {
    char buffer[64];
    switch (type) {
    case PlaceType::U8:
        std::snprintf(buffer, sizeof buffer, "%u", bytes[0]);
        return buffer;
    case PlaceType::U16:
        // Put together low byte first: the bytes 34 12 give 0x1234, printed as 4660.
        std::snprintf(buffer, sizeof buffer, "%u", bytes[0] | bytes[1] << 8);
        return buffer;
    case PlaceType::U32: {
        std::uint32_t value = 0;
        // Copied instead of read through a cast pointer, since a place may start at any address.
        std::memcpy(&value, bytes.data(), 4);
        std::snprintf(buffer, sizeof buffer, "%u (0x%X)", value, value);
        return buffer;
    }
    case PlaceType::F32: {
        float value = 0;
        std::memcpy(&value, bytes.data(), 4);
        std::snprintf(buffer, sizeof buffer, "%g", value);
        return buffer;
    }
    case PlaceType::Text:
        return Printable(bytes);
    default:
        return Hex(bytes);
    }
}

}  // namespace

// Prepares a game folder, runs the launcher once and compares the host's memory dump with a
// freshly built image of the same variant. Returns 2 for a bad argument, 1 when there is no usable
// dump and 0 otherwise, even if no place changed.
int main(int argc, char** argv) {
    standin::Variant variant = standin::Variant::US10;
    // A variant that parses but has a detected release of 0 is refused as well.
    if (argc > 1 && (!standin::parse_variant(argv[1], variant) || standin::detected_release(variant) == 0)) {
        std::fprintf(stderr, "usage: quayside_demo [r1|r2|r3|r4|r5]\n");
        return 2;
    }
    const e2e::fs::path work = e2e::native_build_dir() / "e2e" / "work" / "demo";
    const e2e::fs::path game = work / "game";
    const std::string settings = e2e::ReadText(e2e::source_dir() / "launcher/quayside.ini");
    e2e::PrepareGameFolder({game, variant, true, settings, true});
    e2e::fs::create_directories(work / "personal");

    std::printf("Quayside demo: the launcher under wine64, stand-in host release %s, the shipped quayside.ini\n",
                std::string(standin::variant_name(variant)).c_str());
    std::printf("  game folder: %s\n", game.string().c_str());
    // Flushed so that the heading is visible before the run under Wine, which may take a while.
    std::fflush(stdout);

    e2e::WineSession wine(e2e::default_prefix());
    e2e::DriverScenario scenario;
    scenario.name = "demo";
    scenario.dir = game;
    scenario.window_action = "launch";
    scenario.personal = work / "personal";
    e2e::WineResult result;
    const e2e::DriverLog log = e2e::RunDriver(wine, {scenario}, work, &result);

    // Field 1 is the quoted part of the line and field 2 the text, which may be absent. Carriage
    // returns are replaced because a terminal would jump back and overwrite the line.
    for (const auto& box : e2e::LinesOf(log, "demo", "box")) {
        std::string text = box.size() > 2 ? box[2] : "";
        for (char& c : text)
            if (c == '\r') c = ' ';
        std::printf("  message box \"%s\": %s\n", box[1].c_str(), text.c_str());
    }
    const auto exits = e2e::LinesOf(log, "demo", "exit");
    const auto hosts = e2e::LinesOf(log, "demo", "host");
    std::printf("  launcher exit code: %s; host exit code: %s\n", exits.empty() ? "none" : exits[0][1].c_str(),
                hosts.empty() ? "none" : hosts[0][2].c_str());
    const std::vector<std::uint8_t> dump = e2e::read_file(game / "dump.bin");
    const standin::HostImage before = standin::build_host_image(variant);
    // The dump must be exactly as long as the image section; any other length counts as no dump,
    // and the driver's output is printed to help find the reason.
    if (dump.size() != before.section().size()) {
        std::printf("No host dump: the launch did not resume the host.\n%s\n", result.output.c_str());
        return 1;
    }
    // The dump holds only the section. The bytes in front of it are taken from the unchanged
    // image, so that addresses index both images alike and this part shows no difference.
    std::vector<std::uint8_t> image(before.bytes().begin(),
                                    before.bytes().begin() + (standin::kImageSectionStart - standin::kImageBase));
    image.insert(image.end(), dump.begin(), dump.end());
    const standin::HostImage after(std::move(image));

    // Every place of the description, where this release has it, that changed.
    std::printf("\n%-34s %-10s %-10s %-28s %s\n", "host place", "base", "address", "before", "after");
    std::size_t changed_places = 0, changed_bytes = 0, covered_bytes = 0;
    for (const standin::Place& place : standin::host_description().places()) {
        // Places are described in the base layout, so the address must be translated before either
        // image is read.
        const std::uint32_t at = standin::translate(variant, place.address);
        const std::size_t size = place.bytes.size();
        if (size == 0 || !standin::HostImage::contains(at, size)) continue;
        const auto old_bytes = before.at(at, size);
        const auto new_bytes = after.at(at, size);
        if (std::equal(old_bytes.begin(), old_bytes.end(), new_bytes.begin())) continue;
        ++changed_places;
        // Up to eight bytes, which Hex shows in full, or a text are printed as one value; larger
        // places are split into runs below.
        const bool whole = size <= 8 || place.type == PlaceType::Text;
        if (whole) {
            std::printf("%-34s 0x%06X   0x%06X   %-28s %s\n", place.name.c_str(), place.address, at,
                        Value(place.type, old_bytes).c_str(), Value(place.type, new_bytes).c_str());
        }
        // Larger places: each changed run on its own line.
        for (std::size_t i = 0; i < size;) {
            if (old_bytes[i] == new_bytes[i]) {
                ++i;
                continue;
            }
            std::size_t end = i;
            // A single equal byte between two changed ones does not end a run, but two equal bytes
            // do. With changes at offsets 0, 2 and 6 the runs are 0 to 2 and 6 alone.
            while (end < size && (old_bytes[end] != new_bytes[end] || (end + 1 < size && old_bytes[end + 1] != new_bytes[end + 1])))
                ++end;
            // Counts only bytes that really differ, so an equal byte bridged by the run is left
            // out. This also runs for places already printed whole, which keeps the total
            // complete.
            for (std::size_t k = i; k < end; ++k) covered_bytes += old_bytes[k] != new_bytes[k];
            if (!whole) {
                const std::string name = place.name + "+" + std::to_string(i);
                std::printf("%-34s 0x%06X   0x%06X   %-28s %s\n", name.c_str(), place.address + static_cast<std::uint32_t>(i),
                            at + static_cast<std::uint32_t>(i), Hex(old_bytes.subspan(i, end - i)).c_str(),
                            Hex(new_bytes.subspan(i, end - i)).c_str());
            }
            i = end;
        }
    }
    // Compares the whole images independently of the described places, so the summary can set the
    // two totals side by side.
    for (const standin::ImageChange& change : standin::diff_images(before, after)) changed_bytes += change.after.size();
    std::printf("\n%zu host places changed; %zu changed bytes, %zu of them inside described places.\n",
                changed_places, changed_bytes, covered_bytes);
    return 0;
}
