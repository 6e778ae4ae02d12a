// The text rules of groups, lists, the drive list and the directory browser.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/script/text.h"
#include "engine/ui/list_rules.h"

namespace tarn {
namespace {

using Items = std::vector<std::string>;

TEST(ListRules, ItemsEndWithACarriageReturn) {
  struct Case {
    const char* text;
    Items items;
  } cases[] = {
      {"", {}},
      {"no end", {}},
      {"One\rTwo\r\nThree\r", {"One", "Two", "Three"}},
      {"One\r\rtail", {"One", ""}},
      {"\r\n\r\n", {"", ""}},
  };
  // An item is taken only when a carriage return ends it, so text after the last one ("no end",
  // "tail") is dropped. A line feed right after the return belongs to the ending, so "\r\n\r\n"
  // gives two empty items.
  for (const Case& c : cases) EXPECT_EQ(SplitItems(c.text), c.items) << c.text;
  std::string longItem(300, 'x');
  // Items are cut to 255 characters: a 300-character item comes back as 255 x's.
  EXPECT_EQ(SplitItems((longItem + "\r").c_str()), Items{std::string(255, 'x')});
  EXPECT_EQ(FirstLine("Programs\r\nOther\r\n"), "Programs");
}

TEST(ListRules, LongItemsAreNeverCutInsideADoubleByteCharacter) {
  // Bytes 0x81 to 0xFE count as lead bytes here. 254 x's plus the two-byte character make 256
  // bytes, and a cut at 255 would split the pair, so the pair is dropped whole. The predicate is
  // reset at the end so later tests see the default.
  SetLeadBytePredicate([](unsigned char c) { return c >= 0x81 && c <= 0xFE; });
  std::string item = std::string(254, 'x') + "\x82\xA0" + "\r";
  EXPECT_EQ(SplitItems(item.c_str()), Items{std::string(254, 'x')});
  SetLeadBytePredicate(nullptr);
}

// The check-box group of three with "Ab": box 1 ticked, box 2 disabled; the user ticks box 3.
TEST(ListRules, CheckGroupValues) {
  // An upper-case letter selects its item ('A' is item 0); a lower-case letter disables it, so
  // "Ab" selects item 0 and disables item 1.
  EXPECT_TRUE(ValueSelects("Ab", 0));
  EXPECT_FALSE(ValueSelects("Ab", 1));
  EXPECT_TRUE(ValueDisables("Ab", 1));
  EXPECT_FALSE(ValueSelects("Z[", 26));  // no letter past Z: '[' is nothing
  EXPECT_FALSE(ValueDisables("a", 32));  // 'a' disables item 0, never item 32
  // With the lower-case letters kept, they come first ("b"), followed by one upper-case letter per
  // ticked box: ticks {1,0,1} give A and C, so "bAC". Without keeping, the result is "AC". For
  // "xAB" with nothing ticked, only the "x" survives.
  EXPECT_EQ(CheckGroupValue("Ab", true, {true, false, true}), "bAC");
  EXPECT_EQ(CheckGroupValue("Ab", false, {true, false, true}), "AC");
  EXPECT_EQ(CheckGroupValue("xAB", true, {false, false}), "x");
  std::vector<bool> thirty(30, true);
  EXPECT_EQ(CheckGroupValue("", false, thirty), "ABCDEFGHIJKLMNOPQRSTUVWXYZ");  // items past 26 left out
}

TEST(ListRules, RadioGroupValues) {
  struct Case {
    const char* old;
    bool keepLower;
    int chosen;
    const char* value;
  } cases[] = {
      {"A", false, 2, "C"},        {"Bc", false, -1, "Bc"},   // none ticked: unchanged
      {"Bc", true, 0, "cA"},       {"Bc", true, -1, "c"},
      {"", false, 26, ""},         // a button past Z writes no letter
  };
  // The chosen index becomes a letter (2 gives "C"). With keepLower, the old lower-case letters
  // lead and the new letter follows: "Bc" with 0 gives "cA", and with -1 just "c". Without
  // keepLower, -1 leaves the old value as it is.
  for (const Case& c : cases) EXPECT_EQ(RadioGroupValue(c.old, c.keepLower, c.chosen), c.value) << c.old;
}

TEST(ListRules, ListValues) {
  Items items = {"Alpha", "Beta", "Gamma"};
  struct Case {
    bool indexPrefix;
    int current;
    bool letters;
    std::vector<bool> set;
    const char* value;
  } cases[] = {
      {false, 1, false, {false, true, false}, "Beta"},
      {false, 0, false, {true, false, true}, "Alpha Gamma"},
      {false, 0, true, {true, false, true}, "A C"},
      {true, 2, false, {false, false, true}, "03Gamma"},
      {true, 2, true, {false, false, true}, "03C"},
      {true, -1, false, {false, false, false}, "00"},
      {false, 0, false, {false, false, false}, ""},
  };
  // Without letters the set items' texts are joined by spaces; with letters their letters are. The
  // index prefix is the current item plus one in two digits, so item 2 gives "03" and -1 gives
  // "00".
  for (const Case& c : cases) EXPECT_EQ(ListValue(c.indexPrefix, c.current, c.letters, items, c.set), c.value);
  Items many(30, "x");
  std::vector<bool> lastTwo(30, false);
  lastTwo[25] = lastTwo[29] = true;
  // Items 25 and 29 are set; only 25 has a letter, Z.
  EXPECT_EQ(ListValue(false, 0, true, many, lastTwo), "Z");
  // The single-selection list with "03" starts on item 2; a number below 1 on item 0.
  EXPECT_EQ(IndexPrefixItem("03"), 2);
  // The leading number minus one is the item: "03" gives 2, and "00" clamps to 0. Text without
  // leading digits gives -1.
  EXPECT_EQ(IndexPrefixItem("00Gamma"), 0);
  EXPECT_EQ(IndexPrefixItem("Gamma"), -1);
  // This compares the call with itself, so it checks only that the huge number is handled without
  // failing; it pins no value.
  EXPECT_EQ(IndexPrefixItem("99999999999999999999"), IndexPrefixItem("99999999999999999999"));  // no overflow
}

TEST(ListRules, DriveListTexts) {
  // The letter is taken from the "[-x-]" form and lowercased; any other shape gives 0.
  EXPECT_EQ(DriveEntryLetter("[-c-]"), 'c');
  EXPECT_EQ(DriveEntryLetter("[-D-]"), 'd');
  EXPECT_EQ(DriveEntryLetter("[..]"), 0);
  EXPECT_EQ(DriveEntryLetter("[-"), 0);
  // An all-capital label is lowercased. The dot of "DISK0001.VOL" disappears while the dot of
  // "A.B" stays.
  EXPECT_EQ(DriveLabelText("DISK0001.VOL"), "disk0001vol");
  EXPECT_EQ(DriveLabelText("My Data"), "my data");
  EXPECT_EQ(DriveLabelText("A.B"), "a.b");
  EXPECT_EQ(DriveItemText('c', "system"), "c:  system");
  EXPECT_EQ(DriveItemText('r', ""), "r:  ");
}

TEST(ListRules, BrowserPaths) {
  // Only an all-capital name is lowercased; a mixed-case name is shown as it is.
  EXPECT_EQ(FolderDisplayName("PROGRAM FILES"), "program files");
  EXPECT_EQ(FolderDisplayName("Program Files"), "Program Files");
  EXPECT_EQ(FolderDisplayName("C:\\"), "c:\\");
  // The root is one level even for a share ("\\srv\share\"), and each level is shown through the
  // folder-name rule above.
  EXPECT_EQ(PathLevels("C:\\"), (Items{"c:\\"}));
  EXPECT_EQ(PathLevels("C:\\Apps\\TOOL"), (Items{"c:\\", "Apps", "tool"}));
  EXPECT_EQ(PathLevels("\\\\srv\\share\\Dir"), (Items{"\\\\srv\\share\\", "Dir"}));
  Items items = {"c:\\", "Apps", "tool", "sub"};
  EXPECT_EQ(JoinLevels(items, 0), "c:\\");
  EXPECT_EQ(JoinLevels(items, 2), "c:\\Apps\\tool");

  struct Start {
    const char* path;
    bool keepLast;
    char drive;
    const char* directory;
  } starts[] = {
      {"D:\\Apps\\New", false, 'D', "\\Apps\\"}, {"D:\\Apps\\New", true, 'D', "\\Apps\\New"},
      {"D:New", false, 'D', ""},                  {"\\Apps\\New", false, 0, "\\Apps\\"},
      {"", false, 0, ""},                         {"C:\\Tarn", false, 'C', "\\"},
  };
  for (const Start& s : starts) {
    char drive = '?';
    std::string directory;
    // The drive starts as '?' so the cases expecting 0 show it is always written. Without keepLast
    // the last part is dropped and the directory keeps its ending backslash; "D:New" has no
    // directory part at all.
    BrowserStart(s.path, s.keepLast, &drive, &directory);
    EXPECT_EQ(drive, s.drive) << s.path;
    EXPECT_EQ(directory, s.directory) << s.path;
  }

  struct Edit {
    const char* current;
    const char* defaultPath;
    bool keepLast;
    const char* text;
  } edits[] = {
      {"C:\\Program Files", "C:\\Program Files\\Tarn", false, "C:\\Program Files\\Tarn"},
      {"C:\\Windows", "C:\\Program Files\\Tarn", false, "C:\\Windows\\Tarn"},
      {"C:\\", "C:\\Tarn\\Sub", false, "C:\\Tarn\\Sub"},
      {"C:\\", "C:\\Tarn\\Sub", true, "C:\\Tarn\\Sub"},  // a root is always completed
      {"C:\\Apps", "C:\\Apps", true, "C:\\Apps"},
      {"C:\\Apps", "", false, "C:\\Apps"},
      {"C:\\Apps", "D:New", false, "C:\\Apps\\New"},
  };
  // The last part of the default path is added to the current folder: "C:\Windows" plus "Tarn". A
  // current folder that already begins the default path, or a root, gives the whole default.
  for (const Edit& e : edits) EXPECT_EQ(BrowserEditText(e.current, e.defaultPath, e.keepLast), e.text) << e.current;
}

}  // namespace
}  // namespace tarn
