/*
 * Compiles a setup script into the engine's record stream, packed file data and the setup's
 * identity, and lists compiled scripts back as text. CompileSetup strips a byte-order mark,
 * Tokenize splits the text into statements of words, texts and numbers, and ExpandIncludes splices
 * included statements in. Compiler::Run then reads every header statement first, creates the
 * ScriptWriter, and writes the records in source order. Errors travel as Failure exceptions, are
 * caught one statement at a time and gathered with their lines, so one bad line does not stop the
 * others from being checked. Between statements the compiler keeps its open blocks, an open dialog
 * set and a pending typed call.
 */
#include "builder/script_language.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>

#include "builder/default_messages.h"
#include "builder/dialog_writer.h"
#include "builder/disk_prompt_page.h"
#include "builder/event_list_writer.h"
#include "builder/page_library.h"
#include "builder/script_writer.h"
#include "engine/actions/call_record.h"
#include "engine/actions/param_fields.h"
#include "engine/actions/typed_call_rules.h"
#include "engine/actions/dde_rules.h"
#include "engine/changes/install_rules.h"
#include "engine/script/script_format.h"
#include "engine/script/script_header.h"
#include "engine/script/steps_not_built.h"
#include "engine/ui/dialog_block.h"
#include "engine/ui/screen_rules.h"
#include "host/destination_slot.h"
#include "host/pack.h"

namespace tarn {
namespace {

// Destination, SystemAction and Odbc check names against this, so a longer name fails its
// statement at build time.
constexpr size_t kMaximumPath = 255;          // the engine's path buffers hold 256 bytes
// Header refuses a further "language" statement once this many languages exist.
constexpr size_t kMaximumLanguages = 127;
// disk-size must be 0 or at least this: 1000 is refused, while 0 and 65536 pass.
constexpr long long kMinimumDiskSize = 65536;  // smaller parts are no disks but a heap of files

// A word that reads as a number becomes kNumber but keeps its written text, so Cursor::Word can
// still take it as a word: "0x10" has number 16 and text "0x10".
struct Token {
  enum Kind { kWord, kText, kNumber } kind;
  std::string text;
  long long number = 0;
};

// Tokenize keeps only statements with at least one token, so every caller may read tokens[0]
// without a check. Statements that come from an include carry the include statement's line.
struct Statement {
  int line = 0;
  std::vector<Token> tokens;
};

// Errors travel as exceptions inside the compiler only; CompileSetup turns them into a
// BuildError.
struct Failure {
  int line;
  std::string message;
};

// Throws rather than returns, so a parser stops at its first error; Checked and CompileSetup catch
// the Failure.
[[noreturn]] void Fail(int line, const std::string& message) { throw Failure{line, message}; }

std::string JoinWords(const std::vector<std::string>& words) {
  std::string list;
  // Joins with ", ": {"a", "b", "c"} gives "a, b, c", and an empty list gives an empty string.
  for (const std::string& w : words) list += (list.empty() ? "" : ", ") + w;
  return list;
}

// unknown registry root "HKLM": did you mean "local-machine"? valid are classes-root, ...
[[noreturn]] void FailUnknown(int line, const std::string& what, const std::string& word,
                              const std::vector<std::string>& valid, bool listValid = true) {
  // Builds, for example, `unknown option "no-cancle": did you mean "no-cancel"? valid are ...`.
  // With listValid false only the suggestion is added; unknown statements use that, because the
  // list of every statement word is too long to print.
  std::string message = "unknown " + what + " \"" + word + "\"";
  std::string near = NearestWord(word, valid);
  if (!near.empty()) message += ": did you mean \"" + near + "\"?";
  if (listValid) message += (near.empty() ? ": " : " ") + std::string("valid are ") + JoinWords(valid);
  Fail(line, message);
}

// Accepts decimal, or hexadecimal after 0x or 0X, with one leading minus: "-0x10" gives -16. The
// magnitude is capped at 0xFFFFFFFF, so "4294967296" fails and stays a plain word token. A lone
// "-" also fails.
bool ParseNumber(const std::string& word, long long* value) {
  if (word.empty()) return false;
  size_t i = 0;
  bool negative = false;
  if (word[0] == '-') {
    negative = true;
    i = 1;
  }
  if (i >= word.size()) return false;
  int base = 10;
  // The size test needs a digit after the prefix: "0x" alone keeps base 10, then fails on the x,
  // so it is read as a word.
  if (word.size() > i + 2 && word[i] == '0' && (word[i + 1] == 'x' || word[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  long long v = 0;
  for (; i < word.size(); ++i) {
    int digit;
    char c = word[i];
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return false;
    v = v * base + digit;
    // Checked after each digit, so the running value stays far below the long long limit and a
    // long string of digits fails instead of wrapping.
    if (v > 0xFFFFFFFFLL) return false;
  }
  *value = negative ? -v : v;
  return true;
}

// Splits the source into statements. A line with a broken text is left out and its
// error noted, so that the lines after it are still checked.
std::vector<Statement> Tokenize(const std::string& source, std::vector<Failure>* errors) {
  // Line numbers start at 1 and advance at every newline, including those after comments and
  // broken texts, so each statement's line matches the source file.
  std::vector<Statement> statements;
  int line = 1;
  size_t i = 0;
  Statement current;
  current.line = line;
  // Set by breakLine; finishLine then drops the whole line, including tokens read before the
  // error, and clears the flag for the next line.
  bool broken = false;
  auto finishLine = [&]() {
    // Empty lines and comment-only lines produce no statement at all.
    if (!current.tokens.empty() && !broken) statements.push_back(current);
    current = Statement{};
    current.line = ++line;
    broken = false;
  };
  // Stops at the newline without taking it, so the main loop's newline branch still finishes the
  // line and counts it.
  auto breakLine = [&](const std::string& message) {
    errors->push_back(Failure{line, message});
    broken = true;
    while (i < source.size() && source[i] != '\n') ++i;
  };
  while (i < source.size()) {
    char c = source[i];
    if (c == '\n') {
      finishLine();
      ++i;
    } else if (c == '\0') {
      // Unlike a broken text, this throws: tokenizing of the whole source ends, and no line after
      // it is read.
      Fail(line, "the script holds a zero byte");
    } else if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;  // every blank alike: the word reader below stops at the same bytes
    } else if (c == '#') {
      while (i < source.size() && source[i] != '\n') ++i;
    } else if (c == '"') {
      // A text never spans lines: it ends at its closing quote or at the end of the line.
      std::string text;
      ++i;
      bool closed = false;
      while (i < source.size() && source[i] != '\n') {
        char d = source[i++];
        if (d == '"') {
          // Two quotes in a row add one quote and the text goes on: "say ""hi""" reads as say
          // "hi".
          if (i < source.size() && source[i] == '"') {  // "" stands for one quote
            text += '"';
            ++i;
            continue;
          }
          closed = true;
          break;
        }
        text += d;  // backslashes are plain characters: paths read as they are written
      }
      // "a \"b\"": the quote after the backslash closed the text and a word follows it.
      bool escapedQuote = closed && !text.empty() && text.back() == '\\' && i < source.size() &&
                          !std::isspace(static_cast<unsigned char>(source[i])) && source[i] != '#';
      // A text ending in a backslash followed by a blank, a comment or the end of the source is
      // accepted, so "C:\Dir\" still reads as a path; only a non-blank character right after such
      // a quote counts as the \" mistake.
      if (escapedQuote) {
        breakLine("a quote inside a text is written as two quotes (\"\"), not as \\\"");
      } else if (!closed) {
        breakLine("text without its closing quote");
      } else if (text.find('\0') != std::string::npos) {
        // A zero byte inside quotes only breaks this one line, unlike a zero byte outside quotes.
        breakLine("a text cannot hold a zero byte");
      } else {
        current.tokens.push_back(Token{Token::kText, text});
      }
    } else {
      std::string word;
      // A word ends at a blank, a quote, a '#' or a zero byte: abc"def" gives the word abc and the
      // text def, and a#b gives the word a followed by a comment.
      while (i < source.size() && !std::isspace(static_cast<unsigned char>(source[i])) && source[i] != '"' &&
             source[i] != '#' && source[i] != '\0') {
        word += source[i++];
      }
      Token token{Token::kWord, word};
      // Every word that parses becomes a number token, whatever statement it stands in; Word still
      // accepts it where a word is expected.
      if (ParseNumber(word, &token.number)) token.kind = Token::kNumber;
      current.tokens.push_back(token);
    }
  }
  // Keeps a last line that has no newline after it.
  finishLine();
  return statements;
}

// Reads the tokens of one statement in order.
class Cursor {
 public:
  // `convert` turns a text of the script into the code page it is written in; payload
  // file names (RawText) stay as the build machine spells them.
  explicit Cursor(const Statement& s, std::function<std::string(const std::string&)> convert = {})
      : s_(s), convert_(std::move(convert)) {}
  // The cursor only moves forward; TakeWord, Word, Text and Number consume one token on success,
  // and a failing Word, Text or Number throws without moving.
  bool AtEnd() const { return at_ >= s_.tokens.size(); }
  int line() const { return s_.line; }
  // nullptr at the end of the statement, so callers test Peek() before reading its kind.
  const Token* Peek() const { return AtEnd() ? nullptr : &s_.tokens[at_]; }
  const Token* PeekAfter() const { return at_ + 1 < s_.tokens.size() ? &s_.tokens[at_ + 1] : nullptr; }
  bool PeekWord(const char* word) const { return Peek() && Peek()->kind == Token::kWord && Peek()->text == word; }
  // Consumes only a word token spelt exactly so; a text token "to" does not match.
  bool TakeWord(const char* word) {
    if (!PeekWord(word)) return false;
    ++at_;
    return true;
  }
  // Refuses only texts, so a number token is returned with its written spelling, "0x10" as "0x10".
  std::string Word(const char* what) {
    if (AtEnd() || s_.tokens[at_].kind == Token::kText) Fail(line(), std::string("expected ") + what);
    return s_.tokens[at_++].text;
  }
  // The word just taken.
  std::string LastWord() const { return at_ > 0 ? s_.tokens[at_ - 1].text : ""; }
  // Converts with the cursor's function when it has one; Header and Record give Plain, so their
  // texts end up in the first language's code page.
  std::string Text(const char* what) {
    std::string text = RawText(what);
    return convert_ ? convert_(text) : text;
  }
  // No conversion: used for payload paths and for texts that are later encoded with their own
  // language's code page, as PerLanguage and MessageTexts do.
  std::string RawText(const char* what) {
    if (AtEnd() || s_.tokens[at_].kind != Token::kText) Fail(line(), std::string("expected ") + what + " in quotes");
    return s_.tokens[at_++].text;
  }
  // Both bounds are inclusive: Number("x", 0, 2000) accepts 0 and 2000 and refuses -1 and 2001.
  long long Number(const char* what, long long low, long long high) {
    if (AtEnd() || s_.tokens[at_].kind != Token::kNumber) Fail(line(), std::string("expected a number: ") + what);
    long long v = s_.tokens[at_++].number;
    if (v < low || v > high) {
      Fail(line(), std::string(what) + " must be between " + std::to_string(low) + " and " + std::to_string(high));
    }
    return v;
  }
  // Statement handlers end with this, so a stray token after a complete statement is an error
  // instead of being ignored.
  void End() {
    if (!AtEnd()) Fail(line(), "unexpected \"" + s_.tokens[at_].text + "\"");
  }

 private:
  // A reference: the cursor must not outlive the statement it reads.
  const Statement& s_;
  std::function<std::string(const std::string&)> convert_;
  size_t at_ = 0;
};

// "include FILE [NAME "value"]...": the statements of FILE (one of the builder's own
// library when it starts with "tarn:") in place of the include, every ${NAME} in it
// replaced by its value. Errors inside an included text name the include's line.
std::vector<Statement> ExpandIncludes(const std::vector<Statement>& in, const PayloadLoader& load, int depth) {
  // Statements other than include pass through unchanged and in order; an include's statements
  // take its place in the output.
  std::vector<Statement> out;
  for (const Statement& s : in) {
    if (s.tokens[0].kind != Token::kWord || s.tokens[0].text != "include") {
      out.push_back(s);
      continue;
    }
    // depth is 0 at the script's top level and grows by one per nested include, so an include met
    // at depth 8 is refused.
    if (depth >= 8) Fail(s.line, "includes nest deeper than 8");
    Cursor c(s);
    c.Word("include");
    // This cursor has no conversion: the name and the parameter values stay as written, and the
    // values are encoded later when the expanded statements are compiled.
    std::string name = c.Text("the file to include");
    std::map<std::string, std::string> parameters;
    // Every remaining pair is NAME "value"; a name given twice keeps its last value.
    while (!c.AtEnd()) {
      std::string key = c.Word("a parameter name");
      parameters[key] = c.Text("the parameter's value");
    }
    std::string text;
    // rfind at 0 tests the prefix: "tarn:welcome-page" looks up welcome-page in the builder's own
    // library instead of loading a file.
    if (name.rfind("tarn:", 0) == 0) {
      text = LibraryInclude(name.substr(5));
      if (text.empty()) Fail(s.line, "the builder's library has no \"" + name.substr(5) + "\"");
    } else {
      PayloadFile file;
      if (!load(name, &file)) Fail(s.line, "cannot read \"" + name + "\"");
      text.assign(file.data.begin(), file.data.end());
    }
    std::string expanded;
    // Substitution works on the raw text before it is tokenized, so a value placed outside quotes
    // becomes words of the statement.
    for (size_t i = 0; i < text.size(); ++i) {
      if (text.compare(i, 2, "${") != 0) {
        expanded += text[i];
        continue;
      }
      // The first } after ${ ends the name; parameters that are given but never used are ignored.
      size_t close = text.find('}', i);
      if (close == std::string::npos) Fail(s.line, "\"" + name + "\" has a ${ without its }");
      std::string key = text.substr(i + 2, close - i - 2);
      auto it = parameters.find(key);
      if (it == parameters.end()) Fail(s.line, "include \"" + name + "\" needs the parameter " + key);
      // Quotes in a value are doubled so that a value placed inside a quoted text stays one text:
      // say "hi" becomes say ""hi"", which the tokenizer reads back as say "hi".
      for (char ch : it->second) expanded += ch == '"' ? std::string("\"\"") : std::string(1, ch);
      i = close;
    }
    std::vector<Failure> broken;
    // The included text is tokenized on its own; only its first broken line is reported, numbered
    // within the included text and attached to the include's line.
    std::vector<Statement> inner = Tokenize(expanded, &broken);
    if (!broken.empty()) {
      Fail(s.line, "in \"" + name + "\", its line " + std::to_string(broken[0].line) + ": " + broken[0].message);
    }
    // Every included statement takes the include's line, so later errors point at the include
    // statement in the script.
    for (Statement& statement : inner) statement.line = s.line;
    // Recursion with depth + 1 expands includes found inside the included text.
    std::vector<Statement> nested = ExpandIncludes(inner, load, depth + 1);
    out.insert(out.end(), nested.begin(), nested.end());
  }
  return out;
}

// Comparison words mapped to operator codes 0 to 12; Condition ORs in 0x10 for while and 0x20 for
// while after, and uses 13 for an expression condition.
const std::map<std::string, uint8_t>& Operators() {
  static const std::map<std::string, uint8_t> ops = {
      {"==", 0}, {"!=", 1}, {"contains", 2}, {"lacks", 3}, {"~=", 4}, {"!~=", 5}, {">", 6}, {">=", 7},
      {"<", 8},  {"<=", 9}, {"has-any-of", 10}, {"has-other-than", 11}, {"length", 12}};
  return ops;
}

// Every statement word the compiler knows: header statements (read before any record,
// wherever they stand) and record statements (one or more records each, in order). The
// language reference docs/language.md has a section for each; a test holds them together.
const char* const kHeaderStatements[] = {
    "title", "language", "message", "disk-prompt", "language-dialog", "log", "no-log", "option", "position", "user-key",
    "user-display", "user-local", "user-user", "user-version", "download-location", "download-id", "dialog-font",
    "status-file", "manufacturer", "product", "product-version", "serial", "uninstall-status-name", "total-size",
    "disk-size", "background", "host-flag", "restart-replace", "bytes-progress", "gradient", "transform-library",
    "registration-program", "progress-plugin", "download-library", "product-description", "copyright",
    "execution-level", "icon", "destination-variable"};
// Record offers these, together with the header words, as suggestions for an unknown statement;
// its own chain of comparisons decides what each word compiles to.
const char* const kRecordStatements[] = {
    "install", "install-external", "install-files", "if", "else", "while", "end", "message-box", "exit", "filler",
    "log-text", "log-control", "create-directory", "delete-files", "rename", "temp-file", "play", "stop-media",
    "section", "registry", "ini", "picture", "remove-pictures", "record", "call", "arg", "member", "returns",
    "progman-begin", "progman-end", "program-group", "shortcut", "progman-command", "set", "split", "read-bytes",
    "write-bytes", "for-each-line", "choose-file", "dialogs", "end-dialogs", "show-dialogs", "page", "end-page",
    "include", "uninstaller", "add-to-path", "edit-file", "add-device", "comment-out-device", "files-and-buffers",
    "install-font", "attributes", "service", "close-archive", "self-register", "register-now", "directx-setup",
    "odbc-driver", "odbc-source", "require", "read-ini", "read-registry", "env", "system-directory", "find-file",
    "check-space", "support-library", "run", "open", "download", "request"};
// Statements of a dialog set, between "dialogs" and "end-dialogs".
const char* const kDialogStatements[] = {"end-dialogs", "page", "end-page", "font", "text", "free-space", "frame",
                                         "edit", "text-box", "button", "link", "radio-group", "check-group",
                                         "list", "check-list", "combo", "program-folder-list",
                                         "program-folder-combo", "drive-combo", "directory-browser",
                                         "selected-size",
                                         // the event blocks of a page and their own statements
                                         "on", "end-on", "enable", "disable", "hide", "focus", "set-text", "refill",
                                         "stay"};

// kCallIf marks an if opened by a call, a system or file check or a choose-file. else is accepted
// only after kIf, so those blocks take no else.
struct Block {
  enum Kind { kIf, kWhile, kCallIf } kind;
  int line;
  // Set by a plain else; after it neither another else nor an else if is accepted in this block.
  bool sawElse = false;
};

// A dialog set while its statements are read.
struct PendingTarget {
  // Index the button will have in its page's controls; FinishDialogSet turns the name into the
  // target page's row.
  size_t control;
  std::string name;
  int line;
};
struct PageSource {
  std::string name;
  DialogPage page;
  // Control ids on a page start at 10; NextControlId refuses ids past 255.
  int nextId = 10;
  std::vector<PendingTarget> targets;
  // The page's event blocks ("on EVENT" ... "end-on"), written as its event list.
  EventListWriter events;
  // While true, DialogStatement hands every statement of the page to EventStatement, until end-on.
  bool inEvent = false;
  // Line of the open "on", named in the error when the page or set ends before its end-on.
  int eventLine = 0;
  // Blocks opened inside the current on block; they must all be closed before end-on.
  std::vector<Block> eventBlocks;
};
struct DialogSetSource {
  std::string name;
  std::vector<PageSource> pages;
  // True between page and end-page; a second page, or end-dialogs, before end-page is an error.
  bool inPage = false;
};
constexpr uint32_t WS_CHILD_VISIBLE = 0x50000000;

class Compiler {
 public:
  // The loader and options are held by reference and must outlive the compiler; out receives the
  // packed file data, identity, host flags and the finished script.
  Compiler(const PayloadLoader& load, const BuildOptions& options, CompiledSetup* out)
      : load_(load), options_(options), out_(out) {}

  // Compiles every statement; a statement in error is reported and left out, and the
  // rest are still checked, up to kMaxReportedErrors errors.
  void Run(const std::vector<Statement>& statements) {
    // The code page of each language is known before any text is read: texts before the
    // first "language" statement are written in the first language's code page.
    for (const Statement& s : statements) {
      // First pass: the code pages are collected from the raw tokens without validation, because
      // Header must encode texts of every language before those statements are compiled.
      if (s.tokens[0].kind != Token::kWord || s.tokens[0].text != "language") continue;
      // tokens[2] is the language's code and tokens[3] an optional explicit code page: language
      // "Russian" "RUS" gives 1251, a trailing 65001 overrides that, and an unknown code gives
      // 1252.
      int codePage = s.tokens.size() > 2 ? CodePageOfLanguage(s.tokens[2].text) : 1252;
      if (s.tokens.size() > 3 && s.tokens[3].kind == Token::kNumber) codePage = static_cast<int>(s.tokens[3].number);
      codePages_.push_back(codePage);
    }
    // No language statement: FinishHeader adds English, so texts are encoded for 1252.
    if (codePages_.empty()) codePages_.push_back(1252);
    for (const Statement& s : statements) {
      // Second pass: every header statement, wherever it stands in the script, before any record
      // is written.
      if (IsHeaderStatement(s)) Checked(s.line, [&] { Header(s); });
    }
    // Creates the writer from the header fields, so they cannot change once records are being
    // written.
    FinishHeader();
    // Built before any record so each common folder the script mentions is read first.
    std::vector<Statement> prelude = CommonFolderStatements(statements);
    // A default folder under a common folder can only be expanded once the prelude has
    // read that folder: the slot then starts empty and the default follows the prelude.
    bool lateDefault = !prelude.empty() && destinationDefault_.find('%') != std::string::npos;
    if (!destinationVariable_.empty()) {
      // The first record: the destination folder's slot, which "/D=" on setup.exe fills.
      std::string slotValue = lateDefault ? std::string() : destinationDefault_;
      // The query record of the destination kind sets the variable to the slot's value, empty when
      // the default is late.
      writer_->Record(OP_GET_SYSTEM_INFO).U8(kDestinationQueryKind).Str(destinationVariable_).Str(slotValue).Finish();
      // One filler for each byte position after the value and its terminating byte up to
      // kDestinationSlot: a 20-character value gets kDestinationSlot − 21 of them.
      for (size_t i = slotValue.size() + 1; i < kDestinationSlot; ++i) writer_->Filler();
    }
    for (const Statement& s : prelude) Checked(s.line, [&] { Record(s); });
    // Compiles the equivalent of `if VAR == ""`, the query with the default, and `end` through
    // Record, so blocks_ stays balanced and the default is used only when the variable is still
    // empty after the prelude.
    if (!destinationVariable_.empty() && lateDefault) {
      std::vector<Failure> unused;
      std::vector<Statement> open = Tokenize("if " + destinationVariable_ + " == \"\"\n", &unused);
      Checked(0, [&] { Record(open[0]); });
      writer_->Record(OP_GET_SYSTEM_INFO).U8(kDestinationQueryKind).Str(destinationVariable_).Str(destinationDefault_).Finish();
      std::vector<Statement> close = Tokenize("end\n", &unused);
      Checked(0, [&] { Record(close[0]); });
    }
    // Third pass: records in source order, stopping once kMaxReportedErrors errors are noted.
    for (const Statement& s : statements) {
      if (errors_.size() >= kMaxReportedErrors) break;
      // Header statements were compiled in the second pass; here they are only checked for
      // standing inside an open block.
      if (IsHeaderStatement(s)) {
        if (!blocks_.empty()) {
          errors_.push_back(Failure{s.line, "\"" + s.tokens[0].text +
                                                "\" applies to the whole installation and cannot stand inside a block"});
        }
        continue;
      }
      size_t depth = blocks_.size();
      // Offset before the statement's records, so WarnOfStepsNotBuilt looks only at what this one
      // statement wrote.
      size_t firstRecord = writer_->offset();
      Checked(s.line, [&] { Record(s); });
      WarnOfStepsNotBuilt(s.line, firstRecord);
      // A broken "if" or "while" still opens its block, so its "end" is no further error.
      const std::string& first = s.tokens[0].text;
      // Recognised when the block count did not grow and the last error carries this line: the if
      // or while failed before pushing its block.
      if (blocks_.size() == depth && (first == "if" || first == "while") && !errors_.empty() &&
          errors_.back().line == s.line) {
        blocks_.push_back(Block{first == "if" ? Block::kIf : Block::kWhile, s.line});
      }
    }
    // A typed call whose argument lines end the script is written here, since no later statement
    // writes it.
    Checked(statements.empty() ? 0 : statements.back().line, [&] { FinishTypedCall(); });
    // What is left open is reported when nothing else is wrong: an error inside a block or
    // a set is most often the reason its end went unseen.
    if (errors_.empty() && !blocks_.empty()) errors_.push_back(Failure{blocks_.back().line, "this block has no \"end\""});
    if (errors_.empty() && dialogSet_) {
      errors_.push_back(Failure{dialogSetLine_, "this dialog set has no \"end-dialogs\""});
    }
    // auxEntries[3] is the download-library slot, so an explicit download-library statement leaves
    // it filled and skips the search for tarnnet.dll.
    if (errors_.empty() && downloadLine_ != 0 && out_->auxEntries[3].empty()) {
      // A setup that downloads carries the download library: tarnnet.dll beside the
      // script unless the script named another with download-library.
      PayloadFile library;
      // A tarnnet.dll that loads but is empty counts as missing.
      if (load_("tarnnet.dll", &library) && !library.data.empty()) {
        out_->auxEntries[3] = library.data;
      } else {
        errors_.push_back(
            Failure{downloadLine_, "the script downloads: put tarnnet.dll beside it or name a library with download-library"});
      }
    }
    // The script bytes are stored even when there were errors; CompileSetup then drops the whole
    // result.
    out_->script = writer_->bytes();
    // The disk-prompt dialogs are laid out for the final language list, and only for a build
    // without errors.
    if (errors_.empty()) out_->dialogBlock = DiskPromptDialogSet(fields_.languages);
    // Warnings are gathered last, on every run, with or without errors.
    WarnUndefinedVariables(statements);
  }

  // Public so that CompileSetup can add failures it catches outside Run.
  std::vector<Failure> errors_;
  std::vector<Failure> warnings_;

  // The common folders a script may use without reading them itself: each one the script
  // refers to is read before the first step from the system's registry values (a shell
  // folder through the support library when the setup carries one), as ordinary records.
  struct CommonFolder {
    // The script's variable name, the registry root, key and value read, and the value used when
    // the read finds nothing, "" for none.
    const char* name;
    const char* root;
    const char* key;
    const char* value;
    const char* fallback;
  };
  static const std::vector<CommonFolder>& CommonFolders() {
    // Only the first two entries have a fallback; the four shell folders are read from the Shell
    // Folders key alone.
    static const std::vector<CommonFolder> folders = {
        {"PROGRAMFILES", "HKLM", "Software\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir", "C:\\Program Files"},
        {"COMMONFILES", "HKLM", "Software\\Microsoft\\Windows\\CurrentVersion", "CommonFilesDir",
         "C:\\Program Files\\Common Files"},
        {"APPDATA", "HKCU", kShellFolders, "AppData", ""},
        {"DESKTOP", "HKCU", kShellFolders, "Desktop", ""},
        {"STARTMENU", "HKCU", kShellFolders, "Start Menu", ""},
        {"PROGRAMS", "HKCU", kShellFolders, "Programs", ""}};
    return folders;
  }
  static constexpr const char* kShellFolders = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

  // Searches only text tokens, case-insensitively: a text "%programfiles%\App" makes a
  // read-registry statement for PROGRAMFILES, while a bare word PROGRAMFILES does not.
  static std::vector<Statement> CommonFolderStatements(const std::vector<Statement>& statements) {
    std::string text;
    for (const CommonFolder& folder : CommonFolders()) {
      std::string reference = std::string("%") + folder.name + "%";
      bool used = false;
      for (const Statement& s : statements) {
        for (const Token& t : s.tokens) {
          if (t.kind != Token::kText) continue;
          std::string upper = t.text;
          for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
          if (upper.find(reference) != std::string::npos) used = true;
        }
      }
      if (!used) continue;
      // The statement is built as source text, such as read-registry PROGRAMFILES HKLM
      // "Software\Microsoft\Windows\CurrentVersion" "ProgramFilesDir" default "C:\Program Files",
      // and compiled by Query like any script line; backslashes stay plain characters.
      text += std::string("read-registry ") + folder.name + " " + folder.root + " \"" + folder.key + "\" \"" +
              folder.value + "\"";
      if (folder.fallback[0] != '\0') text += std::string(" default \"") + folder.fallback + "\"";
      text += "\n";
    }
    std::vector<Failure> unused;
    // The fixed text cannot hold a broken line, so the errors are discarded; the folders come out
    // in table order.
    std::vector<Statement> prelude = Tokenize(text, &unused);
    for (Statement& s : prelude) s.line = 0;
    return prelude;
  }

  // A %NAME% that is neither built in nor named anywhere else in the script (as a word,
  // such as the variable of "temp-file" or of a call, or as a whole text, such as the
  // variable of a raw record) expands to nothing: most likely a misspelt name.
  void WarnUndefinedVariables(const std::vector<Statement>& statements) {
    static const char* const builtIn[] = {
        "CMDLINE", "LANG", "WIN", "SYS", "SYS32", "TEMP", "INST", "FONTS", "DISK_NUMBER", "CRLF", "INSTALL_SDTVAL",
        "BANNER_DLGPRC_", "BANNER_DLGRES_", "BANNER_INSTAN_", "INSTALL_RESULT", "TARN_ERROR_RTN", "RESTART",
        "HELPFILE", "BDEINS32PATH_", "BACKUPDIR", "TARNCURFILEBAR", "TARNPROGMAXBAR", "VER_CHECK_TYPE",
        "1", "2", "3", "4", "5", "6", "7", "PROGRAMFILES", "COMMONFILES", "APPDATA", "DESKTOP", "STARTMENU",
        "PROGRAMS"};
    auto upper = [](std::string t) {
      for (char& ch : t) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      return t;
    };
    // Every token's text counts as a name, words, numbers and texts alike, upper-cased: a word
    // INST2 in a set statement, or a text "FOO" anywhere, keeps %foo% from being reported.
    std::set<std::string> named;
    for (const char* name : builtIn) named.insert(name);
    for (const Statement& s : statements) {
      for (const Token& t : s.tokens) named.insert(upper(t.text));
    }
    std::set<std::string> warned;
    for (const Statement& s : statements) {
      for (const Token& t : s.tokens) {
        if (t.kind != Token::kText) continue;
        // Scans each text for %NAME% pairs; after a pair, the search resumes past its closing %.
        for (size_t at = t.text.find('%'); at != std::string::npos; at = t.text.find('%', at)) {
          size_t end = t.text.find('%', at + 1);
          if (end == std::string::npos) break;
          std::string name = t.text.substr(at + 1, end - at - 1);
          // Only 1 to 14 letters, digits or underscores count as a name, so a text such as "50% of
          // %TOTAL%" is not misread as the variable " of ".
          bool plain = !name.empty() && name.size() <= 14 &&
                       std::all_of(name.begin(), name.end(), [](char ch) { return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_'; });
          // For "%%" the search skips both signs; for a non-name it restarts at the second sign,
          // which may open the next pair: in "100% done %X%" the pair "% done %" is rejected and
          // %X% is then found.
          if (name.empty() || !plain) {  // "%%", or a lone percent sign
            at = name.empty() ? end + 1 : end;
            continue;
          }
          // Each unknown name is reported once, at its first use in the script.
          if (!named.count(upper(name)) && warned.insert(upper(name)).second) {
            warnings_.push_back(Failure{s.line, "%" + name + "% is not set anywhere in the script and is not built in: "
                                                "it will expand to nothing"});
          }
          at = end + 1;
        }
      }
    }
  }

 private:
  // Runs one statement's work; its failure, or any other failure inside it, is noted with
  // the statement's line.
  template <typename Step>
  void Checked(int line, Step step) {
    // A Failure keeps its own line, which may differ from the statement's, such as a button's
    // target page named on an earlier line; any other exception takes the statement's line.
    try {
      step();
    } catch (const Failure& f) {
      errors_.push_back(f);
    } catch (const std::exception& e) {
      errors_.push_back(Failure{line, e.what()});
    }
  }

  // Matches only the first token, and only when it is a word, so a statement starting with a text
  // is never a header statement.
  static bool IsHeaderStatement(const Statement& s) {
    if (s.tokens[0].kind != Token::kWord) return false;
    for (const char* w : kHeaderStatements) {
      if (s.tokens[0].text == w) return true;
    }
    return false;
  }

  // A UTF-8 text of the script in the code page `codePage`; a character it cannot hold is
  // an error of the line.
  std::string Encode(const std::string& text, size_t language, int line) {
    // Without an encoder the UTF-8 text is kept byte for byte.
    if (!options_.encode) return text;
    // A language index past the collected code pages falls back to the first language's code page.
    int codePage = codePages_[language < codePages_.size() ? language : 0];
    std::string out, bad;
    if (options_.encode(text, codePage, &out, &bad)) return out;
    if (bad.empty()) Fail(line, "code page " + std::to_string(codePage) + " is not known");
    // The first offending bytes are judged: a lone byte, or one below 0xC0, cannot start a UTF-8
    // character, so the source itself is not UTF-8; otherwise it is a character the code page
    // lacks.
    if (static_cast<unsigned char>(bad[0]) < 0xC0 || bad.size() < 2) {
      Fail(line, "the script is not UTF-8 here (for a script written in an 8-bit code page, build with --raw-texts)");
    }
    // The language is numbered from 1 in the message, and named only for languages after the
    // first.
    Fail(line, "\"" + bad + "\" cannot be written in code page " + std::to_string(codePage) +
                   (language == 0 ? "" : " of language " + std::to_string(language + 1)));
  }
  // Texts that are not a language's own are in the first language's code page.
  std::function<std::string(const std::string&)> Plain(int line) {
    // The default conversion of Header and Record cursors; per-language texts use RawText and then
    // Encode with their own language index.
    return [this, line](const std::string& text) { return Encode(text, 0, line); };
  }
  // A language's title and messages; those it does not set come from the defaults.
  void EncodeLanguageTexts(LanguageTexts& l, size_t language) {
    // The defaults are the ones set before the first language statement, since inLanguage_ stays
    // true after it; defaultLines_ gives the line that set each, 0 for a built-in default, so a
    // text a language's code page cannot hold is reported there.
    l.title = Encode(defaults_.title, language, defaultLines_[54]);
    for (size_t i = 0; i < 54; ++i) l.messages[i] = Encode(defaults_.messages[i], language, defaultLines_[i]);
    l.diskPrompt = Encode(defaults_.diskPrompt, language, diskPromptLine_);
  }

  LanguageTexts& CurrentLanguage(int line) {
    if (fields_.languages.empty()) Fail(line, "no language yet");
    return fields_.languages.back();
  }

  void Header(const Statement& s) {
    Cursor c(s, Plain(s.line));
    std::string word = c.Word("a statement");
    // Index of the newest language, 0 before any; title, message and disk-prompt after a language
    // statement belong to it.
    size_t language = fields_.languages.empty() ? 0 : fields_.languages.size() - 1;
    if (word == "language") {
      // The limit kMaximumLanguages, whose value the message states.
      if (fields_.languages.size() >= kMaximumLanguages) Fail(s.line, "at most 127 languages");
      LanguageTexts l;
      language = fields_.languages.size();
      // The name is encoded with the new language's own code page; the code, read through Text,
      // with the first language's.
      l.name = Encode(c.RawText("the language's name"), language, s.line);
      l.code = c.Text("the language's code");
      if (!c.AtEnd()) c.Number("code page", 1, 65535);  // read before any text (Run)
      EncodeLanguageTexts(l, language);
      fields_.languages.push_back(l);
      // Never cleared: once a language exists, title, message and disk-prompt set the newest
      // language's texts instead of the defaults.
      inLanguage_ = true;
    } else if (word == "title") {
      std::string title = c.RawText("the title");
      if (inLanguage_) {
        CurrentLanguage(s.line).title = Encode(title, language, s.line);
      } else {
        // Defaults stay UTF-8 here and are encoded per language in EncodeLanguageTexts.
        defaults_.title = title;
        defaultLines_[54] = s.line;
      }
    } else if (word == "message") {
      // Message numbers 0 to 53 index the 54 messages; the title uses slot 54 of defaultLines_.
      int n = static_cast<int>(c.Number("message number", 0, 53));
      std::string text = c.RawText("the message");
      if (inLanguage_) {
        CurrentLanguage(s.line).messages[static_cast<size_t>(n)] = Encode(text, language, s.line);
      } else {
        defaults_.messages[static_cast<size_t>(n)] = text;
        defaultLines_[static_cast<size_t>(n)] = s.line;
      }
    } else if (word == "disk-prompt") {
      std::string text = c.RawText("the disk prompt's text");
      if (inLanguage_) {
        CurrentLanguage(s.line).diskPrompt = Encode(text, language, s.line);
      } else {
        defaults_.diskPrompt = text;
        diskPromptLine_ = s.line;
      }
    } else if (word == "language-dialog") {
      fields_.languageDialogCaption = c.Text("the caption");
      fields_.languageDialogText = c.Text("the text");
    } else if (word == "log") {
      fields_.logPath = c.Text("the log path");
    } else if (word == "no-log") {
      fields_.headerFlags |= kHeaderNoLog;
    } else if (word == "option") {
      std::string name = c.Word("an option");
      // Each option sets one flag, except no-screen-pause, which clears kHeaderPauseAllowed.
      if (name == "no-cancel") fields_.headerOptions |= kOptionNoCancel;
      else if (name == "restore-point") fields_.headerOptions |= kOptionRestorePoint;
      else if (name == "log-file-details") fields_.headerOptions |= kOptionLogFileDetails;
      else if (name == "log-installer-details") fields_.headerOptions |= kOptionLogInstallerDetails;
      else if (name == "no-screen-pause") fields_.headerFlags &= static_cast<uint8_t>(~kHeaderPauseAllowed);
      else if (name == "place-all-dialogs") fields_.headerFlags |= kHeaderPlaceAllDialogs;
      else {
        FailUnknown(s.line, "option", name,
                    {"no-cancel", "restore-point", "log-file-details", "log-installer-details", "no-screen-pause",
                     "place-all-dialogs"});
      }
    } else if (word == "position") {
      // Replaces only the bits under kHeaderPositionMask and keeps the other header flags.
      fields_.headerFlags = static_cast<uint8_t>((fields_.headerFlags & ~kHeaderPositionMask) | c.Number("position", 0, 15));
    } else if (word == "user-key") {
      fields_.userKeyName = c.Text("the per-user key");
    } else if (word == "user-display") {
      fields_.userDisplay = c.Text("the display name");
    } else if (word == "user-local") {
      fields_.userLocal = c.Text("the local value");
    } else if (word == "user-user") {
      fields_.userUser = c.Text("the user value");
    } else if (word == "user-version") {
      fields_.userVersion = static_cast<uint8_t>(c.Number("version", 0, 255));
    } else if (word == "download-location") {
      fields_.downloadLocation = c.Text("the download location");
    } else if (word == "download-id") {
      fields_.downloadId = static_cast<uint32_t>(c.Number("download id", 0, 0xFFFFFFFFLL));
    } else if (word == "dialog-font") {
      fields_.dialogFont = c.Text("the face name");
      fields_.dialogFontSize = static_cast<uint8_t>(c.Number("point size", 1, 255));
    } else if (word == "status-file") {
      fields_.statusFileName = c.Text("the status file name");
      fields_.statusTemplate = c.Text("the status text");
    } else if (word == "manufacturer") {
      out_->identity.company = c.RawText("the manufacturer");
      // The identity keeps the UTF-8 text; the header field gets the text encoded for the first
      // language.
      fields_.manufacturer = Encode(out_->identity.company, 0, s.line);
    } else if (word == "product") {
      out_->identity.product = c.RawText("the product");
      fields_.product = Encode(out_->identity.product, 0, s.line);
    } else if (word == "product-version") {
      out_->identity.productVersion = c.RawText("the product version");
      fields_.productVersion = Encode(out_->identity.productVersion, 0, s.line);
    } else if (word == "product-description") {
      out_->identity.description = c.RawText("the description");
    } else if (word == "copyright") {
      out_->identity.copyright = c.RawText("the copyright notice");
    } else if (word == "destination-variable") {
      destinationVariable_ = c.Word("a variable name");
      // Fourteen characters is the limit this compiler checks for every variable name.
      if (destinationVariable_.size() > 14) Fail(s.line, "a variable name has at most 14 characters");
      destinationDefault_ = c.Text("the default folder");
      // The default and its terminating byte must fit the slot that Run pads out with fillers.
      if (destinationDefault_.size() >= kDestinationSlot) {
        Fail(s.line, "the default folder has at most " + std::to_string(kDestinationSlot - 1) + " characters");
      }
    } else if (word == "icon") {
      std::string path = c.RawText("the .ico file");
      PayloadFile file;
      if (!load_(path, &file)) Fail(s.line, "cannot read \"" + path + "\"");
      // Checks the icon directory's start: two reserved zero bytes, then type 1 in little-endian
      // order.
      if (file.data.size() < 6 || file.data[0] != 0 || file.data[1] != 0 || file.data[2] != 1 || file.data[3] != 0) {
        Fail(s.line, "\"" + path + "\" is not an .ico file");
      }
      out_->icon = file.data;
    } else if (word == "execution-level") {
      std::string level = c.Word("admin, highest or user");
      // Maps the three words to the application manifest's execution levels.
      if (level == "admin") out_->identity.executionLevel = "requireAdministrator";
      else if (level == "highest") out_->identity.executionLevel = "highestAvailable";
      else if (level == "user") out_->identity.executionLevel = "asInvoker";
      else FailUnknown(s.line, "execution level", level, {"admin", "highest", "user"});
    } else if (word == "serial") {
      fields_.serialNumber = c.Text("the serial number");
    } else if (word == "uninstall-status-name") {
      fields_.uninstallStatusName = c.Text("the name");
    } else if (word == "total-size") {
      totalSize_ = static_cast<uint32_t>(c.Number("total size", 0, 0xFFFFFFFFLL));
      totalSizeSet_ = true;
    } else if (word == "disk-size") {
      long long size = c.Number("disk size", 0, 0xFFFFFFFFLL);
      // 0 keeps everything in one file; any size from 1 to 65535 is refused.
      if (size != 0 && size < kMinimumDiskSize) {
        Fail(s.line, "disk-size is 0 (one file) or at least " + std::to_string(kMinimumDiskSize) + " bytes");
      }
      // Written to both the header fields and the result, with the line kept for errors found
      // later.
      fields_.diskSize = out_->diskSize = static_cast<uint32_t>(size);
      out_->diskSizeLine = s.line;
    } else if (word == "background") {
      std::string mode = c.Word("maximised, normal or hidden");
      // 99 marks an unknown word; the mode replaces the two low host-flag bits and keeps the
      // others.
      uint32_t bits = mode == "maximised" ? 0 : mode == "normal" ? 1 : mode == "hidden" ? 2 : 99;
      if (bits == 99) FailUnknown(s.line, "background", mode, {"maximised", "normal", "hidden"});
      out_->hostFlags = (out_->hostFlags & ~3u) | bits;
    } else if (word == "host-flag") {
      // Only ORs bits in; host-flag cannot clear a bit that background or another statement set.
      out_->hostFlags |= static_cast<uint32_t>(c.Number("host flag", 0, 0xFFFFFFFFLL));
    } else if (word == "restart-replace") {
      out_->hostFlags |= 0x2000;
    } else if (word == "bytes-progress") {
      out_->hostFlags |= 0x10000;
    } else if (word == "gradient") {
      // Six signed 16-bit values, read in order, and a host flag set with them.
      for (int i = 0; i < 6; ++i) out_->gradient[i] = static_cast<int16_t>(c.Number("colour", -32768, 32767));
      out_->hostFlags |= 0x80;
    } else if (word == "transform-library" || word == "registration-program" || word == "progress-plugin" ||
               word == "download-library") {
      // The four files share one table, indexed 0 to 3 in the order of these words; Run looks at
      // slot 3 when the setup downloads.
      int index = word == "transform-library" ? 0 : word == "registration-program" ? 1 : word == "progress-plugin" ? 2 : 3;
      std::string path = c.RawText("the file");
      PayloadFile file;
      if (!load_(path, &file)) Fail(s.line, "cannot read \"" + path + "\"");
      if (file.data.empty()) Fail(s.line, "\"" + path + "\" is empty");
      out_->auxEntries[static_cast<size_t>(index)] = file.data;
      // Two of the four files also set a host flag; the others are only stored.
      if (index == 0) out_->hostFlags |= 0x8000;
      if (index == 1) out_->hostFlags |= 0x20000;
    }
    // A token left after the statement's fields is an error.
    c.End();
  }

  void FinishHeader() {
    // A script with no language statement gets English with the default texts, encoded in code
    // page 1252.
    if (fields_.languages.empty()) {
      LanguageTexts l;
      l.name = "English";
      l.code = "ENU";
      EncodeLanguageTexts(l, 0);
      fields_.languages.push_back(l);
    }
    // The language-choice dialog's texts are filled in only when there is more than one language
    // and the script gave none.
    if (fields_.languages.size() > 1 && fields_.languageDialogCaption.empty()) {
      fields_.languageDialogCaption = "Language";
      fields_.languageDialogText = "Choose the language of the installation:";
    }
    // From here on languages_ is the writer's count, which every per-language text must match.
    writer_ = std::make_unique<ScriptWriter>(fields_);
    languages_ = writer_->languageCount();
  }

  // The texts of one per-language string: one text for every language, or one each.
  std::vector<std::string> PerLanguage(Cursor& c, const char* what) {
    std::vector<std::string> texts;
    texts.push_back(c.RawText(what));
    // Reads at most languages_ texts, so a text that belongs to the next field is left for it.
    while (c.Peek() && c.Peek()->kind == Token::kText && static_cast<int>(texts.size()) < languages_) {
      texts.push_back(c.RawText(what));
    }
    // With 3 languages: one text is copied three times, three texts are used in order, and two
    // texts are refused.
    if (texts.size() == 1) texts.assign(static_cast<size_t>(languages_), texts[0]);
    if (static_cast<int>(texts.size()) != languages_) {
      Fail(c.line(), std::string("give one ") + what + " or one for each of the " + std::to_string(languages_) +
                         " languages");
    }
    // Each copy is encoded with its own language's code page, so a shared text may still fail for
    // one language only.
    for (size_t i = 0; i < texts.size(); ++i) texts[i] = Encode(texts[i], i, c.line());
    return texts;
  }

  uint8_t Condition(Cursor& c, uint8_t extra, std::string* variable, std::string* value) {
    // An expression condition has no variable; its operator code is 13 with the same extra bits.
    if (c.TakeWord("expression")) {
      *variable = "";
      *value = c.Text("the expression");
      return static_cast<uint8_t>(13 | extra);
    }
    *variable = c.Word("a variable name");
    if (variable->size() > 14) Fail(c.line(), "a variable name has at most 14 characters");
    std::string op = c.Word("a comparison");
    auto it = Operators().find(op);
    if (it == Operators().end()) {
      std::vector<std::string> valid;
      for (const auto& known : Operators()) valid.push_back(known.first);
      FailUnknown(c.line(), "comparison", op, valid);
    }
    *value = c.Text("the value");
    // while after X >= "3" gives 7 | 0x10 | 0x20 = 0x37.
    return static_cast<uint8_t>(it->second | extra);
  }

  // The caption and text of a message box, once or for each language.
  std::vector<std::pair<std::string, std::string>> MessageTexts(Cursor& c) {
    std::vector<std::pair<std::string, std::string>> boxes;
    std::vector<std::string> texts;
    while (c.Peek() && c.Peek()->kind == Token::kText) texts.push_back(c.RawText("a text"));
    // Two texts serve every language; 2 × languages texts give a caption and text per language, in
    // order. With one language both counts are 2 and the first branch applies.
    if (texts.size() == 2) {
      boxes.assign(static_cast<size_t>(languages_), {texts[0], texts[1]});
    } else if (static_cast<int>(texts.size()) == 2 * languages_) {
      for (size_t i = 0; i < texts.size(); i += 2) boxes.push_back({texts[i], texts[i + 1]});
    } else {
      Fail(c.line(), "a message box takes a caption and a text, once or for each language");
    }
    for (size_t i = 0; i < boxes.size(); ++i) {
      // Caption and text of each box are encoded with that box's language.
      boxes[i] = {Encode(boxes[i].first, i, c.line()), Encode(boxes[i].second, i, c.line())};
    }
    return boxes;
  }

  void InstallOptions(Cursor& c, InstallFileFields& f) {
    while (!c.AtEnd()) {
      std::string option = c.Word("an install option");
      // Flags accumulate in any order; the three date rules share kDateRuleMask, so the last one
      // given wins.
      if (option == "check-version") f.flags |= kCheckVersion;
      else if (option == "shared") f.flags |= kSharedFile;
      else if (option == "no-log") f.flags |= kNoLog;
      else if (option == "skip-if-newer") f.flags = static_cast<uint8_t>((f.flags & ~kDateRuleMask) | kDateSkipIfNewer);
      else if (option == "skip-if-newer-or-same")
        f.flags = static_cast<uint8_t>((f.flags & ~kDateRuleMask) | kDateSkipIfNewerOrSame);
      else if (option == "only-if-missing") f.flags = static_cast<uint8_t>((f.flags & ~kDateRuleMask) | kDateOnlyIfMissing);
      else if (option == "no-progress") f.flags |= kNoProgress;
      else if (option == "self-register") f.flags2 |= kSelfRegister;
      else if (option == "private") f.flags2 |= kPrivateLocation;
      else if (option == "recurse") f.flags2 |= kRecurse;
      else if (option == "local-data") f.flags2 |= kLocalData;
      else if (option == "from-url") f.url = c.Text("the address of the file's data");
      else if (option == "description") f.descriptions = PerLanguage(c, "description");
      else if (option == "transform") f.transformArg = c.Text("the transform argument");
      else if (option == "version") {
        std::string v = c.Word("a version a.b.c.d");
        unsigned a = 0, b = 0, d1 = 0, d2 = 0;
        if (std::sscanf(v.c_str(), "%u.%u.%u.%u", &a, &b, &d1, &d2) < 2 || a > 0xFFFF || b > 0xFFFF || d1 > 0xFFFF ||
            d2 > 0xFFFF) {
          Fail(c.line(), "a version is written a.b.c.d");
        }
        f.versionMS = (a << 16) | b;
        f.versionLS = (d1 << 16) | d2;
        f.fileOS = 0x40004;  // 32-bit Windows on NT
      } else if (option == "type") {
        std::string type = c.Word("app or dll");
        // 0 marks a word that is neither app nor dll.
        f.fileType = type == "app" ? 1 : type == "dll" ? 2 : 0;
        if (f.fileType == 0) FailUnknown(c.line(), "file type", type, {"app", "dll"});
      } else {
        FailUnknown(c.line(), "install option", option,
                    {"check-version", "shared", "no-log", "skip-if-newer", "skip-if-newer-or-same", "only-if-missing",
                     "no-progress", "self-register", "private", "recurse", "local-data", "description", "transform",
                     "version", "type"});
      }
    }
  }

  // The records a statement wrote from `first` on: a step the engine does not carry out
  // yet will stop the installation there.
  void WarnOfStepsNotBuilt(int line, size_t first) {
    // Walks the records this statement wrote, one by one with StepOverRecord; any result other
    // than kOk ends the walk.
    const std::vector<uint8_t>& bytes = writer_->bytes();
    for (size_t pos = first; pos < bytes.size();) {
      uint8_t opcode = bytes[pos];
      if (const char* name = NotBuiltStepName(opcode)) {
        out_->warnings.push_back("line " + std::to_string(line) + ": the step \"" + name + "\" (opcode " +
                                 std::to_string(opcode) + ") is not built into the engine yet; the installation "
                                 "will stop with an error when it reaches this record");
      }
      if (StepOverRecord(bytes.data(), bytes.size(), &pos, writer_->languageCount()) != StepResult::kOk) break;
    }
  }

  // A destination as written: the engine keeps file names in 256 bytes and never
  // installs under a cut name, so a longer one is refused here already.
  static std::string Destination(Cursor& c) {
    std::string destination = c.Text("the destination");
    // The limit is checked on the converted text, so it counts bytes of the code page.
    if (destination.size() > kMaximumPath) {
      Fail(c.line(), "the destination has " + std::to_string(destination.size()) + " characters; at most " +
                         std::to_string(kMaximumPath) + " fit");
    }
    return destination;
  }

  void Record(const Statement& s) {
    // Texts of record statements default to the first language's code page.
    Cursor c(s, Plain(s.line));
    std::string word = c.Word("a statement");
    ScriptWriter& w = *writer_;
    // Inside a dialog set every statement, record words too, is handled as a dialog statement.
    if (dialogSet_) {
      DialogStatement(word, c);
      c.End();
      return;
    }
    // Argument lines of a typed call are taken before FinishTypedCall, so they add to the pending
    // call instead of closing it.
    if (word == "arg" || word == "member" || word == "returns") return TypedCallLine(word, c);
    // Any other statement first writes the pending typed call, keeping its record ahead of this
    // statement's records.
    FinishTypedCall();
    if (word == "install") {
      std::string from = c.RawText("the payload file");
      if (!c.TakeWord("to")) Fail(s.line, "expected \"to\" and the destination");
      InstallFileFields f;
      f.destination = Destination(c);
      InstallOptions(c, f);
      if (!f.url.empty()) {
        InstallFromUrl(s.line, from, f, w);
      } else {
        InstallPayload(s.line, from, f, w);
      }
    } else if (word == "support-library") {
      // The library goes to the temporary directory, and W32INST_PATH_ names it there.
      std::string from = c.Text("the support library");
      // The name after the last slash or backslash: "lib\tarnx.dll" gives "tarnx.dll", and a path
      // without either is taken whole.
      std::string name = from.substr(from.find_last_of("/\\") + 1);
      if (name.empty() || name.size() > 200) Fail(s.line, "the support library needs a file name");
      InstallFileFields f;
      // The library is flagged kNoLog, and the f16 set call that follows stores its bare name in
      // W32INST_PATH_.
      f.destination = "%TEMP%\\" + name;
      f.flags |= kNoLog;
      InstallPayload(s.line, from, f, w);
      EngineCall(w, kCallPlain, "f16", {"0", "W32INST_PATH_", name});
    } else if (word == "uninstaller") {
      Uninstaller(c, w);
    } else if (word == "install-external" || word == "install-files") {
      InstallFileFields f;
      f.withSource = true;
      f.source = c.Text(word == "install-files" ? "the wildcard path" : "the source path");
      if (!c.TakeWord("to")) Fail(s.line, "expected \"to\" and the destination");
      f.destination = Destination(c);
      // Assigned, not ORed, so kExternalSource is the only flag before the options are read.
      f.flags = kExternalSource;
      if (word == "install-files") f.flags2 |= kWildcard;
      InstallOptions(c, f);
      w.InstallFile(f);
    } else if (IsUtilityStatement(word)) {
      UtilityStatement(word, c, w);
    } else if (word == "call") {
      Call(c, w, kCallPlain);
    } else if (word == "add-to-path" || word == "edit-file" || word == "add-device" || word == "comment-out-device" ||
               word == "files-and-buffers") {
      StartupEdit(word, c, w);
    } else if (word == "if" || word == "while") {
      // after sets 0x20 in the condition, or kCallTestAtEnd for a call.
      bool after = word == "while" && c.TakeWord("after");  // the body runs once before the first test
      // if call and while call compile through Call and push their own block.
      if (c.TakeWord("call")) return CallBlock(word, after, c, w);
      // Only if accepts the system and file checks; when CheckBlock returns false it has consumed
      // nothing and a plain condition follows.
      if (word == "if" && CheckBlock(c, w)) return;
      std::string variable, value;
      uint8_t extra = word == "while" ? 0x10 : 0;
      if (after) extra |= 0x20;
      uint8_t condition = Condition(c, extra, &variable, &value);
      // Opens a block that the matching end closes.
      w.If(condition, variable, value);
      blocks_.push_back(Block{word == "if" ? Block::kIf : Block::kWhile, s.line});
    } else if (word == "else") {
      // Blocks opened by a call, a check or a while take no else.
      if (blocks_.empty() || blocks_.back().kind != Block::kIf) Fail(s.line, "\"else\" outside an \"if\"");
      if (blocks_.back().sawElse) Fail(s.line, "nothing may follow the plain \"else\" of this \"if\"");
      if (c.TakeWord("if")) {
        std::string variable, value;
        uint8_t condition = Condition(c, 0, &variable, &value);
        w.ElseIf(condition, variable, value);
      } else {
        w.Else();
        blocks_.back().sawElse = true;
      }
    } else if (word == "end") {
      if (blocks_.empty()) Fail(s.line, "\"end\" without a block");
      // The flag tells the writer whether this end closes a loop.
      w.End(blocks_.back().kind == Block::kWhile);
      blocks_.pop_back();
    } else if (word == "message-box") {
      uint8_t style = c.TakeWord("style") ? static_cast<uint8_t>(c.Number("style", 0, 255)) : 0;
      w.MessageBox(style, MessageTexts(c));
      // Style bit 0x01 opens an if block, which needs its own end and may take else.
      if (style & 0x01) blocks_.push_back(Block{Block::kIf, s.line});
    } else if (word == "exit") {
      w.Exit();
    } else if (word == "filler") {
      w.Filler();
    } else if (word == "log-text") {
      w.Record(OP_ADD_LOG_TEXT).Str(c.Text("the text")).Finish();
    } else if (word == "log-control") {
      std::string mode = c.Word("pause, resume or new");
      // pause and resume carry an empty path; only new reads one.
      if (mode == "pause") w.Record(OP_LOG_CONTROL).U8(1).Str("").Finish();
      else if (mode == "resume") w.Record(OP_LOG_CONTROL).U8(0).Str("").Finish();
      else if (mode == "new") w.Record(OP_LOG_CONTROL).U8(2).Str(c.Text("the new log's path")).Finish();
      else FailUnknown(s.line, "log-control", mode, {"pause", "resume", "new"});
    } else if (word == "create-directory") {
      w.Record(OP_CREATE_DIRECTORY).Str(c.Text("the path")).Finish();
    } else if (word == "delete-files") {
      // flags are optional and default to 0.
      uint8_t flags = c.TakeWord("flags") ? static_cast<uint8_t>(c.Number("flags", 0, 255)) : 0;
      w.Record(OP_DELETE_FILES).U8(flags).Str(c.Text("the wildcard path")).Finish();
    } else if (word == "rename") {
      std::string from = c.Text("the file");
      std::string to = c.Text("the new name");
      w.Record(OP_RENAME_FILE).Str(from).Str(to).Finish();
    } else if (word == "temp-file") {
      w.Record(OP_GET_TEMP_FILE_NAME).Str(c.Word("a variable name")).Finish();
    } else if (word == "play") {
      uint8_t flags = 0;
      // video must come before the file and adds the x and y position after it; repeat comes last.
      if (c.TakeWord("video")) flags |= 0x02;
      std::string file = c.Text("the file");
      int16_t x = 0, y = 0;
      if (flags & 0x02) {
        x = static_cast<int16_t>(c.Number("x", -32768, 32767));
        y = static_cast<int16_t>(c.Number("y", -32768, 32767));
      }
      if (c.TakeWord("repeat")) flags |= 0x01;
      w.PlayMedia(flags, x, y, file);
    } else if (word == "stop-media") {
      // Stopping is the same record with no flags, no position and an empty file.
      w.PlayMedia(0, 0, 0, "");
    } else if (word == "section") {
      std::string which = c.Word("exit or abort");
      // No record is written: the offset of the next record becomes the start of the exit or abort
      // section.
      uint32_t offset = static_cast<uint32_t>(w.offset());
      if (which == "exit") out_->exitSectionOffset = offset;
      else if (which == "abort") out_->abortSectionOffset = offset;
      else FailUnknown(s.line, "section", which, {"exit", "abort"});
    } else if (word == "registry") {
      static const char* roots[] = {"classes-root", "current-user", "local-machine", "users", "current-config"};
      static const char* types[] = {"string", "expand-string", "multi-string", "number", "binary"};
      std::string rootWord = c.Word("a registry root");
      int root = -1;
      // root is the index in roots, 0 to 4, and fills the low bits of flags.
      for (int i = 0; i < 5; ++i) {
        if (rootWord == roots[i]) root = i;
      }
      if (root < 0) FailUnknown(s.line, "registry root", rootWord, {std::begin(roots), std::end(roots)});
      std::string key = c.Text("the key");
      // Flags: 0x80 removes, 0x40 marks an empty value name and is also set for remove, 0x20 keeps
      // an existing value. local-machine with "" set string "v" gives 0x42 and type 0.
      uint8_t flags = static_cast<uint8_t>(root), type = 0;
      std::string name, value;
      if (c.TakeWord("remove-key")) {
        flags |= 0x80;
      } else {
        name = c.Text("the value name (\"\" for the default value)");
        if (name.empty()) flags |= 0x40;
        if (c.TakeWord("remove")) {
          flags |= 0x80 | 0x40;
        } else {
          if (!c.TakeWord("set")) Fail(s.line, "expected \"set\", \"remove\" or \"remove-key\"");
          std::string typeWord = c.Word("a value type");
          int t = -1;
          for (int i = 0; i < 5; ++i) {
            if (typeWord == types[i]) t = i;
          }
          if (t < 0) FailUnknown(s.line, "value type", typeWord, {std::begin(types), std::end(types)});
          type = static_cast<uint8_t>(t);
          value = c.Text("the value");
          if (c.TakeWord("keep-existing")) flags |= 0x20;
        }
      }
      w.Record(OP_EDIT_REGISTRY).U8(flags).U8(type).Str(key).Str(value).Str(name).Finish();
    } else if (word == "ini") {
      std::string file = c.Text("the INI file");
      std::string section = c.Text("the section");
      // The lines are optional; without them an empty text is written.
      std::string lines = c.Peek() ? c.Text("the lines") : "";
      w.Record(OP_EDIT_INI_SECTION).Str(file).Str(section).Str(lines).Finish();
    } else if (word == "progman-begin") {
      w.Record(OP_BEGIN_PROGMAN).Finish();
    } else if (word == "progman-end") {
      w.Record(OP_END_PROGMAN).Finish();
    } else if (word == "program-group") {
      // The engine closes the command as the system's program manager expects it.
      std::string group = c.Text("the group's name");
      // The text is "[CreateGroup(" and the name, the same in every language; common adds
      // kProgmanCommonGroup.
      uint8_t flags = kProgmanAppendClosing;
      if (c.TakeWord("common")) flags |= kProgmanCommonGroup;
      // Checked before the command is built, since a comma or bracket in the name would split the
      // command.
      ProgmanText(c.line(), group);
      w.Record(OP_PROGMAN_COMMAND).U8(flags).PerLanguage(std::vector<std::string>(static_cast<size_t>(languages_), "[CreateGroup(" + group)).Finish();
    } else if (word == "shortcut") {
      std::string command = c.Text("the command line");
      std::string name = c.Text("the shortcut's name");
      // The command line may hold parentheses, the name may not; the text is "[AddItem(" with
      // both, joined by a comma.
      ProgmanText(c.line(), command, true);
      ProgmanText(c.line(), name);
      w.Record(OP_PROGMAN_COMMAND).U8(kProgmanAppendClosing)
          .PerLanguage(std::vector<std::string>(static_cast<size_t>(languages_), "[AddItem(" + command + "," + name))
          .Finish();
    } else if (word == "progman-command") {
      // Unlike program-group and shortcut, the command is given per language and written as it
      // stands, without checks.
      std::vector<std::string> texts = PerLanguage(c, "command");
      uint8_t flags = c.TakeWord("flags") ? static_cast<uint8_t>(c.Number("flags", 0, 255)) : 0;
      w.Record(OP_PROGMAN_COMMAND).U8(flags).PerLanguage(texts).Finish();
    } else if (word == "picture" || word == "remove-pictures") {
      Picture(word == "picture", c, w);
    } else if (word == "run" || word == "open") {
      RunProgram(word == "run", c, w);
    } else if (word == "download") {
      // f34: options 1 offers a retry on failure; a failure stops the setup unless
      // keep-going is given (INSTALL_RESULT then holds the message).
      std::string url = c.Text("the address");
      if (!c.TakeWord("to")) Fail(s.line, "expected \"to\" and the local path");
      std::string path = c.Text("the local path");
      int options = 0;
      // Without keep-going the call aborts the setup when it reports failure.
      uint8_t mode = kCallAbortOnTrue;
      while (!c.AtEnd()) {
        if (c.TakeWord("retry")) options |= 1;
        else if (c.TakeWord("keep-going")) mode = kCallPlain;
        else Fail(s.line, "unexpected \"" + c.Peek()->text + "\" (expected retry or keep-going)");
      }
      // f34 fields: options, address, local path; retry sets 1.
      AddEngineCall(w, mode, "f34", {std::to_string(options), url, path});
      // Only the first download line is kept, for Run's missing-library error.
      if (downloadLine_ == 0) downloadLine_ = s.line;
    } else if (word == "request") {
      std::string url = c.Text("the address");
      if (url.size() > 511) Fail(s.line, "an address has at most 511 characters");
      std::string answer, result;
      while (!c.AtEnd()) {
        if (c.TakeWord("into")) answer = c.Word("a variable name");
        else if (c.TakeWord("result")) result = c.Word("a variable name");
        else Fail(s.line, "unexpected \"" + c.Peek()->text + "\" (expected into or result)");
      }
      for (const std::string* name : {&answer, &result}) {
        if (name->size() > 14) Fail(s.line, "a variable name has at most 14 characters");
      }
      // f38 fields: address, answer variable, result variable and two empty ones; either variable
      // may stay empty.
      AddEngineCall(w, kCallPlain, "f38", {url, answer, result, "", ""});
      if (downloadLine_ == 0) downloadLine_ = s.line;
    } else if (word == "require") {
      Require(c, w);
    } else if (word == "read-ini" || word == "read-registry" || word == "env" || word == "system-directory" ||
               word == "find-file") {
      // Returns before End, since Query reads the statement to its end itself.
      return Query(word, c, w);
    } else if (word == "check-space") {
      CheckSpace(c, w);
    } else if (word == "install-font" || word == "attributes" || word == "service" || word == "close-archive" ||
               word == "self-register" || word == "register-now" || word == "directx-setup") {
      SystemAction(word, c, w);
    } else if (word == "odbc-driver" || word == "odbc-source") {
      Odbc(word, c, w);
    } else if (word == "record") {
      GenericRecord(c, w);
    } else if (word == "dialogs") {
      std::string name = c.Word("the dialog set's name");
      // The name of a finished set is refused; the new set is stored under its name only when
      // end-dialogs lays it out.
      if (sets_.count(name)) Fail(s.line, "dialog set \"" + name + "\" is defined twice");
      dialogSet_ = std::make_unique<DialogSetSource>();
      dialogSet_->name = name;
      dialogSetLine_ = s.line;
    } else if (word == "show-dialogs") {
      std::string name = c.Word("a dialog set's name");
      auto it = sets_.find(name);
      // The set must be ended before this line; a set defined further down is not found.
      if (it == sets_.end()) Fail(s.line, "no dialog set \"" + name + "\" before this line");
      std::string variable, value;
      if (c.TakeWord("when")) {
        variable = c.Word("a variable name");
        if (variable.size() > 14) Fail(s.line, "a variable name has at most 14 characters");
        value = c.Text("the value");
      }
      // The record holds the set's packed start, end and unpacked size in the file data, then the
      // optional variable and value, both empty without when.
      w.Record(OP_CUSTOM_DIALOG).U32(it->second.start).U32(it->second.end).U32(it->second.size).Str(variable).Str(value).Finish();
    } else {
      // Dialog words used outside a set get their own message before the general suggestion.
      for (const char* inside : kDialogStatements) {
        if (word == inside) Fail(s.line, "\"" + word + "\" belongs inside a dialog set (between \"dialogs\" and \"end-dialogs\")");
      }
      std::vector<std::string> all = HeaderStatementWords(), records = RecordStatementWords();
      all.insert(all.end(), records.begin(), records.end());
      // listValid false: only a suggestion is given, not the full list of statement words.
      FailUnknown(s.line, "statement", word, all, false);
    }
    c.End();
  }

  // Opcode 7: `run "program" [args "..."] [wait] [maximised|minimised] [in "dir"]` and
  // `open "document"` with the same options but no arguments.
  void RunProgram(bool run, Cursor& c, ScriptWriter& w) {
    std::string program = c.Text(run ? "the program" : "the document");
    std::string arguments, directory;
    // flags: wait 0x02, maximised 0x01, minimised 0x04; the last of maximised and minimised wins,
    // so wait minimised gives 0x06.
    uint8_t flags = 0;
    while (!c.AtEnd()) {
      if (run && c.TakeWord("args")) {
        arguments = c.Text("the arguments");
      } else if (c.TakeWord("wait")) {
        flags |= 0x02;
      } else if (c.TakeWord("maximised")) {
        flags = static_cast<uint8_t>((flags & ~0x04) | 0x01);
      } else if (c.TakeWord("minimised")) {
        flags = static_cast<uint8_t>((flags & ~0x01) | 0x04);
      } else if (c.TakeWord("in")) {
        directory = c.Text("the working directory");
      } else {
        Fail(c.line(), std::string("unexpected \"") + c.Peek()->text + "\" (expected " +
                           (run ? "args, " : "") + "wait, maximised, minimised or in)");
      }
    }
    w.Record(OP_RUN_PROGRAM).U8(flags).Str(program).Str(arguments).Str(directory).Finish();
  }

  // Packs a payload file into the archive and writes its install record.
  void InstallPayload(int line, const std::string& from, InstallFileFields& f, ScriptWriter& w) {
    PayloadFile file;
    if (!load_(from, &file)) Fail(line, "cannot read \"" + from + "\"");
    // The packed data is appended to out_->fileData; the record holds its offsets there, the
    // unpacked size and the checksum.
    std::vector<uint8_t> packed = PackBest(file.data);
    // With 1000 bytes already stored and 300 packed bytes, dataStart is 1000 and dataEnd 1300.
    f.dataStart = static_cast<uint32_t>(out_->fileData.size());
    f.dataEnd = f.dataStart + static_cast<uint32_t>(packed.size());
    f.fileDate = file.dosDate;
    f.fileTime = file.dosTime;
    f.fileSize = static_cast<uint32_t>(file.data.size());
    // The checksum is taken over the unpacked data.
    f.dataChecksum = Checksum(file.data);
    out_->fileData.insert(out_->fileData.end(), packed.begin(), packed.end());
    // Counts unpacked bytes, for TotalSize and for the uninstaller's EstimatedSize.
    payloadBytes_ += f.fileSize;
    w.InstallFile(f);
  }

  // "install FILE to DEST from-url URL": the setup carries only the file's size, date and
  // checksum; the engine fetches the data at install time through the download library and
  // installs it only when it is complete and its checksum matches.
  void InstallFromUrl(int line, const std::string& from, InstallFileFields& f, ScriptWriter& w) {
    std::string lower = f.url;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (lower.rfind("http://", 0) != 0 && lower.rfind("https://", 0) != 0 && lower.rfind("ftp://", 0) != 0) {
      Fail(line, "from-url takes an http://, https:// or ftp:// address");
    }
    // A wildcard or recursive install cannot come from one address.
    if (f.flags2 & (kWildcard | kRecurse)) Fail(line, "from-url names one file");
    PayloadFile file;
    if (!load_(from, &file)) Fail(line, "cannot read \"" + from + "\"");
    // The local copy supplies size, date and checksum; an empty one leaves nothing to compare a
    // download with.
    if (file.data.empty()) Fail(line, "\"" + from + "\" is empty: nothing to check a download against");
    f.fileDate = file.dosDate;
    f.fileTime = file.dosTime;
    f.fileSize = static_cast<uint32_t>(file.data.size());
    f.dataChecksum = Checksum(file.data);
    f.flags |= kExternalSource;
    f.withSource = true;
    // The address becomes the record's source, and no data is packed.
    f.source = f.url;
    // Counted like a packed payload, although only its address is carried.
    payloadBytes_ += f.fileSize;
    // Marks the setup as downloading, so Run requires the download library.
    if (downloadLine_ == 0) downloadLine_ = line;
    w.InstallFile(f);
  }

  // "uninstaller NAME [publisher TEXT] [icon PATH]": installs the uninstaller beside the
  // log and writes the entry of the system's list of installed programs through ordinary
  // registry records, so that the entry is logged and goes with the uninstallation.
  void Uninstaller(Cursor& c, ScriptWriter& w) {
    std::string name = c.Text("the program's name");
    // The name becomes the last part of a registry key, so it cannot hold a backslash.
    if (name.empty() || name.find('\\') != std::string::npos) Fail(c.line(), "the name is not empty and has no backslash");
    // The publisher defaults to the manufacturer's encoded text.
    std::string publisher = fields_.manufacturer, icon;
    while (!c.AtEnd()) {
      std::string option = c.Word("publisher or icon");
      if (option == "publisher") publisher = c.Text("the publisher");
      else if (option == "icon") icon = c.Text("the icon's path");
      else Fail(c.line(), "unknown uninstaller option \"" + option + "\"");
    }
    // no-log and log are header statements, already read before any record.
    if (fields_.headerFlags & kHeaderNoLog) Fail(c.line(), "the uninstaller needs the log that \"no-log\" turns off");
    // The uninstaller goes into the log path's folder: "C:\App\install.log" gives C:\App and
    // C:\App\tarnuninst.exe.
    size_t slash = fields_.logPath.rfind('\\');
    if (slash == std::string::npos) Fail(c.line(), "the uninstaller goes beside the log: give a \"log\" path first");
    std::string folder = fields_.logPath.substr(0, slash);
    std::string program = folder + "\\tarnuninst.exe";
    if (program.size() > 255) Fail(c.line(), "the uninstaller's path beside the log is longer than 255 characters");
    InstallFileFields f;
    f.destination = program;
    f.descriptions.assign(static_cast<size_t>(languages_), "Uninstaller");
    // The uninstaller is packed like any payload and counted in payloadBytes_.
    InstallPayload(c.line(), kUninstallerPayload, f, w);
    std::string key = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + name;
    auto value = [&](const std::string& valueName, uint8_t type, const std::string& text) {
      // Root 2 is local-machine in the registry statement's list; each value is named and written
      // as an ordinary registry record.
      w.Record(OP_EDIT_REGISTRY).U8(2).U8(type).Str(key).Str(text).Str(valueName).Finish();
    };
    value("DisplayName", 0, name);
    if (!fields_.productVersion.empty()) value("DisplayVersion", 0, fields_.productVersion);
    if (!publisher.empty()) value("Publisher", 0, publisher);
    value("InstallLocation", 0, folder);
    value("UninstallString", 0, "\"" + program + "\"");
    value("QuietUninstallString", 0, "\"" + program + "\" /S");
    value("DisplayIcon", 0, icon.empty() ? program : icon);
    // Rounded up to kilobytes from the payload counted so far: 1,500,000 bytes gives 1465.
    // Payloads of later statements are not included.
    value("EstimatedSize", 3, std::to_string((payloadBytes_ + 1023) / 1024));
  }

  // The variable, text and file utilities, written in words and compiled to calls of the
  // engine's f16 (set), f27 (split), f15 (read-bytes, write-bytes), f33 (for-each-line)
  // and f35 (choose-file).
  static bool IsUtilityStatement(const std::string& word) {
    return word == "set" || word == "split" || word == "read-bytes" || word == "write-bytes" ||
           word == "for-each-line" || word == "choose-file";
  }

  void UtilityStatement(const std::string& word, Cursor& c, ScriptWriter& w) {
    if (word == "set") return SetStatement(c, w);
    if (word == "split") return SplitStatement(c, w);
    if (word == "read-bytes" || word == "write-bytes") return BytesStatement(word == "read-bytes", c, w);
    if (word == "for-each-line") return ForEachLine(c, w);
    // Only choose-file is left, since IsUtilityStatement admits just these six words.
    return ChooseFile(c, w);
  }

  std::string VariableName(Cursor& c) {
    std::string name = c.Word("a variable name");
    // Stricter than the other variable checks: the first character must be a letter, so "1ST" is
    // refused.
    if (name.empty() || name.size() > 14 || !std::isalpha(static_cast<unsigned char>(name[0]))) {
      Fail(c.line(), "a variable name begins with a letter and has at most 14 characters");
    }
    return name;
  }

  // "set NAME [append] [from-answer-file] [cut-at-backslash] [OPERATION] "value"", or
  // "set NAME [append] expr TOKEN ...": an expression in postfix order whose operands are
  // texts in quotes, numbers and variable names, and whose operators are words.
  void SetStatement(Cursor& c, ScriptWriter& w) {
    int options = 0;
    std::string name, value;
    SetFields(c, &options, &name, &value);
    // f16 fields: options, name, value.
    AddEngineCall(w, kCallPlain, "f16", {std::to_string(options), name, value});
  }

  void SetFields(Cursor& c, int* optionsOut, std::string* nameOut, std::string* valueOut) {
    static const std::map<std::string, int> operations = {
        {"increment", 1}, {"decrement", 2}, {"trim-backslashes", 3}, {"long-path", 4},
        {"short-path", 5}, {"upper", 6},    {"lower", 7}};
    std::string name = VariableName(c);
    int options = 0;
    for (;;) {
      // append 0x01, from-answer-file 0x80, cut-at-backslash 0x02, in any order before the
      // operation.
      if (c.TakeWord("append")) options |= 0x01;
      else if (c.TakeWord("from-answer-file")) options |= 0x80;
      else if (c.TakeWord("cut-at-backslash")) options |= 0x02;
      else break;
    }
    std::string value;
    if (c.TakeWord("expr")) {
      // The operation number goes in bits 2 and up; expr is number 8, that is 0x20.
      options |= 8 << 2;
      value = Expression(c);
    } else {
      if (c.Peek() && c.Peek()->kind == Token::kWord) {
        std::string op = c.Word("an operation");
        auto found = operations.find(op);
        if (found == operations.end()) {
          Fail(c.line(), "unknown operation \"" + op +
                             "\"; the operations are increment, decrement, trim-backslashes, long-path, "
                             "short-path, upper, lower and expr");
        }
        // set X append upper "abc" gives 0x01 | 6 << 2 = 0x19.
        options |= found->second << 2;
      }
      value = c.Text("the value");
    }
    // Ends the statement itself; Record's own End check then finds nothing left.
    c.End();
    *optionsOut = options;
    *nameOut = name;
    *valueOut = value;
  }

  // The operators of expressions by name, and the byte each stands for.
  static const std::map<std::string, uint8_t>& ExpressionOperators() {
    static const std::map<std::string, uint8_t> ops = {
        {"length", 0x80}, {"trim-leading", 0x81}, {"not", 0x82},  {"trim-trailing", 0x83}, {"upper", 0x85},
        {"lower", 0x87},  {"and", 0x9E},          {"before", 0x9F}, {"or", 0xA0},          {"after", 0xA1},
        {"=", 0xA2},      {"left", 0xA3},         {"<", 0xA4},     {"right", 0xA5},        {">", 0xA6},
        {"concat", 0xA7}, {"!=", 0xA8},           {"<=", 0xAA},    {">=", 0xAC},           {"+", 0xAE},
        {"-", 0xB0},      {"*", 0xB2},            {"/", 0xB4},     {"find", 0xB6},         {"mid", 0xBD}};
    return ops;
  }

  std::string Expression(Cursor& c) {
    // Builds the engine's form: operands and operators separated by single blanks, texts requoted
    // with doubled quotes, numbers in decimal, variables bare and each operator as its one byte.
    std::string out;
    int depth = 0;  // entries the expression leaves, to catch a wrong count early
    while (!c.AtEnd()) {
      const Token& t = *c.Peek();
      if (!out.empty()) out += ' ';
      if (t.kind == Token::kText) {
        std::string text = c.Text("an operand");
        out += '"';
        for (char ch : text) out += ch == '"' ? std::string("\"\"") : std::string(1, ch);
        out += '"';
        ++depth;
      } else if (t.kind == Token::kNumber) {
        // Negative or hexadecimal numbers are refused, so only plain decimal digits reach the
        // engine.
        if (t.number < 0 || t.text.find_first_not_of("0123456789") != std::string::npos) {
          Fail(c.line(), "a number in an expression is written in decimal digits only (subtract for a negative)");
        }
        out += c.Word("a number");
        ++depth;
      } else {
        std::string word = c.Word("an operand or an operator");
        auto op = ExpressionOperators().find(word);
        if (op != ExpressionOperators().end()) {
          // mid takes three operands, codes below 0x9E one, all others two; "abc" length 2 +
          // leaves depth 1, 1, 2, then 1.
          int takes = op->second == 0xBD ? 3 : op->second < 0x9E ? 1 : 2;
          if (depth < takes) Fail(c.line(), "\"" + word + "\" needs " + std::to_string(takes) + " operands before it");
          // An operator consumes its operands and leaves one result.
          depth -= takes - 1;
          out += static_cast<char>(op->second);
        } else if (std::isalpha(static_cast<unsigned char>(word[0])) && word.size() <= 14) {
          out += word;  // a variable's value
          ++depth;
        } else {
          Fail(c.line(), "\"" + word + "\" is neither an operator nor a variable name");
        }
      }
    }
    // A complete postfix expression leaves exactly one value: "abc" 2 alone leaves 2 and fails.
    if (depth != 1) Fail(c.line(), "an expression must leave exactly one value");
    return out;
  }

  std::string OptionalVariable(Cursor& c) {
    // "-" stands for no variable and gives an empty name.
    if (c.TakeWord("-")) return "";
    return VariableName(c);
  }

  // "split "text" at "pattern" into LEFT RIGHT [last] [ignore-case] [trim]", or with
  // "after N" / "before-last N" in place of "at "pattern""; "-" names no variable.
  void SplitStatement(Cursor& c, ScriptWriter& w) {
    std::string text = c.Text("the text to split");
    int options = 0;
    std::string pattern;
    bool byCount = false;
    // Splits at a pattern, or by a count written as decimal text in the pattern field: after 0x08,
    // before-last 0x0C.
    if (c.TakeWord("at")) {
      pattern = c.Text("the pattern");
    } else if (c.PeekWord("after") || c.PeekWord("before-last")) {
      options |= c.Word("after or before-last") == "after" ? 0x08 : 0x0C;
      pattern = std::to_string(c.Number("a count of characters", 0, 0x7FFFFFFF));
      byCount = true;
    } else {
      Fail(c.line(), "expected at \"pattern\", after N or before-last N");
    }
    if (!c.TakeWord("into")) Fail(c.line(), "expected \"into\" and two variable names (\"-\" for none)");
    std::string left = OptionalVariable(c), right = OptionalVariable(c);
    while (!c.AtEnd()) {
      std::string option = c.Word("last, ignore-case or trim");
      // last and ignore-case only go with a pattern; trim goes with both. split "a=b" at "=" into
      // K V trim gives options 1.
      if (option == "last" && !byCount) options |= 0x04;
      else if (option == "ignore-case" && !byCount) options |= 0x02;
      else if (option == "trim") options |= 0x01;
      else Fail(c.line(), "unknown split option \"" + option + "\"; the options are last, ignore-case and trim (a split by count takes only trim)");
    }
    // f27 fields: options, text, pattern or count, left and right variables.
    AddEngineCall(w, kCallPlain, "f27", {std::to_string(options), text, pattern, left, right});
  }

  // "read-bytes VAR from "file" at OFFSET length N" and
  // "write-bytes VAR to "file" at OFFSET [length N] [with-zero]".
  void BytesStatement(bool reading, Cursor& c, ScriptWriter& w) {
    std::string name = VariableName(c);
    if (!c.TakeWord(reading ? "from" : "to")) Fail(c.line(), reading ? "expected from \"file\"" : "expected to \"file\"");
    std::string file = c.Text("the file");
    // The offset defaults to 0.
    long long offset = c.TakeWord("at") ? c.Number("the offset", 0, 0x7FFFFFFF) : 0;
    long long length = 0;
    int options = reading ? 0x01 : 0;
    // read-bytes must give a length; write-bytes may leave it 0.
    if (c.TakeWord("length")) length = c.Number("the length", 1, 511);
    else if (reading) Fail(c.line(), "read-bytes needs \"length N\" (1 to 511)");
    if (!reading && c.TakeWord("with-zero")) options |= 0x02;
    c.End();
    // f15 fields: options (0x01 reading, 0x02 with-zero), file, variable, offset, length.
    AddEngineCall(w, kCallPlain, "f15",
                  {std::to_string(options), file, name, std::to_string(offset), std::to_string(length)});
  }

  // "for-each-line VAR in "file" [rewrite] [keep-backup]" ... "end": the block runs once
  // for every line, with the line in VAR; with rewrite, the file is written again from
  // what VAR holds at the end of each pass.
  void ForEachLine(Cursor& c, ScriptWriter& w) {
    std::string name = VariableName(c);
    if (!c.TakeWord("in")) Fail(c.line(), "expected in \"file\"");
    std::string file = c.Text("the file");
    int options = 0;
    while (!c.AtEnd()) {
      std::string option = c.Word("rewrite or keep-backup");
      if (option == "rewrite") options |= 0x01;
      else if (option == "keep-backup") options |= 0x02;
      else Fail(c.line(), "unknown for-each-line option \"" + option + "\"; the options are rewrite and keep-backup");
    }
    // keep-backup without rewrite is refused.
    if ((options & 0x02) && !(options & 0x01)) Fail(c.line(), "keep-backup goes with rewrite");
    // A while-mode call, so it opens a loop block closed by end; the last field is a single blank.
    AddEngineCall(w, kCallWhile, "f33", {std::to_string(options), name, file, " "});
    blocks_.push_back(Block{Block::kWhile, c.line()});
  }

  // "choose-file VAR [save] [multiple] [must-exist] [path-must-exist] [no-test-create]
  // [no-validate] [create-prompt] [overwrite-prompt] [extension "ext"] [title "text"]
  // [filter "description;*.a;*.b" ...]": the system's open or save dialog; VAR gives the
  // starting folder and file and receives the choice (unchanged on Cancel).
  void ChooseFile(Cursor& c, ScriptWriter& w) { AddEngineCall(w, kCallPlain, "f35", ChooseFileFields(c)); }

  std::vector<std::string> ChooseFileFields(Cursor& c) {
    static const std::map<std::string, int> bits = {
        {"save", 0x01},           {"multiple", 0x02},    {"must-exist", 0x04},    {"no-test-create", 0x08},
        {"no-validate", 0x10},    {"path-must-exist", 0x20}, {"create-prompt", 0x40}, {"overwrite-prompt", 0x80}};
    std::string name = VariableName(c);
    int options = 0;
    std::string extension, title, filters;
    while (!c.AtEnd()) {
      std::string option = c.Word("a choose-file option");
      auto bit = bits.find(option);
      if (bit != bits.end()) options |= bit->second;
      else if (option == "extension") extension = c.Text("the default extension");
      else if (option == "title") title = c.Text("the title");
      else if (option == "filter") {
        std::string filter = c.Text("a filter \"description;patterns\"");
        // Filters are joined with CR, in the order given.
        if (!filters.empty()) filters += '\r';
        filters += filter;
      } else {
        Fail(c.line(), "unknown choose-file option \"" + option + "\"");
      }
    }
    if (extension.size() > 31) Fail(c.line(), "the default extension has at most 31 characters");
    if (title.size() > 511) Fail(c.line(), "the title has at most 511 characters");
    // Five fields in a fixed order: options, variable, extension, title, filters; the event form
    // of choose-file splits them by these positions.
    return {std::to_string(options), name, extension, title, filters};
  }

  // "call engine fN | call "LIBRARY" "FUNCTION", then [with "field" ...] once for every
  // language or once for each, [close-progress], [or-abort] (plain calls only).
  void Call(Cursor& c, ScriptWriter& w, uint8_t flags) {
    std::string library, function;
    // typed hands over to TypedCall, which keeps the call pending instead of writing it.
    if (c.TakeWord("typed")) return TypedCall(c, flags);
    if (c.TakeWord("engine")) {
      // An engine call names the function by its export name, given as a word or a text.
      flags |= kCallEngine;
      library = "TARN0132.DLL";  // not used to find the function; names it in an error report
      function = c.Peek() && c.Peek()->kind == Token::kText ? c.Text("the export name") : c.Word("the export name");
    } else {
      library = c.Text("the library");
      function = c.Text("the function's export name");
    }
    std::vector<std::string> texts;
    while (!c.AtEnd()) {
      std::string option = c.Word("with, close-progress or or-abort");
      if (option == "with") {
        std::string text;
        // One with takes every text that follows it, joined by kFieldSeparator, as one language's
        // fields; the next with starts the next language.
        for (int n = 0; c.Peek() && c.Peek()->kind == Token::kText; ++n) {
          if (n > 0) text += kFieldSeparator;
          text += c.Text("a field");
        }
        texts.push_back(text);
      } else if (option == "close-progress") {
        flags |= kCallCloseProgress;
      } else if (option == "or-abort") {
        // or-abort only goes with a plain call: if call and while call carry their own mode.
        if ((flags & kCallModeMask) != kCallPlain) Fail(c.line(), "or-abort belongs to a plain call");
        flags |= kCallAbortOnTrue;
      } else {
        Fail(c.line(), "unknown call option \"" + option + "\"");
      }
    }
    // No with gives one empty field text, copied for every language like a single with.
    if (texts.empty()) texts.push_back("");
    if (texts.size() == 1) texts.assign(static_cast<size_t>(languages_), texts[0]);
    if (static_cast<int>(texts.size()) != languages_) {
      Fail(c.line(), "give the fields once, or once for each of the " + std::to_string(languages_) + " languages");
    }
    AddCallRecord(w, flags, library, function, "", "", texts);
  }

  // The start-up file edits, compiled to calls of the engine's f0, f1/f2/f25, f3 and f21:
  //   add-to-path "DIR" [first] [first-statement-only]
  //   edit-file autoexec|config|"FILE" insert-before|insert-after|replace "MATCH" "LINE"
  //   edit-file ... insert-at|replace-line N "LINE"      edit-file ... append "LINE"
  //     options: anywhere, at-end, case-sensitive, trimmed, backup, prefix "TEXT",
  //     else-at N (the line number used when no line matches)
  //   add-device "device=X.386"      comment-out-device "device=X.386"
  //   files-and-buffers FILES BUFFERS
  // Each may end with or-abort: the run stops when the edit fails.
  void StartupEdit(const std::string& word, Cursor& c, ScriptWriter& w) {
    // Each text field is refused when it holds the field separator, a line break, or more than
    // `longest` characters.
    auto field = [&](const char* what, size_t longest) {
      std::string text = c.Text(what);
      if (text.find(kFieldSeparator) != std::string::npos) Fail(c.line(), std::string(what) + " cannot hold the byte 0x7F");
      if (text.find_first_of("\r\n") != std::string::npos) Fail(c.line(), std::string(what) + " cannot hold a line break");
      if (text.size() > longest) Fail(c.line(), std::string(what) + " is longer than " + std::to_string(longest) + " characters");
      return text;
    };
    std::string function;
    std::vector<std::string> fields;
    if (word == "add-to-path") {
      std::string directory = field("the directory", 255);
      int options = 0;
      for (;;) {
        // first 0x01, first-statement-only 0x02, in either order.
        if (c.TakeWord("first")) options |= 0x01;
        else if (c.TakeWord("first-statement-only")) options |= 0x02;
        else break;
      }
      function = "f0";
      fields = {std::to_string(options), directory};
    } else if (word == "edit-file") {
      std::string file;
      // autoexec and config name fixed files through f1 and f2; any other file is given as a text
      // and uses f25.
      if (c.TakeWord("autoexec")) {
        function = "f1";
      } else if (c.TakeWord("config")) {
        function = "f2";
      } else {
        function = "f25";
        file = field("autoexec, config or the file", 255);
      }
      int options = 0;
      long long lineNumber = 0;
      std::string match, prefix, line;
      std::string action = c.Word("insert-before, insert-after, replace, insert-at, replace-line or append");
      if (action == "insert-before" || action == "insert-after" || action == "replace") {
        // insert-before 0, insert-after 0x10, replace 0x08; the match text is required.
        options |= action == "insert-after" ? 0x10 : action == "replace" ? 0x08 : 0x00;
        match = field("the text to match", 255);
        if (match.empty()) Fail(c.line(), "the text to match cannot be empty");
      } else if (action == "insert-at" || action == "replace-line") {
        // replace-line sets 0x08 like replace, but with a line number instead of a match.
        if (action == "replace-line") options |= 0x08;
        lineNumber = c.Number("the line number", 1, 2147483647);
      } else if (action != "append") {
        Fail(c.line(), "unknown edit \"" + action + "\"");
      }
      line = field("the new line", 61000);
      // Options stop at or-abort, which must therefore come last.
      while (!c.AtEnd() && !c.PeekWord("or-abort")) {
        std::string option = c.Word("an edit option");
        // anywhere and at-end share bits 0x60, so the last one given wins.
        if (option == "anywhere") options = (options & ~0x60) | 0x20;
        else if (option == "at-end") options = (options & ~0x60) | 0x40;
        else if (option == "case-sensitive") options |= 0x01;
        else if (option == "trimmed") options |= 0x02;
        else if (option == "backup") options |= 0x04;
        else if (option == "prefix") prefix = field("the prefix", 255);
        else if (option == "else-at") lineNumber = c.Number("the line number", 1, 2147483647);
        else Fail(c.line(), "unknown edit option \"" + option + "\"");
      }
      // Fields in a fixed order; f1 and f2 get an empty file, and else-at overwrites an insert-at
      // or replace-line number. edit-file config replace "FILES=" "FILES=40" case-sensitive gives
      // options 0x09 and line number 0.
      fields = {std::to_string(options), file, line, match, prefix, std::to_string(lineNumber)};
    } else if (word == "add-device" || word == "comment-out-device") {
      std::string line = field("the device line", 1000);
      if (line.empty() || line[0] == ';') Fail(c.line(), "the device line cannot be empty or begin with \";\"");
      function = "f3";
      // comment-out-device sends the line with a leading ";", which is why the given line cannot
      // start with one.
      fields = {word == "add-device" ? line : ";" + line};
    } else {
      long long files = c.Number("the number of files", 0, 255);
      long long buffers = c.Number("the number of buffers", 0, 99);
      function = "f21";
      fields = {std::to_string(files), std::to_string(buffers)};
    }
    uint8_t flags = c.TakeWord("or-abort") ? kCallAbortOnTrue : kCallPlain;
    c.End();
    // One engine call with the same fields in every language.
    AddEngineCall(w, flags, function, fields);
  }

  // "call typed "LIBRARY" "FUNCTION" [close-progress]", then one line for each argument
  // ("arg TYPE SOURCE", "arg struct TYPE SOURCE" for the first member of a structure,
  // "member TYPE SOURCE" for the next) and "returns KIND into VARIABLE". The record is
  // written when the next statement that is none of these begins.
  void TypedCall(Cursor& c, uint8_t flags) {
    // Only a plain call may be typed: if call typed and while call typed are refused.
    if ((flags & kCallModeMask) != kCallPlain) Fail(c.line(), "a typed call is a plain call");
    // Replaces any pending call; Record has already written the previous one through
    // FinishTypedCall.
    typed_ = std::make_unique<PendingTypedCall>();
    typed_->line = c.line();
    typed_->flags = flags;
    typed_->library = c.Text("the library");
    typed_->function = c.Text("the function's export name");
    if (c.TakeWord("close-progress")) typed_->flags |= kCallCloseProgress;
  }

  void TypedCallLine(const std::string& word, Cursor& c) {
    if (!typed_) Fail(c.line(), "\"" + word + "\" belongs to a \"call typed\"");
    if (word == "returns") {
      static const std::map<std::string, char> kinds = {{"i16", '0'}, {"u16", '1'}, {"i32", '2'}, {"u32", '3'}, {"text", '4'}};
      auto kind = kinds.find(c.Word("i16, u16, i32, u32 or text"));
      if (kind == kinds.end()) Fail(c.line(), "a result is i16, u16, i32, u32 or text");
      if (!c.TakeWord("into")) Fail(c.line(), "expected \"into\" and a variable name");
      std::string variable = c.Word("a variable name");
      if (variable.size() > 14) Fail(c.line(), "a variable name has at most 14 characters");
      // The result form is its kind character then the variable: returns u32 into RC gives "3RC".
      typed_->resultForm = std::string(1, kind->second) + variable;
      c.End();
      return;
    }
    uint8_t structure = 0;
    if (word == "member") {
      // A member continues the structure of an earlier argument line of the same call.
      if (typed_->lines.empty()) Fail(c.line(), "a \"member\" follows the argument that starts its structure");
      structure = kTypeContinuesStructure;
    } else if (c.TakeWord("struct")) {
      structure = kTypeStartsStructure;
    }
    static const std::map<std::string, char> types = {
        {"i16", '0'},     {"u16", '1'},     {"i32", '2'},     {"u32", '3'},     {"text", '4'},
        {"ptr-i16", '5'}, {"ptr-u16", '6'}, {"ptr-i32", '7'}, {"ptr-u32", '8'}, {"buffer", '9'}};
    std::string typeWord = c.Word("an argument type");
    auto type = types.find(typeWord);
    if (type == types.end()) Fail(c.line(), "unknown argument type \"" + typeWord + "\"");
    uint32_t length = 0;
    // Only buffer arguments take a length, 1 to 446.
    if (type->second == '9') length = static_cast<uint32_t>(c.Number("buffer length", 1, 446));
    char source;
    std::string text;
    // Sources: var '0' with a name, a literal '1', zero '2', window '3'; a number keeps its
    // written text.
    if (c.TakeWord("var")) {
      source = '0';
      text = c.Word("a variable name");
      if (text.size() > 14) Fail(c.line(), "a variable name has at most 14 characters");
    } else if (c.TakeWord("zero")) {
      source = '2';
    } else if (c.TakeWord("window")) {
      source = '3';
    } else if (c.Peek() && c.Peek()->kind == Token::kNumber) {
      source = '1';
      text = c.Word("a number");
    } else {
      source = '1';
      text = c.Text("var NAME, a text, a number, zero or window");
    }
    if (text.find('\r') != std::string::npos) Fail(c.line(), "an argument's text cannot hold a line break");
    typed_->lines.push_back(TypedArgLine(static_cast<uint8_t>(type->second | structure), source, text, length));
    // Members do not count as arguments: a structure of three members counts once.
    if (!structure || structure == kTypeStartsStructure) ++typed_->arguments;
    // Checked after counting, so a call may hold exactly kTypedMaxArguments arguments.
    if (typed_->arguments > kTypedMaxArguments) Fail(c.line(), "a typed call takes at most 12 arguments");
    c.End();
  }

  void FinishTypedCall() {
    // typed_ is cleared after writing, so the call is written once.
    if (!typed_) return;
    AddTypedCall(*writer_, typed_->flags, typed_->library, typed_->function, typed_->lines, typed_->resultForm);
    typed_.reset();
  }

  // "if call ...": the block runs when the function returns non-zero; "while call ...":
  // it repeats while the function does; "while after call ...": it runs once first.
  // One of the engine's own checks or queries, with the same fields in every language.
  void EngineCall(ScriptWriter& w, uint8_t flags, const char* function, const std::vector<std::string>& fields) {
    // Joins the fields with kFieldSeparator and repeats the same text for every language;
    // kCallEngine is added to the caller's flags.
    std::string text;
    for (size_t i = 0; i < fields.size(); ++i) {
      if (i > 0) text += kFieldSeparator;
      text += fields[i];
    }
    AddCallRecord(w, flags | kCallEngine, "TARN0132.DLL", function, "", "",
                  std::vector<std::string>(static_cast<size_t>(languages_), text));
  }

  // The system conditions by name: their number for the condition check.
  static int SystemCondition(Cursor& c) {
    static const std::map<std::string, int> names = {
        {"nt", 0},           {"win9x", 25},        {"win98", 32},        {"winme", 37},       {"win2000", 36},
        {"win32", 26},       {"shell4", 27},       {"colours-256", 1},   {"colours-16bit", 33}, {"colours-24bit", 34},
        {"screen-640", 2},   {"screen-800", 11},   {"screen-1024", 12},  {"screen-1280", 35}, {"wave", 28},
        {"midi", 29},        {"sound", 30},        {"admin", 31}};
    std::string name = c.Word("a system condition");
    // memory N gives 12 + N, that is 13 to 24.
    if (name == "memory") return 12 + static_cast<int>(c.Number("megabytes", 1, 12));
    auto it = names.find(name);
    if (it == names.end()) Fail(c.line(), "unknown system condition \"" + name + "\"");
    return it->second;
  }
  // The code that checks `condition`: with `sense` it answers the condition, else its negation.
  static int ConditionCodeFor(int condition, bool sense) {
    // Numbers below 32 are their own code; from 32 on they map to 192 + 4 × (n − 32): win98 (32)
    // gives 192, winme (37) gives 212. sense adds 0x20, so admin (31) gives 63.
    int code = condition < 32 ? condition : 192 + ((condition - 32) << 2);
    return sense ? code | 0x20 : code;
  }
  // Optional "message" ["caption"] after a check.
  static void CheckMessage(Cursor& c, std::vector<std::string>* fields) {
    if (!c.Peek() || c.Peek()->kind != Token::kText) return;
    fields->push_back(c.Text("the message"));
    // A message always brings a caption field, empty when none is given, so the engine gets both
    // or neither.
    fields->push_back(c.Peek() && c.Peek()->kind == Token::kText ? c.Text("the caption") : "");
  }

  // "require CONDITION ["message" ["caption"]]": the run stops, after the message, when
  // the system does not meet the condition.
  void Require(Cursor& c, ScriptWriter& w) {
    // The negated code with an abort-on-true call: the run stops when the check finds the
    // condition unmet. require win98 sends 192.
    std::vector<std::string> fields = {std::to_string(ConditionCodeFor(SystemCondition(c), false))};
    CheckMessage(c, &fields);
    EngineCall(w, kCallAbortOnTrue, "f12", fields);
  }

  // "if system CONDITION", "if exists|missing|file|directory|read-only|running "PATH"",
  // each with an optional message shown when it holds; false when the "if" is none of these.
  bool CheckBlock(Cursor& c, ScriptWriter& w) {
    static const std::map<std::string, int> tests = {{"exists", 0x00},    {"missing", 0x01},  {"file", 0x40},
                                                     {"directory", 0x41}, {"read-only", 0x80}, {"running", 0x81}};
    const Token* next = c.Peek();
    const Token* after = c.PeekAfter();
    // A variable of one of these names compared with a value is a plain condition.
    if (next == nullptr || next->kind != Token::kWord || after == nullptr) return false;
    // A variable named system or exists followed by a comparison word is left to Condition.
    if (after->kind == Token::kWord && Operators().count(after->text) != 0) return false;
    std::vector<std::string> fields;
    const char* function;
    if (next->text == "system") {
      c.Word("system");
      bool negated = c.TakeWord("not");
      fields.push_back(std::to_string(ConditionCodeFor(SystemCondition(c), !negated)));
      function = "f12";
    } else {
      auto it = tests.find(next->text);
      // An unknown word is a plain condition; nothing has been consumed yet.
      if (it == tests.end()) return false;
      c.Word("a test");
      std::string path = c.Text("the path or program name");
      if (path.size() > 511) Fail(c.line(), "the path has more than 511 characters");
      // f19 fields: the test's code, the path, and the optional message and caption.
      fields = {std::to_string(it->second), path};
      function = "f19";
    }
    CheckMessage(c, &fields);
    c.End();
    // kCallIf makes the check open the block; it is pushed as kCallIf, so no else may follow.
    EngineCall(w, kCallIf, function, fields);
    blocks_.push_back(Block{Block::kCallIf, c.line()});
    return true;
  }

  static std::string QueryVariable(Cursor& c) {
    std::string variable = c.Word("a variable name");
    if (variable.size() > 14) Fail(c.line(), "a variable name has at most 14 characters");
    return variable;
  }

  // The queries: "read-ini VAR "FILE" "SECTION" "KEY"", "read-registry VAR ROOT "KEY" "VALUE"",
  // "env VAR "NAME"", "system-directory VAR", "find-file VAR "NAME" [along "LIST" | tree |
  // drives | network | all-drives]", with [default "TEXT"] [directory] and for find-file
  // [all] [depth N] [title "TEXT"].
  void Query(const std::string& word, Cursor& c, ScriptWriter& w) {
    std::string variable = QueryVariable(c);
    if (word == "system-directory") {
      c.End();
      // system-directory takes no options and writes only the variable.
      return EngineCall(w, kCallPlain, "f11", {variable});
    }
    std::vector<std::string> fields;
    int root = 0;
    std::string list;
    int search = -1;  // drive-search options; -1 = along a list of directories
    if (word == "read-ini") {
      fields = {c.Text("the INI file"), c.Text("the section"), c.Text("the key")};
    } else if (word == "read-registry") {
      // Roots here are the short names, unlike the registry statement's words.
      static const std::map<std::string, int> roots = {{"HKCR", 0}, {"HKCU", 1}, {"HKLM", 2}, {"HKU", 3}, {"HKCC", 4}};
      auto it = roots.find(c.Word("HKCR, HKCU, HKLM, HKU or HKCC"));
      if (it == roots.end()) Fail(c.line(), "a registry root is HKCR, HKCU, HKLM, HKU or HKCC");
      root = it->second;
      fields = {c.Text("the key"), c.Text("the value name")};
    } else if (word == "env") {
      fields = {c.Text("the environment variable")};
    } else {
      fields = {c.Text("the file name")};
    }
    std::string fallback, title;
    bool directory = false, all = false;
    int depth = 0;
    while (!c.AtEnd()) {
      std::string option = c.Word("a query option");
      // default and directory serve every query; the other options only find-file.
      if (option == "default") fallback = c.Text("the default");
      else if (option == "directory") directory = true;
      else if (word == "find-file" && option == "along") list = c.Text("the directory list");
      else if (word == "find-file" && option == "tree") search = 0x06;
      else if (word == "find-file" && option == "drives") search = 0x00;
      else if (word == "find-file" && option == "network") search = 0x02;
      else if (word == "find-file" && option == "all-drives") search = 0x04;
      else if (word == "find-file" && option == "all") all = true;
      else if (word == "find-file" && option == "depth") depth = static_cast<int>(c.Number("depth", 1, 15));
      else if (word == "find-file" && option == "title") title = c.Text("the wait dialog's text");
      else Fail(c.line(), "unknown option \"" + option + "\"");
    }
    // The directory flag as "1" or "0".
    std::string flag = directory ? "1" : "0";
    if (word == "read-ini") {
      EngineCall(w, kCallPlain, "f8", {flag, variable, fields[0], fields[1], fields[2], fallback});
    } else if (word == "read-registry") {
      // Root and directory flag share one field: HKLM with directory gives 2 × 2 + 1 = 5.
      EngineCall(w, kCallPlain, "f9",
                 {std::to_string(root * 2 + (directory ? 1 : 0)), variable, fields[0], fallback, fields[1]});
    } else if (word == "env") {
      EngineCall(w, kCallPlain, "f17", {flag, variable, fields[0], fallback});
    } else if (search < 0) {
      // A search along a list takes no all or depth.
      if (all || depth != 0) Fail(c.line(), "all and depth belong to the searches of drives and trees");
      EngineCall(w, kCallPlain, "f22", {flag, variable, fields[0], fallback, list, title});
    } else {
      if (!list.empty()) Fail(c.line(), "along belongs to the search of a directory list");
      // A tree search needs a backslash in the name, with the tree's folder before it.
      if (search == 0x06 && fields[0].find('\\') == std::string::npos) {
        Fail(c.line(), "a tree search needs the tree's directory before the file name");
      }
      // tree all depth 3 gives 0x06 | 0x80 | 3 << 3 = 0x9E; depth 1 to 15 fills bits 3 to 6.
      int options = search | (all ? 0x80 : 0) | (directory ? 0x01 : 0) | (depth << 3);
      EngineCall(w, kCallPlain, "f13", {std::to_string(options), variable, fields[0], fallback, title});
    }
  }

  // "check-space VAR KB [VAR KB ...] [result VAR] [ignore-when-silent] [offset N]": the
  // drives of the variables must have that many KB free (whatever their cluster size);
  // the run stops when the user gives up, or in a silent run unless told to ignore it.
  void CheckSpace(Cursor& c, ScriptWriter& w) {
    std::string names, items, result;
    int index = 0, options = 0;
    long long offset = 0;
    while (!c.AtEnd()) {
      std::string item = c.Word("a drive variable or an option");
      if (item == "result") {
        result = QueryVariable(c);
      } else if (item == "ignore-when-silent") {
        options |= 0x01;
      } else if (item == "offset") {
        offset = c.Number("offset", 0, 0x7FFFFFFF);
      } else {
        // Any other word is a drive variable and must be followed by its kilobytes.
        if (item.size() > 14 || !std::isalpha(static_cast<unsigned char>(item[0]))) {
          Fail(c.line(), "\"" + item + "\" is no variable name");
        }
        long long kb = c.Number("kilobytes", 0, 0xFFFFFFFFLL);
        if (!names.empty()) names += ' ';
        names += item;
        std::string sizes = "0";
        // The size list is "0" and seven equal figures: INST 2048 gives the item "0
        // 0,2048,2048,2048,2048,2048,2048,2048".
        for (int i = 0; i < 7; ++i) sizes += "," + std::to_string(kb);
        if (!items.empty()) items += ' ';
        // Each variable takes the next index from 0.
        items += std::to_string(index++) + " " + sizes;
      }
    }
    if (index == 0) Fail(c.line(), "check-space names at least one drive variable and its kilobytes");
    // f23 fields: options, offset, result variable, then the names and items joined by a tab.
    EngineCall(w, kCallAbortOnTrue, "f23", {std::to_string(options), std::to_string(offset), result, names + "\t" + items});
  }

  void CallBlock(const std::string& word, bool after, Cursor& c, ScriptWriter& w) {
    uint8_t flags = word == "if" ? kCallIf : kCallWhile;
    // A typed call is refused by TypedCall, since these modes are not plain.
    if (after) flags |= kCallTestAtEnd;
    Call(c, w, flags);
    // while call pushes kWhile so that its end closes a loop; if call pushes kCallIf.
    blocks_.push_back(Block{word == "if" ? Block::kCallIf : Block::kWhile, c.line()});
  }

  // The system actions, each a call of an engine action function:
  //   install-font "FILE.TTF" ["REGISTRY NAME"]            f10
  //   attributes "PATTERN" [read-only] [hidden] [system] [no-archive] [subfolders]   f20
  //   service start|stop "NAME"                            f36
  //   close-archive                                        f28
  //   self-register "FILE" | register-now ["TITLE"]        f29
  //   directx-setup "SOURCE DIRECTORY" "LIBRARY" options N [or-abort]   f30
  void SystemAction(const std::string& word, Cursor& c, ScriptWriter& w) {
    std::string function;
    std::vector<std::string> fields;
    uint8_t flags = kCallEngine;
    auto limited = [&](const std::string& text, const char* what) {
      // The message states 255, the value of kMaximumPath.
      if (text.size() > kMaximumPath) Fail(c.line(), std::string(what) + " has at most 255 characters");
      return text;
    };
    if (word == "install-font") {
      function = "f10";
      std::string file = limited(c.Text("the font file name"), "a font file name");
      // A bare file name only: a path separator or a drive colon is refused.
      if (file.empty() || file.find_first_of("\\/:") != std::string::npos) {
        Fail(c.line(), "install-font takes a bare file name (the font is looked for in the Fonts folder)");
      }
      fields.push_back(file);
      // The registry name is read only when a token follows.
      if (c.Peek()) fields.push_back(limited(c.Text("the font's registry name"), "a registry name"));
    } else if (word == "attributes") {
      function = "f20";
      std::string pattern = limited(c.Text("the file pattern"), "a file pattern");
      static const std::map<std::string, int> kBits = {
          {"read-only", 0x01}, {"hidden", 0x02}, {"system", 0x04}, {"subfolders", 0x08}, {"no-archive", 0x10}};
      int options = 0;
      while (!c.AtEnd()) {
        auto bit = kBits.find(c.Word("read-only, hidden, system, no-archive or subfolders"));
        if (bit == kBits.end()) Fail(c.line(), "an attribute is read-only, hidden, system, no-archive or subfolders");
        options |= bit->second;
      }
      fields = {std::to_string(options), pattern};
    } else if (word == "service") {
      function = "f36";
      std::string action = c.Word("start or stop");
      if (action != "start" && action != "stop") Fail(c.line(), "a service is started or stopped: start or stop");
      std::string name = limited(c.Text("the service name"), "a service name");
      if (name.empty()) Fail(c.line(), "the service name cannot be empty");
      // stop is "1", start "0".
      fields = {action == "stop" ? "1" : "0", name};
    } else if (word == "close-archive") {
      function = "f28";
    } else if (word == "self-register") {
      function = "f29";
      fields = {"1", limited(c.Text("the file"), "a file name")};
    } else if (word == "register-now") {
      function = "f29";
      // register-now may leave the title empty.
      fields = {"0", c.Peek() ? limited(c.Text("the title"), "a title") : ""};
    } else {
      function = "f30";
      std::string source = limited(c.Text("the directory of the DirectX files"), "a directory");
      std::string library = limited(c.Text("the setup library"), "a library path");
      if (!c.TakeWord("options")) Fail(c.line(), "expected \"options\" and a number");
      long long options = c.Number("the options", 0, 0xFFFFFFFFLL);
      if (c.TakeWord("or-abort")) flags |= kCallAbortOnTrue;
      // The options are written as signed 32-bit decimal: 0xFFFFFFFF becomes "-1".
      fields = {std::to_string(static_cast<int32_t>(static_cast<uint32_t>(options))), source, library};
    }
    std::string text;
    for (size_t i = 0; i < fields.size(); ++i) {
      // Every field is checked for the separator, which would shift the fields after it.
      if (fields[i].find(kFieldSeparator) != std::string::npos) Fail(c.line(), "a text cannot hold the byte 0x7F");
      if (i > 0) text += kFieldSeparator;
      text += fields[i];
    }
    AddCallRecord(w, flags, "TARN0132.DLL", function, "", "", std::vector<std::string>(static_cast<size_t>(languages_), text));
  }

  // "odbc-driver MANAGER DRIVER "NAME" ["KEY=VALUE" ...] [odbcinst]": installs a driver and
  // puts the directories of the driver manager and of the driver's files into the two
  // variables. "odbc-source "DRIVER" "KEY=VALUE" ... [system] [dialogs] [odbcinst]": adds a
  // data source, or configures it when it exists.
  void Odbc(const std::string& word, Cursor& c, ScriptWriter& w) {
    std::string manager, driverVariable;
    if (word == "odbc-driver") {
      // odbc-driver names two variables first; odbc-source has none.
      manager = c.Word("the variable for the driver manager's directory");
      driverVariable = c.Word("the variable for the driver's directory");
      if (manager.size() > 14 || driverVariable.size() > 14) Fail(c.line(), "a variable name has at most 14 characters");
    }
    std::string driver = c.Text("the driver's name");
    if (driver.empty()) Fail(c.line(), "the driver's name cannot be empty");
    if (driver.size() > kMaximumPath) Fail(c.line(), "a driver's name has at most 255 characters");
    // For a driver the items start with the driver's name; every item, the name too, ends with the
    // separator.
    std::string items = word == "odbc-driver" ? driver + kFieldSeparator : "";
    while (c.Peek() && c.Peek()->kind == Token::kText) {
      std::string item = c.Text("a keyword and value");
      if (item.find('=') == std::string::npos) Fail(c.line(), "an item is KEYWORD=VALUE");
      if (item.find(kFieldSeparator) != std::string::npos) Fail(c.line(), "an item cannot hold the byte 0x7F");
      items += item + kFieldSeparator;
    }
    uint8_t flags = 0x02;  // through ODBCCP32.DLL
    while (!c.AtEnd()) {
      std::string option = c.Word(word == "odbc-driver" ? "odbcinst" : "system, dialogs or odbcinst");
      // odbcinst clears 0x02; system 0x04 and dialogs 0x01 are accepted for sources only.
      if (option == "odbcinst") {
        flags &= static_cast<uint8_t>(~0x02);
      } else if (option == "system" && word == "odbc-source") {
        flags |= 0x04;
      } else if (option == "dialogs" && word == "odbc-source") {
        flags |= 0x01;
      } else {
        Fail(c.line(), "unknown option \"" + option + "\"");
      }
    }
    if (items.size() >= 61440) Fail(c.line(), "the items are longer than 61439 characters");
    if (word == "odbc-driver") {
      // A driver record keeps only the 0x02 choice, as 1 or 0.
      w.Record(OP_ODBC_INSTALL_DRIVER).U8(flags & 0x02 ? 1 : 0).Str(manager).Str(driverVariable).Str(items).Finish();
    } else {
      // A source needs at least one item.
      if (items.empty()) Fail(c.line(), "a data source needs its items, \"DSN=NAME\" at least");
      w.Record(OP_ODBC_CONFIG_SOURCE).U8(flags).Str(driver).Str(items).Finish();
    }
  }

  // A program-manager command takes its parts between commas and parentheses.
  // A name cannot hold any of them; a command line may hold parentheses (the command
  // ends at the first comma).
  static void ProgmanText(int line, const std::string& text, bool commandLine = false) {
    const char* what = commandLine ? "a shortcut's command line" : "a group or shortcut name";
    if (text.empty()) Fail(line, std::string(what) + " cannot be empty");
    // A name "My App (x86)" is refused; the same text is accepted as a command line.
    if (text.find_first_of(commandLine ? ",[]" : ",()[]") != std::string::npos) {
      Fail(line, std::string(what) + (commandLine ? " cannot hold , [ or ]" : " cannot hold , ( ) [ or ]"));
    }
  }

  // "picture FILE.BMP [at X Y] [options]": a picture on the background, its data packed
  // into the archive; "remove-pictures all|last|N" takes pictures away again.
  void Picture(bool add, Cursor& c, ScriptWriter& w) {
    uint16_t flags = 0, x = 0, y = 0;
    std::vector<uint8_t> packed;
    uint32_t size = 0;
    // Only picture reads a file; remove-pictures writes the same record with no data.
    if (add) {
      std::string path = c.RawText("the .BMP file");
      PayloadFile file;
      if (!load_(path, &file)) Fail(c.line(), "cannot read \"" + path + "\"");
      std::vector<uint8_t> block = GraphicBlockFromBmp(file.data);
      if (block.empty()) Fail(c.line(), "\"" + path + "\" is not a bitmap");
      packed = PackBest(block);
      size = static_cast<uint32_t>(block.size());
      static const std::map<std::string, int> effects = {
          {"dissolve", 1}, {"from-top", 2}, {"from-bottom", 3}, {"from-left", 4}, {"from-right", 5}};
      while (!c.AtEnd()) {
        std::string option = c.Word("a picture option");
        if (option == "at") {
          // at replaces the low 14 bits and keeps the right, bottom and billboard bits, given
          // before or after it.
          x = static_cast<uint16_t>((x & ~0x3FFF) | c.Number("x", 0, 0x3FFF));
          y = static_cast<uint16_t>((y & ~0x3FFF) | c.Number("y", 0, 0x3FFF));
        } else if (option == "transparent") flags |= 0x0002;
        else if (option == "centre") flags |= 0x0008 | 0x0010;
        else if (option == "scale") flags |= 0x0020;
        else if (option == "tile") flags |= 0x0040;
        else if (option == "right") x |= 0x4000;
        else if (option == "bottom") y |= 0x4000;
        else if (option == "billboard") x |= 0x8000;
        else if (option == "close-progress") flags |= 0x4000;
        else if (option == "effect") {
          auto it = effects.find(c.Word("an effect"));
          if (it == effects.end()) {
            FailUnknown(c.line(), "effect", c.LastWord(), {"dissolve", "from-top", "from-bottom", "from-left", "from-right"});
          }
          // The effect number goes in bits 7 and up: from-left (4) gives 0x200.
          flags = static_cast<uint16_t>(flags | (it->second << 7));
        } else {
          FailUnknown(c.line(), "picture option", option,
                      {"at", "transparent", "centre", "scale", "tile", "right", "bottom", "billboard", "close-progress",
                       "effect"});
        }
      }
    } else {
      std::string which = c.Word("all, last or a count");
      // all 0x0001, last 0x0004; any other word is refused.
      flags = which == "all" ? 0x0001 : which == "last" ? 0x0004 : 0;
      if (flags == 0) FailUnknown(c.line(), "remove-pictures choice", which, {"all", "last"});
    }
    // For remove-pictures nothing is appended, so start and end are equal and the size is 0.
    uint32_t start = static_cast<uint32_t>(out_->fileData.size());
    out_->fileData.insert(out_->fileData.end(), packed.begin(), packed.end());
    uint32_t end = static_cast<uint32_t>(out_->fileData.size());
    RecordBuilder r = w.Record(OP_DISPLAY_GRAPHIC);
    r.U16(flags).U16(x).U16(y);
    // The same picture range is written once for each language.
    for (int i = 0; i < languages_; ++i) r.U32(start).U32(end).U32(size);
    r.Str("");
    r.Finish();
  }

  // ---- Dialog sets: "dialogs NAME" ... "end-dialogs", pages with their controls, laid
  // out into one block in the archive; "show-dialogs NAME" shows it.
  uint8_t NextControlId(PageSource& p, int line) {
    // Ids 10 to 255 give each page room for 246 template items, counted across all its controls.
    if (p.nextId > 255) Fail(line, "a page has room for control identifiers 10 to 255 only");
    return static_cast<uint8_t>(p.nextId++);
  }

  static TemplateItem PlaceItem(Cursor& c) {
    TemplateItem item;
    // x and y 0 to 2000, width and height 1 to 2000.
    item.x = static_cast<int16_t>(c.Number("x", 0, 2000));
    item.y = static_cast<int16_t>(c.Number("y", 0, 2000));
    item.cx = static_cast<int16_t>(c.Number("width", 1, 2000));
    item.cy = static_cast<int16_t>(c.Number("height", 1, 2000));
    return item;
  }

  // Colours are written 0xRRGGBB; the engine wants them as 0xBBGGRR.
  static uint32_t ColourOf(long long rgb) {
    uint32_t v = static_cast<uint32_t>(rgb);
    // Swaps red and blue: 0x123456 becomes 0x563412.
    return ((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF);
  }

  void ButtonAction(Cursor& c, DialogControl& d, PageSource& p) {
    std::string action = c.Word("back, next, finish, cancel, help, sub-dialog, event or run");
    if (action == "back") d.action = kActionBack;
    else if (action == "finish") d.action = kActionFinish;
    else if (action == "cancel") d.action = kActionCancel;
    else if (action == "next" || action == "sub-dialog") {
      d.action = action == "next" ? kActionNext : kActionSubDialog;
      // The index is the button's own, since it is pushed after this; FinishDialogSet resolves the
      // page name.
      p.targets.push_back({p.page.controls.size(), c.Word("the target page's name"), c.line()});
    } else if (action == "help") {
      d.action = kActionHelp;
      d.number = static_cast<uint32_t>(c.Number("help context", 0, 0xFFFFFFFFLL));
    } else if (action == "event") {
      d.action = kActionEvent;
      d.actionText = c.Text("the event's name");
    } else if (action == "run") {
      d.action = kActionRunProgram;
      d.actionText = c.Text("the program fields");
    } else {
      Fail(c.line(), "unknown button action \"" + action + "\"");
    }
  }

  void DialogStatement(const std::string& word, Cursor& c) {
    DialogSetSource& set = *dialogSet_;
    if (word == "end-dialogs") {
      // With a page still open, end-dialogs fails before the set is finished.
      if (set.inPage) Fail(c.line(), "the page before has no \"end-page\"");
      FinishDialogSet(c.line());
      return;
    }
    if (word == "page") {
      if (set.inPage) Fail(c.line(), "the page before has no \"end-page\"");
      PageSource p;
      p.events.languages = languages_;
      p.name = c.Word("the page's name");
      // Page names are unique within a set; FinishDialogSet looks targets up by them.
      for (const PageSource& other : set.pages) {
        if (other.name == p.name) Fail(c.line(), "page \"" + p.name + "\" is defined twice");
      }
      // The titles come right after the name, one for all languages or one each.
      p.page.titles = PerLanguage(c, "title");
      while (!c.AtEnd()) {
        std::string option = c.Word("a page option");
        if (option == "size") {
          p.page.cx = static_cast<int16_t>(c.Number("width", 20, 2000));
          p.page.cy = static_cast<int16_t>(c.Number("height", 20, 2000));
        } else if (option == "placement") {
          p.page.placement = static_cast<uint16_t>(c.Number("placement code", 0, 255));
        } else if (option == "font") {
          p.page.fontName = c.Text("the face name");
          p.page.pointSize = static_cast<uint16_t>(c.Number("point size", 1, 96));
        } else {
          Fail(c.line(), "unknown page option \"" + option + "\"");
        }
      }
      // cx still 0 means no size option was given.
      if (p.page.cx == 0) Fail(c.line(), "a page needs its size: size WIDTH HEIGHT");
      // Checked before adding, so a set holds up to 256 pages and FinishDialogSet's row index fits
      // a byte.
      if (set.pages.size() >= 256) Fail(c.line(), "a dialog set holds at most 256 pages");
      set.pages.push_back(p);
      set.inPage = true;
      return;
    }
    if (!set.inPage) Fail(c.line(), "\"" + word + "\" belongs inside a page");
    PageSource& p = set.pages.back();
    // Inside an on block every statement goes to EventStatement, end-page too, which reports the
    // missing end-on.
    if (p.inEvent) return EventStatement(word, c, p);
    if (word == "end-page") {
      set.inPage = false;
      // A page without on blocks keeps no event list.
      if (!p.events.bytes.empty()) p.page.eventList = p.events.Finished();
      return;
    }
    if (word == "on") return StartEvent(c, p);
    // Event-only words outside an on block get their own message.
    for (const char* inside : {"end-on", "enable", "disable", "hide", "focus", "set-text", "refill", "stay"}) {
      if (word == inside) Fail(c.line(), "\"" + word + "\" belongs inside an \"on\" block");
    }
    if (word == "font") {
      std::string face = c.Text("the face name");
      int points = static_cast<int>(c.Number("point size", 1, 96));
      bool bold = false, italic = false, underline = false;
      while (!c.AtEnd()) {
        std::string option = c.Word("bold, italic or underline");
        if (option == "bold") bold = true;
        else if (option == "italic") italic = true;
        else if (option == "underline") underline = true;
        else Fail(c.line(), "unknown font option \"" + option + "\"");
      }
      if (p.page.fonts.size() >= 127) Fail(c.line(), "a page has at most 127 fonts");
      // Fonts are numbered from 1 in the order defined; a control's font option refers to that
      // number.
      p.page.fonts.push_back(MakeLogFont(face, points, bold, italic, underline));
      return;
    }
    // kMaxControls counts controls, not template items; a directory browser is one control of four
    // items.
    if (p.page.controls.size() >= static_cast<size_t>(kMaxControls)) Fail(c.line(), "a page holds at most 127 controls");
    // Choice controls build their own template items and return here.
    if (ChoiceStatement(word, c, p)) return;
    DialogControl d;
    TemplateItem item = PlaceItem(c);
    item.id = NextControlId(p, c.line());
    // Every control below starts as a visible static child with one item and the next id; the
    // branches change what differs.
    item.classOrdinal = 0x82;  // static
    item.style = WS_CHILD_VISIBLE;
    d.first = static_cast<uint8_t>(item.id);
    // first and end bound the ids the control owns: one item gives id and id + 1.
    d.end = static_cast<uint8_t>(item.id + 1);
    auto fontOption = [&]() {
      long long n = c.Number("font number", 1, 127);
      if (static_cast<size_t>(n) > p.page.fonts.size()) Fail(c.line(), "font " + std::to_string(n) + " is not defined on this page");
      // The font number goes in the high byte of flags, keeping the low byte: font 2 puts 0x02 in
      // bits 8 to 15.
      d.flags = static_cast<uint16_t>((d.flags & 0xFF) | (n << 8));
    };
    if (word == "text") {
      d.kind = kControlStatic;
      d.action = kStaticText;
      d.texts = PerLanguage(c, "text");
      while (!c.AtEnd()) {
        std::string option = c.Word("a text option");
        if (option == "font") fontOption();
        else if (option == "centre") item.style |= 0x1;
        else if (option == "right") item.style |= 0x2;
        else if (option == "shorten-path") d.target |= kStaticShortenPath;
        else Fail(c.line(), "unknown text option \"" + option + "\"");
      }
    } else if (word == "free-space") {
      d.kind = kControlStatic;
      d.action = kStaticText;
      d.texts.assign(static_cast<size_t>(languages_), "");
      // value holds the path variable whose drive is measured; variable holds the needs
      // expression.
      d.value = c.Word("the path variable");
      if (c.TakeWord("needs")) d.variable = c.Text("the size expression");
      if (c.TakeWord("parts")) {
        // The parts the user chose add their sizes to what is needed.
        if (d.variable.find_first_not_of("0123456789") != std::string::npos || d.variable.size() > 9) {
          Fail(c.line(), "with parts, needs is a number of kilobytes");
        }
        std::string variable = ChoiceVariable(c);
        std::vector<long long> sizes;
        while (c.Peek() && c.Peek()->kind == Token::kNumber) sizes.push_back(c.Number("a size in kilobytes", 0, 0x7FFFFFFF));
        CheckLettered(c, sizes.size());
        // needs "4000" parts PARTS 300 50 becomes "4000 PARTS\t0A 300 0B 50 ".
        d.variable = PartsExpression(d.variable.empty() ? 0 : std::stoll(d.variable), variable, sizes);
      }
    } else if (word == "frame") {
      d.kind = kControlStatic;
      d.action = kStaticFrame;
      d.texts.assign(static_cast<size_t>(languages_), "");
      item.style = 0x40000000 | 7;  // child; black frame = sunken edge
      // Sunken is the default; etched and raised replace the whole style.
      if (c.TakeWord("etched")) item.style = 0x40000000 | 8;
      else if (c.TakeWord("raised")) item.style = 0x40000000 | 9;
      else c.TakeWord("sunken");
    } else if (word == "picture") {
      d.kind = kControlStatic;
      d.action = kStaticPicture;
      item.style = 0x40000000;  // a child that is never shown: the dialog paints the picture
      // The picture's place and size are copied into the control, for the dialog that paints it.
      d.x = static_cast<uint16_t>(item.x), d.y = static_cast<uint16_t>(item.y);
      d.width = static_cast<uint16_t>(item.cx), d.height = static_cast<uint16_t>(item.cy);
      std::vector<std::string> files = PerLanguage(c, "the .BMP file");
      uint8_t flags = 0;
      if (c.TakeWord("double")) flags |= kPictureDoubleSize;
      for (const std::string& path : files) {
        PayloadFile file;
        if (!load_(path, &file)) Fail(c.line(), "cannot read \"" + path + "\"");
        std::vector<uint8_t> block = GraphicBlockFromBmp(file.data);
        if (block.empty()) Fail(c.line(), "\"" + path + "\" is not a bitmap");
        // Each language's picture block starts with the flags byte.
        block.insert(block.begin(), flags);
        d.pictures.push_back(block);
      }
    } else if (word == "edit") {
      d.kind = kControlEdit;
      std::string variable = c.Word("the variable");
      if (variable.size() > 14) Fail(c.line(), "a variable name has at most 14 characters");
      d.variable = variable;
      // Without a text of its own, an edit shows its variable's value.
      d.texts = c.Peek() && c.Peek()->kind == Token::kText ? PerLanguage(c, "text")
                                                           : std::vector<std::string>(static_cast<size_t>(languages_), "%" + variable + "%");
      item.classOrdinal = 0x81;
      item.style = WS_CHILD_VISIBLE | 0x00800000 | 0x00010000 | 0x80;  // border, tab stop, auto scroll
      uint32_t minimum = 0, maximum = 0;
      while (!c.AtEnd()) {
        std::string option = c.Word("an edit option");
        if (option == "min") minimum = static_cast<uint32_t>(c.Number("minimum length", 0, 65535));
        else if (option == "max") maximum = static_cast<uint32_t>(c.Number("maximum length", 1, 65535));
        else if (option == "destination") d.flags |= kValueDestinationDirectory;
        else if (option == "warn-existing") d.flags |= kValueWarnExisting;
        else if (option == "file") d.value = c.Text("the file");
        else if (option == "multiline") item.style = (item.style & ~0x80u) | 0x4 | 0x40 | 0x00200000;
        else if (option == "read-only") item.style |= 0x800;
        else if (option == "password") item.style |= 0x20;
        else if (option == "rich") {
          d.flags |= kEditRichText;
          item.classOrdinal = 0;
          item.className = "RICHEDIT";
          item.style = (item.style & ~0x80u) | 0x4 | 0x40 | 0x800 | 0x00200000;
        } else Fail(c.line(), "unknown edit option \"" + option + "\"");
      }
      // A maximum of 0 means no limit, so only a set maximum is compared.
      if (maximum != 0 && minimum > maximum) Fail(c.line(), "the minimum length is above the maximum");
      // min 1 max 240 gives 0x00F00001: the maximum in the high half, the minimum in the low.
      d.number = (maximum << 16) | minimum;
    } else if (word == "text-box") {
      // A read-only text with scroll bars and no variable: a licence, a read-me.
      d.kind = kControlEdit;
      item.classOrdinal = 0x81;
      // Not a tab stop: the page opens with the focus on its default button, not with the
      // whole text selected.
      item.style = WS_CHILD_VISIBLE | 0x00800000 | 0x4 | 0x40 | 0x800 | 0x00200000;
      item.extendedStyle = 0x200;  // sunken edge
      if (c.TakeWord("file")) {
        // file defers reading to display time and leaves the texts empty.
        d.value = c.Text("the file read when the page is shown");
        d.texts.assign(static_cast<size_t>(languages_), "");
      } else if (c.TakeWord("text-file")) {
        std::vector<std::string> files = PerLanguage(c, "the text file");
        // text-file embeds each language's file now, encoded for that language.
        for (size_t i = 0; i < files.size(); ++i) d.texts.push_back(EmbeddedText(files[i], i, c.line()));
      } else {
        d.texts = PerLanguage(c, "text");
      }
      if (c.TakeWord("rich")) {
        d.flags |= kEditRichText;
        item.classOrdinal = 0;
        item.className = "RICHEDIT";
      }
    } else if (word == "button" || word == "link") {
      d.kind = kControlButton;
      d.texts = PerLanguage(c, "caption");
      ButtonAction(c, d, p);
      if (word == "button") {
        item.classOrdinal = 0x80;
        item.style = WS_CHILD_VISIBLE | 0x00010000;  // tab stop
      } else {
        // A link keeps the static class, with blue text and a red hover colour unless colours are
        // given.
        d.flags |= kButtonTextLink;
        d.normalColour = ColourOf(0x0000FF);
        d.hoverColour = ColourOf(0xFF0000);
      }
      while (!c.AtEnd()) {
        std::string option = c.Word("a button option");
        if (option == "variable") {
          d.variable = c.Word("the variable");
          if (d.variable.size() > 14) Fail(c.line(), "a variable name has at most 14 characters");
          d.value = c.Text("the value");
        } else if (option == "default" && word == "button") {
          // default is accepted only on a button.
          item.style |= 0x1;  // default push button
        } else if (option == "no-checks") {
          d.flags |= kButtonLeaveUnchecked;
        } else if (option == "colours" && word == "link") {
          d.normalColour = ColourOf(c.Number("colour 0xRRGGBB", 0, 0xFFFFFF));
          d.hoverColour = ColourOf(c.Number("hover colour 0xRRGGBB", 0, 0xFFFFFF));
        } else if (option == "font" && word == "link") {
          fontOption();
        } else {
          Fail(c.line(), "unknown " + word + " option \"" + option + "\"");
        }
      }
    } else {
      Fail(c.line(), "unknown dialog statement \"" + word + "\"");
    }
    // The template title is the first language's text; edits get none.
    item.title = d.texts.empty() ? std::string() : d.texts[0];
    if (d.kind == kControlEdit) item.title.clear();
    d.items.push_back(item);
    p.page.controls.push_back(d);
  }

  // ---- Event blocks of a page: "on init|update|verify|button NAME" ... "end-on". Each is
  // written as an If on DLG_EVENT_TYPE around its statements; the page's blocks together
  // are its event list, which the engine runs on every event of the page.
  void StartEvent(Cursor& c, PageSource& p) {
    std::string event = c.Word("init, update, verify or button");
    std::string name;
    if (event == "init" || event == "update" || event == "verify") {
      // init, update and verify become INIT, UPDATE and VERIFY; a button event keeps its name as
      // written.
      for (char ch : event) name += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    } else if (event == "button") {
      name = c.Peek() && c.Peek()->kind == Token::kText ? c.Text("the event's name") : c.Word("the event's name");
      if (name.empty()) Fail(c.line(), "an event button's event needs a name");
    } else {
      FailUnknown(c.line(), "event", event, {"init", "update", "verify", "button"});
    }
    // The block tests DLG_EVENT_TYPE == name (operator 0) and is closed by end-on.
    p.events.Condition(false, 0, "DLG_EVENT_TYPE", name);
    p.inEvent = true;
    p.eventLine = c.line();
  }

  // A control of the page written above: its number on the page (1 for the first), the
  // variable it is bound to, or its caption.
  uint8_t ControlRef(Cursor& c, const PageSource& p) {
    const std::vector<DialogControl>& controls = p.page.controls;
    const Token* t = c.Peek();
    if (t == nullptr) Fail(c.line(), "expected a control: its number on the page, its variable or its caption");
    if (t->kind == Token::kNumber) {
      if (controls.empty()) Fail(c.line(), "this page has no control above this line");
      // Numbers count controls from 1: 1 gives index 0.
      return static_cast<uint8_t>(c.Number("the control's number", 1, static_cast<long long>(controls.size())) - 1);
    }
    bool byCaption = t->kind == Token::kText;
    std::string name = byCaption ? c.Text("a caption") : c.Word("a variable");
    for (size_t i = 0; i < controls.size(); ++i) {
      const DialogControl& d = controls[i];
      // A variable matches up to its first separator, so a check list bound to PARTS with sizes
      // appended still matches PARTS; the first match wins.
      if (byCaption ? (!d.texts.empty() && d.texts[0] == name) : d.variable.substr(0, d.variable.find('\x7F')) == name) {
        return static_cast<uint8_t>(i);
      }
    }
    Fail(c.line(), std::string("no control ") + (byCaption ? "with the caption \"" : "bound to ") + name +
                       (byCaption ? "\"" : "") + " above this line");
  }

  // A call as the script writes it, taken over as an event entry.
  void EventCall(Cursor& c, EventListWriter& ev, uint8_t flags) {
    // The call is compiled into a scratch writer, and its bytes from the starting offset are
    // copied into the event list.
    ScriptWriter scratch(fields_);
    size_t start = scratch.offset();
    Call(c, scratch, flags);
    if (typed_) {
      // Call may have started a typed call; it is cleared so that it is not written into the
      // script later.
      typed_.reset();
      Fail(c.line(), "a typed call cannot stand in an \"on\" block");
    }
    ev.Call(std::vector<uint8_t>(scratch.bytes().begin() + static_cast<long>(start), scratch.bytes().end()));
  }

  void EventStatement(const std::string& word, Cursor& c, PageSource& p) {
    EventListWriter& ev = p.events;
    std::vector<Block>& blocks = p.eventBlocks;
    if (word == "end-on") {
      // Blocks opened inside the on block must be closed first.
      if (!blocks.empty()) Fail(c.line(), "the block of line " + std::to_string(blocks.back().line) + " has no \"end\"");
      // Closes the DLG_EVENT_TYPE test that StartEvent opened.
      ev.End(false);
      p.inEvent = false;
      return;
    }
    if (word == "if" || word == "while") {
      bool after = word == "while" && c.TakeWord("after");
      Block::Kind kind = word == "if" ? Block::kIf : Block::kWhile;
      const Token* next = c.Peek();
      const Token* following = c.PeekAfter();
      if (c.TakeWord("call")) {
        uint8_t flags = word == "if" ? kCallIf : kCallWhile;
        if (after) flags |= kCallTestAtEnd;
        EventCall(c, ev, flags);
        blocks.push_back(Block{kind == Block::kIf ? Block::kCallIf : Block::kWhile, c.line()});
        return;
      }
      // The same system check as CheckBlock, written as an event check.
      if (word == "if" && next != nullptr && next->kind == Token::kWord && next->text == "system" &&
          !(following != nullptr && following->kind == Token::kWord && Operators().count(following->text) != 0)) {
        c.Word("system");
        bool negated = c.TakeWord("not");
        int code = ConditionCodeFor(SystemCondition(c), !negated);
        std::vector<std::string> fields;
        CheckMessage(c, &fields);
        // Message and caption are joined by the separator; none gives an empty text.
        std::string message = fields.empty() ? std::string() : fields[0] + kFieldSeparator + fields[1];
        // The bits that make the check open a block, which f12 reads past.
        code |= code >= 192 ? 0x02 : 0x80;
        ev.Check(static_cast<uint8_t>(code), {message});
        blocks.push_back(Block{Block::kCallIf, c.line()});
        return;
      }
      uint8_t extra = word == "while" ? 0x10 : 0;
      if (after) extra |= 0x20;
      std::string variable, value;
      uint8_t condition = Condition(c, extra, &variable, &value);
      // false: this opens a condition, while else if passes true.
      ev.Condition(false, condition, variable, value);
      blocks.push_back(Block{kind, c.line()});
    } else if (word == "else") {
      if (blocks.empty() || blocks.back().kind != Block::kIf) Fail(c.line(), "\"else\" outside an \"if\"");
      if (blocks.back().sawElse) Fail(c.line(), "nothing may follow the plain \"else\" of this \"if\"");
      if (c.TakeWord("if")) {
        std::string variable, value;
        uint8_t condition = Condition(c, 0, &variable, &value);
        ev.Condition(true, condition, variable, value);
      } else {
        ev.Else();
        blocks.back().sawElse = true;
      }
    } else if (word == "end") {
      if (blocks.empty()) Fail(c.line(), "\"end\" without a block (an \"on\" block ends with \"end-on\")");
      ev.End(blocks.back().kind == Block::kWhile);
      blocks.pop_back();
    } else if (word == "set") {
      int options = 0;
      std::string name, value;
      SetFields(c, &options, &name, &value);
      // The options as a byte, then name and value joined by the separator.
      ev.SetVariable(static_cast<uint8_t>(options), name + kFieldSeparator + value);
    } else if (word == "refill") {
      std::vector<uint8_t> indexes;
      while (!c.AtEnd()) indexes.push_back(ControlRef(c, p));
      if (indexes.empty()) Fail(c.line(), "refill names the controls to fill again");
      // Refill returns false when it follows a set.
      if (!ev.Refill(indexes)) Fail(c.line(), "\"refill\" follows a \"set\"");
    } else if (word == "stay") {
      // stay empties DLG_EVENT_TYPE.
      ev.SetVariable(0, std::string("DLG_EVENT_TYPE") + kFieldSeparator);
    } else if (word == "enable" || word == "disable" || word == "hide") {
      // enable 0, disable 1, hide 2.
      ev.ControlState(word == "enable" ? 0 : word == "disable" ? 1 : 2, ControlRef(c, p));
    } else if (word == "focus") {
      ev.Focus(ControlRef(c, p));
    } else if (word == "set-text") {
      uint8_t index = ControlRef(c, p);
      ev.ControlText(index, PerLanguage(c, "text"));
    } else if (word == "message-box") {
      uint8_t style = c.TakeWord("style") ? static_cast<uint8_t>(c.Number("style", 0, 255)) : 0;
      ev.Message(style, MessageTexts(c));
      if (style & 0x01) blocks.push_back(Block{Block::kIf, c.line()});
    } else if (word == "call") {
      EventCall(c, ev, kCallPlain);
    } else if (word == "choose-file") {
      std::vector<std::string> f = ChooseFileFields(c);
      // The five choose-file fields become an options byte, name with extension, and title with
      // filters.
      ev.ChooseFile(static_cast<uint8_t>(std::stoi(f[0])), f[1] + kFieldSeparator + f[2],
                    {f[3] + kFieldSeparator + f[4]});
      // It opens a kCallIf block closed by end.
      blocks.push_back(Block{Block::kCallIf, c.line()});
    } else if (word == "end-page" || word == "end-dialogs") {
      // end-page or end-dialogs inside an on block reports the open on.
      Fail(c.line(), "the \"on\" block of line " + std::to_string(p.eventLine) + " has no \"end-on\"");
    } else {
      Fail(c.line(), "\"" + word + "\" cannot stand in an \"on\" block; there go if, else, while, end, set, refill, "
                     "stay, enable, disable, hide, focus, set-text, message-box, call, choose-file and end-on");
    }
  }

  // ---- Choice controls: groups, lists and combo boxes, the drive list, the directory
  // browser and the size of the chosen parts.

  // The items of a choice control, written "one|two|three": one text for all languages or
  // one for each, every language with as many items. Each item ends with CR LF.
  std::vector<std::string> ChoiceItems(Cursor& c, size_t* count) {
    std::vector<std::string> raw;
    raw.push_back(c.RawText("the items (\"one|two|three\")"));
    // Reads at most one text per language; a text after them is left for the next field.
    while (c.Peek() && c.Peek()->kind == Token::kText && static_cast<int>(raw.size()) < languages_) {
      raw.push_back(c.RawText("the items"));
    }
    if (raw.size() == 1) raw.assign(static_cast<size_t>(languages_), raw[0]);
    if (static_cast<int>(raw.size()) != languages_) {
      Fail(c.line(), "give the items once or once for each of the " + std::to_string(languages_) + " languages");
    }
    std::vector<std::string> texts;
    *count = 0;
    for (size_t l = 0; l < raw.size(); ++l) {
      std::string text;
      size_t n = 0, start = 0;
      for (;;) {
        // "Small|Full" gives "Small\r\nFull\r\n" with count 2; "" gives one empty item.
        size_t bar = raw[l].find('|', start);
        std::string item = raw[l].substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        if (item.size() > 255) Fail(c.line(), "an item has at most 255 characters");
        text += Encode(item, l, c.line()) + "\r\n";
        ++n;
        if (bar == std::string::npos) break;
        start = bar + 1;
      }
      // Every language must split into the first language's count: "A|B" and "C|D|E" are refused.
      if (l > 0 && n != *count) Fail(c.line(), "every language needs as many items as the first");
      *count = n;
      texts.push_back(text);
    }
    return texts;
  }

  std::string ChoiceVariable(Cursor& c) {
    std::string variable = c.Word("the variable");
    if (variable.size() > 14) Fail(c.line(), "a variable name has at most 14 characters");
    return variable;
  }

  // "sizes N N ...": one size in kilobytes for each item.
  std::vector<long long> ItemSizes(Cursor& c, size_t items) {
    std::vector<long long> sizes;
    while (c.Peek() && c.Peek()->kind == Token::kNumber) sizes.push_back(c.Number("a size in kilobytes", 0, 0x7FFFFFFF));
    // Exactly one size per item.
    if (sizes.size() != items) {
      Fail(c.line(), "give one size for each of the " + std::to_string(items) + " items");
    }
    return sizes;
  }

  static void CheckLettered(Cursor& c, size_t items) {
    // Lettered items use A to Z, so at most 26.
    if (items > 26) Fail(c.line(), "at most 26 items have letters (A to Z); this has " + std::to_string(items));
  }

  // The size expression "BASE VARIABLE<tab>0A n 0B n ...": the base and the size of each
  // item whose letter the variable holds.
  static std::string PartsExpression(long long base, const std::string& variable, const std::vector<long long>& sizes) {
    // Base, variable, tab, then "0", letter and size per item with a trailing blank: base 100,
    // PARTS and sizes 300 and 50 give "100 PARTS\t0A 300 0B 50 ".
    std::string e = std::to_string(base) + " " + variable + "\t";
    for (size_t i = 0; i < sizes.size(); ++i) {
      e += "0" + std::string(1, static_cast<char>('A' + i)) + " " + std::to_string(sizes[i]) + " ";
    }
    return e;
  }

  TemplateItem Item(PageSource& p, Cursor& c, uint16_t classOrdinal, uint32_t style, int x, int y, int cx, int cy) {
    TemplateItem item;
    item.classOrdinal = classOrdinal;
    item.style = style;
    item.x = static_cast<int16_t>(x);
    item.y = static_cast<int16_t>(y);
    item.cx = static_cast<int16_t>(cx);
    item.cy = static_cast<int16_t>(cy);
    // Each item takes the page's next id.
    item.id = NextControlId(p, c.line());
    return item;
  }

  bool ChoiceStatement(const std::string& word, Cursor& c, PageSource& p) {
    static const std::set<std::string> words = {"radio-group", "check-group", "list", "check-list", "combo",
                                                "program-folder-list", "program-folder-combo", "drive-combo",
                                                "directory-browser", "selected-size"};
    if (!words.count(word)) return false;
    constexpr uint32_t kTabStop = 0x00010000, kGroup = 0x00020000, kBorder = 0x00800000, kVScroll = 0x00200000;
    constexpr uint32_t kHidden = 0x40000000;  // a child that is never shown
    constexpr uint32_t kListStyle = WS_CHILD_VISIBLE | kBorder | kVScroll | kTabStop | 0x1 | 0x100;  // notify, no integral height
    constexpr uint32_t kOwnerDrawnList = 0x10 | 0x40;                                            // fixed, has strings
    constexpr uint32_t kOwnerDrawnCombo = 0x3 | 0x10 | 0x200;  // drop-down list, fixed, has strings
    int x = static_cast<int>(c.Number("x", 0, 2000));
    int y = static_cast<int>(c.Number("y", 0, 2000));
    int cx = static_cast<int>(c.Number("width", 1, 2000));
    // Groups take a row height: each box is one row of this height.
    int cy = static_cast<int>(c.Number(word == "radio-group" || word == "check-group" ? "row height" : "height", 1, 2000));
    DialogControl d;
    if (word == "selected-size") {
      // A text showing the size of the chosen parts: the sum of the sizes of the items whose
      // letters the variable holds.
      d.kind = kControlStatic;
      d.action = kStaticText;
      d.texts.assign(static_cast<size_t>(languages_), "");
      std::string variable = ChoiceVariable(c);
      if (!c.TakeWord("sizes")) Fail(c.line(), "expected sizes N N ...");
      std::vector<long long> sizes;
      while (c.Peek() && c.Peek()->kind == Token::kNumber) sizes.push_back(c.Number("a size in kilobytes", 0, 0x7FFFFFFF));
      CheckLettered(c, sizes.size());
      // The expression has base 0: only the chosen items' sizes.
      d.variable = PartsExpression(0, variable, sizes);
      d.items.push_back(Item(p, c, 0x82, WS_CHILD_VISIBLE, x, y, cx, cy));
    } else if (word == "radio-group" || word == "check-group") {
      d.kind = word == "radio-group" ? kControlRadioGroup : kControlCheckGroup;
      d.variable = ChoiceVariable(c);
      size_t count = 0;
      d.texts = ChoiceItems(c, &count);
      CheckLettered(c, count);
      std::vector<long long> sizes;
      while (!c.AtEnd()) {
        std::string option = c.Word("keep-disabled or sizes");
        if (option == "keep-disabled") d.flags |= kGroupKeepLower;
        else if (option == "sizes" && d.kind == kControlCheckGroup) sizes = ItemSizes(c, count);
        else Fail(c.line(), "unknown " + word + " option \"" + option + "\"");
      }
      // The boxes' captions come from the first language's items.
      std::vector<std::string> first = SplitItemsOf(d.texts[0]);
      uint32_t style = WS_CHILD_VISIBLE | kTabStop | (d.kind == kControlRadioGroup ? 0x9u : 0x3u);  // auto radio / check box
      for (size_t i = 0; i < count; ++i) {
        int top = y + static_cast<int>(i) * cy;
        // Rows are cy apart from y: y 20 and cy 12 give rows at 20, 32 and 44. With sizes, each
        // box is 50 narrower.
        TemplateItem box = Item(p, c, 0x80, style | (i == 0 ? kGroup : 0), x, top, sizes.empty() ? cx : cx - 50, cy);
        box.title = first[i];
        d.items.push_back(box);
        if (!sizes.empty()) {
          // With sizes, each item takes a second id for its right-aligned size text, and the sizes
          // are appended to the variable after separators.
          d.items.push_back(Item(p, c, 0x82, WS_CHILD_VISIBLE | 0x2, x + cx - 48, top + 1, 48, cy - 1));  // right-aligned
          d.variable += "\x7F" + std::to_string(sizes[i]);
        }
      }
      if (!sizes.empty()) d.flags |= kCheckGroupSizes;
    } else if (word == "list" || word == "check-list" || word == "program-folder-list") {
      d.kind = kControlList;
      d.variable = ChoiceVariable(c);
      size_t count = 0;
      if (word == "program-folder-list") {
        d.flags |= kListProgramFolders;
        // A program-folder list has no items, so count stays 0.
        d.texts.assign(static_cast<size_t>(languages_), "");
      } else {
        d.texts = ChoiceItems(c, &count);
      }
      if (word == "check-list") d.flags |= kListCheckList;
      uint32_t style = kListStyle | (word == "check-list" ? kOwnerDrawnList : 0);
      std::vector<long long> sizes;
      while (!c.AtEnd()) {
        std::string option = c.Word("a list option");
        if (option == "letters") d.flags |= kListLetters;
        else if (option == "index-prefix") d.flags |= kListIndexPrefix;
        else if (option == "multiple" && word != "check-list") d.flags |= kListMultiple, style |= 0x8;
        else if (option == "sizes" && word == "check-list") sizes = ItemSizes(c, count);
        else Fail(c.line(), "unknown " + word + " option \"" + option + "\"");
      }
      // Letters are checked against the item count only when asked for.
      if (d.flags & kListLetters) CheckLettered(c, count);
      if (!sizes.empty()) {
        d.flags |= kCheckListSizes;
        // Sizes follow the variable name, each after a separator; ControlRef strips them when
        // matching.
        for (long long size : sizes) d.variable += "\x7F" + std::to_string(size);
      }
      d.items.push_back(Item(p, c, 0x83, style, x, y, cx, cy));
    } else if (word == "combo" || word == "program-folder-combo" || word == "drive-combo") {
      d.kind = kControlCombo;
      d.variable = ChoiceVariable(c);
      uint32_t style = WS_CHILD_VISIBLE | kVScroll | kTabStop | 0x2 | 0x40;  // drop-down, auto scroll
      if (word == "combo") {
        size_t count = 0;
        d.texts = ChoiceItems(c, &count);
        // select switches to a drop-down list style.
        if (c.TakeWord("select")) d.flags |= kComboSelectItem, style = WS_CHILD_VISIBLE | kVScroll | kTabStop | 0x3;
      } else if (word == "program-folder-combo") {
        d.flags |= kComboProgramFolders;
        d.texts = c.Peek() && c.Peek()->kind == Token::kText
                      ? PerLanguage(c, "the folder shown first")
                      : std::vector<std::string>(static_cast<size_t>(languages_), "%" + d.variable + "%");
      } else {
        d.flags |= kComboDrives;
        d.texts.assign(static_cast<size_t>(languages_), "");
        style = WS_CHILD_VISIBLE | kVScroll | kTabStop | kOwnerDrawnCombo;
      }
      d.items.push_back(Item(p, c, 0x85, style, x, y, cx, cy));
      // The drive combo adds a hidden 1 × 1 list after itself.
      if (word == "drive-combo") d.items.push_back(Item(p, c, 0x83, kHidden, x, y, 1, 1));
    } else {  // directory-browser
      d.kind = kControlList;
      d.flags |= kListDirectoryBrowser;
      d.workArea = true;
      d.variable = ChoiceVariable(c);
      d.texts = c.Peek() && c.Peek()->kind == Token::kText
                    ? PerLanguage(c, "the default folder")
                    : std::vector<std::string>(static_cast<size_t>(languages_), "%" + d.variable + "%");
      while (!c.AtEnd()) {
        std::string option = c.Word("keep-last, destination or warn-existing");
        if (option == "keep-last") d.flags |= kBrowserKeepLast;
        else if (option == "destination") d.flags |= kValueDestinationDirectory;
        else if (option == "warn-existing") d.flags |= kValueWarnExisting;
        else Fail(c.line(), "unknown directory-browser option \"" + option + "\"");
      }
      // At least 60, so the list of height cy − 33 keeps 27 units.
      if (cy < 60) Fail(c.line(), "a directory browser needs a height of at least 60");
      // Four items: a 12-high path edit at the top, the list from y + 15, the combo at y + cy − 14
      // and a hidden list. cy 96 gives a 63-high list and the combo at y + 82.
      d.items.push_back(Item(p, c, 0x81, WS_CHILD_VISIBLE | kBorder | kTabStop | 0x80, x, y, cx, 12));
      d.items.push_back(Item(p, c, 0x83, kListStyle | kOwnerDrawnList, x, y + 15, cx, cy - 33));
      d.items.push_back(Item(p, c, 0x85, WS_CHILD_VISIBLE | kVScroll | kTabStop | kOwnerDrawnCombo, x, y + cy - 14, cx, 100));
      d.items.push_back(Item(p, c, 0x83, kHidden | 0x2, x, y, 1, 1));  // sorted
    }
    // The control owns every id from its first item to its last.
    d.first = static_cast<uint8_t>(d.items.front().id);
    d.end = static_cast<uint8_t>(d.items.back().id + 1);
    p.page.controls.push_back(d);
    return true;
  }

  static std::vector<std::string> SplitItemsOf(const std::string& text) {
    std::vector<std::string> items;
    size_t start = 0;
    // Splits at CR LF and drops what follows the last one; ChoiceItems ends every item with CR LF,
    // so none is lost.
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
      items.push_back(text.substr(start, end - start));
    }
    return items;
  }

  // A text file shown as it is: line ends made CR LF, every "%" doubled so that nothing
  // in it reads as a variable.
  // A text file laid into a page, in the code page of its language like the script's
  // texts: a UTF-8 file (with or without its byte-order mark) is converted; a file that is
  // not UTF-8 is taken as already written in that code page.
  std::string EmbeddedText(const std::string& path, size_t language, int line) {
    PayloadFile file;
    if (!load_(path, &file)) Fail(line, "cannot read \"" + path + "\"");
    std::string raw(file.data.begin(), file.data.end());
    // A UTF-8 byte-order mark is dropped first.
    if (raw.compare(0, 3, "\xEF\xBB\xBF") == 0) raw.erase(0, 3);
    // A file with a zero byte is not converted; the loop below then refuses it.
    if (options_.encode && raw.find('\0') == std::string::npos) {
      int codePage = codePages_[language < codePages_.size() ? language : 0];
      std::string out, bad;
      if (options_.encode(raw, codePage, &out, &bad)) {
        raw = out;
      } else if (!bad.empty() && static_cast<unsigned char>(bad[0]) >= 0xC0 && bad.size() >= 2) {
        // Only a failure that looks like a UTF-8 character the code page lacks is an error;
        // otherwise, an unknown code page too, the file is kept as it is.
        Fail(line, "\"" + bad + "\" of \"" + path + "\" cannot be written in code page " + std::to_string(codePage));
      }
    }
    std::string text;
    for (size_t i = 0; i < raw.size(); ++i) {
      char ch = raw[i];
      if (ch == '\0') Fail(line, "\"" + path + "\" is not a text file");
      // A lone LF becomes CR LF; an existing CR LF is kept.
      if (ch == '\n' && (i == 0 || raw[i - 1] != '\r')) text += '\r';
      text += ch;
      // "50%\n" becomes "50%%\r\n".
      if (ch == '%') text += '%';
    }
    // Counted after the added CRs and percent signs.
    if (text.size() > 60000) Fail(line, "\"" + path + "\" is larger than a page can show; use file instead");
    return text;
  }

  void FinishDialogSet(int line) {
    // The set ends here even when it is in error, so the statements after it are read as
    // statements again.
    std::unique_ptr<DialogSetSource> ended = std::move(dialogSet_);
    DialogSetSource& set = *ended;
    // The set has already been closed, so this failure leaves the following statements to Record.
    if (set.pages.empty()) Fail(line, "a dialog set needs at least one page");
    std::vector<DialogPage> pages;
    for (PageSource& p : set.pages) {
      for (const PendingTarget& t : p.targets) {
        int row = -1;
        // Names are unique within the set, so one row matches; its index is the button's target.
        for (size_t i = 0; i < set.pages.size(); ++i) {
          if (set.pages[i].name == t.name) row = static_cast<int>(i);
        }
        if (row < 0) Fail(t.line, "no page \"" + t.name + "\" in this dialog set");
        p.page.controls[t.control].target = static_cast<uint8_t>(row);
      }
      pages.push_back(p.page);
    }
    std::vector<uint8_t> block;
    try {
      // Layout errors from LayOutDialogSet become a failure of the end-dialogs line.
      block = LayOutDialogSet(pages, languages_);
    } catch (const std::invalid_argument& e) {
      Fail(line, e.what());
    }
    std::vector<uint8_t> packed = PackBest(block);
    StoredSet stored;
    stored.start = static_cast<uint32_t>(out_->fileData.size());
    out_->fileData.insert(out_->fileData.end(), packed.begin(), packed.end());
    stored.end = static_cast<uint32_t>(out_->fileData.size());
    stored.size = static_cast<uint32_t>(block.size());
    // Only a laid-out set is stored, so show-dialogs cannot name a set that failed.
    sets_[set.name] = stored;
  }

  // "record OPCODE u8 N u16 N i16 N u32 N str "text" lang "text"...": any record, field by
  // field; the record table checks its shape.
  void GenericRecord(Cursor& c, ScriptWriter& w) {
    long long opcode = c.Number("opcode", 0, 35);
    // Opcodes without a shape in the record table are refused before any field is read.
    if (ShapeOf(static_cast<uint8_t>(opcode)) == nullptr) Fail(c.line(), "opcode " + std::to_string(opcode) + " is not valid");
    RecordBuilder r = w.Record(static_cast<uint8_t>(opcode));
    while (!c.AtEnd()) {
      std::string kind = c.Word("u8, u16, i16, u32, str or lang");
      // u32 also takes negatives down to −2147483648, stored as their 32-bit pattern.
      if (kind == "u8") r.U8(static_cast<uint8_t>(c.Number("byte", 0, 255)));
      else if (kind == "u16") r.U16(static_cast<uint16_t>(c.Number("16-bit value", 0, 65535)));
      else if (kind == "i16") r.I16(static_cast<int16_t>(c.Number("16-bit value", -32768, 32767)));
      else if (kind == "u32") r.U32(static_cast<uint32_t>(c.Number("32-bit value", -2147483648LL, 0xFFFFFFFFLL)));
      else if (kind == "str") r.Str(c.Text("a text"));
      else if (kind == "lang") r.PerLanguage(PerLanguage(c, "text"));
      else FailUnknown(c.line(), "field kind", kind, {"u8", "u16", "i16", "u32", "str", "lang"});
    }
    try {
      // A logic_error from Finish becomes an error of this line.
      r.Finish();
    } catch (const std::logic_error& e) {
      Fail(c.line(), e.what());
    }
  }

  const PayloadLoader& load_;
  const BuildOptions& options_;
  // Written throughout: packed data, identity, host flags and the finished script.
  CompiledSetup* out_;
  std::vector<int> codePages_;      // of each language, in order
  std::string destinationVariable_, destinationDefault_;
  int diskPromptLine_ = 0;          // where the default disk prompt text was set
  int defaultLines_[55] = {};       // where the default messages (0..53) and title (54) were set
  ScriptHeaderFields fields_;
  // Built-in defaults: title "Setup" and the English messages, for any language that does not set
  // its own.
  LanguageTexts defaults_{"", "", "Setup", DefaultEnglishMessages(), ""};
  bool inLanguage_ = false;
  std::unique_ptr<ScriptWriter> writer_;
  // 1 until FinishHeader takes the writer's count.
  int languages_ = 1;
  // Open if, while and call blocks of the record statements, innermost last.
  std::vector<Block> blocks_;
  struct StoredSet {
    uint32_t start, end, size;
  };
  // Finished dialog sets by name, with their place in the file data.
  std::map<std::string, StoredSet> sets_;
  // Non-null between dialogs and end-dialogs.
  std::unique_ptr<DialogSetSource> dialogSet_;
  int downloadLine_ = 0;  // the first download or request statement, 0 when none
  int dialogSetLine_ = 0;
  struct PendingTypedCall {
    int line = 0;
    uint8_t flags = 0;
    std::string library, function, resultForm;
    std::vector<std::string> lines;
    int arguments = 0;
  };
  std::unique_ptr<PendingTypedCall> typed_;  // a typed call whose argument lines are still coming
  uint32_t totalSize_ = 0;
  // Separates an explicit total-size 0 from none.
  bool totalSizeSet_ = false;
  // Sums unpacked payload sizes in 64 bits; TotalSize truncates it to 32.
  uint64_t payloadBytes_ = 0;

 public:
  // The total the progress display counts towards: as set, else the payload's size.
  uint32_t TotalSize() const { return totalSizeSet_ ? totalSize_ : static_cast<uint32_t>(payloadBytes_); }
};

// Shows a string for the dump: quotes doubled, and CR, LF and the field separator written as <CR>,
// <LF> and <7F>.
std::string Quote(const char* text) {
  std::string q = "\"";
  for (const char* p = text; *p; ++p) {
    if (*p == '"') q += "\"\"";
    else if (*p == '\r') q += "<CR>";
    else if (*p == '\n') q += "<LF>";
    else if (*p == kFieldSeparator) q += "<7F>";
    else q += *p;
  }
  return q + "\"";
}

// Little-endian 32-bit read; the top byte is widened first so its shift stays unsigned.
uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

// The dialog set of a custom-dialog record, unpacked from the file data and listed.
std::string DumpStoredDialogSet(const uint8_t* record, const std::vector<uint8_t>& fileData, int languages) {
  // The three fields follow the opcode byte, in the order show-dialogs writes them.
  uint32_t start = Le32(record + 1), end = Le32(record + 5), size = Le32(record + 9);
  std::vector<uint8_t> block;
  // A bad range, a failed unpack or a size mismatch gives one line instead of a listing.
  if (end < start || end > fileData.size() ||
      !Unpack(std::vector<uint8_t>(fileData.begin() + start, fileData.begin() + end), &block) || block.size() != size) {
    return "          dialog set: not readable from the archive\n";
  }
  std::string listing = DumpDialogSet(block, languages), indented;
  size_t at = 0;
  while (at < listing.size()) {
    size_t nl = listing.find('\n', at);
    if (nl == std::string::npos) nl = listing.size();
    // Each listing line is indented ten blanks under its record.
    indented += "          " + listing.substr(at, nl - at) + "\n";
    at = nl + 1;
  }
  return indented;
}

}  // namespace

bool CompileSetup(const std::string& source, const std::string& fileName, const PayloadLoader& load,
                  CompiledSetup* out, BuildError* error, std::vector<BuildError>* diagnostics) {
  // Default options.
  return CompileSetup(source, fileName, load, BuildOptions{}, out, error, diagnostics);
}

int CodePageOfLanguage(const std::string& code) {
  static const std::map<std::string, int> pages = {
      {"CHS", 936}, {"ZHI", 936}, {"CHT", 950}, {"ZHH", 950}, {"JPN", 932}, {"KOR", 949}, {"RUS", 1251},
      {"UKR", 1251}, {"BGR", 1251}, {"SRB", 1251}, {"PLK", 1250}, {"CSY", 1250}, {"HUN", 1250}, {"SKY", 1250},
      {"SLV", 1250}, {"HRV", 1250}, {"ROM", 1250}, {"ELL", 1253}, {"TRK", 1254}, {"HEB", 1255}, {"ARA", 1256},
      {"ETI", 1257}, {"LVI", 1257}, {"LTH", 1257}, {"VIT", 1258}, {"THA", 874}};
  // Case-insensitive: "rus" gives 1251; an unknown code gives 1252.
  std::string upper = code;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  auto it = pages.find(upper);
  return it == pages.end() ? 1252 : it->second;
}

bool CompileSetup(const std::string& text, const std::string& fileName, const PayloadLoader& load,
                  const BuildOptions& options, CompiledSetup* out, BuildError* error,
                  std::vector<BuildError>* diagnostics) {
  std::vector<Failure> failures;
  CompiledSetup result;
  // The result is built locally and moved to out only on success.
  Compiler compiler(load, options, &result);
  // A byte-order mark is how some editors begin a UTF-8 file; it is no part of the script.
  std::string source = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? text.substr(3) : text;
  try {
    // Tokenizer failures go to failures; everything after, to the compiler's errors.
    std::vector<Statement> statements = ExpandIncludes(Tokenize(source, &failures), load, 0);
    compiler.Run(statements);
  } catch (const Failure& f) {
    // Failures escaping Run, from ExpandIncludes or a zero byte, are kept with the compiler's
    // errors.
    compiler.errors_.push_back(f);
  } catch (const std::exception& e) {
    compiler.errors_.push_back(Failure{0, e.what()});
  }
  failures.insert(failures.end(), compiler.errors_.begin(), compiler.errors_.end());
  // strict turns warnings into errors.
  if (options.strict) failures.insert(failures.end(), compiler.warnings_.begin(), compiler.warnings_.end());
  auto byLine = [](const Failure& a, const Failure& b) { return a.line < b.line; };
  // Stable: failures of one line keep their order, tokenizer ones first.
  std::stable_sort(failures.begin(), failures.end(), byLine);
  // At most kMaxReportedErrors are reported.
  if (failures.size() > kMaxReportedErrors) failures.resize(kMaxReportedErrors);
  if (diagnostics != nullptr) {
    diagnostics->clear();
    for (const Failure& f : failures) diagnostics->push_back(BuildError{fileName, f.line, f.message});
    if (!options.strict) {
      // Without strict, warnings are listed too, marked, and sorted in by line.
      for (const Failure& f : compiler.warnings_) diagnostics->push_back(BuildError{fileName, f.line, f.message, true});
      std::stable_sort(diagnostics->begin(), diagnostics->end(),
                       [](const BuildError& a, const BuildError& b) { return a.line < b.line; });
    }
  }
  // The first failure by line becomes the error.
  if (!failures.empty()) {
    *error = BuildError{fileName, failures[0].line, failures[0].message};
    return false;
  }
  // The total size figure lives at offset 5 of the header.
  uint32_t total = compiler.TotalSize();
  // Little-endian: 0x00012345 is written 45 23 01 00.
  for (int i = 0; i < 4; ++i) result.script[5 + static_cast<size_t>(i)] = static_cast<uint8_t>(total >> (8 * i));
  *out = std::move(result);
  return true;
}

std::vector<std::string> HeaderStatementWords() { return {std::begin(kHeaderStatements), std::end(kHeaderStatements)}; }
std::vector<std::string> RecordStatementWords() { return {std::begin(kRecordStatements), std::end(kRecordStatements)}; }
std::vector<std::string> DialogStatementWords() { return {std::begin(kDialogStatements), std::end(kDialogStatements)}; }

std::string NearestWord(const std::string& word, const std::vector<std::string>& candidates) {
  auto lower = [](std::string t) {
    for (char& ch : t) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return t;
  };
  auto known = [&](const std::string& w) { return std::find(candidates.begin(), candidates.end(), w) != candidates.end(); };
  // Words authors bring from other installer builders and from the registry editor.
  static const std::map<std::string, std::string> aliases = {
      {"hklm", "local-machine"}, {"hkey_local_machine", "local-machine"}, {"hkcu", "current-user"},
      {"hkey_current_user", "current-user"}, {"hkcr", "classes-root"}, {"hkey_classes_root", "classes-root"},
      {"hku", "users"}, {"hkey_users", "users"}, {"hkcc", "current-config"}, {"hkey_current_config", "current-config"},
      {"reg_sz", "string"}, {"reg_expand_sz", "expand-string"}, {"reg_multi_sz", "multi-string"},
      {"reg_dword", "number"}, {"dword", "number"}, {"reg_binary", "binary"}, {"=", "=="}, {"<>", "!="},
      {"maximized", "maximised"}, {"center", "centre"}, {"mkdir", "create-directory"}, {"file", "install"},
      {"messagebox", "message-box"}, {"endif", "end"}, {"elseif", "else"}, {"writeregstr", "registry"},
      {"writeinistr", "ini"}, {"delete", "delete-files"}, {"quit", "exit"}};
  std::string key = lower(word);
  auto alias = aliases.find(key);
  // An alias wins only when its target is among the candidates: "hklm" suggests local-machine only
  // where registry roots are valid.
  if (alias != aliases.end() && known(alias->second)) return alias->second;
  std::string best;
  // Starts at 3, so at most two edits are accepted; a closer later candidate replaces an earlier
  // one, and a tie keeps the earlier.
  size_t bestDistance = 3;
  for (const std::string& candidate : candidates) {
    std::string c = lower(candidate);
    // A case-only difference returns the candidate as spelt.
    if (c == key) return candidate;
    // Edit distance, two rows.
    std::vector<size_t> previous(c.size() + 1), row(c.size() + 1);
    // Two-row edit distance: previous holds the distances for one character less of the word.
    for (size_t j = 0; j <= c.size(); ++j) previous[j] = j;
    for (size_t i = 1; i <= key.size(); ++i) {
      row[0] = i;
      for (size_t j = 1; j <= c.size(); ++j) {
        size_t change = previous[j - 1] + (key[i - 1] == c[j - 1] ? 0 : 1);
        row[j] = std::min({previous[j] + 1, row[j - 1] + 1, change});
      }
      std::swap(previous, row);
    }
    // "instal" and "install" are 1 apart with 2 < 7 and match; "a" and "b" are 1 apart but 2 < 1
    // fails.
    size_t distance = previous[c.size()];
    // Near enough: at most two edits, and fewer than half the longer word.
    if (distance < bestDistance && distance * 2 < std::max(c.size(), key.size())) {
      bestDistance = distance;
      best = candidate;
    }
  }
  return best;
}

namespace {

// One record as the dump shows it: offset, opcode name, fixed bytes, strings. `buffer`
// ends with the end marker; the record at `pos` is known to be whole.
std::string DumpRecordLine(const std::vector<uint8_t>& buffer, size_t pos, int languageCount) {
  std::string text;
  char line[128];
  uint8_t opcode = buffer[pos];
  // Offset as 8 hex digits and the opcode's name padded to 24 columns; ShapeOf is used unchecked,
  // as callers pass only records WalkRecords stepped over with kOk.
  std::snprintf(line, sizeof line, "%08zx  %-24s", pos, ShapeOf(opcode)->name);
  text += line;
  size_t fixed = FixedLengthOf(opcode, languageCount);
  // The fixed bytes after the opcode, each in hex.
  for (size_t i = 1; i < fixed; ++i) {
    std::snprintf(line, sizeof line, " %02x", buffer[pos + i]);
    text += line;
  }
  const char* s = reinterpret_cast<const char*>(buffer.data() + pos + fixed);
  // Then each string, quoted, in record order.
  for (int i = StringCountOf(opcode, languageCount); i > 0; --i) {
    text += " " + Quote(s);
    s += std::strlen(s) + 1;
  }
  return text + "\n";
}

// Walks the records of `script` and hands each whole one to `visit` (which returns false
// to stop); returns the dump's header line, or the complaint about a damaged header.
std::string WalkRecords(const std::vector<uint8_t>& script, std::vector<uint8_t>* buffer, std::string* trailer,
                        const std::function<bool(size_t pos, int languageCount)>& visit) {
  *buffer = script;
  // An end marker is appended to the copy so the walk stops even when the script has none; the
  // header is parsed on the script's own size.
  buffer->push_back(OP_END_OF_SCRIPT);
  ScriptHeader header;
  if (ParseScriptHeader(buffer->data(), script.size(), &header) != HeaderError::kNone) {
    return "not a compiled script: its header is damaged\n";
  }
  char line[128];
  std::snprintf(line, sizeof line, "header: %zu bytes, %d language(s), total size %u, options 0x%x, flags 0x%02x\n",
                header.firstRecord, header.languageCount, header.totalSize, header.headerOptions, header.headerFlags);
  size_t pos = header.firstRecord;
  for (;;) {
    size_t next = pos;
    StepResult r = StepOverRecord(buffer->data(), buffer->size(), &next, header.languageCount);
    // The end marker ends the walk without a trailer.
    if (r == StepResult::kEndMarker) break;
    if (r != StepResult::kOk) {
      char damaged[64];
      // A damaged record ends the walk with a trailer line naming its offset and opcode.
      std::snprintf(damaged, sizeof damaged, "%08zx  damaged record (opcode %u)\n", pos, (*buffer)[pos]);
      *trailer = damaged;
      break;
    }
    // visit returning false stops at once.
    if (!visit(pos, header.languageCount)) break;
    pos = next;
  }
  return line;
}

}  // namespace

std::string DumpScript(const std::vector<uint8_t>& script, const std::vector<uint8_t>* fileData) {
  std::vector<uint8_t> buffer;
  std::string records, trailer;
  std::string header = WalkRecords(script, &buffer, &trailer, [&](size_t pos, int languageCount) {
    records += DumpRecordLine(buffer, pos, languageCount);
    // A custom-dialog record is followed by its dialog set when the file data is given.
    if (buffer[pos] == OP_CUSTOM_DIALOG && fileData != nullptr) {
      records += DumpStoredDialogSet(buffer.data() + pos, *fileData, languageCount);
    }
    return true;
  });
  return header + records + trailer;
}

std::string DumpRecordAt(const std::vector<uint8_t>& script, size_t offset) {
  std::vector<uint8_t> buffer;
  std::string found, trailer;
  WalkRecords(script, &buffer, &trailer, [&](size_t pos, int languageCount) {
    if (pos == offset) found = DumpRecordLine(buffer, pos, languageCount);
    // Walks until the first record at or past offset, listing it only when it starts exactly
    // there.
    return pos < offset;
  });
  if (!found.empty()) return found;
  // An offset equal to the script's size is its end.
  if (offset == script.size()) return "end of the script\n";
  char line[96];
  std::snprintf(line, sizeof line, "%08zx  no record starts here\n", offset);
  return line;
}

}  // namespace tarn
