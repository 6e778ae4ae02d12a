// The builder's texts: UTF-8 scripts converted to each language's code page, and the
// warnings and checks that keep a script from failing quietly on the target machine.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "builder/code_page.h"
#include "builder/pe_image.h"
#include "builder/script_language.h"
#include "builder/stub_resources.h"
#include "engine/script/script_format.h"
#include "engine/script/script_header.h"
#include "engine/ui/dialog_block.h"
#include "host/pack.h"

namespace tarn {
namespace {

PayloadLoader NoFiles() {
  return [](const std::string&, PayloadFile*) { return false; };
}

BuildOptions Utf8() {
  BuildOptions options;
  options.encode = &ConvertFromUtf8;
  return options;
}

struct Outcome {
  bool ok;
  CompiledSetup setup;
  std::vector<BuildError> diagnostics;
};

Outcome Build(const std::string& source, const BuildOptions& options) {
  Outcome o;
  BuildError first;
  o.ok = CompileSetup(source, "t.tsc", NoFiles(), options, &o.setup, &first, &o.diagnostics);
  return o;
}

std::string At(const CompiledSetup& s, size_t offset) { return reinterpret_cast<const char*>(s.script.data() + offset); }

// Two languages of two code pages, written in UTF-8 with and without a byte-order mark:
// each language's texts arrive in its own code page, byte for byte.
TEST(BuilderTexts, Utf8ScriptsArriveInEachLanguagesCodePage) {
  const std::string script =
      "language \"English\" \"ENU\"\n"
      "title \"Café\"\n"
      "language \"简体中文\" \"CHS\"\n"
      "title \"安装程序\"\n"
      "message-box \"Grüße\" \"Café\" \"提示\" \"你好\"\n";
  for (const std::string& source : {script, "\xEF\xBB\xBF" + script}) {
    Outcome o = Build(source, Utf8());
    ASSERT_TRUE(o.ok) << (o.diagnostics.empty() ? "" : o.diagnostics[0].Text());
    ScriptHeader h;
    ASSERT_EQ(ParseScriptHeader(o.setup.script.data(), o.setup.script.size(), &h), HeaderError::kNone);
    ASSERT_EQ(h.languageCount, 2);
    const uint8_t* bytes = o.setup.script.data();
    size_t size = o.setup.script.size();
    EXPECT_EQ(At(o.setup, TitleOffset(bytes, size, h, 0)), "Caf\xE9");
    EXPECT_EQ(At(o.setup, TitleOffset(bytes, size, h, 1)), "\xB0\xB2\xD7\xB0\xB3\xCC\xD0\xF2");
    EXPECT_EQ(At(o.setup, h.languages[1].name), "\xBC\xF2\xCC\xE5\xD6\xD0\xCE\xC4");  // 简体中文
    // The message box: caption and text of each language in that language's code page.
    size_t record = h.firstRecord;
    EXPECT_EQ(o.setup.script[record], OP_MESSAGE_BOX);
    size_t strings = record + 2;
    EXPECT_EQ(At(o.setup, strings), "Gr\xFC\xDF" "e");
    EXPECT_EQ(At(o.setup, SkipStrings(bytes, size, strings, 2)), "\xCC\xE1\xCA\xBE");
    EXPECT_EQ(At(o.setup, SkipStrings(bytes, size, strings, 3)), "\xC4\xE3\xBA\xC3");
  }
}

TEST(BuilderTexts, TextsThatCannotBeConvertedAreRefusedWithTheirLine) {
  struct Case {
    std::string source;
    std::string error;
  } cases[] = {
      {"language \"English\" \"ENU\"\n\ntitle \"安装\"\n", "t.tsc:3: \"安\" cannot be written in code page 1252"},
      // A code page given in the language statement wins over the one its code implies.
      {"language \"Ελληνικά\" \"ENU\" 1252\n", "t.tsc:1: \"Ε\" cannot be written in code page 1252"},
      // Texts outside a language are in the first language's code page.
      {"language \"中文\" \"CHS\"\nlanguage \"English\" \"ENU\"\nmessage-box \"Ω\" \"x\"\n",
       "t.tsc:3: \"Ω\" cannot be written in code page 1252 of language 2"},
      {"product \"Caf\xE9\"\n", "t.tsc:1: the script is not UTF-8 here"},
  };
  for (const Case& c : cases) {
    Outcome o = Build(c.source, Utf8());
    EXPECT_FALSE(o.ok) << c.source;
    ASSERT_FALSE(o.diagnostics.empty()) << c.source;
    EXPECT_EQ(o.diagnostics[0].Text().substr(0, c.error.size()), c.error) << c.source;
  }
  // The raw form takes the bytes as they are.
  EXPECT_TRUE(Build("product \"Caf\xE9\"\n", BuildOptions{}).ok);
  EXPECT_EQ(CodePageOfLanguage("chs"), 936);
  EXPECT_EQ(CodePageOfLanguage("DEU"), 1252);
}

// A licence laid into a page from a text file per language: a UTF-8 file (with or without
// its byte-order mark) arrives in its language's code page like the script's own texts; a
// file written in the code page already stays as it is; a character the code page cannot
// hold is refused with the file's name.
TEST(BuilderTexts, TextFilesOfAPageArriveInTheirLanguagesCodePage) {
  const std::map<std::string, std::string> files = {
      {"en.txt", "Caf\xC3\xA9 100%\n"},
      {"zh.txt", "\xEF\xBB\xBF\xE8\xAE\xB8\xE5\x8F\xAF\n"},  // 许可
      {"ansi.txt", "Caf\xE9\n"},
      {"greek.txt", "\xCE\xA9\n"}};  // Ω
  auto load = [&files](const std::string& name, PayloadFile* file) {
    auto it = files.find(name);
    if (it == files.end()) return false;
    file->data.assign(it->second.begin(), it->second.end());
    return true;
  };
  auto licence = [&](const std::string& first, const std::string& second, int language, std::string* error) {
    std::string source = "language \"English\" \"ENU\"\nlanguage \"中文\" \"CHS\"\ndialogs d\npage p \"P\" size 100 100\n"
                         "text-box 1 1 90 90 text-file \"" + first + "\" \"" + second + "\"\nend-page\nend-dialogs\n"
                         "show-dialogs d\n";
    CompiledSetup setup;
    BuildError firstError;
    std::vector<BuildError> diagnostics;
    if (!CompileSetup(source, "t.tsc", load, Utf8(), &setup, &firstError, &diagnostics)) {
      *error = diagnostics.empty() ? firstError.Text() : diagnostics[0].Text();
      return std::string();
    }
    ScriptHeader h;
    EXPECT_EQ(ParseScriptHeader(setup.script.data(), setup.script.size(), &h), HeaderError::kNone);
    size_t pos = h.firstRecord;
    while (setup.script[pos] != OP_CUSTOM_DIALOG) {
      if (StepOverRecord(setup.script.data(), setup.script.size(), &pos, 2) != StepResult::kOk) return std::string();
    }
    uint32_t start, end;
    std::memcpy(&start, &setup.script[pos + 1], 4);
    std::memcpy(&end, &setup.script[pos + 5], 4);
    std::vector<uint8_t> packed(setup.fileData.begin() + start, setup.fileData.begin() + end), block;
    EXPECT_TRUE(Unpack(packed, &block));
    DialogRow row;
    ControlEntry box;
    EXPECT_EQ(ReadDialogRow(block.data(), block.size(), 0, 2, language, &row), BlockError::kNone);
    EXPECT_EQ(ReadControlEntry(block.data(), block.size(), row, 0, 2, language, &box), BlockError::kNone);
    return std::string(box.text);
  };
  std::string error;
  EXPECT_EQ(licence("en.txt", "zh.txt", 0, &error), "Caf\xE9 100%%\r\n") << error;
  EXPECT_EQ(licence("en.txt", "zh.txt", 1, &error), "\xD0\xED\xBF\xC9\r\n") << error;
  EXPECT_EQ(licence("ansi.txt", "zh.txt", 0, &error), "Caf\xE9\r\n") << error;
  EXPECT_EQ(licence("greek.txt", "zh.txt", 0, &error), "");
  EXPECT_NE(error.find("t.tsc:5: \"\xCE\xA9\" of \"greek.txt\" cannot be written in code page 1252"), std::string::npos)
      << error;
}

// The restminder installer of examples/restminder builds as it is shipped, strictly (no
// variable used that is set nowhere), in both of its languages; the program it installs
// comes from the build, so a stand-in takes its place here.
TEST(BuilderTexts, TheRestminderInstallerBuilds) {
#ifdef _WIN32
  const std::string folder = std::string("Z:") + TARN_SOURCE_DIR + "/examples/restminder/";
#else
  const std::string folder = std::string(TARN_SOURCE_DIR) + "/examples/restminder/";
#endif
  auto read = [](const std::string& path, std::string* text) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream data;
    data << in.rdbuf();
    *text = data.str();
    return static_cast<bool>(in);
  };
  auto load = [&](const std::string& name, PayloadFile* file) {
    std::string data = "MZ stand-in";
    if (name != kUninstallerPayload && name != "bin/restminder.exe" && !read(folder + name, &data)) return false;
    file->data.assign(data.begin(), data.end());
    return true;
  };
  std::string script;
  ASSERT_TRUE(read(folder + "restminder.tsc", &script));
  BuildOptions options = Utf8();
  options.strict = true;
  CompiledSetup setup;
  BuildError first;
  std::vector<BuildError> diagnostics;
  EXPECT_TRUE(CompileSetup(script, "restminder.tsc", load, options, &setup, &first, &diagnostics)) << first.Text();
  for (const BuildError& d : diagnostics) ADD_FAILURE() << d.Text();
  ScriptHeader h;
  ASSERT_EQ(ParseScriptHeader(setup.script.data(), setup.script.size(), &h), HeaderError::kNone);
  ASSERT_EQ(h.languageCount, 2);
  // Restminder 2.1 安装程序, in code page 936.
  EXPECT_EQ(At(setup, TitleOffset(setup.script.data(), setup.script.size(), h, 1)),
            "Restminder 2.1 \xB0\xB2\xD7\xB0\xB3\xCC\xD0\xF2");
}

TEST(BuilderTexts, AVariableSetNowhereIsWarnedAbout) {
  Outcome o = Build(
      "temp-file SCRATCH\n"
      "create-directory \"%WIN%\\%SCRATCH%\\100%%\\\"\n"
      "create-directory \"%INSTDIR%\\bin\\\"\n"
      "log-text \"%INSTDIR% again, and 50% done\"\n",
      BuildOptions{});
  ASSERT_TRUE(o.ok);
  ASSERT_EQ(o.diagnostics.size(), 1u);  // once per name
  EXPECT_TRUE(o.diagnostics[0].warning);
  EXPECT_EQ(o.diagnostics[0].Text().substr(0, 36), "t.tsc:3: warning: %INSTDIR% is not s");

  BuildOptions strict;
  strict.strict = true;
  Outcome refused = Build("create-directory \"%INSTDIR%\\bin\\\"\n", strict);
  EXPECT_FALSE(refused.ok);
  ASSERT_EQ(refused.diagnostics.size(), 1u);
  EXPECT_FALSE(refused.diagnostics[0].warning);
}

TEST(BuilderTexts, StubAndEngineMustBeTheRightKindOfFile) {
  // A minimal PE header: MZ, the PE signature at 0x40, machine, characteristics, magic.
  auto image = [](uint16_t machine, uint16_t characteristics, uint16_t magic) {
    std::vector<uint8_t> b(0x40 + 26, 0);
    b[0] = 'M';
    b[1] = 'Z';
    b[0x3C] = 0x40;
    b[0x40] = 'P';
    b[0x41] = 'E';
    b[0x44] = static_cast<uint8_t>(machine);
    b[0x45] = static_cast<uint8_t>(machine >> 8);
    b[0x56] = static_cast<uint8_t>(characteristics);
    b[0x57] = static_cast<uint8_t>(characteristics >> 8);
    b[0x58] = static_cast<uint8_t>(magic);
    b[0x59] = static_cast<uint8_t>(magic >> 8);
    return b;
  };
  std::vector<uint8_t> program = image(0x14C, 0x0102, 0x10B), library = image(0x14C, 0x2102, 0x10B);
  std::vector<uint8_t> wide = image(0x8664, 0x0022, 0x20B);
  std::string text = "install \"a.txt\" to \"C:\\a.txt\"\n";
  EXPECT_EQ(CheckPeKind(program.data(), program.size(), false), "");
  EXPECT_EQ(CheckPeKind(library.data(), library.size(), true), "");
  EXPECT_NE(CheckPeKind(library.data(), library.size(), false), "");
  EXPECT_NE(CheckPeKind(program.data(), program.size(), true), "");
  EXPECT_EQ(CheckPeKind(wide.data(), wide.size(), true), "is not a 32-bit x86 Windows file");
  EXPECT_EQ(CheckPeKind(reinterpret_cast<const uint8_t*>(text.data()), text.size(), false),
            "is not a Windows program file");
  program.resize(0x50);  // cut inside the header
  EXPECT_EQ(CheckPeKind(program.data(), program.size(), false), "is not a Windows program file");
}

// A stand-in for the stub's resources: the marked text slots, the fixed version part and
// the manifest's level, as the resource compiler lays them out.
std::vector<uint8_t> FakeStub() {
  std::vector<uint8_t> stub(16, 0xEE);
  for (const char* name : {"CompanyName", "FileDescription", "FileVersion", "ProductName", "ProductVersion",
                           "LegalCopyright"}) {
    std::string slot = std::string("@TARN:") + name + "@";
    slot.resize(kStubTextSlot, '_');
    for (char c : slot) {
      stub.push_back(static_cast<uint8_t>(c));
      stub.push_back(0);
    }
    stub.insert(stub.end(), {0, 0, 0xEE, 0xEE});
  }
  stub.insert(stub.end(), {0xBD, 0x04, 0xEF, 0xFE, 0, 0, 1, 0});
  stub.insert(stub.end(), 16, 0x11);
  std::string manifest = "<requestedExecutionLevel level=\"requireAdministrator\" uiAccess=\"false\"/>";
  stub.insert(stub.end(), manifest.begin(), manifest.end());
  return stub;
}

TEST(BuilderTexts, TheStubsResourcesTellWhatTheSetupIs) {
  std::vector<uint8_t> stub = FakeStub();
  SetupIdentity id;
  id.company = "Tarn Solutions";
  id.product = "Restminder \xE2\x84\xA2";  // a trade mark sign: UTF-16 0x2122
  id.productVersion = "2.1.7 beta";
  id.copyright = std::string(200, 'c');     // longer than its slot: cut
  id.executionLevel = "asInvoker";
  ASSERT_EQ(FillStubResources(&stub, id), "");
  size_t slotBytes = 2 * kStubTextSlot + 4;
  auto text = [&](int index) {
    std::u16string t;
    for (size_t at = 16 + slotBytes * static_cast<size_t>(index); stub[at] || stub[at + 1]; at += 2) {
      t.push_back(static_cast<char16_t>(stub[at] | (stub[at + 1] << 8)));
    }
    return t;
  };
  EXPECT_EQ(text(0), u"Tarn Solutions");
  EXPECT_EQ(text(1), u"Restminder \u2122 Setup");  // the description defaults to the product's
  EXPECT_EQ(text(3), u"Restminder \u2122");
  EXPECT_EQ(text(4), u"2.1.7 beta");
  EXPECT_EQ(text(5), std::u16string(kStubTextSlot, u'c'));
  EXPECT_EQ(stub[16 + slotBytes - 2], 0xEE);  // nothing written past a slot
  size_t fixed = 16 + 6 * slotBytes;
  EXPECT_EQ(std::vector<uint8_t>(stub.begin() + static_cast<long>(fixed) + 8, stub.begin() + static_cast<long>(fixed) + 16),
            (std::vector<uint8_t>{1, 0, 2, 0, 0, 0, 7, 0}));  // 2.1.7.0, low word first
  std::string tail(stub.end() - 60, stub.end());
  EXPECT_NE(tail.find("level=\"asInvoker\"            uiAccess"), std::string::npos) << tail;

  std::vector<uint8_t> notAStub(100, 0);
  EXPECT_NE(FillStubResources(&notAStub, id), "");

  uint16_t n[4];
  VersionNumbers("10.0.19045.3", n);
  EXPECT_EQ((std::vector<uint16_t>{n[0], n[1], n[2], n[3]}), (std::vector<uint16_t>{10, 0, 19045, 3}));
  VersionNumbers("v2", n);
  EXPECT_EQ(n[0], 0);
}

}  // namespace
}  // namespace tarn
