// setup.exe end to end: tarnbuild.exe builds a real setup program from a script, the test
// runs it as its own process and reads the exit code a deployment tool would see. Questions
// are answered from the test's thread, by pressing the buttons of the real boxes, and each
// box is saved as a picture under artifacts/.
#include <gtest/gtest.h>
#include <windows.h>
#include <shlobj.h>

#include <cstdlib>
#include <cstring>
#include <vector>
#include <functional>
#include <string>
#include <utility>

#include "engine/entry/run_state.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/screenshot.h"
#include "tests/support/test_host.h"

namespace tarn {
namespace {

using test::RunProgram;

using test::Exists;
using test::MakeTempDirectory;
using test::WriteWholeFile;

// Builds `script` (with payload.txt and `files` beside it) into setup.exe in a fresh folder.
std::string BuildSetup(const char* tag, const std::string& script,
                       const std::vector<std::pair<std::string, std::string>>& files = {}) {
  std::string folder = MakeTempDirectory(tag);
  WriteWholeFile(folder + "\\setup.tsc", script);
  for (const auto& file : files) WriteWholeFile(folder + "\\" + file.first, file.second);
  WriteWholeFile(folder + "\\payload.txt", "the installed payload\r\n");
  std::string setup = folder + "\\setup.exe";
  int built = RunProgram("tarnbuild.exe \"" + folder + "\\setup.tsc\" -o \"" + setup +
                         "\" --stub tarnhost.exe --engine TARN0132.dll");
  EXPECT_EQ(built, 0) << "tarnbuild failed for " << tag;
  return setup;
}

void SavePicture(HWND window, const std::string& name) {
  test::ScreenTurn turn;  // no window of a parallel test on top while the picture is taken
  test::PaintNow(window);
  RECT r;
  GetWindowRect(window, &r);
  const char* dir = std::getenv("TARN_ARTIFACTS");
  std::string folder = dir ? dir : "artifacts";
  CreateDirectoryA(folder.c_str(), nullptr);
  EXPECT_TRUE(test::WritePng(folder + "\\" + "setup_" + name + ".png", test::ReadScreen(r)));
}

std::string TextOf(HWND window) {
  char text[512] = "";
  GetWindowTextA(window, text, sizeof text);
  return text;
}

// True when `window` belongs to `process`: tests side by side show boxes of the same
// caption ("Setup"), and only the one of this test's own setup process may be answered.
bool OfProcess(HWND window, HANDLE process) {
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  return owner == GetProcessId(process);
}

// The box of the setup process with this caption once it is shown with its buttons set
// (the last thing the box does before it is shown); nullptr after 30 seconds.
HWND WaitForBox(HANDLE process, const char* caption, HWND other = nullptr) {
  for (int i = 0; i < 1500; ++i) {
    HWND box = FindWindowExA(nullptr, nullptr, "#32770", caption);
    while (box != nullptr && (box == other || !OfProcess(box, process))) {
      box = FindWindowExA(nullptr, box, "#32770", caption);
    }
    if (box != nullptr && IsWindowVisible(box)) {
      Sleep(300);  // let it paint before the picture
      return box;
    }
    Sleep(20);
  }
  return nullptr;
}

bool WaitUntilGone(HWND window) {
  for (int i = 0; i < 1500 && IsWindow(window); ++i) Sleep(20);
  return !IsWindow(window);
}

void Press(HWND box, int id) { PostMessageA(GetDlgItem(box, id), BM_CLICK, 0, 0); }

// One setup process at a time on the screen keeps the pictures and the boxes apart.
class SetupExitCodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    screen_ = CreateMutexA(nullptr, FALSE, "TarnMessageBoxTestScreen");
    WaitForSingleObject(screen_, 300000);
  }
  void TearDown() override {
    ReleaseMutex(screen_);
    CloseHandle(screen_);
  }
  HANDLE screen_ = nullptr;
};

TEST_F(SetupExitCodeTest, SuccessIsZeroAndADamagedSetupFails) {
  std::string target = MakeTempDirectory("exit_ok");
  std::string script = "title \"Exit codes\"\ninstall \"payload.txt\" to \"" + target + "\\a.txt\"\n";
  std::string setup = BuildSetup("exit_ok", script);
  EXPECT_EQ(RunProgram("\"" + setup + "\" /S"), 0);
  EXPECT_TRUE(Exists(target + "\\a.txt"));

  // A damaged copy: the packed payload at the end of the file is changed.
  std::string damaged = test::ReadWholeFile(setup);
  for (size_t i = damaged.size() - 12; i < damaged.size(); ++i) damaged[i] = static_cast<char>(damaged[i] ^ 0x5A);
  std::string damagedSetup = setup.substr(0, setup.size() - 4) + "_damaged.exe";
  WriteWholeFile(damagedSetup, damaged);
  EXPECT_EQ(RunProgram("\"" + damagedSetup + "\" /S"), 1603);
}

// Cancel in a message box asks whether to continue: its first choice ("Continue") shows
// the box again, its second ("Cancel") cancels, and setup.exe reports 1602.
TEST_F(SetupExitCodeTest, CancelAsksAndTheButtonThatSaysCancelCancels) {
  std::string target = MakeTempDirectory("exit_cancel");
  std::string script = "title \"Exit codes\"\nbackground hidden\nmessage-box \"Cancel me\" \"Press Cancel.\"\n"
                       "install \"payload.txt\" to \"" + target + "\\a.txt\"\n";
  std::string setup = BuildSetup("exit_cancel", script);
  std::string question, first, second, cancelButton;
  bool shownAgain = false;
  int code = RunProgram("\"" + setup + "\"", [&](HANDLE process) {
    HWND box = WaitForBox(process, "Cancel me");
    ASSERT_NE(box, nullptr);
    cancelButton = TextOf(GetDlgItem(box, 2));
    Press(box, 2);
    HWND ask = WaitForBox(process, "Setup");
    ASSERT_NE(ask, nullptr);
    SavePicture(ask, "cancel_question");
    question = TextOf(GetDlgItem(ask, 1005));
    first = TextOf(GetDlgItem(ask, 1));
    second = TextOf(GetDlgItem(ask, 3));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(ask, 2)));  // no Cancel button on the question itself
    Press(ask, 1);                                      // "Continue": the box comes back
    ASSERT_TRUE(WaitUntilGone(ask));
    HWND again = WaitForBox(process, "Cancel me");
    shownAgain = again != nullptr;
    ASSERT_NE(again, nullptr);
    Press(again, 2);
    HWND askAgain = WaitForBox(process, "Setup");
    ASSERT_NE(askAgain, nullptr);
    Press(askAgain, 3);  // "Cancel": the installation ends
  });
  EXPECT_EQ(cancelButton, "Cancel");
  EXPECT_EQ(question, "The installation is not complete. Do you want to continue it?");
  EXPECT_EQ(first, "&Continue");
  EXPECT_EQ(second, "&Cancel");
  EXPECT_TRUE(shownAgain);
  EXPECT_EQ(code, 1602);
  EXPECT_FALSE(Exists(target + "\\a.txt"));
}

// A file in use is queued for replacement at the next start. Declining the restart, or
// /NORESTART in a silent run, leaves the restart to the caller: 3010.
TEST_F(SetupExitCodeTest, PendingRestartIs3010) {
  std::string target = MakeTempDirectory("exit_restart");
  std::string inUse = target + "\\busy.txt";
  WriteWholeFile(inUse, "old");
  std::string script = "title \"Exit codes\"\nrestart-replace\ninstall \"payload.txt\" to \"" + inUse + "\"\n";
  std::string setup = BuildSetup("exit_restart", script);
  HANDLE held = CreateFileA(inUse.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  std::string restartText;
  int declined = RunProgram("\"" + setup + "\" /S", [&](HANDLE process) {
    HWND ask = WaitForBox(process, "Setup");  // a silent run asks for the restart all the same
    ASSERT_NE(ask, nullptr);
    SavePicture(ask, "restart_question");
    restartText = TextOf(GetDlgItem(ask, 1005));
    EXPECT_EQ(TextOf(GetDlgItem(ask, 1)), "OK");
    Press(ask, 2);  // Cancel: restart later
  });
  EXPECT_EQ(declined, 3010);
  EXPECT_NE(restartText.find("Cancel to restart later"), std::string::npos) << restartText;
  // Never restarting: no question, and the restart is left to the caller.
  EXPECT_EQ(RunProgram("\"" + setup + "\" /S /NORESTART"), 3010);
  CloseHandle(held);
  EXPECT_EQ(test::ReadWholeFile(inUse), "old");
}

// Windows' own version query reads what the builder filled into the stub's resources.
TEST_F(SetupExitCodeTest, WindowsReadsTheVersionInformationAndManifest) {
  std::string setup = BuildSetup("exit_version",
                                 "product \"Restminder\"\nmanufacturer \"Tarn Solutions\"\nproduct-version \"2.1.7\"\n"
                                 "copyright \"(c) 2026 Tarn\"\nexecution-level user\nexit\n");
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeA(setup.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<char> info(size);
  ASSERT_TRUE(GetFileVersionInfoA(setup.c_str(), 0, size, info.data()));
  auto field = [&](const char* name) {
    char* value = nullptr;
    UINT length = 0;
    std::string path = std::string("\\StringFileInfo\\040904B0\\") + name;
    if (!VerQueryValueA(info.data(), path.c_str(), reinterpret_cast<void**>(&value), &length) || value == nullptr) return std::string("(none)");
    return std::string(value);
  };
  EXPECT_EQ(field("ProductName"), "Restminder");
  EXPECT_EQ(field("CompanyName"), "Tarn Solutions");
  EXPECT_EQ(field("ProductVersion"), "2.1.7");
  EXPECT_EQ(field("FileVersion"), "2.1.7");
  EXPECT_EQ(field("FileDescription"), "Restminder Setup");
  EXPECT_EQ(field("LegalCopyright"), "(c) 2026 Tarn");
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00020001u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0x00070000u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00020001u);

  // The setup icon, and the manifest with the level the script chose.
  HMODULE image = LoadLibraryExA(setup.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(image, nullptr);
  EXPECT_NE(FindResourceA(image, MAKEINTRESOURCEA(108), MAKEINTRESOURCEA(14)), nullptr);  // RT_GROUP_ICON
  HRSRC manifest = FindResourceA(image, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));        // RT_MANIFEST
  ASSERT_NE(manifest, nullptr);
  std::string text(static_cast<const char*>(LockResource(LoadResource(image, manifest))), SizeofResource(image, manifest));
  EXPECT_NE(text.find("level=\"asInvoker\""), std::string::npos) << text;
  EXPECT_NE(text.find("supportedOS"), std::string::npos);
  FreeLibrary(image);
}

// "/D=" on the command line: the script's destination variable takes the folder given,
// blanks and all; without it the default stands.
TEST_F(SetupExitCodeTest, SlashDChoosesTheDestinationFolder) {
  std::string base = MakeTempDirectory("exit_dest");
  std::string script = "destination-variable INSTDIR \"" + base + "\\default\"\n"
                       "install \"payload.txt\" to \"%INSTDIR%\\a.txt\"\n";
  std::string setup = BuildSetup("exit_dest", script);
  EXPECT_EQ(RunProgram("\"" + setup + "\" /S /D=" + base + "\\Chosen Place"), 0);
  EXPECT_TRUE(Exists(base + "\\Chosen Place\\a.txt"));
  EXPECT_FALSE(Exists(base + "\\default\\a.txt"));
  EXPECT_EQ(RunProgram("\"" + setup + "\" /S"), 0);
  EXPECT_TRUE(Exists(base + "\\default\\a.txt"));
  // A folder longer than a path may be is refused before anything is installed.
  EXPECT_EQ(RunProgram("\"" + setup + "\" /S /D=" + base + "\\" + std::string(300, 'x')), 1603);
}

// The common folders are there without a script reading them: a default folder under
// %PROGRAMFILES% lands where the system keeps its programs, and "/D=" still wins.
TEST_F(SetupExitCodeTest, CommonFoldersNeedNoReadingOfTheirOwn) {
  std::string base = MakeTempDirectory("exit_folders");
  std::string script = "destination-variable INSTDIR \"%PROGRAMFILES%\\Tarn Folder Test\"\n"
                       "install \"payload.txt\" to \"%INSTDIR%\\a.txt\"\n"
                       "set F \"" + base + "\\folders.ini\"\n"
                       "ini \"%F%\" \"f\" \"desktop=%DESKTOP%%CRLF%programs=%PROGRAMS%%CRLF%"
                       "common=%COMMONFILES%%CRLF%appdata=%APPDATA%%CRLF%startmenu=%STARTMENU%\"\n";
  std::string setup = BuildSetup("exit_folders", script);
  char programFiles[MAX_PATH] = "";
  DWORD size = sizeof programFiles;
  ASSERT_EQ(RegGetValueA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir",
                         RRF_RT_REG_SZ, nullptr, programFiles, &size),
            ERROR_SUCCESS);
  std::string target = std::string(programFiles) + "\\Tarn Folder Test";
  EXPECT_EQ(RunProgram("\"" + setup + "\" /S"), 0);
  EXPECT_TRUE(Exists(target + "\\a.txt"));
  DeleteFileA((target + "\\a.txt").c_str());
  RemoveDirectoryA(target.c_str());
  char desktop[MAX_PATH], programs[MAX_PATH], common[MAX_PATH];
  std::string ini = base + "\\folders.ini";
  GetPrivateProfileStringA("f", "desktop", "", desktop, sizeof desktop, ini.c_str());
  GetPrivateProfileStringA("f", "programs", "", programs, sizeof programs, ini.c_str());
  GetPrivateProfileStringA("f", "common", "", common, sizeof common, ini.c_str());
  char expected[MAX_PATH];
  SHGetFolderPathA(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, 0, expected);
  EXPECT_STRCASEEQ(desktop, expected);
  SHGetFolderPathA(nullptr, CSIDL_PROGRAMS, nullptr, 0, expected);
  EXPECT_STRCASEEQ(programs, expected);
  EXPECT_EQ(std::string(common).find(programFiles), 0u) << common;
  EXPECT_EQ(RunProgram("\"" + setup + "\" /S /D=" + base + "\\Chosen"), 0);
  EXPECT_TRUE(Exists(base + "\\Chosen\\a.txt"));
}

// An .ico file whose images (true colour with alpha) are each all of one colour.
struct IconImage {
  int size;
  uint8_t red, green, blue;
};
std::string IconFile(const std::vector<IconImage>& images) {
  std::string ico("\0\0\1\0", 4);
  ico.push_back(static_cast<char>(images.size()));
  ico.push_back('\0');
  std::string data;
  uint32_t offset = static_cast<uint32_t>(6 + 16 * images.size());
  for (const IconImage& i : images) {
    int n = i.size;
    std::string image(40 + n * n * 4 + n * ((n + 31) / 32) * 4, '\0');
    BITMAPINFOHEADER header{sizeof(BITMAPINFOHEADER), n, 2 * n, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    std::memcpy(image.data(), &header, sizeof header);
    for (int p = 0; p < n * n; ++p) {
      image[40 + 4 * p] = static_cast<char>(i.blue);
      image[41 + 4 * p] = static_cast<char>(i.green);
      image[42 + 4 * p] = static_cast<char>(i.red);
      image[43 + 4 * p] = static_cast<char>(0xFF);
    }
    uint8_t entry[16] = {static_cast<uint8_t>(n & 0xFF), static_cast<uint8_t>(n & 0xFF), 0, 0, 1, 0, 32, 0};
    uint32_t size = static_cast<uint32_t>(image.size());
    std::memcpy(entry + 8, &size, 4);
    std::memcpy(entry + 12, &offset, 4);
    ico.append(reinterpret_cast<char*>(entry), 16);
    offset += size;
    data += image;
  }
  return ico + data;
}

// The colour Windows draws in the middle of setup.exe's icon image of `size` pixels, after
// checking that the image's bytes are `expected`.
COLORREF DrawnIconColour(HMODULE image, const uint8_t* directory, int size, const std::string& expected) {
  int id = LookupIconIdFromDirectoryEx(const_cast<uint8_t*>(directory), TRUE, size, size, LR_DEFAULTCOLOR);
  HRSRC data = FindResourceA(image, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(3));
  EXPECT_NE(data, nullptr);
  if (data == nullptr) return CLR_INVALID;
  EXPECT_EQ(SizeofResource(image, data), expected.size());
  const char* bytes = static_cast<const char*>(LockResource(LoadResource(image, data)));
  EXPECT_EQ(std::string(bytes, SizeofResource(image, data)), expected);
  HICON drawn = CreateIconFromResourceEx(reinterpret_cast<BYTE*>(const_cast<char*>(bytes)), SizeofResource(image, data),
                                         TRUE, 0x00030000, size, size, LR_DEFAULTCOLOR);
  EXPECT_NE(drawn, nullptr);
  if (drawn == nullptr) return CLR_INVALID;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, size, size);
  HGDIOBJ old = SelectObject(memory, bitmap);
  DrawIconEx(memory, 0, 0, drawn, size, size, 0, nullptr, DI_NORMAL);
  COLORREF middle = GetPixel(memory, size / 2, size / 2);
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  DestroyIcon(drawn);
  return middle;
}

// The script's icon replaces the stub's: Windows finds it as setup.exe's icon 108 and
// draws it. An image larger than every place of the stub's icon (256 x 256 in true colour,
// 270 KB) gets room of its own, and setup.exe still runs.
TEST_F(SetupExitCodeTest, TheScriptsIconBecomesSetupsIcon) {
  std::string icon = IconFile({{32, 200, 30, 40}, {256, 20, 160, 90}});
  std::string setup = BuildSetup("exit_icon", "icon \"app.ico\"\nexit\n", {{"app.ico", icon}});
  HMODULE image = LoadLibraryExA(setup.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(image, nullptr);
  HRSRC group = FindResourceA(image, MAKEINTRESOURCEA(108), MAKEINTRESOURCEA(14));
  ASSERT_NE(group, nullptr);
  auto* directory = static_cast<uint8_t*>(LockResource(LoadResource(image, group)));
  EXPECT_EQ(directory[4], 2);  // two images
  EXPECT_EQ(SizeofResource(image, group), 6u + 2 * 14u);
  const size_t small = 40 + 32 * 32 * 4 + 32 * 4;
  EXPECT_EQ(DrawnIconColour(image, directory, 32, icon.substr(6 + 2 * 16, small)), RGB(200, 30, 40));
  EXPECT_EQ(DrawnIconColour(image, directory, 256, icon.substr(6 + 2 * 16 + small)), RGB(20, 160, 90));
  FreeLibrary(image);
  EXPECT_EQ(RunProgram("\"" + setup + "\" /S"), 0);

  // A file that is no icon is refused with its line.
  std::string folder = MakeTempDirectory("exit_icon_bad");
  WriteWholeFile(folder + "\\s.tsc", "exit\nicon \"s.tsc\"\n");
  EXPECT_EQ(RunProgram("tarnbuild.exe \"" + folder + "\\s.tsc\" -o \"" + folder + "\\setup.exe\""), 1);
  EXPECT_FALSE(Exists(folder + "\\setup.exe"));
}

// A UTF-8 script in Simplified Chinese, run under the Chinese code page: the box shows the
// script's texts as written (looked at in artifacts/setup_chinese_message.bmp). Wine takes
// the code page from the locale it starts with, so this test runs a second time as
// Setup.ChineseCodePage, under zh_CN.UTF-8; in every other run it is skipped.
TEST_F(SetupExitCodeTest, AChineseUtf8ScriptShowsItsTexts) {
  if (GetACP() != 936) GTEST_SKIP() << "needs the Chinese code page: see Setup.ChineseCodePage";
  std::string setup = BuildSetup("exit_chinese",
                                 "language \"简体中文\" \"CHS\"\n"
                                 "title \"安装程序\"\n"
                                 "message 27 \"确定\"\n"
                                 "background hidden\n"
                                 "message-box style 2 \"欢迎\" \"欢迎使用安装程序。\"\n");
  std::wstring text, button;
  int code = RunProgram("\"" + setup + "\"", [&](HANDLE process) {
    HWND box = nullptr;
    for (int i = 0; i < 1500 && box == nullptr; ++i) {
      box = FindWindowW(L"#32770", L"\u6B22\u8FCE");  // 欢迎
      if (box == nullptr || !IsWindowVisible(box) || !OfProcess(box, process)) {
        box = nullptr;
        Sleep(20);
      }
    }
    ASSERT_NE(box, nullptr);
    Sleep(300);
    SavePicture(box, "chinese_message");
    wchar_t buffer[256] = L"";
    GetWindowTextW(GetDlgItem(box, 1005), buffer, 256);
    text = buffer;
    GetWindowTextW(GetDlgItem(box, 1), buffer, 256);
    button = buffer;
    Press(box, 1);
  });
  EXPECT_EQ(text, L"\u6B22\u8FCE\u4F7F\u7528\u5B89\u88C5\u7A0B\u5E8F\u3002");  // 欢迎使用安装程序。
  EXPECT_EQ(button, L"\u786E\u5B9A");                                               // 确定
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace tarn
