// The setup file's own layout: where the stub's image ends, the record's checksum and
// the length check. Apart from the packer, so that the stub carries no compressor.
#include "host/setup_format.h"

#include <cstddef>

#include "host/crc32.h"

namespace tarn {

uint32_t PeImageEnd(const uint8_t* h, size_t size) {
  // Little-endian readers that give 0 for bytes past `size` rather than reading beyond the buffer.
  auto u16 = [&](size_t at) -> uint32_t { return at + 2 <= size ? static_cast<uint32_t>(h[at] | (h[at + 1] << 8)) : 0; };
  auto u32 = [&](size_t at) -> uint32_t { return at + 4 <= size ? u16(at) | (u16(at + 2) << 16) : 0; };
  if (size < 64 || h[0] != 'M' || h[1] != 'Z') return 0;
  size_t pe = u32(60);
  if (pe + 24 > size || h[pe] != 'P' || h[pe + 1] != 'E') return 0;
  uint32_t sections = u16(pe + 6);
  // The section table follows the 4-byte signature, the 20-byte file header and the optional
  // header, whose size sits at pe+20.
  size_t table = pe + 24 + u16(pe + 20);
  uint32_t end = 0;
  for (uint32_t i = 0; i < sections; ++i) {
    size_t section = table + i * 40;
    if (section + 40 > size) return 0;
    // Each 40-byte entry ends its raw data at PointerToRawData (offset 20) plus SizeOfRawData
    // (offset 16).
    uint32_t raw = u32(section + 20) + u32(section + 16);
    if (raw > end) end = raw;
  }
  return end;
}

uint32_t SetupRecordCrc(const SetupRecord& record) {
  // Covers bytes 0 to 83, so recordCrc and magic are left out.
  return Crc32Update(0, &record, offsetof(SetupRecord, recordCrc));
}

bool SetupFileLengthSound(const uint8_t* h, size_t size, uint64_t archiveEnd, uint64_t fileSize) {
  if (fileSize == archiveEnd) return true;
  if (fileSize < archiveEnd || size < 64) return false;
  auto u32 = [&](size_t at) -> uint64_t {
    return at + 4 <= size ? static_cast<uint64_t>(h[at] | (h[at + 1] << 8) | (h[at + 2] << 16)) | (uint64_t{h[at + 3]} << 24)
                          : 0;
  };
  size_t optional = static_cast<size_t>(u32(60)) + 24;
  if (optional + 2 > size) return false;
  uint32_t magic = h[optional] | (h[optional + 1] << 8);
  // Data directory 4 lies 128 bytes into a PE32 optional header and 144 bytes into a PE32+ one
  // (magic 0x20b).
  size_t certificates = optional + (magic == 0x20b ? 144 : 128);  // data directory 4
  uint64_t at = u32(certificates), length = u32(certificates + 4);
  // For example, an archive ending at 1000 with a 500-byte table at 1006 in a file of 1506 bytes
  // is sound; the same table at 1008 is not.
  return at >= archiveEnd && at - archiveEnd < 8 && length != 0 && at + length == fileSize;
}

}  // namespace tarn
