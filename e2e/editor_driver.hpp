// The UI driver's steps in the settings editor (x86_64 Windows, under wine64).
// Once the editor window shows, the driver runs the steps of the scenario's
// step file, one a line, fields separated by tabs:
//   page <caption>           click the tab of that caption (in any page control)
//   show <name>              show the named page (tabMap, ...) by clicking along its page control's tab
//                            strip, and the page that holds that control first: reads and writes no
//                            memory of the launcher's process, as `page` does (i386 wine cannot)
//   shot <file.bmp>          screenshot of the editor window
//   type <name> <text>       select all in the named box and type the text
//   into <name>              click into the named box: it takes the keyboard focus
//   fit <name>               log a box's text and where its first character shows with the
//                            caret at its start and at its end (the same when all of it shows)
//   click <name>             click the named button or check box
//   key <keys>               press keys: "tab", "ctrl+tab", "ctrl+shift+tab", "enter", "escape", "alt+n", ...
//   focus                    log the name of the control with the keyboard focus
//   pages                    log the names of the pages shown
//   text <name>              log the window text of a control, enabled and visible
//   checked <name>           log whether a check box is checked
//   columns <name>           log a list view's columns: caption and width
//   rows <name> <first> <n>  log the row count and n rows from `first`, every column
//   select <name> <row>      select a list view's row
//   selected <name>          log the selected row of a list view and its first cell
//   header <name> <column>   click a list view's column header
//   answer <id>              answer the next message box with this button (default IDOK)
//   colour <r> <g> <b>       what to pick in the next colour dialog
//   waitbox                  wait until a box (or the colour dialog) has been answered
//   minimize | restore       minimize or restore the editor
//   close                    close the editor by its title-bar close box; when steps are left,
//                            the driver clicks "&Advanced..." again and runs them in the new editor
//   launcher                 log whether the launcher window is visible
//   timelist <name> <count>  log the milliseconds from the Advanced click until the list holds count rows
//   wait <ms>
// Controls are found by the name the editor gives them (window property
// "QuaysideName").
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace e2e_driver {

using LogFunction = std::function<void(const std::vector<std::string>&)>;
class RemoteBuffer;
using ShotFunction = std::function<bool(const RECT& area, const std::string& bmp)>;

class EditorSteps {
public:
    // `process`: the launcher, still suspended. The memory that the messages
    // with pointers need is allocated in it now, once, and never freed (it
    // goes with the process): under i386 wine an allocation or release in
    // another process is carried out by one of that process's threads, and
    // the caller waits for it without a time limit; a suspended process
    // takes it at once, a running one only when a thread of it gets to it.
    EditorSteps(const std::string& step_file, HANDLE process, LogFunction log, ShotFunction shot);

    bool empty() const { return steps_.empty(); }
    bool done() const { return next_ >= steps_.size(); }
    // The editor window has appeared; `advanced_ms` is when Advanced was clicked.
    void Start(HWND editor, HWND launcher, double advanced_ms, std::function<double()> now_ms);
    // Runs the next step unless one is waiting.
    void Tick();
    // A box of the launcher's process has appeared; true when handled here.
    bool HandleBox(HWND box);

private:
    void Run(const std::vector<std::string>& step);
    HWND Find(const std::string& name) const;
    std::string NameOf(HWND window) const;
    void ClickTab(const std::string& caption);
    bool ShowPage(HWND page);
    void Type(HWND box, const std::string& text);
    void ClickInto(HWND box);
    void Fit(HWND box, const std::string& name);
    void Click(HWND control);
    void Keys(const std::string& keys);
    void Rows(HWND list, const std::string& name, int first, int count);
    void Columns(HWND list, const std::string& name);
    void Select(HWND list, int row);
    void ClickHeader(HWND list, int column);
    void Shot(const std::string& file);
    void Sync() const;
    // The two halves of the memory in the launcher's process: item records
    // with their texts, and the other records (rectangles, item states).
    RemoteBuffer ItemArea() const;
    RemoteBuffer RecordArea() const;
    static constexpr std::size_t kRemoteAreaSize = 4096;

    std::vector<std::vector<std::string>> steps_;
    std::size_t next_ = 0;
    HANDLE process_;
    char* remote_;  // in the launcher's process
    LogFunction log_;
    ShotFunction shot_;
    HWND editor_ = nullptr;
    HWND launcher_ = nullptr;
    double advanced_ms_ = 0;
    std::function<double()> now_ms_;
    DWORD wait_until_ = 0;
    bool waiting_box_ = false;
    int boxes_answered_ = 0;
    int boxes_at_action_ = 0;  // boxes answered before the last click or key
    int answer_ = IDOK;
    bool colour_queued_ = false;
    int colour_[3] = {0, 0, 0};
};

}  // namespace e2e_driver
