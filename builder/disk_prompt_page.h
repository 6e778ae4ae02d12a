// The built-in dialog set every setup carries: row 0 is the page the engine shows when the
// next part of a split setup is not where it looks for it. The user puts the medium in, or
// types the folder that holds the part (the variable INST), and presses OK to try again;
// Cancel leaves the installation.
#pragma once
#include <cstdint>
#include <vector>

#include "builder/script_writer.h"

namespace tarn {

// The set, with one title, text and pair of button captions per language: the title is
// the language's title, the text its disk prompt (or the builder's own), the buttons say
// its messages 27 and 28.
std::vector<uint8_t> DiskPromptDialogSet(const std::vector<LanguageTexts>& languages);

}  // namespace tarn
