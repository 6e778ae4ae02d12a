/*
 * Turns raw answers of the debugger service into values: copies of the two variable tables become
 * name and value pairs, a status answer becomes a Status, and the words of a break command become
 * offsets. Nothing is kept between calls.
 */
#include "ctl/ctl_rules.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tarn::ctl {
namespace {
constexpr size_t kNameSlot = 17;
constexpr size_t kValueSlot = 256;
}  // namespace

std::vector<std::pair<std::string, std::string>> DecodeVariables(const uint8_t* names, size_t namesLength,
                                                                 const uint8_t* values, size_t valuesLength) {
  std::vector<std::pair<std::string, std::string>> out;
  // Only slots present in both tables are read: a 34-byte name table and a 700-byte value table
  // give min(2, 2) = 2 slots.
  size_t count = namesLength / kNameSlot;
  if (valuesLength / kValueSlot < count) count = valuesLength / kValueSlot;
  auto nameAt = [&](size_t slot) {
    const char* p = reinterpret_cast<const char*>(names + slot * kNameSlot);
    return std::string(p, strnlen(p, kNameSlot));
  };
  for (size_t slot = 0; slot < count; ++slot) {
    std::string name = nameAt(slot);
    if (name.empty()) continue;  // a continuation slot of the variable before
    size_t slots = 1;
    while (slot + slots < count && nameAt(slot + slots).empty()) ++slots;
    const char* value = reinterpret_cast<const char*>(values + slot * kValueSlot);
    // A value runs on through its continuation slots: "%A%" followed by one empty name gives 2
    // slots, so up to 512 bytes are read from slot 0's value, under the name "A".
    std::string text(value, strnlen(value, slots * kValueSlot));
    if (name.size() >= 2 && name.front() == '%' && name.back() == '%') name = name.substr(1, name.size() - 2);
    out.emplace_back(name, text);
  }
  return out;
}

Status ParseStatus(const std::string& answer) {
  Status s;
  if (answer.size() < 2) return s;
  char first = answer[0];
  if (first != 'S' && first != 'E' && first != ' ') return s;
  char* end = nullptr;
  errno = 0;
  long offset = std::strtol(answer.c_str() + 1, &end, 10);
  // The rest must be a whole decimal number: "S120" gives state 'S' and offset 120, while "X1" or
  // "S12a" leave valid false.
  if (end == answer.c_str() + 1 || *end != '\0' || errno != 0) return s;
  s.valid = true;
  s.state = first;
  s.offset = offset;
  return s;
}

bool ParseOffsets(const std::vector<std::string>& words, std::vector<long>* offsets, std::string* error) {
  offsets->clear();
  for (const std::string& word : words) {
    size_t start = 0;
    // Commas split a word further and empty pieces are skipped, so "0x1A,,20" gives 26 and 20.
    while (start <= word.size()) {
      size_t comma = word.find(',', start);
      std::string part = word.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      start = comma == std::string::npos ? word.size() + 1 : comma + 1;
      if (part.empty()) continue;
      int base = 10;
      const char* digits = part.c_str();
      if (part.size() > 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        base = 16;
        digits += 2;
      }
      char* end = nullptr;
      errno = 0;
      long value = std::strtol(digits, &end, base);
      // Signs, blanks and a bare "0x" are refused, as are values above 0x7FFFFFFF, though strtol
      // alone would accept a leading sign or blank.
      if (*digits == '\0' || *digits == '-' || *digits == '+' || *digits == ' ' || end == digits || *end != '\0' ||
          errno != 0 || value > 0x7FFFFFFFL) {
        *error = part;
        return false;
      }
      offsets->push_back(value);
    }
  }
  return true;
}

}  // namespace tarn::ctl
