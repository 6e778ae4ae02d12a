/*
 * Checks the engine's Progman DDE helpers and the controller's parsers by feeding them fixed
 * inputs and comparing the results. Covered are the closing added to an unfinished command, the
 * log record of a sent command, merging group lists into a fixed buffer, stop lists and their
 * status strings, variable tables and break offsets. Each test is self-contained and shares no
 * state with the others.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ctl/ctl_rules.h"
#include "engine/actions/dde_rules.h"
#include "engine/changes/log_format.h"

namespace tarn {
namespace {

// The flags pick the closing. With 0x02 the NT family gets ",0)]" and with 0x03 it gets ",1)]",
// while the 9x family gets a bare ")]" in both cases. Flags 0x00 and 0x01 leave an already closed
// command as it is.
TEST(ProgmanCommand, ClosingByFlagsAndPlatformFamily) {
  struct Case {
    const char* text;
    uint8_t flags;
    bool win9x;
    const char* sent;
  } cases[] = {
      {"[AddItem(C:\\APP\\APP.EXE,App", 0x02, false, "[AddItem(C:\\APP\\APP.EXE,App,0)]"},
      {"[AddItem(C:\\APP\\APP.EXE,App", 0x02, true, "[AddItem(C:\\APP\\APP.EXE,App)]"},
      {"[CreateGroup(Tools", 0x03, false, "[CreateGroup(Tools,1)]"},
      {"[CreateGroup(Tools", 0x03, true, "[CreateGroup(Tools)]"},
      {"[ShowGroup(Tools,1)]", 0x00, false, "[ShowGroup(Tools,1)]"},
      {"[ShowGroup(Tools,1)]", 0x01, false, "[ShowGroup(Tools,1)]"},
  };
  // Streaming c.text names the failing case, because every case runs through the same expectation.
  for (const Case& c : cases) EXPECT_EQ(ProgmanCommand(c.text, c.flags, c.win9x), c.sent) << c.text;
}

// With 1100 characters the text is longer than kProgmanExpandedLimit, so it is cut to that limit.
// The four-character ",1)]" closing is then added after the cut, which gives a size of limit + 4.
TEST(ProgmanCommand, TheClosingAlwaysFitsTheBuffer) {
  std::string longText = "[CreateGroup(" + std::string(1100, 'g');
  std::string sent = ProgmanCommand(longText.c_str(), 0x03, false);
  EXPECT_EQ(sent.size(), kProgmanExpandedLimit + 4);
  EXPECT_LE(sent.size() + 1, kProgmanCommandSize);  // with its terminating zero
  EXPECT_EQ(sent.substr(sent.size() - 4), ",1)]");
  // Flags 0x00 add no closing, so the cut text alone comes back at exactly the limit.
  EXPECT_EQ(ProgmanCommand(longText.c_str(), 0x00, false).size(), kProgmanExpandedLimit);
}

TEST(ProgmanCommand, LogRecordsOfTheCommandsAsSent) {
  // The 9x family closes an item right after its name.
  EXPECT_EQ(ProgramGroupRecord(ProgmanCommand("[AddItem(C:\\APP\\APP.EXE,App", 0x02, true)),
            "Icon Name: App\r\nIcon Cmd: C:\\APP\\APP.EXE\r\n");
  // The NT form carries a trailing ",0", but the record still reads only the name and the command,
  // so both families log the same thing.
  EXPECT_EQ(ProgramGroupRecord(ProgmanCommand("[AddItem(C:\\APP\\APP.EXE,App", 0x02, false)),
            "Icon Name: App\r\nIcon Cmd: C:\\APP\\APP.EXE\r\n");
  EXPECT_EQ(ProgramGroupRecord(ProgmanCommand("[CreateGroup(Tools", 0x03, true)), "Icon Group: Tools\r\n");
}

// Names are compared without regard to case, so "startup" and the second "Accessories" are
// dropped. The kept text is 13 + 9 + 22 = 44 characters.
TEST(GroupList, EachNameOnceWithinTheBuffer) {
  char buffer[64] = "";
  const char answer[] = "Accessories\r\nStartUp\r\nAdministrative Tools\r\nstartup\r\nAccessories\r\n";
  // The length passed is sizeof answer - 1, so the terminating zero is not counted as part of the
  // answer.
  AppendGroupList(buffer, sizeof buffer, answer, sizeof answer - 1);
  EXPECT_STREQ(buffer, "Accessories\r\nStartUp\r\nAdministrative Tools\r\n");
  // Refused as a duplicate of "Accessories", even though it differs only in case.
  EXPECT_FALSE(AppendGroupName(buffer, sizeof buffer, "ACCESSORIES", 11));
  // A name that does not fit whole is left out; a shorter one still goes in.
  EXPECT_FALSE(AppendGroupName(buffer, sizeof buffer, "Games and more games", 20));
  EXPECT_TRUE(AppendGroupName(buffer, sizeof buffer, "Games", 5));
  // The buffer holds 44 characters plus 7 for "Games\r\n", making 51.
  EXPECT_EQ(std::strlen(buffer), 51u);
  // Bare LF separators and an answer without a last line end.
  char other[64] = "";
  AppendGroupList(other, sizeof other, "A\nB", 3);
  EXPECT_STREQ(other, "A\r\nB\r\n");
}

// Leading blanks and a "+" sign are skipped. Parsing stops at the first character that cannot
// continue a number, which is why "7x 9" gives only 7. Values too large for int32 clamp to
// INT32_MAX, and text that starts with a non-number gives an empty list.
TEST(StopList, NumbersAfterB) {
  struct Case {
    const char* numbers;
    std::vector<int32_t> list;  // without the closing -1
  } cases[] = {
      {" 120 340", {120, 340}},
      {"", {}},
      {"   ", {}},
      {"-1", {-1}},
      {"\t+5  7x 9", {5, 7}},
      {" 99999999999", {2147483647}},
      {"abc 5", {}},
  };
  for (const Case& c : cases) {
    // One extra slot holds the -1 that follows the last number.
    int32_t list[kStopListMax + 1];
    int count = ParseStopList(c.numbers, list);
    std::vector<int32_t> got(list, list + count);
    EXPECT_EQ(got, c.list) << c.numbers;
    EXPECT_EQ(list[count], -1) << c.numbers;
  }
  // The numbers 0 to 299 are more than kStopListMax, so the count stops at the cap. Each entry
  // equals its own index, which is why the last kept entry is kStopListMax - 1.
  std::string many;
  for (int i = 0; i < 300; ++i) many += " " + std::to_string(i);
  int32_t list[kStopListMax + 1];
  EXPECT_EQ(ParseStopList(many.c_str(), list), kStopListMax);
  EXPECT_EQ(list[kStopListMax - 1], kStopListMax - 1);
  EXPECT_EQ(list[kStopListMax], -1);
}

TEST(StopList, StatusAnswers) {
  // The first flag gives the state 'S' instead of a blank, and the second flag's 'E' takes
  // precedence over both.
  EXPECT_EQ(StopStatus(true, false, 120), "S120");
  EXPECT_EQ(StopStatus(false, false, 340), " 340");
  EXPECT_EQ(StopStatus(true, true, 5), "E5");
  EXPECT_EQ(StopStatus(false, true, 5), "E5");
  ctl::Status s = ctl::ParseStatus("S120");
  EXPECT_TRUE(s.valid);
  EXPECT_EQ(s.state, 'S');
  EXPECT_EQ(s.offset, 120);
  EXPECT_EQ(ctl::ParseStatus(" 340").state, ' ');
  // The string is refused when it is empty, has no digits, uses an unknown state letter or has
  // trailing junk.
  for (const char* bad : {"", "S", "X12", "S12x", "value"}) EXPECT_FALSE(ctl::ParseStatus(bad).valid) << bad;
}

// Names sit in 17-byte slots and values in 256-byte slots, with four slots in each table. The
// enclosing percent signs are stripped from names. The empty name slot after "%LONG%" is not a
// variable of its own, and the decoder yields three variables.
TEST(Controller, VariableTablesWithLongValues) {
  std::vector<uint8_t> names(4 * 17, 0), values(4 * 256, 0);
  std::memcpy(&names[0], "%%%", 3);
  values[0] = '%';
  std::memcpy(&names[17], "%LONG%", 6);  // two slots: 300 characters
  std::memset(&values[256], 'x', 300);
  std::memcpy(&names[3 * 17], "%TITLE%", 7);
  std::memcpy(&values[3 * 256], "Setup", 5);
  auto vars = ctl::DecodeVariables(names.data(), names.size(), values.data(), values.size());
  ASSERT_EQ(vars.size(), 3u);
  EXPECT_EQ(vars[0], (std::pair<std::string, std::string>{"%", "%"}));
  EXPECT_EQ(vars[1].first, "LONG");
  EXPECT_EQ(vars[1].second, std::string(300, 'x'));
  EXPECT_EQ(vars[2], (std::pair<std::string, std::string>{"TITLE", "Setup"}));
  // A value table shorter than the name table: only the slots both cover; a value
  // without its zero ends at its last slot.
  std::vector<uint8_t> full(256, 'v');
  // This value table covers only slot 0 and has no zero byte, so only the first variable comes
  // back, with all 256 bytes as its value.
  auto cut = ctl::DecodeVariables(names.data(), names.size(), full.data(), full.size());
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_EQ(cut[0].second, std::string(256, 'v'));
}

// Words may be decimal or 0x hexadecimal and may hold several offsets separated by commas.
TEST(Controller, BreakOffsets) {
  std::vector<long> offsets;
  std::string bad;
  EXPECT_TRUE(ctl::ParseOffsets({"120", "0x1a3,340"}, &offsets, &bad));
  EXPECT_EQ(offsets, (std::vector<long>{120, 0x1a3, 340}));
  // Empty input succeeds and replaces the three offsets from the previous call.
  EXPECT_TRUE(ctl::ParseOffsets({}, &offsets, &bad));
  EXPECT_TRUE(offsets.empty());
  for (const char* word : {"1a3", "-5", "0x", "12 ", "99999999999"}) {
    // The call fails on hexadecimal without its prefix, a sign, a bare "0x", trailing blanks and
    // an out-of-range number.
    EXPECT_FALSE(ctl::ParseOffsets({word}, &offsets, &bad)) << word;
  }
}

}  // namespace
}  // namespace tarn
