// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/ch_toolbar.h"

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/ch_color.h"
#include "core/ch_opt.h"
#include "core/ch_path.h"
#include "core/ch_str.h"
#include "core/ch_utf8.h"
#include "windows/ch_button.h"
#include "windows/ch_disco.h"
#include "windows/ch_draw.h"
#include "windows/ch_instant.h"
#include "windows/ch_picture.h"
#include "windows/ch_qiang.h"
#include "windows/ch_show.h"
#include "windows/ch_show_line.h"
#include "windows/ch_tool.h"

namespace {

// Lays out, hit-tests and draws the strip of tools, and keeps its decoration. The work is done
// from a window's strip rectangle and stored offset, in coordinates along and across the strip, so
// top and side strips share one code path. ToolRect and ToolbarHitTest derive cell places from the
// same offset, shown tools and handle rule, and must change together, or a click would reach
// another tool than the one drawn. ToolbarLayout places the tools first; drawing, help and clicks
// then read the stored offset. The list of decoration pictures is read from disk on first demand.
const char kDefaultDecoration[] = "color01.jpg";
const char kSolid[] = "solid";

std::string decoration = kDefaultDecoration;
// The decoration list: made once; a failure (no names) is remembered.
bool listMade = false;
// Tells which folder the listed names belong to, and so whether DecorationName puts "Toolbar/"
// before them.
bool listFromToolbarFolder = true;
std::vector<std::string> decorations;

char helpText[200];

// A copy of the strip's rectangle with its main direction picked out. It does not follow later
// changes, so code that alters the rectangle or the side must call StripOf again.
struct Strip {
  KVRect rect;
  bool horizontal;
  double start, length;      // along
  double acrossStart;        // across
};

bool StripOf(Qiang *q, Strip *s) {
  if (!q) return false;
  KVRect *r = QiangToolbarRect(q);
  if (!r) return false;
  s->rect = *r;
  s->horizontal = QiangToolbarSide(q) == QIANG_TOOLBAR_TOP;
  s->start = s->horizontal ? r->x : r->y;
  s->length = s->horizontal ? r->width : r->height;
  s->acrossStart = s->horizontal ? r->y : r->x;
  return true;
}

double ShownLength() { return ToolbarShownCount() * TOOL_CELL_ALONG; }

// The handles appear only when all shown cells and both handles fit. Drawing, hit tests and the
// offset limits ask this same question, so they agree on whether the cells start one handle
// further in.
bool Handles(const Strip &s) { return s.length >= ShownLength() + 2 * TOOLBAR_HANDLE; }

// The offset brought within its limits for the strip as it now is.  The
// layout does this wherever the strip or the shown tools change: a drawing
// that moved the tools itself would leave the pane and the pointer's
// questions answered before it naming the tool that lay there before.  A
// zero offset is one no layout has placed yet (a window laid out at a
// passing size before its own); the next layout places it.
void KeepToolsInStrip(Qiang *q) {
  Strip s;
  if (!StripOf(q, &s) || ToolbarOffset(q) == 0) return;
  double least, most;
  ToolbarOffsetLimits(q, &least, &most);
  double offset = std::clamp(ToolbarOffset(q), least, most);
  if (offset != ToolbarOffset(q)) ToolbarSetOffset(q, offset);
}

// A rectangle from along/across coordinates.
KVRect Oriented(bool horizontal, double along, double across, double alongSize, double acrossSize) {
  // For a side strip, along 40 and across 5 with sizes 24 and 30 give x 5, y 40, width 30 and
  // height 24.
  KVRect r;
  if (horizontal)
    KVRectSet(&r, along, across, alongSize, acrossSize);
  else
    KVRectSet(&r, across, along, acrossSize, alongSize);
  return r;
}

bool Inside(const KVRect &r, double x, double y) {
  return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
}

// The decoration's name relative to the pictures folder.
std::string DecorationName() {
  // Names listed from the pictures folder itself carry no sub-folder.
  if (!listMade || listFromToolbarFolder) return "Toolbar/" + decoration;
  return decoration;
}

void DrawGlyph(Disco *disco, uint32_t glyph, double x, double y, int rowHeight,
               const KVColorPair *colors) {
  char text[8];
  Utf8EncodeZ(glyph, text);
  KVColorPair *saved = disco->colors;
  KVColorPair pair = *colors;
  int rowhi = disco->rowhi;
  DiscoSetColors(disco, &pair);
  DiscoSetRowHeight(disco, rowHeight);
  DiscoMoveTo(disco, x, y);
  DisplayParsedString(disco, nullptr, text, MARKUP_DRAW | MARKUP_NO_CLEAR | MARKUP_NO_LIMIT,
                      nullptr, nullptr, nullptr, nullptr);
  DiscoSetRowHeight(disco, rowhi);
  DiscoSetColors(disco, saved);
}

void DrawInstantCell(Disco *disco, const KVRect &cell, const KVColorPair &pair, bool checked) {
  double x = cell.x + 6, y = cell.y + 5;
  if (checked) {
    // A check mark before the letters.
    DiscoDrawLine(disco, &pair.fg, cell.x + 3, cell.y + 14, cell.x + 5, cell.y + 17);
    DiscoDrawLine(disco, &pair.fg, cell.x + 4, cell.y + 14, cell.x + 6, cell.y + 17);
    DiscoDrawLine(disco, &pair.fg, cell.x + 5, cell.y + 17, cell.x + 9, cell.y + 9);
    DiscoDrawLine(disco, &pair.fg, cell.x + 6, cell.y + 17, cell.x + 10, cell.y + 9);
    // Moves both letters right to clear the check mark: for a cell at x 100 they start at 110 and
    // 119 rather than 106 and 115.
    x += 4;
  }
  DrawGlyph(disco, 'I', x, y, 19, &pair);
  DrawGlyph(disco, 'L', x + 9, y, 19, &pair);
}

void DrawCell(Disco *disco, Qiang *q, int key, const KVRect &cell) {
  bool lit = key == ToolCurrent() || (key == ToolPressed() && ToolPressedState());
  KVColorPair pair = lit ? *ColorGetHighlight() : *ColorGetNormal();
  DiscoFillXYWH(disco, &pair.bg, cell.x + 1, cell.y + 1, cell.width - 2, cell.height - 2);
  uint32_t frame = pair.fg;
  const char *colorName = ToolColorName(key);
  if (colorName && StrCaseCompare(colorName, ColorizeColor()) == 0) {
    // The present Colorize colour stands out.
    frame = ColorGetHighlight()->fg;
    // A highlight colour equal to the normal background would make the frame vanish into the cell,
    // so the title colour takes over.
    if (frame == ColorGetNormal()->bg) frame = ColorGetTitle()->fg;
  }
  DiscoFrameXYWH(disco, &frame, cell.x + 1, cell.y + 1, cell.width - 2, cell.height - 2);
  if (key <= TOOL_MOUTH) {
    int dark = ColorIsDarkBackground();
    CursorDrawImage(disco, key, dark, cell.x + (cell.width - 16) / 2,
                    cell.y + (cell.height - 16) / 2, 16);
    return;
  }
  if (key == TOOL_INSTANT) {
    DrawInstantCell(disco, cell, pair, QiangInstantLookupFlag(q, OPT_QUERY));
    return;
  }
  uint32_t glyph = ToolGlyph(key, q);
  if (!glyph) return;
  KVColorPair colors = pair;
  if (colorName) {
    colors = *ColorGetNormal();
    ColorParseName(colorName, &colors.fg);
  }
  DrawGlyph(disco, glyph, cell.x + 5, cell.y + 4, 22, &colors);
}

void DrawVoiceBox(Disco *disco, Qiang *q) {
  Strip s;
  // Without a strip ToolbarHandleRect answers 0, 0, and the box would be drawn near the window's
  // corner.
  if (!StripOf(q, &s)) return;
  double x, y;
  ToolbarHandleRect(disco, &x, &y);
  // 24 x 24 about the 16 x 16 hit box.
  KVColorPair pair = {ColorGetHighlight()->bg, ColorGetHighlight()->fg};
  DiscoFillXYWH(disco, &pair.bg, x - 4, y - 4, 24, 24);
  DrawGlyph(disco, VoiceLetter() == 'W' ? 0x5973 : 0x7537, x - 2, y - 2, 19, &pair);
}

void MakeList() {
  if (listMade) return;
  // Set before the work, so a missing folder or an empty one is not searched again on every call.
  listMade = true;
  char folder[512];
  if (GetKivaroPath(folder, sizeof folder, PATH_PICTURES) != KV_OK) return;
  std::string base = folder;
  if (!base.empty() && base.back() != '/') base += '/';
  decorations = ToolbarScanPictures((base + "Toolbar").c_str());
  listFromToolbarFolder = true;
  // Pictures lying directly in the pictures folder serve only when its Toolbar folder has none.
  if (decorations.empty()) {
    decorations = ToolbarScanPictures(base.c_str());
    listFromToolbarFolder = false;
  }
}

}  // namespace

// ---- geometry --------------------------------------------------------------------------------

int ToolbarShownCount() {
  int k = 0;
  for (int slot = 0; slot < ToolCount(); slot++)
    if (!ToolHiddenFlag(ToolKeyAt(slot), OPT_QUERY)) k++;
  return k;
}

int ToolbarHasHandles(Qiang *qiang) {
  Strip s;
  return StripOf(qiang, &s) && Handles(s);
}

double ToolbarNeededLength(Qiang *qiang) {
  return ShownLength() + (ToolbarHasHandles(qiang) ? 2 * TOOLBAR_HANDLE : 0);
}

int ToolbarHorizontal(Qiang *qiang) { return QiangToolbarSide(qiang) == QIANG_TOOLBAR_TOP; }

// Top strips use the x offset and side strips the y offset, so a window's two directions keep
// separate places, while left and right share one.
double ToolbarOffset(Qiang *qiang) {
  return ToolbarHorizontal(qiang) ? QiangToolbarXOffset(qiang) : QiangToolbarYOffset(qiang);
}

void ToolbarSetOffset(Qiang *qiang, double offset) {
  if (ToolbarHorizontal(qiang))
    QiangSetToolbarXOffset(qiang, offset);
  else
    QiangSetToolbarYOffset(qiang, offset);
}

void ToolbarAlongRange(Qiang *qiang, double *start, double *end) {
  Strip s;
  if (!StripOf(qiang, &s)) {
    *start = *end = 0;
    return;
  }
  *start = s.start;
  *end = s.start + s.length;
}

// Leaves two points free at each end. For a strip from 0 to 600 and a needed length of 450 the
// offset runs from 2 to 148. When the tools do not fit, most is raised to least, because
// std::clamp requires a low bound no greater than the high one.
void ToolbarOffsetLimits(Qiang *qiang, double *least, double *most) {
  double start, end;
  ToolbarAlongRange(qiang, &start, &end);
  *least = start + 2;
  *most = std::max(*least, end - ToolbarNeededLength(qiang) - 2);
}

void ToolbarLayout(Disco *disco) {
  Qiang *q = DiscoQiang(disco);
  Strip s;
  if (!StripOf(q, &s)) return;
  bool handles = Handles(s);
  // Placed within the offset's limits (two points in from the strip's start
  // at least), as a drawing would bring it there: left at the start it stays
  // a zero no layout has placed, and the first drawing moves the tools under
  // whatever asked for them before.
  if (ToolbarOffset(q) == 0) ToolbarSetOffset(q, s.start + (handles ? 2 * TOOLBAR_HANDLE : 2));
  double needed = ShownLength() + (handles ? 2 * TOOLBAR_HANDLE : 0);
  if (s.length < needed) {
    // Lengthens the window's own rectangle, not the copy in s. The new length holds the cells
    // exactly and still has no room for handles, so the decision made above stays right.
    KVRect *r = QiangToolbarRect(q);
    if (s.horizontal)
      r->width = needed;
    else
      r->height = needed;
  }
  KeepToolsInStrip(q);
}

// Finds a cell by adding up the shown cells before it: with the defaults the move tool has 12
// before it, as tools 12 to 18 are hidden. Answers 0 and leaves rect alone for a hidden tool, an
// unknown key (ToolHiddenFlag reports it hidden) or a window without a strip.
int ToolRect(Qiang *qiang, int key, KVRect *rect) {
  Strip s;
  if (!StripOf(qiang, &s) || ToolHiddenFlag(key, OPT_QUERY)) return 0;
  double along = ToolbarOffset(qiang) + (Handles(s) ? TOOLBAR_HANDLE : 0);
  for (int slot = 0; slot < ToolCount(); slot++) {
    int k = ToolKeyAt(slot);
    if (k == key) break;
    if (!ToolHiddenFlag(k, OPT_QUERY)) along += TOOL_CELL_ALONG;
  }
  double across = s.acrossStart + (SHOW_TOOLBAR_THICKNESS - TOOL_CELL_ACROSS) / 2;
  *rect = Oriented(s.horizontal, along, across, TOOL_CELL_ALONG, TOOL_CELL_ACROSS);
  return 1;
}

// Places the voice box, whose corner it answers. With more than 20 left after the tools it goes 2
// past their end; otherwise it goes 18 before them, its own 16 and a gap of 2. Tools ending at 400
// in a strip ending at 430 put it at 402.
void ToolbarHandleRect(Disco *disco, double *x, double *y) {
  Qiang *q = DiscoQiang(disco);
  Strip s;
  *x = *y = 0;
  if (!StripOf(q, &s)) return;
  double end = ToolbarOffset(q) + ToolbarNeededLength(q);
  double along = s.start + s.length - end > 20 ? end + 2 : ToolbarOffset(q) - 18;
  double across = s.acrossStart + (SHOW_TOOLBAR_THICKNESS - TOOLBAR_VOICE_BOX) / 2;
  *x = s.horizontal ? along : across;
  *y = s.horizontal ? across : along;
}

int ToolbarHitTest(Disco *disco, double x, double y) {
  Qiang *q = DiscoQiang(disco);
  Strip s;
  if (!StripOf(q, &s)) return TOOLBAR_HIT_NONE;
  // Asked first, because the box lies beside the tools, where the tests below would answer the
  // background.
  if (ToolCurrent() == TOOL_MOUTH) {
    double bx, by;
    ToolbarHandleRect(disco, &bx, &by);
    KVRect box = {bx, by, TOOLBAR_VOICE_BOX, TOOLBAR_VOICE_BOX};
    if (Inside(box, x, y)) return TOOLBAR_HIT_VOICE;
  }
  double along = s.horizontal ? x : y, across = s.horizontal ? y : x;
  double band = s.acrossStart + (SHOW_TOOLBAR_THICKNESS - TOOL_CELL_ACROSS) / 2;
  double offset = ToolbarOffset(q);
  if (across < band || across >= band + TOOL_CELL_ACROSS || along < offset) return TOOLBAR_HIT_NONE;
  double d = along - offset;
  bool handles = Handles(s);
  if (handles) {
    if (d < TOOLBAR_HANDLE) return TOOLBAR_HIT_HANDLE;
    d -= TOOLBAR_HANDLE;
  }
  // The distance is not negative here, so the cast rounds down to a cell number among the shown
  // tools. The loop counts it down past shown tools alone: with the defaults index 12 gives key
  // 19.
  int index = static_cast<int>(d / TOOL_CELL_ALONG);
  for (int slot = 0; slot < ToolCount(); slot++) {
    int key = ToolKeyAt(slot);
    if (ToolHiddenFlag(key, OPT_QUERY)) continue;
    if (index-- == 0) return key;
  }
  // Reached only past the last shown cell, where the closing handle lies if there is one.
  if (handles && d - ShownLength() < TOOLBAR_HANDLE) return TOOLBAR_HIT_HANDLE;
  return TOOLBAR_HIT_NONE;
}

// ---- drawing ---------------------------------------------------------------------------------

void ToolbarInvalidate(Disco *disco) {
  Qiang *q = DiscoQiang(disco);
  if (q && disco->osWin) OsWinInvalidateRect(disco->osWin, QiangToolbarRect(q));
}

// Draws one drag handle, not a tool's cell. Here across comes before along, the reverse of
// Oriented.
void ToolDraw(Disco *disco, int horizontal, double across, double along) {
  KVRect r = Oriented(horizontal, along, across, TOOLBAR_HANDLE, TOOL_CELL_ACROSS);
  if (OptThreeD(OPT_QUERY)) {
    DiscoFillRect(disco, &r, ColorGetNormalBG());
    ButtonDrawBevel(disco, &r, 0);
    return;
  }
  const KVColorPair *pair = ColorGetNormal();
  DiscoFillRect(disco, &r, &pair->bg);
  DiscoFrameRect(disco, &r, &pair->fg);
  // Six grip lines two pixels apart, across the handle.
  double first = along + (TOOLBAR_HANDLE - 11) / 2.0;
  // Lines at first to first + 10 cover 11 pixels, the width taken off above to centre them.
  for (int i = 0; i < 6; i++) {
    double a = first + 2 * i;
    if (horizontal)
      DiscoDrawLine(disco, &pair->fg, a, across + 4, a, across + TOOL_CELL_ACROSS - 5);
    else
      DiscoDrawLine(disco, &pair->fg, across + 4, a, across + TOOL_CELL_ACROSS - 5, a);
  }
}

void ToolbarDraw(Disco *disco) {
  Qiang *q = DiscoQiang(disco);
  Strip s;
  if (!StripOf(q, &s)) return;
  // The layout has kept the tools within the strip; only an offset no
  // layout placed is brought within it here.
  double least, most;
  ToolbarOffsetLimits(q, &least, &most);
  double offset = std::clamp(ToolbarOffset(q), least, most);
  // Stored before the cells are drawn, since ToolRect reads the window's offset and not this local
  // one.
  if (offset != ToolbarOffset(q)) ToolbarSetOffset(q, offset);

  bool drawn = false;
  if (decoration != kSolid) {
    // A missing decoration falls back quietly; one that is there but cannot
    // be read is reported.  A side strip shows the picture turned a quarter.
    std::string name = DecorationName();
    drawn = PathFileExists(name.c_str(), PATH_PICTURES) &&
            DrawPictureInRect(disco, &s.rect, name.c_str(), !s.horizontal, 0) == KV_OK;
  }
  if (!drawn) DiscoFillRect(disco, &s.rect, ColorGetToolbar());

  bool handles = Handles(s);
  double across = s.acrossStart + (SHOW_TOOLBAR_THICKNESS - TOOL_CELL_ACROSS) / 2;
  if (handles) ToolDraw(disco, s.horizontal, across, offset);
  for (int slot = 0; slot < ToolCount(); slot++) {
    int key = ToolKeyAt(slot);
    KVRect cell;
    if (ToolRect(q, key, &cell)) DrawCell(disco, q, key, cell);
  }
  if (handles) ToolDraw(disco, s.horizontal, across, offset + TOOLBAR_HANDLE + ShownLength());
  if (ToolCurrent() == TOOL_MOUTH) DrawVoiceBox(disco, q);
}

// Hidden flags are common to all windows, so showing or hiding a tool changes the needed length of
// every strip.
void ToolbarKeepToolsInStrips() {
  for (Qiang *q = QiangFirst(); q; q = QiangNext(q)) KeepToolsInStrip(q);
}

void ToolbarShowHistoryTools() {
  // Nothing is redrawn when both already show; if either is hidden, both flags are cleared.
  if (!ToolHiddenFlag(TOOL_BACK, OPT_QUERY) && !ToolHiddenFlag(TOOL_FORWARD, OPT_QUERY)) return;
  ToolHiddenFlag(TOOL_BACK, OPT_CLEAR);
  ToolHiddenFlag(TOOL_FORWARD, OPT_CLEAR);
  ToolbarKeepToolsInStrips();
  ShowRedrawAll();
}

const char *ToolbarHelpText(Disco *disco, double x, double y) {
  if (!ShowPointInToolbar(disco, x, y)) return nullptr;
  int hit = ToolbarHitTest(disco, x, y);
  if (hit == TOOLBAR_HIT_NONE) {
    if (decoration.empty()) return "Toolbar";
    snprintf(helpText, sizeof helpText,
             "Toolbar—double-click to cycle through decorations [%s]; right-click (or "
             "control-click) for menu",
             decoration.c_str());
    return helpText;
  }
  if (hit == TOOLBAR_HIT_HANDLE)
    return ToolbarHorizontal(DiscoQiang(disco)) ? "To move tools left or right, drag on handle"
                                                : "To move tools up or down, drag on handle";
  return ToolHelpText(hit);
}

// ---- decorations -----------------------------------------------------------------------------

const char *ToolbarDecoration() { return decoration.empty() ? kSolid : decoration.c_str(); }

void ToolbarSetDecoration(const char *name) {
  if (!name) return;
  // Any other name is taken unchecked; ToolbarDraw falls back to the plain fill if the picture
  // cannot be drawn.
  decoration = strcmp(name, "?") == 0 ? kSolid : name;
}

void ToolbarFreeDecoration() { decoration = kSolid; }

void ToolbarColorChosen(uint32_t color) {
  *ColorGetToolbar() = color;
  // Needed for the colour to be seen, as a picture is drawn in place of the fill.
  ToolbarSetDecoration(kSolid);
  ShowRedrawAll();
}

void ToolbarDecorationChoice(Disco *disco, int item) {
  if (item == 1) {
    ToolbarSetDecoration(kSolid);
  } else if (item == 2) {
    OsChooseColor(ColorGetToolbar(), disco ? disco->osWin : OSWIN_NULL,
                  [](uint32_t color, void *) { ToolbarColorChosen(color); }, nullptr);
    // The redraw is left to ToolbarColorChosen, once a colour has been picked.
    return;
  } else if (item >= 3) {
    const char *name = ToolbarDecorationName(item - 3);
    if (!name) return;
    ToolbarSetDecoration(name);
  }
  ShowRedrawAll();
}

int ToolbarDecorationCount() {
  MakeList();
  return static_cast<int>(decorations.size());
}

const char *ToolbarDecorationName(int n) {
  MakeList();
  return n >= 0 && n < static_cast<int>(decorations.size()) ? decorations[n].c_str() : nullptr;
}

const char *ToolbarNextDecoration() {
  MakeList();
  if (decorations.empty()) return nullptr;
  auto at = std::find(decorations.begin(), decorations.end(), decoration);
  // A name not in the list, such as the plain fill, leads to the first picture, and so does the
  // last one. The increment runs only when a name was found, as an end iterator must not be moved
  // on.
  if (at == decorations.end() || ++at == decorations.end()) at = decorations.begin();
  return at->c_str();
}

std::vector<std::string> ToolbarScanPictures(const char *folder) {
  std::vector<std::string> names;
  DIR *dir = folder ? opendir(folder) : nullptr;
  if (!dir) return names;
  while (dirent *e = readdir(dir))
    if (e->d_name[0] != '.' && PictureTypeFromExt(e->d_name) == 'J') names.push_back(e->d_name);
  closedir(dir);
  // readdir gives names in no set order; sorting keeps item numbers and the cycling order steady.
  std::sort(names.begin(), names.end());
  return names;
}

void ToolbarResetForTest() {
  decoration = kDefaultDecoration;
  // The next request reads the folders again, and name pointers handed out earlier end with the
  // clear below.
  listMade = false;
  listFromToolbarFolder = true;
  decorations.clear();
}
