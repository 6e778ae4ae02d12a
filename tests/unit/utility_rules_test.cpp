// The text rules of the variable, text and file utilities.
#include "engine/actions/utility_rules.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "engine/script/text.h"

namespace tarn {
namespace {

// Checks the text rules behind the utility actions with mostly table-driven cases: parsing
// NAME=value answer-file lines, splitting a text at a pattern or a character count, building a
// system filter list, joining a multiple-choice result, and cutting lines from a byte buffer. Each
// failing expectation streams the input, so the failing row can be found. The double-byte test
// installs a process-wide lead-byte predicate and clears it again, so the later tests run
// single-byte.
TEST(UtilityRules, AnswerFileLines) {
  struct Case {
    const char* line;
    bool names;
    const char* name;
    const char* value;
  } cases[] = {
      {"  INSTALLDIR = %WIN%\\Tools\r\n", true, "INSTALLDIR", " %WIN%\\Tools"},
      {"NAME=value", true, "NAME", "value"},
      {"\tGROUP=  Tarn \t \n", true, "GROUP", "  Tarn"},
      {"EMPTY=", true, "EMPTY", ""},
      {"A=b=c", true, "A", "b=c"},
      {"; comment=no", false, "", ""},
      {"1ST=no", false, "", ""},
      {"NOEQUALS", false, "", ""},
      {"", false, "", ""},
  };
  for (const Case& c : cases) {
    std::string name, value;
    EXPECT_EQ(ParseAnswerLine(c.line, &name, &value), c.names) << c.line;
    // Rows that expect no match carry empty name and value, and these are never compared.
    if (!c.names) continue;
    EXPECT_EQ(name, c.name) << c.line;
    EXPECT_EQ(value, c.value) << c.line;
  }
}

// The byte is cast to unsigned char before toupper, because a negative char value is undefined
// behaviour there.
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

TEST(UtilityRules, SplitModes) {
  struct Case {
    const char* text;
    const char* pattern;
    uint32_t options;
    const char* left;
    const char* right;
  } cases[] = {
      {"C:\\DIR\\FILE.TXT", "\\", kSplitAtLast, "C:\\DIR", "FILE.TXT"},
      {"C:\\DIR\\FILE.TXT", "\\", kSplitAtFirst, "C:", "DIR\\FILE.TXT"},
      {"C:\\DIR\\FILE.TXT", "3", kSplitAfterCount, "C:\\", "DIR\\FILE.TXT"},
      {"C:\\DIR\\FILE.TXT", "3", kSplitBeforeLastCount, "C:\\DIR\\FILE.", "TXT"},
      {"C:\\DIR\\FILE.TXT", "99", kSplitAfterCount, "C:\\DIR\\FILE.TXT", ""},
      {"C:\\DIR\\FILE.TXT", "99", kSplitBeforeLastCount, "", "C:\\DIR\\FILE.TXT"},
      {"C:\\DIR\\FILE.TXT", "-4", kSplitAfterCount, "", "C:\\DIR\\FILE.TXT"},
      {"C:\\DIR\\FILE.TXT", "/", kSplitAtFirst, "C:\\DIR\\FILE.TXT", ""},
      {"C:\\DIR\\FILE.TXT", "/", kSplitAtLast, "", "C:\\DIR\\FILE.TXT"},
      {"  key  =  value ", "=", kSplitAtFirst | kSplitTrim, "key", "value"},
      {"abcabc", "bc", kSplitAtLast, "abca", ""},
      {"", "x", kSplitAtFirst, "", ""},
      {"text", "", kSplitAtFirst, "", ""},
  };
  for (const Case& c : cases) {
    // The text and pattern are passed twice, once as the source of the parts and once as the copy
    // that is searched. Without ignore-case both are the same.
    SplitResult r = SplitText(c.text, c.text, c.pattern, c.pattern, c.options);
    EXPECT_EQ(r.left, c.left) << c.text << " / " << c.pattern << " / " << c.options;
    EXPECT_EQ(r.right, c.right) << c.text << " / " << c.pattern << " / " << c.options;
  }
  // Ignoring case: the search runs over upper-case copies, the parts keep the text's case.
  std::string text = "Setup.Exe", pattern = ".exe";
  // ".EXE" matches the end of "SETUP.EXE", so the left part is "Setup", cut from the original text
  // with its case kept, and nothing follows.
  SplitResult r = SplitText(text.c_str(), Upper(text).c_str(), pattern.c_str(), Upper(pattern).c_str(),
                            kSplitAtFirst | kSplitIgnoreCase);
  EXPECT_EQ(r.left, "Setup");
  EXPECT_EQ(r.right, "");
}

// Any byte from 0x81 through 0xFE counts as a lead byte, so the byte after it is taken as its
// trail.
bool ChineseLeadByte(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

TEST(UtilityRules, SplitStepsOverDoubleByteCharacters) {
  SetLeadBytePredicate(&ChineseLeadByte);
  // The trail byte of the first character is a backslash: it is no separator, and a
  // count of characters counts the pair as one.
  const char text[] = "\x95\x5c\\b";
  // The text is lead 0x95, trail 0x5C, a real backslash, then "b". The split must skip index 1 and
  // cut at index 2, giving the two-byte left part.
  SplitResult first = SplitText(text, text, "\\", "\\", kSplitAtFirst);
  SplitResult count = SplitText(text, text, "1", "1", kSplitAfterCount);
  // It is cleared before the checks, so the later tests see single-byte text whatever these
  // expectations report.
  SetLeadBytePredicate(nullptr);
  EXPECT_EQ(first.left, "\x95\x5c");
  EXPECT_EQ(first.right, "b");
  EXPECT_EQ(count.left, "\x95\x5c");
  EXPECT_EQ(count.right, "\\b");
}

TEST(UtilityRules, FilterListAndMultipleChoice) {
  std::string list = SystemFilterList("Text files;*.txt\r\nAll files;*.*\r*.ini\x7fnot part");
  // Both "\r\n" and a lone "\r" separate entries. The entry "*.ini" has no description, so it
  // appears twice. Text after the 0x7F byte is dropped, and sizeof keeps the array's own
  // terminator, so the list ends in two zeros.
  const char expected[] = "Text files\0*.txt\0All files\0*.*\0*.ini\0*.ini\0";  // and the array's own zero
  EXPECT_EQ(list, std::string(expected, sizeof expected));
  EXPECT_EQ(SystemFilterList(""), std::string("\0", 1));

  const char several[] = "C:\\DATA\0A.TXT\0B.TXT\0";
  // sizeof counts the terminator, so the buffer ends in a double zero. Several entries become the
  // directory and the names joined by commas, while a single path is returned unchanged.
  EXPECT_EQ(JoinMultipleChoice(several, sizeof several), "C:\\DATA,A.TXT,B.TXT");
  const char one[] = "C:\\DATA\\A.TXT\0";
  EXPECT_EQ(JoinMultipleChoice(one, sizeof one), "C:\\DATA\\A.TXT");
}

TEST(UtilityRules, LineEnds) {
  struct Case {
    std::string bytes;
    bool atEnd;
    bool found;
    size_t line, consumed;
  } cases[] = {
      {"one\r\ntwo", false, true, 3, 5},  {"one\ntwo", false, true, 3, 4},  {"one\n\rtwo", false, true, 3, 5},
      {"one\n\ntwo", false, true, 3, 4},  {"one\r", false, false, 0, 0},    {"one\r", true, true, 3, 4},
      {"last", true, true, 4, 4},         {"last", false, false, 0, 0},     {"", true, false, 0, 0},
      {"\r\nx", false, true, 0, 2},
  };
  // "\n\r" is consumed as one line end, but "\n\n" ends the line at the first "\n". A trailing
  // "\r" counts only when atEnd is set, because more bytes may still follow.
  for (const Case& c : cases) {
    LineCut cut;
    EXPECT_EQ(CutLine(c.bytes.data(), c.bytes.size(), c.atEnd, &cut), c.found) << c.bytes;
    if (!c.found) continue;
    EXPECT_EQ(cut.lineLength, c.line) << c.bytes;
    EXPECT_EQ(cut.consumed, c.consumed) << c.bytes;
  }
}

}  // namespace
}  // namespace tarn
