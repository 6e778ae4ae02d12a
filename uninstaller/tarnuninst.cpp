// tarnuninst: undoes the installations recorded in an INSTALL.LOG, newest first.
//
//   tarnuninst.exe [/S] [/T] [/LOG=REPORT] [INSTALL.LOG]
//
// /S silent (no question, no window; a shared file nobody counts any more is kept), /T a
// dry run that prints what it would do and changes nothing, /LOG= a report of every
// action and every item kept. Without a log path it reads INSTALL.LOG beside itself.
// Exit codes: 0 done, 1602 cancelled, 1603 failed, 3010 done but a restart is needed.
// When the log installed this program, the program, the log and the directories that
// held them are removed last, by a copy of the program started from the temporary folder.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "uninstaller/log_reader.h"
#include "uninstaller/undo_plan.h"
#include "uninstaller/undo_steps.h"

namespace tarn {
namespace {

constexpr int kExitDone = 0;
constexpr int kExitCancelled = 1602;
constexpr int kExitFailed = 1603;
constexpr int kExitRestart = 3010;
constexpr size_t kLargestLog = 64u << 20;
constexpr int kStatusId = 100;
constexpr int kBarId = 101;

std::string ProgramPath() {
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
  return std::string(path, n);
}

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.find_last_of('\\');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

bool ReadWholeFile(const std::string& path, std::string* bytes) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD size = GetFileSize(file, nullptr);
  bool ok = size != INVALID_FILE_SIZE && size <= kLargestLog;
  if (ok) {
    bytes->resize(size);
    DWORD got = 0;
    ok = size == 0 || (ReadFile(file, bytes->data(), size, &got, nullptr) && got == size);
  }
  CloseHandle(file);
  return ok;
}

void WriteReport(const std::string& path, const std::vector<std::string>& lines) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  for (const std::string& line : lines) {
    std::string text = line + "\r\n";
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  }
  CloseHandle(file);
}

// The dry run's plan goes to the standard output of whoever started the program.
void PrintLines(const std::vector<std::string>& lines) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) {
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
    out = GetStdHandle(STD_OUTPUT_HANDLE);
  }
  for (const std::string& line : lines) {
    std::string text = line + "\n";
    DWORD written = 0;
    WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  }
}

void Message(const Uninstallation& u, const std::string& text, UINT style) {
  if (!u.silent) MessageBoxA(nullptr, text.c_str(), "Uninstall", style | MB_SETFOREGROUND);
}

// --- The progress window ---------------------------------------------------------------

LRESULT CALLBACK ProgressProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CLOSE) return 0;  // the removal cannot be stopped halfway
  return DefWindowProcA(window, message, wParam, lParam);
}

struct ProgressWindow {
  HWND window = nullptr;
  ~ProgressWindow() {
    if (window != nullptr) DestroyWindow(window);
  }
};

void PumpMessages() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

HWND OpenProgressWindow(const std::string& name, int steps) {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);
  HINSTANCE instance = GetModuleHandleA(nullptr);
  WNDCLASSA c{};
  c.lpfnWndProc = ProgressProc;
  c.hInstance = instance;
  c.hCursor = LoadCursor(nullptr, IDC_WAIT);
  c.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  c.lpszClassName = "TarnUninstallProgress";
  RegisterClassA(&c);
  RECT area{0, 0, 440, 110};
  AdjustWindowRect(&area, WS_CAPTION | WS_SYSMENU, FALSE);
  int width = area.right - area.left, height = area.bottom - area.top;
  HWND window = CreateWindowExA(WS_EX_DLGMODALFRAME, c.lpszClassName, ("Removing " + name).c_str(),
                                WS_CAPTION | WS_SYSMENU | WS_VISIBLE, (GetSystemMetrics(SM_CXSCREEN) - width) / 2,
                                (GetSystemMetrics(SM_CYSCREEN) - height) / 2 - 150, width, height, nullptr, nullptr, instance,
                                nullptr);
  if (window == nullptr) return nullptr;
  HFONT font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  HWND status = CreateWindowExA(0, "STATIC", "Reading the installation log...", WS_CHILD | WS_VISIBLE | SS_PATHELLIPSIS,
                                16, 16, 408, 36, window, reinterpret_cast<HMENU>(kStatusId), instance, nullptr);
  SendMessageA(status, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  HWND bar = CreateWindowExA(0, PROGRESS_CLASSA, "", WS_CHILD | WS_VISIBLE, 16, 64, 408, 20, window,
                             reinterpret_cast<HMENU>(kBarId), instance, nullptr);
  SendMessageA(bar, PBM_SETRANGE32, 0, steps > 0 ? steps : 1);
  UpdateWindow(window);
  PumpMessages();
  return window;
}

void ShowProgress(HWND window, int done, const std::string& text) {
  if (window == nullptr) return;
  SetDlgItemTextA(window, kStatusId, text.c_str());
  SendDlgItemMessageA(window, kBarId, PBM_SETPOS, static_cast<WPARAM>(done), 0);
  PumpMessages();
}

// --- The last step: the program, its log and their directories -----------------------

// Starts a copy of this program from the temporary folder, which waits for this process
// to end and then removes the program and the directories left. The copy is opened so
// that the system deletes it when its own last handle closes, as the copy ends.
bool StartCleanup(const Uninstallation& u) {
  char folder[MAX_PATH];
  if (GetTempPathA(sizeof folder, folder) == 0) return false;
  std::string copy = std::string(folder) + "tarnuninst-" + std::to_string(GetCurrentProcessId()) + ".exe";
  if (!CopyFileA(u.programPath.c_str(), copy.c_str(), FALSE)) return false;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE self = CreateFileA(copy.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_DELETE, &inherit, OPEN_EXISTING,
                            FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  HANDLE me = nullptr;
  DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &me, SYNCHRONIZE, TRUE, 0);
  std::string line = "\"" + copy + "\" /CLEANUP=" + std::to_string(reinterpret_cast<uintptr_t>(me)) + " \"" +
                     u.programPath + "\"";
  for (const std::string& d : u.directoriesLeft) line += " \"" + d + "\"";
  std::vector<char> text(line.begin(), line.end());
  text.push_back('\0');
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  bool started = CreateProcessA(copy.c_str(), text.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
  if (started) {
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
  if (self != INVALID_HANDLE_VALUE) CloseHandle(self);
  if (!started) DeleteFileA(copy.c_str());
  return started;
}

int Cleanup(const UninstallOptions& o) {
  HANDLE parent = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(std::strtoul(o.cleanup.c_str(), nullptr, 10)));
  WaitForSingleObject(parent, 60000);
  CloseHandle(parent);
  if (o.cleanupPaths.empty()) return 0;
  const std::string& program = o.cleanupPaths[0];
  for (int tries = 0; tries < 100 && !DeleteFileA(program.c_str()) && GetFileAttributesA(program.c_str()) != INVALID_FILE_ATTRIBUTES; ++tries) {
    Sleep(100);
  }
  for (size_t i = 1; i < o.cleanupPaths.size(); ++i) RemoveDirectoryA(o.cleanupPaths[i].c_str());
  return 0;
}

// Removes the log, and starts the removal of this program when the log installed it.
void RemoveLogAndProgram(Uninstallation& u) {
  SetFileAttributesA(u.logPath.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (DeleteFileA(u.logPath.c_str())) {
    u.report.push_back("removed " + u.logPath);
  } else if (MoveFileExA(u.logPath.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) {
    u.restartNeeded = true;
    u.report.push_back("in use, removed at the next restart: " + u.logPath);
  }
  for (auto d = u.directoriesLeft.begin(); d != u.directoriesLeft.end();) {
    if (RemoveDirectoryA(d->c_str())) {
      u.report.push_back("removed directory " + *d);
      d = u.directoriesLeft.erase(d);
    } else {
      ++d;
    }
  }
  if (!u.removeProgram) {
    for (const std::string& d : u.directoriesLeft) u.report.push_back("kept: directory " + d + " (not empty)");
    return;
  }
  if (StartCleanup(u)) {
    u.report.push_back("removed " + u.programPath + " as this program ends");
    for (const std::string& d : u.directoriesLeft) u.report.push_back("removed directory " + d + " as this program ends");
  } else {
    u.report.push_back("kept: " + u.programPath + " (could not start its removal)");
  }
}

std::string FinalText(const Uninstallation& u, const std::string& name) {
  std::string text = u.failed ? "Some parts of " + name + " could not be removed." : name + " was removed from this computer.";
  std::string kept;
  int shown = 0;
  for (const std::string& line : u.report) {
    bool isKept = line.compare(0, 6, "kept: ") == 0 || line.compare(0, 12, "could not ") == 0;
    if (!isKept) continue;
    if (++shown <= 12) kept += "\n" + line;
  }
  if (shown > 12) kept += "\n... and " + std::to_string(shown - 12) + " more";
  if (!kept.empty()) text += "\n\nNot removed:" + kept;
  if (u.restartNeeded) text += "\n\nSome files are in use: restart the computer to finish the removal.";
  return text;
}

// Reads the log to undo; false when there is none (the problem is shown and reported).
bool ReadLog(Uninstallation& u, const UninstallOptions& o, InstallLog* log) {
  std::string bytes;
  std::string problem;
  if (!ReadWholeFile(u.logPath, &bytes)) {
    problem = "The installation log " + u.logPath + " cannot be read.";
  } else {
    *log = ReadInstallLog(bytes);
    if (!log->runs.empty()) return true;
    problem = u.logPath + " is not an installation log: " +
              (log->problem.empty() ? "it records no installation" : log->problem);
  }
  Message(u, problem, MB_ICONERROR);
  std::vector<std::string> lines{problem};
  if (u.dryRun) PrintLines(lines);
  if (!o.reportPath.empty()) WriteReport(o.reportPath, lines);
  return false;
}

std::string ProductName(const InstallLog& log) {
  const LogRun& newest = log.runs.back();
  return !newest.product.empty() ? newest.product : !newest.title.empty() ? newest.title : "the program";
}

bool Confirmed(const Uninstallation& u, const std::string& name) {
  if (u.silent || u.dryRun) return true;
  std::string question = "Remove " + name + " and all of its components from this computer?";
  return MessageBoxA(nullptr, question.c_str(), "Uninstall", MB_YESNO | MB_ICONQUESTION | MB_SETFOREGROUND) == IDYES;
}

// Every step of the plan, under the progress window of an interactive run.
void UndoAll(Uninstallation& u, const InstallLog& log, const std::string& name) {
  std::vector<UndoStep> plan = PlanUndo(log);
  ProgressWindow progress;
  if (!u.silent && !u.dryRun) progress.window = OpenProgressWindow(name, static_cast<int>(plan.size()));
  u.window = progress.window;
  u.report.push_back((u.dryRun ? "dry run: " : "uninstalling: ") + name + " (" + std::to_string(log.runs.size()) +
                     " installation(s) from " + u.logPath + ")");
  for (size_t i = 0; i < plan.size(); ++i) {
    ShowProgress(progress.window, static_cast<int>(i), DescribeUndo(plan[i]));
    CarryOut(u, plan[i]);
  }
  ShowProgress(progress.window, static_cast<int>(plan.size()), "Finishing...");
  u.window = nullptr;
}

// The log and this program go last, and only when everything could be read and undone.
void Finish(Uninstallation& u, const InstallLog& log) {
  if (log.damaged) {
    u.failed = true;
    u.report.push_back("could not read the rest of the log: line " + std::to_string(log.damagedLine) + ", " +
                       log.problem + "; the log and this program are kept");
  }
  if (u.dryRun) u.report.push_back("would remove " + u.logPath + (u.removeProgram ? " and this program" : ""));
  else if (!u.failed) RemoveLogAndProgram(u);
}

// The report, the dry run's plan or the final message, and the exit code.
int Answer(const Uninstallation& u, const UninstallOptions& o, const std::string& name) {
  if (!o.reportPath.empty()) WriteReport(o.reportPath, u.report);
  if (u.dryRun) PrintLines(u.report);
  else Message(u, FinalText(u, name), u.failed ? MB_ICONWARNING : MB_ICONINFORMATION);
  if (u.failed) return kExitFailed;
  return u.restartNeeded && !u.dryRun ? kExitRestart : kExitDone;
}

// In steps: read the log; ask; undo its records, newest first; remove the log and this
// program; report and answer with the exit code.
int Uninstall(const UninstallOptions& o) {
  Uninstallation u;
  u.silent = o.silent;
  u.dryRun = o.dryRun;
  u.programPath = ProgramPath();
  u.logPath = o.logPath.empty() ? DirectoryOf(u.programPath) + "INSTALL.LOG" : o.logPath;
  if (!o.error.empty()) {
    Message(u, "Uninstall: " + o.error + "\n\nUsage: tarnuninst [/S] [/T] [/LOG=report] [INSTALL.LOG]", MB_ICONERROR);
    return kExitFailed;
  }
  InstallLog log;
  if (!ReadLog(u, o, &log)) return kExitFailed;
  std::string name = ProductName(log);
  if (!Confirmed(u, name)) return kExitCancelled;
  UndoAll(u, log, name);
  Finish(u, log);
  return Answer(u, o, name);
}

}  // namespace
}  // namespace tarn

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int) {
  tarn::UninstallOptions options = tarn::ParseUninstallOptions(commandLine);
  if (!options.cleanup.empty()) return tarn::Cleanup(options);
  return tarn::Uninstall(options);
}
