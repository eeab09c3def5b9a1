// Turns streetflow's assembled templates (NASM, 32-bit ELF objects, one
// section per template) into a C++ header: the bytes of each template, with
// zeros where a relocation sits, and its fix-ups. Relocations against the
// external symbols host_XXXXXX become host-word fix-ups (the address in hex,
// base layout); relocations against sections or global labels of any object
// become template fix-ups. Runs on the build machine.
//
// usage: make_templates OUTPUT.hpp OBJECT.o...
#include <elf.h>

#include <algorithm>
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
    std::fprintf(stderr, "make_templates: %s\n", message.c_str());
    std::exit(1);
}

struct Relocation {
    std::uint32_t offset;
    std::uint8_t type;
    std::uint32_t symbol;
};

struct Section {
    std::string name;
    std::vector<std::uint8_t> bytes;
    int template_index = -1;  // when it is a template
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
    std::vector<Section> sections;
    std::vector<Symbol> symbols;
};

struct FixupOut {
    std::uint32_t offset;
    const char* kind;
    bool host;
    std::uint32_t target;
    std::int32_t addend;
};

struct TemplateOut {
    std::string name;
    std::vector<std::uint8_t> bytes;
    std::vector<FixupOut> fixups;
};

template <class T>
T read_at(const std::vector<std::uint8_t>& file, std::size_t offset) {
    if (offset + sizeof(T) > file.size()) fail("truncated object");
    T value;
    std::memcpy(&value, file.data() + offset, sizeof value);
    return value;
}

Object read_object(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) fail("cannot read " + path);
    const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto header = read_at<Elf32_Ehdr>(file, 0);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS32 ||
        header.e_machine != EM_386 || header.e_type != ET_REL)
        fail(path + " is not a 32-bit x86 relocatable object");
    std::vector<Elf32_Shdr> headers;
    for (unsigned i = 0; i < header.e_shnum; ++i)
        headers.push_back(read_at<Elf32_Shdr>(file, header.e_shoff + i * header.e_shentsize));
    auto string_at = [&](unsigned table, std::uint32_t offset) {
        std::string s;
        for (std::size_t p = headers.at(table).sh_offset + offset; p < file.size() && file[p] != 0; ++p)
            s.push_back(static_cast<char>(file[p]));
        return s;
    };
    Object object;
    object.path = path;
    object.sections.resize(headers.size());
    for (unsigned i = 0; i < headers.size(); ++i) {
        const Elf32_Shdr& h = headers[i];
        Section& section = object.sections[i];
        section.name = string_at(header.e_shstrndx, h.sh_name);
        if (h.sh_type == SHT_PROGBITS && (h.sh_flags & SHF_ALLOC) && h.sh_size > 0) {
            if (h.sh_offset + h.sh_size > file.size()) fail("truncated section in " + path);
            section.bytes.assign(file.begin() + h.sh_offset, file.begin() + h.sh_offset + h.sh_size);
            section.template_index = 0;  // numbered later
        }
    }
    for (unsigned i = 0; i < headers.size(); ++i) {
        const Elf32_Shdr& h = headers[i];
        if (h.sh_type == SHT_SYMTAB) {
            for (std::uint32_t at = h.sh_offset; at + sizeof(Elf32_Sym) <= h.sh_offset + h.sh_size;
                 at += sizeof(Elf32_Sym)) {
                const auto sym = read_at<Elf32_Sym>(file, at);
                object.symbols.push_back({string_at(h.sh_link, sym.st_name), sym.st_value, sym.st_shndx,
                                          ELF32_ST_BIND(sym.st_info) == STB_GLOBAL});
            }
        } else if (h.sh_type == SHT_REL) {
            for (std::uint32_t at = h.sh_offset; at + sizeof(Elf32_Rel) <= h.sh_offset + h.sh_size;
                 at += sizeof(Elf32_Rel)) {
                const auto rel = read_at<Elf32_Rel>(file, at);
                object.sections.at(h.sh_info).relocations.push_back(
                    {rel.r_offset, static_cast<std::uint8_t>(ELF32_R_TYPE(rel.r_info)), ELF32_R_SYM(rel.r_info)});
            }
        } else if (h.sh_type == SHT_RELA) {
            fail("unexpected RELA section in " + path);
        }
    }
    return object;
}

bool host_symbol(const std::string& name, std::uint32_t& address) {
    if (name.size() != 11 || name.compare(0, 5, "host_") != 0) return false;
    address = static_cast<std::uint32_t>(std::stoul(name.substr(5), nullptr, 16));
    return true;
}

std::string hex(std::uint32_t v) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%X", v);
    return buffer;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) fail("usage: make_templates OUTPUT.hpp OBJECT.o...");
    std::vector<Object> objects;
    for (int i = 2; i < argc; ++i) objects.push_back(read_object(argv[i]));

    // Number the templates and find the global labels.
    std::vector<TemplateOut> templates;
    std::set<std::string> names;
    std::map<std::string, std::pair<int, std::uint32_t>> globals;  // name -> (template, offset)
    for (Object& object : objects)
        for (Section& section : object.sections)
            if (section.template_index >= 0) {
                if (!names.insert(section.name).second) fail("template " + section.name + " defined twice");
                section.template_index = static_cast<int>(templates.size());
                templates.push_back({section.name, section.bytes, {}});
            }
    for (Object& object : objects)
        for (const Symbol& symbol : object.symbols)
            if (symbol.global && symbol.section != SHN_UNDEF && symbol.section < object.sections.size()) {
                const Section& section = object.sections[symbol.section];
                if (section.template_index < 0) fail("global " + symbol.name + " outside a template");
                globals[symbol.name] = {section.template_index, symbol.value};
            }

    std::set<std::uint32_t> host_addresses;
    for (Object& object : objects)
        for (Section& section : object.sections)
            for (const Relocation& r : section.relocations) {
                std::uint32_t address;
                if (r.symbol < object.symbols.size() && host_symbol(object.symbols[r.symbol].name, address))
                    host_addresses.insert(address);
            }
    const std::vector<std::uint32_t> host_words(host_addresses.begin(), host_addresses.end());
    auto host_index = [&](std::uint32_t address) {
        return static_cast<std::uint32_t>(std::lower_bound(host_words.begin(), host_words.end(), address) -
                                          host_words.begin());
    };

    for (Object& object : objects)
        for (Section& section : object.sections) {
            if (section.relocations.empty()) continue;
            if (section.template_index < 0) fail("relocations in " + section.name + ", which is no template");
            TemplateOut& out = templates[section.template_index];
            for (const Relocation& r : section.relocations) {
                if (r.symbol >= object.symbols.size()) fail("bad symbol index in " + object.path);
                const Symbol& symbol = object.symbols[r.symbol];
                const char* kind;
                unsigned width;
                switch (r.type) {
                    case R_386_32: kind = "Absolute32"; width = 4; break;
                    case R_386_PC32: kind = "Relative32"; width = 4; break;
                    case R_386_PC8: kind = "Relative8"; width = 1; break;
                    default: fail("relocation type " + std::to_string(r.type) + " in " + section.name);
                }
                if (r.offset + width > out.bytes.size()) fail("relocation outside " + section.name);
                std::int32_t addend = 0;
                if (width == 4) {
                    std::memcpy(&addend, out.bytes.data() + r.offset, 4);
                } else {
                    addend = static_cast<std::int8_t>(out.bytes[r.offset]);
                }
                std::memset(out.bytes.data() + r.offset, 0, width);
                FixupOut fixup{r.offset, kind, false, 0, addend};
                std::uint32_t address;
                if (symbol.section == SHN_UNDEF) {
                    if (host_symbol(symbol.name, address)) {
                        fixup.host = true;
                        fixup.target = host_index(address);
                    } else {
                        const auto found = globals.find(symbol.name);
                        if (found == globals.end()) fail("undefined symbol " + symbol.name + " in " + object.path);
                        fixup.target = static_cast<std::uint32_t>(found->second.first);
                        fixup.addend += static_cast<std::int32_t>(found->second.second);
                    }
                } else {
                    if (symbol.section >= object.sections.size() ||
                        object.sections[symbol.section].template_index < 0)
                        fail("symbol " + symbol.name + " outside a template");
                    fixup.target = static_cast<std::uint32_t>(object.sections[symbol.section].template_index);
                    fixup.addend += static_cast<std::int32_t>(symbol.value);
                }
                out.fixups.push_back(fixup);
            }
        }

    std::string text =
        "// Made by make_templates from the assembled streetflow/asm sources; do not edit.\n"
        "#pragma once\n\n#include <cstdint>\n\n#include \"streetflow/template_types.hpp\"\n\n"
        "namespace streetflow::generated {\n\n"
        "// Base-layout host addresses that the templates refer to; fix-ups index them.\n"
        "inline constexpr std::uint32_t kHostWordAddresses[] = {";
    for (std::size_t i = 0; i < host_words.size(); ++i) text += (i % 8 == 0 ? "\n    " : " ") + hex(host_words[i]) + ",";
    text += "\n};\ninline constexpr std::uint32_t kHostWordCount = " + std::to_string(host_words.size()) + ";\n\n";
    text += "enum TemplateIndex : std::uint16_t {\n";
    for (const TemplateOut& t : templates) text += "    " + t.name + ",\n";
    text += "    kTemplateCount\n};\n\n";
    for (const TemplateOut& t : templates) {
        text += "inline constexpr std::uint8_t " + t.name + "_bytes[] = {";
        for (std::size_t i = 0; i < t.bytes.size(); ++i)
            text += (i % 16 == 0 ? "\n    " : " ") + hex(t.bytes[i]) + ",";
        text += "\n};\n";
        if (!t.fixups.empty()) {
            text += "inline constexpr Fixup " + t.name + "_fixups[] = {\n";
            for (const FixupOut& f : t.fixups)
                text += "    {" + std::to_string(f.offset) + ", FixupKind::" + f.kind + ", FixupTarget::" +
                        (f.host ? "HostWord" : "Template") + ", " + std::to_string(f.target) + ", " +
                        std::to_string(f.addend) + "},\n";
            text += "};\n";
        }
    }
    text += "\ninline constexpr Template kTemplates[kTemplateCount] = {\n";
    for (const TemplateOut& t : templates)
        text += "    {\"" + t.name + "\", " + t.name + "_bytes, " + std::to_string(t.bytes.size()) + ", " +
                (t.fixups.empty() ? "nullptr, 0" : t.name + "_fixups, " + std::to_string(t.fixups.size())) + "},\n";
    text += "};\n\n}  // namespace streetflow::generated\n";

    std::ofstream out(argv[1], std::ios::binary);
    out << text;
    if (!out) fail(std::string("cannot write ") + argv[1]);
    return 0;
}
