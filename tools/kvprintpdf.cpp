// SPDX-License-Identifier: GPL-3.0-or-later
// kvprintpdf: prints a text as the program prints it (the same page layout,
// window drawing code, fonts and footers; the page set-up's defaults: the
// paper of the printing code, 1-inch margins, page numbers) into a PDF.
// The hanzi and pinyin faces are the installed ones the program ships with.
//   kvprintpdf TEXT PDF [TITLE]
// The PDF is written beside its name and renamed over it when whole.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/ch_opt.h"
#include "shell/common/ch_dispatch.h"
#include "shell/common/ch_layers.h"
#include "shell/common/shell_common.h"
#include "shell/headless/headless.h"
#include "textmodel/ch_b.h"
#include "textmodel/ch_w.h"
#include "windows/ch_disco.h"
#include "windows/ch_fontfile.h"
#include "windows/ch_show.h"
#include "windows/ch_vindo.h"

namespace {

constexpr char kPinyinFace[] = "/usr/share/fonts/truetype/gentiumplus/GentiumPlus-Regular.ttf";
constexpr char kHanziFace[] = "/usr/share/fonts/truetype/arphic/uming.ttc";

}  // namespace

int main(int argc, char **argv) {
  KivaroInstallLayers();  // the layers wired together as in the program
  if (argc < 3 || argc > 4) {
    fprintf(stderr, "usage: kvprintpdf TEXT PDF [TITLE]\n");
    return 2;
  }
  std::string source = argv[1], pdf = argv[2];
  std::string title = argc > 3 ? argv[3] : std::filesystem::path(source).filename().string();
  std::ifstream in(source, std::ios::binary);
  if (!in) {
    fprintf(stderr, "kvprintpdf: cannot read %s\n", source.c_str());
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();

  char temp[] = "/tmp/kvprintpdf_XXXXXX";
  if (!mkdtemp(temp)) return 1;
  HeadlessSetTempDir(temp);
  int rc = 1;
  if (BlwckCreate() == KV_OK) {
    if (FontLoadPY(kPinyinFace) != KV_OK || FontLoadHZ(kHanziFace) != KV_OK) {
      fprintf(stderr, "kvprintpdf: the faces %s and %s are not installed\n", kPinyinFace, kHanziFace);
    } else {
      FontSetNameHZ(kHanziFace);
      FontSetSettingHZ("f");
      // A window of the usual size: its text column is the printed line.
      HeadlessSetNewWindowFrame(0, 44, 800, 600);
      Vindo *v = VVNew(0);
      if (v) {
        ShowLayoutQiang(VVDisco(v));  // the text column, as when the window is shown
        Wenjian *w = VVWenjian(v);
        WjSetTitle(w, title.c_str());
        WjInsertStr(w, text.str().c_str());
        WjSetSel(w, 0, 0);
        VVSetCurrent(v);
        std::string partial = pdf + ".partial";
        HeadlessSetPrintOutput(partial);
        DoWindowCommand(nullptr, KV_CMD_PRINT);
        if (!HeadlessMessages().empty()) {
          for (const auto &m : HeadlessMessages()) fprintf(stderr, "kvprintpdf: %s\n", m.line1.c_str());
          unlink(partial.c_str());
        } else if (rename(partial.c_str(), pdf.c_str()) != 0) {
          fprintf(stderr, "kvprintpdf: cannot write %s\n", pdf.c_str());
          unlink(partial.c_str());
        } else {
          rc = 0;
        }
        WjModified(w, OPT_CLEAR);
      }
    }
    BlwckTerminate();
  }
  std::filesystem::remove_all(temp);
  return rc;
}
