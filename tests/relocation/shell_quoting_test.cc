#include "relocation/shell_quoting.h"

#include <gtest/gtest.h>

#include <random>

#include "tests/support/test_support.h"

namespace {

using ov::ShellQuotedString;
using testing_support::run;

TEST(ShellQuotedString, Examples) {
  struct Case {
    std::string text, quoted;
  } cases[] = {
      {"abc", "'abc'"},
      {"it's", "'it'\\''s'"},
      {"", "''"},
      {"'", "''\\'''"},
      {"a b\"c\\d$e`f\ng", "'a b\"c\\d$e`f\ng'"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ShellQuotedString(c.text), c.quoted);
  }
}

// Texts built to hit what shells treat specially, mixed with random bytes.
std::vector<std::string> generatedTexts(size_t count) {
  std::mt19937 rng(20261222);
  const std::vector<std::string> pieces = {"'",  "\"", "\\", "\n", "$",    "`",  "$(x)", "${HOME}", " ",
                                           "\t", "*",  "?",  "~",  "!",    "#",  ";",    "&",       "|",
                                           "<",  ">",  "é",  "日", "\xff", "''", "'\\''"};
  std::vector<std::string> texts{""};
  while (texts.size() < count) {
    std::string t;
    size_t parts = rng() % 12;
    for (size_t i = 0; i < parts; ++i) {
      if (rng() % 2) {
        t += pieces[rng() % pieces.size()];
      } else {
        t += static_cast<char>(1 + rng() % 255);  // every byte but NUL
      }
    }
    texts.push_back(t);
  }
  return texts;
}

// One shell run reads back many words: each is printed with a terminator
// that cannot occur in the texts (NUL), so the output splits back exactly.
void expectShellReadsBack(const std::string& shell, const std::vector<std::string>& texts) {
  const size_t batch = 500;
  for (size_t start = 0; start < texts.size(); start += batch) {
    std::string script;
    size_t end = std::min(texts.size(), start + batch);
    for (size_t i = start; i < end; ++i) script += "printf '%s\\0' " + ShellQuotedString(texts[i]) + "\n";
    auto r = run(shell, {"-c", script}, {{"LC_ALL", "C"}});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> words;
    size_t pos = 0;
    while (pos < r.out.size()) {
      size_t nul = r.out.find('\0', pos);
      ASSERT_NE(nul, std::string::npos);
      words.push_back(r.out.substr(pos, nul - pos));
      pos = nul + 1;
    }
    ASSERT_EQ(words.size(), end - start) << shell;
    for (size_t i = start; i < end; ++i) ASSERT_EQ(words[i - start], texts[i]) << shell << " text #" << i;
  }
}

TEST(ShellQuotedString, ReadsBackExactlyThroughShAndBash) {
  auto texts = generatedTexts(10000);
  expectShellReadsBack("/bin/sh", texts);
  expectShellReadsBack("/bin/bash", texts);
}

}  // namespace
