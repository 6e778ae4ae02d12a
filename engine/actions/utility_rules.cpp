/*
 * Implements the text rules declared in the header as pure functions over zero-ended byte texts;
 * nothing is kept between calls. Character positions are counted by stepping with CharLength, so a
 * double-byte character counts as one and is never split, while a pattern search compares raw
 * bytes at each character start. The answer-file, split, filter-list and multiple-choice functions
 * build std::string results. CutLine only measures: the caller advances its block by `consumed`
 * and refills it.
 */
#include "engine/actions/utility_rules.h"

#include <cstring>

#include "engine/actions/expression.h"
#include "engine/script/text.h"

namespace tarn {
namespace {

bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Strips only blanks and tabs from both ends, not CR or LF; a text of blanks alone gives an empty
// text.
std::string TrimBlanks(const std::string& text) {
  size_t first = 0;
  while (first < text.size() && IsBlank(text[first])) ++first;
  size_t last = text.size();
  while (last > first && IsBlank(text[last - 1])) --last;
  return text.substr(first, last - first);
}

// Byte offset of the character numbered `count` (0-based) in `text`, limited to its end.
size_t OffsetOfCharacter(const char* text, int64_t count) {
  size_t offset = 0;
  // Stops at the zero byte, so a count past the end gives the text's length: "abc" with count 5
  // gives offset 3.
  for (int64_t i = 0; i < count && text[offset] != '\0'; ++i) offset += CharLength(text + offset);
  return offset;
}

int64_t CharacterCount(const char* text) {
  int64_t count = 0;
  for (const char* p = text; *p != '\0'; p += CharLength(p)) ++count;
  return count;
}

}  // namespace

bool ParseAnswerLine(const char* line, std::string* name, std::string* value) {
  const char* p = line;
  while (IsWhite(*p)) ++p;
  // Checks the first character only; the name's other characters are not checked.
  if (!IsAsciiLetter(*p)) return false;
  const char* equals = std::strchr(p, '=');
  if (equals == nullptr) return false;
  const char* nameEnd = p;
  while (nameEnd < equals && !IsWhite(*nameEnd)) ++nameEnd;
  name->assign(p, nameEnd);
  std::string rest(equals + 1);
  while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t' || rest.back() == '\r' || rest.back() == '\n')) {
    rest.pop_back();
  }
  *value = rest;
  return true;
}

SplitResult SplitText(const char* text, const char* searchText, const char* pattern, const char* searchPattern,
                      uint32_t options) {
  SplitResult result;
  // The check runs before the mode is read, so a count given as an empty pattern also gives two
  // empty parts.
  if (*text == '\0' || *pattern == '\0') return result;
  size_t length = std::strlen(text);
  size_t at = length;     // where the left part ends
  size_t separator = 0;   // bytes that belong to neither part
  switch (options & kSplitModeMask) {
    case kSplitAfterCount:
    case kSplitBeforeLastCount: {
      int64_t count = ReadDecimal(pattern);
      // Counts from the end: text "abcdef" with pattern "2" gives 6 - 2 = 4, so left "abcd" and
      // right "ef"; a count above the length gives a negative count, hence offset 0 and everything
      // on the right.
      if ((options & kSplitModeMask) == kSplitBeforeLastCount) count = CharacterCount(text) - count;
      at = count <= 0 ? 0 : OffsetOfCharacter(text, count);
      break;
    }
    case kSplitAtFirst:
    case kSplitAtLast: {
      bool last = (options & kSplitModeMask) == kSplitAtLast;
      size_t patternLength = std::strlen(searchPattern);
      const char* found = nullptr;
      // Matches are tried only at character starts, so a trail byte is never taken as the start of
      // a match.
      for (const char* p = searchText; *p != '\0'; p += CharLength(p)) {
        if (std::strncmp(p, searchPattern, patternLength) == 0) {
          found = p;
          if (!last) break;
        }
      }
      if (found != nullptr) {
        // The offset measured in `searchText` is used on `text`, which works because the
        // upper-case copies keep the same length.
        at = static_cast<size_t>(found - searchText);
        separator = patternLength;
      } else {
        at = last ? 0 : length;
      }
      break;
    }
  }
  if (at > length) at = length;
  // Limits the right part's start to the end, so a pattern at the very end gives an empty right
  // part.
  size_t rightStart = at + separator > length ? length : at + separator;
  result.left.assign(text, at);
  result.right.assign(text + rightStart);
  if (options & kSplitTrim) {
    result.left = TrimBlanks(result.left);
    result.right = TrimBlanks(result.right);
  }
  return result;
}

std::string SystemFilterList(const char* list) {
  std::string out;
  const char* p = list;
  // A byte 0x7f also ends the list, like the zero byte; "Text;*.txt" gives "Text", a zero byte,
  // "*.txt", a zero byte, and the closing zero byte.
  while (*p != '\0' && *p != '\x7f') {
    const char* lineEnd = p;
    while (*lineEnd != '\0' && *lineEnd != '\x7f' && *lineEnd != '\r') ++lineEnd;
    std::string line(p, lineEnd);
    if (!line.empty()) {
      size_t semicolon = line.find(';');
      if (semicolon == std::string::npos) {  // a bare pattern list describes itself
        out += line;
        out += '\0';
        out += line;
        out += '\0';
      } else {
        out.append(line, 0, semicolon);
        out += '\0';
        out.append(line, semicolon + 1, std::string::npos);
        out += '\0';
      }
    }
    p = lineEnd;
    if (*p == '\r') {
      ++p;
      if (*p == '\n') ++p;
    }
  }
  out += '\0';
  return out;  // with the zero byte that std::string keeps after it: the list ends with two
}

std::string JoinMultipleChoice(const char* buffer, size_t size) {
  size_t first = strnlen(buffer, size);
  std::string out(buffer, first);
  // A single choice has a zero byte right after the first one, so the loop does not run:
  // "C:\a.txt", zero, zero stays "C:\a.txt", while "C:\d", zero, "a", zero, "b", zero, zero gives
  // "C:\d,a,b".
  size_t at = first + 1;
  while (at < size && buffer[at] != '\0') {
    size_t length = strnlen(buffer + at, size - at);
    out += ',';
    out.append(buffer + at, length);
    at += length + 1;
  }
  return out;
}

bool CutLine(const char* bytes, size_t length, bool atEnd, LineCut* cut) {
  for (size_t i = 0; i < length; ++i) {
    char c = bytes[i];
    if (c != '\r' && c != '\n') continue;
    cut->lineLength = i;
    if (i + 1 < length) {
      char next = bytes[i + 1];
      // Two equal line ends are two lines: "ab", CR, LF, "cd" gives lineLength 2 and consumed 4,
      // but "ab", CR, CR gives consumed 3, and the second CR ends an empty line.
      cut->consumed = (next != c && (next == '\r' || next == '\n')) ? i + 2 : i + 1;
      return true;
    }
    if (!atEnd) return false;  // the partner of this line end may be in the next block
    cut->consumed = i + 1;
    return true;
  }
  // An empty remainder at the end gives no further line, so the file never yields an extra empty
  // last line.
  if (!atEnd || length == 0) return false;
  cut->lineLength = length;
  cut->consumed = length;
  return true;
}

}  // namespace tarn
