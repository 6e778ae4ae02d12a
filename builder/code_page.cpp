/*
 * Converts UTF-8 text to a numbered Windows code page and, on failure, reports the one character
 * that could not be converted. Pure ASCII is copied through without calling the platform. On
 * Windows each UTF-8 sequence goes through UTF-16 on its own, so the first failing sequence is
 * known exactly. Elsewhere iconv converts the whole text in one call, and the failing sequence is
 * cut out at the point where iconv stopped. CharacterAt supplies that sequence for the error text
 * in both paths.
 */
#include "builder/code_page.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

#include <cerrno>
#include <string>
#include <vector>

namespace tarn {
namespace {

// The UTF-8 sequence that starts at `at`, for the error text.
std::string CharacterAt(const std::string& text, size_t at) {
  // Takes the lead byte and then at most three following bytes of the form 10xxxxxx. For example,
  // 0xC3 0xA9 yields a two-byte string, and a lone 0x41 yields one byte.
  size_t end = at + 1;
  while (end < text.size() && end < at + 4 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
  return text.substr(at, end - at);
}

bool IsAscii(const std::string& text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

#ifdef _WIN32

bool ConvertFromUtf8(const std::string& utf8, int codePage, std::string* out, std::string* bad) {
  // Text with no byte at or above 0x80 is returned as it stands, with no conversion call.
  if (IsAscii(utf8)) {
    *out = utf8;
    return true;
  }
  // Character by character, so that the one that does not fit can be named.
  out->clear();
  size_t at = 0;
  while (at < utf8.size()) {
    std::string one = CharacterAt(utf8, at);
    wchar_t wide[4];
    // MB_ERR_INVALID_CHARS makes a malformed or cut-off sequence fail instead of becoming a
    // replacement character. A four-byte sequence yields two UTF-16 units, so `n` can be 2.
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, one.data(), static_cast<int>(one.size()), wide, 4);
    if (n <= 0) {
      *bad = one;
      return false;
    }
    char narrow[8];
    // WC_NO_BEST_FIT_CHARS stops the conversion from mapping a missing character to a look-alike.
    // With it, usedDefault reports the gap and the character is rejected.
    BOOL usedDefault = FALSE;
    int m = WideCharToMultiByte(static_cast<UINT>(codePage), WC_NO_BEST_FIT_CHARS, wide, n, narrow, sizeof narrow,
                                nullptr, &usedDefault);
    if (m <= 0 || usedDefault) {
      *bad = one;
      return false;
    }
    out->append(narrow, static_cast<size_t>(m));
    at += one.size();
  }
  return true;
}

#else

bool ConvertFromUtf8(const std::string& utf8, int codePage, std::string* out, std::string* bad) {
  if (IsAscii(utf8)) {
    *out = utf8;
    return true;
  }
  std::string name = "CP" + std::to_string(codePage);
  iconv_t convert = iconv_open(name.c_str(), "UTF-8");
  if (convert == reinterpret_cast<iconv_t>(-1)) {
    *bad = "";
    return false;
  }
  std::vector<char> buffer(utf8.size() * 2 + 16);
  char* in = const_cast<char*>(utf8.data());
  size_t inLeft = utf8.size();
  char* to = buffer.data();
  size_t toLeft = buffer.size();
  bool ok = iconv(convert, &in, &inLeft, &to, &toLeft) != static_cast<size_t>(-1);
  // After a failure `in` points at the input that iconv could not take, so its offset names the
  // character.
  if (!ok) *bad = CharacterAt(utf8, static_cast<size_t>(in - utf8.data()));
  iconv_close(convert);
  if (ok) out->assign(buffer.data(), static_cast<size_t>(to - buffer.data()));
  return ok;
}

#endif

}  // namespace tarn
