#include "host/destination_slot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builder/script_language.h"
#include "engine/script/script_format.h"
#include "engine/script/script_header.h"

namespace tarn {
namespace {

std::vector<uint8_t> Compiled(const std::string& source) {
  CompiledSetup out;
  BuildError error;
  EXPECT_TRUE(CompileSetup(source, "t.tsc", [](const std::string&, PayloadFile*) { return false; }, &out, &error))
      << error.Text();
  out.script.push_back(OP_END_OF_SCRIPT);
  return out.script;
}

TEST(DestinationSlot, SlashDFillsTheSlotAndNothingMoves) {
  std::vector<uint8_t> script = Compiled("destination-variable INSTDIR \"C:\\Program Files\\App\"\nexit\n");
  size_t size = script.size() - 1;
  size_t slot = FindDestinationSlot(script.data(), size);
  ASSERT_NE(slot, 0u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(script.data() + slot)), "C:\\Program Files\\App");
  ASSERT_TRUE(WriteDestination(script.data(), size, slot, "D:\\Other Place", 14));
  // The records still step: the query, the fillers that pad the slot, then "exit".
  ScriptHeader h;
  ASSERT_EQ(ParseScriptHeader(script.data(), size, &h), HeaderError::kNone);
  size_t at = h.firstRecord;
  std::vector<uint8_t> opcodes;
  while (StepOverRecord(script.data(), script.size(), &at, h.languageCount) == StepResult::kOk) {
    opcodes.push_back(script[at]);
  }
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(script.data() + slot)), "D:\\Other Place");
  ASSERT_GT(opcodes.size(), 2u);
  EXPECT_EQ(opcodes[opcodes.size() - 2], OP_EXIT_INSTALLATION);
  EXPECT_EQ(opcodes.size(), 1 + (kDestinationSlot - 15) + 1);  // fillers, exit, end marker
  // A folder that does not fit is refused, not cut; the slot keeps what it had.
  std::string tooLong(kDestinationSlot, 'x');
  EXPECT_FALSE(WriteDestination(script.data(), size, slot, tooLong.data(), tooLong.size()));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(script.data() + slot)), "D:\\Other Place");
  // A script without the statement has no slot.
  std::vector<uint8_t> plain = Compiled("exit\n");
  EXPECT_EQ(FindDestinationSlot(plain.data(), plain.size() - 1), 0u);
}

// The common folders a script uses are read before the first step; a default folder that
// names one is set after them (when "/D=" left the slot empty), so it expands in full.
TEST(DestinationSlot, CommonFoldersAreReadBeforeADefaultThatUsesThem) {
  std::vector<uint8_t> script =
      Compiled("destination-variable INSTDIR \"%ProgramFiles%\\App\"\nset X \"%DESKTOP%\"\nexit\n");
  std::string bytes(script.begin(), script.end());
  size_t slot = FindDestinationSlot(script.data(), script.size() - 1);
  ASSERT_NE(slot, 0u);
  EXPECT_EQ(script[slot], 0);  // the slot waits for "/D="
  size_t programFiles = bytes.find("ProgramFilesDir"), desktop = bytes.find("Desktop");
  size_t lateDefault = bytes.find("%ProgramFiles%\\App");
  ASSERT_NE(programFiles, std::string::npos);
  ASSERT_NE(desktop, std::string::npos);
  ASSERT_NE(lateDefault, std::string::npos);
  EXPECT_LT(slot, programFiles);
  EXPECT_LT(programFiles, lateDefault);
  EXPECT_EQ(bytes.find("AppData"), std::string::npos);  // folders not used are not read
  // A literal default stays in the slot, as before.
  std::vector<uint8_t> literal = Compiled("destination-variable INSTDIR \"C:\\App\"\nset X \"%APPDATA%\"\n");
  size_t literalSlot = FindDestinationSlot(literal.data(), literal.size() - 1);
  ASSERT_NE(literalSlot, 0u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(literal.data() + literalSlot)), "C:\\App");
}

TEST(DestinationSlot, TheSwitchTakesTheRestOfTheLine) {
  struct Case {
    const char* line;
    const char* folder;
  } cases[] = {
      {"/S /D=C:\\Program Files\\App", "C:\\Program Files\\App"},
      {"/d=\"C:\\A B\"  ", "C:\\A B"},
      {"/S", ""},
      {"/S/D=C:\\x", ""},  // a switch starts after a blank
      {"/DIR=C:\\x", ""},
      {"/S \"/D=C:\\Other Place\\App\"", "C:\\Other Place\\App"},  // the whole switch quoted
      {"\"/D=C:\\A B\" ", "C:\\A B"},
      {"/S x\"/D=C:\\x\"", ""},  // a quote inside another word starts no switch
  };
  for (const Case& c : cases) {
    FolderSpan folder = DestinationSwitch(c.line);
    EXPECT_EQ(std::string(folder.text ? folder.text : "", folder.length), c.folder) << c.line;
  }
}

}  // namespace
}  // namespace tarn
