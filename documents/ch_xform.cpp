// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/ch_xform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/ch_err.h"
#include "core/ch_icu.h"
#include "core/ch_opt.h"
#include "core/ch_str.h"
#include "core/ch_tag.h"
#include "core/ch_utf8.h"
#include "dict/ch_keys.h"
#include "dict/ch_zientry.h"
#include "documents/ch_braille.h"
#include "documents/ch_charxform.h"
#include "documents/ch_convert.h"
#include "documents/ch_htmlexport.h"
#include "documents/ch_lyexport.h"
#include "documents/ch_odt.h"
#include "documents/ch_open.h"
#include "documents/ch_paragraph.h"
#include "documents/ch_pinyincopy.h"
#include "documents/ch_pinyintone.h"
#include "documents/ch_script.h"
#include "documents/ch_segment.h"
#include "documents/ch_sortlines.h"
#include "documents/ch_tex.h"
#include "textmodel/ch_b.h"
#include "textmodel/ch_uses.h"
#include "textmodel/ch_w.h"
#include "windows/ch_dialog.h"
#include "windows/ch_editmode.h"
#include "windows/ch_event.h"
#include "windows/ch_optpage.h"
#include "windows/ch_show.h"
#include "windows/ch_vindo.h"
#include "windows/ch_workjob.h"

namespace {

// One row of the menu. The kind is the fixed code that DoTransformation and the older settings go
// by, while the row number is only a position; shown is the one field that changes at run time.
struct MtcEntry {
  uint32_t kind;
  // The settings text leaves out the first four characters, so each name has to keep a prefix of
  // that length and contain no "+" or "-".
  const char *name;
  const char *label;
  uint32_t shown;
  uint32_t defaultShown;
};

// The order here is the order of the menu, and the kinds are not in sequence, so a row has to be
// looked up with RowOfKind. A new row also needs a case in DoTransformation, or choosing it only
// reports that it is not available.
MtcEntry kTable[] = {
    {0, "MTC_FULL_FORM", "Full form characters", 1, 1},
    {1, "MTC_SIMPLE_FORM", "Simple form characters", 1, 1},
    {41, "MTC_FANTI_BAND_NOTATION", "Full form characters in band notation", 0, 0},
    {2, "MTC_DIGIT_TONE", "Replace 1-4 with tone marks", 1, 1},
    {3, "MTC_TONE_DIGIT", "Replace tone marks with 1-4", 1, 1},
    {24, "MTC_REMOVE_TONE_CHANGE", "Remove tone change notation (dots/lines below vowels)", 1, 1},
    {31, "MTC_TONE_DIGIT_LATIN1", "Replace non-Latin1 tone marks with 1-4", 0, 0},
    {6, "MTC_SEGMENT_HANZI", "Segment Hanzi", 1, 1},
    {7, "MTC_PINYIN_TRANSC", "Pinyin transcription", 1, 1},
    {40, "MTC_PINYIN_QUICKSTACKS", "Quick pinyin-over-hanzi (best guess)", 0, 0},
    {8, "MTC_PINYIN_HANZI", "{hanzi|pinyin} transcription", 0, 0},
    {9, "MTC_PINYIN_HTML", "{hanzi|pinyin} to HTML", 0, 0},
    {10, "MTC_PINYIN_TEX", "{hanzi|pinyin} to CJK-LaTeX", 0, 0},
    {20, "MTC_PINYIN_LILYPOND", "{hanzi|pinyin} to Lilypond lyrics", 0, 0},
    {11, "MTC_PINYIN_COLUMN", "{hanzi|pinyin} to column of text", 0, 0},
    {29, "MTC_PINYIN_OPENOFFICE", "{hanzi|pinyin} to .odt document", 0, 0},
    {32, "MTC_PINYIN_LYX", "{hanzi|pinyin} to LyX 2 for XeTeX", 0, 0},
    {52, "MTC_HANZI_PINYIN_FLATTEN", "{hanzi|pinyin} to hanzi", 0, 0},
    {48, "MTC_TITLE_CASE", "Title Case", 0, 0},
    {54, "MTC_BOPOMOFO", "Pinyin to Bopomofo", 0, 0},
    {27, "MTC_BRAILLE", "Pinyin or {hanzi|pinyin} to Braille", 0, 0},
    {28, "MTC_BRAILLE_TO_ASCII", "Unicode Braille to ASCII Braille", 0, 0},
    {12, "MTC_COMPATIBLE", "Compatible characters", 1, 1},
    {25, "MTC_NORMALIZE_NFC", "Unicode NFC (Normalization Form Composed)", 0, 0},
    {43, "MTC_NORMALIZE_NFD", "Unicode NFD (Normalization Form Decomposed)", 0, 0},
    {23, "MTC_PUA_GUA", "Kivaro PUA Hexagrams/Monograms to Unicode", 0, 0},
    {14, "MTC_ENCODE_UPLUS", "Encode [U+]", 1, 1},
    {13, "MTC_DECODE_UPLUS", "Decode [U+]", 1, 1},
    {22, "MTC_INTERLEAVE_ENCODE_XFORM", "Interleave Encode [U+]", 0, 0},
    {15, "MTC_DECODE_CHREF", "Decode &#;", 1, 1},
    {16, "MTC_ENCODE_CHREF_HEX", "Encode &#; (hexadecimal)", 1, 1},
    {17, "MTC_ENCODE_CHREF_DEC", "Encode &#; (decimal)", 1, 1},
    {4, "MTC_MEND_PARA", "Mend broken paragraphs", 1, 1},
    {5, "MTC_BREAK_PARA", "Break paragraphs into lines", 1, 1},
    {18, "MTC_SORT_LINES", "Sort lines (A-Z; with shift key A=a)", 1, 1},
    {33, "MTC_SORT_LINES_DESC", "Sort lines (Z-A; with shift key A=a)", 0, 0},
    {34, "MTC_SORT_NUMCMP", "Sort lines numeric (0-9)", 0, 0},
    {35, "MTC_SORT_NUMCMP_DSC", "Sort lines numeric (9-0)", 0, 0},
    {36, "MTC_SORT_NUMCMP_PREF", "Sort prefix length (UTF-8 bytes, to first TAB)", 0, 0},
    {37, "MTC_SORT_NUMCMP_PREF_DSC", "Sort prefix length (descending)", 0, 0},
    {19, "MTC_SHUFFLE_LINES", "Shuffle lines", 1, 1},
    {42, "MTC_NUMBER_LINES", "Number lines", 0, 0},
    {21, "MTC_RUN_PERL", "Run a Perl/Python script on this text", 0, 0},
};
constexpr int kRows = sizeof kTable / sizeof kTable[0];
static_assert(kRows == 43);

// An index into kTable, hidden rows included, and not a kind. DoTransformation takes the kind from
// it, so code that wants another transformation sets it for the call and puts it back.
int current = 0;  // the row chosen last

// Ranges up to this many bytes are transformed at once, without a box.
constexpr uint32_t kUnthreadedMax = 249;

bool IsStackExporter(uint32_t kind) {
  return kind == 9 || kind == 10 || kind == 11 || kind == 20 || kind == 29 || kind == 32;
}

int RowOfKind(uint32_t kind) {
  // Kinds are unique in the table, so the first match is the only one; -1 means there is none.
  for (int n = 0; n < kRows; n++)
    if (kTable[n].kind == kind) return n;
  return -1;
}

uint32_t Progress(WorkJob *w) {
  MtcJob *job = MtcJobOf(w);
  // Measured from the start of the range, so a selection late in a long text also begins at 0.
  return static_cast<uint32_t>(PercentOf(static_cast<long>(job->current) - job->start,
                                         static_cast<long>(job->end) - job->start));
}

void Interrupted(WorkJob *w) { WAppendInterrupted(MtcJobOf(w)->output); }

// The main thread may have moved the source's cursor while the worker waited.
void Reseat(WorkJob *w) {
  MtcJob *job = MtcJobOf(w);
  WjSeek(job->source, job->current);
}

// A kind the table does not have: said so rather than copied unchanged.
void NotAvailable(int row) {
  char text[120];
  snprintf(text, sizeof text, "%s: not available", kTable[row].label);
  DialogMessage(text);
}

KVStatus GetCurrent(char *buffer, size_t size) {
  // Writes the label, which MtcSetCurrentName accepts as well as the name.
  snprintf(buffer, size, "%s", MtcCurrentLabel());
  return KV_OK;
}

// The text names the rows that differ from their defaults; "+" alone says
// that none does, so that the built-in choice is written (and can be
// restored) as well.
KVStatus GetCustom(char *buffer, size_t size) {
  MtcEnabledConfigText(buffer, size);
  if (!*buffer && size >= 2) snprintf(buffer, size, "+");
  return *buffer ? KV_OK : KV_NOT_OK;
}

// A text of differences applies to the defaults, not to whatever the rows
// show now.
void SetCustom(const char *text) {
  if (!text) return;
  // A lone "+" passes through here too: the rows return to their defaults, and the empty name
  // after the sign then matches none of them. The older number form needs no reset because it sets
  // each row itself.
  if (*text == '+' || *text == '-')
    for (MtcEntry &e : kTable) e.shown = e.defaultShown;
  MtcSetEnabledFromConfig(text);
}

}  // namespace

// ---- jobs ------------------------------------------------------------------------------------

MtcJob *MtcJobOf(WorkJob *job) { return static_cast<MtcJob *>(job->userData); }

// The common way for a transformation to run its body. job->threaded decides whether a worker is
// used; the callbacks report the position, mark an interrupted output and put the source's cursor
// back at job->current.
void MtcRunJob(MtcJob *job, const char *message, MtcJobBody body) {
  RunWithProgress(job, job->threaded, message, job->source ? WjVindo(job->source) : nullptr, body,
                  Progress, Interrupted, Reseat, nullptr);
}

// ---- the command -----------------------------------------------------------------------------

void MakeTransformedCopy() {
  Vindo *v = VVCurrent();
  Wenjian *w = v ? VVWenjian(v) : nullptr;
  if (!w || !UUListCanBeCopied(w)) return;
  if (WjLength(w) == 0) {
    DialogMessage("Some text is needed to transform.");
    return;
  }
  std::vector<const char *> labels;
  uint16_t selected = 0;
  for (int n = 0; n < kRows; n++) {
    if (!kTable[n].shown) continue;
    // The popup counts shown rows only, so the position in the list is taken and not the row. If
    // the row chosen last is hidden, the first entry is selected.
    if (n == current) selected = static_cast<uint16_t>(labels.size());
    labels.push_back(kTable[n].label);
  }
  if (labels.empty()) {
    DialogMessage2("To use the \xE2\x80\x9CMake Transformed Copy\xE2\x80\x9D option, ",
                   "check a transformation to appear in the menu.");
    TransformMenuOptionsPage();
    return;
  }
  DialogChoosePopup("Make transformed copy:", static_cast<uint16_t>(labels.size()), labels.data(),
                    selected, MtcRunChosen);
}

// Turns the chosen entry into a row, asks what has to be asked, opens the output window and runs
// the transformation. The source is the window that is current when the choice arrives.
void MtcRunChosen(uint16_t index, KivaroEvent *event, int *) {
  Vindo *v = VVCurrent();
  Wenjian *source = v ? VVWenjian(v) : nullptr;
  if (!source) return;
  MtcJob job{};
  job.shift = event ? KEGetShift(event) != 0 : 0;
  int shown = 0;
  for (int n = 0; n < kRows; n++) {
    if (!kTable[n].shown) continue;
    // Counts shown rows the way the menu was built. With the default rows, entry 2 is row 3,
    // because row 2 is hidden.
    if (shown++ == index) {
      current = n;
      break;
    }
  }
  job.kind = kTable[current].kind;
  job.threaded = 1;
  // Taken after the choice, so this is the chosen row. It is what current returns to when another
  // transformation is run in its place.
  int remembered = current;
  uint32_t start = 0, end = 0;
  if (!WjGetSel(source, &start, &end)) end = WjLength(source);
  if (IsStackExporter(job.kind)) {
    // An exporter expects stacks. A range of more than 15 bytes with none near its beginning
    // brings up the question; a shorter one is exported as it is.
    if (end - start > 15 && !MtcHasStack(source, start, end)) {
      uint32_t answer = DialogAskYesNoCancel(v, "Make {hanzi|pinyin} copy first?", nullptr);
      if (answer == DIALOG_KEY_CANCEL) return;
      // Only the row changes, and DoTransformation reads the kind from it. The difference from
      // remembered later brings up the advice to repeat the command.
      if (answer == DIALOG_KEY_YES) current = RowOfKind(8);
    }
  }
  // The copy may be twice the source (a transcription, codes added): the
  // block file's folder must hold that before the copy starts.
  if (!BlwckRoomToGrow(2ull * (end - start), "make the transformed copy")) return;
  Wenjian *output = nullptr;
  // Kind 29 starts without an output window.
  if (job.kind != 29) {
    output = NewUntitledWindow();
    if (!output) return;
    if (!WjEditing(output, OPT_QUERY)) EditModeToggle();
  }
  DoTransformation(source, output, &job);
  // A question answered Cancel ends the command as if never given: the
  // window opened for the copy goes, still empty.
  if (job.cancelled && output && output == job.output && WjLength(output) == 0) {
    Vindo *made = WjVindo(output);
    if (made && VVExists(made)) {
      VVClose(made, 1, 1);
      // The source window may have gone in the meantime, so it is checked before it becomes
      // current again.
      if (VVExists(v)) VVSetCurrent(v);
    }
    current = remembered;
    return;
  }
  // Some transformations leave their output marked unmodified; one that
  // saved its output to a file and closed it leaves no output here.
  MtcCopyIsUnsaved(job.output);
  if (current != remembered) {
    DialogMessage2("After making any changes you like to the {hanzi|pinyin}",
                   "you may repeat the command to get the final format.");
    current = remembered;
  }
}

void MtcCopyIsUnsaved(Wenjian *copy) {
  // Also takes the null that a transformation leaves when it has closed its output.
  if (!copy || WjLength(copy) == 0) return;
  WjModified(copy, OPT_SET);
  ShowInvalidateQiangOfW(copy);
}

// Runs the transformation of the current row over the selection, or over the whole text if there
// is none. The range, the kind and both texts are filled in here, over whatever the caller had
// set; shift and threaded come from the caller. The job has to be finished on return, as the
// caches are released right after it.
void DoTransformation(Wenjian *source, Wenjian *output, MtcJob *job) {
  uint32_t start = 0, end = 0;
  if (!WjGetSel(source, &start, &end)) {
    start = 0;
    end = WjSeekEndAll(source);
  }
  // Only ever switches the worker off: 249 bytes run directly, while 250 keep the caller's
  // setting.
  if (end - start <= kUnthreadedMax) job->threaded = 0;
  // The character index stays open for the whole run.
  int indexKept = ZiIndexCacheFlag(OPT_QUERY);
  ZiIndexCacheFlag(OPT_SET);
  ZiVariantCacheAlloc();
  job->source = source;
  job->output = output;
  job->start = job->current = start;
  job->end = end;
  job->kind = kTable[current].kind;
  switch (job->kind) {
    case 0: ConvertSimpleFullJob(job, 0, 1, nullptr); break;
    case 1: ConvertSimpleFullJob(job, 1, 1, nullptr); break;
    case 2: PinyinDigitsToMarks(job); break;
    case 3: PinyinMarksToDigits(job, nullptr, 0, 0); break;
    case 31: PinyinMarksToDigits(job, nullptr, 0, 1); break;
    case 6: SegmentHanziCommand(job, 0, 0); break;
    case 9: HtmlExport(job); break;
    case 10: TexExport(job); break;
    case 18: case 19: case 33: case 34: case 35: case 36: case 37: SortLinesJob(job); break;
    case 42: MtcNumberLines(job); break;
    case 25: NormalizeJob(job, ICU_NORMALIZE_NFC); break;
    case 43: NormalizeJob(job, ICU_NORMALIZE_NFD); break;
    case 12: CompatibleCopy(job); break;
    case 23: PuaGuaCopy(job); break;
    case 14: case 16: case 17: case 22: CharCoding(job); break;
    case 13: case 15: DecodeCharRefs(job); break;
    case 24: RemoveToneChange(job); break;
    case 54: PinyinToBopomofoCopy(job); break;
    case 48: TitleCase(job); break;
    case 52: FlattenStacks(job); break;
    case 41: ConvertJiantiToFantiInBandNotation(job); break;
    case 4: BreakMendParagraphs(job, 0); break;
    case 27: PinyinToBraille(job); break;
    case 21: RunScriptCommand(job); break;
    case 28: BrailleToAscii(job); break;
    case 5: BreakMendParagraphs(job, 1); break;
    case 29: OdtExport(job); break;
    case 11: ColumnExport(job); break;
    case 20: LilypondExport(job); break;
    case 32:
      LyxExport(job);
      // Clearing both pointers keeps the redraw below and MtcCopyIsUnsaved in the caller away from
      // a window that may no longer exist.
      output = nullptr;  // saved and closed: the window may be gone
      job->output = nullptr;
      break;
    case 7: MakePinyinCopy(job, 0); break;
    case 8: MakePinyinCopy(job, 1); break;
    case 40: {
      // The quick stacks are kind 8 in the best-guess mode.
      int kept = PinyinCopyGetMode();
      // The mode is shared by all pinyin copies, so it is set for this call only.
      PinyinCopySetMode(1);
      MakePinyinCopy(job, 1);
      PinyinCopySetMode(kept);
      break;
    }
    default: NotAvailable(current); break;
  }
  if (!indexKept) ZiIndexCacheClose();
  ZiVariantCacheFree();
  if (output) ShowInvalidateW(output);
}

// ---- the table -------------------------------------------------------------------------------

int MtcCount() { return kRows; }

// An index outside the table gives an empty label.
const char *MtcLabel(int n) { return n >= 0 && n < kRows ? kTable[n].label : ""; }

// With op 0 the row is shown, with 1 it is hidden, and any other value only asks. The answer is
// the state afterwards, 1 for hidden, and a row outside the table counts as hidden.
int MtcHidden(int n, int op) {
  if (n < 0 || n >= kRows) return 1;
  if (op == 0) kTable[n].shown = 1;
  else if (op == 1) kTable[n].shown = 0;
  return kTable[n].shown ? 0 : 1;
}

const char *MtcCurrentLabel() { return kTable[current].label; }
int MtcCurrentRow() { return current; }

void MtcSetCurrentName(const char *text) {
  if (!text) return;
  for (int n = 0; n < kRows; n++)
    if (!strcmp(kTable[n].name, text) || !strcmp(kTable[n].label, text)) {
      current = n;
      return;
    }
}

void MtcEnabledConfigText(char *buffer, size_t size) {
  std::string text;
  for (const MtcEntry &e : kTable)
    if (e.shown != e.defaultShown) text += std::string(e.shown ? "+" : "-") + (e.name + 4);
  snprintf(buffer, size, "%s", text.c_str());
}

void MtcSetEnabledFromConfig(const char *text) {
  if (!text) return;
  if (*text == '+' || *text == '-') {
    const char *p = text;
    // Each round takes a sign and the name up to the next sign or the end, so p stops on a sign or
    // on the final zero and the loop needs no other check. Unknown names are skipped, and rows not
    // named keep their state.
    while (*p == '+' || *p == '-') {
      int show = *p++ == '+';
      size_t n = strcspn(p, "+-");
      std::string name(p, n < 99 ? n : 99);
      p += n;
      for (MtcEntry &e : kTable)
        if (name == e.name + 4) {
          e.shown = show;
          break;
        }
    }
    return;
  }
  // The older form: kind codes of the hidden rows.
  for (MtcEntry &e : kTable) e.shown = 1;
  for (const char *p = text; *p;) {
    char *end = nullptr;
    long kind = strtol(p, &end, 10);
    // No number could be read, so the rest is ignored instead of looping on the same place.
    if (end == p) break;
    int row = RowOfKind(static_cast<uint32_t>(kind));
    if (row >= 0) kTable[row].shown = 0;
    p = end;
    if (*p == ',') p++;
  }
}

void MtcBindPreferences() {
  // The reader and the writer of each setting have to understand each other's text, across
  // restarts as well.
  OptBindValue("editTransform", GetCurrent, MtcSetCurrentName);
  OptBindValue("transformCustom", GetCustom, SetCustom);
}

void MtcResetForTest() {
  current = 0;
  for (MtcEntry &e : kTable) e.shown = e.defaultShown;
}

// ---- the stack notation ----------------------------------------------------------------------

int MtcNextChar(MtcJob *job) {
  if (job->current >= job->end) return -1;
  // The position that counts is job->current; the source's own cursor is shared and may have been
  // moved since the last call. Seeking each time makes calls independent of it.
  WjSeek(job->source, job->current);
  int length = 0;
  int c = WjGetCharLen(job->source, &length);
  if (c == -1 || length <= 0) return -1;
  // Moves by the bytes the character took in the text, so the position stays on a character
  // boundary.
  job->current += static_cast<uint32_t>(length);
  return c;
}

// Expects job->current just past a "{" and leaves both it and the cursor there, so the caller can
// read the stack afterwards.
int MtcStackAtCurrent(MtcJob *job) {
  WjSeek(job->source, job->current);
  int stack = MtcIsStackAhead(job->source, job->end);
  WjSeek(job->source, job->current);
  return stack;
}

std::string MtcTagText(MtcJob *job) {
  std::string text = "<";
  WjSeek(job->source, job->current);
  // Reads on past the tag's ">" and leaves it to the caller to find where the tag ends. The
  // newline, the end of the range and the size limit stop it, and job->current does not move, so
  // the caller has to add the length it used.
  while (text.size() < 1224 && WjPos(job->source) < job->end) {
    int c = WjGetc(job->source);
    if (c < 0 || c == '\n') break;
    text += static_cast<char>(c);
  }
  WjSeek(job->source, job->current);
  return text;
}

// Expects job->current just past the "{" and leaves it past the "}". The text is added to both
// strings, which are not emptied first. If the range ends early, they keep what was read.
void MtcReadStack(MtcJob *job, std::string *hanzi, std::string *pinyin) {
  std::string *into = hanzi;
  for (int c; (c = MtcNextChar(job)) != -1;) {
    if (c == '}') break;
    // Only the first bar separates. In "a|b|c}" the hanzi are "a" and the pinyin is "b|c".
    if (c == '|' && into == hanzi) {
      into = pinyin;
      continue;
    }
    char bytes[5];
    Utf8EncodeZ(static_cast<uint32_t>(c), bytes);
    *into += bytes;
  }
}

// Tells whether the text from the cursor on, just past a "{", closes as a stack: a bar and then a
// "}" before a newline, another "{" or end. "a|b}" is one, "ab}" is not. The cursor is left where
// the reading stopped, so callers put it back.
int MtcIsStackAhead(Wenjian *text, uint32_t end) {
  int bar = 0;
  while (WjPos(text) < end) {
    int c = WjGetChar(text);
    if (c < 0 || c == '\n' || c == '{') return 0;
    if (c == '|') bar = 1;
    else if (c == '}') return bar;
  }
  return 0;
}

int MtcHasStack(Wenjian *text, uint32_t start, uint32_t end) {
  uint32_t kept = WjPos(text);
  WjSeek(text, start);
  int found = 0;
  // Looks at no more than 201 characters outside the look-ahead, so a stack that begins later is
  // not found.
  for (int read = 0; read < 201 && WjPos(text) < end; read++) {
    int c = WjGetChar(text);
    if (c < 0) break;
    if (c == '{') {
      uint32_t after = WjPos(text);
      if (MtcIsStackAhead(text, end)) {
        found = 1;
        break;
      }
      // Goes on right after the brace that failed, so that in "{x{a|b}" the second brace gets its
      // turn.
      WjSeek(text, after);
    }
  }
  WjSeek(text, kept);
  return found;
}

KVStatus MtcCopyComment(Wenjian *source, Wenjian *output, uint32_t end, const char *before,
                        const char *after) {
  // The cursor is expected just past the "<". On success it ends up after the ">", otherwise it
  // returns here so that the same text can be tried as a tag.
  uint32_t at = WjPos(source);
  std::string line;
  while (WjPos(source) < end) {
    int c = WjGetc(source);
    if (c < 0 || c == '\n') break;
    line += static_cast<char>(c);
    // Six characters are the shortest complete comment, "!---->". Without the length test the
    // opening dashes of "!-->" would also count as its end.
    if (c == '>' && line.size() >= 6 && line.compare(line.size() - 3, 3, "-->") == 0) break;
  }
  // "!--", content, a run of two or more dashes, ">".
  if (line.size() >= 6 && line.compare(0, 3, "!--") == 0 && line.back() == '>') {
    size_t dashes = line.size() - 1;
    while (dashes > 3 && line[dashes - 1] == '-') dashes--;
    size_t run = line.size() - 1 - dashes;
    if (run >= 2) {
      // Takes off the three opening and three closing characters: "!-- hi -->" leaves " hi ", and
      // "!--a--->" leaves "a-", since only the last two dashes belong to the end.
      std::string content = line.substr(3, line.size() - 1 - 2 - 3);
      WjAppendStr(output, before);
      // A prefix that begins with "<" means the output is markup itself, so "&" and "<" are
      // escaped. Other bytes are copied singly, which leaves UTF-8 intact because neither sign
      // occurs inside a longer sequence.
      if (before && before[0] == '<') {
        for (char c : content) {
          if (c == '&') WjAppendStr(output, "&amp;");
          else if (c == '<') WjAppendStr(output, "&lt;");
          else WjAppendBytes(output, &c, 1);
        }
      } else {
        WjAppendBytes(output, content.data(), static_cast<uint32_t>(content.size()));
      }
      WjAppendStr(output, after);
      return KV_OK;
    }
  }
  WjSeek(source, at);
  return KV_NOT_OK;
}

KVStatus MtcCopyCommentAtCurrent(MtcJob *job, Wenjian *output, const char *before, const char *after) {
  WjSeek(job->source, job->current);
  KVStatus status = MtcCopyComment(job->source, output, job->end, before, after);
  // Only a copied comment is skipped in the job; after a failure the position still points just
  // past the "<".
  if (status == KV_OK) job->current = WjPos(job->source);
  return status;
}

// ---- the pinyin of the current selection ----------------------------------------------------

namespace {
// While this is set, MtcPinyinOfCurrent uses it in place of the real transformation.
MtcPinyinTranscriber pinyinTranscriber = nullptr;
}  // namespace

// Makes a text without a window that holds the pinyin of the current selection, or of the whole
// text when nothing is selected and no transcriber is set. The caller receives the new text and
// has to dispose of it; null means there was no source or the copy could not be made.
Wenjian *MtcPinyinOfCurrent() {
  Vindo *v = VVCurrent();
  Wenjian *source = v ? VVWenjian(v) : nullptr;
  if (!source) return nullptr;
  if (pinyinTranscriber) {
    uint32_t start = 0, end = 0;
    WjGetSel(source, &start, &end);
    std::string text;
    WjSeek(source, start);
    for (uint32_t i = start; i < end; i++) text.push_back((char)WjGetc(source));
    const char *pinyin = pinyinTranscriber(text.c_str());
    if (!pinyin) return nullptr;
    Wenjian *copy = WjNew();
    if (copy && WjInsertStr(copy, pinyin) != KV_OK) WjDispose(&copy);
    return copy;
  }
  Wenjian *copy = WjNew();
  if (!copy) return nullptr;
  // DoTransformation takes its kind from the current row, so the row and the pinyin mode are
  // changed for the call. Both are restored, or the user's next command would start from them.
  int keptRow = current, keptMode = PinyinCopyGetMode();
  current = RowOfKind(7);
  PinyinCopySetMode(2);
  MtcJob job{};
  job.threaded = 1;
  DoTransformation(source, copy, &job);
  PinyinCopySetMode(keptMode);
  current = keptRow;
  return copy;
}

void MtcSetPinyinTranscriberForTest(MtcPinyinTranscriber t) { pinyinTranscriber = t; }
