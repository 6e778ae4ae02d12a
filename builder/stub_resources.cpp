#include "builder/stub_resources.h"

#include <algorithm>
#include <cstring>

namespace tarn {
namespace {

constexpr uint32_t kFixedInfoSignature = 0xFEEF04BD;

std::vector<uint8_t> Utf16(const std::string& text) {
  std::vector<uint8_t> out;
  auto put = [&](uint32_t unit) {
    out.push_back(static_cast<uint8_t>(unit));
    out.push_back(static_cast<uint8_t>(unit >> 8));
  };
  for (size_t i = 0; i < text.size();) {
    uint8_t c = static_cast<uint8_t>(text[i]);
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    uint32_t code = extra == 0 ? c : c & (0x3F >> extra);
    if (extra > 0 && i + extra >= text.size()) break;  // a cut sequence at the end
    for (int k = 1; k <= extra; ++k) code = (code << 6) | (static_cast<uint8_t>(text[i + k]) & 0x3F);
    i += static_cast<size_t>(extra) + 1;
    if (code >= 0x10000) {
      code -= 0x10000;
      put(0xD800 + (code >> 10));
      put(0xDC00 + (code & 0x3FF));
    } else {
      put(code);
    }
  }
  return out;
}

// The place of `needle` in `bytes`, or npos.
size_t Find(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& needle) {
  auto it = std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end());
  return it == bytes.end() ? std::string::npos : static_cast<size_t>(it - bytes.begin());
}

bool FillText(std::vector<uint8_t>* stub, const std::string& name, const std::string& value) {
  std::vector<uint8_t> marker = Utf16("@TARN:" + name + "@");
  size_t at = Find(*stub, marker);
  if (at == std::string::npos || at + 2 * (kStubTextSlot + 1) > stub->size()) return false;
  std::vector<uint8_t> text = Utf16(value);
  // A text that does not fit is cut, never in the middle of a surrogate pair.
  size_t units = std::min(text.size() / 2, kStubTextSlot);
  if (units > 0 && units < text.size() / 2 && (text[2 * units - 1] & 0xFC) == 0xD8) --units;
  std::fill(stub->begin() + static_cast<long>(at), stub->begin() + static_cast<long>(at + 2 * kStubTextSlot), 0);
  std::copy(text.begin(), text.begin() + static_cast<long>(2 * units), stub->begin() + static_cast<long>(at));
  return true;
}

void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

void VersionNumbers(const std::string& text, uint16_t numbers[4]) {
  std::fill(numbers, numbers + 4, 0);
  size_t part = 0;
  uint32_t value = 0;
  for (size_t i = 0; i <= text.size() && part < 4; ++i) {
    char c = i < text.size() ? text[i] : '.';
    if (c >= '0' && c <= '9') {
      value = std::min<uint32_t>(value * 10 + static_cast<uint32_t>(c - '0'), 65535);
    } else if (c == '.' || i == text.size()) {
      numbers[part++] = static_cast<uint16_t>(value);
      value = 0;
    } else {
      break;  // "2.1 beta": the numbers before the first other character
    }
  }
  if (part < 4 && value != 0) numbers[part] = static_cast<uint16_t>(value);
}

std::string FillStubResources(std::vector<uint8_t>* stub, const SetupIdentity& id) {
  std::string description = id.description.empty() ? (id.product.empty() ? "Setup" : id.product + " Setup") : id.description;
  const std::pair<const char*, std::string> texts[] = {
      {"CompanyName", id.company},         {"FileDescription", description}, {"FileVersion", id.productVersion},
      {"ProductName", id.product},         {"ProductVersion", id.productVersion},
      {"LegalCopyright", id.copyright}};
  for (const auto& t : texts) {
    if (!FillText(stub, t.first, t.second)) return std::string("no slot for the version text ") + t.first;
  }
  // The numbers of the fixed part: file and product version.
  std::vector<uint8_t> signature = {0xBD, 0x04, 0xEF, 0xFE};
  size_t fixed = Find(*stub, signature);
  if (fixed == std::string::npos || fixed + 24 > stub->size()) return "no fixed version information";
  static_assert(kFixedInfoSignature == 0xFEEF04BD);
  uint16_t n[4];
  VersionNumbers(id.productVersion, n);
  uint32_t ms = (static_cast<uint32_t>(n[0]) << 16) | n[1], ls = (static_cast<uint32_t>(n[2]) << 16) | n[3];
  uint8_t* p = stub->data() + fixed;
  PutU32(p + 8, ms);
  PutU32(p + 12, ls);
  PutU32(p + 16, ms);
  PutU32(p + 20, ls);
  // The manifest's level: the slot holds the longest word; a shorter one is padded with
  // blanks after its closing quote, where the XML allows them.
  const std::string slot = "level=\"requireAdministrator\"";
  size_t level = Find(*stub, std::vector<uint8_t>(slot.begin(), slot.end()));
  if (level == std::string::npos) return "no manifest";
  std::string wanted = "level=\"" + id.executionLevel + "\"";
  if (wanted.size() > slot.size()) return "execution level too long";
  wanted.resize(slot.size(), ' ');
  std::copy(wanted.begin(), wanted.end(), stub->begin() + static_cast<long>(level));
  return "";
}

}  // namespace tarn
