// Text rules of the variable, text and file utilities: the answer file's lines, splitting
// a text, the file dialog's filter list and multiple choice, and cutting lines out of a
// file read in blocks. Pure logic: no Windows header; double-byte characters are stepped
// over as units through the lead-byte test of engine/script/text.h.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace tarn {

// A line of the answer file names a variable when, after leading white space, it begins
// with a letter and holds "=": the name is the text before "=" up to the first white
// space, the value everything after "=" without trailing blanks, tabs, CR and LF (its
// leading blanks are kept). Returns false for any other line.
bool ParseAnswerLine(const char* line, std::string* name, std::string* value);

// Options of the split function.
constexpr uint32_t kSplitTrim = 0x01;        // both parts lose leading and trailing blanks
constexpr uint32_t kSplitIgnoreCase = 0x02;  // the caller searches upper-case copies
constexpr uint32_t kSplitModeMask = 0x0C;
constexpr uint32_t kSplitAtFirst = 0x00;
constexpr uint32_t kSplitAtLast = 0x04;
constexpr uint32_t kSplitAfterCount = 0x08;
constexpr uint32_t kSplitBeforeLastCount = 0x0C;

struct SplitResult {
  std::string left;
  std::string right;
};

// Splits `text` at `pattern` (the first or last occurrence; the pattern belongs to neither
// part) or at a count of characters (`pattern` read as a decimal number). `searchText` and
// `searchPattern` are what the search compares: the same texts, or upper-case copies of
// the same length when case is ignored; the parts are always taken from `text`. An empty
// text or pattern gives two empty parts. A pattern that does not occur puts the whole
// text into the left part (first occurrence) or into the right part (last occurrence).
SplitResult SplitText(const char* text, const char* searchText, const char* pattern, const char* searchPattern,
                      uint32_t options);

// The file dialog's filter list: lines separated by CR (an LF after a CR is ignored), each
// "description;patterns". The system's form ends the description and each line with a
// zero byte and the list with two. A line without ";" is a pattern list that serves as
// its own description. An empty list gives a text of one zero byte.
std::string SystemFilterList(const char* list);

// The answer of a file dialog that allows several files: a folder and names, each ended
// by a zero byte, the last by two. Returns "folder,name1,name2"; a single choice (one
// text followed by two zero bytes) is returned as it is. `size` bounds the scan.
std::string JoinMultipleChoice(const char* buffer, size_t size);

// Cutting lines out of a file read in blocks. Given the bytes read so far from the start
// of a line, finds the line's end: a CR or LF ends the line, and the other of a CR LF or
// LF CR pair right after it is consumed with it. Returns false while more bytes are
// needed (no line end yet, or a line end as the last byte, whose partner may follow);
// `atEnd` says the file has no more bytes, then the rest is the last line.
struct LineCut {
  size_t lineLength = 0;  // bytes of the line's text
  size_t consumed = 0;    // bytes up to and including the line end
};
bool CutLine(const char* bytes, size_t length, bool atEnd, LineCut* cut);

}  // namespace tarn
