// Telling the user about failures and asking questions. Every run's fatal message also
// becomes the run's error text.
#pragma once
#include <cstddef>

namespace tarn {

// Reports a fatal error; its text (at most 255 characters) becomes the run's error text.
// The caption is message 17, or "Installation Aborted!" before the message table is known.
int ReportError(const char* text);

// ReportError with message n, or "Internal Error" when no message table is loaded.
void ReportMessageError(int n);

// ReportError with one blank and the system's description of `code` appended (when
// `code` is not 0), the whole cut to 255 characters.
void ReportSystemError(const char* text, unsigned long code);
// The system's description of the error `code` (empty for 0), cut to `capacity`.
void SystemErrorText(unsigned long code, char* out, size_t capacity);

}  // namespace tarn
