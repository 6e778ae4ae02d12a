// The first dialog set of a compiled setup, read back as the engine finds it: the record's
// variable and value fields and the unpacked dialog block it points to.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "builder/script_language.h"
#include "engine/script/script_format.h"
#include "engine/script/script_header.h"
#include "host/pack.h"

namespace tarn {

struct Shown {
  std::vector<uint8_t> block;
  std::string variable, value;
  int languages = 1;
};

inline Shown FirstDialogSet(const CompiledSetup& setup) {
  Shown shown;
  std::vector<uint8_t> script = setup.script;
  script.push_back(OP_END_OF_SCRIPT);
  ScriptHeader header;
  EXPECT_EQ(ParseScriptHeader(script.data(), setup.script.size(), &header), HeaderError::kNone);
  shown.languages = header.languageCount;
  size_t pos = header.firstRecord;
  while (script[pos] != OP_CUSTOM_DIALOG) {
    if (StepOverRecord(script.data(), script.size(), &pos, header.languageCount) != StepResult::kOk) {
      ADD_FAILURE() << "no custom-dialog record";
      return shown;
    }
  }
  uint32_t start, end, size;
  std::memcpy(&start, &script[pos + 1], 4);
  std::memcpy(&end, &script[pos + 5], 4);
  std::memcpy(&size, &script[pos + 9], 4);
  shown.variable = reinterpret_cast<const char*>(&script[pos + 13]);
  shown.value = reinterpret_cast<const char*>(&script[pos + 14 + shown.variable.size()]);
  std::vector<uint8_t> packed(setup.fileData.begin() + start, setup.fileData.begin() + end);
  EXPECT_TRUE(Unpack(packed, &shown.block));
  EXPECT_EQ(shown.block.size(), size);
  return shown;
}

}  // namespace tarn
