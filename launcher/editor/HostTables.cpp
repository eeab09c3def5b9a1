#include "launcher/editor/HostTables.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>

#include "common/packed_string.hpp"
#include "launcher/memory/GTAMemory.hpp"

namespace quayside {

namespace {

// Bytes read ahead when a walk over strings leaves what was fetched.
constexpr std::size_t kReadAhead = 256;
// Name strings closer together than this are fetched in one span.
constexpr HostAddress kSpanGap = 512;
// Room fetched after the last name of a span for its text and padding.
constexpr std::size_t kSpanTail = 32;
// Object names are read in one block of this many bytes per name, and further
// when the walk needs more.
constexpr std::size_t kObjectNameEstimate = 16;

// Host bytes fetched in blocks and kept for the lookups that follow.
class HostBytes {
public:
    explicit HostBytes(TGTAMemory& memory) : memory_(memory) {}

    // One read of the whole span; false (nothing kept) when it fails.
    bool Fetch(HostAddress address, std::size_t size) {
        if (address == 0 || size == 0) return false;
        Block block{address, std::vector<std::uint8_t>(size)};
        if (!memory_.ReadBlock(address, block.bytes.data(), size)) return false;
        blocks_.push_back(std::move(block));
        last_ = blocks_.size() - 1;
        return true;
    }

    // `out.size()` bytes at `address`: from what was fetched, else in a read
    // of their own.
    bool Read(HostAddress address, std::span<std::uint8_t> out) {
        if (const std::uint8_t* bytes = Find(address, out.size())) {
            std::copy(bytes, bytes + out.size(), out.begin());
            return true;
        }
        return Fetch(address, out.size()) && Read(address, out);
    }

    // One byte of a walk over strings: from what was fetched, else a block
    // read ahead, else the byte alone; nothing when that fails too.
    std::optional<std::uint8_t> Byte(HostAddress address) {
        if (const std::uint8_t* byte = Find(address, 1)) return *byte;
        if (Fetch(address, kReadAhead) || Fetch(address, 1)) return *Find(address, 1);
        return std::nullopt;
    }

private:
    struct Block {
        HostAddress start;
        std::vector<std::uint8_t> bytes;
        bool holds(HostAddress address, std::size_t size) const {
            return address >= start && address - start + size <= bytes.size();
        }
    };

    const std::uint8_t* Find(HostAddress address, std::size_t size) {
        if (last_ < blocks_.size() && blocks_[last_].holds(address, size))
            return blocks_[last_].bytes.data() + (address - blocks_[last_].start);
        for (std::size_t i = 0; i < blocks_.size(); ++i)
            if (blocks_[i].holds(address, size)) {
                last_ = i;
                return blocks_[i].bytes.data() + (address - blocks_[i].start);
            }
        return nullptr;
    }

    TGTAMemory& memory_;
    std::vector<Block> blocks_;
    std::size_t last_ = 0;
};

PackedString PackedAt(HostBytes& bytes, HostAddress address) {
    if (address == 0) return {};
    return find_packed_string([&](std::size_t offset) { return bytes.Byte(address + static_cast<HostAddress>(offset)); });
}

// Records of `record_size` bytes from `table`: the whole table in one read,
// each record on its own only when that fails. A record that cannot be read
// at all is handed over as nothing.
template <class Take>
void ForEachRecord(HostBytes& bytes, HostAddress table, std::size_t record_size, int count, Take&& take) {
    if (table == 0 || count <= 0) return;
    bytes.Fetch(table, record_size * static_cast<std::size_t>(count));
    std::vector<std::uint8_t> record(record_size);
    for (int i = 0; i < count; ++i) {
        const HostAddress place = table + static_cast<HostAddress>(record_size * static_cast<std::size_t>(i));
        if (bytes.Read(place, record))
            take(i, std::span<const std::uint8_t>(record));
        else
            take(i, std::span<const std::uint8_t>());
    }
}

std::string RecordText(std::span<const std::uint8_t> record) {
    const auto end = std::find(record.begin(), record.end(), std::uint8_t{0});
    return std::string(record.begin(), end);
}

// The strings that name records point at, fetched in spans of neighbours.
void FetchNameSpans(HostBytes& bytes, std::vector<HostAddress> names) {
    names.erase(std::remove(names.begin(), names.end(), HostAddress{0}), names.end());
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    std::size_t first = 0;
    for (std::size_t i = 1; i <= names.size(); ++i) {
        if (i < names.size() && names[i] - names[i - 1] <= kSpanGap) continue;
        bytes.Fetch(names[first], names[i - 1] - names[first] + kSpanTail);
        first = i;
    }
}

std::vector<HostName> ReadNameTable(HostBytes& bytes, HostAddress table, int count) {
    std::vector<HostName> names(static_cast<std::size_t>(std::max(count, 0)));
    std::vector<HostAddress> name_places(names.size(), 0);
    ForEachRecord(bytes, table, kNameRecordSize, count, [&](int i, std::span<const std::uint8_t> record) {
        if (record.empty()) return;
        name_places[static_cast<std::size_t>(i)] = decode_le(record.data(), 4);
        names[static_cast<std::size_t>(i)].wave = static_cast<std::int32_t>(decode_le(record.data() + 4, 4));
    });
    FetchNameSpans(bytes, name_places);
    for (std::size_t i = 0; i < names.size(); ++i) {
        PackedString name = PackedAt(bytes, name_places[i]);
        names[i].text = std::move(name.text);
        names[i].slot_length = name.slot_length;
    }
    return names;
}

// The object names lie back to back; one walk finds them all.
std::vector<std::string> ReadObjectNames(HostBytes& bytes, HostAddress table, int count) {
    std::vector<std::string> names;
    if (table == 0 || count <= 0) return names;
    bytes.Fetch(table, kObjectNameEstimate * static_cast<std::size_t>(count));
    HostAddress place = table;
    for (int i = 0; i < count; ++i) {
        PackedString name = PackedAt(bytes, place);
        place += name.slot_length;
        names.push_back(std::move(name.text));
    }
    return names;
}

// One value of `width` bytes; 0 where it cannot be read, as the groups give it.
std::uint32_t Value(HostBytes& bytes, HostAddress address, unsigned width) {
    std::uint8_t buffer[4] = {0, 0, 0, 0};
    if (address == 0 || !bytes.Read(address, std::span<std::uint8_t>(buffer, width))) return 0;
    return decode_le(buffer, width);
}

HostLimits ReadLimits(HostBytes& bytes, const TGTAAddresses& a) {
    HostLimits limits;
    auto int32 = [&bytes](HostAddress address) { return static_cast<std::int32_t>(Value(bytes, address, 4)); };
    limits.buildings = int32(a.BuildingsLimitAddress());
    limits.dummys = int32(a.DummysLimitAddress());
    limits.ptr_nodes = int32(a.PtrNodeLimitAddress());
    limits.entry_info_nodes = int32(a.EntryInfoNodeLimitAddress());
    limits.peds = int32(a.PedsLimitAddress());
    limits.vehicules = static_cast<std::int32_t>(Value(bytes, a.VehiculesLimitAddress(), 1));
    // One byte on the Vice City releases, which are the only ones read here.
    limits.treadables = static_cast<std::int32_t>(Value(bytes, a.TreadablesLimitAddress(), 1));
    limits.objects = int32(a.ObjectsLimitAddress());
    limits.audio_script_objects = int32(a.AudioScriptObjLimitAddress());
    limits.col_models = int32(a.ColModelLimitAddress());
    HostAddress megabytes = 0, byte_count = 0;
    a.StreamingMemoryAddresses(megabytes, byte_count);
    limits.streaming_megabytes = static_cast<int>(Value(bytes, megabytes, 1));
    const std::uint32_t height = Value(bytes, a.HelicopterHeightAddress(), 4);
    std::memcpy(&limits.helicopter_height, &height, 4);
    return limits;
}

}  // namespace

HostTables ReadHostTables(TGTAMemory& memory) {
    HostTables tables;
    if (!memory.IsViceCity()) return tables;
    const TGTAAddresses& addresses = memory.Addresses();
    HostBytes bytes(memory);

    const int paths = memory.Audio().PathCount();
    tables.wave_paths.resize(static_cast<std::size_t>(paths));
    ForEachRecord(bytes, addresses.WavePathTableAddress(), kWavePathRecordSize, paths,
                  [&](int i, std::span<const std::uint8_t> record) {
                      tables.wave_paths[static_cast<std::size_t>(i)] = RecordText(record);
                  });

    tables.sound_names = ReadNameTable(bytes, addresses.SoundNameTableAddress(), memory.Audio().SoundNameCount());
    tables.cutscene_names =
        ReadNameTable(bytes, addresses.CutsceneNameTableAddress(), memory.Audio().CutsceneNameCount());

    std::uint8_t finale_wave = 0xFF;
    if (addresses.FinaleCutsceneIndexAddress() != 0)
        bytes.Read(addresses.FinaleCutsceneIndexAddress(), std::span<std::uint8_t>(&finale_wave, 1));
    tables.finale_wave = finale_wave;
    PackedString finale = PackedAt(bytes, addresses.FinaleCutsceneNameAddress());
    tables.finale_name = std::move(finale.text);
    tables.finale_slot_length = finale.slot_length;

    tables.object_names = ReadObjectNames(bytes, addresses.ObjectNamesAddress(), memory.Map().ObjectCount());

    const int handling = memory.System().HandlingNameCount();
    tables.handling_names.resize(static_cast<std::size_t>(handling));
    ForEachRecord(bytes, addresses.HandlingNameTableAddress(), kHandlingNameRecordSize, handling,
                  [&](int i, std::span<const std::uint8_t> record) {
                      tables.handling_names[static_cast<std::size_t>(i)] = RecordText(record);
                  });

    PackedString folder = PackedAt(bytes, addresses.UserFolderAddress());
    tables.user_folder = std::move(folder.text);
    tables.user_folder_slot_length = folder.slot_length;
    tables.limits = ReadLimits(bytes, addresses);
    return tables;
}

}  // namespace quayside
