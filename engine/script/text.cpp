/*
 * Provides text handling that respects double-byte characters: scanning, bounded copying, one-slot
 * formatting and case-insensitive comparison. Two file-level hooks hold the lead-byte test and the
 * platform comparison; the setters install them and every later call reads them. Each scan steps
 * with CharLength, so the predicate installed before any text is handled decides how every later
 * scan splits characters. CopyText underlies AppendText and both formatters, so none of them
 * writes more than capacity - 1 bytes plus the terminator.
 */
#include "engine/script/text.h"

#include <cstdio>
#include <cstring>

namespace tarn {
namespace {
// Null means no byte is a lead byte, so every character is one byte long.
LeadBytePredicate g_leadByte = nullptr;
NoCaseComparison g_noCaseComparison = nullptr;

// Only ASCII upper case folds: 'A' (65) becomes 'a' (97), and every other byte comes back
// unchanged.
unsigned char Fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; }
}  // namespace

void SetLeadBytePredicate(LeadBytePredicate predicate) { g_leadByte = predicate; }

void SetNoCaseComparison(NoCaseComparison comparison) { g_noCaseComparison = comparison; }

bool IsLeadByte(unsigned char c) { return g_leadByte != nullptr && g_leadByte(c); }

size_t CharLength(const char* p) {
  // A lead byte just before the terminator counts as one byte, so stepping can never jump over the
  // zero.
  if (IsLeadByte(static_cast<unsigned char>(p[0])) && p[1] != '\0') return 2;
  return 1;
}

const char* FindChar(const char* text, char c) {
  for (const char* p = text; *p != '\0'; p += CharLength(p)) {
    if (*p == c) return p;
  }
  return nullptr;
}

const char* FindLastChar(const char* text, char c) {
  const char* found = nullptr;
  // Every match overwrites the previous one, so the last whole-character match wins; a trail byte
  // equal to c is never matched because each step covers a whole character.
  for (const char* p = text; *p != '\0'; p += CharLength(p)) {
    if (*p == c) found = p;
  }
  return found;
}

const char* LastChar(const char* text) {
  const char* last = nullptr;
  for (const char* p = text; *p != '\0'; p += CharLength(p)) last = p;
  return last;
}

// Example: "C:\dir\setup.exe" gives "setup.exe". A backslash that is the trail byte of a
// double-byte character is not taken as a separator.
const char* FilePart(const char* text) {
  const char* slash = FindLastChar(text, '\\');
  return slash ? slash + 1 : text;
}

void CutTrailing(char* text, const char* set) {
  for (;;) {
    char* last = const_cast<char*>(LastChar(text));
    if (last == nullptr || last[1] != '\0' || std::strchr(set, *last) == nullptr) return;
    *last = '\0';
  }
}

size_t CopyText(char* dst, size_t capacity, const char* src) {
  if (capacity == 0) return 0;
  size_t n = 0;
  while (src[n] != '\0') {
    size_t len = CharLength(src + n);
    // Example: capacity 4 and src "abcdef" stop at n = 3, giving "abc". A double-byte character
    // that does not fit whole is left out entirely.
    if (n + len > capacity - 1) break;
    n += len;
  }
  // memmove, so dst and src may overlap.
  std::memmove(dst, src, n);
  dst[n] = '\0';
  return n;
}

size_t AppendText(char* dst, size_t capacity, const char* src) {
  size_t used = std::strlen(dst);
  // When dst already fills the capacity, nothing is appended and its length is returned.
  if (used >= capacity) return used;
  return used + CopyText(dst + used, capacity - used, src);
}

size_t FormatOneText(char* dst, size_t capacity, const char* format, const char* arg) {
  if (capacity == 0) return 0;
  dst[0] = '\0';
  const char* slot = std::strstr(format, "%s");
  if (slot == nullptr) return CopyText(dst, capacity, format);
  size_t before = static_cast<size_t>(slot - format);
  // Example: capacity 8 and the slot at byte 12 copy 7 bytes of prefix; the appends that follow
  // find the buffer full and add nothing.
  if (before > capacity - 1) before = capacity - 1;
  std::memcpy(dst, format, before);
  dst[before] = '\0';
  AppendText(dst, capacity, arg);
  // Only the first "%s" is replaced; any later "%s" stays as text.
  return AppendText(dst, capacity, slot + 2);
}

size_t FormatOneNumber(char* dst, size_t capacity, const char* format, long number) {
  if (capacity == 0) return 0;
  dst[0] = '\0';
  for (const char* p = std::strchr(format, '%'); p != nullptr; p = std::strchr(p + 1, '%')) {
    // Accepts %d, %i, %u and their l forms; other sequences, such as "%s" or "%%", are skipped and
    // kept as text. Example: "Needs %lu k" with 120 gives "Needs 120 k".
    const char* letter = p[1] == 'l' ? p + 2 : p + 1;
    if (*letter != 'd' && *letter != 'i' && *letter != 'u') continue;
    size_t before = static_cast<size_t>(p - format);
    if (before > capacity - 1) before = capacity - 1;
    std::memcpy(dst, format, before);
    dst[before] = '\0';
    char digits[24];
    std::snprintf(digits, sizeof digits, "%ld", number);
    AppendText(dst, capacity, digits);
    return AppendText(dst, capacity, letter + 1);
  }
  // The format has no number slot, so it is copied as it is.
  return CopyText(dst, capacity, format);
}

namespace {
// Printable ASCII only: every such character has its own weight, and its case is its
// letter's, in every code page.
bool PlainAscii(const char* text, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (static_cast<unsigned char>(text[i]) < 0x20 || static_cast<unsigned char>(text[i]) > 0x7E) return false;
  }
  return true;
}
}  // namespace

bool EqualNoCase(const char* a, const char* b, size_t n) {
  // la and lb are the text lengths capped at n.
  size_t la = 0, lb = 0;
  while (la < n && a[la] != '\0') ++la;
  while (lb < n && b[lb] != '\0') ++lb;
  if (la != lb) return false;  // the system's comparison too never finds such texts equal
  // The system's comparison knows the code page's letters; plain ASCII texts, such as
  // almost every variable name, compare the same way here, without a call per name.
  if (g_noCaseComparison != nullptr && !(PlainAscii(a, la) && PlainAscii(b, lb))) {
    return g_noCaseComparison(a, la, b, lb);
  }
  // The built-in rule, reached when no comparison is installed or both texts are printable ASCII.
  for (size_t i = 0; i < la; ++i) {
    unsigned char ca = static_cast<unsigned char>(a[i]);
    unsigned char cb = static_cast<unsigned char>(b[i]);
    // The i + 1 < la check means a lead byte that is the last byte within the length is compared
    // as a single folded byte.
    if (IsLeadByte(ca) && i + 1 < la) {
      // A double-byte character compares as it is, both of its bytes.
      if (ca != cb || a[i + 1] != b[i + 1]) return false;
      ++i;
      continue;
    }
    if (Fold(ca) != Fold(cb)) return false;
  }
  return true;
}

bool EqualNoCase(const char* a, const char* b) {
  size_t la = std::strlen(a);
  size_t lb = std::strlen(b);
  // Passing the longer length makes both capped lengths the full lengths, so texts of different
  // lengths never compare equal. Example: "Path" and "PATH" give n = 4 and compare equal.
  return EqualNoCase(a, b, la > lb ? la : lb);
}

}  // namespace tarn
