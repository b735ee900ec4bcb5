// SPDX-License-Identifier: GPL-3.0-or-later
// The data-library builder's stages (tools/kvdatabuild runs them; the tests
// run them on the fixture in data/dict/fixture/).
//
//   1 sources   check every pinned file of the manifest, read the sources
//   2 frequency word values, character ranks -> K4DB/zifreq.kivarobin,
//               Text/mostused.kivaro
//   3 cidian A  display pinyin, folding, word values per entry, ranks, stars,
//               homograph numbers, serials, write order
//   4 cidian B  entry texts, saved by DictSaveEntry with their keys
//               (CiGatherKeys -> CiIndexKeys -> DictUpdateIndexKeys) into
//               K4DB/cidian.kivarodb and cidian.kivarotree
//   5 zidian    character entries (builder/ch_datazi.h) checked and keyed by
//               ZiCheckEntry -> ZiIndexKeys -> DictUpdateIndexKeys into
//               K4DB/zidian.kivarodb/.kivarotree (needs stage 2's
//               zifreq.kivarobin and stage 3's entries)
//   6 yinghan   the cidian inverted (builder/ch_dataeng.h), saved with EngGatherKeys
//               and DictUpdateIndexKeys into K4DB/yinghan.kivarodb/.kivarotree
//   7 texts     ab_ce/ab_ec, the stroke index, K4DB/radforms.kivaro, Text/s0.kivaro,
//               Text/bopomofo.kivaro, bushou.kivaro, Text/convert.kivaro,
//               Grades/Graded Word Lists.kivaro, the Unihan files copied into
//               Text/Unihan, the default Bible version in Text2/Bible
//   8 strokes   character descriptions (builder/ch_datacdl.h) -> K4DB/cdl.kivarobin,
//               their CDL XML kept as stage8-cdl.xml
//   9 verify    the new library opened as the program opens it: the rows of
//               builder/ch_dataverify.h (pinyin copy, pinyin look-up) on every
//               build, then the look-ups a user makes (options->verify,
//               builder/ch_datalookup.h), which a fixture build (--partial)
//               skips with its reason, recorded in the summary; a failing row
//               or look-up fails the build with what was expected and found.
//
// Stage 4 needs a running block store (BlwckCreate) and tree pool
// (TreeInitialize); the caller starts both.
// Each stage writes a cache into the work folder (stage1-sources.tsv,
// stage2-words.tsv, stage2-chars.tsv, stage3-cidian.tsv, stage4-cidian.txt, stage5-zidian.txt,
// stage5-settled.tsv (characters settled without a marker, with their share),
// stage6-yinghan.txt), which the tests
// compare whole with golden files.  Progress lines go to options->progress.
#pragma once

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "core/ch_err.h"
#include "builder/ch_datacdl.h"
#include "builder/ch_dataci.h"
#include "builder/ch_dataentry.h"
#include "builder/ch_dataeng.h"
#include "builder/ch_datafreq.h"
#include "builder/ch_datasrc.h"
#include "builder/ch_datazi.h"
#include "builder/ch_dataverify.h"

constexpr int DATA_STAGE_COUNT = 8;  // stages built so far (1 ... 8)
constexpr int DATA_STAGE_LAST = 9;   // the number of the last stage
// Why stage 9 is skipped: its expected texts are those of the complete open
// data, or no runner was given (the builder's own tests).
constexpr const char *DATA_VERIFY_SKIPPED_PARTIAL = "a fixture build: the look-ups expect the complete open data";
constexpr const char *DATA_VERIFY_SKIPPED_NO_RUNNER = "no look-up runner given";
constexpr long DATA_ENTRY_CODED_MAX = 30000;  // an entry's coded size stays below this
// Checks of a full build (not --partial).
constexpr size_t DATA_CIDIAN_MIN = 120000, DATA_CIDIAN_MAX = 126000;
constexpr double DATA_RESOLVED_MIN = 0.95;  // share of cross-references that must resolve
// The inversion rules give 93,204 English headwords on the pinned sources.
constexpr size_t DATA_ZIDIAN_MIN = 40000;  // 42,698 on the pinned sources
constexpr size_t DATA_YINGHAN_MIN = 85000, DATA_YINGHAN_MAX = 100000;
constexpr int DATA_CDL_MIN = 9500;  // described characters (9,5xx on the pinned sources)

struct DataBuildOptions {
  std::string sources, manifest, project, library, work;
  // The identity both files of every dictionary of this build carry (their
  // header's counter), so that a data file and a tree of two builds of other
  // inputs never pass for a pair.  0: the one of the build's inputs (its
  // stamp, see DataBuildStamp), the same for two builds of the same inputs.
  uint32_t identity = 0;
  int lastStage = DATA_STAGE_LAST;  // stages numbered above it are left out
  int partial = 0;           // fixture: size checks for the full data are skipped
  FILE *progress = nullptr;  // NULL: quiet
  // Stage 9: opens the library folder given with the program's own readers
  // and runs the look-ups; failed checks go into *failures, one line each.
  // NULL: the stage is skipped with its reason.
  KVStatus (*verify)(const std::string &library, std::vector<std::string> *passed,
                     std::vector<std::string> *failures) = nullptr;
  // Rows stage 9 runs besides its own (a test adds a wrong one to see the
  // build fail).
  const std::vector<DataVerifyRow> *moreVerifyRows = nullptr;
};

struct DataStageTime {
  int number;
  const char *name;
  double seconds;
};

struct DataBuild {
  DataManifest manifest;
  std::vector<CedictLine> cedict;  // CC-CEDICT, then the extra lines
  JiebaTable jieba;
  UnihanTable unihan;
  ReadingOrder order;
  std::set<uint32_t> zidianChars;  // characters that get a zidian entry
  DataCharRanks ranks;
  std::vector<DataCiEntry> cidian;
  std::vector<DataEngEntry> yinghan;
  DataCiStats ciStats;
  DataCiTextStats textStats;
  DataZiStats ziStats;
  DataCdlStats cdlStats;
  std::string sourceDate;          // newest source date, UTC text
  uint32_t identity = 0;           // this build's, never 0 once the run starts
  long keys = 0;                   // index keys entered
  std::vector<DataStageTime> times;
  std::vector<std::string> skipped;  // "stage 9: verify: skipped (...)"
  std::vector<std::string> verified;  // the checks of stage 9 that held
  int verifiedRows = 0;               // stage 9's own rows that held
  std::vector<std::pair<std::string, long>> files;  // written file, size
};

KVStatus DataBuildStageSources(const DataBuildOptions *options, DataBuild *build, std::string *error);
KVStatus DataBuildStageFrequency(const DataBuildOptions *options, DataBuild *build, std::string *error);
KVStatus DataBuildStageCidianA(const DataBuildOptions *options, DataBuild *build, std::string *error);
KVStatus DataBuildStageCidianB(const DataBuildOptions *options, DataBuild *build, std::string *error);
KVStatus DataBuildStageZidian(const DataBuildOptions *options, DataBuild *build, std::string *error);
KVStatus DataBuildStageYinghan(const DataBuildOptions *options, DataBuild *build, std::string *error);
KVStatus DataBuildStageTexts(const DataBuildOptions *options, DataBuild *build, std::string *error);
KVStatus DataBuildStageDescriptions(const DataBuildOptions *options, DataBuild *build, std::string *error);
// Stage 9, run after the stamp is written (see DataBuildOptions::verify).
KVStatus DataBuildStageVerify(const DataBuildOptions *options, DataBuild *build, std::string *error);
// The build stamp K4DB/<CZY_BUILD_STAMP_NAME> of a complete build: lines
// "manifest <CRC-32 hex>", "project <CRC-32 of the project's tables>",
// "icu <version>", "builder <SHA-256 of the running builder's code>".
// The English keys depend on ICU's collation, so a new ICU means a rebuild
// (and the program's start-up check warns of a library built under another);
// any change to the builder's code changes its program, and so rebuilds.
// The SHA-256 (hex) of the program's loadable segments (of the whole file
// when it is no 64-bit ELF program): the same for two builds of one program
// whose stripped files are the same.  "" when it cannot be read.
std::string DataBuilderCodeHash(const char *program);
// The stamp the current sources and ICU would get; "" when the manifest is unreadable.
std::string DataBuildStamp(const DataBuildOptions *options);
// 1 when the library holds a complete build with that stamp.
int DataBuildIsCurrent(const DataBuildOptions *options);

// Stages 1 ... options->lastStage in order; stops at the first failure.
// After all of them, the stamp is written.  The stages write into a folder
// beside the library ("<library>.building"); a finished build takes over the
// library's other files (code tables, the skeleton, the user's files) and is
// swapped in whole, so a failed or cut-off build leaves the old library as
// it was, and no dictionary of one build sits beside one of another.
KVStatus DataBuildRun(const DataBuildOptions *options, DataBuild *build, std::string *error);
// The stages alone, written straight into options->library.
KVStatus DataBuildStages(const DataBuildOptions *options, DataBuild *build, std::string *error);
// The files written are counted there; with `fileList` (a path) each one's
// name and size go to that file, which the summary names.
void DataBuildPrintSummary(const DataBuild *build, FILE *out, const std::string &fileList = "");
