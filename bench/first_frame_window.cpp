// SPDX-License-Identifier: GPL-3.0-or-later
// The smallest GTK 3 program that shows a window with a drawn picture: the
// yardstick of first_frame_bench.  Paints its drawing area black.  With
// KIVARO_START_TIMES set it writes its stage marks there as kivaro does.
//
// With --text it shows what kivaro's first window shows instead: a menu bar
// with kivaro's ten menus over a white page of the welcome text's lines
// (English, pinyin and hanzi) laid out by Pango in the faces kivaro uses
// (Gentium Plus, AR PL UMing), in a window of kivaro's size.  That peer
// reads the font configuration and loads both faces, as kivaro must.
//
// With --same it draws the same first frame as kivaro with the full library,
// thing for thing, with plain GTK, Cairo and Pango: the menu bar, the tool
// column (its decoration read from the library's picture file, the tools'
// pictures drawn with Cairo shapes and the tools' glyphs), the text window's
// title strip, the welcome text's lines where kivaro puts them in its faces
// and sizes (with its rules and underlines, the link's triangle and the
// caret), a drawn scroll bar, the grey space below the text, and the Instant
// Look-up pane's two lines for "welcome" under the pointer.  The texts are
// fixed strings: it opens no dictionary, so the look-up stays kivaro's own
// work.  The library is KIVARO_DATA's, or the build tree's.
//
// With --same-input it draws the same frame and takes typing as any GTK
// text does: its area, focused, has an input method context (GTK's
// multi-context, with the system's input method module) made with the
// window, its client window set at realize and focused with the area, as
// kivaro's text area has.  It types nothing in: the context's making is the
// work both sides share.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <string>

namespace {

FILE *marks = nullptr;
enum Form { kBare, kText, kSame } form = kBare;
bool input = false;

void Mark(const char *stage) {
  if (!marks) {
    const char *path = getenv("KIVARO_START_TIMES");
    if (!path || !(marks = fopen(path, "we"))) return;
  }
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  fprintf(marks, "%s %lld\n", stage, (long long)now.tv_sec * 1000000000LL + now.tv_nsec);
  fflush(marks);
  if (strcmp(stage, "first frame") == 0) {
    fclose(marks);
    marks = nullptr;
    unsetenv("KIVARO_START_TIMES");
  }
}

const char *const kLines[] = {
    "Welcome to Kivaro",
    "欢迎使用 Kivaro · Huānyíng shǐyòng Kivaro",
    "Kivaro is a program for reading, writing and studying Chinese. Its texts mix hanzi,",
    "pinyin and English freely, and every word in them can be looked up.",
    "Type pinyin with tone numbers, such as zhong1wen2, and press the Convert key:",
    "中文 zhōngwén, the Chinese language.",
    "学习 xuéxí  to study",
    "汉字 hànzì  Chinese characters",
    "你好 nǐ hǎo  hello",
    "谢谢 xièxie  thank you",
};

void DrawText(cairo_t *cr) {
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  PangoLayout *layout = pango_cairo_create_layout(cr);
  PangoFontDescription *font = pango_font_description_from_string("Gentium Plus, AR PL UMing CN");
  pango_font_description_set_absolute_size(font, 20 * PANGO_SCALE);
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  double y = 10;
  for (const char *line : kLines) {
    pango_layout_set_text(layout, line, -1);
    cairo_move_to(cr, 10, y);
    pango_cairo_show_layout(cr, layout);
    y += 38;
  }
  g_object_unref(layout);
}

// ---- the same first frame as kivaro's ---------------------------------------------------------
//
// Places are in the drawing area's pixels (kivaro's window picture starts
// under the menu bar, as this area does).  Kivaro spaces its glyphs wider
// than Pango does (pixels added after each glyph, measured on its frame):
// Latin at 23 pixels, hanzi at 23 in cells of 33 set 2 pixels lower; the
// look-up pane spaces its Latin wider still and sets larger hanzi.

constexpr double kLatinSize = 23;
constexpr int kHanziDrop = 2;

struct Spacing {
  double latin, space, hanziSize, hanzi;
  double latinSize;  // 0: the layout's
};
constexpr Spacing kTextSpacing = {0.45, 4.3, 23, 10, 0};
constexpr Spacing kPaneSpacing = {0.6, 3.5, 24, 10, 0};
constexpr Spacing kToolSpacing = {0, 0, 13, 0, 15};
constexpr int kLineStep = 38;         // one line of the text to the next
constexpr int kTextLeft = 40;         // the text's left edge
constexpr int kToolCells = 13;
constexpr int kToolTop = 49;          // the first tool's cell
constexpr int kToolAlong = 32;

struct Rgb {
  double r, g, b;
};
constexpr Rgb kBlack = {0, 0, 0}, kWhite = {1, 1, 1}, kGrey = {192 / 255.0, 192 / 255.0, 192 / 255.0},
              kDark = {128 / 255.0, 128 / 255.0, 128 / 255.0}, kBlue = {0, 0, 1},
              kGreen = {0, 128 / 255.0, 0}, kTrough = {223 / 255.0, 223 / 255.0, 223 / 255.0},
              kYellow = {254 / 255.0, 254 / 255.0, 127 / 255.0}, kCaret = {63 / 255.0, 63 / 255.0, 63 / 255.0},
              kCloseRed = {160 / 255.0, 36 / 255.0, 36 / 255.0};

void Fill(cairo_t *cr, Rgb c, double x, double y, double w, double h) {
  cairo_set_source_rgb(cr, c.r, c.g, c.b);
  cairo_rectangle(cr, x, y, w, h);
  cairo_fill(cr);
}

// A one-pixel frame inside the rectangle.
void Frame(cairo_t *cr, Rgb c, double x, double y, double w, double h) {
  cairo_set_source_rgb(cr, c.r, c.g, c.b);
  cairo_set_line_width(cr, 1);
  cairo_rectangle(cr, x + 0.5, y + 0.5, w - 1, h - 1);
  cairo_stroke(cr);
}

void Line(cairo_t *cr, Rgb c, double x0, double y0, double x1, double y1, double width = 1) {
  cairo_set_source_rgb(cr, c.r, c.g, c.b);
  cairo_set_line_width(cr, width);
  cairo_move_to(cr, x0, y0);
  cairo_line_to(cr, x1, y1);
  cairo_stroke(cr);
}

// A raised box: light above and left, dark below and right.
void Raised(cairo_t *cr, double x, double y, double w, double h) {
  Fill(cr, kGrey, x, y, w, h);
  Fill(cr, kWhite, x, y, w - 1, 1);
  Fill(cr, kWhite, x, y, 1, h - 1);
  Fill(cr, kDark, x, y + h - 2, w, 1);
  Fill(cr, kDark, x + w - 2, y, 1, h);
  Fill(cr, kBlack, x, y + h - 1, w, 1);
  Fill(cr, kBlack, x + w - 1, y, 1, h);
}

bool IsHanzi(gunichar c) { return c >= 0x2E80 && c < 0xA000; }

void AddAttr(PangoAttrList *list, PangoAttribute *a, int start, int end) {
  a->start_index = start;
  a->end_index = end;
  pango_attr_list_insert(list, a);
}

// Kivaro's spacing as Pango attributes: wider spaces, hanzi smaller and
// in wider cells.
PangoAttrList *SpacingOf(const char *text, const Spacing &spacing) {
  PangoAttrList *list = pango_attr_list_new();
  for (const char *p = text; *p; p = g_utf8_next_char(p)) {
    gunichar c = g_utf8_get_char(p);
    int start = p - text, end = g_utf8_next_char(p) - text;
    double extra = IsHanzi(c) ? spacing.hanzi : c == ' ' ? spacing.space : spacing.latin;
    AddAttr(list, pango_attr_letter_spacing_new(extra * PANGO_SCALE), start, end);
    if (!IsHanzi(c) && spacing.latinSize > 0)
      AddAttr(list, pango_attr_size_new_absolute(spacing.latinSize * PANGO_SCALE), start, end);
    if (IsHanzi(c)) {
      AddAttr(list, pango_attr_size_new_absolute(spacing.hanziSize * PANGO_SCALE), start, end);
      AddAttr(list, pango_attr_rise_new(-kHanziDrop * PANGO_SCALE), start, end);
    }
  }
  return list;
}

// One run of text with its left edge at x and its baseline at y.
void Text(cairo_t *cr, PangoLayout *layout, Rgb c, double x, double y, const char *text,
          const Spacing &how = kTextSpacing) {
  PangoAttrList *spacing = SpacingOf(text, how);
  pango_layout_set_attributes(layout, spacing);
  pango_attr_list_unref(spacing);
  pango_layout_set_text(layout, text, -1);
  cairo_set_source_rgb(cr, c.r, c.g, c.b);
  cairo_move_to(cr, x, y - pango_layout_get_baseline(layout) / PANGO_SCALE);
  pango_cairo_show_layout(cr, layout);
}

// The decoration down the tool column: the library's picture turned a
// quarter and repeated, as kivaro shows it.
void DrawDecoration(cairo_t *cr, int height) {
  static GdkPixbuf *turned = nullptr;
  if (!turned) {
    const char *library = getenv("KIVARO_DATA");
    std::string path = std::string(library && *library ? library : KV_BUILD_TREE_LIBRARY_DIR) +
                       "/Pictures/Toolbar/color01.jpg";
    if (GdkPixbuf *picture = gdk_pixbuf_new_from_file(path.c_str(), nullptr)) {
      turned = gdk_pixbuf_rotate_simple(picture, GDK_PIXBUF_ROTATE_CLOCKWISE);
      g_object_unref(picture);
    }
  }
  if (!turned) {
    fprintf(stderr, "first_frame_window: no toolbar picture in the library\n");
    Fill(cr, kGrey, 0, 0, 32, height);
    return;
  }
  cairo_save(cr);
  cairo_rectangle(cr, 0, 0, 32, height);
  cairo_clip(cr);
  for (int y = 0; y < height; y += gdk_pixbuf_get_height(turned)) {
    gdk_cairo_set_source_pixbuf(cr, turned, 0, y);
    cairo_paint(cr);
  }
  cairo_restore(cr);
}

// The five tools kivaro shows as 16-pixel pictures, drawn with shapes of
// like size about the square at (x, y).
void DrawToolPicture(cairo_t *cr, int tool, double x, double y) {
  const Rgb ink = {41 / 255.0, 41 / 255.0, 41 / 255.0};
  switch (tool) {
    case 0:  // the hand: a finger over a palm
      Fill(cr, {102 / 255.0, 102 / 255.0, 102 / 255.0}, x + 5, y, 4, 8);
      cairo_set_source_rgb(cr, 1, 1, 1);
      cairo_arc(cr, x + 8, y + 11, 5, 0, 2 * G_PI);
      cairo_fill_preserve(cr);
      cairo_set_source_rgb(cr, ink.r, ink.g, ink.b);
      cairo_set_line_width(cr, 1);
      cairo_stroke(cr);
      break;
    case 1:  // the I-beam
      Line(cr, ink, x + 8, y + 1, x + 8, y + 15, 1.5);
      Line(cr, ink, x + 5, y + 1.5, x + 11, y + 1.5, 1.5);
      Line(cr, ink, x + 5, y + 14.5, x + 11, y + 14.5, 1.5);
      Line(cr, ink, x + 6, y + 8, x + 10, y + 8, 1);
      break;
    case 2:  // the grabber: an open cup
      cairo_set_source_rgb(cr, ink.r, ink.g, ink.b);
      cairo_set_line_width(cr, 1.5);
      cairo_move_to(cr, x + 2, y + 3);
      cairo_line_to(cr, x + 2, y + 9);
      cairo_curve_to(cr, x + 2, y + 16, x + 14, y + 16, x + 14, y + 9);
      cairo_line_to(cr, x + 14, y + 3);
      cairo_curve_to(cr, x + 10, y + 1, x + 6, y + 1, x + 2, y + 3);
      cairo_stroke(cr);
      break;
    case 3:  // the brush: a handle and its tip
      Line(cr, ink, x + 15, y + 1, x + 5, y + 11, 1.5);
      cairo_set_source_rgb(cr, ink.r, ink.g, ink.b);
      cairo_move_to(cr, x + 6, y + 9);
      cairo_curve_to(cr, x + 3, y + 11, x + 2, y + 14, x + 1, y + 16);
      cairo_curve_to(cr, x + 4, y + 15, x + 7, y + 13, x + 7, y + 11);
      cairo_close_path(cr);
      cairo_fill(cr);
      break;
    default:  // the mouth: lips about a line
      cairo_save(cr);
      cairo_translate(cr, x + 8, y + 8);
      cairo_scale(cr, 7, 4);
      cairo_arc(cr, 0, 0, 1, 0, 2 * G_PI);
      cairo_restore(cr);
      cairo_set_source_rgb(cr, ink.r, ink.g, ink.b);
      cairo_set_line_width(cr, 1.5);
      cairo_stroke(cr);
      Line(cr, ink, x + 3, y + 8, x + 13, y + 8, 1);
      break;
  }
}

void DrawToolColumn(cairo_t *cr, PangoLayout *layout, int height) {
  DrawDecoration(cr, height);
  Raised(cr, 1, kToolTop - 16, 30, 16);
  const char *const glyphs[kToolCells] = {nullptr, nullptr, nullptr, nullptr, nullptr, "大", "小",
                                          nullptr, "查",    "字",    "词",    "英",    nullptr};
  for (int k = 0; k < kToolCells; k++) {
    double top = kToolTop + k * kToolAlong;
    bool current = k == 0;
    Fill(cr, current ? kGreen : kWhite, 2, top + 1, 28, 30);
    Frame(cr, current ? kWhite : kBlack, 2, top + 1, 28, 30);
    if (k < 5) {
      DrawToolPicture(cr, k, 8, top + 8);
    } else if (glyphs[k]) {
      Text(cr, layout, kBlack, 10, top + 18, glyphs[k], kToolSpacing);
    } else if (k == 7) {  // Instant Look-up, ticked
      cairo_set_source_rgb(cr, 0, 0, 0);
      cairo_set_line_width(cr, 2);
      cairo_move_to(cr, 4, top + 14);
      cairo_line_to(cr, 6, top + 18);
      cairo_line_to(cr, 10.5, top + 9);
      cairo_stroke(cr);
      Text(cr, layout, kBlack, 12, top + 18, "I", kToolSpacing);
      Text(cr, layout, kBlack, 20, top + 18, "L", kToolSpacing);
    } else {  // the arrow that moves the toolbar
      Line(cr, kBlack, 7, top + 23, 24, top + 7, 1);
      cairo_move_to(cr, 25, top + 6);
      cairo_line_to(cr, 18, top + 8);
      cairo_line_to(cr, 23, top + 13);
      cairo_close_path(cr);
      cairo_fill(cr);
    }
  }
  Raised(cr, 1, kToolTop + kToolCells * kToolAlong, 30, 16);
}

void DrawTitleStrip(cairo_t *cr, PangoLayout *layout) {
  Fill(cr, kBlue, 33, 2, 1086, 36);
  Raised(cr, 41, 12, 16, 16);
  Line(cr, kCloseRed, 44, 15, 53, 24, 1.5);
  Line(cr, kCloseRed, 53, 15, 44, 24, 1.5);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_line_width(cr, 2);
  cairo_rectangle(cr, 492, 2, 168, 36);
  cairo_stroke(cr);
  Text(cr, layout, kBlack, 470, 27, "»");
  Text(cr, layout, kYellow, 499, 27, "welcome.kivaro");
  Text(cr, layout, kBlack, 669, 27, "«");
}

void DrawScrollBar(cairo_t *cr, double top, double height) {
  constexpr double x = 1104;
  Fill(cr, kTrough, x, top, 16, height);
  for (double y : {top + 2, top + height - 14}) {
    Raised(cr, x + 2, y, 12, 12);
    bool up = y == top + 2;
    cairo_set_source_rgb(cr, kDark.r, kDark.g, kDark.b);
    cairo_move_to(cr, x + 5, up ? y + 8 : y + 4);
    cairo_line_to(cr, x + 11, up ? y + 8 : y + 4);
    cairo_line_to(cr, x + 8, up ? y + 4 : y + 8);
    cairo_close_path(cr);
    cairo_fill(cr);
  }
}

// The link's picture: a triangle pointing right, yellow fading to blue.
void DrawLinkTriangle(cairo_t *cr, double x, double y) {
  cairo_move_to(cr, x, y);
  cairo_line_to(cr, x + 23, y + 13);
  cairo_line_to(cr, x, y + 26);
  cairo_close_path(cr);
  cairo_pattern_t *shade = cairo_pattern_create_radial(x + 9, y + 13, 1, x + 9, y + 13, 13);
  cairo_pattern_add_color_stop_rgb(shade, 0, 1, 1, 0.5);
  cairo_pattern_add_color_stop_rgb(shade, 1, 0, 0, 1);
  cairo_set_source(cr, shade);
  cairo_fill(cr);
  cairo_pattern_destroy(shade);
}

void DrawWelcomeText(cairo_t *cr, PangoLayout *layout) {
  Fill(cr, kCaret, 39, 40, 1, 36);
  Text(cr, layout, kBlack, 476, 64, "Welcome to Kivaro");
  Line(cr, kBlack, 475, 74.5, 668, 74.5);
  Text(cr, layout, kBlack, 333, 105, "欢迎使用 Kivaro · Huānyíng shǐyòng Kivaro");
  Line(cr, kBlack, 41, 133.5, 1099, 133.5);
  const char *const paragraphs[] = {
      "Kivaro is a program for reading, writing and studying Chinese. Its texts mix hanzi, pinyin and English",
      "freely, and every word in them can be looked up.",
      "Point at a word with the mouse and its meaning appears in the Instant Look-up pane; click a",
      "character to open its entry in the character dictionary.",
      "Type pinyin with tone numbers, such as zhong1wen2, and press the Convert key to turn it into",
      "characters: 中文 zhōngwén, the Chinese language.",
      "A few words to try:",
  };
  double y = 178;
  for (const char *line : paragraphs) {
    Text(cr, layout, kBlack, kTextLeft, y, line);
    y += kLineStep;
  }
  Line(cr, kBlack, 469, 339.5, 593, 339.5);  // under zhong1wen2
  const char *const words[][3] = {{"学习", "xuéxí", "to study"},
                                  {"汉字", "hànzì", "Chinese characters"},
                                  {"你好", "nǐ hǎo", "hello"},
                                  {"谢谢", "xièxie", "thank you"}};
  for (auto &word : words) {
    Text(cr, layout, kBlack, 87, y, word[0]);
    Text(cr, layout, kBlack, 158, y, word[1]);
    Text(cr, layout, kBlack, 241, y, word[2]);
    y += kLineStep;
  }
  Line(cr, kBlack, 41, 589.5, 1099, 589.5);
  Text(cr, layout, kBlack, kTextLeft, 634, "For more to read, open the");
  DrawLinkTriangle(cr, 337, 615);
  Text(cr, layout, kBlack, 363, 634, "sample texts.");
}

void DrawLookUpPane(cairo_t *cr, PangoLayout *layout, int height) {
  Fill(cr, kGrey, 33, 762, 1087, height - 762);
  Fill(cr, kWhite, 41, 772, 977, 38);
  Fill(cr, kWhite, 41, 810, 497, 38);
  Text(cr, layout, kBlack, 41, 797, "welcome v. huānyíng 欢迎; yíng 迎; yíngjiē 迎接; yínglái 迎来",
       kPaneSpacing);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_move_to(cr, 787, 776);
  cairo_line_to(cr, 797, 786);
  cairo_line_to(cr, 787, 796);
  cairo_line_to(cr, 777, 786);
  cairo_close_path(cr);
  cairo_fill(cr);
  Text(cr, layout, kBlack, 806, 797, "n. huānyíng 欢迎", kPaneSpacing);
  Frame(cr, kBlack, 45, 815, 22, 27);
  Text(cr, layout, kBlack, 70, 835, "Welcome! n. huānyíngguānglín 欢迎光临", kPaneSpacing);
}

void DrawSame(GtkWidget *area, cairo_t *cr) {
  const int height = gtk_widget_get_allocated_height(area);
  PangoLayout *layout = pango_cairo_create_layout(cr);
  PangoFontDescription *font = pango_font_description_from_string("Gentium Plus, AR PL UMing CN");
  pango_font_description_set_absolute_size(font, kLatinSize * PANGO_SCALE);
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  // The places were measured from the menu bar's last row, the row above
  // the area.
  cairo_translate(cr, 0, -1);
  // The text window: its frame, the margin, the page and the space below.
  Fill(cr, kBlack, 32, 0, 1088, 762);
  Fill(cr, kGrey, 35, 39, 5, 722);
  Fill(cr, kWhite, 40, 39, 1064, 608);
  Fill(cr, kGrey, 40, 647, 1064, 114);
  DrawToolColumn(cr, layout, height);
  DrawTitleStrip(cr, layout);
  DrawWelcomeText(cr, layout);
  DrawScrollBar(cr, 39, 722);
  DrawLookUpPane(cr, layout, height);
  g_object_unref(layout);
}

gboolean OnDraw(GtkWidget *area, cairo_t *cr, gpointer) {
  Mark("first draw");
  if (form == kText) {
    DrawText(cr);
  } else if (form == kSame) {
    DrawSame(area, cr);
  } else {
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
  }
  Mark("first frame");
  return TRUE;
}

GtkWidget *MenuBar() {
  GtkWidget *bar = gtk_menu_bar_new();
  for (const char *title :
       {"File", "Edit", "Search", "List", "Dictionary", "Font", "Size", "Options", "Window", "Help"}) {
    GtkWidget *item = gtk_menu_item_new_with_label(title);
    GtkWidget *menu = gtk_menu_new();
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_menu_item_new_with_label(title));
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), menu);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), item);
  }
  return bar;
}

void OnCommit(GtkIMContext *, const char *, gpointer) {}

// The area's input method context, as a GTK text area has one.
void TakeTyping(GtkWidget *area) {
  GtkIMContext *im = gtk_im_multicontext_new();
  g_signal_connect(im, "commit", G_CALLBACK(OnCommit), nullptr);
  gtk_widget_set_can_focus(area, TRUE);
  gtk_widget_add_events(area, GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK | GDK_FOCUS_CHANGE_MASK);
  g_signal_connect(area, "realize", G_CALLBACK(+[](GtkWidget *w, gpointer im) {
                     gtk_im_context_set_client_window(GTK_IM_CONTEXT(im), gtk_widget_get_window(w));
                   }), im);
  g_signal_connect(area, "focus-in-event", G_CALLBACK(+[](GtkWidget *, GdkEvent *, gpointer im) -> gboolean {
                     gtk_im_context_focus_in(GTK_IM_CONTEXT(im));
                     return FALSE;
                   }), im);
  g_signal_connect(area, "focus-out-event", G_CALLBACK(+[](GtkWidget *, GdkEvent *, gpointer im) -> gboolean {
                     gtk_im_context_focus_out(GTK_IM_CONTEXT(im));
                     return FALSE;
                   }), im);
  g_signal_connect(area, "key-press-event", G_CALLBACK(+[](GtkWidget *, GdkEventKey *e, gpointer im) -> gboolean {
                     return gtk_im_context_filter_keypress(GTK_IM_CONTEXT(im), e);
                   }), im);
  g_signal_connect(area, "key-release-event", G_CALLBACK(+[](GtkWidget *, GdkEventKey *e, gpointer im) -> gboolean {
                     return gtk_im_context_filter_keypress(GTK_IM_CONTEXT(im), e);
                   }), im);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc > 1 && strcmp(argv[1], "--text") == 0) form = kText;
  if (argc > 1 && strcmp(argv[1], "--same") == 0) form = kSame;
  if (argc > 1 && strcmp(argv[1], "--same-input") == 0) form = kSame, input = true;
  Mark("gtk_init");
  gtk_init(&argc, &argv);
  Mark("window");
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "first frame");
  GtkWidget *area = gtk_drawing_area_new();
  g_signal_connect(area, "draw", G_CALLBACK(OnDraw), nullptr);
  if (input) TakeTyping(area);
  if (form != kBare) {
    // Kivaro's first window, menu bar included.
    gtk_window_set_default_size(GTK_WINDOW(window), 1120, form == kSame ? 882 : 880);
    GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_start(GTK_BOX(box), MenuBar(), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), area, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window), box);
  } else {
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
    gtk_container_add(GTK_CONTAINER(window), area);
  }
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  if (input) gtk_widget_grab_focus(area);
  Mark("waiting for the first frame");
  gtk_main();
  return 0;
}
