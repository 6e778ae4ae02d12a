// The language reference docs/language.md keeps up with the compiler: every statement word
// the compiler accepts has its own section there, and every word the compiler dispatches on
// is in its statement lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "builder/script_language.h"

namespace tarn {
namespace {

// Reads the file under TARN_SOURCE_DIR whole and in binary, so line ends arrive unchanged. A file
// that cannot be opened yields an empty string, which both tests below reject before searching it.
std::string SourceFile(const std::string& relative) {
#ifdef _WIN32
  std::string path = std::string("Z:") + TARN_SOURCE_DIR + "/" + relative;  // Wine's drive for the Unix root
#else
  std::string path = std::string(TARN_SOURCE_DIR) + "/" + relative;
#endif
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Joins the header, record and dialog words in that order. A word on two lists appears twice here;
// the second test collapses duplicates into a set.
std::vector<std::string> AllStatementWords() {
  std::vector<std::string> words = HeaderStatementWords(), records = RecordStatementWords(),
                           dialogs = DialogStatementWords();
  words.insert(words.end(), records.begin(), records.end());
  words.insert(words.end(), dialogs.begin(), dialogs.end());
  return words;
}

TEST(LanguageReference, EveryStatementHasItsSection) {
  std::string reference = SourceFile("docs/language.md");
  ASSERT_FALSE(reference.empty()) << "docs/language.md cannot be read";
  for (const std::string& word : AllStatementWords()) {
    // The heading must fill a line of its own and match the word exactly. For the word "dialog", a
    // heading "### `dialogs`" does not count, because the closing backtick and newline are part of
    // the search.
    EXPECT_NE(reference.find("\n### `" + word + "`\n"), std::string::npos)
        << "docs/language.md has no section \"### `" << word << "`\"";
  }
}

TEST(LanguageReference, EveryDispatchedWordIsInTheStatementLists) {
  std::string compiler = SourceFile("builder/script_language.cpp");
  ASSERT_FALSE(compiler.empty());
  std::vector<std::string> listed = AllStatementWords();
  std::set<std::string> known(listed.begin(), listed.end());
  // Captures the quoted word of each `word == "..."` comparison in the compiler source. Only
  // lower-case letters, digits and hyphens are captured.
  std::regex dispatch("word == \"([a-z0-9-]+)\"");
  int seen = 0;
  for (std::sregex_iterator it(compiler.begin(), compiler.end(), dispatch), end; it != end; ++it, ++seen) {
    EXPECT_TRUE(known.count((*it)[1].str())) << "\"" << (*it)[1].str() << "\" is compiled but not in the statement lists";
  }
  // If the comparisons in the source changed form, the regex would match nothing and the loop
  // above would pass with no checks; this floor catches that.
  EXPECT_GT(seen, 40);
  // And every listed word reaches a statement of its own.
  std::vector<std::string> inside = DialogStatementWords();
  for (const std::string& word : listed) {
    bool dialog = std::find(inside.begin(), inside.end(), word) != inside.end();
    CompiledSetup out;
    BuildError error;
    std::vector<BuildError> all;
    // Dialog-set words are compiled after a "dialogs d" line so that they stand inside a set.
    // Other errors, such as missing arguments, are allowed; only the two messages checked below
    // fail the test.
    CompileSetup((dialog ? "dialogs d\n" : "") + word + "\n", "t.tsc",
                 [](const std::string&, PayloadFile*) { return false; }, &out, &error, &all);
    for (const BuildError& e : all) {
      EXPECT_EQ(e.message.find("unknown statement"), std::string::npos) << word << ": " << e.message;
      EXPECT_EQ(e.message.find("belongs inside a dialog set"), std::string::npos) << word << ": " << e.message;
    }
  }
}

}  // namespace
}  // namespace tarn
