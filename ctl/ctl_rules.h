// What the controller makes of the raw answers of an installation's debugger service.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tarn::ctl {

// The variables held in a copy of the name table (17 bytes a slot) and the value table
// (256 bytes a slot): each named slot with its value, which runs on through the
// continuation slots (empty names) that follow it. Names lose their percent signs.
// Slots beyond the shorter of the two tables are ignored.
std::vector<std::pair<std::string, std::string>> DecodeVariables(const uint8_t* names, size_t namesLength,
                                                                 const uint8_t* values, size_t valuesLength);

struct Status {
  bool valid = false;
  char state = ' ';  // 'S' waiting at a stop point, 'E' ended by a controller, ' ' running
  long offset = 0;
};
// Reads a status answer ("S120", " 120", "E120").
Status ParseStatus(const std::string& answer);

// The stop list of a "break" command: offsets separated by blanks or commas, each a
// decimal number or 0x and hexadecimal digits (as the builder's dump shows them). False
// with `error` naming the first word that is not an offset.
bool ParseOffsets(const std::vector<std::string>& words, std::vector<long>* offsets, std::string* error);

}  // namespace tarn::ctl
