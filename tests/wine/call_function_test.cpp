// The call-function step through whole runs: scripts call the fixture library (by its
// path, which hands it the extended block, or by its bare name, which hands it the
// engine's block) and functions that this test program exports as the engine's own.
#include <gtest/gtest.h>
#include <windows.h>
#undef MessageBox  // the script writer's record helper, not the Windows macro

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "builder/script_writer.h"
#include "engine/actions/action_params.h"
#include "engine/actions/call_record.h"
#include "engine/actions/param_fields.h"
#include "engine/entry/run_state.h"
#include "engine/script/script_format.h"
#include "engine/script/condition.h"
#include "engine/script/script_header.h"
#include "engine/script/variables.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/test_host.h"
#include "tests/wine/end_runs.h"

// Stand-ins for engine action functions: the engine is linked into this program, so its
// own exports are this program's. One adds a variable the way a library does.
extern "C" __declspec(dllexport) int __stdcall TestAddVariable(tarn::ActionParams* params) {
  char* name = params->names + params->variableCount * params->nameSize;
  std::strcpy(name, "%ENGINEADDED%");
  std::strcpy(params->values + params->variableCount * params->valueSize, "yes");
  ++params->variableCount;
  return 0;
}
// Returns the number in its parameter text.
extern "C" __declspec(dllexport) int __stdcall TestReturn(tarn::ActionParams* params) {
  return tarn::ParamNumber(params->params);
}

namespace tarn {
namespace {

using test::FixturePath;
using test::ReadWholeFile;

constexpr uint8_t kIf = kCallIf;
constexpr uint8_t kWhile = kCallWhile;

// What one run did: the landmarks it passed, how it ended, and the run as it was just
// before the end released it.
struct Trace {
  std::vector<std::string> marks;
  int returnValue = -1;
  std::string errorText;
  uint16_t countAtMark = 0;  // the variable count when the landmark "count" was reached
  std::function<void()> atEnd;
};
Trace g_trace;

// Landmarks act too: "+NAME" adds 1 to variable NAME, "0NAME" sets it to 0, "=NAME value"
// sets it to the value, expanded (and is not kept among the marks).
void OnRecord(const uint8_t* record) {
  if (*record != OP_SKIPPED_TEXTS) return;
  std::string label = reinterpret_cast<const char*>(record + 2);
  if (label[0] == '=') {
    size_t blank = label.find(' ');
    char value[256];
    ExpandText(*g_run.variables, value, label.substr(blank + 1).c_str(), sizeof value);
    SetVariable(*g_run.variables, label.substr(1, blank - 1).c_str(), value);
    return;
  }
  g_trace.marks.push_back(label);
  if (label == "count") g_trace.countAtMark = g_run.variables->count;
  if (label[0] == '+' || label[0] == '0') {
    char value[256];
    GetVariable(*g_run.variables, label.c_str() + 1, value, sizeof value);
    int n = label[0] == '0' ? 0 : std::atoi(value) + 1;
    SetVariable(*g_run.variables, label.c_str() + 1, std::to_string(n).c_str());
  }
}

void BeforeRelease() {
  g_trace.errorText = g_run.errorText;
  if (g_trace.atEnd) g_trace.atEnd();
}

using Build = std::function<void(ScriptWriter&)>;

Trace RunCalls(const Build& build, const std::string& commandLine = "", ScriptHeaderFields h = {}) {
  if (h.languages.empty()) {
    LanguageTexts l = test::EnglishTexts("Call Test");
    l.messages[6] = "Cannot call %s.";
    h.languages.push_back(l);
  }
  ScriptWriter w(h);
  build(w);
  test::Installation installation;
  installation.script = w.bytes();
  installation.commandLine = commandLine;
  std::function<void()> atEnd = std::move(g_trace.atEnd);
  g_trace = Trace{};
  g_trace.atEnd = std::move(atEnd);
  g_run.hooks.onRecord = &OnRecord;
  g_run.hooks.beforeRelease = &BeforeRelease;
  g_trace.returnValue = test::RunInstallation(installation, &TarnMain).returnValue;
  Trace t = std::move(g_trace);
  g_trace = Trace{};
  return t;
}

std::string Fixture() { return FixturePath("call_fixture.dll"); }

using Marks = std::vector<std::string>;

TEST(CallFunction, ModesFollowTheResult) {
  struct Case {
    const char* what;
    uint8_t flags;
    const char* result;
    Marks marks;
    int returnValue;
  } cases[] = {
      {"plain, 0", kCallPlain, "0", {"before", "inside", "after"}, 0},
      {"plain, 7", kCallPlain, "7", {"before", "inside", "after"}, 0},
      {"abort on true, 0 goes on", kCallAbortOnTrue, "0", {"before", "inside", "after"}, 0},
      {"abort on true, 1 aborts", kCallAbortOnTrue, "1", {"before"}, 1},
      {"abort on true, -1 aborts", kCallAbortOnTrue, "-1", {"before"}, 1},
      {"if, 1 runs the block", kIf, "1", {"before", "inside", "after"}, 0},
      {"if, 0 skips the block", kIf, "0", {"before", "after"}, 0},
  };
  for (const Case& c : cases) {
    Trace t = RunCalls([&](ScriptWriter& w) {
      w.Marker("before");
      AddCall(w, c.flags, Fixture(), "ReturnValue", {c.result});
      w.Marker("inside");
      if (c.flags == kIf) w.End();
      w.Marker("after");
    });
    EXPECT_EQ(t.marks, c.marks) << c.what;
    EXPECT_EQ(t.returnValue, c.returnValue) << c.what;
    EXPECT_EQ(t.errorText, "") << c.what;  // mode 1 stops the run without a message of its own
  }
  // A typed call goes on as though its function returned 0; with the engine bit the typed
  // bit is ignored and the engine function is called with its block.
  Trace typed = RunCalls([&](ScriptWriter& w) {
    AddTypedCall(w, kIf, Fixture(), "Greeting", {}, "");
    w.Marker("typed block");
    w.End();
    AddCallRecord(w, kIf | kCallTyped | kCallEngine, "TARN0132.DLL", "TestReturn@4", "", "", {"5"});
    w.Marker("engine block");
    w.End();
  });
  EXPECT_EQ(typed.marks, Marks{"engine block"});
  EXPECT_EQ(typed.returnValue, 0);

  // A skipped block without its end runs into the script's end: the run ends normally.
  Trace t = RunCalls([&](ScriptWriter& w) {
    AddCall(w, kIf, Fixture(), "ReturnValue", {"0"});
    w.Marker("inside");
  });
  EXPECT_EQ(t.marks, Marks{});
  EXPECT_EQ(t.returnValue, 0);
  EXPECT_EQ(t.errorText, "");
}

TEST(CallFunction, LoopsCallBeforeEveryPassOrAfterTheFirst) {
  std::string dir = test::MakeTempDirectory("loop");
  std::string calls = dir + "\\calls.txt";
  // Top-tested: called before each pass, the last call ends it.
  Trace t = RunCalls([&](ScriptWriter& w) {
    AddCall(w, kWhile, Fixture(), "Below", {"%N%", "3", calls});
    w.Marker("+N");
    w.End(true);
    w.Marker("after");
  });
  EXPECT_EQ(t.marks, (Marks{"+N", "+N", "+N", "after"}));
  EXPECT_EQ(ReadWholeFile(calls), "\r\n1\r\n2\r\n3\r\n");  // N is empty before the first pass
  EXPECT_EQ(t.returnValue, 0);

  // Bottom-tested, reached twice by an outer loop: each arrival starts with an uncalled
  // pass, also after the loop has ended once.
  DeleteFileA(calls.c_str());
  std::string outer = dir + "\\outer.txt";
  t = RunCalls([&](ScriptWriter& w) {
    AddCall(w, kWhile, Fixture(), "Below", {"%O%", "2", outer});
    w.Marker("0N");
    AddCall(w, kWhile | kCallTestAtEnd, Fixture(), "Below", {"%N%", "1", calls});
    w.Marker("+N");
    w.End(true);
    w.Marker("+O");
    w.End(true);
  });
  EXPECT_EQ(t.marks, (Marks{"0N", "+N", "+O", "0N", "+N", "+O"}));
  EXPECT_EQ(ReadWholeFile(calls), "1\r\n1\r\n");
  EXPECT_EQ(ReadWholeFile(outer), "\r\n1\r\n2\r\n");
  EXPECT_EQ(t.returnValue, 0);

  // A loop whose block has no end before the script's end ends the run normally.
  t = RunCalls([&](ScriptWriter& w) {
    AddCall(w, kWhile, Fixture(), "ReturnValue", {"0"});
    w.Marker("inside");
  });
  EXPECT_EQ(t.marks, Marks{});
  EXPECT_EQ(t.returnValue, 0);
}

std::string SystemText(DWORD code) {
  char text[512] = {};
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                 MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), text, sizeof text, nullptr);
  return text;
}

TEST(CallFunction, WhatCannotBeFoundStopsTheRunWithMessage6) {
  std::string missing = test::MakeTempDirectory("nolib") + "\\missing.dll";
  std::string longName = test::MakeTempDirectory("nolib") + "\\" + std::string(200, 'x') + ".dll";
  struct Case {
    const char* what;
    std::function<void(ScriptWriter&)> call;
    std::string error;
  } cases[] = {
      {"a missing library", [&](ScriptWriter& w) { AddCall(w, 0, missing, "ReturnValue", {}); },
       "Cannot call " + missing + ". " + SystemText(ERROR_MOD_NOT_FOUND)},
      {"a missing library by bare name", [&](ScriptWriter& w) { AddCall(w, 0, "nosuchlib.dll", "F", {}); },
       "Cannot call nosuchlib.dll. " + SystemText(ERROR_MOD_NOT_FOUND)},
      {"a missing export", [&](ScriptWriter& w) { AddCall(w, kIf, Fixture(), "NoSuchFunction", {}); },
       "Cannot call " + Fixture() + " (NoSuchFunction). " + SystemText(ERROR_PROC_NOT_FOUND)},
      {"a missing engine function", [&](ScriptWriter& w) { AddEngineCall(w, 0, "f99", {}); },
       "Cannot call TARN0132.DLL (f99). " + SystemText(ERROR_PROC_NOT_FOUND)},
      {"a long text is cut to 255", [&](ScriptWriter& w) { AddCall(w, 0, longName, "F", {}); },
       ("Cannot call " + longName + ". " + SystemText(ERROR_MOD_NOT_FOUND)).substr(0, 255)},
  };
  for (const Case& c : cases) {
    Trace t = RunCalls([&](ScriptWriter& w) {
      w.Marker("before");
      c.call(w);
      w.Marker("after");
    });
    EXPECT_EQ(t.marks, Marks{"before"}) << c.what;
    EXPECT_EQ(t.returnValue, 1) << c.what;
    EXPECT_EQ(t.errorText, c.error) << c.what;
  }
}

TEST(CallFunction, VariableCountIsTakenBackFromLibrariesOnly) {
  std::string value, engineValue;
  uint16_t countAtEnd = 0;
  g_trace.atEnd = [&] {
    char out[256];
    GetVariable(*g_run.variables, "ADDED", out, sizeof out);
    value = out;
    GetVariable(*g_run.variables, "ENGINEADDED", out, sizeof out);
    engineValue = out;
    countAtEnd = g_run.variables->count;
  };
  Trace t = RunCalls([&](ScriptWriter& w) {
    AddCall(w, 0, Fixture(), "AddVariable", {"ADDED", "5"});
    AddCall(w, kIf, Fixture(), "Below", {"4", "%ADDED%"});  // the script sees it at once
    w.Marker("seen");
    w.End();
    AddEngineCall(w, 0, "TestAddVariable@4", {});
    w.Marker("count");
    AddCall(w, 0, Fixture(), "SetVariableCount", {"60000"});  // not believed: beyond the store
  });
  EXPECT_EQ(t.marks, (Marks{"seen", "count"}));
  EXPECT_EQ(value, "5");
  EXPECT_EQ(engineValue, "");  // the engine function's count is not taken back
  EXPECT_EQ(countAtEnd, t.countAtMark);
  EXPECT_EQ(t.returnValue, 0);
}

// A block as its layout table gives it: little-endian fields at fixed offsets.
struct Layout {
  std::string bytes;
  explicit Layout(size_t size) : bytes(size, '\0') {}
  Layout& Put(size_t offset, size_t width, uint32_t value) {
    for (size_t i = 0; i < width; ++i) bytes[offset + i] = static_cast<char>(value >> (8 * i));
    return *this;
  }
};

uint32_t Address(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

TEST(CallFunction, BlocksMatchTheirLayoutByteForByte) {
  std::string fixtures = Fixture().substr(0, Fixture().rfind('\\'));
  SetDllDirectoryA(fixtures.c_str());  // the bare name is found there
  for (const char* commandLine : {"", "/T"}) {
    std::string dir = test::MakeTempDirectory("blocks");
    std::string extended = dir + "\\extended.bin", paused = dir + "\\paused.bin", plain = dir + "\\plain.bin";
    ScriptHeaderFields h;
    h.logPath = dir + "\\INSTALL.LOG";
    h.userKeyName = "Tarn.Test";
    h.headerOptions = kOptionLogFileDetails | kOptionNoCancel;
    LanguageTexts l = test::EnglishTexts("Blocks");
    h.languages.push_back(l);
    Layout expectedPlain(56), expectedExtended(72), expectedPaused(72);
    g_trace.atEnd = [&] {
      const VariableStore& v = *g_run.variables;
      uint32_t log = Address(g_run.logFile);
      uint32_t runMode = g_run.options.runMode;
      expectedPlain.Put(0, 2, 56).Put(4, 4, Address(g_run.hostWindow)).Put(8, 2, 525).Put(10, 2, 17).Put(12, 2, 256)
          .Put(14, 2, v.count).Put(16, 4, Address(v.names)).Put(20, 4, Address(v.values)).Put(24, 1, runMode)
          .Put(28, 4, log).Put(32, 4, Address(g_run.paramBuffer)).Put(36, 4, Address(g_run.messageTable));
      for (Layout* x : {&expectedExtended, &expectedPaused}) {
        x->Put(0, 4, 72).Put(4, 4, Address(g_run.hostWindow)).Put(8, 4, 525).Put(12, 4, 17).Put(16, 4, 256)
            .Put(20, 4, v.count).Put(24, 4, Address(v.names)).Put(28, 4, Address(v.values)).Put(32, 4, runMode)
            .Put(36, 4, log).Put(40, 4, Address(g_run.paramBuffer)).Put(44, 4, Address(g_run.messageTable[17]))
            .Put(48, 4, Address(g_run.messageTable[44])).Put(52, 4, 1)
            .Put(60, 4, Address(g_run.script + g_run.header.userKeyName)).Put(68, 4, kOptionLogFileDetails | kOptionNoCancel);
      }
      expectedPaused.Put(56, 4, 1);
    };
    Trace t = RunCalls(
        [&](ScriptWriter& w) {
          AddCall(w, 0, Fixture(), "RecordBlock", {extended});
          w.Record(OP_LOG_CONTROL).U8(1).Str("").Finish();
          AddCall(w, 0, Fixture(), "RecordBlock", {paused});
          AddCall(w, 0, "call_fixture.dll", "RecordBlock", {plain});
        },
        commandLine, h);
    EXPECT_EQ(t.returnValue, 0) << commandLine;
    EXPECT_EQ(ReadWholeFile(extended), expectedExtended.bytes) << commandLine;
    EXPECT_EQ(ReadWholeFile(paused), expectedPaused.bytes) << commandLine;
    EXPECT_EQ(ReadWholeFile(plain), expectedPlain.bytes) << commandLine;
  }
  SetDllDirectoryA(nullptr);
}

// ---- Typed calls ---------------------------------------------------------------------

// Variables read when the run ends.
std::map<std::string, std::string> Variables(const std::vector<std::string>& names) {
  std::map<std::string, std::string> values;
  for (const std::string& name : names) {
    char out[256] = "<missing>";
    if (FindVariableSlot(*g_run.variables, ("%" + name + "%").c_str()) >= 0) {
      GetVariable(*g_run.variables, name.c_str(), out, sizeof out);
    }
    values[name] = out;
  }
  return values;
}

class TypedCall : public ::testing::Test {
 protected:
  void SetUp() override {
    log_ = test::MakeTempDirectory("typed") + "\\calls.txt";
    SetEnvironmentVariableA("TARN_CALL_LOG", log_.c_str());
  }
  void TearDown() override { SetEnvironmentVariableA("TARN_CALL_LOG", nullptr); }
  // Runs the script and reads `names` at its end.
  std::map<std::string, std::string> RunReading(const Build& build, const std::vector<std::string>& names,
                                                Trace* trace = nullptr) {
    std::map<std::string, std::string> values;
    g_trace.atEnd = [&] { values = Variables(names); };
    Trace t = RunCalls(build);
    EXPECT_EQ(t.returnValue, 0);
    if (trace != nullptr) *trace = t;
    return values;
  }
  std::string Calls() { return ReadWholeFile(log_); }
  std::string log_;
};

// The twelve lines of a Kinds12 call, every one from the same source.
std::vector<std::string> KindsLines(char source, const std::vector<std::string>& texts) {
  std::vector<std::string> lines;
  for (int i = 0; i < 12; ++i) {
    uint8_t type = static_cast<uint8_t>(i < 10 ? '0' + i : '3');
    lines.push_back(TypedArgLine(type, source, texts[static_cast<size_t>(i)], type == '9' ? 12 : 0));
  }
  return lines;
}

TEST_F(TypedCall, EveryKindFromEverySourceInBothConventions) {
  const std::vector<std::string> names = {"A0", "A1", "A2", "A3", "A4", "A5", "A6",
                                          "A7", "A8", "A9", "A10", "A11", "R"};
  for (const char* function : {"Kinds12S", "Kinds12C"}) {
    DeleteFileA(log_.c_str());
    // From variables: the numbers behind addresses, the text and the buffer come back.
    auto v = RunReading(
        [&](ScriptWriter& w) {
          for (const char* set : {"=A0 -3", "=A1 0xfFfF", "=A2 -100000", "=A3 4000000000", "=A4 text", "=A5 -7",
                                  "=A6 1", "=A7 0x10", "=A8 5", "=A9 buf", "=A10 10", "=A11 11"}) {
            w.Marker(set);
          }
          AddTypedCall(w, 0, Fixture(), function, KindsLines('0', names), "2R");
        },
        names);
    EXPECT_EQ(Calls(), "-3 65535 -100000 4000000000 \"text\" -7 1 16 5 \"buf\" 10 11\r\n") << function;
    std::map<std::string, std::string> expected = {
        {"A0", "-3"},  {"A1", "0xfFfF"}, {"A2", "-100000"}, {"A3", "4000000000"}, {"A4", "text+"},
        {"A5", "7"},   {"A6", "65534"},  {"A7", "-16"},     {"A8", "4294967290"}, {"A9", "OUT"},
        {"A10", "10"}, {"A11", "11"},    {"R", "-295001764"}};  // -3 + 65535 - 100000 + 4000000000, as i32
    EXPECT_EQ(v, expected) << function;

    // Literal texts, expanded: nothing is written back anywhere.
    DeleteFileA(log_.c_str());
    v = RunReading(
        [&](ScriptWriter& w) {
          w.Marker("=N 42");
          AddTypedCall(w, 0, Fixture(), function,
                       KindsLines('1', {"%N%", "0xFF", "0xff", "7", "lit %N%", "-2", "3", "4", "0x5", "abcdefghijklmn", "1", "2"}),
                       "3R");
        },
        {"N", "R"});
    // The buffer holds 12 bytes, unterminated when full: the number after it shows.
    EXPECT_EQ(Calls(), "42 255 255 7 \"lit 42\" -2 3 4 5 \"abcdefghijkl\x01\" 1 2\r\n") << function;
    EXPECT_EQ(v["N"], "42");
    EXPECT_EQ(v["R"], "559");

    // Zero: every argument 0, addresses null; the variables named stay as they are.
    DeleteFileA(log_.c_str());
    v = RunReading(
        [&](ScriptWriter& w) {
          w.Marker("=A5 9");
          AddTypedCall(w, 0, Fixture(), function, KindsLines('2', names), "0R");
        },
        {"A5", "R"});
    EXPECT_EQ(Calls(), "0 0 0 0 null null null null null null 0 0\r\n") << function;
    EXPECT_EQ(v["A5"], "9");
    EXPECT_EQ(v["R"], "0");

    // The host window's handle as a number and as a text.
    DeleteFileA(log_.c_str());
    uint32_t window = 0;
    g_trace.atEnd = [&] { window = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(g_run.hostWindow)); };
    Trace t = RunCalls([&](ScriptWriter& w) { AddTypedCall(w, 0, Fixture(), function, KindsLines('3', names), ""); });
    std::string h = std::to_string(window), h16 = std::to_string(static_cast<int16_t>(window)),
                u16 = std::to_string(static_cast<uint16_t>(window));
    EXPECT_EQ(Calls(), h16 + " " + u16 + " " + h + " " + h + " \"" + h + "\" " + h16 + " " + u16 + " " + h + " " + h +
                           " \"" + h + "\" " + h + " " + h + "\r\n")
        << function;
  }
}

TEST_F(TypedCall, StructuresFiveArgumentsAndResults) {
  // A structure: its first line gives the address, the members none; numbers and the
  // name are read back from the structure area.
  auto v = RunReading(
      [&](ScriptWriter& w) {
        w.Marker("=X -2");
        w.Marker("=NAME shape");
        AddTypedCall(w, 0, Fixture(), "MoveShape",
                     {TypedArgLine('0' | 0x40, '0', "X"), TypedArgLine('1' | 0x80, '1', "7"),
                      TypedArgLine('2' | 0x80, '0', "Z"), TypedArgLine('9' | 0x80, '0', "NAME", 8)},
                     "2SUM");
      },
      {"X", "Z", "NAME", "SUM"});
  EXPECT_EQ(Calls(), "shape -2 7 0 \"shape\"\r\n");
  EXPECT_EQ(v, (std::map<std::string, std::string>{{"X", "-4"}, {"Z", "0"}, {"NAME", "moved"}, {"SUM", "5"}}));

  for (const char* function : {"FiveS", "FiveC"}) {
    v = RunReading(
        [&](ScriptWriter& w) {
          AddTypedCall(w, 0, Fixture(), function,
                       {TypedArgLine('0', '1', "-1"), TypedArgLine('6', '0', "B"), TypedArgLine('7', '0', "C"),
                        TypedArgLine('4', '1', "copied"), TypedArgLine('9', '0', "BUF", 16)},
                       "1R");
        },
        {"B", "C", "BUF", "R"});
    EXPECT_EQ(v, (std::map<std::string, std::string>{{"B", "65535"}, {"C", "-1"}, {"BUF", "copied"}, {"R", "65535"}}))
        << function;
  }

  // Results: a text by address; a one-character result description stores nothing; more than
  // twelve arguments make no call and leave the result's variable alone.
  DeleteFileA(log_.c_str());
  v = RunReading(
      [&](ScriptWriter& w) {
        w.Marker("=KEPT before");
        AddTypedCall(w, 0, Fixture(), "Greeting", {}, "4HELLO");
        AddTypedCall(w, 0, Fixture(), "Kinds12S", KindsLines('2', std::vector<std::string>(12)), "2");
        std::vector<std::string> thirteen = KindsLines('2', std::vector<std::string>(12));
        thirteen.push_back(TypedArgLine('3', '1', "13"));
        AddTypedCall(w, 0, Fixture(), "Kinds12S", thirteen, "2KEPT");
      },
      {"HELLO", "KEPT"});
  EXPECT_EQ(v["HELLO"], "hello from the fixture");
  EXPECT_EQ(v["KEPT"], "before");
  EXPECT_EQ(Calls(), "0 0 0 0 null null null null null null 0 0\r\n");  // the first call only
}

TEST_F(TypedCall, SystemFunctions) {
  auto v = RunReading(
      [&](ScriptWriter& w) {
        AddTypedCall(w, 0, "KERNEL32.DLL", "GetWindowsDirectoryA",
                     {TypedArgLine('9', '0', "WINDIR", 260), TypedArgLine('3', '1', "260")}, "3LENGTH");
        AddTypedCall(w, 0, "KERNEL32.DLL", "GetTickCount", {}, "3TICKS");
      },
      {"WINDIR", "LENGTH", "TICKS"});
  EXPECT_EQ(v["WINDIR"], test::WindowsDirectory());
  EXPECT_EQ(v["LENGTH"], std::to_string(test::WindowsDirectory().size()));
  EXPECT_NE(v["TICKS"], "<missing>");
  EXPECT_NE(v["TICKS"], "");
}

TEST_F(TypedCall, TenThousandCallsLeaveTheStackWhereItWas) {
  for (const char* function : {"OneS", "OneC"}) {
    std::string first;
    g_trace.atEnd = nullptr;
    auto v = RunReading(
        [&](ScriptWriter& w) {
          w.Marker("0I");
          AddTypedCall(w, 0, Fixture(), function, {TypedArgLine('8', '0', "DEPTH")}, "");
          w.Marker("=FIRST %DEPTH%");
          w.If(8 | kConditionLoop, "I", "10000");  // operator 8: "<", as numbers
          AddTypedCall(w, 0, Fixture(), function, {TypedArgLine('8', '0', "DEPTH")}, "");
          w.Marker("+I");
          w.End(true);
        },
        {"I", "DEPTH", "FIRST"});
    EXPECT_EQ(v["I"], "10000") << function;
    EXPECT_NE(v["DEPTH"], "") << function;
    EXPECT_EQ(v["DEPTH"], v["FIRST"]) << function;
  }
}

}  // namespace
}  // namespace tarn
