#include "launcher/ErrorReport.hpp"

#include <array>

namespace quayside {

namespace {

// Two-line messages are split by a carriage return.
constexpr std::array<const char*, 23> kMessages{
    "Quayside encountered a general error.",
    "CreateProcess WinAPI failed to run gta-vc.exe.",
    "Unable to determine the version of gta-vc.exe.",
    "",
    "Unable to change the number of buildings.",
    "Unable to change the number of dummys.",
    "Unable to change the path to user settings directory.\rThe user settings of GTA: Vice City will be used.",
    "Unable to change the table of WAV-file shortcuts.",
    "Unable to change at least one path to WAV-file.\rSome audio sequences from GTA3 may be incorrect.",
    "",
    "Unable to change the number of assassination contracts from 5 to 4.",
    "Cannot disable escalators.",
    "Unable to change streaming memory.",
    "Cannot change HUD colors.",
    "Unable to change the number of ptrNodes.",
    "Unable to change the number of entryInfoNodes.",
    "Unable to change the number of peds.",
    "Unable to change the number of vehicules.",
    "Unable to change the number of treadables.",
    "Unable to change the number of objects.",
    "Unable to change the number of audioScriptObjs.",
    "Unable to change the number of colModels.",
    "Unable to change one of the car handling strings.",
};

}  // namespace

// Integer division does the sorting: 104 / 100 is 1, so fatal; 6 / 100 is 0 and 200 / 100 is 2, so
// both are warnings. A negative code counts as a warning too.
ErrorClass ClassOfError(int code) {
    if (code == 0) return ErrorClass::None;
    return code / 100 == 1 ? ErrorClass::Fatal : ErrorClass::Warning;
}

// The range is checked before the cast, since a negative index would become a huge unsigned one.
std::string ErrorMessage(int index) {
    if (index < 0 || index >= static_cast<int>(kMessages.size())) return {};
    return kMessages[static_cast<std::size_t>(index)];
}

int MessageIndexOfCode(int code) {
    // 113 would land on the HUD colour text of warning 13; a streaming failure
    // is reported with the streaming text instead.
    if (code == errStreaming) return kStreamingMessage;
    // Code 122 gives 22, the last entry. Code 199 gives 99, for which ErrorMessage returns an
    // empty string.
    return code % 100;
}

std::string ErrorBoxText(int code) { return ErrorBoxText(code, {}); }

std::string ErrorBoxText(int code, const std::string& reason) {
    const std::string because = reason.empty() ? std::string() : '\r' + reason;
    switch (ClassOfError(code)) {
    case ErrorClass::None:
        return {};
    case ErrorClass::Fatal:
        return ErrorMessage(MessageIndexOfCode(code)) + because + '\r' + kFatalSuffix;
    case ErrorClass::Warning:
        break;
    }
    return ErrorMessage(MessageIndexOfCode(code)) + because;
}

const char* ErrorBoxCaption(int code) {
    return ClassOfError(code) == ErrorClass::Fatal ? kFatalCaption : kWarningCaption;
}

}  // namespace quayside
