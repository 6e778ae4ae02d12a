#include "engine/ui/prompt_rules.h"

#include <gtest/gtest.h>

namespace tarn {
namespace {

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
  EXPECT_FALSE(PartFileName("SETUP.EXE", 100, small, sizeof small));  // never cut
}

}  // namespace
}  // namespace tarn
