// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/ch_optpage.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/ch_err.h"
#include "core/ch_opt.h"
#include "core/ch_utf8.h"
#include "textmodel/ch_uses.h"
#include "textmodel/ch_w.h"
#include "windows/ch_click.h"
#include "windows/ch_clip.h"
#include "windows/ch_dialog.h"
#include "windows/ch_la.h"
#include "windows/ch_qiang.h"
#include "windows/ch_show.h"
#include "windows/ch_stack.h"
#include "windows/ch_tool.h"
#include "windows/ch_toolbar.h"
#include "windows/ch_uucmd.h"
#include "windows/ch_vindo.h"

// Builds the dictionary, transformed-copy, toolbar and advanced option pages as text documents
// whose check boxes are markup holding a command word and an item number. Opening a page goes
// through NewPage and then the page's Write function. A pressed box comes back through an action
// set by OptionPagesInstallActions, which asks ActsIn before the matching change function alters
// the option and has the page rewritten. The page text is never the source of an option's state:
// each write queries the option again, so the change has to come before the rewrite. The
// transformation table must be installed before its page can list rows.
const char kDictDisplayTitle[] = "Dictionary Display Options";
const char kTransformMenuTitle[] = "“Make Transformed Copy...” Menu Display Options";
const char kToolbarOptionsTitle[] = "Toolbar Display Options";
const char kAdvancedOptionsTitle[] = "Advanced Options";

namespace {

// Content commands of the pages.
enum {
  // Each number serves twice: UUCommandName turns it into the word written in a page's markup, and
  // UUSetAction ties the same number to the code that runs. A command written on a page but given
  // no action here depends on an action set elsewhere.
  CMD_XFORMS = 52,
  CMD_TBAR = 53,
  CMD_COLCOL = 58,
  CMD_TBARDEF = 60,
  CMD_XFALL = 61,
  CMD_XFNONE = 62,
  CMD_XFDEF = 63,
  CMD_DICOPT = 69,
  CMD_TBAROPT = 70,
  CMD_XFOPT = 71,
  CMD_HELPADVOPT = 76,
  CMD_DICCFG = 83,
  CMD_ADVOPT = 84,
};
// Passed to UUSetKind when the page is created and compared again in TransformMenuOptionsRedraw.
// It shares its value with CMD_XFORMS, but one marks a document and the other names a command.
constexpr uint32_t kTransformPageKind = 52;
constexpr uint32_t kToolbarPageKind = 53;
// Counted in bytes by strlen, without the closing NUL: "#000080" is 7 and passes, "lightgreen" is
// exactly 10 and passes, an 11-byte text is refused.
constexpr int kColorizeMax = 10;

// One check box: its label and the function that holds the option. The function is called with
// OPT_QUERY to draw the box, where any nonzero result means checked, and with OPT_TOGGLE when the
// box is pressed.
struct DictItem {
  int (*flag)(int op);
  const char *label;
};
// An entry's position is its item number: the page writes it into the box's command and the toggle
// uses it as the index. The Hanzi entry is at index 3, so its box sends item 3. Adding an entry
// needs no other change, since the count is taken from the array.
const DictItem kDictItems[] = {
    {OptDictHideRareInfo, "Hide (abridge) rare/archaic/advanced information"},
    {OptDictHidePinyin, "Hide Pinyin (alphabetic Mandarin pronunciation)"},
    {OptDictHideIPA, "Hide IPA (international phonetic alphabet, for English)"},
    {OptDictHideHanzi, "Hide Hanzi (Chinese characters)"},
    {OptDictHideSFEquiv, "Hide full/simple form equivalents of simple/full forms"},
    {OptDictHideGloss, "Hide glosses (translations/definitions in the other language)"},
    {OptDictHideSubentries, "Hide English subentries separated in alphabetical listing"},
    {OptDictHideToneChange,
     "Hide tone-change notation (dots and lines below vowels) in dictionary entries"},
    {OptDictReplaceTilde, "Replace ∼ (tilde) with the headword in dictionary example sentences"},
};
constexpr int kDictItemCount = sizeof kDictItems / sizeof kDictItems[0];

// Switches kept only in memory that change what users see; each lasts this
// session (the preferences file never holds them).
const DictItem kAdvancedItems[] = {
    {OptToolbarFlag, "Tag commands: Control-Shift-B, -U, quotes and Colorize wrap the selection"},
    {OptRowFlag, "Group annotations by row, and scroll a selection into view while moving"},
    {OptKeyEditFlag, "Mark keys (m, x, z) in windows that are not being edited"},
    {OptSpaceKeyFlag, "Space bar pages down in windows that are not being edited"},
    {OptCombineFlagA, "Copy keeps in-text commands (qov tags)"},
    {OptCombineFlagB, "Copy keeps other markup tags"},
    {OptConvertFlagB, "Convert turns numerals into Chinese numbers"},
    {OptConvertCountFlag, "Convert also tries respellings of the pinyin"},
    {OptConvertTableAlt, "Convert uses the custom conversion table"},
    {OptClipboardRTF, "Paste reads styled (RTF) text from other programs"},
    {OptReplaceNonchars, "Paste replaces noncharacters with U+FFFD"},
    {OptShowClipboardWindow, "Show the Clipboard window when the clipboard changes"},
    {OptPasteNoAsk, "Paste into a new window without asking"},
    {OptRevealCodesWhenEditing, "Reveal codes while a window is being edited"},
    {OptShowCodePoints, "Show code points in character entry titles"},
    {OptLookupFlag, "Look-up flag"},
    {OptAutoRecovery, "Save an auto-recovery copy of edited texts"},
};
// Bounds the page's loop as well as the range checks of the toggle and of the two item accessors,
// so a new entry reaches all of them at once.
constexpr int kAdvancedItemCount = sizeof kAdvancedItems / sizeof kAdvancedItems[0];

void Line(Wenjian *w, const char *text) { WjAppendLine(w, text); }

// Starts with null function pointers. The wrappers below test the pointer they need on each call,
// so the page can be opened before a table is installed and then shows its heading and commands
// without rows.
TransformTableOps transformTable = {};

// The transformation table as installed (none: no rows).
int TransformRowCount() { return transformTable.count ? transformTable.count() : 0; }
const char *TransformRowLabel(int n) { return transformTable.label ? transformTable.label(n) : nullptr; }
// Without a table the answer is 0, which reads as "not hidden". Callers that set a row ignore the
// result; callers that ask pass OPT_QUERY.
int TransformRowHidden(int n, int op) {
  return transformTable.hidden ? transformTable.hidden(n, op) : 0;
}

// Whether a check box of the page may act in `w`; reports the refusal.  The
// boxes rewrite the page and change options, so they act only in an option
// page this program opened of their kind (UUMarkPage): a document that holds
// the same markup (typed, pasted or read from a file) shares the title at
// most, never the page's powers.
bool ActsIn(Wenjian *w, UUPageKind page) {
  if (w && UUIsPage(w, page)) return true;
  static int stop = 0;
  ReportWarningText("Option boxes work only on the options page Kivaro opened;",
                    "a document cannot change the options.", &stop);
  return false;
}

// Brings the page forward when it is open; else a new window titled for it.
Wenjian *NewPage(const char *title, uint32_t kind, UUPageKind page) {
  // The open page is looked up by its page kind, not by its title, so another document with the
  // same title is not mistaken for it. If the page found has no window, control falls through and
  // a new one is made.
  if (Wenjian *open = UUPageOfKind(page)) {
    if (Vindo *v = WjVindo(open)) {
      VVSetCurrent(v);
      VVMakeVisible(v);
      // Null means "nothing to fill in" to the callers, whether an open page was brought forward
      // or no window could be made. Returning the open page instead would make them append a
      // second copy of the text to it.
      return nullptr;
    }
  }
  Wenjian *w = VVNewUntitledWindow();
  if (!w) return nullptr;
  WjSetTitle(w, title);
  if (kind) UUSetKind(w, kind);
  // Without this mark ActsIn would refuse the page's own check boxes, and UUPageOfKind could not
  // find the page the next time it is asked for.
  UUMarkPage(w, page);
  return w;
}

// Rewrites the page keeping the line on top and the selection.
template <typename Write>
void Rewrite(Wenjian *w, Write write) {
  if (!w) return;
  // The top line and the selection must be read before WjClear, because clearing removes the text
  // they refer to.
  uint64_t top = LATopLineCompute(w);
  uint32_t start = 0, end = 0;
  WjGetSel(w, &start, &end);
  WjClear(w);
  write(w);
  uint32_t length = WjSeekEndAll(w);
  // The new text can be shorter than the old, so both ends are limited to its length. With 500 as
  // the new length, a selection from 480 to 620 becomes 480 to 500, and one from 620 to 640
  // becomes an empty selection at 500.
  WjSetSel(w, start < length ? start : length, end < length ? end : length);
  LAScrollToLine(w, top);
  ShowInvalidateW(w);
}

// A command without an argument yields "-1", which the toggles' range checks reject, so it cannot
// act on item 0 by accident.
const char *ItemText(UUArgs *request) { return request->argCount ? request->args[0] : "-1"; }

// Fits ColorizePromptDone to the callback type UUPrompt takes; the user pointer is not needed.
void ColorizeDone(KVStatus status, const char *text, void *) { ColorizePromptDone(status, text); }

void WebLinksDone(KVStatus status, const char *text, void *) {
  if (status != KV_OK || !text) return;
  // The setter decides whether the address is acceptable. On refusal the function returns before
  // the page is rewritten, after showing the rejected text to the user.
  if (WebLookUpSetCharacterHost(text) != KV_OK) {
    DialogMessage2("The address must begin with http:// or https://.", text);
    return;
  }
  // The advanced page prints the current address in its button line, so an open page is rewritten
  // to show the new one. When the page is closed there is nothing to update: the next opening
  // reads the address afresh.
  if (Wenjian *page = UUPageOfKind(UU_PAGE_ADVANCED_OPTIONS)) Rewrite(page, AdvancedOptionsWrite);
}

}  // namespace

// ---- check boxes --------------------------------------------------------------------------------

const char *CheckBoxGlyph(int checked) {
  // Both glyphs are encoded on the first call and kept, so the returned pointer stays valid for
  // the whole run and must not be freed or written to. U+EE81 takes the three bytes EE BA 81 plus
  // a NUL, well within 8.
  static char on[8], off[8];
  if (!on[0]) {
    Utf8EncodeZ(0xEE81, on);
    Utf8EncodeZ(0xEE80, off);
  }
  return checked ? on : off;
}

// The command attribute joins the word and the number: word "dicopt" with item 3 gives "dicopt 3",
// and the 3 is what the toggle later receives as text. The label is inserted as markup, so
// characters with a meaning there must be prepared by the caller. A line longer than 399 bytes is
// cut by snprintf.
void OptCheckBoxLine(Wenjian *document, const char *command, int item, int checked,
                     const char *label) {
  char line[400];
  snprintf(line, sizeof line, "%s<qov value='%s' cmd='%s %d'/> %s", "\u3000", CheckBoxGlyph(checked),
           command, item, label ? label : "");
  Line(document, line);
}

// ---- dictionary display ------------------------------------------------------------------------

void DictDisplayOptionsWrite(Wenjian *document, int) {
  Line(document,
       "These optional features of dictionary entries are hidden if their boxes are checked. "
       "Hiding only applies to certain regular parts of entries.");
  // On this page a checked box means the part is hidden, the reverse of the transformation and
  // toolbar pages, where checked means shown.
  for (int i = 0; i < kDictItemCount; i++)
    OptCheckBoxLine(document, UUCommandName(CMD_DICOPT), i, kDictItems[i].flag(OPT_QUERY) != 0,
                    kDictItems[i].label);
}

// NewPage hands back a document only when it is new and empty, so the text is written exactly
// once. The selection is then set to the start, since writing appends at the end.
void DictDisplayOptionsPage() {
  if (Wenjian *w = NewPage(kDictDisplayTitle, 0, UU_PAGE_DICT_OPTIONS)) {
    DictDisplayOptionsWrite(w, 0);
    WjSetSel(w, 0, 0);
    ShowInvalidateW(w);
  }
}

void DictDisplayOptionsRedraw(Wenjian *document, int flags) {
  Rewrite(document, [flags](Wenjian *w) { DictDisplayOptionsWrite(w, flags); });
}

// The option is flipped first, because the rewrite queries it to choose the glyph. The dictionary
// windows are refreshed last so that their entries follow the new setting.
void DictDisplayOptionsToggle(Wenjian *document, const char *itemText) {
  int item = itemText ? atoi(itemText) : -1;
  if (item < 0 || item >= kDictItemCount) return;
  kDictItems[item].flag(OPT_TOGGLE);
  DictDisplayOptionsRedraw(document, 0);
  UURefreshDictionaryWindows();
}

// Visits each window of each Qiang and redraws the documents marked as dictionary option pages; a
// window without a document is skipped.
void DictDisplayOptionsRefreshAll() {
  for (Qiang *q = QiangFirst(); q; q = QiangNext(q))
    for (Vindo *v = QiangVFirst(q); v; v = VVNext(v)) {
      Wenjian *w = VVWenjian(v);
      if (w && UUIsPage(w, UU_PAGE_DICT_OPTIONS)) DictDisplayOptionsRedraw(w, 0);
    }
}

// ---- Make Transformed Copy ------------------------------------------------------------------------

void OptPageSetTransformTable(const TransformTableOps &ops) { transformTable = ops; }

void TransformMenuOptionsWrite(Wenjian *document) {
  Line(document,
       "Transformations checked below appear when “Make Transformed Copy...” is chosen from the "
       "“Edit” menu.");
  char line[200];
  snprintf(line, sizeof line,
           "<qov cmd='%s' />check all <qov cmd='%s' />check none <qov cmd='%s' />restore defaults",
           UUCommandName(CMD_XFALL), UUCommandName(CMD_XFNONE), UUCommandName(CMD_XFDEF));
  Line(document, line);
  WjAppendRule(document);
  // A rule takes up an index like any other row. For the labels "A", "-", "B" the boxes carry 0
  // and 2, which are the numbers the table expects back, so rules must not be left out of the
  // count.
  for (int i = 0; i < TransformRowCount(); i++) {
    const char *label = TransformRowLabel(i);
    if (label && strcmp(label, "-") == 0) {
      WjAppendRule(document);
      continue;
    }
    // A "{" in a label would start an annotation group: it goes in as a value.
    std::string shown;
    // Going byte by byte is sound for UTF-8 labels, because the byte for "{" never occurs inside a
    // multi-byte character. A null label is treated as empty, and its box is still written.
    for (const char *p = label ? label : ""; *p; p++)
      shown += *p == '{' ? std::string("<qov value=\"{\">") : std::string(1, *p);
    OptCheckBoxLine(document, UUCommandName(CMD_XFOPT), i, !TransformRowHidden(i, OPT_QUERY),
                    shown.c_str());
  }
}

void TransformMenuOptionsPage() {
  if (Wenjian *w = NewPage(kTransformMenuTitle, kTransformPageKind, UU_PAGE_TRANSFORMS)) {
    TransformMenuOptionsWrite(w);
    WjSetSel(w, 0, 0);
    ShowInvalidateW(w);
  }
}

void TransformMenuOptionsRedraw(Wenjian *document) {
  // Unlike the toolbar redraw, this one checks the document's kind first, so a call with some
  // other document leaves that document's text alone.
  if (!document || UUGetKind(document) != kTransformPageKind) return;
  Rewrite(document, TransformMenuOptionsWrite);
}

// The table has no toggle operation, so the row is asked for its state and then set to the
// opposite: hidden gives 0 (show), shown gives 1 (hide).
void TransformMenuOptionsToggle(Wenjian *document, const char *itemText) {
  int item = itemText ? atoi(itemText) : -1;
  if (item >= 0 && item < TransformRowCount())
    TransformRowHidden(item, TransformRowHidden(item, OPT_QUERY) ? 0 : 1);
  TransformMenuOptionsRedraw(document);
}

void TransformMenuOptionsAll(Wenjian *document) {
  // Rows that are rules are set too; the page never queries their state, so it does not affect
  // what is drawn.
  for (int i = 0; i < TransformRowCount(); i++) TransformRowHidden(i, 0);
  TransformMenuOptionsRedraw(document);
}

void TransformMenuOptionsNone(Wenjian *document) {
  for (int i = 0; i < TransformRowCount(); i++) TransformRowHidden(i, 1);
  TransformMenuOptionsRedraw(document);
}

void TransformMenuOptionsRestore(Wenjian *document) {
  // Only the option is reset here. The redraw then asks the table for each row's state, which is
  // how the boxes come to show the result.
  OptRestoreDefault("transformCustom");
  TransformMenuOptionsRedraw(document);
}

// ---- toolbar -----------------------------------------------------------------------------------------

void ToolbarOptionsWrite(Wenjian *document) {
  Line(document, "Items checked below appear in the toolbar.");
  char line[120];
  snprintf(line, sizeof line, "<qov cmd='%s' />restore defaults", UUCommandName(CMD_TBARDEF));
  Line(document, line);
  Line(document,
       "(The entire toolbar can be hidden or shown by choosing Toolbar from the Options menu.)");
  WjAppendRule(document);
  // Slots give the order of display, but the box carries the tool's key. A press therefore still
  // reaches the right tool when key and slot differ, for example key 7 displayed in slot 2.
  for (int slot = 0; slot < ToolCount(); slot++) {
    int key = ToolKeyAt(slot);
    OptCheckBoxLine(document, UUCommandName(CMD_TBAROPT), key, !ToolHiddenFlag(key, OPT_QUERY),
                    ToolHelpText(key));
  }
}

void ToolbarOptionsPage() {
  if (Wenjian *w = NewPage(kToolbarOptionsTitle, kToolbarPageKind, UU_PAGE_TOOLBAR_OPTIONS)) {
    ToolbarOptionsWrite(w);
    WjSetSel(w, 0, 0);
    ShowInvalidateW(w);
  }
}

void ToolbarOptionsRedraw(Wenjian *document) { Rewrite(document, ToolbarOptionsWrite); }

// Keys are accepted from 0 up to one less than ToolCount. After the flag changes, the strips are
// adjusted before anything is redrawn, so that ShowRedrawAll works from the updated strips;
// ToolbarOptionsRestore keeps the same order.
void ToolbarOptionsToggle(Wenjian *document, const char *itemText) {
  int key = itemText ? atoi(itemText) : -1;
  if (key < 0 || key >= ToolCount()) return;
  ToolHiddenFlag(key, OPT_TOGGLE);
  ToolbarKeepToolsInStrips();
  ToolbarOptionsRedraw(document);
  ShowRedrawAll();
}

void ToolbarOptionsRestore(Wenjian *document) {
  // The defaults are the tools' own: the standard options are written
  // before the tools bind their key.
  ToolRestoreHiddenDefaults();
  ToolbarKeepToolsInStrips();
  ToolbarOptionsRedraw(document);
  ShowRedrawAll();
}

// ---- advanced ----------------------------------------------------------------------------------------

int AdvancedOptionCount() { return kAdvancedItemCount; }

// Null for an item out of range, so a caller can tell the end of the list from a real label.
const char *AdvancedOptionLabel(int item) {
  return item >= 0 && item < kAdvancedItemCount ? kAdvancedItems[item].label : nullptr;
}

// Performs whatever operation is passed, so a call can change the switch as well as read it. The 0
// for an item out of range looks the same as a switch that is off; compare with
// AdvancedOptionCount first where that matters.
int AdvancedOptionFlag(int item, int op) {
  return item >= 0 && item < kAdvancedItemCount ? kAdvancedItems[item].flag(op) : 0;
}

// The buttons come first and carry commands without an item number; the session switches follow
// the rule, each with its table index. The colour and the address are read while writing, so they
// are as current as the last rewrite.
void AdvancedOptionsWrite(Wenjian *document) {
  char line[300];
  snprintf(line, sizeof line, "<qov cmd='%s' />Toolbar Display Options...",
           UUCommandName(CMD_TBAR));
  Line(document, line);
  snprintf(line, sizeof line, "<qov cmd='%s' />“Make Transformed Copy...” Menu Display Options...",
           UUCommandName(CMD_XFORMS));
  Line(document, line);
  snprintf(line, sizeof line, "<qov cmd='%s' />Dictionary Display Options...",
           UUCommandName(CMD_DICCFG));
  Line(document, line);
  snprintf(line, sizeof line, "<qov cmd='%s' />Colorize colour... (now %s)",
           UUCommandName(CMD_COLCOL), ColorizeColor());
  Line(document, line);
  // Null means that no service is set, and is shown as "none"; passing it straight to a %s
  // conversion would be undefined.
  const char *host = WebLookUpCharacterHost();
  snprintf(line, sizeof line, "<qov cmd='%s' />\xE2\x80\x9CKivaro Web Links\xE2\x80\x9D service address... (now %s)",
           UUCommandName(UU_CMD_WEBLINKS), host ? host : "none");
  Line(document, line);
  snprintf(line, sizeof line, "<qov cmd='%s' />About these options (advanced_options.html)",
           UUCommandName(CMD_HELPADVOPT));
  Line(document, line);
  WjAppendRule(document);
  Line(document,
       "These switches last for this session only: they are not kept in the preferences file.");
  for (int i = 0; i < kAdvancedItemCount; i++)
    OptCheckBoxLine(document, UUCommandName(CMD_ADVOPT), i, kAdvancedItems[i].flag(OPT_QUERY) != 0,
                    kAdvancedItems[i].label);
}

void AdvancedOptionsPage() {
  Wenjian *w = NewPage(kAdvancedOptionsTitle, 0, UU_PAGE_ADVANCED_OPTIONS);
  if (!w) return;
  AdvancedOptionsWrite(w);
  WjSetSel(w, 0, 0);
  if (Vindo *v = WjVindo(w)) {
    VVMakeVisible(v);
    ShowRedrawDisco(VVDisco(v));
  }
}

// An unknown item returns before anything is touched, so neither the page nor the other windows
// are redrawn for it.
void AdvancedOptionsToggle(Wenjian *document, const char *itemText) {
  int item = itemText ? atoi(itemText) : -1;
  if (item < 0 || item >= kAdvancedItemCount) return;
  kAdvancedItems[item].flag(OPT_TOGGLE);
  Rewrite(document, AdvancedOptionsWrite);
  // Some change what every window shows (annotation rows, codes revealed
  // while editing).
  ShowRedrawAll();
}

// ---- the Colorize colour ----------------------------------------------------------------------

void ColorizePrompt() {
  // The answer arrives through ColorizeDone, so the colour is unchanged when only this call has
  // been made.
  UUPrompt("Colorization color string (e.g. blue, #000080, white):", nullptr, ColorizeColor(),
           ColorizeDone, nullptr);
}

// A status other than KV_OK, or an empty text, leaves the colour as it was without any message.
// Only the length is checked here, not whether the text names a colour.
void ColorizePromptDone(KVStatus status, const char *text) {
  if (status != KV_OK || !text || !*text) return;
  if (strlen(text) > (size_t)kColorizeMax) {
    DialogPrintf(nullptr, "Maximum length for color string is %d.", kColorizeMax);
    return;
  }
  ColorizeSetColor(text);
  DictDisplayOptionsRefreshAll();
  DialogMessage2("The new color will apply", "to future Colorize commands.");
}

// ---- content commands -----------------------------------------------------------------------------

void OptionPagesInstallActions() {
  UUPagesForgetFreed();
  // Ties the option name "webLinksURL" to the live address instead of a separate copy. The reader
  // reports KV_NOT_OK when no address is set and leaves the buffer untouched; the writer uses the
  // same setter as the prompt, so both apply the same check.
  OptBindValue(
      "webLinksURL",
      [](char *buffer, size_t size) {
        const char *host = WebLookUpCharacterHost();
        if (!host) return KV_NOT_OK;
        snprintf(buffer, size, "%s", host);
        return KV_OK;
      },
      [](const char *value) { WebLookUpSetCharacterHost(value); });
  // This action and the others that merely open a page or a prompt ignore the document they are
  // called from, so they skip ActsIn and work from any text that holds the command.
  UUSetAction(CMD_XFORMS, [](Wenjian *, UUArgs *) {
    TransformMenuOptionsPage();
    return KV_OK;
  });
  UUSetAction(CMD_TBAR, [](Wenjian *, UUArgs *) {
    ToolbarOptionsPage();
    return KV_OK;
  });
  UUSetAction(CMD_DICCFG, [](Wenjian *, UUArgs *) {
    DictDisplayOptionsPage();
    return KV_OK;
  });
  UUSetAction(CMD_COLCOL, [](Wenjian *, UUArgs *) {
    ColorizePrompt();
    return KV_OK;
  });
  // From here on, an action that changes options or rewrites its document asks ActsIn for its own
  // page kind first. The kind must match the page whose Write function emits the command, or the
  // box would be refused on its own page.
  UUSetAction(CMD_TBARDEF, [](Wenjian *w, UUArgs *) {
    if (!ActsIn(w, UU_PAGE_TOOLBAR_OPTIONS)) return KV_NOT_OK;
    ToolbarOptionsRestore(w);
    return KV_OK;
  });
  UUSetAction(CMD_XFALL, [](Wenjian *w, UUArgs *) {
    if (!ActsIn(w, UU_PAGE_TRANSFORMS)) return KV_NOT_OK;
    TransformMenuOptionsAll(w);
    return KV_OK;
  });
  UUSetAction(CMD_XFNONE, [](Wenjian *w, UUArgs *) {
    if (!ActsIn(w, UU_PAGE_TRANSFORMS)) return KV_NOT_OK;
    TransformMenuOptionsNone(w);
    return KV_OK;
  });
  UUSetAction(CMD_XFDEF, [](Wenjian *w, UUArgs *) {
    if (!ActsIn(w, UU_PAGE_TRANSFORMS)) return KV_NOT_OK;
    TransformMenuOptionsRestore(w);
    return KV_OK;
  });
  UUSetAction(CMD_DICOPT, [](Wenjian *w, UUArgs *r) {
    if (!ActsIn(w, UU_PAGE_DICT_OPTIONS)) return KV_NOT_OK;
    DictDisplayOptionsToggle(w, ItemText(r));
    return KV_OK;
  });
  UUSetAction(CMD_TBAROPT, [](Wenjian *w, UUArgs *r) {
    if (!ActsIn(w, UU_PAGE_TOOLBAR_OPTIONS)) return KV_NOT_OK;
    ToolbarOptionsToggle(w, ItemText(r));
    return KV_OK;
  });
  UUSetAction(CMD_XFOPT, [](Wenjian *w, UUArgs *r) {
    if (!ActsIn(w, UU_PAGE_TRANSFORMS)) return KV_NOT_OK;
    TransformMenuOptionsToggle(w, ItemText(r));
    return KV_OK;
  });
  // The current address, or an empty text when there is none, is handed to the prompt;
  // WebLinksDone receives the reply and does the storing.
  UUSetAction(UU_CMD_WEBLINKS, [](Wenjian *, UUArgs *) {
    const char *host = WebLookUpCharacterHost();
    UUPrompt("Address of the character-information service of \xE2\x80\x9CKivaro Web Links\xE2\x80\x9D:",
             "(http:// or https://, without the path; empty for none)", host ? host : "", WebLinksDone, nullptr);
    return KV_OK;
  });
  UUSetAction(CMD_ADVOPT, [](Wenjian *w, UUArgs *r) {
    if (!ActsIn(w, UU_PAGE_ADVANCED_OPTIONS)) return KV_NOT_OK;
    AdvancedOptionsToggle(w, ItemText(r));
    return KV_OK;
  });
}
