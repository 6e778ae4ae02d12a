/*
 * Keeps the run's install log: a temporary file is opened with a header and marked
 * delete-on-close, the steps write their records into it while it is open and not paused, and at
 * close it is appended to the expanded log location and deleted. All state lives in g_run: the
 * handle, the paused flag, the temporary path and the location. StartLog or LogControlStep must
 * open the log before any record is written, and CloseLog ends it; every writer does nothing when
 * no log is open.
 */
#include "engine/changes/install_log.h"

#include <windows.h>

#include <cstring>

#include "engine/actions/system_checks.h"
#include "engine/changes/file_system.h"
#include "engine/changes/log_format.h"
#include "engine/entry/run_state.h"
#include "engine/script/script_reader.h"
#include "engine/script/script_format.h"
#include "engine/script/steps.h"
#include "engine/script/text.h"
#include "engine/script/variables.h"
#include "engine/ui/reports.h"

namespace tarn {
namespace {

bool IsTestRun() { return g_run.options.runMode == kRunTest; }

// Copies year through second; milliseconds and day of week are dropped.
LocalTime ToLocalTime(const SYSTEMTIME& t) {
  return LocalTime{t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
}

// The record kind that the current script record may write.
bool CurrentOpcodeIs(std::initializer_list<uint8_t> opcodes) {
  // With no current record no kind matches, so nothing is written.
  if (g_run.current == nullptr) return false;
  for (uint8_t op : opcodes) {
    if (*g_run.current == op) return true;
  }
  return false;
}

// The expansion goes into a 256-byte buffer and is returned as a std::string.
std::string ExpandedPath(const char* text) {
  char out[256];
  ExpandPath(*g_run.variables, out, text);
  return out;
}

// installerDetails is set only when the write time converts through all three calls; the size is
// the low 32 bits that GetFileSize returns.
void FillInstallerDetails(LogHeaderFields& f) {
  HANDLE file = OpenFile(f.installerPath.c_str(), kOpenRead, false);
  if (file == INVALID_HANDLE_VALUE) return;
  FILETIME written, local;
  SYSTEMTIME time;
  if (GetFileTime(file, nullptr, nullptr, &written) && FileTimeToLocalFileTime(&written, &local) &&
      FileTimeToSystemTime(&local, &time)) {
    f.installerDetails = true;
    f.installerTime = ToLocalTime(time);
    f.installerSize = static_cast<long>(GetFileSize(file, nullptr));
  }
  CloseHandle(file);
}

}  // namespace

bool LogIsWritable() { return g_run.logFile != INVALID_HANDLE_VALUE && !g_run.logPaused; }

void LogRaw(const char* bytes, size_t length) {
  // Empty writes are skipped, as are writes while the log is closed or paused.
  if (!LogIsWritable() || length == 0) return;
  WriteFileData(g_run.logFile, bytes, static_cast<uint32_t>(length));  // a failed write never stops a run
}

void LogText(const std::string& text) { LogRaw(text.data(), text.size()); }

void LogLine(const char* text) { LogText(std::string(text) + "\r\n"); }

// CREATE_ALWAYS empties any file already at the path. The handle goes into g_run.logFile before
// the header is written, because LogText writes through it.
bool OpenLog(const char* temporaryPath) {
  // Opened so that it can carry the delete-on-close mark (MarkTemporaryLog).
  HANDLE file = CreateFileA(temporaryPath, GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  g_run.logFile = file;
  const ScriptHeader& h = g_run.header;
  LogHeaderFields f;
  SYSTEMTIME now;
  GetLocalTime(&now);
  f.now = ToLocalTime(now);
  f.title = g_run.title;
  char installer[MAX_PATH] = "";
  GetModuleFileNameA(g_run.hostInstance, installer, sizeof installer);
  f.installerPath = installer;
  if (h.headerOptions & kOptionLogInstallerDetails) FillInstallerDetails(f);
  // Script header strings are read only when a script is loaded and has a first record; otherwise
  // those fields keep their defaults.
  if (g_run.script != nullptr && h.firstRecord != 0) {
    f.uninstallStatusName = ExpandedPath(HeaderString(h.uninstallStatusName));
    f.manufacturer = HeaderString(h.manufacturer);
    f.product = HeaderString(h.product);
    f.productVersion = HeaderString(h.productVersion);
    f.serialNumber = HeaderString(h.serialNumber);
    f.userKeyName = HeaderString(h.userKeyName);
  }
  f.restorePoint = (h.headerOptions & kOptionRestorePoint) != 0;
  // The header is always written, even when the log is paused: the pause is lifted for this one
  // write and then restored.
  bool paused = g_run.logPaused;
  g_run.logPaused = false;
  LogText(LogHeader(f));
  g_run.logPaused = paused;
  return true;
}

// The temporary log is marked delete-on-close until CloseLog copies it: a killed run
// leaves no log in the temporary directory. Nobody opens it by name meanwhile.
void MarkTemporaryLog() { SetDeleteOnClose(g_run.logFile, true); }

void StartLog() {
  // Test runs and scripts flagged for no log get no log file, so every writer and CloseLog do
  // nothing.
  if (IsTestRun() || (g_run.header.headerFlags & kHeaderNoLog)) return;
  if (!MakeTemporaryFile("ZEG", g_run.temporaryLogPath, sizeof g_run.temporaryLogPath)) return;
  if (!OpenLog(g_run.temporaryLogPath)) {
    // A temporary file that could not be opened is removed and its path cleared, so no later step
    // finds a stale name.
    DeleteFileA(g_run.temporaryLogPath);
    g_run.temporaryLogPath[0] = '\0';
    return;
  }
  MarkTemporaryLog();
}

// The log's new part could not be added to the log at `location`: the log there stays as it
// was, and the temporary log is kept where it is and named in the report, so that nothing
// of the run's record is lost without a word.
void ReportLogKept(const std::string& location, DWORD error) {
  char text[1024];
  FormatOneText(text, sizeof text, Message(26), location.c_str());
  char reason[512];
  SystemErrorText(error, reason, sizeof reason);
  // Trailing CR and LF are stripped from the system text, so the reason stays on the message's
  // line. The temporary path then follows on its own line.
  for (size_t n = std::strlen(reason); n > 0 && (reason[n - 1] == '\r' || reason[n - 1] == '\n'); --n) {
    reason[n - 1] = '\0';
  }
  if (reason[0] != '\0') {
    AppendText(text, sizeof text, " ");
    AppendText(text, sizeof text, reason);
  }
  AppendText(text, sizeof text, "\r\n");
  AppendText(text, sizeof text, g_run.temporaryLogPath);
  ReportError(text);
}

// Close, in steps: the administrator line on the NT family; close the temporary log;
// append it to the expanded location unless that is empty, the run is a test run or the
// log is paused (cancelState and errorState saved and cleared around the copy); delete
// the temporary log, unless it could not be appended (then it is kept and reported).
void CloseLog() {
  // Nothing to close when no log was opened or it has already been closed.
  if (g_run.logFile == INVALID_HANDLE_VALUE) return;
  if (g_run.platform.isWinNT && IsAdministrator()) LogText("User Rights: Admin\r\n");
  // The mark must be cleared before CloseHandle, or closing would delete the file before it could
  // be copied.
  SetDeleteOnClose(g_run.logFile, false);  // it is copied to its location below, then deleted
  CloseHandle(g_run.logFile);
  g_run.logFile = INVALID_HANDLE_VALUE;
  std::string location = ExpandedPath(g_run.logPath);
  bool keep = false;
  if (!location.empty() && !IsTestRun() && !g_run.logPaused) {
    HostRecord* host = g_run.host;
    uint32_t cancelState = host->cancelState;
    uint8_t errorState = host->errorState;
    host->cancelState = kCancelNone;
    host->errorState = kErrorNone;
    char source[256];
    CopyText(source, sizeof source, g_run.temporaryLogPath);
    CopyRequest copy;
    copy.source = source;
    copy.target = location.c_str();
    copy.append = true;
    keep = CopyFileWithProgress(copy) != kCopyDone;
    // Read straight after the copy, before the state is restored, so the error belongs to the
    // copy.
    DWORD error = GetLastError();
    host->cancelState = cancelState;
    host->errorState = errorState;
    if (keep) ReportLogKept(location, error);
  }
  // The temporary log is deleted when it was appended or when no copy was tried; it is kept only
  // after a failed append.
  if (!keep) DeleteFileA(g_run.temporaryLogPath);
  g_run.temporaryLogPath[0] = '\0';
}

void WriteFileRecord(const FileRecordFields& fields) {
  if (!LogIsWritable() || !CurrentOpcodeIs({OP_INSTALL_FILE, OP_INSTALL_FILE_EX})) return;
  // A backup copy or an in-use destination gets a one-line record and no file details.
  if (fields.backupPath != nullptr) {
    LogText(std::string("Backup Copy: ") + fields.backupPath + "\r\n");
    return;
  }
  if (fields.inUse) {
    LogText(std::string("In Use: ") + fields.destination + " Not Copied\r\n");
    return;
  }
  char longPath[256];
  CopyText(longPath, sizeof longPath, fields.destination);
  ConvertPathForm(longPath, true);
  std::string details;
  uint32_t options = g_run.header.headerOptions;
  // A checksum of 0 counts as unknown. If only the installer-details option is set and the
  // checksum is 0, no details are added and the plain record is written.
  bool checksumKnown = fields.checksum != 0;
  if ((options & kOptionLogFileDetails) || ((options & kOptionLogInstallerDetails) && checksumKnown)) {
    // Details may come from another file than the logged destination when describedPath is given.
    const char* described = fields.describedPath ? fields.describedPath : fields.destination;
    FileDetails d;
    HANDLE file = OpenFile(described, kOpenRead, false);
    if (file != INVALID_HANDLE_VALUE) {
      d.dateKnown = GetFileDosTime(file, &d.dosDate, &d.dosTime);
      CloseHandle(file);
    }
    char shortPath[MAX_PATH];
    // If no short name can be had, for example when the file is missing, the full path is used for
    // the version lookup.
    if (GetShortPathNameA(described, shortPath, sizeof shortPath) == 0) CopyText(shortPath, sizeof shortPath, described);
    VersionRecord version;
    if (ReadVersionRecord(shortPath, &version) == 0) {
      d.versionKnown = true;
      d.versionMS = version.versionMS;
      d.versionLS = version.versionLS;
    }
    // Size and checksum go into the details only under the installer-details option with a known
    // checksum.
    d.sizeAndChecksum = (options & kOptionLogInstallerDetails) && checksumKnown;
    d.size = fields.size;
    d.checksum = fields.checksum;
    details = FileRecordDetails(d);
  }
  LogText(FileRecord(fields.existed, longPath, details));
}

void WriteIniRecord(const std::string& file, const std::string& section, const std::string& key,
                    const std::string& value, const std::string* previous) {
  if (!CurrentOpcodeIs({OP_EDIT_INI_SECTION})) return;
  LogText(IniRecord(file, section, key, value, previous));
}

void WriteRegistryRecord(const std::string& key, const std::string& newValue, const std::string& oldValue,
                         bool oldPresent, const std::string& valueName, char previousType, uint8_t flagByte, int root) {
  if (!CurrentOpcodeIs({OP_EDIT_REGISTRY})) return;
  LogText(RegistryRecord(key, newValue, oldValue, oldPresent, valueName, previousType, flagByte, root));
}

void WriteProgramGroupRecord(const std::string& command) {
  if (!CurrentOpcodeIs({OP_PROGMAN_COMMAND})) return;
  LogText(ProgramGroupRecord(command));
}

void SetDefaultLogLocation(const char* destination) {
  // A location already set, by the script or an earlier call, is never replaced.
  if (g_run.logPath[0] != '\0') return;
  const char* file = FilePart(destination);
  // Keeps the directory part, trailing separator included: "C:\App\prog.exe" gives
  // "C:\App\INSTALL.LOG".
  std::string location(destination, static_cast<size_t>(file - destination));
  location += "INSTALL.LOG";
  CopyText(g_run.logPath, sizeof g_run.logPath, location.c_str());
}

int LogControlStep(const uint8_t* record) {
  // Mode 0 resumes the log and mode 1 pauses it. Any other mode closes the current log, which
  // appends it to the old location, and then starts a fresh temporary log for the new location at
  // record + 2.
  uint8_t mode = record[1];
  if (mode == 0) {
    g_run.logPaused = false;
  } else if (mode == 1) {
    g_run.logPaused = true;
  } else {
    CloseLog();
    CopyText(g_run.logPath, sizeof g_run.logPath, ExpandedPath(reinterpret_cast<const char*>(record + 2)).c_str());
    // The pause is cleared before OpenLog, so the new log starts unpaused.
    g_run.logPaused = false;
    if (MakeTemporaryFile("ZEI", g_run.temporaryLogPath, sizeof g_run.temporaryLogPath)) {
      if (OpenLog(g_run.temporaryLogPath)) {
        MarkTemporaryLog();
      } else {
        DeleteFileA(g_run.temporaryLogPath);
        g_run.temporaryLogPath[0] = '\0';
      }
    }
  }
  return 0;
}

int AddLogTextStep(const uint8_t* record) {
  // The expanded text goes through the shared text buffer and is written as it is, with no line
  // ending added.
  if (IsTestRun() || !LogIsWritable()) return 0;
  ExpandText(*g_run.variables, g_run.textBuffer, reinterpret_cast<const char*>(record + 1), kWorkBufferSize);
  LogRaw(g_run.textBuffer, std::strlen(g_run.textBuffer));
  return 0;
}

}  // namespace tarn
