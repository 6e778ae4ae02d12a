// Converting a script's UTF-8 texts to the ANSI code page of the language they belong to,
// the only form the engine reads. The conversion itself is the platform's (iconv, or the
// Windows code page functions); the rules of which text gets which code page are the
// builder's (script_language.cpp).
#pragma once
#include <string>

namespace tarn {

// Converts `utf8` to `codePage` (1252, 936, ...). False when the text is not valid UTF-8
// or holds a character the code page cannot hold; `bad` then receives that character (or
// the first bytes that are not UTF-8).
bool ConvertFromUtf8(const std::string& utf8, int codePage, std::string* out, std::string* bad);

}  // namespace tarn
