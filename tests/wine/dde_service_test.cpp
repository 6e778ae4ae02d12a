// The engine's DDE service driven by the controller program, tarnctl.exe, as an author
// uses it: a test thread runs tarnctl commands against the run in progress, and the
// controller's printed output and the landmarks the run passed are the evidence.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "builder/script_writer.h"
#include "engine/entry/run_state.h"
#include "engine/script/script_format.h"
#include "engine/script/variables.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/test_host.h"

extern "C" int __stdcall TarnMain(tarn::HostRecord*, const char*, int32_t*, char*, char*);

namespace tarn {
namespace {

struct Ctl {
  DWORD exitCode = 99;
  std::string output;  // standard output and standard error
};

// Runs "tarnctl.exe ARGS" and waits for it; with `pump` the thread's messages are served
// meanwhile (needed when the run's own thread starts the controller).
Ctl RunCtl(const std::string& args, bool pump = false, const std::string& input = "") {
  static int counter = 0;
  char temp[MAX_PATH];
  GetTempPathA(sizeof temp, temp);
  std::string outPath = std::string(temp) + "tarnctl_out_" + std::to_string(GetCurrentProcessId()) + "_" +
                        std::to_string(counter++) + ".txt";
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE out = CreateFileA(outPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = out;
  startup.hStdError = out;
  std::string inPath = outPath + ".in";
  test::WriteWholeFile(inPath, input);
  HANDLE in = CreateFileA(inPath.c_str(), GENERIC_READ, FILE_SHARE_READ, &inherit, OPEN_EXISTING, 0, nullptr);
  startup.hStdInput = in;
  char program[MAX_PATH];
  GetFullPathNameA("tarnctl.exe", sizeof program, program, nullptr);
  std::string commandLine = "\"" + std::string(program) + "\" " + args;
  PROCESS_INFORMATION process{};
  Ctl result;
  if (CreateProcessA(program, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                     &startup, &process)) {
    if (pump) {
      while (MsgWaitForMultipleObjects(1, &process.hProcess, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0) {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
      }
    } else {
      WaitForSingleObject(process.hProcess, INFINITE);
    }
    GetExitCodeProcess(process.hProcess, &result.exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  } else {
    result.output = "tarnctl.exe could not be started";
  }
  CloseHandle(out);
  CloseHandle(in);
  DeleteFileA(inPath.c_str());
  // A Windows console program ends its lines with CR LF.
  for (char c : test::ReadWholeFile(outPath)) {
    if (c != '\r') result.output += c;
  }
  DeleteFileA(outPath.c_str());
  return result;
}

std::string Hex(size_t offset) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%08zx (%zu)", offset, offset);
  return text;
}

// The landmarks a run passed, from the interpreter's record hook.
std::vector<std::string> g_marks;
void (*g_onMark)(const std::string&) = nullptr;
void OnRecord(const uint8_t* record) {
  if (*record != OP_SKIPPED_TEXTS) return;
  std::string label = reinterpret_cast<const char*>(record + 2);
  g_marks.push_back(label);
  if (g_onMark != nullptr) g_onMark(label);
}

struct ControlledRun {
  int returnValue = -1;
  std::vector<std::string> marks;
};

// Runs `script` with the service named `service` (and "/M2": the run waits at its first
// record), while `controller` runs on a thread of its own.
ControlledRun RunControlled(const std::vector<uint8_t>& script, const std::string& service,
                            const std::function<void()>& controller) {
  struct Thread {
    static DWORD WINAPI Main(void* p) {
      (*static_cast<const std::function<void()>*>(p))();
      return 0;
    }
  };
  test::Installation installation;
  installation.script = script;
  installation.commandLine = "/M2=" + service;
  g_marks.clear();
  g_run.hooks.onRecord = &OnRecord;
  HANDLE thread = CreateThread(nullptr, 0, &Thread::Main, const_cast<std::function<void()>*>(&controller), 0, nullptr);
  ControlledRun run;
  run.returnValue = test::RunInstallation(installation, &TarnMain).returnValue;
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  g_run.hooks.onRecord = nullptr;
  g_onMark = nullptr;
  run.marks = g_marks;
  return run;
}

ScriptHeaderFields Header() {
  ScriptHeaderFields h;
  h.languages.push_back(test::EnglishTexts("Controller Test"));
  return h;
}

std::string ServiceName(const char* what) { return std::string("Tarn") + what + std::to_string(GetCurrentProcessId()); }

// The controller sets a variable the script then tests, reads it back, lists it among
// the variables, and lets the waiting run go; afterwards the service is gone.
TEST(Controller, SetsAndReadsVariablesAndReleasesTheFirstStop) {
  ScriptWriter w(Header());
  size_t first = w.If(0, "GREETING", "hello world");
  w.Marker("greeted");
  w.End();
  w.Marker("last");
  std::string service = ServiceName("Vars");
  std::string ctl = "--service " + service + " ";
  Ctl set, get, vars, firstStop, go;
  ControlledRun run = RunControlled(w.bytes(), service, [&] {
    firstStop = RunCtl(ctl + "wait");  // until the run is up and waits at its first record
    set = RunCtl(ctl + "set GREETING hello world");
    get = RunCtl(ctl + "get greeting");
    vars = RunCtl(ctl + "vars");
    go = RunCtl(ctl + "go");
  });
  EXPECT_EQ(firstStop.output, "waiting at " + Hex(first) + "\n");
  EXPECT_EQ(set.exitCode, 0u) << set.output;
  EXPECT_EQ(get.output, "hello world\n");
  EXPECT_NE(vars.output.find("\nGREETING=hello world\n"), std::string::npos) << vars.output;
  EXPECT_NE(vars.output.find("\nWIN="), std::string::npos) << vars.output;
  EXPECT_EQ(go.exitCode, 0u) << go.output;
  EXPECT_EQ(run.marks, (std::vector<std::string>{"greeted", "last"}));
  EXPECT_EQ(run.returnValue, 0);

  Ctl gone = RunCtl(ctl + "where");
  EXPECT_EQ(gone.exitCode, 2u);
  EXPECT_EQ(gone.output, "tarnctl: no installation answers as service \"" + service + "\"\n");
}

// A stop point at a record: the run waits there with its status, a step executes one
// record and waits at the next, and go lets it run to its end.
TEST(Controller, StopPointStepAndContinue) {
  ScriptWriter w(Header());
  w.Marker("a");
  w.Marker("b");
  size_t c = w.Marker("c");
  size_t d = w.Marker("d");
  w.Marker("e");
  std::string scriptPath = test::MakeTempDirectory("ctl") + "\\script.bin";
  test::WriteWholeFile(scriptPath, std::string(w.bytes().begin(), w.bytes().end()));
  std::string service = ServiceName("Step");
  std::string ctl = "--service " + service + " --script \"" + scriptPath + "\" ";
  Ctl waitAtC, step, go;
  std::vector<std::string> marksAtC, marksAtD;
  ControlledRun run = RunControlled(w.bytes(), service, [&] {
    RunCtl(ctl + "wait");
    RunCtl(ctl + "break " + std::to_string(c));
    RunCtl(ctl + "go");
    waitAtC = RunCtl(ctl + "wait");
    marksAtC = g_marks;  // the run waits: its landmarks stand still
    step = RunCtl(ctl + "step");
    marksAtD = g_marks;
    go = RunCtl(ctl + "go");
  });
  EXPECT_EQ(waitAtC.output.substr(0, waitAtC.output.find('\n') + 1), "waiting at " + Hex(c) + "\n") << waitAtC.output;
  EXPECT_NE(waitAtC.output.find("OP_SKIPPED_TEXTS         00 \"c\""), std::string::npos) << waitAtC.output;
  EXPECT_EQ(marksAtC, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(step.output.substr(0, step.output.find('\n') + 1), "waiting at " + Hex(d) + "\n") << step.output;
  EXPECT_NE(step.output.find("\"d\""), std::string::npos) << step.output;
  EXPECT_EQ(marksAtD, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(go.exitCode, 0u);
  // After the step the stop list is the session's again (none in a new session): the run
  // goes to its end.
  EXPECT_EQ(run.marks, (std::vector<std::string>{"a", "b", "c", "d", "e"}));
  EXPECT_EQ(run.returnValue, 0);
}

// Commands from standard input make one session: a step there puts the session's stop
// points back, so the run stops at the next of them afterwards.
TEST(Controller, SessionStepKeepsTheStopPoints) {
  ScriptWriter w(Header());
  size_t first = w.Marker("a");
  size_t b = w.Marker("b");
  size_t c = w.Marker("c");
  w.Marker("d");
  size_t e = w.Marker("e");
  w.Marker("f");
  std::string service = ServiceName("Session");
  Ctl session;
  ControlledRun run = RunControlled(w.bytes(), service, [&] {
    std::string commands = "wait\nbreak " + std::to_string(b) + " " + std::to_string(e) + "\ngo\nwait\nstep\ngo\nwait\ngo\n";
    session = RunCtl("--service " + service, false, commands);
  });
  EXPECT_EQ(session.output, "waiting at " + Hex(first) + "\nwaiting at " + Hex(b) + "\nwaiting at " + Hex(c) +
                                "\nwaiting at " + Hex(e) + "\n");
  EXPECT_EQ(session.exitCode, 0u);
  EXPECT_EQ(run.marks, (std::vector<std::string>{"a", "b", "c", "d", "e", "f"}));
}

// Ways a controller ends a waiting run: the cancel command, an execute on the topic
// "cancel" in lower case, and the controller's own end. Each ends the run as cancelled
// before its first record, and "cancel" does not become a variable.
TEST(Controller, CancelAndEndStopTheRun) {
  struct Case {
    const char* command;
    uint32_t cancelState;
  } cases[] = {{"cancel", kCancelUser}, {"set cancel now", kCancelUser}, {"end", kCancelController}};
  for (const Case& k : cases) {
    ScriptWriter w(Header());
    w.Marker("never");
    std::string service = ServiceName("Cancel");
    uint32_t cancelState = 0;
    std::string cancelVariable = "unset";
    static uint32_t* s_state;
    static std::string* s_variable;
    s_state = &cancelState;
    s_variable = &cancelVariable;
    g_run.hooks.beforeRelease = [] {
      *s_state = g_run.host->cancelState;
      *s_variable = FindVariableSlot(*g_run.variables, "%CANCEL%") >= 0 ? "set" : "absent";
    };
    Ctl sent;
    ControlledRun run = RunControlled(w.bytes(), service, [&] {
      RunCtl("--service " + service + " wait");
      sent = RunCtl("--service " + service + " " + k.command);
    });
    g_run.hooks.beforeRelease = nullptr;
    EXPECT_EQ(sent.exitCode, 0u) << k.command << ": " << sent.output;
    EXPECT_EQ(run.marks, std::vector<std::string>{}) << k.command;
    EXPECT_EQ(run.returnValue, 1) << k.command;
    EXPECT_EQ(cancelState, k.cancelState) << k.command;
    EXPECT_EQ(cancelVariable, "absent") << k.command;
  }
}

// A variable the controller creates while a library function is being called survives
// the call step taking the variable count back from the function's parameter block.
TEST(Controller, VariableAddedDuringACallSurvivesTheCall) {
  ScriptWriter w(Header());
  w.Marker("call");
  std::string service = ServiceName("Call");
  static std::string s_service;
  static uint16_t s_before, s_blockAfter, s_storeAfter;
  static std::string s_value;
  s_service = service;
  g_onMark = [](const std::string& label) {
    if (label != "call") return;
    // What the call step does around a call, with the controller acting during it.
    ActionParams& block = g_run.actionParams;
    block.variableCount = g_run.variables->count;
    s_before = block.variableCount;
    g_run.callVariableCount = &block.variableCount;
    RunCtl("--service " + s_service + " set MADE_IN_CALL yes", true);
    g_run.callVariableCount = nullptr;
    s_blockAfter = block.variableCount;
    s_storeAfter = g_run.variables->count;
    g_run.variables->count = block.variableCount;  // taken back after the call
    char value[256];
    GetVariable(*g_run.variables, "MADE_IN_CALL", value, sizeof value);
    s_value = value;
  };
  ControlledRun run = RunControlled(w.bytes(), service, [&] {
    RunCtl("--service " + service + " wait");
    RunCtl("--service " + service + " go");
  });
  EXPECT_EQ(run.marks, (std::vector<std::string>{"call"}));
  EXPECT_EQ(s_blockAfter, s_before + 1);
  EXPECT_EQ(s_storeAfter, s_blockAfter);
  EXPECT_EQ(s_value, "yes");
}

}  // namespace
}  // namespace tarn
