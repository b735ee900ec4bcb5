// SPDX-License-Identifier: GPL-3.0-or-later
#include "lookup/ch_pronounce.h"

#include <cstdint>
#include <cstring>

#include "core/ch_utf8.h"
#include "core/os.h"
#include "dict/ch_dict.h"
#include "dict/ch_pinyin.h"
#include "windows/ch_dialog.h"
#include "windows/ch_disco.h"
#include "windows/ch_event.h"
#include "windows/ch_vindo.h"

namespace {

// Turns a text into at most PRONOUNCE_MAX readings and shows them one by one in a small box.
// PronounceStart has Read fill the entries and Sandhi adjust their tones, then notes the window
// and the point. PronounceStep shows the next entry or ends the run, and PronounceStop wipes the
// state. They share the single popup object, so a second run cannot overlap the first, and active
// is set last, once there is something to show.
struct Entry {
  PinyinCode code;
  uint32_t character;  // 0 for a syllable read as pinyin
  int reading, count;  // the reading's number (from 1) among the character's
  int changed;         // a tone the sandhi or a tone-change mark changed
};

struct State {
  Entry entries[PRONOUNCE_MAX];
  int count = 0;
  int step = 0;  // the next entry to show
  double x = 0, y = 0;
  Vindo *vindo = nullptr;  // the window the point belongs to
  bool active = false;
} popup;

bool IsHomographDigit(int c) {
  return c == 0xB9 || c == 0xB2 || c == 0xB3 || (c >= 0x2070 && c <= 0x2079) || (c >= '0' && c <= '9');
}

bool IsSkipped(int c) { return c == ' ' || c == '\'' || c == ',' || c == '-' || c == 0x2019 || c == '\t'; }

void Read(const char *text) {
  // Homograph digits are dropped only at the head of the text; digits further in are left to the
  // syllable parser.
  const char *p = text;
  while (*p) {
    const char *at = p;
    int c = Utf8Next(&at);
    if (c < 0 || !IsHomographDigit(c)) break;
    p = at;
  }
  while (*p && popup.count < PRONOUNCE_MAX) {
    const char *at = p;
    int c = Utf8Next(&at);
    if (c < 0) break;
    if (IsSkipped(c)) {
      p = at;
      continue;
    }
    if (UniIsHanzi(static_cast<uint32_t>(c))) {
      uint16_t codes[PRONOUNCE_MAX];
      int n = ZiReadingsOfChar(static_cast<uint32_t>(c), codes, PRONOUNCE_MAX, 1);
      // One entry per reading, numbered from 1 to n. A character without readings adds nothing and
      // the loop goes on behind it.
      for (int i = 0; i < n && popup.count < PRONOUNCE_MAX; i++)
        popup.entries[popup.count++] = {codes[i], static_cast<uint32_t>(c), i + 1, n, 0};
      p = at;
      continue;
    }
    int length = 0, changed = 0;
    PinyinCode code = PinyinParseSyllableTone(p, &length, &changed);
    // The first piece that is no syllable ends the reading, and the entries found so far stay. The
    // length test also keeps p from standing still.
    if (!code || length <= 0) break;
    popup.entries[popup.count++] = {code, 0, 1, 1, changed};
    p += length;
  }
}

// Third-tone sandhi: in a run of single third-tone readings every one but
// the last is said in the second tone.
void Sandhi() {
  for (int i = 0; i < popup.count;) {
    int j = i;
    while (j < popup.count && popup.entries[j].count == 1 && PinyinTone(popup.entries[j].code) == 3) j++;
    if (j - i >= 2)
      for (int k = i; k < j - 1; k++) {
        // Clearing the tone first lets the 2 be or-ed in. Three third tones in a row become 2, 2,
        // 3.
        popup.entries[k].code = static_cast<PinyinCode>(PinyinToneless(popup.entries[k].code) | 2);
        popup.entries[k].changed = 1;
      }
    // When no run began at i, j equals i, and the extra step keeps the loop moving.
    i = j > i ? j : i + 1;
  }
}

}  // namespace

void PronounceStart(KivaroEvent *event, const char *text) {
  PronounceStop();
  if (!text) return;
  Read(text);
  if (popup.count == 0) return;
  Sandhi();
  popup.vindo = VVCurrent();
  Disco *disco = popup.vindo ? VVDisco(popup.vindo) : nullptr;
  if (event && KEGetType(event) != KV_EV_MENU) {
    KEGetXY(event, &popup.x, &popup.y);
  } else if (disco) {
    OsGetMouseInWindow(disco->osWin, &popup.x, &popup.y);
  }
  popup.active = true;
}

void PronounceStep() {
  if (!popup.active) return;
  // The last syllable stays up until one more step, so three syllables take four calls.
  if (OsEscapeKeyDown() || popup.step >= popup.count) {
    PronounceStop();
    return;
  }
  const Entry &e = popup.entries[popup.step++];
  char spelled[PINYIN_SYLLABLE_BUF];
  if (PinyinSyllableToText(spelled, e.code) != KV_OK) PinyinSyllableLetters(spelled, e.code);
  CursorSetMouth();
  int tone = PinyinTone(e.code);
  // The window may have closed between two ticks.
  Disco *disco = VVExists(popup.vindo) ? VVDisco(popup.vindo) : nullptr;
  DialogPopupNearInfo info = {spelled, disco, popup.x, popup.y, e.character, e.reading, e.count,
                              tone == 0 || tone == 5 || tone == 6, e.changed};
  DialogPopupNear(&info);
}

void PronounceStop() {
  if (!popup.active) return;
  popup = State{};
  // Closes the box only if the dialog on show is still the small box, so another kind of dialog
  // stays open.
  if (DialogKind() == DIALOG_KIND_SMALL_BOX && DialogOsWin() != OSWIN_NULL) DialogRestore(0);
}

int PronounceActive() { return popup.active ? 1 : 0; }
