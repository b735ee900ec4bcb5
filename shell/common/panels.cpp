// SPDX-License-Identifier: GPL-3.0-or-later
// What the open and save panels decide, for every backend: the name and
// folder a save panel starts with, which format its menu shows selected,
// which answers count, choosing a folder for a fixed name, and the system
// version line.  The backends only run their panels.
#include <sys/stat.h>
#include <sys/utsname.h>

#include <cstdlib>
#include <cstring>

#include "core/ch_fileutil.h"
#include "core/ch_path.h"
#include "core/ch_str.h"
#include "documents/ch_format.h"
#include "documents/ch_open.h"
#include "documents/ch_save.h"
#include "shell/common/shell_common.h"
#include "textmodel/ch_w.h"
#include "windows/ch_vindo.h"

namespace {

// A relative path is refused, since its meaning would hang on the working directory; stat follows
// links, so a link to a folder counts as one.
bool IsFolder(const std::string &path) {
  struct stat st {};
  return !path.empty() && path[0] == '/' && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// The result is empty only when HOME is unset or empty, even if XDG_DOCUMENTS_DIR is set;
// otherwise the home folder is the last resort and is returned without a check that it exists.
std::string ShellDocumentsFolder() {
  const char *home = getenv("HOME");
  if (!home || !*home) return "";
  // The desktop's Documents folder: XDG_DOCUMENTS_DIR, from the
  // environment or as the user set it in user-dirs.dirs; the home folder
  // when it names none that exists.
  std::string found;
  if (const char *named = getenv("XDG_DOCUMENTS_DIR"); named && *named) found = named;
  std::string config;
  if (const char *xdg = getenv("XDG_CONFIG_HOME"); xdg && *xdg)
    config = xdg;
  else
    config = std::string(home) + "/.config";
  // The file is read only when the environment names no folder; a name from there that proves
  // unusable leads to the home folder, not to this file.
  if (FILE *f = found.empty() ? fopen((config + "/user-dirs.dirs").c_str(), "r") : nullptr) {
    char line[KV_PATH_MAX + 40];
    while (fgets(line, sizeof line, f)) {
      const char *key = "XDG_DOCUMENTS_DIR=\"";
      // The key must start the line, so a line commented out with # is passed over.
      if (strncmp(line, key, strlen(key)) != 0) continue;
      std::string value = line + strlen(key);
      size_t quote = value.find('"');
      if (quote == std::string::npos) continue;
      value.resize(quote);
      // With HOME=/home/u, "$HOME/Documents" loses its first five characters and becomes
      // "/home/u/Documents".
      if (value.compare(0, 5, "$HOME") == 0) value = home + value.substr(5);
      // The loop runs on after a match, so the last absolute value in the file wins.
      if (!value.empty() && value[0] == '/') found = value;
    }
    fclose(f);
  }
  return IsFolder(found) ? found : std::string(home);
}

std::string ShellPanelFolderOf(Wenjian *document) {
  const char *path = document ? WindowFilePath(document) : nullptr;
  if (path && path[0] == '/' && !IsUntitled(path) && !OsPathIsInsideApp(path)) {
    // For "/a/b.txt" this takes "/a/", which the loop below trims to "/a"; for "/b.txt" the lone
    // "/" stays.
    std::string folder(path, static_cast<size_t>(KVPathLastComponent(path) - path));
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (IsFolder(folder)) return folder;
  }
  return ShellDocumentsFolder();
}

std::string ShellPanelFolder() {
  Vindo *v = VVCurrent();
  return ShellPanelFolderOf(v ? VVWenjian(v) : nullptr);
}

// An empty or untitled name is replaced in spec->path itself, so that buffer must hold KV_PATH_MAX
// bytes.
void ShellSavePanelPrepare(SaveFileSpec *spec, const std::string &documents,
                           ShellSavePanel *panel) {
  *panel = ShellSavePanel{};
  if (!spec || !spec->path) return;
  if (!spec->path[0] || IsUntitled(spec->path)) StrLCopy(spec->path, "Untitled", KV_PATH_MAX);
  const char *name = KVPathLastComponent(spec->path);
  panel->name = name;
  // The -1 drops the slash: "/a/b.txt" gives "/a", while "/b.txt" gives an empty folder, which the
  // next line turns into "/".
  if (name != spec->path) panel->folder.assign(spec->path, static_cast<size_t>(name - spec->path - 1));
  if (panel->folder.empty() && spec->path[0] == '/') panel->folder = "/";
  if (panel->folder.empty() || OsPathIsInsideApp((panel->folder + "/").c_str()))
    panel->folder = documents;
  panel->title = spec->panelText1 ? spec->panelText1 : "";
  panel->message = spec->panelText2 ? spec->panelText2 : "";
  if (spec->formatMenu) {
    for (const int *f = FileFormatList(); *f; f++) {
      // The size before the push is the index this format is about to get.
      if (*f == spec->format) panel->selected = static_cast<int>(panel->formats.size());
      panel->formats.push_back(*f);
      panel->formatNames.push_back(FormatName(*f, 1));
    }
  }
}

// The index counts into panel.formats, so the panel must be the one ShellSavePanelPrepare filled.
// The chosen format is stored before the path is checked and stays stored when the path is
// refused.
KVStatus ShellSavePanelFinish(SaveFileSpec *spec, const ShellSavePanel &panel,
                              const char *chosen, int formatIndex, bool addExtension) {
  if (!spec || !spec->path) return KV_NOT_OK;
  if (spec->formatMenu && formatIndex >= 0 && formatIndex < static_cast<int>(panel.formats.size()))
    spec->format = panel.formats[static_cast<size_t>(formatIndex)];
  // A path too long is refused here, because the copy below would cut it and name another file.
  if (!chosen || chosen[0] != '/' || strlen(chosen) >= KV_PATH_MAX) return KV_NOT_OK;
  StrLCopy(spec->path, chosen, KV_PATH_MAX);
  if (addExtension) AddDefaultExtension(spec->path, spec->format);
  return KV_OK;
}

// The dialog works on a copy, so the caller's path changes only on success, when it receives the
// chosen folder without the file name: "/a/b.txt" becomes "/a".
KVStatus OsSaveAsFixedName(char *path) {
  if (!path) return KV_NOT_OK;
  std::string kept = KVPathLastComponent(path);
  SaveFileSpec spec{};
  spec.saveAs = 1;
  char chosen[KV_PATH_MAX];
  StrLCopy(chosen, path, sizeof chosen);
  spec.path = chosen;
  if (OsSaveFileDialog(&spec) != KV_OK) return KV_NOT_OK;
  char *slash = strrchr(chosen, '/');
  if (!slash) return KV_NOT_OK;
  if (kept != slash + 1) {
    static int stopWarning = 0;
    ReportWarning("The file name cannot be changed.", &stopWarning);
    return KV_NOT_OK;
  }
  *slash = '\0';
  StrLCopy(path, chosen, KV_PATH_MAX);
  return KV_OK;
}

KVStatus OsGetSystemVersion(char *buffer, size_t size) {
  if (!buffer || !size) return KV_NOT_OK;
  utsname u;
  // A release string that does not fit counts as a failure, and the fallback text overwrites the
  // cut copy.
  if (uname(&u) == 0 && StrLCopy(buffer, u.release, size) < size) return KV_OK;
  StrLCopy(buffer, "Version Unknown", size);
  return KV_NOT_OK;
}

