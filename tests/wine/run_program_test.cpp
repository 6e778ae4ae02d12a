// The run-program step through whole runs of scripts written in the builder's language:
// a program waited for while the host window still answers, its exit code, its working
// directory, a document opened through its association, and a program that is missing.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "builder/script_language.h"
#include "engine/entry/run_state.h"
#include "engine/script/variables.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/test_host.h"
#include "tests/wine/end_runs.h"

namespace tarn {
namespace {

using test::ReadWholeFile;

struct Outcome {
  int returnValue = -1;
  std::string errorText;
  std::map<std::string, std::string> values;
};

Outcome g_outcome;

void ReadBack() {
  for (const char* name : {"INSTALL_RESULT", "AFTER"}) {
    char value[kWorkBufferSize];
    GetVariable(*g_run.variables, name, value, sizeof value);
    g_outcome.values[name] = value;
  }
  g_outcome.errorText = g_run.errorText;
}

Outcome RunSource(const std::string& body, const std::string& commandLine = "") {
  CompiledSetup setup;
  BuildError error;
  EXPECT_TRUE(CompileSetup("title \"Run\"\n" + body, "t.tsc", [](const std::string&, PayloadFile*) { return false; },
                           &setup, &error))
      << error.Text();
  test::Installation installation;
  installation.script = setup.script;
  installation.commandLine = commandLine;
  g_outcome = Outcome{};
  g_run.hooks.beforeRelease = &ReadBack;
  g_outcome.returnValue = test::RunInstallation(installation, &TarnMain).returnValue;
  g_run.hooks.beforeRelease = nullptr;
  return g_outcome;
}

bool WaitForFile(const std::string& path, DWORD ms) {
  for (DWORD waited = 0; waited < ms; waited += 20) {
    if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    Sleep(20);
  }
  return false;
}

// Closes and counts every dialog box of this process that appears while it lives. A
// silent run shows none, so any box seen is one the shell put up by itself.
class StrayBoxCounter {
 public:
  StrayBoxCounter() : thread_([this] { Watch(); }) {}
  ~StrayBoxCounter() {
    stop_ = true;
    thread_.join();
  }
  int count() const { return count_; }

 private:
  static BOOL CALLBACK OnWindow(HWND window, LPARAM self) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    char className[64] = "";
    GetClassNameA(window, className, sizeof className);
    if (process == GetCurrentProcessId() && IsWindowVisible(window) && std::string(className) == "#32770") {
      ++reinterpret_cast<StrayBoxCounter*>(self)->count_;
      PostMessageA(window, WM_CLOSE, 0, 0);
    }
    return TRUE;
  }
  void Watch() {
    while (!stop_) {
      EnumWindows(&OnWindow, reinterpret_cast<LPARAM>(this));
      Sleep(50);
    }
  }
  std::atomic<bool> stop_{false};
  std::atomic<int> count_{0};
  std::thread thread_;
};

TEST(RunProgram, WaitsWithTheWindowAnsweringAndKeepsTheExitCode) {
  std::string dir = test::MakeTempDirectory("run");
  std::string work = dir + "\\Work Folder";
  CreateDirectoryA(work.c_str(), nullptr);
  std::string marker = dir + "\\started.txt";
  // The program notes its directory at once, then runs for three seconds: long enough
  // for the watcher to see the host window answer while the step waits.
  std::atomic<bool> answered{false};
  std::thread watcher([&] {
    if (!WaitForFile(marker, 20000)) return;
    DWORD_PTR result = 0;
    answered = SendMessageTimeoutA(g_run.hostWindow, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 1000, &result) != 0;
  });
  Outcome o = RunSource("set INSTALL_RESULT \"before\"\n"
                        "run \"" + test::FixturePath("exit_code.exe") + "\" args \"3 3000 " + marker +
                        "\" wait minimised in \"" + work + "\"\n");
  watcher.join();
  EXPECT_EQ(o.returnValue, 0) << o.errorText;
  EXPECT_EQ(o.values["INSTALL_RESULT"], "3");
  EXPECT_TRUE(answered) << "the host window did not answer while the program ran";
  std::string noted = ReadWholeFile(marker);
  EXPECT_EQ(noted.substr(0, noted.find('\n')), test::ShortPath(work));
  EXPECT_NE(noted.find("3 3000 "), std::string::npos) << noted;
  // The working directory stays the engine's current directory after the step.
  char current[MAX_PATH] = "";
  GetCurrentDirectoryA(sizeof current, current);
  EXPECT_STREQ(current, test::ShortPath(work).c_str());
}

TEST(RunProgram, WithoutWaitTheResultIsLeftAlone) {
  std::string dir = test::MakeTempDirectory("nowait");
  std::string marker = dir + "\\ran.txt";
  Outcome o = RunSource("set INSTALL_RESULT \"kept\"\nrun \"" + test::FixturePath("exit_code.exe") + "\" args \"5 0 " +
                        marker + "\"\n");
  EXPECT_EQ(o.returnValue, 0) << o.errorText;
  EXPECT_EQ(o.values["INSTALL_RESULT"], "kept");
  EXPECT_TRUE(WaitForFile(marker, 20000));
}

// A document type of the test's own whose open command is the fixture program, which
// writes "<document>.out" and exits with 7. Its extension is longer than three letters,
// which a short name would cut.
class DocumentType {
 public:
  DocumentType() {
    std::string command = "\"" + test::FixturePath("exit_code.exe") + "\" 7 0 \"%1.out\"";
    RegSetValueA(HKEY_CLASSES_ROOT, ".tarndoc", REG_SZ, "TarnTest.Document", 0);
    RegSetValueA(HKEY_CLASSES_ROOT, "TarnTest.Document\\shell\\open\\command", REG_SZ, command.c_str(), 0);
  }
  ~DocumentType() {
    RegDeleteTreeA(HKEY_CLASSES_ROOT, "TarnTest.Document");
    RegDeleteKeyA(HKEY_CLASSES_ROOT, ".tarndoc");
  }
};

TEST(RunProgram, OpensADocumentThroughItsAssociation) {
  DocumentType type;
  std::string dir = test::MakeTempDirectory("document");
  struct Case {
    const char* statement;  // %s is the document
    const char* name;
  } cases[] = {
      {"open \"%DOC%\" wait", "a long name.tarndoc"},
      {"run \"\" args \"%DOC%\" wait", "b.tarndoc"},  // no program: the arguments are the document
  };
  for (const Case& c : cases) {
    std::string document = dir + "\\" + c.name;
    test::WriteWholeFile(document, "text");
    Outcome o = RunSource("set DOC \"" + document + "\"\n" + c.statement + "\n");
    EXPECT_EQ(o.returnValue, 0) << c.statement << ": " << o.errorText;
    EXPECT_EQ(o.values["INSTALL_RESULT"], "7") << c.statement;
    EXPECT_TRUE(WaitForFile(document + ".out", 5000)) << c.statement;
  }
}

TEST(RunProgram, AMissingProgramStopsANormalRunButNotATestRun) {
  std::string dir = test::MakeTempDirectory("missing");
  std::string missing = dir + "\\no such program.exe";
  std::string body = "run \"" + missing + "\" wait\nset AFTER \"reached\"\n";
  StrayBoxCounter boxes;
  Outcome normal = RunSource(body);
  EXPECT_EQ(normal.returnValue, 1);
  EXPECT_NE(normal.errorText.find("no such program.exe"), std::string::npos) << normal.errorText;
  EXPECT_EQ(normal.values["AFTER"], "");

  Outcome testRun = RunSource(body, "/T");
  EXPECT_EQ(testRun.returnValue, 0) << testRun.errorText;
  EXPECT_EQ(testRun.values["AFTER"], "reached");
  EXPECT_EQ(boxes.count(), 0) << "the shell showed a box of its own";
}

}  // namespace
}  // namespace tarn
