// The service protocol. Any client may connect, to any topic.
//   request, topic NAME:            the value of variable NAME ("" when missing)
//   request, topic "*...", item:    "*..." status; "B n n ..." stop list; "G" go on;
//                                   "E" end the run; "N"/"V" the name and value tables
//   execute, topic "CANCEL":        the user's cancel (any letter case)
//   execute, topic NAME:            variable NAME takes the command text
// Pokes are refused by the instance's filter. Texts travel in CF_TEXT.
#include "engine/actions/dde_service.h"

#include <cstring>
#include <string>

#include "engine/actions/dde_rules.h"
#include "engine/entry/run_state.h"
#include "engine/script/variables.h"

namespace tarn {
namespace {

constexpr DWORD kNameLength = 256;  // strings of the protocol: at most 255 characters

// The callback runs while any wait of the run pumps messages, so it never uses the run's
// shared work buffers; this one is its own.
char g_answer[kWorkBufferSize];

std::string QueryString(HSZ handle) {
  char text[kNameLength] = "";
  if (handle != nullptr) DdeQueryStringA(g_run.ddeInstance, handle, text, sizeof text, CP_WINANSI);
  return text;
}

HDDEDATA Answer(HSZ item, const void* bytes, size_t length) {
  return DdeCreateDataHandle(g_run.ddeInstance, static_cast<BYTE*>(const_cast<void*>(bytes)),
                             static_cast<DWORD>(length), 0, item, CF_TEXT, 0);
}
HDDEDATA AnswerText(HSZ item, const char* text) { return Answer(item, text, std::strlen(text) + 1); }

int32_t CurrentOffset() {
  if (g_run.current == nullptr || g_run.script == nullptr) return 0;
  return static_cast<int32_t>(g_run.current - g_run.script);
}

// Closes the message box on screen and the dialog page shown, so that the run reaches
// its next check of cancelState.
void CloseOpenWindows() {
  if (g_run.openMessageBox != nullptr) PostMessageA(g_run.openMessageBox, WM_CLOSE, 0, 0);
  if (g_run.currentDialog != nullptr) PostMessageA(g_run.currentDialog, WM_CLOSE, 0, 0);
}

HDDEDATA DebuggerRequest(HSZ item) {
  std::string request = QueryString(item);
  StopPoints& stops = g_run.stops;
  switch (request.empty() ? '\0' : request[0]) {
    case '*':
      return AnswerText(item, StopStatus(stops.paused, stops.controllerEnded, CurrentOffset()).c_str());
    case 'B': {
      int32_t list[kStopListMax + 1];
      int count = ParseStopList(request.c_str() + 1, list);
      static_assert(kStopListMax + 1 <= kStopListSize, "the run's stop list holds every offset a request gives");
      std::memcpy(stops.list, list, sizeof(int32_t) * static_cast<size_t>(count + 1));
      stops.hasList = count > 0;
      return AnswerText(item, "");
    }
    case 'G':
      stops.paused = false;
      return AnswerText(item, "");
    case 'E':
      if (g_run.host != nullptr) g_run.host->cancelState = kCancelController;
      stops.controllerEnded = true;
      stops.paused = false;
      CloseOpenWindows();
      return AnswerText(item, "");
    case 'N':
      if (g_run.variables == nullptr) return AnswerText(item, "");
      return Answer(item, g_run.variables->names, static_cast<size_t>(g_run.variables->count) * kNameSize);
    case 'V':
      if (g_run.variables == nullptr) return AnswerText(item, "");
      return Answer(item, g_run.variables->values, static_cast<size_t>(g_run.variables->count) * kValueSize);
    default:
      return AnswerText(item, "");
  }
}

HDDEDATA Request(UINT format, HSZ topicHandle, HSZ item) {
  if (format != CF_TEXT) return nullptr;
  std::string topic = QueryString(topicHandle);
  if (!topic.empty() && topic[0] == '*') return DebuggerRequest(item);
  g_answer[0] = '\0';
  if (g_run.variables != nullptr) GetVariable(*g_run.variables, topic.c_str(), g_answer, sizeof g_answer);
  return AnswerText(item, g_answer);
}

// Sets a variable. A library function being called holds the variable count in its
// parameter block and hands it back afterwards: the block's count moves with the store's.
void SetVariableFromController(const char* name, const char* value) {
  VariableStore& store = *g_run.variables;
  int before = store.count;
  SetVariable(store, name, value);
  int added = store.count - before;
  if (added == 0) return;
  if (g_run.callVariableCount != nullptr) *g_run.callVariableCount = static_cast<uint16_t>(*g_run.callVariableCount + added);
  if (g_run.callVariableCountEx != nullptr) *g_run.callVariableCountEx += static_cast<uint32_t>(added);
}

HDDEDATA Execute(HSZ topicHandle, HDDEDATA data) {
  std::string topic = QueryString(topicHandle);
  if (lstrcmpiA(topic.c_str(), "CANCEL") == 0) {
    if (g_run.host != nullptr) g_run.host->cancelState = kCancelUser;
    return reinterpret_cast<HDDEDATA>(DDE_FACK);
  }
  char value[kNameLength] = "";
  if (data != nullptr) {
    DWORD got = DdeGetData(data, reinterpret_cast<BYTE*>(value), sizeof value - 1, 0);
    value[got < sizeof value ? got : sizeof value - 1] = '\0';
  }
  if (g_run.variables != nullptr) SetVariableFromController(topic.c_str(), value);
  return reinterpret_cast<HDDEDATA>(DDE_FACK);
}

}  // namespace
}  // namespace tarn

extern "C" HDDEDATA CALLBACK DDECallback(UINT type, UINT format, HCONV, HSZ topic, HSZ item, HDDEDATA data,
                                         ULONG_PTR, ULONG_PTR) {
  using namespace tarn;
  try {
    switch (type) {
      case XTYP_CONNECT:
        return reinterpret_cast<HDDEDATA>(TRUE);
      case XTYP_REQUEST:
        return Request(format, topic, item);
      case XTYP_EXECUTE:
        return Execute(topic, data);
      default:
        return nullptr;
    }
  } catch (...) {
    return nullptr;  // out of memory for a text: the transaction fails, the run goes on
  }
}
