// SPDX-License-Identifier: GPL-3.0-or-later
#include "builder/ch_datalookup.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/ch_path.h"
#include "core/ch_tag.h"
#include "dict/ch_ciword.h"
#include "dict/ch_codetab.h"
#include "dict/ch_dictfile.h"
#include "dict/ch_readfreq.h"
#include "documents/ch_pinyincopy.h"
#include "documents/ch_segment.h"
#include "documents/tests/mtc_text.h"
#include "lookup/ch_abbrev.h"
#include "shell/headless/headless.h"
#include "textmodel/ch_uses.h"
#include "textmodel/ch_w.h"
#include "windows/ch_convert.h"
#include "windows/ch_instant.h"
#include "windows/ch_uucmd.h"

namespace {

// Runs fixed look-ups against a built data library and compares each result with the text it must
// give. Most checks go through Fill, which carries out one request in a fresh document and returns
// it as a Page; the helpers below search that text, and Report files the outcome as passed or
// failed without stopping the run. The pinyin copy, Instant Look-up and Convert checks call their
// commands directly, and they need any state left by earlier look-ups reset first. The defaults
// here describe a failed look-up: kind 0, no text, KV_ERROR.
struct Page {
  unsigned kind = 0;
  std::string title, text;
  KVStatus status = KV_ERROR;
};

// The kind is read back from the document after the fill, not taken from the request, because a
// fill may settle on another page: 中国 asked for as 21 comes back as 5, china asked for as 6 as 41.
// If either object cannot be made, the default Page goes back and the text checks fail on it.
Page Fill(uint32_t kind, const std::vector<std::string> &arguments) {
  Page page;
  Wenjian *w = WjNew();
  Uses *uses = UUNew();
  if (!w || !uses) {
    WjFree(w);
    UUFree(uses);
    return page;
  }
  WjSetUses(w, uses);
  UUArgs request;
  UUArgsInit(&request, kind);
  for (const std::string &a : arguments) UUArgsPush(&request, a.c_str());
  page.status = UUFill(w, &request);
  page.kind = UUGetKind(w);
  // A std::string must not be built from a null pointer, so a missing title becomes "".
  page.title = WjTitle(w) ? WjTitle(w) : "";
  std::string text;
  WjRewind(w);
  // WjGetc gives one byte a call and a negative value at the end, so c has to stay an int until
  // that test is done.
  for (int c; (c = WjGetc(w)) >= 0;) text += (char)c;
  page.text = text;
  // The document lets go of the uses before they are freed, so it never holds a pointer to freed
  // memory.
  WjSetUses(w, nullptr);
  UUFree(uses);
  WjFree(w);
  return page;
}

// A failure keeps the first 600 bytes of what was found, so a whole page does not flood the
// report; a pass keeps only the description.
void Report(DataCheckResult *r, bool ok, const std::string &what, const std::string &found) {
  if (ok) r->passed.push_back("look-up: " + what);
  else r->failed.push_back("look-up: " + what + "; found: " + found.substr(0, 600));
}

Page Fill(uint32_t kind, const char *argument) { return Fill(kind, std::vector<std::string>{argument}); }

// The first tag of a page that begins with `start`, whole; "" when none.
std::string FirstTag(const std::string &text, const std::string &start) {
  // The tag ends at the first '>' after its start, so `start` should reach far enough to pick the
  // right tag, as "<qov value='adj.'" does. An unclosed tag gives "".
  size_t at = text.find(start);
  if (at == std::string::npos) return "";
  size_t end = text.find('>', at);
  return end == std::string::npos ? "" : text.substr(at, end - at + 1);
}

// Each search starts where the last match ended, so the parts must follow one another without
// overlap, though other text may stand between them. Taking the earliest match leaves the most
// text for the parts still to come.
bool InOrder(const std::string &text, const std::vector<std::string> &parts) {
  size_t at = 0;
  for (const std::string &p : parts) {
    size_t found = text.find(p, at);
    if (found == std::string::npos) return false;
    at = found + p.size();
  }
  return true;
}

// The text a reader sees: markup tags dropped, a button's value shown.
std::string Visible(const std::string &markup) {
  std::string out;
  for (size_t i = 0; i < markup.size(); i++) {
    if (markup[i] != '<') {
      out += markup[i];
      continue;
    }
    size_t end = markup.find('>', i);
    // A '<' that is never closed ends the visible text there.
    if (end == std::string::npos) break;
    std::string tag = markup.substr(i, end - i + 1);
    char value[512];
    // Only tags beginning "<qov" leave anything behind: <qov value='v.' band='ps'/> becomes "v.".
    // One without a value adds nothing.
    if (tag.rfind("<qov", 0) == 0 && TagAttrCopy(tag.c_str(), "value", value, sizeof value)) out += value;
    // The loop's own i++ then steps over the '>'.
    i = end;
  }
  return out;
}

bool Has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// The line of the text that begins with `label` holds `part`.
bool OnLine(const std::string &text, const std::string &label, const std::string &part) {
  // Only the first place where the label occurs counts. Cutting at the newline keeps a character
  // listed under a later label from passing.
  size_t at = text.find(label);
  if (at == std::string::npos) return false;
  size_t end = text.find('\n', at);
  return text.substr(at, end == std::string::npos ? std::string::npos : end - at).find(part) != std::string::npos;
}

}  // namespace

// Each check stands by itself, so one run reports every mismatch. The fillers are installed first
// because the pages below are all made through UUFill.
void DataCheckLookUps(DataCheckResult *r) {
  UUInstallFillers();

  // A word with one entry opens that entry, hence kind 5 although 21 was asked for. The 1295 is
  // the word value v from the frequency band: its key number 0xF2F0 is 0xF7FF - 1295.
  Page zg = Fill(21, "中国");
  Report(r,
         zg.status == KV_OK && zg.kind == 5 && zg.title == "中国 Zhōngguó" && zg.text.find("China") != std::string::npos &&
             zg.text.find("1295 average occurrences per million characters of text") != std::string::npos,
         "中国 opens its entry titled \"中国 Zhōngguó\" with \"China\" and 1295 occurrences per million",
         "kind " + std::to_string(zg.kind) + ", title \"" + zg.title + "\", text " + zg.text);

  // Two entries match here, so the page stays the list that was asked for, kind 21. The total at
  // the end shows that no third entry slipped in.
  Page hao = Fill(21, "好");
  Report(r, hao.kind == 21 && InOrder(hao.text, {"hǎo", "³hào", "End of list. Total 2 items."}),
         "好 lists hǎo, then ³hào, and \"End of list. Total 2 items.\"", hao.text);

  Page fa = Fill(21, "发");
  Report(r, fa.kind == 21 && InOrder(fa.text, {"¹fā", "¹fà"}), "发 lists ¹fā, then ¹fà", fa.text);

  Page py = Fill(22, "hǎo");
  Report(r, InOrder(py.text, {"好", "郝"}), "\"tyci hǎo\" lists 好 then 郝", py.text);

  long positions[CI_LOOKUP_MAX];
  int found = CiFindByPinyinWithMarks("hao", positions, CI_LOOKUP_MAX, nullptr);
  char headword[CI_HEADWORD_OUT] = "", pinyin[CI_PINYIN_OUT] = "";
  // positions[0] is set only when something was found; otherwise both buffers stay "" and the
  // check fails with a readable message.
  if (found > 0) CiReadHeadwordAndPinyin(positions[0], headword, sizeof headword, pinyin, sizeof pinyin);
  Report(r, found > 0 && std::string(headword) == "好", "CiFindByPinyinWithMarks(\"hao\") puts 好 first",
         std::to_string(found) + " found, first " + headword + " " + pinyin);

  // Character lists by pronunciation, stroke count, radical and component.
  // The Hanzi filter leaves out the rare characters read hǎo only with the
  // code tables (kvdatacheck loads them; the data build's last stage has none).
  Page pronounced = Fill(17, "hǎo");
  bool filtered = GbTableLoaded() && Big5TableLoaded();
  // With the tables loaded the total of 2 proves that nothing else is listed. Without them rare
  // characters may follow 郝, so only the order and the closing line are tested.
  Report(r,
         pronounced.title == "Characters pronounced hǎo" &&
             (filtered ? InOrder(pronounced.text, {"好", "郝", "End of list. Total 2 items."})
                       : InOrder(pronounced.text, {"好", "郝", "End of list."})),
         filtered ? "\"Characters pronounced hǎo\" lists 好 then 郝, nothing else"
                  : "\"Characters pronounced hǎo\" lists 好 then 郝 first",
         pronounced.title + ": " + pronounced.text);
  Page six = Fill(14, "6");
  // OnLine rather than Has: the character must stand in its own stroke group, not just somewhere
  // on the page.
  Report(r, six.title == "Characters with 6 strokes" && OnLine(six.text, "〔乙丿〕:  ", "好") && OnLine(six.text, "〔丿丿〕:  ", "行"),
         "\"Characters with 6 strokes\" has 好 on the 〔乙丿〕 line and 行 on 〔丿丿〕", six.title + ": " + six.text.substr(0, 400));
  Page four = Fill(14, "4");
  Report(r, OnLine(four.text, "〔丨乙〕:  ", "中"), "\"Characters with 4 strokes\" has 中 on the 〔丨乙〕 line",
         four.text.substr(0, 400));
  // The argument is the radical's number. 好 is 女 plus the three strokes of 子, so it belongs after
  // the heading 〔3〕.
  Page woman = Fill(25, "38");
  Report(r, woman.title == "Radical 38 女" && InOrder(woman.text, {"〔3〕", "好"}), "\"bs 38\" lists 好 after 〔3〕",
         woman.title + ": " + woman.text.substr(0, 400));
  Page walk = Fill(25, "144");
  // The two characters look alike but differ: the first is the Kangxi radical sign U+2F8F, the
  // second the ordinary 行, U+884C. Retyping the string with two ordinary characters would break
  // the check.
  Report(r, walk.title == "Radical 144 行" && walk.text.find("⾏行") != std::string::npos,
         "\"bs 144\" has 行 right after the radical", walk.title + ": " + walk.text.substr(0, 400));
  Page parts = Fill(4, "女子");
  Report(r, parts.text.find("好") != std::string::npos, "\"bz 女子\" includes 好", parts.title + ": " + parts.text.substr(0, 400));

  // Character pages.
  Page faPage = Fill(2, "发");
  std::string faShown = Visible(faPage.text);
  std::string faTop = faShown.substr(0, faShown.find('\n'));
  // Only the two ends of the line are fixed; what lies between may change. The size test comes
  // first because on a shorter line the subtraction would wrap round and compare would throw.
  Report(r,
         faTop.rfind("48   发 [fā](F發) ‘to send out’;", 0) == 0 && faTop.size() >= strlen("白发 ‘white or gray hair’") &&
             faTop.compare(faTop.size() - strlen("白发 ‘white or gray hair’"), std::string::npos, "白发 ‘white or gray hair’") == 0,
         "发's top line starts \"48   发 [fā](F發) ‘to send out’;\" and ends \"白发 ‘white or gray hair’\"", faTop);
  Report(r, Has(faShown, "¹fā") && Has(faShown, "¹fà") && Has(faShown, "radical 29 又") && Has(faShown, "components: 又"),
         "发's page holds the ¹fā and ¹fà lines, \"radical 29 又\" and \"components: 又\"", faShown.substr(0, 1500));
  std::string xian = Visible(Fill(2, "现").text);
  // The page of a simple character names its full form after F; 發 below is the reverse case and
  // names its simple form after S.
  Report(r, xian.rfind("83   现(F現) [xiàn]", 0) == 0 && Has(xian, "components: 王见") && Has(xian, "radical 96 玉"),
         "现 shows \"83   现(F現) [xiàn]\", \"components: 王见\" and \"radical 96 玉\"", xian.substr(0, 1500));
  std::string faFull = Visible(Fill(2, "發").text);
  Report(r, faFull.rfind("48   發(S发) [fā]", 0) == 0, "發 starts \"48   發(S发) [fā]\"", faFull.substr(0, 300));
  Page xingPage = Fill(2, "行");
  std::string xing = Visible(xingPage.text);
  size_t labelled = 0;
  // Counts the reference links whose anchor does not begin with "refs". The at++ moves past the
  // match just counted, or the same link would be found for ever.
  for (size_t at = 0; (at = xingPage.text.find("cmd='help references.kivaro#", at)) != std::string::npos; at++)
    labelled += xingPage.text.compare(at + strlen("cmd='help references.kivaro#"), 4, "refs") != 0;
  Report(r, labelled >= 3 && Has(xing, "Cantonese: hang4"), "行 shows three labelled references and \"Cantonese: hang4\"",
         std::to_string(labelled) + " labelled; " + xing.substr(0, 1500));
  std::string ni = Visible(Fill(2, "你").text);
  std::string niTop = ni.substr(0, ni.find('\n'));
  Report(r, Has(niTop, "[nǐ] ‘you (informal, as opposed to courteous…)’"),
         "你's top line reads \"[nǐ] ‘you (informal, as opposed to courteous…)’\"", niTop);

  // Pinyin copies: a reading that holds 95 % of a character's uses is taken
  // without a marker; a real ambiguity keeps its marker.
  ReadingFrequencyForget();
  PinyinCopySetMode(0);
  const std::string fix = "【◎Fix:◎";
  // The second string is the exact copy expected. nullptr stands for a real ambiguity, where the
  // copy must begin with the marker and offer both Xíng and Háng.
  for (const auto &c : {std::pair<const char *, const char *>{"很大。", "Hěn dà."}, {"很好。", "Hěn hǎo."},
                        {"银行。", "Yínháng."}, {"行。", nullptr}}) {
    // The text is segmented first and the copy made from the result, so 银行 can be read as one
    // word, Yínháng, while 行 alone stays open.
    std::string segmented = TextThroughJob(c.first, [](MtcJob *job) { SegmentHanziCommand(job, 1, 0); });
    std::string copy = TextThroughJob(segmented, [](MtcJob *job) { MakePinyinCopyCommand(job, 0, 1); });
    bool ok = c.second ? copy == c.second : copy.rfind(fix, 0) == 0 && Has(copy, "Xíng") && Has(copy, "Háng");
    Report(r, ok, std::string("the pinyin copy of ") + c.first + " reads " + (c.second ? c.second : "a marker with xíng and háng"),
           copy);
  }

  // The GB and Big5 codes need the code tables, which the data build does not
  // make (kvdatacheck loads them from the build tree's library first).
  Page zhongPage = Fill(2, "中");
  // 中 is U+4E2D, whose bits 0100 111000 101101 give the UTF-8 bytes E4 B8 AD. Both tables must be
  // loaded before the longer string is expected.
  std::string codes = GbTableLoaded() && Big5TableLoaded() ? "(UTF-8: E4_B8_AD) (GB: D6_D0) (Big5: A4_A4)" : "(UTF-8: E4_B8_AD)";
  Report(r, Has(zhongPage.text, codes) && Has(zhongPage.text, "cmd='unihanzip 中'"),
         "中's encodings hold \"" + codes + "\" and the Unihan button", zhongPage.text.substr(0, 1500));

  // Instant Look-up: the longest word around the pointed character.
  const std::string sentence = "我们的中华人民共和国";
  InstantLookupResetForTest();
  // The position is a byte offset: six characters of three bytes stand before 民, so it is 18. The
  // word sought starts at byte 9, so the look-up has to reach back from the pointed character as
  // well as forward.
  KVStatus described = InstantLookupDescribeText(nullptr, sentence.c_str(), sentence.find("民"), 0, -1);
  const long *word = nullptr;
  int entries = InstantLookupWordPositions(&word);
  // The buffer still holds 好 from the pinyin check; without this a failed look-up would report
  // that old headword.
  headword[0] = 0;
  if (described == KV_OK && entries > 0) CiReadHeadwordAndPinyin(word[0], headword, sizeof headword, pinyin, sizeof pinyin);
  // The headword as stored may carry its full forms after '['.
  std::string shown(headword);
  // Either the bare word or the word followed by '[' passes, so a longer headword that merely
  // begins the same way does not.
  Report(r, shown == "中华人民共和国" || shown.rfind("中华人民共和国[", 0) == 0, "pointing at 民 in " + sentence + " shows 中华人民共和国",
         std::string(headword) + " (" + InstantLookupDescription() + ")");
  InstantLookupResetForTest();

  // English look-ups.
  Page love = Fill(6, "love");
  // The tags are compared as raw markup, so a change in the order or quoting of their attributes
  // fails this check too.
  Report(r,
         love.kind == 6 && love.title == "love" && love.text.find("<qov value='v.' band='ps' dict='ec'/>") != std::string::npos &&
             love.text.find("<qov value='n.' band='ps' dict='ec'/>") != std::string::npos &&
             love.text.find("ài 爱; chǒng 宠; xǐ'ài 喜爱") != std::string::npos,
         "love shows its entry titled \"love\" with the v. and n. links and \"ài 爱; chǒng 宠; xǐ'ài 喜爱\"",
         "kind " + std::to_string(love.kind) + ", title \"" + love.title + "\", text " + love.text);

  Page china = Fill(6, "china");
  // The two headwords differ only in the capital, so a list, kind 41, is expected in place of an
  // entry. The "/>" before and the blank after each word keep it from matching inside a longer
  // one.
  Report(r, china.kind == 41 && InOrder(china.text, {"/>china ", "/>China "}), "china lists china, then China",
         "kind " + std::to_string(china.kind) + ", text " + china.text);

  Page lovely = Fill(6, "lovelyness");
  Report(r, InOrder(lovely.text, {"might be related to: <qov cmd='yh ", "'/>lovely "}),
         "lovelyness might be related to lovely", lovely.text);

  Page byPinyin = Fill(18, "zhongguo");
  // Only the first line is tested, since the page goes on with the words that follow.
  std::string firstLine = byPinyin.text.substr(0, byPinyin.text.find('\n'));
  Report(r, byPinyin.kind == 18 && InOrder(firstLine, {"Zhōngguó", "中国"}),
         "Words by Pinyin at \"zhongguo\" starts with 中国 Zhōngguó", firstLine);

  Page work = Fill(21, "工作");
  std::string ps = FirstTag(work.text, "<qov value='");
  char value[PS_ATTR_MAX] = "";
  TagAttrCopy(ps.c_str(), "value", value, sizeof value);
  // Takes the steps a click on the link would: the value of the first button on the 工作 page
  // becomes the argument of the explanation page. If no button was found the value is "" and the
  // check fails.
  Page explained = Fill(37, std::vector<std::string>{"part-of-speech", value, "ce"});
  Report(r, explained.text.rfind("Part of speech v./n. = verb/noun.", 0) == 0,
         "the ps link of 工作 opens a page beginning \"Part of speech v./n. = verb/noun.\"",
         "link " + ps + ", page " + explained.text);

  // The cidian gives single characters no part of speech: the link is 美好's.
  Page good = Fill(21, "美好");
  std::string adjective = FirstTag(good.text, "<qov value='adj.'");
  char hover[300] = "";
  BandLinkAction(adjective.c_str(), hover, sizeof hover, nullptr, 0);
  // The message tells a missing link from a link with the wrong hover text.
  Report(r, std::string(hover) == "adj. = adjective = 形容词 xíngróngcí",
         "hovering 美好's \"adj.\" gives \"adj. = adjective = 形容词 xíngróngcí\"",
         adjective.empty() ? "no adj. link in " + good.text : adjective + " hovers " + hover);

  // Convert of typed pinyin, its first candidate committed.
  for (const auto &c : {std::pair<const char *, const char *>{"zhong1guo2", "中国"}, {"hao", "好"}}) {
    // Convert works in place, so the typed letters go into a writable buffer with room to spare,
    // and the caret is put after the last byte, 10 for "zhong1guo2".
    char buffer[64];
    snprintf(buffer, sizeof buffer, "%s", c.first);
    int caret = (int)strlen(buffer);
    KVStatus converted = CvtConvertBuffer(buffer, &caret, sizeof buffer);
    Report(r, converted == KV_OK && std::string(buffer) == c.second,
           std::string("Convert of \"") + c.first + "\" gives " + c.second + " first",
           converted == KV_OK ? buffer : "nothing converted");
  }
}

void DataCheckLookUpsIn(const std::string &library, DataCheckResult *result) {
  PathResetForTest();
  CZYResetForTest();
  // This must come before InitializePath: the argument there names no real folder, so the library
  // is made known only through this setting.
  HeadlessSetTushuguan(library);
  InitializePath("/nonexistent/");
  ConfirmDictionaryIsUsable();
  DataCheckLookUps(result);
  // The same resets as at the start, so that a later caller does not go on working with this
  // library.
  PathResetForTest();
  CZYResetForTest();
}
