// The engine's fixed prompts: the language list (also the file list of the extraction
// modes), the path prompt of the directory override, the disk prompt for the next part of
// a split archive, and the preview of one custom dialog for a dialog editor.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tarn {

constexpr int kLanguageListResource = 107;
constexpr int kPathPromptResource = 1539;
constexpr int kPromptText = 1001;
constexpr int kPromptLabel = 1002;
constexpr int kPromptHint = 1003;
constexpr int kPromptAnswer = 1000;
constexpr int kLanguageList = 1004;
constexpr int kFileList = 1005;

// The user's language code as the language list compares it ("sLanguage" of the user's
// international settings; empty when it cannot be read).
void SystemLanguageCode(char* out, size_t size);

// Shows the language list with the caption and text of the prompt buffers. 1 with the
// chosen language made current (index and %LANG%), 2 when cancelled.
int ShowLanguageList();

// Shows the file list of the extraction modes with `lines`; 1 with the indexes of the
// chosen lines in `selected`, in list order, or 2 when cancelled.
int ShowFileList(const std::vector<std::string>& lines, std::vector<int>* selected);

// The path prompt with `caption`, `label` and `answer` (a 256-byte buffer, changed in
// place). 1 when the user confirmed a path, 2 when the user confirmed leaving.
int AskForPath(const char* caption, const char* label, char* answer);

}  // namespace tarn

extern "C" {
INT_PTR CALLBACK LanguageDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK PathNameDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// 0 when the archive file that holds the current position is open; 1 when it is not
// (cancelState tells why).
int32_t __stdcall DiskPrompt(int32_t failed, int32_t nextFile);
// Shows row 0 of `dialogSet` with the caller's messages and variables (`count` names of
// 17 bytes and values of 256 bytes; both tables must have room for 525 entries, as the
// dialog may add variables). 0 when the dialog was cancelled or left by a button that
// finishes or cancels, else the variable count afterwards.
int32_t __stdcall DD(HWND owner, char** messages, int32_t languageCount, const void* dialogSet, char* names,
                     char* values, int32_t count);
}
