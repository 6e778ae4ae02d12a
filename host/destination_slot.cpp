/*
 * Finds and fills the fixed-size value slot of a script's first record, and pulls the folder of
 * "/D=" out of a command line. FindDestinationSlot checks the whole slot's shape before
 * WriteDestination overwrites it in place, so no other byte of the script moves.
 */
#include "host/destination_slot.h"

#include <cstring>

#include "engine/script/script_format.h"
#include "engine/script/script_header.h"

namespace tarn {

size_t FindDestinationSlot(const uint8_t* script, size_t size) {
  ScriptHeader header;
  if (ParseScriptHeader(script, size, &header) != HeaderError::kNone) return 0;
  size_t at = header.firstRecord;
  // The record needs the opcode, the kind and at least one name byte. A return of 0 means "no
  // slot", since a slot can never start at offset 0.
  if (size - at < 3 || script[at] != OP_GET_SYSTEM_INFO || script[at + 1] != kDestinationQueryKind) return 0;
  at += 2;
  const void* nameEnd = std::memchr(script + at, 0, size - at);
  if (nameEnd == nullptr) return 0;
  size_t slot = static_cast<size_t>(static_cast<const uint8_t*>(nameEnd) - script) + 1;
  if (size - slot < kDestinationSlot) return 0;
  const void* valueEnd = std::memchr(script + slot, 0, kDestinationSlot);
  if (valueEnd == nullptr) return 0;
  // Every byte after the value's zero, up to the slot's end, must be filler; otherwise the slot
  // holds other records.
  for (size_t i = static_cast<size_t>(static_cast<const uint8_t*>(valueEnd) - script) + 1; i < slot + kDestinationSlot; ++i) {
    if (script[i] != OP_FILLER) return 0;
  }
  return slot;
}

bool WriteDestination(uint8_t* script, size_t size, size_t slot, const char* folder, size_t length) {
  // The length must leave room for the zero: 255 passes and 256 is refused.
  if (length >= kDestinationSlot || slot == 0 || slot > size || size - slot < kDestinationSlot ||
      std::memchr(folder, 0, length) != nullptr) {
    return false;
  }
  std::memcpy(script + slot, folder, length);
  script[slot + length] = 0;
  // For example, with length 10 the zero sits at offset 10 and 245 filler bytes follow.
  std::memset(script + slot + length + 1, OP_FILLER, kDestinationSlot - length - 1);
  return true;
}

FolderSpan DestinationSwitch(const char* line) {
  size_t size = std::strlen(line);
  for (size_t i = 0; i + 3 <= size; ++i) {
    // A launcher that quotes each argument writes the whole switch in quotes:
    // "/D=C:\A B" is the folder C:\A B as well.
    bool quotedSwitch = i > 0 && line[i - 1] == '"' && (i == 1 || line[i - 2] == ' ' || line[i - 2] == '\t');
    if (line[i] == '/' && (line[i + 1] == 'D' || line[i + 1] == 'd') && line[i + 2] == '=' &&
        (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t' || quotedSwitch)) {
      FolderSpan folder{line + i + 3, size - i - 3};
      while (folder.length > 0 && (folder.text[folder.length - 1] == ' ' || folder.text[folder.length - 1] == '\t')) {
        --folder.length;
      }
      // Trailing blanks are trimmed first, then one closing quote: "/D=C:\A B" with its outer
      // quotes yields C:\A B.
      if (quotedSwitch && folder.length > 0 && folder.text[folder.length - 1] == '"') {
        --folder.length;
      } else if (folder.length >= 2 && folder.text[0] == '"' && folder.text[folder.length - 1] == '"') {
        ++folder.text;
        folder.length -= 2;
      }
      return folder;
    }
  }
  return FolderSpan{};
}

}  // namespace tarn
