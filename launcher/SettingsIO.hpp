// Reading and writing quayside.ini for the settings document, and the user's
// number format. Win32 only.
#pragma once

#include <string>

#include "launcher/SettingsFile.hpp"

namespace quayside {

// The folder of the running program, with a trailing backslash.
std::string ProgramFolder();
bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);

// The decimal separator of the user's number format.
char UserDecimalSeparator();

// Loads the document from its file. When the file cannot be read whole (or
// is UTF-16 with letters the system's code page does not have) the reason is
// shown in a box, "Cannot open file "<name>". <reason>", the document is
// left empty and marked unreadable, and false is returned. A UTF-16 file is
// read in the system's code page and written back as UTF-16 again.
bool LoadSettingsFile(SettingsFile& settings, const char* box_caption);

// Writes the document back over its file, in the file's encoding: under a
// new name beside it first, flushed to disk, then moved into its place with
// its attributes (hidden, system), so that a write that breaks off leaves the
// old file whole. A document that still gives the file's text writes
// nothing. When the file cannot be written the reason is shown in a box,
// "Cannot create file "<name>". <reason>", as the toolkit's default handler
// shows its file errors; returns false then. A document marked unreadable is
// never written: a box says why, and false.
bool SaveSettingsFile(const SettingsFile& settings, const char* box_caption);

}  // namespace quayside
