// The start-up file edits over any file text: AUTOEXEC.BAT, CONFIG.SYS, SYSTEM.INI and
// text files come from the user's disk. Input: one options byte, a match text up to the
// first 0x7F, then the file. Every edit keeps every line it does not change.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/actions/startup_edit_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  int32_t options = data[0];
  std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  size_t separator = rest.find('\x7f');
  std::string match = separator == std::string::npos ? "" : rest.substr(0, separator);
  std::string text = separator == std::string::npos ? rest : rest.substr(separator + 1);
  std::vector<std::string> lines = tarn::SplitLines(text);
  if (tarn::SplitLines(tarn::JoinLines(lines)) != lines) __builtin_trap();

  tarn::LineEdit edit;
  edit.options = options;
  edit.newLine = "NEW";
  edit.match = match;
  edit.prefix = "REM ";
  edit.lineNumber = options >> 3;
  std::vector<std::string> edited = tarn::EditLines(lines, edit);
  if (edited.size() + 1 < lines.size() || edited.size() > lines.size() + 1) __builtin_trap();

  std::vector<std::string> pathLines = lines;
  tarn::PathEditResult r = tarn::AddToPathLines(&pathLines, match.empty() ? "C:\\APP" : match, options);
  if (r.present && !r.changed && pathLines != lines) __builtin_trap();
  if (pathLines.size() < lines.size()) __builtin_trap();

  std::vector<std::string> iniLines = lines;
  tarn::EditDeviceSection(&iniLines, match);
  if (iniLines.size() < lines.size()) __builtin_trap();
  tarn::DriverPath(match, "C:\\WINDOWS\\SYSTEM");

  std::vector<std::string> configLines = lines;
  tarn::RaiseFilesAndBuffers(&configLines, true, options, options * 3);
  if (configLines.size() < lines.size()) __builtin_trap();
  std::string value;
  tarn::AddToPathValue(text, match, options & 1, &value);
  return 0;
}
