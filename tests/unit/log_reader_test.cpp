// The log reader over logs made by the engine's own log writers, over cut and damaged
// logs, and the undo plan made from what it reads.
#include "uninstaller/log_reader.h"

#include <gtest/gtest.h>

#include "engine/changes/log_format.h"
#include "uninstaller/undo_plan.h"

namespace tarn {
namespace {

// Fixed clock and installer values make the date, title and source lines checked at 408-414
// predictable. Without `everything`, the header has three lines, which the damaged-line numbers
// further down rely on.
std::string Header(const char* title, bool everything = false) {
  LogHeaderFields f;
  f.now = {2026, 12, 12, 9, 5, 42};
  f.title = title;
  f.installerPath = "C:\\DL\\SETUP.EXE";
  if (everything) {
    f.installerDetails = true;
    f.installerTime = {2026, 12, 1, 8, 0, 0};
    f.installerSize = 4096;
    f.uninstallStatusName = "APP";
    f.manufacturer = "Tarn";
    f.product = "App";
    f.productVersion = "2.0";
    f.serialNumber = "42";
    f.userKeyName = "AppUser";
    f.restorePoint = true;
  }
  return LogHeader(f);
}

std::string Details(bool withSize) {
  FileDetails d;
  d.dateKnown = true;
  // The DOS date packs years since 1980 above bit 9, the month in bits 5-8 and the day in the low
  // five bits: 2025-08-30 is (45<<9)|(8<<5)|30. The DOS time stores seconds halved, so the 4 here
  // reads back as second 8.
  d.dosDate = static_cast<uint16_t>(((2025 - 1980) << 9) | (8 << 5) | 30);
  d.dosTime = static_cast<uint16_t>((20 << 11) | (34 << 5) | 4);
  d.versionKnown = true;
  d.versionMS = 0x00010002;
  d.versionLS = 0x00030004;
  // Decides whether size and checksum are written at all; record 2 reads them back as sizeKnown.
  d.sizeAndChecksum = withSize;
  d.size = 40960;
  d.checksum = 0x9f3a21c4;
  return FileRecordDetails(d);
}

// One run with a record of every kind, as the engine writes them.
std::string FullRun() {
  // The order of lines matters: the expected-kind table, the r[i] checks and the undo lines all
  // address records by position.
  std::string old = "old value";
  std::string log = Header("Every Record", true);
  log += "Made Dir: C:\\App\r\n";
  log += "Made Dir: C:\\App\\bin\r\n";
  log += FileRecord(false, "C:\\App\\bin\\app.exe", Details(true));
  log += FileRecord(true, "C:\\App\\readme.txt", "");
  // A Backup Copy line becomes the backup of the file record before it, not a record of its own.
  // Likewise, the counter line after it marks the next file record counterIgnored, so common.dll
  // is record 4.
  log += "Backup Copy: C:\\App\\backup\\readme.txt\r\n";
  log += "Shared DLL counter ignored:\r\n";
  log += FileRecord(true, "C:\\Windows\\system32\\common.dll", FileRecordDetails(FileDetails{}));
  // The note and the indented " File Copy" line below become two records (kNotCopiedNote and
  // kDisabled, both with empty paths). The later Version note makes shared.dll record 8 read as
  // notCopied.
  log += "Date/Time: Following file not copied.\r\n";
  log += " File Copy: C:\\App\\old.dat\r\n";
  log += "Version: Following file not copied.\r\n";
  log += FileRecord(true, "C:\\Windows\\system32\\shared.dll", "");
  log += "In Use: C:\\App\\busy.dll Not Copied\r\n";
  // This line is not a record; it sets iniCreated on the INI record that follows (r[10]).
  log += "INI New: Created INI\r\n";
  log += IniRecord("C:\\Windows\\app.ini", "Main", "Path", "C:\\App", nullptr);
  log += IniRecord("C:\\Windows\\win.ini", "Fonts", "Gone", "", &old);
  // The last argument is the root read back as r[].root. The undo lines show 1 as
  // HKEY_CURRENT_USER, 2 as HKEY_LOCAL_MACHINE and 0 as HKEY_CLASSES_ROOT.
  log += RegistryRecord("Software\\App", "C:\\App", "", false, "Dir", '0', 0x01, 1);
  // Type '2' splits its value into one entry per line, while the type '0' value on the next line
  // stays one entry over two lines (r[14]).
  log += RegistryRecord("Software\\App", "a\r\nb\r\nc", "x\r\ny", true, "List", '2', 0x02, 2);
  log += RegistryRecord("Software\\App", "one\r\ntwo", "", false, "New", '0', 0x02, 2);
  log += RegistryRecord(".app", "App.Document", "", false, "", '0', 0x00, 0);
  log += RegistryRecord("Software\\App", "7", "3", true, "Count", '3', 0x42, 2);
  log += ProgramGroupRecord("[CreateGroup(Tarn App,1)]");
  log += ProgramGroupRecord("[AddItem(C:\\App\\bin\\app.exe,Tarn App,,0)]");
  // File Edit and its Backup Copy line make a single record whose backup is set (r[19]).
  log += "File Edit: C:\\AUTOEXEC.BAT\r\nBackup Copy: C:\\AUTOEXEC.001\r\n";
  log += "Add Device: C:\\Windows\\system32\\new.386\r\n";
  log += "DirectX: Could not install, error 5.\r\n";
  // A line matching no record form is kept as kText.
  log += "a line of the script's own\r\n";
  log += "Self-Register: C:\\App\\bin\\app.exe\r\n";
  log += "Could not Self-Register: C:\\App\\bin\\broken.dll\r\n";
  log += "User Rights: Admin\r\n";
  return log;
}

TEST(LogReader, EveryRecordOfARunAsTheWritersMakeIt) {
  InstallLog log = ReadInstallLog(FullRun());
  ASSERT_FALSE(log.damaged) << log.problem << " at line " << log.damagedLine;
  ASSERT_EQ(log.runs.size(), 1u);
  const LogRun& run = log.runs[0];
  // The date keeps its minutes two digits wide, leaves the hour unpadded and drops the seconds.
  EXPECT_EQ(run.date, "12/12/2026 9:05");
  EXPECT_EQ(run.title, "Every Record");
  // The installer path, date, time and size are joined with " | ".
  EXPECT_EQ(run.source, "C:\\DL\\SETUP.EXE | 12-01-2026 | 08:00:00 | 4096");
  EXPECT_EQ(run.product, "App");
  EXPECT_EQ(run.version, "2.0");
  EXPECT_EQ(run.perUserId, "AppUser");
  EXPECT_TRUE(run.systemRestore);
  EXPECT_FALSE(run.failed);

  using K = LogRecordKind;
  struct Expected {
    K kind;
    const char* path;
  };
  const Expected expected[] = {
      {K::kMadeDir, "C:\\App"},
      {K::kMadeDir, "C:\\App\\bin"},
      {K::kFileCopy, "C:\\App\\bin\\app.exe"},
      {K::kFileOverwrite, "C:\\App\\readme.txt"},
      {K::kFileOverwrite, "C:\\Windows\\system32\\common.dll"},
      {K::kNotCopiedNote, ""},
      {K::kDisabled, ""},
      {K::kNotCopiedNote, ""},
      {K::kFileOverwrite, "C:\\Windows\\system32\\shared.dll"},
      {K::kInUseNotCopied, "C:\\App\\busy.dll"},
      {K::kIni, ""},
      {K::kIni, ""},
      {K::kRegistry, ""},
      {K::kRegistry, ""},
      {K::kRegistry, ""},
      {K::kRegistry, ""},
      {K::kRegistry, ""},
      {K::kProgramGroup, "Tarn App"},
      {K::kProgramItem, ""},
      {K::kFileEdit, "C:\\AUTOEXEC.BAT"},
      {K::kAddDevice, "C:\\Windows\\system32\\new.386"},
      {K::kDirectX, ""},
      {K::kText, ""},
      {K::kSelfRegister, "C:\\App\\bin\\app.exe"},
      {K::kSelfRegisterFailed, "C:\\App\\bin\\broken.dll"},
      {K::kUserRights, ""},
  };
  ASSERT_EQ(run.records.size(), std::size(expected));
  for (size_t i = 0; i < run.records.size(); ++i) {
    EXPECT_EQ(run.records[i].kind, expected[i].kind) << i;
    EXPECT_EQ(run.records[i].path, expected[i].path) << i;
  }
  const auto& r = run.records;
  // Details: the raw text for comparing, and its parts.
  EXPECT_EQ(r[2].details.text, Details(true));
  EXPECT_TRUE(r[2].details.dateKnown);
  EXPECT_EQ(r[2].details.month, 8);
  EXPECT_EQ(r[2].details.year, 2025);
  EXPECT_EQ(r[2].details.second, 8);  // two-second units
  EXPECT_TRUE(r[2].details.versionKnown);
  EXPECT_EQ(r[2].details.versionMS, 0x00010002u);
  EXPECT_EQ(r[2].details.versionLS, 0x00030004u);
  EXPECT_TRUE(r[2].details.sizeKnown);
  EXPECT_EQ(r[2].details.size, 40960u);
  EXPECT_EQ(r[2].details.checksum, 0x9f3a21c4u);
  EXPECT_FALSE(r[3].details.present);
  EXPECT_EQ(r[3].backup, "C:\\App\\backup\\readme.txt");
  EXPECT_TRUE(r[4].counterIgnored);
  EXPECT_TRUE(r[4].details.present);
  EXPECT_FALSE(r[4].details.dateKnown);
  EXPECT_FALSE(r[3].counterIgnored);
  EXPECT_TRUE(r[8].notCopied);  // a shared file the version check kept: only counted
  EXPECT_FALSE(r[4].notCopied);
  // INI.
  EXPECT_TRUE(r[10].iniCreated);
  EXPECT_EQ(r[10].iniFile, "C:\\Windows\\app.ini");
  EXPECT_EQ(r[10].section, "Main");
  EXPECT_EQ(r[10].item, "Path");
  EXPECT_EQ(r[10].value, "C:\\App");
  EXPECT_FALSE(r[10].hasOld);
  EXPECT_FALSE(r[11].iniCreated);
  EXPECT_EQ(r[11].value, "");
  EXPECT_TRUE(r[11].hasOld);
  EXPECT_EQ(r[11].old, "old value");
  // Registry: names, types, roots, multi-line values and old values.
  EXPECT_EQ(r[12].key, "Software\\App");
  EXPECT_EQ(r[12].name, "Dir");
  EXPECT_EQ(r[12].root, 1);
  EXPECT_EQ(r[12].type, '0');
  EXPECT_EQ(r[12].values, std::vector<std::string>{"C:\\App"});
  EXPECT_TRUE(r[12].oldLines.empty());
  EXPECT_EQ(r[13].values, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(r[13].type, '2');
  EXPECT_EQ(r[13].root, 2);
  EXPECT_EQ(OldValueText(r[13]), "x\r\ny");
  EXPECT_EQ(r[14].values, std::vector<std::string>{"one\r\ntwo"});  // one entry over two lines
  EXPECT_EQ(r[14].name, "New");
  EXPECT_EQ(r[15].key, ".app");
  EXPECT_EQ(r[15].root, 0);
  EXPECT_EQ(r[15].name, "");
  EXPECT_EQ(r[16].type, '3');
  EXPECT_EQ(OldValueText(r[16]), "3");
  // Program groups, start-up files.
  EXPECT_EQ(r[18].itemName, "Tarn App");
  EXPECT_EQ(r[18].command, "C:\\App\\bin\\app.exe");
  EXPECT_EQ(r[18].group, "Tarn App");
  EXPECT_EQ(r[19].backup, "C:\\AUTOEXEC.001");
}

TEST(LogReader, RunsAndTheReasonAFailedRunLeaves) {
  // The reason has no line end: the next header, or the administrator line, follows it.
  std::string log = Header("First") + "Made Dir: C:\\A\r\n" + "Installation cancelled." + Header("Second") +
                    "Made Dir: C:\\B\r\n" + "Disk full.User Rights: Admin\r\n" + Header("Third") + "Made Dir: C:\\C\r\n" +
                    "Out of time.";
  // Three runs result. The first reason ends right where the second header starts; the second
  // reason runs straight into the User Rights line, which still becomes a record; the third ends
  // the text.
  InstallLog read = ReadInstallLog(log);
  ASSERT_FALSE(read.damaged) << read.problem;
  ASSERT_EQ(read.runs.size(), 3u);
  EXPECT_TRUE(read.runs[0].failed);
  EXPECT_EQ(read.runs[0].failureReason, "Installation cancelled.");
  EXPECT_EQ(read.runs[1].title, "Second");
  EXPECT_EQ(read.runs[1].failureReason, "Disk full.");
  EXPECT_EQ(read.runs[1].records.back().kind, LogRecordKind::kUserRights);
  EXPECT_EQ(read.runs[2].failureReason, "Out of time.");
  EXPECT_EQ(read.runs[2].records.size(), 1u);

  // Each Made Dir becomes one step, and the User Rights record of the second run adds none. Runs
  // are taken newest first, so C:\C leads and C:\A ends.
  std::vector<UndoStep> plan = PlanUndo(read);
  ASSERT_EQ(plan.size(), 3u);  // newest run first
  EXPECT_EQ(plan[0].record->path, "C:\\C");
  EXPECT_EQ(plan[2].record->path, "C:\\A");
}

TEST(LogReader, DamagedLogsAreReadUpToTheDamage) {
  struct Case {
    const char* name;
    std::string log;
    size_t runs;
    size_t records;  // in the last run
    int line;
  };
  const Case cases[] = {
      {"not a log", "hello\r\n", 0, 0, 1},
      {"text before the first header", "junk" + Header("A"), 0, 0, 1},
      {"INI record without its section", Header("A") + "Made Dir: C:\\A\r\nINI File: x.ini\r\nINI Item: k\r\n", 1, 1, 6},
      {"registry record without a value", Header("A") + "RegDB Key: K\r\nRegDB Name: N\r\n", 1, 0, 5},
      {"a lone registry line", Header("A") + "RegDB Old: x\r\n", 1, 0, 4},
      {"unknown registry type", Header("A") + "RegDB Key: K\r\nRegDB Val: v\r\nRegDB Type: 9\r\n", 1, 0, 6},
      {"file edit without its backup", Header("A") + "File Edit: C:\\CONFIG.SYS\r\nMade Dir: C:\\X\r\n", 1, 0, 5},
      {"cut header", "***  Installation Started 12/12/2026 9:05\r\n", 0, 0, 1},
  };
  for (const Case& c : cases) {
    InstallLog read = ReadInstallLog(c.log);
    EXPECT_TRUE(read.damaged) << c.name;
    EXPECT_EQ(read.damagedLine, c.line) << c.name << ": " << read.problem;
    ASSERT_EQ(read.runs.size(), c.runs) << c.name;
    if (c.runs > 0) {
      EXPECT_EQ(read.runs.back().records.size(), c.records) << c.name;
    }
  }
}

// Compares the fields the reader fills from each line. For details only the raw text is compared,
// since it determines the parsed parts.
bool SameRecord(const LogRecord& a, const LogRecord& b) {
  return a.kind == b.kind && a.path == b.path && a.backup == b.backup && a.details.text == b.details.text &&
         a.key == b.key && a.name == b.name && a.root == b.root && a.type == b.type && a.values == b.values &&
         a.oldLines == b.oldLines && a.item == b.item && a.value == b.value && a.hasOld == b.hasOld &&
         a.old == b.old && a.itemName == b.itemName && a.command == b.command;
}

// A log cut at any byte: what is read is the full log's records; a record cut inside one
// of its lines is never taken, so no cut path or value name reaches the uninstaller. (A
// cut exactly at a line end cannot be told from a complete log: only the last record may
// then lack optional lines.)
TEST(LogReader, ALogCutAnywhereGivesOnlyWholeRecords) {
  // The body of FullRun follows a plain header, cut off by the length of FullRun's own header, so
  // the cuts also cover a short header.
  std::string full = Header("Cut") + FullRun().substr(Header("Every Record", true).size());
  InstallLog whole = ReadInstallLog(full);
  ASSERT_FALSE(whole.damaged);
  const std::vector<LogRecord>& all = whole.runs[0].records;
  for (size_t cut = 0; cut < full.size(); ++cut) {
    InstallLog read = ReadInstallLog(full.substr(0, cut));
    // Prefixes that end inside the header yield no run and are passed over.
    if (read.runs.empty()) continue;
    const std::vector<LogRecord>& got = read.runs[0].records;
    ASSERT_LE(got.size(), all.size()) << cut;
    // A cut right after a CRLF leaves a last record that looks complete but may lack optional
    // lines, such as its Backup Copy, so only that record is exempt from matching.
    bool atLineEnd = cut >= 2 && full.compare(cut - 2, 2, "\r\n") == 0;
    size_t mustMatch = atLineEnd && !got.empty() ? got.size() - 1 : got.size();
    for (size_t i = 0; i < mustMatch; ++i) {
      EXPECT_TRUE(SameRecord(got[i], all[i])) << "cut at " << cut << ", record " << i << ": " << got[i].text;
    }
  }
}

// One step per record, newest first, after which the header's per-user id adds the final step.
// Text, DirectX, notes, disabled copies, in-use files, failed self-registration and User Rights
// give no step. A file whose counter was ignored and that had no backup is kept.
TEST(UndoPlan, EachRecordBecomesItsUndoNewestFirst) {
  InstallLog log = ReadInstallLog(FullRun());
  std::vector<UndoStep> plan = PlanUndo(log);
  std::vector<std::string> lines;
  for (const UndoStep& s : plan) lines.push_back(DescribeUndo(s));
  const std::vector<std::string> expected = {
      "unregister C:\\App\\bin\\app.exe",
      "remove device C:\\Windows\\system32\\new.386 from SYSTEM.INI",
      "put back C:\\AUTOEXEC.BAT from C:\\AUTOEXEC.001",
      "remove program item Tarn App of group Tarn App",
      "remove program group Tarn App when empty",
      "put back HKEY_LOCAL_MACHINE\\Software\\App [Count]",
      "remove HKEY_CLASSES_ROOT\\.app [(default)]",
      "remove HKEY_LOCAL_MACHINE\\Software\\App [New]",
      "put back HKEY_LOCAL_MACHINE\\Software\\App [List]",
      "remove HKEY_CURRENT_USER\\Software\\App [Dir]",
      "put back C:\\Windows\\win.ini [Fonts] Gone=old value",
      "remove C:\\Windows\\app.ini [Main] Path (and the file when empty)",
      "lower the shared counter of C:\\Windows\\system32\\shared.dll",
      "keep C:\\Windows\\system32\\common.dll (replaced without a backup)",
      "put back C:\\App\\readme.txt from C:\\App\\backup\\readme.txt",
      "remove file C:\\App\\bin\\app.exe",
      "remove directory C:\\App\\bin when empty",
      "remove directory C:\\App when empty",
      "remove the per-user data of AppUser",
  };
  EXPECT_EQ(lines, expected);
}

TEST(UndoPlan, EmptyKeysAreRemovedUpToTheSystemsOwn) {
  struct Case {
    int root;
    const char* key;
    bool stays;
  };
  // Keys of the system stay whatever their case or trailing backslash; keys below them, such as
  // the program's own uninstall entry, are removed when empty. An empty key under root 0 stays.
  const Case cases[] = {
      {2, "Software", true},
      {1, "Environment", true},
      {2, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", true},
      {2, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall", true},
      {2, "Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs\\", true},
      {2, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tarn App", false},
      {1, "Software\\Tarn", false},
      {1, "Software\\Tarn\\Demo", false},
      {0, ".app", false},
      {0, "", true},
  };
  for (const Case& c : cases) EXPECT_EQ(KeyStaysWhenEmpty(c.root, c.key), c.stays) << c.key;
  EXPECT_EQ(ParentKey("Software\\Tarn\\Demo"), "Software\\Tarn");
  // The last part is dropped, and a one-part key has the empty string as its parent.
  EXPECT_EQ(ParentKey("Software"), "");
}

TEST(UndoPlan, CommandLine) {
  // Quoted arguments keep their spaces, and the one bare argument is the log path. Two bare
  // arguments, or an unknown option, set the error.
  UninstallOptions o = ParseUninstallOptions("/S /t /LOG=\"C:\\My Report.txt\" \"C:\\App Dir\\INSTALL.LOG\"");
  EXPECT_TRUE(o.silent);
  EXPECT_TRUE(o.dryRun);
  EXPECT_EQ(o.reportPath, "C:\\My Report.txt");
  EXPECT_EQ(o.logPath, "C:\\App Dir\\INSTALL.LOG");
  EXPECT_EQ(o.error, "");
  EXPECT_EQ(ParseUninstallOptions("/X").error, "unknown option /X");
  EXPECT_NE(ParseUninstallOptions("a.log b.log").error, "");
  // After /CLEANUP= the bare arguments are kept as the cleanup paths instead of being read as a
  // log path.
  o = ParseUninstallOptions("/CLEANUP=44 \"C:\\App\\tarnuninst.exe\" C:\\App");
  EXPECT_EQ(o.cleanup, "44");
  EXPECT_EQ(o.cleanupPaths, (std::vector<std::string>{"C:\\App\\tarnuninst.exe", "C:\\App"}));
}

}  // namespace
}  // namespace tarn
