// The host's side of archive reading: the decompress and checksum functions that the
// engine calls through the host record. Entries are packed as host/pack.h makes them.
#pragma once
#include <cstdint>

#include "engine/entry/host_record.h"
#include "host/pack.h"
#include "host/setup_format.h"

namespace tarn {

// The record whose errorState, cancelState and readTarget the two functions use.
void SetCodecHostRecord(HostRecord* host);

void __stdcall HostDecompress(HostHandle input, HostHandle output, uint32_t packedSize, uint32_t* checksum);
uint32_t __stdcall HostChecksum(const void* data, uint32_t length);

// How a split archive continues: the setup program `setupPath` holds it up to logical
// position `firstEnd`, each further part `diskSize` bytes; the parts, named after the
// setup program (SETUP.EXE: SETUP.W02, SETUP.W03, ...), lie in `directory` (with a final
// backslash). No call: one file.
void SetCodecArchiveParts(const char* setupPath, uint32_t firstEnd, uint32_t diskSize, const char* directory);
// Called when the part that holds `logical` is not in that directory: true when the hook
// has opened it as the host record's archive and set its diskBase (the stub asks the
// engine's disk prompt). archivePosition is `logical` during the call. Null: the read fails.
void SetCodecMissingPartHook(bool (*hook)(uint32_t logical));

// The stub's own reads, before the engine runs: `packedSize` bytes at the archive's
// current position expand into `output` (a file) or else `target` (memory, or null to
// only check them), at most `limit` bytes. `crc` is continued over the expanded bytes.
// A write failure leaves the system's reason as the last error.
enum class ExpandResult { kDone, kDamaged, kWriteFailed, kCancelled };
ExpandResult ExpandArchiveEntry(uint32_t packedSize, void* output, void* target, uint32_t limit, uint32_t* crc,
                                uint32_t* expandedSize);
// The archive's logical position, and a move there (opening the part that holds it).
uint32_t ArchivePosition();
bool SeekArchiveTo(uint32_t logical);

// Called after every chunk written by HostDecompress with the bytes written so far (a
// host may show progress or take a cancel there); null = none.
void SetCodecChunkHook(void (*hook)(uint32_t written));

// The engine's exported UpdateScreen: while HostDecompress expands an entry, it is called
// every 16 ms (the progress moves, the engine's window messages are served, a Cancel
// there stops the expansion). Null before the engine is loaded: no call.
using ScreenUpdateFunction = void(__stdcall*)(int allowPause);
void SetCodecScreenUpdate(ScreenUpdateFunction update);

}  // namespace tarn
