// What undoing an installation log means, record by record: the runs newest first, each
// run's records in reverse order, every record that changed the machine turned into one
// undo step. The steps are carried out by the uninstaller; the plan itself decides only
// what each record asks for, so that a dry run can print it.
#pragma once
#include <string>
#include <vector>

#include "uninstaller/log_reader.h"

namespace tarn {

enum class UndoKind {
  kUnregister,         // a self-registered file: unregister before it goes
  kRemoveFile,         // a file the run copied where none existed
  kRestoreFile,        // a file the run replaced, with a backup of its previous content
  kKeepReplacedFile,   // a file the run replaced without a backup: it stays
  kLowerCounter,       // a shared file the run did not copy but counted
  kRemoveDirectory,    // a directory the run made
  kPutIniBack,         // an INI key written or deleted
  kPutRegistryBack,    // a registry value written
  kRemoveProgramItem,  // a program item added to a group
  kRemoveProgramGroup, // a program group created
  kRestoreEditedFile,  // a start-up file edited, with its previous content
  kRemoveDevice,       // a device line added to SYSTEM.INI
  kRemovePerUserData,  // the per-user mirror and record of a per-user ID, after all else
};

struct UndoStep {
  UndoKind kind;
  const LogRecord* record;  // points into the InstallLog the plan was made from; none
                            // for kRemovePerUserData
  int run;                  // index of the run in the log
  std::string perUserId;    // kRemovePerUserData
};

// The steps in the order they are carried out.
std::vector<UndoStep> PlanUndo(const InstallLog& log);

// One line that says what the step will do, for the dry run and the report.
std::string DescribeUndo(const UndoStep& step);

// The text form of a registry root number ("HKEY_LOCAL_MACHINE"); "root N" outside 0-4.
std::string RootName(int root);

}  // namespace tarn

namespace tarn {

// A registry key that stays even when it is empty after its values were removed: the
// top level below HKLM, HKCU and HKU ("Software", "Environment"), and the system's own
// keys that installations write into (Software\Microsoft\Windows\CurrentVersion and the
// keys right under it, such as Uninstall, Run and SharedDLLs). The log does not say
// which keys a run created, so empty keys are removed upwards only to these.
bool KeyStaysWhenEmpty(int root, const std::string& key);

// The parent of a key path ("" for a key at the top level).
std::string ParentKey(const std::string& key);

// The uninstaller's command line: /S silent, /T dry run, /LOG=file the report, and the
// installation log to read (by default INSTALL.LOG beside the program). /CLEANUP= is the
// uninstaller's own last step, run from a copy in the temporary folder.
struct UninstallOptions {
  bool silent = false;
  bool dryRun = false;
  std::string reportPath;
  std::string logPath;
  std::string cleanup;               // the handle of the process to wait for
  std::vector<std::string> cleanupPaths;  // the program, then directories to remove when empty
  std::string error;                 // an option it does not know
};
UninstallOptions ParseUninstallOptions(const std::string& commandLine);

}  // namespace tarn
