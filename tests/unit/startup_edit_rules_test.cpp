// The text rules of the start-up file edits: the line editor, the path lists, the device
// section of SYSTEM.INI, FILES=/BUFFERS= and the numbered copy names.
#include "engine/actions/startup_edit_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarn {
namespace {

using Lines = std::vector<std::string>;

// Any of CR LF, LF or CR ends a line. A break at the very end adds no empty line, and empty text
// gives no lines, while JoinLines puts CR LF after every line, the last one too.
TEST(StartupEditRules, SplitsAtEveryKindOfBreakAndJoinsWithCrLf) {
  EXPECT_EQ(SplitLines("a\r\nb\nc\rd"), (Lines{"a", "b", "c", "d"}));
  EXPECT_EQ(SplitLines("a\r\n\r\nb\r\n"), (Lines{"a", "", "b"}));
  EXPECT_EQ(SplitLines(""), Lines{});
  EXPECT_EQ(JoinLines({"a", ""}), "a\r\n\r\n");
  std::string longLine(5000, 'x');
  EXPECT_EQ(SplitLines(longLine + "\r\n")[0].size(), 5000u);
}

// The three-digit number replaces the extension of the last path part only: a dot inside a
// directory name does not count, and a name without an extension gets the number appended.
TEST(StartupEditRules, NumberedCopyNames) {
  EXPECT_EQ(NumberedCopyName("C:\\AUTOEXEC.BAT", 1), "C:\\AUTOEXEC.001");
  EXPECT_EQ(NumberedCopyName("C:\\AUTOEXEC.BAT", 12), "C:\\AUTOEXEC.012");
  EXPECT_EQ(NumberedCopyName("C:\\DIR.X\\README", 2), "C:\\DIR.X\\README.002");
  EXPECT_EQ(NumberedCopyName("NOTES", 999), "NOTES.999");
}

struct EditCase {
  const char* name;
  int32_t options;
  const char* match;
  const char* prefix;
  int32_t lineNumber;
  Lines expected;
};

// Read from the cases: matching ignores case unless 0x01 is set, and 0x02 trims blanks before
// comparing. 0x20 matches anywhere, 0x40 at the end, and 0x60 at the start as no bits do. 0x10
// inserts after the match, and 0x08 replaces it and wins over 0x10; otherwise the new line goes
// before. The prefix goes in front of a kept matched line. Without a match the 1-based line number
// decides, but it replaces only when the match text is empty; with neither, or with a number past
// the end, the line is appended.
TEST(StartupEditRules, LineEditorPlacesTheNewLine) {
  const Lines file = {"@ECHO OFF", "rem old  ", "  SET TEMP=C:\\TEMP", "LH MOUSE"};
  const EditCase cases[] = {
      {"start, before", 0x00, "REM", "", 0, {"@ECHO OFF", "NEW", "rem old  ", "  SET TEMP=C:\\TEMP", "LH MOUSE"}},
      {"start, after with prefix", 0x10, "REM", "REM ", 0,
       {"@ECHO OFF", "REM rem old  ", "NEW", "  SET TEMP=C:\\TEMP", "LH MOUSE"}},
      {"start, before with prefix", 0x00, "rem", "::", 0,
       {"@ECHO OFF", "NEW", "::rem old  ", "  SET TEMP=C:\\TEMP", "LH MOUSE"}},
      {"start, replace", 0x08, "LH", "", 0, {"@ECHO OFF", "rem old  ", "  SET TEMP=C:\\TEMP", "NEW"}},
      {"0x18 replaces too", 0x18, "LH", "", 0, {"@ECHO OFF", "rem old  ", "  SET TEMP=C:\\TEMP", "NEW"}},
      {"case-sensitive start misses", 0x01, "REM", "", 0,
       {"@ECHO OFF", "rem old  ", "  SET TEMP=C:\\TEMP", "LH MOUSE", "NEW"}},
      {"leading blanks need trimming", 0x08, "SET", "", 0,
       {"@ECHO OFF", "rem old  ", "  SET TEMP=C:\\TEMP", "LH MOUSE", "NEW"}},
      {"trimmed start", 0x0A, "SET", "", 0, {"@ECHO OFF", "rem old  ", "NEW", "LH MOUSE"}},
      {"anywhere", 0x28, "TEMP=", "", 0, {"@ECHO OFF", "rem old  ", "NEW", "LH MOUSE"}},
      {"end, untrimmed misses", 0x48, "OLD", "", 0,
       {"@ECHO OFF", "rem old  ", "  SET TEMP=C:\\TEMP", "LH MOUSE", "NEW"}},
      {"end, trimmed", 0x4A, "OLD", "", 0, {"@ECHO OFF", "NEW", "  SET TEMP=C:\\TEMP", "LH MOUSE"}},
      {"0x60 is the start", 0x68, "LH", "", 0, {"@ECHO OFF", "rem old  ", "  SET TEMP=C:\\TEMP", "NEW"}},
      {"line number", 0x00, "", "", 2, {"@ECHO OFF", "NEW", "rem old  ", "  SET TEMP=C:\\TEMP", "LH MOUSE"}},
      {"line number replaced", 0x08, "", "", 1, {"NEW", "rem old  ", "  SET TEMP=C:\\TEMP", "LH MOUSE"}},
      {"no match: line number, kept", 0x08, "NOPE", "", 1,
       {"NEW", "@ECHO OFF", "rem old  ", "  SET TEMP=C:\\TEMP", "LH MOUSE"}},
      {"line number beyond the end", 0x08, "", "", 99,
       {"@ECHO OFF", "rem old  ", "  SET TEMP=C:\\TEMP", "LH MOUSE", "NEW"}},
  };
  for (const EditCase& c : cases) {
    LineEdit edit;
    edit.options = c.options;
    edit.newLine = "NEW";
    edit.match = c.match;
    edit.prefix = c.prefix;
    edit.lineNumber = c.lineNumber;
    EXPECT_EQ(EditLines(file, edit), c.expected) << c.name;
  }
}

// With 0x10, only the first REM line gets the new line after it; an empty file simply receives the
// new line.
TEST(StartupEditRules, OnlyTheFirstMatchIsActedUponAndLongLinesStayWhole) {
  std::string longLine = "REM " + std::string(3000, 'y');
  LineEdit edit;
  edit.options = 0x10;
  edit.newLine = "NEW";
  edit.match = "REM";
  EXPECT_EQ(EditLines({longLine, "REM 2"}, edit), (Lines{longLine, "NEW", "REM 2"}));
  EXPECT_EQ(EditLines({}, edit), Lines{"NEW"});
}

// HoldsLine compares whole lines after trimming spaces and tabs, ignoring case, so trailing
// arguments make it a different line.
TEST(StartupEditRules, PresenceIgnoresCaseAndSurroundingWhiteSpace) {
  EXPECT_TRUE(HoldsLine({"@ECHO OFF", "\t lh c:\\mouse.com  "}, "LH C:\\MOUSE.COM"));
  EXPECT_FALSE(HoldsLine({"LH C:\\MOUSE.COM /Y"}, "LH C:\\MOUSE.COM"));
}

// The list starts at index 9, just past SET PATH=. Entries are compared whole and without case,
// with a trailing blank trimmed, so C:\APP is not found inside C:\APPS, and an empty name never
// counts.
TEST(StartupEditRules, PathListContainsWholeEntriesOnly) {
  const std::string line = "SET PATH=C:\\DOS;c:\\apps;C:\\WIN ";
  const size_t list = 9;
  EXPECT_TRUE(PathListContains(line, list, "C:\\DOS"));
  EXPECT_TRUE(PathListContains(line, list, "C:\\APPS"));
  EXPECT_TRUE(PathListContains(line, list, "C:\\WIN"));
  EXPECT_FALSE(PathListContains(line, list, "C:\\APP"));
  EXPECT_FALSE(PathListContains(line, list, "DOS"));
  EXPECT_FALSE(PathListContains(line, list, ""));
}

struct PathCase {
  const char* name;
  Lines file;
  int32_t options;
  Lines expected;
  bool changed;
  bool present;
};

// Option 0 appends, 1 puts the directory first, and 2 stops after the first PATH statement. Both
// the PATH x and SET PATH=x forms count, with any spacing, but PATHX and PATHS do not. With no
// statement, a SET PATH line keeping %PATH% is appended. An empty list gets no separator, and
// present is set only when nothing had to change.
TEST(StartupEditRules, AddsTheDirectoryToPathStatements) {
  const std::string longList = "C:\\" + std::string(2000, 'D');
  const PathCase cases[] = {
      {"last", {"@SET PATH=C:\\DOS;C:\\WINDOWS"}, 0, {"@SET PATH=C:\\DOS;C:\\WINDOWS;C:\\APP"}, true, false},
      {"first", {"@SET PATH=C:\\DOS;C:\\WINDOWS"}, 1, {"@SET PATH=C:\\APP;C:\\DOS;C:\\WINDOWS"}, true, false},
      {"C:\\APPS is not C:\\APP", {"PATH C:\\APPS"}, 0, {"PATH C:\\APPS;C:\\APP"}, true, false},
      {"present in other case", {"path=c:\\app;C:\\DOS"}, 0, {"path=c:\\app;C:\\DOS"}, false, true},
      {"every statement", {"PATH C:\\DOS", "set  path = C:\\W"}, 0, {"PATH C:\\DOS;C:\\APP", "set  path = C:\\W;C:\\APP"},
       true, false},
      {"first statement only", {"PATH C:\\DOS", "SET PATH=C:\\W"}, 2, {"PATH C:\\DOS;C:\\APP", "SET PATH=C:\\W"}, true,
       false},
      {"other SET statements and PATHEXT untouched", {"SET TEMP=C:\\T", "SET PATHX=1", "PATHS"}, 0,
       {"SET TEMP=C:\\T", "SET PATHX=1", "PATHS", "SET PATH=C:\\APP;%PATH%"}, true, false},
      {"no file", {}, 0, {"SET PATH=C:\\APP;%PATH%"}, true, false},
      {"empty list", {"SET PATH="}, 1, {"SET PATH=C:\\APP"}, true, false},
      {"a long line is kept whole", {"PATH " + longList}, 0, {"PATH " + longList + ";C:\\APP"}, true, false},
  };
  for (const PathCase& c : cases) {
    Lines lines = c.file;
    PathEditResult r = AddToPathLines(&lines, "C:\\APP", c.options);
    EXPECT_EQ(lines, c.expected) << c.name;
    EXPECT_EQ(r.changed, c.changed) << c.name;
    EXPECT_EQ(r.present, c.present) << c.name;
  }
}

// Returns false when the directory is already listed in any case. Otherwise the new value goes to
// out, after the list, or before it when the flag is true.
TEST(StartupEditRules, AddsTheDirectoryToThePathValue) {
  std::string out;
  EXPECT_FALSE(AddToPathValue("C:\\WINNT\\system32;C:\\WINNT", "c:\\winnt", false, &out));
  ASSERT_TRUE(AddToPathValue("C:\\WINNT\\system32;C:\\WINNT", "C:\\APP", false, &out));
  EXPECT_EQ(out, "C:\\WINNT\\system32;C:\\WINNT;C:\\APP");
  ASSERT_TRUE(AddToPathValue("%SystemRoot%;C:\\APPS", "C:\\APP", true, &out));
  EXPECT_EQ(out, "C:\\APP;%SystemRoot%;C:\\APPS");
  ASSERT_TRUE(AddToPathValue("", "C:\\APP", false, &out));
  EXPECT_EQ(out, "C:\\APP");
}

// The key keeps the name before = and only the file name of the value. It drops blanks, a trailing
// comment and the line break, and keeps case. It also keeps a leading semicolon, so a
// commented-out line never matches an active one.
TEST(StartupEditRules, IniLineKeys) {
  EXPECT_EQ(IniLineKey("  device=C:\\WINDOWS\\SYSTEM\\X.386 ; comment \r\n"), "device=X.386");
  EXPECT_EQ(IniLineKey("device=x.386"), "device=x.386");
  EXPECT_EQ(IniLineKey(";device=X.386  "), ";device=X.386");
  EXPECT_EQ(IniLineKey("[386Enh]"), "[386Enh]");
}

struct DeviceCase {
  const char* name;
  const char* parameter;
  Lines file;
  Lines expected;
  bool changed;
};

// Only the [386Enh] section is edited. Lines naming the same driver file, in any case, are
// commented out, and the parameter goes at the section's end, before the next header. An identical
// line already there leaves the file unchanged, and with no section false is returned. A parameter
// starting with a semicolon comments out every matching line.
TEST(StartupEditRules, EditsTheDeviceSection) {
  const DeviceCase cases[] = {
      {"comment out and add at the section's end", "device=C:\\WINDOWS\\SYSTEM\\NEW.386",
       {"[boot]", "a=1", "[386Enh]", "device=new.386", "other=1", "[next]", "device=new.386"},
       {"[boot]", "a=1", "[386Enh]", ";device=new.386", "other=1", "device=C:\\WINDOWS\\SYSTEM\\NEW.386", "[next]",
        "device=new.386"},
       true},
      {"there already", "device=NEW.386", {"[386Enh]", "DEVICE=new.386  ", "x=1"}, {"[386Enh]", "DEVICE=new.386  ", "x=1"},
       false},
      {"section at the end", "device=NEW.386", {"[386Enh]", "x=1"}, {"[386Enh]", "x=1", "device=NEW.386"}, true},
      {"no section", "device=NEW.386", {"[boot]", "x=1"}, {"[boot]", "x=1"}, false},
      {"removal", ";device=OLD.386", {"[386Enh]", "device=C:\\W\\OLD.386", "device=old.386", "[x]"},
       {"[386Enh]", ";device=C:\\W\\OLD.386", ";device=old.386", "[x]"}, true},
  };
  for (const DeviceCase& c : cases) {
    Lines lines = c.file;
    EXPECT_EQ(EditDeviceSection(&lines, c.parameter), c.changed) << c.name;
    EXPECT_EQ(lines, c.expected) << c.name;
  }
  // A bare driver name is joined to the system directory; a value with a drive or a leading
  // backslash is kept as it is.
  EXPECT_EQ(DriverPath("device=NEW.386", "C:\\WINDOWS\\SYSTEM"), "C:\\WINDOWS\\SYSTEM\\NEW.386");
  EXPECT_EQ(DriverPath("DEVICE=D:\\X.386", "C:\\WINDOWS\\SYSTEM"), "D:\\X.386");
  EXPECT_EQ(DriverPath("device=\\X.386", "C:\\S\\"), "\\X.386");
}

struct FilesCase {
  const char* name;
  Lines file;
  bool existed;
  int32_t files;
  int32_t buffers;
  Lines expected;
  bool changed;
};

// A value is raised only when it is lower, and BUFFERS keeps its second number. Missing statements
// are added at the top, FILES before BUFFERS, and 0 means no requirement. When the file did not
// exist, the result is true even with nothing to add.
TEST(StartupEditRules, RaisesFilesAndBuffers) {
  const FilesCase cases[] = {
      {"raised", {"FILES=30", "DEVICE=X"}, true, 40, 0, {"FILES=40", "DEVICE=X"}, true},
      {"higher stays", {"files = 50"}, true, 40, 0, {"files = 50"}, false},
      {"added at the top", {"DEVICE=X"}, true, 40, 20, {"Files=40", "Buffers=20", "DEVICE=X"}, true},
      {"second number of BUFFERS kept", {" BUFFERS=10,0"}, true, 0, 20, {" BUFFERS=20,0"}, true},
      {"no requirement", {"FILES=3"}, true, 0, 0, {"FILES=3"}, false},
      {"no file", {}, false, 40, 0, {"Files=40"}, true},
      {"no file, no numbers", {}, false, 0, 0, {}, true},
  };
  for (const FilesCase& c : cases) {
    Lines lines = c.file;
    EXPECT_EQ(RaiseFilesAndBuffers(&lines, c.existed, c.files, c.buffers), c.changed) << c.name;
    EXPECT_EQ(lines, c.expected) << c.name;
  }
}

}  // namespace
}  // namespace tarn
