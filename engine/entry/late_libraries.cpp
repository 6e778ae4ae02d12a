/*
 * Resolves functions of the common-dialog and multimedia libraries on demand. Each wrapper asks
 * LateFunction, which loads the library into its g_run slot at the first call and reuses that
 * handle afterwards; ReleaseLateLibraries frees both at the end of the run.
 */
#include "engine/entry/late_libraries.h"

#include "engine/entry/run_state.h"

namespace tarn {
namespace {

// The function `name` of the library kept in `module`, which is loaded when it is not yet.
FARPROC LateFunction(HMODULE* module, const char* library, const char* name) {
  // A failed load leaves the slot null, so the next call tries again, and the wrapper meanwhile
  // returns false or 0.
  if (*module == nullptr) *module = LoadLibraryA(library);
  return *module != nullptr ? GetProcAddress(*module, name) : nullptr;
}

template <typename Function>
Function Dialogs(const char* name) {
  // The FARPROC passes through void* to become the caller's typed function pointer.
  return reinterpret_cast<Function>(reinterpret_cast<void*>(LateFunction(&g_run.commonDialogs, "COMDLG32.DLL", name)));
}

template <typename Function>
Function Multimedia(const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(LateFunction(&g_run.multimedia, "WINMM.DLL", name)));
}

using FileDialogFunction = BOOL(WINAPI*)(OPENFILENAMEA*);
using PlaySoundFunction = BOOL(WINAPI*)(const char*, HMODULE, DWORD);
using DeviceCountFunction = UINT(WINAPI*)();

}  // namespace

bool ShowFileDialog(bool save, OPENFILENAMEA* request) {
  auto show = Dialogs<FileDialogFunction>(save ? "GetSaveFileNameA" : "GetOpenFileNameA");
  return show != nullptr && show(request) != 0;
}

bool PlaySoundFile(const char* path, DWORD mode) {
  auto play = Multimedia<PlaySoundFunction>("PlaySoundA");
  return play != nullptr && play(path, nullptr, mode) != 0;
}

void StopPlayingSound() {
  // Checked first so that stopping never loads the multimedia library only to stop nothing.
  if (g_run.multimedia == nullptr) return;
  auto play = Multimedia<PlaySoundFunction>("PlaySoundA");
  if (play != nullptr) play(nullptr, nullptr, 0);
}

UINT WaveOutputDevices() {
  auto count = Multimedia<DeviceCountFunction>("waveOutGetNumDevs");
  return count != nullptr ? count() : 0;
}

UINT MidiOutputDevices() {
  auto count = Multimedia<DeviceCountFunction>("midiOutGetNumDevs");
  return count != nullptr ? count() : 0;
}

void ReleaseLateLibraries() {
  if (g_run.commonDialogs != nullptr) FreeLibrary(g_run.commonDialogs);
  if (g_run.multimedia != nullptr) FreeLibrary(g_run.multimedia);
  // Both slots go back to null, so a later use loads its library anew.
  g_run.commonDialogs = g_run.multimedia = nullptr;
}

}  // namespace tarn
