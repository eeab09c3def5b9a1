/*
 * Parses a PE image from its raw bytes, disassembles its code and decides for every import slot
 * that a call or jump uses whether something will fill it. PeView turns the headers and both
 * import directories into maps from slot RVA to function; Checker then sweeps the code for sites,
 * judges each slot found, and follows delay-load thunks through their tail to the shared helper.
 * Results gather in one Report, which describe() turns into text. The maps must be filled before
 * the sweep, and the slots judged before the helper is examined, because each step reads what the
 * one before it stored.
 */
#include "tests/import_slots.hpp"

#include <capstone/capstone.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>

namespace quayside::import_slots {

namespace {

// Indexes into the optional header's data directories.
constexpr unsigned kImportDirectory = 1, kDelayImportDirectory = 13;
// Section characteristics: the memory-execute flag and the contains-code flag. Either one is
// enough for a section to count as code here.
constexpr std::uint32_t kExecute = 0x20000000, kCode = 0x00000020;
constexpr unsigned kDelayDescriptorSize = 32, kImportDescriptorSize = 20;
// How far into the helper its calls of the loader functions are looked for.
constexpr std::uint32_t kHelperScanBytes = 0x800;

struct Section {
    std::string name;
    std::uint32_t rva = 0, virtual_size = 0, raw_offset = 0, raw_size = 0, characteristics = 0;
    bool executable() const { return (characteristics & (kExecute | kCode)) != 0; }
    // The larger size wins because either can be: raw data is padded to the file alignment, while
    // zero-filled data takes memory but no file bytes.
    std::uint32_t span() const { return std::max(virtual_size, raw_size); }
};

struct Named {
    std::string dll, function;
};

struct DelayDescriptor {
    std::uint32_t rva = 0;
    std::string dll;
};

// The headers, sections and import tables of one file.
class PeView {
public:
    // Call it once per object, since it appends to the section list. The view keeps a pointer to
    // `file`, so the vector must outlive it and stay unchanged.
    bool parse(const std::vector<std::uint8_t>& file, std::string& error);

    bool pe32_plus() const { return pe32_plus_; }
    std::uint64_t image_base() const { return image_base_; }
    std::uint32_t image_size() const { return image_size_; }
    // Zero means the directory is absent; `i` must be below 16.
    std::uint32_t directory_rva(unsigned i) const { return directories_[i][0]; }
    std::uint32_t directory_size(unsigned i) const { return directories_[i][1]; }
    const std::vector<Section>& sections() const { return sections_; }
    // Size in bytes of an address and of an import table entry.
    unsigned word() const { return pe32_plus_ ? 8 : 4; }

    const Section* section_of(std::uint32_t rva) const {
        for (const auto& s : sections_)
            if (rva >= s.rva && rva < s.rva + s.span()) return &s;
        return nullptr;
    }
    bool executable(std::uint32_t rva) const {
        const Section* s = section_of(rva);
        return s != nullptr && s->executable();
    }
    // Bytes as the image holds them before the loader touches it; nothing
    // when `rva` lies outside every section.
    std::optional<std::vector<std::uint8_t>> read(std::uint32_t rva, std::uint32_t length) const;
    std::optional<std::uint64_t> read_word(std::uint32_t rva) const;
    std::optional<std::uint32_t> read_u32(std::uint32_t rva) const;
    std::string read_string(std::uint32_t rva) const;

    // Slot RVA -> the function that the ordinary import tables put there.
    std::map<std::uint32_t, Named> imported_slots(std::vector<std::string>& problems) const;
    // The descriptors of the Delay Import directory, and slot RVA -> function.
    std::vector<DelayDescriptor> delay_descriptors(std::map<std::uint32_t, Named>& slots,
                                                   std::map<std::uint32_t, std::uint32_t>& slot_descriptor,
                                                   std::vector<std::string>& problems) const;

private:
    std::string thunk_name(std::uint32_t lookup_rva, std::uint32_t index) const;

    // Not owned; set by parse() and read again by each later read().
    const std::vector<std::uint8_t>* file_ = nullptr;
    bool pe32_plus_ = false;
    std::uint64_t image_base_ = 0;
    std::uint32_t image_size_ = 0;
    std::uint32_t directories_[16][2] = {};
    std::vector<Section> sections_;
};

// The caller checks the bounds. The top byte is made unsigned before the shift, so that a value of
// 0x80 or more doesn't land in the sign bit of an int.
std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
std::uint16_t le16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

std::string hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

bool PeView::parse(const std::vector<std::uint8_t>& file, std::string& error) {
    file_ = &file;
    const auto& b = file;
    // In these returns the comma stores the message first and then yields false. 0x40 bytes is the
    // smallest size that holds the header offset read from 0x3C.
    if (b.size() < 0x40 || b[0] != 'M' || b[1] != 'Z') return error = "not a PE file", false;
    const std::size_t pe = le32(b, 0x3C);
    // 24 bytes are the 4-byte signature plus the 20-byte COFF header, so the fields read next are
    // inside the file.
    if (pe + 24 > b.size() || std::memcmp(&b[pe], "PE\0\0", 4) != 0) return error = "no PE signature", false;
    const std::size_t coff = pe + 4;
    const unsigned machine = le16(b, coff), section_count = le16(b, coff + 2), optional_size = le16(b, coff + 16);
    const std::size_t opt = coff + 20;
    if (opt + optional_size > b.size() || optional_size < 2) return error = "truncated optional header", false;
    const unsigned magic = le16(b, opt);
    std::size_t directories = 0;
    std::uint32_t directory_count = 0;
    // Machine and magic must agree, since the two formats place the image base and the directories
    // differently: PE32 has a 4-byte base at 28 and directories at 96, PE32+ an 8-byte base at 24
    // and directories at 112. The size test covers the fixed fields up to the directories.
    if (machine == 0x14C && magic == 0x10B && optional_size >= 96) {
        image_base_ = le32(b, opt + 28);
        directory_count = le32(b, opt + 92);
        directories = opt + 96;
    } else if (machine == 0x8664 && magic == 0x20B && optional_size >= 112) {
        pe32_plus_ = true;
        image_base_ = le32(b, opt + 24) | (std::uint64_t{le32(b, opt + 28)} << 32);
        directory_count = le32(b, opt + 108);
        directories = opt + 112;
    } else {
        return error = "neither an i386 PE32 nor an x86-64 PE32+ image", false;
    }
    image_size_ = le32(b, opt + 56);
    // Three limits apply: the array, the count the file claims, and the end of the optional
    // header. Entries beyond any of them stay zero and so read as absent.
    for (unsigned i = 0; i < 16 && i < directory_count && directories + 8 * i + 8 <= opt + optional_size; ++i) {
        directories_[i][0] = le32(b, directories + 8 * i);
        directories_[i][1] = le32(b, directories + 8 * i + 4);
    }
    const std::size_t table = opt + optional_size;
    if (table + 40ull * section_count > b.size()) return error = "truncated section table", false;
    for (unsigned i = 0; i < section_count; ++i) {
        const std::size_t s = table + 40ull * i;
        Section section;
        // A section name of exactly 8 characters has no terminating zero, hence the bounded
        // length.
        section.name.assign(reinterpret_cast<const char*>(&b[s]), strnlen(reinterpret_cast<const char*>(&b[s]), 8));
        section.virtual_size = le32(b, s + 8);
        section.rva = le32(b, s + 12);
        section.raw_size = le32(b, s + 16);
        section.raw_offset = le32(b, s + 20);
        section.characteristics = le32(b, s + 36);
        // Zeroing comes first because the subtraction below wraps when the offset is past the end;
        // the minimum with 0 is then still 0. Otherwise the size is cut to what the file holds:
        // offset 0xE00 and size 0x400 in a file of 0x1000 bytes leave 0x200.
        if (section.raw_offset > b.size()) section.raw_size = 0;
        section.raw_size = static_cast<std::uint32_t>(std::min<std::uint64_t>(section.raw_size, b.size() - section.raw_offset));
        sections_.push_back(section);
    }
    return true;
}

// The range must lie within a single section; the sums are 64-bit so that a range near the top of
// the 32-bit space can't wrap. Bytes past the raw data come back as zero, as the loader would
// leave them: with 0x200 raw bytes in a 0x1000 section, 4 bytes from offset 0x1FE give two from
// the file and two zeros.
std::optional<std::vector<std::uint8_t>> PeView::read(std::uint32_t rva, std::uint32_t length) const {
    const Section* s = section_of(rva);
    if (s == nullptr || rva + static_cast<std::uint64_t>(length) > s->rva + static_cast<std::uint64_t>(s->span()))
        return std::nullopt;
    std::vector<std::uint8_t> out(length, 0);
    for (std::uint32_t i = 0; i < length; ++i) {
        const std::uint32_t at = rva - s->rva + i;
        if (at < s->raw_size) out[i] = (*file_)[s->raw_offset + at];
    }
    return out;
}

std::optional<std::uint64_t> PeView::read_word(std::uint32_t rva) const {
    const auto bytes = read(rva, word());
    if (!bytes) return std::nullopt;
    std::uint64_t value = 0;
    for (unsigned i = 0; i < word(); ++i) value |= std::uint64_t{(*bytes)[i]} << (8 * i);
    return value;
}

std::optional<std::uint32_t> PeView::read_u32(std::uint32_t rva) const {
    const auto bytes = read(rva, 4);
    if (!bytes) return std::nullopt;
    return le32(*bytes, 0);
}

// Reads one byte at a time, so a string close to the section's end is still found where a single
// 256-byte read would fail. It stops at the terminator, at unreadable memory or after 256
// characters, and may return an empty string.
std::string PeView::read_string(std::uint32_t rva) const {
    std::string out;
    for (std::uint32_t i = 0; i < 256; ++i) {
        const auto byte = read(rva + i, 1);
        if (!byte || (*byte)[0] == 0) break;
        out.push_back(static_cast<char>((*byte)[0]));
    }
    return out;
}

// Entry `index` of a lookup table: a hint/name RVA, or an ordinal.
std::string PeView::thunk_name(std::uint32_t lookup_rva, std::uint32_t index) const {
    const auto entry = read_word(lookup_rva + index * word());
    if (!entry) return "?";
    // The ordinal flag is the entry's top bit, so its place depends on the word size. In PE32,
    // 0x80000011 becomes "#17"; an entry without the flag is the RVA of a 2-byte hint followed by
    // the name, hence the + 2.
    const std::uint64_t ordinal_flag = pe32_plus_ ? (1ull << 63) : (1ull << 31);
    if (*entry & ordinal_flag) return "#" + std::to_string(*entry & 0xFFFF);
    return read_string(static_cast<std::uint32_t>(*entry) + 2);
}

std::map<std::uint32_t, Named> PeView::imported_slots(std::vector<std::string>& problems) const {
    std::map<std::uint32_t, Named> slots;
    const std::uint32_t directory = directory_rva(kImportDirectory);
    // The table has no count; a descriptor with a zero name ends it. The test of `directory` skips
    // the loop when the file has no import directory, where RVA 0 would otherwise be read as a
    // descriptor.
    for (std::uint32_t d = directory; directory != 0; d += kImportDescriptorSize) {
        const auto lookup = read_u32(d), name = read_u32(d + 12), first = read_u32(d + 16);
        if (!lookup || !name || !first) {
            problems.push_back("the import directory runs outside the image");
            break;
        }
        if (*name == 0) break;
        const std::string dll = read_string(*name);
        // Without a lookup table the address table itself holds the name entries in the file, as
        // the loader has not replaced them yet.
        const std::uint32_t names = *lookup != 0 ? *lookup : *first;
        for (std::uint32_t i = 0;; ++i) {
            const auto entry = read_word(*first + i * word());
            if (!entry || *entry == 0) break;
            // The key is the place the loader writes to: for an address table at 0x5000, entry 2
            // is slot 0x5008 in PE32 and 0x5010 in PE32+.
            slots[*first + i * word()] = {dll, thunk_name(names, i)};
        }
    }
    return slots;
}

std::vector<DelayDescriptor> PeView::delay_descriptors(std::map<std::uint32_t, Named>& slots,
                                                       std::map<std::uint32_t, std::uint32_t>& slot_descriptor,
                                                       std::vector<std::string>& problems) const {
    std::vector<DelayDescriptor> descriptors;
    const std::uint32_t directory = directory_rva(kDelayImportDirectory);
    for (std::uint32_t d = directory; directory != 0; d += kDelayDescriptorSize) {
        const auto attributes = read_u32(d), name = read_u32(d + 4), iat = read_u32(d + 12), names = read_u32(d + 16);
        if (!attributes || !name || !iat || !names) {
            problems.push_back("the Delay Import directory runs outside the image");
            break;
        }
        if (*name == 0 && *iat == 0) break;
        // The problem is recorded but the walk goes on, with the fields still taken as RVAs.
        if (*attributes != 1) problems.push_back("delay-import descriptor at RVA " + hex(d) + " does not use RVAs");
        const DelayDescriptor descriptor{d, read_string(*name)};
        for (std::uint32_t i = 0;; ++i) {
            // The walk follows the name table, not the address table. Delay slots hold thunk
            // addresses in the file, and a slot that wrongly holds 0 would end the walk early and
            // lose its function name in the report.
            const auto entry = read_word(*names + i * word());
            if (!entry || *entry == 0) break;
            slots[*iat + i * word()] = {descriptor.dll, thunk_name(*names, i)};
            // Remembers which descriptor covers the slot, so that follow_thunk can compare it with
            // the one the thunk's tail passes on.
            slot_descriptor[*iat + i * word()] = d;
        }
        descriptors.push_back(descriptor);
    }
    return descriptors;
}

// One decoder for the file's machine.
class Decoder {
public:
    explicit Decoder(bool pe32_plus) {
        ok_ = cs_open(CS_ARCH_X86, pe32_plus ? CS_MODE_64 : CS_MODE_32, &handle_) == CS_ERR_OK;
        if (ok_) {
            cs_option(handle_, CS_OPT_DETAIL, CS_OPT_ON);
            // Code sections can hold data between functions. With this option the decoder steps
            // over bytes it can't decode instead of ending the sweep there.
            cs_option(handle_, CS_OPT_SKIPDATA, CS_OPT_ON);
        }
    }
    ~Decoder() {
        if (ok_) cs_close(&handle_);
    }
    // The destructor closes the handle, so a copy would close it a second time.
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;
    bool ok() const { return ok_; }

    // Calls `visit` with every instruction of `code` (at `address`), in order.
    template <class Visit>
    void each(const std::vector<std::uint8_t>& code, std::uint64_t address, Visit visit) const {
        cs_insn* insn = cs_malloc(handle_);
        const std::uint8_t* bytes = code.data();
        std::size_t size = code.size();
        std::uint64_t at = address;
        while (cs_disasm_iter(handle_, &bytes, &size, &at, insn))
            if (!visit(*insn)) break;
        cs_free(insn, 1);
    }

private:
    csh handle_ = 0;
    bool ok_ = false;
};

bool is_call_or_jump(const cs_insn& insn) { return insn.id == X86_INS_CALL || insn.id == X86_INS_JMP; }

// The address a memory operand names when it is absolute (i386) or
// relative to the next instruction (x86-64) with no register added.
std::optional<std::uint64_t> fixed_memory_address(const cs_insn& insn, const cs_x86_op& op) {
    // An index register means a table jump such as a switch, which names no single slot.
    if (op.type != X86_OP_MEM || op.mem.index != X86_REG_INVALID) return std::nullopt;
    // The displacement is sign-extended, so the mask turns an i386 address of 0x80000000 or more
    // back into its 32-bit value.
    if (op.mem.base == X86_REG_INVALID) return static_cast<std::uint64_t>(op.mem.disp) & 0xFFFFFFFFull;
    // RIP counts from the next instruction: 6 bytes at 0x140001000 with displacement 0x2000 name
    // 0x140003006.
    if (op.mem.base == X86_REG_RIP) return insn.address + insn.size + static_cast<std::uint64_t>(op.mem.disp);
    return std::nullopt;
}

// Capstone gives the operand of a direct call or jump as the final address, so nothing is added to
// it. Indirect forms return nothing.
std::optional<std::uint64_t> immediate_target(const cs_insn& insn) {
    const cs_x86& x86 = insn.detail->x86;
    if (x86.op_count == 1 && x86.operands[0].type == X86_OP_IMM) return static_cast<std::uint64_t>(x86.operands[0].imm);
    return std::nullopt;
}

// An address that an instruction puts into `reg`: `mov reg, imm` (i386) or
// `lea reg, [rip + d]` (x86-64).
std::optional<std::uint64_t> loaded_address(const cs_insn& insn, x86_reg reg) {
    const cs_x86& x86 = insn.detail->x86;
    if (x86.op_count != 2 || x86.operands[0].type != X86_OP_REG || x86.operands[0].reg != reg) return std::nullopt;
    if (insn.id == X86_INS_MOV && x86.operands[1].type == X86_OP_IMM)
        return static_cast<std::uint64_t>(x86.operands[1].imm) & 0xFFFFFFFFull;
    if (insn.id == X86_INS_LEA) return fixed_memory_address(insn, x86.operands[1]);
    return std::nullopt;
}

class Checker {
public:
    // The references must outlive the checker; run() writes its results straight into `report`.
    Checker(const PeView& pe, Report& report) : pe_(pe), report_(report), decoder_(pe.pe32_plus()) {}

    void run();

private:
    bool in_image(std::uint64_t va) const {
        return va >= pe_.image_base() && va - pe_.image_base() < pe_.image_size();
    }
    // Meaningful only for an address that in_image() accepts; otherwise the difference wraps or is
    // cut to 32 bits.
    std::uint32_t rva(std::uint64_t va) const { return static_cast<std::uint32_t>(va - pe_.image_base()); }
    bool is_slot_place(std::uint32_t slot_rva) const;
    void collect_sites();
    void judge(Slot& slot);
    std::optional<std::uint64_t> follow_thunk(std::uint64_t thunk, std::uint64_t slot, std::string& problem) const;
    void check_helper();

    const PeView& pe_;
    Report& report_;
    Decoder decoder_;
    std::map<std::uint32_t, Named> imported_, delayed_;
    std::map<std::uint32_t, std::uint32_t> slot_descriptor_;
    // Ordered by RVA, which also fixes the order of the slots in the report.
    std::map<std::uint32_t, unsigned> sites_;  // slot RVA -> count
};

// Import slots live where the import tables are: the section that holds the
// import directory, and every address table of the two directories.
bool Checker::is_slot_place(std::uint32_t slot_rva) const {
    if (imported_.count(slot_rva) != 0 || delayed_.count(slot_rva) != 0) return true;
    const Section* imports = pe_.section_of(pe_.directory_rva(kImportDirectory));
    // A slot in the import section that no table covers still counts, so that a lost descriptor
    // shows up as a broken slot instead of going unseen. An executable import section is left out,
    // because there ordinary constants beside the code would pass for slots.
    return imports != nullptr && imports == pe_.section_of(slot_rva) && !imports->executable();
}

void Checker::collect_sites() {
    const std::uint32_t skip_from = pe_.directory_rva(kDelayImportDirectory);
    const std::uint32_t skip_to = skip_from + pe_.directory_size(kDelayImportDirectory);
    for (const auto& section : pe_.sections()) {
        if (!section.executable() || section.raw_size == 0) continue;
        const auto code = pe_.read(section.rva, section.raw_size);
        if (!code) continue;
        decoder_.each(*code, pe_.image_base() + section.rva, [&](const cs_insn& insn) {
            const std::uint32_t at = rva(insn.address);
            // The Delay Import directory may sit inside a code section, where its bytes could
            // decode as calls that don't exist.
            if (at >= skip_from && at < skip_to) return true;  // the descriptors are data
            if (!is_call_or_jump(insn) || insn.detail->x86.op_count != 1) return true;
            const auto target = fixed_memory_address(insn, insn.detail->x86.operands[0]);
            if (target && in_image(*target) && is_slot_place(rva(*target))) ++sites_[rva(*target)];
            return true;
        });
    }
}

// The thunk of a delay-loaded function: it puts its slot's address into a
// register (EAX / RAX) and jumps to the DLL's tail, which pushes or loads
// the address of the DLL's descriptor (i386: the last push before the call;
// x86-64: into RCX) and calls the helper. Returns the helper.
std::optional<std::uint64_t> Checker::follow_thunk(std::uint64_t thunk, std::uint64_t slot, std::string& problem) const {
    const x86_reg slot_register = pe_.pe32_plus() ? X86_REG_RAX : X86_REG_EAX;
    std::optional<std::uint64_t> tail;
    bool slot_loaded = false;
    const auto thunk_bytes = pe_.read(rva(thunk), 16);
    if (!thunk_bytes) return problem = "its thunk at " + hex(thunk) + " runs off its section", std::nullopt;
    // Takes at most two instructions: the first must load this slot's address, the second must be
    // the jump. Both forms fit in 16 bytes: 5 + 5 on i386, 7 + 5 on x86-64.
    decoder_.each(*thunk_bytes, thunk, [&](const cs_insn& insn) {
        if (!slot_loaded) {
            const auto loaded = loaded_address(insn, slot_register);
            slot_loaded = loaded && *loaded == slot;
            return slot_loaded;
        }
        if (insn.id == X86_INS_JMP) tail = immediate_target(insn);
        return false;
    });
    if (!slot_loaded) return problem = "its thunk at " + hex(thunk) + " does not hand over this slot", std::nullopt;
    if (!tail || !in_image(*tail) || !pe_.executable(rva(*tail)))
        return problem = "its thunk at " + hex(thunk) + " does not jump into the code", std::nullopt;

    std::optional<std::uint64_t> descriptor, helper;
    const auto tail_bytes = pe_.read(rva(*tail), 96);
    if (!tail_bytes) return problem = "its thunk's tail lies outside the image", std::nullopt;
    // Each new push or load of RCX replaces the descriptor seen before, so the value left at the
    // call is the argument handed to the helper. A return or jump before any call leaves the
    // helper empty.
    decoder_.each(*tail_bytes, *tail, [&](const cs_insn& insn) {
        const cs_x86& x86 = insn.detail->x86;
        if (!pe_.pe32_plus() && insn.id == X86_INS_PUSH && x86.op_count == 1 && x86.operands[0].type == X86_OP_IMM)
            descriptor = static_cast<std::uint64_t>(x86.operands[0].imm) & 0xFFFFFFFFull;
        if (pe_.pe32_plus()) {
            if (const auto loaded = loaded_address(insn, X86_REG_RCX)) descriptor = loaded;
        }
        if (insn.id == X86_INS_CALL) {
            helper = immediate_target(insn);
            return false;
        }
        return insn.id != X86_INS_RET && insn.id != X86_INS_JMP;
    });
    if (!helper || !in_image(*helper) || !pe_.executable(rva(*helper)))
        return problem = "the tail at " + hex(*tail) + " calls no helper in the code", std::nullopt;
    const auto owner = slot_descriptor_.find(rva(slot));
    // A tail that belongs to another DLL would load the wrong library, so its descriptor must be
    // the one whose address table contains this slot.
    if (!descriptor || owner == slot_descriptor_.end() || rva(*descriptor) != owner->second)
        return problem = "the tail at " + hex(*tail) + " does not name the Delay Import descriptor that holds this slot",
               std::nullopt;
    return helper;
}

// The kind is set only on the two paths that succeed; on the others the slot keeps the kind it was
// created with and gets a problem text. The tests run from the plainest fault to the most
// detailed, so the first one that fits is reported.
void Checker::judge(Slot& slot) {
    const std::uint32_t slot_rva = rva(slot.address);
    // The stored value isn't examined here, since the loader overwrites it before the program
    // runs.
    if (const auto it = imported_.find(slot_rva); it != imported_.end()) {
        slot.kind = SlotKind::Imported;
        slot.dll = it->second.dll;
        slot.function = it->second.function;
        return;
    }
    // The names are filled in before the value is tested, so that a message about an empty slot
    // can still say which function it belongs to.
    if (const auto it = delayed_.find(slot_rva); it != delayed_.end()) {
        slot.dll = it->second.dll;
        slot.function = it->second.function;
    }
    const auto value = pe_.read_word(slot_rva);
    if (!value || *value == 0) {
        slot.problem = "holds 0: no import descriptor covers it and no delay-load thunk fills it";
        return;
    }
    if (!in_image(*value) || !pe_.executable(rva(*value))) {
        slot.problem = "holds " + hex(*value) + ", which is not in the file's code";
        return;
    }
    if (slot.dll.empty()) {
        slot.problem = "is not in the address table of any import or Delay Import descriptor";
        return;
    }
    // On failure follow_thunk has already written the reason into slot.problem.
    const auto helper = follow_thunk(*value, slot.address, slot.problem);
    if (!helper) return;
    // The first thunk that passes sets the helper and later ones must agree, so that checking one
    // helper covers them all.
    if (report_.delay_helper != 0 && report_.delay_helper != *helper) {
        slot.problem = "its thunk calls " + hex(*helper) + ", the others " + hex(report_.delay_helper);
        return;
    }
    report_.delay_helper = *helper;
    slot.kind = SlotKind::DelayLoaded;
}

// The helper loads the DLL and looks the function up: it calls both loader
// functions through the ordinary imports.
void Checker::check_helper() {
    // No thunk led to a helper, so there is nothing to check.
    if (report_.delay_helper == 0) return;
    bool loads = false, looks_up = false;
    const auto bytes = pe_.read(rva(report_.delay_helper), kHelperScanBytes);
    if (bytes) {
        decoder_.each(*bytes, report_.delay_helper, [&](const cs_insn& insn) {
            if (insn.id != X86_INS_CALL || insn.detail->x86.op_count != 1) return true;
            const auto target = fixed_memory_address(insn, insn.detail->x86.operands[0]);
            if (!target || !in_image(*target)) return true;
            const auto it = imported_.find(rva(*target));
            if (it == imported_.end()) return true;
            // A prefix match, so LoadLibraryA and LoadLibraryExW both count; the lookup function
            // must match exactly.
            loads = loads || it->second.function.rfind("LoadLibrary", 0) == 0;
            looks_up = looks_up || it->second.function == "GetProcAddress";
            return true;
        });
    }
    if (!loads || !looks_up)
        report_.problems.push_back("the delay thunks' helper at " + hex(report_.delay_helper) +
                                   " does not call LoadLibrary and GetProcAddress");
}

void Checker::run() {
    if (!decoder_.ok()) {
        report_.error = "the disassembler could not start";
        return;
    }
    // Both maps come first, because collect_sites asks is_slot_place, which looks in them.
    imported_ = pe_.imported_slots(report_.problems);
    pe_.delay_descriptors(delayed_, slot_descriptor_, report_.problems);
    collect_sites();
    for (const auto& [slot_rva, count] : sites_) {
        Slot slot;
        slot.address = pe_.image_base() + slot_rva;
        slot.sites = count;
        judge(slot);
        report_.sites += count;
        report_.slots.push_back(slot);
    }
    // Has to follow the loop, where judge() finds the helper.
    check_helper();
    if (report_.count(SlotKind::DelayLoaded) != 0 && report_.delay_directory_rva == 0)
        report_.problems.push_back("the Delay Import data directory is empty");
}

}  // namespace

bool Report::ok() const { return error.empty() && problems.empty() && count(SlotKind::Broken) == 0; }

unsigned Report::count(SlotKind kind) const {
    return static_cast<unsigned>(std::count_if(slots.begin(), slots.end(), [&](const Slot& s) { return s.kind == kind; }));
}

// Returns the match with the lowest address, or null. The pointer goes into this report and lasts
// only as long as its slot list is unchanged.
const Slot* Report::find(const std::string& function) const {
    for (const auto& slot : slots)
        if (slot.function == function) return &slot;
    return nullptr;
}

Report check_import_slots(const std::vector<std::uint8_t>& file) {
    Report report;
    PeView pe;
    // On a parse failure only the error text is set and the remaining fields keep their defaults.
    if (!pe.parse(file, report.error)) return report;
    report.pe32_plus = pe.pe32_plus();
    report.image_base = pe.image_base();
    report.delay_directory_rva = pe.directory_rva(kDelayImportDirectory);
    report.delay_directory_size = pe.directory_size(kDelayImportDirectory);
    Checker(pe, report).run();
    return report;
}

// Uses the raw size rather than the span, because an address in the zero-filled end of a section
// has no byte in the file to return.
std::optional<std::size_t> file_offset_of(const std::vector<std::uint8_t>& file, std::uint64_t address) {
    PeView pe;
    std::string error;
    if (!pe.parse(file, error) || address < pe.image_base()) return std::nullopt;
    const std::uint64_t rva = address - pe.image_base();
    for (const auto& s : pe.sections())
        if (rva >= s.rva && rva < s.rva + static_cast<std::uint64_t>(s.raw_size)) return s.raw_offset + (rva - s.rva);
    return std::nullopt;
}

Report check_import_slots_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        Report report;
        report.error = "cannot be read";
        return report;
    }
    return check_import_slots(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}));
}

std::string describe(const std::string& name, const Report& report) {
    // An error means the check didn't run, so there are no counts worth printing.
    if (!report.error.empty()) return "FAIL " + name + ": " + report.error + "\n";
    std::string out;
    for (const auto& slot : report.slots) {
        if (slot.kind != SlotKind::Broken) continue;
        out += "FAIL " + name + ": slot " + hex(slot.address);
        if (!slot.function.empty()) out += " (" + slot.dll + "!" + slot.function + ")";
        out += " " + slot.problem + "; " + std::to_string(slot.sites) + " call/jump site(s)\n";
    }
    for (const auto& problem : report.problems) out += "FAIL " + name + ": " + problem + "\n";
    // Sorted by DLL name, which keeps the summary the same from run to run, as in "gdi32.dll 4,
    // user32.dll 9".
    std::map<std::string, unsigned> delayed_per_dll;
    for (const auto& slot : report.slots)
        if (slot.kind == SlotKind::DelayLoaded) ++delayed_per_dll[slot.dll];
    std::string delayed;
    for (const auto& [dll, count] : delayed_per_dll) delayed += (delayed.empty() ? "" : ", ") + dll + " " + std::to_string(count);
    // The summary line is printed for failures too; the blanks stand in for "ok" so that the names
    // line up.
    out += std::string(report.ok() ? "ok   " : "     ") + name + ": " + std::to_string(report.sites) +
           " calls/jumps through " + std::to_string(report.slots.size()) + " import slots: " +
           std::to_string(report.count(SlotKind::Imported)) + " imported, " +
           std::to_string(report.count(SlotKind::DelayLoaded)) + " delay-loaded" +
           (delayed.empty() ? "" : " (" + delayed + ")") + ", " + std::to_string(report.count(SlotKind::Broken)) +
           " broken\n";
    return out;
}

}  // namespace quayside::import_slots
