// The file-system routines against real files under Wine.
#include "engine/changes/file_system.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/changes/install_log.h"
#include "engine/script/steps.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/test_host.h"

namespace tarn {
namespace {

using test::Exists;
using test::ReadWholeFile;
using test::WriteWholeFile;

// Each test gets a fresh EngineFixture and its own temporary directory; members are built in
// declaration order, so run_ exists before dir_ is made, and run_.host() is where progress and
// cancel state are set and read.
class FileSystem : public ::testing::Test {
 protected:
  test::EngineFixture run_;
  // Has no trailing backslash, so every test appends "\\name" to it.
  std::string dir_ = test::MakeTempDirectory("fs");
};

// Only the existing part of the path is converted; components below it that do not exist on disk
// pass through unchanged in either direction.
TEST_F(FileSystem, ShortFormKeepsWhatDoesNotExist) {
  std::string first = dir_ + "\\Long Directory Name";
  CreateDirectoryA(first.c_str(), nullptr);
  std::string second = first + "\\Another Long Name";
  CreateDirectoryA(second.c_str(), nullptr);
  char path[256];
  // ConvertPathForm rewrites a char buffer in place, so the path is copied into a writable array
  // rather than passed from the string.
  std::snprintf(path, sizeof path, "%s\\Missing Component\\file name.txt", second.c_str());
  // With false the result matches what GetShortPathNameA gives for the existing directories, so
  // false asks for the short form.
  ConvertPathForm(path, false);
  char expectedPrefix[MAX_PATH];
  GetShortPathNameA(second.c_str(), expectedPrefix, sizeof expectedPrefix);
  EXPECT_EQ(std::string(path), std::string(expectedPrefix) + "\\Missing Component\\file name.txt");
  // And back to the long form.
  ConvertPathForm(path, true);
  // Converting back with true restores the long names of the two existing directories and keeps
  // the missing tail exactly as written.
  EXPECT_EQ(std::string(path), second + "\\Missing Component\\file name.txt");
  char drive[256] = "c:";
  // A bare drive has no component to convert; the buffer is expected back untouched.
  ConvertPathForm(drive, false);
  EXPECT_STREQ(drive, "c:");  // a bare drive is left alone
}

// Converted names are remembered within a step; a change on disk shows once the run has
// forgotten them, and a file put in place replaces what was remembered of its path.
TEST_F(FileSystem, RememberedPathFormsFollowTheDisk) {
  // Remembered forms are shared across the run, so whatever an earlier test left is cleared first;
  // the test clears them again at its end for the tests after it.
  ForgetPathForms();
  std::string mixed = dir_ + "\\Mixed Case";
  ASSERT_TRUE(CreateDirectoryA(mixed.c_str(), nullptr));
  // Copies the text into a 256-byte buffer, converts it in place to the long form and returns the
  // result as a string.
  auto longForm = [](std::string text) {
    char path[256];
    std::snprintf(path, sizeof path, "%s", text.c_str());
    ConvertPathForm(path, true);
    return std::string(path);
  };
  // The lowercase query comes back in the case the directory has on disk, "Mixed Case"; f.txt does
  // not exist, so it is kept as given.
  EXPECT_EQ(longForm(dir_ + "\\mixed case\\f.txt"), mixed + "\\f.txt");
  std::string upper = dir_ + "\\MIXED CASE";
  ASSERT_TRUE(RemoveDirectoryA(mixed.c_str()));  // made again under another case
  ASSERT_TRUE(CreateDirectoryA(upper.c_str(), nullptr));
  // The directory now exists only as "MIXED CASE", but the remembered form from the lookup above
  // is still returned.
  EXPECT_EQ(longForm(dir_ + "\\mixed case\\f.txt"), mixed + "\\f.txt");  // still the step's view
  ForgetPathForms();
  // Once forgotten, the lookup reads the disk again and picks up the new case.
  EXPECT_EQ(longForm(dir_ + "\\mixed case\\f.txt"), upper + "\\f.txt");

  // An existing file under another case: its own name, also after it was replaced.
  WriteWholeFile(upper + "\\Old.txt", "old");
  // An existing file is reported under its on-disk name "Old.txt", whatever case the query used.
  EXPECT_EQ(longForm(dir_ + "\\mixed case\\OLD.TXT"), upper + "\\Old.txt");
  ASSERT_TRUE(DeleteFileA((upper + "\\Old.txt").c_str()));
  WriteWholeFile(upper + "\\OLD.TXT", "replaced");
  // The file was deleted and written again as OLD.TXT; noting the placed path (false here, true
  // for the new files below) makes the next lookup return the new on-disk name instead of the
  // remembered "Old.txt".
  NotePathPlaced((dir_ + "\\mixed case\\OLD.TXT").c_str(), false);
  EXPECT_EQ(longForm(dir_ + "\\mixed case\\OLD.TXT"), upper + "\\OLD.TXT");

  // A new file carries the name it was created under; a trailing dot is left to the disk.
  WriteWholeFile(upper + "\\New File.txt", "new");
  // Noted with true after the file is created, the new file is looked up under the name it was
  // written with.
  NotePathPlaced((dir_ + "\\mixed case\\New File.txt").c_str(), true);
  EXPECT_EQ(longForm(dir_ + "\\mixed case\\New File.txt"), upper + "\\New File.txt");
  WriteWholeFile(upper + "\\dotted", "dot");
  NotePathPlaced((dir_ + "\\mixed case\\dotted.").c_str(), true);
  // The query keeps its trailing dot, but the file on disk is "dotted", and that on-disk name is
  // what comes back.
  EXPECT_EQ(longForm(dir_ + "\\mixed case\\dotted."), upper + "\\dotted");
  ForgetPathForms();
}

// With no target set, the copy goes into BACKUPDIR and, because returnName is set, the chosen
// backup path is written back into the source buffer.
TEST_F(FileSystem, BackupNamesAreNumbered) {
  std::string backup = dir_ + "\\backup";
  CreateDirectoryA(backup.c_str(), nullptr);
  // BACKUPDIR already holds A.DLL, A.001 and README, so the three cases cover a taken name with a
  // taken number, a taken name without an extension, and a free name.
  SetVariable(*g_run.variables, "BACKUPDIR", backup.c_str());
  WriteWholeFile(backup + "\\A.DLL", "old");
  WriteWholeFile(backup + "\\A.001", "older");
  WriteWholeFile(backup + "\\README", "r");
  struct Case {
    const char* name;
    const char* expected;
  } cases[] = {{"A.DLL", "A.002"}, {"README", "README.001"}, {"NEW.TXT", "NEW.TXT"}};
  for (const Case& c : cases) {
    std::string sourcePath = dir_ + "\\" + c.name;
    WriteWholeFile(sourcePath, std::string("content of ") + c.name);
    // Must be writable and large enough, since the call overwrites it with the backup's full path.
    char source[256];
    std::snprintf(source, sizeof source, "%s", sourcePath.c_str());
    CopyRequest copy;
    copy.source = source;
    copy.returnName = true;
    // Both outputs are filled by the copy; the size is the number of bytes copied.
    uint32_t checksum = 0, size = 0;
    copy.checksum = &checksum;
    copy.size = &size;
    ASSERT_EQ(CopyFileWithProgress(copy), 0) << c.name;
    EXPECT_EQ(std::string(source), backup + "\\" + c.expected);
    EXPECT_EQ(ReadWholeFile(source), std::string("content of ") + c.name);
    // "content of " is 11 characters, so for A.DLL the expected size is 11 + 5 = 16.
    EXPECT_EQ(size, std::string("content of ").size() + std::strlen(c.name));
    // Only a nonzero value is required; the checksum itself is not pinned.
    EXPECT_NE(checksum, 0u);
  }
}

// NOTES and NOTES.001 to NOTES.999 all exist, so no number is free; the copy takes the last one,
// .999, and overwrites it with the new content.
TEST_F(FileSystem, NineHundredNinetyNineBackupsReuseTheLast) {
  std::string backup = dir_ + "\\full";
  CreateDirectoryA(backup.c_str(), nullptr);
  SetVariable(*g_run.variables, "BACKUPDIR", backup.c_str());
  WriteWholeFile(backup + "\\NOTES", "x");
  for (int n = 1; n <= 999; ++n) {
    char name[32];
    // %03d gives .001 through .999, the same three-digit form the backup names use.
    std::snprintf(name, sizeof name, "\\NOTES.%03d", n);
    WriteWholeFile(backup + name, "x");
  }
  std::string sourcePath = dir_ + "\\NOTES";
  WriteWholeFile(sourcePath, "newest");
  char source[256];
  std::snprintf(source, sizeof source, "%s", sourcePath.c_str());
  CopyRequest copy;
  copy.source = source;
  copy.returnName = true;
  ASSERT_EQ(CopyFileWithProgress(copy), 0);
  EXPECT_EQ(std::string(source), backup + "\\NOTES.999");
  EXPECT_EQ(ReadWholeFile(source), "newest");
}

// The progress counters advance by the credit given, not by the bytes copied: 100000 is credited
// for a 150000-byte file.
TEST_F(FileSystem, CopyCreditsProgressAndKeepsTheDate) {
  std::string sourcePath = dir_ + "\\big.bin";
  WriteWholeFile(sourcePath, std::string(150000, 'b'));
  char source[256];
  std::snprintf(source, sizeof source, "%s", sourcePath.c_str());
  // Neither sub nor sub\dir exists; the copy succeeds, so it creates the missing directories of
  // the target.
  std::string target = dir_ + "\\sub\\dir\\copy.bin";
  CopyRequest copy;
  copy.source = source;
  copy.target = target.c_str();
  copy.credit = 100000;
  // Starts from 5 so the test shows the credit being added: 5 + 100000 = 100005.
  run_.host().bytesDone = 5;
  ASSERT_EQ(CopyFileWithProgress(copy), 0);
  EXPECT_EQ(ReadWholeFile(target).size(), 150000u);
  EXPECT_EQ(run_.host().bytesDone, 100005u);
  EXPECT_EQ(run_.host().fileBytesDone, 100000u);
  // Append mode extends the target.
  copy.append = true;
  copy.credit = 0;
  ASSERT_EQ(CopyFileWithProgress(copy), 0);
  EXPECT_EQ(ReadWholeFile(target).size(), 300000u);
  // A cancelled copy fails and leaves no target behind; a cancelled append leaves the
  // target as it was.
  std::string cancelled = dir_ + "\\cancelled.bin";
  copy.target = cancelled.c_str();
  copy.append = false;
  // The cancel is set before the call, so the copy stops with kCopyStopped instead of an error
  // code.
  run_.host().cancelState = kCancelUser;
  EXPECT_EQ(CopyFileWithProgress(copy), kCopyStopped);
  EXPECT_FALSE(Exists(cancelled));
  copy.target = target.c_str();
  copy.append = true;
  EXPECT_EQ(CopyFileWithProgress(copy), kCopyStopped);
  // The cancelled append leaves the earlier 300000 bytes as they were.
  EXPECT_EQ(ReadWholeFile(target).size(), 300000u);
  copy.append = false;
  // Cleared so the missing-source call below runs normally and does not stop for the cancel.
  run_.host().cancelState = kCancelNone;
  // A missing source.
  char missing[256];
  std::snprintf(missing, sizeof missing, "%s\\nothing.here", dir_.c_str());
  copy.source = missing;
  // A source that cannot be opened returns 1, a different result from kCopyStopped.
  EXPECT_EQ(CopyFileWithProgress(copy), 1);
}

// CreateDirectories takes a file path: it creates each missing directory on the way to it, but not
// the last component, and logs one "Made Dir:" line per directory it created, outermost first.
TEST_F(FileSystem, CreateDirectoriesLogsEachCreatedDirectoryOuterFirst) {
  std::string log = dir_ + "\\log.tmp";
  // OpenLog makes the run write its log entries to this file; the test closes it by hand through
  // g_run.logFile below.
  ASSERT_TRUE(OpenLog(log.c_str()));
  std::string path = dir_ + "\\outer\\inner\\file.txt";
  CreateDirectories(path.c_str());
  // Both directories now exist, so the second call adds no entry; the expected text holds exactly
  // two lines.
  CreateDirectories(path.c_str());  // nothing new: nothing logged
  CloseHandle(g_run.logFile);
  // Reset so the run has no open log after the handle is closed and the file can be read whole.
  g_run.logFile = INVALID_HANDLE_VALUE;
  std::string text = ReadWholeFile(log);
  // Anything written to the log before the first entry is skipped.
  std::string lines = text.substr(text.find("Made Dir:"));
  EXPECT_EQ(lines, "Made Dir: " + dir_ + "\\outer\r\nMade Dir: " + dir_ + "\\outer\\inner\r\n");
  EXPECT_TRUE(Exists(dir_ + "\\outer\\inner"));
  EXPECT_FALSE(Exists(path));
}

// Only CRLF ends a line: each returned line ends in a single "\n", and a bare LF is dropped, so
// "second\nstill second" joins into one line.
TEST_F(FileSystem, LineReaderOverARealFile) {
  std::string path = dir_ + "\\lines.txt";
  WriteWholeFile(path, "first\r\nsecond\nstill second\r\n");
  HANDLE file = OpenFile(path.c_str(), kOpenRead, false);
  // The line reader is set to the start of this handle before the first NextLine call.
  RewindLines(file);
  char line[64];
  std::vector<std::string> lines;
  while (NextLine(line, sizeof line, file)) lines.push_back(line);
  CloseHandle(file);
  EXPECT_EQ(lines, (std::vector<std::string>{"first\n", "secondstill second\n"}));
}

TEST_F(FileSystem, VolumeLabelInShortForm) {
  // The test prefix maps drive L: to a folder labelled INSTALLDISK1.
  if (GetDriveTypeA("L:\\") == DRIVE_NO_ROOT_DIR) GTEST_SKIP() << "no drive L: with a label in this prefix";
  // A volume-label search returns the label in short form: "INSTALLDISK1" becomes its first eight
  // characters, a dot, and the rest, "INSTALLD.ISK1".
  FindRecord record;
  EXPECT_EQ(FindFirst("L:\\SETUP\\*.*", kFindVolumeLabel, &record), 0);
  EXPECT_STREQ(record.name, "INSTALLD.ISK1");
  // A label lookup leaves no find handle open; FindClose is still called on the record.
  EXPECT_EQ(record.handle, INVALID_HANDLE_VALUE);
  FindClose(&record);
}

TEST_F(FileSystem, VersionRecordsAndComparison) {
  char system[MAX_PATH];
  GetSystemDirectoryA(system, sizeof system);
  std::string dll = std::string(system) + "\\kernel32.dll";
  VersionRecord dllVersion{}, exeVersion{};
  // kernel32.dll in the system directory is expected to carry a version resource; a result of 0
  // means the record was read.
  ASSERT_EQ(ReadVersionRecord(dll.c_str(), &dllVersion), 0);
  // A program of the system that carries a version resource.
  std::string exe;
  // Tries each program in turn and keeps the first whose record reads and whose type is VFT_APP,
  // since not every system program carries a version resource.
  for (const char* name : {"notepad.exe", "regedit.exe", "winver.exe", "cmd.exe", "explorer.exe", "wordpad.exe"}) {
    std::string candidate = std::string(system) + "\\" + name;
    if (ReadVersionRecord(candidate.c_str(), &exeVersion) == 0 && exeVersion.fileType == VFT_APP) {
      exe = candidate;
      break;
    }
  }
  ASSERT_FALSE(exe.empty()) << "no system program with a version resource";
  EXPECT_EQ(dllVersion.fileType, static_cast<uint32_t>(VFT_DLL));
  EXPECT_EQ(exeVersion.fileType, static_cast<uint32_t>(VFT_APP));
  // The field is set to 1 for a 32-bit image, and Is32BitImage agrees for the program found.
  EXPECT_EQ(dllVersion.is32BitImage, 1u);
  EXPECT_TRUE(Is32BitImage(exe.c_str()));

  // A file without a version resource is always older.
  std::string plain = dir_ + "\\plain.dll";
  WriteWholeFile(plain, "no resources");
  VersionRecord none;
  // A file without a version resource returns 1, and Is32BitImage is false for it.
  EXPECT_EQ(ReadVersionRecord(plain.c_str(), &none), 1);
  EXPECT_FALSE(Is32BitImage(plain.c_str()));
  // The first record is compared with the file on disk named by the path; an existing file without
  // a version is always older, even in full mode (false).
  EXPECT_TRUE(IsNewerVersion(&dllVersion, nullptr, plain.c_str(), false));

  // A higher version of another file type: newer by numbers, not newer in full mode.
  VersionRecord higher = exeVersion;
  // Adding 0x10000 to the high dword raises its upper word, the major version, by one, while the
  // type stays VFT_APP against the DLL on disk.
  higher.versionMS = dllVersion.versionMS + 0x10000;
  // With true the comparison goes by version numbers alone, so the higher version counts as newer.
  EXPECT_TRUE(IsNewerVersion(&higher, nullptr, dll.c_str(), true));
  // With false (full mode) the differing file type makes it not newer despite the higher number.
  EXPECT_FALSE(IsNewerVersion(&higher, nullptr, dll.c_str(), false));
  // The same type and a higher version is newer in both modes; the same version is not.
  VersionRecord sameType = dllVersion;
  // Adding 1 to the low dword raises the last version part by one; with the same type the result
  // is newer in full mode.
  sameType.versionLS = dllVersion.versionLS + 1;
  EXPECT_TRUE(IsNewerVersion(&sameType, nullptr, dll.c_str(), false));
  // An identical version is not newer.
  EXPECT_FALSE(IsNewerVersion(&dllVersion, nullptr, dll.c_str(), false));
}

TEST_F(FileSystem, DeleteFilesStepRefusesSystemDirectoriesRecursively) {
  // The run's variables 3 and 4 hold the two directories this test expects the step to refuse.
  std::string win = std::string(g_run.variables->values[3]);
  std::string sys = std::string(g_run.variables->values[4]);
  std::string probe = win + "\\tarn_probe.tmp";
  WriteWholeFile(probe, "must stay");
  // The first three characters, such as "C:\" for a path on drive C, give the root of that drive
  // as a third protected place.
  std::string root = win.substr(0, 3);
  for (std::string target : {win + "\\tarn_probe.tmp", sys + "\\tarn_probe.tmp", root + "tarn_probe.tmp"}) {
    // A delete-files record is the opcode, a flag byte and a NUL-terminated path; with 0x08 set,
    // none of the three targets is deleted.
    std::vector<uint8_t> record = {OP_DELETE_FILES, 0x08};
    record.insert(record.end(), target.begin(), target.end());
    record.push_back(0);
    DeleteFilesStep(record.data());
  }
  EXPECT_TRUE(Exists(probe));
  // Without 0x08 the same file is deleted.
  std::vector<uint8_t> plain = {OP_DELETE_FILES, 0x00};
  plain.insert(plain.end(), probe.begin(), probe.end());
  plain.push_back(0);
  DeleteFilesStep(plain.data());
  EXPECT_FALSE(Exists(probe));
}

// With 0x08 the *.txt pattern reaches every level of the tree; with 0x04, directories it empties
// are removed as well.
TEST_F(FileSystem, DeleteFilesStepEmptiesAnOrdinaryTree) {
  std::string tree = dir_ + "\\tree";
  CreateDirectoryA(tree.c_str(), nullptr);
  CreateDirectoryA((tree + "\\a").c_str(), nullptr);
  CreateDirectoryA((tree + "\\a\\b").c_str(), nullptr);
  WriteWholeFile(tree + "\\top.txt", "1");
  WriteWholeFile(tree + "\\a\\mid.txt", "2");
  WriteWholeFile(tree + "\\a\\b\\low.txt", "3");
  WriteWholeFile(tree + "\\a\\b\\keep.dat", "4");
  // Read-only; it is still deleted below.
  SetFileAttributesA((tree + "\\a\\mid.txt").c_str(), FILE_ATTRIBUTE_READONLY);
  std::string wildcard = tree + "\\*.txt";
  std::vector<uint8_t> record = {OP_DELETE_FILES, 0x08 | 0x04};
  record.insert(record.end(), wildcard.begin(), wildcard.end());
  record.push_back(0);
  // Not in a test run without 0x01.
  g_run.options.runMode = kRunTest;
  DeleteFilesStep(record.data());
  EXPECT_TRUE(Exists(tree + "\\top.txt"));
  g_run.options.runMode = kRunNormal;
  DeleteFilesStep(record.data());
  EXPECT_FALSE(Exists(tree + "\\top.txt"));
  EXPECT_FALSE(Exists(tree + "\\a\\mid.txt"));  // read-only files too
  EXPECT_FALSE(Exists(tree + "\\a\\b\\low.txt"));
  EXPECT_TRUE(Exists(tree + "\\a\\b\\keep.dat"));
  // keep.dat does not match *.txt, so a\b still holds a file and stays.
  EXPECT_TRUE(Exists(tree + "\\a\\b"));  // not empty: kept
  // Once the last file goes, 0x04 removes every emptied directory, the top one included.
  std::string all = tree + "\\*.*";
  std::vector<uint8_t> everything = {OP_DELETE_FILES, 0x08 | 0x04};
  everything.insert(everything.end(), all.begin(), all.end());
  everything.push_back(0);
  // Now every file matches, every directory empties, and 0x04 removes them all, tree itself
  // included.
  DeleteFilesStep(everything.data());
  EXPECT_FALSE(Exists(tree));
}

TEST_F(FileSystem, TemporaryNamesAndFiles) {
  std::string target = dir_ + "\\file.dll";
  char name[256];
  // Temporary names sit in the target's directory as ~ZEH plus a four-digit counter and .TMP; this
  // first call gives 0000.
  TemporaryNameNextTo(target.c_str(), name, sizeof name);
  EXPECT_EQ(std::string(name), dir_ + "\\~ZEH0000.TMP");
  WriteWholeFile(dir_ + "\\~ZEH0001.TMP", "taken");
  TemporaryNameNextTo(target.c_str(), name, sizeof name);
  // The counter goes on from the last name given, even though 0000 was never created, so 0001 is
  // tried next; it exists, so 0002 is returned.
  EXPECT_EQ(std::string(name), dir_ + "\\~ZEH0002.TMP");  // the counter skips a name in use

  // Created at once: a file left under the next name (one waiting for a restart, say) is
  // never written over.
  WriteWholeFile(dir_ + "\\~ZEH0003.TMP", "waiting for a restart");
  // The next name, 0003, is taken, so the file is created as 0004 and the existing 0003 keeps its
  // content.
  HANDLE created = CreateTemporaryNextTo(target.c_str(), name, sizeof name);
  ASSERT_NE(created, INVALID_HANDLE_VALUE);
  CloseHandle(created);
  EXPECT_EQ(std::string(name), dir_ + "\\~ZEH0004.TMP");
  EXPECT_EQ(ReadWholeFile(dir_ + "\\~ZEH0003.TMP"), "waiting for a restart");
  std::string missing = dir_ + "\\no such directory\\file.dll";
  // When the target's directory does not exist, no file can be created and INVALID_HANDLE_VALUE is
  // returned.
  EXPECT_EQ(CreateTemporaryNextTo(missing.c_str(), name, sizeof name), INVALID_HANDLE_VALUE);

  // The record is the opcode followed by the NUL-terminated name of the variable that receives the
  // temporary name.
  std::vector<uint8_t> record = {OP_GET_TEMP_FILE_NAME, 'T', 'M', 'P', 'V', 0};
  g_run.options.runMode = kRunTest;  // runs in test mode too
  GetTempFileNameStep(record.data());
  char value[256];
  GetVariable(*g_run.variables, "TMPV", value, sizeof value);
  // The variable's value starts with "ZEF", unlike the ~ZEH names used beside destinations.
  EXPECT_EQ(std::string(value).substr(0, 3), "ZEF");
  // The step keeps the created file's path in the run's first temporary-name slot as a heap
  // string.
  ASSERT_NE(g_run.temporaryNames[0], nullptr);
  EXPECT_TRUE(Exists(g_run.temporaryNames[0]));
  DeleteFileA(g_run.temporaryNames[0]);
  // The file is deleted and the heap string freed by hand, and the slot is set to null so it reads
  // as empty afterwards.
  HeapFree(GetProcessHeap(), 0, g_run.temporaryNames[0]);
  g_run.temporaryNames[0] = nullptr;
}

TEST_F(FileSystem, RenameAndFileErrorReport) {
  WriteWholeFile(dir_ + "\\old name.txt", "r");
  // A rename record is the opcode, the NUL-terminated source path and the NUL-terminated new name;
  // a name without a directory ends up beside the source.
  std::vector<uint8_t> record = {OP_RENAME_FILE};
  std::string from = dir_ + "\\old name.txt";
  record.insert(record.end(), from.begin(), from.end());
  record.push_back(0);
  for (char c : std::string("new.txt")) record.push_back(static_cast<uint8_t>(c));
  record.push_back(0);
  RenameFileStep(record.data());
  EXPECT_TRUE(Exists(dir_ + "\\new.txt"));
  EXPECT_FALSE(Exists(from));

  // Silent, so the report is only kept for the end of the run: no box waits for an answer.
  run_.host().silent = 1;
  std::string missing = dir_ + "\\no such.txt";
  HANDLE h = OpenFile(missing.c_str(), kOpenRead, false);
  EXPECT_EQ(h, INVALID_HANDLE_VALUE);
  // The open has just failed, and the report that follows is stored in g_run.errorText.
  ReportFileError(missing.c_str(), 1);
  std::string error = g_run.errorText;
  // 14 is the length of "Cannot create ", so the prefix is that text followed by the path.
  EXPECT_EQ(error.substr(0, 14 + missing.size()), "Cannot create " + missing);  // message 0 with the path
  // The report is longer than the prefix, path and full stop, so the system's text for the failure
  // follows.
  EXPECT_GT(error.size(), ("Cannot create " + missing + ".").size());  // and the system's text
}

TEST_F(FileSystem, SearchCollectsMatches) {
  CreateDirectoryA((dir_ + "\\s1").c_str(), nullptr);
  CreateDirectoryA((dir_ + "\\s1\\s2").c_str(), nullptr);
  WriteWholeFile(dir_ + "\\s1\\target.ini", "1");
  WriteWholeFile(dir_ + "\\s1\\s2\\target.ini", "2");
  // The search writes its result into dataBuffer, so it is emptied before each search.
  g_run.dataBuffer[0] = '\0';
  SearchOptions all{kSearchAllMatches, 0};
  // All matches are joined with CRLF, with no separator after the last, the outer directory's
  // match first; a depth of 0 sets no limit, since s1\s2 is reached.
  SearchFiles((dir_ + "\\*.*").c_str(), "target.ini", true, 0, all);
  EXPECT_EQ(std::string(g_run.dataBuffer), dir_ + "\\s1\\target.ini\r\n" + dir_ + "\\s1\\s2\\target.ini");
  g_run.dataBuffer[0] = '\0';
  SearchOptions first{kSearchDirectories, 0};
  // kSearchDirectories returns only the directory of the first match found, s1, without the file
  // name.
  SearchFiles((dir_ + "\\*.*").c_str(), "target.ini", true, 0, first);
  EXPECT_EQ(std::string(g_run.dataBuffer), dir_ + "\\s1");
  g_run.dataBuffer[0] = '\0';
  // A depth of 2 searches dir_ and s1 but not s1\s2, so only one match is collected.
  SearchOptions shallow{kSearchAllMatches, 2};
  SearchFiles((dir_ + "\\*.*").c_str(), "target.ini", true, 0, shallow);
  EXPECT_EQ(std::string(g_run.dataBuffer), dir_ + "\\s1\\target.ini");

  char found[256];
  // The list holds a blank entry, a missing directory and an entry with a leading space and a
  // trailing backslash; the blanks and the missing one are passed over, the space is ignored and
  // no backslash is doubled in the result.
  SearchAlongPath("target.ini", (" ;" + dir_ + "\\nothere; " + dir_ + "\\s1\\s2\\").c_str(), found, sizeof found);
  EXPECT_EQ(std::string(found), dir_ + "\\s1\\s2\\target.ini");
}

}  // namespace
}  // namespace tarn
