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

// Loads the document from its file. When the file cannot be read whole the
// reason is shown in a box, "Cannot open file "<name>". <reason>", the
// document is left empty and marked unreadable, and false is returned.
bool LoadSettingsFile(SettingsFile& settings, const char* box_caption);

// Writes the document back over its file. When the file cannot be written
// the reason is shown in a box, "Cannot create file "<name>". <reason>", as
// the toolkit's default handler shows its file errors; returns false then.
// A document marked unreadable is never written: a box says why, and false.
bool SaveSettingsFile(const SettingsFile& settings, const char* box_caption);

}  // namespace quayside
