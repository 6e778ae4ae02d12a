/*
 * Tests ReadParamField, which copies one field of 0x7F-separated text into a bounded buffer and
 * returns where the next field starts, and ParamNumber and ReadParamNumber, which read decimal
 * numbers, the latter field by field. The Fields helper chains reads through the returned
 * position, as callers do, and checks a guard byte after each buffer.
 */
#include "engine/actions/param_fields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarn {
namespace {

// Reads `count` fields of `text` with buffers of `capacity` bytes.
std::vector<std::string> Fields(const std::string& text, size_t capacity, int count) {
  std::vector<std::string> fields;
  const char* p = text.c_str();
  for (int i = 0; i < count; ++i) {
    // The byte at index capacity is never handed to the reader, so it stays '#' unless something
    // wrote past the capacity. c_str then stops at the terminator the reader wrote.
    std::string buffer(capacity + 1, '#');  // one guard byte after the capacity
    p = ReadParamField(buffer.data(), capacity, p);
    EXPECT_EQ(buffer[capacity], '#') << "wrote past the capacity";
    fields.push_back(buffer.c_str());
  }
  return fields;
}

TEST(ParamFields, FieldsAreCutAndTheRestPassedOver) {
  struct Case {
    std::string text;
    size_t capacity;
    std::vector<std::string> fields;
  } cases[] = {
      {"a\x7f" "bc\x7f" "def", 8, {"a", "bc", "def", "", ""}},  // past the last field: empty fields
      {"", 8, {"", "", ""}},
      {"\x7f\x7f" "x", 8, {"", "", "x"}},
      {"abcdefgh\x7f" "next", 4, {"abc", "nex", ""}},           // cut at capacity - 1, rest skipped
      {"abc\x7f" "de", 4, {"abc", "de"}},                       // exactly fits
      {"abcd\x7f" "de", 1, {"", "", ""}},                       // room for the terminator only
      {"tail\x7f", 8, {"tail", "", ""}},                        // a trailing separator
  };
  // Capacity 4 holds three characters plus the terminator: "abcdefgh" gives "abc", and the rest up
  // to the separator is skipped, so the next field is "nex" and the third is empty.
  for (const Case& c : cases) {
    EXPECT_EQ(Fields(c.text, c.capacity, static_cast<int>(c.fields.size())), c.fields) << c.text;
  }
}

TEST(ParamFields, ReturnsThePositionAfterTheSeparatorOrAtTheEnd) {
  const char text[] = "ab\x7f" "c";
  char field[8];
  EXPECT_EQ(ReadParamField(field, sizeof field, text), text + 3);
  EXPECT_EQ(ReadParamField(field, sizeof field, text + 3), text + 4);
  // At the end of the text the position stays put, so later reads return empty fields rather than
  // running on.
  EXPECT_EQ(ReadParamField(field, sizeof field, text + 4), text + 4);
  EXPECT_EQ(ReadParamField(nullptr, 0, text), text + 3);  // capacity 0 only passes over
}

TEST(ParamFields, DecimalNumbers) {
  struct Case {
    const char* text;
    int32_t value;
  } cases[] = {
      {"42", 42},        {"  \t-17", -17}, {"+8", 8},     {"12abc", 12}, {"", 0},
      {"abc", 0},        {"-", 0},         {" - 5", 0},   {"007", 7},    {"0x1F", 0},
      {"2147483647", 2147483647},          {"-2147483648", INT32_MIN},   {"4294967297", 1},  // wraps
  };
  // Blanks and one sign may lead, and reading stops at the first non-digit. With no digit, or with
  // a blank after the sign, the result is 0. "0x1F" reads only the 0, and 4294967297, which is
  // 2^32 + 1, wraps to 1.
  for (const Case& c : cases) EXPECT_EQ(ParamNumber(c.text), c.value) << c.text;

  // The fields are " 12", "-3", an empty one and "9"; the empty field reads as 0, and the fifth
  // read, past the end, gives 0 too.
  const char text[] = " 12\x7f" "-3\x7f" "\x7f" "9";
  int32_t a, b, c, d, e;
  const char* p = ReadParamNumber(&a, text);
  p = ReadParamNumber(&b, p);
  p = ReadParamNumber(&c, p);
  p = ReadParamNumber(&d, p);
  ReadParamNumber(&e, p);
  EXPECT_EQ(std::vector<int32_t>({a, b, c, d, e}), std::vector<int32_t>({12, -3, 0, 9, 0}));
}

}  // namespace
}  // namespace tarn
