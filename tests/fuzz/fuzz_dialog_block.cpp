// Reads any byte string as a dialog-set block: every row the engine could be sent to, each
// of its controls, their size expressions and pictures. The block sits in a buffer of
// exactly its size so that any read past its end is caught.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "engine/ui/dialog_block.h"
#include "engine/ui/dialog_rules.h"
#include "engine/ui/list_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  int languages = 1 + data[0] % 3;
  int language = data[0] / 3 % languages;
  ++data;
  --size;
  std::unique_ptr<uint8_t[]> block(new uint8_t[size ? size : 1]);
  if (size) std::memcpy(block.get(), data, size);
  for (int row = 0; row < 32; ++row) {
    tarn::DialogRow r;
    if (tarn::ReadDialogRow(block.get(), size, row, languages, language, &r) != tarn::BlockError::kNone) continue;
    for (int i = 0; i < r.controlCount; ++i) {
      tarn::ControlEntry c;
      if (tarn::ReadControlEntry(block.get(), size, r, i, languages, language, &c) != tarn::BlockError::kNone) continue;
      volatile size_t sink = std::strlen(c.text) + std::strlen(c.value) + std::strlen(c.actionText) +
                             tarn::SplitItems(c.text).size() + tarn::PathLevels(c.text).size() +
                             tarn::BrowserEditText(c.text, c.value, c.flags & 8).size();
      char drive;
      std::string directory;
      tarn::BrowserStart(c.text, c.flags & 8, &drive, &directory);
      tarn::IndexPrefixItem(c.variable);
      (void)sink;
      for (int n = 0; n < 4; ++n) {
        const char* e = tarn::NthSizeExpression(c.variable, n);
        if (e == nullptr) break;
        tarn::SizeExpressionTotal(e, [](const std::string& name) { return name; }, nullptr, nullptr);
      }
      if (c.kind == tarn::kControlStatic && c.action == tarn::kStaticText) {
        tarn::SizeExpressionTotal(c.variable, [](const std::string&) { return std::string("AB"); }, nullptr, nullptr);
      }
      if (c.workAreaSize) block[c.workAreaOffset + c.workAreaSize - 1] = 0;
    }
  }
  return 0;
}
