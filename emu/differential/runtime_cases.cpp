/*
 * Runs a fixed series of C runtime and Windows calls and reports each outcome as one text line,
 * built in a Line and handed through Cases to the caller's callback. Outcomes are written so that
 * a 32-bit and a 64-bit run can be compared as text: sizes become yes or no, block addresses
 * become offsets, floats become bit patterns. The groups share the current folder, so order
 * counts: file_cases leaves diff_crlf.txt for process_cases and diff_no_end.txt for
 * move_and_copy_cases. The folder must start without the diff_ files except diff_host.exe, which
 * process_cases starts.
 */
#include "emu/differential/runtime_cases.hpp"

#include <windows.h>

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <cstdint>

namespace differential {
namespace {

// A result line built without the runtime's formatting.
class Line {
public:
    // The first tab ends the case name; the comparison splits each line there. A name must
    // therefore hold no tab, and whatever is appended afterwards, even the input of a case, counts
    // as result.
    explicit Line(const char* name) { text(name).text("\t"); }
    // Every other appender ends up here, so this is the one place that bounds the buffer. Text
    // beyond 1023 characters is dropped silently, and the terminator is rewritten after each call,
    // so str() is valid at any moment.
    Line& text(const char* s) {
        while (*s != 0 && length_ < sizeof buffer_ - 1) buffer_[length_++] = *s++;
        buffer_[length_] = 0;
        return *this;
    }
    // Goes through text() as a one-character string, so a zero character would add nothing;
    // quoted() escapes zero bytes before they get here.
    Line& ch(char c) {
        const char s[2] = {c, 0};
        return text(s);
    }
    // Digits are taken from the low end and then written backwards: -42 stores '2' and '4', writes
    // the minus, then "42". The loop body runs at least once, so 0 gives "0", and 24 places hold
    // the 20 digits of the largest magnitude.
    Line& dec(long long value) {
        char digits[24];
        int n = 0;
        const bool negative = value < 0;
        // The negation is done in unsigned arithmetic because the lowest long long has no positive
        // counterpart; subtracting it from 0 modulo 2^64 gives its magnitude, 2^63, without signed
        // overflow.
        unsigned long long magnitude = negative ? 0ull - static_cast<unsigned long long>(value) : value;
        do {
            digits[n++] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        if (negative) ch('-');
        while (n > 0) ch(digits[--n]);
        return *this;
    }
    // Writes exactly `width` digits from the highest down, with leading zeros, and drops bits
    // above them: 255 gives 0x000000FF, and a width of 2 keeps only the low byte. The width may be
    // at most 16, as a larger one would shift by 64 bits or more.
    Line& hex(unsigned long long value, int width = 8) {
        static const char kDigits[] = "0123456789ABCDEF";
        text("0x");
        for (int i = width - 1; i >= 0; --i) ch(kDigits[(value >> (4 * i)) & 0xF]);
        return *this;
    }
    // A float or double by its bits: exact, and NaN and infinity as well.
    Line& f32(float value) {
        // The bytes are copied rather than converted, so two results are equal only if every bit
        // is. 1.5 gives f0x3FC00000, and negative zero differs from zero.
        std::uint32_t bits;
        memcpy(&bits, &value, 4);
        return text("f").hex(bits);
    }
    Line& f64(double value) {
        std::uint64_t bits;
        memcpy(&bits, &value, 8);
        return text("d").hex(bits, 16);
    }
    // A string with every byte outside printable ASCII escaped.
    Line& quoted(const char* s, size_t length) {
        // The length is passed in, so zero bytes inside the range are shown too. A line feed
        // becomes \0x0A, which keeps a result on one line, as the readers split the output at line
        // feeds. Backslash and quote are escaped as well, so an escape cannot be mistaken for the
        // text itself.
        ch('"');
        for (size_t i = 0; i < length; ++i) {
            const unsigned char c = static_cast<unsigned char>(s[i]);
            if (c >= 0x20 && c < 0x7F && c != '\\' && c != '"') {
                ch(static_cast<char>(c));
            } else {
                text("\\").hex(c, 2);
            }
        }
        return ch('"');
    }
    Line& quoted(const char* s) { return quoted(s, strlen(s)); }
    Line& sep() { return text(" "); }
    const char* str() const { return buffer_; }

private:
    // Between calls length_ is at most 1023 and buffer_[length_] is zero.
    char buffer_[1024] = {};
    size_t length_ = 0;
};

// Bundles the callback with its context so that a case can report with out(line). The string
// passed on lies inside the Line, often a temporary, so the callback has to use or copy it before
// it returns.
struct Cases {
    EmitLine emit;
    void* context;
    void operator()(const Line& line) const { emit(line.str(), context); }
};

// ---- formatted scanning

void scan_cases(const Cases& out) {
    struct FloatCase {
        const char* name;
        const char* input;
    };
    const FloatCase floats[] = {
        {"sscanf %f plain", "1.5"},       {"sscanf %f exponent", "  -2.5e3xyz"}, {"sscanf %f 0x input", "0x10"},
        {"sscanf %f leading dot", ".25"}, {"sscanf %f sign only", "-"},          {"sscanf %f empty", ""},
        {"sscanf %f letters", "abc"},     {"sscanf %f 0.8", "0.8"},              {"sscanf %f huge", "1e39"},
        {"sscanf %f inf", "inf"},         {"sscanf %f nan", "nan"},
    };
    for (const FloatCase& c : floats) {
        // The start value shows whether sscanf stored anything. "abc" gives a count of 0 and
        // leaves -7, printed as f0xC0E00000, whereas a stored zero would print as f0x00000000.
        float value = -7.0f;
        const int result = sscanf(c.input, "%f", &value);
        out(Line(c.name).dec(result).sep().f32(value));
    }
    struct IntCase {
        const char* name;
        const char* format;
        const char* input;
    };
    const IntCase ints[] = {
        {"sscanf %d plain", "%d", "42"},          {"sscanf %d negative", "%d", "-17"},
        {"sscanf %d plus", "%d", "+5"},           {"sscanf %d 0x input", "%d", "0x1A"},
        {"sscanf %d overflow", "%d", "2147483648"}, {"sscanf %d letters", "%d", "abc"},
        {"sscanf %d empty", "%d", ""},            {"sscanf %d blanks", "%d", "   \t 9"},
        {"sscanf %i hex", "%i", "0x1A"},          {"sscanf %i octal", "%i", "010"},
        {"sscanf %i negative hex", "%i", "-0x10"}, {"sscanf %i 0x alone", "%i", "0x"},
        {"sscanf %i 09", "%i", "09"},             {"sscanf %x plain", "%x", "1A"},
        {"sscanf %x 0x input", "%x", "0x1A"},     {"sscanf %x stops", "%x", "ffzz"},
        {"sscanf %3d width", "%3d", "12345"},     {"sscanf %u negative", "%u", "-1"},
    };
    for (const IntCase& c : ints) {
        int value = -7;
        // One int receives every conversion in the table, so an entry may only use formats that
        // store 32 bits through a single pointer. With "%3d" and "12345" three digits are taken:
        // count 1, value 123.
        const int result = sscanf(c.input, c.format, &value);
        out(Line(c.name).dec(result).sep().dec(value));
    }
    {
        char word[16] = "unchanged";
        const int result = sscanf("hello world", "%s", word);
        out(Line("sscanf %s word").dec(result).sep().quoted(word));
    }
    {
        char word[16] = "unchanged";
        // The width excludes the terminator: five letters and a zero are stored, giving "abcde",
        // so the array needs at least six places.
        const int result = sscanf("abcdefgh", "%5s", word);
        out(Line("sscanf %5s width").dec(result).sep().quoted(word));
    }
    {
        float value = -7.0f;
        // The width counts the decimal point too, so only "1." is taken and the value is 1.0,
        // f0x3F800000, not 1.25.
        const int result = sscanf("1.25", "%2f", &value);
        out(Line("sscanf %2f width").dec(result).sep().f32(value));
    }
    {
        float a = 0, b = 0;
        int c = 0, d = -7;
        // The input ends before the fourth conversion, so the count is 3 and d keeps its -7.
        const int result = sscanf("1 2 3", "%f %f %i %i", &a, &b, &c, &d);
        out(Line("sscanf too few values").dec(result).sep().f32(a).sep().f32(b).sep().dec(c).sep().dec(d));
    }
    {
        float a = 0, b = 0;
        int c = 0, d = 0, e = 0;
        // A blank in the format matches any run of white space, including the tab and the three
        // blanks here. All five numbers are stored, and "extra" stays unread without lowering the
        // count.
        const int result = sscanf("3\t5   0 333 667 extra", "%f %f %i %i %i", &a, &b, &c, &d, &e);
        out(Line("sscanf band line").dec(result).sep().f32(a).sep().f32(b).sep().dec(c).sep().dec(d).sep().dec(e));
    }
    {
        int value = 0, consumed = -1;
        // %n stores how many characters were read so far and is not counted as a conversion: count
        // 1, value 123, consumed 3.
        const int result = sscanf("123abc", "%d%n", &value, &consumed);
        out(Line("sscanf %n").dec(result).sep().dec(value).sep().dec(consumed));
    }
}

// ---- files

bool write_file(const char* name, const char* contents, size_t length) {
    // Binary mode keeps the bytes as given; text mode would turn each line feed into CR LF and
    // spoil the line-end cases. A length of 0 still creates the file and counts as success.
    FILE* file = fopen(name, "wb");
    if (file == nullptr) return false;
    const size_t written = fwrite(contents, 1, length, file);
    fclose(file);
    return written == length;
}

// Reads a file in pieces of `size` and reports each as its length and at most its first 12 bytes,
// then whether end of file was reached. `size` may not exceed the 300 bytes of the buffer. Six
// pieces are the limit: with size 1 there is room for the terminator only, so reading might never
// reach the end.
void fgets_case(const Cases& out, const char* name, const char* file_name, const char* mode, int size) {
    FILE* file = fopen(file_name, mode);
    Line line(name);
    if (file == nullptr) {
        out(line.text("no file"));
        return;
    }
    char buffer[300];
    for (int piece = 0; piece < 6; ++piece) {
        // Refilled before each piece, so that nothing left by the previous piece can pass for
        // newly read text.
        memset(buffer, 'Z', sizeof buffer);
        const char* got = fgets(buffer, size, file);
        if (got == nullptr) {
            line.text("null");
            break;
        }
        line.dec(static_cast<long long>(strlen(buffer))).ch(':').quoted(buffer, strlen(buffer) > 12 ? 12 : strlen(buffer)).sep();
    }
    // feof promises only some nonzero value, so it is reduced to 0 or 1 before it is compared
    // between two runtimes.
    line.text(" eof ").dec(feof(file) != 0);
    fclose(file);
    out(line);
}

void file_cases(const Cases& out) {
    char long_line[301];
    memset(long_line, 'a', 300);
    // The file is 299 letters and a line feed, 300 bytes. Read with size 255 it comes in two
    // pieces: 254 letters, then the other 45 with the line feed, a length of 46.
    long_line[299] = '\n';
    long_line[300] = 0;
    const char* made = write_file("diff_long.txt", long_line, 300) ? "made" : "not made";
    out(Line("fopen wb new file").text(made));
    // The lengths count the bytes between the quotes without the terminator: 5 + 1 + 4 here, and 5
    // + 5 for the CR LF file.
    write_file("diff_no_end.txt", "first\nlast", 10);
    write_file("diff_crlf.txt", "one\r\ntwo\r\n", 10);
    write_file("diff_empty.txt", "", 0);

    fgets_case(out, "fgets long line 255", "diff_long.txt", "r", 255);
    fgets_case(out, "fgets missing line end", "diff_no_end.txt", "r", 255);
    fgets_case(out, "fgets CR LF text mode", "diff_crlf.txt", "r", 255);
    fgets_case(out, "fgets CR LF binary mode", "diff_crlf.txt", "rb", 255);
    fgets_case(out, "fgets empty file", "diff_empty.txt", "r", 255);
    fgets_case(out, "fgets size 1", "diff_no_end.txt", "r", 1);
    fgets_case(out, "fgets size 2", "diff_no_end.txt", "r", 2);

    struct OpenCase {
        const char* name;
        const char* file;
        const char* mode;
    };
    const OpenCase opens[] = {
        {"fopen r missing", "diff_missing.txt", "r"},  {"fopen r existing", "diff_no_end.txt", "r"},
        {"fopen rb existing", "diff_no_end.txt", "rb"}, {"fopen rt existing", "diff_no_end.txt", "rt"},
        {"fopen r+ missing", "diff_missing.txt", "r+"}, {"fopen a new", "diff_append.txt", "a"},
        {"fopen r folder missing", "no_such_folder\\x.txt", "r"},
    };
    for (const OpenCase& c : opens) {
        // errno is cleared first because successful calls need not reset it, and it is reported
        // only when fopen fails, as a success may still leave a value in it.
        errno = 0;
        FILE* file = fopen(c.file, c.mode);
        out(Line(c.name).text(file != nullptr ? "opened" : "null").sep().dec(file == nullptr ? errno : 0));
        if (file != nullptr) fclose(file);
    }
    {
        FILE* file = fopen("diff_no_end.txt", "r");
        // Reads 'f' (102) and 'i' (105), then pushes the 'i' back, so fgets goes on with "irst"
        // and the line feed.
        int a = fgetc(file), b = fgetc(file);
        ungetc(b, file);
        char rest[16] = {};
        fgets(rest, sizeof rest, file);
        out(Line("fgetc ungetc").dec(a).sep().dec(b).sep().quoted(rest));
        fclose(file);
    }
    {
        FILE* file = fopen("diff_crlf.txt", "r");
        float value = 0;
        int number = 0;
        // The file starts with "one", which is no number: both scans return 0, the text stays
        // unread for the second, and the two variables keep their zeros.
        const int result = fscanf(file, "%d", &number);
        const int second = fscanf(file, "%f", &value);
        out(Line("fscanf words").dec(result).sep().dec(number).sep().dec(second).sep().f32(value));
        fclose(file);
    }
}

// ---- formatted printing

void print_cases(const Cases& out) {
    char buffer[128];
    struct IntCase {
        const char* name;
        const char* format;
        int value;
    };
    const IntCase ints[] = {
        {"sprintf %d", "%d", 42},         {"sprintf %5d", "%5d", 42},    {"sprintf %-5d|", "%-5d|", 42},
        {"sprintf %05d", "%05d", -42},    {"sprintf %+d", "%+d", 7},     {"sprintf %x", "%x", 0xBEEF},
        {"sprintf %X", "%X", 0xBEEF},     {"sprintf %08x", "%08x", 255}, {"sprintf %u", "%u", -1},
        {"sprintf %c", "%c", 'Q'},        {"sprintf %.4x", "%.4x", 10},  {"sprintf %#x", "%#x", 255},
    };
    for (const IntCase& c : ints) {
        // The int is passed for every format in the table, so an entry must take exactly one
        // 32-bit argument. "%05d" with -42 counts the sign in the width: "-0042", result 5.
        const int result = sprintf(buffer, c.format, c.value);
        out(Line(c.name).dec(result).sep().quoted(buffer));
    }
    struct FloatCase {
        const char* name;
        const char* format;
        double value;
    };
    const FloatCase floats[] = {
        {"sprintf %f", "%f", 1.5},         {"sprintf %.3f", "%.3f", 3.14159}, {"sprintf %e", "%e", 12345.678},
        {"sprintf %g small", "%g", 0.0001}, {"sprintf %g big", "%g", 1e20},    {"sprintf %.0f half", "%.0f", 2.5},
        {"sprintf %f negative zero", "%f", -0.0}, {"sprintf %G", "%G", 1e-10},
    };
    for (const FloatCase& c : floats) {
        // The value 2.5 lies exactly between two integers, so "%.0f" shows how the runtime rounds
        // a tie; the "%e" and "%G" entries show how many exponent digits it writes.
        const int result = sprintf(buffer, c.format, c.value);
        out(Line(c.name).dec(result).sep().quoted(buffer));
    }
    {
        // Covers padding on both sides, truncation and a literal percent sign: "ab", "right" after
        // five blanks, "left" before two, "cu" and "%", with four bars between them, 25 characters
        // in all.
        const int result = sprintf(buffer, "%s|%10s|%-6s|%.2s|%%", "ab", "right", "left", "cut");
        out(Line("sprintf strings").dec(result).sep().quoted(buffer));
    }
    {
        // The fill makes visible where writing stopped. On truncation _snprintf returns a negative
        // number and writes no terminator, so the first 8 bytes are quoted by count: "helloZZZ". A
        // strlen would run on past the text.
        memset(buffer, 'Z', sizeof buffer);
        const int result = _snprintf(buffer, 5, "%s", "hello world");
        out(Line("_snprintf truncated").dec(result).sep().quoted(buffer, 8));
    }
    {
        memset(buffer, 'Z', sizeof buffer);
        // Five characters fill the limit of 5 exactly: the result is 5, but no room is left for a
        // terminator, so this too is quoted by count, as "abcdeZZZ".
        const int result = _snprintf(buffer, 5, "%s", "abcde");
        out(Line("_snprintf exact").dec(result).sep().quoted(buffer, 8));
    }
    {
        const int result = sprintf(buffer, "Opcode %.4x installed at address 0x%.8x.", 0x2F0, 0x1234ABCD);
        out(Line("sprintf installed line").dec(result).sep().quoted(buffer));
    }
}

// ---- numbers from text

void number_cases(const Cases& out) {
    const char* inputs[] = {"1.5e3", " -0.25x", "0x1A", "inf", "nan", "1e400", "", "  +.5", "1e-400", "0.8"};
    for (const char* input : inputs) {
        errno = 0;
        char* end = nullptr;
        // `end` shows how far the parser got, which the value alone does not: "1.5e3" takes 5
        // characters and gives d0x4097700000000000, " -0.25x" takes 6 and stops at the x. A text
        // without a number leaves `end` at the start, a distance of 0.
        const double value = strtod(input, &end);
        out(Line("strtod ").quoted(input).sep().f64(value).sep().dec(end - input).sep().dec(errno == ERANGE));
    }
    const char* integers[] = {"42", " -7", "2147483648", "-2147483649", "12abc", "abc", "0x10", "+3"};
    for (const char* input : integers)
        out(Line("atoi ").quoted(input).sep().dec(atoi(input)));
    for (const char* input : integers) {
        char* end = nullptr;
        errno = 0;
        // long has 32 bits on both 32-bit and 64-bit Windows, so "2147483648" overflows in either
        // run: the value is held at 2147483647 and errno becomes ERANGE. Base 0 takes the base
        // from the prefix, so "0x10" is 16 with 4 characters used.
        const long value = strtol(input, &end, 0);
        out(Line("strtol base 0 ").quoted(input).sep().dec(value).sep().dec(end - input).sep().dec(errno == ERANGE));
    }
}

// ---- pseudo-random numbers

void random_cases(const Cases& out) {
    // C gives rand without srand the sequence of seed 1, so these five numbers should return in
    // the first seeded line. That holds only on the first run in a process: a second one would
    // continue from the last seed used below.
    Line unseeded("rand without srand");
    for (int i = 0; i < 5; ++i) unseeded.dec(rand()).sep();
    out(unseeded);
    const unsigned seeds[] = {1, 12345, 0x23456789, 0};
    for (unsigned seed : seeds) {
        srand(seed);
        Line line("rand after srand ");
        line.hex(seed).text(":");
        for (int i = 0; i < 5; ++i) line.sep().dec(rand());
        out(line);
    }
}

// ---- memory protection

void query_line(const Cases& out, const char* name, const void* address, const void* base) {
    // Describes the region at `address` by offsets from `base`, since the block may lie elsewhere
    // in each run. The returned size is only compared with sizeof info, because the structure is
    // larger in a 64-bit program.
    MEMORY_BASIC_INFORMATION info;
    const SIZE_T result = VirtualQuery(address, &info, sizeof info);
    Line line(name);
    line.dec(result == sizeof info);
    if (result != 0) {
        line.text(" base+").hex(static_cast<const char*>(info.BaseAddress) - static_cast<const char*>(base));
        line.text(" protect ").hex(info.Protect).text(" state ").hex(info.State);
        // The allocation's fields, the size and the type have no meaning for free memory.
        if (info.State != MEM_FREE) {
            line.text(" allocation+").hex(static_cast<const char*>(info.AllocationBase) - static_cast<const char*>(base));
            line.text(" allocation protect ").hex(info.AllocationProtect);
            line.text(" size ").hex(info.RegionSize).text(" type ").hex(info.Type);
        }
    }
    out(line);
}

// `old` starts as 0xEEEE so that a call which stores nothing is recognisable. With with_old false
// a null pointer is passed, which VirtualProtect refuses, and the line then shows 0x0000EEEE. The
// last error is cleared before and read straight after, with only Line's own code in between.
void protect_line(const Cases& out, const char* name, void* address, SIZE_T size, DWORD protection, bool with_old = true) {
    DWORD old = 0xEEEE;
    SetLastError(0);
    const BOOL result = VirtualProtect(address, size, protection, with_old ? &old : nullptr);
    out(Line(name).dec(result != 0).sep().hex(old).sep().dec(result ? 0 : GetLastError()));
}

// Each step works on the protections left by the ones before, so moving or adding a step changes
// later results. The block is 16 pages, 0x10000 bytes, all read-write at first.
void memory_cases(const Cases& out) {
    char* block = static_cast<char*>(VirtualAlloc(nullptr, 0x10000, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    // Windows places reservations on 64 KiB boundaries, so the remainder is reported instead of
    // the address and should be 0.
    out(Line("VirtualAlloc 64 KiB").dec(block != nullptr).sep().dec(reinterpret_cast<std::uintptr_t>(block) % 0x10000));
    if (block == nullptr) return;
    query_line(out, "VirtualQuery fresh block", block, block);
    protect_line(out, "VirtualProtect first page execute-read", block, 0x1000, PAGE_EXECUTE_READ);
    query_line(out, "VirtualQuery first page", block, block);
    query_line(out, "VirtualQuery second page", block + 0x1000, block);
    query_line(out, "VirtualQuery middle of first page", block + 0x123, block);
    // Protection works on whole pages: 0x800 to 0x17FF touches pages 0 and 1, so both become
    // read-write. The old value reported is that of the first page, execute-read, and the next
    // query should find the block joined into one region again.
    protect_line(out, "VirtualProtect across two protections", block + 0x800, 0x1000, PAGE_READWRITE);
    query_line(out, "VirtualQuery after joining", block, block);
    // A single byte at 0x2001 changes its whole page, 0x2000 to 0x2FFF, which the query after it
    // confirms.
    protect_line(out, "VirtualProtect one byte", block + 0x2001, 1, PAGE_READONLY);
    query_line(out, "VirtualQuery one-byte page", block + 0x2000, block);
    protect_line(out, "VirtualProtect size 0", block, 0, PAGE_READWRITE);
    protect_line(out, "VirtualProtect without old", block, 0x1000, PAGE_READWRITE, false);
    protect_line(out, "VirtualProtect bad protection", block, 0x1000, 0x12345);
    // 0xF000 + 0x2000 ends at 0x11000, one page beyond the block.
    protect_line(out, "VirtualProtect past the block", block + 0xF000, 0x2000, PAGE_READWRITE);
    protect_line(out, "VirtualProtect no access", block + 0x3000, 0x1000, PAGE_NOACCESS);
    query_line(out, "VirtualQuery no access", block + 0x3000, block);
    protect_line(out, "VirtualProtect execute-read-write", block + 0x4000, 0x1000, PAGE_EXECUTE_READWRITE);
    query_line(out, "VirtualQuery execute-read-write", block + 0x4000, block);
    out(Line("VirtualFree release").dec(VirtualFree(block, 0, MEM_RELEASE) != 0));
    // From here `block` serves only as an address to ask about; the memory behind it is gone and
    // must not be read or written.
    query_line(out, "VirtualQuery released", block, block);
    protect_line(out, "VirtualProtect released", block, 0x1000, PAGE_READWRITE);
}

// ---- another process: the stand-in host "diff_host.exe" of the current
// folder, started suspended; its image lies at 0x400000 in both runs.

const void* at(std::uintptr_t address) { return reinterpret_cast<const void*>(address); }
void* writable_at(std::uintptr_t address) { return reinterpret_cast<void*>(address); }

// `size` may be at most the 32 bytes of the buffer. A count of 61166 (0xEEEE) means the call never
// stored one. The bytes are shown only after a success, as a failed read leaves nothing meaningful
// to compare.
void read_line(const Cases& out, const char* name, HANDLE process, std::uintptr_t address, SIZE_T size) {
    char buffer[32];
    memset(buffer, 'Z', sizeof buffer);
    SIZE_T done = 0xEEEE;
    SetLastError(0);
    const BOOL result = ReadProcessMemory(process, at(address), buffer, size, &done);
    Line line(name);
    line.dec(result != 0).sep().dec(static_cast<long long>(done)).sep().dec(result ? 0 : GetLastError());
    if (result) line.sep().quoted(buffer, size);
    out(line);
}

// The length comes from strlen, so the terminator is not written: "QRST" changes exactly four
// bytes.
void write_line(const Cases& out, const char* name, HANDLE process, std::uintptr_t address, const char* bytes) {
    SIZE_T done = 0xEEEE;
    SetLastError(0);
    const BOOL result = WriteProcessMemory(process, writable_at(address), bytes, strlen(bytes), &done);
    out(Line(name).dec(result != 0).sep().dec(static_cast<long long>(done)).sep().dec(result ? 0 : GetLastError()));
}

// Prints absolute addresses, unlike query_line, which works because the host's image has the same
// base in both runs. The region's size is not part of the line, so the comparison does not depend
// on it.
void query_other_line(const Cases& out, const char* name, HANDLE process, std::uintptr_t address) {
    MEMORY_BASIC_INFORMATION info;
    SetLastError(0);
    const SIZE_T result = VirtualQueryEx(process, at(address), &info, sizeof info);
    Line line(name);
    line.dec(result == sizeof info).sep().dec(result ? 0 : GetLastError());
    if (result != 0) {
        line.text(" state ").hex(info.State).text(" protect ").hex(info.Protect);
        if (info.State != MEM_FREE) {
            line.text(" base ").hex(reinterpret_cast<std::uintptr_t>(info.BaseAddress));
            line.text(" allocation ").hex(reinterpret_cast<std::uintptr_t>(info.AllocationBase));
            line.text(" allocation protect ").hex(info.AllocationProtect).text(" type ").hex(info.Type);
        }
    }
    out(line);
}

void protect_other_line(const Cases& out, const char* name, HANDLE process, std::uintptr_t address, SIZE_T size,
                        DWORD protection) {
    DWORD old = 0xEEEE;
    SetLastError(0);
    const BOOL result = VirtualProtectEx(process, writable_at(address), size, protection, &old);
    out(Line(name).dec(result != 0).sep().hex(old).sep().dec(result ? 0 : GetLastError()));
}

// The call under test is the argument, so it has finished before this runs and GetLastError still
// belongs to it. Callers need not clear the error first, since it is read only on failure.
void result_line(const Cases& out, const char* name, BOOL result) {
    out(Line(name).dec(result != 0).sep().dec(result ? 0 : GetLastError()));
}

// Starts a program with its first thread suspended, so its memory can be examined before any of
// its own startup code has run. On true the caller owns both handles in `info`; on false they must
// not be used.
bool start_process(const Cases& out, const char* name, const char* command_line, PROCESS_INFORMATION& info) {
    STARTUPINFOA startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    char line[MAX_PATH];
    // CreateProcess expects a command line it may write to, so the constant is copied. It has to
    // fit in MAX_PATH characters with its terminator.
    strcpy(line, command_line);
    SetLastError(0);
    const BOOL made =
        CreateProcessA(nullptr, line, nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr, &startup, &info);
    out(Line(name).dec(made != 0).sep().dec(made ? 0 : GetLastError()));
    return made != 0;
}

// Takes one suspended host through reading, writing, protection, handle rights and its end. The
// first two starts are meant to fail. If either succeeds, or the host does not start, the
// remaining lines are missing, which the comparison notices by the differing number of cases.
void process_cases(const Cases& out) {
    PROCESS_INFORMATION info;
    if (start_process(out, "CreateProcessA missing program", "\".\\diff_missing.exe\"", info)) return;
    if (start_process(out, "CreateProcessA not a program", "\".\\diff_crlf.txt\"", info)) return;
    if (!start_process(out, "CreateProcessA suspended host", "\".\\diff_host.exe\" -x", info)) return;
    const HANDLE process = info.hProcess, thread = info.hThread;
    DWORD code = 0xEEEE;
    // A process that has not ended reports STILL_ACTIVE (259) as its exit code, and waiting for it
    // with no time allowed gives WAIT_TIMEOUT (258).
    result_line(out, "GetExitCodeProcess suspended", GetExitCodeProcess(process, &code));
    out(Line("exit code while suspended").dec(code));
    out(Line("WaitForSingleObject suspended, no time").dec(WaitForSingleObject(process, 0)));

    // These 16 bytes end right before 0x401010, where the write below goes, so the later reads at
    // 0x401000 still see the original bytes.
    read_line(out, "ReadProcessMemory signature", process, 0x401000, 16);
    read_line(out, "ReadProcessMemory header", process, 0x400000, 2);
    read_line(out, "ReadProcessMemory unmapped", process, 0x1000, 8);
    read_line(out, "ReadProcessMemory invalid handle", reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(0x12345678)),
              0x401000, 4);

    query_other_line(out, "VirtualQueryEx code page", process, 0x401000);
    query_other_line(out, "VirtualQueryEx header", process, 0x400000);
    query_other_line(out, "VirtualQueryEx unmapped", process, 0x1000);
    // The page is not writable, so the write depends on WriteProcessMemory lifting the protection
    // for the moment. The read then shows whether the bytes arrived, the query whether the page
    // has its old protection again.
    write_line(out, "WriteProcessMemory execute-read page", process, 0x401010, "QRST");
    read_line(out, "ReadProcessMemory after the write", process, 0x401010, 4);
    query_other_line(out, "VirtualQueryEx code page after the write", process, 0x401000);
    write_line(out, "WriteProcessMemory unmapped", process, 0x1000, "QRST");
    // A read-only page (the header) and a no-access one are refused, not made writable.
    write_line(out, "WriteProcessMemory read-only header", process, 0x400010, "QRST");
    read_line(out, "ReadProcessMemory header after the refusal", process, 0x400010, 4);
    query_other_line(out, "VirtualQueryEx header after the refusal", process, 0x400000);
    // The page is closed, written to, and opened again before it is read, as a read would fail
    // while it has no access. The call that opens it should report PAGE_NOACCESS (1) as the old
    // protection.
    protect_other_line(out, "VirtualProtectEx no access", process, 0x403000, 0x1000, PAGE_NOACCESS);
    write_line(out, "WriteProcessMemory no-access page", process, 0x403010, "QRST");
    protect_other_line(out, "VirtualProtectEx no access back", process, 0x403000, 0x1000, PAGE_EXECUTE_READ);
    read_line(out, "ReadProcessMemory after the no-access refusal", process, 0x403010, 4);
    protect_other_line(out, "VirtualProtectEx execute-read-write", process, 0x402000, 0x1000, PAGE_EXECUTE_READWRITE);
    // The old protection reported here is what the system made of the request just before it, so
    // the two calls must stay together.
    protect_other_line(out, "VirtualProtectEx back", process, 0x402000, 0x1000, PAGE_EXECUTE_READ);
    protect_other_line(out, "VirtualProtectEx unmapped", process, 0x1000, 0x1000, PAGE_READWRITE);
    protect_other_line(out, "VirtualProtectEx size 0", process, 0x402000, 0, PAGE_READWRITE);

    HANDLE copy = nullptr;
    // With DUPLICATE_SAME_ACCESS the access argument of 0 is ignored and the copy gets the rights
    // of the original, so the read through it should succeed.
    result_line(out, "DuplicateHandle same access",
                DuplicateHandle(GetCurrentProcess(), process, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS));
    read_line(out, "ReadProcessMemory through the copy", copy, 0x401000, 4);
    result_line(out, "CloseHandle copy", CloseHandle(copy));
    // Expected to fail, as the handle is already closed. Nothing may open a handle between the two
    // closes: Windows could reuse the value, and this call would then close the new one.
    result_line(out, "CloseHandle copy again", CloseHandle(copy));

    // A handle with query rights only. The read, write, protection change and termination through
    // it should be refused, while the exit code may be asked for. The refused termination matters
    // for what follows, as the host must still exist to be resumed and ended.
    HANDLE query = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, info.dwProcessId);
    out(Line("OpenProcess query only").dec(query != nullptr));
    read_line(out, "ReadProcessMemory without read access", query, 0x401000, 4);
    write_line(out, "WriteProcessMemory without write access", query, 0x401010, "QRST");
    protect_other_line(out, "VirtualProtectEx without operation access", query, 0x402000, 0x1000, PAGE_READWRITE);
    code = 0xEEEE;
    result_line(out, "GetExitCodeProcess with query access", GetExitCodeProcess(query, &code));
    result_line(out, "TerminateProcess without terminate access", TerminateProcess(query, 3));
    result_line(out, "CloseHandle query", CloseHandle(query));
    SetLastError(0);
    HANDLE nobody = OpenProcess(PROCESS_ALL_ACCESS, FALSE, 0x7FFFFFF0);
    out(Line("OpenProcess unused id").dec(nobody != nullptr).sep().dec(nobody ? 0 : GetLastError()));

    SetLastError(0);
    // The wrong kind of handle makes ResumeThread return the largest DWORD, which the cast shows
    // as -1. Since C++17 the object of a member call is evaluated before its arguments, so
    // ResumeThread runs before GetLastError within this chain.
    out(Line("ResumeThread process handle").dec(static_cast<int>(ResumeThread(process))).sep().dec(GetLastError()));
    // The result is the suspend count before the call: 1 for the thread created suspended, then 0
    // once it runs.
    out(Line("ResumeThread").dec(static_cast<int>(ResumeThread(thread))));
    out(Line("ResumeThread again").dec(static_cast<int>(ResumeThread(thread))));
    result_line(out, "TerminateProcess", TerminateProcess(process, 7));
    // TerminateProcess only begins the end, so the exit code is read after this wait. 0 means
    // ended and 258 that five seconds were not enough.
    out(Line("WaitForSingleObject ended").dec(WaitForSingleObject(process, 5000)));
    out(Line("WaitForSingleObject ended thread").dec(WaitForSingleObject(thread, 5000)));
    code = 0xEEEE;
    // The open handle keeps the process object alive after its end, which is why the exit code, 7
    // from the first TerminateProcess, can still be read until the handles are closed.
    result_line(out, "GetExitCodeProcess ended", GetExitCodeProcess(process, &code));
    out(Line("exit code after the end").dec(code));
    result_line(out, "TerminateProcess again", TerminateProcess(process, 8));
    read_line(out, "ReadProcessMemory after the end", process, 0x401000, 4);
    result_line(out, "CloseHandle thread", CloseHandle(thread));
    result_line(out, "CloseHandle process", CloseHandle(process));
}

// ---- the file calls of the launcher and its installer, in the current folder

void handle_line(const Cases& out, const char* name, HANDLE file) {
    // Read first and reported for successes too: CREATE_ALWAYS and OPEN_ALWAYS succeed on an
    // existing file but set ERROR_ALREADY_EXISTS (183). This is why open_file clears the error
    // beforehand.
    const DWORD error = GetLastError();
    out(Line(name).dec(file != INVALID_HANDLE_VALUE).sep().dec(error));
}

HANDLE open_file(const char* name, DWORD access, DWORD share, DWORD disposition) {
    SetLastError(0);
    return CreateFileA(name, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

void close_if_open(HANDLE file) {
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
}

void call_line(const Cases& out, const char* name, BOOL result) {
    out(Line(name).dec(result != 0).sep().dec(result ? 0 : GetLastError()));
}

// The text of a file of the current folder, or "missing".
void contents_line(const Cases& out, const char* name, const char* file_name) {
    char text[64] = {};
    FILE* file = fopen(file_name, "rb");
    if (file == nullptr) {
        out(Line(name).text("missing"));
        return;
    }
    // At most 63 bytes are read, so longer files are compared by their beginning only.
    const size_t length = fread(text, 1, sizeof text - 1, file);
    fclose(file);
    out(Line(name).quoted(text, length));
}

void create_file_cases(const Cases& out) {
    write_file("diff_disposition.txt", "old", 3);
    struct DispositionCase {
        const char* name;
        const char* file;
        DWORD disposition;
    };
    // The entries build on one another. CREATE_ALWAYS empties the "old" file, and OPEN_ALWAYS then
    // finds it still there. OPEN_EXISTING and TRUNCATE_EXISTING never create a file, so
    // diff_missing.txt stays missing for both.
    const DispositionCase dispositions[] = {
        {"CreateFileA CREATE_NEW existing", "diff_disposition.txt", CREATE_NEW},
        {"CreateFileA CREATE_NEW missing", "diff_created_new.txt", CREATE_NEW},
        {"CreateFileA CREATE_ALWAYS existing", "diff_disposition.txt", CREATE_ALWAYS},
        {"CreateFileA OPEN_EXISTING missing", "diff_missing.txt", OPEN_EXISTING},
        {"CreateFileA OPEN_ALWAYS existing", "diff_disposition.txt", OPEN_ALWAYS},
        {"CreateFileA OPEN_ALWAYS missing", "diff_opened_always.txt", OPEN_ALWAYS},
        {"CreateFileA TRUNCATE_EXISTING missing", "diff_missing.txt", TRUNCATE_EXISTING},
        {"CreateFileA missing folder", "diff_no_folder\\x.txt", CREATE_ALWAYS},
    };
    for (const DispositionCase& c : dispositions) {
        const HANDLE file = open_file(c.file, GENERIC_READ | GENERIC_WRITE, 0, c.disposition);
        handle_line(out, c.name, file);
        close_if_open(file);
    }
    contents_line(out, "CREATE_ALWAYS leaves the file empty", "diff_disposition.txt");

    write_file("diff_shared.txt", "shared", 6);
    // Held open for the next steps. Another open succeeds only if this handle shares the access it
    // asks for and it shares the access this handle has: a second reader passes, a writer fails on
    // the first condition, and a reader that shares nothing fails on the second.
    const HANDLE reader = open_file("diff_shared.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    handle_line(out, "CreateFileA read, sharing reading", reader);
    HANDLE second = open_file("diff_shared.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    handle_line(out, "CreateFileA a second reader", second);
    close_if_open(second);
    second = open_file("diff_shared.txt", GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING);
    handle_line(out, "CreateFileA a writer beside a reader", second);
    close_if_open(second);
    second = open_file("diff_shared.txt", GENERIC_READ, 0, OPEN_EXISTING);
    handle_line(out, "CreateFileA a reader sharing nothing", second);
    close_if_open(second);
    // No open handle shares deletion, so the move should fail with ERROR_SHARING_VIOLATION (32)
    // and the file keep its name for the copy and the opens below.
    call_line(out, "MoveFileExA of an open file", MoveFileExA("diff_shared.txt", "diff_shared_moved.txt", 0));
    call_line(out, "CopyFileA of a file open for reading", CopyFileA("diff_shared.txt", "diff_shared_copy.txt", TRUE));
    close_if_open(reader);
    // Opened only after the reader is closed, as it asks for sole use. The next open then fails
    // although it shares reading and writing itself, because this handle shares nothing.
    const HANDLE lone = open_file("diff_shared.txt", GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING);
    handle_line(out, "CreateFileA sharing nothing", lone);
    second = open_file("diff_shared.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    handle_line(out, "CreateFileA beside one that shares nothing", second);
    close_if_open(second);
    call_line(out, "DeleteFileA of an open file", DeleteFileA("diff_shared.txt"));
    close_if_open(lone);
}

// The contents tell which calls took effect. The first move is refused, the second puts "from"
// into diff_to.txt and removes the source, so the third has nothing to move. After the copies
// diff_to.txt should hold the ten bytes of diff_no_end.txt.
void move_and_copy_cases(const Cases& out) {
    write_file("diff_from.txt", "from", 4);
    write_file("diff_to.txt", "to", 2);
    call_line(out, "MoveFileExA onto an existing file", MoveFileExA("diff_from.txt", "diff_to.txt", 0));
    call_line(out, "MoveFileExA replacing", MoveFileExA("diff_from.txt", "diff_to.txt", MOVEFILE_REPLACE_EXISTING));
    contents_line(out, "MoveFileExA target", "diff_to.txt");
    contents_line(out, "MoveFileExA source", "diff_from.txt");
    call_line(out, "MoveFileExA missing source", MoveFileExA("diff_from.txt", "diff_elsewhere.txt", 0));
    CreateDirectoryA("diff_folder", nullptr);
    // This move and the next should fail, leaving diff_to.txt in place as the existing target for
    // the copies.
    call_line(out, "MoveFileExA onto a folder", MoveFileExA("diff_to.txt", "diff_folder", MOVEFILE_REPLACE_EXISTING));
    call_line(out, "MoveFileExA into a missing folder", MoveFileExA("diff_to.txt", "diff_nowhere\\to.txt", 0));

    // The last argument of CopyFileA means "fail if the target exists", so TRUE refuses here and
    // FALSE overwrites in the next call.
    call_line(out, "CopyFileA onto an existing file, refusing", CopyFileA("diff_no_end.txt", "diff_to.txt", TRUE));
    call_line(out, "CopyFileA onto an existing file", CopyFileA("diff_no_end.txt", "diff_to.txt", FALSE));
    contents_line(out, "CopyFileA target", "diff_to.txt");
    call_line(out, "CopyFileA missing source", CopyFileA("diff_missing.txt", "diff_copy.txt", FALSE));
    call_line(out, "CopyFileA of a folder", CopyFileA("diff_folder", "diff_copy.txt", FALSE));
    call_line(out, "CopyFileA into a missing folder", CopyFileA("diff_no_end.txt", "diff_nowhere\\c.txt", FALSE));
}

// The names a search finds, in name order (the order of a search is the file system's).
void find_line(const Cases& out, const char* name, const char* pattern) {
    WIN32_FIND_DATAA data;
    SetLastError(0);
    const HANDLE search = FindFirstFileA(pattern, &data);
    Line line(name);
    if (search == INVALID_HANDLE_VALUE) {
        out(line.text("none ").dec(GetLastError()));
        return;
    }
    // Names beyond the sixteenth are passed over without a sign in the result, so the folders
    // searched must stay small.
    char names[16][MAX_PATH];
    int count = 0;
    do {
        if (count < 16) strcpy(names[count++], data.cFileName);
    } while (FindNextFileA(search, &data));
    // Taken before FindClose, which could change it. A search that simply ran out ends with
    // ERROR_NO_MORE_FILES (18).
    const DWORD end = GetLastError();
    FindClose(search);
    // Puts the names in byte order by exchanging pairs: "a.txt" comes before "ab.txt" because the
    // dot is less than 'b'.
    for (int i = 0; i < count; ++i)
        for (int j = i + 1; j < count; ++j)
            if (strcmp(names[j], names[i]) < 0) {
                char swap[MAX_PATH];
                strcpy(swap, names[i]);
                strcpy(names[i], names[j]);
                strcpy(names[j], swap);
            }
    for (int i = 0; i < count; ++i) line.quoted(names[i]).sep();
    out(line.text("end ").dec(end));
}

void find_cases(const Cases& out) {
    // The four files separate the patterns: "?.txt" takes a.txt and b.txt but not ab.txt, and
    // c.dat appears only under the patterns that take everything, where "." and ".." are listed as
    // well.
    CreateDirectoryA("diff_find", nullptr);
    write_file("diff_find\\a.txt", "a", 1);
    write_file("diff_find\\b.txt", "b", 1);
    write_file("diff_find\\ab.txt", "ab", 2);
    write_file("diff_find\\c.dat", "c", 1);
    find_line(out, "FindFirstFileA *", "diff_find\\*");
    find_line(out, "FindFirstFileA *.*", "diff_find\\*.*");
    find_line(out, "FindFirstFileA *.txt", "diff_find\\*.txt");
    find_line(out, "FindFirstFileA ?.txt", "diff_find\\?.txt");
    find_line(out, "FindFirstFileA a?.txt", "diff_find\\a?.txt");
    find_line(out, "FindFirstFileA upper case", "diff_find\\A.TXT");
    find_line(out, "FindFirstFileA no match", "diff_find\\*.exe");
    find_line(out, "FindFirstFileA missing folder", "diff_no_find\\*");
}

// A full path with the current folder written as "<cur>", so that the two runs compare.
void full_path_line(const Cases& out, const char* name, const char* input) {
    char current[MAX_PATH], full[MAX_PATH];
    GetCurrentDirectoryA(sizeof current, current);
    char* file_part = nullptr;
    // The result is the length without the terminator if the path fits and the size needed
    // otherwise, so comparing it with strlen tells whether it was returned whole. `file_part`
    // points into `full` and stays null when the path ends in a separator.
    const DWORD length = GetFullPathNameA(input, sizeof full, full, &file_part);
    Line line(name);
    line.dec(length == strlen(full)).sep();
    const size_t prefix = strlen(current);
    // Only what follows the current folder is printed, so "name.txt" gives <cur>"\name.txt"
    // wherever the run takes place.
    if (strncmp(full, current, prefix) == 0)
        line.text("<cur>").quoted(full + prefix);
    else
        line.quoted(full);
    line.sep().text(file_part == nullptr ? "no file part" : "file part ").quoted(file_part == nullptr ? "" : file_part);
    out(line);
}

// The paths are worked out from the text alone, so none of these files or folders has to exist.
// "a\.\b\..\c.txt" loses the dot folder and the pair that cancels out, leaving \a\c.txt.
void full_path_cases(const Cases& out) {
    full_path_line(out, "GetFullPathNameA plain", "name.txt");
    full_path_line(out, "GetFullPathNameA trailing dot", "name.");
    full_path_line(out, "GetFullPathNameA trailing dots and blanks", "name. . ");
    full_path_line(out, "GetFullPathNameA folder with a trailing dot", "folder.\\name.txt");
    full_path_line(out, "GetFullPathNameA dot folders", "a\\.\\b\\..\\c.txt");
    full_path_line(out, "GetFullPathNameA trailing separator", "folder\\");
    full_path_line(out, "GetFullPathNameA blank before the separator", "folder \\x");
}

void format_message_line(const Cases& out, DWORD code) {
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the text argument is really the address of this pointer,
    // hence the cast below. Windows allocates the text and it has to be released with LocalFree;
    // the pointer stays null when there is no message. Inserts are ignored because no arguments
    // are passed for them.
    char* text = nullptr;
    SetLastError(0);
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                                        reinterpret_cast<char*>(&text), 0, nullptr);
    // The constructor adds the tab at once, so the code belongs to the result and all of these
    // lines share one name, trailing blank included. The table of accepted differences uses that
    // same name and so covers every code.
    Line line("FormatMessageA ");
    line.dec(code).sep().dec(length).sep().dec(length == 0 ? GetLastError() : 0);
    if (text != nullptr) {
        line.sep().quoted(text);
        LocalFree(text);
    }
    out(line);
}

void format_message_cases(const Cases& out) {
    const DWORD codes[] = {2, 3, 5, 6, 32, 80, 87, 183, 299, 487, 998, 0x2345};
    for (DWORD code : codes) format_message_line(out, code);
}

// ---- the registry: a key of its own below HKEY_CURRENT_USER\Software

void key_line(const Cases& out, const char* name, LONG result, HKEY key) {
    // Registry functions return their error code directly, so it is printed as it comes and
    // GetLastError is not asked.
    out(Line(name).dec(result).sep().dec(result == ERROR_SUCCESS && key != nullptr));
}

// Asks for the value "Personal" with or without a data buffer and a size pointer. The size printed
// is what the call left in it, or -1 when no pointer was passed; data is shown only on success and
// only if it was asked for.
void query_value_line(const Cases& out, const char* name, HKEY key, bool with_data, bool with_size) {
    char data[64];
    memset(data, 'Z', sizeof data);
    DWORD type = 0xEEEE, size = sizeof data;
    const LONG result = RegQueryValueExA(key, "Personal", nullptr, &type, with_data ? reinterpret_cast<BYTE*>(data) : nullptr,
                                         with_size ? &size : nullptr);
    Line line(name);
    line.dec(result).sep().hex(type).sep().dec(with_size ? static_cast<long long>(size) : -1);
    if (result == ERROR_SUCCESS && with_data) line.sep().quoted(data);
    out(line);
}

void registry_cases(const Cases& out) {
    const char* kKey = "Software\\QuaysideDifferential";
    HKEY key = nullptr;
    key_line(out, "RegCreateKeyExA leading backslash",
             RegCreateKeyExA(HKEY_CURRENT_USER, "\\Software\\QuaysideDifferential", 0, nullptr, 0, KEY_ALL_ACCESS,
                             nullptr, &key, nullptr),
             key);
    HKEY writer = nullptr;
    key_line(out, "RegCreateKeyExA for writing",
             RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_WRITE, nullptr, &writer, nullptr), writer);
    // sizeof counts the terminator, which REG_SZ data should include: 25 characters and a zero, so
    // a query should report a size of 26, even when it asks for the size alone.
    const char kFolder[] = "C:\\Users\\Player\\Documents";
    out(Line("RegSetValueExA through a key for writing")
            .dec(RegSetValueExA(writer, "Personal", 0, REG_SZ, reinterpret_cast<const BYTE*>(kFolder), sizeof kFolder)));
    // KEY_WRITE does not include the right to query values, so this read of the value just set
    // should be refused.
    query_value_line(out, "RegQueryValueExA through a key for writing", writer, true, true);
    RegCloseKey(writer);

    HKEY reader = nullptr;
    // The key exists by now, so RegCreateKeyExA opens it, here with read rights only. Setting
    // "Other" through it should be refused, while "Personal" can be read.
    key_line(out, "RegCreateKeyExA for reading",
             RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_READ, nullptr, &reader, nullptr), reader);
    out(Line("RegSetValueExA through a key for reading")
            .dec(RegSetValueExA(reader, "Other", 0, REG_SZ, reinterpret_cast<const BYTE*>(kFolder), sizeof kFolder)));
    query_value_line(out, "RegQueryValueExA value", reader, true, true);
    query_value_line(out, "RegQueryValueExA size only", reader, false, true);
    query_value_line(out, "RegQueryValueExA without size pointer", reader, true, false);
    query_value_line(out, "RegQueryValueExA neither data nor size", reader, false, false);
    RegCloseKey(reader);

    HKEY opened = nullptr;
    key_line(out, "RegOpenKeyExA leading backslash",
             RegOpenKeyExA(HKEY_CURRENT_USER, "\\Software\\QuaysideDifferential", 0, KEY_READ, &opened), opened);
    // Cleared before each attempt, so that a failed open cannot be judged by the handle of the one
    // before.
    opened = nullptr;
    key_line(out, "RegOpenKeyExA missing key",
             RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\QuaysideDifferential\\Missing", 0, KEY_READ, &opened), opened);
    opened = nullptr;
    key_line(out, "RegOpenKeyExA trailing backslash",
             RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\QuaysideDifferential\\", 0, KEY_READ, &opened), opened);
    if (opened != nullptr) RegCloseKey(opened);
}

}  // namespace

// Calls `emit` once for each line on the calling thread, in an order that does not vary, so two
// runs can be compared position by position. A new group needs its own file names or a place after
// the groups whose files it uses.
void run_runtime_cases(EmitLine emit, void* context) {
    const Cases out{emit, context};
    random_cases(out);  // first: the generator before any srand
    scan_cases(out);
    file_cases(out);
    print_cases(out);
    number_cases(out);
    memory_cases(out);
    process_cases(out);
    registry_cases(out);
    create_file_cases(out);
    move_and_copy_cases(out);
    find_cases(out);
    full_path_cases(out);
    format_message_cases(out);
}

}  // namespace differential
