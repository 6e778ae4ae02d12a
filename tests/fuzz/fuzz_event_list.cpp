// Walks any byte string as a dialog event list. The first byte picks the language count
// and language, the next eight are the answers of conditions and entries (bit by bit, then
// all false): the walk must end, reading only inside the list, whatever the bytes.
#include <cstdint>
#include <cstring>
#include <memory>

#include "engine/ui/event_list_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 9) return 0;
  int languages = 1 + data[0] % 3;
  uint64_t answers = 0;
  std::memcpy(&answers, data + 1, 8);
  data += 9;
  size -= 9;
  std::unique_ptr<uint8_t[]> list(new uint8_t[size ? size : 1]);
  if (size) std::memcpy(list.get(), data, size);
  tarn::EventRun run;
  run.list = list.get();
  run.size = size;
  run.languages = languages;
  run.language = data[-9] / 3 % languages;
  int used = 0;
  auto next = [&]() { return used < 64 && ((answers >> used++) & 1) != 0; };
  tarn::EventHooks hooks;
  hooks.compare = [&](tarn::EventRun& r, const uint8_t*) {
    volatile size_t sink =
        std::strlen(tarn::EventEntryString(r, r.pos, 0)) + std::strlen(tarn::EventEntryString(r, r.pos, 1));
    (void)sink;
    return next();
  };
  hooks.perform = [&](tarn::EventRun& r, const uint8_t* entry) {
    // A call entry may push itself, skip its block or pop, as the call step does.
    if (entry[0] == tarn::kEntryCall && (entry[1] & 3) == 3 && !tarn::PushEventLoop(r, r.pos)) {
      return tarn::EntryOutcome::kEndRun;
    }
    if (next()) return tarn::EntryOutcome::kNext;
    if (entry[0] == tarn::kEntryCall && (entry[1] & 3) == 3) {
      size_t at;
      tarn::PopEventLoop(r, &at);
      return tarn::SkipEventBlock(r) ? tarn::EntryOutcome::kNext : tarn::EntryOutcome::kEndRun;
    }
    return next() ? tarn::EntryOutcome::kSkipBlock : tarn::EntryOutcome::kEndRun;
  };
  tarn::RunEventList(run, hooks);
  return 0;
}
