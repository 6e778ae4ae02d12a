// The text rules of the start-up file edits: lines in, lines out. The action functions
// (engine/actions/startup_files.cpp) only read the file, hand its lines here, and write,
// back up and commit what comes back. Every line is held whole: nothing here cuts a line.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tarn {

// A file's text as lines. A line ends at CR, at LF, or at a CR LF pair; the last line may
// end without a break. An empty text has no lines.
std::vector<std::string> SplitLines(const std::string& text);
// Every line followed by CR LF.
std::string JoinLines(const std::vector<std::string>& lines);

// The name of the numbered copy `number` (1 to 999) of `target`: the extension (the text
// after the last "." of the file part) replaced by the three-digit number, or "." and the
// number appended to a name without one. "C:\AUTOEXEC.BAT", 1 -> "C:\AUTOEXEC.001".
std::string NumberedCopyName(const std::string& target, int number);

// Options of the line editor.
constexpr int32_t kEditCaseSensitive = 0x01;
constexpr int32_t kEditTrimmed = 0x02;
constexpr int32_t kEditBackup = 0x04;
constexpr int32_t kEditActionMask = 0x18;  // 0x00 before, 0x08 replace, 0x10 after, 0x18 replace
constexpr int32_t kEditPlaceMask = 0x60;   // 0x00 start, 0x20 anywhere, 0x40 end, 0x60 start
constexpr size_t kEditExaminedLength = 1023;

struct LineEdit {
  int32_t options = 0;
  std::string newLine;
  std::string match;   // empty: no search
  std::string prefix;  // put before a matched line that stays
  int32_t lineNumber = 0;  // 1-based; 0 or less: none
};

// Whether one of the lines is the new line already, ignoring case and the white space
// around either.
bool HoldsLine(const std::vector<std::string>& lines, const std::string& newLine);

// The edited lines: the new line placed at the first matching line, else before line
// `lineNumber` (replacing it when there is no match text and the action replaces), else
// after the last line.
std::vector<std::string> EditLines(const std::vector<std::string>& lines, const LineEdit& edit);

// Whether `directory` is a whole entry of the path list that starts at `listStart` of
// `line`, ignoring case: the text before it is a blank, tab, ";" or "=" (for the first
// entry, the character before the list), the text after it the end, a blank or ";".
bool PathListContains(const std::string& line, size_t listStart, const std::string& directory);

// Options of the search-path edit.
constexpr int32_t kPathFirst = 0x01;      // put the directory first, else last
constexpr int32_t kPathFirstOnly = 0x02;  // change only the first PATH statement

struct PathEditResult {
  bool changed = false;  // a statement was changed or added
  bool present = false;  // a statement already holds the directory: leave the file as it is
};
// Adds `directory` to the PATH and SET PATH= statements of AUTOEXEC.BAT's lines, or adds
// "SET PATH=directory;%PATH%" when none holds or got it.
PathEditResult AddToPathLines(std::vector<std::string>* lines, const std::string& directory, int32_t options);

// The environment's Path value with `directory` added (first or last); false when an
// entry equals it already, ignoring case.
bool AddToPathValue(const std::string& value, const std::string& directory, bool first, std::string* out);

// The comparison key of a SYSTEM.INI line: trailing blanks, tabs, CR and LF removed; a
// comment line is its own key; else cut at ";", and a path after "=" reduced to its file
// part (device=C:\WINDOWS\SYSTEM\X.386 and device=X.386 share a key); leading white
// space skipped.
std::string IniLineKey(const std::string& line);

// Adds the line (for example device=X.386) to the [386Enh] section, commenting out other
// lines of the same key; a line beginning with ";" comments out the lines of that device
// instead. Returns whether anything changed. A file without the section is not changed.
bool EditDeviceSection(std::vector<std::string>* lines, const std::string& parameterLine);

// The driver of a "device=" line with its full path, for the log: the text after
// "device=", behind the system directory unless it is a full or rooted path.
std::string DriverPath(const std::string& parameterLine, const std::string& systemDirectory);

// Makes FILES= and BUFFERS= of CONFIG.SYS at least `files` and `buffers` (0 or less: no
// requirement). Without a file (`existed` false) the lines are the new statements. Returns
// whether anything changed (always true without a file).
bool RaiseFilesAndBuffers(std::vector<std::string>* lines, bool existed, int32_t files, int32_t buffers);

}  // namespace tarn
