// SPDX-License-Identifier: GPL-3.0-or-later
// The glosses of every character entry of the full data build (label
// "data"; run after data.FullBuild), each compared with the dictionary
// senses it comes from: a gloss is a whole sense, or a sense cut where one
// sense of it ends ("; " or ", " outside brackets), or a cut marked "…".
// A shortened bracket closed without the mark ("you (informal)" for "you
// (informal, as opposed to ...)") reads as the whole sense and is a fault.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "builder/ch_datasrc.h"
#include "builder/ch_datazi.h"
#include "core/ch_opt.h"
#include "core/ch_path.h"
#include "core/ch_utf8.h"
#include "dict/ch_dict.h"
#include "dict/ch_dictfile.h"
#include "dict/ch_keys.h"
#include "dict/ch_zientry.h"
#include "documents/tests/full_library_fixture.h"
#include "shell/headless/headless.h"
#include "storage/ch_tree.h"
#include "textmodel/tests/wj_fixture.h"

namespace {

const std::string kZiSources = KV_DATA_SOURCES_DIR;
const std::string kCut = "…", kOpen = "‘", kClose = "’";

bool StartsWith(const std::string &s, const std::string &prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// Whether s[0..at) leaves a bracket open.
bool InsideBrackets(const std::string &s, size_t at) {
  int depth = 0;
  for (size_t i = 0; i < at; i++)
    if (s[i] == '(') depth++;
    else if (s[i] == ')' && depth > 0) depth--;
  return depth > 0;
}

// The texts a gloss may be taken from: every sense of the dictionary as
// the entries clean it, in both sets of forms, with or without its register
// qualifier ("(literary) I; me"), also without the leading bracketed
// qualifiers a word's gloss drops.  Sorted, for prefix search.
std::vector<std::string> SourceTexts(const std::vector<CedictLine> &lines) {
  std::vector<std::string> texts;
  for (const CedictLine &line : lines)
    for (const std::string &sense : line.senses)
      for (int variant : {0, 1, 2, 3}) {
        std::string t = DataZiGlossText(sense, variant & 1, variant & 2);
        if (t.empty()) continue;
        texts.push_back(t);
        while (t[0] == '(' && t.find(") ") != std::string::npos) {
          t = t.substr(t.find(") ") + 2);
          if (t.empty()) break;
          texts.push_back(t);
        }
      }
  std::sort(texts.begin(), texts.end());
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
  return texts;
}

// Whether the gloss is a whole source text, one cut between senses, or one
// cut with the mark.
bool GlossFromSource(const std::string &gloss, const std::vector<std::string> &texts) {
  size_t mark = gloss.find(kCut);
  std::string stem = mark == std::string::npos ? gloss : gloss.substr(0, mark);
  if (mark != std::string::npos) {
    std::string after = gloss.substr(mark + kCut.size());
    if (after.find_first_not_of(')') != std::string::npos) return false;
  }
  for (auto it = std::lower_bound(texts.begin(), texts.end(), stem); it != texts.end() && StartsWith(*it, stem); ++it) {
    if (mark != std::string::npos) {
      if (it->size() > stem.size()) return true;
      continue;
    }
    if (*it == gloss) return true;
    std::string rest = it->substr(gloss.size());
    if ((StartsWith(rest, "; ") || StartsWith(rest, ", ")) && !InsideBrackets(*it, gloss.size())) return true;
  }
  return false;
}

class WholeZidian : public FullLibraryTest {
 protected:
  void SetUp() override {
    DictResetForTest();
    FullLibraryTest::SetUp();
  }
};

TEST_F(WholeZidian, NoGlossIsShortenedWithoutTheMark) {
  std::vector<CedictLine> lines;
  std::string error;
  ASSERT_EQ(DataCedictRead((kZiSources + "/cedict/cedict_ts.u8.js").c_str(), 0, &lines, &error), KV_OK) << error;
  ASSERT_EQ(DataCedictRead((std::string(KV_TEST_DATA_DIR) + "/dict/cidian-extra.u8").c_str(), 1, &lines, &error), KV_OK)
      << error;
  const std::vector<std::string> texts = SourceTexts(lines);

  std::string path = kLibrary + "/K4DB/zidian.kivarotree";
  TreeHandle *tree = TreeOpenFullPath(path.c_str(), 'r', 1);
  ASSERT_NE(tree, nullptr) << path;
  std::vector<uint32_t> characters;
  uint32_t item = 0;
  for (int f = TreeHead(tree, &item); f == 1 || f == 2 || f == 3; f = TreeNext(tree, &item)) {
    uint8_t key[TREE_KEY_MAX];
    int n = TreeKeyLenOrZero(tree);
    if (n <= 0 || TreeKey(tree, key, sizeof key) != 1 || key[0] != ZI_KEY_CHAR) continue;
    int c = ZiKeyChar(key, n);
    if (c > 0 && (characters.empty() || characters.back() != uint32_t(c))) characters.push_back(uint32_t(c));
  }
  TreeClose(tree);
  ASSERT_GT(characters.size(), 20000u);

  size_t glosses = 0, cut = 0;
  std::vector<std::string> faults;
  std::vector<char> text(8192);
  for (uint32_t c : characters) {
    if (ZiGetEntryText(c, text.data(), text.size()) != KV_OK) continue;
    std::string top(text.data());
    top = top.substr(0, top.find('\n'));
    for (size_t open = top.find(kOpen); open != std::string::npos; open = top.find(kOpen, open + 1)) {
      // A gloss ends at a "’" before a blank, a ";" or the line's end (not
      // at an apostrophe inside it: "k’o-ssu").
      size_t from = open + kOpen.size(), close = top.find(kClose, from);
      while (close != std::string::npos && close + kClose.size() < top.size() &&
             top[close + kClose.size()] != ' ' && top[close + kClose.size()] != ';')
        close = top.find(kClose, close + 1);
      if (close == std::string::npos) break;
      std::string gloss = top.substr(from, close - from);
      glosses++;
      cut += gloss.find(kCut) != std::string::npos;
      if (!GlossFromSource(gloss, texts)) {
        char ch[8];
        Utf8EncodeZ(c, ch);
        faults.push_back(std::string(ch) + " ‘" + gloss + "’");
      }
      open = close;
    }
  }
  EXPECT_GT(glosses, 10000u);
  EXPECT_GT(cut, 0u);
  std::string shown;
  for (size_t i = 0; i < faults.size() && i < 30; i++) shown += "\n  " + faults[i];
  EXPECT_TRUE(faults.empty()) << faults.size() << " of " << glosses << " glosses are no whole sense, no cut between senses "
                              << "and no marked cut:" << shown;
}

}  // namespace
