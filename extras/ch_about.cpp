// SPDX-License-Identifier: GPL-3.0-or-later
#include "extras/ch_about.h"

// Fills the About and Technical Information windows line by line, and opens help material. Help
// texts go into a window of the program, scrolled to an anchor if one is named, while HTML pages
// and other documents go to the desktop. Both ways resolve a name against a library folder first
// and ask the user before following one that leads out of it. HelpInstallActions registers one
// handler for the help commands, which reaches these functions through HelpContentCommand. Windows
// already open are found again and reused. The width has to be defined before pcre2.h is included,
// since it selects the 8-bit functions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <expat.h>
#include <pcre2.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <initializer_list>

#include "core/ch_err.h"
#include "core/ch_fileutil.h"
#include "core/ch_icu.h"
#include "core/ch_opt.h"
#include "core/ch_path.h"
#include "core/ch_time.h"
#include "core/kv_version.h"
#include "core/os.h"
#include "documents/ch_link.h"
#include "documents/ch_open.h"
#include "extras/ch_http.h"
#include "extras/ch_update.h"
#include "storage/ch_tree.h"
#include "textmodel/ch_b.h"
#include "textmodel/ch_uses.h"
#include "textmodel/ch_w.h"
#include "textmodel/wj_about.h"
#include "windows/ch_fontfile.h"
#include "windows/ch_la.h"
#include "windows/ch_picture.h"
#include "windows/ch_show.h"
#include "windows/ch_stack.h"
#include "windows/ch_uucmd.h"
#include "windows/ch_vindo.h"

namespace {

constexpr char kDictionaryName[] = "CC-CEDICT";
constexpr char kDictionaryPage[] = "https://cc-cedict.org/wiki/";
// The logo is written as this many text lines, each showing one slice of the same picture: 1/3,
// 2/3 and 3/3.
constexpr int kLogoRows = 3;

// The sub-window whose text satisfies `match`, or NULL.
template <typename Match>
Vindo *FindVindo(Match match) {
  // The first match in window order wins, so a test that fits several windows gives the earliest
  // of them.
  for (Vindo *v = VVFirstAll(); v; v = VVNextAll(v))
    if (match(VVWenjian(v))) return v;
  return nullptr;
}

void ShowEnlarged(Vindo *v) {
  // Callers pass the result of a lookup straight in, so no window at all is accepted here and does
  // nothing.
  if (!v) return;
  VVMakeVisible(v);
  ShowInvalidateW(VVWenjian(v));
}

void ProductLine(char *buffer, size_t size) {
  snprintf(buffer, size, "Kivaro %s for Linux", KV_VERSION_TEXT);
}

}  // namespace

// ---- About -----------------------------------------------------------------------------------

void ShowAboutBox() {
  // An About window already open is brought back as it stands, not written again. The lookup goes
  // by title, so the new window below must get the same ABOUT_TITLE or each call would open
  // another.
  if (VVShowByTitle(ABOUT_TITLE) == KV_OK) {
    ShowEnlarged(VVCurrent());
    return;
  }
  Wenjian *w = NewUntitledWindow();
  if (!w) return;
  WjSetTitle(w, ABOUT_TITLE);
  for (int row = 1; row <= kLogoRows; row++)
    WjPrintF('N', w, "<img row='%d/%d' src='kivaro'>", row, kLogoRows);
  utsname u;
  const char *machine = uname(&u) == 0 ? u.machine : "unknown machine";
  WjAppendLine(w, "Kivaro: reading, writing and studying Chinese");
  WjPrintF('N', w, "Version %s", KV_VERSION_TEXT);
  WjPrintF('N', w, "Built %s", BuildDate());
  WjPrintF('N', w, "For Linux (%s)", machine);
  WjAppendRule(w);
  WjPrintF('N', w,
           "Chinese-English and English-Chinese words: <qov value='%s' href='%s'></a>",
           kDictionaryName, kDictionaryPage);
  WjAppendLine(w,
               "CC-CEDICT is the work of its contributors, shared under the Creative Commons "
               "Attribution-ShareAlike 4.0 licence (CC BY-SA 4.0).");
  WjAppendRule(w);
  WjAppendLine(w,
               "Kivaro's data library is built from open data; each source and its licence is "
               "listed in <a href='sources.kivaro'>the sources text</a>.");
  WjSelectEnd(w);
  // Cleared after the last write, so that the generated text does not leave the window marked as
  // changed.
  WjModified(w, OPT_CLEAR);
  ShowEnlarged(WjVindo(w));
}

// ---- Technical Information ------------------------------------------------------------------

void TechInfoLibraryLines(Wenjian *w) {
  char line[300];
  FontFreeTypeVersion(line, sizeof line);
  // An empty buffer means there is no version to show, and the line is left out.
  if (*line) WjAppendLine(w, line);
  WjAppendLine(w, HttpLibraryVersion());
  char pcre[64] = "";
  // pcre2_config gives the length of the string it wrote, or a negative number on an error, in
  // which case the PCRE line is left out.
  if (pcre2_config(PCRE2_CONFIG_VERSION, pcre) > 0) WjPrintF('N', w, "PCRE %s", pcre);
  IcuVersionLine(w);
  WjPrintF('N', w,
           "This software is based in part on the work of the Independent JPEG Group, library "
           "version %d.",
           JpegLibVersion());
  WjPrintF('N', w, "Expat library version %s", XML_ExpatVersion());
  char toolkit[300] = "";
  OsToolkitVersionLines(toolkit, sizeof toolkit);
  // Cuts the text into lines in place, by putting a zero over each newline: "A\nB" becomes the
  // lines A and B. A newline at the very end adds no empty line, because the loop stops at the
  // closing zero.
  for (char *p = toolkit; *p;) {
    char *end = strchr(p, '\n');
    if (end) *end = 0;
    WjAppendLine(w, p);
    if (!end) break;
    p = end + 1;
  }
}

Wenjian *ShowTechnicalInfo() {
  // Matched by kind, not by title; the kind is set below for a new and a reused window alike, so
  // the next call finds it. A reused window is emptied first, so the report is written afresh each
  // time.
  Vindo *v = FindVindo([](Wenjian *w) { return UUGetKind(w) == TECH_INFO_KIND; });
  Wenjian *w = nullptr;
  if (v) {
    VVSetCurrent(v);
    w = VVWenjian(v);
    WjClear(w);
  } else {
    w = NewUntitledWindow();
    if (!w) return nullptr;
  }
  UUSetKind(w, TECH_INFO_KIND);
  WjSetTitle(w, TECH_INFO_TITLE);
  WjAppendLine(w, TECH_INFO_TITLE);
  WjAppendLine(w,
               "If you contact Kivaro for technical support, this information may help diagnose "
               "your installation.");
  WjAppendLine(w,
               "(Before sharing this information, you can delete any portions that you wish to "
               "keep private, such as recentFile, recentSearch, and recentWord.)");
  // One buffer serves the whole report: each value is written out before the next call overwrites
  // it, and a failed call has its content replaced by "unknown" or its line left out.
  char line[KV_PATH_MAX + 100];
  ProductLine(line, sizeof line);
  WjPrintF('N', w, "%s", line);
  WjPrintF('N', w, "Compilation date: %s", BuildDate());
  if (TimeZuluNow(line, sizeof line))
    WjPrintF('N', w, "Information generated (GMT): %s", line);
  WjAppendLine(w, "Intended operating system: Linux");
  if (UpdateSystemText(line, sizeof line) != KV_OK) snprintf(line, sizeof line, "unknown");
  WjPrintF('N', w, "Actual operating system: %s", line);
  WjPrintF('N', w, "Screen size: %ldx%ld", (long)OsScreenWidth(), (long)OsScreenHeight());
  WjAppendLine(w, "The application is running from this location:");
  if (GetKivaroPath(line, sizeof line, PATH_APP) != KV_OK) snprintf(line, sizeof line, "unknown");
  WjAppendLine(w, line);
  WjAppendLine(w, "");
  WjAppendLine(w, "Tushuguan (data) folder:");
  if (GetKivaroPath(line, sizeof line, PATH_LIBRARY) == KV_OK) {
    if (OsPathIsInsideApp(line)) WjAppendLine(w, "Inside the application.");
    WjAppendLine(w, line);
  } else {
    WjAppendLine(w, "(not found)");
  }
  WjAppendLine(w, "");
  SoundFilesNotUsed(w);
  WjAppendLine(w, "");
  WjAppendLine(w, "Temporary file:");
  const char *temp = BlwckTempPath();
  // Keeps a missing path and an empty one apart, so the report shows which of the two it was.
  WjAppendLine(w, !temp ? "(NULL)" : !*temp ? "(empty)" : temp);
  char info[200];
  BlwckInfoText(info, sizeof info);
  WjPrintF('N', w, "(%s.)", info);
  WjAppendLine(w, "");
  WjAppendLine(w, "Automatic-recovery file:");
  const char *recovery = AutoRecoveryPath();
  WjAppendLine(w, recovery ? recovery : "NULL");
  WjAppendLine(w, "");
  WjPrintF('N', w, "Built with %s", KV_BUILD_TOOLS);
  int one = 1;
  // Looks at the lowest-addressed byte of the integer 1: it holds 1 on a little-endian machine and
  // 0 on a big-endian one.
  bool little = *reinterpret_cast<const unsigned char *>(&one) == 1;
  WjPrintF('N', w, "A long integer has %d bits. The machine is %s-endian.",
           (int)(sizeof(long) * CHAR_BIT), little ? "little" : "big");
  WjAppendLine(w, "This version of Kivaro does not use Java.");
  WjAppendLine(w, TreeInfoText(info, sizeof info));
  TechInfoLibraryLines(w);
  WjAppendRule(w);
  OptWriteReport(w);
  UUMarkPage(w, UU_PAGE_OPTIONS_REPORT);
  WjEndLine(w);
  WjModified(w, OPT_CLEAR);
  ShowEnlarged(WjVindo(w));
  return w;
}

// ---- help texts and documents ----------------------------------------------------------------

Wenjian *OpenHelpFile(const char *name, int folderKind, int anchorMode) {
  if (!name || !*name) return nullptr;
  char file[KV_PATH_MAX];
  // A name too long for the buffer is refused, since a shortened one could name a different file.
  if (snprintf(file, sizeof file, "%s", name) >= (int)sizeof file) return nullptr;
  const char *anchor = nullptr;
  char *hash = strchr(file, '#');
  // Only a single '#' right after ".kivaro" with text behind it parts off an anchor:
  // "a.kivaro#intro" gives the file a.kivaro and the anchor intro. "c#notes.kivaro" and
  // "a.kivaro#" stay whole as file names.
  if (hash && !strchr(hash + 1, '#') && hash[1] && strstr(file, ".kivaro#")) {
    *hash = 0;
    anchor = hash + 1;
  }
  char folder[KV_PATH_MAX], path[KV_PATH_MAX];
  if (GetKivaroPath(folder, sizeof folder, folderKind) != KV_OK) return nullptr;
  // A help text lies in its folder; a name that leads out is asked first.
  KVStatus confined = KVConfinePath(folder, file, path, sizeof path);
  if (confined == KV_NOT_OK && (!*path || !LinkConfirmOutside(path))) return nullptr;
  if (confined == KV_ERR_PARAM) return nullptr;
  // A text already on show is reused when its path equals the resolved one exactly, so following a
  // second link to it opens no second window.
  Vindo *v = FindVindo([&path](Wenjian *w) {
    const char *shown = WindowFilePath(w);
    return shown && strcmp(shown, path) == 0;
  });
  if (v) {
    VVSetCurrent(v);
  } else {
    if (UUOpenWithoutEditing(1, path) != KV_OK) return nullptr;
    v = VVCurrent();
  }
  Wenjian *w = v ? VVWenjian(v) : nullptr;
  if (!w) return nullptr;
  if (anchor) {
    // Position 0 is a valid find, so -1 stands for none. A mode that is neither of the two also
    // gives -1 and ends in the warning; the window stays open either way.
    int64_t at = anchorMode == HELP_ANCHOR_LINE  ? WjFindLineStarting(w, anchor)
                 : anchorMode == HELP_ANCHOR_TAG ? WjFindAnchor(w, anchor)
                                                 : -1;
    if (at >= 0) {
      LAScrollTo(w, (uint32_t)at, 0);
    } else {
      static int stop = 0;
      ReportWarningText("Anchor not found for help file:", anchor, &stop);
    }
  }
  ShowInvalidateW(w);
  return w;
}

namespace {

KVStatus OpenInHelpFolder(const char *prefix, const char *name) {
  if (!name || !*name) return KV_NOT_OK;
  char folder[KV_PATH_MAX];
  if (GetKivaroPath(folder, sizeof folder, PATH_HELP) != KV_OK) {
    static int stop = 0;
    ReportWarningText("The Help folder was not found for:", name, &stop);
    return KV_NOT_OK;
  }
  char joined[KV_PATH_MAX], path[KV_PATH_MAX];
  // The prefix is joined before the path is confined, so a name that climbs out of html/ is judged
  // by where it really leads.
  if (snprintf(joined, sizeof joined, "%s%s", prefix, name) >= (int)sizeof joined) return KV_NOT_OK;
  // Only a document inside the Help folder goes to the desktop unasked,
  // and never one that could run a program.
  KVStatus confined = KVConfinePath(folder, joined, path, sizeof path);
  if (confined == KV_ERR_PARAM) return KV_NOT_OK;
  if (confined == KV_ERR_FNF || access(path, R_OK) != 0) {
    static int stop = 0;
    ReportWarningText("Help document not found:", path, &stop);
    return KV_NOT_OK;
  }
  // A folder passes the read check above, so it has to be turned away here, before any question is
  // put to the user.
  if (!KVIsFile(path)) {
    KVReportOpenFailure(path, KV_OPEN_NOT_REGULAR);
    return KV_NOT_OK;
  }
  // The two questions are separate: a document outside the folder that could also run a program
  // needs a yes to both, and one refusal ends the call.
  if (confined == KV_NOT_OK && !LinkConfirmOutside(path)) return KV_NOT_OK;
  if (LinkCouldRunProgram(path) && !LinkConfirmProgram(path)) return KV_NOT_OK;
  if (OsOpenFile(path) == KV_OK) return KV_OK;
  static int stop = 0;
  ReportWarningText("The help document could not be opened:", path, &stop);
  return KV_NOT_OK;
}

}  // namespace

KVStatus OpenHtmlHelp(const char *name) { return OpenInHelpFolder("html/", name); }

KVStatus OpenHelpDocument(const char *name) { return OpenInHelpFolder("", name); }

void OpenOnlineGuide() {
  const char *url = OptKeptValue("onlineGuideURL", 0);
  // With no address set, or one that is not acceptable, the contents page of the installed help
  // opens instead.
  if (url && UpdateURLIsAcceptable(url))
    OsOpenURL(url);
  else
    OpenHtmlHelp(HELP_CONTENTS_PAGE);
}

KVStatus HelpContentCommand(int command, const char *argument) {
  bool hasArgument = argument && *argument;
  switch (command) {
    case HELP_CMD_HELP:
    case HELP_CMD_TEXT:
      if (!hasArgument) return KV_NOT_OK;
      // Both commands find anchors by tag and differ only in the folder searched.
      return OpenHelpFile(argument, command == HELP_CMD_HELP ? PATH_HELP : PATH_TEXT,
                          HELP_ANCHOR_TAG)
                 ? KV_OK
                 : KV_NOT_OK;
    case HELP_CMD_ADVANCED_OPTIONS: return OpenHtmlHelp(HELP_ADVANCED_OPTIONS_PAGE);
    case HELP_CMD_HTML: return hasArgument ? OpenHtmlHelp(argument) : KV_NOT_OK;
    default: return KV_NOT_OK;
  }
}

namespace {

KVStatus HelpAction(Wenjian *, UUArgs *request) {
  if (!request) return KV_ERR_PARAM;
  // The argument is read only when the request has one; commands that need it then fail on the
  // null.
  const char *argument = request->argCount > 0 ? request->args[0] : nullptr;
  return HelpContentCommand((int)request->command, argument);
}

}  // namespace

void HelpInstallActions() {
  // The handler is shared, and tells the commands apart by the number carried in the request. A
  // command added to HelpContentCommand must be listed here too.
  for (int command : {HELP_CMD_HELP, HELP_CMD_TEXT, HELP_CMD_ADVANCED_OPTIONS, HELP_CMD_HTML})
    UUSetAction((uint32_t)command, HelpAction);
}
