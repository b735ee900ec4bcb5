// SPDX-License-Identifier: GPL-3.0-or-later
// The description store "cdl.kivarobin" from open stroke data: the medians
// and outlines of hanzi-writer-data, the five-class stroke sequences of
// Rime's stroke table and cjk-decomp's parts.
//
// Every stroke is typed from its median's geometry, choosing only among the
// stroke types of the class Rime gives it, and reduced to the type's points.
// A stroke no type of its class fits, and every stroke of a character whose
// stroke count matches no Rime sequence, becomes a "path" stroke drawn from
// the data's outline.  A run of strokes that repeats one of the character's
// cjk-decomp parts becomes a component node.  Each description is written
// as CDL XML, read back by the system's own parser and saved into the store.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/ch_err.h"
#include "builder/ch_datasrc.h"
#include "builder/ch_datazi.h"

struct BinCDL;

typedef std::array<double, 2> DataPoint;  // x, y in box units (0..128, y down)

// One character of hanzi-writer-data: per stroke, its median polyline
// (mapped into the box: X = x/8, Y = (900 - y)/8) and its outline (SVG path
// data in the data's own 1024 units, y up).
struct DataHwdChar {
  std::vector<std::vector<DataPoint>> medians;
  std::vector<std::string> outlines;
  std::vector<int> radStrokes;  // the strokes (0-based) of the character's radical, where the data names them
};
typedef std::map<uint32_t, DataHwdChar> DataHwdTable;

// The gathered cache file: one line "<character>TAB<the character's JSON>"
// per character.  KV_ERROR with the line number for a line that does not
// read (no tab, not one character, no medians, stroke and median counts
// differ).
KVStatus DataHwdParse(const std::string &text, DataHwdTable *table, std::string *error);

// Every five-class sequence of each character in file order (classes 0..4).
// Rime's table lists the Taiwan forms first and the mainland forms after
// them, so a character's last sequence is its mainland one.
typedef std::map<uint32_t, std::vector<std::vector<uint8_t>>> DataRimeSequences;
KVStatus DataRimeSequencesParse(const std::string &yaml, DataRimeSequences *sequences, std::string *error);
// The sequence for a character of `count` strokes: the mainland one when its
// length matches, else the first other one that does; empty when none does.
std::vector<uint8_t> DataRimeClassesFor(const std::vector<std::vector<uint8_t>> &sequences, size_t count);

// The sequence for a character drawn as `c`: DataRimeClassesFor its count,
// else one stroke longer where the older count splits a zigzag into two 折
// (辶's ㇋ in 遷, ⻖'s ㇌ in 隴), those two joined into one: of each such
// pair, the one whose joined sequence the medians fit best.  Where no such
// sequence fits every stroke, the drawing may follow the older table in one
// part and the newer in the rest (the start of one sequence, the end of
// another) and may swap two adjacent strokes (艹 of four strokes drawn 竖,
// 横, 竖, 横 in 華 蓮 薩, 咼's top in 過 禍): of those, the one the medians
// fit best and nearest the mainland sequence, unless it types a stroke much
// worse than the stroke's best type of any class.  Empty when none fits.
std::vector<uint8_t> DataRimeClassesOf(const std::vector<std::vector<uint8_t>> &sequences, const DataHwdChar &c);

// The type fitted to one median and its points (start, turns, end), or
// type 0 when no type of the class fits.  `after`: the type of the stroke
// written just before it, 0 when none or unknown (the flat 捺 of 辶 and 廴
// follows their hzzp).
struct DataStrokeFit {
  int type = 0;
  std::vector<std::array<uint8_t, 2>> points;
  double cost = 0;
};
// `taper`: DataStrokeTaper of the stroke's outline, or below 0 when unknown.
// `held`: DataDotInCorner of the stroke; `last`: the stroke is the last one
// written of its character, after others; `closed`: DataFrameClosedBelow;
// `shortened`: DataNaShortenedOver; `hung`: DataShuHangsFrom; `footTaper`:
// DataFootTaper of the stroke's outline, or below 0 when unknown.
DataStrokeFit DataTypeStroke(const std::vector<DataPoint> &median, int strokeClass, int after = 0,
                             double taper = -1, bool held = false, bool last = false, int closed = 0,
                             bool shortened = false, bool hung = false, double footTaper = -1);
// The outline's width where the stroke ends against its width in its first
// half (below 0 when the outline does not read): small for a stroke that
// ends in a point.
double DataStrokeTaper(const std::string &outline, const std::vector<DataPoint> &median);
// The same for the stroke's foot, its median from its lowest point on: the
// width at the foot's end against its width where it sets off (below 0
// when the outline does not read or the foot is too short to tell).
double DataFootTaper(const std::string &outline, const std::vector<DataPoint> &median);
// Whether the stroke after stroke `i` (before `end`, the end of the run
// typed) is of the 点 class and starts within stroke i's corner, below its
// 横 and left of where it turns: the 点 of マ under its 横撇 (勇, 通, 柔).
// A 横折 holds its closing 横 there instead (口, 日).
bool DataDotInCorner(const DataHwdChar &c, const std::vector<uint8_t> &classes, size_t i, size_t end);
// Whether a 横 written after stroke `i` (before `end`) closes a frame with
// stroke i's leg, and how: DATA_FRAME_UNDER_FOOT where the stroke after it
// passes under its foot, as the 横 of 夬 (决, 快), of 口 (只, 况) and of 彐
// (缘, 录) do: stroke i is then a 横折 however its leg slants, not a 横撇.
// DATA_FRAME_BOX where a later level 横 runs in from the left and ends
// where the leg ends, as the bottom of a box does (口, 日, 西, 罒): stroke i
// is then a 横折 even where the data turns its leg's end up into that 横,
// not a 横撇 nor a stroke ending in a hook.  DATA_FRAME_OPEN (0) otherwise,
// and where stroke i starts on a 撇 written just before it: the 横撇 of ⺈
// over 厂 (危, 詹), the 横折钩 of 勹 round 口 (驚).
enum { DATA_FRAME_OPEN = 0, DATA_FRAME_UNDER_FOOT = 1, DATA_FRAME_BOX = 2 };
int DataFrameClosedBelow(const DataHwdChar &c, const std::vector<uint8_t> &classes, size_t i, size_t end);
// Whether stroke `i`, of the 点 class, is a 捺 written short as a 点 because
// its part is written over another: every stroke after it (before `end`)
// lies below its foot, or every one but those wholly left of where it
// starts and one at least (辶 of 透, 糸's first stroke in 紧), and it is
// the 捺 of 木, 禾 or 米, starting where a 竖
// and a 横 written before it cross (查 杏 杰, 委 香 秀, 娄 楼, the right 木 of
// 林 in 禁 婪 梦 and of 麻 in 磨), or of 又, after (`after`, the type of the
// stroke before) a 横撇 that does not hang from a 撇 written just before it
// as 夂's does (坚 肾 努 娶 督; 各 冬 keep their 捺).  The data draws such a
// 点 as long as the 捺 it stands for.
bool DataNaShortenedOver(const DataHwdChar &c, const std::vector<uint8_t> &classes, size_t i, size_t end,
                         int after);
// Whether the stroke after stroke `i` (before `end`) is of the 竖 class,
// sets off at the left of where stroke i starts and runs down past it: the
// 竖 of 阝 hanging from its zigzag (阿, 那), which only such a stroke is;
// and of 卩 from its 横折钩 (印, 即).
bool DataShuHangsFrom(const DataHwdChar &c, const std::vector<uint8_t> &classes, size_t i, size_t end);
// Whether the character's first `n` strokes, a part, stand at the left of
// the rest and end in a 横 that lies under the part's other strokes (their
// feet end on it or above) and closes no box of a 折's: the bar of 土, 王,
// 业 or 豆 standing at the left, not the bottom of 口 or 日.
bool DataLowestBarOfLeftPart(const DataHwdChar &c, const std::vector<uint8_t> &classes, size_t n);
// The type stroke `i` is typed after, given `previous`, the type of the
// stroke before: a 横撇 the stroke sets off below, as 之's flat 捺 does,
// leads it as 辶's zigzag leads its own (芝 窆, 泛 眨); 又's 捺 sets off
// under its 横 and crosses its leg.
int DataLeadOf(const DataHwdChar &c, size_t i, int previous);
// The stroke types the typer may choose for a class, in table order.
std::vector<int> DataTypesOfClass(int strokeClass);

constexpr int DATA_PATH_POINTS_MAX = 100;
constexpr size_t DATA_PATH_CHARS_MAX = 1999;
// A data outline as path data in box units (y down), closed with "z", with
// at most DATA_PATH_POINTS_MAX points (curves become lines, then points are
// dropped evenly, when the outline has more) and at most
// DATA_PATH_CHARS_MAX characters.  KV_ERROR for an outline that does not read.
// `maxPoints` (at most DATA_PATH_POINTS_MAX) lowers the point limit: a
// description must pack into BINCDL_PACK_MAX bytes, so one with several
// long paths is written again with fewer points.
// `box` (may be null: the whole 0..128 box) is the stroke's own box given by
// its two points, x1, y1, x2, y2 in box units; the path's numbers are then
// 0..128 within it (a corner may come first on either side: x2 < x1 mirrors).
KVStatus DataPathFromOutline(const std::string &outline, std::string *path, std::string *error,
                             int maxPoints = DATA_PATH_POINTS_MAX, const uint8_t *box = nullptr);
// The box of a path stroke: the outline's extent in box units, whole units
// outward, each side at least one unit; its first corner is the one nearest
// the median's start, so that the stroke's two points run the way it is
// written.  False for an outline that does not read.
bool DataPathBox(const std::string &outline, const std::vector<DataPoint> &median, uint8_t box[4]);

struct DataCdlStats {
  int characters = 0;
  int strokes = 0;
  int pathStrokes = 0;          // all path strokes
  int unmatchedCharacters = 0;  // characters whose count matches no Rime sequence
  int components = 0;           // comp nodes written
  int retyped = 0;              // strokes given a type other than the best fit, to lie on their own outline
  int given = 0;                // strokes given the type of the part they repeat, as it stands alone
  int kept = 0;                 // strokes given their part's stored type though the median fits another better
  int perType[47] = {};         // strokes per type (index = type)
};

// Types every character of `hwd` that Rime describes, writes its CDL XML to
// `xml` (the descriptions one after another, in code point order), reads
// each back with ParseCdlXmlFromText and saves it into `store`.  A
// description the parser corrects or refuses fails with its message.
// Needs a running block store (the XML is read from a text).
//
// `radicals` (may be null): the radical number of each character whose
// radical strokes the data names and whose count is one of that radical's
// forms' (DataRadicalsOfStrokes); its description then carries the radical
// with those strokes selected, "radical='K85 D1 D2 D3'".
//
// `progress` (may be empty) is told, every few thousand characters and at
// the end, how many of them are typed and stored: the whole run takes about
// a minute on the full data.  `splits` (may be null): the characters
// cjk-decomp splits plainly (see DataDecompParse), whose parts at their
// place (DataSplitPartStarts) keep their stored types matched more loosely.
typedef std::map<uint32_t, int> DataRadicalOf;
typedef std::function<void(size_t done, size_t total)> DataCdlProgress;
KVStatus DataCdlBuild(const DataHwdTable &hwd, const DataRimeSequences &rime, const DataDecompTable &decomp,
                      BinCDL *store, std::string *xml, DataCdlStats *stats, std::string *error,
                      const DataRadicalOf *radicals = nullptr, const DataCdlProgress &progress = {},
                      const std::set<std::string> *splits = nullptr);
// Whether `radicalStrokes` strokes are the radical as a character of
// `strokes` strokes writes it: Unihan's residual strokes under that radical
// (any kRSUnicode value naming it) taken from the character's strokes, or
// from Unihan's own count (kTotalStrokes, when `unihan` has it), leave that
// many; or an Adobe-Japan1 glyph of the character (kRSAdobe_Japan1_6) writes
// the radical in that many.  肌 "130.2" of 6 strokes writes 月 in 4, not
// 肉's 6; 莊 "140.7" of 11 writes the grass in 4; 腱 "130.9" of 12 counts 廴
// in 3 where the strokes have 2, and its glyph "C+6258+130.4.9" has 月 in 4.
bool DataRadicalAsWritten(size_t strokes, size_t radicalStrokes, int radical,
                          const std::map<std::string, std::string> &unihan);
// Per radical, the counts in which at least DATA_WRITTEN_FORM_MIN characters
// of `hwd` (by kRSUnicode's first value) write it, by DataRadicalAsWritten:
// a form of the radical that Unicode names no character for (月 in 4 strokes
// for 肉, the grass in 4, 阝 in 2 for 邑).
constexpr int DATA_WRITTEN_FORM_MIN = 5;
std::map<int, std::set<size_t>> DataRadicalWrittenCounts(const DataHwdTable &hwd, const UnihanTable &unihan);
// The characters of `hwd` with radical strokes whose count is the stroke
// count (in `hwd`) of a form of the character's radical (Unihan's
// kRSUnicode, first value) or the radical's own, or the count of the
// radical as the character writes it (DataRadicalAsWritten), or a count in
// which several characters write it (DataRadicalWrittenCounts): radForms is
// the text of "radforms.kivaro".
DataRadicalOf DataRadicalsOfStrokes(const DataHwdTable &hwd, const UnihanTable &radicalStrokes,
                                    const std::string &radForms);
// "h 123, s 45, ..." for the summary: types with at least one stroke.
// Whether the strokes of `whole` listed (in the part's order: a character
// may write a part's strokes in another order, 车 at the left of 轻) are
// drawn as `part` is, each median near the part's mapped onto their box, as
// loosely as a part squeezed into a character is matched: within `share`
// of the run's larger side (kDataSplitPartShare for a part at its place
// in a character split plainly, see DataSplitPartStarts).
constexpr double kDataSplitPartShare = 0.35;
bool DataRunDrawnAsPart(const DataHwdChar &whole, const std::vector<size_t> &strokes, const DataHwdChar &part,
                        double share = 0.2);
// Where each part of `zi` begins among its strokes, where cjk-decomp splits
// it plainly (`splits`, see DataDecompParse) into parts the source draws
// whose strokes add up to its own, written part after part: 九 at 0 and 鸟
// at 2 in 鸠; empty otherwise.  A part found there is drawn whole in its
// share of the square, however squeezed; one a character writes otherwise
// (匚 wrapping 匽's other part, its last stroke written last) is not
// found there.
std::map<uint32_t, size_t> DataSplitPartStarts(const DataHwdTable &hwd, const DataDecompTable &decomp,
                                               const std::set<std::string> &splits, uint32_t zi);
std::string DataCdlTypeCounts(const DataCdlStats &stats);
