// tarnnet.dll, the download library of a setup: fetches files and sends requests over
// WinINet (HTTP, HTTPS and, where WinINet offers it, FTP) for the engine's downloads.
//
// t1 transfers. A file is written under a temporary name in its own directory and put in
// place only when the whole body has arrived, so a failed or cancelled download never
// leaves a partial file under the real name. Failures return a negative number: the HTTP
// status (a 404 gives -404 and never a saved error page), the WinINet or system error
// code, or one of the small numbers below; the 2048-byte text then says what went wrong.
// t2 asks for the size of a remote file without fetching it.
#include <windows.h>
#include <wininet.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

constexpr size_t kTextSize = 2048;
constexpr DWORD kTimeoutMs = 30000;
constexpr DWORD kChunk = 32768;

// Results of failures that carry no number of the system's.
constexpr int32_t kNoAddress = -1;
constexpr int32_t kCancelled = -2;
constexpr int32_t kIncomplete = -5;

HINTERNET g_session = nullptr;

void SetText(char* text, const char* format, ...) {
  if (text == nullptr) return;
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, kTextSize, format, args);
  va_end(args);
  text[kTextSize - 1] = '\0';
}

class InternetHandle {
 public:
  explicit InternetHandle(HINTERNET handle) : handle_(handle) {}
  ~InternetHandle() {
    if (handle_ != nullptr) InternetCloseHandle(handle_);
  }
  InternetHandle(const InternetHandle&) = delete;
  InternetHandle& operator=(const InternetHandle&) = delete;
  HINTERNET get() const { return handle_; }

 private:
  HINTERNET handle_;
};

// The temporary file beside the destination; removed unless Keep() moved it into place.
class PartFile {
 public:
  PartFile() = default;
  ~PartFile() {
    Close();
    if (name_[0] != '\0') DeleteFileA(name_);
  }
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;

  // Creates the temporary file in the directory of `destination`.
  DWORD Create(const char* destination) {
    char directory[MAX_PATH];
    size_t length = std::strlen(destination);
    if (length >= sizeof directory) return ERROR_FILENAME_EXCED_RANGE;
    std::memcpy(directory, destination, length + 1);
    char* slash = std::strrchr(directory, '\\');
    if (slash == nullptr) {
      std::strcpy(directory, ".");
    } else {
      slash[slash == directory || slash[-1] == ':' ? 1 : 0] = '\0';
    }
    if (GetTempFileNameA(directory, "tn", 0, name_) == 0) {
      name_[0] = '\0';
      return GetLastError();
    }
    file_ = CreateFileA(name_, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    return file_ == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
  }
  bool Write(const void* data, DWORD size) {
    DWORD written = 0;
    return WriteFile(file_, data, size, &written, nullptr) && written == size;
  }
  void Date(uint16_t dosDate, uint16_t dosTime) {
    FILETIME local, utc;
    if (DosDateTimeToFileTime(dosDate, dosTime, &local) && LocalFileTimeToFileTime(&local, &utc)) {
      SetFileTime(file_, nullptr, nullptr, &utc);
    }
  }
  void Close() {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
  }
  DWORD Keep(const char* destination) {
    Close();
    if (!MoveFileExA(name_, destination, MOVEFILE_REPLACE_EXISTING)) return GetLastError();
    name_[0] = '\0';
    return ERROR_SUCCESS;
  }

 private:
  char name_[MAX_PATH] = "";
  HANDLE file_ = INVALID_HANDLE_VALUE;
};

HINTERNET Session() {
  if (g_session != nullptr) return g_session;
  g_session = InternetOpenA("tarnnet/1.0", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  if (g_session != nullptr) {
    DWORD timeout = kTimeoutMs;
    InternetSetOptionA(g_session, INTERNET_OPTION_CONNECT_TIMEOUT, &timeout, sizeof timeout);
    InternetSetOptionA(g_session, INTERNET_OPTION_RECEIVE_TIMEOUT, &timeout, sizeof timeout);
    InternetSetOptionA(g_session, INTERNET_OPTION_SEND_TIMEOUT, &timeout, sizeof timeout);
  }
  return g_session;
}

bool Cancelled(const int32_t* cancelState) { return cancelState != nullptr && *cancelState != 0; }

// Lets the caller's windows work between chunks: its timer, its progress display and
// its Cancel button, which sets *cancelState.
void ServeMessages(HWND window) {
  if (window == nullptr) return;
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

int32_t SystemFailure(char* text, const char* what, DWORD code) {
  char description[512] = "";
  HMODULE source = code >= INTERNET_ERROR_BASE && code <= INTERNET_ERROR_LAST ? GetModuleHandleA("wininet.dll") : nullptr;
  FormatMessageA((source ? FORMAT_MESSAGE_FROM_HMODULE : FORMAT_MESSAGE_FROM_SYSTEM) | FORMAT_MESSAGE_IGNORE_INSERTS,
                 source, code, 0, description, sizeof description, nullptr);
  if (code == ERROR_INTERNET_EXTENDED_ERROR) {
    // The server's own answer (an FTP server's "550 No such file", say) says more than
    // the generic text of this error.
    DWORD serverError = 0, size = sizeof description;
    if (!InternetGetLastResponseInfoA(&serverError, description, &size)) description[0] = '\0';
    description[sizeof description - 1] = '\0';
  }
  for (char* end = description + std::strlen(description); end > description && (end[-1] == '\r' || end[-1] == '\n' || end[-1] == ' ');) {
    *--end = '\0';
  }
  SetText(text, "%s (error %lu%s%s)", what, static_cast<unsigned long>(code), description[0] ? ": " : "", description);
  return code == 0 || code > 0x7FFFFFFFu ? -1 : -static_cast<int32_t>(code);
}

// Opens the address and, for HTTP, checks the status: anything but 2xx is a failure.
HINTERNET OpenAddress(const char* source, char* text, int32_t* result, int64_t* length) {
  *length = -1;
  HINTERNET session = Session();
  if (session == nullptr) {
    *result = SystemFailure(text, "The network services cannot be used", GetLastError());
    return nullptr;
  }
  DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_PRAGMA_NOCACHE |
                INTERNET_FLAG_NO_UI | INTERNET_FLAG_NO_COOKIES | INTERNET_FLAG_NO_AUTH;
  HINTERNET url = InternetOpenUrlA(session, source, nullptr, 0, flags, 0);
  if (url == nullptr) {
    char what[300];
    std::snprintf(what, sizeof what, "Cannot reach %.255s", source);
    *result = SystemFailure(text, what, GetLastError());
    return nullptr;
  }
  DWORD type = 0, size = sizeof type;
  if (InternetQueryOptionA(url, INTERNET_OPTION_HANDLE_TYPE, &type, &size) && type == INTERNET_HANDLE_TYPE_HTTP_REQUEST) {
    DWORD status = 0;
    size = sizeof status;
    if (!HttpQueryInfoA(url, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr)) status = 0;
    if (status < 200 || status > 299) {
      char reason[128] = "";
      size = sizeof reason;
      if (!HttpQueryInfoA(url, HTTP_QUERY_STATUS_TEXT, reason, &size, nullptr)) reason[0] = '\0';
      reason[sizeof reason - 1] = '\0';
      SetText(text, "The server answered %lu %s for %.255s", static_cast<unsigned long>(status), reason, source);
      InternetCloseHandle(url);
      *result = status == 0 ? -1 : -static_cast<int32_t>(status);
      return nullptr;
    }
    char digits[32] = "";
    size = sizeof digits;
    if (HttpQueryInfoA(url, HTTP_QUERY_CONTENT_LENGTH, digits, &size, nullptr)) {
      digits[sizeof digits - 1] = '\0';
      *length = _strtoi64(digits, nullptr, 10);
    }
  }
  *result = 0;
  return url;
}

int32_t Fetch(int32_t* cancelState, const char* source, const char* destination, HWND window, uint32_t* bytesDone,
              uint16_t dosDate, uint16_t dosTime, char* text) {
  int32_t result = 0;
  int64_t length = -1;
  InternetHandle url(OpenAddress(source, text, &result, &length));
  if (url.get() == nullptr) return result;
  PartFile part;
  if (DWORD error = part.Create(destination)) return SystemFailure(text, "Cannot create the file beside the destination", error);
  static char buffer[kChunk];
  uint64_t total = 0;
  for (;;) {
    ServeMessages(window);
    if (Cancelled(cancelState)) {
      SetText(text, "The download was cancelled.");
      return kCancelled;
    }
    DWORD got = 0;
    if (!InternetReadFile(url.get(), buffer, sizeof buffer, &got)) return SystemFailure(text, "The transfer failed", GetLastError());
    if (got == 0) break;
    if (!part.Write(buffer, got)) return SystemFailure(text, "The file cannot be written", GetLastError());
    total += got;
    if (bytesDone != nullptr) *bytesDone += got;
  }
  if (length >= 0 && total < static_cast<uint64_t>(length)) {
    SetText(text, "The connection closed after %llu of %lld bytes.", static_cast<unsigned long long>(total),
            static_cast<long long>(length));
    return kIncomplete;
  }
  if (dosDate != 0) part.Date(dosDate, dosTime);
  if (DWORD error = part.Keep(destination)) return SystemFailure(text, "The file cannot be put in place", error);
  SetText(text, "%llu bytes downloaded.", static_cast<unsigned long long>(total));
  return total > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(total);
}

// A request: the answer's first 2047 bytes become the text; the result is the status
// (0 for a protocol without one).
int32_t Request(int32_t* cancelState, const char* source, HWND window, char* text) {
  int32_t result = 0;
  int64_t length = -1;
  InternetHandle url(OpenAddress(source, text, &result, &length));
  if (url.get() == nullptr) return result;
  char answer[kTextSize];
  DWORD used = 0;
  while (used < kTextSize - 1) {
    ServeMessages(window);
    if (Cancelled(cancelState)) {
      SetText(text, "The request was cancelled.");
      return kCancelled;
    }
    DWORD got = 0;
    if (!InternetReadFile(url.get(), answer + used, kTextSize - 1 - used, &got)) {
      return SystemFailure(text, "The transfer failed", GetLastError());
    }
    if (got == 0) break;
    used += got;
  }
  answer[used] = '\0';
  if (text != nullptr) std::memcpy(text, answer, used + 1);
  DWORD status = 0, size = sizeof status;
  if (!HttpQueryInfoA(url.get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr)) status = 0;
  return static_cast<int32_t>(status);
}

}  // namespace

// The transfer. Arguments 6 to 9 are the caller's values: for a file installation the
// expected length, the size for the progress, the DOS date and time the file gets; for
// other callers zeros or inverted options, which this library does not need. The call
// with everything 0 but the window ends the session.
extern "C" int32_t __stdcall t1(int32_t* cancelState, const char* source, const char* destination, HWND window,
                                uint32_t* bytesDone, int32_t, uint32_t, uint32_t dosDate, uint32_t dosTime, char* text) {
  if (text != nullptr) text[0] = '\0';
  if (cancelState == nullptr && source == nullptr && destination == nullptr) {
    if (g_session != nullptr) InternetCloseHandle(g_session);
    g_session = nullptr;
    return 0;
  }
  if (source == nullptr || source[0] == '\0') {
    SetText(text, "No address to download from.");
    return kNoAddress;
  }
  if (destination == nullptr) return Request(cancelState, source, window, text);
  if (destination[0] == '\0') {
    SetText(text, "No file to download to.");
    return kNoAddress;
  }
  return Fetch(cancelState, source, destination, window, bytesDone, static_cast<uint16_t>(dosDate),
               static_cast<uint16_t>(dosTime), text);
}

// The size of the remote file at `source` into *size (-1 when the server does not say);
// `text`, when given, is a 2048-byte buffer for the message of a failure.
extern "C" int32_t __stdcall t2(const char* source, int32_t* size, char* text) {
  if (text != nullptr) text[0] = '\0';
  if (source == nullptr || size == nullptr) {
    SetText(text, "No address to ask.");
    return kNoAddress;
  }
  int32_t result = 0;
  int64_t length = -1;
  InternetHandle url(OpenAddress(source, text, &result, &length));
  if (url.get() == nullptr) return result;
  *size = length > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(length);
  return 0;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
