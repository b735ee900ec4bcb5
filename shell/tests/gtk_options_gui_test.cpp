// SPDX-License-Identifier: GPL-3.0-or-later
// Options in the running program: what the preferences file sets at start
// takes effect in the first window, and what the user changes is written
// back at quit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/ch_opt.h"
#include "dict/ch_dict.h"
#include "dict/ch_zientry.h"
#include "documents/ch_codec.h"
#include "documents/ch_open.h"
#include "documents/ch_xform.h"
#include "lookup/ch_abbrev.h"
#include "shell/tests/gtk_gui_fixture.h"
#include "shell/tests/gui_dictionary.h"
#include "shell/tests/screen_read.h"
#include "strokebox/ch_brush.h"
#include "strokebox/ch_skbox.h"
#include "textmodel/ch_uses.h"
#include "textmodel/ch_w.h"
#include "windows/ch_click.h"
#include "windows/ch_dialog.h"
#include "windows/ch_event.h"
#include "windows/ch_fontfile.h"
#include "windows/ch_optpage.h"
#include "windows/ch_qiang.h"
#include "windows/ch_show.h"
#include "windows/ch_tool.h"
#include "windows/ch_uucmd.h"
#include "windows/ch_vindo.h"

namespace {

// Starts the core in a fresh home folder and checks options from the preferences file to the
// window and back, then their effect on windows already open. The fixture only prepares the
// folder; each test starts the core itself, so that a preferences file can be written before the
// first window reads it. The tests then make small dictionaries in the same folder, open windows
// by command or link, change options and compare the windows' text before and after. One test also
// answers a question on the screen from a timer while a click is being handled.
class OptionsGuiTest : public GtkGuiTest {
 protected:
  // The home is changed first, so the base class already sets up with the new one. If no folder
  // could be made, the failed assertion ends the set-up and the test body does not run.
  void SetUp() override {
    dir_ = UseFreshHome("kivaro_options_");
    ASSERT_FALSE(dir_.empty());
    GtkGuiTest::SetUp();
  }
  std::string PreferencesPath() const { return dir_ + "/kivaro/" + OPT_PREFERENCES_FILE; }
  // The folder is made first because a stream does not create one. The temporary stream closes at
  // the end of its statement, so the file is complete when the method returns.
  void WritePreferences(const std::string &lines) {
    std::filesystem::create_directories(dir_ + "/kivaro");
    std::ofstream(PreferencesPath()) << lines;
  }
  // The value of a key in the preferences file; "(none)" without a line.
  std::string WrittenValue(const std::string &key) const {
    std::ifstream in(PreferencesPath());
    std::string line;
    // The match is tied to the start of the line and includes the "=", so a key that merely begins
    // like a longer one does not match it. The line "toolbarWhere=top" gives "top"; the first
    // matching line wins.
    while (std::getline(in, line))
      if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    return "(none)";
  }
  // Gives the frame in the form of the windowXYWH value, four numbers with single spaces such as
  // "200 150 700 500", so that the two can be compared as strings.
  static std::string FrameText(OsWin w) {
    OsWinFrame f{};
    OsWinGetFrame(w, &f);
    std::ostringstream s;
    s << f.x << " " << f.y << " " << f.width << " " << f.height;
    return s.str();
  }
  // Allows two pixels on each number, as a window manager need not place a window exactly as
  // asked. A frame that cannot be read counts as not near.
  static bool FrameNear(OsWin w, long x, long y, long width, long height) {
    OsWinFrame f{};
    if (OsWinGetFrame(w, &f) != KV_OK) return false;
    return std::labs(f.x - x) <= 2 && std::labs(f.y - y) <= 2 && std::labs(f.width - width) <= 2 &&
           std::labs(f.height - height) <= 2;
  }
  void MakeDictionary(int kind, const char *name, const std::vector<std::string> &entries) {
    MakeGuiDictionary(dir_, kind, name, entries);
  }
  // The sub-window whose text has the title, or NULL.
  static Vindo *WindowTitled(const std::string &title) {
    for (Vindo *v = VVFirstAll(); v; v = VVNextAll(v))
      if (WjTitle(VVWenjian(v)) && title == WjTitle(VVWenjian(v))) return v;
    return nullptr;
  }
  // A null window gives a readable text, so a comparison fails with a message instead of a crash.
  static std::string TextOf(Vindo *v) { return v ? WjWholeText(VVWenjian(v)) : "(no window)"; }
  // Root of what the tests write: preferences, dictionaries, documents and the copied font.
  std::string dir_;
};

// Each window option: the value a preferences file gives it, how that shows
// in the first window, a change made in the program and what is then
// written.
struct WindowOption {
  const char *key;
  const char *fileValue;
  // Asked before any change is made, so it sees only what the preferences file did.
  std::function<bool(Qiang *)> applied;
  std::function<void(Qiang *)> change;
  const char *written;  // nullptr: the window frame, checked on its own
};

// All options share one start of the core: one file sets them together, all are checked, all are
// changed, and one save is read back. A new row needs a file value and a written value that
// differ, or the write-back proves nothing.
TEST_F(OptionsGuiTest, WindowOptionsFromThePreferencesFileTakeEffectAndChangesAreWrittenBack) {
  const std::vector<WindowOption> options = {
      {"windowXYWH", "200 150 700 500",
       [](Qiang *q) { return FrameNear(QiangOsWin(q), 200, 150, 700, 500); },
       [](Qiang *q) {
         GtkWindow *top = GTK_WINDOW(GtkShellToplevel(QiangOsWin(q)));
         gtk_window_move(top, 260, 120);
         int bar = 0;
         gtk_window_get_size(top, nullptr, &bar);
         // The toplevel is taller than the frame the core reports, which is 500 high at this
         // point. With a toplevel of 530 the bar is 30, and a resize to 510 leaves a frame of 480.
         bar -= 500;
         gtk_window_resize(top, 640, 480 + bar);
       },
       nullptr},
      {"optToolbar", "0", [](Qiang *q) { return QiangToolbarFlag(q, OPT_QUERY) == 0; },
       [](Qiang *) { ShowSetToolbarShown(OPT_SET); }, "1"},
      {"optInstantLookup", "0", [](Qiang *q) { return QiangInstantLookupFlag(q, OPT_QUERY) == 0; },
       [](Qiang *) { ShowToggleInstantLookup(OPT_SET); }, "1"},
      {"toolbarWhere", "right",
       [](Qiang *q) { return QiangToolbarSide(q) == QIANG_TOOLBAR_RIGHT; },
       [](Qiang *q) { QiangSetToolbarSide(q, QIANG_TOOLBAR_TOP); }, "top"},
      {"toolbarTool", "1", [](Qiang *) { return ToolCurrent() == TOOL_IBEAM; },
       [](Qiang *) { ToolSetCurrent(TOOL_HAND); }, "0"},
      {"toolbarXOffset", "24", [](Qiang *q) { return QiangToolbarXOffset(q) == 24; },
       [](Qiang *q) { QiangSetToolbarXOffset(q, 8); }, "8"},
      {"toolbarYOffset", "40", [](Qiang *q) { return QiangToolbarYOffset(q) == 40; },
       [](Qiang *q) { QiangSetToolbarYOffset(q, 16); }, "16"},
      {"closeboxRight", "1", [](Qiang *) { return ShowCloseboxRightFlag(OPT_QUERY) == 1; },
       [](Qiang *) { ShowCloseboxRightFlag(OPT_CLEAR); }, "0"},
      {"instantLookupHeight", "4", [](Qiang *q) { return QiangInstantLookupRows(q) == 4; },
       [](Qiang *) { ShowSetInstantLookupRows(3); }, "3"},
  };
  std::string file = "version=4.3.2\n";
  for (const WindowOption &o : options) file += std::string(o.key) + "=" + o.fileValue + "\n";
  // Must come before the core starts, since the first window is checked against these values
  // without a further load.
  WritePreferences(file);

  OsWin first = StartCoreAnsweringReports();
  ASSERT_NE(first, OSWIN_NULL);
  Qiang *q = QiangCurrent();
  for (const WindowOption &o : options) EXPECT_TRUE(o.applied(q)) << o.key << "=" << o.fileValue;

  // A loop of its own, so no change can disturb an option that has still to be checked.
  for (const WindowOption &o : options) o.change(q);
  // Moving and resizing are only requests to the window manager, so events must run until the new
  // frame is reported. The outcome is not asserted here; the tolerant checks at the end decide.
  PumpUntil([&] {
    OsWinFrame f{};
    OsWinGetFrame(first, &f);
    return f.x == 260 && f.width == 640 && f.height == 480;
  });
  Pump(200);
  ASSERT_EQ(SavePreferences(), KV_OK);
  for (const WindowOption &o : options) {
    // The row without a written value is skipped, because comparing a string with a null pointer
    // is undefined.
    if (o.written) {
      EXPECT_EQ(WrittenValue(o.key), o.written) << o.key;
    }
  }
  // The frame written is where the window now stands.
  EXPECT_EQ(WrittenValue("windowXYWH"), FrameText(first));
  // The file must agree exactly with the reported frame, whereas the reported frame may lie up to
  // two pixels from what was requested.
  OsWinFrame f{};
  OsWinGetFrame(first, &f);
  EXPECT_NEAR(f.x, 260, 2);
  EXPECT_NEAR(f.width, 640, 2);
  EXPECT_NEAR(f.height, 480, 2);
}

// One option of each module that keeps options: how to read it and a change
// a user could make.
struct ModuleOption {
  const char *name;
  // The value is turned into text, so numbers, single characters and strings can be kept in one
  // list and compared alike.
  std::function<std::string()> value;
  // Must lead to a value other than the default, whatever that is; several rows therefore toggle
  // or choose by the current value.
  std::function<void()> change;
};

// Gives the index of the first transformation not hidden, or -1 when there is none. Hiding one
// that is already hidden would change nothing, so callers need a shown one.
int FirstShownTransformation() {
  for (int n = 0; n < MtcCount(); n++)
    if (!MtcHidden(n, OPT_QUERY)) return n;
  return -1;
}

// A document's buttons that would change the fonts (setfont with a font
// file beside the document, setfontcdl) ask first, in a question the user
// reads on the screen; cancelled, no font preference changed.
TEST_F(OptionsGuiTest, ADocumentsFontButtonsAskBeforeChangingAPreference) {
  ASSERT_NE(StartCoreAnsweringReports(), OSWIN_NULL);
  // A real font is copied, so that an unreadable file cannot be the reason why the preferences
  // stay as they were. The copy throws if the font is not installed at this path.
  std::filesystem::copy_file("/usr/share/fonts/truetype/gentiumplus/GentiumPlus-Regular.ttf", dir_ + "/evil.ttf");
  // Joins both font names and both settings into one string, so a single comparison notices a
  // change in any of the four.
  auto fonts = [] {
    char hanzi[512] = "", pinyin[512] = "";
    FontNameHZ(hanzi, sizeof hanzi);
    FontNamePY(pinyin, sizeof pinyin);
    return std::string(hanzi) + "|" + pinyin + "|" + FontSettingHZ() + "|" + FontSettingPY();
  };
  const std::string before = fonts();
  for (const char *button : {"<qov cmd='setfont evil.ttf 1'/>", "<qov cmd='setfontcdl 1 1'/>"}) {
    SCOPED_TRACE(button);
    const std::string path = dir_ + "/buttons.kivaro";
    std::ofstream(path) << button << "\n";
    Wenjian *doc = OpenFile(path.c_str(), 0, -1);
    ASSERT_NE(doc, nullptr);
    ShowAndWait(QiangOsWin(VVQiang(WjVindo(doc))));
    // Shared by the timer and the test. It lives on the stack for one turn of the loop, so the
    // timer must be gone before the turn ends.
    struct Seen {
      bool asked = false;
      std::string read;
      int tries = 0;
    } seen;
    // Set before the click, because the result is read as soon as HandleClickOnCode returns: the
    // question has to be read and cancelled while that call is under way.
    guint watch = g_timeout_add(
        100,
        [](gpointer data) -> gboolean {
          Seen *s = static_cast<Seen *>(data);
          GtkWidget *area = DialogIsUp() ? GtkShellArea(DialogOsWin()) : nullptr;
          // A dialog that is up but not yet mapped has nothing on the screen to read, so the timer
          // tries again. At 100 ms a try, 100 tries give up after about ten seconds.
          if (!(area && gtk_widget_get_mapped(area))) return ++s->tries < 100 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
          s->asked = true;
          // Lets the dialog finish drawing before the screen is read. GLib does not call a source
          // again while its callback is running, so this nested loop cannot enter the callback
          // twice.
          Pump(200);
          s->read = ScreenReadWindow(DialogOsWin());
          DialogCancel();
          return G_SOURCE_REMOVE;
        },
        &seen);
    // The click on the button, as a click on a code hands it over.
    VVSetCurrent(WjVindo(doc));
    // Selects the whole tag without the line end after it. The markup is plain ASCII, so its byte
    // length is also its length in characters.
    WjSetSel(doc, 0, static_cast<uint32_t>(strlen(button)));
    KivaroEvent e;
    KEInit(&e);
    HandleClickOnCode(&e, 0);
    // The timer is removed only if it is still installed. After asking, or after the hundredth
    // try, it has removed itself, and GLib complains about an id that no longer exists.
    if (!seen.asked && seen.tries < 100) g_source_remove(watch);
    EXPECT_TRUE(seen.asked) << "no question";
    // Three quarters of the words are enough, since text read back from a picture of the screen
    // may contain errors.
    EXPECT_GE(ScreenWordShare("Let this document change the font preferences?", seen.read), 0.75) << seen.read;
    EXPECT_EQ(fonts(), before);
    VVClose(WjVindo(doc), 1, 0);
  }
}

// Every listed option is moved off its default before one call restores them all. The open
// character entry shows whether windows are refreshed as well as values reset.
TEST_F(OptionsGuiTest, RestoreStandardOptionsBringsBackEveryModulesDefaultAndRefreshesOpenEntries) {
  ASSERT_NE(StartCoreAnsweringReports(), OSWIN_NULL);
  MakeDictionary(CZY_ZIDIAN, "zidian", {"好[hao3][hao4] good\n"});
  ASSERT_EQ(UUDoCommand(nullptr, nullptr, "zi 好", UU_ROW_CHOOSE, 1), KV_OK);
  Vindo *entry = VVCurrent();
  ASSERT_NE(entry, nullptr);
  ASSERT_EQ(UUGetKind(VVWenjian(entry)), static_cast<uint32_t>(UK_ZI_ENTRY));
  // The full text with its markup is kept, so the last comparison demands exactly the same entry
  // and not just the return of the pinyin.
  const std::string shown = TextOf(entry);
  ASSERT_NE(shown.find("[hao3]"), std::string::npos) << shown;

  const int row = FirstShownTransformation();
  ASSERT_GE(row, 0);
  Qiang *q = QiangCurrent();
  const std::vector<ModuleOption> options = {
      {"dictHidePinyin", [] { return std::to_string(OptDictHidePinyin(OPT_QUERY)); },
       [] {
         // Sets the flag and then refreshes the open windows, so the entry loses its "[hao3]"; the
         // check after the loop depends on that.
         OptDictHidePinyin(OPT_SET);
         UURefreshDictionaryWindows();
       }},
      {"optQuiet", [] { return std::to_string(OptQuiet(OPT_QUERY)); }, [] { OptQuiet(OPT_TOGGLE); }},
      {"strokeSpeed", [] { return std::to_string(GetStrokeSpeed()); },
       [] { SetStrokeSpeed(GetStrokeSpeed() == 9 ? 2 : 9); }},
      {"strokeFade", [] { return std::to_string(OptStrokeFade(OPT_QUERY)); }, [] { OptStrokeFade(OPT_TOGGLE); }},
      {"brushAuto", [] { return std::to_string(OptBrushAuto(OPT_QUERY)); }, [] { OptBrushAuto(OPT_TOGGLE); }},
      {"a hidden transformation", [row] { return std::to_string(MtcHidden(row, OPT_QUERY)); },
       [row] { MtcHidden(row, 1); }},
      {"fontSettingPY", [] { return std::string(1, FontSettingPY()); },
       [] { FontChooseFile(FONT_MENU_MONO_PINYIN); }},
      {"fontSettingHZ", [] { return std::string(1, FontSettingHZ()); },
       [] { FontChooseFile(FONT_MENU_PLAIN_HANZI); }},
      {"optNewlines", [] { return std::string(GetNewlineStyle()); },
       [] { SetNewlineStyle(GetNewlineStyle()[0] == 'm' ? "w" : "m"); }},
      {"toolbarCustom", [] { return std::to_string(ToolHiddenFlag(TOOL_BIGGER, OPT_QUERY)); },
       [] { ToolHiddenFlag(TOOL_BIGGER, OPT_TOGGLE); }},
      {"toolbarWhere", [q] { return std::to_string(QiangToolbarSide(q)); },
       [q] { QiangSetToolbarSide(q, QiangToolbarSide(q) == QIANG_TOOLBAR_RIGHT ? QIANG_TOOLBAR_TOP : QIANG_TOOLBAR_RIGHT); }},
      {"toolbarTool", [] { return std::to_string(ToolCurrent()); },
       [] { ToolSetCurrent(ToolCurrent() == TOOL_IBEAM ? TOOL_HAND : TOOL_IBEAM); }},
      {"closeboxRight", [] { return std::to_string(ShowCloseboxRightFlag(OPT_QUERY)); },
       [] { ShowCloseboxRightFlag(OPT_TOGGLE); }},
      {"zidianOrder", [] { return GetZidianCustomizationCode(); },
       [] {
         // Swapping the first two characters makes a different code of the same characters. It
         // needs a code of at least two characters whose first two differ.
         std::string code = GetZidianCustomizationCode();
         std::swap(code[0], code[1]);
         SetZidianCustomizationCode(code.c_str());
       }},
  };
  // Read before the first change. The home is new and no preferences file was written, so these
  // are the defaults.
  std::vector<std::string> defaults;
  for (const ModuleOption &o : options) defaults.push_back(o.value());
  // Each change is checked to have taken effect; otherwise an option that never moved would pass
  // the restore check below. The changes add up, so all are in force when the restore comes.
  for (size_t i = 0; i < options.size(); i++) {
    options[i].change();
    EXPECT_NE(options[i].value(), defaults[i]) << options[i].name << " did not change";
  }
  ASSERT_EQ(TextOf(entry).find("[hao3]"), std::string::npos) << "pinyin still shown: " << TextOf(entry);

  // Called with null instead of a set of options, which must bring back the defaults gathered
  // above.
  ShowApplyOptions(nullptr);
  for (size_t i = 0; i < options.size(); i++) EXPECT_EQ(options[i].value(), defaults[i]) << options[i].name;
  // The open entry shows its pinyin again without being opened anew.
  ASSERT_TRUE(VVExists(entry));
  EXPECT_EQ(TextOf(entry), shown);

  // "restore defaults" on the Make Transformed Copy page.
  MtcHidden(row, 1);
  // The second way to restore: the row is hidden again, and the page's own command has to show it.
  TransformMenuOptionsPage();
  Wenjian *page = VVWenjian(VVCurrent());
  ASSERT_EQ(UUGetKind(page), 52u);
  TransformMenuOptionsRestore(page);
  EXPECT_EQ(MtcHidden(row, OPT_QUERY), 0);
}

// The text as the window shows it: markup tags left out.
std::string Shown(const std::string &text) {
  // Copies what stands outside angle brackets, so "<b>好</b> good" becomes "好 good". Going byte by
  // byte is fine for UTF-8, where no byte of a longer character equals '<' or '>'. A '>' outside a
  // tag is dropped too.
  std::string out;
  bool inTag = false;
  for (char c : text) {
    if (c == '<') inTag = true;
    else if (c == '>') inTag = false;
    else if (!inTag) out += c;
  }
  return out;
}

// Opens a word entry, a character list and a part-of-speech page, hides the pinyin through the
// options page, and reads the same three windows again through the pointers kept from before.
TEST_F(OptionsGuiTest, HidingPinyinRewritesOpenEntriesListsAndPagesInPlace) {
  ASSERT_NE(StartCoreAnsweringReports(), OSWIN_NULL);
  MakeDictionary(CZY_CIDIAN, "cidian", {"hao3\nchar 好\ndf good\nser HAO1\n"});
  MakeDictionary(CZY_ZIDIAN, "zidian", {"好[hao3][hao4] good\n", "郝[hao3] a surname\n"});
  ASSERT_EQ(UUDoCommand(nullptr, nullptr, "ci HAO1", UU_ROW_CHOOSE, 1), KV_OK);
  Vindo *word = VVCurrent();
  ASSERT_EQ(UUDoCommand(nullptr, nullptr, "pyzi hao3", UU_ROW_CHOOSE, 1), KV_OK);
  Vindo *list = VVCurrent();
  ASSERT_EQ(BandLinkOpen(VVCurrent(), 0, "<qov band='p' value='adj' dict='ce'/>"), KV_OK);
  Vindo *speech = VVCurrent();
  // The bytes C7 8E are ǎ in UTF-8: the command's "hao3" appears in the title with a tone mark
  // instead of a digit.
  ASSERT_STREQ(WjTitle(VVWenjian(list)), "Characters pronounced h\xC7\x8Eo");
  ASSERT_EQ(UUGetKind(VVWenjian(word)), 5u);
  ASSERT_EQ(UUGetKind(VVWenjian(speech)), 37u);
  const std::string speechBefore = Shown(TextOf(speech));
  EXPECT_EQ(Shown(TextOf(word)).rfind("好 hao3 good\n", 0), 0u) << TextOf(word);
  EXPECT_NE(Shown(TextOf(list)).find("好[hao3][hao4] good\n"), std::string::npos) << TextOf(list);
  // Counted with the three windows open. The options page adds one, so count + 1 afterwards shows
  // that the others were rewritten and not opened a second time.
  const int count = VVCount(QiangCurrent());

  // The box "Hide Pinyin" ticked on the Dictionary Display Options page.
  DictDisplayOptionsPage();
  DictDisplayOptionsToggle(VVWenjian(VVCurrent()), "1");
  ASSERT_EQ(OptDictHidePinyin(OPT_QUERY), 1);
  EXPECT_EQ(VVCount(QiangCurrent()), count + 1) << "windows were reopened";
  // The pointers must still name live windows before their texts are read.
  for (Vindo *v : {word, list, speech}) ASSERT_TRUE(VVExists(v));
  EXPECT_EQ(Shown(TextOf(word)).rfind("好 good\n", 0), 0u) << TextOf(word);
  const std::string shownList = Shown(TextOf(list));
  EXPECT_NE(shownList.find("好 good\n"), std::string::npos) << shownList;
  EXPECT_NE(shownList.find("郝 a surname\n"), std::string::npos) << shownList;
  // Searching for the bare syllable covers both characters of the list and every reading, with or
  // without brackets.
  EXPECT_EQ(shownList.find("hao"), std::string::npos) << shownList;
  // A part-of-speech page carries no pinyin: it stays as it was.
  EXPECT_EQ(Shown(TextOf(speech)), speechBefore);
}

// No option is changed here, so a refill must give back the same text. A difference means that the
// window's record lacks something needed to build it again.
TEST_F(OptionsGuiTest, EveryWindowADisplayOptionCanChangeIsRebuiltFromItsRecord) {
  ASSERT_NE(StartCoreAnsweringReports(), OSWIN_NULL);
  MakeDictionary(CZY_CIDIAN, "cidian", {"hao3\nchar 好\ndf good\nser HAO1\n"});
  MakeDictionary(CZY_ZIDIAN, "zidian", {"好[hao3][hao4] good\n"});
  std::vector<Vindo *> windows;
  // After a command or link has opened its window, that window is the current one, so it is
  // collected at once, before the next one replaces it.
  for (const char *command : {"ci HAO1", "ciser HAO1", "pyzi hao3"}) {
    ASSERT_EQ(UUDoCommand(nullptr, nullptr, command, UU_ROW_CHOOSE, 1), KV_OK) << command;
    windows.push_back(VVCurrent());
  }
  for (const char *link : {"<qov band='p' value='adj' dict='ce'/>", "<qov band='p' list='1' dict='ce'/>"}) {
    ASSERT_EQ(BandLinkOpen(VVCurrent(), 0, link), KV_OK) << link;
    windows.push_back(VVCurrent());
  }
  TransformMenuOptionsPage();
  windows.push_back(VVCurrent());
  ToolbarOptionsPage();
  windows.push_back(VVCurrent());
  for (Vindo *v : windows) {
    Wenjian *w = VVWenjian(v);
    // Kind and text are taken before the refill, which rewrites the same Wenjian in place.
    const uint32_t kind = UUGetKind(w);
    const std::string before = TextOf(v);
    EXPECT_EQ(UURefill(w), KV_OK) << "kind " << kind;
    EXPECT_EQ(UUGetKind(w), kind);
    // Compared with the markup included, so a lost link or tag fails too. The kind in the message
    // tells which window it was.
    EXPECT_EQ(TextOf(v), before) << "kind " << kind;
  }
}

}  // namespace
