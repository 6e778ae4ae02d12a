#include "engine/ui/event_list_rules.h"

#include <cstring>

namespace tarn {
namespace {

struct EntryShape {
  uint8_t fixed;
  uint8_t plain;
  uint8_t perLanguage;
};

// Indexed by type; fixed 0 = no shape.
constexpr EntryShape kShapes[] = {
    /*  0 check        */ {2, 0, 1},
    /*  1 system info  */ {2, 2, 0},
    /*  2 if / while   */ {2, 2, 0},
    /*  3 end          */ {2, 0, 0},
    /*  4 else         */ {1, 0, 0},
    /*  5 set variable */ {2, 2, 0},
    /*  6 message      */ {2, 0, 2},
    /*  7 call         */ {2, 4, 1},
    /*  8 not used     */ {0, 0, 0},
    /*  9 state        */ {3, 0, 0},
    /* 10 focus        */ {3, 0, 0},
    /* 11 text         */ {3, 0, 1},
    /* 12 file name    */ {2, 1, 1},
    /* 13 else if      */ {2, 2, 0},
};
constexpr size_t kShapeCount = sizeof kShapes / sizeof kShapes[0];

constexpr uint8_t kConditionLoop = 0x10;
constexpr uint8_t kConditionTestAtEnd = 0x20;
constexpr uint8_t kConditionTestNow = 0x40;

// The position after the zero of the string at `at`, or 0 when none comes before `size`.
size_t AfterString(const uint8_t* list, size_t size, size_t at) {
  if (at >= size) return 0;
  const void* zero = std::memchr(list + at, 0, size - at);
  return zero == nullptr ? 0 : static_cast<size_t>(static_cast<const uint8_t*>(zero) - list) + 1;
}

uint8_t TypeAt(const EventRun& run) { return run.pos < run.size ? run.list[run.pos] : uint8_t{kEntryEndOfList}; }

// Steps to the entry after the current one; the run ends when there is none.
bool StepOver(EventRun& run) {
  size_t next = EventEntryEnd(run, run.pos);
  if (next == 0 || next >= run.size) {
    run.ended = true;
    return false;
  }
  run.pos = next;
  return true;
}

// An Else If reached after a branch ran: the rest of the chain (further Else Ifs and an
// Else) is passed over and the walk goes on after its End.
void PassRestOfChain(EventRun& run) {
  do {
    if (!SkipEventBlock(run)) return;
  } while (TypeAt(run) == kEntryElseIf);
  if (TypeAt(run) == kEntryElse) SkipEventBlock(run);
}

// An If, While or Else If reached by the walk. Leaves `run.pos` on the entry from which
// the walk steps on: the condition itself (its body follows), or the entry a false
// condition's skip stopped on (an Else's branch, or what follows the End, comes next).
void Condition(EventRun& run, const EventHooks& hooks) {
  for (;;) {
    uint8_t* entry = run.list + run.pos;
    const uint8_t flags = entry[1];
    const bool loop = (flags & kConditionLoop) != 0;
    if (loop && !PushEventLoop(run, run.pos)) return;
    if (loop && (flags & kConditionTestAtEnd)) {
      entry[1] ^= kConditionTestAtEnd | kConditionTestNow;  // the first pass runs untested
      return;
    }
    if (hooks.compare(run, entry)) return;
    if (loop) {
      size_t ignored;
      PopEventLoop(run, &ignored);
    }
    if (flags & kConditionTestNow) entry[1] ^= kConditionTestAtEnd | kConditionTestNow;  // untested again next time
    if (!SkipEventBlock(run)) return;
    // A While goes on after its block; a false If goes on with the next Else If's test, or
    // with the branch after its Else, or after its End.
    if (loop || TypeAt(run) != kEntryElseIf) return;
  }
}

}  // namespace

size_t EventEntryFixedSize(uint8_t type) { return type < kShapeCount ? kShapes[type].fixed : 0; }

bool EventEntryOpensBlock(const uint8_t* entry) {
  const uint8_t b = entry[1];
  switch (entry[0]) {
    case kEntryCondition:
    case kEntryChooseFile:
      return true;
    case kEntryMessage:
      return (b & kMessageOpensBlock) != 0;
    case kEntryCall:
      return (b & kCallEntryOpensBlock) != 0;
    case kEntryCheck:
      return (b >> 6) == 2 || ((b >> 6) == 3 && (b & 3) == 2);
    default:
      return false;
  }
}

size_t EventEntryEnd(const EventRun& run, size_t at) {
  if (at >= run.size) return 0;
  uint8_t type = run.list[at];
  size_t fixed = EventEntryFixedSize(type);
  if (fixed == 0 || fixed > run.size - at) return 0;
  const EntryShape& shape = kShapes[type];
  size_t strings = shape.plain + static_cast<size_t>(shape.perLanguage) * static_cast<size_t>(run.languages);
  size_t p = at + fixed;
  for (size_t i = 0; i < strings; ++i) {
    p = AfterString(run.list, run.size, p);
    if (p == 0) return 0;
  }
  return p;
}

const char* EventEntryString(const EventRun& run, size_t at, int index) {
  const EntryShape& shape = kShapes[run.list[at]];
  int skip = index < shape.plain ? index
                                 : shape.plain + shape.perLanguage * run.language + (index - shape.plain);
  size_t p = at + shape.fixed;
  for (int i = 0; i < skip; ++i) p = AfterString(run.list, run.size, p);
  return reinterpret_cast<const char*>(run.list + p);
}

bool PushEventLoop(EventRun& run, size_t at) {
  if (run.depth >= kEventLoopDepth) {
    run.ended = true;
    return false;
  }
  run.loops[run.depth++] = at;
  return true;
}

bool PopEventLoop(EventRun& run, size_t* at) {
  if (run.depth == 0) {
    run.ended = true;
    return false;
  }
  *at = run.loops[--run.depth];
  return true;
}

bool SkipEventBlock(EventRun& run) {
  int depth = 1;
  while (depth > 0) {
    if (!StepOver(run)) return false;
    const uint8_t* entry = run.list + run.pos;
    if (entry[0] == kEntryEndOfList || EventEntryEnd(run, run.pos) == 0) {
      run.ended = true;
      return false;
    }
    switch (entry[0]) {
      case kEntryEnd:
        --depth;
        break;
      case kEntryElse:
      case kEntryElseIf:
        if (depth == 1) depth = 0;
        break;
      default:
        if (EventEntryOpensBlock(entry)) ++depth;
        break;
    }
  }
  return true;
}

void RunEventList(EventRun& run, const EventHooks& hooks) {
  run.pos = 0;
  run.depth = 0;
  run.ended = false;
  while (!run.ended) {
    if (TypeAt(run) == kEntryEndOfList || EventEntryEnd(run, run.pos) == 0) break;
    uint8_t* entry = run.list + run.pos;
    switch (entry[0]) {
      case kEntryCondition:
        Condition(run, hooks);
        break;
      case kEntryElseIf:
        PassRestOfChain(run);
        break;
      case kEntryElse:
        SkipEventBlock(run);  // the branch before it ran: on after the End
        break;
      case kEntryEnd: {
        if (entry[1] == 0) break;
        size_t loop;
        if (!PopEventLoop(run, &loop)) break;
        run.pos = loop;  // the While tests again
        continue;
      }
      default:
        switch (hooks.perform(run, entry)) {
          case EntryOutcome::kNext:
            break;
          case EntryOutcome::kSkipBlock:
            if (EventEntryOpensBlock(entry)) SkipEventBlock(run);
            break;
          case EntryOutcome::kEndRun:
            run.ended = true;
            break;
        }
        break;
    }
    if (!run.ended) StepOver(run);
  }
}

}  // namespace tarn
