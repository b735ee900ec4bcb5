// SPDX-License-Identifier: GPL-3.0-or-later
// Checks of the description store of the full data build (label "data";
// run after data.FullBuild): its size, Rime's counts and classes, known
// characters, the round trip of every description through CDL XML, the
// start-up load, and the agreement of the stroke types with a hand-typed
// sample (data/strokes/types-sample.txt).
#include "builder/ch_datacdl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "builder/ch_datasrc.h"
#include "builder/ch_datazi.h"
#include "core/ch_path.h"
#include "shell/headless/headless.h"
#include "strokes/ch_bincdl.h"
#include "strokes/ch_cdlxml.h"
#include "strokes/ch_stype.h"
#include "strokes/ch_zz.h"
#include "builder/tests/datacdl_roundtrip.h"
#include "textmodel/tests/wj_fixture.h"
#include "windows/ch_font.h"

namespace {

const std::string kSources = KV_DATA_SOURCES_DIR;
const std::string kLibrary = KV_FULL_LIBRARY_DIR;

std::string ReadAll(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class FullStore : public BlockStoreTest {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    hwd_ = new DataHwdTable;
    rime_ = new DataRimeSequences;
    DataHwdParse(ReadAll(kSources + "/strokes/hanzi-writer-data.tsv"), hwd_, &error);
    DataRimeSequencesParse(ReadAll(kSources + "/rime/stroke.dict.yaml"), rime_, &error);
  }
  static void TearDownTestSuite() {
    delete hwd_;
    delete rime_;
  }
  void SetUp() override {
    BlockStoreTest::SetUp();
    FILE *f = fopen((kLibrary + "/K4DB/" + kBinCdlFileName).c_str(), "rb");
    ASSERT_NE(f, nullptr) << "run data.FullBuild first";
    store_ = LoadBinCdlFile(f);
    fclose(f);
    ASSERT_NE(store_, nullptr);
    BinCdlSetStore(store_);
  }
  void TearDown() override {
    BinCdlSetStore(nullptr);
    BlockStoreTest::TearDown();
  }
  static std::vector<uint8_t> Types(uint32_t zi) {
    Miaomiao *m = NewMiaomiaoFromBinCdl(zi, 0);
    if (!m) return {};
    uint8_t types[512];
    size_t n = GetStrokeTypeSequence(m, types, sizeof types, 0, 0);
    FreeMiaomiao(m);
    return std::vector<uint8_t>(types, types + n);
  }
  // The source's characters the store describes.
  static std::vector<uint32_t> Described() {
    std::vector<uint32_t> out;
    for (const auto &entry : *hwd_)
      if (BinCdlHasZi(entry.first, 0)) out.push_back(entry.first);
    return out;
  }
  static DataHwdTable *hwd_;
  static DataRimeSequences *rime_;
  BinCDL *store_ = nullptr;
};
DataHwdTable *FullStore::hwd_ = nullptr;
DataRimeSequences *FullStore::rime_ = nullptr;

// A stroke no type of Rime's class draws on its outline (the source writes
// another stroke there: its order differs) may take another class's type;
// there are few, each printed.
constexpr int kOtherClassMax = 460;
TEST_F(FullStore, CountsAndClassesAreRimesApartFromPathStrokes) {
  int stored = 0, unmatched = 0, paths = 0, otherClass = 0;
  std::string firstWrong, others;
  for (const auto &entry : *hwd_) {
    size_t length = 0;
    if (!BinCdlLookup(store_, entry.first, 0, &length)) continue;
    stored++;
    auto r = rime_->find(entry.first);
    ASSERT_NE(r, rime_->end());
    std::vector<uint8_t> classes = DataRimeClassesOf(r->second, entry.second);
    std::vector<uint8_t> types = Types(entry.first);
    if (classes.empty()) {
      unmatched++;
      continue;
    }
    bool same = types.size() == classes.size();
    for (size_t i = 0; same && i < types.size(); i++) {
      if (types[i] == STYPE_PATH) paths++;
      else if (StrokeTypeClass(types[i]) != classes[i]) otherClass++, others += DataUtf8(entry.first);
    }
    if (!same && firstWrong.empty()) firstWrong = DataUtf8(entry.first);
  }
  EXPECT_GE(stored, 9500);
  EXPECT_LE(unmatched, 60);
  EXPECT_EQ(firstWrong, "");
  EXPECT_LE(otherClass, kOtherClassMax);
  printf("stored %d, count matching no sequence %d, path strokes elsewhere %d, %d strokes of another class than "
         "Rime's: %s\n", stored, unmatched, paths, otherClass, others.c_str());
  std::vector<uint8_t> zhong = Types(0x4E2D);
  EXPECT_EQ(zhong, (std::vector<uint8_t>{STYPE_S, STYPE_HZ, STYPE_H, STYPE_S}));
}

TEST_F(FullStore, EveryDescriptionRoundTripsThroughXml) {
  std::string bad;
  int checked = RoundTripEveryDescription(store_, *hwd_, &bad);
  EXPECT_EQ(bad, "");
  EXPECT_GE(checked, 9500);
}

// The stroke types against a sample typed by hand: at least 95 % alike, and
// none of the misreadings the store once had of a 提, 横折, 横折钩, 横钩,
// 撇折, 点, 横撇 or of 辶's and 阝's strokes (the sample holds each kind in the
// characters where it was misread: 到 式 些, 事 尽 夬 只, 西 晃 曲 罒 間 (a
// box's 横折 read as hooked or as a 横撇), 阳 阴 陌 阵 (阝's zigzag read as
// a 横折钩) and 透 (乃's ㇡ read as 阝's zigzag), 方 脚 编 静 翌 習,
// 预 谊, 发 约, 区 这, 侌, 速 逗, 過 遷, 查 委 坚 努, 芝, 紧 透, the 竖 of
// 艹 drawn in four strokes and of 咼 in 華 蓮 禍 過 撾, and others).  羽
// over the rest (翌 習) writes its 横折钩 as a 横折.
TEST_F(FullStore, StrokeTypesAgreeWithTheHandTypedSample) {
  std::istringstream in(ReadAll(std::string(KV_TEST_DATA_DIR) + "/strokes/types-sample.txt"));
  std::string line;
  int strokes = 0, alike = 0, characters = 0;
  std::map<std::string, std::pair<int, int>> perType;  // sample type: alike, all
  std::map<std::string, std::string> confusions;       // "sample->store": the characters
  std::string differing;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    uint32_t zi = DataCodePoints(line.substr(0, tab))[0];
    std::vector<std::string> want;
    std::istringstream names(line.substr(tab + 1));
    for (std::string name; std::getline(names, name, ',');) want.push_back(name);
    std::vector<uint8_t> got = Types(zi);
    if (got.size() != want.size()) {
      ADD_FAILURE() << "the sample's count differs from the data's: " << line;
      continue;
    }
    characters++;
    std::string mine;
    for (size_t i = 0; i < want.size(); i++) {
      bool same = want[i] == StrokeTypeName(got[i]);
      strokes++;
      alike += same;
      perType[want[i]].first += same;
      perType[want[i]].second++;
      if (!same) confusions[want[i] + "->" + StrokeTypeName(got[i])] += line.substr(0, tab);
      mine += std::string(i ? "," : "") + StrokeTypeName(got[i]);
    }
    if (mine != line.substr(tab + 1)) differing += "  " + line + "  (store: " + mine + ")\n";
  }
  double agreement = strokes ? double(alike) / strokes : 0;
  printf("%d characters, %d strokes, %d typed alike (%.1f %%)\n", characters, strokes, alike, 100 * agreement);
  for (const auto &t : perType) printf("  %-6s %3d of %3d\n", t.first.c_str(), t.second.first, t.second.second);
  printf("differing:\n%s", differing.c_str());
  EXPECT_GE(agreement, 0.95);
  // Still misread, each where the sample names it: the source draws the 提
  // of 马 (and so 妈) and of 耳 level and no narrower at its end, and the
  // 点 of 禾 as a 捺, foot and all.  Any other of these kinds, or any
  // change, shows here.
  const std::map<std::string, std::string> kStillMisread = {
      {"t->h", "妈马耳"}, {"hz->hg", ""}, {"hz->hzg", ""}, {"hzg->wg", ""}, {"hzg->hz", ""}, {"pz->sz", ""}, {"hp->hz", ""},
      {"d->n", "禾"},     {"hz->hp", ""}, {"hg->hz", ""}, {"hzzp->hz", ""}, {"pn->n", ""}, {"pn->h", ""},
      {"s->d", ""},       {"s->p", ""},   {"d->pn", ""},  {"hpwg->hzg", ""}, {"hzzzg->hpwg", ""}};
  for (const auto &[misreading, characters] : kStillMisread)
    EXPECT_EQ(confusions[misreading], characters) << misreading;
}

// The typer alone, each sample character's strokes typed from its own
// medians within Rime's classes (the store types a component's strokes
// from the component's medians): what tuning the typing rules moves.
TEST_F(FullStore, TyperAgreesWithTheHandTypedSampleOnTheMedians) {
  std::istringstream in(ReadAll(std::string(KV_TEST_DATA_DIR) + "/strokes/types-sample.txt"));
  std::string line;
  int strokes = 0, alike = 0;
  std::map<std::string, int> confusions;  // "sample->typed"
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    size_t tab = line.find('\t');
    uint32_t zi = DataCodePoints(line.substr(0, tab))[0];
    std::vector<std::string> want;
    std::istringstream names(line.substr(tab + 1));
    for (std::string name; std::getline(names, name, ',');) want.push_back(name);
    auto h = hwd_->find(zi);
    auto r = rime_->find(zi);
    if (h == hwd_->end() || r == rime_->end() || h->second.medians.size() != want.size()) continue;
    std::vector<uint8_t> classes = DataRimeClassesFor(r->second, want.size());
    if (classes.empty()) continue;
    int previous = 0;
    for (size_t i = 0; i < want.size(); i++) {
      DataStrokeFit fit = DataTypeStroke(h->second.medians[i], classes[i], DataLeadOf(h->second, i, previous),
                                         DataStrokeTaper(h->second.outlines[i], h->second.medians[i]),
                                         DataDotInCorner(h->second, classes, i, want.size()), i > 0 && i + 1 == want.size(),
                                         DataFrameClosedBelow(h->second, classes, i, want.size()),
                                         DataNaShortenedOver(h->second, classes, i, want.size(), previous),
                                         DataShuHangsFrom(h->second, classes, i, want.size()));
      previous = fit.type;
      std::string got = fit.type ? StrokeTypeName(unsigned(fit.type)) : "path";
      strokes++;
      if (got == want[i]) alike++;
      else confusions[want[i] + "->" + got]++;
    }
  }
  double agreement = strokes ? double(alike) / strokes : 0;
  printf("typed from the medians: %d strokes, %d alike (%.1f %%)\n", strokes, alike, 100 * agreement);
  for (const auto &c : confusions) printf("  %s %d\n", c.first.c_str(), c.second);
  EXPECT_GE(agreement, 0.95);
}

// A part copied into a character keeps the character's own 点: where the
// part is squeezed its 捺 is written short, as a 点 (the 乂 of 区 in 驱, the
// small 人 of 傘), though typed at the part's own size it reads as a 捺.
// Every stroke the store holds as a 捺 is one the character's own medians
// do not type as a 点.
TEST_F(FullStore, CopiedPartsKeepTheCharactersOwnDots) {
  std::string dots;
  int checked = 0;
  for (const auto &[zi, c] : *hwd_) {
    auto r = rime_->find(zi);
    if (r == rime_->end()) continue;
    std::vector<uint8_t> classes = DataRimeClassesFor(r->second, c.medians.size());
    std::vector<uint8_t> stored = Types(zi);
    if (classes.empty() || stored.size() != classes.size()) continue;
    checked++;
    int previous = 0;
    for (size_t i = 0; i < classes.size(); i++) {
      DataStrokeFit fit = DataTypeStroke(c.medians[i], classes[i], DataLeadOf(c, i, previous),
                                         DataStrokeTaper(c.outlines[i], c.medians[i]),
                                         DataDotInCorner(c, classes, i, classes.size()), i > 0 && i + 1 == classes.size(),
                                         DataFrameClosedBelow(c, classes, i, classes.size()),
                                         DataNaShortenedOver(c, classes, i, classes.size(), previous),
                                         DataShuHangsFrom(c, classes, i, classes.size()));
      previous = fit.type;
      if (fit.type == STYPE_D && stored[i] == STYPE_N) dots += DataUtf8(zi) + std::to_string(i + 1) + " ";
    }
  }
  EXPECT_GE(checked, 9000);
  EXPECT_EQ(dots, "");
}

// A part squeezed too far to be drawn in place still gives the strokes
// written out the hook their medians lost: 予 in 预, whose 横钩 its own
// medians end as a 横折's leg.
TEST_F(FullStore, ASqueezedPartGivesItsHooksToTheStrokesWrittenOut) {
  DataHwdTable two = {{0x4E88, hwd_->at(0x4E88)}, {0x9884, hwd_->at(0x9884)}};
  DataRimeSequences rime = {{0x4E88, rime_->at(0x4E88)}, {0x9884, rime_->at(0x9884)}};
  auto types = [](uint32_t zi) {
    std::string out;
    for (uint8_t t : Types(zi)) out += std::string(out.empty() ? "" : ",") + StrokeTypeName(t);
    return out;
  };
  BinCdlSetStore(nullptr);  // frees the whole store: this case builds its own
  store_ = nullptr;
  for (const char *part : {"", "予"}) {
    DataDecompTable decomp;
    if (*part) decomp["预"] = {part, "页"};
    BinCDL *store = NewBinCdl();
    std::string xml, error;
    DataCdlStats stats;
    ASSERT_EQ(DataCdlBuild(two, rime, decomp, store, &xml, &stats, &error), KV_OK) << error;
    BinCdlSetStore(store);
    EXPECT_EQ(types(0x4E88), "hp,d,hg,sg");
    EXPECT_EQ(types(0x9884), *part ? "hp,d,hg,sg,h,p,s,hz,p,d" : "hp,d,hz,sg,h,p,s,hz,p,d") << part;
    EXPECT_EQ(stats.components, 0);  // written out, not drawn as the part
    BinCdlSetStore(nullptr);  // frees it
  }
}

// Characters sharing a part at one place type its strokes alike: 霜's ⻗
// ends its 冖 in a 横钩 as 雪 雷 零 write it, though its own medians read a
// 横折; with too few such characters beside it, 霜 keeps its own reading.
TEST_F(FullStore, CharactersSharingAPartTypeItAlike) {
  BinCdlSetStore(nullptr);  // frees the whole store: this case builds its own
  store_ = nullptr;
  for (const char *siblings : {"雪雷零", "雪"}) {
    DataHwdTable hwd;
    DataRimeSequences rime;
    DataDecompTable decomp;
    for (uint32_t zi : DataCodePoints(std::string("霜雨相") + siblings)) {
      hwd[zi] = hwd_->at(zi);
      rime[zi] = rime_->at(zi);
    }
    decomp["霜"] = {"雨", "相"};
    for (uint32_t zi : DataCodePoints(siblings)) decomp[DataUtf8(zi)] = {"雨", "x"};
    BinCDL *store = NewBinCdl();
    std::string xml, error;
    DataCdlStats stats;
    ASSERT_EQ(DataCdlBuild(hwd, rime, decomp, store, &xml, &stats, &error), KV_OK) << error;
    BinCdlSetStore(store);
    std::vector<uint8_t> types = Types(DataCodePoints("霜")[0]);
    ASSERT_GT(types.size(), 2u);
    EXPECT_STREQ(StrokeTypeName(types[2]), std::string(siblings).size() > 3 ? "hg" : "hz") << siblings;
    BinCdlSetStore(nullptr);  // frees it
  }
}

// Every stroke of the store has a type: none is left an outline only.
TEST_F(FullStore, EveryStrokeIsTyped) {
  int strokes = 0;
  std::map<std::string, int> untyped;  // character: its strokes without a type
  for (uint32_t zi : Described()) {
    std::vector<uint8_t> types = Types(zi);
    strokes += int(types.size());
    for (uint8_t t : types)
      if (t == STYPE_PATH) untyped[DataUtf8(zi)]++;
  }
  std::string named;
  int total = 0;
  for (const auto &[zi, n] : untyped) total += n, named += zi;
  printf("%d strokes, %d untyped in %zu characters %s\n", strokes, total, untyped.size(), named.substr(0, 120).c_str());
  EXPECT_GT(strokes, 100000);
  EXPECT_EQ(named, "");
}

// Strokes once misread, each where its character writes it: a 横折钩 read as
// a 横折 (枪 撤, and 繁, whose 母 keeps the hook its medians lost), a 竖提 as
// a 竖折 (昏 叫 毕, and 瓦 瓶 甄, whose medians turn flat but whose feet
// narrow to a point), a 提 as a 横 (惭; 邺 and 豇, the bar of a part at the
// left, drawn level), and the strokes of a part typed as the part alone
// types them: 子's first stroke a 横撇 (子 字 学 李 存), 冖's second a 横钩
// (冖 深 窗 帘, and ⻗'s in 霜, as in 雪 雷 零 需); and a part's stroke as the
// characters holding it draw it, where its own medians leave off the hook:
// 七's 竖弯钩 (as in 皂 柒).
TEST_F(FullStore, NamedStrokesAreTypedAsWritten) {
  struct Named {
    const char *zi;
    size_t index;  // the stroke, from 0
    const char *type;
  } named[] = {
      {"枪", 6, "hzg"}, {"撤", 8, "hzg"}, {"昏", 1, "st"}, {"叫", 3, "st"}, {"毕", 1, "st"},
      {"惭", 6, "t"},   {"子", 0, "hp"},  {"字", 3, "hp"}, {"学", 5, "hp"}, {"李", 4, "hp"},
      {"存", 3, "hp"},  {"冖", 1, "hg"},  {"深", 4, "hg"}, {"窗", 2, "hg"}, {"帘", 2, "hg"},
      {"繁", 3, "hzg"}, {"霜", 2, "hg"},  {"瓦", 1, "st"}, {"瓶", 7, "st"}, {"甄", 10, "st"},
      {"邺", 4, "t"},   {"豇", 6, "t"},   {"七", 1, "swg"}, {"皂", 6, "swg"},
  };
  std::string wrong;
  for (const Named &n : named) {
    std::vector<uint8_t> types = Types(DataCodePoints(n.zi)[0]);
    std::string got = n.index < types.size() ? StrokeTypeName(types[n.index]) : "none";
    if (got == n.type) continue;
    wrong += std::string(" ") + n.zi + std::to_string(n.index + 1) + ":" + got + "/" + n.type;
    std::string all;
    for (uint8_t t : types) all += std::string(all.empty() ? "" : ",") + StrokeTypeName(t);
    printf("  %s: %s\n", n.zi, all.c_str());
  }
  EXPECT_EQ(wrong, "");
}

// One part typed alike wherever it stands: for every character and each
// part the decomposition names for it (with two strokes or more and a
// description of its own), the first run of the character's strokes with
// the part's classes is compared with the part's own types, stroke by
// stroke.  The share alike is printed with the parts least alike and kept
// at least kComponentAlikeMin; a part written otherwise in a character (its
// last 横 as a 提 at the left of 到) keeps its own outline's type.
constexpr double kComponentAlikeMin = 0.968;
TEST_F(FullStore, APartIsTypedAlikeWhereverItStands) {
  DataDecompTable decomp;
  DataDecompParse(ReadAll(kSources + "/decomp/cjk-decomp.txt.js"), &decomp);
  ASSERT_FALSE(decomp.empty());
  std::map<uint32_t, std::vector<uint8_t>> own;
  auto typesOf = [&](uint32_t zi) -> const std::vector<uint8_t> & {
    auto it = own.find(zi);
    if (it == own.end()) it = own.emplace(zi, Types(zi)).first;
    return it->second;
  };
  long strokes = 0, alike = 0;
  std::map<std::string, std::pair<long, long>> perPart;  // part: alike, all
  for (uint32_t zi : Described()) {
    const std::vector<uint8_t> whole = typesOf(zi);
    for (uint32_t part : DataZiComponents(decomp, zi, 16)) {
      if (!BinCdlHasZi(part, 0)) continue;
      const std::vector<uint8_t> &types = typesOf(part);
      if (types.size() < 2 || types.size() >= whole.size()) continue;
      auto cls = [](uint8_t t) { return t == STYPE_PATH ? -1 : int(StrokeTypeClass(t)); };
      for (size_t from = 0; from + types.size() <= whole.size(); from++) {
        bool same = true;
        for (size_t k = 0; k < types.size() && same; k++) same = cls(types[k]) == cls(whole[from + k]);
        if (!same) continue;
        std::pair<long, long> &p = perPart[DataUtf8(part)];
        for (size_t k = 0; k < types.size(); k++) {
          bool a = types[k] == whole[from + k];
          strokes++, alike += a;
          p.first += a, p.second++;
        }
        break;
      }
    }
  }
  double share = strokes ? double(alike) / double(strokes) : 0;
  std::vector<std::pair<long, std::string>> least;
  for (const auto &[part, p] : perPart) least.push_back({p.first - p.second, part});
  std::sort(least.begin(), least.end());
  printf("parts in place: %ld strokes, %ld typed as the part alone types them (%.2f %%); least alike:", strokes, alike,
         100 * share);
  for (size_t i = 0; i < least.size() && i < 20; i++)
    printf(" %s %ld/%ld", least[i].second.c_str(), perPart[least[i].second].first, perPart[least[i].second].second);
  printf("\n");
  EXPECT_GT(strokes, 50000);
  EXPECT_GE(share, kComponentAlikeMin);
}

TEST_F(FullStore, StartUpLoadsTheStore) {
  BinCdlSetStore(nullptr);
  store_ = nullptr;
  HeadlessSetTushuguan(kLibrary);
  InitializePath("/nonexistent/app/");
  FontLoadStroked();
  EXPECT_EQ(ShowReports(), std::vector<std::string>());
  EXPECT_EQ(GetStrokeCountOfZi(0x4E2D, 0), 4u);
  PathResetForTest();
}

}  // namespace

// The strokes of a part typed as the part types them alone, in characters
// where the part's strokes were once typed otherwise: 子's 横撇 (read as a
// 横折), 皮's 横钩 (a 横折, in 皮 itself too), the 横钩 of 宀 and 冖 (a
// 横折), 扌's 竖钩 (a 竖); 羽 over the rest writes its 横折钩 as a 横折,
// where its strokes there have no hook; 盖's 横 and 竖 written in the
// data's order (neither a hook), and 肠's 撇 before its zigzag (no 撇钩).
// 母's first stroke is a 竖折 (its 竖 slanting left, its foot falling to
// the right further than the 竖 runs: no 撇折), alone and in 每 海 梅 敏
// 毒, where the short feet of 厶 and 彑 stay 撇折; 瓜's third stroke is a
// 竖提, alone and in 孤 狐 弧 瓢 菰, though its decomposition names 厶
// there.  车's second stroke is a 撇折 at the left of 轻 and 轨 too, where
// the character writes its 竖 before its last 横 (once a 竖弯 there); 酉's
// fifth a 竖弯 in 醒 酬 酿 酷 too (once a 撇点), and its third a 横折 in 酽
// (once a 横折钩).
TEST_F(FullStore, APartsStrokesAreTypedAsThePartAlone) {
  struct Case {
    const char *type;
    const char *characters;
    std::vector<size_t> at;  // per character, the stroke (from 0)
  } cases[] = {
      {"hp", "乳享孕季孪孬孰孵孽熟郭敦醇", {4, 5, 2, 5, 6, 7, 5, 11, 16, 5, 5, 5, 12}},
      {"hg", "皮坡波破被披疲玻颇跛", {0, 3, 3, 5, 5, 3, 5, 4, 0, 7}},
      {"hg", "院浣皖烷溶蓉堂膛螳探", {4, 5, 7, 6, 5, 5, 4, 8, 10, 4}},
      {"sg", "扛扦扯技抖挂捭逝", {1, 1, 1, 1, 1, 1, 1, 1}},
      {"hz", "翠翌翼", {0, 0, 0}},
      {"hz", "翠翌翼", {3, 3, 3}},
      {"hz", "耀耀", {6, 9}},
      {"h", "盖", {4}},
      {"s", "盖", {5}},
      {"p", "肠", {4}},
      {"sz", "母每海梅敏毒", {0, 2, 5, 6, 2, 4}},
      {"pz", "么去互台私", {1, 3, 1, 0, 5}},
      {"st", "瓜孤狐弧瓢菰", {2, 5, 5, 5, 13, 8}},
      {"pz", "车轻轨较辆输", {1, 1, 1, 1, 1, 1}},
      {"sw", "酉醒酬酿酷醉酒配", {4, 4, 4, 4, 4, 4, 7, 4}},
      {"hz", "酽", {2}},
  };
  std::string wrong;
  for (const Case &c : cases) {
    std::vector<uint32_t> zis = DataCodePoints(c.characters);
    ASSERT_EQ(zis.size(), c.at.size()) << c.characters;
    for (size_t k = 0; k < zis.size(); k++) {
      std::vector<uint8_t> types = Types(zis[k]);
      std::string got = c.at[k] < types.size() ? StrokeTypeName(types[c.at[k]]) : "none";
      if (got != c.type) wrong += " " + DataUtf8(zis[k]) + std::to_string(c.at[k] + 1) + ":" + got + "/" + c.type;
    }
  }
  EXPECT_EQ(wrong, "");
}

// The same for every other character and each of its parts, at any depth
// of its decomposition (with two strokes or more): some run of its strokes
// with the part's classes has the part's types, where any has its classes.
// A 提 for a 横 (子 at the left of 孙) and a 捺 written short as a 点
// count as the part's.  The pairs typed otherwise are counted and the
// share kept at least kPartAlikeMin; those of 子 皮 扌 宀 冖 are printed.
constexpr double kPartAlikeMin = 0.965;
TEST_F(FullStore, EveryCharacterHoldingAPartTypesItAsThePart) {
  DataDecompTable decomp;
  DataDecompParse(ReadAll(kSources + "/decomp/cjk-decomp.txt.js"), &decomp);
  ASSERT_FALSE(decomp.empty());
  const std::string named = "乳享孕季孪孬孰孵孽熟郭敦醇皮坡波破被披疲玻颇跛院浣皖烷溶蓉堂膛螳探扛扦扯技抖挂捭逝翠翌翼耀";
  std::set<uint32_t> skip;
  for (uint32_t zi : DataCodePoints(named)) skip.insert(zi);
  std::set<uint32_t> shown;
  for (uint32_t zi : DataCodePoints("子皮扌宀冖")) shown.insert(zi);
  std::map<uint32_t, std::vector<uint8_t>> typed;
  auto typesOf = [&](uint32_t zi) -> const std::vector<uint8_t> & {
    auto it = typed.find(zi);
    if (it == typed.end()) it = typed.emplace(zi, Types(zi)).first;
    return it->second;
  };
  long holding = 0, alike = 0;
  std::string otherwise;
  for (uint32_t zi : Described()) {
    if (skip.count(zi)) continue;
    const std::vector<uint8_t> &whole = typesOf(zi);
    for (uint32_t part : DataZiComponents(decomp, zi, 32)) {
      if (part == zi || !BinCdlHasZi(part, 0)) continue;
      const std::vector<uint8_t> &own = typesOf(part);
      if (own.size() < 2 || own.size() >= whole.size()) continue;
      bool classes = false, same = false;
      for (size_t from = 0; from + own.size() <= whole.size() && !same; from++) {
        bool cls = true, all = true;
        for (size_t k = 0; k < own.size(); k++) {
          cls = cls && StrokeTypeClass(own[k]) == StrokeTypeClass(whole[from + k]);
          all = all && (own[k] == whole[from + k] || (own[k] == STYPE_H && whole[from + k] == STYPE_T) ||
                        (own[k] == STYPE_N && whole[from + k] == STYPE_D));
        }
        classes = classes || cls;
        same = cls && all;
      }
      if (!classes) continue;  // written in another order or count
      holding++;
      alike += same;
      if (!same && shown.count(part)) otherwise += " " + DataUtf8(part) + ":" + DataUtf8(zi);
    }
  }
  double share = holding ? double(alike) / double(holding) : 0;
  printf("%ld pairs of a character and a part it holds, %ld typed as the part alone (%.2f %%); of 子 皮 扌 宀 冖 "
         "otherwise:%s\n",
         holding, alike, 100 * share, otherwise.c_str());
  EXPECT_GE(holding, 15000);
  EXPECT_GE(share, kPartAlikeMin);
}

namespace {

// A part's stroke stored as `own`, written `here` in a character holding the
// part: the same stroke where the two types are one, or where the place
// asks for one of these changes, each the way a part is written squeezed
// among other parts:
// - a 横 rising as a 提: the last 横 of a part at the left (土 in 地);
// - a 捺 of any sweep (捺, 点捺, 平捺) as another, or as a 点: a 捺 runs
//   flat under a part written after it (是 in 匙) or shrinks to a 点 where
//   another part stands to its right (木 in 林); and a 点 drawn out into a
//   捺 where the part stands over another (其 in 基, 共 in 恭, 氺 in 录);
// - a 撇 of any sweep (撇, 弯撇, 竖撇) as another: its length and bend
//   follow the room the part has (贝 in 呗);
// - a hook left off where another stroke meets the foot or the part sits
//   over another (冂 in 央, 小 in 少, 羽 in 翌); a hook is never gained;
// - a 竖弯钩 rising as a 竖提 at the left (己 in 改, 光 in 耀).
bool SameStrokeWhereItStands(int own, int here) {
  static const std::pair<int, int> kHookLeftOff[] = {
      {STYPE_SG, STYPE_S},     {STYPE_HZG, STYPE_HZ},   {STYPE_HG, STYPE_HZ},     {STYPE_SWG, STYPE_SW},
      {STYPE_HZWG, STYPE_HZW}, {STYPE_SZZG, STYPE_SZZ}, {STYPE_HZZZG, STYPE_HZZZ}, {STYPE_PG, STYPE_P}};
  auto na = [](int t) { return t == STYPE_N || t == STYPE_DN || t == STYPE_PN; };
  auto pie = [](int t) { return t == STYPE_P || t == STYPE_WP || t == STYPE_SP; };
  if (own == here || (own == STYPE_H && here == STYPE_T) || (own == STYPE_SWG && here == STYPE_ST) ||
      (na(own) && (na(here) || here == STYPE_D)) || (own == STYPE_D && na(here)) || (pie(own) && pie(here)))
    return true;
  for (const auto &[hooked, plain] : kHookLeftOff)
    if (own == hooked && here == plain) return true;
  return false;
}

// Every part of the store typed alike in every character holding it: for
// each character and each part its decomposition names (described, of two
// strokes or more, fewer than the character's), the runs of as many of the
// character's strokes with the part's classes, taken stroke for stroke in
// the order of each class (车 at the left of 轻 writes its 竖 before its
// last 横), that the source draws as the part (DataRunDrawnAsPart: the
// decomposition also names parts that merely look alike, 七 in 车, 厶 in
// 瓜, and those are not the part; a part at its place in a character split
// plainly, 九 at the left of 鸠, is drawn whole however squeezed, and is
// matched as loosely as the builder matches it there: DataSplitPartStarts);
// one of them must type every stroke as the part is stored, but for the
// changes of SameStrokeWhereItStands.  The pairs typed otherwise are
// printed; none is allowed but those of kOtherwise, each with its reason.
const std::set<std::string> kOtherwise = {
    // The source draws two tops for 彔: alone as 彑 (a 撇折 first), in 錄
    // as 彐 (a 竖折, then a 横撇); its strokes there are no copy of it.
    "彔錄",
    // 蕭 alone rises the second stroke of its 艹 of four strokes, which 瀟
    // draws level: the source's two drawings differ at that stroke.
    "蕭瀟",
    // Matched only as loosely as a part at its place is, the part's type
    // drawn there would lie off the stroke's outline more than the
    // character's own type does, so the builder leaves the character's:
    // still wrong in 钸 铽 锋 镢 镣, whose 钅 the list of stroke names ends
    // in a 竖提 too; 傑 縉 顰 騭 渦 鄒 are not in that list.  The source's
    // median of that 竖提 in 钸 铽 镢 镣 runs down, right and back within
    // the stroke's foot, never along its rise: a 竖提 fitted to it, or 钅's
    // own put where it stands, covers less of the outline than the type
    // the median draws (about 0.78 against 0.85 in 钸), and taking the
    // part's stroke so would give 犮's 撇钩 to 绂 as well.
    "钅钸", "钅铽", "钅锋", "钅镢", "钅镣", "桀傑", "晋縉", "頻顰", "陟騭", "咼渦", "芻鄒",
};
// Parts the source draws otherwise alone than in the characters holding
// them, typed there as the characters draw them: 犮's third stroke alone is
// a curve without a corner, which only a 撇钩 fits, where 拔 祓 绂 钹 鲅 黻
// draw a 横撇 with a corner.  (A hook the part's medians leave off where
// its holders draw it, 七's, is the part's: it is typed alike.)
const std::set<std::string> kDrawnOtherwiseAlone = {"犮"};
TEST_F(FullStore, EveryPartIsTypedAlikeInEveryCharacterHoldingIt) {
  DataDecompTable decomp;
  std::set<std::string> splits;
  DataDecompParse(ReadAll(kSources + "/decomp/cjk-decomp.txt.js"), &decomp, &splits);
  ASSERT_FALSE(decomp.empty());
  ASSERT_TRUE(splits.count("鸠") && !splits.count("车"));
  std::map<uint32_t, std::vector<uint8_t>> typed;
  auto typesOf = [&](uint32_t zi) -> const std::vector<uint8_t> & {
    auto it = typed.find(zi);
    if (it == typed.end()) it = typed.emplace(zi, Types(zi)).first;
    return it->second;
  };
  auto cls = [](uint8_t t) { return t == STYPE_PATH ? -1 : int(StrokeTypeClass(t)); };
  long holding = 0;
  std::map<std::string, std::pair<int, std::string>> otherwise;  // "own->here": count, the places
  std::set<std::string> pairsOtherwise, pairsHeld;
  for (uint32_t zi : Described()) {
    const std::vector<uint8_t> &whole = typesOf(zi);
    const DataHwdChar &c = hwd_->at(zi);
    if (whole.size() != c.medians.size()) continue;
    const std::map<uint32_t, size_t> starts = DataSplitPartStarts(*hwd_, decomp, splits, zi);
    for (uint32_t part : DataZiComponents(decomp, zi, 32)) {
      if (part == zi || !BinCdlHasZi(part, 0) || !hwd_->count(part)) continue;
      const std::vector<uint8_t> &own = typesOf(part);
      if (own.size() < 2 || own.size() >= whole.size() || own.size() != hwd_->at(part).medians.size()) continue;
      std::vector<int> sorted;
      for (uint8_t t : own) sorted.push_back(cls(t));
      std::sort(sorted.begin(), sorted.end());
      bool held = false, alike = false;
      std::vector<std::string> best;
      for (size_t from = 0; from + own.size() <= whole.size() && !alike; from++) {
        std::vector<int> run;
        for (size_t k = 0; k < own.size(); k++) run.push_back(cls(whole[from + k]));
        std::vector<int> runSorted = run;
        std::sort(runSorted.begin(), runSorted.end());
        if (runSorted != sorted) continue;
        std::vector<size_t> strokes(own.size());
        std::vector<bool> used(own.size(), false);
        for (size_t k = 0; k < own.size(); k++)
          for (size_t j = 0; j < own.size(); j++)
            if (!used[j] && run[j] == cls(own[k])) {
              strokes[k] = from + j, used[j] = true;
              break;
            }
        auto start = starts.find(part);
        const bool atItsPlace = start != starts.end() && start->second == from;
        if (!DataRunDrawnAsPart(c, strokes, hwd_->at(part), atItsPlace ? kDataSplitPartShare : 0.2)) continue;
        held = true;
        std::vector<std::string> differ;
        for (size_t k = 0; k < own.size(); k++)
          if (!SameStrokeWhereItStands(own[k], whole[strokes[k]]))
            differ.push_back(std::string(StrokeTypeName(own[k])) + "->" + StrokeTypeName(whole[strokes[k]]) + " " +
                             DataUtf8(part) + DataUtf8(zi) + std::to_string(strokes[k] + 1));
        alike = differ.empty();
        if (best.empty() || differ.size() < best.size()) best = differ;
      }
      if (!held) continue;
      holding++;
      pairsHeld.insert(DataUtf8(part) + DataUtf8(zi));
      if (alike) continue;
      pairsOtherwise.insert(DataUtf8(part) + DataUtf8(zi));
      auto names = [](const std::vector<uint8_t> &types) {
        std::string out;
        for (uint8_t t : types) out += std::string(out.empty() ? "" : ",") + StrokeTypeName(t);
        return out;
      };
      printf("  %s %s / %s %s\n", DataUtf8(part).c_str(), names(own).c_str(), DataUtf8(zi).c_str(), names(whole).c_str());
      for (const std::string &d : best) {
        auto &o = otherwise[d.substr(0, d.find(' '))];
        o.first++;
        o.second += " " + d.substr(d.find(' ') + 1);
      }
    }
  }
  printf("%ld pairs of a character and a part it holds, drawn as the part; %zu typed otherwise:\n", holding,
         pairsOtherwise.size());
  for (const auto &[kind, o] : otherwise) printf("  %s %d:%s\n", kind.c_str(), o.first, o.second.substr(0, 400).c_str());
  EXPECT_GE(holding, 10000);
  // Parts squeezed at the left or the top are checked, not passed over.
  for (const char *p : {"九鸠", "车轻", "酉醒", "犮拔"}) EXPECT_TRUE(pairsHeld.count(p)) << p;
  std::string unexpected;
  for (const std::string &p : pairsOtherwise)
    if (!kOtherwise.count(p) && !kDrawnOtherwiseAlone.count(DataUtf8(DataCodePoints(p)[0]))) unexpected += " " + p;
  EXPECT_EQ(unexpected, "");
}

}  // namespace
