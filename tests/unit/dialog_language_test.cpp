// Dialog sets written in the builder's language, read back with the engine's own reader.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "builder/script_language.h"
#include "engine/script/script_format.h"
#include "engine/script/script_header.h"
#include "engine/ui/dialog_block.h"
#include "host/pack.h"
#include "tests/unit/first_dialog_set.h"

namespace tarn {
namespace {

// A small bitmap served as side.bmp. The explicit length of 30 keeps the zero bytes inside the
// literal, where a plain C string would stop; the whole value is 58 bytes.
const std::string kTinyBitmap = std::string("BM\x3a\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\x01\0\0\0\x01\0\0\0\x01\0\x18\0", 30) +
                                std::string(24, '\0') + std::string("\x10\x20\x30\0", 4);

bool Build(const std::string& source, CompiledSetup* out, BuildError* error) {
  // Serves side.bmp, licence.txt and mine.tsc. Any other name gets empty data and answers false,
  // so a file with empty contents could not be served either.
  auto load = [](const std::string& name, PayloadFile* file) {
    std::string data = name == "side.bmp" ? kTinyBitmap
                       : name == "licence.txt" ? std::string("Terms: 100% yours.\nLine two.\r\nEnd.")
                       : name == "mine.tsc" ? std::string("text 1 1 50 10 \"${WHAT}\"\n")
                                            : std::string();
    if (data.empty()) return false;
    file->data.assign(data.begin(), data.end());
    return true;
  };
  return CompileSetup(source, "t.tsc", load, out, error);
}

// Each text given twice is English then German, in the order the languages are declared. The when
// clause of show-dialogs becomes the Shown record's variable and value.
const char* kWizard = R"(
language "English" "ENU"
language "Deutsch" "DEU"
dialogs setup
  page welcome "Welcome" "Willkommen" size 300 180 placement 0x11
    font "Arial" 14 bold
    picture 0 0 80 180 "side.bmp" double
    text 90 10 200 20 "Welcome to %TITLE%" "Willkommen bei %TITLE%" font 1
    button 190 160 50 14 "Next >" "Weiter >" next folder default
    button 245 160 50 14 "Cancel" "Abbrechen" cancel
  end-page
  page folder "Folder" size 300 180
    edit 90 40 200 12 DEST min 1 max 200 destination warn-existing
    free-space 90 60 200 10 DEST needs "1200"
    frame 85 35 210 45 etched
    button 135 160 50 14 "< Back" back
    button 190 160 50 14 "Install" finish variable READY "yes"
    link 90 140 100 10 "Read me" event "README" colours 0x112233 0x445566
  end-page
end-dialogs
show-dialogs setup when MODE "full"
)";

TEST(DialogLanguage, PagesReadBackThroughTheEngineReader) {
  CompiledSetup setup;
  BuildError error;
  ASSERT_TRUE(Build(kWizard, &setup, &error)) << error.Text();
  Shown shown = FirstDialogSet(setup);
  EXPECT_EQ(shown.variable, "MODE");
  EXPECT_EQ(shown.value, "full");
  const uint8_t* b = shown.block.data();
  size_t size = shown.block.size();
  // Both pages must pass the row check in each of the two languages; the language count is the
  // fourth argument.
  for (int row = 0; row < 2; ++row) {
    for (int language = 0; language < 2; ++language) {
      EXPECT_EQ(CheckDialogRow(b, size, row, 2, language), BlockError::kNone) << row;
    }
  }
  DialogRow welcome;
  // Language 1 is the second declared language, so the German title comes back.
  ASSERT_EQ(ReadDialogRow(b, size, 0, 2, 1, &welcome), BlockError::kNone);
  EXPECT_STREQ(welcome.title, "Willkommen");
  EXPECT_EQ(welcome.placement, 0x11);
  EXPECT_EQ(welcome.fontCount, 1);
  // The font line is not a control, so the four controls are the picture, the text and the two
  // buttons.
  ASSERT_EQ(welcome.controlCount, 4);
  ControlEntry c;
  ASSERT_EQ(ReadControlEntry(b, size, welcome, 0, 2, 1, &c), BlockError::kNone);
  EXPECT_TRUE(c.isPicture());
  EXPECT_EQ(c.picture.flags, kPictureDoubleSize);
  EXPECT_EQ(c.height, 180);
  ASSERT_EQ(ReadControlEntry(b, size, welcome, 1, 2, 1, &c), BlockError::kNone);
  EXPECT_STREQ(c.text, "Willkommen bei %TITLE%");
  // Fonts are counted from 1. Using font 1 on a page with no font line is a build error.
  EXPECT_EQ(c.fontIndex(), 1);
  ASSERT_EQ(ReadControlEntry(b, size, welcome, 2, 2, 0, &c), BlockError::kNone);
  EXPECT_EQ(c.action, kActionNext);
  EXPECT_EQ(c.target, 1);  // the page named "folder"
  ASSERT_EQ(ReadControlEntry(b, size, welcome, 3, 2, 0, &c), BlockError::kNone);
  EXPECT_EQ(c.action, kActionCancel);
  EXPECT_NE(c.first, 2);  // Escape's identifier is not a Cancel button's

  DialogRow folder;
  ASSERT_EQ(ReadDialogRow(b, size, 1, 2, 0, &folder), BlockError::kNone);
  // In order: edit, free-space, frame, Back, Install, link; so index 4 is Install.
  ASSERT_EQ(folder.controlCount, 6);
  ASSERT_EQ(ReadControlEntry(b, size, folder, 0, 2, 0, &c), BlockError::kNone);
  EXPECT_EQ(c.kind, kControlEdit);
  EXPECT_STREQ(c.variable, "DEST");
  EXPECT_STREQ(c.text, "%DEST%");  // an edit shows its variable unless given a text
  EXPECT_EQ(c.minimumLength(), 1);
  EXPECT_EQ(c.maximumLength(), 200);
  EXPECT_EQ(c.flags, kValueDestinationDirectory | kValueWarnExisting);
  ASSERT_EQ(ReadControlEntry(b, size, folder, 1, 2, 0, &c), BlockError::kNone);
  // A free-space control keeps the watched variable's name in `value` and the needed amount in
  // `variable`.
  EXPECT_STREQ(c.value, "DEST");
  EXPECT_STREQ(c.variable, "1200");
  ASSERT_EQ(ReadControlEntry(b, size, folder, 2, 2, 0, &c), BlockError::kNone);
  EXPECT_EQ(c.action, kStaticFrame);
  ASSERT_EQ(ReadControlEntry(b, size, folder, 4, 2, 0, &c), BlockError::kNone);
  EXPECT_EQ(c.action, kActionFinish);
  EXPECT_STREQ(c.variable, "READY");
  EXPECT_STREQ(c.value, "yes");
  ASSERT_EQ(ReadControlEntry(b, size, folder, 5, 2, 0, &c), BlockError::kNone);
  // A link is stored as a button with kButtonTextLink set and an event action named README.
  EXPECT_EQ(c.flags & kButtonTextLink, kButtonTextLink);
  EXPECT_EQ(c.action, kActionEvent);
  EXPECT_STREQ(c.actionText, "README");
  EXPECT_EQ(c.normalColour, 0x332211u);  // written 0xRRGGBB, kept as the system's 0xBBGGRR

  // Identifiers are unique within a page.
  std::map<int, int> ids;
  // Each identifier must be seen once; a repeated one makes ++ids[...] yield 2 and fails.
  for (int i = 0; i < folder.controlCount; ++i) {
    ReadControlEntry(b, size, folder, i, 2, 0, &c);
    EXPECT_EQ(++ids[c.first], 1);
  }
  std::string dump = DumpScript(setup.script, &setup.fileData);
  EXPECT_NE(dump.find("row 1: \"Folder\""), std::string::npos) << dump;
  EXPECT_NE(dump.find("finish"), std::string::npos) << dump;
}

// The ready-made pages of the builder's library make one wizard that reads back whole.
TEST(DialogLanguage, LibraryPagesMakeAWizard) {
  // Each include passes parameter names with quoted values. Inside a quoted value a doubled quote
  // stands for one quote, so the welcome text reads Tarn "Demo".
  const char* source = R"(
dialogs wizard
  include "tarn:welcome-page" NAME "welcome" PRODUCT "Tarn ""Demo""" NEXT "licence"
  include "tarn:licence-page" NAME "licence" PRODUCT "Tarn Demo" FILE "licence.txt" NEXT "folder"
  include "tarn:folder-page" NAME "folder" PRODUCT "Tarn Demo" VARIABLE "DEST" DEFAULT "C:\Tarn" NEEDS "120" NEXT "ready"
  include "tarn:ready-page" NAME "ready" PRODUCT "Tarn Demo" VARIABLE "DEST"
  page extra "Mine" size 280 170
    include "mine.tsc" WHAT "from my own include"
  end-page
end-dialogs
dialogs done
  include "tarn:finish-page" NAME "done" PRODUCT "Tarn Demo"
end-dialogs
show-dialogs wizard
show-dialogs done
)";
  CompiledSetup setup;
  BuildError error;
  ASSERT_TRUE(Build(source, &setup, &error)) << error.Text();
  // FirstDialogSet takes the wizard set; the done set is compiled too but is not read here.
  Shown shown = FirstDialogSet(setup);
  const uint8_t* b = shown.block.data();
  size_t size = shown.block.size();
  const char* titles[] = {"Welcome", "Licence Agreement", "Destination Folder", "Ready to Install", "Mine"};
  for (int row = 0; row < 5; ++row) {
    // Only one language was declared, so the language count is 1.
    ASSERT_EQ(CheckDialogRow(b, size, row, 1, 0), BlockError::kNone) << row;
    DialogRow r;
    ReadDialogRow(b, size, row, 1, 0, &r);
    EXPECT_STREQ(r.title, titles[row]);
  }
  DialogRow row;
  ControlEntry c;
  ReadDialogRow(b, size, 0, 1, 0, &row);
  ReadControlEntry(b, size, row, 0, 1, 0, &c);
  EXPECT_STREQ(c.text, "Welcome to Tarn \"Demo\"");
  ReadDialogRow(b, size, 1, 1, 0, &row);
  ReadControlEntry(b, size, row, 1, 1, 0, &c);
  EXPECT_EQ(c.kind, kControlEdit);
  EXPECT_STREQ(c.variable, "");
  // The licence file becomes the edit's text with each % doubled and a lone newline turned into
  // CRLF, while an existing CRLF stays as it is: "100%" reads "100%%".
  EXPECT_STREQ(c.text, "Terms: 100%% yours.\r\nLine two.\r\nEnd.");
  ReadDialogRow(b, size, 2, 1, 0, &row);
  ReadControlEntry(b, size, row, 2, 1, 0, &c);
  EXPECT_STREQ(c.variable, "DEST");
  // The DEFAULT value keeps its single backslash, since the raw source string treats it as no
  // escape.
  EXPECT_STREQ(c.text, "C:\\Tarn");
  EXPECT_EQ(c.flags, kValueDestinationDirectory);
  ReadControlEntry(b, size, row, 6, 1, 0, &c);  // Next, ahead of Back
  EXPECT_EQ(c.action, kActionNext);
  // Target 3 is the ready page, the fourth row of the set.
  EXPECT_EQ(c.target, 3);
  ReadDialogRow(b, size, 4, 1, 0, &row);
  ReadControlEntry(b, size, row, 0, 1, 0, &c);
  // The page's own include file gets ${WHAT} replaced with the WHAT parameter.
  EXPECT_STREQ(c.text, "from my own include");

  CompiledSetup missing;
  // A library page without its PRODUCT parameter fails on the include's own line.
  EXPECT_FALSE(Build("dialogs d\ninclude \"tarn:welcome-page\" NAME \"w\"\nend-dialogs\n", &missing, &error));
  EXPECT_EQ(error.line, 2);
  EXPECT_NE(error.message.find("needs the parameter PRODUCT"), std::string::npos) << error.message;
  // An unknown library page is refused with that page's name in the message.
  EXPECT_FALSE(Build("include \"tarn:no-such-page\"\n", &missing, &error));
  EXPECT_NE(error.message.find("no \"no-such-page\""), std::string::npos) << error.message;
}

TEST(DialogLanguage, MistakesNameTheirLine) {
  struct Case {
    const char* source;
    int line;
    const char* message;
  } cases[] = {
      {"dialogs d\npage a \"A\" size 100 100\nbutton 1 1 10 10 \"x\" next nowhere\nend-page\nend-dialogs", 3, "no page \"nowhere\""},
      {"dialogs d\ntext 1 1 10 10 \"x\"\nend-dialogs", 2, "belongs inside a page"},
      {"dialogs d\npage a \"A\" size 100 100\nend-page", 1, "no \"end-dialogs\""},
      {"dialogs d\npage a \"A\" size 100 100\npage b \"B\" size 100 100\n", 3, "no \"end-page\""},
      {"dialogs d\npage a \"A\"\nend-page\nend-dialogs", 2, "needs its size"},
      {"dialogs d\npage a \"A\" size 100 100\ntext 1 1 10 10 \"x\" font 1\nend-page\nend-dialogs", 3, "font 1 is not defined"},
      {"dialogs d\npage a \"A\" size 100 100\nedit 1 1 10 10 V min 9 max 3\nend-page\nend-dialogs", 3, "minimum length"},
      {"dialogs d\npage a \"A\" size 100 100\nedit 1 1 10 10 AVERYLONGVARIABLE\nend-page\nend-dialogs", 3, "14 characters"},
      {"show-dialogs missing", 1, "no dialog set \"missing\""},
      {"dialogs d\nend-dialogs", 2, "at least one page"},
  };
  for (const Case& c : cases) {
    CompiledSetup setup;
    BuildError error;
    EXPECT_FALSE(Build(c.source, &setup, &error)) << c.source;
    EXPECT_EQ(error.line, c.line) << c.source;
    EXPECT_NE(error.message.find(c.message), std::string::npos) << error.message;
  }
  // 127 controls fit a page; the 128th does not.
  std::string many = "dialogs d\npage a \"A\" size 100 100\n";
  for (int i = 0; i < 128; ++i) many += "text 1 1 1 1 \"t\"\n";
  many += "end-page\nend-dialogs\n";
  CompiledSetup setup;
  BuildError error;
  EXPECT_FALSE(Build(many, &setup, &error));
  EXPECT_EQ(error.line, 3 + 127);
}

}  // namespace
}  // namespace tarn
