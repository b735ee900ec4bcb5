// SPDX-License-Identifier: GPL-3.0-or-later
#include "lookup/ch_eng.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/ch_icu.h"
#include "core/ch_opt.h"
#include "core/ch_path.h"
#include "core/ch_str.h"
#include "core/ch_tag.h"
#include "core/ch_utf8.h"
#include "dict/ch_band.h"
#include "dict/ch_ciword.h"
#include "dict/ch_dict.h"
#include "dict/ch_dictfile.h"
#include "dict/ch_headword.h"
#include "dict/ch_homograph.h"
#include "dict/ch_keys.h"
#include "documents/ch_convert.h"
#include "lookup/ch_abcpage.h"
#include "lookup/ch_recent.h"
#include "storage/ch_tree.h"
#include "textmodel/ch_uses.h"
#include "textmodel/ch_w.h"
#include "windows/ch_show.h"
#include "windows/ch_uucmd.h"

namespace {

// Looks up headwords in the English dictionary's key tree and turns the records found into text
// for windows, lists and inline references. A look-up builds a key, finds a record position and
// reads that record into a scratch document; EngFormatEntry then parses it band by band and
// appends the result to the target. The window fillers choose between a single entry, a hit list
// and a page of alphabetical neighbours, and change the window's kind to match. Display switches
// and ENG_FMT flags travel down every formatting path, deciding what is hidden and how far
// subentries are followed. EngInstallFillers connects all this to the window kinds and has to run
// before those kinds can be filled from here.
constexpr uint32_t kKindEntry = 6;
constexpr uint32_t kKindAlphabetical = 13;
constexpr uint32_t kKindSerial = 32;
constexpr uint32_t kKindHits = 41;
// Serves as the least size of a band buffer as well as the limit for reading a line, so a short
// line still leaves room for its text to grow in place.
constexpr size_t kLineMax = DICT_LINE_MAX;
constexpr size_t kTitleMax = 100;
constexpr uint8_t kLevelSeparator = 1;   // ends the collation key's first level
constexpr uint32_t kPsSeparator = 0x25C6;  // ◆
const char kAutomaticPs[] = "\xE2\x88\xBE";   // ∾
const char kTildeText[] = "\xE2\x88\xBC";     // ∼

void CopyWhole(char *out, size_t size, const std::string &text) {
  Utf8CopyWhole(out, size, text.data(), text.size());
}

// Null gives an empty string. Line ends are stripped only at the back; at the front just blanks
// and tabs go.
std::string Trimmed(const char *text) {
  std::string s = text ? text : "";
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.pop_back();
  size_t start = 0;
  while (start < s.size() && (s[start] == ' ' || s[start] == '\t')) start++;
  return s.substr(start);
}

// An empty text counts as all digits, so a caller for whom empty means something else has to test
// for that first.
bool AllDigits(const char *text) {
  for (const char *p = text; *p; p++)
    if (*p < '0' || *p > '9') return false;
  return true;
}

// The tree is chosen by the database location of the window's record; without a record a null
// location is passed on. The caller closes the handle.
TreeHandle *OpenYinghanTree(Uses *uses) {
  return TreeOpenSetLocUses(CZYTreeNameForLoc(CZY_YINGHAN, uses ? UUDbLoc(uses) : nullptr), 'r', uses);
}

// Bit 0 of the first record flag byte marks a new entry; it is translated to the formatter's own
// flag so that it can be combined with the others.
int NewBit(const uint8_t *recordFlags) { return recordFlags[0] & 1 ? ENG_FMT_NEW : 0; }

}  // namespace

// ---- keys ------------------------------------------------------------------------------------

int EngSearchKey(const char *text, int length, uint8_t *key, size_t size) {
  // Callers test the returned length: 0 means that no key could be made, and nothing may then be
  // searched.
  if (!text || length <= 0 || !key || size < 2) return 0;
  std::string copy(text, (size_t)length);
  const char *p = copy.c_str();
  // The homograph number is taken off the front and p moved past it, so the number reaches the key
  // builder as a separate value and not as part of the word.
  int homograph = HeadwordHomographNumber(&p);
  int n = EngMakeAbcKey(p, (int)strlen(p), homograph, key, size);
  if (n <= 0) return 0;
  // Look-ups compare the first level of the collation key only, so that
  // "china" finds "China" too; a "#" text is its own key.
  if (*p != '#')
    if (const void *one = memchr(key + 1, kLevelSeparator, (size_t)(n - 1)))
      n = (int)(static_cast<const uint8_t *>(one) - key);
  return n;
}

// The key for a search without collation: a leading byte 1, then the text up to its first blank or
// control character, with ASCII capitals lowered. "Apple pie" gives 1 followed by "apple", length
// 6. Other bytes are kept as they are, and a text too long for the buffer is cut.
int EngRawKey(const char *text, int length, uint8_t *key, size_t size) {
  if (!text || !key || size < 2) return 0;
  size_t n = 0;
  key[n++] = 1;
  for (int i = 0; i < length && n + 1 < size; i++) {
    unsigned char c = (unsigned char)text[i];
    if (c <= ' ') break;
    key[n++] = c >= 'A' && c <= 'Z' ? (uint8_t)(c - 'A' + 'a') : c;
  }
  return (int)n;
}

// Finds the text as a whole key or as the beginning of a longer one, and closes the tree again
// before returning. The position is -1 unless something was found, so a caller may test either the
// result or the position.
int EngFindKey(const char *text, int length, long *position, int abc, Uses *uses) {
  if (position) *position = -1;
  if (!text || length <= 0 || length > ENG_TEXT_MAX) return ENG_FOUND_NONE;
  uint8_t key[DICT_ABC_KEY_MAX + 1];
  int n = abc ? EngSearchKey(text, length, key, sizeof key) : EngRawKey(text, length, key, sizeof key);
  // Length 1 is the leading byte alone, which would be a prefix of any key starting with that
  // byte.
  if (n <= 1) return ENG_FOUND_NONE;
  TreeHandle *tree = OpenYinghanTree(uses);
  if (!tree) return ENG_FOUND_NONE;
  uint32_t item = 0;
  int r = TreeFind(tree, key, n, &item);
  int found = ENG_FOUND_NONE;
  if (r == -1) {
    ReportTreeError(tree, "engdai", 1);
  } else if (r == 2) {
    found = ENG_FOUND_EXACT;
  } else if (r == 3) {
    // Result 3 is not yet a match: the tree's current key counts only if it is at least as long as
    // the wanted one and begins with the same bytes. A search for "hous" can so end on "house".
    uint8_t got[TREE_KEY_MAX];
    int length2 = TreeKeyLenOrZero(tree);
    if (length2 >= n && TreeKey(tree, got, sizeof got) == 1 && memcmp(got, key, (size_t)n) == 0)
      found = ENG_FOUND_PREFIX;
  }
  if (found != ENG_FOUND_NONE && position) *position = (long)item;
  TreeClose(tree);
  return found;
}

// A prefix match is turned into -1 here, although EngFindKey has filled in a position for it.
long EngFindExact(const char *text, int length, int abc, Uses *uses) {
  long position = -1;
  return EngFindKey(text, length, &position, abc, uses) == ENG_FOUND_EXACT ? position : -1;
}

// Length of the text without its last character, for trying ever shorter stems. Continuation bytes
// are skipped so that the cut falls between characters: "café" has 5 bytes, byte 4 is a
// continuation byte, and the result is 3. Anything below ENG_RELATED_MIN becomes 0, which ends the
// caller's loop.
int EngShortenedLength(const char *text, int length) {
  if (!text || length <= 0) return 0;
  int n = length - 1;
  while (n > 0 && ((unsigned char)text[n] & 0xC0) == 0x80) n--;
  return n >= ENG_RELATED_MIN ? n : 0;
}

// ---- formatting ------------------------------------------------------------------------------

namespace {

struct Line {
  std::string text;
  // Lets the formatter return to the raw text right after a rule and copy the remainder unparsed.
  uint32_t end;  // the entry text's offset after the line
};

// Rewinds first, so it does not matter where earlier reading left the entry's cursor. Lines are
// added to the vector; false means that it is still empty.
bool ReadLines(Wenjian *entry, std::vector<Line> *lines) {
  WjRewind(entry);
  std::vector<char> buffer(kLineMax);
  while (WjPos(entry) < WjLength(entry)) {
    WjGetLineNoNewline(entry, buffer.data(), buffer.size());
    lines->push_back({buffer.data(), WjPos(entry)});
  }
  return !lines->empty();
}

// The band works in the caller's buffer, so its content is valid only until the same buffer is
// used for the next line or goes away. The buffer is zero-filled beyond the text, which also
// terminates it.
bool ParseBand(const std::string &line, Band *band, std::vector<char> *buffer) {
  buffer->assign(line.begin(), line.end());
  buffer->resize(std::max(line.size() + 1, kLineMax), 0);
  BandInit(band, buffer->data(), buffer->size());
  return BandParseLine(band, BAND_SIDE_EC, 1, 1) == KV_OK;
}

// The content of the first band of the code, before any "hr".
bool FindBand(const std::vector<Line> &lines, int code, std::string *content) {
  Band band;
  std::vector<char> buffer;
  for (size_t i = 1; i < lines.size(); i++) {
    if (!ParseBand(lines[i].text, &band, &buffer)) continue;
    // A band of the same code below the rule belongs to the remainder that is copied as it stands,
    // so it must not be taken for this entry's own.
    if (band.code == B_HR) return false;
    if (band.code == code) {
      *content = Trimmed(band.content);
      return true;
    }
  }
  return false;
}

// A definition holding " [": the part a display switch keeps.
std::string BracketedDefinition(const std::string &text, const DictHideFlags *switches) {
  std::string out;
  if (switches->hidePinyin && !switches->hideHanzi) {
    // The bracketed forms, with "; " for every ';' between two of them.
    size_t at = 0;
    int semicolons = 0;
    while (at < text.size()) {
      size_t open = text.find('[', at);
      if (open == std::string::npos) break;
      // Semicolons are counted between the brackets only. Those before the first bracket are
      // dropped, because the output is still empty when they would be written.
      for (size_t i = at; i < open; i++) semicolons += text[i] == ';';
      size_t close = text.find(']', open);
      // A missing closing bracket makes the form run to the end of the text; the next start then
      // lies past the end and the loop stops.
      if (close == std::string::npos) close = text.size();
      if (!out.empty())
        for (; semicolons > 0; semicolons--) out += "; ";
      semicolons = 0;
      out += text.substr(open + 1, close - open - 1);
      at = close + 1;
    }
    return out;
  }
  if (switches->hideHanzi) {
    // Only what stands outside the brackets, without the blank before each.
    for (size_t i = 0; i < text.size(); i++) {
      if (text[i] == '[') {
        while (!out.empty() && out.back() == ' ') out.pop_back();
        size_t close = text.find(']', i);
        // With no closing bracket, everything from the opening one on is left out.
        if (close == std::string::npos) break;
        i = close;
        continue;
      }
      out += text[i];
    }
    return out;
  }
  // In simple form: the text without its brackets (the preferred full form
  // is written by the caller through the form conversion).
  for (char c : text)
    if (c != '[' && c != ']') out += c;
  return out;
}

// Without the simple-form option the text up to its first blank is written
// in the compact first-form[second-form] notation.
std::string CompactForms(const std::string &text) {
  size_t blank = text.find(' ');
  std::string head = text.substr(0, blank);
  // A code point takes at least one byte, so the byte count plus a terminator is always enough
  // room.
  std::vector<uint32_t> cps(head.size() + 1);
  long n = Utf8ToUni32(cps.data(), head.c_str(), cps.size() - 1);
  if (n < 2) return text;
  int m = HeadwordRewriteForms(cps.data(), (int)n);
  cps[(size_t)m] = 0;
  // UTF-8 needs at most 4 bytes for a code point, plus the terminator.
  std::vector<char> out((size_t)m * 4 + 1);
  Uni32ToUtf8(out.data(), cps.data(), out.size());
  return std::string(out.data()) + (blank == std::string::npos ? "" : text.substr(blank));
}

// Puts a blank between bands, but not at the start of the entry and not when state.written is set.
// The formatter clears that field after each band it handles, so it only speaks for the band in
// hand.
void Blank(Wenjian *t, uint32_t entryStart, const BandSenseState &state) {
  if (WjLength(t) > entryStart && !state.written) WjAppendStr(t, " ");
}

// The entry a subentry band names, written inline.
void InlineBySerial(Wenjian *t, const char *serial, const DictHideFlags *switches) {
  long position = DictSerialPosition(CZY_YINGHAN, serial, nullptr);
  if (position < 0) return;
  FILE *data = CZYOpenDatabase(CZY_YINGHAN, "rb");
  if (!data) return;
  EngInlineEntryAt(t, data, position, switches);
  fclose(data);
}

// A subentry or subentry-of band.
void Subentry(Wenjian *t, Band *band, const char *headword, int flags, const DictHideFlags *switches) {
  WjAppendStr(t, " || ");
  if (band->code == B_SUBOF) WjAppendStr(t, "(Subentry of:) ");
  // Superscript digits take more bytes than plain ones, so the copy is given room to grow.
  std::vector<char> text(strlen(band->content) + HOMOGRAPH_SUPERSCRIPT_MAX_BYTES + 1);
  memcpy(text.data(), band->content, strlen(band->content) + 1);
  const char *serial = BandBracketLink(text.data(), t, kKindSerial);
  // The serial is copied before the digits in the text are rewritten, so the later look-up does
  // not depend on what happens to that buffer.
  std::string reference = serial ? serial : "";
  SuperscriptDigits(text.data(), (int)text.size());
  // A copy of the band carries the changed text, leaving the caller's band pointing at its own
  // content.
  Band shown = *band;
  shown.content = text.data();
  if (switches->replaceTilde)
    BandReplaceTilde(t, &shown, headword);
  else
    WjAppendStr(t, text.data());
  // With ENG_FMT_NO_SUBOF_LOOKUP the parent is still named, but its entry is not written out.
  // Ordinary subentries are not affected by that flag.
  if (!reference.empty() && !(band->code == B_SUBOF && (flags & ENG_FMT_NO_SUBOF_LOOKUP)))
    InlineBySerial(t, reference.c_str(), switches);
}

}  // namespace

// Appends one entry to the target, and hands out its headword and serial if asked. All failing
// returns come before the first write to the target, so a rejected entry leaves no partial text.
// Without a target the work is done in a scratch document that is thrown away, which still yields
// headword and serial. The serial buffer is untouched when the entry has no serial band, so
// callers clear it beforehand.
KVStatus EngFormatEntry(Wenjian *entry, Wenjian *target, char *headword, size_t headwordSize, char *serial,
                        size_t serialSize, int flags, const DictHideFlags *switches) {
  DictHideFlags standard;
  if (!switches) {
    DictHideFlagsInit(&standard);
    switches = &standard;
  }
  std::vector<Line> lines;
  if (!entry || !ReadLines(entry, &lines)) return KV_NOT_OK;
  std::vector<char> top(lines[0].text.begin(), lines[0].text.end());
  top.resize(std::max(lines[0].text.size() + 1, kLineMax), 0);
  Band band;
  BandInit(&band, top.data(), top.size());
  if (BandTopLine(&band) != KV_OK) return KV_NOT_OK;
  // The trimmed headword is never longer than the content, and the extra bytes are for its digits
  // becoming superscripts.
  std::vector<char> word(strlen(band.content) + HOMOGRAPH_SUPERSCRIPT_MAX_BYTES + 1);
  std::string trimmed = Trimmed(band.content);
  memcpy(word.data(), trimmed.c_str(), trimmed.size() + 1);
  SuperscriptDigits(word.data(), (int)word.size());
  const std::string hw = word.data();
  if (hw.empty()) return KV_NOT_OK;

  std::string ser;
  bool hasSerial = FindBand(lines, B_SER, &ser);
  // A button is written only when both flags are set. It needs a serial to open, so such an entry
  // is refused without one; EngAppendList relies on this result to leave the entry out.
  bool button = (flags & (ENG_FMT_BUTTON | ENG_FMT_LIST)) == (ENG_FMT_BUTTON | ENG_FMT_LIST);
  if (button && !hasSerial) return KV_NOT_OK;
  std::string ignored;
  // In an automatic entry, definitions are joined with semicolons even outside lists, and each
  // part of speech gets a mark before it.
  bool automatic = FindBand(lines, B_AUTO, &ignored);
  // Size 0 with a headword buffer stands for ENG_HEADWORD_DEFAULT, so the buffer must then be at
  // least that large. A null buffer always gets size 0.
  CopyWhole(headword, headword ? (headwordSize ? headwordSize : ENG_HEADWORD_DEFAULT) : 0, hw);
  if (hasSerial) CopyWhole(serial, serialSize, ser.substr(0, DICT_SERIAL_MAX));

  Wenjian *scratch = target ? nullptr : WjNew();
  Wenjian *t = target ? target : scratch;
  if (!t) return KV_ERR_MEM_FULL;
  WjSeek(t, WjLength(t));
  // The target may already hold other entries. This offset marks where the present one begins, so
  // that blanks and the new mark refer to it and not to the whole document.
  uint32_t entryStart = WjLength(t);
  if (button) {
    const char *shape = flags & ENG_FMT_SHAPE6 ? " shape='6'" : "";
    if (flags & ENG_FMT_SERIAL_TOO)
      WjPrintF('a', t, "<qov cmd='%s %s'%s />%s ", UUCommandName(kKindSerial), ser.c_str(), shape, ser.c_str());
    else
      WjPrintF('a', t, "<qov cmd='%s %s'%s />", UUCommandName(kKindSerial), ser.c_str(), shape);
  }
  if (!(flags & ENG_FMT_NO_HEADWORD)) WjAppendStr(t, hw.c_str());

  bool list = flags & ENG_FMT_LIST;
  // Leaving out the headword also leaves out subentries. This is what stops an inlined entry from
  // inlining further ones.
  bool noSubentries = flags & (ENG_FMT_NO_SUBENTRIES | ENG_FMT_NO_HEADWORD);
  BandSenseState state{};
  std::vector<char> buffer;
  int definitions = 0;  // of the current part of speech
  for (size_t i = 1; i < lines.size(); i++) {
    if (!ParseBand(lines[i].text, &band, &buffer)) continue;
    KVStatus abridged = BandAbridgeByOption(&band, switches->hideRareInfo);
    // Abridging can remove the whole content; such a band is skipped before it could be given a
    // sense number or a separator.
    if (abridged == KV_OK && !*band.content) continue;
    if (band.code == B_HR) {
      if (!(flags & ENG_FMT_NO_SPANISH)) {
        // The cursor is set to the first line after the rule because reading all the lines
        // beforehand left it at the end. Nothing below the rule goes through the switch.
        WjSeek(entry, lines[i].end);
        BandCopyRest(t, entry, &band);
      }
      break;
    }
    BandSenseNumber(&state, &band, t, entryStart);
    std::string text = band.content ? band.content : "";
    switch (band.code) {
      case B_DF: {
        if (switches->hideGloss || (switches->hidePinyin && switches->hideHanzi)) break;
        // The separator goes before a definition that follows another, so none trails at the end:
        // with "dog" and "hound" the semicolon is added when "hound" arrives. The count starts
        // again at each part of speech.
        if ((list || automatic) && definitions > 0) WjAppendStr(t, ";");
        definitions++;
        Blank(t, entryStart, state);
        bool bracketed = text.find(" [") != std::string::npos;
        if (bracketed && !switches->hidePinyin && !switches->hideHanzi && !switches->simpleForm) {
          // Hanzi given with their pinyin, shown in the preferred form.
          AppendHeadwordInForm(t, &band, nullptr);
          break;
        }
        // Bracketed text is cut to what the switches leave; plain text stays as it is in simple
        // form and is otherwise put into the compact notation.
        std::string shown = bracketed ? BracketedDefinition(text, switches) : switches->simpleForm ? text : CompactForms(text);
        WjAppendStr(t, shown.c_str());
        break;
      }
      case B_EN:
        if ((list || automatic) && definitions > 0) WjAppendStr(t, ";");
        Blank(t, entryStart, state);
        WjPrintF('a', t,
                 "\xE3\x80\x88<qov value='%s' gloss='click for an explanation of this environment abbreviation' "
                 "help='abbrev.kivaro#%s'/>\xE3\x80\x89",
                 text.c_str(), text.c_str());
        break;
      case B_EX:
        WjAppendStr(t, " | ");
        if (switches->replaceTilde)
          BandReplaceTilde(t, &band, hw.c_str());
        else
          WjAppendStr(t, text.c_str());
        break;
      case B_PS:
        definitions = 0;
        if (automatic) WjAppendStr(t, kAutomaticPs);
        // The automatic mark was appended just above and does not end in a blank, so it too is
        // followed by one here.
        if (WjLength(t) > entryStart && !WjEndsWithChar(t, ' ') && !WjEndsWithChar(t, kPsSeparator))
          WjAppendStr(t, " ");
        WjPrintF('a', t, "<qov value='%s' band='%s' dict='ec'/>", text.c_str(), band.name);
        break;
      case B_PSX:
        if (automatic) WjAppendStr(t, ";");
        WjPrintF('a', t, " (%s)", text.c_str());
        break;
      // These bands are read for other purposes or not shown; listing them keeps their raw text
      // from being written by the default case.
      case B_REM: case B_CLASS: case B_REF: case B_SER: case B_AUTO: break;
      case B_SEE: case B_SEEALSO: BandSeeAlso(t, switches, entryStart, &band, flags); break;
      case B_TR:
        if (switches->hideGloss || switches->hidePinyin) break;
        WjAppendStr(t, " ");
        if (switches->hideToneChange)
          BandAppendWithoutToneChange(t, text.c_str());
        else
          WjAppendStr(t, text.c_str());
        break;
      case B_CAP: {
        // Takes the whole first character, which may be several bytes long, but raises only a
        // plain ASCII letter: "china" gives "C" followed by the tilde sign.
        std::string first(hw, 0, (size_t)std::max(1, Utf8CharLen(hw.c_str())));
        if (first.size() == 1 && first[0] >= 'a' && first[0] <= 'z') first[0] = (char)(first[0] - 'a' + 'A');
        WjPrintF('a', t, " -- [capitalized: %s%s]", first.c_str(), kTildeText);
        break;
      }
      case B_SPAN:
        if (flags & ENG_FMT_NO_SPANISH) break;
        WjEndLine(t);
        WjPrintF('a', t, "-- Spanish: %s", text.c_str());
        break;
      case B_GR: BandGradeLink(t, text.c_str(), 1); break;
      case B_IPA:
        // A lone asterisk as pronunciation is not displayed.
        if (switches->hideIPA || Trimmed(text.c_str()) == "*") break;
        WjPrintF('a', t, " [%s]", text.c_str());
        break;
      case B_INFL: {
        // Inflections end at the first bracket, and one blank before it is dropped too.
        std::string s = text.substr(0, text.find('['));
        if (s.size() < text.size() && !s.empty() && s.back() == ' ') s.pop_back();
        WjPrintF('a', t, " %s", s.c_str());
        break;
      }
      case B_HZ:
        if (switches->hideHanzi) break;
        WjAppendStr(t, " ");
        if (switches->simpleForm) WjAppendStr(t, text.c_str());
        else AppendHeadwordInForm(t, &band, nullptr);
        break;
      case B_SUB: case B_SUBOF:
        if (!noSubentries) Subentry(t, &band, hw.c_str(), flags, switches);
        break;
      default:
        Blank(t, entryStart, state);
        WjAppendStr(t, text.c_str());
        break;
    }
    // Reached also by bands that wrote nothing, since a break only leaves the switch.
    state.written = 0;
  }
  if (flags & ENG_FMT_NEW) {
    // The mark is made with the cursor at the entry's start, ahead of any button; the cursor must
    // go back to the end afterwards because the line end belongs there.
    WjSeek(t, entryStart);
    DictMarkNewEntry(t);
  }
  WjSeek(t, WjLength(t));
  // An entry without a headword is part of another line, so that line is left open for what comes
  // next.
  if (!(flags & ENG_FMT_NO_HEADWORD)) WjEndLine(t);
  WjFree(scratch);
  return KV_OK;
}

// Reads the record at the position and formats it, always without the Spanish band and the part
// below the rule. The data file stays open for the caller, and the record's new bit is added to
// the flags given.
KVStatus EngFormatAt(Wenjian *target, FILE *data, long position, int flags, const DictHideFlags *switches) {
  Wenjian *entry = WjNew();
  if (!entry) return KV_ERR_MEM_FULL;
  uint8_t recordFlags[6] = {};
  KVStatus status = DictAppendFlatDbRec(entry, data, position, recordFlags);
  if (status == KV_OK)
    status = EngFormatEntry(entry, target, nullptr, 0, nullptr, 0, flags | NewBit(recordFlags) | ENG_FMT_NO_SPANISH,
                            switches);
  WjFree(entry);
  return status;
}

// Keeps only the first line of the formatted entry. The output is emptied before anything can
// fail, so after an error it holds an empty string, except when there was no buffer at all.
KVStatus EngFormatAtToLine(FILE *data, long position, int flags, const DictHideFlags *switches, char *out,
                           size_t size) {
  if (!out || size == 0) return KV_ERR_PARAM;
  *out = 0;
  Wenjian *text = WjNew();
  if (!text) return KV_ERR_MEM_FULL;
  KVStatus status = EngFormatAt(text, data, position, flags, switches);
  if (status == KV_OK) {
    WjRewind(text);
    WjGetLineNoNewline(text, out, size);
  }
  WjFree(text);
  return status;
}

KVStatus EngEntryLine(long position, char *out, size_t size) {
  FILE *data = CZYOpenDatabase(CZY_YINGHAN, "rb");
  if (!data) return KV_ERR_FNF;
  DictHideFlags switches;
  DictHideFlagsInit(&switches);
  KVStatus status = EngFormatAtToLine(data, position, ENG_FMT_LIST, &switches, out, size);
  fclose(data);
  return status;
}

KVStatus EngEntrySummary(FILE *data, long position, char *out, size_t size, int flag,
                         const DictHideFlags *switches) {
  return EngFormatAtToLine(data, position, ENG_FMT_LIST | flag, switches, out, size);
}

// ENG_FMT_BUTTON is not among the flags, so no opening button is written.
KVStatus EngInlineEntryAt(Wenjian *target, FILE *data, long position, const DictHideFlags *switches) {
  // EngFormatAt adds the record's new flag.
  return EngFormatAt(target, data, position, ENG_FMT_SHAPE6 | ENG_FMT_NO_HEADWORD | ENG_FMT_LIST, switches);
}

KVStatus EngFormatBySerial(Wenjian *target, const char *serial, int flags, const DictHideFlags *switches) {
  return DictFormatBySerial(CZY_YINGHAN, target, serial, flags, switches, EngFormatAt);
}

// With formatted 0 the document gets the raw record, but the entry is still run through the
// formatter without a target, because that is how its serial is obtained.
KVStatus EngShowEntryAtPos(Wenjian *document, FILE *data, long position, const DictHideFlags *switches,
                           char *serial, size_t serialSize, int formatted, uint8_t *recordFlags) {
  if (!document || !data) return KV_ERR_PARAM;
  Wenjian *entry = WjNew();
  if (!entry) return KV_ERR_MEM_FULL;
  uint8_t flags[6] = {};
  KVStatus status = DictAppendFlatDbRec(entry, data, position, flags);
  // Copies all 6 bytes, so the caller's array must be that large. After a failed read they are
  // whatever the read left, starting from zeros.
  if (recordFlags) memcpy(recordFlags, flags, sizeof flags);
  if (status == KV_OK) {
    // The document is cleared only once the record has been read, so a failed read leaves its
    // earlier text in place.
    WjClear(document);
    int formatFlags = ENG_FMT_NO_SUBENTRIES | ENG_FMT_NO_SUBOF_LOOKUP | ENG_FMT_LIST | NewBit(flags);
    status = EngFormatEntry(entry, formatted ? document : nullptr, nullptr, 0, serial, serialSize, formatFlags,
                            switches);
    if (!formatted) WjCopyAll(document, entry);
  }
  WjFree(entry);
  return status;
}

// The full form of an entry for its own page: unlike EngFormatAt it keeps the Spanish band and the
// text below the rule. A serial buffer must have ENG_SERIAL_OUT bytes, as no size is passed.
KVStatus EngReadAndFormat(Wenjian *document, Uses *uses, long position, char *headword, size_t headwordSize,
                          char *serial) {
  FILE *data = CZYOpenDatabaseFor(CZY_YINGHAN, "rb", uses);
  if (!data) return KV_ERR_FNF;
  Wenjian *entry = WjNew();
  uint8_t recordFlags[6] = {};
  KVStatus status = entry ? DictAppendFlatDbRec(entry, data, position, recordFlags) : KV_ERR_MEM_FULL;
  fclose(data);
  if (status == KV_OK) {
    DictHideFlags switches;
    DictHideFlagsInit(&switches);
    status = EngFormatEntry(entry, document, headword, headwordSize, serial, serial ? ENG_SERIAL_OUT : 0,
                            ENG_FMT_LIST | NewBit(recordFlags), &switches);
  }
  WjFree(entry);
  return status;
}

// ---- windows ---------------------------------------------------------------------------------

void EngAppendAdjacentButton(Wenjian *w, const char *given) {
  const char *p = given ? given : "";
  HeadwordHomographNumber(&p);
  std::string text(p);
  if (text.size() > (size_t)ENG_TEXT_MAX) {
    // Moves back from the limit to the first byte of a character, so that a long text is not cut
    // inside one.
    size_t n = ENG_TEXT_MAX - 1;
    while (n > 0 && ((unsigned char)text[n] & 0xC0) == 0x80) n--;
    text.resize(n);
  }
  char arg[ENG_TEXT_MAX * 4];
  // The text is prepared twice: as an argument inside the button's command, and escaped as tag
  // text for the visible label. The two are not interchangeable.
  CiButtonArgument(text.c_str(), arg, sizeof arg);
  std::string shownText = TagEscapeText(text.c_str());
  const char *shown = shownText.c_str();
  WjPrintF('a', w, "\t<qov cmd=\"%s [%s]\" %s/>list alphabetically adjacent English words\n",
           UUCommandName(kKindAlphabetical), arg, "gloss='press to look-up alphabetically adjacent English words'");
  bool ascii = true;
  for (char c : text) ascii = ascii && (unsigned char)c < 128;
  long position = -1;
  // The Pinyin button appears only for pure ASCII text for which the Pinyin search finds
  // something, so that it does not lead to an empty result.
  if (ascii && !text.empty() && CiFindByPinyin(text.c_str(), &position, 1, 0, WjUses(w)) > 0)
    WjPrintF('a', w,
             "\t<qov cmd=\"%s [%s]\" %s/>treat \xE2\x80\x98%s\xE2\x80\x99 as P\xC4\xABny\xC4\xABn for "
             "C\xC3\xAD" "di\xC7\x8En look-up\n",
             UUCommandName(22), arg, "gloss='press for P\xC4\xABny\xC4\xABn look-up'", shown);
  WjPrintF('a', w, "\t<qov cmd=\"%s [%s]\" %s/>search files for \xE2\x80\x98%s\xE2\x80\x99\n", UUCommandName(7), arg,
           "gloss='press to search files'", shown);
  WjPrintF('a', w, "\t<qov cmd=\"%s [%s]\" %s/>search dictionaries for \xE2\x80\x98%s\xE2\x80\x99\n",
           UUCommandName(36), arg, "gloss='press to search dictionaries'", shown);
  DictAppendWebSearchButtons(w, text.c_str(), "\t", 0);
  WjEndLine(w);
  DictAppendCopyButtons(w, text.c_str(), "\t", 0);
  WjEndLine(w);
  DictAppendAbbrevButton(w, nullptr, "\t");
}

KVStatus UseEnglishFilePos(Wenjian *document, long position) {
  Uses *uses = WjUses(document);
  if (!uses) return KV_ERR_PARAM;
  UUFlags(uses, OPT_SET);
  // Formatted into a scratch text first: an entry that cannot be shown
  // leaves the window as it was.
  Wenjian *page = WjNew();
  if (!page) return KV_ERR_MEM_FULL;
  char headword[ENG_HEADWORD_OUT] = "", serial[ENG_SERIAL_OUT] = "";
  KVStatus status = EngReadAndFormat(page, uses, position, headword, sizeof headword, serial);
  // The serial is tested first, so when both are empty the serial is the one reported. A failed
  // read is not reported again here.
  const char *missing = status != KV_OK ? nullptr : !*serial ? "UseEnglishFilePos: ser?"
                                                  : !*headword ? "UseEnglishFilePos: headword?" : nullptr;
  if (missing) {
    // Each of the two messages has its own static variable, so the state kept for one does not
    // affect the other.
    static int stopSerial = 0, stopHeadword = 0;
    ReportWarning(missing, *serial ? &stopHeadword : &stopSerial);
    status = KV_NOT_OK;
  }
  // The page is handed over with its status even after a failure and is not used here again.
  // Title, buttons, recent words and position are set only when the page was shown.
  if (DictShowEntryPage(document, page, status, serial) != KV_OK) return KV_NOT_OK;
  WjSetTitle(document, headword);
  EngAppendAdjacentButton(document, headword);
  RecentWordsAdd(headword);
  UUSetPosition(uses, position);
  return KV_OK;
}

// Appends entries as list lines in the order of the positions. A record that cannot be read is
// reported and ends the list; an entry that merely cannot be formatted is passed over.
KVStatus EngAppendList(Wenjian *document, const long *positions, int count) {
  Uses *uses = WjUses(document);
  FILE *data = CZYOpenDatabaseFor(CZY_YINGHAN, "rb", uses);
  if (!data) return KV_ERR_FNF;
  int flags = ENG_FMT_NO_SPANISH | ENG_FMT_LIST | ENG_FMT_BUTTON;
  // In an alphabetical list a subentry names its parent without the parent's text being repeated
  // on the line.
  if (UUGetKind(document) == kKindAlphabetical) flags |= ENG_FMT_NO_SUBOF_LOOKUP;
  DictHideFlags switches;
  DictHideFlagsInit(&switches);
  KVStatus status = KV_OK;
  Wenjian *entry = WjNew();
  if (!entry) status = KV_ERR_MEM_FULL;
  for (int i = 0; i < count && status == KV_OK; i++) {
    WjClear(entry);
    uint8_t recordFlags[6] = {};
    status = DictAppendFlatDbRec(entry, data, positions[i], recordFlags);
    if (status != KV_OK) {
      char detail[80];
      snprintf(detail, sizeof detail, "EngAppendList (%s)", status->message);
      SorryDatabaseFileError(detail);
      break;
    }
    if (switches.hideSubentries) {
      Band band;
      char line[kLineMax];
      BandInit(&band, line, sizeof line);
      // The search for the band may move the entry's cursor; that does no harm, since the
      // formatter rewinds before reading.
      if (DictFindBand(entry, &band, CZY_YINGHAN, B_SUBOF, 1) == KV_OK) continue;
    }
    status = EngFormatEntry(entry, document, nullptr, 0, nullptr, 0, flags | NewBit(recordFlags), &switches);
    if (status == KV_NOT_OK) status = KV_OK;  // an entry without its serial band is left out
  }
  WjFree(entry);
  fclose(data);
  return status;
}

// Fills the window for a typed word: one hit becomes an entry page, several become a list, and
// none leads to a message with a related word if one can be found. A text made only of digits is
// refused.
KVStatus EngFillLookUp(Wenjian *document) {
  Uses *uses = WjUses(document);
  const char *text = UUArg(uses, 1);
  if (!uses || !text || !*text || AllDigits(text)) return KV_ERR_PARAM;
  UUFlags(uses, OPT_SET);
  char title[kTitleMax + 1];
  CopyWhole(title, sizeof title, text);
  WjSetTitle(document, title);
  ShowInvalidateW(document);
  long positions[CI_LOOKUP_MAX];
  int found = EngLookUpWord(text, positions, CI_LOOKUP_MAX, uses);
  if (found == 1) {
    // The kind is set before the entry is shown and put back to the hit list if that fails, so it
    // agrees with what the window holds.
    UUSetKind(document, kKindEntry);
    KVStatus status = UseEnglishFilePos(document, positions[0]);
    if (status != KV_OK) UUSetKind(document, kKindHits);
    return status;
  }
  UUSetKind(document, kKindHits);
  if (found > 1) {
    EngAppendList(document, positions, found);
    DictListEnd(document);
    RecentWordsAdd(text);
  } else {
    long related = -1;
    int length = (int)strlen(text);
    // related may come back filled even though the word is no headword: it is then an entry whose
    // key begins with the text. Only if there is none are shorter forms tried.
    if (EngFindKey(text, length, &related, 1, uses) != ENG_FOUND_EXACT) {
      WjPrintF('N', document, "\xE2\x80\x98%s\xE2\x80\x99 is not a headword of the English dictionary.",
               TagEscapeText(text).c_str());
      if (related < 0) {
        char shorter[ENG_RELATED_MAX + 1];
        CopyWhole(shorter, sizeof shorter, text);
        // Drops one character at a time until a look-up succeeds or the rest is too short:
        // "walked" is tried as "walke", then "walk", as far as ENG_RELATED_MIN allows.
        for (int n = EngShortenedLength(shorter, (int)strlen(shorter)); n > 0 && related < 0;
             n = EngShortenedLength(shorter, n)) {
          shorter[n] = 0;
          long position = -1;
          if (EngLookUpWord(shorter, &position, 1, uses) > 0) related = position;
        }
      }
      char serial[ENG_SERIAL_OUT] = "";
      Wenjian *line = related >= 0 ? WjNew() : nullptr;
      // Without a serial the button would have nothing to open, so the suggestion is then left
      // out.
      if (line && EngReadAndFormat(line, uses, related, nullptr, 0, serial) == KV_OK && *serial) {
        // The related entry's list line (it has no button of its own) after
        // the button; what follows a rule or a Spanish band is on later lines.
        char shown[kLineMax] = "";
        WjRewind(line);
        WjGetLineNoNewline(line, shown, sizeof shown);
        WjPrintF('N', document, "\xE2\x80\x98%s\xE2\x80\x99 might be related to: <qov cmd='%s %s'/>%s",
                 TagEscapeText(text).c_str(),
                 UUCommandName(kKindSerial), serial, shown);
        UUSetKeyLength(uses, 0);
      }
      WjFree(line);
    }
  }
  // Reached for lists and for failed look-ups; a single hit has already got these buttons from
  // UseEnglishFilePos.
  EngAppendAdjacentButton(document, text);
  return KV_OK;
}

// Argument 1 is a serial here, not a word. The kind becomes that of an entry page before the
// position is looked up.
KVStatus EngFillEntryFromList(Wenjian *document) {
  Uses *uses = WjUses(document);
  const char *serial = UUArg(uses, 1);
  if (!uses || !serial) return KV_ERR_PARAM;
  UUFlags(uses, OPT_SET);
  UUSetKind(document, kKindEntry);
  long position = DictSerialPosition(CZY_YINGHAN, serial, uses);
  if (position < 0) return KV_NOT_OK;
  return UseEnglishFilePos(document, position);
}

KVStatus EngFillAlphabetical(Wenjian *document) {
  Uses *uses = WjUses(document);
  if (!uses) return KV_ERR_PARAM;
  const char *start = UUArg(uses, 1);
  if (!start || !*start) start = "a";
  uint8_t key[UU_KEY_SIZE];
  int length = EngSearchKey(start, (int)strlen(start), key, sizeof key);
  // A length of 1 would be the leading byte with no letter after it, which gives no place to start
  // from.
  if (length < 2) return KV_NOT_OK;
  WjSetTitle(document, "English words alphabetically");
  ShowInvalidateW(document);
  // The local key has UU_KEY_SIZE bytes, the limit for what is copied here. Key, length and
  // position must be in the record before the page is asked for, because the page starts at the
  // stored key.
  memcpy(UUKeyBuffer(uses), key, (size_t)length);
  UUSetKeyLength(uses, (unsigned)length);
  UUSetPosition(uses, 0);
  return DictAlphabeticalPage(document, UU_PAGE_AT_KEY, nullptr, CZY_YINGHAN, 0);
}

namespace {

// Adapts the common alphabetical pager to the signature a page filler needs by fixing the
// dictionary.
KVStatus EngAlphabeticalPage(Wenjian *document, int mode, const char *start, double fraction) {
  return DictAlphabeticalPage(document, mode, start, CZY_YINGHAN, fraction);
}

void AskStartDone(KVStatus status, const char *text, void *) {
  // A cancelled prompt or an empty answer opens nothing.
  if (status != KV_OK || !text || !*text) return;
  UUArgs request;
  UUArgsInit(&request, kKindAlphabetical);
  UUArgsPush(&request, text);
  UUOpenArgs(nullptr, UU_ROW_CHOOSE, &request);
}

}  // namespace

// The place in the alphabet as a fraction, taken from the first page held by the list, since the
// reader may have moved away from the key the window was opened with. That key is used only while
// there are no pages.
double EngAlphabeticalPosition(Wenjian *document) {
  ListPages *pages = UUListPages(document);
  if (pages && pages->count) return CollationKeyPosition(pages->page[0].key, pages->page[0].keyLength);
  Uses *uses = WjUses(document);
  return uses ? CollationKeyPosition(uses->key, uses->keyLength) : 0;
}

void EngAskStart() { UUPrompt("English by ABC, starting with letter(s):", nullptr, "a", AskStartDone, nullptr); }

void EngInstallFillers() {
  // Entry and hit windows share a filler because the number of hits decides which of the two kinds
  // the window ends up with.
  UUSetFiller(kKindEntry, EngFillLookUp);
  UUSetFiller(kKindHits, EngFillLookUp);
  UUSetFiller(kKindSerial, EngFillEntryFromList);
  UUSetFiller(kKindAlphabetical, EngFillAlphabetical);
  UUSetPageFiller(kKindAlphabetical, EngAlphabeticalPage, EngAlphabeticalPosition);
  DictSetSummaryWriters(CiEntrySummary, EngEntrySummary);
  BandSetEntryWriters(CiWriteEntryBySerial, EngFormatBySerial);
}
