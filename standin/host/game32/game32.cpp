// The i686 stand-in game, for runs of the shipped DLLs in a real i386
// process. Its first section is the stand-in host image of one release (see
// host_section.asm), its entry point the host's, and it imports mss32.dll
// as the game does. Once the loader has started it, a bridge in its folder
// has diverted the entry, patched the image and started its plug-ins; the
// host's start-up code then jumps here, and the program writes a report into
// its current folder and ends.
//
// The report, "standin-game-report.bin", holds 32-bit little-endian words:
//   "QSGR"; the result of the game's first sound call (AIL_startup);
//   the number of debug texts, then each text's length and bytes, in the
//   order OutputDebugStringA got them;
//   the number of committed private memory regions, then each region's base,
//   allocation base, size, state, protection and type (as VirtualQuery
//   gives them);
//   the image's start (0x401000) and length, then its bytes;
//   the number of modules below, then for each the length of its name, the
//   name, its base and its image size (base 0 when it is not loaded): the
//   bridge's three DLLs and the variant's holdbases.dll.
//
// The program runs without the C runtime (its entry is the host's): only
// kernel32, and no library call that the compiler might make on its own.
#include <windows.h>

#include <cstdint>

#include "standin/layout/release_layout.hpp"

namespace {

constexpr UINT kReportWritten = 77;
constexpr UINT kReportFailed = 78;
constexpr char kReportFile[] = "standin-game-report.bin";
// What OutputDebugStringA raises (DBG_PRINTEXCEPTION_C): the text's length
// with its zero byte, and its address.
constexpr DWORD kDebugTextException = 0x40010006;

// The debug texts as they came, each as its length and bytes.
constexpr std::uint32_t kTextSpace = 1 << 18;
char texts[kTextSpace];
std::uint32_t texts_used = 0;
std::uint32_t text_count = 0;
bool texts_overflowed = false;

void keep_text(const char* text, std::uint32_t length) {
    if (texts_used + 4 + length > kTextSpace) {
        texts_overflowed = true;
        return;
    }
    for (unsigned i = 0; i < 4; ++i) texts[texts_used++] = static_cast<char>(length >> (8 * i));
    for (std::uint32_t i = 0; i < length; ++i) texts[texts_used++] = text[i];
    ++text_count;
}

LONG CALLBACK keep_debug_text(EXCEPTION_POINTERS* pointers) {
    const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
    if (record->ExceptionCode == kDebugTextException && record->NumberParameters >= 2) {
        const auto* text = reinterpret_cast<const char*>(record->ExceptionInformation[1]);
        const auto limit = static_cast<std::uint32_t>(record->ExceptionInformation[0]);
        std::uint32_t length = 0;
        while (text != nullptr && length < limit && text[length] != 0) ++length;
        keep_text(text, length);
    }
    return EXCEPTION_CONTINUE_SEARCH;  // the system's own handling goes on
}

class Report {
public:
    Report()
        : file_(CreateFileA(kReportFile, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    ~Report() {
        if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    }
    Report(const Report&) = delete;
    Report& operator=(const Report&) = delete;

    bool ok() const { return file_ != INVALID_HANDLE_VALUE && ok_; }
    void bytes(const void* data, std::uint32_t length) {
        DWORD written = 0;
        if (!ok() || !WriteFile(file_, data, length, &written, nullptr) || written != length) ok_ = false;
    }
    void word(std::uint32_t value) {
        unsigned char le[4];
        for (unsigned i = 0; i < 4; ++i) le[i] = static_cast<unsigned char>(value >> (8 * i));
        bytes(le, 4);
    }
    bool close() {
        const bool closed = file_ != INVALID_HANDLE_VALUE && CloseHandle(file_);
        file_ = INVALID_HANDLE_VALUE;
        return closed && ok_;
    }

private:
    HANDLE file_;
    bool ok_ = true;
};

void write_private_regions(Report& report) {
    constexpr std::uint32_t kMaxRegions = 4096;
    static MEMORY_BASIC_INFORMATION regions[kMaxRegions];
    std::uint32_t count = 0;
    MEMORY_BASIC_INFORMATION info;
    for (std::uintptr_t at = 0x10000; count < kMaxRegions && VirtualQuery(reinterpret_cast<LPCVOID>(at), &info, sizeof info);) {
        if (info.State == MEM_COMMIT && info.Type == MEM_PRIVATE) regions[count++] = info;
        const std::uintptr_t next = reinterpret_cast<std::uintptr_t>(info.BaseAddress) + info.RegionSize;
        if (next <= at) break;
        at = next;
    }
    report.word(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const MEMORY_BASIC_INFORMATION& r = regions[i];
        report.word(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(r.BaseAddress)));
        report.word(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(r.AllocationBase)));
        report.word(static_cast<std::uint32_t>(r.RegionSize));
        report.word(r.State);
        report.word(r.Protect);
        report.word(r.Type);
    }
}

// The modules whose places the report gives: where the loader put them.
const char* const kReportedModules[] = {"mss32.dll", "opbridge.asi", "streetflow.asi", "holdbases.dll"};

void write_modules(Report& report) {
    report.word(sizeof kReportedModules / sizeof kReportedModules[0]);
    for (const char* name : kReportedModules) {
        std::uint32_t length = 0;
        while (name[length] != 0) ++length;
        report.word(length);
        report.bytes(name, length);
        const auto* base = reinterpret_cast<const unsigned char*>(GetModuleHandleA(name));
        std::uint32_t size = 0;
        if (base != nullptr) {
            const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
            const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
            size = nt->OptionalHeader.SizeOfImage;
        }
        report.word(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(base)));
        report.word(size);
    }
}

}  // namespace

#ifdef QUAYSIDE_GAME32_HOLDS_BASES
// holdbases.dll's export: imported so that the loader maps it before mss32.dll.
extern "C" int holdbases_places();
#endif

// The TLS callback (start_up.asm): before the entry point runs, so that the
// texts of the bridge's start-up and of its plug-ins are all kept.
extern "C" void NTAPI standin_game_attach(PVOID, DWORD reason, PVOID) {
    if (reason == DLL_PROCESS_ATTACH) AddVectoredExceptionHandler(1, keep_debug_text);
#ifdef QUAYSIDE_GAME32_HOLDS_BASES
    holdbases_places();  // called, so that the import stays
#endif
}

// Called from start_up.asm with the result of the game's first sound call;
// returns the process's exit code.
extern "C" UINT WINAPI write_report(std::uint32_t sound_result) {
    if (texts_overflowed) return kReportFailed;
    Report report;
    report.bytes("QSGR", 4);
    report.word(sound_result);
    report.word(text_count);
    report.bytes(texts, texts_used);
    write_private_regions(report);
    report.word(standin::kImageSectionStart);
    report.word(standin::kImageEnd - standin::kImageSectionStart);
    report.bytes(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(standin::kImageSectionStart)),
                 standin::kImageEnd - standin::kImageSectionStart);
    write_modules(report);
    return report.close() ? kReportWritten : kReportFailed;
}
