/*
 * Tests the rules an extraction run applies. They cover which install records are listed and how a
 * destination path is cut down to a bare file name. They also cover how a '|'-separated list line
 * is parsed and matched against entries, how an entry is printed for a file list, and how a target
 * directory argument is trimmed and joined with a name.
 */
#include "engine/entry/extraction_rules.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/script/script_format.h"

namespace tarn {
namespace {

// In these rows a record is listed when it is a plain OP_INSTALL_FILE with no kNoLog, no
// kExternalSource and an empty transform. In a download run it is listed only with kLocalData in
// flags2.
TEST(ExtractionRules, ListedRecords) {
  struct Case {
    uint8_t opcode, flags, flags2;
    const char* transform;
    bool download;
    bool listed;
  };
  const Case cases[] = {
      {OP_INSTALL_FILE, 0, 0, "", false, true},
      {OP_INSTALL_FILE, kSharedFile | kCheckVersion, 0, "", false, true},
      {OP_INSTALL_FILE, kNoLog, 0, "", false, false},
      {OP_INSTALL_FILE, 0, 0, "-x", false, false},
      {OP_INSTALL_FILE_EX, 0, 0, "", false, false},
      {OP_INSTALL_FILE, kExternalSource, 0, "", false, false},  // its data is fetched elsewhere
      {OP_INSTALL_FILE, 0, 0, "", true, false},          // downloaded, not in the archive
      {OP_INSTALL_FILE, 0, kLocalData, "", true, true},
  };
  for (const Case& c : cases) {
    InstallRecord r;
    r.opcode = c.opcode;
    r.flags = c.flags;
    r.flags2 = c.flags2;
    r.transformArg = c.transform;
    EXPECT_EQ(IsListedRecord(r, c.download), c.listed) << int(c.opcode) << " " << int(c.flags) << " " << c.transform;
  }
}

// The name is what follows the last '\' or '/'. Empty names, "." and "..", and names holding ':'
// are refused; "..x" passes because only the exact dot names are refused.
TEST(ExtractionRules, PlainFileNames) {
  struct Case {
    const char* destination;
    const char* name;  // nullptr = refused
  };
  const Case cases[] = {
      {"%INST%\\bin\\tool.exe", "tool.exe"},
      {"readme.txt", "readme.txt"},
      {"%APP%\\%NAME%.ini", "%NAME%.ini"},
      {"%APP%\\sub/evil.dll", "evil.dll"},   // '/' separates too
      {"%APP%\\..", nullptr},
      {"%APP%/..", nullptr},
      {"%APP%\\.", nullptr},
      {"%APP%\\", nullptr},
      {"", nullptr},
      {"%APP%\\C:evil.dll", nullptr},         // a drive-relative path
      {"%APP%\\file.txt:stream", nullptr},    // an alternate data stream
      {"%APP%\\..x", "..x"},
  };
  for (const Case& c : cases) {
    // `out` starts as "junk", so a refusal is shown to leave an empty string behind.
    char out[kExtractNameSize] = "junk";
    bool ok = PlainFileName(c.destination, out, sizeof out);
    EXPECT_EQ(ok, c.name != nullptr) << c.destination;
    EXPECT_STREQ(out, c.name ? c.name : "") << c.destination;
  }
  // A name that does not fit is refused, never cut.
  std::string longName(300, 'a');
  char out[kExtractNameSize];
  // 300 characters are refused, while 255 fit in kExtractNameSize.
  EXPECT_FALSE(PlainFileName(("C:\\" + longName).c_str(), out, sizeof out));
  EXPECT_TRUE(PlainFileName(("C:\\" + longName.substr(0, 255)).c_str(), out, sizeof out));
}

// Fields are name|date|time|size|checksum. Decimal fields accept leading spaces and '+' and stop
// at the first other character. The checksum is hex in either case and stops at a non-hex
// character, so "ff zz" gives 0xFF. An empty or non-numeric field gives 0, and nine F digits still
// come out as 0xFFFFFFFF. A line needs four '|' and a non-empty name.
TEST(ExtractionRules, ListLines) {
  struct Case {
    const char* line;
    bool valid;
    const char* name;
    uint16_t date, time;
    uint32_t size, checksum;
  };
  const Case cases[] = {
      {"C:\\OUT\\a.txt|20687|24576|5|1A2B", true, "C:\\OUT\\a.txt", 20687, 24576, 5, 0x1A2B},
      {"a.txt|20687|24576|5|1a2b", true, "a.txt", 20687, 24576, 5, 0x1A2B},
      {"a.txt| 1 |+2|  3|   ff zz", true, "a.txt", 1, 2, 3, 0xFF},
      {"a.txt|1|2|3|", true, "a.txt", 1, 2, 3, 0},
      {"a.txt|1|2|3|FFFFFFFFF", true, "a.txt", 1, 2, 3, 0xFFFFFFFF},
      {"a.txt|x|y|z|q", true, "a.txt", 0, 0, 0, 0},
      {"a.txt|1|2|3", false, "", 0, 0, 0, 0},                 // fewer than four '|'
      {"a.txt", false, "", 0, 0, 0, 0},
      {"", false, "", 0, 0, 0, 0},
      {"|1|2|3|4", false, "", 0, 0, 0, 0},                    // no name
  };
  for (const Case& c : cases) {
    ListLine l;
    EXPECT_EQ(ParseListLine(c.line, &l), c.valid) << c.line;
    if (!c.valid) continue;
    EXPECT_STREQ(l.name, c.name) << c.line;
    EXPECT_EQ(l.date, c.date) << c.line;
    EXPECT_EQ(l.time, c.time) << c.line;
    EXPECT_EQ(l.size, c.size) << c.line;
    EXPECT_EQ(l.checksum, c.checksum) << c.line;
  }
}

// Entries 1 and 2 both match all four values and entry 0 differs only in checksum. So the match is
// index 1, the first hit, and size 31 matches none, giving -1.
TEST(ExtractionRules, MatchingTakesTheFirstEntryWithAllFourValues) {
  ExtractEntry entries[3];
  for (int i = 0; i < 3; ++i) {
    entries[i].date = 10;
    entries[i].time = 20;
    entries[i].fileSize = 30;
    entries[i].checksum = 0xAB;
  }
  entries[0].checksum = 0xAC;
  ListLine line;
  ASSERT_TRUE(ParseListLine("x|10|20|30|ab", &line));
  EXPECT_EQ(FindListedEntry(entries, 3, line), 1);
  ASSERT_TRUE(ParseListLine("x|10|20|31|ab", &line));
  EXPECT_EQ(FindListedEntry(entries, 3, line), -1);
}

TEST(ExtractionRules, FileListLine) {
  ExtractEntry e;
  std::snprintf(e.name, sizeof e.name, "setup.ini");
  // FAT date and time packing: year minus 1980 from bit 9, month from bit 5, then the day gives
  // 2005-03-07. Hour from bit 11 and minute from bit 5 give 09:05. The line prints MM/DD/YY and
  // the time right-aligned in 8 characters, joined by tabs.
  e.date = static_cast<uint16_t>(((2005 - 1980) << 9) | (3 << 5) | 7);
  e.time = static_cast<uint16_t>((9 << 11) | (5 << 5));
  e.fileSize = 123456;
  char line[300];
  FormatFileListLine(e, line, sizeof line);
  EXPECT_STREQ(line, "setup.ini\t03/07/05\t   09:05\t123456");
}

TEST(ExtractionRules, TargetDirectoryAndPaths) {
  // Surrounding spaces and one pair of quotes are removed; an argument of only spaces gives an
  // empty directory.
  const std::pair<const char*, const char*> targets[] = {
      {" C:\\OUT", "C:\\OUT"}, {"C:\\My Files  ", "C:\\My Files"}, {" \"C:\\My Files\" ", "C:\\My Files"},
      {"   ", ""}, {"", ""},
  };
  for (const auto& [argument, expected] : targets) {
    char out[256];
    TargetDirectory(argument, out, sizeof out);
    EXPECT_STREQ(out, expected) << argument;
  }
  // A 16-byte buffer holds "C:\OUT\a.txt" (12 characters), and "C:\" is joined without a second
  // backslash. "C:\OUT\abcdefghi" is 16 characters, needs 17 bytes with its zero, and is refused.
  char path[16];
  EXPECT_TRUE(JoinTargetPath("C:\\OUT", "a.txt", path, sizeof path));
  EXPECT_STREQ(path, "C:\\OUT\\a.txt");
  EXPECT_TRUE(JoinTargetPath("C:\\", "a.txt", path, sizeof path));
  EXPECT_STREQ(path, "C:\\a.txt");
  EXPECT_FALSE(JoinTargetPath("C:\\OUT", "abcdefghi", path, sizeof path));  // never cut
}

}  // namespace
}  // namespace tarn
