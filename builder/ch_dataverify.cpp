// SPDX-License-Identifier: GPL-3.0-or-later
#include "builder/ch_dataverify.h"

#include <functional>

#include "core/ch_path.h"
#include "dict/ch_band.h"
#include "dict/ch_ciread.h"
#include "dict/ch_ciword.h"
#include "dict/ch_dictfile.h"
#include "documents/ch_convert.h"
#include "documents/ch_pinyincopy.h"
#include "documents/ch_segment.h"
#include "documents/ch_xform.h"
#include "shell/headless/headless.h"
#include "textmodel/ch_w.h"

namespace {

std::string TextOf(Wenjian *w) { return WjWholeText(w); }

// What a Make Transformed Copy job run over the source writes.
std::string JobOutput(const std::string &source, const std::function<void(MtcJob *)> &run) {
  Wenjian *in = WjNew(), *out = WjNew();
  std::string text;
  if (in && out && WjAppendStr(in, source.c_str()) == KV_OK) {
    MtcJob job{};
    job.source = in;
    job.output = out;
    job.end = WjLength(in);
    run(&job);
    text = TextOf(out);
  }
  WjFree(in);
  WjFree(out);
  return text;
}

std::string PinyinCopyOf(const std::string &source, int mode) {
  return JobOutput(source, [mode](MtcJob *job) {
    int kept = PinyinCopyGetMode();
    PinyinCopySetMode(mode);
    MakePinyinCopyCommand(job, 0, 1);
    PinyinCopySetMode(kept);
  });
}

// The text converted (kind 0 or 1) or segmented (kind 6) as Make
// Transformed Copy does it.
std::string CopyOf(const std::string &source, int kind) {
  return JobOutput(source, [kind](MtcJob *job) {
    if (kind == DATA_VERIFY_SEGMENT) SegmentHanziCommand(job, 0, 0);
    else ConvertSimpleFullJob(job, kind == DATA_VERIFY_SIMPLE_FORM, 1, nullptr);
  });
}

std::string BandInFullForm(const std::string &content, int code) {
  char line[512];
  Band band;
  BandInit(&band, line, sizeof line);
  snprintf(line, sizeof line, "%s", content.c_str());
  band.content = line;
  band.side = BAND_SIDE_CE;
  band.code = code;
  Wenjian *out = WjNew();
  if (!out) return "";
  AppendHeadwordInForm(out, &band, nullptr);
  std::string text = TextOf(out);
  WjFree(out);
  return text;
}

std::string FirstHeadwordOf(const std::string &pinyin) {
  long positions[CI_LOOKUP_MAX];
  int found = CiFindByPinyinWithMarks(pinyin.c_str(), positions, CI_LOOKUP_MAX, nullptr);
  char headword[CI_HEADWORD_OUT] = "", reading[CI_PINYIN_OUT] = "";
  if (found > 0) CiReadHeadwordAndPinyin(positions[0], headword, sizeof headword, reading, sizeof reading);
  return headword;
}

}  // namespace

const std::vector<DataVerifyRow> &DataVerifyRows() {
  static const std::vector<DataVerifyRow> rows = {
      // 个 after the word 三 reads gè, after 这 ge: from the cidian's entries
      // (every reading, the chosen one first) and from the zidian's readings.
      {"个 after 三 from the cidian", DATA_VERIFY_PINYIN, 0, "|三 | 个", "Sān 【◎Fix:◎gè;◎"},
      {"个 after 这 from the cidian", DATA_VERIFY_PINYIN, 0, "|这 | 个", "Zhè 【◎Fix:◎ge;◎"},
      {"个 after 三 from the zidian", DATA_VERIFY_PINYIN, 1, "|三 | 个", "Sān gè"},
      {"个 after 这 from the zidian", DATA_VERIFY_PINYIN, 1, "|这 | 个", "Zhè ge"},
      // 了 joins the word before it across a bar, unless a sentence ends.
      {"去 | 了 | 北京 in the single-reading mode", DATA_VERIFY_PINYIN, 1, "|去 | 了 | 北京", "Qùle Běijīng"},
      {"去 | 了 before 。 keeps 了 alone", DATA_VERIFY_PINYIN, 1, "|去 | 了。", "Qù le."},
      // A proper name takes no "men".
      {"a name followed by 们", DATA_VERIFY_PINYIN, 1, "|北京 | 们", "Běijīng "},
      {"the pinyin look-up hao puts 好 first", DATA_VERIFY_PINYIN_LOOKUP, 0, "hao", "好"},
      // Simple and full forms: a word decides; a lone ambiguous character
      // takes the form its words mostly write when the form table agrees,
      // else it is left to the user; a variant full form is read as its
      // simple form.
      {"头发 in full form by the word", DATA_VERIFY_FULL_FORM, 0, "头发", "頭髮"},
      {"头 and 发 across a line end", DATA_VERIFY_FULL_FORM, 0, "头\n发", "頭\n髮"},
      {"发 alone takes the form its words mostly write", DATA_VERIFY_FULL_FORM, 0, "发", "發"},
      {"下面 in full form by the word's common meaning", DATA_VERIFY_FULL_FORM, 0, "按下面的方法", "按下面的方法"},
      {"干 alone in full form is a marker", DATA_VERIFY_FULL_FORM, 0, "干", "【◎Fix:◎"},
      {"爲 in simple form", DATA_VERIFY_SIMPLE_FORM, 0, "爲", "为"},
      {"花 alone in full form is no marker", DATA_VERIFY_FULL_FORM, 0, "花。", "花。"},
      {"宁 in full form", DATA_VERIFY_FULL_FORM, 0, "宁", "寧"},
      {"只 in a measure-word band", DATA_VERIFY_BAND_FULL_FORM, B_MW, "只", "隻"},
      {"三里 in a band keeps 里", DATA_VERIFY_BAND_FULL_FORM, B_HZ, "三里", "三里"},
      // Forward matching reads 白发 | 展 | 中, backward 白 | 发展中: the
      // marker gives the division the words' frequencies make best first
      // (发展 and 中 are common, 发展中 has no count), then both matchings.
      {"白发展中 segmented", DATA_VERIFY_SEGMENT, 0, "白发展中", "|【◎Fix:◎白 | 发展 | 中;◎白 | 发展中;◎白发 | 展 | 中】"},
  };
  return rows;
}

KVStatus DataVerifyLibrary(const std::string &library, const std::vector<DataVerifyRow> &rows, std::string *error,
                           int *passed) {
  // The caller's library (a test's, say) is put back afterwards.
  const char *current = GetTushuguan();
  std::string kept = current ? current : "";
  PathResetForTest();
  CZYResetForTest();
  HeadlessSetTushuguan(library + "/");
  InitializePath("/nonexistent/");
  ConfirmDictionaryIsUsable();
  std::string failures;
  int held = 0;
  for (const DataVerifyRow &row : rows) {
    std::string found;
    switch (row.kind) {
      case DATA_VERIFY_PINYIN_LOOKUP: found = FirstHeadwordOf(row.source); break;
      case DATA_VERIFY_FULL_FORM: case DATA_VERIFY_SIMPLE_FORM: case DATA_VERIFY_SEGMENT:
        found = CopyOf(row.source, row.kind);
        break;
      case DATA_VERIFY_BAND_FULL_FORM: found = BandInFullForm(row.source, row.mode); break;
      default: found = PinyinCopyOf(row.source, row.mode); break;
    }
    if (found.compare(0, row.expected.size(), row.expected) == 0) {
      held++;
      continue;
    }
    failures += "verify: " + row.name + ": expected \"" + row.expected + "\", found \"" + found.substr(0, 300) + "\"\n";
  }
  PathResetForTest();
  CZYResetForTest();
  HeadlessSetTushuguan(kept);
  if (!kept.empty()) InitializePath("/nonexistent/");
  if (passed) *passed = held;
  if (failures.empty()) return KV_OK;
  failures.pop_back();
  *error = failures;
  return KV_NOT_OK;
}
