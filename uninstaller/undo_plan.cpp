/*
 * Turns a parsed installation log into an ordered list of undo steps, and turns each step into one
 * line of text. It also holds the small key-path and command-line helpers the uninstaller uses.
 * PlanUndo walks the runs newest first and each run's records last to first. StepFor picks each
 * record's undo kind, and PlanUndo then appends one per-user step for each distinct per-user ID,
 * so those steps come after every record step. Each step points into the log's record vectors, so
 * the InstallLog must stay alive and unresized while the steps are used.
 */
#include "uninstaller/undo_plan.h"

namespace tarn {
namespace {

// The undo step of one record; false for records that changed nothing (text, notes,
// disabled records, failed registrations, files left in use).
bool StepFor(const LogRecord& r, UndoKind* kind) {
  switch (r.kind) {
    case LogRecordKind::kSelfRegister: *kind = UndoKind::kUnregister; return true;
    case LogRecordKind::kFileCopy:
    case LogRecordKind::kFileOverwrite:
      // The order of the tests decides. notCopied wins over a backup, and a backup wins over the
      // copy/overwrite split. So a kFileOverwrite with backup "C:\OLD\A.DLL" becomes kRestoreFile,
      // the same record with an empty backup becomes kKeepReplacedFile, and a kFileCopy with an
      // empty backup becomes kRemoveFile.
      if (r.notCopied) *kind = UndoKind::kLowerCounter;
      else if (!r.backup.empty()) *kind = UndoKind::kRestoreFile;
      else if (r.kind == LogRecordKind::kFileOverwrite) *kind = UndoKind::kKeepReplacedFile;
      else *kind = UndoKind::kRemoveFile;
      return true;
    case LogRecordKind::kMadeDir: *kind = UndoKind::kRemoveDirectory; return true;
    case LogRecordKind::kIni: *kind = UndoKind::kPutIniBack; return true;
    case LogRecordKind::kRegistry: *kind = UndoKind::kPutRegistryBack; return true;
    case LogRecordKind::kProgramItem: *kind = UndoKind::kRemoveProgramItem; return true;
    case LogRecordKind::kProgramGroup: *kind = UndoKind::kRemoveProgramGroup; return true;
    case LogRecordKind::kFileEdit: *kind = UndoKind::kRestoreEditedFile; return true;
    case LogRecordKind::kAddDevice: *kind = UndoKind::kRemoveDevice; return true;
    default: return false;
  }
}

// Builds the same label that PutRegistryValueBack builds for its report, so the dry-run line and
// the real report name a value alike; an empty name stands for the key's default value.
std::string RegistryValueName(const LogRecord& r) {
  return RootName(r.root) + "\\" + r.key + " [" + (r.name.empty() ? "(default)" : r.name) + "]";
}

}  // namespace

std::vector<UndoStep> PlanUndo(const InstallLog& log) {
  std::vector<UndoStep> steps;
  // run-- > 0 counts down without wrapping the unsigned index. With 3 runs the body sees 2, 1, 0,
  // and with no runs it never runs. The newest run comes first, so each change is undone before
  // the changes it was built on.
  for (size_t run = log.runs.size(); run-- > 0;) {
    const std::vector<LogRecord>& records = log.runs[run].records;
    // Within a run the records are also walked backwards, so a directory record logged before the
    // files copied into it is undone after their removal.
    for (size_t i = records.size(); i-- > 0;) {
      UndoKind kind;
      // The step keeps the address of the record inside the log's vector; that address is valid
      // only while the log's runs and records are not resized or freed.
      if (StepFor(records[i], &kind)) steps.push_back(UndoStep{kind, &records[i], static_cast<int>(run), {}});
    }
  }
  // Registry writes of a run with a per-user ID were mirrored under that ID, and the run
  // recorded the ID there: that data goes once every run is undone.
  std::vector<std::string> ids;
  // A second pass runs after all record steps, so per-user data goes only once every run's own
  // records are undone. Walking newest first means the step for a repeated ID carries the newest
  // run that used it.
  for (size_t run = log.runs.size(); run-- > 0;) {
    const std::string& id = log.runs[run].perUserId;
    // An empty ID means the run had none. An ID containing a backslash is skipped, since it is
    // appended to a registry key path and would name a deeper key than one subkey.
    if (id.empty() || id.find('\\') != std::string::npos) continue;
    bool seen = false;
    // A linear search over the IDs already taken, so a duplicate ID from an older run adds no
    // second step.
    for (const std::string& other : ids) seen = seen || other == id;
    if (seen) continue;
    ids.push_back(id);
    // record stays null for this kind; DescribeUndo and CarryOut test the kind before they
    // dereference it.
    steps.push_back(UndoStep{UndoKind::kRemovePerUserData, nullptr, static_cast<int>(run), id});
  }
  return steps;
}

std::string RootName(int root) {
  static const char* names[] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", "HKEY_USERS",
                                "HKEY_CURRENT_CONFIG"};
  // Indexes 0 to 4 map to the five roots in array order, so 2 gives HKEY_LOCAL_MACHINE. Any other
  // number, such as 7, gives "root 7" instead of reading past the array.
  return root >= 0 && root < 5 ? names[root] : "root " + std::to_string(root);
}

std::string DescribeUndo(const UndoStep& step) {
  // Handled before the record is dereferenced, because this kind carries no record.
  if (step.kind == UndoKind::kRemovePerUserData) return "remove the per-user data of " + step.perUserId;
  const LogRecord& r = *step.record;
  switch (step.kind) {
    case UndoKind::kUnregister: return "unregister " + r.path;
    case UndoKind::kRemoveFile: return "remove file " + r.path;
    case UndoKind::kRestoreFile: return "put back " + r.path + " from " + r.backup;
    case UndoKind::kKeepReplacedFile: return "keep " + r.path + " (replaced without a backup)";
    case UndoKind::kLowerCounter: return "lower the shared counter of " + r.path;
    case UndoKind::kRemoveDirectory: return "remove directory " + r.path + " when empty";
    case UndoKind::kPutIniBack:
      // With hasOld and old "1", a record for WIN.INI [Windows] Load gives "put back WIN.INI
      // [Windows] Load=1". Without hasOld it gives "remove WIN.INI [Windows] Load", and iniCreated
      // adds the note about the file.
      return (r.hasOld ? "put back " : "remove ") + r.iniFile + " [" + r.section + "] " + r.item +
             (r.hasOld ? "=" + r.old : "") + (r.iniCreated ? " (and the file when empty)" : "");
    case UndoKind::kPutRegistryBack:
      // Uses the same test as the restore flag in PutRegistryValueBack: no old lines and type '0'
      // mean the run created the value, so it is removed; anything else is put back.
      return (r.oldLines.empty() && r.type == '0' ? "remove " : "put back ") + RegistryValueName(r);
    case UndoKind::kRemoveProgramItem: return "remove program item " + r.itemName + " of group " + r.group;
    case UndoKind::kRemoveProgramGroup: return "remove program group " + r.path + " when empty";
    case UndoKind::kRestoreEditedFile: return "put back " + r.path + " from " + r.backup;
    case UndoKind::kRemoveDevice: return "remove device " + r.path + " from SYSTEM.INI";
    // Listed so the switch names every enumerator; this kind has already returned above.
    case UndoKind::kRemovePerUserData: break;
  }
  return {};
}

}  // namespace tarn

namespace tarn {
namespace {

// ASCII-only upper-casing, so the key checks below against the upper-case list ignore case for
// plain letters.
std::string Upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

// Strips only leading and trailing backslashes, so "\Software\X\" gives "Software\X", and a key of
// nothing but backslashes becomes empty.
std::string Trimmed(const std::string& key) {
  size_t start = key.find_first_not_of('\\');
  if (start == std::string::npos) return {};
  size_t end = key.find_last_not_of('\\');
  return key.substr(start, end - start + 1);
}

}  // namespace

// Works on the trimmed key, so "Software\A\B\" gives "Software\A". A single-level key gives the
// empty string, which KeyStaysWhenEmpty treats as a key that stays.
std::string ParentKey(const std::string& key) {
  std::string k = Trimmed(key);
  size_t slash = k.rfind('\\');
  return slash == std::string::npos ? "" : k.substr(0, slash);
}

bool KeyStaysWhenEmpty(int root, const std::string& key) {
  std::string k = Upper(Trimmed(key));
  // An empty key is the root itself, which is never removed; this is what ends RemoveEmptyKeys
  // once ParentKey reaches the top.
  if (k.empty()) return true;
  // Roots other than 0 and 4 keep every top-level key. Under roots 0 and 4 (HKEY_CLASSES_ROOT and
  // HKEY_CURRENT_CONFIG in RootName's order), a single-level key can be removed.
  if (root != 0 && root != 4 && k.find('\\') == std::string::npos) return true;
  static const char* const kept[] = {"SOFTWARE\\CLASSES", "SOFTWARE\\MICROSOFT", "SOFTWARE\\MICROSOFT\\WINDOWS",
                                     "SOFTWARE\\MICROSOFT\\WINDOWS NT", "SOFTWARE\\POLICIES", "SOFTWARE\\WOW6432NODE",
                                     "SYSTEM\\CURRENTCONTROLSET", "SYSTEM\\CURRENTCONTROLSET\\SERVICES",
                                     "SYSTEM\\CURRENTCONTROLSET\\CONTROL"};
  for (const char* p : kept) {
    if (k == p) return true;
  }
  for (const char* base : {"SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION", "SOFTWARE\\MICROSOFT\\WINDOWS NT\\CURRENTVERSION"}) {
    std::string b = base;
    if (k == b) return true;
    // Each base and any key exactly one level below it stay. "...CURRENTVERSION\UNINSTALL" stays,
    // but "...CURRENTVERSION\UNINSTALL\APP" does not, because a further backslash is found after
    // the base prefix.
    if (k.compare(0, b.size() + 1, b + "\\") == 0 && k.find('\\', b.size() + 1) == std::string::npos) return true;
  }
  return false;
}

UninstallOptions ParseUninstallOptions(const std::string& commandLine) {
  std::vector<std::string> words;
  size_t i = 0;
  // Splits on spaces and tabs outside quotes. Quotes toggle the quoted state and are dropped, so
  // /LOG="C:\My Dir\r.txt" becomes the single word /LOG=C:\My Dir\r.txt.
  while (i < commandLine.size()) {
    while (i < commandLine.size() && (commandLine[i] == ' ' || commandLine[i] == '\t')) ++i;
    if (i >= commandLine.size()) break;
    std::string word;
    bool quoted = false;
    while (i < commandLine.size() && (quoted || (commandLine[i] != ' ' && commandLine[i] != '\t'))) {
      if (commandLine[i] == '"') quoted = !quoted;
      else word += commandLine[i];
      ++i;
    }
    words.push_back(word);
  }
  UninstallOptions o;
  for (size_t w = 0; w < words.size(); ++w) {
    const std::string& word = words[w];
    std::string upper = Upper(word);
    // Options are matched on the upper-cased copy, so /s and /log= work too; the text after =
    // comes from the original word to keep its case.
    if (upper == "/S") o.silent = true;
    else if (upper == "/T") o.dryRun = true;
    else if (upper.compare(0, 5, "/LOG=") == 0) o.reportPath = word.substr(5);
    else if (upper.compare(0, 9, "/CLEANUP=") == 0) {
      o.cleanup = word.substr(9);
      // Every word after /CLEANUP= is taken as a path, even one starting with a slash, and parsing
      // stops there.
      o.cleanupPaths.assign(words.begin() + static_cast<long>(w) + 1, words.end());
      break;
    } else if (!word.empty() && word[0] == '/') {
      // An unknown option or a second log name records an error, but parsing goes on, so a later
      // error replaces an earlier one.
      o.error = "unknown option " + word;
    } else if (o.logPath.empty()) {
      // The first word that is not an option is the installation log path.
      o.logPath = word;
    } else {
      o.error = "more than one installation log named: " + word;
    }
  }
  return o;
}

}  // namespace tarn
