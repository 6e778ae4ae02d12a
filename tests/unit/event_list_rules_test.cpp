// The walker of dialog event lists: which entries a run carries out, for lists written by
// the builder's event list writer and for damaged lists.
#include "engine/ui/event_list_rules.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "builder/event_list_writer.h"

namespace tarn {
namespace {

constexpr uint8_t kLoop = 0x10, kAfter = 0x20, kPastFirst = 0x40;

// A walk over `list` where a condition on variable V answers from V's queue (false when it
// is empty), a control-text entry marks its control index as done, and a message entry asks
// for its block to be skipped.
struct Walk {
  explicit Walk(std::vector<uint8_t> bytes) : list(std::move(bytes)) {}
  std::vector<uint8_t> list;
  std::map<std::string, std::deque<bool>> answers;
  std::vector<int> marks;
  EventRun run;

  std::vector<int> Run() {
    marks.clear();
    run = EventRun{};
    run.list = list.data();
    run.size = list.size();
    EventHooks hooks;
    hooks.compare = [this](EventRun& r, const uint8_t*) {
      std::deque<bool>& q = answers[EventEntryString(r, r.pos, 0)];
      if (q.empty()) return false;
      bool a = q.front();
      q.pop_front();
      return a;
    };
    hooks.perform = [this](EventRun&, const uint8_t* entry) {
      if (entry[0] == kEntryControlText) marks.push_back(entry[2]);
      return entry[0] == kEntryMessage ? EntryOutcome::kSkipBlock : EntryOutcome::kNext;
    };
    RunEventList(run, hooks);
    return marks;
  }
};

void Mark(EventListWriter& w, uint8_t n) { w.ControlText(n, {""}); }

// if A / mark 1 / else if B / mark 2 / else / mark 3 / end / mark 9
TEST(EventList, IfElseIfElseRunsExactlyOneBranch) {
  EventListWriter w;
  w.Condition(false, 0, "A", "x");
  Mark(w, 1);
  w.Condition(true, 0, "B", "x");
  Mark(w, 2);
  w.Else();
  Mark(w, 3);
  w.End(false);
  Mark(w, 9);
  struct Case {
    bool a, b;
    std::vector<int> marks;
  } cases[] = {{true, true, {1, 9}}, {false, true, {2, 9}}, {false, false, {3, 9}}};
  for (const Case& c : cases) {
    Walk walk{w.Finished()};
    walk.answers["A"] = {c.a};
    walk.answers["B"] = {c.b};
    EXPECT_EQ(walk.Run(), c.marks) << c.a << c.b;
  }
}

// A false If whose skip stops on its Else goes on with the Else's branch.
TEST(EventList, ElseBranchRunsAfterFalseIf) {
  EventListWriter w;
  w.Condition(false, 0, "A", "x");
  Mark(w, 1);
  w.Else();
  Mark(w, 2);
  w.End(false);
  Walk walk{w.Finished()};
  EXPECT_EQ(walk.Run(), std::vector<int>{2});
}

// Skipping counts nested blocks: a While, a message that opens a block, a file prompt.
TEST(EventList, SkipPassesOverNestedBlocks) {
  EventListWriter w;
  w.Condition(false, 0, "A", "x");
  w.Condition(false, kLoop, "B", "x");
  Mark(w, 1);
  w.End(true);
  w.Message(1, {{"t", "m"}});
  w.Else();  // belongs to the message's block, not to the If
  Mark(w, 2);
  w.End(false);
  w.ChooseFile(0, "F", {""});
  w.End(false);
  w.Else();
  Mark(w, 3);
  w.End(false);
  Walk walk{w.Finished()};
  walk.answers["B"] = {true};
  EXPECT_EQ(walk.Run(), std::vector<int>{3});
}

// A message that opens a block skips it on its second answer; one that opens none goes on.
TEST(EventList, SkipRequestOnlySkipsARealBlock) {
  for (uint8_t style : {0, 1}) {
    EventListWriter w;
    w.Message(style, {{"t", "m"}});
    Mark(w, 1);
    if (style & 1) w.End(false);
    Mark(w, 2);
    Walk walk{w.Finished()};
    EXPECT_EQ(walk.Run(), (style ? std::vector<int>{2} : std::vector<int>{1, 2}));
  }
}

TEST(EventList, WhileRepeatsWhileTrue) {
  EventListWriter w;
  w.Condition(false, kLoop, "A", "x");
  Mark(w, 1);
  w.End(true);
  Mark(w, 9);
  Walk walk{w.Finished()};
  walk.answers["A"] = {true, true, false};
  EXPECT_EQ(walk.Run(), (std::vector<int>{1, 1, 9}));
}

// The body of a test-after-body While runs once untested, then while the test holds; the
// entry is ready for its untested first pass again in the next run.
TEST(EventList, TestAfterBodyWhileRunsItsBodyFirst) {
  EventListWriter w;
  w.Condition(false, kLoop | kAfter, "A", "x");
  Mark(w, 1);
  w.End(true);
  Mark(w, 9);
  Walk walk{w.Finished()};
  EXPECT_EQ(walk.Run(), (std::vector<int>{1, 9}));
  EXPECT_EQ(walk.list[1], kLoop | kAfter);
  walk.answers["A"] = {true, true, false};
  EXPECT_EQ(walk.Run(), (std::vector<int>{1, 1, 1, 9}));
  EXPECT_EQ(walk.list[1], kLoop | kAfter);
  // A run that ends inside the loop leaves it mid-way; the next run tests it at once.
  walk.list[1] = kLoop | kPastFirst;
  EXPECT_EQ(walk.Run(), (std::vector<int>{9}));
}

// Damaged lists end the run quietly, never reading outside the list.
TEST(EventList, DamagedListsEndTheRun) {
  auto marked = [](std::vector<uint8_t> bytes) {
    Walk walk{std::move(bytes)};
    for (int i = 0; i < 40; ++i) walk.answers["V"].push_back(true);
    return walk.Run();
  };
  EventListWriter one;
  Mark(one, 1);
  std::vector<uint8_t> noEnd = one.bytes;  // no end entry: the list stops where its bytes do
  EXPECT_EQ(marked(noEnd), std::vector<int>{1});
  std::vector<uint8_t> cut = one.bytes;
  cut.pop_back();  // the last string has no zero
  EXPECT_EQ(marked(cut), std::vector<int>{});
  EventListWriter unused;
  Mark(unused, 1);
  unused.bytes.push_back(8);  // type 8 has no shape
  Mark(unused, 2);
  EXPECT_EQ(marked(unused.Finished()), std::vector<int>{1});
  EventListWriter popEmpty;
  popEmpty.End(true);  // the End of a While that never began
  Mark(popEmpty, 1);
  EXPECT_EQ(marked(popEmpty.Finished()), std::vector<int>{});
  EventListWriter deep;  // 33 nested loops: the stack holds 32
  for (int i = 0; i < 33; ++i) deep.Condition(false, kLoop, "V", "x");
  Mark(deep, 1);
  for (int i = 0; i < 33; ++i) deep.End(true);
  EXPECT_EQ(marked(deep.Finished()), std::vector<int>{});
  EventListWriter open;  // a false If whose block runs into the end of the list
  open.Condition(false, 0, "A", "x");
  Mark(open, 1);
  EXPECT_EQ(marked(open.Finished()), std::vector<int>{});
}

TEST(EventList, BlockOpeners) {
  struct Case {
    std::vector<uint8_t> entry;
    bool opens;
  } cases[] = {
      {{kEntryCheck, 0x21}, false}, {{kEntryCheck, 0x80}, true},  {{kEntryCheck, 0xBF}, true},
      {{kEntryCheck, 0x40}, false}, {{kEntryCheck, 0xE2}, true},  {{kEntryCheck, 0xE1}, false},
      {{kEntryMessage, 0x01}, true}, {{kEntryMessage, 0x02}, false}, {{kEntryCall, 0x02}, true},
      {{kEntryCall, 0x03}, true},   {{kEntryCall, 0x01}, false},  {{kEntryChooseFile, 0}, true},
      {{kEntryCondition, 0}, true}, {{kEntryElseIf, 0}, false},   {{kEntryEnd, 0}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EventEntryOpensBlock(c.entry.data()), c.opens) << int(c.entry[0]) << " " << int(c.entry[1]);
  }
}

// Strings are read for the run's language: plain ones first, then that language's.
TEST(EventList, StringsOfTheRunsLanguage) {
  EventListWriter w;
  w.languages = 2;
  w.ChooseFile(0, "plain", {"first", "second"});
  std::vector<uint8_t> list = w.Finished();
  EventRun run;
  run.list = list.data();
  run.size = list.size();
  run.languages = 2;
  run.language = 1;
  EXPECT_STREQ(EventEntryString(run, 0, 0), "plain");
  EXPECT_STREQ(EventEntryString(run, 0, 1), "second");
  EXPECT_EQ(EventEntryEnd(run, 0), list.size() - 1);
}

}  // namespace
}  // namespace tarn
