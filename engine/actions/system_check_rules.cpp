// The free-space table, as a script writes it (sizes in KB, items separated by blanks):
//   DRIVEVARS <tab> BASE-ITEMS <LF> then lines ended by LF:
//   - DRIVEVARS: variable names; each name beginning with a letter gets the next index;
//     its drive is the "X:" its value begins with, else WIN's drive.
//   - an item is "INDEX SIZES", SIZES being "BYTES,KB1,KB2,...,KB7": the installed bytes,
//     then the KB needed on a drive of cluster class 1 to 7 (missing numbers are 0).
//   - a line of items ("INDEX SIZES ...") is a size line; any other line is a condition
//     "[tab]INDEX LETTERS", met when the indexed variable's value holds any of
//     the letters. A condition not met skips the next size line; a tabbed (nested)
//     condition met while a skip is pending skips one more.
#include "engine/actions/system_check_rules.h"

#include <cstring>
#include <vector>

namespace tarn {

ConditionCode DecodeConditionCode(int32_t code) {
  ConditionCode decoded;
  if (code >= 192 && code <= 255) decoded.condition = 32 + ((code >> 2) & 7);
  else decoded.condition = code & 0x1F;
  decoded.sense = (code & 0x20) != 0;
  return decoded;
}

bool ConditionHolds(int condition, const SystemFacts& f) {
  auto screen = [&](int w, int h) { return f.haveDisplay && f.width >= w && f.height >= h; };
  auto colours = [&](int bits) { return f.haveDisplay && f.colourBits >= bits; };
  if (condition >= 13 && condition <= 24) {
    return f.memoryBytes >= static_cast<uint64_t>(condition - 12) * 1024 * 1024;
  }
  switch (condition) {
    case 0: return f.isWinNT;
    case 1: return colours(8);
    case 2: return screen(640, 480);
    case 3: case 5: case 6: case 7: case 8: case 9: case 10: return true;
    case 11: return screen(800, 600);
    case 12: return screen(1024, 768);
    case 25: return f.isWin9x;
    case 26: return f.isWinNT || f.isWin9x;
    case 27: return f.isShell4;
    case 28: return f.waveDevices > 0;
    case 29: return f.midiDevices > 0;
    case 30: return f.waveDevices > 0 && f.midiDevices > 0;
    case kConditionAdministrator: return f.administrator;
    case 32: return f.isWin98;
    case 33: return colours(16);
    case 34: return colours(24);
    case 35: return screen(1280, 1024);
    case 36: return f.isWin2000;
    case 37: return f.isWinMe;
    default: return false;  // 4, 38, 39 and anything outside the table
  }
}

SearchOptionBits DecodeSearchOptions(int32_t options) {
  SearchOptionBits bits;
  bits.collectAll = (options & 0x80) != 0;
  bits.directories = (options & 0x01) != 0;
  bits.depthLimit = (options >> 3) & 0xF;
  bits.treeOnly = (options & 0x06) == 0x06;
  bits.fixedDrives = (options & 0x02) == 0;
  bits.networkDrives = (options & 0x06) != 0;
  return bits;
}

int ClusterClassOfSize(uint64_t bytesPerCluster) {
  int cls = 1;
  for (uint64_t limit = 1024; cls < 7 && bytesPerCluster > limit; limit *= 2) ++cls;
  return cls;
}

namespace {

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A decimal number at `p`; the position after it. Large numbers stay at the largest value.
uint64_t ReadDecimal(const char*& p) {
  uint64_t v = 0;
  for (; IsDigit(*p); ++p) {
    if (v < UINT64_C(1) << 40) v = v * 10 + static_cast<uint64_t>(*p - '0');
  }
  return v;
}

// The table after the drive-variable list, one line at a time.
class SpaceTable {
 public:
  SpaceTable(const SpaceTableContext& context, SpaceNeeds* needs) : context_(context), needs_(needs) {
    std::memset(classes_, 0, sizeof classes_);
  }

  void Read(const char* table) {
    const char* p = table;
    // The drive-variable list: names separated by blanks, up to a tab, 0x7F or the end.
    int winDrive = DriveOfValue(context_.variable(context_.context, "WIN").c_str());
    while (*p != '\0' && *p != '\t' && *p != '\x7f') {
      if (*p == ' ') {
        ++p;
        continue;
      }
      const char* start = p;
      while (*p != '\0' && *p != '\t' && *p != '\x7f' && *p != ' ') ++p;
      if (!IsAsciiLetter(*start)) continue;
      names_.emplace_back(start, p);
      int drive = DriveOfValue(context_.variable(context_.context, std::string(start, p)).c_str());
      drives_.push_back(drive >= 0 ? drive : winDrive);
    }
    if (*p == '\0') return;
    ++p;
    // The base items, then conditions and size lines, each line ended by LF.
    bool first = true;
    int skip = 0;
    while (*p != '\0') {
      const char* end = std::strchr(p, '\n');
      std::string line = end ? std::string(p, end) : std::string(p);
      p = end ? end + 1 : p + line.size();
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (first) {
        first = false;
        Items(line.c_str());
      } else if (IsSizeLine(line.c_str())) {
        if (skip > 0) --skip;
        else Items(line.c_str());
      } else {
        bool nested = line.c_str()[0] == '\t';
        if (nested && skip > 0) ++skip;
        else if (!Holds(line.c_str() + (nested ? 1 : 0)) && skip == 0) skip = 1;
      }
    }
  }

 private:
  // "INDEX SIZES INDEX SIZES ...", sizes "BYTES,KB1,...,KB7".
  void Items(const char* p) {
    for (;;) {
      while (*p == ' ') ++p;
      if (!IsDigit(*p)) return;
      uint64_t index = ReadDecimal(p);
      while (*p == ' ') ++p;
      uint64_t sizes[8] = {};
      for (int i = 0; i < 8; ++i) {
        sizes[i] = ReadDecimal(p);
        if (*p != ',') break;
        ++p;
      }
      while (*p == ',' || IsDigit(*p)) ++p;  // more numbers than the classes: passed over
      if (index >= drives_.size()) continue;
      needs_->installedBytes += sizes[0];
      int drive = drives_[index];
      if (drive < 0) continue;
      if (classes_[drive] == 0) {
        int cls = context_.clusterClass(context_.context, drive);
        classes_[drive] = cls >= 1 && cls <= 7 ? cls : 1;
      }
      needs_->needKb[drive] += sizes[classes_[drive]];
    }
  }

  // Both kinds of line begin with an index: a size list after it makes a size line.
  static bool IsSizeLine(const char* p) {
    if (!IsDigit(*p)) return false;
    while (IsDigit(*p)) ++p;
    while (*p == ' ') ++p;
    return IsDigit(*p);
  }

  // "INDEX LETTERS": the indexed drive variable's value holds any of the letters.
  bool Holds(const char* p) {
    if (!IsDigit(*p)) return false;
    uint64_t index = ReadDecimal(p);
    if (*p == ' ') ++p;
    if (*p == '\0' || index >= names_.size()) return false;
    std::string value = context_.variable(context_.context, names_[index]);
    return value.find_first_of(p) != std::string::npos;
  }

  const SpaceTableContext& context_;
  SpaceNeeds* needs_;
  std::vector<std::string> names_;  // the drive variables in index order
  std::vector<int> drives_;          // their drives; -1 = none
  int classes_[26];
};

}  // namespace

int DriveOfValue(const char* value) {
  if (!IsAsciiLetter(value[0]) || value[1] != ':') return -1;
  char letter = value[0] >= 'a' ? static_cast<char>(value[0] - 'a' + 'A') : value[0];
  return letter - 'A';
}

void FormatShortage(char* out, size_t capacity, const char* format, uint64_t missingKb, char driveLetter) {
  if (capacity == 0) return;
  std::string text;
  bool numberDone = false, letterDone = false;
  for (const char* p = format; *p != '\0'; ++p) {
    if (*p != '%') {
      text += *p;
      continue;
    }
    const char* q = p + 1;
    if (*q == '%') {
      text += '%';
      p = q;
      continue;
    }
    if (*q == 'l') ++q;
    if (!numberDone && (*q == 'd' || *q == 'i' || *q == 'u')) {
      text += std::to_string(missingKb);
      numberDone = true;
      p = q;
    } else if (!letterDone && *q == 'c' && q == p + 1) {
      text += driveLetter;
      letterDone = true;
      p = q;
    } else {
      text += '%';
    }
  }
  size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

SpaceNeeds ComputeSpaceNeeds(const char* table, const SpaceTableContext& context) {
  SpaceNeeds needs;
  SpaceTable(context, &needs).Read(table);
  return needs;
}

}  // namespace tarn
