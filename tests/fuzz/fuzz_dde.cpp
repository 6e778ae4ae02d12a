// The texts that reach the engine's DDE conversations from outside: a controller's stop
// list, the program manager's group list, the command texts of a script; and the raw
// tables and status a controller receives. Input: one selector byte, then the bytes.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ctl/ctl_rules.h"
#include "engine/actions/dde_rules.h"
#include "engine/changes/log_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  uint8_t selector = data[0];
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (selector % 4) {
    case 0: {
      int32_t list[tarn::kStopListMax + 1];
      int count = tarn::ParseStopList(text.c_str(), list);
      if (count < 0 || count > tarn::kStopListMax || list[count] != -1) __builtin_trap();
      break;
    }
    case 1: {
      size_t capacity = 1 + selector;
      std::vector<char> buffer(capacity, '\0');
      tarn::AppendGroupList(buffer.data(), capacity, text.data(), text.size());
      if (strnlen(buffer.data(), capacity) >= capacity) __builtin_trap();
      break;
    }
    case 2: {
      std::string sent = tarn::ProgmanCommand(text.c_str(), selector >> 2, (selector & 0x80) != 0);
      if (sent.size() + 1 > tarn::kProgmanCommandSize) __builtin_trap();
      tarn::ProgramGroupRecord(sent);
      break;
    }
    default: {
      size_t split = text.size() * (selector >> 2) / 64;
      tarn::ctl::DecodeVariables(reinterpret_cast<const uint8_t*>(text.data()), split,
                                 reinterpret_cast<const uint8_t*>(text.data()) + split, text.size() - split);
      tarn::ctl::ParseStatus(text);
      std::vector<long> offsets;
      std::string bad;
      tarn::ctl::ParseOffsets({text}, &offsets, &bad);
      break;
    }
  }
  return 0;
}
