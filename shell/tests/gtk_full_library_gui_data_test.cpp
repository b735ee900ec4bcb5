// The first screens a user meets, read back by OCR with the library a user
// installs: the build tree's library (faces, tables) with the full data
// build over it, whose stroked font holds hanzi only.  Dialogs, the
// Conversion Bar on the full dictionaries, the 好 and 发 character pages and
// a Latin line under "Monospace Pinyin (CDL)".  The cases share one process
// and one start of the core, in the order written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/ch_err.h"
#include "core/ch_path.h"
#include "shell/tests/gtk_ocr.h"
#include "shell/tests/screen_checks.h"
#include "windows/ch_la.h"
#include "windows/ch_uucmd.h"

namespace fs = std::filesystem;

namespace {

// Files the program writes as it runs, not part of a library as shipped.
bool IsRuntimeFile(const fs::path &p) {
  const std::string name = p.filename().string();
  return name == "error_log.kivaro" || name == "modification_log.kivaro" ||
         name.rfind(".kivaro_autorecovery", 0) == 0 || p.extension() == ".tmp";
}

// Copies `from` into `to`, file over file.
void Overlay(const fs::path &from, const fs::path &to) {
  for (const fs::directory_entry &e : fs::recursive_directory_iterator(from)) {
    const fs::path target = to / fs::relative(e.path(), from);
    if (e.is_directory()) {
      fs::create_directories(target);
    } else if (!IsRuntimeFile(e.path())) {
      fs::copy_file(e.path(), target, fs::copy_options::overwrite_existing);
    }
  }
}

// Simplified and full characters both: a character page shows both forms.
constexpr char kHanziLanguages[] = "chi_sim+chi_tra";

// The characters of a UTF-8 text, blanks left out.
std::vector<std::string> Characters(const std::string &text) {
  std::vector<std::string> out;
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    if (!std::isspace(c)) out.push_back(text.substr(i, n));
    i += n;
  }
  return out;
}

// The runs of inked columns of a picture, split where a dozen blank columns
// or more lie between them: the characters of a row, left to right.  The
// caller unrefs them.
std::vector<GdkPixbuf *> InkClusters(GdkPixbuf *picture) {
  const int n = gdk_pixbuf_get_n_channels(picture), stride = gdk_pixbuf_get_rowstride(picture);
  const int width = gdk_pixbuf_get_width(picture), height = gdk_pixbuf_get_height(picture);
  const guchar *pixels = gdk_pixbuf_get_pixels(picture);
  auto inked = [&](int x) {
    for (int y = 0; y < height; y++)
      if (pixels[y * stride + x * n] < 160) return true;
    return false;
  };
  std::vector<GdkPixbuf *> clusters;
  for (int x = 0; x < width;) {
    while (x < width && !inked(x)) x++;
    if (x >= width) break;
    int last = x, blank = 0, e = x;
    for (; e < width && blank < 12; e++) {
      if (inked(e)) {
        blank = 0;
        last = e;
      } else {
        blank++;
      }
    }
    clusters.push_back(gdk_pixbuf_new_subpixbuf(picture, x, 0, last - x + 1, height));
    x = e;
  }
  return clusters;
}

class FullLibraryScreens : public ScreenChecks {
 protected:
  // One home and one library for the whole process.
  static void SetUpTestSuite() {
    std::string pattern = "/tmp/kivaro_full_screens_XXXXXX";
    if (!mkdtemp(pattern.data())) return;
    folder_ = pattern;
    const fs::path library = fs::path(folder_) / "KivaroTushuguan";
    Overlay(KV_BUILD_TREE_LIBRARY_DIR, library);
    Overlay(KV_FULL_LIBRARY_DIR, library);
    for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "XDG_DATA_HOME",
                             "XDG_STATE_HOME", "KIVARO_AUTORECOVERY"})
      setenv(name, folder_.c_str(), 1);
    setenv("KIVARO_DATA", library.c_str(), 1);
  }
  static void TearDownTestSuite() {
    if (!folder_.empty()) fs::remove_all(folder_);
  }

  void SetUp() override {
    ASSERT_FALSE(folder_.empty());
    ASSERT_TRUE(fs::exists(fs::path(KV_FULL_LIBRARY_DIR) / "K4DB" / "cdl.kivarobin"))
        << "no full data library: run data.FullBuild first";
    GtkGuiTest::SetUp();
    ASSERT_NE(StartCoreAnsweringReports(), OSWIN_NULL);
    ASSERT_EQ(std::string(GetTushuguan()), folder_ + "/KivaroTushuguan/");
  }

  static std::string folder_;
};

std::string FullLibraryScreens::folder_;

TEST_F(FullLibraryScreens, EachDialogShowsItsPromptAndButtonsReadably) { ReadEachDialog(); }

// The full zidian gives hao many more than nine candidates.
TEST_F(FullLibraryScreens, TheConversionBarShowsItsNumbersAndButtonsReadably) { ReadConversionBar(); }

// A character page shows its big characters as characters, never the
// markup that places them.
TEST_F(FullLibraryScreens, CharacterPagesShowTheirBigCharactersAndNoTags) {
  struct Page {
    const char *command;
    const char *big;  // the characters of its big rows, as read in a line
  };
  for (const Page &page : {Page{"zi 好", "好"}, Page{"zi 发", "發髮发"}}) {
    SCOPED_TRACE(page.command);
    ASSERT_EQ(UUDoCommand(nullptr, nullptr, page.command, VV_ROW_CHOOSE_SPLIT, 1), KV_OK);
    Vindo *v = VVCurrent();
    ASSERT_NE(v, nullptr);
    OsWin w = QiangOsWin(QiangCurrent());
    ShowAndWait(w);
    Pump(400);
    Disco *disco = VVDisco(v);
    const int left = static_cast<int>(disco->textLeftX);
    const int width = static_cast<int>(disco->textRightX - disco->textLeftX);
    const int top = static_cast<int>(RowY(disco, VVFirstTextRow(v), nullptr));

    // The page as shown, down to the window's bottom: no tag as text (a
    // tag is Latin letters, read as such).
    ScreenRead how;
    how.characters = nullptr;
    how.longestRun = -1;
    how.scale = 2;
    std::string read = ScreenReadWindow(w, left, top, width, 0, how);
    ASSERT_FALSE(read.empty());
    std::string lower = read;
    for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(lower.find("big"), std::string::npos) << read;
    EXPECT_EQ(lower.find('<'), std::string::npos) << read;

    // The big characters' two rows: each character must read as itself,
    // alone or within the row, at one of a few text heights (the reader's
    // result depends on the size it is given).
    Wenjian *text = VVWenjian(v);
    const std::string whole = WjWholeText(text);
    int bigRow = -1;
    for (int r = 0; r < VVTextRows(v) && bigRow < 0; r++) {
      const int64_t at = LAGet(text, r);
      if (at < 0 || static_cast<size_t>(at) >= whole.size()) break;
      if (whole.compare(static_cast<size_t>(at), 4, "<big") == 0) bigRow = r;
    }
    ASSERT_GE(bigRow, 0) << "no big characters on the page";
    const int bigTop = static_cast<int>(RowY(disco, VVFirstTextRow(v) + bigRow, nullptr));
    GdkPixbuf *rows = ScreenGrab(w, left, bigTop, width, 2 * disco->rowhi);
    ASSERT_NE(rows, nullptr);
    std::vector<GdkPixbuf *> shown = InkClusters(rows);
    const std::vector<std::string> expected = Characters(page.big);
    ASSERT_EQ(shown.size(), expected.size());
    std::vector<bool> found(expected.size(), false);
    std::string readings;
    for (int height : {64, 48, 32, 56, 40}) {
      GdkPixbuf *line = JoinPixbufs(shown, height);
      const std::vector<std::string> inLine = Characters(OcrPixbuf(line, 1, 7, kHanziLanguages));
      g_object_unref(line);
      readings += " [" + std::to_string(height) + "]";
      for (const std::string &c : inLine) readings += c;
      for (size_t i = 0; i < expected.size(); i++) {
        if (found[i]) continue;
        found[i] = inLine.size() == expected.size() && inLine[i] == expected[i];
        if (found[i]) continue;
        GdkPixbuf *alone = JoinPixbufs({shown[i]}, height);
        const std::string read = OcrPixbuf(alone, 1, 10, kHanziLanguages);
        g_object_unref(alone);
        readings += " " + read;
        found[i] = read == expected[i];
      }
      if (std::find(found.begin(), found.end(), false) == found.end()) break;
    }
    for (GdkPixbuf *c : shown) g_object_unref(c);
    g_object_unref(rows);
    for (size_t i = 0; i < expected.size(); i++) EXPECT_TRUE(found[i]) << expected[i] << " read as:" << readings;
  }
}

// Chosen last: the font choice stays for the rest of the process.
TEST_F(FullLibraryScreens, MonospacePinyinKeepsLatinTextReadable) { ReadMonospacePinyinLine(); }

}  // namespace
