// The interpreter through TarnMain: small compiled scripts whose landmark records show
// which branches, loops and sections ran.
#include <gtest/gtest.h>
#include <windows.h>
#undef MessageBox  // the script writer's record helper, not the Windows macro

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "builder/script_writer.h"
#include "engine/entry/run_state.h"
#include "engine/script/condition.h"
#include "engine/script/script_format.h"
#include "engine/script/variables.h"
#include "tests/support/test_host.h"

extern "C" int __stdcall TarnMain(tarn::HostRecord*, const char*, int32_t*, char*, char*);

namespace tarn {
namespace {

// Short names for the two loop flags that are combined with an operator in a condition byte.
constexpr uint8_t kLoop = kConditionLoop;
constexpr uint8_t kTestAtEnd = kConditionTestAtEnd;

ScriptHeaderFields Header() {
  ScriptHeaderFields h;
  LanguageTexts l = test::EnglishTexts("Interpreter Test");
  h.languages.push_back(l);
  return h;
}

// What one run did: the landmarks it passed, every opcode it executed, and how it ended.
struct Trace {
  std::vector<std::string> marks;
  std::vector<int> opcodes;
  int returnValue = -1;
  std::string errorText;
  std::vector<uint8_t> scriptAtEnd;  // the script bytes as the run left them
  int screenRefreshes = 0;
};
// The hooks are plain functions with no state of their own, so they record into this global.
// RunScript resets it before each run.
Trace g_trace;

// Landmarks act too: "+NAME" adds 1 to variable NAME (a step that changes a variable),
// "cancel" cancels the run as the user's cancel button does.
void OnRecord(const uint8_t* record) {
  // Every record's opcode is logged before filtering, so the trace also shows steps that are not
  // landmarks.
  g_trace.opcodes.push_back(*record);
  // Only OP_SKIPPED_TEXTS records are landmarks. FillerRunsPassInOneGo shows each Marker arriving
  // as one of these.
  if (*record != OP_SKIPPED_TEXTS) return;
  // The label is read as a zero-terminated string starting two bytes into the record.
  std::string label = reinterpret_cast<const char*>(record + 2);
  g_trace.marks.push_back(label);
  if (label[0] == '+') {
    char value[256];
    GetVariable(*g_run.variables, label.c_str() + 1, value, sizeof value);
    // The variable is read, converted with atoi and written back plus one, so "2" becomes "3".
    // This gives a loop body a way to change its own condition.
    SetVariable(*g_run.variables, label.c_str() + 1, std::to_string(std::atoi(value) + 1).c_str());
  } else if (label == "cancel") {
    // Cancelling through the host's state mirrors the user's cancel button, so the run takes its
    // abort path.
    g_run.host->cancelState = kCancelUser;
  }
}

// The run's state is copied here, at the last point before release, because the test reads it
// after TarnMain has returned.
void BeforeRelease() {
  g_trace.errorText = g_run.errorText;
  g_trace.scriptAtEnd.assign(g_run.script, g_run.script + g_run.scriptLength);
  g_trace.screenRefreshes = g_run.screenRefreshes;
}

using Build = std::function<void(ScriptWriter&, test::Installation&)>;

// Runs are silent unless the caller says otherwise. The build callback can also set Installation
// fields such as section offsets.
Trace RunScript(const Build& build, const std::string& commandLine = "", uint32_t silent = 1) {
  ScriptWriter w(Header());
  test::Installation installation;
  installation.commandLine = commandLine;
  installation.silent = silent;
  build(w, installation);
  installation.script = w.bytes();
  // The trace is reset before the hooks are installed, so marks from an earlier run cannot leak
  // into this one.
  g_trace = Trace{};
  g_run.hooks.onRecord = &OnRecord;
  g_run.hooks.beforeRelease = &BeforeRelease;
  g_trace.returnValue = test::RunInstallation(installation, &TarnMain).returnValue;
  return g_trace;
}

using Marks = std::vector<std::string>;

struct FlowCase {
  const char* what;
  const char* commandLine;  // %CMDLINE% is the variable the conditions test
  Build build;
  Marks marks;
};

// Every flow case expects a normal end: return value 0 and no error text, in addition to its own
// marks.
void Check(const FlowCase& c) {
  Trace t = RunScript(c.build, c.commandLine);
  EXPECT_EQ(t.marks, c.marks) << c.what;
  EXPECT_EQ(t.returnValue, 0) << c.what;
  EXPECT_EQ(t.errorText, "") << c.what;
}

TEST(Interpreter, ConditionsAndBranches) {
  const FlowCase cases[] = {
      {"operator 4 ignores case, operator 0 does not", "Yes",
       [](ScriptWriter& w, test::Installation&) {
         // With a command line of "Yes", only the case-insensitive comparison with "yes" is
         // expected to be true.
         w.If(4, "CMDLINE", "yes"), w.Marker("4"), w.End();
         w.If(0, "CMDLINE", "yes"), w.Marker("0"), w.End();
         w.Marker("after");
       },
       {"4", "after"}},
      {"IF false, ELSE IF true, ELSE", "b",
       [](ScriptWriter& w, test::Installation&) {
         w.If(0, "CMDLINE", "a"), w.Marker("if");
         w.ElseIf(0, "CMDLINE", "b"), w.Marker("elseif");
         w.Else(), w.Marker("else");
         w.End(), w.Marker("after");
       },
       {"elseif", "after"}},
      {"IF true with ELSE IF and ELSE", "a",
       [](ScriptWriter& w, test::Installation&) {
         w.If(0, "CMDLINE", "a"), w.Marker("if");
         w.ElseIf(0, "CMDLINE", "a"), w.Marker("elseif");
         w.Else(), w.Marker("else");
         w.End(), w.Marker("after");
       },
       {"if", "after"}},
      {"every condition false: the ELSE runs", "z",
       [](ScriptWriter& w, test::Installation&) {
         w.If(0, "CMDLINE", "a"), w.Marker("if");
         w.ElseIf(0, "CMDLINE", "b"), w.Marker("elseif b");
         w.ElseIf(0, "CMDLINE", "c"), w.Marker("elseif c");
         w.Else(), w.Marker("else");
         w.End(), w.Marker("after");
       },
       {"else", "after"}},
      {"the second ELSE IF of a chain", "c",
       [](ScriptWriter& w, test::Installation&) {
         w.If(0, "CMDLINE", "a"), w.Marker("if");
         w.ElseIf(0, "CMDLINE", "b"), w.Marker("elseif b");
         w.ElseIf(0, "CMDLINE", "c"), w.Marker("elseif c");
         w.ElseIf(1, "CMDLINE", "x"), w.Marker("elseif not x");
         w.End(), w.Marker("after");
       },
       {"elseif c", "after"}},
      {"a nested IF in a skipped block", "",
       [](ScriptWriter& w, test::Installation&) {
         w.If(0, "CMDLINE", "x"), w.Marker("outer");
         // The inner IF would be true, but it lies in a skipped block. Skipping must pass over its
         // own ELSE and END to reach the outer ELSE.
         w.If(0, "CMDLINE", ""), w.Marker("inner"), w.Else(), w.Marker("inner else"), w.End();
         w.Marker("outer tail");
         w.Else(), w.Marker("else");
         w.End(), w.Marker("after");
       },
       {"else", "after"}},
      {"a nested block in a skipped ELSE", "",
       [](ScriptWriter& w, test::Installation&) {
         w.If(0, "CMDLINE", ""), w.Marker("if");
         // The nested IF inside the skipped ELSE must be skipped as a unit, so the outer END is
         // matched correctly.
         w.Else(), w.If(0, "CMDLINE", ""), w.Marker("inner"), w.End(), w.Marker("else tail");
         w.End(), w.Marker("after");
       },
       {"if", "after"}},
      {"versions: 2.10 > 2.9, 3.1 < 3.1.1, dates by year", "2.10",
       [](ScriptWriter& w, test::Installation&) {
         w.If(6, "CMDLINE", "2.9"), w.Marker("2.10 > 2.9"), w.End();
         w.If(8, "CMDLINE", "2.10.1"), w.Marker("2.10 < 2.10.1"), w.End();
         // The "wrong" marker is never expected to appear, whatever the comparison with "1.0b" is.
         w.If(9, "CMDLINE", "1.0b"), w.Marker("wrong"), w.End();
       },
       {"2.10 > 2.9", "2.10 < 2.10.1"}},
      {"dates: 12/31/99 is less than 01/01/00", "12/31/99",
       [](ScriptWriter& w, test::Installation&) {
         // Two-digit years are expected to order 12/31/99 before 01/01/00.
         w.If(8, "CMDLINE", "01/01/00"), w.Marker("before 2000"), w.End();
         w.If(7, "CMDLINE", "01/01/99"), w.Marker("not before 1999"), w.End();
       },
       {"before 2000", "not before 1999"}},
      {"operators 10, 11 and 12 with empty texts", "",
       [](ScriptWriter& w, test::Installation&) {
         // Of the three operators tested against an empty command line, only the third is expected
         // to be true.
         w.If(10, "CMDLINE", ""), w.Marker("10"), w.End();
         w.If(11, "CMDLINE", "abc"), w.Marker("11"), w.End();
         w.If(12, "CMDLINE", "0"), w.Marker("12"), w.End();
       },
       {"12"}},
      {"operator 13 evaluates its expanded text", "",
       [](ScriptWriter& w, test::Installation&) {
         w.If(13, "", "\"%LANG%\" \x80 7 \xA2"), w.Marker("length of English is 7"), w.End();
         // A text that yields no single result is expected to count as false.
         w.If(13, "", "1 2"), w.Marker("no result is false"), w.End();
       },
       {"length of English is 7"}},
      {"a message box block in a silent run takes its first answer", "",
       [](ScriptWriter& w, test::Installation&) {
         // The first message box is written as a block with an ELSE and an END; the second stands
         // alone. In a silent run the first is expected to take its first branch.
         w.MessageBox(0x01, {{"caption", "question"}}), w.Marker("yes"), w.Else(), w.Marker("no"), w.End();
         w.MessageBox(0x00, {{"caption", "notice"}}), w.Marker("after");
       },
       {"yes", "after"}},
      {"an exit step ends the script", "",
       [](ScriptWriter& w, test::Installation&) { w.Marker("a"), w.Exit(), w.Marker("b"); },
       {"a"}},
      {"the end marker reached while skipping ends the run normally", "",
       [](ScriptWriter& w, test::Installation&) { w.Marker("a"), w.If(0, "CMDLINE", "x"), w.Marker("b"); },
       {"a"}},
  };
  for (const FlowCase& c : cases) Check(c);
}

TEST(Interpreter, LoopsTestEveryPass) {
  const FlowCase cases[] = {
      {"a WHILE whose body changes its variable", "",
       [](ScriptWriter& w, test::Installation&) {
         // End(true) closes a loop rather than an IF. The condition is tested again before each
         // pass, so the body runs three times.
         w.If(kLoop | 13, "", "N 3 \xA4"), w.Marker("+N"), w.End(true);
         w.Marker("after");
       },
       {"+N", "+N", "+N", "after"}},
      {"a WHILE that is false at once", "",
       [](ScriptWriter& w, test::Installation&) {
         w.If(kLoop | 0, "CMDLINE", "x"), w.Marker("body"), w.End(true);
         w.Marker("after");
       },
       {"after"}},
      {"a test-at-end loop runs once although false, and again on the next entry", "",
       [](ScriptWriter& w, test::Installation&) {
         w.If(kLoop | 13, "", "M 2 \xA4"), w.Marker("+M");
         // A test-at-end loop is entered once although its condition is false. The outer loop
         // enters it twice, giving one body mark per entry.
         w.If(kLoop | kTestAtEnd | 0, "CMDLINE", "x"), w.Marker("body"), w.End(true);
         w.End(true), w.Marker("after");
       },
       {"+M", "body", "+M", "body", "after"}},
      {"a test-at-end loop that is true repeats", "",
       [](ScriptWriter& w, test::Installation&) {
         w.If(kLoop | kTestAtEnd | 13, "", "K 3 \xA4"), w.Marker("+K"), w.End(true);
         w.Marker("after");
       },
       {"+K", "+K", "+K", "after"}},
      {"32 nested loops fit on the loop stack", "",
       [](ScriptWriter& w, test::Installation&) {
         // Thirty-two nested loops are expected to fit. BrokenScriptsEndWithMessage7 shows that 33
         // fail.
         for (int i = 0; i < 32; ++i) w.If(kLoop | kTestAtEnd | 0, "CMDLINE", "x");
         w.Marker("innermost");
         for (int i = 0; i < 32; ++i) w.End(true);
         w.Marker("after");
       },
       {"innermost", "after"}},
  };
  for (const FlowCase& c : cases) Check(c);
}

// Each pass of a loop hands control back at its END; the screen still follows at the
// display's pace (one refresh per 16 ms at most, and one at the end), not once a pass.
TEST(Interpreter, ALongLoopRefreshesTheScreenAtTheDisplaysPace) {
  constexpr int kPasses = 3000;
  // Both silent and visible runs are held to the same refresh bound.
  for (uint32_t silent : {1u, 0u}) {
    DWORD start = GetTickCount();
    Trace t = RunScript(
        [](ScriptWriter& w, test::Installation&) {
          w.If(kLoop | 13, "", "N " + std::to_string(kPasses) + " \xA4"), w.Marker("+N"), w.End(true);
        },
        "", silent);
    DWORD elapsed = GetTickCount() - start;
    EXPECT_EQ(t.marks.size(), static_cast<size_t>(kPasses)) << silent;
    // The bound is elapsed time divided by 16 plus slack: a run taking 480 ms may refresh at most
    // 33 times.
    EXPECT_LE(t.screenRefreshes, static_cast<int>(elapsed / 16 + 3)) << "silent " << silent << ", " << elapsed << " ms";
    EXPECT_GE(t.screenRefreshes, 1) << "the last records never reached the screen";
  }
}

TEST(Interpreter, TestAtEndLoopLeavesItsConditionByteAsFound) {
  size_t loop = 0;
  Trace t = RunScript([&](ScriptWriter& w, test::Installation&) {
    // If returns the record's offset, so the byte at loop + 1 is the condition byte. With operator
    // 0 it should read back as exactly the two flags written.
    loop = w.If(kLoop | kTestAtEnd | 0, "CMDLINE", "x");
    w.Marker("body"), w.End(true);
  });
  ASSERT_GT(t.scriptAtEnd.size(), loop + 1);
  EXPECT_EQ(t.scriptAtEnd[loop + 1], kLoop | kTestAtEnd);
}

TEST(Interpreter, FillerRunsPassInOneGo) {
  Trace t = RunScript([](ScriptWriter& w, test::Installation&) {
    for (int i = 0; i < 5; ++i) w.Filler();
    w.Marker("after fillers");
    w.Filler();
    w.Marker("after one");
  });
  EXPECT_EQ(t.marks, (Marks{"after fillers", "after one"}));
  // The five consecutive fillers reach the record hook as one OP_FILLER, so a run of them is
  // passed in a single step.
  EXPECT_EQ(t.opcodes, (std::vector<int>{OP_FILLER, OP_SKIPPED_TEXTS, OP_FILLER, OP_SKIPPED_TEXTS}));
  EXPECT_EQ(t.returnValue, 0);
}

TEST(Interpreter, ExitAndAbortSectionsRunOnce) {
  struct SectionCase {
    const char* what;
    std::vector<const char*> main;  // landmarks; "invalid" is opcode 14
    std::vector<const char*> exitSection;
    std::vector<const char*> abortSection;
    Marks marks;
    int returnValue;
  } cases[] = {
      {"exit section after a normal end", {"main"}, {"exit"}, {"abort"}, {"main", "exit"}, 0},
      {"abort section after a cancel", {"main", "cancel", "not reached"}, {"exit"}, {"abort"},
       {"main", "cancel", "abort"}, 1},
      {"abort section after an invalid record", {"main", "invalid"}, {"exit"}, {"abort"}, {"main", "abort"}, 1},
      {"an aborted exit section runs no abort section", {"main"}, {"exit", "cancel"}, {"abort"},
       {"main", "exit", "cancel"}, 1},
      {"an abort section that aborts runs once", {"main", "cancel"}, {"exit"}, {"abort", "cancel"},
       {"main", "cancel", "abort", "cancel"}, 1},
  };
  for (const SectionCase& c : cases) {
    auto emit = [](ScriptWriter& w, const std::vector<const char*>& marks) {
      // The offset of a section's first record is what the Installation takes as that section's
      // start.
      size_t first = w.offset();
      for (const char* m : marks) {
        if (std::string(m) == "invalid") {
          w.AppendRaw({14});
        } else {
          w.Marker(m);
        }
      }
      // Each section ends with its own exit step, so main, exit and abort never run into each
      // other.
      w.Exit();
      return first;
    };
    Trace t = RunScript([&](ScriptWriter& w, test::Installation& i) {
      emit(w, c.main);
      // Main comes first in the bytes; the two sections are reached only through these offsets.
      i.exitSectionOffset = static_cast<uint32_t>(emit(w, c.exitSection));
      i.abortSectionOffset = static_cast<uint32_t>(emit(w, c.abortSection));
    });
    EXPECT_EQ(t.marks, c.marks) << c.what;
    EXPECT_EQ(t.returnValue, c.returnValue) << c.what;
  }
}

TEST(Interpreter, BrokenScriptsEndWithMessage7) {
  const struct {
    const char* what;
    Build build;
    Marks marks;
  } cases[] = {
      {"an invalid opcode in sequence",
       [](ScriptWriter& w, test::Installation&) { w.Marker("a"), w.AppendRaw({33}), w.Marker("b"); }, {"a"}},
      {"an invalid opcode inside a skipped block",
       [](ScriptWriter& w, test::Installation&) {
         // The invalid opcode lies in a skipped block but is still expected to fail the run, so
         // "after" is never reached.
         w.If(0, "CMDLINE", "x"), w.AppendRaw({1}), w.End(), w.Marker("after");
       },
       {}},
      {"a loop END with no loop open",
       [](ScriptWriter& w, test::Installation&) { w.Marker("a"), w.End(true), w.Marker("b"); }, {"a"}},
      {"33 nested loops",
       [](ScriptWriter& w, test::Installation&) {
         // One loop more than fits fails the run before the innermost marker runs.
         for (int i = 0; i < 33; ++i) w.If(kLoop | kTestAtEnd | 0, "CMDLINE", "x");
         w.Marker("innermost");
         for (int i = 0; i < 33; ++i) w.End(true);
       },
       {}},
      {"a record running past the end while skipping",
       [](ScriptWriter& w, test::Installation&) {
         // The record is cut off at the end of the script while it is being skipped. It must fail
         // rather than be read past the end.
         w.If(0, "CMDLINE", "x"), w.AppendRaw({OP_CREATE_DIRECTORY, 'a'});
       },
       {}},
  };
  for (const auto& c : cases) {
    Trace t = RunScript(c.build);
    EXPECT_EQ(t.marks, c.marks) << c.what;
    EXPECT_EQ(t.returnValue, 1) << c.what;
    EXPECT_EQ(t.errorText, "message 7") << c.what;
  }
}

TEST(Interpreter, ControllerServiceNameWaitsAtTheFirstRecordUntilCancelled) {
  struct Canceller {
    // Cancels 700 ms after the run has come to wait at its stop point; a loaded machine
    // may take longer than that to start the run at all.
    static DWORD WINAPI After700ms(void*) {
      // The thread waits up to 6000 × 10 ms for the run to report that it is paused at its stop
      // point, then waits 700 ms more before cancelling.
      for (int i = 0; i < 6000 && !(g_run.host != nullptr && g_run.stops.paused); ++i) Sleep(10);
      Sleep(700);
      if (g_run.host != nullptr) g_run.host->cancelState = kCancelUser;
      return 0;
    }
  };
  // The thread starts suspended and is resumed inside the build callback, so the 700 ms count
  // begins just before the run starts.
  HANDLE canceller = CreateThread(nullptr, 0, &Canceller::After700ms, nullptr, CREATE_SUSPENDED, nullptr);
  DWORD started = 0;
  Trace t = RunScript(
      [&](ScriptWriter& w, test::Installation&) {
        w.Marker("first");
        w.Marker("second");
        started = GetTickCount();
        ResumeThread(canceller);
      },
      "/M2=debugger");
  DWORD elapsed = GetTickCount() - started;
  // The test waits for the canceller before closing its handle, so it cannot touch g_run after
  // this test has moved on.
  WaitForSingleObject(canceller, INFINITE);
  CloseHandle(canceller);
  // The run is expected to stop before its first record, so no landmark appears and cancelling
  // ends the run with 1.
  EXPECT_EQ(t.marks, Marks{});
  EXPECT_EQ(t.returnValue, 1);
  // The lower limit is 600 rather than 700 to allow for the coarse resolution of GetTickCount.
  EXPECT_GE(elapsed, 600u);
}

}  // namespace
}  // namespace tarn
