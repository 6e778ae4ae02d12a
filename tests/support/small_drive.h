// A small drive of the test prefix (a 256 KiB tmpfs, set up by small_drives.sh before the
// tests run) that a test can fill, so that the next write to it fails for want of space.
#pragma once
#include <windows.h>

#include <string>

namespace tarn::test {

class SmallDrive {
 public:
  // `letter`: "R" to "V". Empties the drive.
  explicit SmallDrive(char letter) : root_(std::string(1, letter) + ":\\") {
    ULARGE_INTEGER freeBytes{}, total{}, totalFree{};
    ready_ = GetDiskFreeSpaceExA(root_.c_str(), &freeBytes, &total, &totalFree) && total.QuadPart > 0 &&
             total.QuadPart <= 4 * 1024 * 1024;
    if (ready_) Empty(root_);
  }
  ~SmallDrive() {
    if (ready_) Empty(root_);
  }
  // False when the prefix has no such small drive (the mount needs root).
  bool ready() const { return ready_; }
  const std::string& root() const { return root_; }

  // Fills what is left of the drive: afterwards no write that needs more room succeeds.
  void Fill() {
    HANDLE file = CreateFileA((root_ + "filler.bin").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    std::string block(4096, 'F');
    DWORD written = 1;
    while (WriteFile(file, block.data(), static_cast<DWORD>(block.size()), &written, nullptr) && written == block.size()) {
    }
    // A part of a block may still fit.
    while (WriteFile(file, block.data(), 1, &written, nullptr) && written == 1) {
    }
    CloseHandle(file);
  }

 private:
  static void Empty(const std::string& directory) {
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA((directory + "*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
      std::string name = data.cFileName;
      if (name == "." || name == "..") continue;
      std::string path = directory + name;
      SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        Empty(path + "\\");
        RemoveDirectoryA(path.c_str());
      } else {
        DeleteFileA(path.c_str());
      }
    } while (FindNextFileA(find, &data));
    FindClose(find);
  }

  std::string root_;
  bool ready_ = false;
};

}  // namespace tarn::test
