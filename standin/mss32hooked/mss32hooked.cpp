// Stand-in of the host's sound library under the name the proxy loads it by.
// Every export records its call (name, arguments, return address) in the
// exported log `mss32hooked_calls` and returns a value of its own
// (kResultBase + its index in soundgate/sound_exports.txt), so that a test
// can tell that a call reached it unchanged and that its result came back
// unchanged.
#include <windows.h>

#include <cstdint>

namespace {

constexpr std::uint32_t kResultBase = 0x55A00000;
constexpr std::uint32_t kCapacity = 256;
constexpr std::uint32_t kVariable = 0xFFFFFFFF;  // argument count of the variadic exports
constexpr std::uint32_t kRecordedArguments = 4;  // words recorded of a variadic call

}  // namespace

extern "C" {

// The log: `count` calls so far (records beyond the capacity are dropped).
struct SoundCall {
    const char* name;
    std::uint32_t index;           // position in sound_exports.txt
    std::uint32_t argument_count;  // kVariable for the variadic exports
    std::uint32_t arguments[4];
    std::uint32_t return_address;
};
struct SoundCallLog {
    std::uint32_t count;
    std::uint32_t capacity;
    SoundCall calls[kCapacity];
};
SoundCallLog mss32hooked_calls = {0, kCapacity, {}};

}  // extern "C"

namespace {

std::uint32_t record(const char* name, std::uint32_t index, std::uint32_t count, const std::uint32_t* arguments,
                     void* return_address) {
    if (mss32hooked_calls.count < kCapacity) {
        SoundCall& call = mss32hooked_calls.calls[mss32hooked_calls.count];
        call.name = name;
        call.index = index;
        call.argument_count = count;
        const std::uint32_t stored = count == kVariable ? kRecordedArguments : count;
        for (std::uint32_t i = 0; i < stored && i < 4; ++i) call.arguments[i] = arguments[i];
        call.return_address = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(return_address));
    }
    ++mss32hooked_calls.count;
    return kResultBase + index;
}

}  // namespace

#define SOUND_PARAMETERS_0 void
#define SOUND_PARAMETERS_1 std::uint32_t a0
#define SOUND_PARAMETERS_2 std::uint32_t a0, std::uint32_t a1
#define SOUND_PARAMETERS_3 std::uint32_t a0, std::uint32_t a1, std::uint32_t a2
#define SOUND_PARAMETERS_4 std::uint32_t a0, std::uint32_t a1, std::uint32_t a2, std::uint32_t a3
#define SOUND_VALUES_0 0
#define SOUND_VALUES_1 a0
#define SOUND_VALUES_2 a0, a1
#define SOUND_VALUES_3 a0, a1, a2
#define SOUND_VALUES_4 a0, a1, a2, a3

#define SOUND_FUNCTION(name, count, index)                                                     \
    extern "C" std::uint32_t __stdcall name(SOUND_PARAMETERS_##count) {                       \
        const std::uint32_t arguments[] = {SOUND_VALUES_##count};                              \
        return record(#name, index, count, arguments, __builtin_return_address(0));            \
    }

// A variable argument list: the first words after the return address.
#define SOUND_VARIADIC(name, index)                                                                         \
    extern "C" std::uint32_t __cdecl name(std::uint32_t a0, std::uint32_t a1, std::uint32_t a2, std::uint32_t a3) { \
        const std::uint32_t arguments[] = {a0, a1, a2, a3};                                                 \
        return record(#name, index, kVariable, arguments, __builtin_return_address(0));                    \
    }

#include "sound_exports.inc"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
