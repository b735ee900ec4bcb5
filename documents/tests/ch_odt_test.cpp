// SPDX-License-Identifier: GPL-3.0-or-later
// The OpenDocument text export, run from Make Transformed Copy with the save
// panel scripted; the files it writes are read by python3's zipfile and
// xml.etree, readers that are not ours.
#include "documents/ch_odt.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/ch_opt.h"
#include "documents/ch_save.h"
#include "documents/ch_xform.h"
#include "documents/tests/documents_fixture.h"
#include "documents/tests/mtc_choice.h"
#include "shell/common/ch_dispatch.h"
#include "shell/headless/headless.h"
#include "textmodel/ch_w.h"
#include "windows/ch_dialog.h"
#include "windows/ch_event.h"
#include "windows/ch_vindo.h"

namespace {

const std::string kNiHao = "\xE4\xBD\xA0\xE5\xA5\xBD";     // 你好
const std::string kNiHaoPinyin = "n\xC7\x90 h\xC7\x8Eo";   // nǐ hǎo

class OdtExportTest : public DocsTest {
 protected:
  void SetUp() override {
    DocsTest::SetUp();
    MtcResetForTest();
    for (int n = 0; n < MtcCount(); n++) MtcHidden(n, 0);
    HeadlessSetOpenFileResult(KV_OK);
  }
  void TearDown() override {
    HeadlessSetOpenFileResult(KV_OK);
    OptBackup(OPT_CLEAR);
    MtcResetForTest();
    DocsTest::TearDown();
  }
  // The content.xml of a text, as the export builds it.
  static std::string Content(const std::string &text) {
    Wenjian *source = WjNew(), *out = WjNew();
    WjAppendStr(source, text.c_str());
    MtcJob job{};
    job.source = source;
    job.end = WjLength(source);
    OdtBuildContent(&job, out);
    std::string content = WjContents(out);
    WjFree(source);
    WjFree(out);
    return content;
  }
  // Make Transformed Copy with the .odt row; the messages shown on the way.
  std::vector<std::string> Export(const std::string &text) {
    Vindo *v = Open(0, "Doc");
    WjAppendStr(VVWenjian(v), text.c_str());
    std::vector<std::string> *shown = &messages_;
    messages_.clear();
    for (int n = 0; n < 3; n++)
      HeadlessScriptModal([shown, this](OsWin) {
        shown->push_back(DialogLine1());
        DialogSendKey(answer_);
      });
    ChooseTransformation("{hanzi|pinyin} to .odt document");
    return messages_;
  }
  // python3 reads the archive: the result of its checks, "ok" when all pass.
  std::string Python(const std::filesystem::path &file) {
    std::filesystem::path script = dir_ / "check.py";
    WriteBytes(script,
               "import sys, zipfile, xml.etree.ElementTree as ET\n"
               "z = zipfile.ZipFile(sys.argv[1])\n"
               "i = z.infolist()\n"
               "assert i[0].filename == 'mimetype', i[0].filename\n"
               "assert i[0].compress_type == zipfile.ZIP_STORED and i[0].extra == b''\n"
               "assert z.read('mimetype') == b'application/vnd.oasis.opendocument.text'\n"
               "assert z.testzip() is None\n"
               "assert z.getinfo('META-INF/manifest.xml').file_size == 368\n"
               "ET.fromstring(z.read('META-INF/manifest.xml'))\n"
               "ET.fromstring(z.read('content.xml'))\n"
               "print('ok', end='')\n");
    std::string command = "python3 '" + script.string() + "' '" + file.string() + "' 2>&1";
    std::string result;
    if (FILE *p = popen(command.c_str(), "r")) {
      char chunk[512];
      size_t got;
      while ((got = fread(chunk, 1, sizeof chunk, p)) > 0) result.append(chunk, got);
      pclose(p);
    }
    return result;
  }
  std::vector<std::string> messages_;
  uint32_t answer_ = DIALOG_KEY_NO;  // to every question
};

TEST_F(OdtExportTest, FramesSpansAndParagraphs) {
  std::string content = Content("{" + kNiHao + "|" + kNiHaoPinyin + "}<i>{" + kNiHao + "|" + kNiHaoPinyin +
                                "}</i> a</b>\n<b>x</b>");
  EXPECT_NE(content.find("draw:name=\"Frame1\" text:anchor-type=\"as-char\" svg:y=\"-26.1pt\" "
                         "fo:min-width=\"1.34cm\""),
            std::string::npos);
  EXPECT_NE(content.find("draw:name=\"Frame2\" text:anchor-type=\"as-char\" svg:y=\"-26.1pt\" "
                         "fo:min-width=\"1.44cm\""),
            std::string::npos);
  EXPECT_NE(content.find("<text:p text:style-name=\"pinyinLine\"><text:span text:style-name=\"italic\">" +
                         kNiHaoPinyin + "</text:span></text:p>"),
            std::string::npos)
      << content;
  EXPECT_NE(content.find(" a&lt;/b&gt;</text:p><text:p text:style-name=\"P1\"><text:span "
                         "text:style-name=\"bold\">x</text:span>"),
            std::string::npos)
      << content;
  EXPECT_EQ(OdtFrameWidth("N\xC7\x90-a'b", 1, 0), 1 + 36 + 15 + 18 + 29 + 13 + 31);

  std::string plain = Content("one\ntwo\nthree");
  EXPECT_EQ(plain.find("draw:frame"), std::string::npos);
  size_t paragraphs = 0;
  for (size_t at = plain.find("<text:p "); at != std::string::npos; at = plain.find("<text:p ", at + 1)) paragraphs++;
  EXPECT_EQ(paragraphs, 3u);
}

TEST_F(OdtExportTest, TheArchiveIsReadByPython) {
  if (system("command -v python3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is not installed";
  std::string text = "{a&b<c|p&q<r>} <u>line</u> <!--a & b < c-->\nnext \x01 line";
  std::filesystem::path file = dir_ / "out.odt";
  HeadlessScriptSaveFile(file.string(), 0);
  Export(text);
  ASSERT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(Python(file), "ok");
  EXPECT_EQ(std::filesystem::file_size(file), 831 + Content(text).size());
  ASSERT_FALSE(HeadlessOpenedFiles().empty());
  EXPECT_EQ(HeadlessOpenedFiles().back(), file.string());
  // CRC-32 of "123456789", the standard check value.
  Wenjian *w = WjNew();
  WjAppendStr(w, "123456789");
  EXPECT_EQ(TextCrc32(w), 0xCBF43926u);
  WjFree(w);
  EXPECT_EQ(TextCrc32(nullptr), 0u);
}

TEST_F(OdtExportTest, AnExistingFileIsAskedAboutAndKeptOnFailure) {
  OptBackup(OPT_SET);
  std::filesystem::path file = dir_ / "x.odt";
  WriteBytes(file, "old bytes");
  // The name is given without its ending: the file it names is asked
  // about, and No writes nothing.
  HeadlessScriptSaveFile((dir_ / "x").string(), 0);
  std::vector<std::string> shown = Export("{a|b}");
  ASSERT_FALSE(shown.empty());
  EXPECT_NE(shown[0].find("x.odt"), std::string::npos) << shown[0];
  EXPECT_EQ(ReadBytes(file), "old bytes");
  // A cancelled panel writes nothing either.
  HeadlessScriptSaveFile(std::nullopt, 0);
  EXPECT_TRUE(Export("{a|b}").empty());
  EXPECT_EQ(ReadBytes(file), "old bytes");
  // A failed final step keeps the old file byte for byte.
  HeadlessScriptSaveFile(file.string(), 0);
  SaveFailNextRenameForTest();
  shown = Export("{a|b}");
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back(), "Unable to create file.");
  EXPECT_EQ(ReadBytes(file), "old bytes");
  // Yes replaces it: the old file is backed up, and a refusing opener is
  // reported.
  answer_ = DIALOG_KEY_YES;
  HeadlessSetOpenFileResult(KV_NOT_OK);
  HeadlessScriptSaveFile((dir_ / "x").string(), 0);
  shown = Export("{a|b}");
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown.back(), ".odt saved, but could not open it on this computer.");
  EXPECT_EQ(ReadBytes(file).substr(0, 2), "PK");
  EXPECT_EQ(ReadBytes(dir_ / "Backup1" / "x.odt"), "old bytes");
  for (const auto &entry : std::filesystem::directory_iterator(dir_))
    EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
}

}  // namespace
