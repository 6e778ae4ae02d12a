// Opcode 7: starts a program or opens a document, optionally waits for it with the user
// interface alive, and leaves the exit code in INSTALL_RESULT.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/changes/file_system.h"
#include "engine/entry/run_state.h"
#include "engine/script/steps.h"
#include "engine/script/text.h"
#include "engine/script/variables.h"
#include "engine/ui/progress.h"
#include "engine/ui/reports.h"

namespace tarn {
namespace {

constexpr uint8_t kShowMaximised = 0x01;
constexpr uint8_t kWaitForExit = 0x02;
constexpr uint8_t kShowMinimised = 0x04;
constexpr int kMessageCannotRun = 5;
constexpr DWORD kWaitSliceMs = 100;

// Closes a process handle when the step is done with it.
class ProcessHandle {
 public:
  explicit ProcessHandle(HANDLE handle) : handle_(handle) {}
  ~ProcessHandle() {
    if (handle_ != nullptr) CloseHandle(handle_);
  }
  ProcessHandle(const ProcessHandle&) = delete;
  ProcessHandle& operator=(const ProcessHandle&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

int ShowModeOf(uint8_t flags) {
  if (flags & kShowMaximised) return SW_SHOWMAXIMIZED;
  if (flags & kShowMinimised) return SW_SHOWMINIMIZED;
  return SW_SHOWNORMAL;
}

// Through the shell: programs and documents alike. The shell is told to show no box of
// its own, so that a missing program or a document without an associated program is
// reported by the engine's message alone and a silent run never waits on a hidden box.
HANDLE StartThroughShell(const char* program, const char* arguments, const char* directory, int show, bool* started) {
  SHELLEXECUTEINFOA info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
  info.hwnd = g_run.hostWindow;
  info.lpFile = program;
  info.lpParameters = arguments[0] != '\0' ? arguments : nullptr;
  info.lpDirectory = directory;
  info.nShow = show;
  *started = ShellExecuteExA(&info) != FALSE;
  return *started ? info.hProcess : nullptr;
}

HANDLE StartAsProcess(const char* program, const char* arguments, const char* directory, int show, bool* started) {
  std::string commandLine = "\"" + std::string(program) + "\"";
  if (arguments[0] != '\0') commandLine += " " + std::string(arguments);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = static_cast<WORD>(show);
  PROCESS_INFORMATION process{};
  *started = CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                            directory[0] != '\0' ? directory : nullptr, &startup, &process) != FALSE;
  if (!*started) return nullptr;
  CloseHandle(process.hThread);
  return process.hProcess;
}

}  // namespace

// Serves the thread's messages while the process runs, so that the windows stay painted,
// the user can cancel and DDE conversations are answered. No handle: nothing to wait for.
void WaitForProcess(HANDLE process) {
  if (process == nullptr) return;
  for (;;) {
    DrainMessages();
    if (WaitForSingleObject(process, kWaitSliceMs) != WAIT_TIMEOUT) return;
  }
}

int RunProgramStep(const uint8_t* fields) {
  uint8_t flags = fields[0];
  const char* programText = reinterpret_cast<const char*>(fields + 1);
  const char* argumentsText = programText + std::strlen(programText) + 1;
  const char* directoryText = argumentsText + std::strlen(argumentsText) + 1;
  int show = ShowModeOf(flags);

  char program[kValueSize];
  char arguments[kValueSize];
  char directory[kValueSize] = "";
  ExpandPath(*g_run.variables, program, programText);
  ExpandPath(*g_run.variables, arguments, argumentsText);
  if (program[0] == '\0') {
    CopyText(program, sizeof program, arguments);
    arguments[0] = '\0';
  }
  if (directoryText[0] != '\0') {
    ExpandPath(*g_run.variables, directory, directoryText);
    ConvertPathForm(directory, false);
  }
  // A program started as a process gets the short form of its path; the shell gets the
  // path as written, since a short name cuts the extension to three letters and a
  // document type such as ".json" or ".docx" would then not be found.
  if (!g_run.platform.isShell4 && std::strchr(program, '\\') != nullptr) ConvertPathForm(program, false);
  if (directory[0] != '\0') SetCurrentDirectoryA(directory);

  bool started = false;
  ProcessHandle process(g_run.platform.isShell4 ? StartThroughShell(program, arguments, directory, show, &started)
                                                : StartAsProcess(program, arguments, directory, show, &started));
  if (!started) {
    char text[1024];
    FormatOneText(text, sizeof text, Message(kMessageCannotRun), program);
    ReportError(text);
    return g_run.options.runMode == kRunTest ? 0 : -2;
  }
  if (flags & kWaitForExit) {
    WaitForProcess(process.get());
    SetVariable(*g_run.variables, "INSTALL_RESULT", "");
    DWORD exitCode = 0;
    if (process.get() != nullptr && GetExitCodeProcess(process.get(), &exitCode)) {
      char number[16];
      std::snprintf(number, sizeof number, "%lu", static_cast<unsigned long>(exitCode));
      SetVariable(*g_run.variables, "INSTALL_RESULT", number);
    }
  }
  return 0;
}

}  // namespace tarn
