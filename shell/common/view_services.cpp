// SPDX-License-Identifier: GPL-3.0-or-later
// What the context menus and the colour panel decide, for every backend:
// which items a document window's menu enables, and how colours cross
// between the core's 0x00RRGGBB and a panel's components.
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <unordered_map>

#include "shell/common/ch_dispatch.h"
#include "shell/common/shell_common.h"
#include "textmodel/ch_w.h"
#include "windows/ch_find.h"
#include "windows/ch_toolbar.h"
#include "windows/ch_vindo.h"

std::vector<ShellPopupItem> ShellQiangPopupItems(Vindo *vindo) {
  Wenjian *document = vindo ? VVWenjian(vindo) : nullptr;
  bool hasText = document && WjSelLength(document) > 0;
  std::vector<ShellPopupItem> items;
  for (const QiangPopupItem &item : kQiangPopupItems)
    items.push_back({item.title, item.command, item.alwaysEnabled || hasText});
  return items;
}

std::vector<ShellPopupItem> ShellToolbarPopupItems() {
  const char *current = ToolbarDecoration();
  bool solid = !current || !*current || strcmp(current, "solid") == 0;
  std::vector<ShellPopupItem> items;
  items.push_back({"Solid Color", 1, true, solid});
  items.push_back({"Choose Solid Color...", 2, true, false});
  bool ticked = solid;
  int count = ToolbarDecorationCount();
  for (int n = 0; n < count; n++) {
    const char *name = ToolbarDecorationName(n);
    if (!name) break;
    bool mine = !ticked && strcmp(name, current) == 0;
    ticked = ticked || mine;
    items.push_back({name, 3 + n, true, mine});
  }
  return items;
}

void ShellColorToRgb(uint32_t color, double *red, double *green, double *blue) {
  *red = ((color >> 16) & 0xFF) * 256 / 65535.0;
  *green = ((color >> 8) & 0xFF) * 256 / 65535.0;
  *blue = (color & 0xFF) * 256 / 65535.0;
}

uint32_t ShellColorFromRgb(double red, double green, double blue) {
  auto c16 = [](double v) {
    // A hair over: a component that went through a division lands on its integer.
    return static_cast<uint32_t>(std::trunc(std::fmin(std::fmax(v, 0.0), 1.0) * 65535 + 1e-6));
  };
  return ((c16(red) << 8) & 0xFF0000) | (c16(green) & 0xFF00) | ((c16(blue) >> 8) & 0xFF);
}

std::vector<ShellPopupItem> ShellFieldMenuItems() {
  std::vector<ShellPopupItem> items;
  for (int k = 1; k <= 255; k++) {
    const char *entry = RecentSearchGet(k);
    if (!entry) break;
    items.push_back({entry, 99 | (k << 8), true});
  }
  if (!items.empty()) items.push_back({"", 0, false});
  items.push_back({"Clear Menu", 100, items.size() > 0});
  return items;
}

// ---- measured widths of single characters ---------------------------------------------------
// Laying out a text or the Conversion Bar measures the same characters again
// and again; asking the font system each time costs far more than the
// drawing.  The widths are kept per font and size; another font forgets
// them all.
namespace {

struct CharWidthCache {
  std::string font;
  std::unordered_map<uint64_t, int> widths;
};

CharWidthCache &Widths() {
  static CharWidthCache cache;
  return cache;
}

}  // namespace

int ShellMeasureCharWidth(const char *font, int size, uint32_t codePoint,
                          const std::function<int()> &measure) {
  CharWidthCache &cache = Widths();
  const char *name = font ? font : "";
  if (cache.font != name) {
    cache.widths.clear();
    cache.font = name;
  }
  uint64_t key = static_cast<uint64_t>(static_cast<uint32_t>(size)) << 32 | codePoint;
  auto found = cache.widths.find(key);
  if (found != cache.widths.end()) return found->second;
  int width = measure();
  if (cache.widths.size() >= 65536) cache.widths.clear();
  cache.widths.emplace(key, width);
  return width;
}

void ShellForgetCharWidths() {
  Widths().widths.clear();
  Widths().font.clear();
}
