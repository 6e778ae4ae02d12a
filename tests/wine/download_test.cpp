// Downloads against a loopback server of the test's own: tarnnet.dll called directly for
// its results and its files, and the engine's f34, f38, HandleFtp and completeness check
// through whole runs.
#include "tests/wine/loopback_server.h"  // winsock2.h before windows.h

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <thread>
#include <map>
#include <string>
#include <vector>

#include "builder/script_language.h"
#include "engine/actions/download.h"
#include "engine/entry/run_state.h"
#include "engine/script/variables.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/screenshot.h"
#include "tests/support/test_host.h"
#include "tests/wine/end_runs.h"

extern "C" int __stdcall HandleFtp(uint32_t, uint32_t, uint32_t);

namespace tarn {
namespace {

using test::LoopbackServer;
using test::ReadWholeFile;
using test::Served;
using Transfer = int32_t(WINAPI*)(uint32_t*, const char*, const char*, HWND, uint32_t*, int32_t, uint32_t, uint32_t,
                                  uint32_t, char*);

std::string Pattern(size_t size) {
  std::string data(size, '\0');
  uint32_t x = 12345;
  for (char& c : data) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 16);
  }
  return data;
}

std::string LibraryPath() {
  char full[MAX_PATH];
  GetFullPathNameA("tarnnet.dll", sizeof full, full, nullptr);
  return full;
}

// The files left in `directory` (no temporary file may stay behind).
int FilesIn(const std::string& directory) {
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA((directory + "\\*").c_str(), &data);
  int count = 0;
  if (find == INVALID_HANDLE_VALUE) return 0;
  do {
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) ++count;
  } while (FindNextFileA(find, &data));
  FindClose(find);
  return count;
}

class Library {
 public:
  Library() : module_(LoadLibraryA(LibraryPath().c_str())) {
    t1_ = reinterpret_cast<Transfer>(GetProcAddress(module_, "t1"));
  }
  ~Library() {
    if (t1_ != nullptr) t1_(nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, nullptr);
    FreeLibrary(module_);
  }
  int32_t Fetch(const std::string& url, const std::string& path, uint32_t* done, std::string* text,
                uint32_t* cancel = nullptr, HWND window = nullptr, uint16_t date = 0, uint16_t time = 0) {
    char buffer[2048];
    std::memset(buffer, 'x', sizeof buffer);
    uint32_t noCancel = 0;
    int32_t result = t1_(cancel ? cancel : &noCancel, url.c_str(), path.empty() ? nullptr : path.c_str(), window,
                         done, 1, 0, date, time, buffer);
    *text = std::string(buffer, strnlen(buffer, sizeof buffer));
    return result;
  }
  bool loaded() const { return t1_ != nullptr; }

 private:
  HMODULE module_;
  Transfer t1_ = nullptr;
};

TEST(DownloadLibrary, FetchesWholeFilesAndRefusesBadAnswers) {
  LoopbackServer server;
  std::string big = Pattern(5 * 1024 * 1024);
  server.Put("/big.bin", {big});
  server.Put("/short.bin", {std::string(999, 'a'), 1000});
  server.Put("/answer.txt", {"the answer"});
  Library library;
  ASSERT_TRUE(library.loaded());
  std::string dir = test::MakeTempDirectory("netlib");

  uint32_t done = 7;
  std::string text;
  std::string target = dir + "\\big.bin";
  uint16_t dosDate = (26 << 9) | (3 << 5) | 14, dosTime = (9 << 11) | (26 << 5);
  EXPECT_GE(library.Fetch(server.Url("/big.bin"), target, &done, &text, nullptr, nullptr, dosDate, dosTime), 0) << text;
  EXPECT_EQ(done, 7u + big.size());
  EXPECT_TRUE(ReadWholeFile(target) == big);
  WIN32_FILE_ATTRIBUTE_DATA info;
  GetFileAttributesExA(target.c_str(), GetFileExInfoStandard, &info);
  FILETIME local;
  WORD gotDate = 0, gotTime = 0;
  FileTimeToLocalFileTime(&info.ftLastWriteTime, &local);
  FileTimeToDosDateTime(&local, &gotDate, &gotTime);
  EXPECT_EQ(gotDate, dosDate);
  EXPECT_EQ(gotTime, dosTime);

  // Failures: a negative number, the reason in the text, and nothing under the name.
  int refusedPort = 0;
  {
    LoopbackServer closed;  // a port that was just free and is closed again
    refusedPort = std::stoi(closed.Url("").substr(17));
  }
  struct Case {
    std::string url;
    int32_t result;
    const char* inText;
  } cases[] = {
      {server.Url("/missing.bin"), -404, "404"},
      {"http://127.0.0.1:" + std::to_string(refusedPort) + "/big.bin", -12029, "12029"},
      {server.Url("/short.bin"), -5, "999 of 1000"},
  };
  for (const Case& c : cases) {
    std::string path = dir + "\\failed.bin";
    EXPECT_EQ(library.Fetch(c.url, path, &done, &text), c.result) << c.url;
    EXPECT_NE(text.find(c.inText), std::string::npos) << text;
    EXPECT_EQ(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES) << c.url;
  }
  EXPECT_EQ(FilesIn(dir), 1);

  // A request keeps the answer as text and returns the status.
  EXPECT_EQ(library.Fetch(server.Url("/answer.txt"), "", &done, &text), 200);
  EXPECT_EQ(text, "the answer");
}

// FTP goes through the same library: a whole file fetched, a missing one failing with
// nothing saved.
TEST(DownloadLibrary, FetchesOverFtp) {
  test::LoopbackFtpServer server;
  std::string data = Pattern(200 * 1024);
  server.Put("/pub/data.bin", data);
  Library library;
  std::string dir = test::MakeTempDirectory("ftp");
  uint32_t done = 0;
  std::string text;
  EXPECT_EQ(library.Fetch(server.Url("/pub/data.bin"), dir + "\\data.bin", &done, &text), static_cast<int32_t>(data.size()))
      << text;
  EXPECT_TRUE(ReadWholeFile(dir + "\\data.bin") == data);
  EXPECT_EQ(done, data.size());
  EXPECT_LT(library.Fetch(server.Url("/pub/missing.bin"), dir + "\\missing.bin", &done, &text), 0) << text;
  EXPECT_NE(text.find("550"), std::string::npos) << text;  // the server's own answer
  EXPECT_EQ(FilesIn(dir), 1);
}

// Sets the cancel flag when the server posts WM_APP, midway through the body.
uint32_t g_cancel = 0;
LRESULT CALLBACK CancelOnApp(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_APP) g_cancel = 1;
  return DefWindowProcA(window, message, w, l);
}

TEST(DownloadLibrary, ACancelLeavesNoPartialFile) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = &CancelOnApp;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "TarnCancelProbe";
  RegisterClassA(&wc);
  HWND window = CreateWindowA("TarnCancelProbe", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
  LoopbackServer server;
  std::string big = Pattern(8 * 1024 * 1024);
  server.Put("/big.bin", {big, -1, window, 1024 * 1024});
  Library library;
  std::string dir = test::MakeTempDirectory("cancel");
  uint32_t done = 0;
  std::string text;
  g_cancel = 0;
  EXPECT_EQ(library.Fetch(server.Url("/big.bin"), dir + "\\big.bin", &done, &text, &g_cancel, window), -2) << text;
  EXPECT_GT(done, 0u);
  EXPECT_LT(done, big.size());
  EXPECT_EQ(FilesIn(dir), 0);
  DestroyWindow(window);
}

struct Outcome {
  int returnValue = -1;
  std::map<std::string, std::string> values;
  int incompleteResult = -1;
};
Outcome g_outcome;
std::string g_incompleteUrl, g_incompletePath;

void ReadBack() {
  for (const char* name : {"INSTALL_RESULT", "ANSWER", "CODE", "CLEARED"}) {
    char value[kWorkBufferSize];
    GetVariable(*g_run.variables, name, value, sizeof value);
    g_outcome.values[name] = value;
  }
  if (!g_incompleteUrl.empty()) {
    // As a file installation asks: 1000 bytes expected (a silent run answers "stop").
    g_outcome.incompleteResult = Download(g_incompleteUrl.c_str(), g_incompletePath.c_str(), 1000, 1000, 0, 0, nullptr);
    char value[kWorkBufferSize];
    GetVariable(*g_run.variables, "INSTALL_RESULT", value, sizeof value);
    g_outcome.values["AFTER_INCOMPLETE"] = value;
  }
}

Outcome RunSource(const std::string& body, bool withLibrary, const std::map<std::string, std::string>& payload = {},
                  bool silent = true) {
  CompiledSetup setup;
  BuildError error;
  auto load = [&](const std::string& name, PayloadFile* file) {
    auto it = payload.find(name);
    if (it != payload.end()) {
      file->data.assign(it->second.begin(), it->second.end());
      return true;
    }
    if (name != "tarnnet.dll" || !withLibrary) return false;
    std::string data = ReadWholeFile(LibraryPath());
    file->data.assign(data.begin(), data.end());
    return true;
  };
  EXPECT_TRUE(CompileSetup("title \"Get\"\n" + body, "t.tsc", load, &setup, &error)) << error.Text();
  test::Installation installation;
  installation.script = setup.script;
  installation.silent = silent ? 1 : 0;
  for (size_t i = 0; i < 4; ++i) installation.auxEntries[i] = setup.auxEntries[i];
  g_outcome = Outcome{};
  g_run.hooks.beforeRelease = &ReadBack;
  g_outcome.returnValue = test::RunInstallation(installation, &TarnMain).returnValue;
  g_run.hooks.beforeRelease = nullptr;
  return g_outcome;
}

TEST(Download, FetchAndRequestThroughWholeRuns) {
  EXPECT_EQ(HandleFtp(1, 2, 3), 0);  // no library loaded yet
  LoopbackServer server;
  std::string big = Pattern(5 * 1024 * 1024);
  server.Put("/big.bin", {big});
  server.Put("/answer.txt", {"forty-two"});
  server.Put("/short.bin", {std::string(999, 'a')});
  std::string dir = test::MakeTempDirectory("f34");
  g_incompleteUrl = server.Url("/short.bin");
  g_incompletePath = dir + "\\short.bin";
  Outcome o = RunSource("set CLEARED \"x\"\n"
                        "download \"" + server.Url("/big.bin") + "\" to \"" + dir + "\\big.bin\"\n"
                        "request \"" + server.Url("/answer.txt") + "\" into ANSWER result CODE\n",
                        true);
  g_incompleteUrl.clear();
  EXPECT_EQ(o.returnValue, 0);
  EXPECT_TRUE(ReadWholeFile(dir + "\\big.bin") == big);
  EXPECT_EQ(o.values["ANSWER"], "forty-two");
  EXPECT_EQ(o.values["CODE"], "200");
  EXPECT_EQ(o.incompleteResult, 2);
  EXPECT_EQ(o.values["AFTER_INCOMPLETE"], "The download failed (error 0). File not completely downloaded.");

  // A failed download: the message in INSTALL_RESULT; keep-going goes on, the default stops.
  std::string missing = "download \"" + server.Url("/missing.bin") + "\" to \"" + dir + "\\m.bin\"";
  Outcome kept = RunSource(missing + " keep-going\nset ANSWER \"reached\"\n", true);
  EXPECT_EQ(kept.returnValue, 0);
  EXPECT_EQ(kept.values["ANSWER"], "reached");
  EXPECT_EQ(kept.values["INSTALL_RESULT"].rfind("The download failed (error 404). The server answered 404", 0), 0u)
      << kept.values["INSTALL_RESULT"];
  Outcome stopped = RunSource(missing + "\nset ANSWER \"reached\"\n", true);
  EXPECT_EQ(stopped.returnValue, 1);
  EXPECT_EQ(stopped.values["ANSWER"], "");
}

// A file whose data lies at an address: the setup carries only its size, date and
// checksum; the data fetched at install time is installed like any other file, and data of
// the right size but other bytes is refused with the old file kept.
TEST(Download, AnInstalledFileWhoseDataIsAtAnAddress) {
  LoopbackServer server;
  std::string data = Pattern(300 * 1024);
  std::string other = data;
  other[1000] ^= 0x55;
  server.Put("/data.bin", {data});
  server.Put("/other.bin", {other});
  std::string dir = test::MakeTempDirectory("from_url");
  std::map<std::string, std::string> payload = {{"data.bin", data}};
  std::string install = "install \"data.bin\" to \"" + dir + "\\data.bin\" from-url ";
  Outcome o = RunSource(install + "\"" + server.Url("/data.bin") + "\"\n", true, payload);
  EXPECT_EQ(o.returnValue, 0);
  EXPECT_TRUE(ReadWholeFile(dir + "\\data.bin") == data);
  EXPECT_EQ(o.values["INSTALL_RESULT"], "");
  Outcome refused = RunSource(install + "\"" + server.Url("/other.bin") + "\"\n", true, payload);
  EXPECT_NE(refused.returnValue, 0);
  EXPECT_TRUE(ReadWholeFile(dir + "\\data.bin") == data);
  WIN32_FIND_DATAA found;
  EXPECT_EQ(FindFirstFileA((dir + "\\~ZEH*.TMP").c_str(), &found), INVALID_HANDLE_VALUE);  // no temporary file left

  // The builder keeps the data out of the setup and takes only addresses it can fetch.
  CompiledSetup setup;
  BuildError error;
  auto load = [&](const std::string& name, PayloadFile* file) {
    std::string bytes = name == "data.bin" ? data : ReadWholeFile(LibraryPath());
    file->data.assign(bytes.begin(), bytes.end());
    return true;
  };
  ASSERT_TRUE(CompileSetup(install + "\"https://example.invalid/d.bin\"\n", "t.tsc", load, &setup, &error)) << error.Text();
  EXPECT_TRUE(setup.fileData.empty());
  EXPECT_FALSE(setup.auxEntries[3].empty());  // the download library goes with it
  EXPECT_FALSE(CompileSetup(install + "\"C:\\data.bin\"\n", "t.tsc", load, &setup, &error));
  EXPECT_NE(error.message.find("from-url takes an http://"), std::string::npos) << error.Text();
}

// Waits for the visible retry question of a failed download and answers it with the
// button `choice` (1: give up, 3: retry), after `before` has run; its picture is saved.
void AnswerTheRetryQuestion(int choice, const std::function<void()>& before, const std::string& picture) {
  for (int i = 0; i < 800; ++i) {
    HWND box = nullptr;
    while ((box = FindWindowExA(nullptr, box, "#32770", nullptr)) != nullptr) {
      char text[512] = "";
      GetDlgItemTextA(box, 1005, text, sizeof text);
      if (std::string(text).rfind("The download failed (error 404)", 0) != 0 || !IsWindowVisible(box) ||
          GetDlgItem(box, choice) == nullptr || !IsWindowEnabled(GetDlgItem(box, choice))) {
        continue;
      }
      if (!picture.empty()) {
        test::PaintNow(box);
        RECT frame;
        GetWindowRect(box, &frame);
        const char* dir = std::getenv("TARN_ARTIFACTS");
        std::string folder = dir ? dir : "artifacts";
        CreateDirectoryA(folder.c_str(), nullptr);
        test::WritePng(folder + "\\" + picture, test::ReadScreen(frame));
      }
      before();
      PostMessageA(GetDlgItem(box, choice), BM_CLICK, 0, 0);
      return;
    }
    Sleep(25);
  }
  ADD_FAILURE() << "no retry question";
}

// A failed download asks whether to retry: a retry after the file was put in place
// fetches it; giving up fails the statement, which stops the run.
TEST(Download, TheRetryQuestionRetriesOrGivesUp) {
  test::ScreenTurn turn;
  LoopbackServer server;
  std::string data = Pattern(64 * 1024);
  std::string dir = test::MakeTempDirectory("retry");
  std::string statement = "download \"" + server.Url("/late.bin") + "\" to \"" + dir + "\\late.bin\" retry\n"
                          "set ANSWER \"reached\"\n";
  std::thread retry([&] {
    AnswerTheRetryQuestion(3, [&] { server.Put("/late.bin", {data}); }, "download_retry_question.png");
  });
  Outcome o = RunSource(statement, true, {}, false);
  retry.join();
  EXPECT_EQ(o.returnValue, 0);
  EXPECT_EQ(o.values["ANSWER"], "reached");
  EXPECT_TRUE(ReadWholeFile(dir + "\\late.bin") == data);

  std::string missing = "download \"" + server.Url("/never.bin") + "\" to \"" + dir + "\\never.bin\" retry\n"
                        "set ANSWER \"reached\"\n";
  std::thread giveUp([&] { AnswerTheRetryQuestion(1, [] {}, ""); });
  Outcome stopped = RunSource(missing, true, {}, false);
  giveUp.join();
  EXPECT_EQ(stopped.returnValue, 1);
  EXPECT_EQ(stopped.values["ANSWER"], "");
  EXPECT_EQ(FilesIn(dir), 1);  // late.bin only: nothing of the failed download
}

TEST(Download, ARequestWithoutTheLibraryGivesMinusEleven) {
  Outcome o = RunSource("set ANSWER \"x\"\nset CLEARED \"x\"\n"
                        "call engine f38 with \"http://127.0.0.1:1/\" \"ANSWER\" \"CODE\" \"CLEARED\" \"\"\n",
                        false);
  EXPECT_EQ(o.returnValue, 0);
  EXPECT_EQ(o.values["CODE"], "-11");
  EXPECT_EQ(o.values["ANSWER"], "");
  EXPECT_EQ(o.values["CLEARED"], "");
}

}  // namespace
}  // namespace tarn
