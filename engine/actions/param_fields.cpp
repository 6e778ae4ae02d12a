/*
 * Splits the parameter text into 0x7F-separated fields and reads fields as decimal numbers;
 * ReadParamNumber parses in place, then skips the field with a zero-capacity ReadParamField.
 */
#include "engine/actions/param_fields.h"

namespace tarn {

const char* ReadParamField(char* destination, size_t capacity, const char* source) {
  size_t length = 0;
  while (*source != '\0' && *source != kFieldSeparator) {
    if (length + 1 < capacity) destination[length++] = *source;
    ++source;
  }
  if (capacity > 0) destination[length] = '\0';
  return *source == kFieldSeparator ? source + 1 : source;
}

int32_t ParamNumber(const char* text) {
  while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
  bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  uint32_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) value = value * 10u + static_cast<uint32_t>(*text - '0');
  // Negating in unsigned arithmetic keeps wrap-around defined: "-5" gives 0xFFFFFFFB, read back as
  // -5.
  return static_cast<int32_t>(negative ? 0u - value : value);
}

const char* ReadParamNumber(int32_t* value, const char* source) {
  *value = ParamNumber(source);  // the separator is not a digit: the number ends before it
  return ReadParamField(nullptr, 0, source);
}

}  // namespace tarn
