// SPDX-License-Identifier: GPL-3.0-or-later
// The builder's stages run on the fixture of data/dict/fixture (a few real
// lines per source, pinned by its own manifest): outputs compared whole with
// the golden files (the cidian through kvdump: records decoded, keys in tree
// order), two builds byte-identical, and broken input refused.
#include "builder/ch_databuild.h"
#include "builder/ch_datalookup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "core/ch_opt.h"
#include "core/ch_path.h"
#include "dict/ch_dict.h"
#include "dict/ch_dictfile.h"
#include "dict/ch_keys.h"
#include "dict/ch_pinyin.h"
#include "storage/ch_tree.h"
#include "textmodel/tests/wj_fixture.h"

namespace {

namespace fs = std::filesystem;

const std::string kData = KV_TEST_DATA_DIR;
const std::string kFixture = kData + "/dict/fixture";

std::string ReadAll(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// kvdump's text of a built dictionary, the library folder written as "LIB".
std::string KvDump(const std::string &library, const std::string &name = "cidian") {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "<no executable path>";
  self[n] = '\0';
  std::string tool = (fs::path(self).parent_path() / "tools" / "kvdump").string();
  std::string data = library + "/K4DB/" + name + ".kivarodb", tree = library + "/K4DB/" + name + ".kivarotree";
  for (const std::string *p : {&tool, &data, &tree})
    if (p->find('\'') != std::string::npos) return "<unquotable path>";
  std::string command = "'" + tool + "' '" + data + "' '" + tree + "'";
  FILE *pipe = popen(command.c_str(), "r");
  if (!pipe) return "<kvdump did not start>";
  std::string out;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
  if (pclose(pipe) != 0) out += "<kvdump failed>";
  for (size_t at; (at = out.find(library)) != std::string::npos;) out.replace(at, library.size(), "LIB");
  return out;
}

// kvtree's dump of a tree file: item, key in hex (and as text when printable).
std::string KvTreeDump(const std::string &tree) {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "<no executable path>";
  self[n] = '\0';
  std::string tool = (fs::path(self).parent_path() / "tools" / "kvtree").string();
  if (tool.find('\'') != std::string::npos || tree.find('\'') != std::string::npos) return "<unquotable path>";
  FILE *pipe = popen(("'" + tool + "' dump '" + tree + "'").c_str(), "r");
  if (!pipe) return "<kvtree did not start>";
  std::string out;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
  if (pclose(pipe) != 0) out += "<kvtree failed>";
  return out;
}

class DataBuildFixture : public BlockStoreTest {
 protected:
  void SetUp() override {
    BlockStoreTest::SetUp();
    TreeInitialize();
    const char *base = getenv("KV_TEST_TMP");
    fs::path root = base ? base : fs::temp_directory_path();
    fs::create_directories(root);
    std::string pattern = (root / "databuild.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
  }
  void TearDown() override {
    fs::remove_all(dir);
    TreeTerminate();
    BlockStoreTest::TearDown();
  }

  DataBuildOptions Options(const std::string &name, const std::string &sources = kFixture,
                           const std::string &manifest = kFixture + "/sources.manifest") {
    DataBuildOptions o;
    o.sources = sources;
    o.manifest = manifest;
    o.project = kData + "/dict";
    o.library = dir + "/" + name + "/KivaroTushuguan";
    o.work = dir + "/" + name + "/work";
    o.partial = 1;
    o.identity = 797204284;  // the goldens' header counter
    return o;
  }
  std::string dir;
};

TEST_F(DataBuildFixture, StagesMatchTheGoldenOutputs) {
  DataBuildOptions o = Options("a");
  DataBuild b;
  std::string error;
  ASSERT_EQ(DataBuildRun(&o, &b, &error), KV_OK) << error;
  ASSERT_EQ(b.times.size(), size_t(DATA_STAGE_COUNT));
  EXPECT_EQ(b.verifiedRows, static_cast<int>(DataVerifyRows().size()));  // the rows hold on the fixture
  ASSERT_EQ(b.skipped.size(), 1u);  // the look-ups expect the full data and say so
  EXPECT_EQ(b.skipped[0], std::string("stage 9: verify: skipped (") + DATA_VERIFY_SKIPPED_PARTIAL + ")");
  struct Golden {
    std::string made, expected;
  } goldens[] = {
      {o.work + "/stage1-sources.tsv", "stage1-sources.tsv"},
      {o.work + "/stage2-chars.tsv", "stage2-chars.tsv"},
      {o.work + "/stage3-cidian.tsv", "stage3-cidian.tsv"},
      {o.work + "/stage3-fullforms.tsv", "stage3-fullforms.tsv"},
      {o.library + "/K4DB/readfreq.kivaro", "readfreq.kivaro"},
      {o.library + "/K4DB/segmodel.kivaro", "segmodel.kivaro"},
      {o.library + "/Text/mostused.kivaro", "mostused.kivaro"},
      {o.work + "/stage4-cidian.txt", "stage4-cidian.txt"},
      {o.work + "/stage5-zidian.txt", "stage5-zidian.txt"},
      {o.work + "/stage5-formcontexts.tsv", "stage5-formcontexts.tsv"},
      {o.work + "/stage5-settled.tsv", "stage5-settled.tsv"},
      {o.work + "/stage6-yinghan.txt", "stage6-yinghan.txt"},
      {o.work + "/stage8-cdl.xml", "stage8-cdl.xml"},
      {o.library + "/K4DB/radforms.kivaro", "radforms.kivaro"},
      {o.library + "/Text/bopomofo.kivaro", "bopomofo.kivaro"},
      {o.library + "/Text/transcriptions.kivaro", "transcriptions.kivaro"},
      {o.library + "/K4DB/bushou.kivaro", "bushou.kivaro"},
      {o.library + "/Grades/Graded Word Lists.kivaro", "graded-word-lists.kivaro"},
  };
  // KV_FIXTURE_REGENERATE=1 writes this build's outputs over the goldens
  // (after a deliberate change to the fixture or a stage); review the diff.
  const bool regenerate = getenv("KV_FIXTURE_REGENERATE") != nullptr;
  auto golden = [&](const std::string &made, const std::string &expected) {
    if (regenerate) std::ofstream(kFixture + "/expected/" + expected, std::ios::binary) << made;
    EXPECT_EQ(made, ReadAll(kFixture + "/expected/" + expected)) << expected;
  };
  for (const Golden &g : goldens) golden(ReadAll(g.made), g.expected);
  // The Unihan files are copied as they are; the Bible list becomes books.
  EXPECT_EQ(ReadAll(o.library + "/Text/Unihan/Unihan_NumericValues.txt"),
            ReadAll(kFixture + "/unihan/Unihan_NumericValues.txt"));
  EXPECT_EQ(ReadAll(o.library + "/Text2/Bible/Bib43_John.kivaro"),
            "3:16 Placeholder line for chapter three, verse sixteen.\n"
            "3:17 Placeholder line for chapter three, verse seventeen.\n");
  EXPECT_NE(ReadAll(o.library + "/Text2/Bible/_contents.kivaro").find("\"Bib65_Jude.kivaro\""), std::string::npos);
  golden(KvDump(o.library), "cidian.kvdump");
  golden(KvDump(o.library, "zidian"), "zidian.kvdump");
  golden(KvDump(o.library, "yinghan"), "yinghan.kvdump");
  golden(KvTreeDump(o.library + "/K4DB/bihua.kivarotree"), "bihua.kvtree");
  golden(KvDump(o.library, "ab_ce"), "ab_ce.kvdump");
  golden(KvDump(o.library, "ab_ec"), "ab_ec.kvdump");
  EXPECT_EQ(ReadAll(o.library + "/Text/convert.kivaro"), ReadAll(kData + "/dict/convert.kivaro"));
  EXPECT_FALSE(fs::exists(o.library + "/K4DB/cidian.kivarodb.building"));
  EXPECT_TRUE(DataBuildIsCurrent(&o));  // a second run would not rebuild
  EXPECT_NE(ReadAll(o.library + "/K4DB/cidian.LICENSE").find("CC BY-SA 4.0"), std::string::npos);
  std::string zidianLicence = ReadAll(o.library + "/K4DB/zidian.LICENSE");
  for (const char *licence : {"CC BY-SA 4.0", "Apache License", "Decomposition Data", "unicode.org"})
    EXPECT_NE(zidianLicence.find(licence), std::string::npos) << licence;
  EXPECT_EQ(fs::file_size(o.library + "/K4DB/zifreq.kivarobin"), 41804u);
  char *summary = nullptr;
  size_t summaryLength = 0;
  FILE *out = open_memstream(&summary, &summaryLength);
  DataBuildPrintSummary(&b, out);
  fclose(out);
  EXPECT_NE(std::string(summary).find("descriptions 11 (18 strokes, 0 path strokes, 1 characters whose count no "
                                      "sequence has, 2 components)"),
            std::string::npos)
      << summary;
  free(summary);
  std::string cdlLicence = ReadAll(o.library + "/K4DB/cdl.LICENSE");
  for (const char *licence : {"ARPHIC PUBLIC LICENSE", "rime", "Decomposition Data"})
    EXPECT_NE(cdlLicence.find(licence), std::string::npos) << licence;
  // Every file of the library derived from a source has its licence beside
  // it ("<name>.LICENSE", or LICENSE in its folder); the project's own are
  // the abbreviation dictionaries and the stamp.
  for (const auto &[made, size] : b.files) {
    fs::path path = fs::path(o.library) / made;
    if (!fs::exists(path) || made.find("LICENSE") != std::string::npos || made.rfind("K4DB/ab_", 0) == 0 ||
        made == std::string("K4DB/") + CZY_BUILD_STAMP_NAME)
      continue;
    fs::path licence = path;
    licence.replace_extension(".LICENSE");
    EXPECT_TRUE(fs::exists(licence) || fs::exists(path.parent_path() / "LICENSE")) << made;
  }
  std::string bopomofoLicence = ReadAll(o.library + "/Text/bopomofo.LICENSE");
  for (const char *licence : {"ISC License", "政府資料開放授權條款", "Open Government Data License"})
    EXPECT_NE(bopomofoLicence.find(licence), std::string::npos) << licence;
}

// Two builds of the same inputs in two folders, each with the identity the
// tool gives (that of its inputs), under a group-writable and the usual
// umask: every file of the two libraries and work folders is the same, byte
// for byte, and every library file is 0644 in both, trees as the rest.
TEST_F(DataBuildFixture, TwoBuildsAreByteIdentical) {
  std::string error;
  DataBuildOptions o1 = Options("one"), o2 = Options("two");
  o1.identity = o2.identity = 0;  // as the tool builds
  DataBuild b1, b2;
  mode_t before = umask(0002);
  KVStatus s1 = DataBuildRun(&o1, &b1, &error);
  umask(0022);
  KVStatus s2 = s1 == KV_OK ? DataBuildRun(&o2, &b2, &error) : s1;
  umask(before);
  ASSERT_EQ(s1, KV_OK) << error;
  ASSERT_EQ(s2, KV_OK) << error;
  EXPECT_EQ(b1.identity, b2.identity);
  int trees = 0;
  for (const std::string &library : {o1.library, o2.library})
    for (const auto &entry : fs::recursive_directory_iterator(library)) {
      if (!entry.is_regular_file()) continue;
      struct stat st;
      ASSERT_EQ(stat(entry.path().c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0644u) << entry.path();
      trees += entry.path().extension() == ".kivarotree";
    }
  EXPECT_GE(trees, 2 * 4);  // cidian, zidian, yinghan and the stroke index at least
  auto files = [](const std::string &root) {
    std::set<std::string> names;
    for (const auto &entry : fs::recursive_directory_iterator(root))
      if (entry.is_regular_file()) names.insert(fs::relative(entry.path(), root).string());
    return names;
  };
  int compared = 0;
  for (const auto &[one, two] : {std::pair{o1.library, o2.library}, std::pair{o1.work, o2.work}}) {
    std::set<std::string> names = files(one);
    EXPECT_EQ(names, files(two));
    for (const std::string &name : names) {
      EXPECT_EQ(ReadAll(one + "/" + name), ReadAll(two + "/" + name)) << name;
      compared++;
    }
  }
  EXPECT_GE(compared, static_cast<int>(b1.files.size()));  // every file written, and the stamp
}

// A build of other inputs has another identity in both files of each
// dictionary: a data file beside a tree of that build is refused at open.
TEST_F(DataBuildFixture, DataFileAndTreeOfTwoBuildsAreRefused) {
  std::string error;
  // The same sources under a manifest that differs by a comment: other inputs.
  std::string manifest = dir + "/other.manifest";
  std::ofstream(manifest) << ReadAll(kFixture + "/sources.manifest") << "# another build\n";
  DataBuildOptions o1 = Options("one"), o2 = Options("two", kFixture, manifest);
  o1.identity = o2.identity = 0;  // as the tool builds
  DataBuild b1, b2;
  ASSERT_EQ(DataBuildRun(&o1, &b1, &error), KV_OK) << error;
  ASSERT_EQ(DataBuildRun(&o2, &b2, &error), KV_OK) << error;
  EXPECT_NE(b1.identity, b2.identity);
  fs::copy_file(o2.library + "/K4DB/cidian.kivarotree", o1.library + "/K4DB/cidian.kivarotree",
                fs::copy_options::overwrite_existing);
  CZYResetForTest();
  DictKeysResetForTest();
  PathResetForTest();
  HeadlessSetTushuguan(o1.library);
  InitializePath("/nonexistent/app/");
  ConfirmDictionaryIsUsable();
  std::vector<std::string> reports = ShowReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("cidian.kivarodb and cidian.kivarotree database I.D. mismatch"), std::string::npos)
      << reports[0];
  CZYResetForTest();
  PathResetForTest();
}

// Stage 9 runs the program's own look-ups on the new library; on the fixture
// library the full data's texts are not there, and the build fails saying
// what was expected and what was found.
TEST_F(DataBuildFixture, VerifyRunsTheLookUpsAndFailsWithExpectedAndFound) {
  DataBuildOptions o = Options("verify");
  DataBuild b;
  std::string error;
  ASSERT_EQ(DataBuildRun(&o, &b, &error), KV_OK) << error;

  o.partial = 0;
  DataBuild none;
  ASSERT_EQ(DataBuildStageVerify(&o, &none, &error), KV_OK);
  EXPECT_EQ(none.skipped, std::vector<std::string>{std::string("stage 9: verify: skipped (") +
                                                  DATA_VERIFY_SKIPPED_NO_RUNNER + ")"});

  o.verify = [](const std::string &library, std::vector<std::string> *passed, std::vector<std::string> *failed) {
    DataCheckResult r;
    DataCheckLookUpsIn(library, &r);
    *passed = r.passed;
    *failed = r.failed;
    return KV_OK;
  };
  DataBuild checked;
  error.clear();
  EXPECT_NE(DataBuildStageVerify(&o, &checked, &error), KV_OK);
  EXPECT_EQ(error.rfind("stage 9 (verify): look-up: 中国 opens its entry titled \"中国 Zhōngguó\"", 0), 0u) << error;
  EXPECT_NE(error.find("; found: kind "), std::string::npos) << error;
  EXPECT_TRUE(checked.skipped.empty());

  o.verify = [](const std::string &, std::vector<std::string> *passed, std::vector<std::string> *) {
    passed->push_back("look-up: one");
    return KV_OK;
  };
  DataBuild held;
  error.clear();
  EXPECT_EQ(DataBuildStageVerify(&o, &held, &error), KV_OK) << error;
  EXPECT_EQ(held.verified, std::vector<std::string>{"look-up: one"});
  CZYResetForTest();
  PathResetForTest();
}

// A row of the last stage that does not hold fails the build, naming the
// row and both texts, and the library is not put in place.
TEST_F(DataBuildFixture, AWrongVerifyRowFailsTheBuild) {
  DataBuildOptions o = Options("v");
  std::vector<DataVerifyRow> wrong = {{"个 after 三 read as gě", DATA_VERIFY_PINYIN, 1, "|三 | 个", "Sān gě"}};
  o.moreVerifyRows = &wrong;
  DataBuild b;
  std::string error;
  ASSERT_NE(DataBuildRun(&o, &b, &error), KV_OK);
  EXPECT_NE(error.find("stage 9 (verify)"), std::string::npos) << error;
  EXPECT_NE(error.find("个 after 三 read as gě: expected \"Sān gě\", found \"Sān gè\""), std::string::npos) << error;
  EXPECT_EQ(error.find("from the zidian"), std::string::npos) << error;  // the rows that hold are not named
  EXPECT_FALSE(fs::exists(o.library));
}

// The library is replaced whole: a failed build leaves every file of the old
// one as it was, and a finished one keeps the files it does not write.
TEST_F(DataBuildFixture, LibraryIsReplacedWhole) {
  std::string error;
  DataBuildOptions o = Options("lib");
  DataBuild first;
  ASSERT_EQ(DataBuildRun(&o, &first, &error), KV_OK) << error;
  std::ofstream(o.library + "/K4DB/b5puni.kivarobin") << "table";
  fs::create_directories(o.library + "/Flashcards");
  std::ofstream(o.library + "/Flashcards/mine.kivaro") << "cards";
  std::string cidian = ReadAll(o.library + "/K4DB/cidian.kivarodb");

  // Stage 5 fails after stage 4 has written a new cidian (another identity).
  fs::path copy = fs::path(dir) / "fixture";
  fs::copy(kFixture, copy, fs::copy_options::recursive);
  std::string readings = ReadAll(copy / "unihan/Unihan_Readings.txt");
  readings.replace(readings.find("kDefinition\tthree"), 17, "kDefinition\tthree </kv>");
  std::ofstream(copy / "unihan/Unihan_Readings.txt", std::ios::binary) << readings;
  std::string manifest = ReadAll(copy / "sources.manifest");
  DataManifest m;
  ASSERT_EQ(DataManifestRead((copy / "sources.manifest").c_str(), &m, &error), KV_OK);
  for (const DataManifestFile &f : m.files) {
    std::string hex;
    ASSERT_EQ(DataSha256File((copy / f.path).c_str(), &hex), KV_OK);
    manifest.replace(manifest.find(f.sha256), f.sha256.size(), hex);
  }
  std::ofstream(copy / "sources.manifest", std::ios::binary) << manifest;
  DataBuildOptions broken = o;
  broken.sources = copy.string();
  broken.manifest = (copy / "sources.manifest").string();
  broken.identity = 1;
  DataBuild second;
  ASSERT_NE(DataBuildRun(&broken, &second, &error), KV_OK);
  EXPECT_EQ(ReadAll(o.library + "/K4DB/cidian.kivarodb"), cidian);
  EXPECT_TRUE(DataBuildIsCurrent(&o));
  EXPECT_FALSE(fs::exists(o.library + ".building"));

  o.identity = 2;
  DataBuild third;
  ASSERT_EQ(DataBuildRun(&o, &third, &error), KV_OK) << error;
  EXPECT_NE(ReadAll(o.library + "/K4DB/cidian.kivarodb"), cidian);
  EXPECT_EQ(ReadAll(o.library + "/K4DB/b5puni.kivarobin"), "table");
  EXPECT_EQ(ReadAll(o.library + "/Flashcards/mine.kivaro"), "cards");
  EXPECT_TRUE(DataBuildIsCurrent(&o));
  EXPECT_FALSE(fs::exists(o.library + ".building"));
}

// The stamp follows the builder's own program: a changed builder (any change
// to its code changes the program) rebuilds a library that is otherwise
// current, which is what the run command's --if-changed relies on.
TEST_F(DataBuildFixture, ChangedBuilderRebuildsTheLibrary) {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = '\0';
  fs::path tool = fs::path(dir) / "kvdatabuild";
  fs::copy_file(fs::path(self).parent_path() / "tools" / "kvdatabuild", tool);
  DataBuildOptions o = Options("run");
  std::string command = "'" + tool.string() + "' --sources '" + o.sources + "' --manifest '" + o.manifest +
                        "' --project '" + o.project + "' --library '" + o.library + "' --work '" + o.work +
                        "' --partial --if-changed 2>&1";
  auto run = [&] {
    FILE *pipe = popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    for (size_t got; pipe && (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, got);
    if (!pipe || pclose(pipe) != 0) out += "<failed>";
    return out;
  };
  EXPECT_NE(run().find("stage 7"), std::string::npos);
  EXPECT_NE(run().find("is up to date"), std::string::npos);
  // Bytes past the program's loaded segments (where the symbols of an
  // unstripped program lie, naming the folder it was built in) are not its
  // code: the library stays.
  std::ofstream(tool, std::ios::app | std::ios::binary) << "changed";  // still the same program to run
  EXPECT_NE(run().find("is up to date"), std::string::npos);
  // A change to the code it runs (a text of its own) rebuilds it.
  std::string program = ReadAll(tool);
  size_t usage = program.find("[--stages N]");
  ASSERT_NE(usage, std::string::npos);
  program[usage + 10] = 'M';
  fs::remove(tool);
  std::ofstream(tool, std::ios::binary) << program;
  fs::permissions(tool, fs::perms::owner_all);
  std::string third = run();
  EXPECT_NE(third.find("stage 7"), std::string::npos) << third;
  EXPECT_EQ(third.find("<failed>"), std::string::npos) << third;
  EXPECT_NE(run().find("is up to date"), std::string::npos);
}

// The built character dictionary answers the look-up of characters by
// syllable through the system's own reader, in the form the option asks for.
TEST_F(DataBuildFixture, CharactersForASyllableFollowTheFormOption) {
  DataBuildOptions o = Options("zi");
  DataBuild b;
  std::string error;
  ASSERT_EQ(DataBuildRun(&o, &b, &error), KV_OK) << error;
  CZYResetForTest();
  DictKeysResetForTest();
  PathResetForTest();
  HeadlessSetTushuguan(o.library);
  InitializePath("/nonexistent/app/");
  ConfirmDictionaryIsUsable();  // the built dictionaries pass the start-up check
  EXPECT_TRUE(ShowReports().empty());
  int length = 0;
  PinyinCode fa1 = PinyinParseSyllableLen("f\xC4\x81", &length);  // fā
  ASSERT_NE(fa1, 0);
  PinyinCode ge = PinyinParseSyllableLen("ge", &length);       // any tone: the type-4 keys
  struct Case {
    PinyinCode syllable;
    int simple;
    uint32_t first;
  } cases[] = {
      {fa1, 1, 0x53D1},  // 发
      {fa1, 0, 0x767C},  // 發
      {ge, 1, 0x4E2A},   // 个
      {ge, 0, 0x500B},   // 個
  };
  int saved = OptSimpleForm(OPT_QUERY);
  for (const Case &c : cases) {
    OptSimpleForm(c.simple ? OPT_SET : OPT_CLEAR);
    uint32_t chars[16] = {};
    int n = ZiCharsForSyllable(c.syllable, chars, 16);
    ASSERT_GT(n, 0) << std::hex << c.syllable;
    EXPECT_EQ(chars[0], c.first) << std::hex << c.syllable << " simple=" << c.simple;
  }
  OptSimpleForm(saved ? OPT_SET : OPT_CLEAR);
  uint16_t readings[8] = {};
  ASSERT_EQ(ZiReadingsOfChar(0x4E2A, readings, 8, 1), 2);  // 个 [gè] [ge]: the rare gě is abridged away
  EXPECT_EQ(ZiReadingsOfChar(0x4E2A, readings, 8, 0), 3);
  CZYResetForTest();
  PathResetForTest();
}

TEST_F(DataBuildFixture, StagesStopWhereAsked) {
  DataBuildOptions o = Options("s");
  o.lastStage = 2;
  DataBuild b;
  std::string error;
  ASSERT_EQ(DataBuildRun(&o, &b, &error), KV_OK) << error;
  EXPECT_TRUE(fs::exists(o.library + "/K4DB/zifreq.kivarobin"));
  EXPECT_FALSE(fs::exists(o.work + "/stage3-cidian.tsv"));
  EXPECT_TRUE(b.cidian.empty());
  EXPECT_FALSE(DataBuildIsCurrent(&o));  // an incomplete build leaves no stamp
}

// Copies the fixture, lets `change` edit it, re-pins it, and builds.
class BrokenFixture : public DataBuildFixture {
 protected:
  KVStatus BuildChanged(const std::string &file, const std::string &from, const std::string &to, bool repin,
                        std::string *error) {
    fs::path copy = fs::path(dir) / "fixture";
    fs::copy(kFixture, copy, fs::copy_options::recursive);
    std::string text = ReadAll(copy / file);
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    std::ofstream(copy / file, std::ios::binary) << text;
    std::string manifest = ReadAll(copy / "sources.manifest");
    if (repin) {
      DataManifest m;
      EXPECT_EQ(DataManifestRead((copy / "sources.manifest").c_str(), &m, error), KV_OK);
      for (const DataManifestFile &f : m.files) {
        std::string hex;
        EXPECT_EQ(DataSha256File((copy / f.path).c_str(), &hex), KV_OK);
        size_t p = manifest.find(f.sha256);
        manifest.replace(p, f.sha256.size(), hex);
      }
      std::ofstream(copy / "sources.manifest", std::ios::binary) << manifest;
    }
    DataBuildOptions o = Options("broken", copy.string(), (copy / "sources.manifest").string());
    DataBuild b;
    return DataBuildRun(&o, &b, error);
  }
};

TEST_F(BrokenFixture, ChangedSourceFailsThePinCheck) {
  std::string error;
  EXPECT_EQ(BuildChanged("jieba/dict.txt", "中国 ", "中國 ", false, &error), KV_ERR_DBID_FIELD);
  EXPECT_NE(error.find("stage 1 (sources)"), std::string::npos) << error;
  EXPECT_NE(error.find("jieba/dict.txt"), std::string::npos) << error;
}

// A source text the character reader would refuse stops the build with the
// reader's own message and the character it concerns.
TEST_F(BrokenFixture, ZidianEntryTheReaderRefusesFailsTheBuild) {
  std::string error;
  EXPECT_EQ(BuildChanged("unihan/Unihan_Readings.txt", "kDefinition\tthree", "kDefinition\tthree </kv>", true, &error),
            KV_NOT_OK);
  EXPECT_NE(error.find("stage 5 (zidian)"), std::string::npos) << error;
  EXPECT_NE(error.find("\xE4\xB8\x89 (U+4E09)"), std::string::npos) << error;  // 三
  EXPECT_NE(error.find("Zidian entry cannot contain KVTAG wiki notation."), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(dir + "/broken/KivaroTushuguan/K4DB/zidian.kivarodb"));
}

TEST_F(BrokenFixture, BadHeadwordLineFailsWithItsLineNumber) {
  std::string error;
  EXPECT_EQ(BuildChanged("cedict/cedict_ts.u8.js", "中國 中国 [Zhong1 guo2] /China/", "中國中国 Zhong1 guo2 /China/", true,
                         &error),
            KV_ERROR);
  EXPECT_NE(error.find("cedict_ts.u8.js:"), std::string::npos) << error;
  EXPECT_NE(error.find("malformed dictionary line"), std::string::npos) << error;
}

}  // namespace
