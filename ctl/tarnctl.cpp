// tarnctl: the controller of a running installation. It talks to the installation
// engine's DDE service: reads and sets script variables, cancels or ends the run, and
// drives the stop points of a run started with "/M2=NAME" (a debugger of the script).
//
//   tarnctl [--service NAME | /M2=NAME] [--script FILE] [--timeout MS] COMMAND [ARGS...]
//   tarnctl [--service NAME | /M2=NAME] [--script FILE] [--timeout MS]   (commands from stdin)
//
// Every transaction opens its own conversation and the thread's messages are pumped
// between transactions: back-to-back transactions on one conversation are not answered
// reliably by every system's DDE library.
#include <windows.h>
#include <ddeml.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "builder/script_language.h"
#include "builder/setup_file.h"
#include "ctl/ctl_rules.h"

namespace tarn::ctl {
namespace {

// How long each single DDE transaction waits for an answer, apart from the session timeout that
// bounds waiting for a stop point.
constexpr DWORD kTransactionTimeoutMs = 5000;
// Pause between status polls while waiting for a stop point or for the service to appear.
constexpr DWORD kPollMs = 50;

const char kUsage[] =
    "usage: tarnctl [--service NAME | /M2=NAME] [--script FILE] [--timeout MS] [COMMAND [ARGS...]]\n"
    "Without a command, reads commands from standard input, one per line.\n"
    "  get VAR            the value of variable VAR\n"
    "  set VAR VALUE...   sets VAR (the words of VALUE joined by blanks)\n"
    "  cancel             cancels the run as its Cancel button does\n"
    "  end                ends the run as its controller (closes its message box)\n"
    "  break [OFFSET...]  stop points before these records (decimal, or 0x and hex as the\n"
    "                     builder's --dump shows them); none: no stop points\n"
    "  go                 lets a run waiting at a stop point go on\n"
    "  step               lets a waiting run execute one record and waits at the next; the\n"
    "                     stop points of this session's last break come back afterwards\n"
    "  wait               waits until the run waits at a stop point (and for its\n"
    "                     service to appear, when the run is only starting)\n"
    "  where              the run's state and record (disassembled with --script)\n"
    "  vars               every variable of the run, NAME=value\n"
    "The service is \"TarnInst\" unless the run was started with /M2=NAME.\n";

// kNoService (2) lets a caller tell a missing installation from a failed or wrong command (1).
enum Exit { kOk = 0, kFailed = 1, kNoService = 2 };

void PumpMessages() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

HDDEDATA CALLBACK ClientCallback(UINT, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR, ULONG_PTR) { return nullptr; }

class Client {
 public:
  Client() {
    // A failed initialization leaves instance_ at 0, which ready() reports and Main checks before
    // any transaction.
    if (DdeInitializeA(&instance_, &ClientCallback, APPCMD_CLIENTONLY, 0) != DMLERR_NO_ERROR) instance_ = 0;
  }
  ~Client() {
    if (instance_ != 0) DdeUninitialize(instance_);
  }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  bool ready() const { return instance_ != 0; }

  // The DDE service every conversation connects to; Main replaces it from --service or /M2=.
  std::string service = "TarnInst";

  // A request; false when the service does not answer.
  bool Request(const std::string& topic, const std::string& item, std::string* answer) {
    return Transact(topic, item, nullptr, answer);
  }
  // An execute carries the command text on the given topic with no item: Set uses the variable's
  // name as topic, cancel the topic "CANCEL".
  bool Execute(const std::string& topic, const std::string& command) {
    return Transact(topic, "", &command, nullptr);
  }
  // Debugger items are requests on the topic "*"; an answer the caller does not want is read into
  // a local and dropped.
  bool Debugger(const std::string& item, std::string* answer = nullptr) {
    std::string ignored;
    return Request("*", item, answer != nullptr ? answer : &ignored);
  }

 private:
  // Handles are made in the ANSI code page and freed by the caller as soon as the connection or
  // transaction no longer needs them.
  HSZ String(const std::string& text) { return DdeCreateStringHandleA(instance_, text.c_str(), CP_WINANSI); }

  HCONV Connect(const std::string& topic) {
    HSZ serviceName = String(service);
    HSZ topicName = String(topic);
    HCONV conversation = DdeConnect(instance_, serviceName, topicName, nullptr);
    DdeFreeStringHandle(instance_, serviceName);
    DdeFreeStringHandle(instance_, topicName);
    return conversation;
  }

  bool Transact(const std::string& topic, const std::string& item, const std::string* command, std::string* answer) {
    PumpMessages();
    HCONV conversation = Connect(topic);
    if (conversation == nullptr) return false;
    bool done = false;
    if (command != nullptr) {
      std::string data = *command;
      // The command is sent with its terminating zero, hence size + 1; the copy gives a writable
      // buffer for the BYTE pointer.
      HDDEDATA result = DdeClientTransaction(reinterpret_cast<BYTE*>(data.data()), static_cast<DWORD>(data.size() + 1),
                                             conversation, nullptr, 0, XTYP_EXECUTE, kTransactionTimeoutMs, nullptr);
      done = result != nullptr;
    } else {
      HSZ itemName = String(item);
      HDDEDATA result =
          DdeClientTransaction(nullptr, 0, conversation, itemName, CF_TEXT, XTYP_REQUEST, kTransactionTimeoutMs, nullptr);
      DdeFreeStringHandle(instance_, itemName);
      // The answer keeps every byte DdeAccessData reports, terminating zero included, for Text to
      // cut later; the data handle is released once copied.
      if (result != nullptr) {
        DWORD size = 0;
        const char* data = reinterpret_cast<const char*>(DdeAccessData(result, &size));
        answer->assign(data != nullptr ? data : "", data != nullptr ? size : 0);
        DdeUnaccessData(result);
        DdeFreeDataHandle(result);
        done = true;
      }
    }
    DdeDisconnect(conversation);
    PumpMessages();
    return done;
  }

  DWORD instance_ = 0;
};

// Text answers end with their terminating zero.
std::string Text(const std::string& answer) { return answer.substr(0, answer.find('\0')); }

// Runs one command at a time on one Client, keeping the loaded script for disassembly and the last
// break list so that step can restore it.
class Session {
 public:
  Session(Client& client, std::vector<uint8_t> script, DWORD timeoutMs)
      : client_(client), script_(std::move(script)), timeoutMs_(timeoutMs) {}

  // A command is matched together with its argument count; a wrong count gets the usage message
  // like an unknown command. An empty line does nothing and succeeds.
  int Run(const std::vector<std::string>& words) {
    if (words.empty()) return kOk;
    const std::string& command = words[0];
    std::vector<std::string> args(words.begin() + 1, words.end());
    if (command == "get" && args.size() == 1) return Get(args[0]);
    if (command == "set" && args.size() >= 1) return Set(args);
    if (command == "cancel" && args.empty()) return Send(client_.Execute("CANCEL", ""));
    // "E" ends the run as its controller and "G" releases a waiting run; both are debugger items
    // on topic "*".
    if (command == "end" && args.empty()) return Send(client_.Debugger("E"));
    if (command == "break") return Break(args);
    if (command == "go" && args.empty()) return Send(client_.Debugger("G"));
    if (command == "step" && args.empty()) return Step();
    if (command == "wait" && args.empty()) return Wait();
    if (command == "where" && args.empty()) return Where();
    if (command == "vars" && args.empty()) return Vars();
    std::cerr << "tarnctl: unknown command or wrong arguments: " << command << "\n" << kUsage;
    return kFailed;
  }

 private:
  int NoService() {
    std::cerr << "tarnctl: no installation answers as service \"" << client_.service << "\"\n";
    return kNoService;
  }
  // Any false transaction result is reported as a missing service, whatever the cause.
  int Send(bool done) { return done ? kOk : NoService(); }

  int Get(const std::string& name) {
    std::string answer;
    // The variable's name serves as both topic and item of the request.
    if (!client_.Request(name, name, &answer)) return NoService();
    std::cout << Text(answer) << "\n";
    return kOk;
  }

  int Set(const std::vector<std::string>& args) {
    std::string value;
    // The words after the name are joined by single blanks: "set A x y" gives A the value "x y";
    // "set A" alone gives the empty text.
    for (size_t i = 1; i < args.size(); ++i) value += (i > 1 ? " " : "") + args[i];
    return Send(client_.Execute(args[0], value));
  }

  int Break(const std::vector<std::string>& args) {
    std::vector<long> offsets;
    std::string bad;
    if (!ParseOffsets(args, &offsets, &bad)) {
      std::cerr << "tarnctl: not a record offset: " << bad << "\n";
      return kFailed;
    }
    // Kept before sending, so step restores this list even when the service did not answer.
    breaks_ = offsets;
    return Send(client_.Debugger(BreakItem(offsets)));
  }

  // "B" and the offsets in decimal, whatever form they were typed in: 0x1A 20 gives "B 26 20"; an
  // empty list gives "B", no stop points.
  static std::string BreakItem(const std::vector<long>& offsets) {
    std::string item = "B";
    for (long offset : offsets) item += " " + std::to_string(offset);
    return item;
  }

  bool ReadStatus(Status* status) {
    std::string answer;
    if (!client_.Debugger("*", &answer)) return false;
    *status = ParseStatus(Text(answer));
    return status->valid;
  }

  // Polls until the run waits at a stop point other than `leaving` (-1: any). A run whose
  // service does not answer yet may still be starting; one that answered and then no
  // longer does has ended.
  int WaitForStop(long leaving) {
    // GetTickCount wraps after about 49 days; the unsigned difference still measures the elapsed
    // time across the wrap.
    DWORD start = GetTickCount();
    bool answered = false;
    for (;;) {
      Status status;
      bool read = ReadStatus(&status);
      // A service that answered once and then stops answering is taken as a finished run, and that
      // counts as success.
      if (!read && answered) {
        std::cout << "the run has ended\n";
        return kOk;
      }
      answered = answered || read;
      if (!read) {
        // Until the first answer, only the session timeout ends the wait, with kNoService.
        if (GetTickCount() - start >= timeoutMs_) return NoService();
        Sleep(kPollMs);
        continue;
      }
      if (status.state == 'E') {
        std::cout << "the run was ended by its controller\n";
        return kOk;
      }
      // A stop at `leaving` is skipped so that a step does not return while the run still shows
      // the record it was released from.
      if (status.state == 'S' && status.offset != leaving) return Where();
      if (GetTickCount() - start >= timeoutMs_) {
        std::cerr << "tarnctl: the run did not come to a stop point within " << timeoutMs_ << " ms\n";
        return kFailed;
      }
      Sleep(kPollMs);
    }
  }

  int Wait() { return WaitForStop(-1); }

  int Step() {
    Status status;
    if (!ReadStatus(&status)) return NoService();
    if (status.state != 'S') {
      std::cerr << "tarnctl: the run is not waiting at a stop point\n";
      return kFailed;
    }
    // Stop at every record for one record, then put this session's stop points back.
    if (!client_.Debugger("B -1") || !client_.Debugger("G")) return NoService();
    int result = WaitForStop(status.offset);
    // The saved list is sent back whatever WaitForStop returned; with no break in this session it
    // is "B", which clears the every-record stop.
    client_.Debugger(BreakItem(breaks_));
    return result;
  }

  int Where() {
    Status status;
    if (!ReadStatus(&status)) return NoService();
    const char* state = status.state == 'S' ? "waiting at" : status.state == 'E' ? "ended at" : "running at";
    char line[96];
    std::snprintf(line, sizeof line, "%s 0x%08lx (%ld)\n", state, static_cast<unsigned long>(status.offset),
                  status.offset);
    std::cout << line;
    // With --script, the record at the offset is also disassembled from the loaded script.
    if (!script_.empty()) std::cout << DumpRecordAt(script_, static_cast<size_t>(status.offset));
    return kOk;
  }

  int Vars() {
    std::string names, values;
    // Both tables are kept as raw bytes with no cut at zeros, because their slots are zero-padded.
    if (!client_.Debugger("N", &names) || !client_.Debugger("V", &values)) return NoService();
    for (const auto& [name, value] : DecodeVariables(reinterpret_cast<const uint8_t*>(names.data()), names.size(),
                                                     reinterpret_cast<const uint8_t*>(values.data()), values.size())) {
      std::cout << name << "=" << value << "\n";
    }
    return kOk;
  }

  Client& client_;
  std::vector<uint8_t> script_;
  DWORD timeoutMs_;
  std::vector<long> breaks_;
};

// Splits a line at any run of white space; a value's blanks survive only as separate words that
// set joins again.
std::vector<std::string> SplitWords(const std::string& line) {
  std::istringstream in(line);
  return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

// The compiled script of `path`: a setup program or a compiled script file.
bool LoadScript(const std::string& path, std::vector<uint8_t>* script) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file that holds no setup program's script is taken as a compiled script as it is.
  if (!ExtractScript(bytes, script)) *script = bytes;
  return true;
}

int Main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  Client client;
  std::vector<uint8_t> script;
  DWORD timeoutMs = 30000;
  size_t i = 0;
  // Options are read while arguments begin with "--" or "/M2="; the first other word is the
  // command, and all after it are its arguments.
  for (; i < args.size() && (args[i].rfind("--", 0) == 0 || args[i].rfind("/M2=", 0) == 0); ++i) {
    if (args[i].rfind("/M2=", 0) == 0) {  // the switch the run was started with
      client.service = args[i].substr(4);
      continue;
    }
    if (args[i] == "--help") {
      std::cout << kUsage;
      return kOk;
    }
    // Every option other than /M2= and --help needs a value after it.
    if (i + 1 >= args.size()) {
      std::cerr << kUsage;
      return kFailed;
    }
    if (args[i] == "--service") {
      client.service = args[++i];
    } else if (args[i] == "--script") {
      if (!LoadScript(args[++i], &script)) {
        std::cerr << "tarnctl: cannot read " << args[i] << "\n";
        return kFailed;
      }
    } else if (args[i] == "--timeout") {
      timeoutMs = static_cast<DWORD>(std::strtoul(args[++i].c_str(), nullptr, 10));
    } else {
      std::cerr << kUsage;
      return kFailed;
    }
  }
  if (!client.ready()) {
    std::cerr << "tarnctl: the system's DDE library cannot be used\n";
    return kFailed;
  }
  Session session(client, script, timeoutMs);
  // A command given on the command line runs once, and its status is the program's.
  if (i < args.size()) return session.Run(std::vector<std::string>(args.begin() + static_cast<long>(i), args.end()));
  int result = kOk;
  std::string line;
  // Otherwise each line of standard input is a command; output is flushed after each, and the exit
  // status is that of the last line.
  while (std::getline(std::cin, line)) {
    result = session.Run(SplitWords(line));
    std::cout.flush();
  }
  return result;
}

}  // namespace
}  // namespace tarn::ctl

int main(int argc, char** argv) {
  // A standard exception, such as a failed allocation, is reported and turned into status 1 rather
  // than ending the program uncaught.
  try {
    return tarn::ctl::Main(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tarnctl: %s\n", e.what());
    return 1;
  }
}
