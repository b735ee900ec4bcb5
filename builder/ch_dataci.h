// SPDX-License-Identifier: GPL-3.0-or-later
// Cidian pass A of the data-library builder: display pinyin, inline
// references, folding of variant-only lines, word values per entry, ranks,
// stars, homograph numbers, serial numbers and the write order.  Everything
// that later passes need for cross-references is settled here.
//
// Serial numbers: 16 upper-case hex digits = 7 bytes of
// splitmix64's mixing function (without its state increment) of
// FNV-1a-64(fields joined by U+001F), most significant byte first, then the CRC-8 of those 7 bytes (SerialCrc8), the shape of
// SerialNumberMake's serials without a prefix.  Fields: "cidian", T, S and
// the source's pinyin as written (a folded line uses its target's).  A
// collision appends a counter field and retries, in write order.  Serials
// depend only on those fields, never on frequencies.
//
// Homograph field (DataCiEntry::homograph): -1 the star, 0 none, 1... the
// number within the toned group.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/ch_err.h"
#include "builder/ch_datasrc.h"

constexpr double DATA_UNPARSED_LIMIT = 0.005;  // share of pinyin tokens that may stay unparsed
constexpr int DATA_HOMOGRAPH_STAR = -1;

// ---- text normalisation --------------------------------------------------------------
// A character that may belong to the headword run of an inline reference
// before its "[p]" or around a bare "|": '|', ASCII letters and digits, hanzi
// and other letters, the full-width comma of proverbs; not punctuation.
bool DataIsReferenceChar(uint32_t cp);
// A sense "(old |archaic |Japanese )?variant of ...".
bool DataIsVariantSense(const std::string &sense);
// CC-CEDICT pinyin ("Zhong1 guo2", "xi3 ai4", "wan2 r5", "Mao2 Ze2 dong1") to
// display pinyin ("Zhōngguó", "xǐ'ài", "wánr", "Máo Zédōng").  *tokens and
// *unparsed (may be NULL) are increased by the syllable-like tokens seen and
// those that did not parse (kept as written).
std::string DataPinyinDisplay(const std::string &pinyin, int *tokens, int *unparsed);
// Inline references "T|S[p]" and "S[p]" become "S(T) P" and "S P" (P the
// display pinyin), a bare "T|S" becomes "S(T)"; "@" becomes "＠" (U+FF20),
// which the entry grammar leaves alone, and "(" before "S", "F" or "=" and a
// hanzi becomes "（", so that no gloss reads as a form mark.
std::string DataCleanText(const std::string &text, int *tokens, int *unparsed);
// A reference "T|S[p]" or "S[p]" at the start of `text`: its parts (full is
// S when only one form is given); 0 when text does not start with one.
int DataParseReference(const std::string &text, std::string *full, std::string *simple, std::string *pinyin);
// Serial of the given identifying fields (see above), with `counter` > 0
// appended as a further field.
std::string DataSerial(const std::vector<std::string> &fields, int counter);

// ---- entries -----------------------------------------------------------------------------
struct DataCiEntry {
  std::string simple;                 // S, "," for U+FF0C
  std::vector<std::string> fulls;     // T first, then the full forms of folded lines
  std::string fullSource, simpleSource;  // headwords as written (serial fields)
  std::string pinyinSource;           // as written in the source
  std::string pinyin;                 // display pinyin
  std::vector<std::string> senses;    // cleaned senses, source order
  std::string serial;
  int value = -1;                     // word value v, -1 none
  int homograph = 0;                  // see DATA_HOMOGRAPH_STAR
  int capital = 0;                    // display pinyin starts with a capital
  int line = 0, extra = 0;            // where it came from
  std::string abc;                    // ABC key text with the final homograph
  // How the entry's full form stands with what writers use (pass A ranks by
  // it the entries of one headword that tie on their value):
  int variantNote = 0;  // 1: every sense is a "variant of" note
  // The simple form is OpenCC's phrase's, not the source line's (回覆 回复):
  // the word says nothing of how simple texts write its characters.
  bool simpleFromOpencc = false;
  int formScore = -1;   // agreement with the form tables, -1 none asked
  // Its senses that say what it means (notes of a classifier, a variant, a
  // pronunciation or a word it is used in left out): of two readings of one
  // headword that tie on their value, the one with more goes first.
  int meanings = 0;
};

// The form tables pass A weighs the full forms of one headword by: OpenCC's
// character tables (a simple form's full forms, the commonest first, and a
// full form's simple forms) and its simple-to-full phrases.
struct DataCiFormEvidence {
  std::map<uint32_t, std::vector<uint32_t>> st, ts;
  std::map<std::string, std::string> phrases;
  std::map<std::string, std::string> simplePhrases;  // OpenCC's phrases full to simple
};
// How far full form `full` of simple form `simple` agrees with the tables:
// per character 2 when it is the form the tables name first (the phrase's
// when the whole word is a phrase), 1 when it is a variant the tables
// write that way, 0 else; the phrase, when there is one and it matches,
// adds as much again as the word has characters.  -1 when the lengths
// differ.  *why (may be NULL) gets the evidence as text.
int DataFullFormScore(const DataCiFormEvidence &evidence, const std::string &simple, const std::string &full,
                      std::string *why);

struct DataCiStats {
  int lines = 0, folded = 0, entries = 0;
  int tokens = 0, unparsed = 0;
  int serialRetries = 0;
  int starred = 0, numbered = 0, withValue = 0;
  int plainForms = 0;  // words given OpenCC's plain form before their own outlying one
  int containedForms = 0;  // words given the forms of the words they hold (反斜槓 after 斜槓)
  int openccSimpleForms = 0;  // words alike in both forms given OpenCC's simple form (回覆 回复)
  int variantFormsAhead = 0;  // variants folded ahead of their target's form (甲冑 of 甲胄)
  int alsoWrittenForms = 0;   // words given the form of a line naming them its other spelling (凭借 憑藉)
  int placeholders = 0;    // source readings "xx" read from the entry's own note or Unihan
  int unread = 0;          // lines left out: their "xx" reading known nowhere
};

// Pass A over the parsed source lines (CC-CEDICT then the extra file).
// Entries come back in write order.  KV_ERROR (reason in *error) when more
// than DATA_UNPARSED_LIMIT of the pinyin tokens did not parse, or a headword
// has no ABC key text.
KVStatus DataCidianPassA(const std::vector<CedictLine> &lines, const JiebaTable &jieba, const UnihanTable &unihan,
                         const ReadingOrder &order, std::vector<DataCiEntry> *entries, DataCiStats *stats,
                         std::string *error, const DataCiFormEvidence *forms = nullptr);
// Every simple headword whose entries (names left out) write several full
// forms, one line each: the headword, the full form its first entry writes
// (the one conversions write and the most common meaning mark goes with),
// that entry's pinyin, then every full form with its evidence.  Code point
// order, a leading "#" line.  The builder writes it beside the stage
// output; a reviewed copy is kept as data/dict/full-form-choices.tsv.
std::string DataFullFormChoicesText(const std::vector<DataCiEntry> &entries, const DataCiFormEvidence &evidence);
// One TSV line per entry (the stage cache and the fixture's golden file):
// serial, S, fulls joined by "/", source pinyin, display pinyin, homograph,
// v (empty when none), ABC text, first sense.
std::string DataCidianTsv(const std::vector<DataCiEntry> &entries);

// Reading frequencies of characters, the table "readfreq.kivaro" of the
// dictionary folder (dict/ch_readfreq.h reads it): one line per character,
//   大<TAB>p<TAB>dà 11596<TAB>dài 177
// its readings (toned, lower case) with their counts, commonest first.  "p":
// Unihan's kHanyuPinlu counts; "w" (a character without them): the word
// values of the cidian's words that hold it, summed by the reading the word
// gives it (words whose source pinyin has one syllable per character, in
// every form they are written in); written when they sum to
// DATA_READING_WORDS_MIN at least.  Code point order; a leading "#" line.
// Before a character's line may stand more:
//   长<TAB>a<TAB>cháng 23125<TAB>zhǎng 15210
// the readings it takes standing alone as a word (given the segmenter's
// list, `jieba`, which may be NULL: see AloneLines), commonest first, and
//   尽<TAB>f<TAB>jìn 5120
// the readings it has after another character in the cidian's words (by
// the segmenter's counts of the words), and
//   曲<TAB>m<TAB>qǔ 1
// the readings in which some entry names it as a classifier ("CL:曲[qu3]"),
// and
//   舍<TAB>n<TAB>shè 11
// the reading it has in every word of two characters whose first is a noun,
// where its other reading ends verbs (see NounEndLines).
constexpr int DATA_READING_WORDS_MIN = 10;
constexpr int DATA_NOUN_END_WORDS_MIN = 5;
std::string DataReadingFrequencyText(const std::vector<DataCiEntry> &entries, const UnihanTable &unihan,
                                     const JiebaTable *jieba = nullptr);
