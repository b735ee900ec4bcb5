// SPDX-License-Identifier: GPL-3.0-or-later
#include "lookup/ch_unihan.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/ch_color.h"
#include "core/ch_opt.h"
#include "core/ch_path.h"
#include "core/ch_tag.h"
#include "core/ch_time.h"
#include "core/ch_utf8.h"
#include "documents/ch_open.h"
#include "textmodel/ch_w.h"
#include "windows/ch_show.h"
#include "windows/ch_workjob.h"

namespace {

// Builds a page with the lines the Unihan files hold for one character. ZiShowUnihanData makes the
// window, runs ZiReadUnihanZip as a job and then writes a summary or an explanation, depending on
// the status the job left. The two sides share a UnihanRun, which carries the character, the
// target text, the counts and the status. Apart from that, the marks table outlives each run and
// lets later ones begin further into a file.
constexpr const char *kFiles[UNIHAN_CATEGORIES] = {
    "Unihan_DictionaryIndices.txt", "Unihan_DictionaryLikeData.txt", "Unihan_IRGSources.txt",
    "Unihan_NumericValues.txt",     "Unihan_OtherMappings.txt",      "Unihan_RadicalStrokeCounts.txt",
    "Unihan_Readings.txt",          "Unihan_Variants.txt",
};

// Defaults of the settings unihanArchiveURL and unihanDocURL.
constexpr const char *kArchiveAddress = "https://www.unicode.org/Public/UCD/latest/ucd/Unihan.zip";
constexpr const char *kDocumentAddress = "https://www.unicode.org/reports/tr38/";

// The remembered offsets: the first line at or above each mark, -1 unknown.
constexpr uint32_t kMarks[3] = {0x6000, 0x20000, 0x26000};
// File offsets by category and mark. Offset 0 is a valid position, so unknown has to be -1, and
// the zeroes of static storage would not do; ForgetMarks must run before the first use.
long marks[UNIHAN_CATEGORIES][3];
bool marksKnown = false;

void ForgetMarks() {
  for (auto &file : marks)
    for (long &m : file) m = -1;
  marksKnown = true;
}

// Where reading for the code point may start in file i.
long StartOffset(int i, uint32_t cp) {
  // Takes the highest known mark that does not lie past the character and falls back to lower
  // ones. U+21000 starts at the U+20000 mark if that is known, else at the U+6000 mark, else at
  // the top of the file.
  if (cp > 0x26000 && marks[i][2] >= 0) return marks[i][2];
  if (cp >= 0x20001 && marks[i][1] >= 0) return marks[i][1];
  if (cp > 0x6000 && marks[i][0] >= 0) return marks[i][0];
  return 0;
}

struct UnihanRun {
  uint32_t cp;
  Wenjian *out;
  int category = 0;  // the one being read
  // Lines copied per category, indexed like kFiles.
  int counts[UNIHAN_CATEGORIES] = {};
  KVStatus status = KV_OK;
  std::string missing;  // the file that was not found
};

UnihanRun *RunOf(WorkJob *job) { return static_cast<UnihanRun *>(job->userData); }

bool ReadLine(FILE *f, std::string *line) {
  line->clear();
  int c;
  while ((c = fgetc(f)) != EOF) {
    line->push_back(static_cast<char>(c));
    if (c == '\n') return true;
  }
  // A last line without a newline still counts as a line; only an empty read at the end of the
  // file gives false.
  return !line->empty();
}

// The code point of a "U+..." line, 0 for any other.
uint32_t LineCode(const std::string &line) {
  if (line.size() < 3 || line[0] != 'U' || line[1] != '+') return 0;
  // The number ends at the tab, so "U+4E00" followed by a tab gives 0x4E00.
  return static_cast<uint32_t>(strtoul(line.c_str() + 2, nullptr, 16));
}

void AppendCharacter(std::string *out, uint32_t cp) {
  // Room for the four bytes of the longest UTF-8 character and the NUL.
  char bytes[5];
  if (Utf8EncodeZ(cp, bytes) > 0) *out += bytes;
}

std::string Setting(const char *key, const char *fallback) {
  // A setting that is present but empty also gives way to the fallback.
  const char *value = OptKeptValue(key, 0);
  return value && *value ? value : fallback;
}

}  // namespace

const char *UnihanCategoryFile(int i) { return i >= 0 && i < UNIHAN_CATEGORIES ? kFiles[i] : ""; }

int ZiIsUnihan(uint32_t cp) { return UniIsUnihan(cp); }

void UnihanResetForTest() { ForgetMarks(); }

uint32_t UnihanJobProgress(WorkJob *job) {
  // Moves in steps of whole files: category 3 of 8 gives 37, and the 8 set after the last file
  // gives 100.
  return static_cast<uint32_t>(RunOf(job)->category * 100 / UNIHAN_CATEGORIES);
}

void UnihanJobCanceled(WorkJob *job) {
  UnihanRun *run = RunOf(job);
  WjAppendStr(run->out, "\n---Interrupted\n---Get Unihan Property Data: User Canceled\n");
  // This status makes ZiShowUnihanData add neither a summary nor an error text.
  run->status = KV_ERR_CANCELED;
}

void ZiReadUnihanZip(WorkJob *job) {
  UnihanRun *run = RunOf(job);
  if (!marksKnown) ForgetMarks();
  char prefix[16];
  // The tab is part of the prefix; without it a four-digit code would also match five-digit codes
  // that begin with the same digits.
  snprintf(prefix, sizeof prefix, "U+%04" PRIX32 "\t", run->cp);
  size_t prefixLength = strlen(prefix);
  const char *red, *redEnd;
  std::string line;
  for (int i = 0; i < UNIHAN_CATEGORIES; i++) {
    run->category = i;
    char path[KV_PATH_MAX];
    std::string name = std::string("Unihan/") + kFiles[i];
    FILE *f = PathOpenFile(PATH_TEXT, name.c_str(), "rb", path, sizeof path);
    // One missing file ends the whole job. Categories already read stay on the page, but no
    // summary follows.
    if (!f) {
      run->status = KV_ERR_FNF;
      run->missing = kFiles[i];
      return;
    }
    long start = StartOffset(i, run->cp);
    if (start > 0 && fseek(f, start, SEEK_SET) != 0) {
      fclose(f);
      run->status = KV_ERR_SEEK;
      return;
    }
    if (i > 0) WjAppendRule(run->out);
    WjPrintF('a', run->out, "\xE2\x80\xA2\xC2\xA0Unihan.zip: <a href='%s' charset='utf-8' gloss='click to open file'/>"
                            "\xE2\x80\x9C%s\xE2\x80\x9D:\n",
             TagEscapeArgument(path).c_str(), name.c_str());
    bool copied = false;
    for (;;) {
      // Taken before the line is read, since a mark must point to the start of its line.
      long offset = ftell(f);
      if (!ReadLine(f, &line)) break;
      // Asked once per line, so a stop takes effect within a file. Returning here skips the total
      // at the end, which would otherwise set KV_NOT_OK for a run that had found nothing yet.
      if (WorkJobCheckpoint(job)) {
        fclose(f);
        return;
      }
      if (line[0] == '#') {
        if (line.rfind("# Unicode version: ", 0) == 0) WjAppendStr(run->out, TagEscapeText(line.c_str()).c_str());
        continue;
      }
      // Lines without a code give 0, which lies below the marks and so never sets one.
      uint32_t code = LineCode(line);
      // Marks are noted before the test that ends the loop, so the line that stops a look-up can
      // still set one. A search for U+5FFF that stops at a U+6000 line records the first mark.
      for (int m = 0; m < 3; m++)
        if (code >= kMarks[m] && marks[i][m] < 0) marks[i][m] = offset;
      if (line.compare(0, prefixLength, prefix) == 0) {
        // The file's last line may lack its newline, and what is appended next would run on behind
        // it.
        if (line.back() != '\n') line += '\n';
        // The page is markup: a line shows as it stands, never as a tag.
        WjAppendStr(run->out, TagEscapeText(line.c_str()).c_str());
        run->counts[i]++;
        copied = true;
        continue;
      }
      // The lines are sorted: past the character there is nothing more.
      if (copied || code > run->cp) break;
    }
    fclose(f);
    if (!copied) {
      HtmlColorTags(&red, &redEnd, 'r');
      std::string open = red;
      WjPrintF('a', run->out, "%s\tNo Unihan property data in this category.%s\n", open.c_str(), redEnd);
    }
  }
  run->category = UNIHAN_CATEGORIES;
  int total = 0;
  for (int n : run->counts) total += n;
  // For a character that passed ZiIsUnihan, finding nothing in all the files is reported as an
  // error.
  if (total == 0) run->status = KV_NOT_OK;
}

Wenjian *ZiShowUnihanData(uint32_t cp) {
  int64_t started = TimeTicksMs();
  Wenjian *w = NewUntitledWindow();
  if (!w) return nullptr;
  std::string ch;
  AppendCharacter(&ch, cp);
  char title[80];
  if (!ZiIsUnihan(cp)) {
    snprintf(title, sizeof title, "non-Unihan: %s[U+%04" PRIX32 "]", ch.c_str(), cp);
    WjSetTitle(w, title);
    WjPrintF('a', w, "Sorry, %s[U+%04" PRIX32 "] is not a Unihan character.", ch.c_str(), cp);
    ShowInvalidateW(w);
    return w;
  }
  snprintf(title, sizeof title, "Unihan Property Data: %s[U+%04" PRIX32 "]", ch.c_str(), cp);
  WjSetTitle(w, title);
  // The job works on this local object through userData, and its result is read right after the
  // call, so RunWithProgress has to finish the job before it returns.
  UnihanRun run;
  run.cp = cp;
  run.out = w;
  RunWithProgress(&run, 1, "Getting Unihan Property Data...", WjVindo(w), ZiReadUnihanZip, UnihanJobProgress,
                  UnihanJobCanceled, nullptr, nullptr);
  const char *red, *redEnd;
  // A stopped job has already said so.
  if (run.status == KV_ERR_CANCELED) {
  } else if (run.status == KV_ERR_FNF) {
    // The addresses come from settings and go inside a quoted href, hence the escaping.
    std::string archive = TagEscapeArgument(Setting("unihanArchiveURL", kArchiveAddress).c_str());
    std::string doc = TagEscapeArgument(Setting("unihanDocURL", kDocumentAddress).c_str());
    WjPrintF('a', w, "\nThe file \xE2\x80\x9C%s\xE2\x80\x9D was not found.\n", run.missing.c_str());
    WjPrintF('a', w, "<a href='%s'/>Download a copy of the \xE2\x80\x9CUnihan.zip\xE2\x80\x9D archive\n",
             archive.c_str());
    WjAppendStr(w, "After downloading the archive, decompress it and put the resulting \n");
    WjAppendStr(w, "\xE2\x80\x9CUnihan\xE2\x80\x9D folder in the \xE2\x80\x9CText\xE2\x80\x9D folder in your "
                   "Kivaro Tushuguan.\n");
    WjPrintF('a', w, "The Unihan database is described in <a href='%s'/>UAX#38\n", doc.c_str());
  } else if (run.status == KV_OK) {
    int total = 0, found = 0;
    // Two figures are gathered here: all lines copied, and the categories that gave at least one.
    // Counts of 3, 0 and 2 with the rest zero make a total of 5 in 2 categories.
    for (int n : run.counts) {
      total += n;
      found += n > 0;
    }
    WjAppendRule(w);
    WjAppendStr(w, "SUMMARY:\n");
    WjPrintF('a', w, "\xE2\x97\xA6\xC2\xA0" "Found a total of %d property values in %d of the %d Unihan categories:\n",
             total, found, UNIHAN_CATEGORIES);
    for (int i = 0; i < UNIHAN_CATEGORIES; i++) {
      if (run.counts[i]) {
        WjPrintF('a', w, "\t%-32s: % 5d\n", kFiles[i], run.counts[i]);
      } else {
        HtmlColorTags(&red, &redEnd, 'r');
        std::string open = red;
        WjPrintF('a', w, "%s\t%-32s: % 5d%s\n", open.c_str(), kFiles[i], 0, redEnd);
      }
    }
    WjPrintF('a', w, "\t%-32s: % 5d\n", "Total", total);
  } else if (run.status == KV_NOT_OK) {
    WjPrintF('a', w, "Error (%s): ZinIsUnihan(U+%04" PRIX32 ") should have Unihan properties!\n",
             StatusMessage(run.status), cp);
  } else {
    WjPrintF('a', w, "Error (%s): ZinIsUnihan(U+%04" PRIX32 ") error (BAD_FPOS?).\n", StatusMessage(run.status), cp);
  }
  WjAppendRule(w);
  WjPrintF('a', w, "\xE2\x97\xA6\xC2\xA0%f seconds elapsed.\n", static_cast<double>(TimeTicksMs() - started) / 1000.0);
  ShowInvalidateW(w);
  return w;
}
