// Options in the running program: what the preferences file sets at start
// takes effect in the first window, and what the user changes is written
// back at quit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/ch_opt.h"
#include "shell/tests/gtk_gui_fixture.h"
#include "windows/ch_qiang.h"
#include "windows/ch_show.h"
#include "windows/ch_tool.h"

namespace {

class OptionsGuiTest : public GtkGuiTest {
 protected:
  void SetUp() override {
    dir_ = UseFreshHome("kivaro_options_");
    ASSERT_FALSE(dir_.empty());
    GtkGuiTest::SetUp();
  }
  std::string PreferencesPath() const { return dir_ + "/kivaro/" + OPT_PREFERENCES_FILE; }
  void WritePreferences(const std::string &lines) {
    std::filesystem::create_directories(dir_ + "/kivaro");
    std::ofstream(PreferencesPath()) << lines;
  }
  // The value of a key in the preferences file; "(none)" without a line.
  std::string WrittenValue(const std::string &key) const {
    std::ifstream in(PreferencesPath());
    std::string line;
    while (std::getline(in, line))
      if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    return "(none)";
  }
  static std::string FrameText(OsWin w) {
    OsWinFrame f{};
    OsWinGetFrame(w, &f);
    std::ostringstream s;
    s << f.x << " " << f.y << " " << f.width << " " << f.height;
    return s.str();
  }
  static bool FrameNear(OsWin w, long x, long y, long width, long height) {
    OsWinFrame f{};
    if (OsWinGetFrame(w, &f) != KV_OK) return false;
    return std::labs(f.x - x) <= 2 && std::labs(f.y - y) <= 2 && std::labs(f.width - width) <= 2 &&
           std::labs(f.height - height) <= 2;
  }
  std::string dir_;
};

// Each window option: the value a preferences file gives it, how that shows
// in the first window, a change made in the program and what is then
// written.
struct WindowOption {
  const char *key;
  const char *fileValue;
  std::function<bool(Qiang *)> applied;
  std::function<void(Qiang *)> change;
  const char *written;  // nullptr: the window frame, checked on its own
};

TEST_F(OptionsGuiTest, WindowOptionsFromThePreferencesFileTakeEffectAndChangesAreWrittenBack) {
  const std::vector<WindowOption> options = {
      {"windowXYWH", "200 150 700 500",
       [](Qiang *q) { return FrameNear(QiangOsWin(q), 200, 150, 700, 500); },
       [](Qiang *q) {
         GtkWindow *top = GTK_WINDOW(GtkShellToplevel(QiangOsWin(q)));
         gtk_window_move(top, 260, 120);
         int bar = 0;
         gtk_window_get_size(top, nullptr, &bar);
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
  WritePreferences(file);

  OsWin first = StartCoreAnsweringReports();
  ASSERT_NE(first, OSWIN_NULL);
  Qiang *q = QiangCurrent();
  for (const WindowOption &o : options) EXPECT_TRUE(o.applied(q)) << o.key << "=" << o.fileValue;

  for (const WindowOption &o : options) o.change(q);
  PumpUntil([&] {
    OsWinFrame f{};
    OsWinGetFrame(first, &f);
    return f.x == 260 && f.width == 640 && f.height == 480;
  });
  Pump(200);
  ASSERT_EQ(SavePreferences(), KV_OK);
  for (const WindowOption &o : options) {
    if (o.written) {
      EXPECT_EQ(WrittenValue(o.key), o.written) << o.key;
    }
  }
  // The frame written is where the window now stands.
  EXPECT_EQ(WrittenValue("windowXYWH"), FrameText(first));
  OsWinFrame f{};
  OsWinGetFrame(first, &f);
  EXPECT_NEAR(f.x, 260, 2);
  EXPECT_NEAR(f.width, 640, 2);
  EXPECT_NEAR(f.height, 480, 2);
}

}  // namespace
