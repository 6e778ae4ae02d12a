// Whole setup programs under Wine, damaged on purpose and killed mid-file: a damaged
// setup ends with its message and exit code 1603, changes nothing and leaves nothing in
// the temporary directory; a killed installation keeps the old file and leaves no
// temporary file, and the next setup sweeps what the killed one left.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "builder/script_language.h"
#include "builder/setup_file.h"
#include "host/setup_format.h"
#include "tests/support/screenshot.h"

namespace tarn {
namespace {

constexpr DWORD kExitSetupFailed = 1603;
constexpr DWORD kRunLimit = 60000;  // no setup may take longer: a hang is a failure

using Bytes = std::vector<uint8_t>;

Bytes ReadBytes(const std::string& path) {
  Bytes bytes;
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return bytes;
  bytes.resize(GetFileSize(file, nullptr));
  DWORD got = 0;
  ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
  CloseHandle(file);
  return bytes;
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
}

std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }
Bytes FromText(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Bytes that deflate does not shrink much, the same in every run.
Bytes Noise(size_t size, uint32_t seed) {
  Bytes bytes(size);
  for (uint8_t& b : bytes) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<uint8_t>(seed >> 16);
  }
  return bytes;
}

// The names in a folder, without "." and "..".
std::set<std::string> Listing(const std::string& folder) {
  std::set<std::string> names;
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    if (std::strcmp(found.cFileName, ".") != 0 && std::strcmp(found.cFileName, "..") != 0) names.insert(found.cFileName);
  } while (FindNextFileA(find, &found));
  FindClose(find);
  return names;
}

void RemoveTree(const std::string& folder) {
  for (const std::string& name : Listing(folder)) {
    std::string path = folder + "\\" + name;
    if (GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_DIRECTORY) {
      RemoveTree(path);
    } else {
      SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      DeleteFileA(path.c_str());
    }
  }
  RemoveDirectoryA(folder.c_str());
}

// A test's own folders: the setup files, the destination, and the temporary directory
// its setups are given, so that what they leave there is theirs alone.
struct Place {
  explicit Place(const std::string& name) : root("C:\\tarn-integrity\\" + name) {
    RemoveTree(root);
    CreateDirectoryA("C:\\tarn-integrity", nullptr);
    CreateDirectoryA(root.c_str(), nullptr);
    CreateDirectoryA(destination.c_str(), nullptr);
    CreateDirectoryA(temp.c_str(), nullptr);
  }
  std::string root;
  std::string destination = root + "\\dest";
  std::string temp = root + "\\temp";
};

// Compiles `source` with payloads given by name and builds the setup from the stub and
// the engine of this build.
struct Built {
  Bytes file;
  SetupRecord record{};
  size_t recordAt = 0;
  size_t engineAt = 0, scriptAt = 0, auxAt = 0, dialogAt = 0, dataAt = 0;
  uint32_t diskSize = 0;
};

Built Build(const std::string& source, const std::map<std::string, Bytes>& payloads) {
  auto load = [&](const std::string& name, PayloadFile* file) {
    auto it = payloads.find(name);
    if (it == payloads.end()) return false;
    file->data = it->second;
    return true;
  };
  CompiledSetup setup;
  BuildError error;
  EXPECT_TRUE(CompileSetup(source, "integrity.tsc", load, &setup, &error)) << error.Text();
  Built b;
  b.file = AssembleSetup(ReadBytes("tarnhost.exe"), ReadBytes("TARN0132.dll"), setup);
  b.diskSize = setup.diskSize;
  b.recordAt = PeImageEnd(b.file.data(), b.file.size());
  std::memcpy(&b.record, b.file.data() + b.recordAt, sizeof b.record);
  const SetupRecord& r = b.record;
  b.engineAt = r.archiveOffset;
  b.scriptAt = b.engineAt + r.enginePackedSize;
  b.auxAt = b.scriptAt + r.scriptPackedSize;
  b.dialogAt = b.auxAt + r.packedSize[0] + r.packedSize[1] + r.packedSize[2] + r.packedSize[3];
  b.dataAt = b.dialogAt + r.dialogBlockPackedSize;
  return b;
}

// Writes the setup program and, for a split build, its further parts.
void WriteSetup(const Built& b, const std::string& folder) {
  std::vector<Bytes> files = SplitSetup(b.file, b.diskSize);
  WriteBytes(folder + "\\setup.exe", files[0]);
  for (size_t i = 1; i < files.size(); ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "\\SETUP.W%02u", static_cast<unsigned>(i + 1));
    WriteBytes(folder + name, files[i]);
  }
}

// The environment of this process with TEMP and TMP naming `temp`.
std::string EnvironmentWithTemp(const std::string& temp) {
  std::string block;
  char* strings = GetEnvironmentStringsA();
  for (const char* s = strings; *s; s += std::strlen(s) + 1) {
    if (_strnicmp(s, "TEMP=", 5) == 0 || _strnicmp(s, "TMP=", 4) == 0) continue;
    block += s;
    block += '\0';
  }
  FreeEnvironmentStringsA(strings);
  block += "TEMP=" + temp + '\0' + "TMP=" + temp + '\0';
  return block + '\0';
}

struct Outcome {
  bool ended = false;
  DWORD exitCode = 0;
  DWORD processId = 0;
};

// Runs a setup program with `arguments` and the temporary directory `temp`; `during`
// may act on it while it runs. A setup still running after the limit is ended and
// counts as hung.
Outcome RunSetup(const std::string& program, const std::string& arguments, const std::string& temp,
                 const std::function<void(const PROCESS_INFORMATION&)>& during = {}) {
  Outcome outcome;
  std::string command = "\"" + program + "\" " + arguments;
  std::string environment = EnvironmentWithTemp(temp);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, environment.data(), nullptr, &startup,
                      &process)) {
    ADD_FAILURE() << "cannot start " << command;
    return outcome;
  }
  outcome.processId = process.dwProcessId;
  if (during) during(process);
  outcome.ended = WaitForSingleObject(process.hProcess, kRunLimit) == WAIT_OBJECT_0;
  if (!outcome.ended) {
    TerminateProcess(process.hProcess, 99);
    WaitForSingleObject(process.hProcess, 10000);
  }
  GetExitCodeProcess(process.hProcess, &outcome.exitCode);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return outcome;
}

// Waits up to `limit` ms for `condition`.
bool WaitFor(const std::function<bool()>& condition, DWORD limit = 20000) {
  for (DWORD waited = 0; waited < limit; waited += 20) {
    if (condition()) return true;
    Sleep(20);
  }
  return condition();
}

struct DialogSearch {
  DWORD processId;
  const char* text;
  HWND found;
};

BOOL CALLBACK MatchDialog(HWND window, LPARAM p) {
  auto* s = reinterpret_cast<DialogSearch*>(p);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  char name[64] = "";
  GetClassNameA(window, name, sizeof name);
  if (owner != s->processId || std::strcmp(name, "#32770") != 0 || !IsWindowVisible(window)) return TRUE;
  for (HWND child = GetWindow(window, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    char shown[512] = "";
    GetWindowTextA(child, shown, sizeof shown);
    if (std::strstr(shown, s->text) != nullptr) {
      s->found = window;
      return FALSE;
    }
  }
  return TRUE;
}

// A shown dialog box of the process with a control whose text contains `text`.
HWND FindDialogOf(DWORD processId, const char* text) {
  DialogSearch search{processId, text, nullptr};
  EnumWindows(&MatchDialog, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

void SaveWindowPicture(HWND window, const std::string& name) {
  test::ScreenTurn turn;  // no window of a parallel test on top while the picture is taken
  test::PaintNow(window);
  RECT r;
  GetWindowRect(window, &r);
  const char* dir = std::getenv("TARN_ARTIFACTS");
  std::string folder = dir ? dir : "artifacts";
  CreateDirectoryA(folder.c_str(), nullptr);
  EXPECT_TRUE(test::WritePng(folder + "\\" + name + ".png", test::ReadScreen(r)));
}

// The setup the damage tests start from: an auxiliary entry, a log and one file that
// replaces an existing one.
struct DamageFixture {
  explicit DamageFixture(const std::string& name) : place(name) {
    std::string source = "title \"Integrity\"\n"
                         "log \"" + place.destination + "\\INSTALL.LOG\"\n"
                         "download-library \"dl.bin\"\n"
                         "install \"a.bin\" to \"" + place.destination + "\\a.bin\"\n";
    Bytes library = FromText(std::string(3000, 'L'));
    Bytes noise = Noise(2000, 7);
    library.insert(library.end(), noise.begin(), noise.end());
    built = Build(source, {{"dl.bin", library}, {"a.bin", Noise(40000, 3)}});
  }
  // The destination as it was before, and nothing else in it or in the temporary folder.
  void PutOldFile() const {
    RemoveTree(place.destination);
    CreateDirectoryA(place.destination.c_str(), nullptr);
    WriteBytes(place.destination + "\\a.bin", FromText("old contents"));
  }
  Place place;
  Built built;
};

// Writes `record` into `file` with its check value made to match: a record that is
// whole but describes the archive wrongly.
void PutConsistentRecord(Bytes& file, size_t at, SetupRecord record) {
  record.recordCrc = SetupRecordCrc(record);
  std::memcpy(file.data() + at, &record, sizeof record);
}

TEST(SetupIntegrity, DamagedSetupsEndWithTheDamageExitCodeAndChangeNothing) {
  DamageFixture f("damaged");
  const Built& b = f.built;
  struct Case {
    std::string what;
    std::function<void(Bytes&)> damage;
  };
  std::vector<Case> cases;
  auto flip = [](size_t at) { return [at](Bytes& file) { file[at] ^= 0x01; }; };
  for (size_t word = 0; word < sizeof(SetupRecord) / 4; ++word) {
    cases.push_back({"record word " + std::to_string(word), flip(b.recordAt + 4 * word)});
  }
  cases.push_back({"engine method byte", flip(b.engineAt)});
  cases.push_back({"engine middle", flip(b.engineAt + b.record.enginePackedSize / 2)});
  cases.push_back({"engine last byte", flip(b.scriptAt - 1)});
  cases.push_back({"script middle", flip(b.scriptAt + b.record.scriptPackedSize / 2)});
  cases.push_back({"script last byte", flip(b.auxAt - 1)});
  cases.push_back({"auxiliary entry", flip(b.auxAt + b.record.packedSize[3] / 2)});
  cases.push_back({"dialog block", flip(b.dataAt - 1)});
  // Whole records whose sizes do not match what the archive holds: every expansion is
  // bounded by the buffer it fills.
  struct Resize {
    const char* what;
    std::function<void(SetupRecord&)> change;
  } resizes[] = {
      {"script size one smaller", [](SetupRecord& r) { r.scriptSize -= 1; }},
      {"script size one larger", [](SetupRecord& r) { r.scriptSize += 1; }},
      {"script size tiny", [](SetupRecord& r) { r.scriptSize = 4; }},
      {"engine size one smaller", [](SetupRecord& r) { r.engineSize -= 1; }},
      {"dialog block size 0", [](SetupRecord& r) { r.dialogBlockSize = 0; }},
      {"dialog block size larger", [](SetupRecord& r) { r.dialogBlockSize += 50; }},
      {"engine packed size one smaller", [](SetupRecord& r) { r.enginePackedSize -= 1; }},
      {"script packed size one larger", [](SetupRecord& r) { r.scriptPackedSize += 1; }},
      {"auxiliary packed size one smaller", [](SetupRecord& r) { r.packedSize[3] -= 1; }},
      {"archive offset moved", [](SetupRecord& r) { r.archiveOffset += 1; }},
      {"first part longer", [](SetupRecord& r) { r.firstPartSize += 100; }},
  };
  for (const Resize& resize : resizes) {
    cases.push_back({resize.what, [&b, resize](Bytes& file) {
                       SetupRecord r = b.record;
                       resize.change(r);
                       PutConsistentRecord(file, b.recordAt, r);
                     }});
  }
  auto cut = [](size_t length) { return [length](Bytes& file) { file.resize(length); }; };
  size_t boundaries[] = {b.recordAt + 50, b.engineAt, b.scriptAt, b.auxAt, b.dialogAt, b.dataAt,
                         b.dataAt + 100, b.file.size() - 1};
  for (size_t at : boundaries) cases.push_back({"cut at " + std::to_string(at), cut(at)});
  cases.push_back({"one byte added", [](Bytes& file) { file.push_back(0); }});
  cases.push_back({"a page added", [](Bytes& file) {
                     Bytes garbage = Noise(4096, 11);
                     file.insert(file.end(), garbage.begin(), garbage.end());
                   }});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes file = b.file;
    c.damage(file);
    WriteBytes(f.place.root + "\\setup.exe", file);
    f.PutOldFile();
    Outcome outcome = RunSetup(f.place.root + "\\setup.exe", "/S", f.place.temp);
    ASSERT_TRUE(outcome.ended) << "the setup hung";
    EXPECT_EQ(outcome.exitCode, kExitSetupFailed);
    EXPECT_EQ(Listing(f.place.destination), std::set<std::string>{"a.bin"});
    EXPECT_EQ(Text(ReadBytes(f.place.destination + "\\a.bin")), "old contents");
    EXPECT_EQ(Listing(f.place.temp), std::set<std::string>{});
  }
  // The same setup undamaged installs: the cases above fail for their damage alone.
  f.PutOldFile();
  WriteBytes(f.place.root + "\\setup.exe", b.file);
  Outcome sound = RunSetup(f.place.root + "\\setup.exe", "/S", f.place.temp);
  EXPECT_TRUE(sound.ended);
  EXPECT_EQ(ReadBytes(f.place.destination + "\\a.bin"), Noise(40000, 3));
  EXPECT_EQ(Listing(f.place.temp), std::set<std::string>{});
}

TEST(SetupIntegrity, DamagedFileDataKeepsTheOldFile) {
  DamageFixture f("filedata");
  Bytes file = f.built.file;
  file[f.built.dataAt + 20000] ^= 0x40;  // a.bin is stored: the change reaches its bytes
  WriteBytes(f.place.root + "\\setup.exe", file);
  f.PutOldFile();
  Outcome outcome = RunSetup(f.place.root + "\\setup.exe", "/S", f.place.temp);
  ASSERT_TRUE(outcome.ended) << "the setup hung";
  EXPECT_NE(outcome.exitCode, 0u);
  EXPECT_EQ(Text(ReadBytes(f.place.destination + "\\a.bin")), "old contents");
  EXPECT_EQ(Listing(f.place.destination), (std::set<std::string>{"INSTALL.LOG", "a.bin"}));
  std::string log = Text(ReadBytes(f.place.destination + "\\INSTALL.LOG"));
  EXPECT_NE(log.find("damaged installation data"), std::string::npos) << log;
  EXPECT_EQ(Listing(f.place.temp), std::set<std::string>{});
}

// Shown, the damage is a message box of the stub; OK ends the setup.
TEST(SetupIntegrity, DamagedSetupSaysSoInAWindow) {
  DamageFixture f("window");
  Bytes file = f.built.file;
  file[f.built.scriptAt + f.built.record.scriptPackedSize / 2] ^= 0x01;
  WriteBytes(f.place.root + "\\setup.exe", file);
  f.PutOldFile();
  std::string text;
  Outcome outcome = RunSetup(f.place.root + "\\setup.exe", "", f.place.temp, [&](const PROCESS_INFORMATION& p) {
    HWND box = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (box = FindDialogOf(p.dwProcessId, "damaged")) != nullptr; }));
    char buffer[512] = "";
    ASSERT_TRUE(WaitFor([&] { return GetDlgItemTextA(box, 0xFFFF, buffer, sizeof buffer) > 0; }));
    text = buffer;
    char caption[64] = "";
    GetWindowTextA(box, caption, sizeof caption);
    EXPECT_STREQ(caption, "Setup");
    SaveWindowPicture(box, "setup_damaged_message");
    PostMessageA(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
  });
  EXPECT_EQ(text, "This setup file is damaged and cannot be used. Please obtain a new copy of it.");
  ASSERT_TRUE(outcome.ended);
  EXPECT_EQ(outcome.exitCode, kExitSetupFailed);
  EXPECT_EQ(Text(ReadBytes(f.place.destination + "\\a.bin")), "old contents");
  EXPECT_EQ(Listing(f.place.temp), std::set<std::string>{});
}

// A destination that expands beyond what a path may hold is refused with its full
// name, never installed under a cut one.
TEST(SetupIntegrity, DestinationLongerThanAPathIsRefused) {
  Place place("longname");
  std::string name(248, 'q');
  std::string source = "log \"" + place.destination + "\\INSTALL.LOG\"\n"
                       "install \"a.bin\" to \"%WIN%\\" + name + "\"\n";
  WriteSetup(Build(source, {{"a.bin", FromText("data")}}), place.root);
  Outcome outcome = RunSetup(place.root + "\\setup.exe", "/S", place.temp);
  ASSERT_TRUE(outcome.ended);
  EXPECT_NE(outcome.exitCode, 0u);
  char windows[MAX_PATH];
  GetWindowsDirectoryA(windows, sizeof windows);
  EXPECT_EQ(Listing(windows).count(name.substr(0, 255 - std::strlen(windows) - 1)), 0u);
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA((std::string(windows) + "\\qqqq*").c_str(), &found);
  EXPECT_EQ(find, INVALID_HANDLE_VALUE) << found.cFileName;
  if (find != INVALID_HANDLE_VALUE) FindClose(find);
  std::string log = Text(ReadBytes(place.destination + "\\INSTALL.LOG"));
  // The run's error text is cut to its 256 bytes in the log: a logged text, not a name.
  EXPECT_NE(log.find("Could not create or open the file " + std::string(windows) + "\\qqqqqqqqqq"), std::string::npos)
      << log;
}

// Killed by its process id while the data of a file is half written: an existing file
// stays as it was and the temporary file beside it is gone; a new file, written in place
// under the delete-on-close mark, is gone too. What the run left in the temporary
// directory is swept by the next setup.
TEST(SetupIntegrity, KilledInstallationLeavesTheOldFileAndTheNextRunSweeps) {
  Place place("killed");
  for (bool existing : {true, false}) {
    SCOPED_TRACE(existing ? "existing file" : "new file");
    RemoveTree(place.destination);
    CreateDirectoryA(place.destination.c_str(), nullptr);
    Bytes big = Noise(600000, 5);
    std::string source = "disk-size 65536\n"
                         "log \"" + place.destination + "\\INSTALL.LOG\"\n"
                         "install \"big.bin\" to \"" + place.destination + "\\big.bin\"\n";
    Built b = Build(source, {{"big.bin", big}});
    WriteSetup(b, place.root);
    // The part that holds the middle of the file's data is missing: the run stops there
    // with the disk prompt asking for it, the file half written.
    uint64_t middle = b.dataAt + big.size() / 2;
    uint64_t firstEnd = b.record.archiveOffset + 65536;
    ASSERT_GE(middle, firstEnd);
    char part[32];
    std::snprintf(part, sizeof part, "\\SETUP.W%02u", static_cast<unsigned>((middle - firstEnd) / 65536 + 2));
    ASSERT_TRUE(DeleteFileA((place.root + part).c_str()));
    if (existing) WriteBytes(place.destination + "\\big.bin", FromText("old contents"));

    std::set<std::string> duringRun;
    Outcome killed = RunSetup(place.root + "\\setup.exe", "", place.temp, [&](const PROCESS_INFORMATION& p) {
      ASSERT_TRUE(WaitFor([&] { return FindDialogOf(p.dwProcessId, "Please insert disk") != nullptr; }, 60000));
      duringRun = Listing(place.destination);
      HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, p.dwProcessId);
      ASSERT_NE(process, nullptr);
      TerminateProcess(process, 1);
      WaitForSingleObject(process, 10000);
      CloseHandle(process);
    });
    ASSERT_TRUE(killed.ended);
    // Beside an existing file a temporary file takes the data; a new file takes it itself.
    if (existing) {
      EXPECT_EQ(duringRun.size(), 2u) << "the temporary file was not there while the data was written";
    } else {
      EXPECT_EQ(duringRun, std::set<std::string>{"big.bin"}) << "the new file was not written in place";
    }
    std::set<std::string> left = existing ? std::set<std::string>{"big.bin"} : std::set<std::string>{};
    EXPECT_TRUE(WaitFor([&] { return Listing(place.destination) == left; }))
        << "left: " << Listing(place.destination).size() << " names";
    if (existing) {
      EXPECT_EQ(Text(ReadBytes(place.destination + "\\big.bin")), "old contents");
    }
    std::set<std::string> engineFolderOnly{"TRN" + std::to_string(killed.processId)};
    EXPECT_TRUE(WaitFor([&] { return Listing(place.temp) == engineFolderOnly; }))
        << "the temporary log or other files survived the kill: " << Listing(place.temp).size() << " names";
    if (existing) RemoveTree(place.temp + "\\TRN" + std::to_string(killed.processId));
  }

  // The next setup, any setup, removes the engine folder of the killed one.
  Place next("killed-next");
  std::string nextSource = "no-log\ninstall \"n.bin\" to \"" + next.destination + "\\n.bin\"\n";
  WriteSetup(Build(nextSource, {{"n.bin", FromText("next")}}), next.root);
  Outcome after = RunSetup(next.root + "\\setup.exe", "/S", place.temp);
  ASSERT_TRUE(after.ended);
  EXPECT_EQ(Text(ReadBytes(next.destination + "\\n.bin")), "next");
  EXPECT_EQ(Listing(place.temp), std::set<std::string>{});
}

}  // namespace
}  // namespace tarn
