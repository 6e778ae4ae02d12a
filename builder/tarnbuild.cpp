// tarnbuild: compiles an installation script and its payload into a setup program.
//
//   tarnbuild SCRIPT -o SETUP.EXE [--stub tarnhost.exe] [--engine TARN0132.dll] [--uninstaller tarnuninst.exe]
//   tarnbuild SCRIPT --script-out COMPILED.BIN
//   tarnbuild --dump COMPILED.BIN|SETUP.EXE
//
// The language is described in docs/language.md.
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "builder/code_page.h"
#include "builder/pe_image.h"
#include "builder/script_language.h"
#include "builder/setup_file.h"
#include "builder/stub_resources.h"
#include "engine/ui/prompt_rules.h"

namespace {

// The setup program and its parts together may number at most this many; main refuses a build that
// needs more before writing anything.
constexpr size_t kMaximumParts = 99;  // the setup program and SETUP.W02 to SETUP.W99

// True only for an existing path that stat reports as a regular file; a folder, a device or an
// unreachable path gives false.
bool IsRegularFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// A regular file's bytes; false for anything else (a folder, a missing file).
bool ReadFileBytes(const std::string& path, std::vector<uint8_t>* out) {
  // Checked before opening so that a folder or other non-file is refused rather than read.
  if (!IsRegularFile(path)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // Reading to the end sets eofbit and failbit, which is expected; only badbit, a read error,
  // makes the result false.
  return !in.bad();
}

// The files of one build are written under temporary names and renamed into place only
// when all of them are complete, so that a failed build leaves nothing behind and never
// a half-written or mismatched set. Returns the first path that could not be written.
std::string WriteAll(const std::vector<std::pair<std::string, const std::vector<uint8_t>*>>& files) {
  // Temporaries created so far, so that a failure at any later step removes all of them.
  std::vector<std::string> written;
  auto removeWritten = [&] {
    for (const std::string& temporary : written) std::remove(temporary.c_str());
  };
  for (const auto& [path, bytes] : files) {
    struct stat info {};
    // An existing path that is not a regular file, such as a folder, stops the whole build before
    // anything is renamed into place.
    if (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
      removeWritten();
      return path + ": is not a file and is not replaced";
    }
    std::string temporary = path + ".partial";
    bool ok;
    {
      std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
      ok = static_cast<bool>(out);
      // A temporary is recorded as soon as it exists, before its bytes are written, so a later
      // failure still removes it.
      if (ok) written.push_back(temporary);
      if (ok) out.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
      if (ok) out.close();
      // The stream is tested after close so that a failure to flush the last bytes also counts as
      // a write failure.
      ok = ok && static_cast<bool>(out);
    }
    if (!ok) {
      removeWritten();
      return path + ": cannot be written";
    }
  }
  // The renaming pass starts only after every temporary was written in full; targets are then
  // replaced in the order given.
  for (const auto& [path, bytes] : files) {
    std::string temporary = path + ".partial";
    // The existing file is removed first because std::rename is not required to replace an
    // existing target.
    if (IsRegularFile(path)) std::remove(path.c_str());
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
      removeWritten();
      return path + ": cannot be written";
    }
  }
  return "";
}

// The folder part of a path with its final slash or backslash kept, or empty when there is none:
// "out/setup.exe" gives "out/", so DirectoryOf(p) + name always forms a usable path.
std::string DirectoryOf(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

bool LoadPayload(const std::string& base, const std::string& name, tarn::PayloadFile* file) {
  // A name that starts with a slash or has a colon as its second character, as "C:\data", is used
  // as it stands; any other name is taken relative to the script's folder.
  std::string path = (name.size() > 1 && (name[0] == '/' || name[1] == ':')) ? name : base + name;
  if (!ReadFileBytes(path, &file->data)) return false;
  struct stat info {};
  if (stat(path.c_str(), &info) == 0) {
    std::time_t written = info.st_mtime;
    std::tm* local = std::localtime(&written);
    // DOS dates count years from 1980 (tm_year 80), so an earlier or unconvertible time leaves
    // dosDate and dosTime unchanged.
    if (local != nullptr && local->tm_year >= 80) {
      file->dosDate = static_cast<uint16_t>(((local->tm_year - 80) << 9) | ((local->tm_mon + 1) << 5) | local->tm_mday);
      // DOS times keep seconds in two-second steps: 14:30:58 gives (14 << 11) | (30 << 5) | 29 =
      // 29661.
      file->dosTime = static_cast<uint16_t>((local->tm_hour << 11) | (local->tm_min << 5) | (local->tm_sec / 2));
    }
  }
  return true;
}

constexpr const char* kVersion = "tarnbuild 1.0";

constexpr const char* kHelp =
    "usage: tarnbuild SCRIPT -o SETUP.EXE [options]\n"
    "       tarnbuild SCRIPT --script-out COMPILED.BIN [options]\n"
    "       tarnbuild --dump COMPILED.BIN|SETUP.EXE\n"
    "\n"
    "Compiles an installation script (UTF-8, see docs/language.md) and the files it names\n"
    "into one setup program.\n"
    "\n"
    "  -o SETUP.EXE          the setup program to write (with disk-size also SETUP.W02, ...)\n"
    "  --script-out FILE     write the compiled script alone\n"
    "  --stub FILE           the setup stub (default: tarnhost.exe beside tarnbuild)\n"
    "  --engine FILE         the engine (default: TARN0132.dll beside tarnbuild)\n"
    "  --uninstaller FILE    the uninstaller program to carry in the setup\n"
    "  --strict              warnings count as errors\n"
    "  --raw-texts           the script's texts are already in the target code page: no UTF-8\n"
    "  --dump FILE           list the records of a setup program or compiled script\n"
    "  --help                this text\n"
    "  --version             the builder's version\n";

int Usage() {
  std::cerr << kHelp;
  return 2;
}

// The stub and the engine lie beside tarnbuild, or, in the build tree, in the Windows
// tree beside the native one.
std::string FindBeside(const std::string& self, const char* name) {
  std::string here = DirectoryOf(self);
  for (const std::string& candidate : {here + name, here + "../win32/" + name}) {
    std::ifstream probe(candidate, std::ios::binary);
    if (probe) return candidate;
  }
  // When no candidate opens, the path beside tarnbuild is returned anyway so that ReadPeFile names
  // it in its error.
  return here + name;
}

// Reads the stub or the engine and checks that it is the kind of file it must be.
bool ReadPeFile(const std::string& path, bool wantDll, std::vector<uint8_t>* bytes) {
  if (!ReadFileBytes(path, bytes) || bytes->empty()) {
    std::cerr << path << ": cannot be read\n";
    return false;
  }
  // CheckPeKind gives an empty text when the bytes are the wanted kind, a DLL when wantDll is set,
  // else the reason they are not.
  std::string wrong = tarn::CheckPeKind(bytes->data(), bytes->size(), wantDll);
  if (!wrong.empty()) {
    std::cerr << path << ": " << wrong << "\n";
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // Help and version are recognized only as the sole argument; anywhere else the option loop
  // rejects them as unknown.
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::cout << kHelp;
    return 0;
  }
  if (args.size() == 1 && args[0] == "--version") {
    std::cout << kVersion << "\n";
    return 0;
  }
  if (args.size() == 2 && args[0] == "--dump") {
    std::vector<uint8_t> bytes, script;
    if (!ReadFileBytes(args[1], &bytes)) {
      std::cerr << args[1] << ": cannot be read\n";
      return 1;
    }
    std::vector<uint8_t> fileData;
    // A setup program yields its embedded script and packed file data; any other file is taken as
    // a compiled script itself, and its dump then lists no file data.
    bool setupFile = tarn::ExtractScript(bytes, &script);
    if (!setupFile) script = bytes;
    bool haveData = setupFile && tarn::ExtractFileData(bytes, &fileData);
    std::cout << tarn::DumpScript(script, haveData ? &fileData : nullptr);
    return 0;
  }
  std::string source, output, stub, engine, scriptOut, uninstaller;
  tarn::BuildOptions options;
  // Texts are converted from UTF-8 unless --raw-texts clears encode, wherever it stands on the
  // command line.
  options.encode = &tarn::ConvertFromUtf8;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    bool hasValue = i + 1 < args.size();
    // An option that needs a value takes the next argument only if there is one, so a final "-o"
    // falls to the error below. The first argument not starting with '-' is the script; a second
    // such argument is an error.
    if (a == "-o" && hasValue) output = args[++i];
    else if (a == "--stub" && hasValue) stub = args[++i];
    else if (a == "--engine" && hasValue) engine = args[++i];
    else if (a == "--script-out" && hasValue) scriptOut = args[++i];
    else if (a == "--uninstaller" && hasValue) uninstaller = args[++i];
    else if (a == "--strict") options.strict = true;
    else if (a == "--raw-texts") options.encode = nullptr;
    else if (!a.empty() && a[0] != '-' && source.empty()) source = a;
    else {
      std::cerr << "tarnbuild: unknown or incomplete option \"" << a << "\" (tarnbuild --help lists them)\n";
      return 2;
    }
  }
  if (source.empty() || (output.empty() && scriptOut.empty())) return Usage();
  std::string self = argc > 0 ? argv[0] : "";
  // Without --stub or --engine, both are looked for beside the program as argv[0] names it.
  if (stub.empty()) stub = FindBeside(self, "tarnhost.exe");
  if (engine.empty()) engine = FindBeside(self, "TARN0132.dll");

  std::vector<uint8_t> text;
  if (!ReadFileBytes(source, &text)) {
    // The two messages separate a file that exists but could not be read from a path that is
    // missing or not a file.
    std::cerr << source << (IsRegularFile(source) ? ": cannot be read\n" : ": is not a readable file\n");
    return 1;
  }
  std::string base = DirectoryOf(source);
  tarn::CompiledSetup setup;
  tarn::BuildError error;
  // The uninstaller program comes from --uninstaller, else from beside the stub.
  if (uninstaller.empty()) uninstaller = DirectoryOf(stub) + "tarnuninst.exe";
  // Payload names are resolved against the script's folder, except the reserved uninstaller name,
  // which maps to the uninstaller path taken as it stands.
  auto load = [&](const std::string& name, tarn::PayloadFile* file) {
    if (name == tarn::kUninstallerPayload) return LoadPayload("", uninstaller, file);
    return LoadPayload(base, name, file);
  };
  std::vector<tarn::BuildError> diagnostics;
  bool compiled =
      tarn::CompileSetup(std::string(text.begin(), text.end()), source, load, options, &setup, &error, &diagnostics);
  for (const tarn::BuildError& d : diagnostics) std::cerr << d.Text() << "\n";
  if (!compiled) {
    // Reaching the kMaxReportedErrors count means further errors may have gone unreported.
    if (diagnostics.size() >= tarn::kMaxReportedErrors) std::cerr << "(only the first errors are shown)\n";
    return 1;
  }
  for (const std::string& warning : setup.warnings) std::cerr << source << ": warning: " << warning << "\n";
  // The compiled script is written on its own, before the setup program, so it stays written even
  // when building the setup program later fails.
  if (!scriptOut.empty()) {
    std::string failure = WriteAll({{scriptOut, &setup.script}});
    if (!failure.empty()) {
      std::cerr << failure << "\n";
      return 1;
    }
  }
  if (!output.empty()) {
    std::vector<uint8_t> stubBytes, engineBytes;
    // The stub must be a program and the engine a DLL; the version resources and the icon are then
    // written into the in-memory copy of the stub.
    if (!ReadPeFile(stub, false, &stubBytes) || !ReadPeFile(engine, true, &engineBytes)) return 1;
    std::string missing = tarn::FillStubResources(&stubBytes, setup.identity);
    if (!missing.empty()) {
      std::cerr << stub << ": not a setup stub of this builder (" << missing << ")\n";
      return 1;
    }
    // Only a script that names an icon replaces the stub's own.
    if (!setup.icon.empty()) {
      std::string wrong = tarn::ReplaceStubIcon(&stubBytes, setup.icon);
      if (!wrong.empty()) {
        std::cerr << source << ": the icon " << wrong << "\n";
        return 1;
      }
    }
    // SplitSetup divides the assembled program by setup.diskSize; the number of parts is checked
    // here, before anything is written.
    std::vector<std::vector<uint8_t>> files =
        tarn::SplitSetup(tarn::AssembleSetup(stubBytes, engineBytes, setup), setup.diskSize);
    if (files.size() > kMaximumParts) {
      std::cerr << source << ":" << setup.diskSizeLine << ": the archive needs " << files.size() << " files of "
                << setup.diskSize << " bytes; at most " << kMaximumParts << " are possible\n";
      return 1;
    }
    std::vector<std::pair<std::string, const std::vector<uint8_t>*>> named;
    for (size_t i = 0; i < files.size(); ++i) {
      // Named after the setup program, as the setup program looks for them: SETUP.EXE
      // has SETUP.W02, SETUP.W03, ...
      std::string setupName = output.substr(DirectoryOf(output).size());
      // Part names derive from the upper-cased file name without its folder; the first file keeps
      // the -o path exactly as given.
      for (char& ch : setupName) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      char part[512];
      // Part numbers start at 2 for the second file: i = 1 gives 2, and so SETUP.W02.
      if (i > 0 && !tarn::PartFileName(setupName.c_str(), static_cast<uint32_t>(i + 1), part, sizeof part)) {
        std::cerr << output << ": the name is too long for the names of its parts\n";
        return 1;
      }
      named.emplace_back(i == 0 ? output : DirectoryOf(output) + part, &files[i]);
    }
    // All parts go through one WriteAll, so the set is put in place together or not at all.
    std::string failure = WriteAll(named);
    if (!failure.empty()) {
      std::cerr << failure << "\n";
      return 1;
    }
    for (size_t i = 1; i < named.size(); ++i) std::cout << named[i].first << "\n";
    std::cout << output << ": " << setup.script.size() << " bytes of script, " << setup.fileData.size()
              << " bytes of packed files\n";
  }
  return 0;
}
