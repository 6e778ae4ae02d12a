// The start-up file edits: the search path (f0), the line editor on AUTOEXEC.BAT (f1),
// CONFIG.SYS (f2) and any text file (f25), the device lines of SYSTEM.INI (f3) and
// FILES=/BUFFERS= (f21).
//
// Each function reads its file whole, hands the lines to the text rules
// (startup_edit_rules.h), writes the result to a new temporary file beside the target and
// puts it in place with one rename that replaces the target, so that the file is never
// missing and never cut: after any failure the target is as it was. The first edit of a
// start-up file in a run moves the old file to a numbered copy (AUTOEXEC.001, ...) that
// the installation log records for the uninstaller.
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/actions/action_functions.h"
#include "engine/actions/param_fields.h"
#include "engine/actions/startup_edit_rules.h"
#include "engine/actions/startup_files.h"
#include "engine/changes/file_system.h"
#include "engine/changes/install_log.h"
#include "engine/entry/run_state.h"
#include "engine/script/variables.h"
#include "engine/ui/reports.h"

namespace tarn {
namespace {

// The engine's own marks of start-up files already backed up in this run. The parameter
// block's `editedFiles` field is left as the progress plug-in reads it.
constexpr uint8_t kAutoexecBit = 0x01;
constexpr uint8_t kConfigBit = 0x02;
constexpr uint8_t kSystemIniBit = 0x04;

constexpr uint32_t kLargestEditedFile = 16u << 20;
constexpr size_t kLongestName = 255;
constexpr DWORD kLargestPathValue = 1024;

enum class ReadResult { kRead, kMissing, kFailed };

// Reads the whole file. Only a file (or path) that is not there counts as missing; a file
// that is there but cannot be read (locked, denied) is a failure, with the last error set.
ReadResult ReadTextFile(const std::string& path, std::string* text) {
  text->clear();
  FileHolder file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.ok()) {
    DWORD error = GetLastError();
    return (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) ? ReadResult::kMissing
                                                                            : ReadResult::kFailed;
  }
  DWORD high = 0;
  DWORD size = GetFileSize(file.get(), &high);
  if (size == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return ReadResult::kFailed;
  if (high != 0 || size > kLargestEditedFile) {
    SetLastError(ERROR_FILE_TOO_LARGE);
    return ReadResult::kFailed;
  }
  text->resize(size);
  DWORD done = 0;
  while (done < size) {
    DWORD got = 0;
    if (!ReadFile(file.get(), &(*text)[done], size - done, &got, nullptr)) return ReadResult::kFailed;
    if (got == 0) break;
    done += got;
  }
  text->resize(done);
  return ReadResult::kRead;
}

// Writes the text to a file opened with `disposition`; on failure the file is deleted
// again and the last error is the write's.
bool WriteTextFile(const std::string& path, const std::string& text, DWORD disposition) {
  FileHolder file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.ok()) return false;
  DWORD written = 0;
  bool ok = text.empty() ||
            (WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
             written == text.size());
  ok = FlushFileBuffers(file.get()) && ok;
  ok = file.Close() && ok;
  if (!ok) {
    DWORD error = GetLastError();
    DeleteFileA(path.c_str());
    SetLastError(error != NO_ERROR ? error : ERROR_WRITE_FAULT);
  }
  return ok;
}

std::string DirectoryPart(const std::string& path) {
  size_t slash = path.find_last_of('\\');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

// A new temporary file beside `target`, never one that exists already.
bool MakeTemporaryBeside(const std::string& target, std::string* temporary) {
  char name[MAX_PATH];
  if (GetTempFileNameA(DirectoryPart(target).c_str(), "~ZE", 0, name) == 0) return false;
  *temporary = name;
  return true;
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// "File Edit:" and "Backup Copy:" go to the log whenever it is open, paused or not: the
// uninstaller restores the file from the copy.
void LogBackupCopy(const std::string& target, const std::string& backup) {
  if (g_run.logFile == INVALID_HANDLE_VALUE) return;
  std::string record = "File Edit: " + target + "\r\nBackup Copy: " + backup + "\r\n";
  WriteFileData(g_run.logFile, record.data(), static_cast<uint32_t>(record.size()));
}

void ReportFailure(const char* name) {
  ReportFileError(name, 0);
}

}  // namespace

// Puts the temporary file in the target's place. Without a backup: one rename that
// replaces the target. With one (and a target to back up): the target moves to its first
// free numbered copy, the temporary file takes its place, and the copy moves back when
// that fails. On failure the target is as it was, the temporary file is deleted and the
// error is reported for `reportName`. A backup copy that was made is logged.
bool CommitEditedFile(const std::string& target, const std::string& temporary, bool noBackup,
                      const char* reportName) {
  bool existed = Exists(target);
  if (noBackup || !existed) {
    if (MoveFileExA(temporary.c_str(), target.c_str(), existed ? MOVEFILE_REPLACE_EXISTING : 0)) return true;
    DWORD error = GetLastError();
    DeleteFileA(temporary.c_str());
    SetLastError(error);
    ReportFailure(reportName);
    return false;
  }
  std::string backup;
  for (int n = 1; n <= 999; ++n) {
    backup = NumberedCopyName(target, n);
    if (!Exists(backup)) break;
  }
  if (Exists(backup)) {
    SetFileAttributesA(backup.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(backup.c_str());
  }
  DWORD error = NO_ERROR;
  if (!MoveFileExA(target.c_str(), backup.c_str(), 0)) {
    error = GetLastError();
  } else if (!MoveFileExA(temporary.c_str(), target.c_str(), 0)) {
    error = GetLastError();
    MoveFileExA(backup.c_str(), target.c_str(), 0);
  }
  if (error != NO_ERROR) {
    DeleteFileA(temporary.c_str());
    SetLastError(error);
    ReportFailure(reportName);
    return false;
  }
  LogBackupCopy(target, backup);
  return true;
}

namespace {

// Writes the lines beside the target and commits them. False after a reported failure.
bool WriteAndCommit(const std::string& target, const std::vector<std::string>& lines, bool noBackup,
                    const char* reportName) {
  std::string text = JoinLines(lines);
  std::string temporary;
  if (!MakeTemporaryBeside(target, &temporary)) {
    ReportFailure(reportName);
    return false;
  }
  if (!WriteTextFile(temporary, text, TRUNCATE_EXISTING)) {
    DWORD error = GetLastError();
    DeleteFileA(temporary.c_str());
    SetLastError(error);
    ReportFailure(reportName);
    return false;
  }
  return CommitEditedFile(target, temporary, noBackup, reportName);
}

// The root of the boot drive: from COMSPEC when it begins with a drive and a backslash.
std::string BootRoot() {
  char comspec[MAX_PATH] = {};
  DWORD length = GetEnvironmentVariableA("COMSPEC", comspec, sizeof comspec);
  char drive = comspec[0];
  if (length >= 3 && length < sizeof comspec && ((drive >= 'A' && drive <= 'Z') || (drive >= 'a' && drive <= 'z')) &&
      comspec[1] == ':' && comspec[2] == '\\') {
    if (drive >= 'a') drive = static_cast<char>(drive - 'a' + 'A');
    return std::string(1, drive) + ":\\";
  }
  return "C:\\";
}

// Finds the start-up file `name` on the boot drive, else on C:, and reads it; a file found
// on neither is made new on C:. False after a reported failure to read a file that is there
// (locked or denied): such a file is never taken for a missing one.
bool ReadBootFile(const char* name, std::string* target, std::vector<std::string>* lines, bool* existed) {
  std::vector<std::string> roots = {BootRoot()};
  if (roots[0] != "C:\\") roots.push_back("C:\\");
  std::string text;
  *existed = false;
  for (const std::string& root : roots) {
    *target = root + name;
    ReadResult r = ReadTextFile(*target, &text);
    if (r == ReadResult::kFailed) {
      ReportFailure(name);
      return false;
    }
    if (r == ReadResult::kRead) {
      *existed = true;
      *lines = SplitLines(text);
      return true;
    }
  }
  lines->clear();
  return true;
}

// The whole parameter text as fields, none of them cut.
std::vector<std::string> ParamFields(const char* params) {
  std::vector<std::string> fields;
  if (params == nullptr) return fields;
  const char* p = params;
  for (;;) {
    const char* end = std::strchr(p, kFieldSeparator);
    if (end == nullptr) {
      fields.emplace_back(p);
      return fields;
    }
    fields.emplace_back(p, end);
    p = end + 1;
  }
}

std::string Field(const std::vector<std::string>& fields, size_t n) { return n < fields.size() ? fields[n] : ""; }

void RequestRestart(bool system) {
  if (g_run.variables == nullptr) return;  // called outside a run
  char value[256];
  GetVariable(*g_run.variables, "RESTART", value, sizeof value);
  if (system) {
    SetVariable(*g_run.variables, "RESTART", "S");
  } else if (value[0] != 'S') {
    SetVariable(*g_run.variables, "RESTART", "W");
  }
}

bool BackedUp(uint8_t bit) { return (g_run.backedUpStartupFiles & bit) != 0; }
void MarkBackedUp(uint8_t bit) { g_run.backedUpStartupFiles |= bit; }

// The line editor on a start-up file of the boot drive (f1, f2).
int EditBootFile(ActionParams* params, const char* name, uint8_t bit) {
  if (params->runMode == kRunTest) return 0;
  std::vector<std::string> fields = ParamFields(params->params);
  LineEdit edit;
  edit.options = ParamNumber(Field(fields, 0).c_str());
  edit.newLine = Field(fields, 2);
  edit.match = Field(fields, 3).substr(0, kLongestName);
  edit.prefix = Field(fields, 4).substr(0, kLongestName);
  edit.lineNumber = ParamNumber(Field(fields, 5).c_str());
  std::string target;
  std::vector<std::string> lines;
  bool existed;
  if (!ReadBootFile(name, &target, &lines, &existed)) return 1;
  if (existed && HoldsLine(lines, edit.newLine)) return 0;
  std::vector<std::string> edited = existed ? EditLines(lines, edit) : std::vector<std::string>{edit.newLine};
  bool noBackup = BackedUp(bit) || !(edit.options & kEditBackup);
  if (!WriteAndCommit(target, edited, noBackup, name)) return 1;
  MarkBackedUp(bit);
  RequestRestart(true);
  return 0;
}

// f0 outside the 9x family: the system environment's Path value.
int AddToEnvironmentPath(const std::string& directory, bool first) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Session Manager\\Environment", 0,
                    KEY_QUERY_VALUE | KEY_SET_VALUE, &key) != ERROR_SUCCESS) {
    return 0;
  }
  char data[kLargestPathValue + 1] = {};
  DWORD size = kLargestPathValue;
  DWORD type = 0;
  LONG rc = RegQueryValueExA(key, "Path", nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
  if (rc == ERROR_MORE_DATA) {
    RegCloseKey(key);
    ReportError("The search path is longer than 1024 bytes and was left unchanged: Path");
    return 1;
  }
  if (rc != ERROR_SUCCESS) {
    RegCloseKey(key);
    return 0;
  }
  data[size < kLargestPathValue ? size : kLargestPathValue] = '\0';  // the data may lack its own
  std::string value;
  if (AddToPathValue(data, directory, first, &value)) {
    rc = RegSetValueExA(key, "Path", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        static_cast<DWORD>(value.size() + 1));
    if (rc == ERROR_SUCCESS) g_run.settingsChanged = true;
  }
  RegCloseKey(key);
  return 0;
}

// f0 on the 9x family: the PATH statements of AUTOEXEC.BAT.
int AddToAutoexecPath(const std::string& directory, int32_t options) {
  std::string target;
  std::vector<std::string> lines;
  bool existed;
  if (!ReadBootFile("AUTOEXEC.BAT", &target, &lines, &existed)) return 1;
  PathEditResult r = AddToPathLines(&lines, directory, options);
  if (r.present) return 0;
  if (!WriteAndCommit(target, lines, BackedUp(kAutoexecBit), "AUTOEXEC.BAT")) return 1;
  MarkBackedUp(kAutoexecBit);
  RequestRestart(true);
  return 0;
}

std::string TrimmedEnd(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
    text.pop_back();
  }
  return text;
}

// No exception leaves an export: a text that cannot be held in memory fails the edit
// before anything is written.
template <typename Body>
int Guarded(ActionParams* params, Body body) {
  if (params == nullptr) return 1;
  try {
    return body(params);
  } catch (...) {
    return 1;
  }
}

}  // namespace
}  // namespace tarn

using namespace tarn;

static int AddToSearchPath(ActionParams* params) {
  if (params->runMode == kRunTest) return 0;
  const char* text = params->params != nullptr ? params->params : "";
  int32_t options = ParamNumber(text);
  const char* separator = std::strchr(text, kFieldSeparator);
  std::string directory = separator != nullptr ? separator + 1 : "";
  if (directory.size() > kLongestName) {
    ReportError(("The directory is too long to add to the search path: " + directory.substr(0, 64) + "...").c_str());
    return 1;
  }
  if (g_run.platform.isWin9x) return AddToAutoexecPath(directory, options);
  return AddToEnvironmentPath(directory, (options & kPathFirst) != 0);
}

static int EditDeviceLines(ActionParams* params) {
  if (params->runMode == kRunTest) return 0;
  std::string line = TrimmedEnd(params->params != nullptr ? params->params : "");
  char windows[MAX_PATH];
  UINT length = GetWindowsDirectoryA(windows, sizeof windows);
  if (length == 0 || length >= sizeof windows) {
    ReportFailure("SYSTEM.INI");
    return 1;
  }
  std::string target = windows;
  if (target.back() != '\\') target += '\\';
  target += "SYSTEM.INI";
  std::string text;
  if (ReadTextFile(target, &text) != ReadResult::kRead) {
    ReportFailure("SYSTEM.INI");
    return 1;
  }
  std::vector<std::string> lines = SplitLines(text);
  if (!EditDeviceSection(&lines, line)) return 0;
  if (!WriteAndCommit(target, lines, BackedUp(kSystemIniBit), "SYSTEM.INI")) return 1;
  MarkBackedUp(kSystemIniBit);
  // Logged once the change is in place, so that the log names only drivers really added.
  if (line.size() >= 7 && _strnicmp(line.c_str(), "device=", 7) == 0) {
    char system[MAX_PATH];
    UINT systemLength = GetSystemDirectoryA(system, sizeof system);
    if (systemLength > 0 && systemLength < sizeof system) LogLine(("Add Device: " + DriverPath(line, system)).c_str());
  }
  RequestRestart(false);
  return 0;
}

static int RaiseConfigNumbers(ActionParams* params) {
  if (params->runMode == kRunTest) return 0;
  std::vector<std::string> fields = ParamFields(params->params);
  int32_t files = ParamNumber(Field(fields, 0).c_str());
  int32_t buffers = ParamNumber(Field(fields, 1).c_str());
  std::string target;
  std::vector<std::string> lines;
  bool existed;
  if (!ReadBootFile("CONFIG.SYS", &target, &lines, &existed)) return 1;
  if (!RaiseFilesAndBuffers(&lines, existed, files, buffers)) return 0;
  if (!WriteAndCommit(target, lines, BackedUp(kConfigBit), "CONFIG.SYS")) return 1;
  MarkBackedUp(kConfigBit);
  RequestRestart(true);
  return 0;
}

static int EditTextFile(ActionParams* params) {
  if (params->runMode == kRunTest) return 0;
  std::vector<std::string> fields = ParamFields(params->params);
  LineEdit edit;
  edit.options = ParamNumber(Field(fields, 0).c_str());
  std::string target = Field(fields, 1);
  edit.newLine = Field(fields, 2);
  edit.match = Field(fields, 3).substr(0, kLongestName);
  edit.prefix = Field(fields, 4).substr(0, kLongestName);
  edit.lineNumber = ParamNumber(Field(fields, 5).c_str());
  if (target.size() > kLongestName) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    ReportFailure(target.substr(0, kLongestName).c_str());
    return 1;
  }
  std::string text;
  ReadResult r = ReadTextFile(target, &text);
  if (r == ReadResult::kFailed) {
    ReportFailure(target.c_str());
    return 1;
  }
  if (r == ReadResult::kMissing) {
    // A new file, made only where none exists.
    if (WriteTextFile(target, JoinLines({edit.newLine}), CREATE_NEW)) return 0;
    ReportFailure(target.c_str());
    return 1;
  }
  bool noBackup = !(edit.options & kEditBackup);
  return WriteAndCommit(target, EditLines(SplitLines(text), edit), noBackup, target.c_str()) ? 0 : 1;
}

extern "C" int __stdcall f0(ActionParams* params) { return Guarded(params, AddToSearchPath); }

extern "C" int __stdcall f1(ActionParams* params) {
  return Guarded(params, [](ActionParams* p) { return EditBootFile(p, "AUTOEXEC.BAT", kAutoexecBit); });
}

extern "C" int __stdcall f2(ActionParams* params) {
  return Guarded(params, [](ActionParams* p) { return EditBootFile(p, "CONFIG.SYS", kConfigBit); });
}

extern "C" int __stdcall f3(ActionParams* params) { return Guarded(params, EditDeviceLines); }

extern "C" int __stdcall f21(ActionParams* params) { return Guarded(params, RaiseConfigNumbers); }

extern "C" int __stdcall f25(ActionParams* params) { return Guarded(params, EditTextFile); }
