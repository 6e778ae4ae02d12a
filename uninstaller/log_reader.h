// Reads INSTALL.LOG back into records: the runs it holds (each from its
// "***  Installation Started" header, the oldest first) and every record of each run in
// the order the changes were made. The reader works on the lines exactly as the engine's
// log writers make them; a line it does not know is kept as text and changes nothing.
//
// A damaged or cut log is read up to the damage: the records before it are kept, and the
// problem is reported with its line number. A record line that lacks its line end (the
// file was cut inside it) is never trusted: its path could be the beginning of another.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tarn {

enum class LogRecordKind : uint8_t {
  kMadeDir,          // path: a directory the run created
  kFileCopy,         // path: a file installed where none existed
  kFileOverwrite,    // path: a file installed over an existing one; backup when one was kept
  kInUseNotCopied,   // path: the destination stayed in use and was not replaced
  kBackupCopy,       // path: a backup line that follows no file record
  kNotCopiedNote,    // "Date/Time:" or "Version: Following file not copied."
  kSelfRegister,     // path: registered at the end of the run
  kSelfRegisterFailed,
  kIni,              // iniFile, section, item, value, old (when hasOld), iniCreated
  kRegistry,         // key, values, name, type, root, old
  kProgramItem,      // name, command, group: the last group the run created before it
  kProgramGroup,     // path: the group's name
  kFileEdit,         // path: the start-up file; backup: its previous content
  kAddDevice,        // path: the driver added to SYSTEM.INI
  kDirectX,          // text
  kUserRights,       // "User Rights: Admin"
  kDisabled,         // a line that begins with a space: the engine did not make this change
  kText,             // any other line (log-text steps)
};

// The details that follow a file record's path, as written: " | MM-DD-YYYY | HH:MM:SS |"
// (or " | | |"), an optional " a.b.c.d" version and an optional " | size | checksum".
struct LoggedFileDetails {
  bool present = false;
  std::string text;  // everything after the path, exactly as logged
  bool dateKnown = false;
  int month = 0, day = 0, year = 0, hour = 0, minute = 0, second = 0;
  bool versionKnown = false;
  uint32_t versionMS = 0, versionLS = 0;
  bool sizeKnown = false;
  uint32_t size = 0;
  uint32_t checksum = 0;
};

struct LogRecord {
  LogRecordKind kind = LogRecordKind::kText;
  int line = 0;           // line number of its first line, from 1
  std::string path;       // file, directory, group or device, by kind
  std::string text;       // the line of a text, disabled, note or DirectX record
  // File records.
  LoggedFileDetails details;
  std::string backup;             // "Backup Copy:" that followed (file overwrite, file edit)
  bool counterIgnored = false;    // "Shared DLL counter ignored:" came before it
  bool notCopied = false;         // a "not copied" note came before it: only its counter was raised
  // INI records.
  std::string iniFile, section, item, value, old;
  bool hasOld = false;
  bool iniCreated = false;        // "INI New: Created INI" came before it
  // Registry records.
  std::string key;
  std::vector<std::string> values;  // the new value, one entry per logged line
  std::string name;                 // empty: the key's default value
  char type = '0';                  // type digit of the value that was there before
  int root = 0;                     // 0 HKCR (no root line), 1 HKCU, 2 HKLM, 3 HKU, 4 HKCC
  std::vector<std::string> oldLines;  // the previous value, one entry per logged line
  // Program items.
  std::string itemName, command, group;
};

struct LogRun {
  int line = 0;  // line of its header
  std::string date, title, source;
  std::string uninstallName, manufacturer, product, version, serial;
  std::string perUserId;
  bool systemRestore = false;
  std::vector<LogRecord> records;
  bool failed = false;
  std::string failureReason;  // the text a failed run leaves at its end, without a line end
};

struct InstallLog {
  std::vector<LogRun> runs;
  bool damaged = false;  // read only up to `damagedLine`
  int damagedLine = 0;
  std::string problem;
};

// Reads a whole INSTALL.LOG.
InstallLog ReadInstallLog(const std::string& bytes);

// The previous value of a registry record as one text form: its lines joined by CR LF.
std::string OldValueText(const LogRecord& r);

}  // namespace tarn
