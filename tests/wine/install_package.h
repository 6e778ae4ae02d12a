// Shared by the tests that install files through whole runs: a script with an archive, the
// variables of the run as they were at its end, and small file helpers.
#pragma once
#include <windows.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "builder/script_writer.h"
#include "engine/changes/install_rules.h"
#include "engine/entry/run_state.h"
#include "engine/script/script_format.h"
#include "host/archive_codec.h"
#include "host/crc32.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/test_host.h"

extern "C" int __stdcall TarnMain(tarn::HostRecord*, const char*, int32_t*, char*, char*);

namespace tarn {

inline std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

inline std::string FixturePath(const char* name) {
  const char* dir = std::getenv("TARN_FIXTURES");
  char full[MAX_PATH];
  GetFullPathNameA((std::string(dir ? dir : "fixtures") + "\\" + name).c_str(), sizeof full, full, nullptr);
  return full;
}

inline uint16_t DosDate(int year, int month, int day) { return static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day); }
inline uint16_t DosTime(int hour, int minute) { return static_cast<uint16_t>((hour << 11) | (minute << 5)); }

inline void SetFileDate(const std::string& path, uint16_t date, uint16_t time) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  FILETIME local, utc;
  DosDateTimeToFileTime(date, time, &local);
  LocalFileTimeToFileTime(&local, &utc);
  SetFileTime(file, nullptr, nullptr, &utc);
  CloseHandle(file);
}

// Variables and facts of the run, taken just before the end of the run frees them.
inline std::map<std::string, std::string> g_vars;
inline void Snapshot() {
  g_vars.clear();
  const VariableStore& v = *g_run.variables;
  for (int i = 0; i < v.count; ++i) {
    if (v.names[i][0]) g_vars[v.names[i]] = v.values[i];
  }
}

// A script with an archive: files are added with their data, the script's records refer
// to them by offset and checksum.
class Package {
 public:
  explicit Package(const std::string& logPath = "") {
    ScriptHeaderFields h;
    h.logPath = logPath;
    LanguageTexts l = test::EnglishTexts("Install Test");
    l.messages[0] = "Cannot create %s.";
    l.messages[22] = "%s is in use.";
    l.messages[26] = "Cannot open %s.";
    h.languages.push_back(l);
    writer_ = std::make_unique<ScriptWriter>(h);
  }
  ScriptWriter& w() { return *writer_; }
  // Adds `data` to the archive and returns a record's fields for it.
  InstallFileFields File(const std::string& destination, const std::string& data, uint8_t flags = 0) {
    std::vector<uint8_t> packed = PackStored(Bytes(data));
    InstallFileFields f;
    f.flags = flags;
    f.dataStart = static_cast<uint32_t>(archive_.size());
    f.dataEnd = f.dataStart + static_cast<uint32_t>(packed.size());
    f.fileDate = DosDate(2020, 6, 15);
    f.fileTime = DosTime(12, 0);
    f.fileSize = static_cast<uint32_t>(data.size());
    f.dataChecksum = Crc32Update(0, data.data(), data.size());
    f.destination = destination;
    archive_.insert(archive_.end(), packed.begin(), packed.end());
    return f;
  }
  void Install(const InstallFileFields& f) { writer_->InstallFile(f); }
  void Set(const std::string& name, const std::string& value) {
    // A variable set by a call of the engine's own set-variable function is not built
    // yet: tests preset variables through the start-up hook instead.
    presets_[name] = value;
  }
  test::RunResult Run(const std::string& commandLine = "", uint32_t hostFlags = 2) {
    test::Installation i;
    i.script = writer_->bytes();
    i.fileData = archive_;
    i.commandLine = commandLine;
    i.hostFlags = hostFlags;
    s_presets = &presets_;
    g_run.hooks.beforeRelease = &Snapshot;
    g_run.hooks.afterStartUp = [] {
      for (const auto& [name, value] : *s_presets) SetVariable(*g_run.variables, name.c_str(), value.c_str());
    };
    return test::RunInstallation(i, &TarnMain);
  }
  std::vector<uint8_t>& archive() { return archive_; }

 private:
  static inline std::map<std::string, std::string>* s_presets = nullptr;
  std::unique_ptr<ScriptWriter> writer_;
  std::vector<uint8_t> archive_;
  std::map<std::string, std::string> presets_;
};

}  // namespace tarn
