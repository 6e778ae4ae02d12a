// The builder's own library of includes: ready-made wizard pages an author includes with
// `include "tarn:NAME" PARAMETER "value" ...` inside a dialog set.
#pragma once
#include <string>

namespace tarn {

// The text of library include `name` (without "tarn:"), or "" when there is none.
std::string LibraryInclude(const std::string& name);

}  // namespace tarn
