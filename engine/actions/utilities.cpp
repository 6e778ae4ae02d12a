// Variable, text and file utilities for scripts: setting a variable (f16), splitting a text
// (f27), bytes of a file (f15) and a text file read line by line (f33). The text rules are
// in utility_rules.cpp; this file reads the parameter fields and does the Windows part.
#include "engine/actions/utilities.h"

#include <windows.h>
#include <commdlg.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/actions/action_functions.h"
#include "engine/actions/expression.h"
#include "engine/actions/param_fields.h"
#include "engine/actions/startup_files.h"
#include "engine/actions/utility_rules.h"
#include "engine/entry/archive_read.h"
#include "engine/entry/late_libraries.h"
#include "engine/script/condition.h"
#include "engine/ui/custom_dialog.h"
#include "engine/script/message_numbers.h"
#include "engine/ui/dialog_block.h"
#include "engine/changes/file_system.h"
#include "engine/entry/run_state.h"
#include "engine/script/text.h"
#include "engine/script/variables.h"
#include "engine/ui/reports.h"

namespace tarn {
namespace {

// f15, f33 and f35 read their variable names into buffers of this size.
constexpr int kNameCapacity = 32;        // variable names in parameter fields
// The read buffer keeps one byte more than this for the terminating zero.
constexpr size_t kFileBytesLimit = 511;  // f15 moves at most this many bytes
constexpr size_t kAnswerLineCapacity = 255;

// f16 option bits and operations.
constexpr uint32_t kSetAppend = 0x01;
// Cuts the built value at its last backslash, so C:\Dir\file.txt becomes C:\Dir. A value with no
// backslash stays whole.
constexpr uint32_t kSetCutAtBackslash = 0x02;
// The answer file's value for the variable replaces the parameter's value, but only when the file
// names the variable.
constexpr uint32_t kSetFromAnswerFile = 0x80;
// Held in bits 2 to 5 of the options. Example: options 0x21 carries the append bit and operation
// (0x21 >> 2) & 0xF = 8, the expression.
enum SetOperation {
  kOpNone = 0,
  kOpIncrement = 1,
  kOpDecrement = 2,
  kOpTrimBackslashes = 3,
  kOpLongForm = 4,
  kOpShortForm = 5,
  kOpUpper = 6,
  kOpLower = 7,
  kOpExpression = 8,
};

// f15 and f33 option bits.
constexpr uint32_t kBytesRead = 0x01;
// Writes the variable's terminating zero after its text as well.
constexpr uint32_t kBytesWithZero = 0x02;
// With this bit, f33 writes the lines to a temporary copy that takes the file's place at the end.
// The backup bit decides what CommitEditedFile is told about the old file.
constexpr uint32_t kLinesRewrite = 0x01;
constexpr uint32_t kLinesKeepBackup = 0x02;

VariableStore& Store() { return *g_run.variables; }

void ReportWithPath(int message, const char* path) {
  char text[1024];
  FormatOneText(text, sizeof text, Message(message), path);
  ReportError(text);
}

std::string ToUpper(const char* text) {
  std::string copy(text);
  if (!copy.empty()) CharUpperBuffA(copy.data(), static_cast<DWORD>(copy.size()));
  return copy;
}

// The value that the answer file gives `name`, expanded; false when it has none.
bool AnswerFileValue(const char* name, char* out, size_t capacity) {
  // With no answer file there is no value. The file is opened again and read from its start on
  // every call, and the first line whose name matches, case ignored, wins.
  if (g_run.options.answerFile[0] == '\0') return false;
  FileHolder file(OpenFile(g_run.options.answerFile, kOpenRead, false));
  if (!file.ok()) return false;
  RewindLines(file.get());
  char line[kAnswerLineCapacity];
  std::string lineName, value;
  while (NextLine(line, sizeof line, file.get())) {
    if (!ParseAnswerLine(line, &lineName, &value) || !EqualNoCase(lineName.c_str(), name)) continue;
    char expanded[kValueSize];
    ExpandPath(Store(), expanded, value.c_str());
    CopyText(out, capacity, expanded);
    return true;
  }
  return false;
}

// Operations 0 and 9 to 15 leave the text unchanged. The expression, 8, never reaches here: f16
// handles it itself.
void ApplyOperation(int operation, char* work, size_t capacity) {
  switch (operation) {
    case kOpIncrement:
    case kOpDecrement: {
      // Stepped in 64 bits, then cut back to 32 bits, so "41" with increment gives "42".
      int64_t n = static_cast<int64_t>(ReadDecimal(work)) + (operation == kOpIncrement ? 1 : -1);
      std::snprintf(work, capacity, "%ld", static_cast<long>(static_cast<int32_t>(n)));
      break;
    }
    case kOpTrimBackslashes:
      CutTrailing(work, "\\");
      break;
    case kOpLongForm:
    case kOpShortForm: {
      char path[kValueSize];
      CopyText(path, sizeof path, work);
      ConvertPathForm(path, operation == kOpLongForm);
      CopyText(work, capacity, path);
      break;
    }
    case kOpUpper:
      CharUpperBuffA(work, static_cast<DWORD>(std::strlen(work)));
      break;
    case kOpLower:
      CharLowerBuffA(work, static_cast<DWORD>(std::strlen(work)));
      break;
    default:
      break;
  }
}

// An empty name field means that result is not wanted.
void SetNamed(const char* name, const char* value) {
  if (name[0] != '\0') SetVariable(Store(), name, value);
}

// --- f33: the line loops -------------------------------------------------------------

LineLoop* FindLineLoop(const uint8_t* record) {
  // Loops are told apart by the script record that started them; searching for nullptr finds a
  // free slot.
  for (LineLoop& loop : g_run.utilities.lineLoops) {
    if (loop.record == record) return &loop;
  }
  return nullptr;
}

// Both handles are reset afterwards, so calling this again closes nothing twice.
void CloseLoopFiles(LineLoop& loop) {
  if (loop.input != INVALID_HANDLE_VALUE) CloseHandle(loop.input);
  if (loop.output != INVALID_HANDLE_VALUE) CloseHandle(loop.output);
  loop.input = loop.output = INVALID_HANDLE_VALUE;
}

// Deletes the temporary copy when one is named and frees the slot. The original file is never
// touched here.
void DiscardLoop(LineLoop& loop) {
  CloseLoopFiles(loop);
  if (loop.temporary[0] != '\0') DeleteFileA(loop.temporary);
  loop = LineLoop{};
}

// Reads the next line into `out`; false at the end of the file. Lines end at CR or LF,
// and the other of a CR LF or LF CR pair is consumed with it.
enum class LineRead { kLine, kEnd, kTooLong };
// Reads 64-byte blocks from where the previous line ended until CutLine finds a whole line,
// passing it whether the file has run out. It then seeks to just after the line, so bytes read
// past it are read again next time. Reaching kWorkBufferSize bytes with no line gives kTooLong.
LineRead ReadNextLine(HANDLE input, std::string* out) {
  constexpr size_t kBlock = 64;
  DWORD start = SetFilePointer(input, 0, nullptr, FILE_CURRENT);
  std::string bytes;
  LineCut cut;
  for (;;) {
    char block[kBlock];
    uint32_t got = ReadFileData(input, block, kBlock);
    bytes.append(block, got);
    if (CutLine(bytes.data(), bytes.size(), got == 0, &cut)) break;
    if (got == 0) return LineRead::kEnd;
    if (bytes.size() >= kWorkBufferSize) return LineRead::kTooLong;
  }
  out->assign(bytes, 0, cut.lineLength);
  SetFilePointer(input, static_cast<LONG>(start + cut.consumed), nullptr, FILE_BEGIN);
  return LineRead::kLine;
}

// Having no free slot is reported the same way as a file that cannot be opened, and sets the
// cancel state; f33 then returns 0.
int StartLineLoop(const uint8_t* record, uint32_t options, const char* file) {
  LineLoop* loop = FindLineLoop(nullptr);
  HANDLE input = OpenFile(file, kOpenRead, false);
  if (input == INVALID_HANDLE_VALUE || loop == nullptr) {
    if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
    ReportWithPath(kMessageCannotOpen, file);
    g_run.host->cancelState = 1;
    return -1;
  }
  *loop = LineLoop{};
  loop->record = record;
  loop->input = input;
  loop->options = options;
  CopyText(loop->file, sizeof loop->file, file);
  if (options & kLinesRewrite) {
    loop->output = CreateTemporaryNextTo(file, loop->temporary, sizeof loop->temporary);
    if (loop->output == INVALID_HANDLE_VALUE) {
      // Cleared first so DiscardLoop does not try to delete a temporary that was never made.
      loop->temporary[0] = '\0';
      DiscardLoop(*loop);
      ReportWithPath(kMessageCannotWrite, file);
      g_run.host->errorState = 1;
      return -1;
    }
  }
  return 0;
}

// The end of the file: the files are closed and, with the rewrite option, the changed copy
// takes the file's place.
void FinishLineLoop(LineLoop& loop) {
  // Both handles are closed before the copy takes the original's place, so neither file is still
  // held open.
  CloseLoopFiles(loop);
  if (loop.options & kLinesRewrite) {
    // A failed commit sets the error state. Either way the slot is freed and the temporary is no
    // longer named.
    if (!CommitEditedFile(loop.file, loop.temporary, (loop.options & kLinesKeepBackup) == 0, loop.file)) {
      g_run.host->errorState = 1;
    }
    loop.temporary[0] = '\0';
  }
  loop = LineLoop{};
}

// One pass of the loop: the line the block has just worked on goes to the changed copy
// (not before the first line), then the next line is read.
int NextLineOfLoop(LineLoop& loop, const char* variable, bool writeBack) {
  // The block may have changed the variable, so its current value is written, not the line as
  // read. Every line is written with CR LF, whatever ending it had.
  if (writeBack && (loop.options & kLinesRewrite)) {
    char value[kWorkBufferSize];
    GetVariable(Store(), variable, value, sizeof value);
    std::string line = std::string(value) + "\r\n";
    // A short write abandons the loop: the temporary is deleted and the original file stays.
    if (WriteFileData(loop.output, line.data(), static_cast<uint32_t>(line.size())) != line.size()) {
      std::string file = loop.file;
      DiscardLoop(loop);
      ReportWithPath(kMessageCannotWrite, file.c_str());
      g_run.host->errorState = 1;
      return 0;
    }
  }
  std::string line;
  switch (ReadNextLine(loop.input, &line)) {
    case LineRead::kLine:
      SetVariable(Store(), variable, line.c_str());
      return 1;
    case LineRead::kEnd:
      FinishLineLoop(loop);
      return 0;
    case LineRead::kTooLong: {
      // A line the variables cannot hold would be cut in the changed copy: leave the file.
      std::string file = loop.file;
      DiscardLoop(loop);
      ReportWithPath(kMessageCannotOpen, file.c_str());
      g_run.host->errorState = 1;
      return 0;
    }
  }
  return 0;
}

}  // namespace

// At the end of a run, any loop still open is abandoned: its temporary is deleted and its file
// left as it was.
void EndLineLoops() {
  for (LineLoop& loop : g_run.utilities.lineLoops) {
    if (loop.record != nullptr) DiscardLoop(loop);
  }
}

}  // namespace tarn

using namespace tarn;

// Builds the value in the left work buffer in this order: the old value when appending (not for
// expressions), the answer-file value or the parameter, the backslash cut, then the operation.
// Example: old value C:\App, parameter \bin, options 0x01 give C:\App\bin.
extern "C" int __stdcall f16(ActionParams* params) {
  const char* p = params->params;
  int32_t options = 0;
  p = ReadParamNumber(&options, p);
  // Only the low byte carries the option bits and the operation.
  options &= 0xFF;
  char name[kValueSize];
  p = ReadParamField(name, sizeof name, p);
  char* value = g_run.rightBuffer;
  ReadParamField(value, kWorkBufferSize, p);
  int operation = (options >> 2) & 0xF;

  char* work = g_run.leftBuffer;
  work[0] = '\0';
  if ((options & kSetAppend) && operation != kOpExpression) GetVariable(Store(), name, work, kWorkBufferSize);
  char answer[kValueSize];
  if ((options & kSetFromAnswerFile) && AnswerFileValue(name, answer, sizeof answer)) {
    AppendText(work, kWorkBufferSize, answer);
  } else {
    AppendText(work, kWorkBufferSize, value);
  }
  if ((options & kSetCutAtBackslash) && work[0] != '\0') {
    if (const char* slash = FindLastChar(work, '\\')) work[slash - work] = '\0';
  }
  // For an expression, the old value is put back in front after evaluation, so only the new text
  // is evaluated.
  if (operation == kOpExpression) {
    EvaluateExpression(Store(), work, g_run.textBuffer, kWorkBufferSize);
    work[0] = '\0';
    if (options & kSetAppend) GetVariable(Store(), name, work, kWorkBufferSize);
    AppendText(work, kWorkBufferSize, g_run.textBuffer);
  } else {
    ApplyOperation(operation, work, kWorkBufferSize);
  }
  // A positive number stored in this variable also becomes the header's total size. Zero or a
  // negative number leaves the total size as it was.
  if (std::strcmp(name, "TARNPROGMAXBAR") == 0) {
    int32_t total = ReadDecimal(work);
    if (total > 0) g_run.header.totalSize = static_cast<uint32_t>(total);
  }
  SetVariable(Store(), name, work);
  return 0;
}

// Both result variables are emptied first, so an empty text or pattern leaves them empty.
extern "C" int __stdcall f27(ActionParams* params) {
  const char* p = params->params;
  int32_t options = 0;
  p = ReadParamNumber(&options, p);
  char* text = g_run.textBuffer;
  p = ReadParamField(text, kWorkBufferSize, p);
  char* pattern = g_run.rightBuffer;
  p = ReadParamField(pattern, kWorkBufferSize, p);
  char left[kValueSize], right[kValueSize];
  p = ReadParamField(left, sizeof left, p);
  ReadParamField(right, sizeof right, p);
  SetNamed(left, "");
  SetNamed(right, "");
  if (text[0] == '\0' || pattern[0] == '\0') return 0;
  SplitResult parts;
  // With the ignore-case bit, upper-case copies are passed next to the originals.
  if (options & kSplitIgnoreCase) {
    std::string upperText = ToUpper(text), upperPattern = ToUpper(pattern);
    parts = SplitText(text, upperText.c_str(), pattern, upperPattern.c_str(), static_cast<uint32_t>(options));
  } else {
    parts = SplitText(text, text, pattern, pattern, static_cast<uint32_t>(options));
  }
  SetNamed(left, parts.left.c_str());
  SetNamed(right, parts.right.c_str());
  return 0;
}

// Moves bytes between a file, at a byte offset, and a variable. Writes are skipped in test runs,
// and a file that cannot be opened is reported and gives 1.
extern "C" int __stdcall f15(ActionParams* params) {
  const char* p = params->params;
  int32_t options = 0, offset = 0, length = 0;
  p = ReadParamNumber(&options, p);
  char file[kValueSize], name[kNameCapacity];
  p = ReadParamField(file, sizeof file, p);
  p = ReadParamField(name, sizeof name, p);
  p = ReadParamNumber(&offset, p);
  ReadParamNumber(&length, p);
  bool reading = (options & kBytesRead) != 0;
  if (!reading && params->runMode == kRunTest) return 0;

  FileHolder handle(OpenFile(file, reading ? kOpenRead : kOpenWrite, false));
  if (!handle.ok()) {
    ReportFileError(file, 0);
    return 1;
  }
  char buffer[kFileBytesLimit + 1];
  // Read before both branches; only the write uses it, since a read overwrites the buffer.
  GetVariable(Store(), name, buffer, sizeof buffer);
  SeekFile(handle.get(), offset, FILE_BEGIN);
  if (reading) {
    // Example: a length of 600 reads 511 bytes, and a negative length reads none. Trailing spaces
    // are cut from what was read.
    uint32_t wanted = length < 0 ? 0 : static_cast<uint32_t>(length);
    if (wanted > kFileBytesLimit) wanted = kFileBytesLimit;
    uint32_t got = ReadFileData(handle.get(), buffer, wanted);
    buffer[got] = '\0';
    CutTrailing(buffer, " ");
    SetVariable(Store(), name, buffer);
    return 0;
  }
  // A positive length below the buffer size cuts the text to that many bytes. An empty variable
  // writes nothing.
  if (length > 0 && length < static_cast<int32_t>(sizeof buffer)) buffer[length] = '\0';
  size_t bytes = std::strlen(buffer);
  if (bytes > 0) {
    if (options & kBytesWithZero) ++bytes;
    if (WriteFileData(handle.get(), buffer, static_cast<uint32_t>(bytes)) != bytes) {
      ReportFileError(file, 0);
      return 1;
    }
  }
  return 0;
}

// Runs at the same record on every pass. The first call opens the file and reads its first line;
// each later call first writes back the previous line (with the rewrite option), then reads the
// next. Returns 1 while a line was placed in the variable and 0 at the end or on error.
extern "C" int __stdcall f33(ActionParams* params) {
  const char* p = params->params;
  int32_t options = 0;
  p = ReadParamNumber(&options, p);
  char variable[kNameCapacity], file[kValueSize];
  p = ReadParamField(variable, sizeof variable, p);
  ReadParamField(file, sizeof file, p);
  const uint8_t* record = g_run.current;
  LineLoop* loop = FindLineLoop(record);
  if (loop != nullptr) return NextLineOfLoop(*loop, variable, true);
  if (StartLineLoop(record, static_cast<uint32_t>(options), file) != 0) return 0;
  return NextLineOfLoop(*FindLineLoop(record), variable, false);
}

// Shows the file dialog, with bit 0 passed to ShowFileDialog, and stores the chosen path in the
// variable. Returns 1 only when something was chosen.
extern "C" int __stdcall f35(ActionParams* params) {
  constexpr size_t kChoiceCapacity = 2048;
  const char* p = params->params;
  int32_t options = 0;
  p = ReadParamNumber(&options, p);
  char name[kNameCapacity], extension[32], title[512];
  p = ReadParamField(name, sizeof name, p);
  p = ReadParamField(extension, sizeof extension, p);
  p = ReadParamField(title, sizeof title, p);
  std::string filter = SystemFilterList(p);

  // The variable's value gives the starting folder (before its last backslash) and file.
  char current[kValueSize];
  GetVariable(Store(), name, current, sizeof current);
  std::string folder;
  const char* filePart = current;
  if (const char* slash = FindLastChar(current, '\\')) {
    folder.assign(current, static_cast<size_t>(slash - current));
    filePart = slash + 1;
  }
  char choice[kChoiceCapacity] = {};
  CopyText(choice, sizeof choice, filePart);

  // Indexed by option bit: bit 0 adds no flag here, and bits 1 to 7 each add their dialog flag.
  static const DWORD kDialogOptions[] = {0, OFN_ALLOWMULTISELECT, OFN_FILEMUSTEXIST, OFN_NOTESTFILECREATE,
                                         OFN_NOVALIDATE, OFN_PATHMUSTEXIST, OFN_CREATEPROMPT, OFN_OVERWRITEPROMPT};
  OPENFILENAMEA dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = static_cast<HWND>(params->window);
  dialog.hInstance = g_run.hostInstance;
  // A filter of one character or none is passed as no filter.
  dialog.lpstrFilter = filter.size() > 1 ? filter.c_str() : nullptr;
  dialog.lpstrFile = choice;
  dialog.nMaxFile = sizeof choice;
  dialog.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
  dialog.lpstrTitle = title[0] != '\0' ? title : nullptr;
  dialog.lpstrDefExt = extension[0] != '\0' ? extension : nullptr;
  dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY;
  for (int bit = 1; bit < 8; ++bit) {
    if (options & (1 << bit)) dialog.Flags |= kDialogOptions[bit];
  }
  bool chosen = ShowFileDialog((options & 0x01) != 0, &dialog);
  if (!chosen) return 0;
  choice[sizeof choice - 1] = '\0';
  // With multiple selection, JoinMultipleChoice turns the dialog's list of names into the single
  // value stored.
  if (options & 0x02) {
    SetVariable(Store(), name, JoinMultipleChoice(choice, sizeof choice).c_str());
  } else {
    SetVariable(Store(), name, choice);
  }
  return 1;
}

namespace tarn {
namespace {

// One page of the wizard loop: its name and the condition under which it is passed over.
struct WizardPage {
  std::string name;
  std::string variable, text;
  int32_t condition = -1;  // -1: always shown
};

// A field reads name, tab, variable, tab, text, tab, condition number. A field with fewer than
// three tabs, such as a bare name, keeps only the name and is always shown.
WizardPage ReadWizardPage(const char* field) {
  WizardPage page;
  std::string all(field);
  size_t tab = all.find('\t');
  page.name = all.substr(0, tab);
  if (tab == std::string::npos) return page;
  size_t tab2 = all.find('\t', tab + 1);
  size_t tab3 = tab2 == std::string::npos ? std::string::npos : all.find('\t', tab2 + 1);
  if (tab3 == std::string::npos) return page;
  page.variable = all.substr(tab + 1, tab2 - tab - 1);
  page.text = all.substr(tab2 + 1, tab3 - tab2 - 1);
  page.condition = ParamNumber(all.c_str() + tab3 + 1);
  return page;
}

// A page with a condition is passed over when Compare finds it true for the page's variable and
// text.
bool PassedOver(const WizardPage& page) {
  if (page.condition < 0) return false;
  return Compare(Store(), static_cast<unsigned>(page.condition), page.variable.c_str(), page.text.c_str(),
                 g_run.leftBuffer, kWorkBufferSize);
}

// Every holder of the bitmap's address is cleared together with the data, so none points into the
// freed vector.
void ReleaseSideBitmap() {
  CustomDialogState& d = g_run.dialogs;
  d.sideBitmap = nullptr;
  d.sideBitmapSize = 0;
  g_run.utilities.sideBitmap.clear();
  g_run.utilities.sideBitmap.shrink_to_fit();
  g_run.actionParams.wizardPicture = nullptr;
}

// Reads the side bitmap's graphic data block from the archive; a block whose header,
// colour table and bits do not fit the size the script gives is not kept.
void LoadSideBitmap(int32_t offset, int32_t packedSize, int32_t expandedSize) {
  // Released first, so a failed load leaves no bitmap behind from an earlier wizard.
  ReleaseSideBitmap();
  if (expandedSize <= 0 || packedSize <= 0 || offset < 0) return;
  std::vector<uint8_t>& data = g_run.utilities.sideBitmap;
  data.assign(static_cast<size_t>(expandedSize), 0);
  HostRecord* host = g_run.host;
  // The archive reader writes into readTarget while it is set; it is cleared right after this one
  // read.
  host->archivePosition = g_run.archiveDataBase + static_cast<uint32_t>(offset);
  SeekArchive();
  host->readTarget = data.data();
  ReadEntry(static_cast<HANDLE>(host->archiveHandle), nullptr, static_cast<uint32_t>(packedSize), nullptr);
  host->readTarget = nullptr;
  // An error, a cancel during the read, or a block that GraphicBlockSound rejects drops the data.
  if (host->errorState != kErrorNone || host->cancelState != kCancelNone ||
      !GraphicBlockSound(data.data(), data.size(), nullptr)) {
    ReleaseSideBitmap();
    return;
  }
  g_run.dialogs.sideBitmap = data.data();
  g_run.dialogs.sideBitmapSize = static_cast<uint32_t>(data.size());
  g_run.actionParams.wizardPicture = data.data();
}

// Clearing the page variable means the next f31 starts again from the first page.
void EndWizard(const char* pageVariable) {
  DestroyWizardFrame();
  g_run.dialogs.wizardMode = false;
  SetVariable(Store(), pageVariable, "");
}

}  // namespace
}  // namespace tarn

// Moves a wizard to the next or the previous page that is not passed over. The direction comes
// from its variable ("N" or "B"), the page from the page variable. Silent runs do nothing. Returns
// 1 while a page is to be shown and 0 once the wizard ends.
extern "C" int __stdcall f31(ActionParams* params) {
  if (g_run.host == nullptr || g_run.host->silent != 0) return 0;
  CustomDialogState& d = g_run.dialogs;
  const char* p = params->params;
  int32_t options = 0, x = 0, y = 0, colour = 0, offset = 0, packedSize = 0, expandedSize = 0;
  p = ReadParamNumber(&options, p);
  char directionName[kValueSize], pageName[kValueSize];
  p = ReadParamField(directionName, sizeof directionName, p);
  p = ReadParamField(pageName, sizeof pageName, p);
  p = ReadParamNumber(&x, p);
  p = ReadParamNumber(&y, p);
  p = ReadParamNumber(&colour, p);
  p = ReadParamNumber(&offset, p);
  p = ReadParamNumber(&packedSize, p);
  p = ReadParamNumber(&expandedSize, p);
  std::vector<WizardPage> pages;
  char field[kValueSize * 2];
  while (*p != '\0') {
    p = ReadParamField(field, sizeof field, p);
    pages.push_back(ReadWizardPage(field));
  }

  char direction[kValueSize];
  GetVariable(Store(), directionName, direction, sizeof direction);
  bool backward = std::strcmp(direction, "B") == 0;
  bool forward = std::strcmp(direction, "N") == 0;
  // Any other direction returns 1 without moving while a wizard is open; with no wizard open, it
  // starts forward.
  if (!backward && !forward) {
    if (d.wizardMode) return 1;
    forward = true;
  }
  char current[kValueSize];
  GetVariable(Store(), pageName, current, sizeof current);
  d.sideFlags = static_cast<uint8_t>(options & 0x03);
  d.sideX = x;
  d.sideY = y;
  d.sideColour = static_cast<COLORREF>(colour);
  params->wizardColour = static_cast<uint32_t>(colour);
  // The side bitmap is loaded once, when the wizard starts.
  if (!d.wizardMode) {
    LoadSideBitmap(offset, packedSize, expandedSize);
    d.wizardMode = true;
  }

  int at = -1;  // the current page's index
  // An empty page variable leaves at as -1, so a forward move starts at the first page.
  for (size_t i = 0; i < pages.size() && current[0] != '\0'; ++i) {
    if (EqualNoCase(pages[i].name.c_str(), current)) {
      at = static_cast<int>(i);
      break;
    }
  }
  if (backward) {
    for (int i = at - 1; i >= 0; --i) {
      if (PassedOver(pages[static_cast<size_t>(i)])) continue;
      SetVariable(Store(), pageName, pages[static_cast<size_t>(i)].name.c_str());
      return 1;
    }
    // Moving back from an empty or unknown page name falls through and ends the wizard.
    if (at >= 0) return 1;  // already the first page: nothing changes
  } else if (current[0] == '\0' || at >= 0) {
    for (size_t i = static_cast<size_t>(at + 1); i < pages.size(); ++i) {
      if (PassedOver(pages[i])) continue;
      SetVariable(Store(), pageName, pages[i].name.c_str());
      return 1;
    }
  }
  EndWizard(pageName);
  return 0;
}
