// The event lists of custom dialogs are not built yet: a dialog's events (INIT, UPDATE,
// VERIFY and event buttons) do nothing. Building them means replacing this function.
#include "engine/ui/custom_dialog.h"

namespace tarn {

void RunDialogEvent(const char*, HWND) {}

}  // namespace tarn
