// SPDX-License-Identifier: GPL-3.0-or-later
// Option pages as a user drives them: opened from the menu, check boxes
// pressed through their content commands, the page rewritten in place.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/ch_opt.h"
#include "shell/common/ch_dispatch.h"
#include "windows/ch_click.h"
#include "windows/ch_event.h"
#include "windows/ch_keys.h"
#include "windows/ch_la.h"
#include "windows/ch_optpage.h"
#include "windows/ch_tool.h"
#include "windows/ch_uucmd.h"
#include "windows/tests/vv_fixture.h"

namespace fs = std::filesystem;

namespace {

class OptPageTest : public WindowListTest {
 protected:
  void SetUp() override {
    WindowListTest::SetUp();
    UUInstallFillers();
    ToolResetForTest();
    ColorizeSetColor(nullptr);
  }
  void TearDown() override {
    ToolResetForTest();
    ColorizeSetColor(nullptr);
    OptResetFlagsForTest();
    WindowListTest::TearDown();
  }
  static Wenjian *Current() { return VVCurrent() ? VVWenjian(VVCurrent()) : nullptr; }
  // Presses a box or button of the page: its command, as a click hands it on.
  static void Press(Wenjian *page, const char *command) {
    UUDoCommand(nullptr, page, command, UU_ROW_CHOOSE, 0);
  }
  static std::string Box(int checked, const char *command) {
    return std::string(CheckBoxGlyph(checked)) + "' cmd='" + command + "'";
  }
  // Saves the preferences into a folder of the case's own at each call and
  // answers the file past its dated header.
  std::function<std::string()> PreferencesSaver() {
    fs::path prefs = dir_ / "config";
    HeadlessSetPreferencesDir(prefs.string());
    return [prefs] {
      EXPECT_EQ(SavePreferences(), KV_OK);
      std::ifstream in(prefs / OPT_PREFERENCES_FILE);
      std::stringstream s;
      s << in.rdbuf();
      std::string text = s.str();
      return text.substr(text.find("<hr/>"));
    };
  }
  static int CountTitled(const char *title) {
    int n = 0;
    for (Qiang *q = QiangFirst(); q; q = QiangNext(q))
      for (Vindo *v = QiangVFirst(q); v; v = VVNext(v)) n += strcmp(WjTitle(VVWenjian(v)), title) == 0;
    return n;
  }
};

TEST_F(OptPageTest, APageOpenedTwiceShowsTheFirstWindowUnchanged) {
  Open(0, "other");
  DoMenuCommand(nullptr, 91);  // Options > Show/Hide Dictionary Items...
  Wenjian *page = Current();
  ASSERT_STREQ(WjTitle(page), kDictDisplayTitle);
  std::string text = WjContents(page);
  EXPECT_NE(text.find(Box(0, "dicopt 3") + "/> Hide Hanzi (Chinese characters)"), std::string::npos)
      << text;
  WjSeekEndAll(page);
  WjInsertStr(page, "mark");
  Open(-2, "later");
  DoMenuCommand(nullptr, 91);
  EXPECT_EQ(Current(), page);
  EXPECT_EQ(WjContents(page), text + "mark");  // not rewritten
  EXPECT_EQ(CountTitled(kDictDisplayTitle), 1);
}

TEST_F(OptPageTest, DictionaryToggleKeepsTheTopLineAndSelection) {
  DictDisplayOptionsPage();
  Wenjian *page = Current();
  LAScrollToLine(page, 3);
  WjSetSel(page, 40, 45);
  ASSERT_EQ(LATopLineCompute(page), 3u);
  Press(page, "dicopt 3");
  EXPECT_EQ(OptDictHideHanzi(OPT_QUERY), 1);
  std::string text = WjContents(page);
  EXPECT_NE(text.find(Box(1, "dicopt 3")), std::string::npos);
  EXPECT_EQ(LATopLineCompute(page), 3u);
  uint32_t start = 0, end = 0;
  WjGetSel(page, &start, &end);
  EXPECT_EQ(start, 40u);
  EXPECT_EQ(end, 45u);

  // Item 9 is no option: nothing changes.
  auto flags = [] {
    return std::vector<int>{OptDictHideRareInfo(OPT_QUERY), OptDictHidePinyin(OPT_QUERY),
                            OptDictHideIPA(OPT_QUERY),      OptDictHideHanzi(OPT_QUERY),
                            OptDictHideSFEquiv(OPT_QUERY),  OptDictHideGloss(OPT_QUERY),
                            OptDictHideSubentries(OPT_QUERY), OptDictHideToneChange(OPT_QUERY),
                            OptDictReplaceTilde(OPT_QUERY)};
  };
  std::vector<int> before = flags();
  Press(page, "dicopt 9");
  EXPECT_EQ(WjContents(page), text);
  EXPECT_EQ(flags(), before);
}

TEST_F(OptPageTest, ToolbarPageTogglesToolsAndRestoresTheDefaults) {
  ToolbarOptionsPage();
  Wenjian *page = Current();
  ASSERT_STREQ(WjTitle(page), kToolbarOptionsTitle);
  EXPECT_NE(WjContents(page).find(Box(0, "tbaropt 12") + "/> ◁—go back"), std::string::npos);
  Press(page, "tbaropt 12");
  EXPECT_EQ(ToolHiddenFlag(12, OPT_QUERY), 0);
  EXPECT_NE(WjContents(page).find(Box(1, "tbaropt 12")), std::string::npos);
  Press(page, "tbaropt 0");
  EXPECT_EQ(ToolHiddenFlag(0, OPT_QUERY), 1);
  Press(page, "tbardef");
  EXPECT_EQ(ToolHiddenFlag(0, OPT_QUERY), 0);
  EXPECT_EQ(ToolHiddenFlag(12, OPT_QUERY), 1);
  EXPECT_NE(WjContents(page).find(Box(0, "tbaropt 12")), std::string::npos);
}

TEST_F(OptPageTest, ColorizeColourTakesTenBytesAndRefusesEleven) {
  ColorizePromptDone(KV_OK, "0123456789");
  EXPECT_STREQ(ColorizeColor(), "0123456789");
  ColorizePromptDone(KV_OK, "01234567890");
  EXPECT_STREQ(ColorizeColor(), "0123456789");
  ColorizePromptDone(KV_NOT_OK, "red");
  ColorizePromptDone(KV_OK, "");
  EXPECT_STREQ(ColorizeColor(), "0123456789");
  bool refused = false;
  for (const HeadlessMessage &m : HeadlessMessages())
    refused |= m.line1 == "Maximum length for color string is 10.";
  EXPECT_TRUE(refused);
}

TEST_F(OptPageTest, TagCommandsBoxMakesControlShiftBEmbolden) {
  Vindo *v = Open(0, "text");
  Wenjian *w = VVWenjian(v);
  WjInsertStr(w, "abc");
  WjEditing(w, OPT_SET);
  auto embolden = [&] {
    VVSetCurrent(v);
    WjSetSel(w, 0, 3);
    KivaroEvent e;
    KEInit(&e);
    KESetType(&e, KV_EV_KEY);
    KESetOsWin(&e, QiangOsWin(VVQiang(v)));
    KESetKey(&e, KV_CMD_EMBOLDEN);
    DispatchKivaroEvent(&e, KV_VIEW_QIANG);
  };
  embolden();
  EXPECT_EQ(WjContents(w), "abc");  // the switch is off

  OptSeparateWindow(OPT_SET);  // the page beside the text, not over it
  DoMenuCommand(nullptr, 94);  // Options > Advanced Options...
  Wenjian *page = Current();
  ASSERT_STREQ(WjTitle(page), kAdvancedOptionsTitle);
  EXPECT_NE(WjContents(page).find(Box(0, "advopt 0")), std::string::npos);
  Press(page, "advopt 0");
  EXPECT_NE(WjContents(page).find(Box(1, "advopt 0")), std::string::npos);
  embolden();
  EXPECT_EQ(WjContents(w), "<b>abc</b>");
}

TEST_F(OptPageTest, SessionSwitchesNeverReachThePreferencesFile) {
  auto saved = PreferencesSaver();
  std::string before = saved();
  AdvancedOptionsPage();
  Wenjian *page = Current();
  for (int i = 0; i < AdvancedOptionCount(); i++)
    Press(page, ("advopt " + std::to_string(i)).c_str());
  EXPECT_EQ(OptToolbarFlag(OPT_QUERY), 1);
  EXPECT_EQ(saved(), before);
}

// A transformation table of three rows, each shown until hidden.
int transformHidden[3];
TransformTableOps ThreeTransforms() {
  return {[] { return 3; }, [](int) { return "row"; },
          [](int n, int op) {
            if (op != OPT_QUERY) transformHidden[n] = op;
            return transformHidden[n];
          }};
}

// Every option a check box of the four pages can reach.
std::vector<int> OptionState() {
  std::vector<int> state;
  for (int i = 0; i < AdvancedOptionCount(); i++) state.push_back(AdvancedOptionFlag(i, OPT_QUERY));
  for (int key = 0; key < ToolCount(); key++) state.push_back(ToolHiddenFlag(key, OPT_QUERY));
  for (int hidden : transformHidden) state.push_back(hidden);
  for (int (*flag)(int) : {OptDictHideRareInfo, OptDictHidePinyin, OptDictHideIPA, OptDictHideHanzi,
                           OptDictHideSFEquiv, OptDictHideGloss, OptDictHideSubentries,
                           OptDictHideToneChange, OptDictReplaceTilde})
    state.push_back(flag(OPT_QUERY));
  return state;
}

// The boxes of the option pages act only in the pages the program opened: in
// a document (even one titled as a page), or in a page of another kind, each
// is refused with a warning and leaves the text, the options and the
// preferences file as they were.
TEST_F(OptPageTest, BoxesOutsideTheirOwnPageAreRefusedAndChangeNothing) {
  auto savedPrefs = PreferencesSaver();
  std::fill(std::begin(transformHidden), std::end(transformHidden), 0);
  OptPageSetTransformTable(ThreeTransforms());
  OptSeparateWindow(OPT_SET);
  // The toolbar and the transformations away from their defaults, so that a
  // restore would show.
  ToolbarOptionsPage();
  Press(Current(), "tbaropt 0");
  TransformMenuOptionsPage();
  Wenjian *transformPage = Current();
  Press(transformPage, "xfopt 1");
  AdvancedOptionsPage();
  Wenjian *advancedPage = Current();
  ASSERT_EQ(OptAutoRecovery(OPT_QUERY), 1);

  Wenjian *document = VVWenjian(Open(0, "v.kivaro"));
  Wenjian *lookalike = VVWenjian(Open(-2, kDictDisplayTitle));
  const std::string text = "<qov cmd='advopt 16'/>press me\nmy own words\n";
  for (Wenjian *w : {document, lookalike}) {
    WjInsertStr(w, text.c_str());
    WjModified(w, OPT_SET);
  }
  std::vector<int> options = OptionState();
  std::string prefsText = savedPrefs();
  std::string advancedText = WjContents(advancedPage), transformText = WjContents(transformPage);
  ShowReports();

  struct Case {
    Wenjian *in;
    const char *command;
  };
  const Case cases[] = {
      {document, "advopt 16"}, {document, "advopt 0"}, {document, "dicopt 3"},
      {document, "tbaropt 12"}, {document, "tbardef"}, {document, "xfopt 0"},
      {document, "xfall"},     {document, "xfnone"},   {document, "xfdef"},
      {lookalike, "dicopt 3"}, {advancedPage, "dicopt 3"}, {advancedPage, "xfall"},
      {transformPage, "advopt 16"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(WjTitle(c.in)) + ": " + c.command);
    Press(c.in, c.command);
    EXPECT_TRUE(Reported("a document cannot change the options"));
    EXPECT_EQ(OptionState(), options);
  }
  for (Wenjian *w : {document, lookalike}) {
    EXPECT_EQ(WjContents(w), text);
    EXPECT_TRUE(WjIsModified(w));
  }
  EXPECT_EQ(WjContents(advancedPage), advancedText);
  EXPECT_EQ(WjContents(transformPage), transformText);
  EXPECT_EQ(savedPrefs(), prefsText);

  // A new colour rewrites the open dictionary pages: the real one, not the
  // document that bears its title.
  DictDisplayOptionsPage();
  Wenjian *dictPage = Current();
  ASSERT_NE(dictPage, lookalike);
  WjClear(dictPage);
  ColorizePromptDone(KV_OK, "red");
  EXPECT_NE(WjContents(dictPage).find("Hide Hanzi"), std::string::npos);
  EXPECT_EQ(WjContents(lookalike), text);

  // In its own page the box still acts.
  Press(advancedPage, "advopt 16");
  EXPECT_EQ(OptAutoRecovery(OPT_QUERY), 0);
  OptPageSetTransformTable({});
}

// The "Kivaro Web Links" service is set on the Advanced Options page, used
// by the web look-up and kept in the preferences file.
std::string answerForPrompt;
void AnswerPrompt(const char *, const char *, const char *, UUPromptDone done, void *data) {
  done(KV_OK, answerForPrompt.c_str(), data);
}

TEST_F(OptPageTest, WebLinksAddressIsSetOnTheAdvancedPageAndSaved) {
  fs::path prefs = dir_ / "config";
  HeadlessSetPreferencesDir(prefs.string());
  WebLookUpSetCharacterHost(nullptr);
  Vindo *v = Open(0, "text");
  Wenjian *w = VVWenjian(v);
  WjInsertStr(w, "\xE4\xB8\xAD");
  auto lookUp = [&] {
    VVSetCurrent(v);
    WjSetSel(w, 0, 3);
    DoMenuCommand(nullptr, 127);  // Kivaro Web Links
  };
  lookUp();
  EXPECT_TRUE(HeadlessOpenedURLs().empty());
  EXPECT_TRUE(Reported("Advanced Options"));

  OptSeparateWindow(OPT_SET);
  DoMenuCommand(nullptr, 94);  // Options > Advanced Options...
  Wenjian *page = Current();
  ASSERT_STREQ(WjTitle(page), kAdvancedOptionsTitle);
  EXPECT_NE(WjContents(page).find("<qov cmd='weblinks' />\xE2\x80\x9CKivaro Web Links\xE2\x80\x9D service address... (now none)"),
            std::string::npos)
      << WjContents(page);
  UUSetPromptHook(AnswerPrompt);
  answerForPrompt = "ftp://chars.example";
  Press(page, "weblinks");
  EXPECT_EQ(WebLookUpCharacterHost(), nullptr);  // refused
  answerForPrompt = "https://chars.example/";
  Press(page, "weblinks");
  UUSetPromptHook(nullptr);
  EXPECT_NE(WjContents(Current()).find("(now https://chars.example)"), std::string::npos);

  lookUp();
  ASSERT_EQ(HeadlessOpenedURLs().size(), 1u);
  EXPECT_EQ(HeadlessOpenedURLs().back(), "https://chars.example/cgi-bin/wenti.cgi?wenti=%E4%B8%AD");
  ASSERT_EQ(SavePreferences(), KV_OK);
  std::ifstream in(prefs / OPT_PREFERENCES_FILE);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("\nwebLinksURL=https://chars.example\n"), std::string::npos);
  WebLookUpSetCharacterHost(nullptr);
}

}  // namespace
