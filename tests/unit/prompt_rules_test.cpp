/*
 * Checks the rules for setups spread over several disks: which disk a stored position falls on and
 * where that disk begins, the file name of each disk's part, the disk-prompt dialog row built for
 * every language, the disk offset patched into a written script header, and how the compiled
 * prompt and button texts follow the language statements. Most tests loop over a table of cases
 * and stream the input with each failed expectation, so the failing row can be found.
 */
#include "engine/ui/prompt_rules.h"

#include <gtest/gtest.h>

namespace tarn {
namespace {

// The expected values fit disk = (position + diskOffset) / diskSize + 1 in wrapping 32-bit
// arithmetic, and base = (disk - 1) * diskSize - diskOffset. For example, 4096 + 1000000 with
// offset 0 - 4096 gives 1000000 / 1000000 + 1 = 2, and its base is 1000000 + 4096 = 1004096. A
// disk size of 0 puts everything on disk 1 at base 0.
TEST(PromptRules, DiskNumberAndBase) {
  struct Case {
    uint32_t position, diskSize, diskOffset;
    uint32_t disk, base;
  };
  const Case cases[] = {
      {2500000, 1000000, 0, 3, 2000000},
      {999999, 1000000, 0, 1, 0},
      {1000000, 1000000, 0, 2, 1000000},
      {12345, 0, 0, 1, 0},                               // one file
      // The builder stores minus the archive's start: the setup program holds its first
      // 4096 bytes plus one disk size.
      {4096 + 999999, 1000000, 0u - 4096u, 1, 0},
      {4096 + 1000000, 1000000, 0u - 4096u, 2, 1004096},
      {4096 + 2500000, 1000000, 0u - 4096u, 3, 2004096},
  };
  for (const Case& c : cases) {
    uint32_t disk = DiskNumberFor(c.position, c.diskSize, c.diskOffset);
    EXPECT_EQ(disk, c.disk) << c.position;
    EXPECT_EQ(DiskBaseFor(disk, c.diskSize, c.diskOffset), c.base) << c.position;
  }
}

// From the cases, disk 1 keeps the setup name. Any later disk loses the name's last three
// characters and gets W plus the disk number in at least two digits, so SETUP.EXE on disk 2
// becomes SETUP.W02. A name shorter than three characters keeps all of them and gets .W02 added.
TEST(PromptRules, PartFileNames) {
  struct Case {
    const char* setup;
    uint32_t disk;
    const char* name;
  };
  const Case cases[] = {
      {"SETUP.EXE", 1, "SETUP.EXE"}, {"SETUP.EXE", 2, "SETUP.W02"}, {"setup.exe", 3, "setup.W03"},
      {"SETUP.EXE", 100, "SETUP.W100"},   // past 99 the name grows, it never wraps
      {"INSTALL", 2, "INSTW02"},          // no extension: the last three characters all the same
      {"AB", 2, "AB.W02"},                // too short to lose three characters
      {"", 2, ".W02"},
  };
  for (const Case& c : cases) {
    char out[32];
    ASSERT_TRUE(PartFileName(c.setup, c.disk, out, sizeof out)) << c.setup;
    EXPECT_STREQ(out, c.name) << c.setup << " " << c.disk;
  }
  char small[9];
  // SETUP.W100 needs ten characters plus the terminator, which is more than the nine bytes given,
  // so the call must fail instead of writing a shortened name.
  EXPECT_FALSE(PartFileName("SETUP.EXE", 100, small, sizeof small));  // never cut
}

}  // namespace
}  // namespace tarn

#include "builder/disk_prompt_page.h"
#include "builder/setup_file.h"
#include "engine/script/script_header.h"
#include "engine/ui/dialog_block.h"

namespace tarn {
namespace {

// The built-in set holds the disk prompt as row 0 in every language: a text naming the disk,
// the folder bound to INST, a button that tries again and one that gives up.
TEST(PromptRules, TheBuiltInSetHoldsTheDiskPromptInEveryLanguage) {
  // Messages 27 and 28 of each language become the texts of the retry and give-up buttons, as the
  // checks on controls 2 and 3 expect.
  std::vector<LanguageTexts> languages(3);
  for (int i = 0; i < 3; ++i) {
    languages[i].title = "Title " + std::to_string(i);
    languages[i].messages[27] = "OK" + std::to_string(i);
    languages[i].messages[28] = "Cancel" + std::to_string(i);
  }
  // Only language 1 gets its own prompt; the others leave it empty and must still get a text that
  // contains %DISK_NUMBER%.
  languages[1].diskPrompt = "Disk %DISK_NUMBER%, bitte";
  std::vector<uint8_t> block = DiskPromptDialogSet(languages);
  for (int language = 0; language < 3; ++language) {
    ASSERT_EQ(CheckDialogRow(block.data(), block.size(), 0, 3, language), BlockError::kNone);
    DialogRow row;
    ASSERT_EQ(ReadDialogRow(block.data(), block.size(), 0, 3, language, &row), BlockError::kNone);
    ASSERT_EQ(row.controlCount, 4);
    ControlEntry c[4];
    for (int i = 0; i < 4; ++i) {
      ASSERT_EQ(ReadControlEntry(block.data(), block.size(), row, i, 3, language, &c[i]), BlockError::kNone);
    }
    EXPECT_NE(std::string(c[0].text).find("%DISK_NUMBER%"), std::string::npos);
    if (language == 1) {
      EXPECT_STREQ(c[0].text, "Disk %DISK_NUMBER%, bitte");
    }
    EXPECT_EQ(c[1].kind, kControlEdit);
    EXPECT_EQ(std::string(c[1].variable).substr(0, 4), "INST");
    EXPECT_EQ(c[2].action, kActionFinish);
    EXPECT_EQ(std::string(c[2].text), "OK" + std::to_string(language));
    EXPECT_EQ(c[3].action, kActionCancel);
    EXPECT_EQ(std::string(c[3].text), "Cancel" + std::to_string(language));
  }
}

TEST(PromptRules, TheDiskOffsetIsWrittenIntoTheScriptHeader) {
  ScriptHeaderFields h;
  h.userKeyName = "key";
  h.logPath = "%INST%\\INSTALL.LOG";
  h.dialogFont = "Tahoma";
  h.diskSize = 100000;
  LanguageTexts l;
  l.name = "English";
  l.code = "ENU";
  h.languages.push_back(l);
  ScriptWriter w(h);
  std::vector<uint8_t> script = w.bytes();
  ASSERT_TRUE(SetScriptDiskOffset(&script, 0u - 4096u));
  ScriptHeader parsed;
  ASSERT_EQ(ParseScriptHeader(script.data(), script.size(), &parsed), HeaderError::kNone);
  EXPECT_EQ(parsed.diskOffset, 0u - 4096u);
  EXPECT_EQ(parsed.diskSize, 100000u);
  // Forty bytes hold too little of the header for the offset to be patched, so the call must
  // refuse.
  std::vector<uint8_t> cut(script.begin(), script.begin() + 40);
  EXPECT_FALSE(SetScriptDiskOffset(&cut, 1));
}

}  // namespace
}  // namespace tarn

#include "builder/script_language.h"

namespace tarn {
namespace {

// The expected table shows the disk-prompt given before any language statement reaching the first
// language, and the statements after the second language line reaching only that one. Where
// message 27 is not given, the OK button keeps the text OK.
TEST(PromptRules, TheDiskPromptTextFollowsTheLanguages) {
  CompiledSetup setup;
  BuildError error;
  auto noFiles = [](const std::string&, PayloadFile*) { return false; };
  ASSERT_TRUE(CompileSetup("disk-prompt \"Insert %DISK_NUMBER%\"\n"
                           "language \"English\" \"ENU\"\n"
                           "language \"Deutsch\" \"DEU\"\n"
                           "disk-prompt \"Datentraeger %DISK_NUMBER%\"\nmessage 27 \"Weiter\"\n",
                           "t.tsc", noFiles, &setup, &error))
      << error.Text();
  const std::vector<uint8_t>& block = setup.dialogBlock;
  const char* expected[2][2] = {{"Insert %DISK_NUMBER%", "OK"}, {"Datentraeger %DISK_NUMBER%", "Weiter"}};
  for (int language = 0; language < 2; ++language) {
    DialogRow row;
    ASSERT_EQ(ReadDialogRow(block.data(), block.size(), 0, 2, language, &row), BlockError::kNone);
    ControlEntry text, ok;
    ASSERT_EQ(ReadControlEntry(block.data(), block.size(), row, 0, 2, language, &text), BlockError::kNone);
    ASSERT_EQ(ReadControlEntry(block.data(), block.size(), row, 2, 2, language, &ok), BlockError::kNone);
    EXPECT_STREQ(text.text, expected[language][0]);
    EXPECT_STREQ(ok.text, expected[language][1]);
  }
}

}  // namespace
}  // namespace tarn
