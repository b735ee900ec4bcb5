// SPDX-License-Identifier: GPL-3.0-or-later
// The study cycle of the classic flashcard file: four phases, one per pile,
// each asking its own kind of question about the card at the head of its
// pile; right answers move a card on (deeper the better it is known), wrong
// ones bring it back within two questions.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/ch_err.h"
#include "core/ch_fileutil.h"
#include "core/ch_utf8.h"
#include "core/os.h"
#include "dict/ch_keys.h"
#include "dict/ch_pinyin.h"
#include "dict/ch_zientry.h"
#include "extras/ch_flash.h"
#include "extras/ch_flashstate.h"
#include "strokebox/ch_brush.h"
#include "strokes/ch_zz.h"
#include "textmodel/ch_uses.h"
#include "textmodel/ch_w.h"
#include "windows/ch_la.h"
#include "windows/ch_show.h"
#include "windows/ch_uucmd.h"
#include "windows/ch_vindo.h"

namespace {

// Runs the questions of a study cycle over piles of cards chained by card number in flash.next,
// where 0 ends a pile. FlashBeginCycle adds the new cards, FlashPreparePhase counts the phase's
// questions, FlashShufflePhase mixes them, and FlashNextQuestion shows the one for the card at the
// head. The answer commands end in FlashAnswerRight or FlashAnswerWrong, which move that head
// card, so the next question starts from the new head. Heads, marks and remaining in the shared
// header carry the state from one command to the next.
uint8_t pileRotor = 0;
bool toneQuiz = false;
int stopBottom = 0;

FlashHeader &H() { return flash.header; }
uint16_t &Next(int n) { return flash.next[(size_t)n]; }

void Redraw() {
  if (flash.window) ShowInvalidateW(flash.window);
}

// Returns -1 for card 0 and for a record that cannot be read, so callers must test the sign before
// using the result as a character.
int CharOfCard(int n) {
  FlashRecord r;
  if (n < 1 || FlashReadRecord(&r, n) != KV_OK) return -1;
  return r.character;
}

// Links card `card` in after card `after` of the same pile.
void LinkAfter(int after, int card) {
  // The new card takes over the rest of the pile first. In the other order Next(after) would
  // already be the card itself, and the card would point at itself.
  FlashSetNext(card, Next(after));
  FlashSetNext(after, card);
}

void ScoreLine(Wenjian *w) {
  WjPrintF('N', w, "<qov cmd='splash s'/>score: %lu %s", (unsigned long)flash.total, H().unit);
}

void RemainingLine(Wenjian *w) {
  WjPrintF('N', w, "%d question%s remaining in phase %d", H().remaining, H().remaining == 1 ? "" : "s",
           H().phase + 1);
}

void YesNoLine(Wenjian *w, uint32_t c) {
  WjPrintF('N', w, "<qov cmd='splash y'/>yes:y  <qov cmd='splash n'/>no:n  ...Did you remember %s?",
           FlashUtf8(c).c_str());
}

void BigRows(Wenjian *w, uint32_t c) {
  for (int row = 1; row <= 2; row++) WjPrintF('N', w, " <big row='%d/2' zi='%s'>", row, FlashUtf8(c).c_str());
}

// Up to three other characters for a choice line: the cards after the head,
// then the following piles, then random characters, all different.
std::vector<uint32_t> OtherChoices(uint32_t right) {
  // The right character goes in first so that the duplicate test also keeps it out of the wrong
  // choices; it is removed again before returning, which leaves exactly three.
  std::vector<uint32_t> chosen{right};
  int p = H().phase;
  auto take = [&](uint32_t c) {
    if (chosen.size() < 4 && std::find(chosen.begin(), chosen.end(), c) == chosen.end()) chosen.push_back(c);
  };
  // Counts the cards visited, so that a pile whose links run in a loop still ends after about as
  // many steps as there are cards.
  int steps = 0;
  for (int n = Next(H().heads[p]); n && chosen.size() < 4 && steps++ <= H().cards; n = Next(n)) {
    int c = CharOfCard(n);
    if (c > 0) take((uint32_t)c);
  }
  for (int q = 1; q < 4 && chosen.size() < 4; q++) {
    steps = 0;
    for (int n = H().heads[(p + q) % 4]; n && chosen.size() < 4 && steps++ <= H().cards; n = Next(n)) {
      int c = CharOfCard(n);
      if (c > 0) take((uint32_t)c);
    }
  }
  while (chosen.size() < 4) take((uint32_t)RandomInRange(FLASH_FIRST_CHAR, FLASH_LAST_CHAR));
  chosen.erase(chosen.begin());
  return chosen;
}

void AskMeaning(Wenjian *w, uint32_t c) {
  char summary[512];
  FlashMaskedSummary(c, summary, sizeof summary);
  WjPrintF('N', w, "%s", summary);
  // The right character is item 0 here; FlashChoiceLine shuffles the items and keeps track of
  // where it lands.
  std::string items = FlashUtf8(c);
  for (uint32_t other : OtherChoices(c)) items += "/" + FlashUtf8(other);
  FlashChoiceLine(w, items.c_str(), 0, 1);
}

std::string SyllableText(PinyinCode code) {
  char text[PINYIN_SYLLABLE_BUF + 8] = "";
  if (PinyinSyllableToText(text, code) != KV_OK) return "?";
  return text;
}

}  // namespace

// The tone or syllable question of the character's first reading; false when
// the character has no entry or readings.
bool FlashAskPinyin(Wenjian *w, const char *word, uint32_t c, bool *toggle) {
  char entry[300];
  if (ZiGetEntryText(c, entry, sizeof entry) != KV_OK) return false;
  uint16_t codes[20];
  int count = ZiParsePinyinList(entry, 20, codes, nullptr);
  if (count <= 0) return false;
  PinyinCode first = codes[0];
  int tone = PinyinTone(first);
  // Tones 1-4 are offered: any other first tone gets the syllable question.
  bool toneQuestion = false;
  if (tone < 1 || tone > 4 || PinyinHasDuplicateSyllable(codes, count)) {
    *toggle = false;
  } else {
    *toggle = !*toggle;
    // The two kinds of question alternate. The other branch leaves the toggle false, so the next
    // character that allows it is asked for its tone.
    toneQuestion = *toggle;
  }
  // The question shows the entry as a page does: its summary, masked.
  char summary[300];
  std::string masked = ZiGetEntrySummary(c, summary, sizeof summary) == KV_OK ? summary : entry;
  ZiMaskEntryForQuiz(&masked, 1);
  WjPrintF('N', w, "%s", masked.c_str());
  std::string items;
  int right = 0;
  if (toneQuestion) {
    for (int t = 1; t <= 4; t++) {
      if (t > 1) items += "/";
      items += SyllableText((PinyinCode)(PinyinToneless(first) | t));
    }
    // The tones stay unshuffled, so the number of a choice is its tone: for tone 3 the right index
    // is 2, shown as "3.".
    right = tone - 1;
  } else {
    items = SyllableText(first);
    for (int k = 0; k < 3; k++) {
      PinyinCode other;
      int tries = 0;
      bool clash;
      // A wrong syllable may not match any reading of the character, whatever the tone. After 100
      // draws the last one is taken as it is, so the loop always ends.
      do {
        other = PinyinRandomSyllable();
        clash = false;
        for (int i = 0; i < count; i++)
          if (PinyinToneless(other) == PinyinToneless(codes[i])) clash = true;
      } while (clash && ++tries < 100);
      // Each wrong syllable gets the tone of the first reading, so the tone gives no hint.
      items += "/" + SyllableText((PinyinCode)(PinyinToneless(other) | (first & PINYIN_TONE_MASK)));
    }
  }
  FlashChoiceLineFor(w, word, items.c_str(), right, toneQuestion ? 0 : 1);
  // Only one of the choices is right, whichever reading it names.
  PinyinNoteSeveralReadings(w, c, count);
  return true;
}



int FlashCurrentChar() {
  if (!flash.file) return -1;
  int head = H().heads[H().phase & 3];
  return head ? CharOfCard(head) : -1;
}

void FlashPreparePhase() {
  int p = H().phase & 3;
  int remaining = 0, last = 0;
  int head = H().heads[p];
  // A mark is the card before which a phase stops counting. On the head it would hold back
  // nothing, so it is dropped and the pile counts from its start.
  if (head && head == H().marks[p]) H().marks[p] = 0;
  if (head) {
    remaining = 1;
    last = head;
    // Counts up to ten cards, stopping early at the end of the pile or before the marked card.
    // Cards that FlashAnswerRight sent to the end thus wait behind the mark.
    while (remaining < 10 && Next(last) && Next(last) != H().marks[p]) {
      last = Next(last);
      remaining++;
    }
    if (remaining == 10) {
      // Cards not yet known well come along with the first ten.
      while (Next(last) && remaining < 255) {
        FlashRecord r;
        // The run of extra cards ends at the first one scored above 4, and at 255 in any case,
        // because remaining is stored in one byte.
        if (FlashReadRecord(&r, Next(last)) != KV_OK || r.score > 4) break;
        last = Next(last);
        remaining++;
      }
    }
  }
  FlashCheckPiles(40);
  if (remaining <= 7) {
    // Too few cards of its own: the phase borrows from the heads of the following piles until it
    // has eight. With five cards in phase 0, up to three come from pile 1, then pile 2, then pile
    // 3.
    for (int k = 1; k < 4 && remaining < 8; k++) {
      int q = (p + k) % 4;
      while (remaining < 8 && H().heads[q]) {
        int card = H().heads[q];
        if (H().marks[q] == card) H().marks[q] = 0;
        // The other pile moves on to its next card first, since linking the card into this pile
        // overwrites that link.
        H().heads[q] = Next(card);
        if (last == 0) {
          // This pile was empty, so its head is 0; taking that as the next card cuts the borrowed
          // card off from its old pile.
          FlashSetNext(card, H().heads[p]);
          H().heads[p] = (uint16_t)card;
        } else {
          LinkAfter(last, card);
        }
        last = card;
        remaining++;
      }
    }
    if (remaining >= 8) {
      FlashCheckPiles(60);
    } else {
      // The other piles have all been emptied into this one, so no card is held back and the mark
      // goes.
      H().marks[p] = 0;
      remaining = 8;
      FlashCheckPiles(50);
    }
  }
  H().remaining = (uint8_t)remaining;
}

void FlashShufflePhase() {
  int p = H().phase & 3;
  int n = std::min<int>(H().remaining, 20);
  if (n == 0) return;
  std::vector<int> cards;
  for (int c = H().heads[p]; c && (int)cards.size() < n; c = Next(c)) cards.push_back(c);
  if (cards.empty()) return;
  // Read before any link changes, because the last shuffled card must lead on to the part of the
  // pile left alone. At most 20 cards are mixed.
  int rest = Next(cards.back());
  // Each place k takes a random card from k to the end, so cards already placed are not moved
  // again.
  for (int k = 0; k + 1 < (int)cards.size(); k++)
    std::swap(cards[(size_t)k], cards[(size_t)RandomInRange(k, (long)cards.size() - 1)]);
  H().heads[p] = (uint16_t)cards[0];
  for (size_t i = 0; i < cards.size(); i++) {
    int next = i + 1 < cards.size() ? cards[i + 1] : rest;
    if (Next(cards[i]) != next) FlashSetNext(cards[i], next);
  }
  FlashCheckPiles(33);
}

void FlashNextQuestion() {
  Wenjian *w = flash.window;
  if (!flash.file || !w) return;
  WjClear(w);
  // Each pass may end a phase; four passes see every pile.
  for (int pass = 0; pass < 5; pass++) {
    if (!H().heads[H().phase & 3] && H().remaining > 0) {
      ReportWarning("Reached bottom of flashcard pile before expected.", &stopBottom);
      H().remaining = 0;
    }
    FlashCheckPiles(30);
    if (H().remaining > 0) break;
    if (H().phase >= 3) {
      H().inCycle = 0;
      FlashWriteHeader();
      FlashStartPage();
      return;
    }
    // The finished phase gives up its mark, and FlashPreparePhase then works on the phase number
    // just raised.
    H().marks[H().phase] = 0;
    H().phase++;
    FlashPreparePhase();
    FlashShufflePhase();
    FlashWriteHeader();
  }
  int current = FlashCurrentChar();
  if (current < 0) {
    FlashStartPage();
    return;
  }
  uint32_t c = (uint32_t)current;
  switch (H().phase) {
    case 0: AskMeaning(w, c); break;
    case 1:
      OsFlushEvents();
      WjPrintF('N', w, "<qov cmd='splash e'/>continue:spacebar");
      BigRows(w, c);
      WjPrintF('N', w, "What is this character? Try to remember before continuing.");
      break;
    case 2:
      // A character without an entry or readings gets the meaning question instead.
      if (!FlashAskPinyin(w, "splash", c, &toneQuiz)) AskMeaning(w, c);
      break;
    default: {
      OsFlushEvents();
      char summary[300];
      FlashMaskedSummary(c, summary, sizeof summary);
      WjPrintF('N', w, "<qov cmd='splash d'/>continue:spacebar");
      WjPrintF('N', w, "%s", summary);
      WjPrintF('N', w, "Write the character (on paper, or with the 'brush' tool) before continuing.");
      break;
    }
  }
  WjSelectNone(w);
  LAResetOf(w);
  Redraw();
}

void FlashAnswerRight() {
  int p = H().phase & 3;
  int card = H().heads[p];
  FlashRecord r;
  if (!card || FlashReadRecord(&r, card) != KV_OK) return;
  int s = r.score;
  r.time = FlashNow();
  // The depth uses the score before this answer: a card at 2 goes to the head of the next pile,
  // one at 3 goes behind 48 cards, or to the end of a shorter pile.
  int depth = s < 3 ? 0 : 16 * s;
  if (s < 100) {
    r.score = (uint8_t)(s + 1);
    flash.total++;
  }
  int destination = p + 1;
  // The last phase sends cards now scored above 4 to pile 0 and spreads the others in turn: from a
  // rotor of 0 they go to piles 1, 2, 3, then 0.
  if (p == 3) destination = r.score > 4 ? 0 : ++pileRotor % 4;
  // The card leaves its pile before it is put back, because in the last phase the destination can
  // be that same pile.
  H().heads[p] = Next(card);
  if (!H().heads[destination] || depth == 0) {
    Next(card) = H().heads[destination];
    H().heads[destination] = (uint16_t)card;
    if (depth) H().marks[destination] = (uint16_t)card;
  } else {
    int after = H().heads[destination];
    // Takes depth - 1 steps from the head, so the card lands just behind the card at that depth.
    for (int k = 1; k < depth && Next(after); k++) after = Next(after);
    bool atEnd = Next(after) == 0;
    Next(card) = Next(after);
    FlashSetNext(after, card);
    // Only the first card to reach the end becomes the mark; later ones line up behind it and are
    // held back with it.
    if (atEnd && !H().marks[destination]) H().marks[destination] = (uint16_t)card;
  }
  // The link was changed only in flash.next, so it is copied into the record that is written next.
  r.next = Next(card);
  if (H().remaining) H().remaining--;
  FlashWriteRecord(&r, card);
  FlashWriteHeader();
}

void FlashAnswerWrong() {
  int p = H().phase & 3;
  int card = H().heads[p];
  // A lone card, or the last question of the phase, stays at the head and is asked again at once.
  // Score and remaining do not change here, so the phase cannot end on a wrong answer.
  if (card && Next(card) && H().remaining != 1) {
    // Normally the card goes behind two others: A B C D becomes B C A D. With two questions left
    // it goes behind one, giving B A C D, so that it still comes up in this phase.
    int k = H().remaining == 2 ? 1 : 2;
    H().heads[p] = Next(card);
    int after = H().heads[p];
    for (int i = 1; i < k && Next(after); i++) after = Next(after);
    FlashSetNext(card, Next(after));
    FlashSetNext(after, card);
  }
  FlashWriteHeader();
}

void FlashMaskedSummary(uint32_t c, char *buffer, size_t size) {
  if (!buffer || size == 0) return;
  buffer[0] = 0;
  if (ZiGetEntrySummary(c, buffer, size) != KV_OK) {
    snprintf(buffer, size, "(No entry found.)");
    return;
  }
  std::string text = buffer, out;
  int head = -1;
  for (size_t i = 0; i < text.size();) {
    int length = 0;
    int cp = Utf8Decode(text.c_str() + i, &length);
    // Bytes that do not decode still move the loop on by one.
    if (length <= 0) length = 1;
    bool hanzi = cp >= 0x3400 && cp <= 0x9FA5;
    // The first Chinese character in the summary is taken as the one to hide, not the argument c.
    // Each time it occurs it becomes one question mark, and a different character straight after
    // "(F" or "(S" becomes a dot.
    if (hanzi && head < 0) head = cp;
    if (hanzi && cp == head) {
      out.append((size_t)length, '?');
    } else if (hanzi && i >= 2 && text[i - 2] == '(' && (text[i - 1] == 'F' || text[i - 1] == 'S')) {
      out.append((size_t)length, '.');
    } else {
      out.append(text, i, (size_t)length);
    }
    i += (size_t)length;
  }
  snprintf(buffer, size, "%s", out.c_str());
}

void FlashChoiceLine(Wenjian *out, const char *items, int right, int shuffle) {
  FlashChoiceLineFor(out, "splash", items, right, shuffle);
}

void FlashChoiceLineFor(Wenjian *out, const char *word, const char *items, int right, int shuffle) {
  if (!out || !items) return;
  std::vector<std::string> list;
  for (const char *p = items; list.size() < 4;) {
    const char *slash = strchr(p, '/');
    std::string item = slash ? std::string(p, (size_t)(slash - p)) : std::string(p);
    if (item.size() > 102) item.resize(102);
    list.push_back(item);
    if (!slash) break;
    p = slash + 1;
  }
  int n = (int)list.size();
  std::vector<int> order((size_t)n);
  for (int i = 0; i < n; i++) order[(size_t)i] = i;
  if (shuffle)
    for (int k = 0; k + 1 < n; k++) std::swap(order[(size_t)k], order[(size_t)RandomInRange(k, n - 1)]);
  std::string line;
  for (int j = 0; j < n; j++) {
    int item = order[(size_t)j];
    char link[60];
    // The number follows the position on the line, the verdict follows the item. With right 0 and
    // the order 2, 0, 1, 3, the link numbered 2 carries "my" and the others "mn".
    snprintf(link, sizeof link, "<qov cmd='%s m%c'/>%d.", word, item == right ? 'y' : 'n', j + 1);
    if (j > 0) line += "    ";
    line += link + list[(size_t)item];
  }
  WjPrintF('N', out, "%s", line.c_str());
}

KVStatus FlashCloseEntryBelow(Wenjian *window, uint32_t c) {
  Vindo *v = window ? WjVindo(window) : nullptr;
  Vindo *below = v ? VVNext(v) : nullptr;
  if (!below || VVRow(below) - VVRow(v) > 4) return KV_NOT_OK;
  Wenjian *entry = VVWenjian(below);
  Uses *uses = WjUses(entry);
  if (UUGetKind(entry) != UK_ZI_ENTRY || !uses) return KV_NOT_OK;
  // The entry's character: its request's text, or (for an entry opened by
  // typing the character) its index key.
  const char *text = UUArg(uses, 1);
  bool same = text ? FlashUtf8(c) == text : ZiKeyChar(UUKeyBuffer(uses), UUGetKeyLength(uses)) == (int)c;
  if (!same) return KV_NOT_OK;
  // The result of the close is not looked at; KV_OK only says that the entry showed this
  // character.
  VVCloseAsking(below, 1, 0);
  return KV_OK;
}

// ---- answer commands ----------------------------------------------------------------------------

void FlashContinueRecall(Wenjian *w) {
  int c = FlashCurrentChar();
  if (c < 0) return;
  WjClear(w);
  YesNoLine(w, (uint32_t)c);
  ScoreLine(w);
  RemainingLine(w);
  // The entry opened here is the one that FlashVerdict looks for and closes when the yes or no
  // arrives.
  UUOpenZiBelow(WjVindo(w), FlashUtf8((uint32_t)c).c_str());
  Redraw();
}

void FlashContinueWriting(Wenjian *w) {
  int current = FlashCurrentChar();
  if (current < 0) return;
  uint32_t c = (uint32_t)current;
  WjClear(w);
  // A character written with the brush and chosen (its entry opened below)
  // answers by itself.
  if (FlashCloseEntryBelow(w, c) == KV_OK && BrushLastChar() == c) {
    FlashAnswerRight();
    FlashNextQuestion();
    Redraw();
    return;
  }
  YesNoLine(w, c);
  char summary[300];
  if (ZiGetEntrySummary(c, summary, sizeof summary) == KV_OK) WjPrintF('N', w, "%s", summary);
  std::string z = FlashUtf8(c);
  WjPrintF('N', w, " <big row='1/2' zi='%s'>", z.c_str());
  char line[300];
  snprintf(line, sizeof line, " <big row='2/2' zi='%s'>\t<qov cmd='stroke %s'/>stroke %s (%d strokes)  <skdig zi='%s'>",
           z.c_str(), z.c_str(), z.c_str(), (int)GetStrokeCountOfZi(c, 0), z.c_str());
  WjPrintF('N', w, "%s", line);
  WjPrintF('N', w, "%s", "");
  WjAppendLine(w, nullptr);
  ScoreLine(w);
  RemainingLine(w);
  Redraw();
}

void FlashVerdict(Wenjian *w, bool remembered) {
  // Taken before the answer is recorded, since that moves another card to the head.
  int c = FlashCurrentChar();
  if (c >= 0) FlashCloseEntryBelow(w, (uint32_t)c);
  WjClear(w);
  if (remembered)
    FlashAnswerRight();
  else
    FlashAnswerWrong();
  FlashNextQuestion();
  if (Vindo *v = WjVindo(w)) ShowRedrawDisco(VVDisco(v));
}

void FlashChoice(Wenjian *w, char verdict) {
  if (verdict == 'n') {
    OsBeep();
    // A wrong choice leaves the question standing and only sets bit 0 in the header. The right
    // choice that follows then counts as a wrong answer, and writing the header keeps the bit if
    // the file is closed in between.
    if (!(H().flags & 1)) {
      H().flags |= 1;
      FlashWriteHeader();
    }
    return;
  }
  int c = FlashCurrentChar();
  if (c < 0) return;
  WjClear(w);
  char summary[512];
  if (ZiGetEntrySummary((uint32_t)c, summary, sizeof summary) == KV_OK) WjPrintF('N', w, "%s", summary);
  if (H().flags & 1) {
    // Cleared before FlashAnswerWrong, whose header write then saves the cleared bit together with
    // the new order of the pile.
    H().flags &= (uint8_t)~1;
    FlashAnswerWrong();
  } else {
    FlashAnswerRight();
  }
  WjPrintF('N', w, "<qov cmd='splash q'/>continue:spacebar");
  ScoreLine(w);
  RemainingLine(w);
  Redraw();
}

void FlashBeginCycle() {
  if (H().newCount) {
    uint16_t soon[FLASH_SOON_MAX];
    bool haveSoon = H().soonCount > 0;
    bool ok = !haveSoon || FlashReadSoon(soon) == KV_OK;
    if (ok) {
      for (int i = 0; i < H().newCount && i < FLASH_NEW_MAX; i++) {
        // A character leaves the soon list only once its card has been added; otherwise it stays
        // there for later. The list is read and written once for the whole batch.
        if (FlashAddCard(H().newChars[i]) == KV_OK && haveSoon) FlashRemoveSoon(soon, H().newChars[i]);
      }
      if (haveSoon) FlashWriteSoon(soon);
    }
    H().newCount = 0;
  }
  H().inCycle = 1;
  // The order matters from here: FlashPreparePhase reads the phase, FlashShufflePhase needs the
  // count it sets, and the header is written after both.
  H().phase = 0;
  H().cycles++;
  FlashPreparePhase();
  FlashShufflePhase();
  FlashWriteHeader();
  FlashNextQuestion();
}

void FlashCycleResetForTest() {
  // Neither the rotor nor the tone toggle is kept in the header. From these values the rotor first
  // picks pile 1, and the first suitable reading question asks for the tone.
  pileRotor = 0;
  toneQuiz = false;
  stopBottom = 0;
}
