// Installing files through whole runs: the archive, the rules, backups, files in use,
// replacement at restart and the version installer.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "tests/support/small_drive.h"
#include "tests/wine/install_package.h"

namespace tarn {
namespace {

using test::Exists;
using test::ReadWholeFile;
using test::WriteWholeFile;

// Each test gets its own temporary directory; Package writes the install log to log_ when given
// it.
class InstallFile : public ::testing::Test {
 protected:
  std::string dir_ = test::MakeTempDirectory("inst");
  std::string log_ = dir_ + "\\INSTALL.LOG";
};

TEST_F(InstallFile, InstallsByteIdenticalAndLogsCopyThenOverwrite) {
  std::string payload;
  // 100000 bytes repeating A to Z, so a wrong offset or a truncation changes the content.
  for (int i = 0; i < 100000; ++i) payload += static_cast<char>('A' + i % 26);
  // The first run creates the file and logs "File Copy:"; the second finds it in place and logs
  // "File Overwrite:".
  for (const char* expected : {"File Copy: ", "File Overwrite: "}) {
    Package s(log_);
    s.Install(s.File(dir_ + "\\app\\data.bin", payload));
    test::RunResult r = s.Run();
    EXPECT_EQ(r.returnValue, 0);
    EXPECT_EQ(ReadWholeFile(dir_ + "\\app\\data.bin"), payload);
    EXPECT_EQ(g_vars["%INSTALL_RESULT%"], "");
    std::string log = ReadWholeFile(log_);
    // The log is kept across both runs, so rfind looks for the line written last.
    EXPECT_NE(log.rfind(std::string(expected) + dir_ + "\\app\\data.bin\r\n"), std::string::npos) << log;
  }
  std::string log = ReadWholeFile(log_);
  // The app directory was made in the first run and is logged once, with CRLF.
  EXPECT_NE(log.find("Made Dir: " + dir_ + "\\app\r\n"), std::string::npos);
  // No temporary file is left beside the destination.
  WIN32_FIND_DATAA data;
  // The file is written beside the destination under a ~ZEH name first; none may remain after the
  // run.
  HANDLE find = FindFirstFileA((dir_ + "\\app\\~ZEH*").c_str(), &data);
  EXPECT_EQ(find, INVALID_HANDLE_VALUE);
  if (find != INVALID_HANDLE_VALUE) FindClose(find);
}

TEST_F(InstallFile, DefaultLogLocationIsBesideTheFirstFile) {
  // Without a log path the log goes into the directory of the first file installed, and later
  // files in other directories are logged there too.
  Package s;  // no log path in the header
  s.Install(s.File(dir_ + "\\first.txt", "1"));
  s.Install(s.File(dir_ + "\\sub\\second.txt", "2"));
  s.Run();
  std::string log = ReadWholeFile(dir_ + "\\INSTALL.LOG");
  EXPECT_NE(log.find("File Copy: " + dir_ + "\\sub\\second.txt"), std::string::npos) << log;
}

// Each case installs over a file whose date and time equal the packaged file's, so only the rule
// decides: kDateSkipIfNewer installs, the other two refuse with "D" or "E".
TEST_F(InstallFile, DateRules) {
  struct Case {
    uint8_t rule;
    const char* result;
    bool installed;
    // An empty string skips the log check for that case.
    const char* logged;  // "" = nothing about a refused file
  } cases[] = {
      {kDateSkipIfNewer, "", true, ""},
      {kDateSkipIfNewerOrSame, "D", false, "Date/Time: Following file not copied.\r\n File Copy: "},
      {kDateOnlyIfMissing, "E", false, ""},
  };
  for (const Case& c : cases) {
    std::string target = dir_ + "\\dated.txt";
    WriteWholeFile(target, "old");
    Package s(log_);
    InstallFileFields f = s.File(target, "new", c.rule);
    // fileDate and fileTime are the fields File() filled for the packaged file; copying them onto
    // the target makes the two equal.
    SetFileDate(target, f.fileDate, f.fileTime);  // the same date and time as the new file
    s.Install(f);
    s.Run();
    EXPECT_EQ(g_vars["%INSTALL_RESULT%"], c.result) << int(c.rule);
    EXPECT_EQ(ReadWholeFile(target), c.installed ? "new" : "old") << int(c.rule);
    std::string log = ReadWholeFile(log_);
    if (c.logged[0]) {
      EXPECT_NE(log.find(std::string(c.logged) + target + "\r\n"), std::string::npos) << log;
    }
    // Deleted so each case reads only the log of its own run.
    DeleteFileA(log_.c_str());
  }
  // A newer existing file is kept by 0x08 too.
  std::string target = dir_ + "\\newer.txt";
  WriteWholeFile(target, "newer");
  Package s(log_);
  InstallFileFields f = s.File(target, "older", kDateSkipIfNewer);
  // The existing file is dated 2024-01-01; the "D" result shows it counted as newer than the
  // packaged file, so it is kept.
  SetFileDate(target, DosDate(2024, 1, 1), 0);
  s.Install(f);
  s.Run();
  EXPECT_EQ(g_vars["%INSTALL_RESULT%"], "D");
  EXPECT_EQ(ReadWholeFile(target), "newer");
}

TEST_F(InstallFile, VersionRules) {
  std::string v1 = ReadWholeFile(FixturePath("versioned_dll_v1.dll"));
  std::string v2 = ReadWholeFile(FixturePath("versioned_dll_v2.dll"));
  std::string app9 = ReadWholeFile(FixturePath("versioned_app_v9.exe"));
  ASSERT_FALSE(v1.empty());
  ASSERT_FALSE(app9.empty());
  std::string target = dir_ + "\\lib.dll";
  // Installs the data with kCheckVersion and the given version and type, sets VER_CHECK_TYPE only
  // when checkType is given, and returns what the target holds after the run.
  auto install = [&](const std::string& data, uint32_t versionMS, uint32_t fileType, const char* checkType) {
    Package s(log_);
    InstallFileFields f = s.File(target, data, kCheckVersion);
    f.versionMS = versionMS;
    f.fileOS = VOS_NT_WINDOWS32;
    f.fileType = fileType;
    s.Install(f);
    if (checkType) s.Set("VER_CHECK_TYPE", checkType);
    s.Run();
    return ReadWholeFile(target);
  };
  // Over a file without a version resource, a versioned file always installs.
  for (const char* mode : {"1", static_cast<const char*>(nullptr)}) {
    // Without a version resource the existing file is always older, so both the by-numbers mode
    // ("1") and the full mode (unset) install v1.
    WriteWholeFile(target, "no version here");
    EXPECT_EQ(install(v1, 0x10000, VFT_DLL, mode), v1) << (mode ? "numbers" : "full");
  }
  // A newer file of another type: refused in full mode, installed by the numbers.
  WriteWholeFile(target, v2);
  // The target is v2, a DLL; app9 has a higher major version (9) but type VFT_APP, so full mode
  // refuses it, sets "V" and logs the refusal.
  EXPECT_EQ(install(app9, 0x90000, VFT_APP, nullptr), v2);
  EXPECT_EQ(g_vars["%INSTALL_RESULT%"], "V");
  EXPECT_NE(ReadWholeFile(log_).find("Version: Following file not copied.\r\n"), std::string::npos);
  // By numbers alone, the higher version wins and app9 is installed; the result is empty again.
  EXPECT_EQ(install(app9, 0x90000, VFT_APP, "1"), app9);
  EXPECT_EQ(g_vars["%INSTALL_RESULT%"], "");
  // An older file is refused in both modes.
  WriteWholeFile(target, v2);
  // Version 1.0 against v2 on disk is refused in both modes.
  EXPECT_EQ(install(v1, 0x10000, VFT_DLL, "1"), v2);
  EXPECT_EQ(install(v1, 0x10000, VFT_DLL, nullptr), v2);
  EXPECT_EQ(g_vars["%INSTALL_RESULT%"], "V");
}

TEST_F(InstallFile, BackupsAndTheIdenticalBackup) {
  std::string backup = dir_ + "\\backup";
  std::string target = dir_ + "\\conf.ini";
  WriteWholeFile(target, "old content");
  {
    // The first run backs up the old content into BACKUPDIR under its own name, since no conf.ini
    // is there yet, and logs "Backup Copy:".
    Package s(log_);
    s.Install(s.File(target, "new content"));
    s.Set("BACKUPDIR", backup);
    s.Run();
  }
  EXPECT_EQ(ReadWholeFile(target), "new content");
  EXPECT_EQ(ReadWholeFile(backup + "\\conf.ini"), "old content");
  EXPECT_NE(ReadWholeFile(log_).find("Backup Copy: " + backup + "\\conf.ini\r\n"), std::string::npos);
  // Installing the same content again: the backup equals the new file and is deleted.
  DeleteFileA(log_.c_str());
  {
    // conf.ini now exists in the backup directory, so a second backup would be numbered conf.001;
    // because it equals the new content it is deleted and not logged.
    Package s(log_);
    s.Install(s.File(target, "new content"));
    s.Set("BACKUPDIR", backup);
    s.Run();
  }
  EXPECT_FALSE(Exists(backup + "\\conf.001"));
  EXPECT_EQ(ReadWholeFile(log_).find("Backup Copy:"), std::string::npos);
}

// Reads the shared-file counter stored under the file's full path as a DWORD; 0 when the key or
// value cannot be read.
uint32_t SharedCount(const std::string& path) {
  HKEY key;
  uint32_t count = 0;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs", 0, KEY_READ,
                    &key) == ERROR_SUCCESS) {
    DWORD size = sizeof count;
    // size is the size of count, so a value of another type or size fails the query and gives 0.
    if (RegQueryValueExA(key, path.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&count), &size) != ERROR_SUCCESS) {
      count = 0;
    }
    RegCloseKey(key);
  }
  return count;
}

// A new shared file starts at 1; an existing file with no counter starts at 2, counting the copy
// already there; a file installed without kSharedFile keeps its counter and the log says so.
TEST_F(InstallFile, SharedFileCounter) {
  std::string fresh = dir_ + "\\fresh.dll";
  std::string found = dir_ + "\\found.dll";
  std::string plain = dir_ + "\\plain.dll";
  WriteWholeFile(found, "was here");
  WriteWholeFile(plain, "was here");
  HKEY key;
  RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs", 0, nullptr, 0,
                  KEY_WRITE, nullptr, &key, nullptr);
  DWORD three = 3;
  // The preset counter of 3 for plain, which must survive the run.
  RegSetValueExA(key, plain.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&three), sizeof three);
  RegCloseKey(key);
  Package s(log_);
  s.Install(s.File(fresh, "x", kSharedFile));
  s.Install(s.File(found, "y", kSharedFile));
  s.Install(s.File(plain, "z", 0));
  s.Run();
  EXPECT_EQ(SharedCount(fresh), 1u);
  EXPECT_EQ(SharedCount(found), 2u);
  EXPECT_EQ(SharedCount(plain), 3u);  // left alone
  std::string log = ReadWholeFile(log_);
  EXPECT_NE(log.find("Shared DLL counter ignored:\r\nFile Overwrite: " + plain), std::string::npos) << log;
}

TEST_F(InstallFile, TestRunChangesNothing) {
  std::string target = dir_ + "\\untouched.txt";
  Package s(log_);
  s.Install(s.File(target, "data"));
  // A file with kNoLog is installed even in a test run.
  s.Install(s.File(dir_ + "\\forced.txt", "always", kNoLog));  // NO_LOG installs even in a test run
  // "/T" makes a test run: the ordinary file is not written and no log is created.
  test::RunResult r = s.Run("/T");
  EXPECT_EQ(r.returnValue, 0);
  EXPECT_FALSE(Exists(target));
  EXPECT_EQ(ReadWholeFile(dir_ + "\\forced.txt"), "always");
  EXPECT_FALSE(Exists(log_));
}

TEST_F(InstallFile, WildcardTreeAndEmptyDirectory) {
  std::string source = dir_ + "\\src";
  CreateDirectoryA(source.c_str(), nullptr);
  CreateDirectoryA((source + "\\sub").c_str(), nullptr);
  CreateDirectoryA((source + "\\sub\\empty").c_str(), nullptr);
  WriteWholeFile(source + "\\a.txt", "A");
  WriteWholeFile(source + "\\sub\\b.txt", "B");
  Package s(log_);
  InstallFileFields f;
  // kExternalSource takes the source from disk; kWildcard with kRecurse copies every match of the
  // pattern, subdirectories included, into the destination directory.
  f.flags = kExternalSource;
  f.flags2 = kWildcard | kRecurse;
  f.destination = dir_ + "\\dest";
  f.withSource = true;
  f.source = source + "\\*.*";
  s.Install(f);
  s.Run();
  EXPECT_EQ(ReadWholeFile(dir_ + "\\dest\\a.txt"), "A");
  EXPECT_EQ(ReadWholeFile(dir_ + "\\dest\\sub\\b.txt"), "B");
  // With "*.*" an empty source directory is recreated in the destination.
  EXPECT_TRUE(Exists(dir_ + "\\dest\\sub\\empty"));  // "*.*" over an empty directory
  // A pattern that matches nothing creates nothing.
  Package none(log_);
  // The same fields with a pattern that matches nothing: the destination directory is not created.
  f.destination = dir_ + "\\nothing";
  f.source = source + "\\*.none";
  none.Install(f);
  none.Run();
  EXPECT_FALSE(Exists(dir_ + "\\nothing"));
}

TEST_F(InstallFile, TransformLibraryRewritesTheFile) {
  std::string library = ReadWholeFile(FixturePath("transform_fixture.dll"));
  ASSERT_FALSE(library.empty());
  for (const char* argument : {"upper", "fail"}) {
    Package s(log_);
    std::string target = dir_ + "\\" + argument + ".txt";
    InstallFileFields f = s.File(target, "mixed Case text");
    f.transformArg = argument;
    s.Install(f);
    test::Installation i;
    i.script = s.w().bytes();
    i.fileData = s.archive();
    // The host flags announce a transform library, whose image is given as the first auxiliary
    // entry; the run is built by hand to pass them.
    i.hostFlags = 2 | kHostHasTransformLibrary;
    i.auxEntries[0] = Bytes(library);
    test::RunResult r = test::RunInstallation(i, &TarnMain);
    // "upper" makes the library uppercase the file; "fail" makes it refuse, so the run returns 1
    // and no target is created.
    if (std::string(argument) == "upper") {
      EXPECT_EQ(r.returnValue, 0);
      EXPECT_EQ(ReadWholeFile(target), "MIXED CASE TEXT");
    } else {
      EXPECT_EQ(r.returnValue, 1);
      EXPECT_STREQ(g_run.errorText, "The transform refused the file.");
      EXPECT_FALSE(Exists(target));
    }
  }
}

TEST_F(InstallFile, ShortArchiveDataKeepsTheOldFile) {
  std::string target = dir_ + "\\keep.txt";
  WriteWholeFile(target, "the old file");
  Package s(log_);
  InstallFileFields f = s.File(target, "replacement data");
  // The record announces 500 more bytes than the archive holds, so reading the data fails.
  f.dataEnd += 500;  // announce more than the archive holds
  s.Install(f);
  test::RunResult r = s.Run();
  EXPECT_EQ(r.returnValue, 1);
  // The failure is recorded as kErrorArchiveRead in the record the run leaves behind.
  EXPECT_EQ(r.recordAfter.errorState, kErrorArchiveRead);
  EXPECT_STREQ(g_run.errorText, "message 7");
  // The existing file stays as it was, and no ~ZEH file is left in the directory.
  EXPECT_EQ(ReadWholeFile(target), "the old file");
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA((dir_ + "\\~ZEH*").c_str(), &data);
  EXPECT_EQ(find, INVALID_HANDLE_VALUE);
  if (find != INVALID_HANDLE_VALUE) FindClose(find);
}

TEST_F(InstallFile, CancelDuringALargeFileKeepsTheOldFile) {
  std::string target = dir_ + "\\large.bin";
  WriteWholeFile(target, "previous version");
  Package s(log_);
  s.Install(s.File(target, std::string(3 * 1024 * 1024, 'L')));
  // The hook receives the bytes written so far; after 256 KiB of the 3 MiB it sets a user cancel,
  // so the run stops partway through the file.
  SetCodecChunkHook([](uint32_t written) {
    if (written >= 256 * 1024) g_run.host->cancelState = kCancelUser;
  });
  test::RunResult r = s.Run();
  // The hook is global and would stay active for later tests, so it is removed right after the
  // run.
  SetCodecChunkHook(nullptr);
  EXPECT_EQ(r.returnValue, 1);
  EXPECT_EQ(ReadWholeFile(target), "previous version");
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA((dir_ + "\\~ZEH*").c_str(), &data);
  EXPECT_EQ(find, INVALID_HANDLE_VALUE);
  if (find != INVALID_HANDLE_VALUE) FindClose(find);
}

// A destination held open without sharing, as a running program holds its image.
class HeldOpen {
 public:
  // Share mode 0 makes any other open of the file fail while it is held; if this open itself
  // fails, handle_ is INVALID_HANDLE_VALUE and held() reports false.
  explicit HeldOpen(const std::string& path) {
    handle_ = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  }
  ~HeldOpen() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  bool held() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

// Returns the raw PendingFileRenameOperations value, NULs included, for substring checks; empty
// when the key or value cannot be read into 8192 bytes.
std::string PendingRenames() {
  HKEY key;
  std::string text;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Session Manager", 0, KEY_READ, &key) ==
      ERROR_SUCCESS) {
    char data[8192];
    DWORD size = sizeof data;
    if (RegQueryValueExA(key, "PendingFileRenameOperations", nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size) ==
        ERROR_SUCCESS) {
      text.assign(data, size);
    }
    RegCloseKey(key);
  }
  return text;
}

TEST_F(InstallFile, FileInUseIsScheduledForTheNextStart) {
  std::string target = dir_ + "\\busy.dll";
  WriteWholeFile(target, "running");
  auto hold = std::make_unique<HeldOpen>(target);
  ASSERT_TRUE(hold->held());
  Package s(log_);
  s.Install(s.File(target, "replacement"));
  // The host allows replacement at restart and keeps the run silent for it, so the file in use is
  // scheduled instead of asked about.
  test::RunResult r = s.Run("", 2 | kHostRestartReplaceAllowed | kHostKeepSilentForRestart);
  // Released before the checks, since ReadWholeFile cannot open a file held without sharing.
  hold.reset();
  // "I" marks the file as in use and "S" the restart it waits for; the target still holds the old
  // content.
  EXPECT_EQ(g_vars["%INSTALL_RESULT%"], "I");
  EXPECT_EQ(g_vars["%RESTART%"], "S");
  EXPECT_EQ(ReadWholeFile(target), "running");
  std::string pending = PendingRenames();
  char shortTarget[MAX_PATH];
  GetShortPathNameA(target.c_str(), shortTarget, sizeof shortTarget);
  // Either case of the file name is accepted in the pending renames.
  EXPECT_TRUE(pending.find("busy.dll") != std::string::npos || pending.find("BUSY.DLL") != std::string::npos)
      << "pending renames: " << pending;
  // The log names the destination and describes the waiting file.
  EXPECT_NE(ReadWholeFile(log_).find("File Overwrite: " + target), std::string::npos);
}

TEST_F(InstallFile, FileInUseWithoutRestartReplacementAsksAndSilentlyCancels) {
  std::string target = dir_ + "\\locked.dll";
  WriteWholeFile(target, "running");
  auto hold = std::make_unique<HeldOpen>(target);
  Package s(log_);
  s.Install(s.File(target, "replacement"));
  // Without the restart flags the run asks about the file in use.
  test::RunResult r = s.Run();
  hold.reset();
  // A silent run answers the in-use question with its first button: cancel.
  EXPECT_EQ(r.returnValue, 1);
  // Run silently, the question is answered with its first button, which cancels: the run returns 1
  // with a user cancel and the message names the file.
  EXPECT_EQ(r.recordAfter.cancelState, kCancelUser);
  EXPECT_EQ(std::string(g_run.errorText), target + " is in use.");
  EXPECT_EQ(ReadWholeFile(target), "running");
}

TEST_F(InstallFile, RestartReplacementOnOlderPlatforms) {
  struct Case {
    const char* what;
    PlatformInfo platform;
  } cases[] = {
      {"9x", PlatformInfo{true, true, true, false, false, false, false, false}},
      {"batch", PlatformInfo{true, false, false, false, false, false, false, false}},
  };
  for (const Case& c : cases) {
    std::string target = dir_ + "\\old_" + c.what + ".dll";
    WriteWholeFile(target, "running");
    HeldOpen hold(target);
    Package s(log_);
    s.Install(s.File(target, "replacement"));
    // Forces the platform the run sees; it is cleared after the run, since the hook is global.
    g_run.hooks.forcedPlatform = &c.platform;
    test::RunResult r = s.Run("", 2 | kHostRestartReplaceAllowed | kHostKeepSilentForRestart);
    g_run.hooks.forcedPlatform = nullptr;
    // On both platforms the restart is "W" and the file is reported in use.
    EXPECT_EQ(g_vars["%RESTART%"], "W") << c.what;
    EXPECT_EQ(g_vars["%INSTALL_RESULT%"], "I") << c.what;
    char shortTarget[MAX_PATH];
    GetShortPathNameA(target.c_str(), shortTarget, sizeof shortTarget);
    std::string windows = g_vars["%WIN%"];
    if (std::string(c.what) == "9x") {
      char value[MAX_PATH] = "";
      // On "9x" the replacement is a [rename] entry in WININIT.INI keyed by the short target name,
      // whose value names the waiting ~ZEH file.
      GetPrivateProfileStringA("rename", shortTarget, "", value, sizeof value, (windows + "\\WININIT.INI").c_str());
      EXPECT_NE(std::string(value).find("~ZEH"), std::string::npos) << value;
      // A null key removes the whole section, so later runs find no entry from this one.
      WritePrivateProfileStringA("rename", nullptr, nullptr, (windows + "\\WININIT.INI").c_str());
    } else {
      std::string batch = ReadWholeFile(windows + "\\_MSSETUP.BAT");
      // Otherwise a batch file deletes the short target name and renames the waiting file to it;
      // the batch file is removed afterwards.
      EXPECT_NE(batch.find(std::string("del ") + shortTarget + "\r\nrename "), std::string::npos) << batch;
      DeleteFileA((windows + "\\_MSSETUP.BAT").c_str());
    }
  }
}

// The version installer's destination in a drive's root is written with one backslash, in
// the log and in the shared-file counter's name.
TEST_F(InstallFile, VersionInstallerInADrivesRoot) {
  // The small drive is needed to install into a drive's root; without it the test fails with the
  // reason given.
  test::SmallDrive drive('R');
  ASSERT_TRUE(drive.ready()) << "no small drive R: in the prefix (tests/support/small_drives.sh needs root)";
  std::string target = drive.root() + "newlib.dll";
  HKEY key;  // the drive is the same in every run: no counter is left from an earlier one
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs", 0, KEY_SET_VALUE,
                    &key) == ERROR_SUCCESS) {
    // Any counter for the target is removed before the run, so a count of 1 comes from this run
    // alone.
    RegDeleteValueA(key, target.c_str());
    RegCloseKey(key);
  }
  Package s(log_);
  InstallFileFields f = s.File(target, ReadWholeFile(FixturePath("versioned_dll_v1.dll")), kCheckVersion | kSharedFile);
  f.versionMS = 0x10000;
  f.fileOS = VOS_NT_WINDOWS32;
  f.fileType = VFT_DLL;
  s.Install(f);
  s.Run();
  EXPECT_TRUE(Exists(target));
  std::string log = ReadWholeFile(log_);
  EXPECT_NE(log.find("File Copy: " + target + "\r\n"), std::string::npos) << log;
  // The root already ends in a backslash, so the logged path must not contain it doubled.
  EXPECT_EQ(log.find(drive.root() + "\\"), std::string::npos) << log;
  EXPECT_EQ(SharedCount(target), 1u);
}

// A test run compares an external file's date with the file itself, as the real run does.
TEST_F(InstallFile, TestRunDateRuleComparesWithTheExternalSource) {
  std::string source = dir_ + "\\old_source.txt";
  std::string target = dir_ + "\\kept.txt";
  WriteWholeFile(source, "older");
  WriteWholeFile(target, "newer");
  // The external source is dated 2010 and the target 2020, so kDateSkipIfNewer keeps the target.
  SetFileDate(source, DosDate(2010, 1, 1), 0);
  SetFileDate(target, DosDate(2020, 1, 1), 0);
  // Both the test run ("/T") and the real run read the source file's date and refuse with "D".
  for (const char* commandLine : {"/T", ""}) {
    Package s(log_);
    InstallFileFields f;
    f.flags = kExternalSource | kDateSkipIfNewer;
    // Five bytes, the length of "older".
    f.fileSize = 5;
    f.destination = target;
    f.withSource = true;
    f.source = source;
    s.Install(f);
    s.Run(commandLine);
    EXPECT_EQ(g_vars["%INSTALL_RESULT%"], "D") << commandLine;
    EXPECT_EQ(ReadWholeFile(target), "newer") << commandLine;
  }
}

// Copying an external file lets the screen and the host's window work after every chunk:
// a cancel that arrives there stops the copy, and the destination stays as it was.
TEST_F(InstallFile, ACancelDuringAnExternalCopyKeepsTheDestination) {
  std::string source = dir_ + "\\large_source.bin";
  std::string target = dir_ + "\\large_target.bin";
  WriteWholeFile(source, std::string(1024 * 1024, 'x'));
  WriteWholeFile(target, "previous");
  // A private window message, delivered to the host's handler below, that sets the cancel.
  constexpr UINT kCancelNow = WM_USER + 77;
  Package s(log_);
  InstallFileFields f;
  f.flags = kExternalSource;
  f.fileSize = 1024 * 1024;
  f.destination = target;
  f.withSource = true;
  f.source = source;
  s.Install(f);
  // Posted just before the install step: only a pump inside the step delivers it in time.
  g_run.hooks.onRecord = [](const uint8_t* record) {
    // Posted when the install record is reached; the cancel takes effect only if the step pumps
    // the host's messages while it copies.
    if (record[0] == OP_INSTALL_FILE_EX) PostMessageA(g_run.hostWindow, kCancelNow, 0, 0);
  };
  test::Installation i;
  i.script = s.w().bytes();
  i.onHostMessage = [](HostRecord* host, UINT message, WPARAM, LPARAM) {
    // The host handler turns the message into a user cancel.
    if (message == kCancelNow) host->cancelState = kCancelUser;
  };
  test::RunResult r = test::RunInstallation(i, &TarnMain);
  // Removed after the run so later tests do not post the message.
  g_run.hooks.onRecord = nullptr;
  EXPECT_EQ(r.returnValue, 1);
  // The cancelled copy leaves the old destination content, and no ~ZEH file is left beside it.
  EXPECT_TRUE(ReadWholeFile(target) == "previous") << "replaced by a copy the cancel did not stop";
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA((dir_ + "\\~ZEH*").c_str(), &data);
  EXPECT_EQ(find, INVALID_HANDLE_VALUE);
  if (find != INVALID_HANDLE_VALUE) FindClose(find);
}

}  // namespace
}  // namespace tarn
