/*
 * Turns failures into a fatal message box with one button. ReportError stores the text as the
 * run's error text before showing it. The message-number and system-code variants only build the
 * text and pass it on.
 */
#include "engine/ui/reports.h"

#include "engine/entry/run_state.h"
#include "engine/script/message_numbers.h"
#include "engine/script/text.h"
#include "engine/ui/message_box.h"

namespace tarn {
namespace {
constexpr int kFatalStyle = kStyleNoCancel;  // one button, no Cancel
}  // namespace

int ReportError(const char* text) {
  CopyText(g_run.errorText, sizeof g_run.errorText, text);
  // Before the message table is loaded, a fixed English caption stands in for the table's title.
  const char* caption = g_run.messageTable != nullptr ? Message(kMessageFatalTitle) : "Installation Aborted!";
  return ShowMessage(nullptr, text, caption, kFatalStyle);
}

void ReportMessageError(int n) {
  ReportError(g_run.messageTable != nullptr ? Message(n) : "Internal Error");
}

void SystemErrorText(unsigned long code, char* out, size_t capacity) {
  if (capacity == 0) return;
  out[0] = '\0';
  // Code 0 leaves the output empty without asking the system; a failed FormatMessageA call also
  // leaves it empty.
  if (code == 0) return;
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                 MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), out, static_cast<DWORD>(capacity), nullptr);
}

void ReportSystemError(const char* text, unsigned long code) {
  char report[256];
  CopyText(report, sizeof report, text);
  // For code 0 nothing is appended, not even the blank.
  if (code != 0) {
    char description[512] = {};
    SystemErrorText(code, description, sizeof description);
    AppendText(report, sizeof report, " ");
    AppendText(report, sizeof report, description);
  }
  ReportError(report);
}

}  // namespace tarn
