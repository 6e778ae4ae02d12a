// The readable installation-script language of the builder, compiled into the engine's
// script format. One statement per line; "#" starts a comment; texts are in double quotes,
// "" standing for a quote inside a text; backslashes are plain characters. Errors name
// the line; nothing is produced when there is one.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "builder/stub_resources.h"

namespace tarn {

// A payload file as the builder found it on disk.
struct PayloadFile {
  std::vector<uint8_t> data;
  uint16_t dosDate = 0;
  uint16_t dosTime = 0;
};
// Reads a payload file named in the script (relative to the script's folder); false when
// it cannot be read.
// The name under which the builder asks the loader for the uninstaller program
// (tarnuninst.exe), which the "uninstaller" statement installs.
constexpr char kUninstallerPayload[] = "<tarnuninst.exe>";
using PayloadLoader = std::function<bool(const std::string& path, PayloadFile* file)>;

struct CompiledSetup {
  std::vector<uint8_t> script;
  std::vector<uint8_t> fileData;                // packed entries, in record order
  std::vector<std::vector<uint8_t>> auxEntries = std::vector<std::vector<uint8_t>>(4);  // 4..7, plain
  uint32_t hostFlags = 0;
  uint32_t exitSectionOffset = 0;
  uint32_t abortSectionOffset = 0;
  int16_t gradient[6] = {0, 0, 128, 0, 0, 127};
  uint32_t diskSize = 0;
  int diskSizeLine = 0;  // the line of the disk-size statement
  std::vector<uint8_t> dialogBlock;  // the built-in dialog set (the disk prompt)
  SetupIdentity identity;  // what setup.exe's version information and manifest say
  std::vector<uint8_t> icon;  // an .ico file for setup.exe; empty = the stub's own
  // Things worth telling the author that do not stop the build, each naming its line.
  std::vector<std::string> warnings;
};

struct BuildError {
  std::string file;
  int line = 0;
  std::string message;
  bool warning = false;
  std::string Text() const {
    return file + ":" + std::to_string(line) + ": " + (warning ? "warning: " : "") + message;
  }
};

// Converts a UTF-8 text to a Windows code page (builder/code_page.h); false with the
// offending character in `bad` when it cannot.
using TextEncoder = std::function<bool(const std::string& utf8, int codePage, std::string* out, std::string* bad)>;

struct BuildOptions {
  // Without an encoder the script's texts are taken byte for byte (already in the code
  // page of the machines that will run the setup).
  TextEncoder encode;
  // Warnings (a %NAME% set nowhere) count as errors.
  bool strict = false;
};

// The ANSI code page a language code implies: 936 for CHS, 1251 for RUS, ...; 1252 for
// English, German and every code not known.
int CodePageOfLanguage(const std::string& code);

// Compiles `source`; on failure returns false with the first error. `diagnostics`, when
// given, receives every error (up to kMaxReportedErrors) and every warning in line order.
constexpr size_t kMaxReportedErrors = 20;
bool CompileSetup(const std::string& source, const std::string& fileName, const PayloadLoader& load,
                  CompiledSetup* out, BuildError* error, std::vector<BuildError>* diagnostics = nullptr);
// The same with options: UTF-8 texts (with or without a byte-order mark) are converted to
// the code page of the language they belong to.
bool CompileSetup(const std::string& source, const std::string& fileName, const PayloadLoader& load,
                  const BuildOptions& options, CompiledSetup* out, BuildError* error,
                  std::vector<BuildError>* diagnostics = nullptr);

// The statement words the compiler accepts: header statements, then record statements.
std::vector<std::string> HeaderStatementWords();
std::vector<std::string> RecordStatementWords();
// The statements of a dialog set, valid only between "dialogs" and "end-dialogs".
std::vector<std::string> DialogStatementWords();

// The candidate nearest to a mistyped `word` (case, a letter or two, a known alias), or ""
// when none is near enough to suggest.
std::string NearestWord(const std::string& word, const std::vector<std::string>& candidates);

// One line per record: offset, opcode name and fields. With the archive's file data, the
// dialog sets that custom-dialog records show are listed under them.
std::string DumpScript(const std::vector<uint8_t>& script, const std::vector<uint8_t>* fileData = nullptr);
// The dump line of the record that starts at `offset`, or a line saying that none does.
std::string DumpRecordAt(const std::vector<uint8_t>& script, size_t offset);

}  // namespace tarn
