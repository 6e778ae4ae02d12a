/*
 * Windows-free text and number rules for the dialogs; each function works only on its arguments.
 * Callers supply what depends on the screen or the variables as callbacks: a fits test for
 * ShortenPath and a value lookup for SizeExpressionTotal. NthSizeExpression finds where an
 * expression starts, and SizeExpressionTotal reports where reading stopped. BackStack keeps its
 * rows in a fixed array.
 */
#include "engine/ui/dialog_rules.h"

#include <cctype>
#include <cstring>
#include <vector>

#include "engine/script/text.h"

namespace tarn {

std::string NormaliseDirectory(const char* value, char currentDrive, size_t capacity) {
  while (*value == ' ') ++value;
  std::string path = value;
  while (!path.empty() && (path.back() == ' ' || path.back() == '\\')) {
    // A trailing backslash that is the second byte of a double-byte character stays.
    const char* last = LastChar(path.c_str());
    // LastChar gives the start of the final character; when that is not the final byte, the byte
    // belongs to a double-byte character and trimming stops.
    if (last == nullptr || static_cast<size_t>(last - path.c_str()) != path.size() - 1) break;
    path.pop_back();
  }
  if (path.compare(0, 2, "\\\\") != 0) {
    const char* p = path.c_str();
    const char* colon = FindChar(p, ':');
    const char* slash = FindChar(p, '\\');
    // A colon before any backslash marks a drive: "C:dir" gets a backslash after the colon.
    // Otherwise, with currentDrive 'D', "dir" becomes "\dir" and then "D:\dir".
    if (colon != nullptr && (slash == nullptr || colon < slash)) {
      size_t at = static_cast<size_t>(colon - p) + 1;
      if (at >= path.size() || path[at] != '\\') path.insert(at, 1, '\\');
    } else {
      if (path.empty() || path[0] != '\\') path.insert(0, 1, '\\');
      path.insert(0, 1, ':');
      path.insert(0, 1, currentDrive);
    }
    // A bare root is cut back to its drive: "C:\" becomes "C:", and an empty input, made "D:\"
    // above, becomes "D:".
    if (path.size() < 4) path.resize(2);
  }
  // Returning here keeps capacity - 1 below from wrapping round.
  if (capacity == 0) return std::string();
  if (path.size() > capacity - 1) {
    std::vector<char> cut(capacity);
    CopyText(cut.data(), capacity, path.c_str());
    path = cut.data();
  }
  return path;
}

size_t DirectoryRootLength(const char* path) {
  if (path[0] == '\\' && path[1] == '\\') {
    const char* server = FindChar(path + 2, '\\');
    if (server == nullptr) return std::strlen(path);
    // For "\\srv\share\x" the backslash after the share is at 11, the length of "\\srv\share".
    const char* share = FindChar(server + 1, '\\');
    return share == nullptr ? std::strlen(path) : static_cast<size_t>(share - path);
  }
  // The lead-byte test keeps a double-byte character whose second byte is a colon from being taken
  // for a drive.
  if (path[0] != '\0' && !IsLeadByte(static_cast<unsigned char>(path[0])) && path[1] == ':') return 2;
  return 0;
}

std::string ShortenPath(const char* text, const std::function<bool(const std::string&)>& fits) {
  char copy[256];
  CopyText(copy, sizeof copy, text);
  std::string s = copy;
  while (!fits(s)) {
    std::string before = s;
    bool replaced = false;
    // With a fits test that keeps failing, "C:\Program Files\App\x.exe" becomes
    // "C:\...\App\x.exe". The next round passes the "...\" and finds "App" only 3 long, so the end
    // is cut: "C:\...\App\x...".
    size_t slash = s.find('\\');
    if (slash != std::string::npos) {
      size_t start = slash + 1;
      // Skip a "..." component already made.
      if (s.compare(start, 4, "...\\") == 0) start += 4;
      size_t next = s.find('\\', start);
      if (next != std::string::npos && next - start > 3) {
        // After a "...\", a long component is erased with its backslash instead of becoming a
        // second "...": "C:\...\Long\x" becomes "C:\...\x".
        bool mergeWithEarlier = start >= 4 && s.compare(start - 4, 4, "...\\") == 0;
        if (mergeWithEarlier) s.erase(start, next - start + 1);
        else s.replace(start, next - start, "...");
        replaced = true;
      }
    }
    if (!replaced) {
      if (s.size() >= 4) s.replace(s.size() - 4, 4, "...");
      else s = "...";
    }
    // Once s is "..." a round leaves it unchanged, so the loop ends even when nothing fits.
    if (s == before) break;  // nothing left to shorten
  }
  return s;
}

int64_t SizeExpressionTotal(const char* expression, const std::function<std::string(const std::string&)>& valueOf,
                            int64_t* base, const char** end) {
  const char* p = expression;
  if (base) *base = 0;
  auto finish = [&](int64_t total) {
    while (*p != '\0' && *p != '\x7F') ++p;
    if (*p == '\x7F') ++p;
    if (end) *end = p;
    return total;
  };
  while (*p == ' ') ++p;
  if (!std::isdigit(static_cast<unsigned char>(*p))) {
    if (end) *end = p;
    return finish(0);
  }
  // Sizes are kilobytes: any figure beyond 2^40 k is taken as 2^40 k.
  constexpr int64_t kLargest = int64_t{1} << 40;
  int64_t total = 0;
  while (std::isdigit(static_cast<unsigned char>(*p))) {
    // Accumulation stops once 2^40 is reached, so the last step stays well inside int64 and the
    // clamp below trims it.
    if (total < kLargest) total = total * 10 + (*p - '0');
    ++p;
  }
  if (total > kLargest) total = kLargest;
  int64_t baseSize = total;
  std::vector<std::string> names;
  for (;;) {
    while (*p == ' ') ++p;
    if (*p == '\0' || *p == '\x7F' || *p == '\t') break;
    std::string name;
    while (*p != '\0' && *p != '\x7F' && *p != '\t' && *p != ' ') name += *p++;
    names.push_back(name);
  }
  // After the tab, each plain number is added unless skipping. A number followed by letters tests
  // whether the named variable's value holds any of them. With names {X}, X = "B" and "\t0A 100
  // 200": 0A fails so skip is 1, 100 only lowers skip to 0, and 200 is added.
  if (*p == '\t') {
    ++p;
    int skip = 0;
    for (;;) {
      bool tab = false;
      while (*p == ' ' || *p == '\t') {
        if (*p == '\t') tab = true;
        ++p;
      }
      if (*p == '\0' || *p == '\x7F') break;
      if (!std::isdigit(static_cast<unsigned char>(*p))) {
        ++p;  // a stray character
        continue;
      }
      int64_t number = 0;
      while (std::isdigit(static_cast<unsigned char>(*p))) {
        if (number < kLargest) number = number * 10 + (*p - '0');
        ++p;
      }
      if (std::isalpha(static_cast<unsigned char>(*p))) {
        std::string letters;
        while (std::isalpha(static_cast<unsigned char>(*p))) letters += *p++;
        if (skip > 0 && tab) {
          ++skip;
          continue;
        }
        // A group that names no variable (an index past the names) finds none of its letters.
        bool contained = number < static_cast<int64_t>(names.size()) &&
                         valueOf(names[static_cast<size_t>(number)]).find_first_of(letters) != std::string::npos;
        if (!contained) skip = skip > 0 ? skip : 1;
      } else if (skip > 0) {
        --skip;
      } else {
        total += number > kLargest ? kLargest : number;
        if (total > kLargest) total = kLargest;
      }
    }
  }
  if (base) *base = baseSize;
  return finish(total);
}

const char* NthSizeExpression(const char* variableString, int n) {
  // The first 0x7F ends the name, so n = 0 returns the text right after it.
  const char* p = std::strchr(variableString, '\x7F');
  for (int i = 0; p != nullptr && i < n; ++i) p = std::strchr(p + 1, '\x7F');
  return p == nullptr ? nullptr : p + 1;
}

void BackStack::Push(uint8_t row) {
  if (depth_ == kDepth) {
    // When full, the rows shift down one place, dropping rows_[0], the oldest, so the new row
    // lands at kDepth - 1.
    std::memmove(rows_, rows_ + 1, kDepth - 1);
    --depth_;
  }
  rows_[depth_++] = row;
}

bool BackStack::Pop(uint8_t* row) {
  if (depth_ == 0) return false;
  *row = rows_[--depth_];
  return true;
}

void SideBitmapMargins(bool fit, int w, int h, int squareX, int squareY, int* marginX, int* marginY) {
  *marginX = *marginY = 0;
  if (!fit) return;
  // The products are taken in 64 bits so that large sizes cannot overflow int. For example, w 100
  // with squareX 300 gives (300 - 100) / 2 = 100. A squareX below 150 makes the figure negative,
  // and it is held at 0.
  int64_t mx = (static_cast<int64_t>(w) * squareX / 150 - w) / 2;
  int64_t my = (static_cast<int64_t>(h) * squareY / 163 - h) / 2;
  *marginX = mx > 0 ? static_cast<int>(mx) : 0;
  *marginY = my > 0 ? static_cast<int>(my) : 0;
}

}  // namespace tarn
