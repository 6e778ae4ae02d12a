// The typed call: an ordinary function of any library called with up to 12 arguments
// built from a textual argument description, results written back into variables.
#pragma once
#include <windows.h>

namespace tarn {

// Builds the arguments that `description` describes in the parameter buffer, calls
// `function` with them whatever calling convention it uses, writes results back into the
// variables the description names, and stores the result as `resultForm` says. `window`
// is the value of the host-window source.
void CallTyped(FARPROC function, const char* description, const char* resultForm, HWND window);

}  // namespace tarn
