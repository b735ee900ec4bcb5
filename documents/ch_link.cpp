// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/ch_link.h"

#include <strings.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/ch_fileutil.h"
#include "core/ch_opt.h"
#include "core/ch_path.h"
#include "core/ch_tag.h"
#include "core/ch_utf8.h"
#include "core/os.h"
#include "documents/ch_open.h"
#include "textmodel/ch_uses.h"
#include "textmodel/ch_w.h"
#include "windows/ch_dialog.h"
#include "windows/ch_editmode.h"
#include "windows/ch_event.h"
#include "windows/ch_la.h"
#include "windows/ch_qiang.h"
#include "windows/ch_show.h"
#include "windows/ch_uucmd.h"
#include "windows/ch_vindo.h"

namespace {

// Follows a link clicked in a document: the href is tried as an address first, then as a file name
// with an optional anchor. Web and mail addresses go to the system, while files open in a window
// here or are handed to the desktop. On the way, paths that lead out of the document's folder are
// put to the user, and files that could run or are not regular are turned down with a report. When
// a window results, the view scrolls to the anchor or tag asked for, and the history records the
// place before and after the jump.
constexpr size_t URL_MAX = 2999;
constexpr size_t ANCHOR_MIN = 2, ANCHOR_MAX = 99;  // "#" and the name
constexpr size_t LINK_ATTR_MAX = 128;              // charset and title values count below this

void WarnRefused(const char *path) {
  // Static, so that whatever ReportWarningText keeps there lasts from one refusal to the next.
  static int stop = 0;
  ReportWarningText("A link may not start a program; not opened:", path, &stop);
}

// Empty for a null tag, a missing attribute and an empty value alike; where mere presence matters,
// as with "edit", HasAttr is the test.
std::string Attr(const char *tag, const char *name) {
  size_t length = 0;
  const char *value = tag ? TagAttrValue(tag, name, &length) : nullptr;
  return value ? std::string(value, length) : std::string();
}

bool HasAttr(const char *tag, const char *name) { return tag && TagFindAttr(tag, name); }

// The -1 lets PathOfFileUrl leave a "%" without two hex digits as it stands.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The path of a "file:" address with its %XX escapes undone; "//host"
// forms other than an empty host or "localhost" have no local path.
bool PathOfFileUrl(const std::string &url, std::string *path) {
  std::string rest = url.substr(5);
  if (rest.rfind("//", 0) == 0) {
    size_t slash = rest.find('/', 2);
    std::string host = rest.substr(2, slash == std::string::npos ? std::string::npos : slash - 2);
    if (!host.empty() && strcasecmp(host.c_str(), "localhost") != 0) {
      // "file://name" with no slash after the scheme names a relative path.
      if (slash == std::string::npos || host.find('.') != std::string::npos) {
        rest = rest.substr(2);
      } else {
        return false;
      }
    } else {
      rest = slash == std::string::npos ? std::string() : rest.substr(slash);
    }
  }
  path->clear();
  for (size_t i = 0; i < rest.size(); i++) {
    int high = 0, low = 0;
    if (rest[i] == '%' && i + 2 < rest.size() + 0 && (high = HexValue(rest[i + 1])) >= 0 &&
        (low = HexValue(rest[i + 2])) >= 0) {
      // "%20" gives 2 * 16 + 0 = 32, a blank. "%00" is refused because a zero byte would cut the
      // path short wherever it is passed as a C string.
      char c = static_cast<char>(high * 16 + low);
      if (c == '\0') return false;
      *path += c;
      i += 2;
    } else {
      *path += rest[i];
    }
  }
  return !path->empty();
}

// The file a relative link names, beside the file the window shows.
bool ResolveBeside(Wenjian *document, const char *path, std::string *resolved) {
  // Works just for windows that show a file or a flash stack, as other kinds have no folder to
  // start from. The result counts only when true is returned; it must leave room for the
  // terminating zero within KV_PATH_MAX.
  const char *file = document ? UUFileName(document) : nullptr;
  uint32_t kind = document ? UUGetKind(document) : 0;
  if (!file || (kind != UK_FILE && kind != UK_FLASH_STACK)) return false;
  const char *slash = strrchr(file, '/');
  if (!slash) return false;
  *resolved = std::string(file, static_cast<size_t>(slash - file) + 1) + path;
  return resolved->size() < KV_PATH_MAX;
}

// A FIFO, a socket or a device: named in a report and never opened, here
// or by the desktop (a FIFO would wait for a writer for good).
bool RefusedAsNotRegular(const char *path) {
  struct stat st;
  // stat follows symbolic links, so a link to a FIFO is caught too. A path that cannot be examined
  // is not refused here and is left to the caller's later steps.
  if (!path || stat(path, &st) != 0 || S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) return false;
  KVReportOpenFailure(path, KV_OPEN_NOT_REGULAR);
  return true;
}

// Hands a folder or an existing file to the desktop, unless it could run.
void HandToDesktop(const std::string &path) {
  char canonical[KV_PATH_MAX];
  snprintf(canonical, sizeof canonical, "%s", path.c_str());
  // The path is made canonical before the test, so the name that is judged is the very name the
  // desktop receives.
  KVCanonicalPath(canonical, sizeof canonical);
  if (LinkCouldRunProgram(canonical)) {
    WarnRefused(canonical);
    return;
  }
  OsOpenFile(canonical);
}

}  // namespace

// The final slash is kept so that a relative path can be appended directly. An empty result means
// that there is no folder to confine links to, and the callers then skip the question about
// leaving it.
std::string LinkDocumentFolder(Wenjian *document) {
  uint32_t kind = document ? UUGetKind(document) : 0;
  const char *file = document ? UUFileName(document) : nullptr;
  if (!file || (kind != UK_FILE && kind != UK_FLASH_STACK)) return "";
  const char *slash = strrchr(file, '/');
  return slash ? std::string(file, static_cast<size_t>(slash - file) + 1) : "";
}

int LinkConfirmOutside(const char *path) { return UUConfirmOutside(path); }

int LinkConfirmProgram(const char *path) {
  return DialogAskOK2In(nullptr, "Hand a file that could run a program to the desktop?", path ? path : "") ==
         KV_OK;
}

int LinkCouldRunProgram(const char *path) {
  if (!path) return 0;
  // Looks for the dot in the last component alone, so a dot in a folder's name does not count. A
  // ".desktop" name is judged without touching the disk, in any letter case.
  const char *dot = strrchr(KVPathLastComponent(path), '.');
  if (dot && strcasecmp(dot, ".desktop") == 0) return 1;
  struct stat st;
  if (stat(path, &st) != 0) return 0;
  // Folders carry execute bits too, hence the test for a regular file. One bit for owner, group or
  // others is enough.
  return S_ISREG(st.st_mode) && (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) ? 1 : 0;
}

// KV_OK means that the link has been dealt with, even when it was refused or the user declined.
// Other results mean that the text is no address, and FollowLink then takes it for a file name, so
// a refusal must not return them.
KVStatus OpenUrlLink(KivaroEvent *event, Wenjian *document, const char *text) {
  if (!text) return KV_ERR_PARAM;
  std::string url = text;
  // Leading blanks (with the ideographic space), trailing blanks, then the
  // angle brackets that often wrap an address.
  size_t from = 0;
  for (;;) {
    if (from < url.size() && strchr("\t\n ", url[from])) from++;
    else if (url.compare(from, 3, "\xE3\x80\x80") == 0) from += 3;
    else break;
  }
  url.erase(0, from);
  while (!url.empty() && strchr("\t\n\r ", url.back())) url.pop_back();
  while (!url.empty() && url.front() == '<') url.erase(0, 1);
  while (!url.empty() && url.back() == '>') url.pop_back();
  if (url.size() < 8 || UniIsHanzi(static_cast<uint32_t>(Utf8CharAt(url.c_str())))) return KV_ERR_PARAM;
  static const char *const kSchemes[] = {"http:", "ftp:", "file:", "https:", "mailto:"};
  bool known = false;
  for (const char *scheme : kSchemes) known = known || strncasecmp(url.c_str(), scheme, strlen(scheme)) == 0;
  if (!known) return KV_NOT_OK;
  if (strncasecmp(url.c_str(), "file:", 5) == 0) {
    // Never launched: the path opens here as a document, or is refused.
    std::string path;
    // This tests the path as written; a relative one is tested again below, once it has been
    // joined to the document's folder and may name another file.
    if (!PathOfFileUrl(url, &path) || LinkCouldRunProgram(path.c_str()) ||
        (!KVIsRelativePath(path.c_str()) && KVIsFolder(path.c_str()))) {
      WarnRefused(url.c_str());
      return KV_OK;
    }
    // A document reaches outside its own folder only when the user says so.
    std::string folder = LinkDocumentFolder(document);
    if (!folder.empty()) {
      char resolved[KV_PATH_MAX];
      if (KVConfinePath(folder.c_str(), path.c_str(), resolved, sizeof resolved) == KV_NOT_OK &&
          !LinkConfirmOutside(resolved))
        return KV_OK;
    }
    if (KVIsRelativePath(path.c_str())) {
      std::string resolved;
      if (ResolveBeside(document, path.c_str(), &resolved)) path = resolved;
    }
    // Comes before the general test so that a FIFO or device gets its own report.
    if (RefusedAsNotRegular(path.c_str())) return KV_OK;
    if (!KVIsFile(path.c_str()) || LinkCouldRunProgram(path.c_str())) {
      WarnRefused(url.c_str());
      return KV_OK;
    }
    UUArgs request;
    UUArgsInit(&request, UK_FILE);
    UUArgsPush(&request, path.c_str());
    request.event = event;
    // A file that already has a window is not opened a second time.
    if (!FindWindowForFile(path.c_str(), 1)) UUOpenArgs(nullptr, UU_ROW_CHOOSE, &request);
    return KV_OK;
  }
  std::string escaped;
  // Unsigned, or bytes from 0x80 up could compare as negative and miss the test. Bytes above "~"
  // become escapes, so E4 B8 AD turns into "%E4%B8%AD"; a "%" already there stays, which keeps an
  // escaped address from being escaped twice.
  for (unsigned char c : url) {
    char piece[4];
    if (c > '~')
      snprintf(piece, sizeof piece, "%%%02X", c);
    else
      snprintf(piece, sizeof piece, "%c", c);
    // Stops before a piece that does not fit, so no escape is cut in half.
    if (escaped.size() + strlen(piece) > URL_MAX) break;
    escaped += piece;
  }
  OsOpenURL(escaped.c_str());
  return KV_OK;
}

// Returns the window that shows the file, or null when there is none to scroll: the link was
// refused, declined or handed outside. `known` is set for the path of a window already shown,
// which needs neither the folder question nor joining to a folder.
Wenjian *OpenLinkedFile(KivaroEvent *event, const char *path, Wenjian *document, int placement,
                        const char *tag, int known) {
  if (!path || !*path) return nullptr;
  std::string file = path;
  std::string folder = known ? std::string() : LinkDocumentFolder(document);
  if (!folder.empty()) {
    // A file window's links name files in its own folder; anything else
    // (an absolute path, "..", a symbolic link that leads out) is asked.
    char resolved[KV_PATH_MAX];
    if (KVConfinePath(folder.c_str(), path, resolved, sizeof resolved) == KV_NOT_OK &&
        !LinkConfirmOutside(resolved))
      return nullptr;
    if (KVIsRelativePath(path)) {
      file = folder + path;
      if (file.size() >= KV_PATH_MAX) return nullptr;
      // Folders go to the desktop, and so do existing files when no tag came with the call; a file
      // with a tag goes on to open in a window.
      if (KVIsFolder(file.c_str()) || (KVIsFile(file.c_str()) && !tag)) {
        HandToDesktop(file);
        return nullptr;
      }
    } else if (KVIsFolder(path)) {
      HandToDesktop(file);
      return nullptr;
    }
  } else if (KVIsRelativePath(path) && !known && !KVIsFile(path)) {
    std::string resolved;
    if (ResolveBeside(document, path, &resolved)) {
      file = resolved;
      if (KVIsFolder(file.c_str()) || (KVIsFile(file.c_str()) && !tag)) {
        HandToDesktop(file);
        return nullptr;
      }
    } else if (UUGetKind(document) == UK_FILE || UUGetKind(document) == UK_FLASH_STACK) {
      return nullptr;  // the two parts do not fit one path
    }
  } else if (!KVIsRelativePath(path) && KVIsFolder(path)) {
    HandToDesktop(file);
    return nullptr;
  }
  if (!document || !tag) return nullptr;

  UUArgs request;
  UUArgsInit(&request, UK_FILE);
  request.event = event;
  UUArgsPush(&request, file.c_str());
  std::string charset = Attr(tag, "charset"), title = Attr(tag, "title");
  char charsetArg[208], titleArg[208];
  // A value of 127 bytes with its name, quotes and terminator fits the 208-byte buffer easily.
  // Longer values are left out whole, not cut.
  if (!charset.empty() && charset.size() < LINK_ATTR_MAX) {
    snprintf(charsetArg, sizeof charsetArg, "charset=\"%s\"", charset.c_str());
    UUArgsPush(&request, charsetArg);
  }
  if (!title.empty() && title.size() < LINK_ATTR_MAX) {
    snprintf(titleArg, sizeof titleArg, "title=\"%s\"", title.c_str());
    UUArgsPush(&request, titleArg);
  }
  int shift = KEGetShift(event);
  Wenjian *opened = nullptr;
  // A link in a format page reuses that page's window; with Shift, or from other kinds of window,
  // the file gets a window of its own.
  if (UUGetKind(document) == UK_FORMAT_PAGE && !shift) {
    opened = UUOpenReplacing(WjVindo(document), &request);
  } else {
    // Without Shift, a window that already shows the file is returned. The canonical form lets the
    // same file be found under another spelling of its path; Shift skips this and allows a second
    // window.
    if (!shift) {
      char canonical[KV_PATH_MAX];
      snprintf(canonical, sizeof canonical, "%s", file.c_str());
      KVCanonicalPath(canonical, sizeof canonical);
      if (Wenjian *shown = FindWindowForFile(canonical, 1)) return shown;
    }
    // Both refusals have to come before OsOpenForeignFile, which may pass the file on. When that
    // call returns KV_OK the file has been taken and there is no window to return.
    if (LinkCouldRunProgram(file.c_str())) {
      WarnRefused(file.c_str());
      return nullptr;
    }
    if (RefusedAsNotRegular(file.c_str())) return nullptr;
    if (OsOpenForeignFile(file.c_str()) == KV_OK) return nullptr;
    opened = UUOpenArgs(VVDisco(WjVindo(document)), placement, &request);
  }
  // EditModeToggle takes no window, so the new one is made current first. The query matters
  // because a toggle would switch editing off in a window that already has it on.
  if (opened && HasAttr(tag, "edit") && !WjEditing(opened, OPT_QUERY)) {
    VVSetCurrent(WjVindo(opened));
    EditModeToggle();
  }
  return opened;
}

void FollowLink(KivaroEvent *event, Wenjian *document, int placement, const char *tag) {
  std::string href = Attr(tag, "href");
  if (href.empty() || href.size() > LINK_HREF_MAX) return;
  if (OpenUrlLink(event, document, href.c_str()) == KV_OK) return;

  std::string file = href, anchor;
  size_t slash = href.rfind('/');
  size_t componentStart = slash == std::string::npos ? 0 : slash + 1;
  size_t hash = href.rfind('#');
  bool sameDocument = false;
  // The "#" must lie in the last path component, with 1 to 98 characters after it; otherwise it
  // stays part of the file name.
  if (hash != std::string::npos && hash >= componentStart && href.size() - hash >= ANCHOR_MIN &&
      href.size() - hash <= ANCHOR_MAX) {
    size_t dot = href.rfind('.');
    if (href[0] == '#') {
      sameDocument = true;
      // "#top" stays in this document. "docs/notes.txt#top" has its dot at 10 and its "#" at 14,
      // so it splits into "docs/notes.txt" and "top". The dot is required so that a name such as
      // "C#notes" is still looked for as a file.
      anchor = href.substr(1);
    } else if (dot != std::string::npos && dot >= componentStart && dot + 1 < hash) {
      anchor = href.substr(hash + 1);
      file = href.substr(0, hash);
    }
  }

  Wenjian *target = nullptr;
  if (sameDocument) {
    Vindo *current = VVCurrent();
    Wenjian *shown = current ? VVWenjian(current) : nullptr;
    const char *path = WindowFilePath(shown);
    // Shift on a link within the document opens the shown file in another window and jumps there;
    // a window without a saved file has nothing to open again, so the jump happens in place.
    if (KEGetShift(event) && path && !IsUntitled(path))
      target = OpenLinkedFile(event, path, shown, placement, tag, 1);
    else
      target = document;
  } else {
    target = OpenLinkedFile(event, file.c_str(), document, placement, tag, 0);
  }
  if (!target || !WjVindo(target)) return;
  // Pushed before the scroll and again after it, so that the history has both the place left and
  // the place reached.
  VVPushHistory(WjVindo(target));

  std::string mode = Attr(tag, "mode");
  char m = mode.size() == 1 ? mode[0] : 0;
  // Wider than the 32-bit positions, so that -1 can mean "not found" without clashing with a real
  // position.
  int64_t found = -1;
  static int stop0 = 0, stop1 = 0, stop2 = 0, stop3 = 0;
  // An anchor goes first: mode 3 takes it as a line number, mode 1 as the start of a line, and
  // other modes as an anchor name. Mode 2 counts just when there is no anchor and looks for a tag
  // by the link's own attributes.
  if (!anchor.empty()) {
    if (m == '3') found = WjFindLineNumber(target, anchor.c_str());
    else if (m == '1') found = WjFindLineStarting(target, anchor.c_str());
    else found = WjFindAnchor(target, anchor.c_str());
    if (found < 0) {
      const char *what = m == '3' ? "Anchor not found (3):" : m == '1' ? "Anchor not found (1):" : "Anchor not found (0):";
      ReportWarningText(what, anchor.c_str(), m == '3' ? &stop3 : m == '1' ? &stop1 : &stop0);
      return;
    }
  } else if (m == '2') {
    found = WjFindTagAttr(target, tag);
    if (found < 0) {
      const char *path = target == document ? "?" : WindowFilePath(target);
      ReportWarningText("TagAttVal not found (2):", path ? KVPathLastComponent(path) : "?", &stop2);
      return;
    }
  } else {
    // Neither an anchor nor mode 2: the document is shown where it stands, with nothing to scroll
    // to.
    return;
  }
  LAScrollTo(target, static_cast<uint32_t>(found), 0);
  ShowUpdateW(target);
  VVPushHistory(WjVindo(target));
}
