/*
 * Tests the typed-call argument rules: numbers read from text by type code, written back as text
 * and widened to 32 bits, and description lines laid out as positions in a structure area. Type
 * codes count only their low six bits, and the layout test shows 0x40 marking the line that starts
 * a structure and 0x80 the lines that continue it.
 */
#include "engine/actions/typed_call_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builder/script_writer.h"

namespace tarn {
namespace {

// Only a lowercase 0x starts a hex number, which is read up to the first non-hex digit. Decimal
// reading stops at the first non-digit, and empty text gives 0. Types 1 and 3 give 0 for a sign or
// a leading blank, whereas type 2 reads -5 as 0xFFFFFFFB.
TEST(TypedCallRules, ArgumentNumbers) {
  struct Case {
    const char* text;
    char type;
    uint32_t value;
  } cases[] = {
      {"0xff", '2', 255},         {"0xFF", '2', 255},          {"0xfF", '1', 255},     {"0x7fffffff", '3', 0x7FFFFFFF},
      {"0xFFFFFFFF", '2', 0xFFFFFFFF}, {"0x", '2', 0},         {"0x1g", '2', 1},       {"0X10", '2', 0},  // only "0x"
      {"  -5", '0', 0xFFFFFFFB},  {"-5", '2', 0xFFFFFFFB},     {"+7x", '7', 7},        {" 12", '2', 12},
      {"-5", '1', 0},             {" 12", '3', 0},             {"65535", '6', 65535},  {"4294967295", '8', 4294967295u},
      {"12abc", '8', 12},         {"", '2', 0},                {"abc", '3', 0},
      {"-1", static_cast<char>('2' | 0x40), 0xFFFFFFFF},   // only the six type bits count
      {"-1", static_cast<char>('3' | 0x80), 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseArgNumber(c.text, static_cast<uint8_t>(c.type)), c.value) << c.text << " as " << c.type;
  }
}

// Types 0 and 5 are signed 16-bit, and 1 and 6 unsigned 16-bit, so 0x1FFFE keeps 0xFFFE. Types 2
// and 7 are signed 32-bit, and 3 and 8 unsigned. Widening sign-extends only the signed 16-bit
// kinds, so 0x8000 as type 5 becomes 0xFFFF8000.
TEST(TypedCallRules, NumbersWrittenBackAndWidened) {
  struct Case {
    uint32_t value;
    char kind;
    const char* text;
    uint32_t widened;
  } cases[] = {
      {0xFFFF, '0', "-1", 0xFFFFFFFF},       {0xFFFF, '1', "65535", 0xFFFF},   {0x1FFFE, '6', "65534", 0xFFFE},
      {0xFFFFFFFF, '2', "-1", 0xFFFFFFFF},   {0xFFFFFFFF, '3', "4294967295", 0xFFFFFFFF},
      {0x8000, '5', "-32768", 0xFFFF8000},   {0x80000000, '7', "-2147483648", 0x80000000},
      {7, '8', "7", 7},
  };
  for (const Case& c : cases) {
    char out[32] = "unchanged";
    EXPECT_TRUE(FormatTypedNumber(out, sizeof out, c.value, static_cast<uint8_t>(c.kind))) << c.kind;
    EXPECT_STREQ(out, c.text) << c.kind;
    EXPECT_EQ(WidenTypedNumber(c.value, static_cast<uint8_t>(c.kind)), c.widened) << c.kind;
  }
  char out[8] = "same";
  // Types 4 and 9 are not numbers: the call fails and leaves the text as it was.
  EXPECT_FALSE(FormatTypedNumber(out, sizeof out, 1, '4'));
  EXPECT_FALSE(FormatTypedNumber(out, sizeof out, 1, '9'));
  EXPECT_STREQ(out, "same");
}

// Sizes from the expectations: types 0 and 1 take 2 bytes, 3 and 5 take 4, a type 9 buffer takes
// its given length, and # takes none. Each line starts where the previous one ends, at 0, 2, 302,
// 306, 308, 314 and 318, so the area is 318 bytes. The two lines after the structure start get
// argument -1, leaving five arguments for seven lines.
TEST(TypedCallRules, LinesTakeTheirPlacesInTheStructureArea) {
  std::string description = TypedArgLine('0', '0', "SHORT") + "\r\n" +        // LF after CR passed over
                            TypedArgLine('9', '1', "text", 300) + "\r" +        // a long buffer
                            TypedArgLine('3' | 0x40, '0', "X") + "\r" +         // a structure of three
                            TypedArgLine('1' | 0x80, '2', "") + "\r" +
                            TypedArgLine('9' | 0x80, '0', "NAME", 6) + "\r\r" +  // an empty line is no line
                            TypedArgLine('5', '3', "") + "\r" + TypedArgLine('#', '1', "odd") + "\r";
  ArgLine lines[16];
  ArgLayout layout = ParseArgDescription(description.c_str(), lines, 16);
  ASSERT_EQ(layout.lineCount, 7);
  EXPECT_EQ(layout.argumentCount, 5);
  struct Expected {
    uint8_t type;
    char source;
    std::string text;
    uint32_t size, position;
    int argument;
    bool starts, continues;
  } expected[] = {
      {'0', '0', "SHORT", 2, 0, 0, false, false}, {'9', '1', "text", 300, 2, 1, false, false},
      {'3', '0', "X", 4, 302, 2, true, false},    {'1', '2', "", 2, 306, -1, false, true},
      {'9', '0', "NAME", 6, 308, -1, false, true}, {'5', '3', "", 4, 314, 3, false, false},
      {'#', '1', "odd", 0, 318, 4, false, false},
  };
  for (int i = 0; i < 7; ++i) {
    const ArgLine& l = lines[i];
    const Expected& e = expected[i];
    EXPECT_EQ(l.typeCode, e.type) << i;
    EXPECT_EQ(l.source, e.source) << i;
    EXPECT_EQ(std::string(l.text, l.textLength), e.text) << i;
    EXPECT_EQ(l.size, e.size) << i;
    EXPECT_EQ(l.position, e.position) << i;
    EXPECT_EQ(l.argument, e.argument) << i;
    EXPECT_EQ(l.startsStructure, e.starts) << i;
    EXPECT_EQ(l.continuesStructure, e.continues) << i;
  }
  EXPECT_EQ(layout.areaSize, 318u);

  // More lines than room: counted, not stored. Short and broken lines read as far as they go.
  ArgLine few[2];
  layout = ParseArgDescription("30\r31\r32", few, 2);
  EXPECT_EQ(layout.lineCount, 3);
  EXPECT_EQ(layout.argumentCount, 3);
  layout = ParseArgDescription("2\r9", few, 2);
  EXPECT_EQ(few[0].source, 0);
  EXPECT_EQ(few[0].textLength, 0u);
  EXPECT_EQ(few[1].size, 0u);  // a buffer line without its length bytes takes nothing
  layout = ParseArgDescription("90\x01\x01" "x", few, 2);
  EXPECT_EQ(few[0].size, 0u);  // 1 + 1 - 64 is no length
}

}  // namespace
}  // namespace tarn
