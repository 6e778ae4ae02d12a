/*
 * Recognises a 32-bit x86 Windows image from its raw bytes. ReadPeFacts follows the MZ header's
 * pointer to the PE header and reads the machine, the optional-header magic and the
 * characteristics. CheckPeKind turns those facts into the phrase for the builder's error, or ""
 * when the file is the wanted kind.
 */
#include "builder/pe_image.h"

namespace tarn {
namespace {

constexpr uint16_t kMachineI386 = 0x14C;
constexpr uint16_t kCharacteristicDll = 0x2000;
constexpr uint16_t kOptionalHeaderPe32 = 0x10B;

// Little-endian read of `width` bytes: 0x80 0x00 0x00 0x00 gives 0x80.
uint32_t Read(const uint8_t* p, int width) {
  uint32_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

}  // namespace

PeFacts ReadPeFacts(const uint8_t* bytes, size_t size) {
  PeFacts facts;
  if (size < 0x40 || bytes[0] != 'M' || bytes[1] != 'Z') return facts;
  // The PE header's offset sits at 0x3C; the check below keeps pe to pe + 25 inside the buffer.
  uint32_t header = Read(bytes + 0x3C, 4);
  // Signature (4), file header (20), then the optional header's magic (2).
  if (header > size || size - header < 26) return facts;
  const uint8_t* pe = bytes + header;
  if (pe[0] != 'P' || pe[1] != 'E' || pe[2] != 0 || pe[3] != 0) return facts;
  facts.pe = true;
  facts.i386 = Read(pe + 4, 2) == kMachineI386 && Read(pe + 24, 2) == kOptionalHeaderPe32;
  facts.dll = (Read(pe + 22, 2) & kCharacteristicDll) != 0;
  return facts;
}

std::string CheckPeKind(const uint8_t* bytes, size_t size, bool wantDll) {
  PeFacts facts = ReadPeFacts(bytes, size);
  if (!facts.pe) return "is not a Windows program file";
  if (!facts.i386) return "is not a 32-bit x86 Windows file";
  if (facts.dll != wantDll) return wantDll ? "is a program, not a library (expected TARN0132.dll)" : "is a library, not a program (expected tarnhost.exe)";
  return "";
}

}  // namespace tarn
