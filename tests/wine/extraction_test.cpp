// The extraction modes under Wine: "/X dir", "/X =list" and the file list with one save
// dialog per chosen file, driven from a test thread. Written files are compared byte for
// byte, with their dates and times.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/screenshot.h"
#include "tests/wine/install_package.h"

namespace tarn {
namespace {

// TARN_ARTIFACTS names the folder, otherwise "artifacts" below the working directory; a folder
// that already exists is left as it is.
std::string Artifacts() {
  const char* dir = std::getenv("TARN_ARTIFACTS");
  std::string path = dir ? dir : "artifacts";
  CreateDirectoryA(path.c_str(), nullptr);
  return path;
}

// The last-write time of `path` as DOS date and time (local time).
std::pair<uint16_t, uint16_t> DosStamp(const std::string& path) {
  // Only the last-write time is read. It is converted to local time because DOS stamps are local;
  // a time of 6:30:00 packs to 6<<11 | 30<<5 = 13248.
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  FILETIME written{}, local{};
  GetFileTime(file, nullptr, nullptr, &written);
  CloseHandle(file);
  FileTimeToLocalFileTime(&written, &local);
  WORD date = 0, time = 0;
  FileTimeToDosDateTime(&local, &date, &time);
  return {date, time};
}

// A package of four listed files (two of the same name) and three that are never listed.
struct FourFiles {
  // The four listed entries are kept so that tests can compare dates, times, sizes and checksums
  // against them.
  Package p;
  InstallFileFields readme, first, second, tool;
  FourFiles() {
    // File only packs the data and returns the fields, so dates and times can be changed before
    // Install writes the record.
    readme = p.File("%INST%\\readme.txt", "read me first");
    readme.fileDate = DosDate(2003, 4, 5);
    readme.fileTime = DosTime(6, 30);
    first = p.File("%INST%\\a\\same.ini", "first same");
    second = p.File("%INST%\\b\\same.ini", "second same");
    second.fileDate = DosDate(2001, 1, 2);
    tool = p.File("%APP%\\bin\\tool.exe", "the tool");
    tool.fileTime = DosTime(23, 58);
    // Install order sets the list order: readme, first, second and tool are the listed entries 0
    // to 3, and the three entries in between are never listed.
    p.Install(readme);
    p.Install(first);
    p.Install(p.File("%INST%\\nolog.txt", "not logged", kNoLog));
    InstallFileFields transformed = p.File("%INST%\\packed.bin", "transformed");
    transformed.transformArg = "-x";
    p.Install(transformed);
    InstallFileFields withSource = p.File("%INST%\\copied.txt", "copied");
    withSource.withSource = true;
    withSource.source = "%SRC%\\copied.txt";
    p.Install(withSource);
    p.Install(second);
    p.Install(tool);
  }
};

// The two levels "new\OUT" do not exist yet, so the extraction must create them.
TEST(Extraction, IntoADirectoryWritesEveryListedFileWithItsDateAndTime) {
  FourFiles f;
  std::string out = test::MakeTempDirectory("xdir") + "\\new\\OUT";
  test::RunResult r = f.p.Run("/X " + out);
  EXPECT_EQ(r.returnValue, 0);
  EXPECT_EQ(r.recordAfter.cancelState, 0u);
  EXPECT_EQ(test::ReadWholeFile(out + "\\readme.txt"), "read me first");
  EXPECT_EQ(test::ReadWholeFile(out + "\\same.ini"), "second same");  // the later one, in turn
  EXPECT_EQ(test::ReadWholeFile(out + "\\tool.exe"), "the tool");
  // Entries with the no-log flag, a transform argument or a source path are left out of
  // extraction.
  for (const char* never : {"nolog.txt", "packed.bin", "copied.txt"}) EXPECT_FALSE(test::Exists(out + "\\" + never)) << never;
  EXPECT_EQ(DosStamp(out + "\\readme.txt"), std::make_pair(f.readme.fileDate, f.readme.fileTime));
  EXPECT_EQ(DosStamp(out + "\\same.ini"), std::make_pair(f.second.fileDate, f.second.fileTime));
  EXPECT_EQ(DosStamp(out + "\\tool.exe"), std::make_pair(f.tool.fileDate, f.tool.fileTime));
}

TEST(Extraction, ZEndsWithExitCodeZeroAndTakesAQuotedDirectory) {
  FourFiles f;
  std::string out = test::MakeTempDirectory("xz") + "\\two words";
  // The quoted directory contains a blank and is followed by trailing blanks, which must not
  // become part of the name.
  test::RunResult r = f.p.Run("/Z \"" + out + "\"  ");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(test::ReadWholeFile(out + "\\tool.exe"), "the tool");
}

TEST(Extraction, AListFileSelectsByDateTimeSizeAndChecksumInEitherCase) {
  FourFiles f;
  std::string dir = test::MakeTempDirectory("xlist");
  // A list line reads path|date|time|size|checksum, with blanks before the checksum and the
  // checksum in hexadecimal of either case.
  auto line = [&](const std::string& name, const InstallFileFields& e, bool upper) {
    char checksum[16];
    std::snprintf(checksum, sizeof checksum, upper ? "%X" : "%x", e.dataChecksum);
    return dir + "\\" + name + "|" + std::to_string(e.fileDate) + "|" + std::to_string(e.fileTime) + "|" +
           std::to_string(e.fileSize) + "|  " + checksum;
  };
  // CR ends a line, so "\n\r" still separates two entries. The last two lines test a line that
  // matches nothing and one with too few fields, even though its date and time match an entry.
  std::string list = line("deep\\er\\one.txt", f.readme, true) + "\r\n" + line("two.exe", f.tool, false) + "\n\r" +  // LF bytes are ignored
                     dir + "\\nothing.txt|1|2|3|4\r" +                         // matches no entry
                     dir + "\\short.txt|" + std::to_string(f.first.fileDate) + "|" +
                     std::to_string(f.first.fileTime) + "|10\r";  // fewer than four '|'
  test::WriteWholeFile(dir + "\\list.txt", list);
  test::RunResult r = f.p.Run("/X =" + dir + "\\list.txt");
  EXPECT_EQ(r.recordAfter.cancelState, 0u);
  EXPECT_EQ(test::ReadWholeFile(dir + "\\deep\\er\\one.txt"), "read me first");
  EXPECT_EQ(test::ReadWholeFile(dir + "\\two.exe"), "the tool");
  EXPECT_FALSE(test::Exists(dir + "\\nothing.txt"));
  EXPECT_FALSE(test::Exists(dir + "\\short.txt"));
  EXPECT_EQ(DosStamp(dir + "\\two.exe"), std::make_pair(f.tool.fileDate, f.tool.fileTime));
}

// In directory mode each file is written under the last part of its name, and "/" counts as a
// separator too, so "x/inner.txt" lands as OUT\inner.txt.
TEST(Extraction, NamesThatLeaveTheTargetAreRefusedAndTheRestIsWritten) {
  Package p;
  p.Install(p.File("%INST%\\..", "up"));
  p.Install(p.File("%INST%\\sub/..", "up again"));
  p.Install(p.File("%INST%\\C:evil.txt", "drive"));
  p.Install(p.File("%INST%\\x/inner.txt", "inner"));
  p.Install(p.File("%INST%\\last.txt", "last"));
  std::string base = test::MakeTempDirectory("xrefuse");
  std::string out = base + "\\OUT";
  test::RunResult r = p.Run("/X " + out);
  EXPECT_EQ(test::ReadWholeFile(out + "\\inner.txt"), "inner");
  EXPECT_EQ(test::ReadWholeFile(out + "\\last.txt"), "last");
  WIN32_FIND_DATAA found;
  int inBase = 0;
  // Everything in base except the dot entries is counted, so a file that escaped OUT would raise
  // the count above 1.
  HANDLE find = FindFirstFileA((base + "\\*").c_str(), &found);
  do {
    if (found.cFileName[0] != '.') ++inBase;
  } while (FindNextFileA(find, &found));
  FindClose(find);
  EXPECT_EQ(inBase, 1) << "only OUT beside it";
  EXPECT_FALSE(test::Exists(out + "\\C")) ;
  EXPECT_EQ(r.recordAfter.cancelState, 1u);  // not everything was written: the run counts as aborted
}

TEST(Extraction, AFailedReadLeavesNoPartialFileAndTheNextEntryIsWritten) {
  Package p;
  std::string big(200000, '\0');
  // The 200000 bytes are letters in a varying order, enough that the entry spans several 64 KiB
  // reads.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + (i * 7919) % 26);
  p.Install(p.File("%INST%\\whole.txt", "whole"));
  InstallFileFields cut = p.File("%INST%\\cut.bin", big);
  p.Install(cut);
  // The archive ends 1000 bytes early: the first 64 KiB of the entry come, then the read fails.
  p.archive().resize(p.archive().size() - 1000);
  std::string out = test::MakeTempDirectory("xcut");
  // The truncated entry sets the cancel state but not the error state, and the entry installed
  // before it is still written whole.
  test::RunResult r = p.Run("/X " + out);
  EXPECT_EQ(test::ReadWholeFile(out + "\\whole.txt"), "whole");
  EXPECT_FALSE(test::Exists(out + "\\cut.bin"));
  EXPECT_EQ(r.recordAfter.cancelState, 1u);
  EXPECT_EQ(r.recordAfter.errorState, 0u);
}

// ---- The file list and the save dialogs

HWND WaitForOwnWindow(const std::function<bool(HWND)>& wanted, DWORD ms = 30000) {
  const DWORD end = GetTickCount() + ms;
  // The signed difference stays right across a GetTickCount wrap: an end of 0x10 against a now of
  // 0xFFFFFFF0 gives +0x20, so the wait goes on.
  while (static_cast<LONG>(end - GetTickCount()) > 0) {
    HWND w = nullptr;
    // Every top-level dialog-class window is looked at, but only a visible one of this process
    // that passes `wanted` is returned.
    while ((w = FindWindowExA(nullptr, w, "#32770", nullptr)) != nullptr) {
      DWORD process = 0;
      GetWindowThreadProcessId(w, &process);
      if (process == GetCurrentProcessId() && IsWindowVisible(w) && wanted(w)) return w;
    }
    Sleep(20);
  }
  return nullptr;
}

// Counts distinct colours with the top byte masked off and stops once more than 8 are found, so it
// returns at most 9; the test only needs more than 2 to know the list was painted.
int SavePicture(HWND window, const std::string& name) {
  test::PaintNow(window);
  RECT r;
  GetWindowRect(window, &r);
  test::ScreenPixels pixels = test::ReadScreen(r);
  test::WritePng(Artifacts() + "\\" + name + ".png", pixels);
  std::vector<uint32_t> colours;
  for (uint32_t p : pixels.pixels) {
    if (std::find(colours.begin(), colours.end(), p & 0xFFFFFF) == colours.end()) colours.push_back(p & 0xFFFFFF);
    if (colours.size() > 8) break;
  }
  return static_cast<int>(colours.size());
}

std::string ListText(HWND list, int index) {
  char text[512] = "";
  SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text));
  return text;
}

// The message is posted rather than sent: OK on the list opens modal save dialogs inside its
// handler, and a sent message would block the driver until they closed.
void Press(HWND dialog, int id) {
  PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

TEST(Extraction, TheFileListAndASaveDialogPerChosenFile) {
  FourFiles f;
  std::string dir = test::MakeTempDirectory("xpick");
  std::vector<std::string> lines, presets;
  bool emptyOkStayed = false;
  int colours = 0;
  HANDLE thread = nullptr;
  // CreateThread takes a plain function, so the lambda travels through a pointer to this struct.
  struct Driver {
    std::function<void()> work;
    static DWORD WINAPI Run(void* p) {
      static_cast<Driver*>(p)->work();
      return 0;
    }
  } driver;
  // The driver runs on its own thread because Run blocks until the run ends, and every dialog has
  // to be answered meanwhile.
  driver.work = [&] {
    HWND list = WaitForOwnWindow([](HWND w) { return IsWindowVisible(GetDlgItem(w, 1005)) != 0; });
    if (list == nullptr) return;
    HWND files = GetDlgItem(list, 1005);
    int count = static_cast<int>(SendMessageA(files, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) lines.push_back(ListText(files, i));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(list, 1004)));
    // OK without a selection is not taken.
    SendMessageA(list, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(list, IDOK)));
    emptyOkStayed = IsWindow(list) && IsWindowVisible(list);
    // The list allows several selections: entries 0 and 3, readme.txt and tool.exe, are selected.
    SendMessageA(files, LB_SETSEL, TRUE, 0);
    SendMessageA(files, LB_SETSEL, TRUE, 3);
    colours = SavePicture(list, "extraction_file_list");
    Press(list, IDOK);
    const char* names[2] = {"picked readme.txt", "picked tool.exe"};
    HWND previous = list;
    for (const char* name : names) {
      // The save dialog is told apart by its 0x47c control. Excluding `previous` keeps the search
      // from picking the list or a save dialog that is still closing.
      HWND save = WaitForOwnWindow([&](HWND w) { return w != previous && GetDlgItem(w, 0x47c) != nullptr; });
      if (save == nullptr) return;
      char preset[MAX_PATH] = "";
      GetDlgItemTextA(save, 0x47c, preset, sizeof preset);
      presets.push_back(preset);
      std::string target = dir + "\\" + name;
      SetDlgItemTextA(save, 0x47c, target.c_str());
      // The same target goes into 0x480 when the dialog has that control.
      if (GetDlgItem(save, 0x480) != nullptr) SetDlgItemTextA(save, 0x480, target.c_str());
      Press(save, IDOK);
      // The loop waits for this save dialog to close, for up to 20 seconds, before looking for the
      // next one.
      const DWORD end = GetTickCount() + 20000;
      while (IsWindow(save) && static_cast<LONG>(end - GetTickCount()) > 0) Sleep(20);
      previous = save;
    }
  };
  thread = CreateThread(nullptr, 0, &Driver::Run, &driver, 0, nullptr);
  test::RunResult r;
  {
    // Windows of a silent run are shown here all the same: the list is the user's choice.
    test::ScreenTurn turn;
    r = f.p.Run("/X");
  }
  // The driver thread writes lines, presets and colours, so it has to finish before they are read.
  EXPECT_EQ(WaitForSingleObject(thread, 30000), WAIT_OBJECT_0);
  CloseHandle(thread);
  ASSERT_EQ(lines.size(), 4u);
  // The fields are separated by tabs; 13 is the length of "read me first" and 8 the length of "the
  // tool".
  EXPECT_EQ(lines[0], "readme.txt\t04/05/03\t   06:30\t13");
  EXPECT_EQ(lines[3], "tool.exe\t06/15/20\t   23:58\t8");
  EXPECT_TRUE(emptyOkStayed);
  EXPECT_GT(colours, 2) << "the list was blank";
  // Each save dialog opens with the entry's bare file name as its preset.
  EXPECT_EQ(presets, (std::vector<std::string>{"readme.txt", "tool.exe"}));
  EXPECT_EQ(test::ReadWholeFile(dir + "\\picked readme.txt"), "read me first");
  EXPECT_EQ(test::ReadWholeFile(dir + "\\picked tool.exe"), "the tool");
  EXPECT_EQ(DosStamp(dir + "\\picked tool.exe"), std::make_pair(f.tool.fileDate, f.tool.fileTime));
  EXPECT_EQ(r.recordAfter.cancelState, 0u);
}

}  // namespace
}  // namespace tarn
