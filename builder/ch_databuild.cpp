// SPDX-License-Identifier: GPL-3.0-or-later
#include "builder/ch_databuild.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <cstdarg>
#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/uvernum.h>
#include <elf.h>
#include <unistd.h>

#include "builder/ch_databible.h"
#include "builder/ch_databihua.h"
#include "builder/ch_datapoly.h"
#include "builder/ch_datatext.h"
#include "core/ch_icu.h"
#include "core/ch_str.h"
#include "core/ch_time.h"
#include "core/ch_utf8.h"
#include "dict/ch_bihua.h"
#include "dict/ch_dict.h"
#include "dict/ch_dictfile.h"
#include "dict/ch_keys.h"
#include "dict/ch_polymodel.h"
#include "documents/ch_formphrase.h"
#include "lookup/ch_unihan.h"
#include "storage/ch_tree.h"
#include "storage/db_header.h"
#include "storage/db_rec.h"
#include "strokes/ch_bincdl.h"
#include "strokes/ch_stype.h"
#include "strokes/ch_zz.h"
#include "textmodel/ch_w.h"
#include "textmodel/ch_xmlout.h"

namespace {

// Builds the dictionary library from pinned source files and the project's own tables, in eight
// numbered stages and a verification. DataBuildRun works in a folder beside the library and swaps
// it in once it is complete. The stages run in order and share one DataBuild, which carries the
// parsed tables, character ranks and cidian forward; some also read files of earlier ones: stage 5
// opens stage 2's zifreq, stage 7 the entry texts of stages 4 and 6, stage 8 stage 7's stroke
// index. The stamp is written after the last stage and lets a later run tell that nothing changed.
constexpr const char *kUnihanFiles[][2] = {
    {"unihan/Unihan_Readings.txt", "kMandarin kHanyuPinyin kDefinition kHanyuPinlu kXHC1983 kCantonese"},
    {"unihan/Unihan_Variants.txt", "kSimplifiedVariant kTraditionalVariant kZVariant kSemanticVariant kSpecializedSemanticVariant"},
    {"unihan/Unihan_DictionaryIndices.txt", "kKangXi kHanYu"},
    {"unihan/Unihan_DictionaryLikeData.txt", "kGradeLevel"},
};
constexpr const char *kCedictFile = "cedict/cedict_ts.u8.js";
constexpr const char *kJiebaFile = "jieba/dict.txt";
// jieba's tables of character positions in words (its finalseg module).
constexpr const char *kJiebaModelFiles[] = {"jieba/prob_start.py", "jieba/prob_trans.py", "jieba/prob_emit.py"};
constexpr const char *kSegmentModelName = "K4DB/segmodel.kivaro";
constexpr const char *kReadingOrderFile = "reading-order.txt";
constexpr const char *kExtraFile = "cidian-extra.u8";
constexpr const char *kBopomofoExtraFile = "bopomofo-extra.txt";
constexpr const char *kRimeStrokesFile = "rime/stroke.dict.yaml";
constexpr const char *kRadicalStrokesFile = "unihan/Unihan_IRGSources.txt";
constexpr const char *kRadicalCountsFile = "unihan/Unihan_RadicalStrokeCounts.txt";
constexpr const char *kConvertFile = "convert.kivaro";
constexpr const char *kBihuaName = "bihua.kivarotree";
constexpr const char *kAbbrevCeFile = "abbrev-ce.txt";
constexpr const char *kAbbrevEcFile = "abbrev-ec.txt";
// This byte leads each key of its tree, ahead of the abbreviation itself. Being nonzero also
// matters: WriteDictionary takes a type of 0 to mean ordinary entries.
constexpr uint8_t kAbbrevCeKey = 8;  // key type bytes of the abbreviation trees
constexpr uint8_t kAbbrevEcKey = 7;
constexpr const char *kRadicalsFile = "unicode/CJKRadicals.txt";
constexpr const char *kBopomofoFile = "bopomofo/pinyin_01.json";
constexpr const char *kZifreqName = "K4DB/zifreq.kivarobin";
constexpr const char *kReadFreqName = "K4DB/readfreq.kivaro";
// The released polyphone model (g2pM), in the project's tree.
constexpr const char *kPolyModelFolder = "g2pm";
constexpr const char *kDecompFile = "decomp/cjk-decomp.txt.js";
constexpr const char *kHanziWriterFile = "strokes/hanzi-writer-data.tsv";
constexpr const char *kOpenccFiles[] = {"opencc/TSCharacters.txt", "opencc/STCharacters.txt",
                                        "opencc/TWVariants.txt", "opencc/HKVariants.txt"};
// OpenCC's phrase tables: simple to full, full to simple.
constexpr const char *kOpenccPhraseFiles[] = {"opencc/STPhrases.txt", "opencc/TSPhrases.txt"};
constexpr const char *kMostUsedName = "Text/mostused.kivaro";
constexpr const char *kBibleFile = "bible/kjv.txt";
constexpr const char *kBibleFolder = "Text2/Bible/";
constexpr const char *kGradedListsName = "Grades/Graded Word Lists.kivaro";
constexpr const char *kGradedListsLicence = "Grades/Graded Word Lists.LICENSE";
// Licences named "project:NAME" are the project's texts in <project>/licences/.
constexpr const char *kProjectLicencePrefix = "project:";
// The licence of the CNS 11643 readings and of the package that carries them.
constexpr const char *kCnsLicence = "cns-11643.txt";

void Progress(const DataBuildOptions *o, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Does nothing without a progress stream. Each message gets its newline here and is flushed at
// once, so a long stage shows where it stands even when the stream is a pipe or a file.
void Progress(const DataBuildOptions *o, const char *format, ...) {
  if (!o->progress) return;
  va_list args;
  va_start(args, format);
  vfprintf(o->progress, format, args);
  va_end(args);
  fputc('\n', o->progress);
  fflush(o->progress);
}

// Creates each prefix of the path in turn: "a/b/c" tries "a", "a/b" and "a/b/c". A folder that
// exists already is no error. The leading slash of an absolute path leaves an empty prefix, which
// is skipped.
KVStatus MakeFolders(const std::string &path, std::string *error) {
  std::string partial;
  for (size_t i = 0; i <= path.size(); i++) {
    if (i == path.size() || path[i] == '/') {
      if (!partial.empty() && mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) {
        *error = "cannot create the folder " + partial;
        return KV_ERR_WRITE;
      }
    }
    if (i < path.size()) partial += path[i];
  }
  return KV_OK;
}

// Writes one file under the folder, making the subfolders its name asks for ("K4DB/..." needs
// K4DB). The file is entered in build->files after a successful write, so the summary's list and
// byte total cover the work folder's reports as well as the library.
KVStatus WriteOutput(DataBuild *build, const std::string &folder, const std::string &name, const std::string &bytes,
                     std::string *error) {
  std::string path = folder + "/" + name;
  // The path was joined with a slash just above, so rfind finds one and the folder part is well
  // defined.
  size_t slash = path.rfind('/');
  KVStatus s = MakeFolders(path.substr(0, slash), error);
  if (s != KV_OK) return s;
  s = DataWriteFileAtomic(path, bytes, error);
  if (s == KV_OK) build->files.push_back({name, long(bytes.size())});
  return s;
}

// Copies a licence text of the source cache beside a derived file
// ("K4DB/cidian.LICENSE").  Licences are not pinned: a missing one fails.
KVStatus CopyLicences(DataBuild *build, const DataBuildOptions *o, const std::string &name,
                      std::initializer_list<const char *> licences, std::string *error) {
  std::string text;
  for (const char *licence : licences) {
    // A licence the source does not carry is kept by the project (data/dict/licences).
    bool project = strncmp(licence, kProjectLicencePrefix, strlen(kProjectLicencePrefix)) == 0;
    std::string path = project ? o->project + "/licences/" + (licence + strlen(kProjectLicencePrefix))
                               : o->sources + "/licences/" + licence;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) {
      *error = "missing licence text " + path;
      return KV_ERR_FNF;
    }
    // The rule goes between two texts, not before the first, so a file with a single licence holds
    // its text unchanged.
    if (!text.empty()) text += "\n----------------------------------------------------------------------\n\n";
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    fclose(f);
  }
  return WriteOutput(build, o->library, name, text, error);
}

// Reads a whole file of the source folder into *bytes. The string is emptied first, so callers may
// use one buffer for several files in turn; when the file cannot be opened, *bytes keeps what it
// held.
KVStatus ReadSource(const DataBuildOptions *o, const char *name, std::string *bytes, std::string *error) {
  std::string path = o->sources + "/" + name;
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) {
    *error = "cannot read " + path;
    return KV_ERR_OPEN;
  }
  char buffer[65536];
  size_t n;
  bytes->clear();
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) bytes->append(buffer, n);
  fclose(f);
  return KV_OK;
}

// Reuses ReadSource by handing it a copy of the options whose source folder is the project's; the
// caller's options stay as they are. WriteAbbreviations does the same to read from the work
// folder.
KVStatus ReadProjectFile(const DataBuildOptions *o, const char *name, std::string *bytes, std::string *error) {
  DataBuildOptions project = *o;
  project.sources = o->project;
  return ReadSource(&project, name, bytes, error);
}

// Pads to at least four digits and lets longer values grow: 0x4E00 gives "U+4E00", 0xB7 gives
// "U+00B7" and 0x20000 gives "U+20000".
std::string Hex(uint32_t cp) {
  char buffer[16];
  snprintf(buffer, sizeof buffer, "U+%04" PRIX32, cp);
  return buffer;
}

}  // namespace

// ---- stage 1 ----------------------------------------------------------------------------

KVStatus DataBuildStageSources(const DataBuildOptions *o, DataBuild *b, std::string *error) {
  // The manifest comes first because the check below compares the source folder with it; nothing
  // is parsed until that check has passed. It stays in the DataBuild for the report at the end of
  // the stage.
  KVStatus s = DataManifestRead(o->manifest.c_str(), &b->manifest, error);
  if (s != KV_OK) return s;
  Progress(o, "stage 1: checking %zu pinned files", b->manifest.files.size());
  s = DataManifestVerify(b->manifest, o->sources.c_str(), error);
  if (s != KV_OK) return s;

  // Emptied because the reader adds to the table: the project's extra lines are read into it after
  // the source's, and a DataBuild used before would otherwise keep its old lines.
  b->cedict.clear();
  // The source's date is taken from this file alone, not from the project's extra lines. It
  // becomes the time stamp of the dictionaries' headers and records in WriteDictionary.
  s = DataCedictRead((o->sources + "/" + kCedictFile).c_str(), 0, &b->cedict, error, &b->sourceDate);
  if (s != KV_OK) return s;
  // Kept before the extra lines are added: the difference from the final size is the number of
  // extra lines, both in the progress line and in the stage's report.
  size_t fromSource = b->cedict.size();
  s = DataCedictRead((o->project + "/" + kExtraFile).c_str(), 1, &b->cedict, error);
  if (s != KV_OK) return s;
  Progress(o, "stage 1: %zu dictionary lines (+%zu extra)", fromSource, b->cedict.size() - fromSource);

  b->jieba = JiebaTable();
  s = DataJiebaRead((o->sources + "/" + kJiebaFile).c_str(), &b->jieba, error);
  if (s != KV_OK) return s;
  Progress(o, "stage 1: %zu jieba words, %.0f characters of corpus", b->jieba.words.size(), b->jieba.characters);

  b->unihan.clear();
  for (const auto &file : kUnihanFiles) {
    // file[0] is the path and file[1] the blank-separated fields wanted from it. The files all add
    // to one table, so a character ends up with its readings, variants, indices and grade level
    // together. A field that a later stage looks up in this table must be named in kUnihanFiles.
    s = DataUnihanRead((o->sources + "/" + file[0]).c_str(), DataSplitBlanks(file[1]), &b->unihan, error);
    if (s != KV_OK) return s;
  }
  Progress(o, "stage 1: %zu Unihan characters", b->unihan.size());

  b->order = ReadingOrder();
  s = DataReadingOrderRead((o->project + "/" + kReadingOrderFile).c_str(), &b->order, error);
  if (s != KV_OK) return s;

  // Characters that get a zidian entry: a reading or definition in Unihan,
  // or a single-character dictionary line.
  b->zidianChars.clear();
  // Uses the fields read just above, so it has to follow the Unihan loop; the second loop needs
  // the dictionary lines, the project's extra ones included.
  for (const auto &[cp, fields] : b->unihan)
    if (fields.count("kMandarin") || fields.count("kHanyuPinyin") || fields.count("kDefinition"))
      b->zidianChars.insert(cp);
  for (const CedictLine &l : b->cedict)
    for (const std::string *form : {&l.full, &l.simple}) {
      // A line counts when its form is exactly one code point outside ASCII: a headword such as
      // "A" gets no zidian entry. Both the full and the simple form are tried, so one line can add
      // two characters.
      std::vector<uint32_t> cps = DataCodePoints(*form);
      if (cps.size() == 1 && cps[0] >= 0x80) b->zidianChars.insert(cps[0]);
    }

  // A report for the work folder: the pinned hashes and the table sizes, which makes two builds
  // easy to compare when their results differ.
  std::string tsv = "# file\tsha256\n";
  for (const DataManifestFile &f : b->manifest.files) tsv += f.path + "\t" + f.sha256 + "\n";
  tsv += "# dictionary lines\t" + std::to_string(fromSource) + "\n";
  tsv += "# extra lines\t" + std::to_string(b->cedict.size() - fromSource) + "\n";
  tsv += "# jieba words\t" + std::to_string(b->jieba.words.size()) + "\n";
  tsv += "# Unihan characters\t" + std::to_string(b->unihan.size()) + "\n";
  tsv += "# zidian characters\t" + std::to_string(b->zidianChars.size()) + "\n";
  return WriteOutput(b, o->work, "stage1-sources.tsv", tsv, error);
}

// ---- stage 2 -------------------------------------------------------------------------------

KVStatus DataBuildStageFrequency(const DataBuildOptions *o, DataBuild *b, std::string *error) {
  std::string words = "# word\tcount\ttag\tv\n";
  for (const auto &[word, w] : b->jieba.words) {
    // The value is worked out for words with a positive count; a word counted 0 times keeps its
    // row with an empty last column.
    std::string v = w.count > 0 ? std::to_string(DataWordValue(double(w.count), b->jieba.characters)) : "";
    words += word + "\t" + std::to_string(w.count) + "\t" + w.tag + "\t" + v + "\n";
  }
  KVStatus s = WriteOutput(b, o->work, "stage2-words.tsv", words, error);
  if (s != KV_OK) return s;

  // Depends on the jieba and Unihan tables of stage 1. The ranks stay in the DataBuild: this stage
  // writes them out, and stage 7 uses them for the graded lists and the new-characters text.
  DataRankCharacters(b->jieba, b->unihan, &b->ranks);
  Progress(o, "stage 2: %zu characters ranked", b->ranks.order.size());
  std::string chars = "# rank\tcharacter\tcode point\tscore per million\n";
  for (size_t i = 0; i < b->ranks.order.size(); i++) {
    uint32_t cp = b->ranks.order[i];
    char score[32];
    // at() throws when a character has no score, so the ranking has to give a score to each
    // character it puts in the order.
    snprintf(score, sizeof score, "%.3f", b->ranks.score.at(cp));
    chars += std::to_string(i + 1) + "\t" + DataUtf8(cp) + "\t" + Hex(cp) + "\t" + score + "\n";
  }
  s = WriteOutput(b, o->work, "stage2-chars.tsv", chars, error);
  if (s != KV_OK) return s;

  // Has to be written before stage 5, which opens this file in the library and hands it to the
  // check of each zidian entry. Besides the ranks it takes the character set chosen in stage 1.
  s = WriteOutput(b, o->library, kZifreqName, DataZifreqImage(b->ranks, b->zidianChars), error);
  if (s != KV_OK) return s;
  std::string mostUsed;
  s = DataMostUsedText(b->ranks, !o->partial, &mostUsed, error);
  if (s != KV_OK) return s;
  s = WriteOutput(b, o->library, kMostUsedName, mostUsed, error);
  if (s != KV_OK) return s;
  for (const char *licence : {"K4DB/zifreq.LICENSE", "Text/mostused.LICENSE"}) {
    s = CopyLicences(b, o, licence, {"jieba.txt", "unicode.txt"}, error);
    if (s != KV_OK) return s;
  }

  // The segmenter's model of unknown words.
  std::string tables[3];
  // The tables are handed on by position (start, transitions, emissions), so the order of
  // kJiebaModelFiles has to stay in step with the arguments of DataSegmentModelRead.
  for (int k = 0; k < 3; k++) {
    s = ReadSource(o, kJiebaModelFiles[k], &tables[k], error);
    if (s != KV_OK) return s;
  }
  DataSegmentModel model;
  s = DataSegmentModelRead(tables[0], tables[1], tables[2], &model, error);
  if (s != KV_OK) return s;
  Progress(o, "stage 2: %zu characters in the model of unknown words", model.emit.size());
  s = WriteOutput(b, o->library, kSegmentModelName, DataSegmentModelText(model), error);
  if (s != KV_OK) return s;
  return CopyLicences(b, o, "K4DB/segmodel.LICENSE", {"jieba.txt"}, error);
}

// ---- stage 3 -------------------------------------------------------------------------------

KVStatus DataBuildStageCidianA(const DataBuildOptions *o, DataBuild *b, std::string *error) {
  // OpenCC's tables weigh the full forms of one word against each other.
  DataCiFormEvidence forms;
  // One buffer serves the four OpenCC files: each is parsed into its own table before the next is
  // read over it.
  std::string bytes;
  KVStatus s = ReadSource(o, "opencc/STCharacters.txt", &bytes, error);
  if (s != KV_OK) return s;
  DataOpenccParse(bytes, &forms.st);
  s = ReadSource(o, "opencc/TSCharacters.txt", &bytes, error);
  if (s != KV_OK) return s;
  DataOpenccParse(bytes, &forms.ts);
  s = ReadSource(o, kOpenccPhraseFiles[0], &bytes, error);
  if (s != KV_OK) return s;
  std::vector<std::pair<std::string, std::string>> phrases;
  DataOpenccParsePhrases(bytes, &phrases);
  for (const auto &[key, value] : phrases) forms.phrases.emplace(key, value);
  s = ReadSource(o, kOpenccPhraseFiles[1], &bytes, error);
  if (s != KV_OK) return s;
  // The vector is used again for the other direction; emptied so that no simple-to-full pair can
  // end up in simplePhrases.
  phrases.clear();
  DataOpenccParsePhrases(bytes, &phrases);
  for (const auto &[key, value] : phrases) forms.simplePhrases.emplace(key, value);
  // Produces b->cidian, on which much of the rest depends: stage 4 writes its entries, stage 5
  // draws on it for the characters, and stage 6 turns it round into English headwords. The OpenCC
  // evidence is passed last and has to be complete by now.
  s = DataCidianPassA(b->cedict, b->jieba, b->unihan, b->order, &b->cidian, &b->ciStats, error, &forms);
  if (s != KV_OK) return s;
  // The full form chosen for each word written in several, with its
  // evidence (a reviewed copy: data/dict/full-form-choices.tsv).
  s = WriteOutput(b, o->work, "stage3-fullforms.tsv", DataFullFormChoicesText(b->cidian, forms), error);
  if (s != KV_OK) return s;
  const DataCiStats &st = b->ciStats;
  Progress(o, "stage 3: %d lines, %d folded (%d ahead of their target's form), %d entries (%d with a value, "
           "%d starred, %d numbered)", st.lines, st.folded, st.variantFormsAhead, st.entries, st.withValue,
           st.starred, st.numbered);
  Progress(o, "stage 3: %d of %d pinyin syllables kept as written, %d serial retries", st.unparsed, st.tokens,
           st.serialRetries);
  Progress(o, "stage 3: %d words written as the line naming them its other spelling", st.alsoWrittenForms);
  s = WriteOutput(b, o->work, "stage3-cidian.tsv", DataCidianTsv(b->cidian), error);
  if (s != KV_OK) return s;
  // Reading frequencies, read by the pinyin copy to take a character's
  // overwhelming reading without asking.
  s = WriteOutput(b, o->library, kReadFreqName, DataReadingFrequencyText(b->cidian, b->unihan, &b->jieba), error);
  if (s != KV_OK) return s;
  s = CopyLicences(b, o, "K4DB/readfreq.LICENSE", {"unicode.txt", "cc-cedict.txt", "jieba.txt"}, error);
  if (s != KV_OK) return s;
  // The polyphone model, by which the pinyin copy reads a character of
  // several readings as its sentence asks, with its licence.
  std::string model;
  // The model comes from the project's folder, not from the source cache, so stage 1's check of
  // the pinned files does not cover it; DataBuildStamp takes its files into the project checksum
  // instead.
  s = DataPolyModelBytes(o->project + "/" + kPolyModelFolder, &model, error);
  if (s != KV_OK) return s;
  s = WriteOutput(b, o->library, std::string("K4DB/") + POLY_MODEL_FILE, model, error);
  if (s != KV_OK) return s;
  // The model has been written by now, so its string is free to take the licence text.
  s = ReadProjectFile(o, (std::string(kPolyModelFolder) + "/LICENSE").c_str(), &model, error);
  if (s != KV_OK) return s;
  return WriteOutput(b, o->library, "K4DB/polymodel.LICENSE", model, error);
}

// ---- stage 4 -------------------------------------------------------------------------------

namespace {

// A fixed date instead of the clock's, so that two builds of undated sources give the same bytes.
// It has to be in the form TimePackZulu accepts, or WriteDictionary refuses the build.
constexpr const char *kDefaultSourceDate = "2000-01-01T00:00:00Z";  // sources without a date

// Every stored text is NFC, whatever the source wrote; *changed counts the
// texts that were not.
KVStatus Nfc(std::string *text, int *changed, std::string *error) {
  // The text goes in as a C string, so an entry must not hold a NUL byte. The buffer is freed on
  // success and failure alike, and the steps after a failed one are skipped.
  StrBuf buf;
  StrBufInit(&buf);
  KVStatus s = StrBufSet(&buf, text->c_str());
  if (s == KV_OK) s = IcuNormalizeBuf(&buf, ICU_NORMALIZE_NFC);
  // The text is replaced and counted when normalising changed it. On failure it is left as it was,
  // and the message below quotes it.
  if (s == KV_OK && *text != buf.data) {
    *text = buf.data;
    ++*changed;
  }
  StrBufFree(&buf);
  if (s != KV_OK) *error = "cannot normalise the entry text\n" + *text;
  return s;
}

// Appends the entry text, made NFC, to the texts and to the stage cache
// `all`; an entry that codes to DATA_ENTRY_CODED_MAX bytes or more (named by
// `what`) fails the build.
KVStatus AddEntryText(std::string text, const std::string &what, std::vector<std::string> *texts, std::string *all,
                      int *normalised, std::string *error) {
  KVStatus s = Nfc(&text, normalised, error);
  if (s != KV_OK) return s;
  // Measured after normalising, since that can change the length, and on the coded record rather
  // than the plain text, because the limit applies to the coded size.
  long coded = DbRecCodedSizeBytes(text.data(), text.size());
  if (coded >= DATA_ENTRY_CODED_MAX) {
    *error = what + " codes to " + std::to_string(coded) + " bytes";
    return KV_ERROR;
  }
  *all += text + "\n";
  // Moved away last: the stage cache on the line above still has to read the text.
  texts->push_back(std::move(text));
  return KV_OK;
}

// Saves one entry text with its keys (cidian or yinghan).
// A zidian entry is checked by the entry reader's own check (ZiCheckEntry),
// which also gathers its keys; `frequency` is the library's zifreq file.
KVStatus SaveEntry(int kind, const std::string &text, const uint8_t stamp[5], TreeHandle *tree, TreeRun *run,
                   FILE *data, DictKeyList *more, long *keys, std::string *error, FILE *frequency) {
  // The document made here belongs to this function, which frees it on each way out; the save
  // request merely points to it, so it has to live until the entry is saved.
  Wenjian *w = WjNew();
  if (!w || WjAppendStr(w, text.c_str()) != KV_OK) {
    if (w) WjFree(w);
    *error = "out of memory";
    return KV_ERR_MEM_FULL;
  }
  DictSaveRequest request;
  DictSaveRequestInit(&request, w, tree, data, kind);
  // Bit 0x01 stays clear: the look-up reads it as "new or changed".
  request.flags[0] = DB_REC_MARK | DB_REC_STAMP;
  // The five stamp bytes follow the flag byte. They come from the source date, the same for all
  // entries of a build, so saving does not bring the time of the run into the file.
  memcpy(request.flags + 1, stamp, 5);
  // The pair carries an entry's keys and its position in the data file, with further keys in the
  // list `more`. The count at the end therefore adds two to the list's for a cidian or yinghan
  // entry, and the list alone for a zidian entry: an English entry with 3 further keys counts as
  // 5.
  DictKeyPair pair;
  DictKeyPairInit(&pair);
  KVStatus s;
  long position = -1;
  if (kind == CZY_CIDIAN) {
    CiKeyRecord record;
    CiKeyRecordInit(&record);
    // Keys are gathered before the entry is saved, so an entry whose keys are refused is not
    // written to the data file. The index keys need the position and are made after it.
    s = CiGatherKeys(&request, w, &record);
    position = s == KV_OK ? DictSaveEntry(&request) : -1;
    if (s == KV_OK && position > 0) s = CiIndexKeys(&record, position, &pair, more);
  } else if (kind == CZY_ZIDIAN) {
    ZiKeyRecord record;
    ZiKeyRecordInit(&record);
    // Reads the zifreq file during the check, so a zidian entry needs `frequency` open;
    // WriteDictionary passes a null pointer for the other kinds, which do not come through here.
    s = ZiCheckEntry(w, frequency, &record);
    if (s != KV_OK) {
      const char *why = DictEntryErrorText();
      std::string first = text.substr(0, text.find('\n'));
      // Names the character for the message: the first code point of the first line, up to its
      // first blank. An entry that starts with a blank or is empty shows "?" instead.
      std::vector<uint32_t> cps = DataCodePoints(first.substr(0, first.find(' ')));
      *error = "the zidian entry of " + (cps.empty() ? std::string("?") : DataUtf8(cps[0]) + " (" + Hex(cps[0]) + ")") +
               " fails the entry check: " + (why ? why : "") + "\n" + text;
      WjFree(w);
      return s;
    }
    position = DictSaveEntry(&request);
    if (position > 0) s = ZiIndexKeys(&record, position, &pair, more);
  } else {
    // One list serves all entries of a dictionary; emptied here so that the keys of the entry
    // before are not indexed again for this one.
    more->count = 0;
    pair.more = more;
    s = EngGatherKeys(&request, w, &pair);
    position = s == KV_OK ? DictSaveEntry(&request) : -1;
    // The keys were gathered before the position was known, so it is filled in now. It has to be
    // set before DictGatherIndexKeys puts the keys into the run, or they would not lead to this
    // entry.
    pair.item = position;
  }
  // The keys go into the run, loaded into the tree once every entry is saved.
  if (s == KV_OK && position > 0) s = DictGatherIndexKeys(&pair, run);
  WjFree(w);
  // A save can fail without a status of its own: the position is then 0 or less while s is still
  // KV_OK. Such a case is reported as a write error.
  if (s != KV_OK || position <= 0) {
    const char *why = DictEntryErrorText();
    *error = std::string("cannot save the entry ") + (why && *why ? std::string("(") + why + ") " : "") + "\n" + text;
    return s != KV_OK ? s : KV_ERR_WRITE;
  }
  *keys += (kind == CZY_ZIDIAN ? 0 : 2) + more->count;
  return KV_OK;
}

// Saves one abbreviation record and gathers its one key: the type byte, then
// the abbreviation.  Keys are unique: a second record for one abbreviation is
// refused when the run is loaded.
KVStatus SaveAbbreviation(uint8_t type, const std::string &abbreviation, const std::string &text,
                          const uint8_t stamp[5], TreeHandle *tree, TreeRun *run, FILE *data, long *keys,
                          std::string *error) {
  // Unlike SaveEntry this gathers no keys from the text: the caller gives the one key, so the
  // record's text is stored as it stands.
  Wenjian *w = WjNew();
  if (!w || WjAppendStr(w, text.c_str()) != KV_OK) {
    if (w) WjFree(w);
    *error = "out of memory";
    return KV_ERR_MEM_FULL;
  }
  DictSaveRequest request;
  DictSaveRequestInit(&request, w, tree, data, CZY_CIDIAN);
  request.flags[0] = DB_REC_MARK | DB_REC_STAMP;
  memcpy(request.flags + 1, stamp, 5);
  long position = DictSaveEntry(&request);
  // Freed before the result is looked at, so that the failing way out needs no clean-up of its
  // own.
  WjFree(w);
  // The key is the type byte with the abbreviation's bytes after it: type 8 and "adj" make four
  // bytes, 8 and then the three letters. No terminator is added, and the length is passed along.
  std::string key(1, char(type));
  key += abbreviation;
  if (position <= 0) {
    *error = "cannot save the abbreviation record\n" + text;
    return KV_ERR_WRITE;
  }
  run->Add(key.data(), int(key.size()), uint32_t(position));
  ++*keys;
  return KV_OK;
}

// Writes a whole dictionary of the kind from its entry texts, under
// temporary names renamed at the end, so that a failed build leaves the
// previous dictionary whole.  With abbreviation keys (abbrevType != 0) the
// texts are abbreviation records and `name` gives the files' base name.
KVStatus WriteDictionary(const DataBuildOptions *o, DataBuild *b, int kind, const std::vector<std::string> &texts,
                         const char *label, long *keys, std::string *error, uint8_t abbrevType = 0,
                         const std::vector<std::string> *abbreviations = nullptr, const char *name = nullptr,
                         FILE *frequency = nullptr) {
  std::string date = b->sourceDate.empty() ? kDefaultSourceDate : b->sourceDate;
  uint8_t stamp[5];
  // Packed once for all records, and checked before any file is made, so a bad date leaves nothing
  // behind.
  if (TimePackZulu(date.c_str(), stamp) != KV_OK) {
    *error = "the source date " + date + " is not a UTC time";
    return KV_ERROR;
  }
  DbHeader header;
  DbHeaderNew(&header);
  snprintf(header.timestamp, sizeof header.timestamp, "%s", date.c_str());
  // The build's identity goes into the header, from which the tree's header key is made as well:
  // data file and tree written together carry the same mark. An identity of 0 means none was
  // given, and 1 stands in.
  header.counter = b->identity ? b->identity : 1;

  std::string k4db = o->library + "/K4DB";
  KVStatus s = MakeFolders(k4db, error);
  if (s != KV_OK) return s;
  // Without a name the files get the standard names of the kind; "ab_ce" gives ab_ce.kivarodb and
  // ab_ce.kivarotree. Both are built under the same names with ".building" added, in the same
  // folder, so that the renames at the end stay within one file system.
  std::string dataPath = k4db + "/" + (name ? std::string(name) + ".kivarodb" : CZYStandardDatabaseName(kind));
  std::string treePath = k4db + "/" + (name ? std::string(name) + ".kivarotree" : CZYStandardTreeName(kind));
  std::string dataTemp = dataPath + ".building", treeTemp = treePath + ".building";
  // Clears what an interrupted build may have left under the temporary names.
  unlink(dataTemp.c_str());
  unlink(treeTemp.c_str());
  FILE *data = nullptr;
  s = DictDataFileCreate(dataTemp.c_str(), &header, &data);
  if (s != KV_OK) {
    *error = "cannot create " + dataTemp;
    return s;
  }
  // The records are saved first and their keys gathered (the tree stays empty
  // meanwhile: a new data file has no free space to find in it), then the
  // keys, the header's among them, are sorted and loaded at once.
  TreeHandle *tree = TreeCreateDefault(treeTemp.c_str());
  if (!tree) {
    if (tree) TreeClose(tree);
    fclose(data);
    unlink(dataTemp.c_str());
    unlink(treeTemp.c_str());
    *error = "cannot create " + treeTemp;
    return KV_ERR_WRITE;
  }
  TreeRun run;
  uint8_t headerKey[DB_HEADER_TREE_KEY_MAX];
  // The header's key goes into the run with the item 0, along with the entries' keys, because the
  // tree takes them all in one load.
  run.Add(headerKey, DbHeaderTreeKey(&header, headerKey), 0);
  DictKeyList *more = DictKeyListNew();
  *keys = 0;
  // A failed allocation does not return here: the loop is skipped, and the closing and unlinking
  // below do the clean-up for this case as for the others.
  s = more ? KV_OK : KV_ERR_MEM_FULL;
  for (size_t i = 0; i < texts.size() && s == KV_OK; i++) {
    // An abbreviation and its text share an index, so the two lists have to be of the same length
    // and order; `abbreviations` may be null when abbrevType is 0. The loop ends at the first
    // entry that fails.
    s = abbrevType ? SaveAbbreviation(abbrevType, (*abbreviations)[i], texts[i], stamp, tree, &run, data, keys, error)
                   : SaveEntry(kind, texts[i], stamp, tree, &run, data, more, keys, error, frequency);
    if (o->progress && (i + 1) % 20000 == 0) Progress(o, "%s: %zu entries saved", label, i + 1);
  }
  if (more) DictKeyListFree(more);
  // The flag is set for the abbreviation trees alone, where one key may lead to one record. In a
  // dictionary several entries may share a headword or a reading.
  if (s == KV_OK && run.LoadInto(tree, abbrevType != 0) != 1) {
    *error = abbrevType ? "the index refused the abbreviations' keys (an abbreviation given twice, or a full disk?)"
                        : "the index refused the entries' keys (a key given twice, or a full disk?)";
    s = KV_ERR_WRITE;
  }
  bool closed = TreeClose(tree) == 1;
  // fclose stands first in the condition so that it runs even when closing the tree failed.
  // Buffered data can fail to reach a full disk as late as this, so the result counts as part of
  // the build.
  closed = fclose(data) == 0 && closed;
  if (s == KV_OK && !closed) {
    *error = "cannot finish " + treeTemp;
    s = KV_ERR_WRITE;
  }
  // Comes after both files are closed, so that what is renamed is complete on the file system's
  // side. The temporary files still there after a failure are removed below.
  if (s == KV_OK && (rename(dataTemp.c_str(), dataPath.c_str()) != 0 || rename(treeTemp.c_str(), treePath.c_str()) != 0)) {
    *error = "cannot rename the new dictionary into place";
    s = KV_ERR_WRITE;
  }
  if (s != KV_OK) {
    unlink(dataTemp.c_str());
    unlink(treeTemp.c_str());
    return s;
  }
  // The tree is made with the umask's mode: like every file of the library
  // (DataWriteFileAtomic), both are 0644 whatever the umask.
  chmod(dataPath.c_str(), 0644);
  chmod(treePath.c_str(), 0644);
  struct stat st;
  // These two files did not go through WriteOutput, so they are entered in the list here, with
  // their sizes taken from the file system.
  for (const std::string *p : {&dataPath, &treePath})
    if (stat(p->c_str(), &st) == 0) b->files.push_back({"K4DB/" + p->substr(p->rfind('/') + 1), long(st.st_size)});
  return KV_OK;
}

}  // namespace

KVStatus DataBuildStageCidianB(const DataBuildOptions *o, DataBuild *b, std::string *error) {
  DataCiTextContext context;
  // The context refers to the tables of stages 1 and 3, which have to be filled by now and stay
  // unchanged while the texts are made.
  DataCiTextContextInit(&context, &b->cidian, &b->jieba, &b->unihan, &b->order);
  b->textStats = DataCiTextStats();
  std::vector<std::string> texts;
  texts.reserve(b->cidian.size());
  int normalised = 0;
  std::string all;
  for (size_t i = 0; i < b->cidian.size(); i++) {
    // The entries are taken in the order of b->cidian, and their texts keep it: it settles the
    // order of the records in the data file, and so its bytes.
    KVStatus n = AddEntryText(DataCidianEntryText(context, long(i), &b->textStats), "the entry " + b->cidian[i].simple,
                              &texts, &all, &normalised, error);
    if (n != KV_OK) return n;
  }
  if (normalised) Progress(o, "stage 4: %d entry texts normalised to NFC", normalised);
  const DataCiTextStats &t = b->textStats;
  Progress(o, "stage 4: %zu entry texts; %d of %d references resolved, %d classifiers, %d rare notes, "
           "%d entries kept only their first full form", texts.size(), t.resolved, t.references, t.classifiers,
           t.rareNotes, t.formsDropped);
  // Written before the checks below, so the texts are at hand when one of them fails. Stage 7
  // reads this file again to find which parts of speech the entries use.
  KVStatus s = WriteOutput(b, o->work, "stage4-cidian.txt", all, error);
  if (s != KV_OK) return s;
  // Checks on the full data: a source that changed shape shows here first.
  if (!o->partial) {
    // A partial build, made from a small part of the sources, falls outside these bounds by
    // nature, which is why the checks are kept to full ones.
    if (texts.size() < DATA_CIDIAN_MIN || texts.size() > DATA_CIDIAN_MAX) {
      *error = std::to_string(texts.size()) + " cidian entries, expected " + std::to_string(DATA_CIDIAN_MIN) +
               " to " + std::to_string(DATA_CIDIAN_MAX);
      return KV_ERROR;
    }
    // Multiplied out instead of divided; the test for references first keeps a text without any
    // from counting as a failure. With a minimum of 0.9, say, 1000 references would need 900
    // resolved.
    if (t.references > 0 && double(t.resolved) < DATA_RESOLVED_MIN * t.references) {
      *error = "only " + std::to_string(t.resolved) + " of " + std::to_string(t.references) +
               " cross-references resolved";
      return KV_ERROR;
    }
  }

  s = WriteDictionary(o, b, CZY_CIDIAN, texts, "stage 4", &b->keys, error);
  if (s != KV_OK) return s;
  Progress(o, "stage 4: %zu entries, %ld keys", texts.size(), b->keys);
  return CopyLicences(b, o, "K4DB/cidian.LICENSE", {"cc-cedict.txt", "jieba.txt"}, error);
}

// ---- stage 5 -------------------------------------------------------------------------------

KVStatus DataBuildStageZidian(const DataBuildOptions *o, DataBuild *b, std::string *error) {
  DataZiTables tables;
  std::string bytes;
  KVStatus s = ReadSource(o, kDecompFile, &bytes, error);
  if (s != KV_OK) return s;
  DataDecompParse(bytes, &tables.decomp);
  // Has to follow the order of kOpenccFiles, since the loop pairs the two by index: TSCharacters,
  // STCharacters, TWVariants, HKVariants.
  DataOpenccTable *opencc[] = {&tables.ts, &tables.st, &tables.tw, &tables.hk};
  for (size_t i = 0; i < sizeof kOpenccFiles / sizeof kOpenccFiles[0]; i++) {
    s = ReadSource(o, kOpenccFiles[i], &bytes, error);
    if (s != KV_OK) return s;
    DataOpenccParse(bytes, opencc[i]);
  }
  // OpenCC's phrases: the forms they write keep their marks in the entries,
  // and they join the form phrase table below.
  std::vector<std::pair<std::string, std::string>> phrases[2];
  // Index 0 is simple to full and index 1 full to simple, as in kOpenccPhraseFiles. The arrays
  // standalone, shares and contexts below are used with the same meaning.
  for (int d = 0; d < 2; d++) {
    s = ReadSource(o, kOpenccPhraseFiles[d], &bytes, error);
    if (s != KV_OK) return s;
    DataOpenccParsePhrases(bytes, &phrases[d]);
    // Works on the phrases as first parsed, before they are read again with marks: the characters'
    // own entries need the forms actually written, not places left open.
    DataZiAddPhraseForms(phrases[d], &tables);
    // In the table, a phrase of several values leaves open the places they
    // write differently.
    phrases[d].clear();
    // The same bytes are parsed a second time, now with FORM_CONTEXT_MARK standing in the places
    // where a phrase's values differ; this second list is the one that goes into the form phrase
    // table.
    DataOpenccParsePhrases(bytes, &phrases[d], FORM_CONTEXT_MARK);
  }
  // Holds pointers, not copies, so `tables` and the DataBuild have to outlive it. It is used again
  // after the entries are written, for the standalone forms and the contexts.
  DataZiInput input;
  input.cedict = &b->cedict;
  input.cidian = &b->cidian;
  input.unihan = &b->unihan;
  input.order = &b->order;
  input.tables = &tables;
  input.characters = &b->zidianChars;
  std::vector<DataZiEntry> entries;
  s = DataZidianEntries(input, &entries, &b->ziStats, error);
  if (s != KV_OK) return s;
  const DataZiStats &z = b->ziStats;
  Progress(o, "stage 5: %d entries, %d readings (%d rare), %d without readings, %d whole-character marks, "
           "%d readings marked, %d with equivalents", z.entries, z.readings, z.rare, z.noReadings, z.wholeMarks,
           z.readingMarks, z.equivalents);
  Progress(o, "stage 5: %d readings no syllable, %d beyond 20, %d top lines shortened, %d form pairs Unihan does "
           "not list, %d whole-character marks it does not confirm%s%s", z.unreadable, z.overflow, z.trimmed,
           z.unconfirmed, z.disagreements,
           z.disagreements ? ", the first " : "", z.firstDisagreement.c_str());
  std::string unlisted;
  // Joined with leading blanks, so the list can follow directly on the colon in the message; when
  // it is empty the colon is left out too.
  for (const std::string &pair : z.unlisted) unlisted += " " + pair;
  Progress(o, "stage 5: %d form pairs OpenCC does not list, left out of the marks%s%s", z.unlistedCount,
           unlisted.empty() ? "" : ":", unlisted.c_str());
  Progress(o, "stage 5: %d forms the words of their reading never use, unmarked; %d forms only words give, added; "
           "%d variants of a simple form", z.unmarkedForms, z.wordForms, z.variantsOfSimple);

  std::vector<std::string> texts;
  texts.reserve(entries.size());
  int normalised = 0;
  std::string all;
  for (const DataZiEntry &e : entries) {
    // The character is named in the message for an entry that codes too long, as the text alone
    // would not show at a glance which one it was.
    s = AddEntryText(e.text, "the zidian entry " + DataUtf8(e.character), &texts, &all, &normalised, error);
    if (s != KV_OK) return s;
  }
  if (normalised) Progress(o, "stage 5: %d entry texts normalised to NFC", normalised);
  s = WriteOutput(b, o->work, "stage5-zidian.txt", all, error);
  if (s != KV_OK) return s;
  // There is a lower bound alone here, unlike the cidian's: fewer entries than this point to a
  // source that was cut or changed its shape.
  if (!o->partial && texts.size() < DATA_ZIDIAN_MIN) {
    *error = std::to_string(texts.size()) + " zidian entries, expected at least " + std::to_string(DATA_ZIDIAN_MIN);
    return KV_ERROR;
  }
  // Read from o->library, which under DataBuildRun is the folder being built, so the check uses
  // this build's frequencies and not those of the library in use.
  std::string zifreq = o->library + "/" + kZifreqName;
  FILE *frequency = fopen(zifreq.c_str(), "rb");
  if (!frequency) {
    *error = "cannot read " + zifreq + " (stage 2 writes it)";
    return KV_ERR_OPEN;
  }
  long keys = 0;
  s = WriteDictionary(o, b, CZY_ZIDIAN, texts, "stage 5", &keys, error, 0, nullptr, nullptr, frequency);
  // Closed before the status is looked at. It has to stay open through the whole of
  // WriteDictionary, as each entry's check reads it.
  fclose(frequency);
  if (s != KV_OK) return s;
  Progress(o, "stage 5: %zu entries, %ld keys", texts.size(), keys);
  s = CopyLicences(b, o, "K4DB/zidian.LICENSE", {"cc-cedict.txt", "unicode.txt", "opencc.txt", "hanzi.txt"}, error);
  if (s != KV_OK) return s;

  // The form phrase table the conversion asks besides the cidian: OpenCC's
  // phrases (read above), then the builder's own.
  // After OpenCC's phrases (a repeated key keeps the first): the form of a
  // character standing alone, where its words use one form far the most.
  std::vector<std::pair<std::string, std::string>> standalone[2], contexts[2];
  std::vector<double> shares[2];
  DataZiStandaloneForms(input, standalone, shares);
  // The characters settled without a marker, with the share of their
  // words' weight that settled each (for review).
  std::string settled = "# direction\tcharacter\tform\tshare of the words' weight (%)\n";
  for (int d = 0; d < 2; d++)
    for (size_t i = 0; i < standalone[d].size(); i++) {
      char share[32];
      // The share is a fraction and is shown in percent with two decimals: 0.9731 becomes 97.31.
      snprintf(share, sizeof share, "%.2f", 100 * shares[d][i]);
      settled += std::string(d ? "to simple" : "to full") + "\t" + standalone[d][i].first + "\t" +
                 standalone[d][i].second + "\t" + share + "\n";
    }
  s = WriteOutput(b, o->work, "stage5-settled.tsv", settled, error);
  if (s != KV_OK) return s;
  // And the form an ambiguous character takes beside a neighbour it forms
  // no word with (its words' neighbours on that side mostly write it so).
  DataZiContextForms(input, phrases, contexts);
  std::string listed = "# direction\tcontext\tform\n";
  for (int d = 0; d < 2; d++) {
    // The order decides which form holds when a key is repeated, as the first is kept: OpenCC's
    // phrases, then the standalone forms, then the contexts. Swapping the two insertions could
    // change conversions.
    phrases[d].insert(phrases[d].end(), standalone[d].begin(), standalone[d].end());
    phrases[d].insert(phrases[d].end(), contexts[d].begin(), contexts[d].end());
    for (const auto &[key, value] : contexts[d])
      listed += std::string(d ? "to simple" : "to full") + "\t" + key + "\t" + value + "\n";
  }
  s = WriteOutput(b, o->work, "stage5-formcontexts.tsv", listed, error);
  if (s != KV_OK) return s;
  int dropped = 0;
  std::string table = FormPhraseTableBytes(phrases, &dropped);
  std::string why;
  // The finished bytes are put to the table's own check before they are written, so a table it
  // refuses stops the stage here and does not get into the library.
  if (FormPhraseCheck(table, &why) != KV_OK) {
    *error = "stage 5: the form phrase table: " + why;
    return KV_ERROR;
  }
  s = WriteOutput(b, o->library, std::string("K4DB/") + FORM_PHRASE_FILE, table, error);
  if (s != KV_OK) return s;
  Progress(o, "stage 5: form phrases %zu simple to full, %zu full to simple, %d left out (length or repeat); "
           "of them %zu and %zu characters standing alone, %zu and %zu contexts", phrases[0].size(),
           phrases[1].size(), dropped, standalone[0].size(), standalone[1].size(), contexts[0].size(),
           contexts[1].size());
  return CopyLicences(b, o, "K4DB/formphrases.LICENSE", {"opencc.txt"}, error);
}

// ---- stage 6 -------------------------------------------------------------------------------

KVStatus DataBuildStageYinghan(const DataBuildOptions *o, DataBuild *b, std::string *error) {
  // Works from the finished cidian, so the English side holds what stage 3 settled and not the raw
  // dictionary lines.
  DataYinghanInvert(b->cidian, b->jieba, &b->yinghan, &b->order);
  std::set<std::string> serials;
  int retries = 0, normalised = 0;
  std::vector<std::string> texts;
  std::string all;
  for (DataEngEntry &e : b->yinghan) {
    // A serial already taken is made again from the headword with counter 1, 2 and so on until a
    // free one turns up. As it depends on the headword and the order of the entries, and not on
    // chance, the same input gives the same serials.
    for (int counter = 1; serials.count(e.serial); counter++, retries++)
      e.serial = DataSerial({"yinghan", e.headword}, counter);
    serials.insert(e.serial);
    // Made after the loop above because the text takes its serial from the entry, which that loop
    // may have changed.
    texts.push_back(DataYinghanEntryText(e));
    KVStatus n = Nfc(&texts.back(), &normalised, error);
    if (n != KV_OK) return n;
    all += texts.back() + "\n";
  }
  Progress(o, "stage 6: %zu English headwords, %d serial retries, %d texts normalised to NFC", texts.size(), retries,
           normalised);
  // Stage 7 reads this text for the parts of speech that the ab_ec table has to cover, so it is
  // needed beyond this stage.
  KVStatus s = WriteOutput(b, o->work, "stage6-yinghan.txt", all, error);
  if (s != KV_OK) return s;
  if (!o->partial && (texts.size() < DATA_YINGHAN_MIN || texts.size() > DATA_YINGHAN_MAX)) {
    *error = std::to_string(texts.size()) + " yinghan entries, expected " + std::to_string(DATA_YINGHAN_MIN) + " to " +
             std::to_string(DATA_YINGHAN_MAX);
    return KV_ERROR;
  }
  long keys = 0;
  s = WriteDictionary(o, b, CZY_YINGHAN, texts, "stage 6", &keys, error);
  if (s != KV_OK) return s;
  Progress(o, "stage 6: %zu entries, %ld keys", texts.size(), keys);
  return CopyLicences(b, o, "K4DB/yinghan.LICENSE", {"cc-cedict.txt", "jieba.txt"}, error);
}

// ---- stage 7 -------------------------------------------------------------------------------

namespace {

// ab_ce / ab_ec from the project's tables, after checking that every part of
// speech the dictionaries were written with has its record.
KVStatus WriteAbbreviations(const DataBuildOptions *o, DataBuild *b, std::string *error) {
  // Ties each abbreviation table to the stage text it has to cover and to the type byte of its
  // keys: ab_ce goes with the cidian's entries, ab_ec with the yinghan's.
  struct Table {
    const char *file, *name, *entries;
    uint8_t type;
  } static const kTables[] = {
      {kAbbrevCeFile, "ab_ce", "stage4-cidian.txt", kAbbrevCeKey},
      {kAbbrevEcFile, "ab_ec", "stage6-yinghan.txt", kAbbrevEcKey},
  };
  for (const Table &t : kTables) {
    std::string table, entries;
    std::vector<std::pair<std::string, std::string>> records;
    KVStatus s = ReadProjectFile(o, t.file, &table, error);
    if (s == KV_OK) s = DataAbbrevParse(table, t.file, &records, error);
    if (s != KV_OK) return s;
    // ReadSource looks in the source folder of its options, so a copy with that folder set to the
    // work folder reads the stage texts.
    DataBuildOptions work = *o;
    work.sources = o->work;
    std::set<std::string> used;
    // A stage text that cannot be read does not stop the build here: the set of parts of speech
    // then stays empty. It is read after the table, so both are ready for the check below.
    if (ReadSource(&work, t.entries, &entries, error) == KV_OK) DataPartsOfSpeechUsed(entries, &used);
    s = DataAbbrevCheckCovered(used, records, t.file, error);
    if (s != KV_OK) return s;
    std::vector<std::string> texts, abbreviations;
    for (const auto &r : records) {
      abbreviations.push_back(r.first);
      texts.push_back(r.second);
      int normalised = 0;
      s = Nfc(&texts.back(), &normalised, error);
      if (s != KV_OK) return s;
    }
    long keys = 0;
    // The type byte makes WriteDictionary save abbreviation records, and the name replaces the
    // cidian's standard file names; without it the records would go into the cidian's own files.
    s = WriteDictionary(o, b, CZY_CIDIAN, texts, "stage 7", &keys, error, t.type, &abbreviations, t.name);
    if (s != KV_OK) return s;
    Progress(o, "stage 7: %s, %zu abbreviations (%zu parts of speech used)", t.name, texts.size(), used.size());
  }
  return KV_OK;
}

// The stroke index from the Rime stroke sequences and kRSUnicode, under a
// temporary name renamed at the end.
KVStatus WriteStrokeIndex(const DataBuildOptions *o, DataBuild *b, const std::string &radForms, std::string *error) {
  std::string yaml;
  DataStrokeTable strokes;
  KVStatus s = ReadSource(o, kRimeStrokesFile, &yaml, error);
  int malformed = 0;
  // Succeeds even with a few malformed lines, and then leaves the first of them in *error. It is
  // shown as a notice and cleared, so that it cannot pass for the reason of a later failure.
  if (s == KV_OK) s = DataRimeStrokesParse(yaml, &strokes, &malformed, error);
  if (s != KV_OK) return s;
  if (malformed) Progress(o, "stage 7: %d stroke sequences left out; the first: %s", malformed, error->c_str());
  error->clear();
  UnihanTable radicals;
  // A table of its own: kRSUnicode is not among the fields stage 1 keeps in b->unihan, and it is
  // needed here for the radical keys.
  s = DataUnihanRead((o->sources + "/" + kRadicalStrokesFile).c_str(), {"kRSUnicode"}, &radicals, error);
  if (s != KV_OK) return s;
  std::vector<DataBihuaKey> keys;
  DataBihuaStats stats;
  DataBihuaKeys(strokes, radicals, radForms, &keys, &stats);

  std::string k4db = o->library + "/K4DB";
  s = MakeFolders(k4db, error);
  if (s != KV_OK) return s;
  std::string path = k4db + "/" + kBihuaName, temp = path + ".building";
  unlink(temp.c_str());
  TreeHandle *tree = TreeCreateDefault(temp.c_str());
  if (!tree) {
    *error = "cannot create " + temp;
    return KV_ERR_WRITE;
  }
  TreeRun run;
  // The item stored with a key is the code point itself, not a position in a data file: this tree
  // stands alone and leads straight to characters.
  for (const DataBihuaKey &k : keys) run.Add(k.key.data(), int(k.key.size()), k.codePoint);
  // Many characters share one stroke sequence, so keys may repeat as long as the code points
  // differ. The load sorts the keys, and the order of the list does not matter to it.
  if (run.LoadInto(tree, false) != 1) {
    *error = "cannot index the strokes (a stroke key given twice for one character, or a full disk?)";
    s = KV_ERR_WRITE;
  }
  // Closed whether or not the load went well, because the temporary file is either renamed or
  // removed next.
  bool closed = TreeClose(tree) == 1;
  if (s == KV_OK && !closed) {
    *error = "cannot finish " + temp;
    s = KV_ERR_WRITE;
  }
  if (s == KV_OK && rename(temp.c_str(), path.c_str()) != 0) {
    *error = "cannot rename the new stroke index into place";
    s = KV_ERR_WRITE;
  }
  if (s != KV_OK) {
    unlink(temp.c_str());
    return s;
  }
  chmod(path.c_str(), 0644);  // (see WriteDictionary)
  struct stat st;
  if (stat(path.c_str(), &st) == 0) b->files.push_back({std::string("K4DB/") + kBihuaName, long(st.st_size)});
  Progress(o, "stage 7: stroke index, %d characters, %d radical keys (%d residuals by count, %d left out)",
           stats.characters, stats.radicalKeys, stats.residualByCount, stats.skipped);
  return CopyLicences(b, o, "K4DB/bihua.LICENSE", {"rime-stroke.txt", "unicode.txt"}, error);
}

// The Unihan files copied unchanged into Text/Unihan: the ones the character
// pages' Unihan button reads.
KVStatus WriteUnihanCopies(const DataBuildOptions *o, DataBuild *b, std::string *error) {
  std::string bytes;
  for (int i = 0; i < UNIHAN_CATEGORIES; i++) {
    const char *name = UnihanCategoryFile(i);
    // The names come from the code that later reads these files, so the copies cover the
    // categories it knows and no others. A file missing from the sources fails the stage.
    KVStatus s = ReadSource(o, (std::string("unihan/") + name).c_str(), &bytes, error);
    if (s == KV_OK) s = WriteOutput(b, o->library, std::string("Text/Unihan/") + name, bytes, error);
    if (s != KV_OK) return s;
  }
  return CopyLicences(b, o, "Text/Unihan/LICENSE", {"unicode.txt"}, error);
}

KVStatus WriteBible(const DataBuildOptions *o, DataBuild *b, std::string *error) {
  std::string list;
  KVStatus s = ReadSource(o, kBibleFile, &list, error);
  std::vector<DataBibleFile> files;
  int verses = 0;
  if (s == KV_OK) s = DataBibleFiles(list, &files, &verses, error);
  if (s != KV_OK) return s;
  // The text has a fixed number of verses, so a full build asks for exactly that number; a partial
  // one may carry a few.
  if (!o->partial && verses != DATA_BIBLE_VERSES) {
    *error = "the Bible text has " + std::to_string(verses) + " verses, not " + std::to_string(DATA_BIBLE_VERSES);
    return KV_ERROR;
  }
  for (const DataBibleFile &f : files) {
    s = WriteOutput(b, o->library, kBibleFolder + f.name, f.text, error);
    if (s != KV_OK) return s;
  }
  // One less than the number of files, since one of them is not counted as a book.
  Progress(o, "stage 7: Bible, %d verses in %zu books", verses, files.size() - 1);
  return CopyLicences(b, o, std::string(kBibleFolder) + "LICENSE", {"kjv.txt"}, error);
}

}  // namespace

KVStatus DataBuildStageTexts(const DataBuildOptions *o, DataBuild *b, std::string *error) {
  std::string radicals, text;
  // From here on each step runs if all before it went well, so the first failure passes through to
  // the return below with its message untouched.
  KVStatus s = WriteAbbreviations(o, b, error);
  UnihanTable radicalStrokes;
  if (s == KV_OK) s = ReadSource(o, kRadicalsFile, &radicals, error);
  if (s == KV_OK)
    s = DataUnihanRead((o->sources + "/" + kRadicalStrokesFile).c_str(), {"kRSUnicode"}, &radicalStrokes, error);
  // `text` holds the radical forms until WriteStrokeIndex has used them; after that it is taken
  // over for convert.kivaro, and the steps in between must not write to it.
  if (s == KV_OK) s = DataRadFormsText(radicals, &text, error, &radicalStrokes);
  if (s == KV_OK) s = WriteOutput(b, o->library, "K4DB/radforms.kivaro", text, error);
  if (s == KV_OK) s = WriteStrokeIndex(o, b, text, error);
  if (s == KV_OK) s = WriteOutput(b, o->library, "Text/s0.kivaro", DataZeroStrokeText(), error);
  if (s == KV_OK) s = CopyLicences(b, o, "Text/s0.LICENSE", {"unicode.txt"}, error);
  if (s == KV_OK) s = WriteOutput(b, o->library, "K4DB/bushou.kivaro", DataBushouText(), error);
  if (s == KV_OK) s = CopyLicences(b, o, "K4DB/bushou.LICENSE", {"unicode.txt"}, error);
  // Relies on the ranks of stage 2 and the Unihan fields of stage 1, which are in memory alone:
  // the stage cannot run by itself from the files on disk.
  if (s == KV_OK) s = WriteOutput(b, o->library, kGradedListsName, DataGradedListsText(b->unihan, b->ranks.rank), error);
  if (s == KV_OK) s = CopyLicences(b, o, kGradedListsLicence, {"unicode.txt"}, error);
  if (s == KV_OK) s = WriteOutput(b, o->library, "Text/newhanzi.kivaro", DataNewHanziText(b->unihan, b->ranks.rank), error);
  if (s == KV_OK) s = CopyLicences(b, o, "Text/newhanzi.LICENSE", {"unicode.txt", "jieba.txt"}, error);
  if (s == KV_OK) s = ReadProjectFile(o, kConvertFile, &text, error);
  if (s == KV_OK) s = WriteOutput(b, o->library, "Text/convert.kivaro", text, error);
  if (s == KV_OK) s = CopyLicences(b, o, "Text/convert.LICENSE", {"opencc.txt"}, error);
  if (s != KV_OK) return s;

  std::string json, extra;
  s = ReadSource(o, kBopomofoFile, &json, error);
  if (s != KV_OK) return s;
  FILE *f = fopen((o->project + "/" + kBopomofoExtraFile).c_str(), "rb");
  // The project's additions are optional at this point: without the file, `extra` is empty and the
  // source's syllables stand alone.
  if (f) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) extra.append(buffer, n);
    fclose(f);
  }
  int missing = 0;
  // On success *error may hold the list of syllables that got no bopomofo, with their number in
  // `missing`; it is a notice then, not a failure.
  s = DataBopomofoText(json, extra, !o->partial, &text, &missing, error);
  if (s != KV_OK) return s;
  if (missing) {
    constexpr size_t kListed = 120;  // bytes of the missing list shown
    // Cut at the last blank within reach of the limit, so that no syllable is shown in part. A
    // list of 120 bytes or less is shown whole.
    std::string listed = error->size() > kListed ? error->substr(0, error->rfind(' ', kListed)) + " ..." : *error;
    Progress(o, "stage 7: no bopomofo for %d syllables: %s", missing, listed.c_str());
  }
  s = WriteOutput(b, o->library, "Text/bopomofo.kivaro", text, error);
  // Made from the bopomofo text just written, so `text` must still hold it; the two files
  // therefore agree on their syllables.
  if (s == KV_OK) s = WriteOutput(b, o->library, "Text/transcriptions.kivaro", DataTranscriptionText(text), error);
  // The prefix sends CopyLicences to the project's licence folder instead of the source cache. The
  // string has a name of its own because the loop passes its c_str(), which has to stay valid.
  std::string cns = std::string(kProjectLicencePrefix) + kCnsLicence;
  for (const char *licence : {"Text/bopomofo.LICENSE", "Text/transcriptions.LICENSE"})
    if (s == KV_OK) s = CopyLicences(b, o, licence, {cns.c_str()}, error);
  if (s == KV_OK) s = WriteUnihanCopies(o, b, error);
  if (s == KV_OK) s = WriteBible(o, b, error);
  if (s != KV_OK) return s;
  return CopyLicences(b, o, "K4DB/radforms.LICENSE", {"unicode.txt"}, error);
}

// ---- stage 8 -------------------------------------------------------------------------------

namespace {

// Lists the store's characters (variant 0, hanzi, no "path" strokes, whose
// two points only frame an outline) under the stroke count of their
// descriptions where stage 7's Rime count differs.  The store must be the
// loaded one.  The index is updated in a copy renamed over it; without an
// index (a partial build) nothing is done.
KVStatus ListDescribedStrokeCounts(const DataBuildOptions *o, const std::string &yaml, int *listed,
                                   std::string *error) {
  *listed = 0;
  std::string path = o->library + "/K4DB/" + kBihuaName, temp = path + ".building";
  struct stat st;
  // Stage 7 makes the index. Where there is none, there is nothing to add to, and the function
  // reports success with 0 listed.
  if (stat(path.c_str(), &st) != 0) return KV_OK;
  DataStrokeTable strokes, described;
  int malformed = 0;
  std::string parseError;
  // Parsed the same way as in stage 7, so the counts compared here are those already in the index.
  // Its message goes into a string of its own: after a success it may name a malformed line, which
  // should not reach the caller.
  if (DataRimeStrokesParse(yaml, &strokes, &malformed, &parseError) != KV_OK) {
    *error = parseError;
    return KV_ERROR;
  }
  uint32_t smallest = 0, largest = 0;
  // A store without characters has no range; that is taken as nothing to list, not as a failure.
  if (BinCdlZiRange(BinCdlStore(), &smallest, &largest) != KV_OK) return KV_OK;
  // The largest code point is included. The second bound ends the walk in any case at the end of
  // the code space, where no further scalar follows.
  for (uint32_t cp = smallest; cp <= largest && cp < UNI_PAST_END; cp = UniNextScalar(cp)) {
    if (!UniIsHanzi(cp) || !BinCdlHasZi(cp, 0)) continue;
    Miaomiao *m = NewMiaomiaoFromBinCdl(cp, 0);
    if (!m) continue;
    // One place more than the index accepts, so that a character with too many strokes can show as
    // such and be left out, instead of being taken for one of exactly the greatest length.
    uint8_t types[BIHUA_MAX_STROKES + 1];
    size_t n = GetStrokeTypeSequence(m, types, sizeof types, 0, 0);
    std::vector<uint8_t> classes(sizeof types);
    // Stays 0 for no strokes and for more than BIHUA_MAX_STROKES. The test below looks at c first,
    // so the search through types + n runs when n is within the buffer.
    size_t c = n && n <= BIHUA_MAX_STROKES ? GetStrokeClassesFromMiaomiao(m, classes.data(), classes.size()) : 0;
    // Freed before the test, which may go on to the next character; the types and classes have
    // been copied out by then.
    FreeMiaomiao(m);
    if (c == 0 || std::find(types, types + n, uint8_t(STYPE_PATH)) != types + n) continue;
    classes.resize(c);
    described[cp] = classes;
  }
  std::vector<DataBihuaKey> keys;
  DataBihuaDescribedKeys(strokes, described, &keys);
  // When no count differs the index is left untouched, without making a copy.
  if (keys.empty()) return KV_OK;
  std::error_code copyError;
  // The keys are added to a copy, so that an insertion that fails halfway leaves the index of
  // stage 7 as it was. A leftover copy of an earlier run is overwritten.
  std::filesystem::copy_file(path, temp, std::filesystem::copy_options::overwrite_existing, copyError);
  TreeHandle *tree = copyError ? nullptr : TreeOpenFullPath(temp.c_str(), 'w', 0);
  if (!tree) {
    unlink(temp.c_str());
    *error = "cannot update the stroke index " + temp;
    return KV_ERR_WRITE;
  }
  KVStatus s = KV_OK;
  // Inserted one at a time because the tree already holds stage 7's keys; the sorted load is used
  // above for trees made new. After the first failure the rest are passed over.
  for (const DataBihuaKey &k : keys)
    if (s == KV_OK && TreeInsert(tree, k.key.data(), int(k.key.size()), k.codePoint, 1) != 1) {
      *error = "cannot index the described strokes of " + Hex(k.codePoint);
      s = KV_ERR_WRITE;
    }
  // TreeClose stands first in the condition, so the tree is closed after a failed insertion too;
  // the message of the earlier failure is then kept.
  if (TreeClose(tree) != 1 && s == KV_OK) {
    *error = "cannot finish " + temp;
    s = KV_ERR_WRITE;
  }
  if (s == KV_OK && rename(temp.c_str(), path.c_str()) != 0) {
    *error = "cannot rename the updated stroke index into place";
    s = KV_ERR_WRITE;
  }
  if (s != KV_OK) unlink(temp.c_str());
  else *listed = int(keys.size());
  return s;
}

}  // namespace

KVStatus DataBuildStageDescriptions(const DataBuildOptions *o, DataBuild *b, std::string *error) {
  std::string hwdText, yaml, decompText;
  Progress(o, "stage 8: reading the stroke medians, the stroke sequences and the components");
  KVStatus s = ReadSource(o, kHanziWriterFile, &hwdText, error);
  if (s == KV_OK) s = ReadSource(o, kRimeStrokesFile, &yaml, error);
  if (s == KV_OK) s = ReadSource(o, kDecompFile, &decompText, error);
  DataHwdTable hwd;
  DataRimeSequences rime;
  DataDecompTable decomp;
  std::set<std::string> splits;
  if (s == KV_OK) s = DataHwdParse(hwdText, &hwd, error);
  if (s == KV_OK) s = DataRimeSequencesParse(yaml, &rime, error);
  if (s != KV_OK) return s;
  // The medians are in `hwd` now, so their text can go. `yaml` has to stay:
  // ListDescribedStrokeCounts parses it again at the end of the stage.
  hwdText.clear();
  DataDecompParse(decompText, &decomp, &splits);
  // Owned by this function until BinCdlSetStore takes it below; the failing way out in between has
  // to free it.
  BinCDL *store = NewBinCdl();
  if (!store) {
    *error = "no memory for the description store";
    return KV_ERR_MEM_FULL;
  }
  // The radicals whose strokes the data names, checked against the forms.
  UnihanTable radicalStrokes;
  std::string cjkRadicals, radForms;
  // This file and the next are read into one table, so a character has its radical, its total
  // strokes and its radical stroke counts side by side for DataRadicalsOfStrokes.
  s = DataUnihanRead((o->sources + "/" + kRadicalStrokesFile).c_str(), {"kRSUnicode", "kTotalStrokes"},
                     &radicalStrokes, error);
  if (s == KV_OK)
    s = DataUnihanRead((o->sources + "/" + kRadicalCountsFile).c_str(), {"kRSAdobe_Japan1_6"}, &radicalStrokes, error);
  if (s == KV_OK) s = ReadSource(o, kRadicalsFile, &cjkRadicals, error);
  if (s == KV_OK) s = DataRadFormsText(cjkRadicals, &radForms, error, &radicalStrokes);
  if (s != KV_OK) {
    FreeBinCdl(store);
    return s;
  }
  DataRadicalOf radicals = DataRadicalsOfStrokes(hwd, radicalStrokes, radForms);
  std::string xml;
  Progress(o, "stage 8: typing each character's strokes from its medians and storing its description "
           "(about a minute)");
  // The callback reports how many characters are done. The store, the XML text and the statistics
  // are filled in the same pass, so the XML in the work folder shows what the store was given.
  s = DataCdlBuild(hwd, rime, decomp, store, &xml, &b->cdlStats, error, &radicals, [o](size_t done, size_t total) {
    Progress(o, "stage 8: %zu of %zu characters described", done, total);
  }, &splits);
  if (s == KV_OK) Progress(o, "stage 8: writing the description store and listing the characters by stroke count");
  if (s == KV_OK) s = WriteOutput(b, o->work, "stage8-cdl.xml", xml, error);
  // The store's writer fills part of the header with random bytes, which
  // readers ignore; zeros there keep two builds byte-identical.
  std::string bytes;
  if (s == KV_OK) {
    // The store's writer wants an open file, so it writes to a temporary one, which is read back
    // into memory. The bytes can then be altered and go out through WriteOutput like the other
    // files.
    FILE *f = tmpfile();
    if (!f || WriteBinCdlFile(store, f) != KV_OK) {
      *error = "cannot write the description store";
      s = KV_ERR_WRITE;
    } else {
      rewind(f);
      char buffer[65536];
      size_t n;
      while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
      // Zeros run from BINCDL_FILLER_AT to the end of the header; the second bound covers a file
      // shorter than its header.
      for (size_t i = BINCDL_FILLER_AT; i < BINCDL_HEADER_SIZE && i < bytes.size(); i++) bytes[i] = 0;
    }
    if (f) fclose(f);
  }
  // The store is loaded for the walk over its descriptions, then unloaded.
  BinCdlSetStore(store);
  int listed = 0;
  // The store file is written before the stroke counts are listed, so the index gains no keys for
  // descriptions that did not get into the library.
  if (s == KV_OK) s = WriteOutput(b, o->library, std::string("K4DB/") + kBinCdlFileName, bytes, error);
  if (s == KV_OK) s = ListDescribedStrokeCounts(o, yaml, &listed, error);
  // Comes before the status is looked at, so that the store is unloaded after a failure as well.
  // No return may be added between loading and this line.
  BinCdlSetStore(nullptr);
  if (s != KV_OK) return s;
  if (listed) Progress(o, "stage 8: %d characters listed under their description's stroke count too", listed);
  const DataCdlStats &c = b->cdlStats;
  Progress(o, "stage 8: %d characters, %d strokes, %d path strokes (%d characters whose count no sequence has), "
           "%d components", c.characters, c.strokes, c.pathStrokes, c.unmatchedCharacters, c.components);
  Progress(o, "stage 8: %s", DataCdlTypeCounts(c).c_str());
  Progress(o, "stage 8: %d strokes typed other than their best fit, to lie on their own outline", c.retyped);
  Progress(o, "stage 8: %d strokes typed as the part they repeat is where it stands alone", c.given);
  Progress(o, "stage 8: %d strokes typed as their part is stored, against their medians' best fit", c.kept);
  if (!o->partial && c.characters < DATA_CDL_MIN) {
    *error = "only " + std::to_string(c.characters) + " characters described";
    return KV_ERROR;
  }
  return CopyLicences(b, o, "K4DB/cdl.LICENSE", {"arphic.txt", "rime-stroke.txt", "hanzi.txt"}, error);
}

// ---- the build stamp ---------------------------------------------------------------------

std::string DataBuilderCodeHash(const char *program) {
  // The program is read whole; one that cannot be read gives an empty hash, which callers take to
  // mean that no stamp can be made.
  std::string bytes;
  FILE *f = fopen(program, "rb");
  if (!f) return "";
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
  fclose(f);
  // An ELF program: the bytes its loadable segments map (code, data, the
  // build id), not the symbol table or debugging sections, which name the
  // folder it was built in.
  Elf64_Ehdr header;
  // The length is tested before the mark and the class byte are looked at. Any other kind of file
  // skips the block and is hashed whole.
  if (bytes.size() >= sizeof header && memcmp(bytes.data(), ELFMAG, SELFMAG) == 0 &&
      bytes[EI_CLASS] == ELFCLASS64) {
    // Copied out instead of read through a cast pointer, since a string's bytes need not be
    // aligned for the structure.
    memcpy(&header, bytes.data(), sizeof header);
    std::string loaded;
    for (unsigned i = 0; i < header.e_phnum; i++) {
      Elf64_Phdr segment;
      size_t at = header.e_phoff + size_t(i) * header.e_phentsize;
      // An entry of the program header table must be at least as long as the structure and lie
      // within the file. A file that breaks this gives no hash at all, not one of a part.
      if (header.e_phentsize < sizeof segment || at + sizeof segment > bytes.size()) return "";
      memcpy(&segment, bytes.data() + at, sizeof segment);
      if (segment.p_type != PT_LOAD) continue;
      // The size is compared with what remains after the offset, because adding the two could wrap
      // round: with 1000 bytes and an offset of 900, a segment may have up to 100.
      if (segment.p_offset > bytes.size() || segment.p_filesz > bytes.size() - segment.p_offset) return "";
      // The size in the file is used, not the size in memory, which may be larger: the zeroed rest
      // of a segment has no bytes to hash.
      loaded.append(bytes, segment.p_offset, segment.p_filesz);
    }
    if (loaded.empty()) return "";
    bytes.swap(loaded);
  }
  return DataSha256Hex(bytes.data(), bytes.size());
}

std::string DataBuildStamp(const DataBuildOptions *o) {
  DataManifest m;
  std::string error;
  // An empty stamp means that it could not be made, and the failures below return the same.
  // DataBuildIsCurrent then says no, and DataBuildRun stops unless an identity was given.
  if (DataManifestRead(o->manifest.c_str(), &m, &error) != KV_OK) return "";
  // The project's own tables count like sources.
  uint32_t project = 0;
  std::string cns = std::string("licences/") + kCnsLicence;
  const std::string polyModel[] = {std::string(kPolyModelFolder) + "/weights.f32", std::string(kPolyModelFolder) + "/weights.json",
                                   std::string(kPolyModelFolder) + "/chars.tsv", std::string(kPolyModelFolder) + "/classes.tsv",
                                   std::string(kPolyModelFolder) + "/readings.tsv"};
  // The checksum runs on from one file to the next, so the order of the names is part of the
  // result: moving one changes the stamp and makes existing libraries out of date. A table that a
  // stage newly reads belongs in this list.
  for (const char *name : {kReadingOrderFile, kExtraFile, kBopomofoExtraFile, kAbbrevCeFile, kAbbrevEcFile, kConvertFile,
                           cns.c_str(), polyModel[0].c_str(), polyModel[1].c_str(), polyModel[2].c_str(),
                           polyModel[3].c_str(), polyModel[4].c_str()}) {
    FILE *f = fopen((o->project + "/" + name).c_str(), "rb");
    if (!f) return "";
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) project = DataCrc32(buffer, n, project);
    fclose(f);
  }
  // The running program holds the builder's code: its hash changes with any
  // change to it (and to the readers and writers it links).
  static std::string builder;
  static std::once_flag once;
  // Worked out once in a process and kept, since the stamp is made more than once in a build and
  // the program is large to read; call_once also makes a second thread wait until the hash is
  // there.
  std::call_once(once, [] { builder = DataBuilderCodeHash("/proc/self/exe"); });
  if (builder.empty()) return "";
  char text[200];
  // The ICU version is part of the stamp because entry texts are normalised by ICU: another
  // version may give other bytes from the same sources.
  snprintf(text, sizeof text, "manifest %08" PRIX32 "\nproject %08" PRIX32 "\nicu %s\nbuilder %s\n", m.crc,
           project, U_ICU_VERSION, builder.c_str());
  return text;
}

int DataBuildIsCurrent(const DataBuildOptions *o) {
  std::string want = DataBuildStamp(o);
  // Checked before the file is opened, so an unmade stamp does not count as equal to an empty
  // stamp file.
  if (want.empty()) return 0;
  FILE *f = fopen((o->library + "/K4DB/" + CZY_BUILD_STAMP_NAME).c_str(), "rb");
  if (!f) return 0;
  char buffer[256];
  // The stamp is made in a buffer of 200 bytes and so has at most 199. A longer file fills more of
  // this one and cannot compare equal, even if it begins with the stamp.
  size_t n = fread(buffer, 1, sizeof buffer, f);
  fclose(f);
  return std::string(buffer, n) == want;
}

// ---- putting the library in place -----------------------------------------------------------

namespace {

namespace fs = std::filesystem;

// Every file of the old library the build did not write (the code tables,
// the skeleton, the user's own files) is linked, else copied, into the new
// one; not the old stamp, which only a complete build may carry.
KVStatus KeepOtherFiles(const std::string &old, const std::string &fresh, std::string *error) {
  std::error_code ec;
  // With no library yet there is nothing to carry over, as on a first build.
  if (!fs::is_directory(old, ec)) return KV_OK;
  const fs::path stamp = fs::path("K4DB") / CZY_BUILD_STAMP_NAME;
  // The walk ends when ec is set, so the body has to clear the errors it has dealt with; whatever
  // is left in ec after the loop counts as a failure.
  for (auto it = fs::recursive_directory_iterator(old, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    fs::path relative = it->path().lexically_relative(old);
    fs::path target = fs::path(fresh) / relative;
    // Folders are made even when they hold nothing, so an empty one of the old library is still
    // there afterwards.
    if (it->is_directory(ec)) {
      fs::create_directories(target, ec);
      continue;
    }
    // A file already in the new library was written by this build and wins over the old one.
    // symlink_status looks at the link itself, so a link whose target is gone counts as present
    // too.
    if (relative == stamp || fs::exists(fs::symlink_status(target, ec))) {
      ec.clear();
      continue;
    }
    ec.clear();
    fs::create_directories(target.parent_path(), ec);
    // A hard link takes no further space, and the contents outlive the old library's removal,
    // because the new name still refers to them. Where no link can be made, the copy below takes
    // over.
    if (!ec) fs::create_hard_link(it->path(), target, ec);
    if (ec) {
      ec.clear();
      fs::copy(it->path(), target, fs::copy_options::copy_symlinks, ec);
    }
  }
  if (ec) {
    *error = "cannot carry the files of " + old + " over into the new library: " + ec.message();
    return KV_ERR_WRITE;
  }
  return KV_OK;
}

// Swaps the finished folder in for the library in one step (the old one is
// then removed); where the file system cannot exchange two folders, by two
// renames, between which the library is missing but never mixed.
KVStatus PutInPlace(const std::string &fresh, const std::string &library, std::string *error) {
  std::error_code ec;
  // Done before the swap, while the old library is still in its place: if a file cannot be carried
  // over, the library in use has not been touched.
  KVStatus s = KeepOtherFiles(library, fresh, error);
  if (s != KV_OK) return s;
  // On a first build there is nothing to exchange: the parent folder is made and the finished
  // folder renamed into place.
  if (!fs::exists(library, ec)) {
    fs::create_directories(fs::path(library).parent_path(), ec);
    if (rename(fresh.c_str(), library.c_str()) != 0) {
      *error = "cannot move the new library into " + library + ": " + strerror(errno);
      return KV_ERR_WRITE;
    }
    return KV_OK;
  }
  // After the exchange the name `fresh` stands for the old library, so removing it clears away the
  // old files and not the new ones.
  if (renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, library.c_str(), RENAME_EXCHANGE) == 0) {
    fs::remove_all(fresh, ec);  // now the old library
    return KV_OK;
  }
  std::string old = library + ".old";
  // Renaming a folder onto one that is not empty fails, so a leftover of this name has to go
  // first.
  fs::remove_all(old, ec);
  if (rename(library.c_str(), old.c_str()) != 0 || rename(fresh.c_str(), library.c_str()) != 0) {
    *error = "cannot swap the new library into " + library + ": " + strerror(errno);
    return KV_ERR_WRITE;
  }
  fs::remove_all(old, ec);
  return KV_OK;
}

// The identity of a build: the first four bytes of the SHA-256 of its stamp
// (the manifest's hashes, the project's tables, ICU and the builder) and of
// how much of it ran, so that the same inputs give the same bytes while a
// build of other inputs gets another identity (and its data file and tree
// never pass for a pair with one of this build).
uint32_t DataBuildIdentityOf(const DataBuildOptions *o, const std::string &stamp) {
  // With the last stage 8 and a full build this adds "stages 8" and "partial 0" to the stamp, so a
  // build that stopped earlier gets another identity from the same inputs.
  std::string text = stamp + "stages " + std::to_string(o->lastStage) + "\npartial " + std::to_string(o->partial) + "\n";
  std::string hex = DataSha256Hex(text.data(), text.size());
  // Eight hexadecimal digits are four bytes: a hash beginning "0000002a" gives 42.
  uint32_t id = uint32_t(strtoul(hex.substr(0, 8).c_str(), nullptr, 16));
  // 0 is kept for "no identity given", as the test in DataBuildRun shows, so a hash that begins
  // with four zero bytes becomes 1.
  return id ? id : 1;
}

}  // namespace

// ---- running --------------------------------------------------------------------------------

KVStatus DataBuildRun(const DataBuildOptions *given, DataBuild *b, std::string *error) {
  // The stages get a copy of the options that names a folder beside the library, so whatever they
  // write to the library goes there first. Being in the same parent folder, it can be put in place
  // by a rename.
  DataBuildOptions staged = *given;
  staged.library = given->library + ".building";
  std::error_code ec;
  // What an earlier run left here would otherwise be taken for files of this build.
  fs::remove_all(staged.library, ec);
  // A given identity is used as it is, and no stamp is needed for it; otherwise it has to be set
  // before the stages run, as the dictionaries' headers carry it.
  if (given->identity) {
    b->identity = given->identity;
  } else {
    std::string stamp = DataBuildStamp(given);
    if (stamp.empty()) {
      *error = "cannot make the build stamp (manifest, project tables or the builder's own program unreadable)";
      return KV_ERR_READ;
    }
    b->identity = DataBuildIdentityOf(given, stamp);
  }
  KVStatus s = DataBuildStages(&staged, b, error);
  if (s == KV_OK) s = PutInPlace(staged.library, given->library, error);
  // After a failure the half-built folder goes, and the message in *error stays as the stage left
  // it.
  if (s != KV_OK) fs::remove_all(staged.library, ec);
  return s;
}

KVStatus DataBuildStages(const DataBuildOptions *o, DataBuild *b, std::string *error) {
  struct Stage {
    int number;
    const char *name;
    KVStatus (*run)(const DataBuildOptions *, DataBuild *, std::string *);
  };
  // The table is in running order. A new stage needs a row here and a larger DATA_STAGE_COUNT, and
  // it may rely on what the rows above it leave in the DataBuild.
  static const Stage kStages[DATA_STAGE_COUNT] = {
      {1, "sources", DataBuildStageSources},
      {2, "frequency", DataBuildStageFrequency},
      {3, "cidian pass A", DataBuildStageCidianA},
      {4, "cidian entries", DataBuildStageCidianB},
      {5, "zidian", DataBuildStageZidian},
      {6, "yinghan", DataBuildStageYinghan},
      {7, "text files", DataBuildStageTexts},
      {8, "descriptions", DataBuildStageDescriptions},
  };
  KVStatus s = MakeFolders(o->work, error);
  if (s != KV_OK) return s;
  for (const Stage &stage : kStages) {
    // Stopping early leaves out the later stages; there is no way to skip the earlier ones, since
    // their tables are in memory alone.
    if (stage.number > o->lastStage) break;
    Progress(o, "stage %d: %s", stage.number, stage.name);
    auto start = std::chrono::steady_clock::now();
    s = stage.run(o, b, error);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The time is noted before the status is looked at, so a failed stage shows in the times as
    // well.
    b->times.push_back({stage.number, stage.name, seconds});
    if (s != KV_OK) {
      *error = "stage " + std::to_string(stage.number) + " (" + stage.name + "): " + *error;
      return s;
    }
  }
  // A build that stops before the last stage gets no stamp and is not verified, so
  // DataBuildIsCurrent cannot take it for a complete one.
  if (o->lastStage < DATA_STAGE_LAST) return KV_OK;
  std::string stamp = DataBuildStamp(o);
  if (stamp.empty()) {
    *error = "cannot make the build stamp (manifest, project tables or the builder's own program unreadable)";
    return KV_ERR_READ;
  }
  // Written before the verification, which sees the library as it will be. Under DataBuildRun a
  // failure there removes the whole folder, the stamp included.
  s = WriteOutput(b, o->library, std::string("K4DB/") + CZY_BUILD_STAMP_NAME, stamp, error);
  if (s != KV_OK) return s;
  return DataBuildStageVerify(o, b, error);
}

KVStatus DataBuildStageVerify(const DataBuildOptions *o, DataBuild *b, std::string *error) {
  // The builder's own rows hold on the fixture and the full data alike.
  std::vector<DataVerifyRow> rows = DataVerifyRows();
  // The caller's rows are added to the builder's own and checked in the same pass, for partial
  // builds too.
  if (o->moreVerifyRows) rows.insert(rows.end(), o->moreVerifyRows->begin(), o->moreVerifyRows->end());
  KVStatus rowStatus = DataVerifyLibrary(o->library, rows, error, &b->verifiedRows);
  if (rowStatus != KV_OK) {
    *error = "stage 9 (verify): " + *error;
    return rowStatus;
  }
  Progress(o, "stage 9: %d rows hold", b->verifiedRows);
  // The partial build is named first when both reasons apply. Either way the rows above have been
  // checked; what is skipped is the look-ups by the caller's function, and the summary says so.
  const char *reason = o->partial ? DATA_VERIFY_SKIPPED_PARTIAL : !o->verify ? DATA_VERIFY_SKIPPED_NO_RUNNER : nullptr;
  if (reason) {
    b->skipped.push_back(std::string("stage 9: verify: skipped (") + reason + ")");
    Progress(o, "%s", b->skipped.back().c_str());
    return KV_OK;
  }
  Progress(o, "stage 9: verify");
  auto start = std::chrono::steady_clock::now();
  std::vector<std::string> failures;
  KVStatus s = o->verify(o->library, &b->verified, &failures);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  b->times.push_back({9, "verify", seconds});
  for (const std::string &line : b->verified) Progress(o, "  ok    %s", line.c_str());
  for (const std::string &line : failures) Progress(o, "  FAIL  %s", line.c_str());
  // Both have to agree: a status of KV_OK with failures listed is still a failure, and so is an
  // error status without any.
  if (s == KV_OK && failures.empty()) return KV_OK;
  *error = "stage 9 (verify): ";
  // An error without a single failed look-up means that the function did not get as far as asking,
  // so the message speaks of opening the library.
  if (failures.empty()) {
    *error += "the library could not be opened for the look-ups";
    return s != KV_OK ? s : KV_ERROR;
  }
  for (size_t i = 0; i < failures.size(); i++) *error += (i ? "\n  " : "") + failures[i];
  return KV_ERROR;
}

void DataBuildPrintSummary(const DataBuild *b, FILE *out, const std::string &fileList) {
  fprintf(out, "summary:\n");
  fprintf(out, "  dictionary lines %zu, cidian entries %d, ranked characters %zu, zidian entries %d\n",
          b->cedict.size(), b->ciStats.entries, b->ranks.order.size(), b->ziStats.entries);
  fprintf(out, "  descriptions %d (%d strokes, %d path strokes, %d characters whose count no sequence has, "
          "%d components)\n", b->cdlStats.characters, b->cdlStats.strokes, b->cdlStats.pathStrokes,
          b->cdlStats.unmatchedCharacters, b->cdlStats.components);
  fprintf(out, "  stroke types: %s\n", DataCdlTypeCounts(b->cdlStats).c_str());
  long bytes = 0;
  for (const auto &f : b->files) bytes += f.second;
  // The list of files is optional: without a name, without files, or when it cannot be opened, the
  // summary goes on and gives the totals alone.
  FILE *list = fileList.empty() || b->files.empty() ? nullptr : fopen(fileList.c_str(), "w");
  if (list) {
    for (const auto &f : b->files) fprintf(list, "%-28s %10ld bytes\n", f.first.c_str(), f.second);
    // A list that could not be written out completely is not mentioned below. After the file is
    // closed, the pointer serves just as a sign of that and must not be written to.
    if (fclose(list) != 0) list = nullptr;
  }
  fprintf(out, "  %zu files written, %ld bytes%s%s\n", b->files.size(), bytes, list ? "; each one's size: " : "",
          list ? fileList.c_str() : "");
  // Adds up the noted times, the verification's among them when it ran; work between the stages,
  // such as making the stamp, is not included.
  double total = 0;
  for (const DataStageTime &t : b->times) {
    fprintf(out, "  stage %d %-16s %6.2f s\n", t.number, t.name, t.seconds);
    total += t.seconds;
  }
  fprintf(out, "  total %25.2f s\n", total);
  fprintf(out, "  stage 9: verify: %d rows held\n", b->verifiedRows);
  if (!b->verified.empty()) fprintf(out, "  stage 9: verify: %zu look-ups held\n", b->verified.size());
  for (const std::string &line : b->skipped) fprintf(out, "  %s\n", line.c_str());
}
