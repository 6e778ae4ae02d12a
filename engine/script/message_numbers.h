// The entries of the script's message table that the engine itself uses (message N is
// the (N+1)th of the 54 texts of the chosen language). Any other entry is free for the
// scripts and plug-ins that use it.
#pragma once

namespace tarn {

constexpr int kMessageCannotCreate = 0;        // a destination that cannot be created
constexpr int kMessageCannotWrite = 2;         // a file that cannot be written
constexpr int kMessageInstalling = 3;          // status: installing a file
constexpr int kMessageNoDescription = 4;       // status: a file without description
constexpr int kMessageCallFailed = 6;          // a function that cannot be called
constexpr int kMessageInvalidRecord = 7;       // a script record the engine cannot run
constexpr int kMessageExistingPath = 12;       // a path that exists already
constexpr int kMessageDownloading = 13;        // status: downloading a file
constexpr int kMessageSkipping = 14;           // status: a file passed over
constexpr int kMessageFatalTitle = 17;         // caption of fatal error reports
constexpr int kMessageQuestionTitle = 18;      // caption of questions
constexpr int kMessageNotADirectory = 20;      // a path that is no directory
constexpr int kMessageCannotCreateDirectory = 21;  // a directory that cannot be created
constexpr int kMessageInUse = 22;              // a destination that stays in use
constexpr int kMessageRestartQuestion = 23;    // restart the system now?
constexpr int kMessageCannotOpen = 26;         // a file that cannot be opened
constexpr int kMessageOk = 27;                 // button: first answer
constexpr int kMessageCancel = 28;             // button: Cancel
constexpr int kMessageProgressCaption = 29;    // caption of the progress window
constexpr int kMessageLeave = 31;              // the leave-the-installation question
constexpr int kMessageChoice1 = 35;            // buttons of two choices
constexpr int kMessageChoice2 = 36;
constexpr int kMessageReadError = 37;          // the archive cannot be read: retry?
constexpr int kMessageAltChoice1 = 38;         // the alternative buttons
constexpr int kMessageAltChoice2 = 39;
constexpr int kMessageAltCancel = 40;
constexpr int kMessageTransforming = 42;       // status: transforming a file
constexpr int kMessageWrongPiece = 43;         // a downloaded piece that does not fit
constexpr int kMessageRegistryWrite = 44;      // a registry value that cannot be written
constexpr int kMessageChoice45 = 45;           // the leave question's buttons
constexpr int kMessageChoice46 = 46;

}  // namespace tarn
