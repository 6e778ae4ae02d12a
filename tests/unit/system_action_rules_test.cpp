#include "engine/actions/system_action_rules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace tarn {
namespace {

TEST(SystemActionRules, DirectXOptions) {
  struct Case {
    int32_t options;
    const char* explicitOptions;
    int32_t expected;
    bool work;
  } cases[] = {
      {0x40, "", 0x200, true},
      {0x43, "0", 0x203, true},      // "0..." counts as no explicit options
      {0x40, "0x10", 0x200, true},   // ...whatever follows the 0
      {0x40, "68", 68, true},        // explicit options replace, the 0x40 rule not applied
      {0x01, " 64", 64, true},       // read as a decimal field: blanks, then digits
      {0, "", 0, false},
      {0x80, "", 0x80, false},
      {static_cast<int32_t>(0xC0000080u), "", static_cast<int32_t>(0xC0000080u), false},
      {static_cast<int32_t>(0xC0000081u), "", static_cast<int32_t>(0xC0000081u), true},
  };
  for (const Case& c : cases) {
    int32_t options = DirectXOptions(c.options, c.explicitOptions);
    EXPECT_EQ(options, c.expected) << c.options << " " << c.explicitOptions;
    EXPECT_EQ(DirectXOptionsAskForWork(options), c.work) << c.options << " " << c.explicitOptions;
  }
}

TEST(SystemActionRules, FontResourceName) {
  char out[16];
  EXPECT_TRUE(FontResourceName("ARIAL.TTF", out, sizeof out));
  EXPECT_STREQ(out, "ARIAL.FOT");
  EXPECT_TRUE(FontResourceName("a.ttf", out, sizeof out));
  EXPECT_STREQ(out, "a.FOT");
  EXPECT_FALSE(FontResourceName(".TTF", out, sizeof out));  // not longer than 4 characters
  EXPECT_FALSE(FontResourceName("ARIAL.FON", out, sizeof out));
  EXPECT_FALSE(FontResourceName("VERYLONGNAME.TTF", out, sizeof out));  // does not fit: not cut
}

TEST(SystemActionRules, NulList) {
  struct Case {
    std::string text;
    std::string expected;
  } cases[] = {
      {"DSN=a\x7f" "DB=b\x7f", std::string("DSN=a\0DB=b\0\0", 13)},  // two items and one more NUL
      {"DSN=a\x7f" "DB=b", std::string("DSN=a\0DB=b\0\0", 12)},      // the last item ended by the text's end
      {"", std::string("\0\0", 2)},
  };
  for (const Case& c : cases) {
    std::string buffer = c.text + std::string(3, '#');
    size_t used = MakeNulList(buffer.data(), c.text.size());
    EXPECT_EQ(used, c.text.size() + 2);
    EXPECT_EQ(buffer.substr(0, c.expected.size()), c.expected) << c.text;
    EXPECT_EQ(buffer[c.text.size() + 2], '#');  // nothing written beyond
  }
}

}  // namespace
}  // namespace tarn
