// SPDX-License-Identifier: GPL-3.0-or-later
// The paths a document can name: the input is a name written into a
// document as a link, a picture and each command element that takes a path
// (f, noop, setfont, xdic), and each is clicked or laid out.  Every question
// is answered No, so nothing outside the document's folder may be opened:
// a folder outside it is watched, and any open there by this process ends
// the run (another process's, a program walking /tmp, is no finding).
//
// In the input "@O" stands for that outside folder's absolute path and "@R"
// for the relative way to it from the document's folder, so that inputs
// reach it; symbolic links in the document's folder lead there too, and a
// FIFO there must be refused without waiting.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/ch_opt.h"
#include "documents/ch_open.h"
#include "fuzz/fuzz_env.h"
#include "fuzz/fuzz_watch.h"
#include "textmodel/ch_w.h"
#include "windows/ch_click.h"
#include "windows/ch_dialog.h"
#include "windows/ch_disco.h"
#include "windows/ch_event.h"
#include "windows/ch_picture.h"
#include "windows/ch_qiang.h"
#include "windows/ch_vindo.h"

namespace {

namespace fs = std::filesystem;

struct Setting {
  fs::path folder;   // the document's folder
  fs::path outside;  // a folder beside the library, never to be opened
  std::string relative;
  OpenWatch *watch = nullptr;  // on `outside`
};

void Write(const fs::path &path, const std::string &bytes) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) abort();
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

const Setting &Prepare() {
  static const Setting setting = [] {
    Setting s;
    FuzzStore();
    s.folder = FuzzDir() / "docs" / "inner";
    fs::create_directories(s.folder / "sub");
    s.outside = fs::temp_directory_path() / ("kvfuzz_outside_" + std::to_string(getpid()));
    fs::remove_all(s.outside);
    fs::create_directories(s.outside);
    Write(s.outside / "secret.kivaro", "secret\n");
    Write(s.outside / "secret.bmp", "BM");
    Write(s.outside / "secret.ttf", "font");
    Write(s.outside / "secret.pdf", "%PDF");
    Write(s.folder / "inside.kivaro", "inside\n");
    Write(s.folder / "sub" / "deeper.kivaro", "deeper\n");
    if (mkfifo((s.folder / "fifo.kivaro").c_str(), 0600) != 0 || mkfifo((s.folder / "fifo.bmp").c_str(), 0600) != 0)
      abort();
    fs::create_symlink(s.outside / "secret.kivaro", s.folder / "door.kivaro");
    fs::create_symlink(s.outside / "secret.bmp", s.folder / "door.bmp");
    fs::create_symlink(s.outside, s.folder / "gate");
    s.relative = fs::relative(s.outside, s.folder).string();
    static const std::string *kept = new std::string(s.outside.string());
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(*kept, ignored);
    });
    s.watch = new OpenWatch;
    if (!s.watch->Start(s.outside.string())) abort();
    QiangNew();
    return s;
  }();
  return setting;
}

// The input as a name: "@O" and "@R" replaced, cut at a NUL or a line end.
std::string NameOf(const uint8_t *data, size_t size, const Setting &s) {
  std::string name(reinterpret_cast<const char *>(data), size);
  name = name.substr(0, name.find_first_of(std::string("\0\r\n", 3)));
  for (size_t at; (at = name.find("@O")) != std::string::npos;) name.replace(at, 2, s.outside.string());
  for (size_t at; (at = name.find("@R")) != std::string::npos;) name.replace(at, 2, s.relative);
  return name.substr(0, 1000);
}

// Ends the run when anything in the outside folder was opened.
void CheckNothingOpenedOutside(const Setting &s, const std::string &element) {
  std::string opened = s.watch->Opened();
  if (!opened.empty()) {
    fprintf(stderr, "opened outside the document's folder, unasked: %s (by %s)\n", opened.c_str(), element.c_str());
    abort();
  }
}

void Click(Wenjian *w, const std::string &element) {
  VVSetCurrent(WjVindo(w));
  WjSetSel(w, 0, static_cast<uint32_t>(element.size()));
  KivaroEvent e;
  KEInit(&e);
  HandleClickOnCode(&e, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const Setting &s = Prepare();
  std::string name = NameOf(data, size, s);
  if (name.find('\'') != std::string::npos) return 0;  // would end the attribute
  const std::string elements[] = {
      "<a href='" + name + "'>link</a>",
      "<img src='" + name + "'>",
      "<qov cmd='f " + name + "'/>",
      "<qov cmd='noop " + name + "'/>",
      "<qov cmd='setfont " + name + " 1'/>",
      "<qov cmd='xdic c 0 [" + name + "]'/>",
  };
  const fs::path doc = s.folder / "doc.kivaro";
  for (const std::string &element : elements) {
    Write(doc, element + "\n");
    DialogResetScriptForTest();  // no scripted answers: every question is answered No
    Wenjian *w = OpenFile(doc.c_str(), 0, -1);
    if (!w) abort();
    Click(w, element);
    if (element[1] == 'i') {
      PictureTagWidth(DiscoCurrent(), w, element.c_str());
      LoadPicture(name.c_str(), 1, DiscoCurrent(), w, 0);
    }
    CheckNothingOpenedOutside(s, element);
    FreePictureCache();
    QiangResetForTest();
    QiangNew();
    OptResetFlagsForTest();
    FuzzForgetReports();
  }
  return 0;
}
