// Reading of PE32 (i386) files as the loader needs them: headers, sections,
// imports, exports, base relocations and the TLS directory. Parsing checks
// every offset against the file; anything malformed is refused with a message.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace emu {

struct PeSection {
    std::string name;
    std::uint32_t virtual_address = 0;  // RVA
    std::uint32_t virtual_size = 0;
    std::uint32_t raw_offset = 0;
    std::uint32_t raw_size = 0;
    std::uint32_t characteristics = 0;
};

struct PeImport {
    std::string dll;           // as written in the file
    std::string name;          // empty when imported by ordinal
    std::uint16_t ordinal = 0;  // valid when `name` is empty
    std::uint32_t iat_rva = 0;  // where the loader writes the address (delay imports: the program's own slot)
    std::string display() const;  // "KERNEL32.dll!LoadLibraryA" or "X.dll#12"
};

struct PeExport {
    std::string name;  // empty for an export by ordinal only
    std::uint16_t ordinal = 0;
    std::uint32_t rva = 0;
    std::string forwarder;  // "DLL.Name" when forwarded, else empty
};

struct PeTls {
    std::uint32_t raw_data_start = 0;  // virtual addresses at the preferred base
    std::uint32_t raw_data_end = 0;
    std::uint32_t index_address = 0;
    std::uint32_t callbacks_address = 0;
    std::uint32_t zero_fill = 0;
};

class PeFile {
public:
    // Parses a file image; on failure returns nothing and says why in `error`.
    static std::optional<PeFile> parse(std::vector<std::uint8_t> bytes, std::string& error);

    std::uint32_t image_base() const { return image_base_; }
    std::uint32_t image_size() const { return image_size_; }
    std::uint32_t headers_size() const { return headers_size_; }
    std::uint32_t entry_point_rva() const { return entry_rva_; }
    bool is_dll() const { return (characteristics_ & 0x2000) != 0; }
    bool relocations_stripped() const { return (characteristics_ & 0x0001) != 0; }
    const std::vector<PeSection>& sections() const { return sections_; }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

    // The directories below read the file through the section table.
    bool imports(std::vector<PeImport>& out, std::string& error) const;
    // Functions the program binds itself on their first call (its delay-load
    // helper asks LoadLibraryA and GetProcAddress); the loader leaves their
    // slots as the file has them.
    bool delay_imports(std::vector<PeImport>& out, std::string& error) const;
    bool exports(std::vector<PeExport>& out, std::string& error) const;
    // Offsets (RVAs) of 32-bit words to adjust by the load delta.
    bool relocations(std::vector<std::uint32_t>& out, std::string& error) const;
    std::optional<PeTls> tls() const;

private:
    bool read_rva(std::uint32_t rva, void* out, std::uint32_t length) const;
    bool read_u32_rva(std::uint32_t rva, std::uint32_t& value) const;
    bool read_u16_rva(std::uint32_t rva, std::uint16_t& value) const;
    bool read_string_rva(std::uint32_t rva, std::string& out) const;
    std::uint32_t directory_rva(unsigned index) const;
    std::uint32_t directory_size(unsigned index) const;

    std::vector<std::uint8_t> bytes_;
    std::uint32_t image_base_ = 0, image_size_ = 0, headers_size_ = 0, entry_rva_ = 0;
    std::uint16_t characteristics_ = 0;
    std::uint32_t directories_[16][2] = {};
    std::vector<PeSection> sections_;
};

// The PE32 i386 file at `path`, or an error naming the path.
std::optional<PeFile> read_pe_file(const std::string& path, std::string& error);

}  // namespace emu
