/*
 * Parses the bytes of an installation log into an InstallLog made of runs and their records.
 * SplitLines cuts the bytes at CR LF and remembers whether each piece was ended. Reader then walks
 * those lines with one cursor, sending header lines to StartRun and all other lines to ReadRecord.
 * Records that span several lines pull their follow-on lines through Take and Peek. A cut last
 * line that could belong to the record just read marks the log damaged, and reading stops at the
 * first damage. Marker lines only set flags, which Add hands to the next record and then clears.
 */
#include "uninstaller/log_reader.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace tarn {
namespace {

// The header may begin anywhere in a line; any text before it on that line is the previous run's
// failure reason.
constexpr char kHeaderStart[] = "***  Installation Started ";
constexpr char kHeaderEnd[] = "  ***";
// Used both as a record line of its own and as the tail that follows a failed run's reason on the
// same line.
constexpr char kAdminLine[] = "User Rights: Admin";

// Every keyword that begins a record line. A line that begins with one of them after a
// single space is a disabled record.
const char* const kKeywords[] = {
    "Made Dir: ",  "File Copy: ",   "File Overwrite: ",  "In Use: ",    "Backup Copy: ", "Date/Time: ",
    "Version: ",   "Shared DLL counter ignored:", "Self-Register: ", "Could not Self-Register: ", "INI New: ",
    "INI File: ",  "INI Sect: ",    "INI Item: ",        "INI Val: ",   "INI Old: ",     "RegDB ",
    "Icon Name: ", "Icon Cmd: ",    "Icon Group: ",      "File Edit: ", "Add Device: ",  "DirectX: ",
    "User Rights: "};

// The text never holds the CR LF. Only the final piece can be unended, and only when the bytes do
// not end in CR LF.
struct Line {
  std::string text;
  bool ended = false;  // followed by CR LF
  int number = 0;
};

// Worked example: "a\r\nb" gives {"a", ended, 1} and {"b", unended, 2}. "a\r\n" gives one line,
// and empty bytes give none. A lone LF stays inside a line's text.
std::vector<Line> SplitLines(const std::string& bytes) {
  std::vector<Line> lines;
  size_t start = 0;
  int number = 1;
  while (start < bytes.size()) {
    size_t end = bytes.find("\r\n", start);
    Line line;
    line.number = number++;
    if (end == std::string::npos) {
      line.text = bytes.substr(start);
      lines.push_back(line);
      break;
    }
    line.text = bytes.substr(start, end - start);
    line.ended = true;
    lines.push_back(line);
    start = end + 2;
  }
  return lines;
}

bool StartsWith(const std::string& text, const char* prefix) { return text.compare(0, std::strlen(prefix), prefix) == 0; }

bool EndsWith(const std::string& text, const char* suffix) {
  size_t n = std::strlen(suffix);
  return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

// A keyword must start at column 0; a line with a leading blank is not counted as a record line
// here.
bool IsRecordLine(const std::string& text) {
  for (const char* k : kKeywords) {
    if (StartsWith(text, k)) return true;
  }
  return false;
}

std::string After(const std::string& text, const char* prefix) { return text.substr(std::strlen(prefix)); }

// Reads "digits" at *pos into *value; false when there are none.
bool ReadNumber(const std::string& s, size_t* pos, int base, uint32_t* value) {
  // Each digit is checked against 32 bits at once, so the 64-bit sum never overflows. Base 16
  // takes only lowercase a–f: "1f|" reads 31 and stops at the bar.
  size_t start = *pos;
  uint64_t v = 0;
  while (*pos < s.size()) {
    char c = s[*pos];
    int digit = c >= '0' && c <= '9' ? c - '0' : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) break;
    v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    if (v > 0xFFFFFFFFu) return false;
    ++*pos;
  }
  *value = static_cast<uint32_t>(v);
  // Succeeds only if at least one digit was consumed; *value is then 0 for an empty run.
  return *pos > start;
}

// Advances only on a match, so a failed Expect leaves pos where it was.
bool Expect(const std::string& s, size_t* pos, const char* text) {
  if (s.compare(*pos, std::strlen(text), text) != 0) return false;
  *pos += std::strlen(text);
  return true;
}

// Reads "a<sep>b<sep>c" of small numbers.
bool ReadTriple(const std::string& s, size_t* pos, char sep, int* a, int* b, int* c) {
  // For example, "12-31-1999" with '-' gives 12, 31 and 1999. The separator is consumed before it
  // is compared, so pos means nothing after a failure and callers give up.
  uint32_t x, y, z;
  if (!ReadNumber(s, pos, 10, &x) || *pos >= s.size() || s[(*pos)++] != sep || !ReadNumber(s, pos, 10, &y) ||
      *pos >= s.size() || s[(*pos)++] != sep || !ReadNumber(s, pos, 10, &z)) {
    return false;
  }
  *a = static_cast<int>(x);
  *b = static_cast<int>(y);
  *c = static_cast<int>(z);
  return true;
}

// The details after a file record's path. The raw text is kept whatever its shape; the
// parts are filled as far as they read.
LoggedFileDetails ParseDetails(const std::string& text) {
  LoggedFileDetails d;
  d.present = true;
  d.text = text;
  size_t pos = 0;
  // This form carries no date or time, so dateKnown stays false and the version and size checks go
  // on from pos 6.
  if (Expect(text, &pos, " | | |")) {
    // The described file could not be opened.
  } else {
    pos = 0;
    if (!Expect(text, &pos, " | ") || !ReadTriple(text, &pos, '-', &d.month, &d.day, &d.year) ||
        !Expect(text, &pos, " | ") || !ReadTriple(text, &pos, ':', &d.hour, &d.minute, &d.second) ||
        !Expect(text, &pos, " |")) {
      return d;
    }
    d.dateKnown = true;
  }
  // A version is present only when a blank follows the closing bar and the next character is not
  // another bar. Each of its four parts must fit in 16 bits.
  if (pos < text.size() && text[pos] == ' ' && pos + 1 < text.size() && text[pos + 1] != '|') {
    ++pos;
    uint32_t part[4];
    for (int i = 0; i < 4; ++i) {
      if (!ReadNumber(text, &pos, 10, &part[i]) || part[i] > 0xFFFF) return d;
      if (i < 3 && !Expect(text, &pos, ".")) return d;
    }
    d.versionKnown = true;
    d.versionMS = part[0] << 16 | part[1];
    d.versionLS = part[2] << 16 | part[3];
  }
  // The hex checksum must end the text exactly; anything after it leaves sizeKnown false.
  if (Expect(text, &pos, " | ") && ReadNumber(text, &pos, 10, &d.size) && Expect(text, &pos, " | ") &&
      ReadNumber(text, &pos, 16, &d.checksum) && pos == text.size()) {
    d.sizeKnown = true;
  }
  return d;
}

// "File Copy: PATH DETAILS": the path ends where the details begin.
void SplitFileLine(const std::string& rest, LogRecord* r) {
  // The first " | " ends the path. The details keep that leading " | ", which ParseDetails
  // expects.
  size_t bar = rest.find(" | ");
  if (bar == std::string::npos) {
    r->path = rest;
    return;
  }
  r->path = rest.substr(0, bar);
  r->details = ParseDetails(rest.substr(bar));
}

class Reader {
 public:
  explicit Reader(const std::string& bytes) : lines_(SplitLines(bytes)) {}

  // On damage, the log returned still holds every run and record read before it.
  InstallLog Read() {
    while (at_ < lines_.size() && !log_.damaged) ReadLine();
    return log_;
  }

 private:
  void Damage(int line, const std::string& problem) {
    log_.damaged = true;
    log_.damagedLine = line;
    log_.problem = problem;
  }

  // Precondition: at least one run exists. ReadLine damages the log before any record when no
  // header has been seen.
  LogRun& Run() { return log_.runs.back(); }

  // Free text and not-copied notes keep the pending marks. Any other record clears them even if it
  // does not use them, so an INI New line followed by a Made Dir loses its mark.
  void Add(LogRecord r) {
    // A pending mark belongs to the very next record only.
    bool file = r.kind == LogRecordKind::kFileCopy || r.kind == LogRecordKind::kFileOverwrite;
    if (file) {
      r.counterIgnored = counterIgnored_;
      r.notCopied = notCopied_;
    }
    if (r.kind == LogRecordKind::kIni) r.iniCreated = iniNew_;
    if (r.kind == LogRecordKind::kProgramItem) r.group = group_;
    // A program group stays current for the program items that follow, until the next group or the
    // next run.
    if (r.kind == LogRecordKind::kProgramGroup) group_ = r.path;
    if (r.kind != LogRecordKind::kText && r.kind != LogRecordKind::kNotCopiedNote) {
      counterIgnored_ = false;
      notCopied_ = false;
      iniNew_ = false;
    }
    Run().records.push_back(std::move(r));
  }

  // The next line, which must begin with `prefix` and be complete; else the log is damaged.
  bool Take(const char* prefix, std::string* value) {
    // A missing or unended next line counts as a cut record. Past the end, the last line's number
    // is reported.
    if (at_ >= lines_.size() || !lines_[at_].ended) {
      Damage(at_ < lines_.size() ? lines_[at_].number : LastLineNumber(), "the log ends inside a record");
      return false;
    }
    if (!StartsWith(lines_[at_].text, prefix)) {
      Damage(lines_[at_].number, std::string("expected \"") + prefix + "\"");
      return false;
    }
    *value = After(lines_[at_].text, prefix);
    ++at_;
    return true;
  }

  // Sees only ended lines, so a cut optional line is never taken here and CutInside judges it
  // instead.
  bool Peek(const char* prefix) const {
    return at_ < lines_.size() && lines_[at_].ended && StartsWith(lines_[at_].text, prefix);
  }

  // True when the log ends in a cut line that could have been one more line of the record
  // just read: then that record may be incomplete (a registry record without its name
  // would name another value) and is not trusted.
  bool CutInside(std::initializer_list<const char*> prefixes) {
    // The cut text matches when it starts with a prefix or is itself the start of one; "INI O"
    // matches "INI Old: ".
    if (at_ >= lines_.size() || lines_[at_].ended) return false;
    const std::string& t = lines_[at_].text;
    for (const char* p : prefixes) {
      size_t n = std::strlen(p);
      if (t.compare(0, n, p) == 0 || (t.size() < n && std::string(p, t.size()) == t)) {
        Damage(lines_[at_].number, "the log ends inside a record");
        return true;
      }
    }
    return false;
  }

  int LastLineNumber() const { return lines_.empty() ? 1 : lines_.back().number; }

  // For example, "Disk full***  Installation Started X  ***" gives the previous run the failure
  // reason "Disk full", and the new run the date "X".
  void StartRun(const Line& line, size_t headerAt) {
    if (headerAt > 0) {
      if (log_.runs.empty()) {
        Damage(line.number, "text before the first installation header");
        return;
      }
      Run().failed = true;
      Run().failureReason = line.text.substr(0, headerAt);
    }
    std::string header = line.text.substr(headerAt + std::strlen(kHeaderStart));
    if (!line.ended || !EndsWith(header, kHeaderEnd)) {
      Damage(line.number, "a damaged installation header");
      return;
    }
    LogRun run;
    run.line = line.number;
    run.date = header.substr(0, header.size() - std::strlen(kHeaderEnd));
    log_.runs.push_back(run);
    // Marks and the program group never carry over from one run into the next.
    counterIgnored_ = notCopied_ = iniNew_ = false;
    group_.clear();
    ++at_;
    struct Field {
      const char* prefix;
      std::string LogRun::*member;
    };
    // These optional lines are read only in this order. A field out of order falls through to
    // ReadRecord as a text record.
    static const Field fields[] = {{"Title: ", &LogRun::title},
                                   {"Source: ", &LogRun::source},
                                   {"Uninstall MIF: ", &LogRun::uninstallName},
                                   {"Manufacturer: ", &LogRun::manufacturer},
                                   {"Product: ", &LogRun::product},
                                   {"Version Number: ", &LogRun::version},
                                   {"Serial Number: ", &LogRun::serial},
                                   {"Per-User ID: ", &LogRun::perUserId}};
    for (const Field& f : fields) {
      if (Peek(f.prefix)) Run().*f.member = After(lines_[at_++].text, f.prefix);
    }
    if (Peek("System Restore: Enabled")) {
      Run().systemRestore = true;
      ++at_;
    }
  }

  // The last line of the log without a line end: the reason a run failed, unless it
  // begins like a record, which then was cut.
  void ReadUnendedLine(const Line& line) {
    // For example, a cut "File Co" is not a record line and becomes a failure reason, while "File
    // Copy: x" is damage.
    if (IsRecordLine(line.text)) {
      Damage(line.number, "the log ends inside a record");
      return;
    }
    Run().failed = true;
    Run().failureReason = line.text;
    ++at_;
  }

  // The header test comes first, so a header ends a run's records even in the middle of a line.
  void ReadLine() {
    const Line& line = lines_[at_];
    size_t header = line.text.find(kHeaderStart);
    if (header != std::string::npos) {
      StartRun(line, header);
      return;
    }
    if (log_.runs.empty()) {
      Damage(line.number, "not an installation log: it does not begin with an installation header");
      return;
    }
    if (!line.ended) {
      ReadUnendedLine(line);
      return;
    }
    // A failed run's reason has no line end of its own: the closing administrator line
    // follows it on the same line.
    if (EndsWith(line.text, kAdminLine) && line.text.size() > std::strlen(kAdminLine)) {
      Run().failed = true;
      Run().failureReason = line.text.substr(0, line.text.size() - std::strlen(kAdminLine));
    }
    ReadRecord(line);
  }

  // The cursor moves past this line before parsing, so Take and Peek see the lines that follow.
  // Any line starting with a blank is stored as disabled, whatever follows the blank.
  void ReadRecord(const Line& line) {
    const std::string& t = line.text;
    LogRecord r;
    r.line = line.number;
    r.text = t;
    ++at_;
    if (!t.empty() && t[0] == ' ') {
      r.kind = LogRecordKind::kDisabled;
      Add(r);
      return;
    }
    if (StartsWith(t, "Made Dir: ")) {
      r.kind = LogRecordKind::kMadeDir;
      r.path = After(t, "Made Dir: ");
    } else if (StartsWith(t, "File Copy: ") || StartsWith(t, "File Overwrite: ")) {
      bool copy = StartsWith(t, "File Copy: ");
      r.kind = copy ? LogRecordKind::kFileCopy : LogRecordKind::kFileOverwrite;
      SplitFileLine(After(t, copy ? "File Copy: " : "File Overwrite: "), &r);
      // Returning here drops the file record; CutInside has already damaged the log.
      if (CutInside({"Backup Copy: "})) return;
    } else if (StartsWith(t, "In Use: ") && EndsWith(t, " Not Copied")) {
      r.kind = LogRecordKind::kInUseNotCopied;
      // 8 and 11 are the lengths of "In Use: " and " Not Copied".
      r.path = t.substr(8, t.size() - 8 - 11);
    } else if (StartsWith(t, "Backup Copy: ")) {
      // A backup line attaches to the file record just before it, if that record has none yet;
      // otherwise it is a record of its own.
      std::vector<LogRecord>& records = Run().records;
      if (!records.empty() && records.back().backup.empty() &&
          (records.back().kind == LogRecordKind::kFileOverwrite || records.back().kind == LogRecordKind::kFileCopy)) {
        records.back().backup = After(t, "Backup Copy: ");
        return;
      }
      r.kind = LogRecordKind::kBackupCopy;
      r.path = After(t, "Backup Copy: ");
    } else if (t == "Date/Time: Following file not copied." || t == "Version: Following file not copied.") {
      // The note is kept as a record, and the mark goes to the next file record.
      r.kind = LogRecordKind::kNotCopiedNote;
      Add(r);
      notCopied_ = true;
      return;
    } else if (t == "Shared DLL counter ignored:") {
      // This marker is not stored itself; only the next file record carries it.
      counterIgnored_ = true;
      return;
    } else if (StartsWith(t, "Self-Register: ")) {
      r.kind = LogRecordKind::kSelfRegister;
      r.path = After(t, "Self-Register: ");
    } else if (StartsWith(t, "Could not Self-Register: ")) {
      r.kind = LogRecordKind::kSelfRegisterFailed;
      r.path = After(t, "Could not Self-Register: ");
    } else if (t == "INI New: Created INI") {
      iniNew_ = true;
      return;
    } else if (StartsWith(t, "INI File: ")) {
      r.kind = LogRecordKind::kIni;
      r.iniFile = After(t, "INI File: ");
      // An INI record spans File, Sect, Item and Val lines in this order. Any missing line damages
      // the log, and the record is dropped.
      if (!Take("INI Sect: ", &r.section) || !Take("INI Item: ", &r.item) || !Take("INI Val: ", &r.value)) return;
      if (Peek("INI Old: ")) {
        r.hasOld = true;
        Take("INI Old: ", &r.old);
      }
      if (CutInside({"INI Old: "})) return;
    } else if (StartsWith(t, "RegDB Key: ")) {
      if (!ReadRegistry(t, &r)) return;
    } else if (StartsWith(t, "Icon Name: ")) {
      r.kind = LogRecordKind::kProgramItem;
      r.itemName = After(t, "Icon Name: ");
      if (!Take("Icon Cmd: ", &r.command)) return;
    } else if (StartsWith(t, "Icon Group: ")) {
      r.kind = LogRecordKind::kProgramGroup;
      r.path = After(t, "Icon Group: ");
    } else if (StartsWith(t, "File Edit: ")) {
      r.kind = LogRecordKind::kFileEdit;
      r.path = After(t, "File Edit: ");
      if (!Take("Backup Copy: ", &r.backup)) return;
    } else if (StartsWith(t, "Add Device: ")) {
      r.kind = LogRecordKind::kAddDevice;
      r.path = After(t, "Add Device: ");
    } else if (StartsWith(t, "DirectX: ")) {
      r.kind = LogRecordKind::kDirectX;
    } else if (t == kAdminLine || EndsWith(t, kAdminLine)) {
      r.kind = LogRecordKind::kUserRights;
    } else if (StartsWith(t, "RegDB ") || StartsWith(t, "INI ") || StartsWith(t, "Icon Cmd: ")) {
      Damage(line.number, "a record line out of its record");
      return;
    } else {
      r.kind = LogRecordKind::kText;
    }
    Add(r);
  }

  // "RegDB Key:", one or more values (a value that is not a multi-string may run over
  // several lines), then the optional name, type and root lines, then the old lines.
  bool ReadRegistry(const std::string& first, LogRecord* r) {
    // For example, "RegDB Val: a" followed by the plain line "b" gives the single value "a\r\nb".
    // A further "RegDB Val: " line starts a second value.
    r->kind = LogRecordKind::kRegistry;
    r->key = After(first, "RegDB Key: ");
    std::string value;
    if (!Take("RegDB Val: ", &value)) return false;
    r->values.push_back(value);
    for (;;) {
      if (Peek("RegDB Val: ")) {
        Take("RegDB Val: ", &value);
        r->values.push_back(value);
      } else if (at_ < lines_.size() && lines_[at_].ended && !IsRecordLine(lines_[at_].text) &&
                 lines_[at_].text.find(kHeaderStart) == std::string::npos &&
                 !(lines_[at_].text.size() > 1 && lines_[at_].text[0] == ' ' && IsRecordLine(lines_[at_].text.substr(1)))) {
        r->values.back() += "\r\n" + lines_[at_++].text;
      } else {
        break;
      }
    }
    // A value runs on until the next line with a keyword; a cut line here may be a cut
    // line of the value itself.
    bool bare = !Peek("RegDB Name: ") && !Peek("RegDB Type: ") && !Peek("RegDB Root: ") && !Peek("RegDB Old: ");
    // With no name, type, root or old line after it, a cut line may be the rest of a value, so the
    // record is not trusted.
    if (bare && at_ < lines_.size() && !lines_[at_].ended && lines_[at_].text.find(kHeaderStart) == std::string::npos) {
      Damage(lines_[at_].number, "the log ends inside a record");
      return false;
    }
    if (Peek("RegDB Name: ")) Take("RegDB Name: ", &r->name);
    if (Peek("RegDB Type: ")) {
      std::string type;
      Take("RegDB Type: ", &type);
      // The type is kept as its digit character, '0' to '4'.
      if (type.size() != 1 || type[0] < '0' || type[0] > '4') {
        Damage(lines_[at_ - 1].number, "an unknown registry type");
        return false;
      }
      r->type = type[0];
    }
    if (Peek("RegDB Root: ")) {
      std::string root;
      Take("RegDB Root: ", &root);
      size_t pos = 0;
      uint32_t number = 0;
      // The root must be all digits from 0 to 31, with nothing after them.
      if (!ReadNumber(root, &pos, 10, &number) || pos != root.size() || number > 31) {
        Damage(lines_[at_ - 1].number, "an unknown registry root");
        return false;
      }
      r->root = static_cast<int>(number);
    }
    while (Peek("RegDB Old: ")) {
      std::string old;
      Take("RegDB Old: ", &old);
      r->oldLines.push_back(old);
    }
    return !CutInside({"RegDB Val: ", "RegDB Name: ", "RegDB Type: ", "RegDB Root: ", "RegDB Old: "});
  }

  // Cursor into lines_; every Take, Peek and CutInside works at this position.
  std::vector<Line> lines_;
  size_t at_ = 0;
  InstallLog log_;
  // Pending marks and the current program group, which Add applies to later records.
  bool counterIgnored_ = false;
  bool notCopied_ = false;
  bool iniNew_ = false;
  std::string group_;
};

}  // namespace

// The reader is used once per call, so no state carries over between logs.
InstallLog ReadInstallLog(const std::string& bytes) { return Reader(bytes).Read(); }

// Joins the old lines with CR LF, in the same way value lines were joined; no old lines give "".
std::string OldValueText(const LogRecord& r) {
  std::string text;
  for (size_t i = 0; i < r.oldLines.size(); ++i) {
    if (i > 0) text += "\r\n";
    text += r.oldLines[i];
  }
  return text;
}

}  // namespace tarn
