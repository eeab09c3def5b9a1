// Turns assembled code templates (nasm -f elf32, one section per template;
// common/asm/code_template.inc) into a C++ header of bytes and fix-ups for
// common/code_template.hpp. Runs on the build machine.
//
//   make_code_templates --namespace NS --output FILE.hpp [--own NAME]... OBJECT.o...
//
// Every relocation of a template becomes a fix-up, and the bytes it covers
// become zeros:
//   against `host` (HOST(address))  a host address: the relocation's addend
//                                   (for a relative one, measured from the end
//                                   of the fixed bytes) is the base-layout
//                                   address
//   against host_XXXXXX             the host address XXXXXX plus the addend
//                                   (the form for 8-bit fix-ups, whose bytes
//                                   cannot hold an address)
//   against a label of a template   that template, the label's offset added
//   against a name given by --own   an own symbol of the DLL
// The build fails, naming it, on a name that is none of these, on a name or
// template defined twice, and on a relocation it cannot express.
#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "make_code_templates: %s\n", message.c_str());
    std::exit(1);
}

struct Relocation {
    std::uint32_t offset;
    std::uint32_t type;
    std::uint32_t symbol;
};

struct Section {
    std::string name;
    std::vector<std::uint8_t> bytes;
    bool is_template = false;
    int template_index = -1;
    std::vector<Relocation> relocations;
};

struct Symbol {
    std::string name;
    std::uint32_t value;
    std::uint16_t section;
    bool global;
};

struct Object {
    std::string path;
    std::map<std::size_t, Section> sections;  // by section index
    std::vector<Symbol> symbols;
};

// ---- reading the objects ----------------------------------------------------

std::vector<std::uint8_t> section_bytes(Elf_Scn* scn) {
    std::vector<std::uint8_t> bytes;
    for (Elf_Data* data = elf_getdata(scn, nullptr); data != nullptr; data = elf_getdata(scn, data)) {
        const auto* begin = static_cast<const std::uint8_t*>(data->d_buf);
        if (begin != nullptr) bytes.insert(bytes.end(), begin, begin + data->d_size);
    }
    return bytes;
}

void read_symbols(Elf* elf, Elf_Scn* scn, const GElf_Shdr& header, Object& object) {
    Elf_Data* data = elf_getdata(scn, nullptr);
    const std::size_t count = header.sh_entsize != 0 ? header.sh_size / header.sh_entsize : 0;
    for (std::size_t i = 0; i < count; ++i) {
        GElf_Sym sym;
        if (gelf_getsym(data, static_cast<int>(i), &sym) == nullptr) fail(object.path + ": unreadable symbol table");
        const char* name = elf_strptr(elf, header.sh_link, sym.st_name);
        object.symbols.push_back({name != nullptr ? name : "", static_cast<std::uint32_t>(sym.st_value), sym.st_shndx,
                                  GELF_ST_BIND(sym.st_info) == STB_GLOBAL});
    }
}

void read_relocations(Elf_Scn* scn, const GElf_Shdr& header, Object& object) {
    Elf_Data* data = elf_getdata(scn, nullptr);
    const std::size_t count = header.sh_entsize != 0 ? header.sh_size / header.sh_entsize : 0;
    std::vector<Relocation>& out = object.sections[header.sh_info].relocations;
    for (std::size_t i = 0; i < count; ++i) {
        GElf_Rel rel;
        if (gelf_getrel(data, static_cast<int>(i), &rel) == nullptr) fail(object.path + ": unreadable relocations");
        out.push_back({static_cast<std::uint32_t>(rel.r_offset), static_cast<std::uint32_t>(GELF_R_TYPE(rel.r_info)),
                       static_cast<std::uint32_t>(GELF_R_SYM(rel.r_info))});
    }
}

Object read_object(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) fail("cannot read " + path);
    Elf* elf = elf_begin(fd, ELF_C_READ, nullptr);
    GElf_Ehdr header;
    if (elf == nullptr || elf_kind(elf) != ELF_K_ELF || gelf_getclass(elf) != ELFCLASS32 ||
        gelf_getehdr(elf, &header) == nullptr || header.e_machine != EM_386 || header.e_type != ET_REL)
        fail(path + " is not a 32-bit x86 relocatable object");
    std::size_t names = 0;
    if (elf_getshdrstrndx(elf, &names) != 0) fail(path + ": no section names");
    Object object;
    object.path = path;
    for (Elf_Scn* scn = elf_nextscn(elf, nullptr); scn != nullptr; scn = elf_nextscn(elf, scn)) {
        GElf_Shdr sh;
        gelf_getshdr(scn, &sh);
        Section& section = object.sections[elf_ndxscn(scn)];
        const char* name = elf_strptr(elf, names, sh.sh_name);
        section.name = name != nullptr ? name : "";
        const bool allocated = (sh.sh_flags & SHF_ALLOC) != 0 && sh.sh_size > 0;
        if (allocated && sh.sh_type == SHT_NOBITS) fail(path + ": " + section.name + " reserves memory; a template holds code");
        if (allocated && sh.sh_type == SHT_PROGBITS) {
            section.is_template = true;
            section.bytes = section_bytes(scn);
        }
        if (sh.sh_type == SHT_SYMTAB) read_symbols(elf, scn, sh, object);
        if (sh.sh_type == SHT_REL) read_relocations(scn, sh, object);
        if (sh.sh_type == SHT_RELA) fail(path + ": relocations with explicit addends are not expected");
    }
    elf_end(elf);
    close(fd);
    return object;
}

// ---- the templates ------------------------------------------------------------

struct FixupOut {
    std::uint32_t offset;
    unsigned width;
    bool relative;
    const char* target_kind;  // "Host", "Template", "Own"
    std::uint32_t target;
    std::int32_t addend;
};

struct TemplateOut {
    std::string name;
    std::string path;
    std::vector<std::uint8_t> bytes;
    std::vector<FixupOut> fixups;
};

struct Label {
    int template_index;
    std::uint32_t offset;
    std::string path;
};

// host_XXXXXX: the host address XXXXXX (hexadecimal, base layout).
bool host_symbol(const std::string& name, std::uint32_t& address) {
    const std::string digits = name.substr(std::min<std::size_t>(name.size(), 5));
    if (name.rfind("host_", 0) != 0 || digits.empty() || digits.size() > 8 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
        return false;
    address = static_cast<std::uint32_t>(std::stoul(digits, nullptr, 16));
    return true;
}

bool is_identifier(const std::string& name) {
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) return false;
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

class Builder {
public:
    explicit Builder(std::vector<std::string> own) : own_(std::move(own)) {
        std::set<std::string> seen;
        for (const std::string& name : own_)
            if (!seen.insert(name).second) fail("own symbol '" + name + "' given twice");
    }

    void add_templates(Object& object) {
        for (auto& [index, section] : object.sections) {
            if (!section.is_template) continue;
            if (!is_identifier(section.name))
                fail(object.path + ": code outside a template (section " + section.name + ")");
            for (const TemplateOut& t : templates_)
                if (t.name == section.name)
                    fail("template '" + section.name + "' defined twice: " + t.path + ", " + object.path);
            section.template_index = static_cast<int>(templates_.size());
            templates_.push_back({section.name, object.path, section.bytes, {}});
        }
    }

    void add_labels(const Object& object) {
        for (const Symbol& symbol : object.symbols) {
            if (!symbol.global || symbol.section == SHN_UNDEF || symbol.section >= SHN_LORESERVE) continue;
            const auto section = object.sections.find(symbol.section);
            if (section == object.sections.end() || !section->second.is_template)
                fail(object.path + ": label '" + symbol.name + "' outside a template");
            if (const auto found = labels_.find(symbol.name); found != labels_.end())
                fail("name '" + symbol.name + "' defined twice: " + found->second.path + ", " + object.path);
            if (std::find(own_.begin(), own_.end(), symbol.name) != own_.end())
                fail("name '" + symbol.name + "' is an own symbol and a label of " + object.path);
            labels_[symbol.name] = {section->second.template_index, symbol.value, object.path};
        }
    }

    void add_fixups(const Object& object) {
        for (const auto& [index, section] : object.sections) {
            if (section.relocations.empty()) continue;
            if (!section.is_template) fail(object.path + ": relocations in " + section.name + ", which is no template");
            TemplateOut& out = templates_[section.template_index];
            for (const Relocation& r : section.relocations) out.fixups.push_back(fixup(object, out, r));
        }
    }

    void write(const std::string& path, const std::string& name_space) const;

private:
    FixupOut fixup(const Object& object, TemplateOut& out, const Relocation& r) const {
        const std::string where = object.path + ", template " + out.name;
        FixupOut f{r.offset, 4, false, "Template", 0, 0};
        switch (r.type) {
            case R_386_32: break;
            case R_386_PC32: f.relative = true; break;
            case R_386_8: f.width = 1; break;
            case R_386_PC8: f.width = 1; f.relative = true; break;
            default: fail(where + ": relocation type " + std::to_string(r.type) + " cannot be expressed");
        }
        if (r.offset + f.width > out.bytes.size()) fail(where + ": relocation outside the template");
        if (r.symbol >= object.symbols.size()) fail(where + ": bad symbol index");
        // The assembler keeps the addend in the fixed bytes (signed); a
        // relative one counts from the fixed bytes' start, ours from their end.
        std::uint8_t* bytes = out.bytes.data() + r.offset;
        std::int32_t addend = f.width == 4 ? static_cast<std::int32_t>(bytes[0] | bytes[1] << 8 | bytes[2] << 16 |
                                                                     static_cast<std::uint32_t>(bytes[3]) << 24)
                                           : static_cast<std::int8_t>(bytes[0]);
        std::memset(bytes, 0, f.width);
        if (f.relative) addend += static_cast<std::int32_t>(f.width);

        const Symbol& symbol = object.symbols[r.symbol];
        if (symbol.section == SHN_UNDEF) {
            if (symbol.name == "host") {
                if (f.width != 4) fail(where + ": an 8-bit HOST() cannot hold its address; write host_XXXXXX");
                f.target_kind = "Host";
                f.target = static_cast<std::uint32_t>(addend);
                return f;
            }
            if (std::uint32_t address = 0; host_symbol(symbol.name, address)) {
                f.target_kind = "Host";
                f.target = address + static_cast<std::uint32_t>(addend);
                return f;
            }
            if (const auto label = labels_.find(symbol.name); label != labels_.end()) {
                f.target = static_cast<std::uint32_t>(label->second.template_index);
                f.addend = addend + static_cast<std::int32_t>(label->second.offset);
                return f;
            }
            if (const auto own = std::find(own_.begin(), own_.end(), symbol.name); own != own_.end()) {
                f.target_kind = "Own";
                f.target = static_cast<std::uint32_t>(own - own_.begin());
                f.addend = addend;
                return f;
            }
            fail(where + ": unresolved name '" + symbol.name + "'");
        }
        const auto section = object.sections.find(symbol.section);
        if (section == object.sections.end() || !section->second.is_template)
            fail(where + ": '" + symbol.name + "' lies outside a template");
        f.target = static_cast<std::uint32_t>(section->second.template_index);
        f.addend = addend + static_cast<std::int32_t>(symbol.value);
        return f;
    }

    std::vector<std::string> own_;
    std::vector<TemplateOut> templates_;
    std::map<std::string, Label> labels_;
};

std::string hex(std::uint32_t v) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%X", v);
    return buffer;
}

void Builder::write(const std::string& path, const std::string& name_space) const {
    std::set<std::uint32_t> host_addresses;
    for (const TemplateOut& t : templates_)
        for (const FixupOut& f : t.fixups)
            if (std::strcmp(f.target_kind, "Host") == 0) host_addresses.insert(f.target);

    std::string text =
        "// Made by make_code_templates from assembled templates; do not edit.\n"
        "#pragma once\n\n#include <array>\n#include <cstdint>\n\n#include \"common/code_template.hpp\"\n\n"
        "namespace " + name_space + " {\n\n";
    text += "enum TemplateIndex : std::uint16_t {\n";
    for (const TemplateOut& t : templates_) text += "    " + t.name + ",\n";
    text += "    kTemplateCount\n};\n\n";

    text += "// Own symbols of the DLL that the templates refer to, by index.\nenum class Own : std::uint16_t {";
    for (const std::string& name : own_) text += "\n    " + name + ",";
    text += "\n};\ninline constexpr std::uint16_t kOwnSymbolCount = " + std::to_string(own_.size()) + ";\n";
    text += "inline constexpr std::array<const char*, kOwnSymbolCount> kOwnSymbolNames{";
    for (const std::string& name : own_) text += "\"" + name + "\", ";
    text += "};\n\n";

    text += "// Every host address (base layout) that a fix-up refers to, ascending.\n";
    text += "inline constexpr std::array<std::uint32_t, " + std::to_string(host_addresses.size()) + "> kHostAddresses{";
    std::size_t n = 0;
    for (std::uint32_t address : host_addresses) text += (n++ % 8 == 0 ? "\n    " : " ") + hex(address) + ",";
    text += "\n};\n\n";

    for (const TemplateOut& t : templates_) {
        text += "inline constexpr std::uint8_t " + t.name + "_bytes[] = {";
        for (std::size_t i = 0; i < t.bytes.size(); ++i) text += (i % 16 == 0 ? "\n    " : " ") + hex(t.bytes[i]) + ",";
        text += "\n};\n";
        if (t.fixups.empty()) continue;
        text += "inline constexpr quayside::CodeFixup " + t.name + "_fixups[] = {\n";
        for (const FixupOut& f : t.fixups)
            text += "    {" + std::to_string(f.offset) + ", " + std::to_string(f.width) + ", quayside::FixupKind::" +
                    (f.relative ? "Relative" : "Absolute") + ", quayside::FixupTarget::" + f.target_kind + ", " +
                    (std::strcmp(f.target_kind, "Host") == 0 ? hex(f.target) : std::to_string(f.target)) + ", " +
                    std::to_string(f.addend) + "},\n";
        text += "};\n";
    }
    text += "\ninline constexpr quayside::CodeTemplate kTemplates[kTemplateCount] = {\n";
    for (const TemplateOut& t : templates_)
        text += "    {\"" + t.name + "\", " + t.name + "_bytes, " + std::to_string(t.bytes.size()) + ", " +
                (t.fixups.empty() ? "nullptr, 0" : t.name + "_fixups, " + std::to_string(t.fixups.size())) + "},\n";
    text += "};\n\n}  // namespace " + name_space + "\n";

    // Unchanged output keeps its time stamp, so that nothing recompiles.
    std::ifstream old(path, std::ios::binary);
    const std::string old_text{std::istreambuf_iterator<char>(old), std::istreambuf_iterator<char>()};
    if (old && old_text == text) return;
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out) fail("cannot write " + path);
}

}  // namespace

int main(int argc, char** argv) {
    std::string output, name_space;
    std::vector<std::string> own, objects;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--output" || arg == "--namespace" || arg == "--own") && i + 1 < argc) {
            const std::string value = argv[++i];
            if (arg == "--output") output = value;
            else if (arg == "--namespace") name_space = value;
            else own.push_back(value);
        } else {
            objects.push_back(arg);
        }
    }
    if (output.empty() || name_space.empty() || objects.empty())
        fail("usage: make_code_templates --namespace NS --output FILE.hpp [--own NAME]... OBJECT.o...");
    if (elf_version(EV_CURRENT) == EV_NONE) fail("libelf is out of date");

    std::vector<Object> read;
    for (const std::string& path : objects) read.push_back(read_object(path));
    Builder builder(own);
    for (Object& object : read) builder.add_templates(object);
    for (const Object& object : read) builder.add_labels(object);
    for (const Object& object : read) builder.add_fixups(object);
    builder.write(output, name_space);
    return 0;
}
