// SPDX-License-Identifier: GPL-3.0-or-later
// The classic flashcard window's commands, keys and pages: the start page,
// new characters, the soon list, holds, the record page of one character,
// scores and listings, sorting, the student's name and score unit, and the
// dialogs that create a new file.  Every action is a "splash" link.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "core/ch_err.h"
#include "core/ch_fileutil.h"
#include "core/ch_opt.h"
#include "core/ch_path.h"
#include "core/ch_utf8.h"
#include "core/os.h"
#include "documents/ch_format.h"
#include "documents/ch_open.h"
#include "documents/ch_save.h"
#include "extras/ch_about.h"
#include "extras/ch_flash.h"
#include "extras/ch_flashstate.h"
#include "extras/ch_flasp.h"
#include "textmodel/ch_uses.h"
#include "textmodel/ch_w.h"
#include "windows/ch_dialog.h"
#include "windows/ch_la.h"
#include "windows/ch_rover.h"
#include "windows/ch_show.h"
#include "windows/ch_uucmd.h"
#include "windows/ch_vindo.h"

// Defined with the study cycle.
void FlashContinueRecall(Wenjian *w);
void FlashContinueWriting(Wenjian *w);
void FlashVerdict(Wenjian *w, bool remembered);
void FlashChoice(Wenjian *w, char verdict);
void FlashBeginCycle();

namespace {

constexpr int kRecordKind = 16;
// Used by FlashcardsMenu to ask for the page and by FlashInstallActions to register its filler, so
// both must keep the same number.
constexpr int kStartKind = 35;
int stopSoonFull = 0, stopHold = 0, stopStudied = 0;

// A reference to the live header: assignments through it last beyond the session only after
// FlashWriteHeader.
FlashHeader &H() { return flash.header; }

// The same bounds as in SeekIndex, so a character that passes has an index entry.
bool InRange(uint32_t c) { return c >= FLASH_FIRST_CHAR && c <= FLASH_LAST_CHAR; }

// The character a command's argument begins with, 0 when it is none.
uint32_t CharArgument(const char *text) {
  if (!text || !*text) return 0;
  int length = 0;
  int c = Utf8Decode(text, &length);
  return c > 0 && InRange((uint32_t)c) ? (uint32_t)c : 0;
}

void Redraw(Wenjian *w) {
  if (w) ShowInvalidateW(w);
}

void ScoreLine(Wenjian *w) {
  WjPrintF('N', w, "<qov cmd='splash s'/>score: %lu %s", (unsigned long)flash.total, H().unit);
}

// ---- one-line dialogs ----------------------------------------------------------------------------

void Ask(Wenjian *over, const char *prompt, const char *prompt2, const char *initial, RoverCallback done) {
  // The answer arrives later through done, so whatever the callback needs must already be in
  // flash, or in scoreWindow and scoreChar.
  Rover r;
  RoverClear(&r);
  r.prompt = prompt;
  r.prompt2 = prompt2;
  r.initial = initial;
  r.callback = done;
  r.vindo = over ? WjVindo(over) : nullptr;
  RoverEdit(&r);
}

// Does nothing unless a creation is under way, so the callbacks can call it on a cancelled rename
// too. The window was claimed before there was a file and is given up again here.
void EndCreation() {
  if (!flash.creating) return;
  flash.creating = 0;
  if (!flash.file) flash.window = nullptr;
}

void AskScoreUnit();

// Serves both creation and renaming. During creation there is no file to write to, so the name
// waits in the header and the score unit is asked next. An empty answer counts as cancelling.
void OnStudentName(KVStatus status, const char *text, uint64_t) {
  if (status != KV_OK || !text || !*text) {
    EndCreation();
    return;
  }
  snprintf(H().owner, sizeof H().owner, "%.49s", text);
  if (flash.creating) {
    AskScoreUnit();
    return;
  }
  FlashWriteHeader();
  FlashScorePage();
}

// The name the user chose, with the flashcard extension it must have.
void CreateAt(const char *chosen) {
  char path[KV_PATH_MAX];
  snprintf(path, sizeof path, "%s", chosen);
  // The 10 is the nine characters of the extension and the closing zero: "anna" becomes
  // "anna.kivarofc". A path too long for that stays as it is.
  if (!FlashHasExtension(path) && strlen(path) + 10 < sizeof path) strcat(path, ".kivarofc");
  // flash.window must still be set here, since FlashCreateFile ends by drawing the start page in
  // it.
  if (FlashCreateFile(path) != KV_OK) flash.window = nullptr;
  flash.creating = 0;
}

// The last question of a creation, or a change of unit in an open file. After it a new file gets
// its path and is created; an open file has its header saved and the score page drawn.
void OnScoreUnit(KVStatus status, const char *text, uint64_t) {
  if (status != KV_OK || !text || !*text) {
    EndCreation();
    return;
  }
  snprintf(H().unit, sizeof H().unit, "%.63s", text);
  if (!flash.creating) {
    FlashWriteHeader();
    FlashScorePage();
    return;
  }
  char path[KV_PATH_MAX];
  // The buffer is both proposal and result: it starts as the owner's name with the extension, and
  // CreateAt uses what it holds after the dialog.
  snprintf(path, sizeof path, "%s.kivarofc", H().owner);
  SaveFileSpec spec{};
  spec.saveAs = 1;
  spec.titleDocument = flash.window;
  spec.textDocument = flash.window;
  spec.format = FF_FLASHCARD;
  spec.path = path;
  spec.requiredExtension = ".kivarofc";
  spec.chooseOnly = 1;
  spec.panelText1 = "Create Kivaro Flashcard File";
  spec.panelText2 = "The name must end with .kivarofc";
  if (OsSaveFileDialog(&spec) != KV_OK || !path[0]) {
    EndCreation();
    return;
  }
  CreateAt(path);
}

// A new header has an empty unit, so creation proposes "points", while a later change proposes the
// unit in use.
void AskScoreUnit() {
  Ask(flash.window, "How do you wish to keep score:", "        points?  dollars?  flowers?  ...?",
      H().unit[0] ? H().unit : "points", OnScoreUnit);
}

// Collects characters into the header's new list and saves it; no card is made here. Characters
// outside the range are passed over, those with a card are only counted, and repeats are listed
// once. When the list is full, the rest of the text is ignored.
void OnNewChars(KVStatus status, const char *text, uint64_t) {
  if (status != KV_OK || !text || !*text || !flash.file) return;
  int studied = 0;
  for (const char *p = text; *p && H().newCount < FLASH_NEW_MAX;) {
    int length = 0;
    int cp = Utf8Decode(p, &length);
    // Moves at least one byte, so text that cannot be decoded does not stop the loop from
    // advancing.
    p += length > 0 ? length : 1;
    if (cp <= 0 || !InRange((uint32_t)cp)) continue;
    if (FlashCardNumber((uint32_t)cp)) {
      studied++;
      continue;
    }
    bool listed = false;
    for (int i = 0; i < H().newCount; i++)
      if (H().newChars[i] == cp) listed = true;
    if (!listed) H().newChars[H().newCount++] = (uint16_t)cp;
  }
  if (studied) {
    char line[80];
    snprintf(line, sizeof line, "You've studied %d of those characters before", studied);
    DialogMessage(line);
  }
  FlashWriteHeader();
  FlashStartPage();
}

// Carry the target of the 'f' command to OnNewScore, because the dialog's callback receives just
// the typed text.
Wenjian *scoreWindow = nullptr;
uint32_t scoreChar = 0;

void OnNewScore(KVStatus status, const char *text, uint64_t) {
  if (status != KV_OK || !text || !*text || !flash.file) return;
  int value = (int)(int16_t)atoi(text);
  int n = FlashCardNumber(scoreChar);
  FlashRecord r;
  // The order matters: the card number must be known to be valid before its record is read.
  if (value < 1 || value > 100 || !n || FlashReadRecord(&r, n) != KV_OK) return;
  // Keeps the total in step without reading the cards again. A lower score works through unsigned
  // wraparound: with total 200, changing 55 to 40 adds -15 and gives 185.
  flash.total += (uint32_t)(value - r.score);
  r.score = (uint8_t)value;
  FlashWriteRecord(&r, n);
  // The window may have been closed while the question was open, so its pointer is compared with
  // those that VVForEachW visits before it is used. A result of 0 keeps it.
  Wenjian *w = scoreWindow && VVForEachW([](Wenjian *x, void *d) { return x == d ? 1 : 0; }, scoreWindow, 1) == 0
                  ? scoreWindow
                  : nullptr;
  if (w) {
    FlashRecordText(w, scoreChar, 1);
    Redraw(w);
  }
}

// ---- soon list and holds -------------------------------------------------------------------------

void SoonCommand(Wenjian *window, uint32_t c, bool remove) {
  // Changes the list in three steps: read it, alter list and count, then write the list before the
  // header. The count must be right by the first write, as FlashWriteSoon takes its length from
  // it.
  if (!InRange(c)) return;
  if (!remove && H().soonCount >= FLASH_SOON_MAX) {
    ReportWarning("Your 'soon' list is full (250 characters)", &stopSoonFull);
    return;
  }
  uint16_t list[FLASH_SOON_MAX + 1] = {0};
  // The status can be ignored only for an empty list, which is why the count is tested first.
  if (H().soonCount) FlashReadSoon(list);
  if (remove) {
    FlashRemoveSoon(list, c);
  } else {
    list[H().soonCount++] = (uint16_t)c;
  }
  FlashWriteSoon(list);
  FlashWriteHeader();
  if (window) {
    FlashRecordText(window, c, 0);
    Redraw(window);
  }
  // The start page shows the soon list and must be drawn anew. During a cycle the flashcard window
  // shows a question, which is left alone.
  if (!H().inCycle) FlashStartPage();
}

// Switches a card between held and not held. A held card belongs to no pile, so the links around
// it must change together with the flag.
void HoldCommand(Wenjian *window, uint32_t c) {
  int n = FlashCardNumber(c);
  FlashRecord r;
  if (!n || FlashReadRecord(&r, n) != KV_OK) return;
  bool current = false;
  if (r.flags & FLASH_ON_HOLD) {
    // The card goes in front of the pile after the present one, wrapping round: phase 3 gives pile
    // 0. This keeps it from displacing the current question.
    int pile = (H().phase + 1) % 4;
    r.next = H().heads[pile];
    flash.next[(size_t)n] = r.next;
    H().heads[pile] = (uint16_t)n;
    r.flags &= (uint8_t)~FLASH_ON_HOLD;
    flash.onHold--;
  } else {
    // Leaves at least 8 cards in use: 12 cards with 3 held may hold one more, but with 4 held the
    // request is refused.
    if (H().cards - flash.onHold <= 8) {
      ReportWarning("Too few characters to put any on hold", &stopHold);
      return;
    }
    int p = H().phase & 3;
    // The head of the present phase's pile is the question now being asked. Taking it out also
    // lowers the number remaining, and a new question must follow below.
    if (H().heads[p] == n) {
      current = true;
      H().heads[p] = flash.next[(size_t)n];
      if (H().remaining) H().remaining--;
    } else {
      // Elsewhere the card is either the head of a pile, where the header changes, or follows
      // another card, whose link is then led past it. The step limit ends the search if a pile
      // loops.
      for (int q = 0; q < 4; q++) {
        if (H().heads[q] == n) {
          H().heads[q] = flash.next[(size_t)n];
          break;
        }
        int steps = 0;
        for (int k = H().heads[q]; k && steps++ <= H().cards; k = flash.next[(size_t)k]) {
          if (flash.next[(size_t)k] != n) continue;
          FlashSetNext(k, flash.next[(size_t)n]);
          // A mark naming the held card passes to its successor; otherwise it would name a card no
          // longer in the pile.
          if (H().marks[q] == n) H().marks[q] = flash.next[(size_t)n];
          k = 0;
          // Ends the outer loop as well, since a card lies in at most one pile.
          q = 4;
          break;
        }
      }
    }
    r.next = 0;
    flash.next[(size_t)n] = 0;
    r.flags |= FLASH_ON_HOLD;
    flash.onHold++;
  }
  FlashWriteRecord(&r, n);
  if (current) FlashNextQuestion();
  // The flashcard window shows its own page, so the record text is drawn just in another window
  // from which the command came.
  if (window && window != flash.window) {
    FlashRecordText(window, c, 0);
    Redraw(window);
  }
  // Comes after FlashNextQuestion so that the header is saved with changes made there too.
  FlashWriteHeader();
}

// ---- listings and sorting ----------------------------------------------------------------------------

void Listing(const char *argument) {
  Wenjian *w = NewUntitledWindow();
  if (!w) return;
  WjPrintF('N', w, "%s", H().owner);
  bool concise = argument[0] == 'c', all = argument[0] == 'a' || concise;
  int low = 0, high = 100;
  if (!all) {
    int v = atoi(argument);
    // Bands start at 1: digit 3 lists 31 to 40. Cards with score 0 fall outside the bands and
    // appear in the full lists only.
    low = 10 * v + 1;
    high = 10 * v + 10;
  }
  if (all || (argument[0] >= '0' && argument[0] <= '9' && atoi(argument) <= 9)) {
    int count = 0;
    unsigned long sum = 0;
    std::string buffer;
    for (int n = 1; n <= H().cards; n++) {
      FlashRecord r;
      if (FlashReadRecord(&r, n) == KV_OK && r.score >= low && r.score <= high) {
        std::string c = FlashUtf8(r.character);
        count++;
        sum += r.score;
        if (concise) {
          if (buffer.size() + c.size() < 256) buffer += c;
        } else {
          WjPrintF('N', w, "<qov cmd='study %s' gloss='press to see flashcard record for %s' />%s %d %s%s",
                   c.c_str(), c.c_str(), c.c_str(), r.score, H().unit,
                   (r.flags & FLASH_ON_HOLD) ? " (on hold)" : "");
        }
      }
      // Breaks the concise list after 16 card numbers. It stands outside the score test, so a card
      // that cannot be read does not delay the break.
      if (concise && n % 16 == 0 && !buffer.empty()) {
        WjPrintF('N', w, "%s", buffer.c_str());
        buffer.clear();
      }
    }
    if (concise && !buffer.empty()) WjPrintF('N', w, "%s", buffer.c_str());
    if (!concise)
      WjPrintF('N', w, "%d character%s in range %d to %d %s; total %lu %s for characters in this range.", count,
               count == 1 ? "" : "s", low, high, H().unit, sum, H().unit);
  }
  WjSetTitle(w, "Score");
  WjModified(w, OPT_CLEAR);
  Redraw(w);
}

void SortMenu(Wenjian *w) {
  WjClear(w);
  WjPrintF('N', w, "Sort or shuffle all cards, determining approximately the order in which they will be presented:");
  // The digit after R is passed to SortPiles as its case, so the two must be changed together.
  static const char *const kItems[][2] = {
      {"R1", "Shuffle in random order"},
      {"R2", "Sort in same order as cards were added (oldest soonest)"},
      {"R3", "Sort in reverse order as cards were added (newest soonest)"},
      {"R4", "Sort by score (lowest scores soonest)"},
      {"R5", "Sort by score (highest scores soonest)"},
      {"q", "Cancel (do not sort or shuffle)"},
  };
  for (const auto &item : kItems) WjPrintF('N', w, "<qov cmd='splash %s'/>%s", item[0], item[1]);
  WjSelectNone(w);
  LAResetOf(w);
  Redraw(w);
}

// Reorders the cards inside each pile; none moves to another pile. The order is worked out on a
// copy and then written back as head and links. An unknown number keeps the order as it is.
void SortPiles(int how) {
  for (int p = 0; p < 4; p++) {
    std::vector<std::pair<int, int>> cards;  // record number, score
    int steps = 0;
    for (int n = H().heads[p]; n && steps++ <= H().cards; n = flash.next[(size_t)n]) {
      FlashRecord r;
      // An unreadable record still stays in the pile and is sorted as score 0.
      cards.push_back({n, FlashReadRecord(&r, n) == KV_OK ? r.score : 0});
    }
    if (cards.empty()) continue;
    switch (how) {
      case 1:
        // Swaps each place with a random one from itself to the end, so cards already placed are
        // not moved again.
        for (size_t k = 0; k + 1 < cards.size(); k++)
          std::swap(cards[k], cards[(size_t)RandomInRange((long)k, (long)cards.size() - 1)]);
        break;
      // Pairs compare by record number first. FlashAddCard appends records, so a lower number
      // means an older card.
      case 2: std::sort(cards.begin(), cards.end()); break;
      // Sorting through reverse iterators puts the highest record number first.
      case 3: std::sort(cards.rbegin(), cards.rend()); break;
      case 4:
        // Stable, so cards with equal scores keep their present order.
        std::stable_sort(cards.begin(), cards.end(), [](auto &a, auto &b) { return a.second < b.second; });
        break;
      case 5:
        std::stable_sort(cards.begin(), cards.end(), [](auto &a, auto &b) { return a.second > b.second; });
        break;
      default: break;
    }
    H().heads[p] = (uint16_t)cards[0].first;
    for (size_t i = 0; i < cards.size(); i++) {
      // For the order 5, 2, 9 the head becomes 5 and the links 5 to 2, 2 to 9 and 9 to 0. Links
      // that are already right are skipped, which saves a read and a write for each.
      int next = i + 1 < cards.size() ? cards[i + 1].first : 0;
      if (flash.next[(size_t)cards[i].first] != next) FlashSetNext(cards[i].first, next);
    }
  }
  FlashWriteHeader();
}

// Returns from a side page to where the student was: the question during a cycle, the start page
// otherwise.
void Continue() {
  if (H().inCycle)
    FlashNextQuestion();
  else
    FlashStartPage();
}

// Suggestions from the learning-order list: characters without a card that
// are not already chosen.
std::string Suggestions() {
  // Without the list the result is empty, and the start page then leaves out its suggestion lines.
  char path[KV_PATH_MAX];
  FILE *f = PathOpenFile(PATH_TEXT, "newhanzi.kivaro", "rb", path, sizeof path);
  if (!f) return "";
  std::string bytes;
  char chunk[4096];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, f)) > 0 && bytes.size() < (1u << 20)) bytes.append(chunk, got);
  fclose(f);
  std::string out;
  int found = 0;
  // Stops after 12 finds. Each candidate may cost file reads in FlashCardNumber, so ending early
  // matters with a long list.
  for (size_t i = 0; i < bytes.size() && found < 12;) {
    int length = 0;
    int cp = Utf8Decode(bytes.c_str() + i, &length);
    i += length > 0 ? (size_t)length : 1;
    if (cp <= 0 || !InRange((uint32_t)cp) || FlashCardNumber((uint32_t)cp)) continue;
    bool chosen = false;
    for (int k = 0; k < H().newCount; k++)
      if (H().newChars[k] == cp) chosen = true;
    std::string c = FlashUtf8((uint32_t)cp);
    // Searching the bytes is enough to find repeats, since a UTF-8 character cannot match in the
    // middle of others.
    if (chosen || out.find(c) != std::string::npos) continue;
    out += c;
    found++;
  }
  return out;
}

}  // namespace

const char *FlashOrdinalSuffix(int n) {
  // 11, 12 and 13 (and 111, ...) take "th" whatever their last digit.
  if (n % 100 >= 11 && n % 100 <= 13) return "th";
  switch (n % 10) {
    case 1: return "st";
    case 2: return "nd";
    case 3: return "rd";
    default: return "th";
  }
}

// Builds the page from the header, leaving out links that cannot be used yet. Without a window it
// does nothing, which lets FlashReadHeader call it for a file opened without one.
void FlashStartPage() {
  Wenjian *w = flash.window;
  if (!w) return;
  WjClear(w);
  WjPrintF('N', w, "Dear %s,", H().owner);
  if (H().cycles) {
    // The table must keep as many entries as the divisor below: 7 cycles give 7 % 6 = 1, "Well
    // done".
    static const char *const kCheers[] = {"Good work", "Well done", "Excellent", "Splendid", "很好", "非常好"};
    WjPrintF('N', w, "%s! You've finished %lu cycle%s, you've studied %lu characters, and you've earned %lu %s.",
             kCheers[H().cycles % 6], (unsigned long)H().cycles, H().cycles == 1 ? "" : "s",
             (unsigned long)H().cards, (unsigned long)flash.total, H().unit);
  } else {
    WjPrintF('N', w, "Welcome to Flashcards!");
    WjPrintF('N', w, "The first thing to do is choose some characters to learn.");
    WjPrintF('N', w, "You need to start with at least 8 characters.");
  }
  int n = H().newCount;
  if (n) {
    WjPrintF('N', w, "You've added the following %d new character%s:", n, n == 1 ? "" : "s");
    std::string line;
    for (int i = 0; i < n; i++) line += FlashUtf8(H().newChars[i]);
    WjPrintF('N', w, "%s", line.c_str());
    if (n >= FLASH_NEW_MAX) {
      WjPrintF('N', w, "(Can't add more new characters until next cycle.)");
      WjPrintF('N', w, "<qov cmd='splash x'/>cancel additions (start over)");
    } else {
      WjPrintF('N', w, "<qov cmd='splash a'/>add more new characters   <qov cmd='splash x'/>cancel additions (start over)");
    }
  } else {
    WjPrintF('N', w, "<qov cmd='splash a'/>add new characters");
  }
  // A first cycle needs 8 chosen characters; once there are cards, one can begin without new ones.
  if (H().cards || n >= 8) {
    WjPrintF('N', w, "<qov cmd='splash b'/>begin next cycle");
    if (H().cards) ScoreLine(w);
  }
  // With the new list full nothing more can be added, so the soon list and suggestions are left
  // out.
  if (n < FLASH_NEW_MAX) {
    uint16_t soon[FLASH_SOON_MAX];
    if (H().soonCount && FlashReadSoon(soon) == KV_OK) {
      WjPrintF('N', w, "Your 'soon' list contains the following %d character%s:", H().soonCount,
               H().soonCount == 1 ? "" : "s");
      std::string line;
      for (int i = 0; i < H().soonCount; i++) line += FlashUtf8(soon[i]);
      WjPrintF('N', w, "%s", line.c_str());
    }
    // A soon list of 8 or more already offers enough, and the learning-order list is not read.
    if (H().soonCount <= 7) {
      std::string suggested = Suggestions();
      if (!suggested.empty()) {
        WjPrintF('N', w, "Here are some characters you might like to learn:");
        WjPrintF('N', w, "%s", suggested.c_str());
      }
      WjPrintF('N', w, "<a href='%s'></a>%s", "newhanzi.kivaro", "newhanzi.kivaro");
      WjPrintF('N', w, "<a href='%s'></a>%s", "mostused.kivaro", "mostused.kivaro");
    }
  }
  if (H().cycles) WjPrintF('N', w, "<qov cmd='splash r'/>sort or shuffle cards...");
  WjSelectNone(w);
  LAResetOf(w);
  Redraw(w);
  FlashCheckPiles(20);
}

// Splits the path after its last slash: "/tmp/a.kivarofc" gives the name "a.kivarofc" and the
// location "/tmp/". A path without a slash gives an empty location, and an empty path prints
// nothing.
void FlashShowFileLocation(Wenjian *w) {
  const char *slash = strrchr(flash.path, '/');
  const char *name = slash ? slash + 1 : flash.path;
  if (!w || !*name) return;
  WjPrintF('N', w, "Your flashcard information is stored in the file:");
  WjPrintF('N', w, "%s", name);
  WjPrintF('N', w, "in the location:");
  WjPrintF('N', w, "%.*s", (int)(name - flash.path), flash.path);
  WjPrintF('N', w, "If you'd like, you can rename, move, copy or delete the file -- but not while Kivaro has it "
                   "open. Close the flashcard window or quit Kivaro before doing anything with the file outside of "
                   "Kivaro.");
}

void FlashScorePage() {
  Wenjian *w = flash.window;
  if (!w) return;
  WjClear(w);
  // This link stands first because HandleSplashKey takes the first command it meets, so the space
  // bar continues.
  WjPrintF('N', w, "<qov cmd='splash q'/>continue:spacebar");
  WjPrintF('N', w, "%s: your total score is %lu %s", H().owner, (unsigned long)flash.total, H().unit);
  WjPrintF('N', w, "<qov cmd='splash $a'/>list all characters -- <qov cmd='splash $c'/>concisely");
  int bands[10] = {0};
  for (int n = 1; n <= H().cards; n++) {
    // Subtracting 1 puts the round numbers at the end of their band: 10 goes to band 0, 11 to band
    // 1 and 100 to band 9. The limit of 9 keeps a larger stored score inside the array, and score
    // 0 is left out.
    FlashRecord r;
    if (FlashReadRecord(&r, n) == KV_OK && r.score >= 1) bands[std::min(9, (r.score - 1) / 10)]++;
  }
  for (int i = 0; i < 10; i++)
    if (bands[i])
      WjPrintF('N', w, "<qov cmd='splash $%d'/>%d character%s in range %d to %d %s", i, bands[i],
               bands[i] == 1 ? "" : "s", 10 * i + 1, 10 * i + 10, H().unit);
  WjPrintF('N', w, "<qov cmd='splash g'/>change score to something different from %s", H().unit);
  WjPrintF('N', w, "<qov cmd='splash h'/>change name to something different from %s", H().owner);
  FlashShowFileLocation(w);
  WjSelectNone(w);
  LAResetOf(w);
  Redraw(w);
}

// Rewrites the window for one character: its record when it has a card, otherwise its place in the
// soon list. A nonzero note adds that other windows still show the old score. Redrawing is left to
// the caller.
void FlashRecordText(Wenjian *w, uint32_t c, int note) {
  if (!w) return;
  WjClear(w);
  WjSelectNone(w);
  LAResetOf(w);
  std::string z = FlashUtf8(c);
  int n = FlashCardNumber(c);
  if (n) {
    FlashRecord r;
    if (FlashReadRecord(&r, n) != KV_OK) return;
    WjPrintF('N', w, "%s: your score for %s is %d %s.", H().owner, z.c_str(), r.score, H().unit);
    if (note)
      WjPrintF('N', w, "(Other windows on the screen haven't been re-written to show the new score, but it has "
                       "taken effect.)");
    // Cards are appended, so the card number is also its place in the order of adding.
    WjPrintF('N', w, "%s was the %d%s character added to your flashcard file.", z.c_str(), n,
             FlashOrdinalSuffix(n));
    // Starts empty, so a time that cannot be converted leaves the date out of the sentence.
    char when[100] = "";
    time_t t = (time_t)r.time;
    struct tm local;
    if (localtime_r(&t, &local)) strftime(when, sizeof when, "%A %B %d, %Y, %I:%M %p", &local);
    WjPrintF('N', w, "%s flashcard appeared most recently %s.", z.c_str(), when);
    WjPrintF('N', w, "<qov cmd='splash f%s'/>edit score for %s (\"cheat\")", z.c_str(), z.c_str());
    if (r.flags & FLASH_ON_HOLD) {
      WjPrintF('N', w, "You have put %s on hold, so it will not appear in flashcards until you take it off hold.",
               z.c_str());
      WjPrintF('N', w, "<qov cmd='splash H%s'/>take %s off hold (let %s appear in flashcards)", z.c_str(), z.c_str(),
               z.c_str());
    } else {
      WjPrintF('N', w, "<qov cmd='splash H%s'/>put %s on hold (prevent %s from appearing in flashcards)", z.c_str(),
               z.c_str(), z.c_str());
    }
    FlashShowFileLocation(w);
    return;
  }
  WjPrintF('N', w, "No score yet.");
  bool soon = false;
  uint16_t list[FLASH_SOON_MAX];
  if (H().soonCount && FlashReadSoon(list) == KV_OK)
    for (int i = 0; i < H().soonCount; i++)
      if (list[i] == c) soon = true;
  if (soon) {
    WjPrintF('N', w, "%s is in your 'soon' list.", z.c_str());
    WjPrintF('N', w, "<qov cmd='splash zap%s'/>remove %s from 'soon' list", z.c_str(), z.c_str());
  } else {
    WjPrintF('N', w, "<qov cmd='splash z%s'/>study %s soon", z.c_str(), z.c_str());
  }
}

// Fills a record window from its request; without an open file or a usable character it fails
// before the text is touched.
KVStatus FlashRecordPage(Wenjian *w) {
  Uses *uses = w ? WjUses(w) : nullptr;
  if (uses) UUFlags(uses, OPT_SET);
  uint32_t c = CharArgument(UUArg(uses, 1));
  if (!flash.file || !c) return KV_NOT_OK;
  WjSetTitle(w, ("Flashcard record for " + FlashUtf8(c)).c_str());
  FlashRecordText(w, c, 0);
  return KV_OK;
}

// Carries out the text that follows "splash " in a link: a letter, then perhaps an argument. The
// first group, H, z, f and c, also works from other windows; the commands after it need the
// flashcard window and an open file.
void FlashDoCommand(Wenjian *window, const char *command) {
  if (!command || !*command) return;
  if (window) WjSelectNone(window);
  bool here = window && window == flash.window && flash.window;
  const char *rest = command + 1;
  switch (command[0]) {
    case 'H':
      if (flash.file) HoldCommand(window, CharArgument(rest));
      return;
    case 'z':
      if (!flash.file) return;
      // Tested before plain z, since both start with that letter. What follows is a character from
      // the index, so "zap" cannot be mistaken for one.
      if (strncmp(command, "zap", 3) == 0)
        SoonCommand(window, CharArgument(command + 3), true);
      else
        SoonCommand(window, CharArgument(rest), false);
      return;
    case 'f': {
      uint32_t c = CharArgument(rest);
      int n = flash.file ? FlashCardNumber(c) : 0;
      FlashRecord r;
      if (!n || FlashReadRecord(&r, n) != KV_OK) return;
      // Stored before the question is asked, because OnNewScore finds its card and window through
      // them.
      scoreWindow = window;
      scoreChar = c;
      char score[8];
      snprintf(score, sizeof score, "%d", r.score);
      Ask(window, "New score (between 1 and 100):", nullptr, score, OnNewScore);
      return;
    }
    case 'c':
      // The new header is built in the shared state, so an open file or another creation must not
      // be using it.
      if (flash.file || flash.creating || !window) return;
      flash.window = window;
      flash.creating = 1;
      // Zeros give empty piles, no cards and an empty unit. The record size must then be set, as
      // FlashReadHeader refuses a header whose size is too small.
      memset(&H(), 0, sizeof H());
      H().created = FlashNow();
      H().recordSize = FLASH_RECORD_SIZE;
      Ask(window, "Student name:", nullptr, "", OnStudentName);
      return;
    default: break;
  }
  if (!here || !flash.file) return;
  switch (command[0]) {
    case 'a':
      Ask(window, "New characters to study (12 max) (you can Grab any",
          "character on the screen now by clicking on it):", "", OnNewChars);
      break;
    case 'b': FlashBeginCycle(); break;
    case 'd': FlashContinueWriting(window); break;
    case 'e': FlashContinueRecall(window); break;
    case 'm': FlashChoice(window, rest[0] == 'n' ? 'n' : 'y'); break;
    case 'y': FlashVerdict(window, true); break;
    case 'n': FlashVerdict(window, false); break;
    case 'q': Continue(); break;
    case 'r': SortMenu(window); break;
    case 'R':
      // Without a digit the number is negative, which SortPiles treats as unknown and changes
      // nothing.
      SortPiles(rest[0] - '0');
      Continue();
      break;
    case 's': FlashScorePage(); break;
    case '$': Listing(rest); break;
    case 'g': AskScoreUnit(); break;
    case 'h': Ask(window, "Student name:", nullptr, H().owner, OnStudentName); break;
    case 'x':
      // Lowering the count is enough; the old entries are no longer read and are overwritten by
      // later additions.
      H().newCount = 0;
      FlashWriteHeader();
      FlashStartPage();
      break;
    default: break;
  }
}

// Turns a key into a click by reading the links in the window's own text. It looks at up to 8
// lines from the top and uses the first one with a command, so the wording of those lines decides
// which keys work. KV_NOT_OK means that the key was not used.
KVStatus HandleSplashKey(uint32_t key) {
  Wenjian *w = FlashWindow();
  if (!w) return KV_NOT_OK;
  int64_t top = LAGet(w, 0);
  WjSeek(w, top > 0 ? (uint32_t)top : 0);
  std::string line;
  size_t at = std::string::npos;
  for (int i = 0; i < 8; i++) {
    char buffer[512];
    WjGetLine(w, buffer, sizeof buffer);
    if (!buffer[0]) break;
    line = buffer;
    at = line.find("splash ");
    // Requires a letter after the word, since it is read below without another check.
    if (at != std::string::npos && at + 7 < line.size()) break;
    at = std::string::npos;
  }
  if (at == std::string::npos) return KV_NOT_OK;
  char x = line[at + 7];
  size_t chosen = std::string::npos;
  if (x == 'm') {
    if (key < '1' || key > '9') return KV_NOT_OK;
    // The digit is the first character of the link's label: in "splash my'/>3" the m is at 7 and
    // the 3 at 12. A change to how these links are written must change this number.
    for (size_t p = at; p != std::string::npos; p = line.find("splash ", p + 1))
      if (p + 12 < line.size() && line[p + 12] == (char)key) {
        chosen = p;
        break;
      }
  } else if (x == 'y') {
    // Both verdicts stand on one line with yes first, so n takes the second link. If there is no
    // second one, the key is not used.
    if (key == 'y') chosen = at;
    else if (key == 'n') chosen = line.find("splash ", at + 1);
  } else if (key == (uint32_t)(unsigned char)x || (key == ' ' && (x == 'd' || x == 'e' || x == 'q'))) {
    chosen = at;
  }
  if (chosen == std::string::npos) return KV_NOT_OK;
  size_t start = chosen + 7;
  // The command ends at the quote that closes the attribute: "splash q'/>continue" gives "q".
  size_t end = line.find('\'', start);
  std::string command = line.substr(start, end == std::string::npos ? std::string::npos : end - start);
  LAResetOf(w);
  WjSelectNone(w);
  if (Vindo *v = WjVindo(w)) VVSetCurrent(v);
  FlashDoCommand(w, command.c_str());
  return KV_OK;
}

// ---- the Flashcards start page (kind 35) ----------------------------------------------------------------

KVStatus FlaspStartPage(Wenjian *w) {
  if (!w) return KV_NOT_OK;
  if (Uses *uses = WjUses(w)) UUFlags(uses, OPT_SET);
  WjSetTitle(w, "Flashcards");
  WjPrintF('N', w, "<qov cmd='kvx g'/>open an existing flashcard file");
  WjPrintF('N', w, "(You can also open a flashcard file by opening it with Kivaro from the file manager, or choosing "
                   "Open from the File menu.)");
  WjAppendRule(w);
  WjPrintF('N', w, "<qov cmd='kvx c'/>create a new flexible flashcard file (*.kivarofx)");
  WjPrintF('N', w, "<%s %s='%s %c'/>create a new classic character flashcard file (*.kivarofc)", "qov", "cmd", "splash",
           'c');
  WjAppendRule(w);
  WjPrintF('N', w, "<qov cmd='kvx h'/>help with flashcards");
  return KV_OK;
}

KVStatus FlashcardsMenu() {
  UUArgs request;
  UUArgsInit(&request, kStartKind);
  // Starts as failure, so a window that could not be opened is not reported as success if the call
  // leaves the status unset.
  KVStatus status = KV_NOT_OK;
  UUOpenVindo(nullptr, UU_ROW_CHOOSE, &request, &status);
  return status;
}

namespace {

// Reports success once there is an argument, even if FlashDoCommand ignores the command.
KVStatus SplashAction(Wenjian *window, UUArgs *request) {
  if (!request || request->argCount < 1) return KV_ERR_PARAM;
  FlashDoCommand(window, request->args[0]);
  return KV_OK;
}

}  // namespace

// Must run before the links and pages can work. The action number 15 is also the kind that
// FlashReadHeader gives the flashcard window.
void FlashInstallActions() {
  UUSetAction(15, SplashAction);
  UUSetFiller(kRecordKind, FlashRecordPage);
  UUSetFiller(kStartKind, FlaspStartPage);
  FlaspInstallActions();
}

void FlashResetForTest() {
  FlashFileResetForTest();
  FlashCycleResetForTest();
  FlaspResetForTest();
  // Dropped so that a later score dialog does not start with a window from an earlier test.
  scoreWindow = nullptr;
  scoreChar = 0;
  stopSoonFull = stopHold = stopStudied = 0;
}
