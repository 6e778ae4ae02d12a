// The download routine: the setup's download library (auxiliary entry 7) does the
// transfers; this loads it on first use, turns its failures into a message with a retry
// choice and checks that a downloaded file is complete. HandleFtp passes calls on to it.
#include "engine/actions/download.h"

#include <windows.h>

#include <cstring>

#include "engine/actions/action_functions.h"
#include "engine/actions/param_fields.h"
#include "engine/entry/command_line.h"
#include "engine/entry/run_state.h"
#include "engine/script/text.h"
#include "engine/script/variables.h"
#include "engine/ui/message_box.h"
#include "engine/ui/reports.h"

namespace tarn {
namespace {

using Transfer = int32_t(WINAPI*)(uint32_t* cancelState, const char* source, const char* localPath, HWND window,
                                  uint32_t* bytesDone, int32_t expected, uint32_t value7, uint32_t value8,
                                  uint32_t value9, char* text);
using HandOn = int32_t(WINAPI*)(uint32_t, uint32_t, uint32_t);

constexpr size_t kLibraryTextSize = 2048;
constexpr int32_t kNoLibrary = -11;
constexpr UINT_PTR kTransferTimer = 1234;
constexpr UINT kTransferTimerMs = 250;
constexpr int kMessageDownloadFailed = 15;
constexpr int kMessageRetryCaption = 18;
constexpr int kRetryStyle = kStyleTwoChoices | kStyleNoCancel | kStyleAlternative;  // 0x43
constexpr char kIncompleteText[] = " File not completely downloaded.";
constexpr char kRequestScratchFile[] = "C:\\~ZEHTTP1.TMP";

bool LoadDownloadLibrary() {
  if (g_run.downloadLibrary != nullptr) return g_run.downloadTransfer != nullptr;
  const char* path = g_run.auxPath[3];
  if (path[0] == '\0') return false;
  g_run.downloadLibrary = LoadLibraryA(path);
  if (g_run.downloadLibrary == nullptr) return false;
  g_run.downloadTransfer = GetProcAddress(g_run.downloadLibrary, "t1");
  g_run.downloadHandOn = GetProcAddress(g_run.downloadLibrary, "t2");
  return g_run.downloadTransfer != nullptr;
}

int32_t Transfer1(const char* source, const char* localPath, int32_t expected, uint32_t value7, uint32_t value8,
                  uint32_t value9, char* text) {
  if (!LoadDownloadLibrary()) return kNoLibrary;
  HWND window = g_run.hostWindow;
  if (window != nullptr) SetTimer(window, kTransferTimer, kTransferTimerMs, nullptr);
  text[0] = '\0';
  int32_t result = reinterpret_cast<Transfer>(g_run.downloadTransfer)(
      &g_run.host->cancelState, source, localPath, window, &g_run.host->bytesDone, expected, value7, value8, value9,
      text);
  // The library's text is 2048 bytes that it may fill to the end.
  text[kLibraryTextSize - 1] = '\0';
  if (window != nullptr) KillTimer(window, kTransferTimer);
  return result;
}

// Sets INSTALL_RESULT to `text` and, unless the caller said not to, asks whether to
// try again.
bool FailureAsksRetry(const char* text, int32_t expected) {
  SetVariable(*g_run.variables, "INSTALL_RESULT", text);
  if (expected == -1 || expected == -3) return false;
  // A transfer the user cancelled is not offered again: the run is ending.
  if (g_run.host->cancelState != 0) return false;
  return ShowMessage(nullptr, text, Message(kMessageRetryCaption), kRetryStyle) == kAnswerSecond;
}

bool FileShorterThan(const char* path, int32_t expected) {
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD high = 0;
  DWORD low = GetFileSize(file, &high);
  CloseHandle(file);
  return high == 0 && low < static_cast<DWORD>(expected);
}

}  // namespace

int Download(const char* source, const char* localPath, int32_t expected, uint32_t value7, uint32_t value8,
             uint32_t value9, char* answer) {
  for (;;) {
    char text[kLibraryTextSize];
    text[0] = '\0';
    int32_t result = Transfer1(source, localPath, expected, value7, value8, value9, text);
    if (answer != nullptr) CopyText(answer, kLibraryTextSize, text);
    if (localPath == nullptr) return result;
    char message[kLibraryTextSize + 1024];
    if (result < 0) {
      FormatOneNumber(message, sizeof message, Message(kMessageDownloadFailed), -static_cast<long>(result));
      // The library's reason follows as a sentence of its own.
      if (text[0] != '\0' && text[0] != ' ') AppendText(message, sizeof message, " ");
      AppendText(message, sizeof message, text);
      if (FailureAsksRetry(message, expected)) continue;
      return 2;
    }
    if (expected > 0 && FileShorterThan(localPath, expected)) {
      FormatOneNumber(message, sizeof message, Message(kMessageDownloadFailed), 0);
      AppendText(message, sizeof message, kIncompleteText);
      if (FailureAsksRetry(message, expected)) continue;
      return 2;
    }
    return 0;
  }
}

}  // namespace tarn

// Fetches a file: options (bit 0x01: offer a retry on failure), the source, and the rest
// of the text is the local path. 1 when the download failed.
extern "C" int __stdcall f34(tarn::ActionParams* params) {
  using namespace tarn;
  if (params->runMode == kRunTest) return 0;
  const char* p = params->params;
  int32_t options = 0;
  p = ReadParamNumber(&options, p);
  char field[kValueSize];
  p = ReadParamField(field, sizeof field, p);
  char source[kValueSize];
  ExpandPath(*g_run.variables, source, field);
  char local[1024];
  ExpandText(*g_run.variables, local, p, sizeof local);
  return Download(source, local, ~options, 0, 0, 0, nullptr) != 0 ? 1 : 0;
}

// Sends a request: the source (up to 511 characters), the variable for the answer text,
// the variable for the result number, and two variables emptied afterwards. Works in the
// test run too; the outcome is in the variables only.
extern "C" int __stdcall f38(tarn::ActionParams* params) {
  using namespace tarn;
  const char* p = params->params;
  char source[512];
  char answerName[kValueSize], resultName[kValueSize], firstName[kValueSize], secondName[kValueSize];
  p = ReadParamField(source, sizeof source, p);
  p = ReadParamField(answerName, sizeof answerName, p);
  p = ReadParamField(resultName, sizeof resultName, p);
  p = ReadParamField(firstName, sizeof firstName, p);
  ReadParamField(secondName, sizeof secondName, p);
  char answer[kLibraryTextSize] = "";
  int result = Download(source, nullptr, 0, 0, 0, 0, answer);
  DeleteFileA(kRequestScratchFile);
  if (answerName[0] != '\0') SetVariable(*g_run.variables, answerName, answer);
  if (resultName[0] != '\0') {
    char number[16];
    FormatOneNumber(number, sizeof number, "%d", result);
    SetVariable(*g_run.variables, resultName, number);
  }
  if (firstName[0] != '\0') SetVariable(*g_run.variables, firstName, "");
  if (secondName[0] != '\0') SetVariable(*g_run.variables, secondName, "");
  return 0;
}

// Passes a call on to the download library's "t2"; 0 when the library is not loaded.
extern "C" int __stdcall HandleFtp(uint32_t a, uint32_t b, uint32_t c) {
  if (tarn::g_run.downloadLibrary == nullptr || tarn::g_run.downloadHandOn == nullptr) return 0;
  return reinterpret_cast<tarn::HandOn>(tarn::g_run.downloadHandOn)(a, b, c);
}
