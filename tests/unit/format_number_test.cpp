// FormatOneNumber: the message texts come from scripts, so only the first number slot is
// filled and nothing else is read as a format.
#include <gtest/gtest.h>

#include "engine/script/text.h"

namespace tarn {
namespace {

TEST(FormatOneNumber, FillsTheFirstSlotOnly) {
  struct Case {
    const char* format;
    long number;
    const char* expected;
  } cases[] = {
      {"Download failed (error %d).", 12029, "Download failed (error 12029)."},
      {"%lu bytes", 0, "0 bytes"},
      {"100% done, %i left, %d more", -11, "100% done, -11 left, %d more"},
      {"%s and %n stay; %u", 7, "%s and %n stay; 7"},
      {"no slot", 5, "no slot"},
      {"ends in %", 5, "ends in %"},
      {"%l", 5, "%l"},
  };
  for (const Case& c : cases) {
    char out[64];
    FormatOneNumber(out, sizeof out, c.format, c.number);
    EXPECT_STREQ(out, c.expected) << c.format;
  }
  char small[6];
  FormatOneNumber(small, sizeof small, "ab%dcd", 12345);
  EXPECT_STREQ(small, "ab123");
}

}  // namespace
}  // namespace tarn
