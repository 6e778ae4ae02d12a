// The texts a call record hands over: a parameter text read field by field with a small
// buffer, and the same bytes read as a typed call's argument description, each line's text
// converted as every type code would convert it. The first byte picks the field capacity.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/actions/param_fields.h"
#include "engine/actions/typed_call_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  size_t capacity = data[0] % 40;
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  text = text.c_str();  // the engine's texts end at their first zero byte
  std::vector<char> field(capacity + 1);
  const char* p = text.c_str();
  const char* end = p + text.size();
  for (int i = 0; i <= static_cast<int>(text.size()); ++i) {
    const char* next = tarn::ReadParamField(field.data(), capacity, p);
    if (next < p || next > end) __builtin_trap();
    tarn::ParamNumber(p);
    p = next;
  }
  if (*p != '\0') __builtin_trap();  // every field read: at the end

  tarn::ArgLine lines[16];
  tarn::ArgLayout layout = tarn::ParseArgDescription(text.c_str(), lines, 16);
  for (int i = 0; i < layout.lineCount && i < 16; ++i) {
    const tarn::ArgLine& line = lines[i];
    if (line.text < text.c_str() || line.text + line.textLength > end) __builtin_trap();
    std::string lineText(line.text, line.textLength);
    for (uint8_t code = '0'; code <= '9'; ++code) {
      uint32_t value = tarn::ParseArgNumber(lineText.c_str(), code);
      char out[16];
      tarn::FormatTypedNumber(out, sizeof out, value, code);
    }
  }
  return 0;
}
