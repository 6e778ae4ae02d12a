// A custom dialog's event list at work: RunDialogEvent names the event in DLG_EVENT_TYPE
// and walks the list of the dialog's row (event_list_rules.h); the entries change
// variables, controls and the run's cancel state, with the dialog as their window.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/actions/action_functions.h"
#include "engine/actions/call_function.h"
#include "engine/entry/run_state.h"
#include "engine/script/condition.h"
#include "engine/script/steps.h"
#include "engine/script/text.h"
#include "engine/ui/custom_dialog.h"
#include "engine/ui/dialog_block.h"
#include "engine/ui/event_list_rules.h"
#include "engine/ui/message_box.h"

namespace tarn {
namespace {

constexpr uint8_t kStateEnabled = 0;
constexpr uint8_t kStateHidden = 2;

// One run: the walker's state and the dialog it works on.
struct EventContext {
  EventRun run;
  HWND dialog;
  int level;
};

int Languages() { return g_run.header.languageCount > 0 ? g_run.header.languageCount : 1; }
int Language() {
  int l = g_run.languageIndex;
  return l >= 0 && l < Languages() ? l : 0;
}

// Hands `text` to an action function of the engine as its parameter text, with variables
// expanded into `limit` characters, or as it is (cut to the buffer) when `limit` is 0.
int CallWithParameters(int(__stdcall* function)(ActionParams*), const char* text, size_t limit) {
  if (limit == 0) {
    CopyText(g_run.paramBuffer, sizeof g_run.paramBuffer, text);
  } else {
    if (limit > sizeof g_run.paramBuffer) limit = sizeof g_run.paramBuffer;
    ExpandText(*g_run.variables, g_run.paramBuffer, text, limit);
  }
  ActionParams& p = g_run.actionParams;
  p.params = g_run.paramBuffer;
  p.variableCount = g_run.variables->count;
  p.logFile = g_run.logFile;
  return function(&p);
}

std::string Format(const char* format, int number, const char* a, const char* b = "") {
  std::vector<char> text(std::strlen(a) + std::strlen(b) + 16);
  std::snprintf(text.data(), text.size(), format, number, a, b);
  return text.data();
}

// The control entry `index` of the dialog's row; false for an index beyond its table.
bool ControlAt(const EventContext& e, int index, ControlEntry* c) {
  const DialogRow& row = g_run.dialogs.levels[e.level].table;
  if (index < 0 || index >= row.controlCount) return false;
  return ReadControlEntry(g_run.dialogs.blockData, g_run.dialogs.blockSize, row, index, Languages(), Language(), c) ==
         BlockError::kNone;
}

bool IsDirectoryBrowser(const ControlEntry& c) {
  return c.kind == kControlList && (c.flags & kListModeMask) == kListDirectoryBrowser;
}

void SetControlState(const EventContext& e, const uint8_t* entry) {
  ControlEntry c;
  if (!ControlAt(e, entry[2], &c)) return;
  int end = c.end;
  if (IsDirectoryBrowser(c) && end > c.first + 3) end = c.first + 3;  // its hidden list stays hidden
  for (int id = c.first; id < end; ++id) {
    HWND control = GetDlgItem(e.dialog, id);
    if (control == nullptr) continue;
    EnableWindow(control, entry[1] == kStateEnabled);
    ShowWindow(control, entry[1] == kStateHidden ? SW_HIDE : SW_SHOW);
  }
}

void SetControlText(const EventContext& e, size_t at, const uint8_t* entry) {
  ControlEntry c;
  if (!ControlAt(e, entry[2], &c)) return;
  char text[1024];
  ExpandText(*g_run.variables, text, EventEntryString(e.run, at, 0), sizeof text);
  HWND control = GetDlgItem(e.dialog, c.first);
  SetWindowTextA(control, text);
  if (c.kind == kControlButton && (c.flags & kButtonTextLink)) {
    // A text link draws its text transparently: the dialog paints what lies under it.
    RECT r;
    GetWindowRect(control, &r);
    MapWindowPoints(nullptr, e.dialog, reinterpret_cast<POINT*>(&r), 2);
    InvalidateRect(e.dialog, &r, TRUE);
  }
}

EntryOutcome ShowEntryMessage(const EventContext& e, size_t at, const uint8_t* entry) {
  char title[256], text[1024];
  ExpandText(*g_run.variables, title, EventEntryString(e.run, at, 0), sizeof title);
  ExpandText(*g_run.variables, text, EventEntryString(e.run, at, 1), sizeof text);
  switch (ShowMessage(e.dialog, text, title, static_cast<int8_t>(entry[1]))) {
    case kAnswerCancel:
      if (g_run.host != nullptr) g_run.host->cancelState = kCancelUser;
      return EntryOutcome::kEndRun;
    case kAnswerSecond:
      return EntryOutcome::kSkipBlock;
    default:
      return EntryOutcome::kNext;
  }
}

// ---- Calls through the call-function step, with this list as their record source

bool PushEntry(void* context, const uint8_t* record) {
  auto* e = static_cast<EventContext*>(context);
  return PushEventLoop(e->run, static_cast<size_t>(record - e->run.list));
}
const uint8_t* PopEntry(void* context) {
  auto* e = static_cast<EventContext*>(context);
  size_t at;
  return PopEventLoop(e->run, &at) ? e->run.list + at : nullptr;
}
int SkipEntries(void* context) { return SkipEventBlock(static_cast<EventContext*>(context)->run) ? 0 : -1; }

EntryOutcome CallEntry(EventContext& e, const uint8_t* entry) {
  CallRecordSource source{EventEntryFixedSize(entry[0]), &PushEntry, &PopEntry, &SkipEntries, &e, e.dialog};
  void* window = g_run.actionParams.window;
  void* windowEx = g_run.actionParamsEx.window;
  g_run.actionParams.window = e.dialog;
  g_run.actionParamsEx.window = e.dialog;
  int result = CallFunctionFrom(entry, source);
  g_run.actionParams.window = window;
  g_run.actionParamsEx.window = windowEx;
  // The step placed the walk itself (a skip to the block's end); a failed call ends the run.
  return result == 0 && !e.run.ended ? EntryOutcome::kNext : EntryOutcome::kEndRun;
}

EntryOutcome Perform(EventContext& e, const uint8_t* entry) {
  const size_t at = e.run.pos;
  switch (entry[0]) {
    case kEntryCheck: {
      std::string text = Format("%d\x7f%s", entry[1], EventEntryString(e.run, at, 0));
      return CallWithParameters(&f12, text.c_str(), 0) != 0 ? EntryOutcome::kNext : EntryOutcome::kSkipBlock;
    }
    case kEntrySystemInfo:
      GetSystemInfoStep(entry);
      return EntryOutcome::kNext;
    case kEntrySetVariable: {
      std::string text = Format("%d\x7f%s", entry[1], EventEntryString(e.run, at, 0));
      CallWithParameters(&f16, text.c_str(), 1024);
      for (const char* b = EventEntryString(e.run, at, 1); *b != '\0'; ++b) {
        int index = static_cast<uint8_t>(*b) - 1;
        if (index < g_run.dialogs.levels[e.level].table.controlCount) FillControl(e.dialog, false, index);
      }
      return EntryOutcome::kNext;
    }
    case kEntryMessage:
      return ShowEntryMessage(e, at, entry);
    case kEntryCall:
      return CallEntry(e, entry);
    case kEntryControlState:
      SetControlState(e, entry);
      return EntryOutcome::kNext;
    case kEntryFocus: {
      ControlEntry c;
      if (ControlAt(e, entry[2], &c)) SetFocus(GetDlgItem(e.dialog, c.first));
      return EntryOutcome::kNext;
    }
    case kEntryControlText:
      SetControlText(e, at, entry);
      return EntryOutcome::kNext;
    case kEntryChooseFile: {
      std::string text =
          Format("%d\x7f%s\x7f%s", entry[1], EventEntryString(e.run, at, 0), EventEntryString(e.run, at, 1));
      // The file dialog belongs to the dialog for the call.
      void* window = g_run.actionParams.window;
      g_run.actionParams.window = e.dialog;
      int chosen = CallWithParameters(&f35, text.c_str(), 2048);
      g_run.actionParams.window = window;
      return chosen != 0 ? EntryOutcome::kNext : EntryOutcome::kSkipBlock;
    }
    default:
      return EntryOutcome::kNext;
  }
}

bool CompareEntry(EventRun& run, const uint8_t* entry) {
  ExpandText(*g_run.variables, g_run.rightBuffer, EventEntryString(run, run.pos, 1), kWorkBufferSize);
  return Compare(*g_run.variables, entry[1], EventEntryString(run, run.pos, 0), g_run.rightBuffer, g_run.leftBuffer,
                 kWorkBufferSize);
}

}  // namespace

void RunDialogEvent(const char* name, HWND dialog) {
  SetVariable(*g_run.variables, "DLG_EVENT_TYPE", name);
  int level = FindDialogLevel(dialog);
  CustomDialogState& d = g_run.dialogs;
  if (level < 0 || d.blockData == nullptr) return;
  int32_t offset = d.levels[level].table.eventOffset;
  if (offset <= 0 || static_cast<uint32_t>(offset) >= d.blockSize) return;
  EventContext e;
  e.run.list = d.blockData + offset;
  e.run.size = d.blockSize - static_cast<uint32_t>(offset);
  e.run.languages = Languages();
  e.run.language = Language();
  e.dialog = dialog;
  e.level = level;
  EventHooks hooks;
  hooks.compare = &CompareEntry;
  hooks.perform = [&e](EventRun&, const uint8_t* entry) { return Perform(e, entry); };
  RunEventList(e.run, hooks);
  ForgetEnteredCallLoops(e.run.list, e.run.list + e.run.size);
}

}  // namespace tarn
