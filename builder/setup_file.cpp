/*
 * Builds a setup program by copying a stub executable up to its image end, reserving room there
 * for a SetupRecord, and appending the packed engine, the packed script, the non-empty auxiliary
 * entries, a stored dialog block and the raw file data, then filling the record in place.
 * SplitSetup cuts such a file into disk-sized parts and rewrites the record's size fields.
 * ExtractScript and ExtractFileData find the record at the same image end, check its magic and add
 * up its packed sizes to locate their part.
 */
#include "builder/setup_file.h"

#include <cstring>

#include "engine/script/script_header.h"
#include "host/crc32.h"
#include "host/pack.h"

namespace tarn {
namespace {
void Append(std::vector<uint8_t>& out, const std::vector<uint8_t>& bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }
}  // namespace

// SkipStrings returns 0 when a string runs past the buffer; the second call starts one byte on to
// pass the user version byte, and the two bytes after it are the font size and units.
bool SetScriptDiskOffset(std::vector<uint8_t>* script, uint32_t diskOffset) {
  // 37 fixed bytes, five strings, the user version byte, three strings, the dialog font
  // size and units, then the disk offset.
  size_t at = SkipStrings(script->data(), script->size(), 37, 5);
  if (at == 0) return false;
  at = SkipStrings(script->data(), script->size(), at + 1, 3);
  if (at == 0 || at + 2 + 4 > script->size()) return false;
  at += 2;
  // Little-endian, written in place over the four bytes the size check above guaranteed.
  for (int i = 0; i < 4; ++i) (*script)[at + static_cast<size_t>(i)] = static_cast<uint8_t>(diskOffset >> (8 * i));
  return true;
}

std::vector<uint8_t> AssembleSetup(const std::vector<uint8_t>& stub, const std::vector<uint8_t>& engine,
                                   const CompiledSetup& setup) {
  SetupRecord t{};
  // The record goes right after the stub's image; the archive follows it to the end.
  uint32_t imageEnd = PeImageEnd(stub.data(), stub.size());
  // When PeImageEnd yields 0, the whole stub is kept and the record follows it.
  std::vector<uint8_t> out(stub.begin(), stub.begin() + (imageEnd ? imageEnd : stub.size()));
  size_t recordAt = out.size();
  out.resize(out.size() + sizeof t);
  // The archive begins right after the record, so this offset is the packed engine's position in
  // the file.
  t.archiveOffset = static_cast<uint32_t>(out.size());
  std::vector<uint8_t> packed = PackBest(engine);
  t.enginePackedSize = static_cast<uint32_t>(packed.size());
  t.engineSize = static_cast<uint32_t>(engine.size());
  t.engineCrc = Checksum(engine);
  Append(out, packed);
  // A split archive: the engine counts parts from the archive's start, so the script
  // says where that is (as minus the offset, added to every position).
  std::vector<uint8_t> script = setup.script;
  // Unsigned wrap-around gives minus the offset: with archiveOffset 0x9000 the value is
  // 0xFFFF7000, and 0x9000 plus it is 0 modulo 2^32. The script is patched before packing and
  // checksumming, so both cover the patched bytes.
  if (setup.diskSize != 0) SetScriptDiskOffset(&script, 0u - t.archiveOffset);
  packed = PackBest(script);
  t.scriptPackedSize = static_cast<uint32_t>(packed.size());
  t.scriptSize = static_cast<uint32_t>(script.size());
  // scriptCrc is one running CRC over the script, each non-empty auxiliary entry in index order,
  // then the dialog block; the stored value depends on that order.
  uint32_t crc = Checksum(script);
  Append(out, packed);
  for (int i = 0; i < 4; ++i) {
    const std::vector<uint8_t>& entry = setup.auxEntries[static_cast<size_t>(i)];
    // An empty entry keeps packedSize[i] at zero from the value-initialised record and adds
    // nothing to the file or the CRC.
    if (entry.empty()) continue;
    crc = Crc32Update(crc, entry.data(), entry.size());
    packed = PackBest(entry);
    t.packedSize[i] = static_cast<uint32_t>(packed.size());
    Append(out, packed);
  }
  const std::vector<uint8_t> dialogBlock =
      setup.dialogBlock.empty() ? std::vector<uint8_t>{'T', 'D', 'B', 0} : setup.dialogBlock;
  packed = PackStored(dialogBlock);
  t.dialogBlockPackedSize = static_cast<uint32_t>(packed.size());
  t.dialogBlockSize = static_cast<uint32_t>(dialogBlock.size());
  t.scriptCrc = Crc32Update(crc, dialogBlock.data(), dialogBlock.size());
  Append(out, packed);
  Append(out, setup.fileData);
  t.hostFlags = setup.hostFlags;
  t.exitSectionOffset = setup.exitSectionOffset;
  t.abortSectionOffset = setup.abortSectionOffset;
  std::memcpy(t.gradientColours, setup.gradient, sizeof t.gradientColours);
  t.diskSize = setup.diskSize;
  std::memcpy(t.magic, kSetupMagic, sizeof t.magic);
  t.firstPartSize = static_cast<uint32_t>(out.size() - t.archiveOffset);
  // Computed after every other field is set; any later change to the record needs it again, as
  // SplitSetup does.
  t.recordCrc = SetupRecordCrc(t);
  std::memcpy(out.data() + recordAt, &t, sizeof t);
  return out;
}

std::vector<std::vector<uint8_t>> SplitSetup(const std::vector<uint8_t>& setupFile, uint32_t diskSize) {
  std::vector<std::vector<uint8_t>> files;
  uint32_t recordAt = PeImageEnd(setupFile.data(), setupFile.size());
  SetupRecord t;
  // No split requested, no record position, or a file too short for the record: the file is
  // returned whole.
  if (diskSize == 0 || recordAt == 0 || recordAt + sizeof t > setupFile.size()) return {setupFile};
  std::memcpy(&t, setupFile.data() + recordAt, sizeof t);
  if (t.archiveOffset < recordAt + sizeof t) return {setupFile};  // no record of ours
  // With archiveOffset 0x9000 and diskSize 0x10000, the first file ends at 0x19000; the rest
  // follows in 0x10000-byte parts, the last one shorter.
  size_t firstEnd = static_cast<size_t>(t.archiveOffset) + diskSize;
  // An archive that fits within one disk stays a single file.
  if (firstEnd >= setupFile.size()) return {setupFile};
  t.diskSize = diskSize;
  t.firstPartSize = diskSize;
  t.recordCrc = SetupRecordCrc(t);
  std::vector<uint8_t> first(setupFile.begin(), setupFile.begin() + static_cast<long>(firstEnd));
  std::memcpy(first.data() + recordAt, &t, sizeof t);
  files.push_back(first);
  for (size_t at = firstEnd; at < setupFile.size(); at += diskSize) {
    size_t end = at + diskSize < setupFile.size() ? at + diskSize : setupFile.size();
    files.emplace_back(setupFile.begin() + static_cast<long>(at), setupFile.begin() + static_cast<long>(end));
  }
  return files;
}

bool ExtractScript(const std::vector<uint8_t>& file, std::vector<uint8_t>* script) {
  SetupRecord t;
  uint32_t recordAt = PeImageEnd(file.data(), file.size());
  if (recordAt == 0 || recordAt + sizeof t > file.size()) return false;
  std::memcpy(&t, file.data() + recordAt, sizeof t);
  if (std::memcmp(t.magic, kSetupMagic, sizeof t.magic) != 0) return false;
  // The script's packed bytes follow the engine's; 64-bit sums keep large sizes from wrapping past
  // the bounds check.
  uint64_t start = static_cast<uint64_t>(t.archiveOffset) + t.enginePackedSize;
  if (start + t.scriptPackedSize > file.size()) return false;
  std::vector<uint8_t> packed(file.begin() + static_cast<long>(start),
                              file.begin() + static_cast<long>(start + t.scriptPackedSize));
  return Unpack(packed, script) && script->size() == t.scriptSize;
}

bool ExtractFileData(const std::vector<uint8_t>& file, std::vector<uint8_t>* data) {
  SetupRecord t;
  uint32_t recordAt = PeImageEnd(file.data(), file.size());
  if (recordAt == 0 || recordAt + sizeof t > file.size()) return false;
  std::memcpy(&t, file.data() + recordAt, sizeof t);
  // A split file is refused, since its file data does not sit in this one buffer.
  if (std::memcmp(t.magic, kSetupMagic, sizeof t.magic) != 0 || t.diskSize != 0) return false;
  uint64_t start = static_cast<uint64_t>(t.archiveOffset) + t.enginePackedSize + t.scriptPackedSize +
                   t.packedSize[0] + t.packedSize[1] + t.packedSize[2] + t.packedSize[3] + t.dialogBlockPackedSize;
  if (start > file.size()) return false;
  data->assign(file.begin() + static_cast<long>(start), file.end());
  return true;
}

}  // namespace tarn
