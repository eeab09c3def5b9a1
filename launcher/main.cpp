// Program entry of the launcher: the main window object (which either shows
// its window or runs the launch at once), then the message loop.
#include <windows.h>

#include <string>
#include <vector>

#include "launcher/memory/win32_process_memory.hpp"
#include "launcher/uQuaysideLaunch.hpp"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    // Before any library is loaded by name: none may come from the folder
    // the launcher is started in.
    quayside::KeepCurrentFolderOutOfLibrarySearch();
    std::vector<std::string> parameters;
    for (int i = 1; i < __argc; ++i) parameters.emplace_back(__argv[i]);

    quayside::TfrmLauncher frmLauncher(instance, std::move(parameters));
    if (!frmLauncher.Create()) return 1;
    return frmLauncher.RunMessageLoop();
}
