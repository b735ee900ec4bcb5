// SPDX-License-Identifier: GPL-3.0-or-later
#include "lookup/ch_abbrev.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/ch_opt.h"
#include "core/ch_path.h"
#include "core/ch_tag.h"
#include "core/ch_utf8.h"
#include "dict/ch_band.h"
#include "dict/ch_dict.h"
#include "storage/ch_tree.h"
#include "textmodel/ch_uses.h"
#include "textmodel/ch_w.h"
#include "windows/ch_dialog.h"
#include "windows/ch_disco.h"
#include "windows/ch_show.h"
#include "windows/ch_uucmd.h"
#include "windows/ch_vindo.h"

namespace {

// The kind of a request for one abbreviation, with the arguments band, abbreviation and
// dictionary; the next one is for the whole list, with band and dictionary. The fillers read the
// arguments by number, so the order pushed in BandLinkAction has to match.
constexpr uint32_t kKindOne = 37;
constexpr uint32_t kKindAll = 38;
constexpr size_t kHoverLeft = 10;  // the hover text stops with this little room

// Only the exact text "ec" selects that side; null and everything else count as "ce".
bool IsEc(const char *dict) { return dict && strcmp(dict, "ec") == 0; }
const char *DictName(bool ec) { return ec ? "ec" : "ce"; }

std::string Trimmed(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r')) s.pop_back();
  size_t start = s.find_first_not_of(" \t");
  return start == std::string::npos ? "" : s.substr(start);
}

// A missing attribute and an empty one both come back as "", so callers test only for empty.
std::string Attr(const char *tag, const char *name) {
  char value[PS_ATTR_MAX];
  return TagAttrCopy(tag, name, value, sizeof value) ? std::string(value) : std::string();
}

// The explanation between a record's first two '='.
std::string ExplanationOf(Wenjian *record, uint32_t from) {
  // Only the record's first line is read: "n.=noun=x" gives "noun", and without a second '=' the
  // rest of the line is taken. The document's position moves, so AppendPS seeks back to the end
  // afterwards.
  WjSeek(record, from);
  char line[DICT_LINE_MAX];
  WjGetLineNoNewline(record, line, sizeof line);
  std::string s(line);
  size_t first = s.find('=');
  if (first == std::string::npos) return "";
  size_t second = s.find('=', first + 1);
  return Trimmed(s.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1));
}

// The quiet open keeps a missing first name from being reported; PSOpenTree warns once both names
// have failed.
TreeHandle *OpenNamed(const char *name, const char *oldName, int mode) {
  TreeHandle *tree = TreeOpenSetLocQuiet(name, mode);
  return tree ? tree : TreeOpenSetLocQuiet(oldName, mode);
}

Disco *DiscoOf(Vindo *vindo) { return vindo && VVExists(vindo) ? VVDisco(vindo) : nullptr; }

}  // namespace

TreeHandle *PSOpenTree(int ec, int readOnly) {
  const char *name = ec ? "ab_ec.kivarotree" : "ab_ce.kivarotree";
  TreeHandle *tree = OpenNamed(name, ec ? "ab_ec.tre" : "ab_ce.tre", readOnly ? 'r' : 'w');
  if (!tree) {
    static int stop = 0;
    std::string text = std::string("Cannot open the abbreviation index ") + name;
    ReportWarning(text.c_str(), &stop);
  }
  return tree;
}

// The caller closes the file. "r+b" updates an existing file without emptying it and does not
// create a missing one, so null is returned, after a warning, when neither name opens.
FILE *PSOpenData(int ec, int readOnly) {
  const char *mode = readOnly ? "rb" : "r+b";
  const char *name = ec ? "ab_ec.kivarodb" : "ab_ce.kivarodb";
  FILE *data = DataFileOpenQuiet(name, mode);
  if (!data) data = DataFileOpenQuiet(ec ? "ab_ec.db" : "ab_ce.db", mode);
  if (!data) {
    static int stop = 0;
    std::string text = std::string("Cannot open the abbreviation data file ") + name;
    ReportWarning(text.c_str(), &stop);
  }
  return data;
}

// Appends one record at the document's end. With a null explanation the document stands for this
// one record and remembers its key; otherwise the record is one part of a combination and its
// explanation is added to the caller's text. On failure a document with uses gets a link to create
// the entry.
KVStatus AppendPS(Wenjian *document, const char *abbreviation, const char *dict, char *explanation, size_t size) {
  bool ec = IsEc(dict);
  size_t length = abbreviation ? strlen(abbreviation) : 0;
  KVStatus status = KV_NOT_OK;
  // The key is a type byte followed by the abbreviation without its NUL, so the buffer holds
  // exactly the longest one allowed. An empty or longer abbreviation is treated as not found.
  if (length > 0 && length <= (size_t)PS_ABBREV_MAX) {
    unsigned char key[PS_ABBREV_MAX + 1];
    key[0] = ec ? PS_KEY_EC : PS_KEY_CE;
    memcpy(key + 1, abbreviation, length);
    TreeHandle *tree = PSOpenTree(ec, 1);
    FILE *data = tree ? PSOpenData(ec, 1) : nullptr;
    uint32_t item = 0;
    if (data && TreeFind(tree, key, (int)length + 1, &item) == 2) {
      Uses *uses = WjUses(document);
      if (!explanation && uses) {
        // AbbrevReallyEnableEditing finds the record again by this key, and PSWindowArgs reads the
        // dictionary from its first byte. The length counts the type byte.
        memcpy(UUKeyBuffer(uses), key, length + 1);
        UUSetKeyLength(uses, (unsigned)length + 1);
      }
      uint32_t start = WjLength(document);
      if (DictAppendFlatDbRec(document, data, (long)item, nullptr) != KV_OK) {
        WjAppendStr(document, "AppendPS: DictAppendFlatDbRec error");
      } else {
        status = KV_OK;
        if (explanation) {
          std::string why = ExplanationOf(document, start);
          size_t used = strlen(explanation);
          // An explanation that does not fit whole with its NUL is left out: with size 10 and 5
          // bytes used, 4 more fit and 5 do not.
          if (used + why.size() + 1 <= size) memcpy(explanation + used, why.c_str(), why.size() + 1);
        }
      }
      WjSeek(document, WjLength(document));
    }
    if (data) fclose(data);
    if (tree) TreeClose(tree);
  }
  if (status != KV_OK && WjUses(document))
    WjPrintF('a', document, "<qov band='p' create='%s' dict='%s'/>create new entry for \xE2\x80\x98%s\xE2\x80\x99",
             abbreviation ? abbreviation : "", DictName(ec), abbreviation ? abbreviation : "");
  return status;
}

// Looks up an abbreviation, or each part of one joined by '/', and puts a summary line above the
// records of a combination.
void PSWriteAbbreviation(Wenjian *document, const char *abbreviation, const char *dict) {
  if (!document || !abbreviation) return;
  std::string text = abbreviation;
  const char *name = DictName(IsEc(dict));
  if (text.find('/') == std::string::npos) {
    AppendPS(document, abbreviation, name, nullptr, 0);
  } else {
    // "n.u./c." and "n.c./u.": a bare "c." or "u." is the noun's.
    bool nouns = text.find("n.u./c.") != std::string::npos || text.find("n.c./u.") != std::string::npos;
    std::vector<std::string> parts;
    // The bound includes the text's end, so "n./" gives "n." and an empty part. Parts beyond
    // PS_PARTS_MAX are dropped.
    for (size_t at = 0; at <= text.size() && (int)parts.size() < PS_PARTS_MAX;) {
      size_t slash = text.find('/', at);
      parts.push_back(text.substr(at, slash == std::string::npos ? std::string::npos : slash - at));
      if (slash == std::string::npos) break;
      at = slash + 1;
    }
    // The summary needs the explanations of all the parts, so its place is remembered here and it
    // is written after the loop.
    uint32_t top = WjLength(document);
    char joined[PS_JOINED_MAX] = "";
    for (size_t i = 0; i < parts.size(); i++) {
      std::string part = parts[i];
      // "n.u./c." splits into "n.u." and "c."; the second is looked up as "n.c.".
      if (nouns && (part == "c." || part == "u.")) part = "n." + part;
      // An overlong part ends the loop, but the parts already written stay and the summary is
      // still made from them.
      if (part.size() >= (size_t)PS_ABBREV_MAX) {
        static int stop = 0;
        ReportWarning("Badly formed ps string", &stop);
        break;
      }
      if (i > 0) {
        WjEndLine(document);
        size_t used = strlen(joined);
        // Room for the slash and the NUL. The slash goes in before the lookup, so a part without a
        // record leaves an empty place, as in "noun/".
        if (used + 2 <= sizeof joined) strcat(joined, "/");
      }
      WjPrintF('a', document, "<qov band='p' ab='%s' dict='%s'/>", part.c_str(), name);
      AppendPS(document, part.c_str(), name, joined, sizeof joined);
    }
    WjSeek(document, top);
    WjPrintF('n', document, "Part of speech %s = %s.", abbreviation, joined);
    WjSeek(document, WjLength(document));
  }
  if (WjUses(document)) {
    WjEndLine(document);
    WjPrintF('a', document, "<qov band='p' list='all' dict='%s'/>List all parts of speech", name);
  }
}

// Builds the same text as the window in a scratch document and joins its lines with blanks. The
// output is an empty string if no document can be made.
void PSHoverText(const char *abbreviation, const char *dict, char *out, size_t size) {
  if (!out || size == 0) return;
  *out = 0;
  Wenjian *scratch = WjNew();
  if (!scratch) return;
  PSWriteAbbreviation(scratch, abbreviation, dict);
  WjRewind(scratch);
  std::string flat;
  char line[DICT_LINE_MAX];
  // With size 100 another line is read while fewer than 90 bytes are gathered. That line can still
  // run past the size, so the copy below is given the limit too.
  while (WjPos(scratch) < WjLength(scratch) && flat.size() + kHoverLeft < size) {
    WjGetLineNoNewline(scratch, line, sizeof line);
    if (!flat.empty()) flat += ' ';
    flat += line;
  }
  WjFree(scratch);
  flat = Trimmed(flat);
  Utf8CopyWhole(out, size, flat.data(), flat.size());
}

// With a hover buffer the link is only described and nothing opens; with a null one it is carried
// out.
KVStatus BandLinkAction(const char *tag, char *hover, size_t size, Vindo *vindo, int menuValue) {
  (void)menuValue;
  if (hover && size) *hover = 0;
  if (!tag) return KV_NOT_OK;
  std::string value = Attr(tag, "value");
  if (value.empty()) value = Attr(tag, "ab");
  std::string list = Attr(tag, "list"), band = Attr(tag, "band"), dict = Attr(tag, "dict");
  // A link needs a band and either a value or a list; one that carries only create='...' is
  // refused here.
  if ((value.empty() && list.empty()) || band.empty()) return KV_NOT_OK;
  if (dict.empty()) dict = "ce";
  if (band == "gr") {
    if (!hover) return UUOpenGradedWordLists();
    std::string grade = value;
    // "{2}" is shown as "Grade 2".
    if (grade.size() >= 2 && grade.front() == '{' && grade.back() == '}') grade = grade.substr(1, grade.size() - 2);
    snprintf(hover, size, "Grade %s%s. For explanation, click, or choose Graded Word Lists from the List menu.",
             grade.c_str(), value.find("BE") != std::string::npos ? "; BE = Basic English" : "");
    return KV_OK;
  }
  int side = IsEc(dict.c_str()) ? BAND_SIDE_EC : BAND_SIDE_CE;
  const char *name = BandNameLookup(band.c_str(), OptLookupFlag(OPT_QUERY) ? BAND_FORM_SHORT : BAND_FORM_LONG, side);
  UUArgs request;
  if (!list.empty()) {
    if (hover) {
      snprintf(hover, size, "Click button for list");
      return KV_OK;
    }
    UUArgsInit(&request, kKindAll);
    UUArgsPush(&request, name);
    UUArgsPush(&request, dict.c_str());
  } else {
    if (hover) {
      PSHoverText(value.c_str(), dict.c_str(), hover, size);
      // An empty hover text counts as failure.
      return *hover ? KV_OK : KV_NOT_OK;
    }
    UUArgsInit(&request, kKindOne);
    UUArgsPush(&request, name);
    UUArgsPush(&request, value.c_str());
    UUArgsPush(&request, dict.c_str());
  }
  return UUOpenArgs(DiscoOf(vindo), UU_ROW_CHOOSE, &request) ? KV_OK : KV_NOT_OK;
}

KVStatus BandLinkOpen(Vindo *vindo, int menuValue, const char *tag) {
  return BandLinkAction(tag, nullptr, 0, vindo, menuValue);
}

KVStatus PSFillAbbreviation(Wenjian *document) {
  Uses *uses = WjUses(document);
  const char *band = UUArg(uses, 1), *abbreviation = UUArg(uses, 2), *dict = UUArg(uses, 3);
  if (!band || !abbreviation) return KV_ERR_PARAM;
  UUFlags(uses, OPT_SET);
  // PSWindowArgs splits this title at its first blank to get both arguments back, so the format
  // must stay in step with it.
  WjTitlePrintF(document, "%s %s", band, abbreviation);
  ShowInvalidateW(document);
  PSWriteAbbreviation(document, abbreviation, dict);
  return KV_OK;
}

// Lists every record of one dictionary by walking the index from the type byte, which begins all
// of that dictionary's keys.
KVStatus ReallyListAllPS(Wenjian *document) {
  Uses *uses = WjUses(document);
  if (!uses) {
    static int stop = 0;
    ReportWarning("u == NULL in ReallyListAllPS", &stop);
    return KV_ERR_PARAM;
  }
  const char *band = UUArg(uses, 1), *dict = UUArg(uses, 2);
  if (!band) return KV_NOT_OK;
  bool ec = IsEc(dict);
  UUFlags(uses, OPT_SET);
  WjSetTitle(document, ec ? "Part of Speech abbreviations (English)" : "Part of Speech abbreviations (Chinese)");
  ShowInvalidateW(document);
  unsigned char type = ec ? PS_KEY_EC : PS_KEY_CE;
  int listed = 0;
  TreeHandle *tree = PSOpenTree(ec, 1);
  FILE *data = tree ? PSOpenData(ec, 1) : nullptr;
  if (data) {
    uint32_t item = 0;
    // The type byte alone need not be a key itself; the loop checks the key the search stopped at.
    int r = TreeFind(tree, &type, 1, &item);
    unsigned char key[TREE_KEY_MAX + 1];
    while (r >= 0 && r != -1) {
      int n = TreeKeyLenOrZero(tree);
      // The index keeps keys of one type together, so the first key of another type ends the list.
      // A key under 2 bytes holds no abbreviation and ends it too.
      if (n < 2 || TreeKey(tree, key, sizeof key) != 1 || key[0] != type || TreeCurr(tree, &item) < 0) break;
      // The buffer has one byte more than the longest key for this NUL, which the link's text
      // needs.
      key[n] = 0;
      WjEndLine(document);
      WjPrintF('a', document, "<qov band='p' ab='%s' dict='%s'/>", reinterpret_cast<char *>(key + 1), DictName(ec));
      if (DictAppendFlatDbRec(document, data, (long)item, nullptr) != KV_OK) {
        static int stop = 0;
        ReportWarning("ReallyListAllPS: DictAppendFlatDbRec error", &stop);
      } else {
        listed++;
      }
      WjSeek(document, WjLength(document));
      r = TreeNext(tree, &item);
    }
  }
  if (data) fclose(data);
  if (tree) TreeClose(tree);
  // A key of the type byte alone marks a list: PSWindowArgs can still tell the dictionary, and
  // AbbrevReallyEnableEditing refuses to edit it. It is set even when the files did not open.
  UUKeyBuffer(uses)[0] = type;
  UUSetKeyLength(uses, 1);
  if (!listed) WjAppendLine(document, "No abbreviations found.");
  return KV_OK;
}

// Returns how many arguments the window was opened with, 2 for a list and 3 for one abbreviation,
// or 0 if it is neither or its title has no blank. Each buffer that is not null must hold
// PS_ATTR_MAX bytes; a list leaves the abbreviation untouched.
int PSWindowArgs(Wenjian *document, char *band, char *abbreviation, char *dict) {
  Uses *uses = WjUses(document);
  uint32_t kind = UUGetKind(document);
  if (!uses || (kind != kKindOne && kind != kKindAll)) return 0;
  bool ec = uses->keyLength > 0 && uses->key[0] == PS_KEY_EC;
  if (dict) snprintf(dict, PS_ATTR_MAX, "%s", DictName(ec));
  if (kind == kKindAll) {
    if (band) snprintf(band, PS_ATTR_MAX, "%s", BandNameLookup("p", BAND_FORM_LONG, ec ? BAND_SIDE_EC : BAND_SIDE_CE));
    return 2;
  }
  // The title is "band abbreviation".
  std::string title = WjTitle(document) ? WjTitle(document) : "";
  size_t blank = title.find(' ');
  if (blank == std::string::npos) return 0;
  if (band) snprintf(band, PS_ATTR_MAX, "%s", title.substr(0, blank).c_str());
  if (abbreviation) snprintf(abbreviation, PS_ATTR_MAX, "%s", title.substr(blank + 1).c_str());
  return 3;
}

// Replaces the shown text with the stored record alone, without links, and turns editing on.
KVStatus AbbrevReallyEnableEditing(Wenjian *document) {
  Uses *uses = WjUses(document);
  if (!uses || uses->keyLength <= 1) {
    DialogMessageIn(WjVindo(document), "Please look up an individual item (cannot edit list).");
    return KV_NOT_OK;
  }
  unsigned char type = uses->key[0];
  if (type != PS_KEY_CE && type != PS_KEY_EC) {
    static int stop = 0;
    ReportWarning("AbbrevReallyEnableEditing", &stop);
    return KV_NOT_OK;
  }
  bool ec = type == PS_KEY_EC;
  // Both files are opened for writing although they are only read here, so editing does not start
  // when they cannot be changed. They are closed again before the return.
  TreeHandle *tree = PSOpenTree(ec, 0);
  FILE *data = tree ? PSOpenData(ec, 0) : nullptr;
  KVStatus status = KV_NOT_OK;
  uint32_t item = 0;
  if (data && TreeFind(tree, uses->key, uses->keyLength, &item) == 2) {
    // The record is read into a document of its own first, so a failed read leaves the shown text
    // as it was.
    Wenjian *record = WjNew();
    if (record && DictAppendFlatDbRec(record, data, (long)item, nullptr) == KV_OK) {
      WjClear(document);
      WjCopyAll(document, record);
      WjEditing(document, OPT_SET);
      ShowInvalidateW(document);
      status = KV_OK;
    }
    WjFree(record);
  }
  if (data) fclose(data);
  if (tree) TreeClose(tree);
  return status;
}

// Ties each kind to the function that fills its window, which has to be done before a link's
// request can be filled.
void PSInstallFillers() {
  UUSetFiller(kKindOne, PSFillAbbreviation);
  UUSetFiller(kKindAll, ReallyListAllPS);
}
