/*
 * Implements the text rules of the choice controls: splitting item texts, building and reading
 * lettered values, and forming the texts of the drive list and directory browser. Walks over text
 * go through CharLength, so double-byte characters are stepped over whole, and only single-byte
 * ASCII letters are ever tested or changed. The functions hold no state between calls. Each takes
 * its inputs and returns a result, except BrowserStart, which writes through its two
 * out-parameters.
 */
#include "engine/ui/list_rules.h"

#include <cstdio>
#include <cstring>

#include "engine/script/text.h"

namespace tarn {
namespace {

bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool IsLower(char c) { return c >= 'a' && c <= 'z'; }

// Lower-cases the single-byte letters of `text`; double-byte characters stay as they are.
std::string Lowered(const std::string& text) {
  std::string out = text;
  for (size_t i = 0; i < out.size();) {
    size_t n = CharLength(out.c_str() + i);
    if (n == 1 && IsUpper(out[i])) out[i] = static_cast<char>(out[i] - 'A' + 'a');
    // A character length of 0 is stepped as one byte, so the walk always advances.
    i += n == 0 ? 1 : n;
  }
  return out;
}

bool HasLowerCase(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    size_t n = CharLength(text.c_str() + i);
    if (n == 1 && IsLower(text[i])) return true;
    i += n == 0 ? 1 : n;
  }
  return false;
}

// `text` cut to `length` bytes without splitting a double-byte character.
std::string CutTo(const std::string& text, size_t length) {
  // Text that fits is returned whole. Otherwise the loop stops before the first character that
  // would end past `length`, so a double-byte character straddling byte 255 is dropped entirely
  // and the result has 254 bytes.
  if (text.size() <= length) return text;
  size_t i = 0;
  while (i < text.size()) {
    size_t n = CharLength(text.c_str() + i);
    if (n == 0) n = 1;
    if (i + n > length) break;
    i += n;
  }
  return text.substr(0, i);
}

// path[1] is read only when path[0] is not the terminator. A lead byte in front is excluded, so
// its trail byte is never taken for the colon.
bool HasDrive(const char* path) { return path[0] != '\0' && !IsLeadByte(static_cast<unsigned char>(path[0])) && path[1] == ':'; }

}  // namespace

std::vector<std::string> SplitItems(const char* text) {
  std::vector<std::string> items;
  const char* p = text;
  for (;;) {
    // Only text closed by a carriage return becomes an item: "A\r\nB\r\n" gives "A" and "B", while
    // "A\rB" gives only "A". The line feed after a carriage return is consumed so it does not
    // start the next item.
    const char* cr = std::strchr(p, '\r');
    if (cr == nullptr) break;
    items.push_back(CutTo(std::string(p, cr), kListItemLength));
    p = cr + 1;
    if (*p == '\n') ++p;
  }
  return items;
}

std::string FirstLine(const char* text) {
  size_t n = std::strcspn(text, "\r\n");
  return std::string(text, n);
}

bool ValueSelects(const char* value, int index) {
  // The range check keeps index 26 from matching '[' and stops larger indexes from reaching the
  // lower-case letters.
  return index >= 0 && index < kLetteredItems && std::strchr(value, 'A' + index) != nullptr;
}

bool ValueDisables(const char* value, int index) {
  return index >= 0 && index < kLetteredItems && std::strchr(value, 'a' + index) != nullptr;
}

std::string CheckGroupValue(const char* old, bool keepLower, const std::vector<bool>& ticked) {
  std::string value;
  if (keepLower) {
    for (const char* p = old; *p != '\0'; ++p) {
      if (IsLower(*p)) value += *p;
    }
  }
  // Capitals follow the kept lower-case letters in item order: old "bA", keepLower, ticked {true,
  // false, true} gives "bAC".
  for (size_t k = 0; k < ticked.size() && k < static_cast<size_t>(kLetteredItems); ++k) {
    if (ticked[k]) value += static_cast<char>('A' + k);
  }
  return value;
}

std::string RadioGroupValue(const char* old, bool keepLower, int chosen) {
  std::string value;
  if (keepLower) {
    for (const char* p = old; *p != '\0'; ++p) {
      if (IsLower(*p)) value += *p;
    }
  } else if (chosen < 0 || chosen >= kLetteredItems) {
    return old;
  }
  if (chosen >= 0 && chosen < kLetteredItems) value += static_cast<char>('A' + chosen);
  return value;
}

std::string ListValue(bool indexPrefix, int current, bool letters, const std::vector<std::string>& items,
                      const std::vector<bool>& set) {
  std::string value;
  if (indexPrefix) {
    char prefix[16];
    // current 4 writes "05". The first item follows the prefix with no blank, so letters with
    // items 0 and 2 set give "05A C".
    std::snprintf(prefix, sizeof prefix, "%02d", current < 0 ? 0 : current + 1);
    value = prefix;
  }
  bool first = true;
  for (size_t i = 0; i < items.size() && i < set.size(); ++i) {
    if (!set[i]) continue;
    if (letters && i >= static_cast<size_t>(kLetteredItems)) continue;
    if (!first) value += ' ';
    first = false;
    if (letters) value += static_cast<char>('A' + i);
    else value += items[i];
  }
  return value;
}

int IndexPrefixItem(const char* value) {
  if (!(value[0] >= '0' && value[0] <= '9')) return -1;
  long n = 0;
  // Only the leading digits are read, and accumulation stops once the number reaches 100000. For
  // example, "05A C" gives 5 and so item 4, and "00" gives item 0.
  for (const char* p = value; *p >= '0' && *p <= '9' && n < 100000; ++p) n = n * 10 + (*p - '0');
  return n > 0 ? static_cast<int>(n - 1) : 0;
}

char DriveEntryLetter(const char* entry) {
  // Only "[-" followed by a letter is checked; the closing "-]" is not looked at.
  if (entry[0] != '[' || entry[1] != '-') return 0;
  char c = entry[2];
  if (IsUpper(c)) c = static_cast<char>(c - 'A' + 'a');
  return IsLower(c) ? c : 0;
}

std::string DriveLabelText(const char* label) {
  std::string text = label;
  // The dot goes only when it is the first dot and sits at byte 8. "AB.C" keeps its dot.
  if (text.size() > 8 && text[8] == '.' && std::strchr(label, '.') == label + 8) text.erase(8, 1);
  return Lowered(text);
}

std::string DriveItemText(char letter, const std::string& extra) {
  std::string text(1, letter);
  text += ":  ";
  return text + extra;
}

std::string FolderDisplayName(const char* name) {
  std::string text = name;
  return HasLowerCase(text) ? text : Lowered(text);
}

std::vector<std::string> PathLevels(const char* current) {
  std::vector<std::string> levels;
  std::string path = current;
  size_t rootEnd = 0;
  // For "\\srv\share\dir", `server` is the backslash after "srv" and `share` the one after
  // "share", so the root becomes "\\srv\share\". A path without that second backslash is all root.
  if (path.compare(0, 2, "\\\\") == 0) {
    const char* server = FindChar(current + 2, '\\');
    const char* share = server ? FindChar(server + 1, '\\') : nullptr;
    rootEnd = share ? static_cast<size_t>(share - current) : path.size();
  } else if (HasDrive(current)) {
    rootEnd = 2;
  }
  // A path with neither a network root nor a drive gets rootEnd 0, so its root level is a lone
  // backslash.
  std::string root = path.substr(0, rootEnd) + "\\";
  levels.push_back(FolderDisplayName(root.c_str()));
  size_t pos = rootEnd;
  // Runs of backslashes are skipped, so empty names never become levels.
  while (pos < path.size()) {
    if (path[pos] == '\\') {
      ++pos;
      continue;
    }
    const char* next = FindChar(current + pos, '\\');
    size_t end = next ? static_cast<size_t>(next - current) : path.size();
    levels.push_back(FolderDisplayName(path.substr(pos, end - pos).c_str()));
    pos = end;
  }
  return levels;
}

std::string JoinLevels(const std::vector<std::string>& items, size_t upTo) {
  std::string path;
  for (size_t i = 0; i <= upTo && i < items.size(); ++i) {
    path += items[i];
    const char* last = LastChar(path.c_str());
    // Separators go between items only, never after the item at `upTo`. LastChar is used so a
    // double-byte character's trail byte is not taken for a backslash. {"c:\", "apps", "tool"} up
    // to 2 gives "c:\apps\tool".
    if (i < upTo && (last == nullptr || *last != '\\' || CharLength(last) != 1)) path += '\\';
  }
  return path;
}

void BrowserStart(const char* path, bool keepLast, char* drive, std::string* directory) {
  *drive = HasDrive(path) ? path[0] : 0;
  std::string rest = *drive ? path + 2 : path;
  directory->clear();
  if (rest.empty()) return;
  // "C:\Apps\Tool" without keepLast gives drive 'C' and directory "\Apps\". A rest that does not
  // start with a backslash leaves the directory empty.
  if (!keepLast) {
    const char* slash = FindLastChar(rest.c_str(), '\\');
    rest = slash == nullptr ? std::string() : rest.substr(0, static_cast<size_t>(slash - rest.c_str()) + 1);
  }
  if (!rest.empty() && rest[0] == '\\') *directory = rest;
}

std::string BrowserEditText(const char* current, const char* defaultPath, bool keepLast) {
  std::string text = current;
  // A root is a drive path of at most three bytes, such as "C:" or "C:\".
  bool root = text.size() <= 3 && HasDrive(current);
  if ((keepLast && !root) || defaultPath[0] == '\0') return text;
  std::string tail;
  if (root) {
    const char* p = HasDrive(defaultPath) ? defaultPath + 2 : defaultPath;
    if (*p == '\\') ++p;
    tail = p;
  } else {
    const char* slash = FindLastChar(defaultPath, '\\');
    const char* colon = FindLastChar(defaultPath, ':');
    // The tail starts after whichever comes later, the last backslash or the last colon. With
    // current "C:\Work" and default "D:\x\app", the result is "C:\Work\app". For the root "C:\",
    // the result is "C:\x\app".
    const char* after = slash != nullptr && (colon == nullptr || slash > colon) ? slash + 1
                        : colon != nullptr                                     ? colon + 1
                                                                               : defaultPath;
    tail = after;
  }
  const char* last = LastChar(text.c_str());
  if (last == nullptr || *last != '\\' || CharLength(last) != 1) text += '\\';
  return text + tail;
}

}  // namespace tarn
