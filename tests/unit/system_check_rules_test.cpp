// Condition codes, search options, cluster classes, the free-space table and the shortage
// message.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "engine/actions/system_check_rules.h"

namespace tarn {
namespace {

// The table fits this reading: bit 0x20 gives the sense and the low five bits the condition, so 33
// is condition 1 with the sense set. Codes with both 0x40 and 0x80 and nothing higher, such as 224
// and 255, give 32 plus their low three bits. Codes like 191, 256 and -1 use the low five bits
// only.
TEST(SystemCheckRules, ConditionCodes) {
  const struct {
    int32_t code;
    int condition;
    bool sense;
  } cases[] = {
      {33, 1, true},  {1, 1, false},   {224, 32, true}, {192, 32, false}, {48, 16, true},
      {63, 31, true}, {255, 39, true}, {191, 31, true}, {256, 0, false},  {-1, 31, true},
  };
  for (const auto& c : cases) {
    ConditionCode d = DecodeConditionCode(c.code);
    EXPECT_EQ(d.condition, c.condition) << c.code;
    EXPECT_EQ(d.sense, c.sense) << c.code;
  }
}

TEST(SystemCheckRules, Conditions) {
  SystemFacts f;
  f.haveDisplay = true;
  f.colourBits = 16;
  f.width = 1024;
  f.height = 768;
  f.memoryBytes = 8u * 1024 * 1024;
  f.isWin98 = true;
  f.isWin9x = true;
  f.waveDevices = 1;
  EXPECT_TRUE(ConditionHolds(1, f));
  EXPECT_TRUE(ConditionHolds(33, f));
  EXPECT_FALSE(ConditionHolds(34, f));
  EXPECT_TRUE(ConditionHolds(12, f));
  EXPECT_FALSE(ConditionHolds(35, f));
  EXPECT_TRUE(ConditionHolds(20, f));   // 8 MB
  EXPECT_FALSE(ConditionHolds(21, f));  // 9 MB
  EXPECT_TRUE(ConditionHolds(32, f));
  EXPECT_TRUE(ConditionHolds(26, f));
  EXPECT_FALSE(ConditionHolds(0, f));
  EXPECT_TRUE(ConditionHolds(28, f));
  EXPECT_FALSE(ConditionHolds(30, f));  // no MIDI device
  for (int never : {4, 38, 39, 40, -1}) EXPECT_FALSE(ConditionHolds(never, f)) << never;
  for (int always : {3, 5, 10}) EXPECT_TRUE(ConditionHolds(always, f)) << always;
  f.haveDisplay = false;  // no device context: every screen and colour condition fails
  for (int screen : {1, 2, 11, 12, 33, 34, 35}) EXPECT_FALSE(ConditionHolds(screen, f)) << screen;
}

// From the cases: 0x80 collects every match, 0x01 finds directories, and the bits from 0x08 up
// give the depth limit. 0x02 searches network drives alone, 0x04 searches fixed and network
// drives, and 0x06 searches only the tree; with neither drive bit, fixed drives are searched.
TEST(SystemCheckRules, SearchOptionsAndClusterClasses) {
  SearchOptionBits b = DecodeSearchOptions(0x80 | 0x01 | (3 << 3));
  EXPECT_TRUE(b.collectAll);
  EXPECT_TRUE(b.directories);
  EXPECT_EQ(b.depthLimit, 3);
  EXPECT_TRUE(b.fixedDrives);
  EXPECT_FALSE(b.networkDrives);
  EXPECT_FALSE(b.treeOnly);
  b = DecodeSearchOptions(0x02);
  EXPECT_FALSE(b.fixedDrives);
  EXPECT_TRUE(b.networkDrives);
  b = DecodeSearchOptions(0x04);
  EXPECT_TRUE(b.fixedDrives);
  EXPECT_TRUE(b.networkDrives);
  EXPECT_TRUE(DecodeSearchOptions(0x06).treeOnly);

  // Class 1 covers sizes up to 1024 bytes, each doubling up to 32768 adds one class, and anything
  // larger is class 7.
  const std::pair<uint64_t, int> classes[] = {{0, 1},     {512, 1},   {1024, 1},  {1025, 2},  {2048, 2},
                                              {4096, 3},  {8192, 4},  {16384, 5}, {32768, 6}, {32769, 7},
                                              {1u << 20, 7}};
  for (const auto& c : classes) EXPECT_EQ(ClusterClassOfSize(c.first), c.second) << c.first;
}

TEST(SystemCheckRules, DriveLetters) {
  // Drives count from A as 0, so D and d are both 3; only an ASCII letter followed by a colon
  // counts as a drive.
  EXPECT_EQ(DriveOfValue("D:\\APP"), 3);
  EXPECT_EQ(DriveOfValue("d:\\app"), 3);
  EXPECT_EQ(DriveOfValue("z:"), 25);
  EXPECT_EQ(DriveOfValue("\\\\server\\share"), -1);
  EXPECT_EQ(DriveOfValue("1:\\"), -1);
  EXPECT_EQ(DriveOfValue("\xc4:\\"), -1);  // a letter of a code page is no drive
  EXPECT_EQ(DriveOfValue("D"), -1);
  EXPECT_EQ(DriveOfValue(""), -1);
}

// Gives ComputeSpaceNeeds its variables and drive classes through the two callbacks, and counts
// how often a class is asked for; an unknown drive reads as class 1.
struct Machine {
  std::map<std::string, std::string> variables;
  std::map<int, int> classes;
  int classQueries = 0;
};
std::string LookUp(void* context, const std::string& name) {
  auto& v = static_cast<Machine*>(context)->variables;
  auto it = v.find(name);
  return it == v.end() ? "" : it->second;
}
int ClassOf(void* context, int drive) {
  Machine* m = static_cast<Machine*>(context);
  ++m->classQueries;
  auto it = m->classes.find(drive);
  return it == m->classes.end() ? 1 : it->second;
}

SpaceNeeds Needs(Machine& m, const std::string& table) {
  return ComputeSpaceNeeds(table.c_str(), SpaceTableContext{&LookUp, &ClassOf, &m});
}

TEST(SystemCheckRules, SpaceTable) {
  Machine m;
  m.variables = {{"MAINDIR", "D:\\APP"}, {"WIN", "C:\\WINDOWS"}, {"DATA", "\\\\server\\data"}, {"SEL", "BC"}};
  m.classes = {{3, 3}, {2, 1}};
  // One base item on a drive of 4096-byte clusters: the third KB number.
  SpaceNeeds n = Needs(m, "MAINDIR\t0 500,100,120,150,200,300,400,800");
  EXPECT_EQ(n.needKb[3], 150u);
  EXPECT_EQ(n.installedBytes, 500u);

  // A variable without a drive counts on WIN's; names not beginning with a letter get no
  // index; missing numbers are 0; the class of a drive is asked once.
  m.classQueries = 0;
  // Traced: MAINDIR on D, at class 3, gives 7 KB and 1 byte. _X has no index, so index 1 is DATA,
  // which has no drive and counts 7 KB on WIN's drive C at class 1, plus 2 bytes. The last MAINDIR
  // item adds 3 bytes and 0 KB, for 6 bytes in all, and D and C are each asked once.
  n = Needs(m, "MAINDIR _X DATA\t0 1,5,6,7 1 2,7,8 0 3");
  EXPECT_EQ(n.needKb[3], 7u);
  EXPECT_EQ(n.needKb[2], 7u);
  EXPECT_EQ(n.installedBytes, 6u);
  EXPECT_EQ(m.classQueries, 2);

  // SEL holds BC, so a 1 B line holds and a 1 A line does not. With every drive at class 1, each
  // size line adds its second number: 1 + 10 + 100 = 111 when the condition is met, or 1 + 100 =
  // 101 when the 0 0,10 line is skipped.
  const struct {
    const char* what;
    const char* table;
    uint64_t needD;
  } cases[] = {
      {"condition met", "MAINDIR SEL\t0 0,1\n1 B\n0 0,10\n0 0,100\n", 111},
      {"condition not met skips one size line", "MAINDIR SEL\t0 0,1\n1 A\n0 0,10\n0 0,100\n", 101},
      {"empty letter group never holds", "MAINDIR SEL\t0 0,1\n1 \n0 0,10\n", 1},
      {"letters compare case-sensitively", "MAINDIR SEL\t0 0,1\n1 b\n0 0,10\n", 1},
      {"nested condition while skipping skips one more",
       "MAINDIR SEL\t0 0,1\n1 A\n\t1 B\n0 0,10\n0 0,100\n0 0,1000\n", 1001},
      {"nested condition, outer met", "MAINDIR SEL\t0 0,1\n1 B\n\t1 A\n0 0,10\n0 0,100\n", 101},
      {"several items on a line, CR LF lines", "MAINDIR SEL\t0 0,1\r\n0 0,10 0 0,100\r\n", 111},
      {"an index beyond the variables adds nothing", "MAINDIR\t5 0,1 0 0,2\n", 2},
      {"no tab: no items", "MAINDIR 0 0,1", 0},
      {"0x7F ends the variable list", "MAINDIR\x7f" "0 0,4", 4},
      {"more numbers than classes", "MAINDIR\t0 0,4,5,6,7,8,9,10,11,12 0 0,1", 5},
      {"huge numbers stay bounded", "MAINDIR\t0 0,99999999999999999999999999", 1ull << 40},
  };
  m.classes.clear();
  for (const auto& c : cases) {
    n = Needs(m, c.table);
    // For the huge case only the range from 2^40 to ten times that plus 10 is checked; every other
    // case must match exactly.
    EXPECT_GE(n.needKb[3], c.needD) << c.what;
    EXPECT_LE(n.needKb[3], c.needD * 10 + 10) << c.what;
    if (c.needD < (1ull << 40)) {
      EXPECT_EQ(n.needKb[3], c.needD) << c.what;
    }
  }
}

// Only %lu, %d and the first %c are filled, with the kilobytes and the drive letter. %% gives one
// percent sign, and any other conversion, a repeated %c or a lone trailing % is copied as it
// stands.
TEST(SystemCheckRules, ShortageMessage) {
  const struct {
    const char* format;
    const char* expected;
  } cases[] = {
      {"%lu KB more on %c:", "150 KB more on D:"},
      {"Drive %c: needs %d KB (100%%)", "Drive D: needs 150 KB (100%)"},
      {"%s %n %x %c %c %lu %u", "%s %n %x D %c 150 %u"},
      {"no conversions", "no conversions"},
      {"trailing %", "trailing %"},
  };
  for (const auto& c : cases) {
    char out[64];
    FormatShortage(out, sizeof out, c.format, 150, 'D');
    EXPECT_STREQ(out, c.expected) << c.format;
  }
  char small[6];
  FormatShortage(small, sizeof small, "%lu KB", 123456, 'C');
  EXPECT_STREQ(small, "12345");
}

}  // namespace
}  // namespace tarn
