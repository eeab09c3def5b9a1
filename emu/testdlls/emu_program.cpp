// A program built like the shipped launcher (C runtime, static libstdc++,
// exceptions) whose run shows the emulated process's start and end: its
// arguments, TLS callbacks, static construction and destruction, exit
// handlers, the current folder's files and the ways a program ends. Every
// event is one debug-output line. The first argument chooses the ending:
//   return N | exit N | ExitProcess N | terminate N | fault | spin | window
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

void say(const std::string& line) { OutputDebugStringA(line.c_str()); }

struct Lifetime {
    Lifetime() { say("static object constructed"); }
    ~Lifetime() { say("static object destroyed"); }
} g_lifetime;

void NTAPI tls_callback(PVOID, DWORD reason, PVOID) { say("TLS callback " + std::to_string(reason)); }

void first_handler() { say("exit handler registered first"); }
void second_handler() { say("exit handler registered second"); }

int parse(const char* text) {
    if (text == nullptr) throw std::invalid_argument("no number");
    return std::atoi(text);
}

}  // namespace

extern "C" {
__attribute__((used, section(".CRT$XLB"))) PIMAGE_TLS_CALLBACK emu_program_tls_callback = tls_callback;
}

int main(int argc, char** argv) {
    for (int i = 0; i < argc; ++i) say("argument " + std::to_string(i) + ": " + argv[i]);
    std::atexit(first_handler);
    std::atexit(second_handler);

    char folder[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, folder);
    say(std::string("current folder: ") + folder);
    if (std::FILE* input = std::fopen("input.txt", "r")) {
        char line[64] = {};
        std::fgets(line, sizeof line, input);
        std::fclose(input);
        say(std::string("input: ") + line);
    }

    const std::string ending = argc > 1 ? argv[1] : "return";
    int code = 0;
    try {
        code = parse(argc > 2 ? argv[2] : nullptr);
    } catch (const std::exception& error) {
        say(std::string("caught: ") + error.what());
    }
    if (ending == "exit") std::exit(code);
    if (ending == "ExitProcess") ExitProcess(static_cast<UINT>(code));
    if (ending == "terminate") TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
    if (ending == "fault") *static_cast<volatile int*>(nullptr) = code;
    if (ending == "spin") {
        volatile int turns = 0;
        for (;;) turns = turns + 1;
    }
    if (ending == "window") {
        HWND window = CreateWindowExA(0, "STATIC", "emu_program", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        DestroyWindow(window);
    }
    return code;
}
