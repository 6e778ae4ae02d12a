// Groups, lists, combo boxes, the drive list and the directory browser written in the
// builder's dialog language, read back with the engine's own reader.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "builder/script_language.h"
#include "engine/script/script_format.h"
#include "engine/script/script_header.h"
#include "engine/ui/dialog_block.h"
#include "engine/ui/dialog_rules.h"
#include "host/pack.h"
#include "tests/unit/first_dialog_set.h"

namespace tarn {
namespace {

// The payload callback reports every file as absent.
bool Build(const std::string& source, CompiledSetup* out, BuildError* error) {
  auto none = [](const std::string&, PayloadFile*) { return false; };
  return CompileSetup(source, "t.tsc", none, out, error);
}

// The block of the first dialog set of a setup.
std::vector<uint8_t> FirstBlock(const CompiledSetup& setup, int* languages) {
  Shown shown = FirstDialogSet(setup);
  *languages = shown.languages;
  return shown.block;
}

// ids is how many consecutive identifiers the control takes; the next control starts right after
// them.
struct Expect {
  uint8_t kind;
  uint16_t flags;
  int ids;  // identifiers the entry owns
  const char* text;
  const char* variable;
};

TEST(DialogChoiceLanguage, ControlsReadBack) {
  const char* source = R"(
language "English" "ENU"
language "Deutsch" "DEU"
dialogs d
  page p "Choices" size 300 220
    radio-group 10 10 100 12 KIND "Full|Compact" "Voll|Kompakt" keep-disabled
    check-group 10 40 150 12 PARTS "Program|Help|Samples" sizes 100 20 300
    list 170 10 100 40 PICK "Red|Green" index-prefix
    list 170 55 100 40 MANY "One|Two|Three" multiple letters
    check-list 10 80 150 50 TICKED "Base|Extras" letters sizes 1200 300
    combo 170 100 100 60 COLOUR "Red|Blue" select
    combo 170 115 100 60 FREE "x|y"
    program-folder-combo 10 135 150 80 GROUP "Tarn"
    program-folder-list 170 135 100 30 GROUP2
    drive-combo 10 150 80 80 DRIVE
    directory-browser 10 165 150 60 DEST "C:\Tarn" keep-last destination warn-existing
    selected-size 170 170 100 10 TICKED sizes 1200 300
    free-space 170 185 100 10 DEST needs "50" parts PARTS 100 20 300
  end-page
end-dialogs
show-dialogs d
)";
  CompiledSetup setup;
  BuildError error;
  ASSERT_TRUE(Build(source, &setup, &error)) << error.Text();
  int languages = 0;
  std::vector<uint8_t> block = FirstBlock(setup, &languages);
  ASSERT_EQ(languages, 2);
  ASSERT_EQ(CheckDialogRow(block.data(), block.size(), 0, 2, 1), BlockError::kNone);
  DialogRow row;
  // Index 1 reads the German texts.
  ReadDialogRow(block.data(), block.size(), 0, 2, 1, &row);  // the second language
  const Expect expected[] = {
      {kControlRadioGroup, kGroupKeepLower, 2, "Voll\r\nKompakt\r\n", "KIND"},
      {kControlCheckGroup, kCheckGroupSizes, 6, "Program\r\nHelp\r\nSamples\r\n", "PARTS\x7F" "100\x7F" "20\x7F" "300"},
      {kControlList, kListIndexPrefix, 1, "Red\r\nGreen\r\n", "PICK"},
      {kControlList, kListMultiple | kListLetters, 1, "One\r\nTwo\r\nThree\r\n", "MANY"},
      {kControlList, kListCheckList | kListLetters | kCheckListSizes, 1, "Base\r\nExtras\r\n", "TICKED\x7F" "1200\x7F" "300"},
      {kControlCombo, kComboSelectItem, 1, "Red\r\nBlue\r\n", "COLOUR"},
      {kControlCombo, 0, 1, "x\r\ny\r\n", "FREE"},
      {kControlCombo, kComboProgramFolders, 1, "Tarn", "GROUP"},
      {kControlList, kListProgramFolders, 1, "", "GROUP2"},
      {kControlCombo, kComboDrives, 2, "", "DRIVE"},
      {kControlList, kListDirectoryBrowser | kBrowserKeepLast | kValueDestinationDirectory | kValueWarnExisting, 4,
       "C:\\Tarn", "DEST"},
  };
  // All 13 entries are counted, but the loop checks only the first 11. The last two are the size
  // displays, read separately below.
  ASSERT_EQ(row.controlCount, 13);
  // Identifiers start at 10 and run on without gaps from one control to the next.
  int nextId = 10;
  for (int i = 0; i < 11; ++i) {
    ControlEntry c;
    ASSERT_EQ(ReadControlEntry(block.data(), block.size(), row, i, 2, 1, &c), BlockError::kNone);
    const Expect& e = expected[i];
    EXPECT_EQ(c.kind, e.kind) << i;
    EXPECT_EQ(c.flags, e.flags) << i;
    EXPECT_EQ(c.first, nextId) << i;
    EXPECT_EQ(c.end, nextId + e.ids) << i;
    EXPECT_STREQ(c.text, e.text) << i;
    EXPECT_STREQ(c.variable, e.variable) << i;
    nextId += e.ids;
    if (c.kind == kControlList && (c.flags & kListModeMask) == kListDirectoryBrowser) {
      EXPECT_EQ(c.workAreaSize, kWorkAreaSize);
    }
  }
  // The size displays: the chosen parts' sizes, and what is needed besides the free space.
  auto valueOf = [](const std::string& name) { return std::string(name == "TICKED" ? "B" : "AC"); };
  ControlEntry shown;
  ReadControlEntry(block.data(), block.size(), row, 11, 2, 1, &shown);
  int64_t base = -1;
  // Only the second size, 300, is counted, and there is no needs figure, so the base is 0.
  EXPECT_EQ(SizeExpressionTotal(shown.variable, valueOf, &base, nullptr), 300);
  EXPECT_EQ(base, 0);
  ReadControlEntry(block.data(), block.size(), row, 12, 2, 1, &shown);
  EXPECT_STREQ(shown.value, "DEST");
  // The needs figure of 50 is added to parts A (100) and C (300), while part B (20) is left out.
  EXPECT_EQ(SizeExpressionTotal(shown.variable, valueOf, &base, nullptr), 50 + 100 + 300);
}

// On each of the two library pages, control 1 is a list: a check list for the components and a
// directory browser for the destination.
TEST(DialogChoiceLanguage, LibraryPagesForDestinationAndComponents) {
  const char* source = R"(
dialogs wizard
  include "tarn:components-page" NAME "parts" PRODUCT "Demo" VARIABLE "PARTS" ITEMS "Program|Help" SIZES "900 120" NEXT "folder"
  include "tarn:destination-page" NAME "folder" PRODUCT "Demo" VARIABLE "DEST" DEFAULT "C:\Demo" NEEDS "500" NEXT "parts"
end-dialogs
show-dialogs wizard
)";
  CompiledSetup setup;
  BuildError error;
  ASSERT_TRUE(Build(source, &setup, &error)) << error.Text();
  int languages = 0;
  std::vector<uint8_t> block = FirstBlock(setup, &languages);
  for (int r = 0; r < 2; ++r) {
    ASSERT_EQ(CheckDialogRow(block.data(), block.size(), r, 1, 0), BlockError::kNone);
    DialogRow row;
    ReadDialogRow(block.data(), block.size(), r, 1, 0, &row);
    ControlEntry c;
    ReadControlEntry(block.data(), block.size(), row, 1, 1, 0, &c);
    EXPECT_EQ(c.kind, kControlList);
    EXPECT_EQ(c.flags & kListModeMask, r == 0 ? kListCheckList : kListDirectoryBrowser);
    EXPECT_STREQ(c.text, r == 0 ? "Program\r\nHelp\r\n" : "C:\\Demo");
  }
}

TEST(DialogChoiceLanguage, MistakesNameTheirLine) {
  std::string letters27;
  // The 27th item wraps back to "a", which makes the list one item too many.
  for (int i = 0; i < 27; ++i) letters27 += (i ? "|" : "") + std::string(1, static_cast<char>('a' + i % 26));
  struct Case {
    std::string control;
    const char* message;
  } cases[] = {
      {"radio-group 1 1 50 10 V \"" + letters27 + "\"", "at most 26 items"},
      {"check-group 1 1 50 10 V \"" + letters27 + "\"", "at most 26 items"},
      {"list 1 1 50 50 V \"" + letters27 + "\" letters", "at most 26 items"},
      {"check-group 1 1 50 10 V \"a|b\" sizes 1", "one size for each of the 2 items"},
      {"list 1 1 50 50 V \"a|b\" sizes 1 2", "unknown list option"},
      {"directory-browser 1 1 50 40 V", "height of at least 60"},
      {"combo 1 1 50 50 AVERYLONGVARIABLE \"a\"", "14 characters"},
      {"free-space 1 1 50 10 DEST needs \"5 X\" parts V 1", "needs is a number"},
  };
  for (const Case& c : cases) {
    CompiledSetup setup;
    BuildError error;
    std::string source = "dialogs d\npage a \"A\" size 100 100\n" + c.control + "\nend-page\nend-dialogs\n";
    EXPECT_FALSE(Build(source, &setup, &error)) << c.control;
    EXPECT_EQ(error.line, 3) << c.control;
    EXPECT_NE(error.message.find(c.message), std::string::npos) << error.message;
  }
  // A plain list of texts may hold more than 26 items.
  CompiledSetup setup;
  BuildError error;
  EXPECT_TRUE(Build("dialogs d\npage a \"A\" size 100 100\nlist 1 1 50 50 V \"" + letters27 +
                        "\"\nend-page\nend-dialogs\nshow-dialogs d\n",
                    &setup, &error))
      << error.Text();
}

}  // namespace
}  // namespace tarn
