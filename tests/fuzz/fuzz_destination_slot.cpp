// The setup stub's search for the destination slot, and the write of a "/D=" folder, over
// arbitrary script bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/destination_slot.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> script(data, data + size);
  script.push_back('?');
  size_t slot = tarn::FindDestinationSlot(script.data(), size);
  if (slot != 0) tarn::WriteDestination(script.data(), size, slot, "C:\\Fuzzed Folder", 16);
  std::string line(data, data + size);
  tarn::DestinationSwitch(line.c_str());
  return 0;
}
