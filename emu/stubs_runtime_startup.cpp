// The C runtime's (msvcrt) part in a program's start and end: the program's
// arguments and environment from the command line and environment that the
// test gives the process (split by the runtime's quoting rules), the
// start-up data (_acmdln, _fmode, _commode, __argc, __argv, __initenv) and
// functions; the exit handlers of _onexit/atexit, run by exit and _cexit
// last registered first, and the end of the process.
#include "emu/process_internals.hpp"

namespace emu {

namespace {

// The runtime's split of a command line into arguments. The program name
// runs to the next quote when it starts with one, else to the first blank,
// and nothing in it is special. After it: blanks separate arguments outside
// quotes; 2n backslashes before a quote give n backslashes and the quote
// opens or closes a quoted part; 2n+1 give n and a literal quote; other
// backslashes are literal; inside a quoted part, two quotes give one literal
// quote and end the part.
std::vector<std::string> split_command_line(const std::string& line) {
    std::vector<std::string> arguments;
    std::size_t at = 0;
    std::string name;
    if (at < line.size() && line[at] == '"') {
        ++at;
        while (at < line.size() && line[at] != '"') name.push_back(line[at++]);
        if (at < line.size()) ++at;
    } else {
        while (at < line.size() && line[at] != ' ' && line[at] != '\t') name.push_back(line[at++]);
    }
    arguments.push_back(name);
    bool quoted = false;
    for (;;) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
        if (at >= line.size()) break;
        std::string argument;
        for (;;) {
            bool copy = true;
            std::size_t slashes = 0;
            while (at < line.size() && line[at] == '\\') {
                ++at;
                ++slashes;
            }
            if (at < line.size() && line[at] == '"') {
                if (slashes % 2 == 0) {
                    if (quoted && at + 1 < line.size() && line[at + 1] == '"') ++at;  // "" inside quotes: one quote
                    else copy = false;
                    quoted = !quoted;
                }
                slashes /= 2;
            }
            argument.append(slashes, '\\');
            if (at >= line.size() || (!quoted && (line[at] == ' ' || line[at] == '\t'))) break;
            if (copy) argument.push_back(line[at]);
            ++at;
        }
        arguments.push_back(argument);
    }
    return arguments;
}

// A runtime-owned array of strings with its null end, in stub data.
std::uint32_t string_array(Process& p, const std::vector<std::string>& texts) {
    auto& in = p.internals();
    const std::uint32_t array = in.allocate_stub_data(4 * static_cast<std::uint32_t>(texts.size() + 1));
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::uint32_t text = in.allocate_stub_data(static_cast<std::uint32_t>(texts[i].size() + 1));
        p.write_string(text, texts[i]);
        p.write_u32(array + 4 * static_cast<std::uint32_t>(i), text);
    }
    p.write_u32(array + 4 * static_cast<std::uint32_t>(texts.size()), 0);
    return array;
}

std::uint32_t data_address(Process& p, const char* name) { return p.stub_address("msvcrt.dll", name); }

// The handlers, last registered first, as emulated calls; the list is emptied.
std::vector<CallContext::Call> take_exit_handlers(Process& p) {
    auto& handlers = p.internals().exit_handlers;
    std::vector<CallContext::Call> calls;
    for (auto it = handlers.rbegin(); it != handlers.rend(); ++it) calls.push_back({*it, {}, Convention::Cdecl});
    handlers.clear();
    return calls;
}

}  // namespace

void add_runtime_startup_stubs(std::vector<StubDefinition>& stubs) {
    auto def = [&](const char* name, unsigned args, StubHandler handler) {
        stubs.push_back({"msvcrt.dll", name, Convention::Cdecl, args, std::move(handler), 0, {}});
    };
    auto data = [&](const char* name, std::function<void(Process&, std::uint32_t)> init) {
        stubs.push_back({"msvcrt.dll", name, Convention::Cdecl, 0, nullptr, 4, std::move(init)});
    };

    // ---- the program's arguments and environment, set when the runtime starts
    data("_acmdln", [](Process& p, std::uint32_t address) {
        const std::string& line = p.options().command_line;
        const std::uint32_t text = p.internals().allocate_stub_data(static_cast<std::uint32_t>(line.size() + 1));
        p.write_string(text, line);
        p.write_u32(address, text);
    });
    data("__argc", [](Process& p, std::uint32_t address) {
        p.write_u32(address, static_cast<std::uint32_t>(split_command_line(p.options().command_line).size()));
    });
    data("__argv", [](Process& p, std::uint32_t address) {
        p.write_u32(address, string_array(p, split_command_line(p.options().command_line)));
    });
    data("__initenv", [](Process& p, std::uint32_t address) { p.write_u32(address, string_array(p, p.options().environment)); });
    data("_environ", [](Process& p, std::uint32_t address) { p.write_u32(address, string_array(p, p.options().environment)); });
    data("_fmode", [](Process&, std::uint32_t) {});    // text mode
    data("_commode", [](Process&, std::uint32_t) {});  // no commit to disk
    for (const char* name : {"__argc", "__argv", "_acmdln", "__initenv", "_environ", "_fmode", "_commode"}) {
        const std::string variable = name;
        stubs.push_back({"msvcrt.dll", "__p_" + variable, Convention::Cdecl, 0,
                         [variable](CallContext& c) { return data_address(c.process(), variable.c_str()); }, 0, {}});
    }
    def("__set_app_type", 1, [](CallContext& c) -> std::uint32_t {
        c.process().internals().app_type = c.arg(0);
        return 0;
    });
    // (int* argc, char*** argv, char*** env, int expand wildcards, start-up info*)
    def("__getmainargs", 5, [](CallContext& c) -> std::uint32_t {
        Process& p = c.process();
        if (c.arg(3) != 0) throw GuestFault{"unsupported call", 0, "__getmainargs with wildcard expansion"};
        p.guest_write_u32(c.arg(0), p.read_u32(data_address(p, "__argc")), c.caller_module());
        p.guest_write_u32(c.arg(1), p.read_u32(data_address(p, "__argv")), c.caller_module());
        p.guest_write_u32(c.arg(2), p.read_u32(data_address(p, "__initenv")), c.caller_module());
        return 0;
    });
    def("getenv", 1, [](CallContext& c) -> std::uint32_t {
        Process& p = c.process();
        const std::string name = p.guest_read_string(c.arg(0));
        const std::uint32_t environment = p.read_u32(data_address(p, "_environ"));
        for (std::uint32_t at = environment; p.read_u32(at) != 0; at += 4) {
            const std::uint32_t entry = p.read_u32(at);
            const std::string text = p.read_string(entry);
            if (text.size() > name.size() && text[name.size()] == '=' && same_name(text.substr(0, name.size()), name))
                return entry + static_cast<std::uint32_t>(name.size() + 1);
        }
        return 0;
    });
    // Signals are never raised here: every handler stays as set.
    def("signal", 2, [](CallContext&) -> std::uint32_t { return 0; });

    // ---- the end
    def("_onexit", 1, [](CallContext& c) {
        c.process().internals().exit_handlers.push_back(c.arg(0));
        return c.arg(0);
    });
    def("atexit", 1, [](CallContext& c) -> std::uint32_t {
        c.process().internals().exit_handlers.push_back(c.arg(0));
        return 0;
    });
    def("_cexit", 0, [](CallContext& c) -> std::uint32_t {
        std::vector<CallContext::Call> calls = take_exit_handlers(c.process());
        if (!calls.empty()) c.then_call(std::move(calls), nullptr, [] { return 0u; });
        return 0;
    });
    def("exit", 1, [](CallContext& c) -> std::uint32_t {
        Process& p = c.process();
        std::vector<CallContext::Call> calls = take_exit_handlers(p);
        if (calls.empty()) {
            p.exit_process(c, c.arg(0));
            return 0;
        }
        calls.push_back({p.stub_address("kernel32.dll", "ExitProcess"), {c.arg(0)}, Convention::Stdcall});
        c.then_call(std::move(calls), nullptr, [] { return 0u; });
        return 0;
    });
    def("_exit", 1, [](CallContext& c) -> std::uint32_t {
        c.process().exit_process(c, c.arg(0));
        return 0;
    });
}

}  // namespace emu
