// SPDX-License-Identifier: GPL-3.0-or-later
// Zidian (character dictionary) entries of the data-library builder: which
// characters get an entry, their readings in order, the simple/full form
// marks, glosses, components, references and Cantonese, as the entry text
// the character-entry reader takes (dict/ch_keys.h ZiCheckEntry).
//
// Entry text (lines end in "\n"):
//
//   发 [fā](F發) ‘to send out’; ‘to issue’; 发展 ‘development’ [fà](F髮) ‘hair’ @@ [fa](F髮)
//   #c 又                      components, direct ones first (breadth-first)
//   #r KX..0165.271 HY..10394.010 XH..0292.010     source references
//   #y faat3                   kCantonese
//   Unihan: issue, dispatch, send out; hair        or "#s" (full form without one)
//   #0                         no cidian entry has the character alone
//
// Top line: the character, then either one mark for every reading -
// "(FT)" the character is only the simple form of T, "(SX)" only the full
// form of X - or none; then equivalents "(=Y)"; then the readings "[r]",
// rare ones after one "@@".  Without a whole-character mark, each reading
// lists its dictionary lines as groups: the line that keeps the character
// first (no mark), then "(FT) ..." / "(SX) ..." groups; a group right after
// "]" makes that reading one form only.  Glosses are ‘…’, "; " between
// them, a blank between groups; the most frequent word W1 reading the
// character so ends a reading that is not rare.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/ch_err.h"
#include "builder/ch_dataci.h"
#include "builder/ch_datasrc.h"

constexpr size_t DATA_ZI_GLOSS_MAX = 40;        // bytes of one reading gloss (before a cut mark)
constexpr size_t DATA_ZI_WORD_GLOSS_MAX = 19;   // bytes of W1's gloss when it has several parts
constexpr int DATA_ZI_GLOSSES = 3;              // glosses of one reading
constexpr double DATA_ZI_PINLU_SHARE = 0.10;    // a Pinlu reading counts from this share on
constexpr size_t DATA_ZI_TOP_LINE_MAX = 1500;   // bytes; the reader takes 2999
constexpr int DATA_ZI_COMPONENTS_MAX = 20;
constexpr int DATA_ZI_UNLISTED_LOGGED = 20;
// A form of a character that the words of one reading write no more often
// than this share (never) loses its mark: every form a word writes stays a
// candidate for the conversion, whose words then choose among them.
constexpr double DATA_ZI_FORM_SHARE_MIN = 0;
constexpr double DATA_ZI_FORM_WORDS_MIN = 2;    // word weight a reading needs before the share counts   // pairings OpenCC leaves out, named in the log

// ---- source tables ------------------------------------------------------------------------
// cjk-decomp: a node ("发", or a number for a shape without a code point)
// and its parts in order, each a character or a number.
typedef std::map<std::string, std::vector<std::string>> DataDecompTable;
// One "node:type(part,part,...)" line; false when the line is not one.
bool DataDecompParseLine(const std::string &line, std::string *node, std::vector<std::string> *parts);
// The whole file (JS wrapper removed when present).  `splits` (may be null)
// gets the nodes split plainly side by side or one over the other ("a",
// "d"): each of their parts is drawn whole in its share of the square,
// where other kinds may name a shape that merely looks alike (车's 七 in
// "d/o", 瓜's 厶 in "st").
void DataDecompParse(const std::string &text, DataDecompTable *table, std::set<std::string> *splits = nullptr);
// Components of a character: breadth-first below it, characters only (no
// numbered shapes), each once, without the character itself and without
// the single strokes 一丨丿丶乙亅 below the first level; at most `maximum`.
std::vector<uint32_t> DataZiComponents(const DataDecompTable &table, uint32_t character, int maximum);

// OpenCC character tables ("key<TAB>value value ..."): single-character
// keys only, values in order.
typedef std::map<uint32_t, std::vector<uint32_t>> DataOpenccTable;
void DataOpenccParse(const std::string &text, DataOpenccTable *table);
// OpenCC phrase tables: each line's key and its first value, in file order.
// With `open`, a place where a line's values write different forms (不干:
// 不幹 不乾) holds `open` in the value in place of the first value's form.
void DataOpenccParsePhrases(const std::string &text, std::vector<std::pair<std::string, std::string>> *pairs,
                            uint32_t open = 0);

struct DataZiTables {
  DataDecompTable decomp;
  DataOpenccTable ts, st, tw, hk;  // TSCharacters, STCharacters, TWVariants, HKVariants
  // (character, its form on the other side) as OpenCC's phrases write it:
  // STPhrases' (simple, full) and TSPhrases' (full, simple) at each place.
  std::set<std::pair<uint32_t, uint32_t>> phraseForms;
};
// Adds the forms the pairs of one of OpenCC's phrase tables write.
void DataZiAddPhraseForms(const std::vector<std::pair<std::string, std::string>> &phrases, DataZiTables *tables);

// ---- text rules ---------------------------------------------------------------------------------
// A dictionary sense as a reading gloss: references become their form
// (full forms with `full`), "(bound form) " goes, and a text over
// DATA_ZI_GLOSS_MAX bytes is cut between senses, after its last "; " or
// ", " that fits outside brackets, else at a blank with "…" and its open
// brackets closed after the mark: a gloss is never shortened unmarked.
// "" for a sense that glosses nothing here: a classifier list, a
// reference, a pronunciation note, a surname, or a sense behind a register
// qualifier such as "(literary)".
std::string DataZiGloss(const std::string &sense, int full);
// The same sense cleaned as a gloss and never cut ("" as above): the text
// a shortened gloss is a part of.  With `qualified` a sense behind a
// register qualifier keeps it ("(literary) I; me"): the gloss of a
// character's own form whose senses are all qualified.
std::string DataZiGlossText(const std::string &sense, int full, bool qualified = false);
// A sense as W1's gloss: leading "(...)" qualifiers go; its "; " parts while
// they fit DATA_ZI_WORD_GLOSS_MAX (the first always).  "" as above.
std::string DataZiWordGloss(const std::string &sense, int full);
// "#r" references: KX.. for each kKangXi value, HY.. for each kHanYu value,
// XH.. for the kXHC1983 place of `reading` (else its first place).
std::string DataZiReferences(const std::map<std::string, std::string> &fields, const std::string &reading);

// ---- entries --------------------------------------------------------------------------------
struct DataZiInput {
  const std::vector<CedictLine> *cedict = nullptr;   // with the project's extra lines
  const std::vector<DataCiEntry> *cidian = nullptr;  // write order, with word values
  const UnihanTable *unihan = nullptr;
  const ReadingOrder *order = nullptr;
  const DataZiTables *tables = nullptr;
  const std::set<uint32_t> *characters = nullptr;    // those that get an entry
};

struct DataZiEntry {
  uint32_t character = 0;
  std::string text;
};

struct DataZiStats {
  int entries = 0, readings = 0, rare = 0, noReadings = 0;
  int wholeMarks = 0, readingMarks = 0, equivalents = 0, words = 0;
  int unreadable = 0;     // readings that are no syllable (left out)
  int overflow = 0;       // readings beyond the reader's 20 (left out)
  int trimmed = 0;        // entries whose glosses were shortened to fit the top line
  int unconfirmed = 0;    // lines pairing forms Unihan's variants do not pair (left out of the marks)
  int unlistedCount = 0;
  int wordForms = 0;      // forms only the cidian's words give (no line pairs them): groups of their own
  int variantsOfSimple = 0;  // kept by their lines but variants of a simple form OpenCC writes (絃 弦)
  int unmarkedForms = 0;  // forms the reading's words hardly use (mark left out, glosses kept)  // lines pairing forms OpenCC's character tables do not pair (left out too)
  std::vector<std::string> unlisted;  // the first of them, simple form then full form
  int disagreements = 0;  // whole-character marks Unihan's variants do not confirm
  std::string firstDisagreement;
};

// The entries of every character in input.characters, in code point order.
KVStatus DataZidianEntries(const DataZiInput &input, std::vector<DataZiEntry> *entries, DataZiStats *stats,
                           std::string *error);

// The form a character takes standing alone, where no word around it
// settles the form (a marker is for a really split usage).  The cidian's
// words of two characters or more holding the character, names included
// (a lone 姜 is as often the surname as the ginger), weighted by their
// word values plus one, write one form in at least DATA_ZI_STANDALONE_SHARE
// of their weight, and weigh DATA_ZI_FORM_WORDS_MIN at least; the
// character's single-character entries (itself as a word) must not favour
// a reading the common form is not written in.  Characters whose words
// write them only as themselves, with no other form in OpenCC's character
// table, are left out: they have nothing to settle.  A form the words
// write less one-sidedly settles too when it holds the most of their
// weight, at least DATA_ZI_STANDALONE_AGREED_SHARE of it, and OpenCC's
// character table names it first for the character, or names no other
// form of it and the form is the character itself: two sources that
// agree on a lone 后 (後), 并 (並), 欲 (欲), 里 (裏) or 宴 (宴, not 讌).
// A form only names write (瀋 of 瀋陽) is not weighed where the words also
// write the character as it is or in a form common words write: the
// name's own word settles it.  To full
// form, a character whose forms all mean the same (each a variant of
// another, by the dictionary's lines or Unihan's semantic variants)
// settles at any share, on the form the others are variants of.
constexpr double DATA_ZI_STANDALONE_SHARE = 0.98;
constexpr double DATA_ZI_STANDALONE_AGREED_SHARE = 0.55;
// (character, form) pairs as UTF-8, in code point order; [0] simple to
// full, [1] full to simple.  shares (may be NULL) gets each pair's share.
void DataZiStandaloneForms(const DataZiInput &input, std::vector<std::pair<std::string, std::string>> out[2],
                           std::vector<double> shares[2] = nullptr);

// The form an ambiguous character takes beside a neighbour it forms no
// word with, read from the words that hold the character with a neighbour
// on that side: the cidian's words (weighted as above; OpenCC's form of a
// pairing it lists otherwise) and OpenCC's phrases that are no cidian word
// (weight 1).  Only characters those words or OpenCC's character table
// write in two forms or more.
//   - A side: the character after some hanzi ("◌X") or before one ("X◌")
//     takes the form that holds DATA_ZI_STANDALONE_SHARE of the weight of
//     at least DATA_ZI_CONTEXT_SIDE_WORDS words with a neighbour there
//     (尽 after a hanzi is 盡: 儘 begins its words).
//   - A neighbour: the character after Y ("◌YX") or before Y ("XY◌") takes
//     the form that holds the same share of the weight of at least
//     DATA_ZI_CONTEXT_PAIR_WORDS words, written only where the side does
//     not already say so.
//   - An open pair: a cidian word of two characters that a longer common
//     word built on it writes otherwise in one place, in the form that
//     character takes standing alone (白麵, 白面書生), gets that pair's
//     context with the place open and the neighbour's place naming the
//     kind the longer word runs on into ("◌白面" → "人白◌": 书生 is a
//     person; see GlossKindCharacter).  None where that rest is of no kind
//     or the longer words' rests are of two kinds.
//   A context settles only where the data is as one-sided as for a
//   character standing alone: a wrong form without a marker misleads.
// "◌" is U+25CC (FORM_CONTEXT_MARK); the value is the key with the form
// in the character's place.  Pairs (key, value) as UTF-8 in key order; [0]
// simple to full; [1] full to simple stays empty: a full form with two
// simple forms is mostly one that is also a simple form (沈, 著), and the
// neighbours of its words mislead where it stands for itself (沈 the
// surname would become 沉), so those few stay markers.
constexpr int DATA_ZI_CONTEXT_SIDE_WORDS = 20;
constexpr int DATA_ZI_CONTEXT_PAIR_WORDS = 2;
void DataZiContextForms(const DataZiInput &input, const std::vector<std::pair<std::string, std::string>> phrases[2],
                        std::vector<std::pair<std::string, std::string>> out[2]);
