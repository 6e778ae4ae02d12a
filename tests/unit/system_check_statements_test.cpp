// The builder's statements for the system checks and queries: what each compiles to, and
// the mistakes it refuses.
#include <gtest/gtest.h>

#include <string>

#include "builder/script_language.h"

namespace tarn {
namespace {

// The call's function and parameter text from the dump of a one-statement script.
std::string CallOf(const std::string& statements) {
  // Compiles the statements after a title line, with a loader that finds no file, then dumps the
  // script. It returns what follows the first call into TARN0132.DLL; the 15 characters skipped
  // are the quoted name and its space. With no such call the whole dump comes back, so a failed
  // comparison shows it.
  CompiledSetup out;
  BuildError error;
  bool ok = CompileSetup("title \"T\"\n" + statements + "\n", "t.tsc",
                         [](const std::string&, PayloadFile*) { return false; }, &out, &error);
  EXPECT_TRUE(ok) << error.Text();
  std::string dump = DumpScript(out.script);
  size_t at = dump.find("\"TARN0132.DLL\" ");
  if (at == std::string::npos) return dump;
  size_t end = dump.find('\n', at);
  return dump.substr(at + 15, end - at - 15);
}

// Expects the compile to fail and returns only its message.
std::string ErrorOf(const std::string& statements) {
  CompiledSetup out;
  BuildError error;
  EXPECT_FALSE(CompileSetup("title \"T\"\n" + statements + "\n", "t.tsc",
                            [](const std::string&, PayloadFile*) { return false; }, &out, &error));
  return error.message;
}

// In the dump, each call is the function, two empty texts and the parameter text, whose 0x7F
// separators print as <7F>. if system win98 gives 224 and require win98 gives 192, differing by
// the 0x20 sense bit that DecodeConditionCode reads. tree all depth 3 directory gives 159 = 0x80 +
// (3 << 3) + 0x06 + 0x01. check-space repeats one kilobyte count for all seven classes after an
// installed size of 0.
TEST(SystemCheckStatements, CompileToTheEngineCalls) {
  const struct {
    const char* source;
    const char* call;
  } cases[] = {
      {"require admin \"Rights needed.\" \"Setup\"", "\"f12\" \"\" \"\" \"31<7F>Rights needed.<7F>Setup\""},
      {"require win98", "\"f12\" \"\" \"\" \"192\""},
      {"require memory 8", "\"f12\" \"\" \"\" \"20\""},
      {"if system screen-1024\nend", "\"f12\" \"\" \"\" \"44\""},
      {"if system not win98\nend", "\"f12\" \"\" \"\" \"192\""},
      {"if system win98\nend", "\"f12\" \"\" \"\" \"224\""},
      {"if running \"notepad.exe\" \"Close Notepad.\"\nend", "\"f19\" \"\" \"\" \"129<7F>notepad.exe<7F>Close Notepad.<7F>\""},
      {"if directory \"C:\\App\"\nend", "\"f19\" \"\" \"\" \"65<7F>C:\\App\""},
      {"if read-only \"%MAINDIR%\"\nend", "\"f19\" \"\" \"\" \"128<7F>%MAINDIR%\""},
      {"read-ini V \"a.ini\" \"S\" \"K\" default \"d\" directory", "\"f8\" \"\" \"\" \"1<7F>V<7F>a.ini<7F>S<7F>K<7F>d\""},
      {"read-registry V HKCU \"Software\\A\" \"Home\"", "\"f9\" \"\" \"\" \"2<7F>V<7F>Software\\A<7F><7F>Home\""},
      {"read-registry V HKCC \"K\" \"\" directory", "\"f9\" \"\" \"\" \"9<7F>V<7F>K<7F><7F>\""},
      {"env V \"PATH\" default \"none\"", "\"f17\" \"\" \"\" \"0<7F>V<7F>PATH<7F>none\""},
      {"system-directory V", "\"f11\" \"\" \"\" \"V\""},
      {"find-file V \"a.dll\"", "\"f22\" \"\" \"\" \"0<7F>V<7F>a.dll<7F><7F><7F>\""},
      {"find-file V \"a.dll\" along \"C:\\x\\;D:\\\" directory title \"Looking...\"",
       "\"f22\" \"\" \"\" \"1<7F>V<7F>a.dll<7F><7F>C:\\x\\;D:\\<7F>Looking...\""},
      {"find-file V \"C:\\App\\a.txt\" tree all depth 3 directory", "\"f13\" \"\" \"\" \"159<7F>V<7F>C:\\App\\a.txt<7F><7F>\""},
      {"find-file V \"a.txt\" network default \"no\"", "\"f13\" \"\" \"\" \"2<7F>V<7F>a.txt<7F>no<7F>\""},
      {"check-space MAINDIR 100", "\"f23\" \"\" \"\" \"0<7F>0<7F><7F>MAINDIR\t0 0,100,100,100,100,100,100,100\""},
      {"check-space A 1 B 2 result R ignore-when-silent offset 5",
       "\"f23\" \"\" \"\" \"1<7F>5<7F>R<7F>A B\t0 0,1,1,1,1,1,1,1 1 0,2,2,2,2,2,2,2\""},
  };
  for (const auto& c : cases) EXPECT_EQ(CallOf(c.source), c.call) << c.source;
  // A variable of one of the test names still compares as a variable.
  EXPECT_EQ(CallOf("if running == \"yes\"\nend").find("f19"), std::string::npos);
}

TEST(SystemCheckStatements, TheSupportLibraryGoesToTheTemporaryDirectory) {
  CompiledSetup out;
  BuildError error;
  // The loader supplies five bytes for the library's path only and fails for every other name.
  auto load = [](const std::string& path, PayloadFile* file) {
    if (path != "lib/TARNSYS.DLL") return false;
    file->data = {'M', 'Z', 1, 2, 3};
    return true;
  };
  ASSERT_TRUE(CompileSetup("title \"T\"\nsupport-library \"lib/TARNSYS.DLL\"\n", "t.tsc", load, &out, &error))
      << error.Text();
  std::string dump = DumpScript(out.script);
  // The library is copied to %TEMP%, an f16 call names it, and its bytes reach the setup's file
  // data.
  EXPECT_NE(dump.find("%TEMP%\\TARNSYS.DLL"), std::string::npos) << dump;
  EXPECT_NE(dump.find("\"f16\" \"\" \"\" \"0<7F>W32INST_PATH_<7F>TARNSYS.DLL\""), std::string::npos) << dump;
  EXPECT_FALSE(out.fileData.empty());
  // A path the loader cannot read fails the build with the message below.
  EXPECT_FALSE(CompileSetup("title \"T\"\nsupport-library \"absent.dll\"\n", "t.tsc", load, &out, &error));
  EXPECT_EQ(error.message, "cannot read \"absent.dll\"");
}

// Each case pins the exact message: memory beyond 12 MB, search options that belong to another
// kind of search, an unknown registry root or option, a variable name longer than 14 characters,
// and a block without end.
TEST(SystemCheckStatements, Mistakes) {
  const struct {
    const char* source;
    const char* message;
  } cases[] = {
      {"require fast-cpu", "unknown system condition \"fast-cpu\""},
      {"require memory 13", "megabytes must be between 1 and 12"},
      {"find-file V \"a.txt\" tree", "a tree search needs the tree's directory before the file name"},
      {"find-file V \"a.txt\" all", "all and depth belong to the searches of drives and trees"},
      {"find-file V \"a.txt\" drives along \"C:\\\"", "along belongs to the search of a directory list"},
      {"read-registry V HKXX \"K\" \"V\"", "a registry root is HKCR, HKCU, HKLM, HKU or HKCC"},
      {"env V \"PATH\" sideways", "unknown option \"sideways\""},
      {"check-space result R", "check-space names at least one drive variable and its kilobytes"},
      {"read-ini AVERYLONGVARIABLENAME \"a\" \"b\" \"c\"", "a variable name has at most 14 characters"},
      {"if running \"notepad.exe\"", "this block has no \"end\""},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorOf(c.source), c.message) << c.source;
}

}  // namespace
}  // namespace tarn
