// Action functions that change the system in one step each: install a font, set file
// attributes, close the archive, self-registration on demand, the DirectX setup library,
// and starting or stopping a service.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/actions/action_functions.h"
#include "engine/actions/param_fields.h"
#include "engine/actions/system_action_rules.h"
#include "engine/changes/file_system.h"
#include "engine/changes/install_log.h"
#include "engine/changes/registry.h"
#include "engine/changes/self_register.h"
#include "engine/entry/run_state.h"
#include "engine/script/text.h"
#include "engine/script/variables.h"
#include "engine/ui/progress.h"
#include "engine/ui/search_dialog.h"
#include "engine/ui/reports.h"
#include "engine/ui/screen.h"

namespace tarn {
namespace {

// Number of the message text that is formatted with the library path when the DirectX library
// cannot be loaded.
constexpr int kMessageCannotLoad = 6;
// Outcome kept when the library has neither export. It is negative, so it is logged as "error
// -999", the same way as a failure of the setup itself.
constexpr int32_t kNoSetupExport = -999;
// Fixed pause after a service start or stop request. The service's state is not polled.
constexpr DWORD kServiceWaitMs = 750;
// A window that takes longer than this over WM_FONTCHANGE is passed over; one that hangs
// is skipped at once.
constexpr UINT kFontChangeTimeoutMs = 5000;

bool IsTestRun(const ActionParams* params) { return params->runMode == kRunTest; }

// ---- Fonts ------------------------------------------------------------------------------

void FontRegistryKey(char* out, size_t capacity) {
  // Outside the 9x family this builds "Software\Microsoft\Windows NT\CurrentVersion\Fonts". That
  // is 49 characters, which fits the 128-byte key buffer of f10.
  CopyText(out, capacity, "Software\\Microsoft\\Windows");
  if (!g_run.platform.isWin9x) AppendText(out, capacity, " NT");
  AppendText(out, capacity, "\\CurrentVersion\\Fonts");
}

// The file handed to the system for `name`, a bare font file name.
void ChooseFontFile(const char* name, char* out, size_t capacity) {
  CopyText(out, capacity, name);
  char system[MAX_PATH] = "";
  GetSystemDirectoryA(system, sizeof system);
  const PlatformInfo& platform = g_run.platform;
  // On NT before shell 4, a ".TTF" name gets its ".FOT" resource file created in the system
  // directory, and `out` becomes the bare resource name. Other names stay as they are.
  if (!platform.isWin9x && !platform.isShell4) {
    // Windows NT before version 4 adds TrueType fonts through a font resource file.
    char resourceName[256];
    if (FontResourceName(name, resourceName, sizeof resourceName)) {
      char resourcePath[MAX_PATH];
      std::snprintf(resourcePath, sizeof resourcePath, "%s\\%s", system, resourceName);
      CreateScalableFontResourceA(0, resourcePath, name, system);
      CopyText(out, capacity, resourceName);
    }
  }
  if (platform.isShell4) {
    char windows[MAX_PATH] = "";
    GetWindowsDirectoryA(windows, sizeof windows);
    char inFonts[MAX_PATH * 2];
    std::snprintf(inFonts, sizeof inFonts, "%s\\Fonts\\%s", windows, name);
    // With shell 4, a font not found in the Windows "Fonts" directory is handed over by its full
    // path in the system directory. Otherwise `out` keeps the bare name.
    if (IsMissing(inFonts)) std::snprintf(out, capacity, "%s\\%s", system, name);
  }
}

// ---- Services ---------------------------------------------------------------------------

struct ServiceHandle {
  // Owns one service control handle and closes it when it leaves scope. Copying is deleted so the
  // handle is closed only once. In f36 the service is closed before the manager because it is
  // declared later.
  SC_HANDLE handle;
  explicit ServiceHandle(SC_HANDLE h) : handle(h) {}
  ~ServiceHandle() {
    if (handle != nullptr) CloseServiceHandle(handle);
  }
  ServiceHandle(const ServiceHandle&) = delete;
  ServiceHandle& operator=(const ServiceHandle&) = delete;
};

// Waits while serving the thread's messages, as every wait of the run does.
void WaitServingMessages(DWORD ms) {
  DWORD start = GetTickCount();
  for (;;) {
    // Unsigned subtraction keeps the elapsed time right even when the tick count wraps between the
    // start and now.
    DWORD elapsed = GetTickCount() - start;
    if (elapsed >= ms) return;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, ms - elapsed, QS_ALLINPUT);
    DrainMessages();
  }
}

// ---- DirectX ----------------------------------------------------------------------------

using DirectXSetupFunction = int(__stdcall*)(HWND window, const char* sourceDirectory, DWORD options);

// The current directory, however long; empty when it cannot be read.
std::vector<char> CurrentDirectory() {
  DWORD needed = GetCurrentDirectoryA(0, nullptr);
  if (needed == 0) return {};
  // With a zero-sized buffer the call returns the size including the terminating NUL, so one byte
  // more leaves spare room.
  std::vector<char> directory(needed + 1);
  DWORD got = GetCurrentDirectoryA(static_cast<DWORD>(directory.size()), directory.data());
  // A directory that grew between the two calls gives a result of at least the buffer size, and
  // the function then answers empty.
  if (got == 0 || got >= directory.size()) return {};
  return directory;
}

int RunDirectXSetup(HWND window, const char* sourceDirectory, const char* libraryPath, int32_t options) {
  HMODULE library = LoadLibraryA(libraryPath);
  if (library == nullptr) {
    char report[1024];
    FormatOneText(report, sizeof report, Message(kMessageCannotLoad), libraryPath);
    ReportError(report);
    return 1;
  }
  // The plain export is tried first and the "A" export second. The outcome stays kNoSetupExport
  // when neither exists.
  FARPROC entry = GetProcAddress(library, "DirectXSetup");
  if (entry == nullptr) entry = GetProcAddress(library, "DirectXSetupA");
  int32_t outcome = kNoSetupExport;
  if (entry != nullptr) {
    outcome = reinterpret_cast<DirectXSetupFunction>(reinterpret_cast<void*>(entry))(window, sourceDirectory,
                                                                                       static_cast<DWORD>(options));
  }
  if (outcome < 0) {
    char line[64];
    std::snprintf(line, sizeof line, "DirectX: Could not install, error %d.", static_cast<int>(outcome));
    LogLine(line);
  } else if (outcome == 1) {
    // An outcome of 1 asks for a system restart. Any other non-negative outcome changes nothing.
    SetVariable(*g_run.variables, "RESTART", "S");
  }
  FreeLibrary(library);
  // The result is 0 even when the setup reported a failure. Only a library that cannot be loaded
  // yields 1, after its report.
  return 0;
}

}  // namespace
}  // namespace tarn

using namespace tarn;

extern "C" int __stdcall f10(ActionParams* params) {
  if (IsTestRun(params)) return 0;
  char name[256];
  // The first field is the font file name. The rest of the text, unsplit, is the name of the
  // registry value.
  const char* rest = ReadParamField(name, sizeof name, params->params);
  char registryName[256];
  CopyText(registryName, sizeof registryName, rest);

  char file[MAX_PATH * 2];
  ChooseFontFile(name, file, sizeof file);
  AddFontResourceA(file);
  // The font is added for this session in every case. Without a value name, nothing is written to
  // the registry and nothing is broadcast.
  if (registryName[0] == '\0') return 0;

  char key[128];
  FontRegistryKey(key, sizeof key);
  // The value's data is the file chosen above: the bare name, the ".FOT" name or the
  // system-directory path.
  WriteRegistryValue(kRootLocalMachine, key, registryName, 0, file, std::strlen(file) + 1, false);
  // Sent and waited for, but a window that does not answer cannot hold the run.
  DWORD_PTR ignored = 0;
  SendMessageTimeoutA(HWND_BROADCAST, WM_FONTCHANGE, 0, 0, SMTO_ABORTIFHUNG, kFontChangeTimeoutMs, &ignored);
  return 0;
}

extern "C" int __stdcall f20(ActionParams* params) {
  if (IsTestRun(params)) return 0;
  int32_t options = 0;
  const char* p = ReadParamNumber(&options, params->params);
  char pattern[256];
  ReadParamField(pattern, sizeof pattern, p);
  DeleteOrReattribute(pattern, static_cast<uint32_t>(options), false);
  return 0;
}

extern "C" int __stdcall f28(ActionParams* params) {
  // There is nothing to close without a host.
  if (IsTestRun(params) || g_run.host == nullptr) return 0;
  HANDLE archive = static_cast<HANDLE>(g_run.host->archiveHandle);
  if (archive != INVALID_HANDLE_VALUE && archive != nullptr) CloseHandle(archive);
  // The handle is marked invalid after closing, so a second call closes nothing.
  g_run.host->archiveHandle = INVALID_HANDLE_VALUE;
  return 0;
}

extern "C" int __stdcall f29(ActionParams* params) {
  char mode[256], text[256];
  const char* p = ReadParamField(mode, sizeof mode, params->params);
  ReadParamField(text, sizeof text, p);
  // Mode "1" only queues the text for registration. Any other mode works off the queue now.
  if (mode[0] == '1') {
    QueueSelfRegistration(text);
    return 0;
  }
  bool silent = g_run.host != nullptr && g_run.host->silent != 0;
  // The wait dialog is shown only for a non-empty title, a run that is not silent and at least one
  // queued file. Otherwise the queue is registered with no window.
  if (text[0] != '\0' && !silent && g_run.registrationCount > 0) {
    // The queue is worked off behind the wait dialog showing the title.
    CloseProgressWindow();
    RunSearchDialog(static_cast<HWND>(params->window), text, [] { RegisterQueuedFiles(); });
    return 0;
  }
  RegisterQueuedFiles();
  return 0;
}

extern "C" int __stdcall f30(ActionParams* params) {
  int32_t options = 0;
  const char* p = ReadParamNumber(&options, params->params);
  char source[256], library[256], explicitOptions[256];
  p = ReadParamField(source, sizeof source, p);
  p = ReadParamField(library, sizeof library, p);
  ReadParamField(explicitOptions, sizeof explicitOptions, p);
  options = DirectXOptions(options, explicitOptions);
  // A test run still parses and computes the options, but it returns before anything is expanded
  // or loaded. Options whose only bits are 0x80 or the top two also do nothing.
  if (!DirectXOptionsAskForWork(options) || IsTestRun(params)) return 0;

  ExpandPath(*g_run.variables, source, source);
  ExpandPath(*g_run.variables, library, library);
  // The library's own files are found beside it: its directory is current during the
  // call. A current directory that cannot be read is neither changed nor restored.
  std::vector<char> previous = CurrentDirectory();
  char libraryDirectory[256];
  CopyText(libraryDirectory, sizeof libraryDirectory, library);
  const char* slash = FindLastChar(libraryDirectory, '\\');
  // "C:\DX\DSETUP.DLL" is cut to "C:\DX". A path without a backslash becomes empty, and then the
  // current directory is left alone.
  libraryDirectory[slash != nullptr ? slash - libraryDirectory : 0] = '\0';
  bool changed = !previous.empty() && libraryDirectory[0] != '\0' && SetCurrentDirectoryA(libraryDirectory);

  int result = RunDirectXSetup(g_run.hostWindow, source, library, options);
  // The previous directory is restored only when it was read and actually changed.
  if (changed) SetCurrentDirectoryA(previous.data());
  return result;
}

extern "C" int __stdcall f36(ActionParams* params) {
  int32_t stop = 0;
  const char* p = ReadParamNumber(&stop, params->params);
  char name[256];
  ReadParamField(name, sizeof name, p);
  // A missing name, a service manager that cannot be opened, or a service that cannot be opened
  // all end the action with 0 and no report.
  if (name[0] == '\0') return 0;
  ServiceHandle manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (manager.handle == nullptr) return 0;
  ServiceHandle service(OpenServiceA(manager.handle, name, SERVICE_START | SERVICE_STOP));
  if (service.handle == nullptr) return 0;
  if (stop != 0) {
    SERVICE_STATUS status;
    ControlService(service.handle, SERVICE_CONTROL_STOP, &status);
  } else {
    StartServiceA(service.handle, 0, nullptr);
  }
  // The pause follows the request whether or not the start or stop succeeded.
  WaitServingMessages(kServiceWaitMs);
  return 0;
}
