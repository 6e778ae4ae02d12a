// The call-function step: finds a function by name (an export of the engine or of any
// library), hands it the parameter block with the record's parameter text, and lets its
// result steer the script.
#include <windows.h>

#include <cstring>

#include "engine/actions/call_function.h"
#include "engine/actions/call_record.h"
#include "engine/actions/typed_call.h"
#include "engine/entry/run_state.h"
#include "engine/script/message_numbers.h"
#include "engine/script/run_loop.h"
#include "engine/script/script_format.h"
#include "engine/script/script_reader.h"
#include "engine/script/steps.h"
#include "engine/script/text.h"
#include "engine/ui/reports.h"
#include "engine/ui/screen.h"

namespace tarn {
namespace {

using BlockFunction = int(__stdcall*)(void* block);

// ---- The entered mark of bottom-tested call loops ------------------------------------

bool LoopEntered(const uint8_t* record) {
  for (int i = 0; i < g_run.enteredCallLoopCount; ++i) {
    if (g_run.enteredCallLoops[i] == record) return true;
  }
  return false;
}

void MarkLoopEntered(const uint8_t* record) {
  // Every entered loop is open on the loop stack, which holds at most as many.
  if (g_run.enteredCallLoopCount < kLoopStackDepth) g_run.enteredCallLoops[g_run.enteredCallLoopCount++] = record;
}

void ClearLoopEntered(const uint8_t* record) {
  for (int i = 0; i < g_run.enteredCallLoopCount; ++i) {
    if (g_run.enteredCallLoops[i] != record) continue;
    g_run.enteredCallLoops[i] = g_run.enteredCallLoops[--g_run.enteredCallLoopCount];
    return;
  }
}

// ---- Finding the function -------------------------------------------------------------

// Message 6 filled with `text`, with the system's description of `code`: a fatal report
// that becomes the run's error text. The step then aborts the run.
int ReportCallFailure(const char* text, DWORD code) {
  char report[1024];
  FormatOneText(report, sizeof report, Message(kMessageCallFailed), text);
  ReportSystemError(report, code);
  return -2;
}

bool NamesDirectory(const char* path) {
  return FindChar(path, '\\') != nullptr || FindChar(path, '/') != nullptr || FindChar(path, ':') != nullptr;
}

// The first attempt loads a library given with its directory from there, its own
// dependencies found beside it: a library written for the engine, which receives the
// extended block. A bare name (a system library, or one on the search path) is loaded by
// the second, plain attempt and receives the engine's block.
HMODULE LoadCalledLibrary(const char* path, bool typed, bool* extended, DWORD* error) {
  *extended = false;
  if (!typed && NamesDirectory(path)) {
    HMODULE module = LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module != nullptr) {
      *extended = true;
      return module;
    }
  }
  HMODULE module = LoadLibraryA(path);
  if (module == nullptr) *error = GetLastError();
  return module;
}

// ---- Calling with a parameter block ----------------------------------------------------

// The per-call fields of both blocks.
void RefreshParameterBlocks() {
  ActionParams& p = g_run.actionParams;
  ActionParamsEx& x = g_run.actionParamsEx;
  p.variableCount = g_run.variables->count;
  x.variableCount = g_run.variables->count;
  p.logFile = g_run.logFile;
  x.logFile = g_run.logFile;
  p.params = g_run.paramBuffer;
  x.params = g_run.paramBuffer;
  x.logPaused = g_run.logPaused ? 1 : 0;
}

// A called library may have added variables by filling the slots after the last one and
// raising the count. A count beyond the store is not believed: the store keeps its tables.
void TakeBackVariableCount(uint32_t count) {
  if (count <= static_cast<uint32_t>(kVariableCapacity)) g_run.variables->count = static_cast<uint16_t>(count);
}

int CallWithBlock(FARPROC function, const char* parameterText, bool engine, bool extended) {
  ExpandText(*g_run.variables, g_run.paramBuffer, parameterText, sizeof g_run.paramBuffer);
  RefreshParameterBlocks();
  void* block = extended ? static_cast<void*>(&g_run.actionParamsEx) : static_cast<void*>(&g_run.actionParams);
  // While another library's function runs, a variable the controller adds through the
  // DDE service raises the block's count too, so that taking the count back keeps it.
  if (!engine) {
    if (extended) g_run.callVariableCountEx = &g_run.actionParamsEx.variableCount;
    else g_run.callVariableCount = &g_run.actionParams.variableCount;
  }
  // Through a plain function pointer: an export's address carries no type of its own.
  int result = reinterpret_cast<BlockFunction>(reinterpret_cast<void (*)()>(function))(block);
  g_run.callVariableCount = nullptr;
  g_run.callVariableCountEx = nullptr;
  if (!engine) {
    TakeBackVariableCount(extended ? (g_run.actionParamsEx.variableCount & 0xFFFF) : g_run.actionParams.variableCount);
  }
  return result;
}

// ---- The result -------------------------------------------------------------------------

int ApplyMode(const uint8_t* record, int result, const CallRecordSource& source) {
  switch (record[1] & kCallModeMask) {
    case kCallPlain:
      return 0;
    case kCallAbortOnTrue:
      return result != 0 ? -2 : 0;
    case kCallWhile:
      if (result != 0) return 0;
      source.pop(source.context);
      ClearLoopEntered(record);
      return source.skip(source.context);
    default:  // kCallIf
      return result != 0 ? 0 : source.skip(source.context);
  }
}

// The script's records: the interpreter's loop stack and block skipping.
bool PushScriptLoop(void*, const uint8_t* record) { return PushLoop(record); }
const uint8_t* PopScriptLoop(void*) { return PopLoop(); }
int SkipScriptBlock(void*) { return SkipBlockAsStep(); }

}  // namespace

int CallFunctionStep(const uint8_t* record) {
  CallRecordSource source{FixedLengthOf(*record, g_run.header.languageCount), &PushScriptLoop, &PopScriptLoop,
                          &SkipScriptBlock, nullptr, g_run.hostWindow};
  return CallFunctionFrom(record, source);
}

void ForgetEnteredCallLoops(const uint8_t* from, const uint8_t* to) {
  for (int i = 0; i < g_run.enteredCallLoopCount;) {
    const uint8_t* record = g_run.enteredCallLoops[i];
    if (record >= from && record < to) {
      g_run.enteredCallLoops[i] = g_run.enteredCallLoops[--g_run.enteredCallLoopCount];
    } else {
      ++i;
    }
  }
}

int CallFunctionFrom(const uint8_t* record, const CallRecordSource& source) {
  const uint8_t flags = record[1];
  if (flags & kCallCloseProgress) CloseProgressWindow();
  if ((flags & kCallModeMask) == kCallWhile) {
    if (!source.push(source.context, record)) return -2;
    if ((flags & kCallTestAtEnd) && !LoopEntered(record)) {
      MarkLoopEntered(record);
      return 0;
    }
  }
  const bool engine = (flags & kCallEngine) != 0;
  const bool typed = (flags & kCallTyped) != 0 && !engine;

  const char* libraryField = reinterpret_cast<const char*>(record + source.stringsOffset);
  const char* functionField = libraryField + std::strlen(libraryField) + 1;
  const char* description = functionField + std::strlen(functionField) + 1;
  const char* resultForm = description + std::strlen(description) + 1;
  const char* parameterTexts = resultForm + std::strlen(resultForm) + 1;
  char library[kValueSize];
  char name[kValueSize];
  ExpandPath(*g_run.variables, library, libraryField);
  ExpandPath(*g_run.variables, name, functionField);

  HMODULE module = nullptr;
  bool extended = false;
  FARPROC function = nullptr;
  if (engine) {
    function = GetProcAddress(g_run.engineInstance, name);
  } else {
    DWORD error = 0;
    module = LoadCalledLibrary(library, typed, &extended, &error);
    if (module == nullptr) return ReportCallFailure(library, error);
    function = GetProcAddress(module, name);
  }
  if (function == nullptr) {
    DWORD error = GetLastError();
    if (module != nullptr) FreeLibrary(module);
    char text[2 * kValueSize + 4];
    CopyText(text, sizeof text, library);
    AppendText(text, sizeof text, " (");
    AppendText(text, sizeof text, name);
    AppendText(text, sizeof text, ")");
    return ReportCallFailure(text, error);
  }

  int result = 0;
  if (typed) {
    CallTyped(function, description, resultForm, source.window);
  } else {
    result = CallWithBlock(function, SelectLanguageStrings(parameterTexts, 1), engine, extended);
  }
  if (module != nullptr) FreeLibrary(module);
  return ApplyMode(record, result, source);
}

}  // namespace tarn
