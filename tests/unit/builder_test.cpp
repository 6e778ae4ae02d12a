/*
 * Unit tests of the script builder. Most tests feed source text to CompileSetup through Compile,
 * with a loader that serves payload files from the in-memory g_files map, and then check the
 * output in one of three ways: through the dump text (Records), through ParseScriptHeader with raw
 * offsets into the script bytes, or through the helper readers of the script format. The other
 * tests check the failure paths: line-numbered errors, the twenty-error cap and nearest-word
 * suggestions. The rest call packing, setup-file assembly, splitting, CRCs, PE length checks and
 * the single-record dump directly. g_files is shared, mutable state: one test adds the uninstaller
 * payload to it and later removes it.
 */
#include <gtest/gtest.h>

#include "engine/script/steps_not_built.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "builder/script_language.h"
#include "builder/setup_file.h"
#include "engine/script/script_format.h"
#include "engine/script/script_header.h"
#include "host/crc32.h"
#include "host/pack.h"

namespace tarn {
namespace {

// Payload files of the tests, by name.
// A 1 x 1 24-bit .BMP file.
const std::string kTinyBitmap = std::string("BM\x3a\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\x01\0\0\0\x01\0\0\0\x01\0\x18\0", 30) +
                                std::string(24, '\0') + std::string("\x10\x20\x30\0", 4);
// Mutable on purpose: the uninstaller test adds kUninstallerPayload here and erases it again.
// Every other test only reads the map, through Loader.
std::map<std::string, std::string> g_files = {
    {"a.txt", "hello"}, {"big.txt", std::string(5000, 'z')}, {"pic.bmp", kTinyBitmap}};

// The returned loader answers false for any name missing from g_files, which the compiler reports
// as "cannot read ...". Each file it serves carries the same fixed date and time, so the expected
// record bytes stay the same from run to run.
PayloadLoader Loader() {
  return [](const std::string& name, PayloadFile* file) {
    auto it = g_files.find(name);
    if (it == g_files.end()) return false;
    file->data.assign(it->second.begin(), it->second.end());
    // These two values show up little-endian in the install record's dump as "21 5a 00 60".
    // CompiledBytesMatchTheFormatByHand reads the date back at record offset 11.
    file->dosDate = 0x5A21;
    file->dosTime = 0x6000;
    return true;
  };
}

// EXPECT rather than ASSERT: a failed compile is reported with the error text, and the caller
// still gets back whatever was written into out.
CompiledSetup Compile(const std::string& source) {
  CompiledSetup out;
  BuildError error;
  // The file name "t.tsc" given here is the prefix of every error text that the error tests
  // compare against.
  EXPECT_TRUE(CompileSetup(source, "t.tsc", Loader(), &out, &error)) << error.Text();
  return out;
}

// The dump lines after the header line.
std::vector<std::string> Records(const CompiledSetup& setup) {
  // The dump's first line is a header. Each later line is one record, with the record's offset in
  // its first characters.
  std::string dump = DumpScript(setup.script);
  std::vector<std::string> lines;
  // Skips the header line. The loop then cuts one record line per pass and moves start just past
  // its newline.
  size_t start = dump.find('\n') + 1;
  while (start < dump.size()) {
    size_t end = dump.find('\n', start);
    // The first ten characters are dropped. They begin with the record's offset as eight hex
    // digits, which DumpOfOneRecordByItsOffset parses, so what remains begins with the opcode
    // name.
    lines.push_back(dump.substr(start + 10, end - start - 10));  // past the offset
    start = end + 1;
  }
  return lines;
}

// Each case pairs one statement with the start of a dump line it must produce. Matching by prefix
// lets a case pin only the leading bytes: for example, "OP_INSTALL_FILE_EX 41 00" leaves the
// strings after them open.
TEST(Builder, EveryStatementShowsInTheDump) {
  struct Case {
    const char* statement;
    const char* dumped;
  } cases[] = {
      {"install \"a.txt\" to \"C:\\x\\a.txt\" shared no-log",
       "OP_INSTALL_FILE          06 00 00 00 00 00 06 00 00 00 21 5a 00 60 05 00 00 00"},
      {"install-external \"D:\\src.dll\" to \"%SYS%\\src.dll\" check-version",
       "OP_INSTALL_FILE_EX       41 00"},
      {"install-files \"D:\\tree\\*.*\" to \"C:\\tree\" recurse", "OP_INSTALL_FILE_EX       40 81"},
      {"if X == \"1\"\nend", "OP_IF_WHILE              00 \"X\" \"1\""},
      {"while after I < \"3\"\nend", "OP_IF_WHILE              38 \"I\" \"3\""},
      {"if expression \"1+1\"\nelse if Y ~= \"b\"\nelse\nend", "OP_ELSE_IF               04 \"Y\" \"b\""},
      {"message-box style 0x30 \"Cap\" \"Text \"\"quoted\"\"\"", "OP_MESSAGE_BOX           30 \"Cap\" \"Text \"\"quoted\"\"\""},
      {"exit", "OP_EXIT_INSTALLATION"},
      {"filler", "OP_FILLER"},
      {"log-text \"t%CRLF%\"", "OP_ADD_LOG_TEXT          \"t%CRLF%\""},
      {"log-control new \"C:\\n.log\"", "OP_LOG_CONTROL           02 \"C:\\n.log\""},
      {"log-control pause", "OP_LOG_CONTROL           01 \"\""},
      {"create-directory \"C:\\d\\\"", "OP_CREATE_DIRECTORY      \"C:\\d\\\""},
      {"delete-files flags 0x0c \"C:\\d\\*.*\"", "OP_DELETE_FILES          0c \"C:\\d\\*.*\""},
      {"rename \"C:\\a\" \"b\"", "OP_RENAME_FILE           \"C:\\a\" \"b\""},
      {"temp-file TMP", "OP_GET_TEMP_FILE_NAME    \"TMP\""},
      {"play \"ding.wav\" repeat", "OP_PLAY_MEDIA            01 00 00 00 00 \"ding.wav\""},
      {"play video \"a.avi\" 10 -2", "OP_PLAY_MEDIA            02 0a 00 fe ff \"a.avi\""},
      {"registry local-machine \"Software\\T\" \"V\" set number \"5\" keep-existing",
       "OP_EDIT_REGISTRY         22 03 \"Software\\T\" \"5\" \"V\""},
      {"registry current-user \"Software\\T\" \"\" remove", "OP_EDIT_REGISTRY         c1 00 \"Software\\T\" \"\" \"\""},
      {"registry classes-root \".tarn\" remove-key", "OP_EDIT_REGISTRY         80 00 \".tarn\" \"\" \"\""},
      {"ini \"app.ini\" \"Sect\" \"k=v\"", "OP_EDIT_INI_SECTION      \"app.ini\" \"Sect\" \"k=v\""},
      {"record 21 u8 3 str \"OUT\" str \"C:\\\"", "OP_GET_SYSTEM_INFO       03 \"OUT\" \"C:\\\""},
      {"picture \"pic.bmp\" at 10 20 effect dissolve transparent", "OP_DISPLAY_GRAPHIC       82 00 0a 00 14 00 00 00 00 00"},
      {"remove-pictures all", "OP_DISPLAY_GRAPHIC       01 00 00 00 00 00"},
      {"record 20 u32 1 u32 2 u32 3 str \"V\" str \"x\"", "OP_CUSTOM_DIALOG         01 00 00 00 02 00 00 00 03 00 00 00 \"V\" \"x\""},
      {"call engine f16 with \"0\" \"V\" \"%WIN%\"",
       "OP_CALL_DLL_FUNCTION     08 \"TARN0132.DLL\" \"f16\" \"\" \"\" \"0<7F>V<7F>%WIN%\""},
      {"call \"%SRCDIR%\\h.dll\" \"Go\" or-abort close-progress",
       "OP_CALL_DLL_FUNCTION     05 \"%SRCDIR%\\h.dll\" \"Go\" \"\" \"\" \"\""},
      {"if call \"h.dll\" \"Has\" with \"\" \"x\"\nend", "OP_CALL_DLL_FUNCTION     02 \"h.dll\" \"Has\" \"\" \"\" \"<7F>x\""},
      {"while call engine \"f33\"\nend", "OP_CALL_DLL_FUNCTION     0b \"TARN0132.DLL\" \"f33\" \"\" \"\" \"\""},
      {"while after call \"h.dll\" \"More\"\nend", "OP_CALL_DLL_FUNCTION     13 \"h.dll\" \"More\""},
      {"while after call \"h.dll\" \"More\"\nend", "OP_END_BLOCK             01"},
      {"if call \"h.dll\" \"Has\"\nend", "OP_END_BLOCK             00"},
      {"call typed \"K.DLL\" \"F\"\narg i32 var X\narg buffer 10 \"a%V%\"\narg u16 0x1F\nreturns u32 into R",
       "OP_CALL_DLL_FUNCTION     20 \"K.DLL\" \"F\" \"20X<CR>91%%a%V%<CR>110x1F\" \"3R\" \"\""},
      {"call typed \"K.DLL\" \"G\" close-progress\narg struct i16 zero\narg text window\nexit",
       "OP_CALL_DLL_FUNCTION     24 \"K.DLL\" \"G\" \"p2<CR>43\" \"\" \"\""},
      {"call typed \"K.DLL\" \"G\"\nexit", "OP_EXIT_INSTALLATION"},  // the next statement writes the call first
      {"add-to-path \"%MAINDIR%\" first", "OP_CALL_DLL_FUNCTION     08 \"TARN0132.DLL\" \"f0\" \"\" \"\" \"1<7F>%MAINDIR%\""},
      {"edit-file autoexec insert-after \"REM\" \"SET X=1\" prefix \"REM \" trimmed backup or-abort",
       "OP_CALL_DLL_FUNCTION     09 \"TARN0132.DLL\" \"f1\" \"\" \"\" \"22<7F><7F>SET X=1<7F>REM<7F>REM <7F>0\""},
      {"edit-file config append \"DEVICE=X\"", "OP_CALL_DLL_FUNCTION     08 \"TARN0132.DLL\" \"f2\" \"\" \"\" \"0<7F><7F>DEVICE=X<7F><7F><7F>0\""},
      {"edit-file \"%WIN%\\a.txt\" replace-line 3 \"x\"",
       "OP_CALL_DLL_FUNCTION     08 \"TARN0132.DLL\" \"f25\" \"\" \"\" \"8<7F>%WIN%\\a.txt<7F>x<7F><7F><7F>3\""},
      {"edit-file \"a.txt\" replace \"K=\" \"K=2\" anywhere else-at 1",
       "OP_CALL_DLL_FUNCTION     08 \"TARN0132.DLL\" \"f25\" \"\" \"\" \"40<7F>a.txt<7F>K=2<7F>K=<7F><7F>1\""},
      {"comment-out-device \"device=X.386\"", "OP_CALL_DLL_FUNCTION     08 \"TARN0132.DLL\" \"f3\" \"\" \"\" \";device=X.386\""},
      {"files-and-buffers 40 20 or-abort", "OP_CALL_DLL_FUNCTION     09 \"TARN0132.DLL\" \"f21\" \"\" \"\" \"40<7F>20\""},
      {"progman-begin", "OP_BEGIN_PROGMAN"},
      {"progman-end", "OP_END_PROGMAN"},
      {"program-group \"Tools\" common", "OP_PROGMAN_COMMAND       03 \"[CreateGroup(Tools\""},
      {"shortcut \"%MAINDIR%\\App (x86).exe /q\" \"My App\"",
       "OP_PROGMAN_COMMAND       02 \"[AddItem(%MAINDIR%\\App (x86).exe /q,My App\""},
      {"progman-command \"[ShowGroup(Tools,1)]\"", "OP_PROGMAN_COMMAND       00 \"[ShowGroup(Tools,1)]\""},
      {"progman-command \"[DeleteGroup(Tools\" flags 2", "OP_PROGMAN_COMMAND       02 \"[DeleteGroup(Tools\""},
      {"run \"%MAINDIR%\\a.exe\" args \"/q\" wait maximised in \"C:\\w\"",
       "OP_RUN_PROGRAM           03 \"%MAINDIR%\\a.exe\" \"/q\" \"C:\\w\""},
      {"open \"C:\\r.txt\" minimised", "OP_RUN_PROGRAM           04 \"C:\\r.txt\" \"\" \"\""},
      {"download-library \"a.txt\"\ndownload \"http://h/a\" to \"C:\\a\" retry",
       "OP_CALL_DLL_FUNCTION     09 \"TARN0132.DLL\" \"f34\" \"\" \"\" \"1<7F>http://h/a<7F>C:\\a\""},
      {"download-library \"a.txt\"\nrequest \"http://h/q\" into A result R",
       "OP_CALL_DLL_FUNCTION     08 \"TARN0132.DLL\" \"f38\" \"\" \"\" \"http://h/q<7F>A<7F>R<7F><7F>\""},
      {"install-font \"TARN.TTF\" \"Tarn (TrueType)\"",
       "OP_CALL_DLL_FUNCTION     08 \"TARN0132.DLL\" \"f10\" \"\" \"\" \"TARN.TTF<7F>Tarn (TrueType)\""},
      {"install-font \"TARN.TTF\"", "OP_CALL_DLL_FUNCTION     08 \"TARN0132.DLL\" \"f10\" \"\" \"\" \"TARN.TTF\""},
      {"attributes \"%MAINDIR%\\*.DAT\" read-only hidden no-archive subfolders",
       "OP_CALL_DLL_FUNCTION     08 \"TARN0132.DLL\" \"f20\" \"\" \"\" \"27<7F>%MAINDIR%\\*.DAT\""},
      {"service start \"Spooler\"", "OP_CALL_DLL_FUNCTION     08 \"TARN0132.DLL\" \"f36\" \"\" \"\" \"0<7F>Spooler\""},
      {"service stop \"Spooler\"", "OP_CALL_DLL_FUNCTION     08 \"TARN0132.DLL\" \"f36\" \"\" \"\" \"1<7F>Spooler\""},
      {"close-archive", "OP_CALL_DLL_FUNCTION     08 \"TARN0132.DLL\" \"f28\" \"\" \"\" \"\""},
      {"self-register \"%SYS%\\a.ocx\"", "OP_CALL_DLL_FUNCTION     08 \"TARN0132.DLL\" \"f29\" \"\" \"\" \"1<7F>%SYS%\\a.ocx\""},
      {"register-now \"Registering\"", "OP_CALL_DLL_FUNCTION     08 \"TARN0132.DLL\" \"f29\" \"\" \"\" \"0<7F>Registering\""},
      {"directx-setup \"%SRCDIR%\\DX\" \"%SRCDIR%\\DX\\dsetup.dll\" options 0x40 or-abort",
       "OP_CALL_DLL_FUNCTION     09 \"TARN0132.DLL\" \"f30\" \"\" \"\" \"64<7F>%SRCDIR%\\DX<7F>%SRCDIR%\\DX\\dsetup.dll\""},
      {"odbc-driver MGR DRV \"Tarn Driver\" \"Driver=tarnodbc.dll\" \"Setup=tarnodbc.dll\"",
       "OP_ODBC_INSTALL_DRIVER   01 \"MGR\" \"DRV\" \"Tarn Driver<7F>Driver=tarnodbc.dll<7F>Setup=tarnodbc.dll<7F>\""},
      {"odbc-driver MGR DRV \"Tarn Driver\" odbcinst", "OP_ODBC_INSTALL_DRIVER   00 \"MGR\" \"DRV\" \"Tarn Driver<7F>\""},
      {"odbc-source \"Tarn Driver\" \"DSN=Tarn\" \"Database=%MAINDIR%\\t.db\" system dialogs",
       "OP_ODBC_CONFIG_SOURCE    07 \"Tarn Driver\" \"DSN=Tarn<7F>Database=%MAINDIR%\\t.db<7F>\""},
      {"odbc-source \"Tarn Driver\" \"DSN=Tarn\" odbcinst", "OP_ODBC_CONFIG_SOURCE    00 \"Tarn Driver\" \"DSN=Tarn<7F>\""},
  };
  // A statement may compile to several records, such as a call followed by its END_BLOCK. That is
  // why any record line may match, and why the same "while after call" source appears twice with
  // different expected lines.
  for (const Case& c : cases) {
    std::vector<std::string> records = Records(Compile(c.statement));
    bool found = false;
    // rfind(x, 0) == 0 is a starts-with test: the search may only begin at position 0.
    for (const std::string& line : records) found = found || line.rfind(c.dumped, 0) == 0;
    // On failure only the first record is shown, which is usually the one the statement produced.
    EXPECT_TRUE(found) << c.statement << "\n  got: " << (records.empty() ? "" : records[0]);
  }
}

// Compares the records byte for byte with a hand-built list, and then checks install fields at
// fixed offsets from the record start. For the "hello" record the dump bytes split as two leading
// bytes "06 00", then dataStart 0 at +3, dataEnd 6 at +7, the date at +11, the time at +13 and the
// size 5 at +15.
TEST(Builder, CompiledBytesMatchTheFormatByHand) {
  CompiledSetup s = Compile("title \"T\"\nif V == \"1\"\nexit\nend\nfiller\n");
  ScriptHeader h;
  ASSERT_EQ(ParseScriptHeader(s.script.data(), s.script.size(), &h), HeaderError::kNone);
  // The records start at h.firstRecord. Everything before that is the header, which the later
  // checks read through h.
  std::vector<uint8_t> records(s.script.begin() + static_cast<long>(h.firstRecord), s.script.end());
  const std::vector<uint8_t> expected = {
      OP_IF_WHILE, 0x00, 'V', 0, '1', 0,  // if V == "1"
      OP_EXIT_INSTALLATION,               // exit
      OP_END_BLOCK, 0x00,                 // end of a block
      OP_FILLER,                          // filler
  };
  EXPECT_EQ(records, expected);
  // The fixed header: flags with the pause allowed, the total size of the payload (none).
  EXPECT_EQ(s.script[0], 0x20);
  // With no install statement there are no payload bytes, so the total is 0.
  EXPECT_EQ(h.totalSize, 0u);
  EXPECT_EQ(h.languageCount, 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.script.data() + h.singleLanguageName)), "English");
  // An install record: the payload's size, checksum, date and place in the file data.
  CompiledSetup f = Compile("install \"a.txt\" to \"C:\\a.txt\"\ninstall \"big.txt\" to \"C:\\b.txt\"\n");
  ASSERT_EQ(ParseScriptHeader(f.script.data(), f.script.size(), &h), HeaderError::kNone);
  const uint8_t* first = f.script.data() + h.firstRecord;
  EXPECT_EQ(ReadU32(first + 3), 0u);                        // dataStart
  // "hello" does not shrink, so it is stored: one method byte plus its 5 bytes. This matches the
  // noise case in PackingAndTheSetupFile, whose packed size is the input size + 1.
  EXPECT_EQ(ReadU32(first + 7), 6u);                        // dataEnd: method byte + 5 stored bytes
  EXPECT_EQ(ReadU16(first + 11), 0x5A21);                   // date
  EXPECT_EQ(ReadU32(first + 15), 5u);                       // size
  // The checksum covers the unpacked payload bytes, not the packed form.
  EXPECT_EQ(ReadU32(first + 39), Checksum({'h', 'e', 'l', 'l', 'o'}));
  // The total is the sum of the unpacked sizes: 5 + 5000 = 5005.
  EXPECT_EQ(h.totalSize, 5005u);
  size_t second = h.firstRecord;
  // Moves second from the first record's start to the second record's start by stepping over one
  // record.
  StepOverRecord(f.script.data(), f.script.size() + 1, &second, 1);
  std::vector<uint8_t> withMarker = f.script;
  // The second entry's data starts where the first one's ended, at byte 6 of fileData. Entries are
  // laid out back to back.
  EXPECT_EQ(ReadU32(f.script.data() + second + 3), 6u);
  uint32_t end = ReadU32(f.script.data() + second + 7);
  EXPECT_LT(end - 6, 100u);  // 5000 equal bytes deflate to a few bytes
  // The packed bytes of big.txt are the slice [6, end) of fileData. Unpacking them must give back
  // the 5000 'z' bytes.
  std::vector<uint8_t> packed(f.fileData.begin() + 6, f.fileData.begin() + end);
  std::vector<uint8_t> unpacked;
  ASSERT_TRUE(Unpack(packed, &unpacked));
  EXPECT_EQ(std::string(unpacked.begin(), unpacked.end()), g_files["big.txt"]);
}

// Each case must fail, and its error text must start with the expected line-numbered message.
// Starting out.script as {1, 2, 3} shows that a failed build leaves the output untouched.
TEST(Builder, ErrorsNameTheLineAndProduceNothing) {
  struct Case {
    const char* source;
    const char* error;
  } cases[] = {
      {"title \"x\"\nif X ?? \"1\"\nend", "t.tsc:2: unknown comparison \"??\""},
      {"exit\nend", "t.tsc:2: \"end\" without a block"},
      {"\n\nif X == \"1\"\n", "t.tsc:3: this block has no \"end\""},
      {"install \"missing.txt\" to \"C:\\m\"", "t.tsc:1: cannot read \"missing.txt\""},
      {"message 54 \"x\"", "t.tsc:1: message number must be between 0 and 53"},
      {"log-text \"unterminated", "t.tsc:1: text without its closing quote"},
      {"frobnicate", "t.tsc:1: unknown statement \"frobnicate\""},
      {"if X == \"1\"\nelse\nelse\nend", "t.tsc:3: nothing may follow the plain \"else\" of this \"if\""},
      {"record 14", "t.tsc:1: opcode 14 is not valid"},
      {"record 12 u8 0 str \"V\"", "t.tsc:1: OP_IF_WHILE: expected 2 fixed bytes and 2 strings, got 2 and 1"},
      {"if LONGVARIABLENAME15 == \"1\"\nend", "t.tsc:1: a variable name has at most 14 characters"},
      {"exit extra", "t.tsc:1: unexpected \"extra\""},
      {"registry HKLM \"K\" \"V\" set string \"x\"",
       "t.tsc:1: unknown registry root \"HKLM\": did you mean \"local-machine\"? valid are classes-root, "
       "current-user, local-machine, users, current-config"},
      {"registry users \"K\" \"V\" set strng \"x\"", "t.tsc:1: unknown value type \"strng\": did you mean \"string\"?"},
      {"instal \"a.txt\" to \"C:\\a\"", "t.tsc:1: unknown statement \"instal\": did you mean \"install\"?"},
      {"option no-cancle", "t.tsc:1: unknown option \"no-cancle\": did you mean \"no-cancel\"?"},
      {"background maximized", "t.tsc:1: unknown background \"maximized\": did you mean \"maximised\"?"},
      {"log-text \"say \\\"hi\\\"\"", "t.tsc:1: a quote inside a text is written as two quotes (\"\"), not as \\\""},
      {"if X == \"1\"\n  title \"T\"\nend",
       "t.tsc:2: \"title\" applies to the whole installation and cannot stand inside a block"},
      {"call \"h.dll\" \"F\" sideways", "t.tsc:1: unknown call option \"sideways\""},
      {"if call \"h.dll\" \"F\" or-abort\nend", "t.tsc:1: or-abort belongs to a plain call"},
      {"if call \"h.dll\" \"F\"\nelse\nend", "t.tsc:2: \"else\" outside an \"if\""},
      {"call engine", "t.tsc:1: expected the export name"},
      {"arg i32 var X", "t.tsc:1: \"arg\" belongs to a \"call typed\""},
      {"call typed \"K\" \"F\"\nexit\nreturns i32 into R", "t.tsc:3: \"returns\" belongs to a \"call typed\""},
      {"if call typed \"K\" \"F\"\nend", "t.tsc:1: a typed call is a plain call"},
      {"call typed \"K\" \"F\"\narg buffer 447 var B", "t.tsc:2: buffer length must be between 1 and 446"},
      {"call typed \"K\" \"F\"\narg float var B", "t.tsc:2: unknown argument type \"float\""},
      {"call typed \"K\" \"F\"\nmember i32 var B", "t.tsc:2: a \"member\" follows the argument that starts its structure"},
      {"call typed \"K\" \"F\"\nreturns i64 into R", "t.tsc:2: a result is i16, u16, i32, u32 or text"},
      {"call typed \"K\" \"F\"\narg u32 1\narg u32 2\narg u32 3\narg u32 4\narg u32 5\narg u32 6\narg u32 7\n"
       "arg u32 8\narg u32 9\narg u32 10\narg u32 11\narg struct u32 12\nmember u32 13\narg u32 14",
       "t.tsc:15: a typed call takes at most 12 arguments"},
      {"language \"A\" \"ENU\"\nlanguage \"B\" \"DEU\"\ncall \"h.dll\" \"F\" with \"1\" with \"2\" with \"3\"",
       "t.tsc:3: give the fields once, or once for each of the 2 languages"},
      {"disk-size 1", "t.tsc:1: disk-size is 0 (one file) or at least 65536 bytes"},
      {"disk-size 65535", "t.tsc:1: disk-size is 0 (one file) or at least 65536 bytes"},
      {"program-group \"A,B\"", "t.tsc:1: a group or shortcut name cannot hold , ( ) [ or ]"},
      {"shortcut \"C:\\a.exe\" \"App (new)\"", "t.tsc:1: a group or shortcut name cannot hold , ( ) [ or ]"},
      {"shortcut \"C:\\a.exe,x\" \"App\"", "t.tsc:1: a shortcut's command line cannot hold , [ or ]"},
      {"program-group \"\"", "t.tsc:1: a group or shortcut name cannot be empty"},
      {"run \"a.exe\" sideways", "t.tsc:1: unexpected \"sideways\" (expected args, wait, maximised, minimised or in)"},
      {"open \"r.txt\" args \"x\"", "t.tsc:1: unexpected \"args\" (expected wait, maximised, minimised or in)"},
      {"exit\ndownload \"http://h/a\" to \"C:\\a\"",
       "t.tsc:2: the script downloads: put tarnnet.dll beside it or name a library with download-library"},
      {"install-font \"C:\\F\\A.TTF\"",
       "t.tsc:1: install-font takes a bare file name (the font is looked for in the Fonts folder)"},
      {"attributes \"*.DAT\" archived", "t.tsc:1: an attribute is read-only, hidden, system, no-archive or subfolders"},
      {"service restart \"S\"", "t.tsc:1: a service is started or stopped: start or stop"},
      {"service start \"\"", "t.tsc:1: the service name cannot be empty"},
      {"directx-setup \"D\" \"L\"", "t.tsc:1: expected \"options\" and a number"},
      {"odbc-driver M D \"Drv\" \"NoEquals\"", "t.tsc:1: an item is KEYWORD=VALUE"},
      {"odbc-source \"Drv\"", "t.tsc:1: a data source needs its items, \"DSN=NAME\" at least"},
      {"odbc-source \"Drv\" \"DSN=x\" sideways", "t.tsc:1: unknown option \"sideways\""},
      {"edit-file autoexec sideways \"x\"", "t.tsc:1: unknown edit \"sideways\""},
      {"edit-file config replace \"\" \"x\"", "t.tsc:1: the text to match cannot be empty"},
      {"edit-file \"a.txt\" append \"x\" backwards", "t.tsc:1: unknown edit option \"backwards\""},
      {"files-and-buffers 300 1", "t.tsc:1: the number of files must be between 0 and 255"},
      {"add-device \";device=X\"", "t.tsc:1: the device line cannot be empty or begin with \";\""},
  };
  std::vector<std::pair<std::string, std::string>> all;
  for (const Case& c : cases) all.emplace_back(c.source, c.error);
  all.emplace_back(std::string("exit\n\nexit\0 extra", 17), "t.tsc:3: the script holds a zero byte");
  // A destination as written must fit the engine's 255 characters.
  all.emplace_back("\ninstall \"a.txt\" to \"C:\\" + std::string(253, 'x') + "\"",
                   "t.tsc:2: the destination has 256 characters; at most 255 fit");
  all.emplace_back("install-files \"C:\\*.*\" to \"" + std::string(300, 'y') + "\"",
                   "t.tsc:1: the destination has 300 characters; at most 255 fit");
  // add-to-path checks its own length with its own message: here 256 'd' characters.
  all.emplace_back("add-to-path \"" + std::string(256, 'd') + "\"", "t.tsc:1: the directory is longer than 255 characters");
  for (const auto& [source, expected] : all) {
    CompiledSetup out;
    out.script = {1, 2, 3};
    BuildError error;
    // The error text is compared by prefix because some messages go on to list the valid words, as
    // the comment below notes.
    EXPECT_FALSE(CompileSetup(source, "t.tsc", Loader(), &out, &error)) << source;
    // Texts may go on after what the case names: the valid words of a wrong one.
    EXPECT_EQ(error.Text().substr(0, expected.size()), expected) << source;
    EXPECT_EQ(out.script, (std::vector<uint8_t>{1, 2, 3})) << source;
  }
}

TEST(Builder, EveryErrorOfABuildIsReportedInLineOrder) {
  const char* source =
      "install \"a.txt\" to \"C:\\a\" fast\n"   // 1: unknown install option
      "log-text \"open\n"                       // 2: no closing quote
      "if X === \"1\"\n"                         // 3: unknown comparison; the block still opens
      "  exit\n"
      "end\n"                                    // no error: the broken if opened its block
      "option silent\n"                          // 6: unknown option (a header statement)
      "exit\n";
  CompiledSetup out;
  BuildError first;
  std::vector<BuildError> all;
  EXPECT_FALSE(CompileSetup(source, "t.tsc", Loader(), &out, &first, &all));
  std::vector<int> lines;
  for (const BuildError& e : all) lines.push_back(e.line);
  EXPECT_EQ(lines, (std::vector<int>{1, 2, 3, 6}));
  EXPECT_EQ(first.line, 1);
  ASSERT_EQ(all.size(), 4u);
  EXPECT_NE(all[2].message.find("did you mean \"==\""), std::string::npos) << all[2].message;

  // A script full of errors reports the first twenty.
  std::string many;
  for (int i = 0; i < 50; ++i) many += "bogus\n";
  EXPECT_FALSE(CompileSetup(many, "t.tsc", Loader(), &out, &first, &all));
  // Fifty bad lines give fifty errors, but only kMaxReportedErrors are collected.
  EXPECT_EQ(all.size(), kMaxReportedErrors);
}

// NearestWord returns "" when nothing is close enough. A register-root abbreviation such as "HKCU"
// maps to its word only when that word is among the candidates offered.
TEST(Builder, NearestWordSuggestsOnlyCloseOrKnownWords) {
  std::vector<std::string> roots = {"classes-root", "current-user", "local-machine", "users", "current-config"};
  EXPECT_EQ(NearestWord("HKCU", roots), "current-user");
  EXPECT_EQ(NearestWord("Users", roots), "users");
  EXPECT_EQ(NearestWord("local-machin", roots), "local-machine");
  EXPECT_EQ(NearestWord("registry", roots), "");
  EXPECT_EQ(NearestWord("HKLM", {"install", "exit"}), "");  // an alias only for a word on offer
  // With only two letters, a single changed letter is already too far for a suggestion.
  EXPECT_EQ(NearestWord("ab", {"ac"}), "");                 // one edit in two letters is too far
}

// Every step is built now: no record draws the warning (the run-program record was the last).
TEST(Builder, WarnsOfStepsTheEngineDoesNotCarryOutYet) {
  CompiledSetup s = Compile(
      "title \"T\"\n"
      "log-text \"a\"\n"
      "record 7 u8 0 str \"\" str \"\" str \"\"\n"
      "exit\n");
  // The streamed warnings[0] is evaluated only when the expectation fails, and the list is then
  // not empty.
  EXPECT_TRUE(s.warnings.empty()) << s.warnings[0];
  // Every one of the 256 opcode values must have no not-built name.
  for (int opcode = 0; opcode < 256; ++opcode) EXPECT_EQ(NotBuiltStepName(static_cast<uint8_t>(opcode)), nullptr) << opcode;
}

// Vertical tabs, form feeds and the other white-space bytes separate words like a space:
// the script compiles (and ends) the same.
TEST(Builder, EveryWhiteSpaceByteSeparatesAlike) {
  CompiledSetup plain = Compile("title \"T\"\nlog-text \"x\"\nexit\n");
  // For each blank byte, the source uses it in place of every space and adds it before and after
  // lines. The compiled bytes must equal the plain script's bytes exactly.
  for (char blank : {'\t', '\v', '\f', '\r'}) {
    std::string b(1, blank);
    std::string source = b + "title" + b + "\"T\"" + b + "\n" + "log-text" + b + b + "\"x\"\n" + b + "exit" + b + "\n";
    EXPECT_EQ(Compile(source).script, plain.script) << static_cast<int>(blank);
  }
  // A length of 255 still fits.
  Compile("install \"a.txt\" to \"C:\\" + std::string(252, 'x') + "\"");
}

// A message statement before any language applies to the languages that do not set their own. A
// later per-language message overrides it, which is why English keeps "Installing " and German
// gets "Installiere ".
TEST(Builder, EachLanguageGetsItsOwnTexts) {
  CompiledSetup s = Compile(
      "message 3 \"Installing \"\n"
      "language \"English\" \"ENU\"\ntitle \"Setup\"\n"
      "language \"Deutsch\" \"DEU\"\ntitle \"Installation\"\nmessage 3 \"Installiere \"\n"
      "message-box \"Hi\" \"Hello\" \"Hallo\" \"Guten Tag\"\n");
  ScriptHeader h;
  ASSERT_EQ(ParseScriptHeader(s.script.data(), s.script.size(), &h), HeaderError::kNone);
  ASSERT_EQ(h.languageCount, 2);
  auto text = [&](size_t at) { return std::string(reinterpret_cast<const char*>(s.script.data() + at)); };
  EXPECT_EQ(text(h.languages[1].code), "DEU");
  // TitleOffset gives the start of a language's title string. Its message strings follow it in
  // order.
  size_t german = TitleOffset(s.script.data(), s.script.size(), h, 1);
  EXPECT_EQ(text(german), "Installation");
  // Skipping 4 strings from the title passes the title and messages 0, 1 and 2, which lands on
  // message 3.
  EXPECT_EQ(text(SkipStrings(s.script.data(), s.script.size(), german, 4)), "Installiere ");
  size_t english = TitleOffset(s.script.data(), s.script.size(), h, 0);
  EXPECT_EQ(text(SkipStrings(s.script.data(), s.script.size(), english, 4)), "Installing ");
  // The default message table fills what a script leaves out.
  EXPECT_FALSE(text(SkipStrings(s.script.data(), s.script.size(), german, 38)).empty());
  // A multi-language message box carries its texts in the order the statement gave them, after the
  // flag byte.
  EXPECT_EQ(Records(s)[0], "OP_MESSAGE_BOX           00 \"Hi\" \"Hello\" \"Hallo\" \"Guten Tag\"");
  CompiledSetup calls = Compile(
      "language \"English\" \"ENU\"\nlanguage \"Deutsch\" \"DEU\"\n"
      "call \"h.dll\" \"F\" with \"yes\" \"1\" with \"ja\" \"1\"\ncall \"h.dll\" \"G\" with \"both\"\n");
  // With one "with" per language, each language gets its own argument string. The "<7F>"
  // separators stand between the fields of one string.
  EXPECT_EQ(Records(calls)[0], "OP_CALL_DLL_FUNCTION     00 \"h.dll\" \"F\" \"\" \"\" \"yes<7F>1\" \"ja<7F>1\"");
  // A single "with" is repeated for each of the two languages.
  EXPECT_EQ(Records(calls)[1], "OP_CALL_DLL_FUNCTION     00 \"h.dll\" \"G\" \"\" \"\" \"both\" \"both\"");
}

// Packing round trips. Then a setup file is assembled from a tiny hand-made PE stub, an engine
// block of 1000 bytes of 7 and a compiled script, and is extracted, split into parts and checked
// by its CRCs.
TEST(Builder, PackingAndTheSetupFile) {
  std::vector<uint8_t> text(20000, 'a');
  std::vector<uint8_t> noise(20000);
  uint32_t x = 12345;
  // A linear congruential generator gives deterministic bytes that barely compress.
  for (uint8_t& b : noise) b = static_cast<uint8_t>((x = x * 1103515245 + 12345) >> 16);
  std::vector<uint8_t> packedText = PackBest(text), packedNoise = PackBest(noise), back;
  EXPECT_LT(packedText.size(), 200u);
  EXPECT_EQ(packedNoise.size(), noise.size() + 1);  // incompressible data is stored
  ASSERT_TRUE(Unpack(packedText, &back));
  EXPECT_EQ(back, text);
  ASSERT_TRUE(Unpack(packedNoise, &back));
  EXPECT_EQ(back, noise);
  packedText.resize(packedText.size() / 2);
  // Halving the packed text cuts the deflate stream, and Unpack must report failure rather than
  // return a partial result.
  EXPECT_FALSE(Unpack(packedText, &back));  // a cut deflate stream is an error

  // A stand-in for the stub: a PE image of one section ending at byte 1000.
  std::vector<uint8_t> stub(1000, 0);
  stub[0] = 'M';
  stub[1] = 'Z';
  // Offset 60 holds the position of the PE signature, here 64.
  stub[60] = 64;
  stub[64] = 'P';
  stub[65] = 'E';
  stub[64 + 6] = 1;              // one section
  // The file header is 20 bytes and its optional-header size field stays 0, so the one section
  // header starts at 64 + 24. Its raw size is at +16 and its raw data offset at +20, so the image
  // ends at 100 + 900 = 1000.
  stub[64 + 24 + 16] = 0x84;     // raw size 900 (0x384)
  stub[64 + 24 + 17] = 0x03;
  stub[64 + 24 + 20] = 100;      // raw data at 100
  EXPECT_EQ(PeImageEnd(stub.data(), stub.size()), 1000u);
  // The 200 extra bytes past the image end must be dropped: the setup record is later read at
  // offset 1000 of the assembled file.
  stub.resize(1200, 0xEE);       // anything after the image is not part of the setup

  CompiledSetup s = Compile("install \"big.txt\" to \"C:\\a.txt\"\n");
  std::vector<uint8_t> file = AssembleSetup(stub, std::vector<uint8_t>(1000, 7), s);
  std::vector<uint8_t> script;
  ASSERT_TRUE(ExtractScript(file, &script));
  EXPECT_EQ(script, s.script);

  // Split into parts of 50 bytes: the parts hold the archive in order.
  std::vector<std::vector<uint8_t>> parts = SplitSetup(file, 50);
  ASSERT_GT(parts.size(), 2u);
  std::vector<uint8_t> joined = parts[0];
  for (size_t i = 1; i < parts.size(); ++i) {
    EXPECT_LE(parts[i].size(), 50u);
    joined.insert(joined.end(), parts[i].begin(), parts[i].end());
  }
  SetupRecord record;
  // The first part carries its own setup record right after the stub image, at offset 1000.
  std::memcpy(&record, parts[0].data() + 1000, sizeof record);
  EXPECT_EQ(record.diskSize, 50u);
  EXPECT_EQ(record.firstPartSize, 50u);
  EXPECT_EQ(parts[0].size(), record.archiveOffset + 50u);
  // Joined in order, the parts reproduce the whole file from the archive's start on.
  EXPECT_TRUE(std::equal(joined.begin() + record.archiveOffset, joined.end(), file.begin() + record.archiveOffset));

  // Each file's record checks itself; the engine and the script carry their CRC-32.
  EXPECT_EQ(record.recordCrc, SetupRecordCrc(record));
  SetupRecord whole;
  std::memcpy(&whole, file.data() + 1000, sizeof whole);
  EXPECT_EQ(whole.recordCrc, SetupRecordCrc(whole));
  // The split file's record differs from the whole file's, so their CRCs differ as well.
  EXPECT_NE(whole.recordCrc, record.recordCrc);
  EXPECT_EQ(whole.engineCrc, Checksum(std::vector<uint8_t>(1000, 7)));
  // The built-in dialog set (the disk prompt) follows the script in the checksum.
  const std::vector<uint8_t>& dialogBlock = s.dialogBlock;
  EXPECT_GT(dialogBlock.size(), 100u);
  uint32_t scriptAndBlock = Checksum(s.script);
  // The script CRC is a CRC-32 run over the script and then continued over the dialog block, not a
  // CRC of either one alone.
  EXPECT_EQ(whole.scriptCrc, Crc32Update(scriptAndBlock, dialogBlock.data(), dialogBlock.size()));

  // Flipping one bit inside the setup record is enough to make ExtractScript refuse the file.
  file[1000 + 88] ^= 1;  // a damaged record
  EXPECT_FALSE(ExtractScript(file, &script));
}

// A setup file ends where its archive ends, or carries a code signature after it.
TEST(Builder, SetupFileLength) {
  // Only what SetupFileLengthSound reads is filled in: the PE offset 64 at 60 and the 32-bit
  // optional-header magic. The signature's position and length go into the optional header at +128
  // and +132.
  std::vector<uint8_t> headers(512, 0);
  headers[60] = 64;
  headers[64 + 24] = 0x0B;  // a 32-bit optional header
  headers[64 + 25] = 0x01;
  auto signature = [&](uint32_t at, uint32_t length) {
    std::memcpy(headers.data() + 64 + 24 + 128, &at, 4);
    std::memcpy(headers.data() + 64 + 24 + 132, &length, 4);
  };
  // Arguments are the headers, the archive's end and the file length. With no signature the two
  // must be equal.
  EXPECT_TRUE(SetupFileLengthSound(headers.data(), headers.size(), 5000, 5000));
  EXPECT_FALSE(SetupFileLengthSound(headers.data(), headers.size(), 5000, 4999));  // cut
  EXPECT_FALSE(SetupFileLengthSound(headers.data(), headers.size(), 5000, 5001));  // lengthened
  signature(5000, 300);
  // A signature of 300 bytes at 5000 makes 5300 the only sound length.
  EXPECT_TRUE(SetupFileLengthSound(headers.data(), headers.size(), 5000, 5300));
  EXPECT_FALSE(SetupFileLengthSound(headers.data(), headers.size(), 5000, 5301));  // more after the signature
  signature(5006, 300);  // aligned to eight bytes
  // Here the archive ends at 5001 and the signature starts at 5006, so the file must be 5306 bytes
  // long.
  EXPECT_TRUE(SetupFileLengthSound(headers.data(), headers.size(), 5001, 5306));
  signature(4000, 1300);  // a signature may not overlap the archive
  // A signature starting at 4000 would lie inside the archive, which ended at 5000, so the file is
  // rejected.
  EXPECT_FALSE(SetupFileLengthSound(headers.data(), headers.size(), 5000, 5300));
}

// DumpRecordAt must produce the exact line the full dump shows for the record at that offset,
// newline included. It reports a mid-record offset, and the script's end, with their own texts.
TEST(Builder, DumpOfOneRecordByItsOffset) {
  CompiledSetup s = Compile("progman-begin\nprogram-group \"Tools\"\nprogman-end\n");
  std::string dump = DumpScript(s.script);
  // The second record's line of the whole dump is what the offset gives alone.
  size_t second = dump.find('\n', dump.find('\n') + 1) + 1;
  std::string line = dump.substr(second, dump.find('\n', second) + 1 - second);
  // The first eight characters of a dump line are the record's offset in hex.
  size_t offset = std::stoul(line.substr(0, 8), nullptr, 16);
  EXPECT_EQ(DumpRecordAt(s.script, offset), line);
  EXPECT_NE(DumpRecordAt(s.script, offset + 1).find("no record starts here"), std::string::npos);
  EXPECT_EQ(DumpRecordAt(s.script, s.script.size()), "end of the script\n");
}

}  // namespace
}  // namespace tarn

namespace tarn {
namespace {

// With a log path, the uninstaller statement installs the uninstaller payload beside the log and
// adds the uninstall-list registry records in a fixed order. Without a usable log or payload it
// fails with a line-numbered error.
TEST(Builder, UninstallerInstallsItselfBesideTheLogAndListsTheProgram) {
  // The loader serves this payload only while this entry exists. It is erased again before the
  // last case.
  g_files[kUninstallerPayload] = std::string(3000, 'U');
  CompiledSetup setup = Compile(
      "log \"C:\\App\\INSTALL.LOG\"\nmanufacturer \"Tarn\"\nproduct-version \"2.1\"\n"
      "install \"big.txt\" to \"C:\\App\\big.txt\"\nuninstaller \"Tarn App\" icon \"C:\\App\\app.exe\"\n");
  std::vector<std::string> records = Records(setup);
  std::string key = "\"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tarn App\"";
  auto registry = [&](const char* type, const std::string& value, const char* name) {
    return std::string("OP_EDIT_REGISTRY         02 ") + type + " " + key + " " + value + " \"" + name + "\"";
  };
  std::vector<std::string> expected = {
      registry("00", "\"Tarn App\"", "DisplayName"),
      registry("00", "\"2.1\"", "DisplayVersion"),
      registry("00", "\"Tarn\"", "Publisher"),
      registry("00", "\"C:\\App\"", "InstallLocation"),
      registry("00", "\"\"\"C:\\App\\tarnuninst.exe\"\"\"", "UninstallString"),
      registry("00", "\"\"\"C:\\App\\tarnuninst.exe\"\" /S\"", "QuietUninstallString"),
      registry("00", "\"C:\\App\\app.exe\"", "DisplayIcon"),
      registry("03", "\"8\"", "EstimatedSize"),  // 5000 + 3000 bytes
  };
  ASSERT_GE(records.size(), expected.size() + 2);
  // Record 0 is the big.txt install. Record 1 installs the uninstaller, to the log's folder.
  EXPECT_NE(records[1].find("\"C:\\App\\tarnuninst.exe\""), std::string::npos) << records[1];
  EXPECT_EQ(std::vector<std::string>(records.begin() + 2, records.begin() + 2 + static_cast<long>(expected.size())),
            expected);

  CompiledSetup out;
  BuildError error;
  EXPECT_FALSE(CompileSetup("uninstaller \"App\"\n", "t.tsc", Loader(), &out, &error));
  EXPECT_EQ(error.Text(), "t.tsc:1: the uninstaller goes beside the log: give a \"log\" path first");
  // A name holding a backslash is refused. Only the failure is checked, not its text.
  EXPECT_FALSE(CompileSetup("log \"C:\\A\\I.LOG\"\nuninstaller \"A\\B\"\n", "t.tsc", Loader(), &out, &error));
  EXPECT_FALSE(CompileSetup("log \"C:\\A\\I.LOG\"\nno-log\nuninstaller \"A\"\n", "t.tsc", Loader(), &out, &error));
  EXPECT_EQ(error.Text(), "t.tsc:3: the uninstaller needs the log that \"no-log\" turns off");
  g_files.erase(kUninstallerPayload);
  // With the payload gone from g_files, the loader fails and the error names the payload in angle
  // brackets.
  EXPECT_FALSE(CompileSetup("log \"C:\\A\\I.LOG\"\nuninstaller \"A\"\n", "t.tsc", Loader(), &out, &error));
  EXPECT_EQ(error.Text(), "t.tsc:2: cannot read \"<tarnuninst.exe>\"");
}

}  // namespace
}  // namespace tarn
