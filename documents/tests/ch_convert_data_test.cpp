// SPDX-License-Identifier: GPL-3.0-or-later
// Simple and full form conversion over the full data build (label "data";
// run after data.FullBuild): every cidian word of two characters or more
// that has exactly one full form, converted on its own, comes out in the
// form its entry gives, in both directions.  Words whose entries name
// several full forms (为[為/爲]) are left out, and so are the results that
// differ from the entry only by a variant the zidian names (爲 for 為): the
// entry does not say which one a text means.
#include "documents/ch_convert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "core/ch_opt.h"
#include "core/ch_path.h"
#include "core/ch_utf8.h"
#include "dict/ch_dict.h"
#include "dict/ch_headword.h"
#include "documents/ch_formphrase.h"
#include "documents/tests/cidian_dump.h"
#include "documents/tests/fortunes_text.h"
#include "documents/tests/mtc_text.h"
#include "documents/tests/review_file.h"
#include "shell/headless/headless.h"
#include "storage/ch_tree.h"
#include "documents/tests/full_library_fixture.h"

namespace {

constexpr double kRightShareMin = 0.999;
constexpr size_t kMissesShown = 200;

std::vector<uint32_t> CodePoints(const std::string &text) {
  std::vector<uint32_t> out;
  for (const char *p = text.c_str(); *p;) {
    int length = 0;
    int c = Utf8Decode(p, &length);
    if (c == UTF8_BAD || length <= 0) return {};
    out.push_back(static_cast<uint32_t>(c));
    p += length;
  }
  return out;
}

std::string Utf8(const uint32_t *c, int n) {
  std::string s;
  for (int i = 0; i < n; i++) {
    char b[8];
    Utf8EncodeZ(c[i], b);
    s += b;
  }
  return s;
}

class FormConvertDataTest : public FullLibraryTest {
 protected:
  void SetUp() override {
    FullLibraryTest::SetUp();
    if (HasFatalFailure()) return;
    FormPhraseResetForTest();
  }
  void TearDown() override {
    FormPhraseResetForTest();
    FullLibraryTest::TearDown();
  }
};

// The simple form of each headword of two hanzi or more with its full forms
// over all the word's entries (a headword with slashes counts as several).
std::map<std::string, std::set<std::string>> WordsAndFullForms(const std::string &dump) {
  std::map<std::string, std::set<std::string>> words;
  for (size_t at = 0; at < dump.size();) {
    size_t end = dump.find('\n', at);
    if (end == std::string::npos) end = dump.size();
    std::string line = dump.substr(at, end - at);
    at = end + 1;
    size_t c = line.find("char ");
    if (c == std::string::npos) continue;
    size_t from = line.find_first_not_of(' ', c + 5);
    if (from == std::string::npos) continue;
    std::string headword = line.substr(from, line.find(' ', from) - from);
    std::vector<uint32_t> cps = CodePoints(headword);
    if (cps.empty() || cps.size() > size_t(HW_MAX_CODEPOINTS)) continue;
    cps.push_back(0);
    uint32_t simple[HW_MAX_CODEPOINTS + 1] = {}, full[HW_MAX_CODEPOINTS + 1] = {};
    int count = 0;
    while (cps[size_t(count)] && cps[size_t(count)] != '[') count++;
    if (count < 2 || HeadwordFirstForm(simple, count, cps.data(), 1) != count ||
        HeadwordFirstForm(full, count, cps.data(), 0) != count)
      continue;
    bool hanzi = true;
    for (int i = 0; i < count; i++) hanzi = hanzi && UniIsHanzi(simple[i]) && UniIsHanzi(full[i]);
    if (!hanzi) continue;
    std::set<std::string> &forms = words[Utf8(simple, count)];
    forms.insert(Utf8(full, count));
    if (headword.find('/') != std::string::npos) forms.insert("/");  // alternatives: more than one form
  }
  return words;
}

// 1 when a and b differ only where one character is a variant the other's
// zidian entry names ("(=X)": 爲 and 為, 衆 and 眾).
bool VariantsOnly(const std::string &a, const std::string &b) {
  std::vector<uint32_t> x = CodePoints(a), y = CodePoints(b);
  if (x.size() != y.size()) return false;
  auto names = [](uint32_t c, uint32_t other) {
    uint32_t forms[CONVERT_FORMS_MAX + 1];
    int n = GetEquivalentForms(c, forms);
    for (int i = 0; i < n; i++)
      if (forms[i] == other) return true;
    return false;
  };
  for (size_t i = 0; i < x.size(); i++)
    if (x[i] != y[i] && !names(x[i], y[i]) && !names(y[i], x[i])) return false;
  return true;
}

// Each word converted on its own (a '|' between words keeps them apart in
// one run): the ones that differ from the expected form.
std::vector<std::string> Misses(const std::vector<std::pair<std::string, std::string>> &pairs, int toSimple,
                                size_t *checked, size_t *variants) {
  std::string text;
  for (const auto &[from, to] : pairs) text += from + "|";
  std::string out = TextThroughJob(text, [&](MtcJob *job) { ConvertSimpleFullJob(job, toSimple, 1, nullptr); });
  std::vector<std::string> misses;
  size_t at = 0;
  *checked = *variants = 0;
  for (const auto &[from, to] : pairs) {
    size_t bar = out.find('|', at);
    if (bar == std::string::npos) {
      misses.push_back("(output ends early at " + from + ")");
      break;
    }
    std::string got = out.substr(at, bar - at);
    at = bar + 1;
    ++*checked;
    if (got == to) continue;
    if (VariantsOnly(got, to)) ++*variants;
    else misses.push_back(from + " → " + got + " (entry: " + to + ")");
  }
  return misses;
}

void Expect(const std::vector<std::pair<std::string, std::string>> &pairs, int toSimple) {
  size_t checked = 0, variants = 0;
  std::vector<std::string> misses = Misses(pairs, toSimple, &checked, &variants);
  ASSERT_EQ(checked, pairs.size());
  size_t counted = pairs.size() - variants;
  double right = 1 - double(misses.size()) / double(counted);
  printf("to %s form: %zu words (%zu more differ from their entry only by variants), %zu wrong (%.3f %% right)\n",
         toSimple ? "simple" : "full", counted, variants, misses.size(), 100 * right);
  for (size_t i = 0; i < misses.size() && i < kMissesShown; i++) printf("  %s\n", misses[i].c_str());
  if (misses.size() > kMissesShown) printf("  ... and %zu more\n", misses.size() - kMissesShown);
  EXPECT_GE(right, kRightShareMin) << misses.size() << " of " << counted << " words wrong";
}

TEST_F(FormConvertDataTest, EveryWordWithOneFullFormConvertsToTheFormsItsEntryGives) {
  long entries = 0;
  std::string dump = CidianDump(&entries);
  ASSERT_GT(entries, 100000);
  std::map<std::string, std::set<std::string>> words = WordsAndFullForms(dump);
  std::vector<std::pair<std::string, std::string>> toFull, toSimple;
  for (const auto &[simple, fulls] : words) {
    if (fulls.size() != 1) continue;
    toFull.emplace_back(simple, *fulls.begin());
    toSimple.emplace_back(*fulls.begin(), simple);
  }
  ASSERT_GT(toFull.size(), 50000u);
  Expect(toFull, 0);
  // Back to simple form: a full form that several simple words share is
  // left out (the entry cannot say which).
  std::map<std::string, std::set<std::string>> byFull;
  for (const auto &[full, simple] : toSimple) byFull[full].insert(simple);
  std::vector<std::pair<std::string, std::string>> single;
  for (const auto &[full, simples] : byFull)
    if (simples.size() == 1) single.emplace_back(full, *simples.begin());
  Expect(single, 1);
}

// Words overlapping, words keeping a character a lone one would change,
// and a lone character no word settles, on the real dictionaries.
TEST_F(FormConvertDataTest, WordsDecideOnTheRealDictionaries) {
  struct Case {
    const char *source, *out;
  } cases[] = {
      {"经理发现", "經理發現"}, {"理发", "理髮"}, {"太后的头发", "太后的頭髮"}, {"皇后", "皇后"},
      {"手表", "手錶"},         {"面条", "麵條"}, {"日历", "日曆"},             {"上游", "上游"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(TextThroughJob(c.source, [](MtcJob *job) { ConvertSimpleFullJob(job, 0, 1, nullptr); }), c.out)
        << c.source;
  // Full forms typed in the text stay as they are.
  const char *typed = "後來於是頭髮乾了著名的鐘錶麵條日曆遊雲裡";
  EXPECT_EQ(TextThroughJob(typed, [](MtcJob *job) { ConvertSimpleFullJob(job, 0, 1, nullptr); }), typed);
  std::string pine = TextThroughJob("寒松", [](MtcJob *job) { ConvertSimpleFullJob(job, 0, 1, nullptr); });
  EXPECT_TRUE(pine == "寒松" || pine.rfind("寒【◎Fix:", 0) == 0) << pine;  // never 寒鬆
  // The common meaning's form of a word written in several (下面 'below',
  // not 下麵 'to boil noodles'), and a common character beside it that a
  // rare word would take in (面的 'minibus').
  EXPECT_EQ(TextThroughJob("按下面的方法", [](MtcJob *job) { ConvertSimpleFullJob(job, 0, 1, nullptr); }), "按下面的方法");
  // A character no word holds, beside a neighbour another word took: the
  // phrase of the two says (里 after a numeral, 云 'to say', 只 the
  // measure word), and the one only OpenCC names a form for (馀).
  struct Case lone[] = {{"走了四十里路", "走了四十里路"}, {"古人云：", "古人云："}, {"连一只茶杯", "連一隻茶杯"},
                        {"是不是只含有", "是不是只含有"}, {"损有馀而补不足", "損有餘而補不足"},
                        {"南宫适问于孔子", "南宮适問於孔子"},  // 适 kuò keeps its form
                        // The neighbour's own word wins over a pair's phrase
                        // (代数|里, not 代|数里), and a name's phrase (里加
                        // Riga) says nothing of 里 before 加入; one that is
                        // also a word (万里, a town too) does.
                        {"是线性代数里非常基础的", "是線性代數裏非常基礎的"}, {"在.bashrc\"里加入了", "在.bashrc\"裏加入了"},
                        {"醉醒中。千万里，", "醉醒中。千萬里，"},
                        // A two-character phrase that is no word takes no
                        // character from a cidian word (为主|干的).
                        {"树为主干的版本", "樹爲主幹的版本"},
                        // Twins that are a word stay one word (凄凄|惨惨, not
                        // 凄|凄惨|惨); a doubling that is none may be cut.
                        {"凄凄惨惨，", "淒淒慘慘，"}, {"头发发白", "頭髮發白"},
                        // A word whose entry writes a form its character
                        // seldom takes, where OpenCC keeps the plain one
                        // (心摺, 得誌), is written plainly.
                        {"清绝。心折。长庚", "清絕。心折。長庚"}, {"则不可得志于天下矣", "則不可得志於天下矣"},
                        // A longer word writes the form of the word it
                        // holds (斜槓, 游標).
                        {"以反斜杠结尾", "以反斜槓結尾"}, {"用游标卡尺量", "用游標卡尺量"},
                        // A character whose forms are only variants of one
                        // another stands alone without a marker.
                        {"坐岩下，听檐雨", "坐岩下，聽檐雨"},
                        // A form only a name writes is the name's (瀋陽):
                        // the surname stands alone as it is.
                        {"沈先生说", "沈先生說"}, {"到沈阳去", "到瀋陽去"},
                        // A character's own form that only qualified senses
                        // give (余 'I', 尸 'to preside over') is still one
                        // of its forms: the words decide, a lone one still
                        // settles on the common form.
                        {"-- 余光中《谈幽默》", "-- 余光中《談幽默》"}, {"有母之尸饔。", "有母之尸饔。"},
                        {"其余的人", "其餘的人"}, {"尸体", "屍體"},
                        // So is one OpenCC's phrases write (苹 of 食野之苹).
                        {"呦呦鹿鳴，食野之苹。", "呦呦鹿鳴，食野之苹。"}, {"苹果", "蘋果"},
                        // A passage already in full form keeps what its
                        // writer wrote, twins alike; simple form around
                        // the same characters is converted.
                        {"公尸來燕來寧。", "公尸來燕來寧。"}, {"之子于征，有聞無聲。", "之子于征，有聞無聲。"},
                        {"莫遠具爾。戚戚兄弟，", "莫遠具爾。戚戚兄弟，"}, {"尸来了，之子于征", "屍來了，之子於徵"},
                        // A word runs on over a line end and the next
                        // line's indent.
                        {"但这会使得系\n    统更容易", "但這會使得系\n    統更容易"},
                        {"用于剪切、复\n\t制和粘贴", "用於剪切、複\n\t製和粘貼"},
                        // A phrase whose forms differ by sense (不干: 不幹
                        // 'not do', 不乾 'not dry') leaves the form open.
                        {"泪不干。", "淚不【◎Fix:◎幹;◎乾;◎干】。"},
                        // A word wrapped inside a table cell runs on in the
                        // same cell on the next line (存储系 / 统), and back
                        // from the line before (骨 / 干); a ruled line ends
                        // the row, so its cells stay apart.
                        {"│使用存储系 │V:121,│\n│统        │I:196 │\n", "│使用存儲系 │V:121,│\n│統        │I:196 │\n"},
                        {"│连接 (ISP 骨 │1454 │\n│干: ATM    │48   │\n", "│連接 (ISP 骨 │1454 │\n│幹: ATM    │48   │\n"},
                        {"│存储系 │1 │\n├───────┼──┤\n│统     │2 │\n",
                         "│存儲【◎Fix:◎係;◎繫;◎系】 │1 │\n├───────┼──┤\n│統     │2 │\n"},
                        // A short phrase that only OpenCC's table holds
                        // does not change a character that keeps its own
                        // form standing alone (河樑, 纔能夠): it may be two
                        // words run together; a cidian word still does (託孤).
                        {"搴帷拜母河梁去，", "搴帷拜母河梁去，"}, {"向河梁，回头万里，", "向河梁，回頭萬里，"},
                        {"他人才能够基于你的工作", "他人才能夠基於你的工作"}, {"托孤", "託孤"},
                        // A word written in several full forms takes the
                        // one OpenCC's phrase writes among them (回覆 'to
                        // reply' beside 回復 'to recover').
                        {"回复邮件", "回覆郵件"},
                        // A variant line of the word that OpenCC's phrase
                        // writes is its full form (甲冑); the main line's
                        // form stays where the phrase's form is a line of
                        // another word (傢俱 of 家俱, 想像).
                        {"甲胄", "甲冑"}, {"家具", "家具"}, {"想象", "想象"},
                        // Where OpenCC's phrase writes neither line's form
                        // (麪皮), the line of more meanings: 面皮 'face'.
                        {"宁可身骨苦，不叫面皮羞。", "寧可身骨苦，不叫面皮羞。"},
                        // A pair a longer word writes otherwise (白面 白麵
                        // 'flour', 白面書生 'pale-faced scholar') settles
                        // nothing where the text runs on past it into a
                        // word of the kind the longer one runs on into (郎
                        // 'minister', 少年 'youth': persons as 书生 is): the
                        // form 面 takes standing alone does.  Into a food,
                        // a verb or nothing, the pair's flour stays; the
                        // longer words keep their own.  A longer word that
                        // divides elsewhere (松|口蘑) leaves its pair alone.
                        {"可似人间白面郎。", "可似人間白面郎。"}, {"好一个白面少年！", "好一個白面少年！"},
                        {"白面书生", "白面書生"}, {"白面儿", "白麵兒"}, {"买了两斤白面。", "買了兩斤白麵。"},
                        {"白面馒头", "白麵饅頭"}, {"我们吃白面饺子。", "我們吃白麵餃子。"},
                        {"这是用白面做的。", "這是用白麵做的。"}, {"买了两个白面包子。", "買了兩個白麵包子。"},
                        {"白面条", "白麵條"}, {"白面和面粉", "白麵和麵粉"}, {"来一碗光面。", "來一碗光麵。"},
                        {"他的脸面很白。", "他的臉面很白。"}, {"桌面很光滑。", "桌面很光滑。"},
                        {"他终于松口了。", "他終於鬆口了。"},
                        // A place before a predicate of place that closes
                        // its phrase (其舍 'his house' near the graves, the
                        // market) is 舍, though 舍近◌ is 捨 where the text
                        // goes on as 舍近求远 does: into a verb, a word the
                        // verb begins (近路 'shortcut'), or a place that is
                        // an object (舍近山而居).  Words of their own keep
                        // theirs, and the verb its form.
                        {"孟子之少也，其舍近墓。", "孟子之少也，其舍近墓。"}, {"其舍近市，朝夕闻喧。", "其舍近市，朝夕聞喧。"},
                        {"其舍近市？", "其舍近市？"},
                        {"他舍近求远。", "他捨近求遠。"}, {"舍近就远。", "捨近就遠。"}, {"他舍近而求远。", "他捨近而求遠。"},
                        {"他舍近路走远路。", "他捨近路走遠路。"}, {"舍近山而居远山。", "捨近山而居遠山。"},
                        {"我舍不得离开。", "我捨不得離開。"}, {"宿舍靠近学校。", "宿舍靠近學校。"},
                        {"房舍临水。", "房舍臨水。"}, {"校舍近市。", "校舍近市。"}, {"学校临近河边。", "學校臨近河邊。"},
                        {"他家邻近公园。", "他家鄰近公園。"},
                        // Two words that read the shared character
                        // differently (白发 fà, 发愁 fā) and score nearly
                        // alike: the one further left; words reading it
                        // alike keep the best division (轮|台北 writes
                        // 臺, not 輪台's 台), and so does a word further
                        // left that scores far worse (有关|系统).
                        {"白发愁看泪眼枯。", "白髮愁看淚眼枯。"}, {"可怜白发生！", "可憐白髮生！"},
                        {"褒公鄂公毛发动，", "褒公鄂公毛髮動，"}, {"汉兵屯在轮台北。", "漢兵屯在輪臺北。"},
                        {"近泪无干土，", "近淚無乾土，"}, {"美人相并立琼轩。", "美人相並立瓊軒。"},
                        {"有关系统虚拟化", "有關系統虛擬化"}};
  for (const Case &c : lone)
    EXPECT_EQ(TextThroughJob(c.source, [](MtcJob *job) { ConvertSimpleFullJob(job, 0, 1, nullptr); }), c.out)
        << c.source;
  // Without markers (dictionary text), a character that no word settles
  // takes the form its words write standing alone, not merely its entry's
  // first: 暗 and 核 stay though OpenCC's phrases also write 闇 and 覈.
  struct Case unmarked[] = {{"暗，核。", "暗，核。"}, {"冬；豆", "冬；豆"}, {"其余", "其餘"}, {"余曰", "餘曰"},
                            {"吃了。", "吃了。"}, {"坐，千；秋", "坐，千；秋"}};
  for (const Case &c : unmarked)
    EXPECT_EQ(TextThroughJob(c.source, [](MtcJob *job) { ConvertSimpleFullJob(job, 0, 0, nullptr); }), c.out)
        << c.source;
  // To simple form, both characters of a pair: a full form whose common
  // simplification Unihan does not name (崙 仑, 麴 曲) is converted too.
  // And a full form whose commoner simplification only OpenCC confirms
  // keeps it beside Unihan's (諮 咨 and 谘, 襬 摆 and 䙓).  A variant of
  // a simple form (絃 of 弦) is that form.
  struct Case simple[] = {{"崑崙山脈", "昆仑山脉"}, {"紅麴", "红曲"},         {"酒麴", "酒曲"},
                          {"諮商", "咨商"},         {"裙襬", "裙摆"},         {"聞絃歌之聲", "闻弦歌之声"},
                          {"腰痠背痛", "腰酸背痛"},
                          // OpenCC's simple form of a character every
                          // dictionary line keeps as it is (蔘 参).
                          {"人蔘", "人参"},
                          {"蔘", "参"},
                          // A variant of a common form that Unihan pairs
                          // with a rare simplification: the common one, as
                          // OpenCC writes it first (綵 彩, not 䌽).
                          {"綵", "彩"},
                          {"剪綵", "剪彩"},
                          // A word the source keeps alike in both forms
                          // that OpenCC writes in simple form as another
                          // word of the source (回覆 回复).
                          {"回覆邮件", "回复邮件"}, {"藉由", "借由"}};
  for (const Case &c : simple)
    EXPECT_EQ(TextThroughJob(c.source, [](MtcJob *job) { ConvertSimpleFullJob(job, 1, 1, nullptr); }), c.out)
        << c.source;
}


// ---- the full form chosen for a word written in several -----------------------------------

// The reviewed list of the builder's choices (one line per simple headword
// whose entries write several full forms: the headword, the chosen form,
// its pinyin, then every form with its evidence).
const std::string kChoices = std::string(KV_SOURCE_DIR) + "/data/dict/full-form-choices.tsv";

std::string ReadAll(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The build lists the same choices with the same evidence as the reviewed
// list; in the library each word converts alone to its chosen form, and the
// entry carrying the most common meaning mark for that reading writes it.
// Where a character's full forms split its senses and no word holds it,
// the sense its place asks for settles the form: a unit of time after a
// count (週 'week', but 四周 'all around' is a word of no time), a verb of
// water before a drink (沖), an adjective standing as the predicate (睏
// 'sleepy', but 被困 'trapped'), entrusting to a person or a count or at a
// clause's end (託; 托 'to hold up' before a complement of posture, and the
// word 摩托 keeps its own).  A full form that is an equivalent of the one
// the character takes standing alone (裡 of 裏) is written as that one, so
// one text writes one of them throughout; a long word is written as the
// word it begins with; a firm's name keeps its registered form.
TEST_F(FormConvertDataTest, TheSenseInItsPlaceSettlesAForm) {
  struct Case {
    const char *source, *out;
  } cases[] = {
      {"可以托六尺之孤。", "可以託六尺之孤。"},
      {"锦书难托。", "錦書難託。"},
      {"我托你一件事。", "我託你一件事。"},
      {"他托朋友买票。", "他託朋友買票。"},
      {"她托着下巴发呆。", "她托著下巴發呆。"},
      {"我骑摩托。", "我騎摩托。"},
      {"一周有七天。", "一週有七天。"},
      {"每周开会两次。", "每週開會兩次。"},
      {"四周很安静。", "四周很安靜。"},
      {"他冲了一杯咖啡。", "他沖了一杯咖啡。"},
      {"他冲茶给客人。", "他沖茶給客人。"},
      {"士兵冲向敌人。", "士兵衝向敵人。"},
      {"我困了。", "我睏了。"},
      {"孩子很困。", "孩子很睏。"},
      {"他们被困在山里。", "他們被困在山裏。"},
      {"离这里不远，这里有院子，院子里有树。", "離這裏不遠，這裏有院子，院子裏有樹。"},
      {"那里很远，心里很乱，屋里很暗。", "那裏很遠，心裏很亂，屋裏很暗。"},
      {"调制解调器用于调制信号。", "調製解調器用於調製信號。"},
      {"恒大集团和恒生银行。", "恒大集團和恒生銀行。"},
      {"恒隆广场，恒星发光。", "恒隆廣場，恆星發光。"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(TextThroughJob(c.source, [](MtcJob *job) { ConvertSimpleFullJob(job, 0, 1, nullptr); }), c.out)
        << c.source;
}

// A surname keeps the form its own line in the word dictionary writes (余
// 'surname Yu' is 余, where 余 'extra' is 餘; 于 is 于, not 於 'in'; 范 is
// 范, not 範 'pattern') where it names a person: after 姓, before a word
// for a person, a title, a kinship or an address word, beginning a name
// after a title or a word giving a name (叫, 名叫, 叫做), and in a name of
// three standing by itself (a line, an item of a list; not three hanzi of
// a sentence, 钟鼓歇) or opening a clause before a verb of saying or
// writing; a name the dictionaries list decides as a word.  Where it
// ends or begins a word (其余, 对于, 模范, 余下, 于是, 范围), is a count's
// 'more than' (十余人), or 于 is the preposition after a verb or a title
// (归功于老师, 作者于北京), the other form stays.  In dictionary text too.
TEST_F(FormConvertDataTest, ASurnameNamingAPersonKeepsItsForm) {
  struct Case {
    const char *source, *out;
  } cases[] = {
      {"作家余华", "作家余華"},
      {"作家余秋雨", "作家余秋雨"},
      {"范老师", "范老師"},
      {"余先生", "余先生"},
      {"于先生", "于先生"},
      {"我姓余，他姓于，她姓范", "我姓余，他姓于，她姓范"},
      {"范冰冰", "范冰冰"},
      {"范仲淹", "范仲淹"},
      {"于丹", "于丹"},
      {"余秋雨", "余秋雨"},
      {"他叫余强", "他叫余強"},
      // The rules on sentences of our own.
      {"姓范的人不多。", "姓范的人不多。"},
      {"张教授和范教授来了。", "張教授和范教授來了。"},
      {"王经理和余经理", "王經理和余經理"},
      {"于叔叔和范阿姨", "于叔叔和范阿姨"},
      {"他是范先生的朋友。", "他是范先生的朋友。"},
      {"我和于老师去开会。", "我和于老師去開會。"},
      {"谷先生来了。", "谷先生來了。"},
      {"记者范长江说", "記者范長江說"},
      {"她名叫范小梅。", "她名叫范小梅。"},
      {"这孩子叫做于大海。", "這孩子叫做于大海。"},
      {"我叫余明，他叫于海。", "我叫余明，他叫于海。"},
      {"范小明、余晓东", "范小明、余曉東"},
      {"作者：\n余光中\n", "作者：\n余光中\n"},
      {"余三人", "餘三人"},
      {"于北京", "於北京"},
      {"星斗稀，钟鼓歇。", "星斗稀，鐘鼓歇。"},
      {"先睡心，后睡眼。", "先睡心，後睡眼。"},
      {"他叫于是走了。", "他叫於是走了。"},
      {"于北京举行。", "於北京舉行。"},
      {"女娃游于东海。", "女娃遊於東海。"},
      {"其余的人", "其餘的人"},
      {"于是老师走了。", "於是老師走了。"},
      {"对于老师来说", "對於老師來說"},
      {"这要归功于老师。", "這要歸功於老師。"},
      {"作者于北京去世。", "作者於北京去世。"},
      {"来了十余人。", "來了十餘人。"},
      {"模范老师", "模範老師"},
      {"作家余下的时间", "作家餘下的時間"},
      {"范围很广", "範圍很廣"},
      // A name of two or three opening a clause, before a verb of saying,
      // writing or thinking; not a preposition's phrase of time or place,
      // nor a word the character begins.
      {"余明亮说，明天下雨。", "余明亮說，明天下雨。"},
      {"余秋雨说：", "余秋雨說："},
      {"余华写了一本书。", "余華寫了一本書。"},
      {"于小梅写了一封信。", "于小梅寫了一封信。"},
      {"范晓东认为这样不对。", "范曉東認爲這樣不對。"},
      {"他走了。余小红说：“好。”", "他走了。余小紅說：“好。”"},
      {"于是说", "於是說"},
      {"于晚年写道", "於晚年寫道"},
      {"于此写道", "於此寫道"},
      {"余音说", "餘音說"},
      {"范有描述。", "範有描述。"},
  };
  for (const Case &c : cases)
    for (int mark : {1, 0})
      EXPECT_EQ(TextThroughJob(c.source, [&](MtcJob *job) { ConvertSimpleFullJob(job, 0, mark, nullptr); }), c.out)
          << c.source << (mark ? "" : " (dictionary text)");
}

// Words whose full form the dictionaries give through another line: a
// variant that tells one reading of a word written alike apart (噁心 ěxīn
// 'nauseous', where 惡心 is also èxīn 'vice'), and a line naming the word
// its other spelling (藉口 and 憑藉, "also written 借口", "also written
// 凭借"), where OpenCC's phrase writes it so.  A simple-form copy writes
// the simple form (藉口 借口).  And after a word naming a place, or a
// noun and a unit (桃花乡), 里 is 'inside' (裏), though the phrase table
// keeps 谷里 and 道里, the names of towns, as written.
TEST_F(FormConvertDataTest, AWordsOtherLinesAndAPlaceSettleItsForm) {
  struct Case {
    const char *source, *out;
  } toFull[] = {
      {"恶心", "噁心"},         {"他恶心得想吐。", "他噁心得想吐。"},
      {"借口", "藉口"},         {"他的借口很多。", "他的藉口很多。"},
      {"凭借", "憑藉"},         {"凭借努力成功。", "憑藉努力成功。"},
      {"山谷里", "山谷裏"},     {"河谷里长满了草。", "河谷裏長滿了草。"},
      {"街道里很热闹。", "街道裏很熱鬧。"}, {"院子里有树。", "院子裏有樹。"},
      {"古人云：", "古人云："},
      {"在家乡里", "在家鄉裏"},
      {"他在故乡里住了三年。", "他在故鄉裏住了三年。"},
      {"鱼在大海里游。", "魚在大海裏遊。"},
      {"孩子回到梦乡里。", "孩子回到夢鄉裏。"},
      {"他在乡里很有名。", "他在鄉里很有名。"},
      {"公路里程很长。", "公路里程很長。"},
      // A unit's name after a noun naming it (桃花乡 'Taohua township') is
      // a place: 里 after it is 'inside'; not 乡里 after an adverb or a verb.
      {"他住在桃花乡里。", "他住在桃花鄉裏。"},
      {"白云乡里有人家。", "白雲鄉裏有人家。"},
      {"邻里之间", "鄰里之間"},
      {"他回到乡里。", "他回到鄉里。"},
      {"这事瞒不得乡里。", "這事瞞不得鄉里。"},
  };
  for (const Case &c : toFull)
    EXPECT_EQ(TextThroughJob(c.source, [](MtcJob *job) { ConvertSimpleFullJob(job, 0, 1, nullptr); }), c.out)
        << c.source;
  struct Case toSimple[] = {
      {"他藉口头痛", "他借口头痛"}, {"他以藉口推辭。", "他以借口推辞。"}, {"憑藉努力", "凭借努力"}};
  for (const Case &c : toSimple)
    EXPECT_EQ(TextThroughJob(c.source, [](MtcJob *job) { ConvertSimpleFullJob(job, 1, 1, nullptr); }), c.out)
        << c.source;
}

TEST_F(FormConvertDataTest, WordsOfSeveralFullFormsTakeTheReviewedChoice) {
  std::string reviewed = ReadAll(kChoices);
  ASSERT_FALSE(reviewed.empty()) << kChoices;
  std::string built = ReadAll(std::filesystem::path(kLibrary).parent_path().string() + "/work/stage3-fullforms.tsv");
  if (!getenv("KV_DATA_TEST_LIBRARY")) {
    EXPECT_EQ(built, reviewed) << "the build's choices differ from " << kChoices;
  }
  struct Choice {
    std::string simple, full, pinyin;
  };
  std::vector<Choice> choices;
  std::istringstream lines(reviewed);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    Choice c;
    std::getline(fields, c.simple, '\t');
    std::getline(fields, c.full, '\t');
    std::getline(fields, c.pinyin, '\t');
    choices.push_back(c);
  }
  ASSERT_GT(choices.size(), 300u);
  // Words of two characters or more, each converted on its own.
  std::vector<std::pair<std::string, std::string>> words;
  for (const Choice &c : choices)
    if (CodePoints(c.simple).size() > 1) words.emplace_back(c.simple, c.full);
  size_t checked = 0, variants = 0;
  std::vector<std::string> misses = Misses(words, 0, &checked, &variants);
  EXPECT_TRUE(misses.empty()) << misses.size() << " words, first: " << misses.front();
  // The marked entries: "pinyin*" first in the entry, then "char   S[T]".
  long entries = 0;
  std::string dump = CidianDump(&entries);
  std::map<std::pair<std::string, std::string>, std::string> starred;  // (simple, pinyin) -> full form
  for (size_t at = 0; at < dump.size();) {
    size_t end = dump.find('\n', at);
    if (end == std::string::npos) end = dump.size();
    std::string line = dump.substr(at, end - at);
    at = end + 1;
    size_t blank = line.find(' '), c = line.find("char ");
    if (blank == std::string::npos || blank == 0 || line[blank - 1] != '*' || c == std::string::npos) continue;
    size_t from = line.find_first_not_of(' ', c + 5);
    std::vector<uint32_t> cps = CodePoints(line.substr(from, line.find(' ', from) - from));
    cps.push_back(0);
    int count = 0;
    while (cps[size_t(count)] && cps[size_t(count)] != '[') count++;
    uint32_t simple[HW_MAX_CODEPOINTS + 1] = {}, full[HW_MAX_CODEPOINTS + 1] = {};
    if (count < 1 || count > HW_MAX_CODEPOINTS || HeadwordFirstForm(simple, count, cps.data(), 1) != count ||
        HeadwordFirstForm(full, count, cps.data(), 0) != count)
      continue;
    starred[{Utf8(simple, count), line.substr(0, blank - 1)}] = Utf8(full, count);
  }
  std::vector<std::string> wrongStars;
  size_t stars = 0;
  for (const Choice &c : choices) {
    auto s = starred.find({c.simple, c.pinyin});
    if (s == starred.end()) continue;  // the mark went to a homophone of another headword
    stars++;
    if (s->second != c.full) wrongStars.push_back(c.simple + " " + c.pinyin + ": " + s->second + " (chosen " + c.full + ")");
  }
  printf("%zu words of several full forms: %zu converted alone, %zu wrong; %zu marked, %zu on another form\n",
         choices.size(), checked, misses.size(), stars, wrongStars.size());
  for (const std::string &w : wrongStars) printf("  %s\n", w.c_str());
  EXPECT_GT(stars, 50u);
  EXPECT_TRUE(wrongStars.empty());
}

// ---- plain prose against an independent converter ----------------------------------------

// The prose: Debian fortunes-zh's "chinese" file (sayings, letters, notes
// and essays in simplified characters; GPL, installed by scripts/setup.sh,
// never committed), without its colour codes and "%" lines.
constexpr const char *kProse = "/usr/share/games/fortunes/chinese";
constexpr double kMarkersPerThousandMax = 0.44;
// Words as OpenCC writes them: most of the rest are the two dictionaries'
// own conventions (發布 and 發佈, 了解 and 瞭解), variants the zidian does
// not name (閑/閒, 弦/絃) and OpenCC's phrases taken across a word (有关系统
// as 有關係統, 之子于歸 already in full form as 於).  The passages the file
// quotes in full form (the Odes) keep their characters as written (于, 云,
// 采, 尸), which OpenCC changes: 0.15 % of the words, each in the review.
constexpr double kProseWordsRightMin = 0.9975;
constexpr double kProseWordsAsEitherMin = 0.998;
// Words right: as OpenCC writes them, or as the reviewed list of the
// differing words says is right (kReview).  A difference the list does not
// hold counts as wrong, and so does one it marks ours-wrong.
constexpr double kProseWordsRightReviewedMin = 0.99996;
const std::string kReview = std::string(KV_SOURCE_DIR) + "/data/dict/form-reference-review.tsv";

std::string ProseText() { return FortunesProse(kProse); }

// The reference: OpenCC's simple-to-full tables (its phrases, its
// characters' first forms) applied by longest phrase first, written as the
// pieces it matched: each piece a word, each character outside a phrase
// one on its own.
struct Reference {
  std::map<std::vector<uint32_t>, std::vector<uint32_t>> phrases;
  std::map<uint32_t, uint32_t> characters;
  size_t longest = 1;
  bool Load(const std::string &folder) {
    auto lines = [](const std::string &path, auto each) {
      std::ifstream in(path);
      if (!in) return false;
      for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        std::string value = line.substr(tab + 1);
        value = value.substr(0, value.find(' '));
        each(CodePoints(line.substr(0, tab)), CodePoints(value));
      }
      return true;
    };
    bool ok = lines(folder + "/STPhrases.txt", [&](std::vector<uint32_t> k, std::vector<uint32_t> v) {
      if (k.size() >= 2 && k.size() == v.size() && !phrases.count(k)) phrases[k] = v, longest = std::max(longest, k.size());
    });
    ok = ok && lines(folder + "/STCharacters.txt", [&](std::vector<uint32_t> k, std::vector<uint32_t> v) {
      if (k.size() == 1 && !v.empty()) characters.emplace(k[0], v[0]);
    });
    return ok && !phrases.empty() && !characters.empty();
  }
  // Pieces of text (code points): each with its source and its form.
  std::vector<std::pair<std::vector<uint32_t>, std::vector<uint32_t>>> Convert(const std::vector<uint32_t> &text) const {
    std::vector<std::pair<std::vector<uint32_t>, std::vector<uint32_t>>> pieces;
    for (size_t i = 0; i < text.size();) {
      size_t length = 1;
      std::vector<uint32_t> form;
      for (size_t m = std::min(longest, text.size() - i); m >= 2; m--) {
        auto hit = phrases.find(std::vector<uint32_t>(text.begin() + long(i), text.begin() + long(i + m)));
        if (hit != phrases.end()) {
          length = m, form = hit->second;
          break;
        }
      }
      if (form.empty()) {
        auto c = characters.find(text[i]);
        form = {c == characters.end() ? text[i] : c->second};
      }
      pieces.push_back({std::vector<uint32_t>(text.begin() + long(i), text.begin() + long(i + length)), form});
      i += length;
    }
    return pieces;
  }
};

// 1 when a and b are the same form: equal, or one a variant the other's
// zidian entry names (裏 and 裡).
bool SameForm(uint32_t a, uint32_t b) {
  if (a == b) return true;
  for (auto [x, y] : {std::pair{a, b}, std::pair{b, a}}) {
    uint32_t forms[CONVERT_FORMS_MAX + 1];
    int n = GetEquivalentForms(x, forms);
    for (int i = 0; i < n; i++)
      if (forms[i] == y) return true;
  }
  return false;
}

// The reviewed differences from the reference: one line per differing
// word, "simple<TAB>OpenCC's form<TAB>ours<TAB>verdict<TAB>context<TAB>why".
// The verdict is both-right, reference-wrong or ours-wrong; the context is
// the source text around the word that the line was judged in (it holds
// the word), or empty where the verdict holds wherever the word stands.
struct ReviewLine {
  std::string simple, reference, ours, verdict, reason;
  std::vector<uint32_t> context;
  size_t met = 0;
};

struct Review {
  std::vector<ReviewLine> lines;
  std::vector<std::string> faults;  // lines that cannot be read
  bool Load(const std::string &path) {
    return LoadReviewFile(path, &lines, &faults, [](const std::vector<std::string> &f, ReviewLine *r) {
      if (f.size() != 6) return false;
      *r = {f[0], f[1], f[2], f[3], f[5], CodePoints(f[4])};
      bool known = r->verdict == "both-right" || r->verdict == "reference-wrong" || r->verdict == "ours-wrong";
      size_t n = CodePoints(r->simple).size();
      return known && n != 0 && CodePoints(r->reference).size() == n && CodePoints(r->ours).size() == n &&
             !r->reason.empty() && (f[4].empty() || f[4].find(r->simple) != std::string::npos);
    });
  }
  // The line for the word source[at, at + length) written `ours` where the
  // reference writes `reference`, or null.
  ReviewLine *Find(const std::vector<uint32_t> &source, size_t at, size_t length, const std::string &ours,
                   const std::string &reference) {
    std::string simple = Utf8(source.data() + at, int(length));
    for (ReviewLine &r : lines) {
      if (r.simple != simple || r.ours != ours || r.reference != reference) continue;
      if (r.context.empty()) return &r;
      const std::vector<uint32_t> &c = r.context;
      for (size_t j = 0; j + length <= c.size(); j++) {
        if (j > at || at - j + c.size() > source.size()) continue;
        if (std::equal(c.begin(), c.end(), source.begin() + long(at - j))) return &r;
      }
    }
    return nullptr;
  }
};

// The source text around a word on its line: up to `around` code points on
// either side.
std::string Around(const std::vector<uint32_t> &source, size_t at, size_t length, size_t around) {
  size_t from = at, to = at + length;
  while (from > 0 && at - from < around && source[from - 1] != '\n') from--;
  while (to < source.size() && to - at - length < around && source[to] != '\n') to++;
  return Utf8(source.data() + from, int(to - from));
}

// What the conversion to full form with markers does to a text, against
// the reference (a word holding a marker is left out; a variant of the
// reference's form counts as the same) and the reviewed list of the
// differing words, when there is one.
struct ProseFigures {
  size_t hanzi = 0, words = 0, right = 0, asCidian = 0, counted = 0;
  uint64_t markers = 0;
  double PerThousand() const { return 1000.0 * double(markers) / double(hanzi); }
  double Share() const { return double(right) / double(words); }
  double ShareOrCidian() const { return double(right + asCidian) / double(words); }
  double Reviewed() const { return double(words - counted) / double(words); }
};

ProseFigures MeasureProse(const char *name, const std::string &prose, const Reference &reference, Review *review) {
  ProseFigures f;
  std::string ours = TextThroughJob(prose, [](MtcJob *job) { ConvertSimpleFullJob(job, 0, 1, nullptr); });
  f.markers = ConvertLastRun()->needingFixes;
  if (const char *path = getenv("KV_FORM_OUTPUT")) {  // the converted text, to read (appended)
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << ours;
  }
  // Our output as one entry per source character: its form, or 0 for a marker.
  std::vector<uint32_t> source = CodePoints(prose), mine;
  for (const char *p = ours.c_str(); *p;) {
    int c = Utf8Next(&p);
    if (c == 0x3010 && Utf8CharAt(p) == 0x25CE) {
      while (*p && Utf8Next(&p) != 0x3011) {}
      mine.push_back(0);
      continue;
    }
    mine.push_back(uint32_t(c));
  }
  EXPECT_EQ(mine.size(), source.size());
  if (mine.size() != source.size()) return f;
  // The cidian's forms of each word (the first of every entry): where ours
  // is one of them and OpenCC writes another, the two dictionaries differ
  // (發布 and 發佈, 了解 and 瞭解); counted apart.
  long entries = 0;
  std::map<std::string, std::set<std::string>> cidian = WordsAndFullForms(CidianDump(&entries));
  size_t at = 0;
  std::map<std::string, size_t> byVerdict;
  std::map<std::string, long> wrong;                       // every difference
  std::map<std::string, std::vector<std::string>> faults;  // the ones counted wrong, with their places
  for (const auto &[from, form] : reference.Convert(source)) {
    bool counted = false, same = true, marked = false;
    for (size_t k = 0; k < from.size(); k++) {
      if (!UniIsHanzi(from[k])) continue;
      counted = true;
      f.hanzi++;
      marked = marked || mine[at + k] == 0;
      same = same && (mine[at + k] == 0 || SameForm(mine[at + k], form[k]));
    }
    if (counted && !marked) {
      f.words++;
      f.right += same;
      if (!same) {
        std::string word = Utf8(from.data(), int(from.size())), written = Utf8(mine.data() + at, int(from.size())),
                    theirs = Utf8(form.data(), int(form.size()));
        auto listed = cidian.find(word);
        bool cidianForm = listed != cidian.end() && listed->second.count(written);
        f.asCidian += cidianForm;
        wrong[word + " " + written + "/" + theirs + (cidianForm ? " (cidian)" : "")]++;
        ReviewLine *r = review ? review->Find(source, at, from.size(), written, theirs) : nullptr;
        std::string verdict = r ? r->verdict : "unreviewed";
        byVerdict[verdict]++;
        if (r) r->met++;
        if (verdict == "ours-wrong" || verdict == "unreviewed")
          faults[verdict + "\t" + word + "\t" + theirs + "\t" + written].push_back(Around(source, at, from.size(), 6));
      }
    }
    at += from.size();
  }
  for (const auto &[key, places] : faults) f.counted += places.size();
  if (getenv("KV_FORM_MARKERS")) {  // every marked character in its place
    for (size_t i = 0; i < source.size(); i++)
      if (mine[i] == 0) printf("  marker: %s [%s]\n", Utf8(&source[i], 1).c_str(), Around(source, i, 1, 4).c_str());
  }
  printf("%s: %zu hanzi, %lu markers (%.2f per 1,000 hanzi); %zu of %zu words as the reference writes them "
         "(%.3f %%); of the %zu others, %zu as the cidian writes the word (%.3f %% as one or the other)\n",
         name, f.hanzi, (unsigned long)f.markers, f.PerThousand(), f.right, f.words, 100 * f.Share(),
         f.words - f.right, f.asCidian, 100 * f.ShareOrCidian());
  if (getenv("KV_FORM_DIFFERENCES")) {  // every difference, most frequent first
    std::vector<std::pair<long, std::string>> sorted;
    for (const auto &[what, n] : wrong) sorted.push_back({-n, what});
    std::sort(sorted.begin(), sorted.end());
    for (const auto &[n, what] : sorted) printf("  %ld  %s\n", -n, what.c_str());
  }
  if (!review) return f;
  printf("reviewed: %zu both-right, %zu reference-wrong, %zu ours-wrong, %zu unreviewed; %zu of %zu words right "
         "(%.3f %%)\n",
         byVerdict["both-right"], byVerdict["reference-wrong"], byVerdict["ours-wrong"], byVerdict["unreviewed"],
         f.words - f.counted, f.words, 100 * f.Reviewed());
  // The words counted wrong (verdict, simple, OpenCC's, ours: the places).
  for (const auto &[key, places] : faults) {
    printf("  wrong: %s:", key.c_str());
    for (const std::string &p : places) printf(" [%s]", p.c_str());
    printf("\n");
  }
  for (const ReviewLine &r : review->lines)
    if (!r.met) printf("  review line met nowhere (no longer a difference): %s %s %s %s\n", r.simple.c_str(),
                       r.reference.c_str(), r.ours.c_str(), Utf8(r.context.data(), int(r.context.size())).c_str());
  return f;
}

// Plain prose to full form with markers: markers only where the words leave
// a character's form open (at most kMarkersPerThousandMax per 1,000 hanzi),
// and the words as the reference writes them or as the reviewed list of
// differences judges right.
TEST_F(FormConvertDataTest, ProseToFullFormHasFewMarkersAndTheReferenceWords) {
  ASSERT_TRUE(std::filesystem::exists(kProse)) << kProse << " is missing (Debian fortunes-zh)";
  Reference reference;
  ASSERT_TRUE(reference.Load(std::string(KV_DATA_SOURCES_DIR) + "/opencc")) << "no OpenCC tables in the sources";
  Review review;
  ASSERT_TRUE(review.Load(kReview)) << kReview;
  for (const std::string &f : review.faults) ADD_FAILURE() << kReview << ":" << f;
  ProseFigures f = MeasureProse("prose", ProseText(), reference, &review);
  EXPECT_GT(f.hanzi, 300000u);
  EXPECT_LE(f.PerThousand(), kMarkersPerThousandMax);
  EXPECT_GE(f.Share(), kProseWordsRightMin);
  EXPECT_GE(f.ShareOrCidian(), kProseWordsAsEitherMin);
  EXPECT_GE(f.Reviewed(), kProseWordsRightReviewedMin) << f.counted << " words wrong (listed above)";
}

// The prose to full form and back: the way back writes few markers of its
// own (a full form whose simple forms differ by sense where no word
// decides: 著 for 着 and 著 zhù, 薰 for 熏 and 薰) and gives back the
// source's characters.  The passages the source
// writes in full form (the Odes) are left out: the words counted are the
// ones the source writes in simple form (converting the source itself to
// simple form leaves them as they are).  Markers of the way there are
// copied as they are.  藉 is 借 in simple form where it means 'to rely on;
// pretext' (藉口 借口) and stays 藉 as 'mat' (相藉): standing alone in the
// classical passages it gets a marker (3 of the 102).
constexpr double kBackMarkersPerThousandMax = 0.34;
constexpr double kBackWordsAsSourceMin = 0.99993;

TEST_F(FormConvertDataTest, ProseBackToSimpleFormHasFewMarkersAndTheSourceCharacters) {
  ASSERT_TRUE(std::filesystem::exists(kProse)) << kProse << " is missing (Debian fortunes-zh)";
  Reference reference;
  ASSERT_TRUE(reference.Load(std::string(KV_DATA_SOURCES_DIR) + "/opencc")) << "no OpenCC tables in the sources";
  std::string prose = ProseText();
  std::string full = TextThroughJob(prose, [](MtcJob *job) { ConvertSimpleFullJob(job, 0, 1, nullptr); });
  std::string back = TextThroughJob(full, [](MtcJob *job) { ConvertSimpleFullJob(job, 1, 1, nullptr); });
  uint64_t markers = ConvertLastRun()->needingFixes;
  std::string simple = TextThroughJob(prose, [](MtcJob *job) { ConvertSimpleFullJob(job, 1, 1, nullptr); });
  // Each output as one entry per source character: its form, or 0 for a
  // marker (the way back's markers hold one character each too).
  auto entries = [](const std::string &text) {
    std::vector<uint32_t> out;
    for (const char *p = text.c_str(); *p;) {
      int c = Utf8Next(&p);
      if (c == 0x3010 && Utf8CharAt(p) == 0x25CE) {
        while (*p && Utf8Next(&p) != 0x3011) {}
        out.push_back(0);
        continue;
      }
      out.push_back(uint32_t(c));
    }
    return out;
  };
  std::vector<uint32_t> source = CodePoints(prose), there = entries(full), mine = entries(back),
                        asSimple = entries(simple);
  ASSERT_EQ(there.size(), source.size());
  ASSERT_EQ(mine.size(), source.size());
  ASSERT_EQ(asSimple.size(), source.size());
  // The words as the reference divides the source; a word holding a marker
  // of either way, or a character of the source in full form, is left out.
  size_t hanzi = 0, words = 0, same = 0;
  std::map<std::string, std::vector<std::string>> differing;  // source word and ours: the places
  size_t at = 0;
  for (const auto &[from, form] : reference.Convert(source)) {
    bool counted = false, marked = false, kept = true;
    for (size_t k = 0; k < from.size(); k++) {
      if (!UniIsHanzi(from[k])) continue;
      counted = true;
      hanzi++;
      marked = marked || there[at + k] == 0 || mine[at + k] == 0 || asSimple[at + k] != from[k];
      kept = kept && mine[at + k] == from[k];
    }
    if (counted && !marked) {
      words++;
      same += kept;
      if (!kept)
        differing[Utf8(from.data(), int(from.size())) + " " + Utf8(mine.data() + at, int(from.size()))].push_back(
            Around(source, at, from.size(), 6));
    }
    at += from.size();
  }
  double perThousand = 1000.0 * double(markers) / double(hanzi), share = double(same) / double(words);
  printf("back to simple form: %zu hanzi, %lu markers (%.3f per 1,000 hanzi); %zu of %zu words as the source "
         "(%.3f %%)\n",
         hanzi, (unsigned long)markers, perThousand, same, words, 100 * share);
  if (getenv("KV_FORM_DIFFERENCES"))
    for (const auto &[what, places] : differing) {
      printf("  %zu  %s:", places.size(), what.c_str());
      for (size_t i = 0; i < places.size() && i < 3; i++) printf(" [%s]", places[i].c_str());
      printf("\n");
    }
  if (getenv("KV_FORM_MARKERS")) {
    std::vector<uint32_t> made = entries(back);
    for (size_t i = 0; i < source.size(); i++)
      if (made[i] == 0 && there[i] != 0)
        printf("  marker: %s %s [%s]\n", Utf8(&source[i], 1).c_str(), Utf8(&there[i], 1).c_str(),
               Around(source, i, 1, 4).c_str());
  }
  EXPECT_GT(hanzi, 300000u);
  EXPECT_LE(perThousand, kBackMarkersPerThousandMax);
  EXPECT_GE(share, kBackWordsAsSourceMin);
}

// A second text the conversion's settings were never tuned on: fortunes-zh's
// Tang and Song poems (classical verse, where one character is often a
// word of its own, so more characters stand alone with their form open
// than in prose).  No reviewed list: the figures against the reference
// only.  KV_FORM_SECOND_TEXT names another plain text to measure in their
// place (then only printed).  KV_FORM_OUTPUT names a file the converted
// texts are appended to, to be read.
constexpr const char *kPoems[] = {"/usr/share/games/fortunes/tang300", "/usr/share/games/fortunes/song100"};
constexpr double kPoemMarkersPerThousandMax = 1.7;
constexpr double kPoemWordsRightMin = 0.998;

TEST_F(FormConvertDataTest, ASecondTextHasFewMarkersAndTheReferenceWords) {
  Reference reference;
  ASSERT_TRUE(reference.Load(std::string(KV_DATA_SOURCES_DIR) + "/opencc")) << "no OpenCC tables in the sources";
  if (const char *other = getenv("KV_FORM_SECOND_TEXT")) {
    std::ifstream in(other, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(text.empty()) << other;
    MeasureProse(other, text, reference, nullptr);
    return;
  }
  std::string poems;
  for (const char *path : kPoems) {
    ASSERT_TRUE(std::filesystem::exists(path)) << path << " is missing (Debian fortunes-zh)";
    poems += FortunesProse(path);
  }
  ProseFigures f = MeasureProse("poems", poems, reference, nullptr);
  EXPECT_GT(f.hanzi, 29000u);
  EXPECT_LE(f.PerThousand(), kPoemMarkersPerThousandMax);
  EXPECT_GE(f.Share(), kPoemWordsRightMin);
}
}  // namespace
