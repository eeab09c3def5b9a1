// The launcher's numbered failure reports. A code's class is code div 100:
// class 1 is fatal (the launcher ends, and with it a host that was started
// and not yet resumed); any other class is a warning after which the caller
// goes on. The message is entry code mod 100 of the table.
#pragma once

#include <string>

namespace quayside {

enum class ErrorClass { None, Fatal, Warning };

inline constexpr const char* kFatalSuffix = "Quayside will not be executed.";
inline constexpr const char* kFatalCaption = "Error";
inline constexpr const char* kWarningCaption = "Warning";

// Codes in use.
enum ErrorCode : int {
    errGeneral = 100,
    errCreateProcess = 101,
    errVersion = 102,
    errBuildings = 104,
    errDummys = 105,
    errUserFolder = 6,
    errSoundName = 107,
    errWavePath = 8,
    errAssassinationContracts = 10,
    errEscalators = 11,
    errStreaming = 113,
    errHUDColors = 13,
    errPtrNode = 114,
    errEntryInfoNode = 115,
    errPeds = 116,
    errVehicules = 117,
    errTreadables = 118,
    errObjects = 119,
    errAudioScriptObj = 120,
    errColModel = 121,
    errHandling = 122,
};

ErrorClass ClassOfError(int code);
// Entry `index` of the table (0 to 22); empty for the unused 3 and 9 and
// anything outside the table.
std::string ErrorMessage(int index);
// The entry a code shows: code mod 100, except fatal 113 (streaming memory),
// which shows the streaming entry 12 rather than the HUD colour entry 13.
inline constexpr int kStreamingMessage = 12;
int MessageIndexOfCode(int code);
// The text of the box for `code`: the message, and after a carriage return
// the fatal suffix for class 1. Empty for code 0.
std::string ErrorBoxText(int code);
// The same with the reason after the message, on a line of its own (none
// when `reason` is empty): what the system refused, in its own words.
std::string ErrorBoxText(int code, const std::string& reason);
const char* ErrorBoxCaption(int code);

}  // namespace quayside
