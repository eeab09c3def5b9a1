#include "wine32/game_report.hpp"

namespace wine32 {

// The first pass takes the allocation base of the region around the address; the second stretches
// the block to the furthest end among regions with that base. Gaps count: regions 0x10000 (size
// 0x1000) and 0x13000 (size 0x2000) of allocation 0x10000 give size 0x5000.
std::optional<Region> GameRun::block_of(std::uint32_t address) const {
    std::optional<std::uint32_t> allocation;
    for (const Region& r : regions)
        if (address >= r.base && address - r.base < r.size) allocation = r.allocation_base;
    if (!allocation) return std::nullopt;
    Region block{*allocation, *allocation, 0};
    for (const Region& r : regions)
        if (r.allocation_base == *allocation) block.size = std::max(block.size, r.base + r.size - *allocation);
    return block;
}

std::vector<std::string> LinesOf(const std::vector<std::string>& texts) {
    std::vector<std::string> lines;
    for (const std::string& text : texts) {
        std::size_t start = 0;
        do {
            const std::size_t end = text.find('\n', start);
            std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            // An empty last piece is dropped unless it is the whole text: "a\r\nb\n" gives a and
            // b, an empty text one empty line.
            if (end != std::string::npos || start == 0 || !line.empty()) lines.push_back(line);
            start = end == std::string::npos ? text.size() + 1 : end + 1;
        } while (start < text.size());
    }
    return lines;
}

namespace {

class ReportReader {
public:
    explicit ReportReader(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
    bool ok() const { return ok_; }
    std::uint32_t word() {
        std::uint32_t value = 0;
        // Past the end the result is 0 and the position stays. Otherwise the low byte comes first:
        // 34 12 00 00 reads as 0x1234.
        if (at_ + 4 > bytes_.size()) ok_ = false;
        else
            for (int i = 0; i < 4; ++i) value |= std::uint32_t{bytes_[at_++]} << (8 * i);
        return value;
    }
    std::vector<std::uint8_t> take(std::uint32_t length) {
        if (at_ + length > bytes_.size()) {
            ok_ = false;
            return {};
        }
        std::vector<std::uint8_t> out(bytes_.begin() + at_, bytes_.begin() + at_ + length);
        at_ += length;
        return out;
    }
    bool at_end() const { return at_ == bytes_.size(); }

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

}  // namespace

std::optional<GameReport> ReadGameReport(const fs::path& file, std::string& error) {
    ReportReader in(e2e::read_file(file));
    const std::vector<std::uint8_t> magic = in.take(4);
    if (magic != std::vector<std::uint8_t>{'Q', 'S', 'G', 'R'}) {
        error = "no report at " + file.string();
        return std::nullopt;
    }
    GameReport report;
    report.sound_result = in.word();
    std::vector<std::string> texts(in.word());
    for (std::string& text : texts) {
        const auto bytes = in.take(in.word());
        text.assign(bytes.begin(), bytes.end());
    }
    report.run.lines = LinesOf(texts);
    report.run.regions.resize(in.word());
    for (Region& r : report.run.regions) {
        r.base = in.word();
        r.allocation_base = in.word();
        r.size = in.word();
        for (int i = 0; i < 3; ++i) in.word();  // state, protection, type
    }
    const std::uint32_t start = in.word();
    const std::uint32_t length = in.word();
    report.run.image = in.take(length);
    const std::uint32_t modules = in.word();
    for (std::uint32_t i = 0; i < modules && in.ok(); ++i) {
        const auto name = in.take(in.word());
        ModulePlace& place = report.run.modules[std::string(name.begin(), name.end())];
        place.base = in.word();
        place.size = in.word();
    }
    // Leftover bytes are refused too, and the image must be exactly 0xA11000 - 0x401000 = 0x610000
    // bytes.
    if (!in.ok() || !in.at_end() || start != kReportImageStart || length != kReportImageLength) {
        error = "the report is damaged";
        return std::nullopt;
    }
    return report;
}

}  // namespace wine32
