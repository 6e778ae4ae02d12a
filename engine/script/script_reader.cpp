/*
 * Sets a run up from a compiled script's header and then moves through its records.
 * ReadScriptHeader fills the two action parameter blocks and parses the header into g_run.header.
 * It names variable slot 1 %LANG%, gets the language from ChooseLanguage or the shown list, and
 * copies that language's title and messages onto the heap. It then points g_run.current at the
 * first record. NextRecord and SelectLanguageStrings serve the interpreter afterwards.
 */
#include "engine/script/script_reader.h"

#include <windows.h>

#include <cstring>
#include <vector>

#include "engine/entry/run_state.h"
#include "engine/script/builtin_variables.h"
#include "engine/script/text.h"
#include "engine/ui/prompts.h"
#include "engine/ui/reports.h"

namespace tarn {
namespace {

// Both blocks point at the same name and value arrays of the variable store, so a variable changed
// through either block is the one the interpreter reads; only the Ex block carries the silent
// flag.
void DescribeStoreInParameterBlocks() {
  VariableStore& v = *g_run.variables;
  ActionParams& p = g_run.actionParams;
  p.size = sizeof(ActionParams);
  p.window = g_run.hostWindow;
  p.variableCapacity = kVariableCapacity;
  p.nameSize = kNameSize;
  p.valueSize = kValueSize;
  p.names = &v.names[0][0];
  p.values = &v.values[0][0];
  p.runMode = g_run.options.runMode;
  p.logFile = INVALID_HANDLE_VALUE;

  ActionParamsEx& x = g_run.actionParamsEx;
  x.size = sizeof(ActionParamsEx);
  x.window = g_run.hostWindow;
  x.variableCapacity = kVariableCapacity;
  x.nameSize = kNameSize;
  x.valueSize = kValueSize;
  x.names = p.names;
  x.values = p.values;
  x.runMode = g_run.options.runMode;
  x.logFile = INVALID_HANDLE_VALUE;
  x.silent = g_run.host->silent;
}

// Chooses the installation language; false when the choice was cancelled.
bool ChooseInstallationLanguage() {
  const ScriptHeader& h = g_run.header;
  VariableStore& v = *g_run.variables;
  // A stored count of 0 or 1, or a negative byte, means one language: index 0 is taken and %LANG%
  // gets its name without asking.
  if (h.languageCountByte < 2) {
    g_run.languageIndex = 0;
    CopyText(v.values[1], kValueSize, HeaderString(h.singleLanguageName));
    return true;
  }
  CopyText(g_run.promptCaption, 64, HeaderString(h.languageDialogCaption));
  CopyText(g_run.promptText, sizeof g_run.promptText, HeaderString(h.languageDialogText));
  std::vector<const char*> codes;
  for (const LanguageEntry& entry : h.languages) codes.push_back(HeaderString(entry.code));
  char systemCode[256];
  SystemLanguageCode(systemCode, sizeof systemCode);
  LanguageChoice choice =
      ChooseLanguage(codes.data(), static_cast<int>(codes.size()), systemCode, g_run.host->silent != 0,
                     g_run.options.runMode == kRunTest, (g_run.hostFlags & kHostListDialogOption) != 0);
  if (choice.closesByItself) {
    // With nothing preselected the first language is used and %LANG% stays empty.
    g_run.languageIndex = choice.preselected >= 0 ? choice.preselected : 0;
    CopyText(v.values[1], kValueSize, choice.preselected >= 0 ? HeaderString(h.languages[choice.preselected].name) : "");
    return true;
  }
  return ShowLanguageList() == 1;
}

void TakeTitleAndMessages() {
  const ScriptHeader& h = g_run.header;
  size_t pos = TitleOffset(g_run.script, g_run.scriptLength, h, g_run.languageIndex);
  CopyText(g_run.title, sizeof g_run.title, HeaderString(pos));
  SetWindowTextA(g_run.hostWindow, g_run.title);

  // Message i is the (i+1)th string after the title, since one string is skipped before each copy.
  // If the table allocation fails the table stays null, and a failed string allocation leaves its
  // slot null.
  char** table = static_cast<char**>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, kMessageCount * sizeof(char*)));
  for (int i = 0; i < kMessageCount && table != nullptr; ++i) {
    pos = SkipString(g_run.script, g_run.scriptLength, pos);
    size_t length = std::strlen(HeaderString(pos));
    table[i] = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, length + 1));
    if (table[i] != nullptr) std::memcpy(table[i], HeaderString(pos), length + 1);
  }
  g_run.messageTable = table;
  g_run.host->messageTable = table;
  g_run.actionParams.messages = table;
  // Entries 17 and 44 are kMessageFatalTitle and kMessageRegistryWrite.
  g_run.actionParamsEx.abortCaption = Message(17);
  g_run.actionParamsEx.message44 = Message(44);
}

}  // namespace

const char* HeaderString(size_t offset) { return reinterpret_cast<const char*>(g_run.script + offset); }

int ReadScriptHeader() {
  DescribeStoreInParameterBlocks();
  ScriptHeader& h = g_run.header;
  if (ParseScriptHeader(g_run.script, g_run.scriptLength, &h) != HeaderError::kNone) {
    ReportError("Internal Error");
    return -2;
  }
  if (!(h.headerFlags & kHeaderPauseAllowed)) g_run.updatePauseDisabled = true;
  g_run.actionParamsEx.applicationKey = HeaderString(h.userKeyName);
  g_run.actionParamsEx.scriptFlags = h.headerOptions;
  CopyText(g_run.downloadLocation, sizeof g_run.downloadLocation, HeaderString(h.downloadLocation));
  CopyText(g_run.logPath, sizeof g_run.logPath, HeaderString(h.logPath));
  CopyText(g_run.dialogFontName, sizeof g_run.dialogFontName, HeaderString(h.dialogFont));

  // Slot 1 is named first because the language choice writes only its value.
  WriteSlotDirect(*g_run.variables, 1, "%LANG%", "");
  if (!ChooseInstallationLanguage()) return -2;
  // The title and messages depend on languageIndex, so they must follow the choice.
  TakeTitleAndMessages();

  g_run.current = g_run.script + h.firstRecord;
  g_run.headerLength = h.firstRecord;
  g_run.bodyLength = g_run.scriptLength - h.firstRecord;
  if (!CreateBuiltinVariables()) return -2;
  return 0;
}

StepResult NextRecord() {
  size_t pos = static_cast<size_t>(g_run.current - g_run.script);
  StepResult result = StepOverRecord(g_run.script, g_run.scriptLength + 1, &pos, g_run.header.languageCount);
  // The current record moves even when stepping fails, so callers check the opcode at the new
  // position, as RunRecords does for the end marker.
  g_run.current = g_run.script + pos;
  return result;
}

const char* SelectLanguageStrings(const char* strings, int count) {
  // A record holds count strings per language in language order; with count 2 and language 1, two
  // strings are skipped.
  for (int i = 0; i < count * g_run.languageIndex; ++i) strings += std::strlen(strings) + 1;
  return strings;
}

}  // namespace tarn
