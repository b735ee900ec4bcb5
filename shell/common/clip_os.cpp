// SPDX-License-Identifier: GPL-3.0-or-later
// The program clipboard to and from the system clipboard.  The backend only
// reads and writes the system's items (ShellClipRead, ShellClipWrite); which
// flavour of an item counts, and how its bytes become program text, is
// decided here once for both backends.
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/ch_opt.h"
#include "core/os.h"
#include "shell/common/shell_common.h"
#include "windows/ch_clip.h"

namespace {

constexpr int CLIP_TO_OS_NO_MEMORY = 4200;

// CR LF and a lone CR each end one line.
void AppendUtf8Item(const std::string &bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size(); i++) {
    if (bytes[i] != '\r') {
      text += bytes[i];
      continue;
    }
    text += '\n';
    if (i + 1 < bytes.size() && bytes[i + 1] == '\n') i++;
  }
  ClipProgramAppend(text.data(), text.size());
}

void AppendUtf16Item(const std::string &bytes) {
  // An odd trailing byte is no whole unit and is dropped.
  std::vector<uint16_t> units(bytes.size() / 2);
  if (!units.empty()) memcpy(units.data(), bytes.data(), units.size() * 2);
  ClipPutUtf16(units.data(), units.size());
}

const ShellClipFlavorData *FindFlavor(const ShellClipItem &item, int flavor) {
  for (const ShellClipFlavorData &f : item.flavors)
    if (f.flavor == flavor) return &f;
  return nullptr;
}

}  // namespace

void ClipFromOS() {
  std::vector<ShellClipItem> items;
  ShellClipReadResult read = ShellClipRead(&items);
  if (read == SHELL_CLIP_NO_CLIPBOARD) {
    static int stop = 0;
    ReportWarning("KivaroGetPasteboard failed in ClipFromOS", &stop);
  }
  ClipProgramSetText(nullptr, 0);
  if (read != SHELL_CLIP_READ_OK) {
    static int stop = 0;
    ReportWarning("PasteboardGetItemCount failed in ClipFromOS", &stop);
    return;
  }
  for (const ShellClipItem &item : items) {
    if (OptClipboardRTF(OPT_QUERY)) {
      if (const ShellClipFlavorData *rtf = FindFlavor(item, SHELL_CLIP_RTF)) {
        ClipImportRtf(rtf->bytes.data(), rtf->bytes.size());
        continue;
      }
    }
    for (const ShellClipFlavorData &f : item.flavors) {
      if (f.flavor == SHELL_CLIP_UTF8) {
        AppendUtf8Item(f.bytes);
        break;
      }
      if (f.flavor == SHELL_CLIP_UTF16) {
        AppendUtf16Item(f.bytes);
        break;
      }
    }
  }
}

uint64_t OsClipChangeCount() { return ShellClipChangeCount(); }

void ClipToOS() {
  size_t length = 0;
  char *text = ClipProgramText(&length, CLIP_TO_OS_NO_MEMORY);
  // An empty program clipboard leaves the system clipboard as it is.
  if (!text) return;
  switch (ShellClipWrite(text, length)) {
    case SHELL_CLIP_WRITE_OK:
      break;
    case SHELL_CLIP_WRITE_NO_CLIPBOARD: {
      static int stop = 0;
      ReportWarning("KivaroGetPasteboard failed in ClipToOS", &stop);
      break;
    }
    case SHELL_CLIP_WRITE_NO_DATA: {
      static int stop = 0;
      ReportWarning("CFDataCreateWithBytesNoCopy failed in ClipToOS", &stop);
      break;
    }
    case SHELL_CLIP_WRITE_PUT_FAILED: {
      static int stop = 0;
      ReportWarning("PasteboardPutItemFlavor failed in ClipToOS", &stop);
      break;
    }
  }
  MemFree(text);
}
