// System libraries that few runs use, loaded at their first use and released at the end of
// the run. The common dialogs bring the printing system with them: linked to the engine,
// they cost every setup tens of milliseconds before its first record, and the multimedia
// library a few more, though only an extraction, a file-choice action or a sound needs them.
#pragma once
#include <windows.h>

namespace tarn {

// The system's open or save dialog. False when the user cancels it, and when the library
// or its function cannot be loaded.
bool ShowFileDialog(bool save, OPENFILENAMEA* request);

// PlaySoundA(path, nullptr, mode); false when the multimedia library cannot be loaded.
bool PlaySoundFile(const char* path, DWORD mode);
// Stops a sound that plays; nothing when no sound was ever played.
void StopPlayingSound();

// Wave and MIDI output devices; 0 when the multimedia library cannot be loaded.
UINT WaveOutputDevices();
UINT MidiOutputDevices();

// Frees the libraries loaded here.
void ReleaseLateLibraries();

}  // namespace tarn
