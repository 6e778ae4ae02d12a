// The text and arithmetic rules of custom dialogs, without Windows: destination paths
// made regular, paths shortened to fit a control, size expressions of the size displays,
// and the margins of the wizard's side bitmap.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace tarn {

// A destination directory as typed made regular: leading blanks and trailing blanks and
// backslashes go; a network path ("\\server\share...") stays as it is; "C:dir" becomes
// "C:\dir"; a path without a drive gets `currentDrive` and a leading backslash; a result
// shorter than 4 characters keeps only its first 2 ("C:"). The result is cut to
// `capacity` - 1 characters.
std::string NormaliseDirectory(const char* value, char currentDrive, size_t capacity);

// Length of the root of `path`: 2 for a drive ("C:"), the length of "\\server\share" for
// a network path (up to the backslash after the share, or the end), 0 when it has none.
size_t DirectoryRootLength(const char* path);

// Shortens `text` (cut to 255 characters first) until `fits` says it fits: the first
// component after a backslash that is followed by another and is longer than 3
// characters becomes "..." (merging with a "..." before it), else the last 4 characters
// become "...". Stops when a round changes nothing.
std::string ShortenPath(const char* text, const std::function<bool(const std::string&)>& fits);

// The total of a size expression in kilobytes (see the .cpp for its form); `valueOf(i)`
// is the value of the i-th variable named in the expression. `base` receives the base
// size. An empty expression totals 0; a letter group whose index lies past the names
// counts as not containing its letters.
// `end` is where the expression stops reading (after its terminating 0x7F, or at the end).
int64_t SizeExpressionTotal(const char* expression, const std::function<std::string(const std::string&)>& valueOf,
                            int64_t* base, const char** end);

// The `n`-th (0-based) size expression of a variable string "NAME\x7Fexpr\x7Fexpr...",
// or nullptr when there is none.
const char* NthSizeExpression(const char* variableString, int n);

// The rows to go Back to: a fixed stack that drops its oldest row when a Next finds it full,
// so that going round in circles never runs out of room.
class BackStack {
 public:
  static constexpr int kDepth = 64;
  void Push(uint8_t row);
  bool Pop(uint8_t* row);  // false when empty
  int depth() const { return depth_; }

 private:
  uint8_t rows_[kDepth] = {};
  int depth_ = 0;
};

// Margins of the side bitmap: with `fit`, (w * squareX / 150 - w) / 2 and the same for the
// height with 163, never below 0; else 0.
void SideBitmapMargins(bool fit, int w, int h, int squareX, int squareY, int* marginX, int* marginY);

}  // namespace tarn
