// The variable, text and file utilities through whole runs of scripts written in the
// builder's language: set, split, read-bytes/write-bytes and for-each-line.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <map>
#include <thread>
#include <string>
#include <vector>

#include "builder/script_language.h"
#include "engine/entry/run_state.h"
#include "engine/script/variables.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/screenshot.h"
#include "tests/support/test_host.h"
#include "tests/wine/end_runs.h"

namespace tarn {
namespace {

using test::ReadWholeFile;
using test::WriteWholeFile;

struct Outcome {
  int returnValue = -1;
  uint32_t totalSize = 0;
  std::string errorText;
  std::map<std::string, std::string> values;
};

std::vector<std::string> g_wanted;
Outcome g_outcome;

void ReadBack() {
  for (const std::string& name : g_wanted) {
    char value[kWorkBufferSize];
    GetVariable(*g_run.variables, name.c_str(), value, sizeof value);
    g_outcome.values[name] = value;
  }
  g_outcome.totalSize = g_run.header.totalSize;
  g_outcome.errorText = g_run.errorText;
}

// Compiles `body` under a one-language header and runs it silently; reads the named
// variables just before the end of the run releases them.
Outcome RunSource(const std::string& body, std::vector<std::string> wanted, const std::string& commandLine = "",
                  uint32_t silent = 1) {
  CompiledSetup setup;
  BuildError error;
  std::string source = "title \"Utilities\"\n" + body;
  EXPECT_TRUE(CompileSetup(source, "t.tsc", [](const std::string&, PayloadFile*) { return false; }, &setup, &error))
      << error.Text();
  test::Installation installation;
  installation.script = setup.script;
  installation.commandLine = commandLine;
  installation.silent = silent;
  g_wanted = std::move(wanted);
  g_outcome = Outcome{};
  g_run.hooks.beforeRelease = &ReadBack;
  g_outcome.returnValue = test::RunInstallation(installation, &TarnMain).returnValue;
  g_run.hooks.beforeRelease = nullptr;
  return g_outcome;
}

TEST(Utilities, SetWithEachOperation) {
  std::string dir = test::MakeTempDirectory("set");
  CreateDirectoryA((dir + "\\Long Folder Name").c_str(), nullptr);
  char shortForm[MAX_PATH] = "";
  GetShortPathNameA((dir + "\\Long Folder Name").c_str(), shortForm, sizeof shortForm);
  struct Case {
    const char* statements;
    const char* expected;
  } cases[] = {
      {"set V \"plain\"", "plain"},
      {"set V increment \"41\"", "42"},
      {"set V \"41\"\nset V append increment \"1\"", "412"},
      {"set V decrement \"0\"", "-1"},
      {"set V \"C:\\a\\b\"\nset V append \"\\c\"", "C:\\a\\b\\c"},
      {"set V cut-at-backslash \"C:\\dir\\file.txt\"", "C:\\dir"},
      {"set V trim-backslashes \"C:\\dir\\\\\\\"", "C:\\dir"},
      {"set V upper \"Mixed Case\"", "MIXED CASE"},
      {"set V lower \"Mixed Case\"", "mixed case"},
      {"set V expr \"abc\" 2 left", "ab"},
      // Two operands and no operator leave no single value: empty (the builder refuses
      // such an expression, so the call is written by hand).
      {"set V \"before\"\ncall engine f16 with \"32\" \"V\" \"\"\"abc\"\" 2\"", ""},
      {"set A \"7\"\nset V expr A 5 * 1 -", "34"},
      {"set V expr \"Program Files\" \"Files\" find", "9"},
      {"set V \"x\"\nset V append expr \"y\" \"z\" concat", "xyz"},
  };
  for (const Case& c : cases) {
    Outcome o = RunSource(std::string(c.statements) + "\n", {"V"});
    EXPECT_EQ(o.values["V"], c.expected) << c.statements;
  }
  Outcome shortened = RunSource("set V short-path \"" + dir + "\\Long Folder Name\"\n", {"V"});
  EXPECT_STREQ(shortened.values["V"].c_str(), shortForm);
  Outcome lengthened = RunSource("set V long-path \"" + std::string(shortForm) + "\"\n", {"V"});
  EXPECT_EQ(lengthened.values["V"], dir + "\\Long Folder Name");
}

TEST(Utilities, LongValuesAndTheProgressTotal) {
  std::string long300(300, 'x');
  Outcome o = RunSource("set V \"" + long300 + "\"\nset V append \"" + long300 + "\"\nset TARNPROGMAXBAR \"5000\"\n",
                  {"V", "TARNPROGMAXBAR"});
  EXPECT_EQ(o.values["V"], long300 + long300);
  EXPECT_EQ(o.totalSize, 5000u);
  EXPECT_EQ(o.values["TARNPROGMAXBAR"], "5000");
}

TEST(Utilities, TheAnswerFileOverridesTheScriptsValue) {
  std::string dir = test::MakeTempDirectory("answers");
  std::string answers = dir + "\\answers.txt";
  WriteWholeFile(answers, "; written by an administrator\r\n  INSTALLDIR = %PLACE%\\Tools  \r\nOTHER=1\r\n");
  std::string body =
      "set PLACE \"D:\\Apps\"\n"
      "set INSTALLDIR from-answer-file \"C:\\Default\"\n"
      "set MISSING from-answer-file \"kept\"\n";
  Outcome o = RunSource(body, {"INSTALLDIR", "MISSING"}, "/M=" + answers);
  EXPECT_EQ(o.values["INSTALLDIR"], " D:\\Apps\\Tools");  // the blank after "=" is part of the value
  EXPECT_EQ(o.values["MISSING"], "kept");
  Outcome without = RunSource(body, {"INSTALLDIR"});
  EXPECT_EQ(without.values["INSTALLDIR"], "C:\\Default");
}

TEST(Utilities, SplitIntoTwoVariables) {
  Outcome o = RunSource(
      "split \"C:\\DIR\\FILE.TXT\" at \"\\\" into L1 R1 last\n"
      "split \"C:\\DIR\\FILE.TXT\" at \"\\\" into L2 R2\n"
      "split \"C:\\DIR\\FILE.TXT\" after 3 into L3 R3\n"
      "split \"Setup.EXE\" at \".exe\" into L4 - ignore-case\n"
      "split \"a = b\" at \"=\" into L5 R5 trim\n",
      {"L1", "R1", "L2", "R2", "L3", "R3", "L4", "L5", "R5"});
  EXPECT_EQ(o.values["L1"], "C:\\DIR");
  EXPECT_EQ(o.values["R1"], "FILE.TXT");
  EXPECT_EQ(o.values["L2"], "C:");
  EXPECT_EQ(o.values["R2"], "DIR\\FILE.TXT");
  EXPECT_EQ(o.values["L3"], "C:\\");
  EXPECT_EQ(o.values["R3"], "DIR\\FILE.TXT");
  EXPECT_EQ(o.values["L4"], "Setup");
  EXPECT_EQ(o.values["L5"], "a");
  EXPECT_EQ(o.values["R5"], "b");
}

TEST(Utilities, BytesOfAFileAtAnOffset) {
  std::string dir = test::MakeTempDirectory("bytes");
  std::string file = dir + "\\data.bin";
  WriteWholeFile(file, std::string(100, '.') + "ab   ");  // 105 bytes
  Outcome o = RunSource(
      "read-bytes TAIL from \"" + file + "\" at 100 length 10\n"
      "set NEW \"XYZ\"\n"
      "write-bytes NEW to \"" + file + "\" at 10\n"
      "write-bytes NEW to \"" + file + "\" at 105 length 2 with-zero\n",
      {"TAIL"});
  EXPECT_EQ(o.values["TAIL"], "ab");  // the 5 bytes that exist, trailing blanks removed
  std::string expected = std::string(10, '.') + "XYZ" + std::string(87, '.') + "ab   " + "XY" + std::string(1, '\0');
  EXPECT_EQ(ReadWholeFile(file), expected);

  // A test run reads but does not write; a missing file is reported and the run goes on.
  WriteWholeFile(file, "0123456789");
  Outcome test = RunSource("set NEW \"!!\"\nwrite-bytes NEW to \"" + file + "\" at 0\nread-bytes R from \"" + file +
                         "\" at 8 length 5\n",
                     {"R"}, "/T");
  EXPECT_EQ(ReadWholeFile(file), "0123456789");
  EXPECT_EQ(test.values["R"], "89");
  Outcome missing = RunSource("read-bytes R from \"" + dir + "\\none.bin\" at 0 length 4\nset AFTER \"reached\"\n",
                        {"AFTER"});
  EXPECT_EQ(missing.values["AFTER"], "reached");
}

TEST(Utilities, ForEachLineReadsAndRewrites) {
  std::string dir = test::MakeTempDirectory("lines");
  std::string crlf = dir + "\\crlf.txt", lf = dir + "\\lf.txt";
  WriteWholeFile(crlf, "one\r\ntwo\r\nthree");
  WriteWholeFile(lf, "alpha\nbeta\n");
  Outcome read = RunSource(
      "set ALL \"\"\n"
      "for-each-line LINE in \"" + crlf + "\"\n"
      "set ALL append expr LINE \"|\" concat\n"
      "end\n"
      "for-each-line LINE in \"" + lf + "\"\n"
      "set ALL append expr LINE \"/\" concat\n"
      "end\n",
      {"ALL"});
  EXPECT_EQ(read.values["ALL"], "one|two|three|alpha/beta/");
  EXPECT_EQ(ReadWholeFile(crlf), "one\r\ntwo\r\nthree");  // read only: untouched

  // Rewritten in upper case, the old file kept as a numbered copy (twice: .001, .002).
  std::string rewrite = "for-each-line LINE in \"" + crlf + "\" rewrite keep-backup\nset LINE upper \"%LINE%\"\nend\n";
  EXPECT_EQ(RunSource(rewrite, {}).returnValue, 0);
  EXPECT_EQ(ReadWholeFile(crlf), "ONE\r\nTWO\r\nTHREE\r\n");
  EXPECT_EQ(ReadWholeFile(dir + "\\crlf.001"), "one\r\ntwo\r\nthree");
  EXPECT_EQ(RunSource(rewrite, {}).returnValue, 0);
  EXPECT_EQ(ReadWholeFile(dir + "\\crlf.002"), "ONE\r\nTWO\r\nTHREE\r\n");

  // Without a backup the copy replaces the file in one step; no temporary file is left.
  EXPECT_EQ(RunSource("for-each-line L in \"" + lf + "\" rewrite\nset L append \"!\"\nend\n", {}).returnValue, 0);
  EXPECT_EQ(ReadWholeFile(lf), "alpha!\r\nbeta!\r\n");
  WIN32_FIND_DATAA found;
  HANDLE h = FindFirstFileA((dir + "\\~ZEH*.TMP").c_str(), &found);
  EXPECT_EQ(h, INVALID_HANDLE_VALUE) << found.cFileName;
  if (h != INVALID_HANDLE_VALUE) FindClose(h);
}

TEST(Utilities, ARewriteThatCannotBeCommittedLeavesTheFile) {
  std::string dir = test::MakeTempDirectory("commit");
  std::string file = dir + "\\held.txt";
  WriteWholeFile(file, "keep\r\nme\r\n");
  // The file is held open for reading by someone else, without delete sharing: it can
  // be read, but not replaced.
  HANDLE held = CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  Outcome o = RunSource("for-each-line L in \"" + file + "\" rewrite\nset L \"lost\"\nend\nset AFTER \"reached\"\n",
                  {"AFTER"});
  CloseHandle(held);
  EXPECT_EQ(ReadWholeFile(file), "keep\r\nme\r\n");
  EXPECT_EQ(o.returnValue, 1);  // the run ends as failed
  EXPECT_EQ(o.values["AFTER"], "");
  WIN32_FIND_DATAA found;
  HANDLE h = FindFirstFileA((dir + "\\~ZEH*.TMP").c_str(), &found);
  EXPECT_EQ(h, INVALID_HANDLE_VALUE);
  if (h != INVALID_HANDLE_VALUE) FindClose(h);
}

TEST(Utilities, ALoopLeftEarlyLeavesNoTemporaryFile) {
  std::string dir = test::MakeTempDirectory("early");
  std::string file = dir + "\\data.txt";
  WriteWholeFile(file, "a\r\nb\r\nc\r\n");
  // The exit inside the block ends the run during the loop: the file stays as it was.
  RunSource("for-each-line L in \"" + file + "\" rewrite\nexit\nend\n", {});
  EXPECT_EQ(ReadWholeFile(file), "a\r\nb\r\nc\r\n");
  WIN32_FIND_DATAA found;
  HANDLE h = FindFirstFileA((dir + "\\~ZEH*.TMP").c_str(), &found);
  EXPECT_EQ(h, INVALID_HANDLE_VALUE);
  if (h != INVALID_HANDLE_VALUE) FindClose(h);
}

// The pictures' folder as a full path: a file dialog changes the current folder.
std::string g_artifacts;

// Drives the file dialog with `caption` from a thread of the test: saves a picture of it
// (artifacts/choose_file_N.png), types `name` into the file-name box and presses OK, or
// presses Cancel when `name` is null.
std::thread AnswerFileDialog(const char* caption, const char* name) {
  return std::thread([caption, name] {
    HWND dialog = nullptr;
    for (int i = 0; i < 1000 && dialog == nullptr; ++i) {
      dialog = FindWindowA("#32770", caption);
      if (dialog == nullptr) Sleep(20);
    }
    if (dialog == nullptr) return;
    HWND fileName = nullptr;  // the explorer-style dialog's file-name box, edit or combo
    for (int i = 0; i < 500 && fileName == nullptr; ++i) {
      fileName = GetDlgItem(dialog, 0x47c);
      if (fileName == nullptr) fileName = GetDlgItem(dialog, 0x480);
      if (fileName == nullptr) Sleep(20);
    }
    test::PaintNow(dialog);
    Sleep(300);  // the folder view fills itself after the dialog first paints
    RECT area;
    GetWindowRect(dialog, &area);
    static int picture = 0;
    EXPECT_TRUE(
        test::WritePng(g_artifacts + "\\choose_file_" + std::to_string(++picture) + ".png", test::ReadScreen(area)));
    if (name != nullptr && fileName != nullptr) SendMessageA(fileName, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(name));
    PostMessageA(dialog, WM_COMMAND, name != nullptr ? IDOK : IDCANCEL, 0);
    // A dialog that stays (the dialog refused the name) is cancelled, so that the test
    // fails on its value instead of waiting for ever.
    for (int i = 0; i < 500 && IsWindow(dialog); ++i) Sleep(20);
    if (!IsWindow(dialog)) return;
    ADD_FAILURE() << "the dialog \"" << caption << "\" did not accept \"" << (name ? name : "") << "\"";
    for (HWND box = FindWindowA("#32770", nullptr); box != nullptr && box != dialog;
         box = FindWindowA("#32770", nullptr)) {
      PostMessageA(box, WM_COMMAND, IDOK, 0);  // the dialog's own message box first
      Sleep(200);
    }
    for (int i = 0; i < 500 && IsWindow(dialog); ++i) {
      PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
      Sleep(20);
    }
  });
}

TEST(Utilities, ChooseFileOpenSaveSeveralAndCancel) {
  test::ScreenTurn turn;  // the dialogs are pictured: no window of a parallel test on top
  const char* artifacts = std::getenv("TARN_ARTIFACTS");
  CreateDirectoryA(artifacts ? artifacts : "artifacts", nullptr);
  char full[MAX_PATH];
  GetFullPathNameA(artifacts ? artifacts : "artifacts", sizeof full, full, nullptr);
  g_artifacts = full;
  std::string dir = test::MakeTempDirectory("choose");
  WriteWholeFile(dir + "\\A.TXT", "a");
  WriteWholeFile(dir + "\\B.TXT", "b");
  std::string start = "set F \"" + dir + "\\start.txt\"\n";

  std::thread open = AnswerFileDialog("Pick one", "A.TXT");
  Outcome o = RunSource(start + "choose-file F must-exist title \"Pick one\" filter \"Text files;*.txt\"\n", {"F"});
  open.join();
  EXPECT_EQ(o.values["F"], dir + "\\A.TXT");

  std::thread save = AnswerFileDialog("Save as", "new");
  o = RunSource(start + "choose-file F save extension \"log\" title \"Save as\"\n", {"F"});
  save.join();
  EXPECT_EQ(o.values["F"], dir + "\\new.log");

  std::thread several = AnswerFileDialog("Pick some", "\"A.TXT\" \"B.TXT\"");
  o = RunSource(start + "choose-file F multiple title \"Pick some\"\n", {"F"});
  several.join();
  EXPECT_EQ(o.values["F"], dir + ",A.TXT,B.TXT");

  std::thread cancel = AnswerFileDialog("Pick none", nullptr);
  o = RunSource(start + "choose-file F title \"Pick none\"\n", {"F"});
  cancel.join();
  EXPECT_EQ(o.values["F"], dir + "\\start.txt");
}

TEST(Utilities, WizardLoopChoosesPagesForwardAndBackward) {
  // Pages P1, P2 (passed over while SKIP is 1) and P3.
  std::string call = "engine f31 with \"0\" \"DIR\" \"PAGE\" \"0\" \"0\" \"0\" \"0\" \"0\" \"0\" \"P1\" \"P2\tSKIP\t1\t0\" \"P3\"\n";
  std::string body =
      "set SKIP \"1\"\nset DIR \"N\"\n"
      "call " + call + "set A \"%PAGE%\"\n"
      "call " + call + "set B \"%PAGE%\"\n"
      "set DIR \"B\"\n"
      "call " + call + "set C \"%PAGE%\"\n"
      "if call " + call + "set FIRST \"stays\"\nend\nset D \"%PAGE%\"\n"
      "set DIR \"N\"\nset SKIP \"0\"\n"
      "call " + call + "set E \"%PAGE%\"\n"
      "set PAGE \"P3\"\n"
      "if call " + call + "set ENDED \"no\"\nend\nset F \"%PAGE%\"\n";
  Outcome o = RunSource(body, {"A", "B", "C", "D", "FIRST", "E", "ENDED", "F"}, "", 0);
  EXPECT_EQ(o.values["A"], "P1");
  EXPECT_EQ(o.values["B"], "P3");  // P2 passed over
  EXPECT_EQ(o.values["C"], "P1");
  EXPECT_EQ(o.values["FIRST"], "stays");  // backward from the first page: 1, nothing changes
  EXPECT_EQ(o.values["D"], "P1");
  EXPECT_EQ(o.values["E"], "P2");  // the condition no longer holds
  EXPECT_EQ(o.values["ENDED"], "");  // forward from the last page ends the wizard with 0
  EXPECT_EQ(o.values["F"], "");

  // A silent run has no wizard: nothing changes.
  Outcome silent = RunSource("set DIR \"N\"\nset SKIP \"1\"\ncall " + call + "set A \"%PAGE%\"\n", {"A"});
  EXPECT_EQ(silent.values["A"], "");
}

}  // namespace
}  // namespace tarn
