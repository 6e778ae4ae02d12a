// The event lists of custom dialogs: a small program stored in the dialog set after a row,
// run from its start on every event of the dialog (INIT, UPDATE, VERIFY and the names of
// event buttons). This is the walker over its entries: their sizes, which of them open a
// block, skipping a block, the loop stack and the If / Else If / Else / End / While flow.
// What an entry does to the dialog is left to the caller's hooks. Pure logic: no Windows
// header, and every byte of a list is checked before it is read.
//
// An entry is its type byte, more fixed bytes, then zero-terminated strings: some once,
// some once per installation language (languages in order):
//   type  fixed plain per-language
//    0    2     0     1   configuration check (byte 1: check code and block bits; the message)
//    1    2     2     0   get system information (as the script's get-system-information record)
//    2    2     2     0   If / While (byte 1: operator in bits 0-3, 0x10 While, 0x20 test after
//                         the body, 0x40 such a loop past its first pass; variable, value)
//    3    2     0     0   End (byte 1: 0 ends an If, else a While)
//    4    1     0     0   Else
//    5    2     2     0   set a variable (byte 1: options; the parameters; controls to refill,
//                         one byte each holding index + 1)
//    6    2     0     2   message (byte 1: style, bit 0 opens a block; title, text)
//    7    2     4     1   call a function (as the script's call record; byte 1 bit 0x02 opens a block)
//    9    3     0     0   control state (byte 1: 0 enabled, 1 disabled, 2 disabled and hidden;
//                         byte 2: control index)
//   10    3     0     0   focus (byte 2: control index)
//   11    3     0     1   control text (byte 2: control index; the text)
//   12    2     1     1   ask for a file name (byte 1: options; always opens a block)
//   13    2     2     0   Else If (as type 2)
//   14    -     -     -   end of the list
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

namespace tarn {

enum EventEntryType : uint8_t {
  kEntryCheck = 0,
  kEntrySystemInfo = 1,
  kEntryCondition = 2,
  kEntryEnd = 3,
  kEntryElse = 4,
  kEntrySetVariable = 5,
  kEntryMessage = 6,
  kEntryCall = 7,
  kEntryControlState = 9,
  kEntryFocus = 10,
  kEntryControlText = 11,
  kEntryChooseFile = 12,
  kEntryElseIf = 13,
  kEntryEndOfList = 14,
};

constexpr int kEventLoopDepth = 32;
constexpr uint8_t kMessageOpensBlock = 0x01;
constexpr uint8_t kCallEntryOpensBlock = 0x02;

// The fixed bytes of an entry of `type` (type byte included), or 0 for a type that has no
// shape (8, the end of the list, and anything above 14).
size_t EventEntryFixedSize(uint8_t type);

// Whether the entry at `entry` (its fixed bytes known to be there) opens a block.
bool EventEntryOpensBlock(const uint8_t* entry);

// One run of a list. `list` points at the first entry and `size` bytes are readable; the
// list ends at its end entry or, when it has none, where the readable bytes end.
struct EventRun {
  uint8_t* list = nullptr;  // writable: test-after-body loops keep their pass in byte 1
  size_t size = 0;
  int languages = 1;
  int language = 0;         // 0-based among `languages`
  size_t pos = 0;           // the current entry
  size_t loops[kEventLoopDepth] = {};
  int depth = 0;
  bool ended = false;       // the run is over (its end, a skip past the end, a broken entry)
};

// The position after the entry at `at`, or 0 when that entry has no shape or runs past the
// list's bytes.
size_t EventEntryEnd(const EventRun& run, size_t at);

// The string `index` of the entry at `at` (plain strings first, then this run's language's
// strings: `index` counts the plain ones, then 0.. of the per-language ones). The entry
// must be whole (EventEntryEnd non-zero).
const char* EventEntryString(const EventRun& run, size_t at, int index);

// The loop stack. A push beyond 32 entries and a pop of an empty stack end the run.
bool PushEventLoop(EventRun& run, size_t at);
bool PopEventLoop(EventRun& run, size_t* at);

// From the block opener at `run.pos`, moves to the Else, Else If or End that ends its
// block, counting nested blocks. False (and the run ended) when the list ends first.
bool SkipEventBlock(EventRun& run);

// What an entry that the hooks carry out asks of the walker next.
enum class EntryOutcome : uint8_t {
  kNext,       // on to the entry after the current one (which the hook may have moved)
  kSkipBlock,  // skip the block the entry opens (an entry that opens none goes on)
  kEndRun,     // the run is over
};

struct EventHooks {
  // Conditions: whether the variable (string 0) compares true with the value (string 1)
  // by the operator in bits 0-3 of `entry[1]`.
  std::function<bool(EventRun& run, const uint8_t* entry)> compare;
  // Every entry but the flow entries (2, 3, 4, 13) and the end of the list.
  std::function<EntryOutcome(EventRun& run, const uint8_t* entry)> perform;
};

// Runs the list from its first entry with an empty loop stack until its end.
void RunEventList(EventRun& run, const EventHooks& hooks);

}  // namespace tarn
