// The launcher's file calls of -install and -uninstall, alone (x86_64
// Windows console program, run under wine64): the end-to-end test asks them
// to put files onto names that are taken, which they must refuse.
//
//   quayside_folder_probe <folder> (move <from> <to> | write <name> <file>)...
//
// One line for each step: the step, 1 or 0, and the error in words.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "launcher/setup/Win32Folder.hpp"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: quayside_folder_probe <folder> (move <from> <to> | write <name> <file>)...\n");
        return 2;
    }
    quayside::Win32GameFolder folder(argv[1]);
    for (int i = 2; i + 2 < argc; i += 3) {
        const std::string step = argv[i], a = argv[i + 1], b = argv[i + 2];
        bool done = false;
        if (step == "move") {
            done = folder.Move(a, b);
        } else if (step == "write") {
            std::ifstream in(b, std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            const std::string bytes = text.str();
            done = folder.WriteNew(a, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
        } else {
            std::fprintf(stderr, "unknown step %s\n", step.c_str());
            return 2;
        }
        std::printf("%s\t%s\t%s\t%d\t%s\n", step.c_str(), a.c_str(), b.c_str(), done ? 1 : 0,
                    done ? "" : folder.LastError().c_str());
    }
    return 0;
}
