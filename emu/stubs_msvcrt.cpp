// The C runtime (msvcrt) as the emulated process offers it: memory and string
// functions, heap allocation, stdio on the working folder, formatted output
// and scanning, time and the runtime's own pseudo-random generator.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "emu/guest_format.hpp"
#include "emu/process_internals.hpp"

namespace emu {

namespace {

// Spacing of the three entries of _iob and size of the block fopen allocates. No handler here
// reads or writes inside such a block: its guest address only serves as the key into the process's
// files table.
constexpr std::uint32_t kFileStructSize = 32;
// The guest's 32-bit EOF, -1 as an unsigned value. It also serves as the failure result of fseek,
// ftell and the low-level file functions.
constexpr std::uint32_t kEOF = 0xFFFFFFFF;

// Turns a host string into bytes for guest_write. With terminate set, one zero byte follows the
// text, so "ab" gives three bytes; without it the caller gets exactly the text.
std::vector<std::uint8_t> bytes_of(const std::string& text, bool terminate) {
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    if (terminate) bytes.push_back(0);
    return bytes;
}

// Copies the zero-terminated string that argument number index points to. The handlers work on
// this host copy, so positions found in it have to be added to the guest argument before they go
// back to the DLL.
std::string read_string(CallContext& c, unsigned index) { return c.process().guest_read_string(c.arg(index)); }

// Stores an error number where the DLL will look for it. The cell exists only once _errno has been
// called; until then there is no address to write to and the value is dropped.
void set_errno(Process& p, int value) {
    auto& in = p.internals();
    if (in.errno_address != 0) p.write_u32(in.errno_address, static_cast<std::uint32_t>(value));
}

// Finds the stream behind a guest FILE pointer, or stops the guest with a fault if the table has
// no such key. Since fclose erases its entry, using a closed stream ends here too. The result
// refers to the table's own entry, so changes to eof and error last beyond the call.
GuestFile& file_of(CallContext& c, std::uint32_t pointer) {
    auto& files = c.process().internals().files;
    auto it = files.find(pointer);
    if (it == files.end()) throw GuestFault{"bad FILE pointer", pointer, "not a stream the runtime opened"};
    return it->second;
}

// Reads one character of a stream as the runtime does (text mode drops the
// carriage return of a line end).
int file_getc(GuestFile& f) {
    // Streams with a kind other than 0 have no host file to read from. They report the end of
    // input without touching the eof flag.
    if (f.kind != 0 || f.file == nullptr) return -1;
    int ch = std::fgetc(f.file);
    // The host file is opened in binary, so line ends are joined here. "\r\n" comes back as one
    // '\n', while a '\r' before any other character is kept and that other character is pushed
    // back for the next call.
    if (ch == '\r' && f.text) {
        const int next = std::fgetc(f.file);
        if (next == '\n') ch = '\n';
        else if (next != EOF) std::ungetc(next, f.file);
    }
    // The flag is set only when a read meets the end, not when the last character is delivered,
    // which is what feof is expected to show.
    if (ch == EOF) {
        f.eof = true;
        return -1;
    }
    return ch;
}

// Common output path of fprintf, vfprintf, fputs, fputc and fwrite. Kinds 1 and 2 go to the
// capture; otherwise a missing host file or a short write sets the error flag. The stdin entry has
// no host file, so writing to it ends in that flag.
void file_write(CallContext& c, GuestFile& f, const std::string& text) {
    if (f.kind == 1 || f.kind == 2) {
        c.process().add_stderr(text);  // stdout and stderr of a DLL go to the same capture
        return;
    }
    if (f.file == nullptr || std::fwrite(text.data(), 1, text.size(), f.file) != text.size()) f.error = true;
}

// Reduces a comparison to -1, 0 or 1, as the size of a host result is not fixed by the standard. A
// host result of -5 thus reaches the guest as 0xFFFFFFFF.
std::uint32_t compare_result(int value) { return static_cast<std::uint32_t>(value < 0 ? -1 : value > 0 ? 1 : 0); }

}  // namespace

void add_msvcrt_stubs(std::vector<StubDefinition>& stubs) {
    auto def = [&](const char* name, unsigned args, StubHandler handler) {
        stubs.push_back({"msvcrt.dll", name, Convention::Cdecl, args, std::move(handler), 0, {}});
    };
    auto data = [&](const char* name, std::uint32_t size, std::function<void(Process&, std::uint32_t)> init) {
        stubs.push_back({"msvcrt.dll", name, Convention::Cdecl, 0, nullptr, size, std::move(init)});
    };

    // ---- runtime start-up and failure
    data("_iob", 3 * kFileStructSize, [](Process& p, std::uint32_t address) {
        auto& in = p.internals();
        in.iob_address = address;
        in.files[address] = {nullptr, 3, false, false, false};
        in.files[address + kFileStructSize] = {nullptr, 1, false, false, false};
        in.files[address + 2 * kFileStructSize] = {nullptr, 2, false, false, false};
    });
    data("__mb_cur_max", 4, [](Process& p, std::uint32_t address) { p.write_u32(address, 1); });
    def("_errno", 0, [](CallContext& c) {
        auto& in = c.process().internals();
        if (in.errno_address == 0) in.errno_address = in.allocate_stub_data(4);
        return in.errno_address;
    });
    def("_initterm", 2, [](CallContext& c) -> std::uint32_t {
        std::vector<CallContext::Call> calls;
        for (std::uint32_t at = c.arg(0); at < c.arg(1); at += 4)
            if (const std::uint32_t f = c.process().guest_read_u32(at); f != 0) calls.push_back({f, {}, Convention::Cdecl});
        if (!calls.empty()) c.then_call(std::move(calls), nullptr, [] { return 0u; });
        return 0;
    });
    def("_amsg_exit", 1, [](CallContext& c) -> std::uint32_t {
        throw GuestFault{"runtime error", 0, "_amsg_exit(" + std::to_string(c.arg(0)) + ")"};
    });
    def("abort", 0, [](CallContext&) -> std::uint32_t { throw GuestFault{"abort", 0, "abort() called"}; });
    // A DLL's own exit table (its static destructors) is not run: DLLs are
    // detached through their entry points.
    def("__dllonexit", 3, [](CallContext& c) { return c.arg(0); });
    // Registration of a math error handler: errors are not reported to the DLLs.
    def("__setusermatherr", 1, [](CallContext&) -> std::uint32_t { return 0; });
    def("_lock", 1, [](CallContext&) -> std::uint32_t { return 0; });
    def("_unlock", 1, [](CallContext&) -> std::uint32_t { return 0; });
    def("setlocale", 2, [](CallContext& c) -> std::uint32_t {
        auto& strings = c.process().internals().runtime_strings;
        auto [it, added] = strings.try_emplace("locale", 0);
        if (added) it->second = c.process().heap_string("C");
        return it->second;
    });
    def("localeconv", 0, [](CallContext& c) -> std::uint32_t {
        auto& strings = c.process().internals().runtime_strings;
        auto [it, added] = strings.try_emplace("lconv", 0);
        if (added) {
            Process& p = c.process();
            const std::uint32_t point = p.heap_string("."), empty = p.heap_string("");
            it->second = p.heap_alloc(48);
            p.write_u32(it->second, point);
            for (std::uint32_t field = 4; field < 40; field += 4) p.write_u32(it->second + field, empty);
            for (std::uint32_t field = 40; field < 48; ++field) p.write_u8(it->second + field, 0x7F);  // CHAR_MAX
        }
        return it->second;
    });
    def("strerror", 1, [](CallContext& c) -> std::uint32_t {
        auto& strings = c.process().internals().runtime_strings;
        const std::string text = "error " + std::to_string(c.arg(0));
        auto [it, added] = strings.try_emplace(text, 0);
        if (added) it->second = c.process().heap_string(text);
        return it->second;
    });

    // ---- heap
    def("malloc", 1, [](CallContext& c) { return c.process().heap_alloc(c.arg(0), false); });
    def("calloc", 2, [](CallContext& c) -> std::uint32_t {
        const std::uint64_t size = static_cast<std::uint64_t>(c.arg(0)) * c.arg(1);
        return size > 0x7FFFFFFF ? 0 : c.process().heap_alloc(static_cast<std::uint32_t>(size), true);
    });
    def("free", 1, [](CallContext& c) -> std::uint32_t {
        if (c.arg(0) != 0 && !c.process().heap_free(c.arg(0)))
            throw GuestFault{"heap corruption", c.arg(0), "free of a pointer that is not a live block"};
        return 0;
    });
    def("realloc", 2, [](CallContext& c) -> std::uint32_t {
        Process& p = c.process();
        if (c.arg(0) == 0) return p.heap_alloc(c.arg(1), false);
        if (p.heap_size(c.arg(0)) == 0) throw GuestFault{"heap corruption", c.arg(0), "realloc of a pointer that is not a live block"};
        if (c.arg(1) == 0) {
            p.heap_free(c.arg(0));
            return 0;
        }
        return p.heap_realloc(c.arg(0), c.arg(1));
    });
    def("_strdup", 1, [](CallContext& c) { return c.process().heap_string(read_string(c, 0)); });

    // ---- memory and strings
    def("memcpy", 3, [](CallContext& c) {
        c.process().guest_write(c.arg(0), c.process().guest_read(c.arg(1), c.arg(2)), c.caller_module());
        return c.arg(0);
    });
    def("memmove", 3, [](CallContext& c) {
        c.process().guest_write(c.arg(0), c.process().guest_read(c.arg(1), c.arg(2)), c.caller_module());
        return c.arg(0);
    });
    def("memset", 3, [](CallContext& c) {
        c.process().guest_write(c.arg(0), std::vector<std::uint8_t>(c.arg(2), static_cast<std::uint8_t>(c.arg(1))), c.caller_module());
        return c.arg(0);
    });
    def("memcmp", 3, [](CallContext& c) {
        const auto a = c.process().guest_read(c.arg(0), c.arg(2)), b = c.process().guest_read(c.arg(1), c.arg(2));
        return compare_result(a.empty() ? 0 : std::memcmp(a.data(), b.data(), a.size()));
    });
    def("memchr", 3, [](CallContext& c) -> std::uint32_t {
        const auto a = c.process().guest_read(c.arg(0), c.arg(2));
        for (std::size_t i = 0; i < a.size(); ++i)
            if (a[i] == static_cast<std::uint8_t>(c.arg(1))) return c.arg(0) + static_cast<std::uint32_t>(i);
        return 0;
    });
    def("strlen", 1, [](CallContext& c) { return static_cast<std::uint32_t>(read_string(c, 0).size()); });
    def("wcslen", 1, [](CallContext& c) -> std::uint32_t {
        std::uint32_t n = 0;
        while (c.process().guest_read(c.arg(0) + 2 * n, 2) != std::vector<std::uint8_t>{0, 0}) ++n;
        return n;
    });
    def("strcmp", 2, [](CallContext& c) { return compare_result(read_string(c, 0).compare(read_string(c, 1))); });
    def("strncmp", 3, [](CallContext& c) {
        return compare_result(read_string(c, 0).substr(0, c.arg(2)).compare(read_string(c, 1).substr(0, c.arg(2))));
    });
    def("_stricmp", 2, [](CallContext& c) { return compare_result(lower(read_string(c, 0)).compare(lower(read_string(c, 1)))); });
    def("_strnicmp", 3, [](CallContext& c) {
        return compare_result(lower(read_string(c, 0)).substr(0, c.arg(2)).compare(lower(read_string(c, 1)).substr(0, c.arg(2))));
    });
    def("strcpy", 2, [](CallContext& c) {
        c.process().guest_write(c.arg(0), bytes_of(read_string(c, 1), true), c.caller_module());
        return c.arg(0);
    });
    def("strncpy", 3, [](CallContext& c) {
        std::string text = read_string(c, 1).substr(0, c.arg(2));
        std::vector<std::uint8_t> bytes(text.begin(), text.end());
        bytes.resize(c.arg(2), 0);
        c.process().guest_write(c.arg(0), bytes, c.caller_module());
        return c.arg(0);
    });
    def("strcat", 2, [](CallContext& c) {
        const std::string head = read_string(c, 0);
        c.process().guest_write(c.arg(0) + static_cast<std::uint32_t>(head.size()), bytes_of(read_string(c, 1), true), c.caller_module());
        return c.arg(0);
    });
    def("strncat", 3, [](CallContext& c) {
        const std::string head = read_string(c, 0);
        c.process().guest_write(c.arg(0) + static_cast<std::uint32_t>(head.size()),
                                bytes_of(read_string(c, 1).substr(0, c.arg(2)), true), c.caller_module());
        return c.arg(0);
    });
    def("strchr", 2, [](CallContext& c) -> std::uint32_t {
        const std::string text = read_string(c, 0);
        const char ch = static_cast<char>(c.arg(1));
        if (ch == 0) return c.arg(0) + static_cast<std::uint32_t>(text.size());
        const auto at = text.find(ch);
        return at == std::string::npos ? 0 : c.arg(0) + static_cast<std::uint32_t>(at);
    });
    def("strrchr", 2, [](CallContext& c) -> std::uint32_t {
        const std::string text = read_string(c, 0);
        const char ch = static_cast<char>(c.arg(1));
        if (ch == 0) return c.arg(0) + static_cast<std::uint32_t>(text.size());
        const auto at = text.rfind(ch);
        return at == std::string::npos ? 0 : c.arg(0) + static_cast<std::uint32_t>(at);
    });
    def("strstr", 2, [](CallContext& c) -> std::uint32_t {
        const auto at = read_string(c, 0).find(read_string(c, 1));
        return at == std::string::npos ? 0 : c.arg(0) + static_cast<std::uint32_t>(at);
    });
    def("strspn", 2, [](CallContext& c) {
        return static_cast<std::uint32_t>(std::strspn(read_string(c, 0).c_str(), read_string(c, 1).c_str()));
    });
    def("strcspn", 2, [](CallContext& c) {
        return static_cast<std::uint32_t>(std::strcspn(read_string(c, 0).c_str(), read_string(c, 1).c_str()));
    });
    for (auto [name, fn] : std::initializer_list<std::pair<const char*, int (*)(int)>>{
             {"tolower", [](int ch) { return std::tolower(ch); }}, {"toupper", [](int ch) { return std::toupper(ch); }},
             {"isspace", [](int ch) { return std::isspace(ch); }}, {"isdigit", [](int ch) { return std::isdigit(ch); }},
             {"isalpha", [](int ch) { return std::isalpha(ch); }}, {"isalnum", [](int ch) { return std::isalnum(ch); }},
             {"isxdigit", [](int ch) { return std::isxdigit(ch); }}, {"isupper", [](int ch) { return std::isupper(ch); }},
             {"islower", [](int ch) { return std::islower(ch); }}, {"isprint", [](int ch) { return std::isprint(ch); }}})
        def(name, 1, [fn](CallContext& c) {
            const int ch = static_cast<int>(c.arg(0));
            return static_cast<std::uint32_t>(ch < -1 || ch > 255 ? 0 : fn(ch & 0xFF));
        });
    def("abs", 1, [](CallContext& c) { return static_cast<std::uint32_t>(std::abs(static_cast<std::int32_t>(c.arg(0)))); });
    def("labs", 1, [](CallContext& c) { return static_cast<std::uint32_t>(std::abs(static_cast<std::int32_t>(c.arg(0)))); });

    // ---- numbers from text
    def("atoi", 1, [](CallContext& c) { return static_cast<std::uint32_t>(std::atoi(read_string(c, 0).c_str())); });
    def("atol", 1, [](CallContext& c) { return static_cast<std::uint32_t>(std::atol(read_string(c, 0).c_str())); });
    auto strto = [](CallContext& c, bool is_unsigned) -> std::uint32_t {
        const std::string text = read_string(c, 0);
        char* end = nullptr;
        errno = 0;
        std::uint32_t value;
        if (is_unsigned) {
            const unsigned long long v = std::strtoull(text.c_str(), &end, static_cast<int>(c.arg(2)));
            value = v > 0xFFFFFFFFull ? 0xFFFFFFFF : static_cast<std::uint32_t>(v);
        } else {
            const long long v = std::strtoll(text.c_str(), &end, static_cast<int>(c.arg(2)));
            value = static_cast<std::uint32_t>(static_cast<std::int32_t>(std::clamp<long long>(v, INT32_MIN, INT32_MAX)));
            // A value beyond 32 bits is clamped and reported, as the runtime's long is 32 bits.
            if (errno == ERANGE || v < INT32_MIN || v > INT32_MAX) set_errno(c.process(), ERANGE);
        }
        if (c.arg(1) != 0)
            c.process().guest_write_u32(c.arg(1), c.arg(0) + static_cast<std::uint32_t>(end - text.c_str()), c.caller_module());
        return value;
    };
    def("strtol", 3, [strto](CallContext& c) { return strto(c, false); });
    def("strtoul", 3, [strto](CallContext& c) { return strto(c, true); });

    // ---- floating point: double arguments, results in ST(0)
    auto math1 = [&](const char* name, double (*fn)(double)) {
        def(name, 2, [fn](CallContext& c) -> std::uint32_t {
            ArgumentReader args(c.process(), c.arg_address(0));
            c.set_fpu_result(fn(args.next_double()));
            return 0;
        });
    };
    math1("floor", [](double x) { return std::floor(x); });
    math1("ceil", [](double x) { return std::ceil(x); });
    math1("sqrt", [](double x) { return std::sqrt(x); });
    math1("fabs", [](double x) { return std::fabs(x); });
    math1("sin", [](double x) { return std::sin(x); });
    math1("cos", [](double x) { return std::cos(x); });
    math1("tan", [](double x) { return std::tan(x); });
    math1("atan", [](double x) { return std::atan(x); });
    math1("exp", [](double x) { return std::exp(x); });
    math1("log", [](double x) { return std::log(x); });
    math1("log10", [](double x) { return std::log10(x); });
    auto math2 = [&](const char* name, double (*fn)(double, double)) {
        def(name, 4, [fn](CallContext& c) -> std::uint32_t {
            ArgumentReader args(c.process(), c.arg_address(0));
            const double x = args.next_double();
            c.set_fpu_result(fn(x, args.next_double()));
            return 0;
        });
    };
    math2("atan2", [](double y, double x) { return std::atan2(y, x); });
    math2("pow", [](double x, double y) { return std::pow(x, y); });
    math2("fmod", [](double x, double y) { return std::fmod(x, y); });
    def("atof", 1, [](CallContext& c) -> std::uint32_t {
        c.set_fpu_result(std::atof(read_string(c, 0).c_str()));
        return 0;
    });
    def("strtod", 2, [](CallContext& c) -> std::uint32_t {
        const std::string text = read_string(c, 0);
        char* end = nullptr;
        c.set_fpu_result(std::strtod(text.c_str(), &end));
        if (c.arg(1) != 0)
            c.process().guest_write_u32(c.arg(1), c.arg(0) + static_cast<std::uint32_t>(end - text.c_str()), c.caller_module());
        return 0;
    });

    // ---- time and random numbers (the runtime's own generator, so that
    // sequences are those of the real runtime)
    def("time", 1, [](CallContext& c) -> std::uint32_t {
        const auto now = static_cast<std::uint32_t>(c.process().system().time);
        if (c.arg(0) != 0) c.process().guest_write_u32(c.arg(0), now, c.caller_module());
        return now;
    });
    def("_time32", 1, [](CallContext& c) -> std::uint32_t {
        const auto now = static_cast<std::uint32_t>(c.process().system().time);
        if (c.arg(0) != 0) c.process().guest_write_u32(c.arg(0), now, c.caller_module());
        return now;
    });
    def("srand", 1, [](CallContext& c) -> std::uint32_t {
        c.process().internals().rand_state = c.arg(0);
        return 0;
    });
    def("rand", 0, [](CallContext& c) -> std::uint32_t {
        auto& state = c.process().internals().rand_state;
        state = state * 214013u + 2531011u;
        return (state >> 16) & 0x7FFF;
    });

    // ---- formatted output
    def("sprintf", 2, [](CallContext& c) {
        ArgumentReader args(c.process(), c.arg_address(2));
        const std::string text = format_guest(c.process(), read_string(c, 1), args);
        c.process().guest_write(c.arg(0), bytes_of(text, true), c.caller_module());
        return static_cast<std::uint32_t>(text.size());
    });
    def("vsprintf", 3, [](CallContext& c) {
        ArgumentReader args(c.process(), c.arg(2));
        const std::string text = format_guest(c.process(), read_string(c, 1), args);
        c.process().guest_write(c.arg(0), bytes_of(text, true), c.caller_module());
        return static_cast<std::uint32_t>(text.size());
    });
    // The runtime's _snprintf: no terminator when the text fills the buffer, -1 when cut.
    auto bounded = [](CallContext& c, ArgumentReader& args) -> std::uint32_t {
        const std::string text = format_guest(c.process(), read_string(c, 2), args);
        const std::uint32_t capacity = c.arg(1);
        if (text.size() > capacity) {
            c.process().guest_write(c.arg(0), bytes_of(text.substr(0, capacity), false), c.caller_module());
            return 0xFFFFFFFF;
        }
        c.process().guest_write(c.arg(0), bytes_of(text, text.size() < capacity), c.caller_module());
        return static_cast<std::uint32_t>(text.size());
    };
    def("_snprintf", 3, [bounded](CallContext& c) {
        ArgumentReader args(c.process(), c.arg_address(3));
        return bounded(c, args);
    });
    def("_vsnprintf", 4, [bounded](CallContext& c) {
        ArgumentReader args(c.process(), c.arg(3));
        return bounded(c, args);
    });
    def("printf", 1, [](CallContext& c) {
        ArgumentReader args(c.process(), c.arg_address(1));
        const std::string text = format_guest(c.process(), read_string(c, 0), args);
        c.process().add_stderr(text);
        return static_cast<std::uint32_t>(text.size());
    });
    def("fprintf", 2, [](CallContext& c) {
        ArgumentReader args(c.process(), c.arg_address(2));
        const std::string text = format_guest(c.process(), read_string(c, 1), args);
        file_write(c, file_of(c, c.arg(0)), text);
        return static_cast<std::uint32_t>(text.size());
    });
    def("vfprintf", 3, [](CallContext& c) {
        ArgumentReader args(c.process(), c.arg(2));
        const std::string text = format_guest(c.process(), read_string(c, 1), args);
        file_write(c, file_of(c, c.arg(0)), text);
        return static_cast<std::uint32_t>(text.size());
    });
    def("fputs", 2, [](CallContext& c) -> std::uint32_t {
        file_write(c, file_of(c, c.arg(1)), read_string(c, 0));
        return 0;
    });
    def("puts", 1, [](CallContext& c) -> std::uint32_t {
        c.process().add_stderr(read_string(c, 0) + "\n");
        return 0;
    });
    def("fputc", 2, [](CallContext& c) -> std::uint32_t {
        file_write(c, file_of(c, c.arg(1)), std::string(1, static_cast<char>(c.arg(0))));
        return c.arg(0) & 0xFF;
    });
    def("fwrite", 4, [](CallContext& c) -> std::uint32_t {
        const std::uint64_t size = static_cast<std::uint64_t>(c.arg(1)) * c.arg(2);
        if (size == 0) return 0;
        const auto bytes = c.process().guest_read(c.arg(0), static_cast<std::size_t>(size));
        GuestFile& f = file_of(c, c.arg(3));
        file_write(c, f, std::string(bytes.begin(), bytes.end()));
        return f.error ? 0 : c.arg(2);
    });
    def("fflush", 1, [](CallContext& c) -> std::uint32_t {
        if (c.arg(0) != 0) {
            GuestFile& f = file_of(c, c.arg(0));
            if (f.kind == 0 && f.file != nullptr) std::fflush(f.file);
        }
        return 0;
    });

    // ---- files of the working folder
    def("fopen", 2, [](CallContext& c) -> std::uint32_t {
        Process& p = c.process();
        const std::string name = read_string(c, 0), mode = read_string(c, 1);
        // A name of the process's file system: relative to its current folder.
        const auto path = p.files().resolve(name);
        std::string host_mode;
        for (char ch : mode)
            if (std::strchr("rwa+", ch)) host_mode.push_back(ch);
        host_mode += "b";
        // The runtime shares reading and writing; a file another program holds unshared is refused.
        constexpr std::uint32_t kGenericRead = 0x80000000u, kGenericWrite = 0x40000000u;
        const std::uint32_t access = (mode.find('r') != std::string::npos ? kGenericRead : kGenericWrite) |
                                     (mode.find('+') != std::string::npos ? kGenericRead | kGenericWrite : 0);
        if (path && p.files().held_against(p.files().full_path(name), access, 3, p.system().tick_count)) {
            set_errno(p, EACCES);
            return 0;
        }
        std::FILE* file = path ? std::fopen(path->c_str(), host_mode.c_str()) : nullptr;
        if (file == nullptr) {
            set_errno(p, ENOENT);
            return 0;
        }
        const std::uint32_t pointer = p.heap_alloc(kFileStructSize);
        GuestFile f;
        f.file = file;
        f.text = mode.find('b') == std::string::npos;
        p.internals().files[pointer] = f;
        return pointer;
    });
    def("fclose", 1, [](CallContext& c) -> std::uint32_t {
        GuestFile& f = file_of(c, c.arg(0));
        if (f.kind != 0) return 0;
        std::fclose(f.file);
        c.process().internals().files.erase(c.arg(0));
        c.process().heap_free(c.arg(0));
        return 0;
    });
    def("fgetc", 1, [](CallContext& c) -> std::uint32_t {
        const int ch = file_getc(file_of(c, c.arg(0)));
        return ch < 0 ? kEOF : static_cast<std::uint32_t>(ch);
    });
    def("getc", 1, [](CallContext& c) -> std::uint32_t {
        const int ch = file_getc(file_of(c, c.arg(0)));
        return ch < 0 ? kEOF : static_cast<std::uint32_t>(ch);
    });
    def("ungetc", 2, [](CallContext& c) -> std::uint32_t {
        GuestFile& f = file_of(c, c.arg(1));
        if (f.file == nullptr || c.arg(0) == kEOF) return kEOF;
        f.eof = false;
        return std::ungetc(static_cast<int>(c.arg(0) & 0xFF), f.file) == EOF ? kEOF : c.arg(0) & 0xFF;
    });
    def("fgets", 3, [](CallContext& c) -> std::uint32_t {
        GuestFile& f = file_of(c, c.arg(2));
        const std::int32_t capacity = static_cast<std::int32_t>(c.arg(1));
        if (capacity <= 0) return 0;
        std::string line;
        while (static_cast<std::int32_t>(line.size()) < capacity - 1) {
            const int ch = file_getc(f);
            if (ch < 0) break;
            line.push_back(static_cast<char>(ch));
            if (ch == '\n') break;
        }
        if (line.empty()) return 0;
        c.process().guest_write(c.arg(0), bytes_of(line, true), c.caller_module());
        return c.arg(0);
    });
    def("fread", 4, [](CallContext& c) -> std::uint32_t {
        GuestFile& f = file_of(c, c.arg(3));
        const std::uint64_t wanted = static_cast<std::uint64_t>(c.arg(1)) * c.arg(2);
        if (wanted == 0) return 0;
        std::string data;
        while (data.size() < wanted) {
            const int ch = file_getc(f);
            if (ch < 0) break;
            data.push_back(static_cast<char>(ch));
        }
        c.process().guest_write(c.arg(0), bytes_of(data, false), c.caller_module());
        return static_cast<std::uint32_t>(data.size() / c.arg(1));
    });
    def("feof", 1, [](CallContext& c) -> std::uint32_t { return file_of(c, c.arg(0)).eof ? 0x10 : 0; });
    def("ferror", 1, [](CallContext& c) -> std::uint32_t { return file_of(c, c.arg(0)).error ? 0x20 : 0; });
    def("fseek", 3, [](CallContext& c) -> std::uint32_t {
        GuestFile& f = file_of(c, c.arg(0));
        if (f.file == nullptr) return kEOF;
        f.eof = false;
        return std::fseek(f.file, static_cast<std::int32_t>(c.arg(1)), static_cast<int>(c.arg(2))) == 0 ? 0 : kEOF;
    });
    def("ftell", 1, [](CallContext& c) -> std::uint32_t {
        GuestFile& f = file_of(c, c.arg(0));
        return f.file == nullptr ? kEOF : static_cast<std::uint32_t>(std::ftell(f.file));
    });
    def("rewind", 1, [](CallContext& c) -> std::uint32_t {
        GuestFile& f = file_of(c, c.arg(0));
        if (f.file != nullptr) std::rewind(f.file);
        f.eof = f.error = false;
        return 0;
    });
    // Low-level files are not used by the DLLs: every descriptor is closed.
    def("_read", 3, [](CallContext& c) -> std::uint32_t {
        set_errno(c.process(), EBADF);
        return kEOF;
    });
    def("_write", 3, [](CallContext& c) -> std::uint32_t {
        set_errno(c.process(), EBADF);
        return kEOF;
    });
    def("_close", 1, [](CallContext& c) -> std::uint32_t {
        set_errno(c.process(), EBADF);
        return kEOF;
    });

    // ---- formatted scanning
    def("sscanf", 2, [](CallContext& c) -> std::uint32_t {
        const std::string text = read_string(c, 0);
        std::size_t at = 0;
        ScanInput input{[&] { return at < text.size() ? static_cast<unsigned char>(text[at]) : -1; },
                        [&] { return at < text.size() ? static_cast<unsigned char>(text[at++]) : -1; }};
        ArgumentReader args(c.process(), c.arg_address(2));
        return static_cast<std::uint32_t>(scan_guest(c.process(), read_string(c, 1), input, args, c.caller_module()));
    });
    def("fscanf", 2, [](CallContext& c) -> std::uint32_t {
        GuestFile& f = file_of(c, c.arg(0));
        ScanInput input{[&] {
                            const int ch = file_getc(f);
                            if (ch >= 0) std::ungetc(ch, f.file);
                            else f.eof = true;
                            return ch;
                        },
                        [&] { return file_getc(f); }};
        ArgumentReader args(c.process(), c.arg_address(2));
        return static_cast<std::uint32_t>(scan_guest(c.process(), read_string(c, 1), input, args, c.caller_module()));
    });
}

}  // namespace emu
