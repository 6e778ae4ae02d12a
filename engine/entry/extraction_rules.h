// The extraction mode's rules that need no file system: which install-file records are
// listed, the plain file name an entry is written under, the list file's lines, matching
// a line to an entry, and the file list's line text.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/changes/install_rules.h"

namespace tarn {

constexpr int kExtractEntryLimit = 4096;
constexpr size_t kExtractNameSize = 256;

// One archived file that the extraction mode can write.
struct ExtractEntry {
  char name[kExtractNameSize] = {};  // the last component of the destination, unexpanded
  bool nameRefused = false;          // the name could leave the target directory: `name`
                                     // then holds the destination, to be shown only
  uint32_t start = 0;                // archive offset relative to the start of the file data
  uint32_t packedSize = 0;
  uint32_t fileSize = 0;
  uint32_t checksum = 0;
  uint16_t date = 0;  // DOS date
  uint16_t time = 0;  // DOS time
  uint8_t flags = 0;
};

// Whether an install-file record is listed: plain install records (not the ones with a
// source) whose data is in the archive, that are logged, untransformed, and, in download
// mode, carried locally.
bool IsListedRecord(const InstallRecord& record, bool downloadMode);

// The entry for a listed record.
ExtractEntry EntryFromRecord(const InstallRecord& record);

// The plain name of `destination`: what follows its last '\' or '/'. False (and `out`
// empty) when that name is empty, ".", "..", holds ':' or does not fit `capacity`: such
// a name would write outside the target directory, or somewhere else than it says.
bool PlainFileName(const char* destination, char* out, size_t capacity);

// One line of a list file: name|date|time|size|checksum.
struct ListLine {
  char name[kExtractNameSize] = {};
  uint16_t date = 0;
  uint16_t time = 0;
  uint32_t size = 0;
  uint32_t checksum = 0;
};

// Reads a list line. False for a line with fewer than four '|' or an empty name: such a
// line selects nothing.
bool ParseListLine(const char* line, ListLine* out);

// The first entry whose date, time, size and checksum equal the line's, or -1.
int FindListedEntry(const ExtractEntry* entries, int count, const ListLine& line);

// The file list's line for an entry: name, date as mm/dd/yy, time as hh:mm, size, separated
// by tabs.
void FormatFileListLine(const ExtractEntry& entry, char* out, size_t capacity);

// The target directory of the directory form: `argument` without leading and trailing
// blanks and without the quotes around it. Empty when nothing is left.
void TargetDirectory(const char* argument, char* out, size_t capacity);

// target + '\' + name into `out`; false when it does not fit (a path is never cut).
bool JoinTargetPath(const char* target, const char* name, char* out, size_t capacity);

}  // namespace tarn
