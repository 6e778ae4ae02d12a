// The event blocks of dialog pages ("on init" ... "end-on") as the builder writes them,
// walked by the engine's own event list walker for each event.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "builder/script_language.h"
#include "engine/script/script_format.h"
#include "engine/script/script_header.h"
#include "engine/ui/dialog_block.h"
#include "engine/ui/event_list_rules.h"
#include "host/pack.h"
#include "tests/unit/first_dialog_set.h"

namespace tarn {
namespace {

// Compiles under the name t.tsc with a loader that answers false for every file, so these tests
// supply no payload file.
bool Build(const std::string& source, CompiledSetup* out, BuildError* error) {
  return CompileSetup(source, "t.tsc", [](const std::string&, PayloadFile*) { return false; }, out, error);
}

// The dialog set block of the first custom-dialog record.
std::vector<uint8_t> FirstBlock(const CompiledSetup& setup) { return FirstDialogSet(setup).block; }

// What the page's event list does for `event`: one line per entry carried out, with
// DLG_EVENT_TYPE holding the event and every other condition answered by `truth`.
std::vector<std::string> Walk(std::vector<uint8_t> block, const std::string& event,
                              std::map<std::string, bool> truth = {}) {
  // Reads row 0 of a one-language block in language 0; the arguments are row, language count,
  // language index.
  DialogRow row;
  EXPECT_EQ(ReadDialogRow(block.data(), block.size(), 0, 1, 0, &row), BlockError::kNone);
  EXPECT_GT(row.eventOffset, 0);
  EventRun run;
  run.list = block.data() + row.eventOffset;
  run.size = block.size() - static_cast<size_t>(row.eventOffset);
  std::vector<std::string> done;
  EventHooks hooks;
  // Strings 0 and 1 of a condition hold the variable and the value. DLG_EVENT_TYPE is compared
  // with `event`. Any other name goes through std::map's operator[], which inserts false for an
  // absent key, so with an empty `truth` every other test answers false.
  hooks.compare = [&](EventRun& r, const uint8_t*) {
    std::string name = EventEntryString(r, r.pos, 0), value = EventEntryString(r, r.pos, 1);
    return name == "DLG_EVENT_TYPE" ? value == event : truth[name];
  };
  // Each carried-out entry is written as type:byte, plus a third byte when the type's fixed part
  // is three bytes, then its strings. Returning kNext lets the body of any block an entry opens
  // run as well.
  hooks.perform = [&](EventRun& r, const uint8_t* entry) {
    std::string line = std::to_string(entry[0]) + ":" + std::to_string(entry[1]);
    if (EventEntryFixedSize(entry[0]) == 3) line += ":" + std::to_string(entry[2]);
    int strings = entry[0] == kEntrySetVariable || entry[0] == kEntryMessage || entry[0] == kEntryChooseFile ? 2
                  : entry[0] == kEntryControlText || entry[0] == kEntryCheck                                  ? 1
                                                                                                              : 0;
    for (int i = 0; i < strings; ++i) {
      std::string s = EventEntryString(r, r.pos, i);
      // Parts inside one string are split by 0x7F; showing it as '|' makes the split visible, as
      // in PORT|80.
      for (char& ch : s) ch = ch == '\x7F' ? '|' : ch;
      line += " " + s;
    }
    done.push_back(line);
    return EntryOutcome::kNext;
  };
  RunEventList(run, hooks);
  return done;
}

// PORT, Browse and Next are controls 0, 1 and 2 in the list, so "enable 3" reaches the same button
// as disable "Next >".
const char* kPage = R"(
dialogs d
  page p "P" size 200 100
    edit 10 10 100 12 PORT
    button 10 30 60 14 "Browse..." event "BROWSE"
    button 120 80 50 14 "Next >" finish
    on init
      set PORT "80"
      refill PORT
    end-on
    on update
      if PORT == ""
        disable "Next >"
      else
        enable 3
      end
    end-on
    on verify
      if PORT ~= "0"
        message-box style 2 "Port" "Port 0 is not a port."
        stay
        focus PORT
      end
    end-on
    on button BROWSE
      choose-file FILE title "Pick"
        set-text PORT "%FILE%"
      end
    end-on
  end-page
end-dialogs
show-dialogs d
)";

TEST(DialogEventsLanguage, EachEventRunsItsOwnBlock) {
  std::string source = kPage;
  CompiledSetup setup;
  BuildError error;
  ASSERT_TRUE(Build(source, &setup, &error)) << error.Text();
  std::vector<uint8_t> block = FirstBlock(setup);
  // Controls are counted from 0 in the list: PORT is 0, Browse 1, Next 2.
  EXPECT_EQ(Walk(block, "INIT"), (std::vector<std::string>{"5:0 PORT|80 \x01"}));
  // A true test takes the disable branch, with second byte 1; a false one takes the else branch
  // with enable, second byte 0; both act on control 2.
  EXPECT_EQ(Walk(block, "UPDATE", {{"PORT", true}}), (std::vector<std::string>{"9:1:2"}));
  EXPECT_EQ(Walk(block, "UPDATE", {{"PORT", false}}), (std::vector<std::string>{"9:0:2"}));
  // A style-2 message opens no block, so stay and focus run after it. Stay is written as a
  // set-variable that empties DLG_EVENT_TYPE, and focus PORT aims at control 0.
  EXPECT_EQ(Walk(block, "VERIFY", {{"PORT", true}}),
            (std::vector<std::string>{"6:2 Port Port 0 is not a port.", "5:0 DLG_EVENT_TYPE| ", "10:0:0"}));
  EXPECT_EQ(Walk(block, "VERIFY", {{"PORT", false}}), (std::vector<std::string>{}));
  // The file prompt opens a block; because perform answers kNext, the set-text inside it runs
  // after the prompt.
  EXPECT_EQ(Walk(block, "BROWSE"), (std::vector<std::string>{"12:0 FILE| Pick|", "11:0:0 %FILE%"}));
  // No on block is guarded by this event name, so nothing runs.
  EXPECT_EQ(Walk(block, "OTHER"), (std::vector<std::string>{}));
}

// Loops, calls and system checks are written as the script writes them.
TEST(DialogEventsLanguage, LoopsCallsAndChecks) {
  CompiledSetup setup;
  BuildError error;
  ASSERT_TRUE(Build("dialogs d\npage p \"P\" size 100 100\n"
                    "on init\n"
                    "  while after N < \"3\"\n"
                    "    set N increment \"%N%\"\n"
                    "  end\n"
                    "  if system not nt \"Needs NT\"\n"
                    "    call engine f16 with \"0\" \"A\" \"1\"\n"
                    "  end\n"
                    "  if call \"k.dll\" \"F\"\n"
                    "  end\n"
                    "end-on\nend-page\nend-dialogs\nshow-dialogs d\n",
                    &setup, &error))
      << error.Text();
  std::vector<uint8_t> block = FirstBlock(setup);
  DialogRow row;
  ASSERT_EQ(ReadDialogRow(block.data(), block.size(), 0, 1, 0, &row), BlockError::kNone);
  const uint8_t* list = block.data() + row.eventOffset;
  // on init: If, then the bottom-tested While (operator 8, loop, test after the body).
  EXPECT_EQ(list[0], kEntryCondition);
  EventRun run;
  run.list = const_cast<uint8_t*>(list);
  run.size = block.size() - static_cast<size_t>(row.eventOffset);
  // EventEntryEnd returns where the next entry starts, so each such step moves `at` to the
  // following entry.
  size_t at = EventEntryEnd(run, 0);
  EXPECT_EQ(list[at], kEntryCondition);
  EXPECT_EQ(list[at + 1], 8 | 0x10 | 0x20);
  at = EventEntryEnd(run, at);
  EXPECT_EQ(list[at], kEntrySetVariable);
  EXPECT_EQ(list[at + 1], 1 << 2);  // increment
  at = EventEntryEnd(run, at);
  EXPECT_EQ(list[at], kEntryEnd);
  EXPECT_EQ(list[at + 1], 1);
  at = EventEntryEnd(run, at);
  // "if system not nt": condition 0 with the sense clear, and the bit that opens a block.
  EXPECT_EQ(list[at], kEntryCheck);
  EXPECT_EQ(list[at + 1], 0x80);
  EXPECT_TRUE(EventEntryOpensBlock(list + at));
  // The check's message string ends with a 0x7F separator and has no second part.
  EXPECT_STREQ(EventEntryString(run, at, 0), "Needs NT\x7F");
  at = EventEntryEnd(run, at);
  EXPECT_EQ(list[at], kEntryCall);
  EXPECT_FALSE(EventEntryOpensBlock(list + at));
  // Engine calls open no block; string 1 holds the function name and string 4 the three arguments
  // joined by 0x7F.
  EXPECT_STREQ(EventEntryString(run, at, 1), "f16");
  EXPECT_STREQ(EventEntryString(run, at, 4), "0\x7F" "A\x7F" "1");
  at = EventEntryEnd(run, at);
  EXPECT_EQ(list[at], kEntryEnd);
  at = EventEntryEnd(run, at);
  // "if call" opens a block even though its body is empty; string 0 names the library.
  EXPECT_EQ(list[at], kEntryCall);
  EXPECT_TRUE(EventEntryOpensBlock(list + at));
  EXPECT_STREQ(EventEntryString(run, at, 0), "k.dll");
}

TEST(DialogEventsLanguage, MistakesNameTheirLine) {
  const std::string page = "dialogs d\npage p \"P\" size 100 100\nedit 1 1 10 10 V\n";
  struct Case {
    std::string source;
    int line;
    const char* message;
  } cases[] = {
      {page + "on init\nend-page\nend-dialogs", 5, "has no \"end-on\""},
      {page + "on init\nif V == \"\"\nend-on\nend-page\nend-dialogs", 6, "has no \"end\""},
      {page + "on init\nend\nend-on\nend-page\nend-dialogs", 5, "\"end\" without a block"},
      {page + "on init\nrefill V\nend-on\nend-page\nend-dialogs", 5, "follows a \"set\""},
      {page + "on init\ndisable W\nend-on\nend-page\nend-dialogs", 5, "no control bound to W"},
      {page + "on init\nfocus 2\nend-on\nend-page\nend-dialogs", 5, "control's number"},
      {page + "on init\ninstall \"a\" to \"b\"\nend-on\nend-page\nend-dialogs", 5, "cannot stand in an \"on\" block"},
      {page + "on load\nend-on\nend-page\nend-dialogs", 4, "unknown event \"load\""},
      {page + "hide V\nend-page\nend-dialogs", 4, "belongs inside an \"on\" block"},
  };
  for (const Case& c : cases) {
    CompiledSetup setup;
    BuildError error;
    EXPECT_FALSE(Build(c.source, &setup, &error)) << c.source;
    EXPECT_EQ(error.line, c.line) << c.source << "\n" << error.message;
    EXPECT_NE(error.message.find(c.message), std::string::npos) << error.message;
  }
}

}  // namespace
}  // namespace tarn
