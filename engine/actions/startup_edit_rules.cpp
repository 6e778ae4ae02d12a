/*
 * Edits text held as a vector of lines. SplitLines breaks a text at CR, LF or CR LF, the edit
 * functions change the vector or a PATH value, and JoinLines writes it back with CR LF. The edits
 * cover inserting or replacing a line, adding a directory to PATH lists and values, adding or
 * commenting out lines of the [386Enh] section, and raising "files"/"buffers" numbers. No state is
 * shared; each function works only on what it is passed.
 */
#include "engine/actions/startup_edit_rules.h"

#include <cstdio>

namespace tarn {
namespace {

// ASCII only; every other byte, those above 0x7F too, stays as it is.
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string UpperText(std::string text) {
  for (char& c : text) c = Upper(c);
  return text;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

bool EqualNoCase(const std::string& a, size_t at, const std::string& b) {
  // The `at > a.size()` test comes first so `a.size() - at` cannot wrap; a `b` running past the
  // end of `a` never matches.
  if (at > a.size() || a.size() - at < b.size()) return false;
  for (size_t i = 0; i < b.size(); ++i) {
    if (Upper(a[at + i]) != Upper(b[i])) return false;
  }
  return true;
}

bool SameNoCase(const std::string& a, const std::string& b) { return a.size() == b.size() && EqualNoCase(a, 0, b); }

// Without trailing blank, tab, CR and LF.
std::string TrimEnd(std::string text) {
  // Only blank, tab, CR and LF go here, while Trim's left side also strips VT and FF.
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
    text.pop_back();
  }
  return text;
}

std::string Trim(const std::string& text) {
  std::string end = TrimEnd(text);
  size_t start = 0;
  while (start < end.size() && IsBlank(end[start])) ++start;
  return end.substr(start);
}

size_t SkipBlanks(const std::string& text, size_t pos) {
  while (pos < text.size() && IsBlank(text[pos])) ++pos;
  return pos;
}

bool LineMatches(const std::string& line, const LineEdit& edit, const std::string& match) {
  // Only the first kEditExaminedLength characters count; EditLines already upper-cased the match
  // when case is ignored, so only this copy is converted.
  std::string copy = line.substr(0, kEditExaminedLength);
  if (!(edit.options & kEditCaseSensitive)) copy = UpperText(copy);
  if (edit.options & kEditTrimmed) copy = Trim(copy);
  switch (edit.options & kEditPlaceMask) {
    case 0x20:
      return copy.find(match) != std::string::npos;
    case 0x40:
      return copy.size() >= match.size() && copy.compare(copy.size() - match.size(), match.size(), match) == 0;
    default:
      return copy.compare(0, match.size(), match) == 0;
  }
}

// Used only for line-number placement; a matched line is replaced by every action other than 0x00
// and 0x10.
bool Replaces(const LineEdit& edit) { return (edit.options & kEditActionMask) == 0x08 || (edit.options & kEditActionMask) == 0x18; }

// Puts the directory into the list at `listStart`; sets the result's marks.
void AddToList(std::string* line, size_t listStart, const std::string& directory, int32_t options,
               PathEditResult* result) {
  // The line is left alone; `present` tells AddToPathLines not to append a SET line.
  if (PathListContains(*line, listStart, directory)) {
    result->present = true;
    return;
  }
  // A blank list is replaced: "PATH=" becomes "PATH=X". With kPathFirst "PATH=A" becomes
  // "PATH=X;A", otherwise "PATH=A;X".
  if (SkipBlanks(*line, listStart) == line->size()) {
    line->replace(listStart, std::string::npos, directory);
  } else if (options & kPathFirst) {
    line->insert(listStart, directory + ";");
  } else {
    line->append(";" + directory);
  }
  result->changed = true;
}

// The decimal number at `pos`, saturated, and where its digits end.
int64_t DigitsAt(const std::string& line, size_t pos, size_t* end) {
  int64_t value = 0;
  while (pos < line.size() && line[pos] >= '0' && line[pos] <= '9') {
    // Digits past the limit are still consumed, so `end` covers the whole number, but no longer
    // grow the value.
    if (value < 1000000000) value = value * 10 + (line[pos] - '0');
    ++pos;
  }
  *end = pos;
  return value;
}

// Raises the number after the keyword of a "files"/"buffers" line to `minimum`.
bool RaiseNumber(std::string* line, size_t keywordEnd, int32_t minimum) {
  // The first digit anywhere after the keyword is taken, so "files = 20" and "FILES=20" both work;
  // no digit leaves the line unchanged.
  size_t digit = line->find_first_of("0123456789", keywordEnd);
  if (digit == std::string::npos) return false;
  size_t end;
  if (DigitsAt(*line, digit, &end) >= minimum) return false;
  // Only a smaller number is replaced: "FILES=20" with minimum 40 becomes "FILES=40"; 60 stays.
  line->replace(digit, end - digit, std::to_string(minimum));
  return true;
}

bool StartsWithKeyword(const std::string& line, const char* keyword, size_t* keywordEnd) {
  size_t pos = SkipBlanks(line, 0);
  std::string word(keyword);
  // Only a case-blind prefix is compared after leading blanks; the character after the keyword is
  // not checked.
  if (!EqualNoCase(line, pos, word)) return false;
  *keywordEnd = pos + word.size();
  return true;
}

}  // namespace

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    // CR LF is one break, a lone CR or LF one each: "a\r\n\nb" gives "a", "", "b". A final break
    // adds no empty line; an empty text gives none.
    if (c == '\r' || c == '\n') {
      lines.push_back(text.substr(start, i - start));
      ++i;
      if (c == '\r' && i < text.size() && text[i] == '\n') ++i;
      start = i;
    } else {
      ++i;
    }
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

std::string NumberedCopyName(const std::string& target, int number) {
  size_t filePart = target.find_last_of('\\');
  filePart = filePart == std::string::npos ? 0 : filePart + 1;
  // A dot counts only inside the file part: "C:\A.B\FILE" with number 1 becomes "C:\A.B\FILE.001",
  // "X.INI" becomes "X.001".
  size_t dot = target.find_last_of('.');
  std::string base = (dot != std::string::npos && dot >= filePart) ? target.substr(0, dot) : target;
  char digits[8];
  // Clamped to 1..999, so the suffix always has three digits.
  std::snprintf(digits, sizeof digits, ".%03d", number < 1 ? 1 : (number > 999 ? 999 : number));
  return base + digits;
}

bool HoldsLine(const std::vector<std::string>& lines, const std::string& newLine) {
  std::string wanted = Trim(newLine);
  for (const std::string& line : lines) {
    if (SameNoCase(Trim(line), wanted)) return true;
  }
  return false;
}

std::vector<std::string> EditLines(const std::vector<std::string>& lines, const LineEdit& edit) {
  std::vector<std::string> out;
  out.reserve(lines.size() + 1);
  // The first matching line decides: earlier lines are copied, 0x00 puts the new line before it,
  // 0x10 after it, any other action replaces it; `prefix` goes in front of the kept line, and
  // later lines are copied unexamined.
  if (!edit.match.empty()) {
    std::string match = (edit.options & kEditCaseSensitive) ? edit.match : UpperText(edit.match);
    for (size_t i = 0; i < lines.size(); ++i) {
      if (!LineMatches(lines[i], edit, match)) continue;
      out.assign(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(i));
      std::string kept = edit.prefix + lines[i];
      switch (edit.options & kEditActionMask) {
        case 0x00:
          out.push_back(edit.newLine);
          out.push_back(kept);
          break;
        case 0x10:
          out.push_back(kept);
          out.push_back(edit.newLine);
          break;
        default:
          out.push_back(edit.newLine);
          break;
      }
      out.insert(out.end(), lines.begin() + static_cast<std::ptrdiff_t>(i) + 1, lines.end());
      return out;
    }
  }
  // Without a match the new line goes before line `lineNumber` (counted from 1), replacing it only
  // when there is no match text and Replaces holds; 0 or a number past the end appends it.
  bool placed = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (edit.lineNumber > 0 && static_cast<size_t>(edit.lineNumber) == i + 1) {
      out.push_back(edit.newLine);
      placed = true;
      if (edit.match.empty() && Replaces(edit)) continue;
    }
    out.push_back(lines[i]);
  }
  if (!placed) out.push_back(edit.newLine);
  return out;
}

bool PathListContains(const std::string& line, size_t listStart, const std::string& directory) {
  if (directory.empty()) return false;
  for (size_t pos = listStart; pos < line.size(); ++pos) {
    if (!EqualNoCase(line, pos, directory)) continue;
    char before = pos == 0 ? ' ' : line[pos - 1];
    size_t after = pos + directory.size();
    // An entry starts at the line start or after blank, tab, ';' or '=', and ends at ';', a blank
    // or the line end, so "C:\X" is not found in "C:\XY".
    bool startsEntry = before == ' ' || before == '\t' || before == ';' || before == '=';
    bool endsEntry = after == line.size() || line[after] == ' ' || line[after] == ';';
    if (startsEntry && endsEntry) return true;
  }
  return false;
}

PathEditResult AddToPathLines(std::vector<std::string>* lines, const std::string& directory, int32_t options) {
  PathEditResult result;
  for (std::string& line : *lines) {
    size_t pos = 0;
    while (pos < line.size() && (IsBlank(line[pos]) || line[pos] == '@')) ++pos;
    // With kPathFirstOnly, once one line has changed the rest are left as they are.
    bool mayChange = !result.changed || !(options & kPathFirstOnly);
    // PATH list / PATH=list
    if (mayChange && EqualNoCase(line, pos, "path") && pos + 4 < line.size() &&
        (IsBlank(line[pos + 4]) || line[pos + 4] == '=')) {
      // pos + 4 is the blank or '=' after "path", so pos + 5 starts the list; a bare "PATH" has no
      // such character and is passed over.
      pos = SkipBlanks(line, pos + 5);
      AddToList(&line, pos, directory, options, &result);
      continue;
    }
    // SET PATH=list: only the PATH variable, never another SET statement.
    if (mayChange && EqualNoCase(line, pos, "set ")) {
      size_t p = SkipBlanks(line, pos + 4);
      if (!EqualNoCase(line, p, "path")) continue;
      p = SkipBlanks(line, p + 4);
      if (p >= line.size() || line[p] != '=') continue;
      p = SkipBlanks(line, p + 1);
      AddToList(&line, p, directory, options, &result);
    }
  }
  // No PATH line took or held the directory: a SET line putting it before the old PATH is
  // appended.
  if (!result.changed && !result.present) {
    lines->push_back("SET PATH=" + directory + ";%PATH%");
    result.changed = true;
  }
  return result;
}

bool AddToPathValue(const std::string& value, const std::string& directory, bool first, std::string* out) {
  size_t start = 0;
  for (;;) {
    size_t end = value.find(';', start);
    std::string entry = value.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // Entries are compared whole, untrimmed, without case: "A;b" already holds "B" and gives
    // false.
    if (SameNoCase(entry, directory)) return false;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (value.empty()) {
    *out = directory;
  } else {
    *out = first ? directory + ";" + value : value + ";" + directory;
  }
  return true;
}

std::string IniLineKey(const std::string& line) {
  std::string key = TrimEnd(line);
  // A comment line is its own key; otherwise text after ';' is dropped and a path after '=' keeps
  // only its file part: "device=C:\W\X.386 ; n" gives "device=X.386".
  if (!key.empty() && key[0] == ';') return key;
  key = TrimEnd(key.substr(0, key.find(';')));
  size_t equals = key.find('=');
  size_t backslash = key.find_last_of('\\');
  if (equals != std::string::npos && backslash != std::string::npos && backslash > equals) {
    key = key.substr(0, equals + 1) + key.substr(backslash + 1);
  }
  return key.substr(SkipBlanks(key, 0));
}

bool EditDeviceSection(std::vector<std::string>* lines, const std::string& parameterLine) {
  std::string parameter = TrimEnd(parameterLine);
  // A leading ';' means removal: each section line whose key equals the rest, e.g. "device=X.386",
  // is commented out.
  bool removal = !parameter.empty() && parameter[0] == ';';
  std::string key = removal ? parameter : IniLineKey(parameter);
  std::string device = removal ? key.substr(1) : std::string();
  enum { kBefore, kInside, kAfter } state = kBefore;
  bool changed = false;
  std::vector<std::string> out;
  out.reserve(lines->size() + 1);
  for (const std::string& original : *lines) {
    std::string line = TrimEnd(original);
    std::string lineKey = IniLineKey(line);
    bool edited = false;
    // Adding: a line with the same key but other text is commented out; an identical line leaves
    // state kBefore, so the parameter is not added.
    if (state == kInside && !removal && SameNoCase(lineKey, key)) {
      if (SameNoCase(line, parameter)) {
        state = kBefore;  // there already: nothing is added
      } else {
        edited = true;
      }
    } else if (state == kInside && removal && SameNoCase(lineKey, device)) {
      edited = true;
    }
    // The next header closes the section; when adding, the parameter goes just before it.
    if (state == kInside && !lineKey.empty() && lineKey[0] == '[') {
      if (!removal) {
        out.push_back(parameter);
        changed = true;
      }
      state = kAfter;
    }
    // Entering again after kAfter is allowed, so a later [386Enh] header reopens the section.
    if (EqualNoCase(lineKey, 0, "[386Enh]")) state = kInside;
    if (edited) {
      out.push_back(";" + line);
      changed = true;
    } else {
      out.push_back(original);
    }
  }
  // [386Enh] was the last section: the parameter goes at the end.
  if (state == kInside && !removal) {
    out.push_back(parameter);
    changed = true;
  }
  // The caller's lines are replaced only when something changed.
  if (changed) *lines = std::move(out);
  return changed;
}

std::string DriverPath(const std::string& parameterLine, const std::string& systemDirectory) {
  std::string line = TrimEnd(parameterLine);
  // The first seven characters are passed over as the keyword; a path with a drive letter or
  // leading backslash is kept, any other joins the system directory: "X.386" with "C:\WIN\SYSTEM"
  // gives "C:\WIN\SYSTEM\X.386".
  std::string driver = line.size() < 7 ? std::string() : line.substr(7);
  if ((driver.size() > 1 && driver[1] == ':') || (!driver.empty() && driver[0] == '\\')) return driver;
  std::string directory = systemDirectory;
  if (directory.empty() || directory.back() != '\\') directory += '\\';
  return directory + driver;
}

bool RaiseFilesAndBuffers(std::vector<std::string>* lines, bool existed, int32_t files, int32_t buffers) {
  std::vector<std::string> top;
  size_t end;
  bool hasFiles = false;
  bool hasBuffers = false;
  // A file that did not exist starts empty and always counts as changed.
  if (existed) {
    for (const std::string& line : *lines) {
      hasFiles = hasFiles || StartsWithKeyword(line, "files", &end);
      hasBuffers = hasBuffers || StartsWithKeyword(line, "buffers", &end);
    }
  } else {
    lines->clear();
  }
  // Missing keywords go at the top as "Files=n"/"Buffers=n"; a minimum of 0 or less adds and
  // raises nothing.
  if (!hasFiles && files > 0) top.push_back("Files=" + std::to_string(files));
  if (!hasBuffers && buffers > 0) top.push_back("Buffers=" + std::to_string(buffers));
  bool changed = !existed || !top.empty();
  for (std::string& line : *lines) {
    // "files" is tested first, so one line is never raised for both keywords.
    if (files > 0 && StartsWithKeyword(line, "files", &end)) {
      changed = RaiseNumber(&line, end, files) || changed;
    } else if (buffers > 0 && StartsWithKeyword(line, "buffers", &end)) {
      changed = RaiseNumber(&line, end, buffers) || changed;
    }
  }
  lines->insert(lines->begin(), top.begin(), top.end());
  return changed;
}

}  // namespace tarn
