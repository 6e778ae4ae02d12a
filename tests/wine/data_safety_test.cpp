// A user's file is never lost: a backup that cannot be made, a log that cannot be
// extended, a destination held open, a transform that fails, a long file name handed to
// the version installer. Full disks are small drives of the prefix that the test fills.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/small_drive.h"
#include "tests/wine/install_package.h"

namespace tarn {
namespace {

using test::Exists;
using test::ReadWholeFile;
using test::SmallDrive;
using test::WriteWholeFile;

std::vector<std::string> FilesIn(const std::string& directory) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA((directory + "\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(data.cFileName);
  } while (FindNextFileA(find, &data));
  FindClose(find);
  std::sort(names.begin(), names.end());
  return names;
}

std::string Patterned(size_t size, char seed) {
  std::string text(size, '\0');
  for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>(seed + i % 23);
  return text;
}

class DataSafety : public ::testing::Test {
 protected:
  std::string dir_ = test::MakeTempDirectory("safe");
  std::string log_ = dir_ + "\\INSTALL.LOG";
};

// With the backup directory on a full disk, neither branch replaces the destination: the
// run ends with the backup's name and the system's reason, and the wildcard delete keeps
// the file whose backup failed.
TEST_F(DataSafety, ABackupThatCannotBeMadeKeepsTheOriginal) {
  SmallDrive drive('S');
  ASSERT_TRUE(drive.ready()) << "no small drive S: in the prefix (tests/support/small_drives.sh needs root)";
  std::string backupDir = drive.root() + "backup";
  CreateDirectoryA(backupDir.c_str(), nullptr);
  drive.Fill();
  std::string v1 = ReadWholeFile(FixturePath("versioned_dll_v1.dll"));
  std::string v2 = ReadWholeFile(FixturePath("versioned_dll_v2.dll"));
  ASSERT_FALSE(v1.empty());
  struct Case {
    const char* what;
    std::string old, replacement;
    uint8_t flags;
  } cases[] = {
      {"direct", Patterned(20000, 'a'), "new content", 0},
      {"version", v1, v2, kCheckVersion},
  };
  for (const Case& c : cases) {
    std::string target = dir_ + "\\" + c.what + ".dll";
    WriteWholeFile(target, c.old);
    Package s(log_);
    InstallFileFields f = s.File(target, c.replacement, c.flags);
    f.versionMS = 0x20000;
    f.fileOS = VOS_NT_WINDOWS32;
    f.fileType = VFT_DLL;
    s.Install(f);
    s.Set("BACKUPDIR", backupDir);
    test::RunResult r = s.Run();
    EXPECT_EQ(r.returnValue, 1) << c.what;
    EXPECT_TRUE(ReadWholeFile(target) == c.old) << c.what << ": the original was replaced";
    std::string error = g_run.errorText;
    EXPECT_EQ(error.rfind("Cannot create " + backupDir + "\\" + c.what + ".dll. ", 0), 0u) << c.what << ": " << error;
    EXPECT_TRUE(FilesIn(backupDir).empty()) << c.what;  // no half-written backup
    for (const std::string& name : FilesIn(dir_)) EXPECT_NE(name.rfind("~ZEH", 0), 0u) << c.what << ": " << name;
  }
  // The delete-files step backs up each file before deleting it: no backup, no delete.
  std::string doomed = dir_ + "\\doomed.txt";
  WriteWholeFile(doomed, Patterned(9000, 'd'));
  Package s(log_);
  s.w().Record(OP_DELETE_FILES).U8(0).Str(dir_ + "\\*.txt").Finish();
  s.Set("BACKUPDIR", backupDir);
  s.Run();
  EXPECT_TRUE(ReadWholeFile(doomed) == Patterned(9000, 'd')) << "deleted without a backup";
}

// Extending INSTALL.LOG on a full disk leaves the old log byte for byte; the run's own log
// is kept in its temporary file, which the report names.
TEST_F(DataSafety, ALogThatCannotBeExtendedStaysAsItWas) {
  SmallDrive drive('T');
  ASSERT_TRUE(drive.ready()) << "no small drive T: in the prefix (tests/support/small_drives.sh needs root)";
  std::string log = drive.root() + "INSTALL.LOG";
  std::string earlier = Patterned(8192, 'L');  // whole blocks: any addition needs a new one
  WriteWholeFile(log, earlier);
  drive.Fill();
  Package s(log);
  s.Install(s.File(dir_ + "\\app.txt", "installed"));
  test::RunResult r = s.Run();
  EXPECT_TRUE(ReadWholeFile(log) == earlier) << "the earlier log was changed: " << ReadWholeFile(log).size() << " bytes";
  EXPECT_EQ(ReadWholeFile(dir_ + "\\app.txt"), "installed");
  std::string error = g_run.errorText;
  EXPECT_EQ(error.rfind("Cannot open " + log + ". ", 0), 0u) << error;
  size_t line = error.rfind("\r\n");
  ASSERT_NE(line, std::string::npos) << error;
  std::string kept = error.substr(line + 2);
  std::string content = ReadWholeFile(kept);
  EXPECT_NE(content.find("***  Installation Started "), std::string::npos) << kept;
  EXPECT_NE(content.find("File Copy: " + dir_ + "\\app.txt"), std::string::npos) << content;
  DeleteFileA(kept.c_str());
}

// A new destination is written in place under the delete-on-close mark, an existing one
// through a temporary file beside it. A cancel, a read error or a full disk midway leaves
// no new file and no temporary file, and an old file as it was.
TEST_F(DataSafety, AnInterruptedFileLeavesNothingNewAndTheOldFileAsItWas) {
  SmallDrive drive('V');
  ASSERT_TRUE(drive.ready()) << "no small drive V: in the prefix (tests/support/small_drives.sh needs root)";
  enum Cause { kCancel, kReadError, kFullDisk };
  const std::string data = Patterned(1024 * 1024, 'n');  // more than the small drive holds
  static std::string s_watched;
  static std::vector<std::string> s_during;
  static bool s_cancel;
  int n = 0;
  for (Cause cause : {kCancel, kReadError, kFullDisk}) {
    for (bool existing : {false, true}) {
      std::string what = std::string(cause == kCancel ? "cancel" : cause == kReadError ? "read error" : "full disk") +
                         (existing ? ", existing file" : ", new file");
      std::string folder = cause == kFullDisk ? drive.root() + "d" + std::to_string(n) : dir_ + "\\d" + std::to_string(n);
      ++n;
      CreateDirectoryA(folder.c_str(), nullptr);
      std::string target = folder + "\\big.bin";
      const std::string old = Patterned(3000, 'o');
      if (existing) WriteWholeFile(target, old);
      Package s(log_);
      InstallFileFields f = s.File(target, data);
      if (cause == kReadError) f.dataEnd += 500;  // more announced than the archive holds
      s.Install(f);
      s_watched = folder;
      s_during.clear();
      s_cancel = cause == kCancel;
      SetCodecChunkHook([](uint32_t written) {
        if (s_during.empty()) s_during = FilesIn(s_watched);
        if (s_cancel && written >= 256 * 1024) g_run.host->cancelState = kCancelUser;
      });
      test::RunResult r = s.Run();
      SetCodecChunkHook(nullptr);
      EXPECT_EQ(r.returnValue, 1) << what << ": " << g_run.errorText;
      // While the data was written, a new destination was there under its own name alone.
      if (!existing) {
        EXPECT_EQ(s_during, std::vector<std::string>{"big.bin"}) << what << ": not written in place";
      }
      std::vector<std::string> left = FilesIn(folder);
      if (existing) {
        EXPECT_EQ(left, std::vector<std::string>{"big.bin"}) << what;
        EXPECT_TRUE(ReadWholeFile(target) == old) << what << ": the old file was changed";
      } else {
        EXPECT_TRUE(left.empty()) << what << ": left " << (left.empty() ? "" : left[0]);
      }
      if (cause == kFullDisk) {
        std::string error = g_run.errorText;
        EXPECT_EQ(error.rfind("Cannot create " + target + ". ", 0), 0u) << what << ": " << error;
      }
    }
  }
}

// A destination that another program holds open with read and write sharing cannot be
// renamed over: it is in use, and is never written over in place.
TEST_F(DataSafety, ADestinationHeldWithSharingIsInUseNotOverwritten) {
  std::string target = dir_ + "\\shared.dll";
  std::string running = Patterned(5000, 'r');
  WriteWholeFile(target, running);
  HANDLE held = CreateFileA(target.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  Package s(log_);
  s.Install(s.File(target, Patterned(7000, 'n')));
  test::RunResult r = s.Run();
  CloseHandle(held);
  // A silent run answers the in-use question with its first button: stop.
  EXPECT_EQ(r.returnValue, 1);
  EXPECT_EQ(std::string(g_run.errorText), target + " is in use.");
  EXPECT_TRUE(ReadWholeFile(target) == running) << "written over in place";
  EXPECT_EQ(FilesIn(dir_), (std::vector<std::string>{"INSTALL.LOG", "shared.dll"}));
}

// The transform works on a copy: the user's external source is never changed or deleted,
// whether the transform succeeds, fails, or no transform library is loaded.
TEST_F(DataSafety, ATransformNeverTouchesTheExternalSource) {
  std::string library = ReadWholeFile(FixturePath("transform_fixture.dll"));
  ASSERT_FALSE(library.empty());
  struct Case {
    const char* argument;
    bool libraryLoaded;
    const char* installed;  // null: the run fails and installs nothing
  } cases[] = {
      {"upper", true, "USER DATA"},
      {"fail", true, nullptr},
      {"upper", false, nullptr},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string source = dir_ + "\\source" + std::to_string(n) + ".txt";
    std::string target = dir_ + "\\out\\target" + std::to_string(n++) + ".txt";
    WriteWholeFile(source, "user data");
    Package s(log_);
    InstallFileFields f;
    f.flags = kExternalSource;
    f.fileSize = 9;
    f.destination = target;
    f.withSource = true;
    f.source = source;
    f.transformArg = c.argument;
    s.Install(f);
    test::Installation i;
    i.script = s.w().bytes();
    if (c.libraryLoaded) {
      i.hostFlags = 2 | kHostHasTransformLibrary;
      i.auxEntries[0] = Bytes(library);
    }
    test::RunResult r = test::RunInstallation(i, &TarnMain);
    EXPECT_EQ(ReadWholeFile(source), "user data") << c.argument << " " << c.libraryLoaded;
    if (c.installed) {
      EXPECT_EQ(r.returnValue, 0);
      EXPECT_EQ(ReadWholeFile(target), c.installed);
    } else {
      EXPECT_EQ(r.returnValue, 1) << c.argument << " " << c.libraryLoaded;
      EXPECT_FALSE(Exists(target));
    }
    std::vector<std::string> left = FilesIn(dir_ + "\\out");
    for (const std::string& name : left) EXPECT_NE(name.rfind("~ZEH", 0), 0u) << name;
  }
}

// The version installer replaces a file with a long name under that long name: the result
// is not renamed to the short alias, and the log and the shared-file counter name it.
TEST_F(DataSafety, TheVersionInstallerKeepsALongName) {
  std::string v1 = ReadWholeFile(FixturePath("versioned_dll_v1.dll"));
  std::string v2 = ReadWholeFile(FixturePath("versioned_dll_v2.dll"));
  std::string target = dir_ + "\\Long Library Name.dll";
  WriteWholeFile(target, v1);
  Package s(log_);
  InstallFileFields f = s.File(target, v2, kCheckVersion | kSharedFile);
  f.versionMS = 0x20000;
  f.fileOS = VOS_NT_WINDOWS32;
  f.fileType = VFT_DLL;
  s.Install(f);
  s.Run();
  EXPECT_EQ(g_vars["%INSTALL_RESULT%"], "");
  EXPECT_TRUE(ReadWholeFile(target) == v2) << "not installed under the long name";
  EXPECT_EQ(FilesIn(dir_), (std::vector<std::string>{"INSTALL.LOG", "Long Library Name.dll"}));
  EXPECT_NE(ReadWholeFile(log_).find("File Overwrite: " + target), std::string::npos) << ReadWholeFile(log_);
}

}  // namespace
}  // namespace tarn
