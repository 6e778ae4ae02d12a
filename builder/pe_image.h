// What the builder needs to know about a Windows program file before it builds a setup
// program from it: that it is a 32-bit x86 image, and whether it is a program or a library.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace tarn {

struct PeFacts {
  bool pe = false;    // an MZ file with a PE header inside it
  bool i386 = false;  // machine x86, 32-bit optional header
  bool dll = false;   // a library rather than a program
};

PeFacts ReadPeFacts(const uint8_t* bytes, size_t size);

// "" when the file is a 32-bit Windows program (or library, with `wantDll`); else what is
// wrong with it, for the error text.
std::string CheckPeKind(const uint8_t* bytes, size_t size, bool wantDll);

}  // namespace tarn
