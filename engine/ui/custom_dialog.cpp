// Custom dialogs: the custom-dialog step loads a dialog set from the archive and walks its
// rows as the user presses Back and Next; RunDialog shows one row (modal, or as a page
// inside the wizard frame); CustomDlg fills the controls from the variables, writes the
// user's values back, validates destination paths and navigates.
#include "engine/ui/custom_dialog.h"

#include <richedit.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/changes/install_log.h"
#include "engine/changes/system_info.h"
#include "engine/entry/archive_read.h"
#include "engine/entry/run_state.h"
#include "engine/script/message_numbers.h"
#include "engine/script/steps.h"
#include "engine/script/text.h"
#include "engine/ui/dialog_lists.h"
#include "engine/ui/dialog_rules.h"
#include "engine/ui/dialogs.h"
#include "engine/ui/graphics.h"
#include "engine/ui/message_box.h"
#include "engine/ui/place_window.h"
#include "engine/ui/progress.h"
#include "engine/ui/reports.h"
#include "engine/ui/screen.h"

namespace tarn {
namespace {

// A header option bit; when it is set, FillControl disables every button whose action is Cancel.
constexpr uint32_t kNoCancelOption = 0x100;
// The command that InitDialog posts after the first fill. HandleCommand collects values and
// refreshes size displays for it, but never treats it as a button press.
constexpr WORD kRefreshCommand = 0xFFFF;
// Window style of the wizard frame that RunDialog creates.
constexpr uint32_t kFrameStyle = 0x80C80080;
constexpr int kHandCursor = 115;

// The custom-dialog state lives in the run state, so every level and every function here shares
// it.
CustomDialogState& D() { return g_run.dialogs; }
// A header without a language count counts as one language, and an out-of-range index falls back
// to 0, so Language() always lies in [0, Languages()).
int Languages() { return g_run.header.languageCount > 0 ? g_run.header.languageCount : 1; }
int Language() {
  int l = g_run.languageIndex;
  return l >= 0 && l < Languages() ? l : 0;
}

std::string Expanded(const char* text) {
  // ExpandText writes into a buffer of kWorkBufferSize bytes.
  std::vector<char> out(kWorkBufferSize);
  ExpandText(*g_run.variables, out.data(), text, out.size());
  return out.data();
}

std::string VariableValue(const char* name) {
  // The value is read into a buffer four times kValueSize long.
  char value[kValueSize * 4] = "";
  GetVariable(*g_run.variables, name, value, sizeof value);
  return value;
}

// The variable name of a control: its variable string up to 0x7F.
std::string VariableName(const ControlEntry& c) {
  // Example: "DEST\x7Fextra" gives "DEST"; without 0x7F the whole string is the name.
  const char* end = std::strchr(c.variable, '\x7F');
  return end ? std::string(c.variable, end) : std::string(c.variable);
}

bool HasVariableReference(const char* text) {
  // "%%" is skipped as a pair (p + 2), so "100%%" has no reference while "%APPDIR%" has one. A
  // lone % at the end is not a reference.
  for (const char* p = std::strchr(text, '%'); p != nullptr; p = std::strchr(p + 2, '%')) {
    if (p[1] == '\0') return false;
    if (p[1] != '%') return true;
  }
  return false;
}

// Reads control `index` of the row shown at `level` from the loaded block, in the chosen language;
// false when the block rejects the entry.
bool Entry(int level, int index, ControlEntry* c) {
  const DialogRow& row = D().levels[level].table;
  return ReadControlEntry(D().blockData, D().blockSize, row, index, Languages(), Language(), c) == BlockError::kNone;
}

int LevelFor(HWND dialog) {
  // A window not yet recorded at any level, such as one still being made before InitDialog stores
  // it, is taken as belonging to the current level.
  int level = FindDialogLevel(dialog);
  return level >= 0 ? level : D().level;
}

// Only level 0 in wizard mode, with a frame present, is a page inside the frame; deeper levels are
// modal dialogs.
bool IsPageLevel(int level) { return D().wizardMode && level == 0 && g_run.wizardFrame != nullptr; }

// The window that owns questions asked for a dialog.
HWND QuestionOwner(HWND dialog, int level) { return IsPageLevel(level) ? g_run.wizardFrame : dialog; }

void EndLevel(HWND dialog, int level, int value) {
  // For level 0 the result also goes into pageResult, because the page message loop in RunDialog
  // waits on that field.
  if (level == 0) D().pageResult = value;
  EndDialog(dialog, value);
}

// ---- Filling

// Rich text goes to the control through its stream-in message, in pieces.
struct StreamSource {
  const char* text;
  size_t left;
};
// The rich edit control calls this repeatedly. Each call hands over up to `wanted` bytes and
// advances the source, and a call with nothing left gives 0 bytes, which ends the stream.
DWORD CALLBACK StreamOut(DWORD_PTR cookie, LPBYTE buffer, LONG wanted, LONG* given) {
  auto* s = reinterpret_cast<StreamSource*>(cookie);
  size_t n = s->left < static_cast<size_t>(wanted) ? s->left : static_cast<size_t>(wanted);
  std::memcpy(buffer, s->text, n);
  s->text += n;
  s->left -= n;
  *given = static_cast<LONG>(n);
  return 0;
}

bool IsRichEdit(HWND control) {
  char name[32] = "";
  GetClassNameA(control, name, sizeof name);
  // The class name is compared case-insensitively with both rich edit class names.
  return EqualNoCase(name, "RICHEDIT") || EqualNoCase(name, "RichEdit20A");
}

void ShowEditText(HWND control, const char* text, bool rich) {
  // RTF is streamed only into a real rich edit. Where RunDialog turned rich edits into plain
  // edits, the RTF text is set as plain text.
  if (rich && IsRichEdit(control)) {
    StreamSource source{text, std::strlen(text)};
    EDITSTREAM stream{reinterpret_cast<DWORD_PTR>(&source), 0, &StreamOut};
    SendMessageA(control, EM_STREAMIN, SF_RTF, reinterpret_cast<LPARAM>(&stream));
  } else {
    SetWindowTextA(control, text);
  }
}

bool ReadTextFile(const char* path, std::string* text) {
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  std::vector<char> data(kWorkBufferSize);
  DWORD got = 0;
  // At most kWorkBufferSize - 1 bytes are read, so a longer file is cut there.
  bool ok = ReadFile(file, data.data(), static_cast<DWORD>(kWorkBufferSize - 1), &got, nullptr) != 0;
  CloseHandle(file);
  if (!ok) return false;
  text->assign(data.data(), got);
  // The text is cut at its first zero byte, so only what comes before an embedded zero is shown.
  text->resize(std::strlen(text->c_str()));
  return true;
}

// The size display of a static: free space on the drive of the path variable minus the
// expression's total, or the selected parts' size alone.
void RefreshSizeDisplay(HWND dialog, const ControlEntry& c) {
  // Only static text controls with a size expression or a path variable show a size.
  if (c.kind != kControlStatic || c.action != kStaticText) return;
  if (c.variable[0] == '\0' && c.value[0] == '\0') return;
  auto valueOf = [](const std::string& name) { return VariableValue(name.c_str()); };
  int64_t base = 0;
  // total and base come from the expression in c.variable; valueOf looks each name up as a
  // variable.
  int64_t total = SizeExpressionTotal(c.variable, valueOf, &base, nullptr);
  int64_t shown;
  // Example: the path variable's drive has 50000 k free and the total is 12000, so "38000 k" is
  // shown. Without a path variable, total minus base is shown.
  if (c.value[0] != '\0') {
    std::string path = VariableValue(c.value);
    shown = static_cast<int64_t>(FreeSpaceKb(path.c_str())) - total;
  } else {
    shown = total - base;
  }
  char text[64];
  std::snprintf(text, sizeof text, "%ld k", static_cast<long>(shown));
  HWND control = GetDlgItem(dialog, c.first);
  char now[64] = "";
  GetWindowTextA(control, now, sizeof now);
  // The text is set only when it changed, so the refresh that runs on every command does not
  // repaint an unchanged text.
  if (std::strcmp(now, text) != 0) SetWindowTextA(control, text);
}

std::string ShortenToControl(HWND control, const std::string& text) {
  RECT r{};
  GetClientRect(control, &r);
  HDC dc = GetDC(control);
  // The text is measured with the control's own font selected; the old object is selected back
  // before the DC is released.
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(control, WM_GETFONT, 0, 0)));
  auto fits = [&](const std::string& s) {
    SIZE size{};
    GetTextExtentPoint32A(dc, s.c_str(), static_cast<int>(s.size()), &size);
    return size.cx < r.right;
  };
  // A text narrower than the client width is kept; otherwise ShortenPath looks for a shorter form,
  // tested with the same measure.
  std::string result = fits(text) ? text : ShortenPath(text.c_str(), fits);
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  return result;
}

}  // namespace

int FindDialogLevel(HWND dialog) {
  // Only levels up to the current one are searched; -1 means the window is recorded at none.
  for (int level = 0; level <= D().level && level < kDialogLevels; ++level) {
    if (D().levels[level].window == dialog) return level;
  }
  return -1;
}

void FillControl(HWND dialog, bool firstFill, int index) {
  int level = LevelFor(dialog);
  ControlEntry c;
  if (!Entry(level, index, &c)) return;
  HWND control = GetDlgItem(dialog, c.first);
  // Groups, combo and list boxes are filled by their own code.
  if (IsChoiceControl(c)) {
    FillChoiceControl(dialog, firstFill, c);
    return;
  }
  if (c.kind != kControlStatic && c.kind != kControlEdit && c.kind != kControlButton) return;
  // An edit with a value shows the contents of the file that value expands to. When the file
  // cannot be read, the control keeps its text.
  if (c.kind == kControlEdit && c.value[0] != '\0') {
    std::string text;
    if (ReadTextFile(Expanded(c.value).c_str(), &text)) ShowEditText(control, text.c_str(), c.flags & kEditRichText);
  } else if (!c.isPicture()) {
    std::string text = Expanded(c.text);
    if (c.kind == kControlStatic && c.action == kStaticText && (c.target & kStaticShortenPath)) {
      text = ShortenToControl(control, text);
    }
    // After the first fill, only texts with variable references are set again, so a refresh does
    // not overwrite what the user typed into a plain edit.
    if (firstFill || HasVariableReference(c.text)) {
      if (c.kind == kControlEdit) ShowEditText(control, text.c_str(), c.flags & kEditRichText);
      else SetWindowTextA(control, text.c_str());
    }
  }
  bool textLink = c.kind == kControlButton && (c.flags & kButtonTextLink);
  // Font index 0 keeps the dialog font; index n picks the row's font n - 1, which RunDialog
  // created.
  if ((c.kind == kControlStatic || textLink) && c.fontIndex() != 0) {
    const DialogLevel& l = D().levels[level];
    int i = c.fontIndex() - 1;
    if (i < l.table.fontCount && l.fonts[i] != nullptr) {
      SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(l.fonts[i]), TRUE);
    }
  }
  if (c.kind == kControlButton) {
    if (c.action == kActionCancel) {
      if (g_run.header.headerOptions & kNoCancelOption) EnableWindow(control, FALSE);
    } else if (c.variable[0] != '\0') {
      // A button whose variable holds "!" is disabled; any other value re-enables it if it is
      // disabled.
      std::string value = VariableValue(VariableName(c).c_str());
      if (value == "!") EnableWindow(control, FALSE);
      else if (!IsWindowEnabled(control)) EnableWindow(control, TRUE);
    }
  }
  if (c.kind == kControlStatic && (c.action == kStaticFrame || c.action == kStaticFrameAlso)) {
    // Frames are hidden; PaintPictures draws their edge itself.
    ShowWindow(control, SW_HIDE);
  }
  // maximumLength 0 means the edit's limit is not set.
  if (c.kind == kControlEdit && c.maximumLength() != 0) SendMessageA(control, EM_LIMITTEXT, c.maximumLength(), 0);
  RefreshSizeDisplay(dialog, c);
}

void RefreshControls(HWND dialog, bool firstFill) {
  int level = LevelFor(dialog);
  // Fills every control of the dialog's level in table order.
  for (int i = 0; i < D().levels[level].table.controlCount; ++i) FillControl(dialog, firstFill, i);
}

namespace {

// ---- Leaving: the destination directory and the existing-path warning

int Ask(HWND owner, int message, const char* path, int style) {
  char text[1024];
  // The message text has its first %s replaced by path; the caller gets ShowMessage's answer.
  FormatOneText(text, sizeof text, Message(message), path);
  return ShowMessage(owner, text, Message(kMessageQuestionTitle), style);
}

bool IsDirectory(const char* path) {
  DWORD a = GetFileAttributesA(path);
  // False for a missing path and for a file.
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// Proves that `directory` can be made: makes every missing component but the last (each
// logged as made), makes the last and removes it again. False after telling the user.
bool DirectoryCanBeMade(HWND owner, const char* directory) {
  // Test runs skip the check and touch nothing on disk.
  if (g_run.options.runMode == kRunTest) return true;
  size_t rootLength = DirectoryRootLength(directory);
  std::string path = directory;
  // A path no longer than its root is proven by listing it; a root that cannot be listed is
  // refused.
  if (rootLength >= path.size()) {
    std::string pattern = path;
    if (pattern.empty() || pattern.back() != '\\') pattern += '\\';
    pattern += "*.*";
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA(pattern.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) {
      Ask(owner, kMessageCannotCreateDirectory, directory, kStyleNoCancel);
      return false;
    }
    FindClose(find);
    return true;
  }
  // Walks the path one component at a time after the root. Example: with a root length of 2 or 3,
  // C:\A\B is checked as C:\A and then as C:\A\B.
  size_t pos = rootLength;
  while (pos < path.size()) {
    size_t next = path.find('\\', pos + 1);
    bool last = next == std::string::npos;
    std::string prefix = path.substr(0, last ? path.size() : next);
    pos = last ? path.size() : next;
    // Prefixes inside the root, or ending in a backslash from a doubled or trailing separator, are
    // skipped.
    if (prefix.size() <= rootLength || prefix.back() == '\\') continue;
    DWORD attributes = GetFileAttributesA(prefix.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      Ask(owner, kMessageNotADirectory, prefix.c_str(), kStyleNoCancel);
      return false;
    }
    if (attributes != INVALID_FILE_ATTRIBUTES) continue;
    if (CreateDirectoryA(prefix.c_str(), nullptr)) {
      // The last component is made only to prove it can be, and is removed at once. Intermediate
      // components stay, and each is logged when the log can be written.
      if (last) RemoveDirectoryA(prefix.c_str());
      else if (LogIsWritable()) LogText("Made Dir: " + prefix + "\r\n");
    } else if (!IsDirectory(prefix.c_str())) {
      Ask(owner, kMessageCannotCreateDirectory, prefix.c_str(), kStyleNoCancel);
      return false;
    }
  }
  return true;
}

bool IsBareRoot(const char* path) {
  size_t root = DirectoryRootLength(path);
  // True when the path ends right after its root; a path whose root length is 0 is never a bare
  // root.
  return root != 0 && path[root] == '\0';
}

// ---- Command handling

struct Collected {
  // The first shown control whose value breaks its rule; leaving focuses it instead.
  HWND invalid = nullptr;
  std::string newDirectory;
  bool hasNewDirectory = false;
  std::string warnPath;
  bool hasWarnPath = false;
};

void CollectValues(HWND dialog, int level, WORD id, WORD notification, Collected* out) {
  for (int i = 0; i < D().levels[level].table.controlCount; ++i) {
    ControlEntry c;
    if (!Entry(level, i, &c)) continue;
    // Choice controls collect their own selection; the checks below apply only to edits, combos
    // and directory-browser lists that name a variable.
    if (IsChoiceControl(c)) CollectChoiceControl(dialog, c, id, notification);
    bool browser = c.kind == kControlList && (c.flags & kListModeMask) == kListDirectoryBrowser;
    if ((c.kind != kControlEdit && c.kind != kControlCombo && !browser) || c.variable[0] == '\0') continue;
    std::string name = VariableName(c);
    HWND control = GetDlgItem(dialog, c.first);
    std::vector<char> text(kWorkBufferSize);
    GetWindowTextA(control, text.data(), static_cast<int>(text.size()));
    SetVariable(*g_run.variables, name.c_str(), text.data());
    // The checks below use the value as it is stored, read back after SetVariable.
    std::string value = VariableValue(name.c_str());
    // A hidden or disabled control is never marked invalid.
    bool shown = IsWindowEnabled(control) && IsWindowVisible(control);
    if (c.kind == kControlCombo && (c.flags & kComboDrives)) {
      // A drive keeps its letter and colon ("C:").
      value = value.substr(0, 2);
      // Example: "d:\data" becomes "D:".
      if (!value.empty() && value[0] >= 'a' && value[0] <= 'z') value[0] = static_cast<char>(value[0] - 'a' + 'A');
      SetVariable(*g_run.variables, name.c_str(), value.c_str());
    }
    bool programFolders = c.kind == kControlCombo && !(c.flags & kComboDrives) && (c.flags & kComboProgramFolders);
    // An edit shorter than its minimum length, or an empty program-folders combo, is invalid; only
    // the first one found is kept.
    if (out->invalid == nullptr && shown &&
        ((c.kind == kControlEdit && value.size() < c.minimumLength()) || (programFolders && value.empty()))) {
      out->invalid = control;
    }
    if (c.flags & kValueDestinationDirectory) {
      char current[MAX_PATH] = "C:";
      GetCurrentDirectoryA(sizeof current, current);
      // The value is normalised against the first character of the current directory, which is 'C'
      // as initialised.
      value = NormaliseDirectory(value.c_str(), current[0], kValueSize);
      SetVariable(*g_run.variables, name.c_str(), value.c_str());
      // Only the first destination directory and the first warn path are checked on leaving.
      if (!out->hasNewDirectory) out->newDirectory = value, out->hasNewDirectory = true;
    }
    if ((c.flags & kValueWarnExisting) && !out->hasWarnPath) out->warnPath = value, out->hasWarnPath = true;
  }
}

void SetButtonVariable(const ControlEntry& c) {
  // The button's value, expanded, goes into its variable; a button without a variable sets
  // nothing.
  if (c.variable[0] == '\0') return;
  std::string value = Expanded(c.value);
  SetVariable(*g_run.variables, VariableName(c).c_str(), value.c_str());
}

// Any cancel state other than none counts, whether the user or the controller set it.
bool Cancelled() { return g_run.host != nullptr && g_run.host->cancelState != kCancelNone; }

// Stays on the dialog: the busy mark is cleared.
INT_PTR Stay() {
  D().busy = false;
  return TRUE;
}

INT_PTR HandleCommand(HWND dialog, WPARAM wParam) {
  CustomDialogState& d = D();
  // A control may notify while the dialog is being made (an edit taking the focus, Wine's
  // owner-drawn lists): nothing is collected over the variables before the first fill.
  if (d.busy || FindDialogLevel(dialog) < 0) return 0;
  // Every return below goes through Stay, which clears busy, except the nested-dialog path, which
  // clears it itself.
  d.busy = true;
  int level = LevelFor(dialog);
  WORD id = LOWORD(wParam);
  HWND owner = QuestionOwner(dialog, level);
  bool askedToLeave = false;
  if (id == IDCANCEL) {
    askedToLeave = true;
    // A cancel driven by the controller ends the level without asking the user.
    if ((g_run.host && g_run.host->cancelState == kCancelController) || ConfirmCancel(owner)) {
      EndLevel(dialog, level, kDialogCancelled);
    }
    // Focus goes back to the current level's window whether or not Cancel was confirmed.
    SetFocus(d.levels[d.level].window);
  }
  Collected collected;
  // Values are collected on every command, Cancel included, so the UPDATE event sees the current
  // texts.
  CollectValues(dialog, level, id, HIWORD(wParam), &collected);
  RunDialogEvent("UPDATE", dialog);
  if (Cancelled()) EndLevel(dialog, level, kDialogCancelled);

  int pressed = -1;
  ControlEntry button;
  for (int i = 0; i < d.levels[level].table.controlCount; ++i) {
    ControlEntry c;
    if (!Entry(level, i, &c)) continue;
    // The loop stops at the pressed button, and size displays are refreshed only for the controls
    // before it. For the refresh command, or any id that is not a button, every size display is
    // refreshed.
    if (c.kind == kControlButton && c.first == id) {
      pressed = i;
      button = c;
      break;
    }
    RefreshSizeDisplay(dialog, c);
  }
  if (pressed < 0 || id == kRefreshCommand) return Stay();

  switch (button.action) {
    case kActionHelp: {
      std::string help = VariableValue("HELPFILE");
      // The help context is the button's number; without HELPFILE nothing is shown.
      if (!help.empty()) WinHelpA(g_run.hostWindow, help.c_str(), HELP_CONTEXT, button.number);
      return Stay();
    }
    case kActionRunProgram: {
      // The first byte is the number before the first 0x7F; the fields follow, each ended
      // by a zero. Running programs is not built yet: the buffer is made and left.
      std::vector<char> fields(std::strlen(button.actionText) + 2, '\0');
      // atoi reads the leading number. Example: "2\x7Fsetup.exe\x7F/q" gives byte 2, then
      // "setup.exe" and "/q", each ended by a zero.
      fields[0] = static_cast<char>(std::atoi(button.actionText));
      const char* rest = std::strchr(button.actionText, '\x7F');
      if (rest != nullptr) {
        std::strcpy(fields.data() + 1, rest + 1);
        for (size_t i = 1; i < fields.size(); ++i) {
          if (fields[i] == '\x7F') fields[i] = '\0';
        }
        RunProgramStep(reinterpret_cast<const uint8_t*>(fields.data()));
      }
      return Stay();
    }
    case kActionEvent:
      // An event button sets its variable, runs its event, refills every control and runs UPDATE,
      // then stays on the dialog.
      SetButtonVariable(button);
      RunDialogEvent(button.actionText, dialog);
      RefreshControls(dialog, false);
      RunDialogEvent("UPDATE", dialog);
      if (Cancelled()) EndLevel(dialog, level, kDialogCancelled);
      return Stay();
    case kActionCancel:
      // Escape and a Cancel button on identifier 2 have asked already: once is enough.
      if (!askedToLeave && ConfirmCancel(owner)) EndLevel(dialog, level, pressed);
      return Stay();
    default:
      break;
  }

  // Unless the button skips the checks, they run in this order: the destination can be made, the
  // existing-path warning, invalid fields, then VERIFY.
  if (!(button.flags & kButtonLeaveUnchecked)) {
    if (collected.hasNewDirectory && !DirectoryCanBeMade(owner, collected.newDirectory.c_str())) return Stay();
    // The warning is given only for an existing path that is not a bare root; the second answer
    // keeps the user on the dialog.
    if (collected.hasWarnPath && !IsBareRoot(collected.warnPath.c_str()) &&
        GetFileAttributesA(collected.warnPath.c_str()) != INVALID_FILE_ATTRIBUTES &&
        Ask(owner, kMessageExistingPath, collected.warnPath.c_str(), kStyleTwoChoices | kStyleNoCancel) ==
            kAnswerSecond) {
      return Stay();
    }
    if (collected.invalid != nullptr) {
      SetFocus(collected.invalid);
      return Stay();
    }
    SetButtonVariable(button);
    // Rows with events get DLG_EVENT_TYPE set to VERIFY first; an event that empties it keeps the
    // user on the dialog.
    bool hasEvents = d.levels[level].table.eventOffset != 0;
    if (hasEvents) SetVariable(*g_run.variables, "DLG_EVENT_TYPE", "VERIFY");
    RunDialogEvent("VERIFY", dialog);
    if (Cancelled()) {
      EndLevel(dialog, level, kDialogCancelled);
      return Stay();
    }
    if (hasEvents && VariableValue("DLG_EVENT_TYPE").empty()) return Stay();
  }
  // The button's variable is set on every path that reaches here, including buttons that skip the
  // checks.
  SetButtonVariable(button);

  // A sub-dialog button, or Next in wizard mode, shows the target row one level deeper while this
  // dialog is disabled.
  if (button.action == kActionSubDialog || (button.action == kActionNext && d.wizardMode)) {
    if (d.level + 1 >= kDialogLevels) return Stay();  // the deepest level shows no further dialog
    ++d.level;
    EnableWindow(dialog, FALSE);
    int r = RunDialog(button.target);
    // busy stays set during the refill and INIT below, so their notifications are not collected.
    d.busy = true;
    EnableWindow(dialog, TRUE);
    --d.level;
    SetFocus(d.levels[d.level].window);
    RefreshControls(dialog, false);
    RunDialogEvent("INIT", dialog);
    if (Cancelled()) {
      EndLevel(dialog, level, kDialogCancelled);
      return Stay();
    }
    d.busy = false;
    // A result below kDialogCancelled is the index of the button that closed the nested dialog.
    // Finish or Cancel there also ends this level, and any other button returns here. Every other
    // result ends this level with the same value.
    if (r >= 0 && r < kDialogCancelled) {
      // The button of the nested dialog that closed it: its row was read when it was shown.
      DialogRow nested;
      ControlEntry closing;
      if (ReadDialogRow(d.blockData, d.blockSize, button.target, Languages(), Language(), &nested) ==
              BlockError::kNone &&
          ReadControlEntry(d.blockData, d.blockSize, nested, r, Languages(), Language(), &closing) ==
              BlockError::kNone) {
        if (closing.action == kActionFinish) EndLevel(dialog, level, kDialogFinished);
        else if (closing.action == kActionCancel) EndLevel(dialog, level, kDialogCancelled);
      }
    } else {
      EndLevel(dialog, level, r);
    }
    return TRUE;
  }
  // Any other button ends the level with its index, which CustomDialogStep reads back as an entry
  // of the row.
  EndLevel(dialog, level, pressed);
  return Stay();
}

// ---- Initialisation

void PlaceFrameAround(HWND page, int level) {
  HWND frame = g_run.wizardFrame;
  // The page moves to the frame's client origin, and the frame's title changes only when it
  // differs.
  SetWindowPos(page, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOREDRAW | SWP_NOACTIVATE);
  char now[256] = "";
  GetWindowTextA(frame, now, sizeof now);
  if (std::strcmp(now, D().levels[level].title) != 0) SetWindowTextA(frame, D().levels[level].title);
  // The frame is sized, placed and shown only once after RunDialog creates it.
  if (!D().frameNeedsSizing) return;
  RECT r{};
  GetWindowRect(page, &r);
  // The frame's client area is the page's size.
  RECT outer{0, 0, r.right - r.left, r.bottom - r.top};
  AdjustWindowRectEx(&outer, GetWindowLongA(frame, GWL_STYLE), FALSE, GetWindowLongA(frame, GWL_EXSTYLE));
  MoveWindow(frame, r.left, r.top, outer.right - outer.left, outer.bottom - outer.top, FALSE);
  // Placement follows the row's placement value.
  PlaceWindow(frame, 1, D().levels[level].table.placement);
  D().frameNeedsSizing = false;
  ShowWindow(frame, SW_SHOWNORMAL);
}

INT_PTR InitDialog(HWND dialog) {
  CustomDialogState& d = D();
  int level = d.level;
  DialogLevel& l = d.levels[level];
  // Busy from the start: resizing and refonting the controls makes edits notify their
  // dialog, which must not take their still empty texts into the variables.
  d.busy = true;
  SetForegroundWindow(dialog);
  l.dialogFont = nullptr;
  PrepareDialog(dialog, &l.dialogFont);
  std::string title = Expanded(l.table.title);
  CopyText(l.title, sizeof l.title, title.c_str());
  if (IsPageLevel(level)) {
    PlaceFrameAround(dialog, level);
    // currentDialog records the page shown in the frame; RunDialog clears it when the page closes.
    g_run.currentDialog = dialog;
  } else {
    SetWindowTextA(dialog, l.title);
    PlaceWindow(dialog, 1, l.table.placement);
  }
  // The window is recorded before the first fill, so FindDialogLevel finds it from then on.
  l.window = dialog;
  RefreshControls(dialog, true);
  RunDialogEvent("INIT", dialog);
  d.busy = false;
  PostMessageA(dialog, WM_COMMAND, kRefreshCommand, -1);
  if (Cancelled()) EndLevel(dialog, level, kDialogCancelled);
  return TRUE;
}

// ---- Painting

struct BaseUnits {
  int x, y;
};
BaseUnits DialogBaseUnits(HWND dialog) {
  // Mode 0 uses the system's base units; otherwise they come from mapping a fixed rectangle
  // through the dialog's own units.
  if (g_run.header.dialogUnitsMode == 0) {
    LONG units = GetDialogBaseUnits();
    return {LOWORD(units), HIWORD(units)};
  }
  RECT r{0, 0, 400, 640};
  MapDialogRect(dialog, &r);
  return {r.right / 75, r.bottom / 65};
}

// The control's rectangle in the dialog's client coordinates.
RECT ChildRect(HWND dialog, HWND control) {
  RECT r{};
  GetWindowRect(control, &r);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

void DrawGraphic(HDC dc, const uint8_t* data, uint32_t size, const RECT& r, bool doubleSize, int x, int y) {
  uint32_t bitsOffset = 0;
  if (!GraphicBlockSound(data, size, &bitsOffset)) return;
  // The block starts with a 16-bit little-endian width and height, followed by the bitmap header
  // after the prefix and the bits at bitsOffset. Example: bytes 0x40 0x01 give a width of 320.
  int w = data[0] | (data[1] << 8), h = data[2] | (data[3] << 8);
  auto* info = reinterpret_cast<const BITMAPINFO*>(data + kGraphicPrefixSize);
  const uint8_t* bits = data + kGraphicPrefixSize + bitsOffset;
  SelectBitmapPalette(dc, &info->bmiHeader, &g_run.dialogPicturePalette);
  // Example: a 100x50 image in a 300x150 rectangle is drawn 200x100 at (x + 50, y + 25), on a
  // button-face fill. Without doubling, the image is stretched to the rectangle.
  if (doubleSize) {
    FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
    int cw = 2 * w, ch = 2 * h;
    StretchDIBits(dc, x + (r.right - r.left - cw) / 2, y + (r.bottom - r.top - ch) / 2, cw, ch, 0, 0, w, h, bits, info,
                  DIB_RGB_COLORS, SRCCOPY);
  } else {
    StretchDIBits(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, 0, 0, w, h, bits, info, DIB_RGB_COLORS,
                  SRCCOPY);
  }
}

void PaintPictures(HWND dialog, HDC dc, int level) {
  BaseUnits base = DialogBaseUnits(dialog);
  for (int i = 0; i < D().levels[level].table.controlCount; ++i) {
    ControlEntry c;
    if (!Entry(level, i, &c) || c.kind != kControlStatic) continue;
    HWND control = GetDlgItem(dialog, c.first);
    RECT r = ChildRect(dialog, control);
    if (c.isPicture()) {
      // A metafile plays in anisotropic mode, with the viewport scaled from the base units and
      // placed at the control's position. Mode, extent and origin are restored afterwards.
      if (c.picture.flags & kPictureMetafile) {
        HMETAFILE meta = SetMetaFileBitsEx(c.picture.size, c.picture.data);
        if (meta == nullptr) continue;
        int oldMode = SetMapMode(dc, MM_ANISOTROPIC);
        SIZE oldExtent;
        POINT oldOrigin;
        SetViewportExtEx(dc, base.x * 50 / 8, base.y * 50 / 16, &oldExtent);
        SetViewportOrgEx(dc, base.x * c.x / 4, base.y * c.y / 8, &oldOrigin);
        PlayMetaFile(dc, meta);
        SetViewportExtEx(dc, oldExtent.cx, oldExtent.cy, nullptr);
        SetViewportOrgEx(dc, oldOrigin.x, oldOrigin.y, nullptr);
        SetMapMode(dc, oldMode);
        DeleteMetaFile(meta);
      } else {
        DrawGraphic(dc, c.picture.data, c.picture.size, r, c.picture.flags & kPictureDoubleSize, r.left, r.top);
      }
    } else if (c.action == kStaticFrame || c.action == kStaticFrameAlso) {
      // The control's low five style bits choose a sunken, etched or raised edge.
      LONG style = GetWindowLongA(control, GWL_STYLE) & 0x1F;
      UINT edge = (style == 4 || style == 7) ? BDR_SUNKENOUTER : (style == 5 || style == 8) ? EDGE_ETCHED
                                                                                            : BDR_RAISEDINNER;
      DrawEdge(dc, &r, edge, BF_RECT);
    }
  }
}

// The side bitmap's rectangle on a page, in pixels; false when there is none.
bool SideBitmapRect(HWND dialog, RECT* out, int* marginX, int* marginY) {
  CustomDialogState& d = D();
  if (d.sideBitmap == nullptr || !GraphicBlockSound(d.sideBitmap, d.sideBitmapSize, nullptr)) return false;
  // The side bitmap's position in dialog units, with a 100x100 extent, is mapped to pixels so
  // SideBitmapMargins can fit the bitmap into it.
  RECT at{d.sideX, d.sideY, d.sideX + 100, d.sideY + 100};
  MapDialogRect(dialog, &at);
  int w = d.sideBitmap[0] | (d.sideBitmap[1] << 8), h = d.sideBitmap[2] | (d.sideBitmap[3] << 8);
  SideBitmapMargins(d.sideFlags & 1, w, h, at.right - at.left, at.bottom - at.top, marginX, marginY);
  *out = RECT{at.left, at.top, at.left + 2 * *marginX + w, at.top + 2 * *marginY + h};
  return true;
}

void PaintSideBitmap(HWND dialog, HDC dc) {
  RECT r;
  int mx, my;
  if (!SideBitmapRect(dialog, &r, &mx, &my)) return;
  CustomDialogState& d = D();
  // The margin is filled with sideColour only when there is a margin.
  if (mx != 0 || my != 0) {
    HBRUSH brush = CreateSolidBrush(d.sideColour);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
  }
  RECT inner{r.left + mx, r.top + my, r.right - mx, r.bottom - my};
  DrawGraphic(dc, d.sideBitmap, d.sideBitmapSize, inner, false, inner.left, inner.top);
  // Flag bit 2 adds a one-pixel border, grey on the top and left and white on the bottom and
  // right.
  if (d.sideFlags & 2) {
    HPEN grey = CreatePen(PS_SOLID, 1, RGB(0x80, 0x80, 0x80)), white = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
    HGDIOBJ old = SelectObject(dc, grey);
    MoveToEx(dc, r.left, r.bottom - 1, nullptr);
    LineTo(dc, r.left, r.top);
    LineTo(dc, r.right - 1, r.top);
    SelectObject(dc, white);
    LineTo(dc, r.right - 1, r.bottom - 1);
    LineTo(dc, r.left, r.bottom - 1);
    SelectObject(dc, old);
    DeleteObject(grey);
    DeleteObject(white);
  }
}

// True only while BeginPaint runs, so the erase it sends does not invalidate the picture
// rectangles again.
bool g_painting = false;

BOOL EraseBackground(HWND dialog, HDC dc, int level) {
  int saved = SaveDC(dc);
  for (int i = 0; i < D().levels[level].table.controlCount; ++i) {
    ControlEntry c;
    // Bitmaps are clipped out of the fill so they are not painted over; metafiles are not, so they
    // are drawn over the filled background.
    if (!Entry(level, i, &c) || !c.isPicture() || (c.picture.flags & kPictureMetafile)) continue;
    RECT r = ChildRect(dialog, GetDlgItem(dialog, c.first));
    if (!RectVisible(dc, &r)) continue;
    ExcludeClipRect(dc, r.left, r.top, r.right, r.bottom);
    // Outside painting, each bitmap's rectangle is invalidated so the WM_PAINT that follows
    // redraws it.
    if (!g_painting) InvalidateRect(dialog, &r, FALSE);
  }
  RECT side;
  int mx, my;
  // The side bitmap is painted during the erase and then clipped out of the fill.
  if (IsPageLevel(level) && SideBitmapRect(dialog, &side, &mx, &my)) {
    PaintSideBitmap(dialog, dc);
    ExcludeClipRect(dc, side.left, side.top, side.right, side.bottom);
  }
  RECT client;
  GetClientRect(dialog, &client);
  HBRUSH brush = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
  FillRect(dc, &client, brush);
  DeleteObject(brush);
  // RestoreDC removes the clipping added here before the DC is used again.
  RestoreDC(dc, saved);
  return TRUE;
}

// ---- Text links

bool UnderCursor(HWND control) {
  POINT p;
  GetCursorPos(&p);
  RECT r;
  GetWindowRect(control, &r);
  // A disabled link never counts as hovered.
  return PtInRect(&r, p) && IsWindowEnabled(control);
}

void TrackTextLinks(HWND dialog, int level) {
  CustomDialogState& d = D();
  bool any = false;
  for (int i = 0; i < d.levels[level].table.controlCount; ++i) {
    ControlEntry c;
    if (!Entry(level, i, &c) || c.kind != kControlButton || !(c.flags & kButtonTextLink)) continue;
    HWND control = GetDlgItem(dialog, c.first);
    bool hovered = UnderCursor(control);
    any = any || hovered;
    // The hovered mark lives in the entry's flags inside the loaded block.
    uint8_t* flags = d.blockData + c.offset + 9;
    bool was = (*flags & kHoveredMark) != 0;
    // Only a change of state repaints the control, so each mouse move repaints just the links that
    // flipped.
    if (hovered != was) {
      *flags = static_cast<uint8_t>(hovered ? (*flags | kHoveredMark) : (*flags & ~kHoveredMark));
      InvalidateRect(control, nullptr, TRUE);
    }
  }
  if (any) {
    // The run's own cursor is used when one is loaded, otherwise the system hand.
    SetCursor(g_run.cursor != nullptr ? g_run.cursor : LoadCursor(nullptr, IDC_HAND));
    d.handCursor = true;
  } else if (d.handCursor) {
    SetCursor(LoadCursor(nullptr, IDC_ARROW));
    d.handCursor = false;
  }
}

}  // namespace

void DestroyWizardFrame() {
  if (g_run.wizardFrame == nullptr) return;
  HWND frame = g_run.wizardFrame;
  // The pointer is cleared before DestroyWindow, so code run while the frame is destroyed already
  // finds no frame.
  g_run.wizardFrame = nullptr;
  DestroyWindow(frame);
  if (g_run.hostWindow != nullptr) EnableWindow(g_run.hostWindow, TRUE);
}

void ReleaseCustomDialogs() {
  DestroyWizardFrame();
  CustomDialogState& d = D();
  // The loaded set is freed; the next custom-dialog step loads it again.
  if (d.block != nullptr) GlobalFree(d.block);
  d.block = nullptr;
  d.blockData = nullptr;
  d.blockSize = 0;
}

int RunDialog(int row) {
  CustomDialogState& d = D();
  // -1 for a level out of range, no loaded set or an invalid row; -2 when the template copy cannot
  // be allocated; otherwise the dialog's result.
  if (d.level < 0 || d.level >= kDialogLevels || d.blockData == nullptr) return -1;
  DialogLevel& l = d.levels[d.level];
  if (CheckDialogRow(d.blockData, d.blockSize, row, Languages(), Language()) != BlockError::kNone) return -1;
  DialogRow table;
  ReadDialogRow(d.blockData, d.blockSize, row, Languages(), Language(), &table);
  // A text link left hovered when the row was last shown starts in its normal colour.
  for (int i = 0; i < table.controlCount; ++i) {
    ControlEntry c;
    ReadControlEntry(d.blockData, d.blockSize, table, i, Languages(), Language(), &c);
    // Byte offset + 9 of every button entry holds the hover mark cleared here.
    if (c.kind == kControlButton) d.blockData[c.offset + 9] &= static_cast<uint8_t>(~kHoveredMark);
  }

  // The template is shown from a copy: the loaded set is shared by every later step.
  bool richNeeded = TemplateHasClass(d.blockData + table.templateOffset, table.templateSize, "RICHEDIT");
  // The rich edit library is loaded once per run and kept. When it cannot be loaded, the copy
  // turns rich edits into plain edits.
  if (richNeeded && g_run.richEdit == nullptr) g_run.richEdit = LoadLibraryA("RICHED32.DLL");
  std::vector<uint8_t> copy = richNeeded && g_run.richEdit == nullptr
                                  ? TemplateWithPlainEdits(d.blockData + table.templateOffset, table.templateSize)
                                  : std::vector<uint8_t>(d.blockData + table.templateOffset,
                                                         d.blockData + table.templateOffset + table.templateSize);
  // The copy gets four extra zeroed bytes after the template.
  HGLOBAL memory = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, copy.size() + 4);
  if (memory == nullptr) return -2;
  std::memcpy(memory, copy.data(), copy.size());

  bool page = d.wizardMode && d.level == 0;
  // The frame is created for the first wizard-mode dialog, owned by the host window only when that
  // window is visible.
  if (d.wizardMode && g_run.wizardFrame == nullptr) {
    HWND owner = IsWindowVisible(g_run.hostWindow) ? g_run.hostWindow : nullptr;
    g_run.wizardFrame = CreateWindowExA(WS_EX_DLGMODALFRAME, "ZERVWizard", "", kFrameStyle, 0, 0, 1, 1, owner, nullptr,
                                        g_run.engineInstance, nullptr);
    d.frameNeedsSizing = true;
  }
  if (page) {
    // The template's first 32 bits are its style; a page takes kPageStyle and keeps only the
    // set-font bit from the original.
    auto* style = static_cast<uint32_t*>(memory);
    *style = kPageStyle | (*style & kDsSetFont);
  }

  l.row = row;
  l.table = table;
  l.window = nullptr;
  // A font is made from each of the row's LOGFONT records, with the face name forced to end within
  // its field.
  for (int i = 0; i < table.fontCount; ++i) {
    LOGFONTA font;
    static_assert(sizeof font == kLogFontSize, "LOGFONTA is 60 bytes");
    std::memcpy(&font, table.fonts + i * kLogFontSize, sizeof font);
    font.lfFaceName[LF_FACESIZE - 1] = '\0';
    l.fonts[i] = CreateFontIndirectA(&font);
  }
  // -1 means the page is still open; EndLevel or WM_DESTROY sets the result that ends the loop
  // below.
  d.pageResult = -1;
  ++d.openCount;

  int result;
  auto* dialogTemplate = static_cast<LPCDLGTEMPLATEA>(memory);
  if (page && g_run.wizardFrame != nullptr) {
    HWND window = CreateDialogIndirectParamA(g_run.engineInstance, dialogTemplate, g_run.wizardFrame, &CustomDlg, 0);
    if (window == nullptr) {
      result = -1;
    } else {
      MSG message;
      while (d.pageResult < 0) {
        BOOL got = GetMessageA(&message, nullptr, 0, 0);
        if (got == 0) {
          // The thread is asked to end: the quit stays for the loops outside.
          PostQuitMessage(static_cast<int>(message.wParam));
          d.pageResult = kDialogCancelled;
          break;
        }
        // GetMessage errors are skipped and the loop waits again.
        if (got < 0) continue;
        if (!IsDialogMessageA(window, &message)) {
          TranslateMessage(&message);
          DispatchMessageA(&message);
        }
      }
      result = d.pageResult;
      // currentDialog is cleared only if it still records this page.
      if (g_run.currentDialog == window) g_run.currentDialog = nullptr;
      DestroyWindow(window);
    }
  } else {
    // A modal level is owned by the level below it; level 0 is owned by the host window.
    HWND owner = d.level > 0 ? d.levels[d.level - 1].window : g_run.hostWindow;
    result = static_cast<int>(
        DialogBoxIndirectParamA(g_run.engineInstance, dialogTemplate, owner, &CustomDlg, 0));
  }

  // The shared dialog font is deleted when a level-0 dialog closes.
  if (d.level == 0 && g_run.sharedDialogFont != nullptr) {
    DeleteObject(g_run.sharedDialogFont);
    g_run.sharedDialogFont = nullptr;
  }
  GlobalFree(memory);
  for (int i = 0; i < table.fontCount; ++i) {
    if (l.fonts[i] != nullptr) DeleteObject(l.fonts[i]);
    l.fonts[i] = nullptr;
  }
  l.window = nullptr;
  --d.openCount;
  return result;
}

int CustomDialogStep(const uint8_t* record) {
  HostRecord* host = g_run.host;
  // Without a host, or in silent mode, the step does nothing and succeeds.
  if (host == nullptr || host->silent != 0) return 0;
  int32_t start, end, size;
  // After the opcode byte come start, end and size as 32-bit values, then the variable name and
  // value as zero-ended strings.
  std::memcpy(&start, record + 1, 4);
  std::memcpy(&end, record + 5, 4);
  std::memcpy(&size, record + 9, 4);
  const char* variable = reinterpret_cast<const char*>(record + 13);
  const char* value = variable + std::strlen(variable) + 1;
  // With a variable named, the dialogs show only when its value matches the record's value,
  // ignoring case.
  if (variable[0] != '\0') {
    std::string now = VariableValue(variable);
    if (!EqualNoCase(now.c_str(), value)) return 0;
  }
  CloseProgressWindow();

  CustomDialogState& d = D();
  uint32_t position = g_run.archiveDataBase + static_cast<uint32_t>(start);
  // The set stays loaded and is reused while the archive position is the same; a different
  // position frees it and reads it again.
  if (d.blockData == nullptr || d.blockPosition != position) {
    if (d.block != nullptr) GlobalFree(d.block);
    d.block = nullptr;
    d.blockData = nullptr;
    d.blockSize = 0;
    // size must be positive and end must not be before start.
    if (size <= 0 || end < start) {
      ReportError("Internal Error");
      return 1;
    }
    d.block = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, static_cast<SIZE_T>(size));
    if (d.block == nullptr) return 1;
    host->archivePosition = position;
    SeekArchive();
    host->readTarget = d.block;
    // end - start bytes are read into the block of size bytes.
    ReadEntry(static_cast<HANDLE>(host->archiveHandle), nullptr, static_cast<uint32_t>(end - start), nullptr);
    host->readTarget = nullptr;
    // An error or a cancel during the read frees the block and fails the step.
    if (host->errorState != kErrorNone || host->cancelState != kCancelNone) {
      GlobalFree(d.block);
      d.block = nullptr;
      return 1;
    }
    d.blockData = static_cast<uint8_t*>(d.block);
    d.blockSize = static_cast<uint32_t>(size);
    d.blockPosition = position;
  }

  int row = 0;
  BackStack back;
  // The walk starts at row 0, at level 0, with an empty back stack.
  d.level = 0;
  for (;;) {
    int r = RunDialog(row);
    if (r < 0) {
      ReportError("Internal Error");
      return 1;
    }
    // The user confirmed Cancel (Escape, or a Cancel button below): the run ends as
    // cancelled, not as failed.
    if (r == kDialogCancelled) {
      if (host->cancelState == kCancelNone) host->cancelState = kCancelUser;
      return 1;
    }
    if (r == kDialogFinished) return 0;
    DialogRow table;
    ControlEntry button;
    // r is the index, in this row's table, of the button that closed the dialog.
    if (ReadDialogRow(d.blockData, d.blockSize, row, Languages(), Language(), &table) != BlockError::kNone ||
        ReadControlEntry(d.blockData, d.blockSize, table, r, Languages(), Language(), &button) != BlockError::kNone) {
      ReportError("Internal Error");
      return 1;
    }
    switch (button.action) {
      case kActionBack: {
        uint8_t previous;
        // Back with an empty stack ends the step as finished.
        if (!back.Pop(&previous)) return 0;
        row = previous;
        break;
      }
      case kActionFinish:
        return 0;
      case kActionNext:
        // Next pushes the current row and moves to the button's target row.
        back.Push(static_cast<uint8_t>(row));
        row = button.target;
        break;
      case kActionCancel:
        if (host->cancelState == kCancelNone) host->cancelState = kCancelUser;
        return 1;
      // Any other button shows the same row again.
      default:
        break;
    }
  }
}

}  // namespace tarn

// The dialog procedure for every level, pages and modal dialogs alike.
extern "C" INT_PTR CALLBACK CustomDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  using namespace tarn;
  CustomDialogState& d = g_run.dialogs;
  switch (message) {
    case WM_INITDIALOG:
      return InitDialog(dialog);
    case WM_COMMAND:
      return HandleCommand(dialog, wParam);
    case WM_DESTROY: {
      int level = FindDialogLevel(dialog);
      if (level < 0) level = d.level;
      // A level-0 window destroyed without a result counts as cancelled, which also ends the page
      // loop in RunDialog.
      if (level == 0 && d.pageResult == -1) d.pageResult = kDialogCancelled;
      ReleaseCheckLists(dialog, level);
      if (d.levels[level].dialogFont != nullptr) DeleteObject(d.levels[level].dialogFont);
      d.levels[level].dialogFont = nullptr;
      return 0;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // BeginPaint sends the erase, so the flag is set only around that call.
      g_painting = true;
      HDC dc = BeginPaint(dialog, &ps);
      g_painting = false;
      SetStretchBltMode(dc, COLORONCOLOR);
      PaintPictures(dialog, dc, LevelFor(dialog));
      EndPaint(dialog, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
      EraseBackground(dialog, reinterpret_cast<HDC>(wParam), LevelFor(dialog));
      return TRUE;
    case WM_SETCURSOR:
      if (d.handCursor) {
        // While the hand is shown, TRUE is returned through DWLP_MSGRESULT so the system does not
        // set the class cursor again.
        SetWindowLongPtrA(dialog, DWLP_MSGRESULT, TRUE);
        return TRUE;
      }
      return 0;
    case WM_HELP: {
      int level = LevelFor(dialog);
      std::string help = VariableValue("HELPFILE");
      int found = 0;
      ControlEntry helpButton;
      for (int i = 0; i < d.levels[level].table.controlCount; ++i) {
        ControlEntry c;
        if (Entry(level, i, &c) && c.kind == kControlButton && c.action == kActionHelp) {
          ++found;
          helpButton = c;
        }
      }
      // F1 opens help only when the row has exactly one Help button and HELPFILE is set.
      if (found == 1 && !help.empty()) WinHelpA(g_run.hostWindow, help.c_str(), HELP_CONTEXT, helpButton.number);
      return 0;
    }
    case WM_CTLCOLORSTATIC: {
      int level = LevelFor(dialog);
      HWND control = reinterpret_cast<HWND>(lParam);
      int id = GetDlgCtrlID(control);
      for (int i = 0; i < d.levels[level].table.controlCount; ++i) {
        ControlEntry c;
        if (!Entry(level, i, &c) || c.kind != kControlButton || !(c.flags & kButtonTextLink) || c.first != id) continue;
        HDC dc = reinterpret_cast<HDC>(wParam);
        SetBkMode(dc, TRANSPARENT);
        // The link colour follows the hover mark in the entry's flags, and the hollow brush leaves
        // the background unpainted.
        SetTextColor(dc, (c.flags & kHoveredMark) ? c.hoverColour : c.normalColour);
        return reinterpret_cast<INT_PTR>(GetStockObject(HOLLOW_BRUSH));
      }
      return 0;
    }
    case WM_MOUSEMOVE:
      TrackTextLinks(dialog, LevelFor(dialog));
      return 0;
    case WM_LBUTTONDOWN: {
      int level = LevelFor(dialog);
      for (int i = 0; i < d.levels[level].table.controlCount; ++i) {
        ControlEntry c;
        if (!Entry(level, i, &c) || c.kind != kControlButton || !(c.flags & kButtonTextLink)) continue;
        if (UnderCursor(GetDlgItem(dialog, c.first))) {
          // A click on a link is posted as a WM_COMMAND with the link's id, so HandleCommand
          // treats it as a button press.
          PostMessageA(dialog, WM_COMMAND, c.first, 0);
          break;
        }
      }
      return 0;
    }
    case WM_MEASUREITEM: {
      // Wine measures while the dialog is being made, before it is recorded at its level.
      auto* item = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
      // The height does not depend on the level, so it is answered for any dialog.
      item->itemHeight = static_cast<UINT>(ListItemHeight(dialog));
      SetWindowLongPtrA(dialog, DWLP_MSGRESULT, TRUE);
      return TRUE;
    }
    case WM_DRAWITEM:
      DrawChoiceItem(dialog, LevelFor(dialog), *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
      SetWindowLongPtrA(dialog, DWLP_MSGRESULT, TRUE);
      return TRUE;
    case WM_QUERYNEWPALETTE:
    case WM_PALETTECHANGED:
      return HandlePaletteMessage(dialog, message, wParam);
  }
  return 0;
}
