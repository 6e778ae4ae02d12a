/*
 * Supplies the 54 built-in English message texts, indexed by message number. An empty entry is a
 * number with no default text. Several texts carry printf-style placeholders (%s, %lu, %c, %d)
 * that the caller fills in, in the order they appear; for example, message 11 takes the kilobytes
 * before the drive letter. The Retry, Ignore and Stop wording of messages 22 and 37 matches the
 * captions 38, 39 and 40.
 */
#include "builder/default_messages.h"

namespace tarn {

// Each text fits the buttons of the box the engine shows it in: questions are worded so that
// their first choice goes on and the choice that says "cancel" (or "stop") cancels. The
// cancel question (31) has the choices 45 and 46, and the second one cancels.
const std::array<std::string, 54>& DefaultEnglishMessages() {
  // A function-local static is built on the first call only. Its construction is thread-safe under
  // C++11, and the returned reference stays valid until the program ends.
  static const std::array<std::string, 54> messages = {
      /* 0 */ "Could not create or open the file %s.",
      /* 1 */ "The installation was stopped before it was complete.",
      /* 2 */ "The installation failed.",
      /* 3 */ "Installing ",
      /* 4 */ "file",
      /* 5 */ "The program %s could not be started.",
      /* 6 */ "A required function could not be called.",
      /* 7 */ "The installation stopped because of an internal error or damaged installation data.",
      /* 8 */ "Choose the ",
      /* 9 */ " directory",
      /* 10 */ "Directory:",
      /* 11 */ "There is not enough free disk space: %lu KB more are needed on drive %c:.",
      /* 12 */ "Please complete this page.",
      /* 13 */ "Downloading ",
      /* 14 */ "Skipping ",
      /* 15 */ "The download failed (error %d).",
      /* 16 */ "Destination directory",
      /* 17 */ "Installation Aborted",
      /* 18 */ "Setup",
      /* 19 */ "The installation contains these files:",
      /* 20 */ "The value you entered is not valid.",
      /* 21 */ "Please make a choice.",
      /* 22 */ "The file %s is in use. Close the programs that use it and choose Retry, choose Ignore to go on without it, or Stop to end the installation.",
      /* 23 */ "The installation must restart your computer to finish. Choose OK to restart now or Cancel to restart later.",
      /* 24 */ "",
      /* 25 */ "",
      /* 26 */ "Could not open %s.",
      /* 27 */ "OK",
      /* 28 */ "Cancel",
      /* 29 */ "Installation progress",
      /* 30 */ "",
      /* 31 */ "The installation is not complete. Do you want to continue it?",
      /* 32 */ "",
      /* 33 */ "",
      /* 34 */ "",
      /* 35 */ "&Yes",
      /* 36 */ "&No",
      /* 37 */ "The installation data could not be read. Choose Retry to try again or Stop to cancel the installation.",
      /* 38 */ "&Stop",
      /* 39 */ "&Retry",
      /* 40 */ "&Ignore",
      /* 41 */ "",
      /* 42 */ "Preparing ",
      /* 43 */ "A downloaded part of the installation does not belong to it.",
      /* 44 */ "",
      /* 45 */ "&Continue",
      /* 46 */ "&Cancel",
      /* 47 */ "",
      /* 48 */ "",
      /* 49 */ "",
      /* 50 */ "",
      /* 51 */ "",
      /* 52 */ "",
      /* 53 */ "",
  };
  // Callers get a const reference and must copy an entry before changing it.
  return messages;
}

}  // namespace tarn
