// SPDX-License-Identifier: GPL-3.0-or-later
// The classic flashcard file: its chunks, the header and records read and
// written in place, the piles checked and repaired, the soon list, and the
// creation of a new file.
#include <cstdio>
#include <cstring>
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
#include "extras/ch_flash.h"
#include "extras/ch_flashstate.h"
#include "textmodel/ch_uses.h"
#include "textmodel/ch_w.h"
#include "windows/ch_dialog.h"
#include "windows/ch_show.h"
#include "windows/ch_vindo.h"

// Keeps one classic flashcard file open and serves its header, records, index and soon list
// through the shared state defined here. Opening ends in FlashReadHeader, which checks the header,
// locates the chunks, loads links and scores into memory, repairs the piles and shows a page.
// After that, records and index entries are read and written at places computed from the chunk
// positions. Changes to heads and counts stay in memory until FlashWriteHeader, so code that
// alters them must call it afterwards. Forget ends the session on closing and after a failed
// opening.
FlashState flash;

namespace {

// The fields begin after the chunk's 4-byte length and 4-byte tag.
constexpr long kHeaderFields = 8;
// A stored length counts the 4-byte tag and the body but not the length field itself: the soon
// chunk is 4 + 500 = 504, and the index chunk is 4 + 41804 = 41808, room for 20902 two-byte
// entries.
constexpr uint32_t kHeaderChunkLength = 252, kSoonChunkLength = 504, kIndexChunkLength = 41808;
constexpr uint32_t kMinHeaderLength = 177;
constexpr int kFileKind = 15;

// ReportWarning gets the address of one of these, kept per kind of failure. A new one must also be
// set back in FlashFileResetForTest.
int stopUnable = 0, stopDamaged = 0, stopHeader = 0, stopReadRecord = 0, stopWriteRecord = 0,
    stopShort = 0, stopOpen = 0, stopCreate = 0;

// A short read counts as failure, so callers can chain reads with && and stop at the first one
// that does not deliver its bytes.
bool ReadBytes(FILE *f, void *out, size_t n) { return fread(out, 1, n, f) == n; }
bool ReadU8(FILE *f, uint8_t *v) { return ReadBytes(f, v, 1); }
// Numbers are stored high byte first whatever the machine, so 0x4E00 lies in the file as the bytes
// 4E 00.
bool ReadU16(FILE *f, uint16_t *v) { return KVReadU16BE(f, v) == KV_OK; }
bool ReadU32(FILE *f, uint32_t *v) { return KVReadU32BE(f, v) == KV_OK; }
bool WriteU8(FILE *f, uint8_t v) { return fwrite(&v, 1, 1, f) == 1; }
bool WriteU16(FILE *f, uint16_t v) { return KVWriteU16BE(f, v) == KV_OK; }
bool WriteU32(FILE *f, uint32_t v) { return KVWriteU32BE(f, v) == KV_OK; }

// The order of the reads is the file format, and WriteHeaderFields must keep exactly the same one.
// Once a read fails, ok stops the later loops and the remaining fields keep what the caller put
// there.
bool ReadHeaderFields(FILE *f, FlashHeader *h) {
  if (fseek(f, kHeaderFields, SEEK_SET) != 0) return false;
  bool ok = ReadBytes(f, h->owner, sizeof h->owner) && ReadBytes(f, h->unit, sizeof h->unit) &&
            ReadU8(f, &h->mustBeZero) && ReadU8(f, &h->reserved) && ReadU16(f, &h->cards) &&
            ReadU32(f, &h->created) && ReadU32(f, &h->cycles);
  for (int i = 0; ok && i < 4; i++) ok = ReadU16(f, &h->heads[i]);
  for (int i = 0; ok && i < 4; i++) ok = ReadU16(f, &h->marks[i]);
  for (int i = 0; ok && i < FLASH_NEW_MAX; i++) ok = ReadU16(f, &h->newChars[i]);
  ok = ok && ReadU8(f, &h->soonCount) && ReadU8(f, &h->newCount) && ReadU8(f, &h->inCycle) &&
       ReadU8(f, &h->phase) && ReadU8(f, &h->recordSize) && ReadU8(f, &h->remaining) && ReadU8(f, &h->flags);
  // The texts are used as C strings: the last byte always ends them.
  h->owner[sizeof h->owner - 1] = 0;
  h->unit[sizeof h->unit - 1] = 0;
  return ok;
}

// Writes from the stream's present position: FlashWriteHeader seeks there first, while
// FlashCreateFile has just written the length and tag.
bool WriteHeaderFields(FILE *f, const FlashHeader *h) {
  bool ok = fwrite(h->owner, 1, sizeof h->owner, f) == sizeof h->owner &&
            fwrite(h->unit, 1, sizeof h->unit, f) == sizeof h->unit && WriteU8(f, h->mustBeZero) &&
            WriteU8(f, h->reserved) && WriteU16(f, h->cards) && WriteU32(f, h->created) && WriteU32(f, h->cycles);
  for (int i = 0; ok && i < 4; i++) ok = WriteU16(f, h->heads[i]);
  for (int i = 0; ok && i < 4; i++) ok = WriteU16(f, h->marks[i]);
  for (int i = 0; ok && i < FLASH_NEW_MAX; i++) ok = WriteU16(f, h->newChars[i]);
  return ok && WriteU8(f, h->soonCount) && WriteU8(f, h->newCount) && WriteU8(f, h->inCycle) &&
         WriteU8(f, h->phase) && WriteU8(f, h->recordSize) && WriteU8(f, h->remaining) && WriteU8(f, h->flags);
}

// Cards are numbered from 1. The step is the record size from the header, not the size of the
// fields read, so a file with longer records still works: with size 12, card 3 lies 24 bytes into
// the body.
long RecordOffset(int n) { return flash.cardBody + (long)(n - 1) * flash.header.recordSize; }

void CloseStream() {
  if (flash.file) fclose(flash.file);
  flash.file = nullptr;
}

// Forgets the file and its window.
void Forget() {
  // The header and path keep their last values, so whether a file is open must be judged by
  // flash.file.
  CloseStream();
  flash.window = nullptr;
  flash.next.clear();
  flash.total = 0;
  flash.onHold = 0;
}

// The chunks after the header: SOON and INDX must come before CARD.
bool ScanChunks(uint32_t headerLength) {
  bool soon = false, index = false;
  // The header chunk starts at 0, so with length 252 the next chunk starts at 256 and its body at
  // 264, after its own length and tag.
  long at = (long)headerLength + 4;
  for (;;) {
    uint32_t length = 0;
    char tag[4];
    if (fseek(flash.file, at, SEEK_SET) != 0 || !ReadU32(flash.file, &length) || !ReadBytes(flash.file, tag, 4))
      return false;
    if (memcmp(tag, "SOON", 4) == 0) {
      soon = true;
      flash.soonBody = at + 8;
    } else if (memcmp(tag, "INDX", 4) == 0) {
      // SeekIndex computes an entry's place from the character alone and does not look at this
      // length, so the full index must be there.
      if (length < kIndexChunkLength) return false;
      index = true;
      flash.indexBody = at + 8;
    } else if (memcmp(tag, "CARD", 4) == 0) {
      if (!soon || !index) return false;
      // The 4 is for the tag. The product cannot overflow: at most 255 * 65535, which is far below
      // the 32-bit limit.
      if (length < (uint32_t)flash.header.recordSize * flash.header.cards + 4) return false;
      flash.cardBody = at + 8;
      return true;
    }
    // Chunks with other tags are stepped over. When there is no CARD chunk, a read at the end of
    // the file fails and ends the loop.
    at += (long)length + 4;
  }
}

// Cuts piles that loop or share cards, and puts cards that belong to no
// pile (and are not on hold) in front of the shortest.  1 when the file was
// changed.
int RepairPiles(KVStatus *status) {
  int cards = flash.header.cards;
  // Shared by the four piles, so a card met again shows a loop in one pile as well as a card that
  // two piles hold. The earlier pile keeps the card.
  std::vector<uint8_t> seen((size_t)cards + 1, 0);
  int counts[4] = {0, 0, 0, 0};
  bool changed = false;
  for (int p = 0; p < 4; p++) {
    int previous = 0;
    int n = flash.header.heads[p];
    while (n) {
      // The bound is tested first because n also indexes seen and flash.next. A link can point
      // past the cards when FlashReadHeader has lowered the count for a short file.
      if (n > cards || seen[(size_t)n]) {
        if (previous == 0) {
          flash.header.heads[p] = 0;
        } else {
          // The cut goes to the record and to flash.next at once. A cut at the head changes only
          // the header, which the caller writes when 1 is returned.
          FlashSetNext(previous, 0);
        }
        changed = true;
        break;
      }
      seen[(size_t)n] = 1;
      counts[p]++;
      previous = n;
      n = flash.next[(size_t)n];
    }
  }
  for (int n = 1; n <= cards; n++) {
    if (seen[(size_t)n]) continue;
    FlashRecord r;
    if (FlashReadRecord(&r, n) != KV_OK) {
      *status = KV_NOT_OK;
      return 0;
    }
    // A held card is meant to be outside the piles, so it is not a stray.
    if (r.flags & FLASH_ON_HOLD) continue;
    // Ties go to the lowest pile number: counts 5, 3, 3, 4 choose pile 1. The count is raised
    // after each insertion, which spreads many strays over the piles.
    int shortest = 0;
    for (int p = 1; p < 4; p++)
      if (counts[p] < counts[shortest]) shortest = p;
    r.next = flash.header.heads[shortest];
    flash.next[(size_t)n] = r.next;
    FlashWriteRecord(&r, n);
    flash.header.heads[shortest] = (uint16_t)n;
    counts[shortest]++;
    changed = true;
  }
  return changed ? 1 : 0;
}

// Warns, drops the file and hands the status back, so that a failing check in FlashReadHeader can
// return in one statement.
KVStatus Unable(KVStatus status) {
  ReportWarning("Unable to read flashcard file", &stopUnable);
  Forget();
  return status;
}

}  // namespace

// ---- the open file -----------------------------------------------------------------------------

Wenjian *FlashWindow() { return flash.file ? flash.window : nullptr; }
// Points at the live header, so the values seen through it change as cards are studied or another
// file is opened.
const FlashHeader *FlashHeaderNow() { return &flash.header; }
uint32_t FlashTotalScore() { return flash.total; }
int FlashOnHoldCount() { return flash.onHold; }
int FlashNextOf(int n) { return n >= 1 && n <= flash.header.cards ? flash.next[(size_t)n] : 0; }

// A clock before 1970 gives 0 instead of wrapping to a huge unsigned time.
uint32_t FlashNow() {
  int64_t now = OsClockSeconds();
  return now < 0 ? 0 : (uint32_t)now;
}

std::string FlashUtf8(uint32_t c) {
  char text[8] = "";
  Utf8EncodeZ(c, text);
  return text;
}

// One file at a time: a second opening is refused until FlashClose. Mode 2 lets FlashReadHeader
// ask whether the user is the owner. The window is stored before that call because the title, the
// question and the first page use it.
KVStatus FlashOpen(Wenjian *window, Uses *uses, const char *path) {
  if (flash.file || !window || !path) return KV_NOT_OK;
  if (uses) UUFlags(uses, OPT_SET);
  snprintf(flash.path, sizeof flash.path, "%s", path);
  flash.file = KVOpenRegularFile(flash.path, "r+b");
  if (!flash.file) {
    ReportWarning("Flashcard file could not be opened", &stopOpen);
    return KV_NOT_OK;
  }
  flash.window = window;
  WjSetTitle(window, "Flashcards");
  KVStatus status = FlashReadHeader(2);
  if (status != KV_OK) Forget();
  return status;
}

// Mode 1 skips the owner question, and with no window the page functions draw nothing. A file that
// cannot be opened gives a status but no warning here.
KVStatus FlashOpenWithoutWindow(const char *path) {
  if (flash.file || !path) return KV_NOT_OK;
  snprintf(flash.path, sizeof flash.path, "%s", path);
  flash.file = KVOpenRegularFile(flash.path, "r+b");
  if (!flash.file) return KV_NOT_OK;
  flash.window = nullptr;
  KVStatus status = FlashReadHeader(1);
  if (status != KV_OK) Forget();
  return status;
}

// Called for a window that closes; one that does not hold the flashcards leaves the file open.
void FlashWindowClosed(Wenjian *window) {
  if (window && window == flash.window) FlashClose();
}

void FlashClose() { Forget(); }

// Loads and checks the open file. Mode 1 leaves out the owner question. On failure the file is
// forgotten, so callers need not clean up, though a second Forget does no harm.
KVStatus FlashReadHeader(int mode) {
  if (!flash.file) return KV_NOT_OK;
  flash.total = 0;
  flash.onHold = 0;
  uint32_t length = 0;
  char tag[4];
  if (fseek(flash.file, 0, SEEK_SET) != 0 || !ReadU32(flash.file, &length) || !ReadBytes(flash.file, tag, 4) ||
      memcmp(tag, "LING", 4) != 0 || length < kMinHeaderLength)
    return Unable(KV_NOT_OK);
  // Read into a local copy, so a header that fails the checks does not replace the one in flash.
  FlashHeader h;
  memset(&h, 0, sizeof h);
  if (!ReadHeaderFields(flash.file, &h)) return Unable(KV_NOT_OK);
  // Counts past the header's own arrays would read and write beyond them.
  if (h.mustBeZero != 0 || h.recordSize < FLASH_RECORD_SIZE || h.newCount > FLASH_NEW_MAX || h.phase > 3 ||
      h.soonCount > FLASH_SOON_MAX)
    return Unable(KV_NOT_OK);
  // Must come before ScanChunks, which uses the record size and card count, and before
  // FlashReadRecord, which checks numbers against the count.
  flash.header = h;
  // One entry more than there are cards, so a card number is its own index; entry 0 is not a card.
  flash.next.assign((size_t)h.cards + 1, 0);
  if (!ScanChunks(length)) return Unable(KV_NOT_OK);
  for (int n = 1; n <= flash.header.cards; n++) {
    FlashRecord r;
    if (FlashReadRecord(&r, n) != KV_OK) {
      // With the first record unreadable nothing can be used. A later failure keeps the cards
      // before it: if record 41 fails, the count becomes 40, and RepairPiles cuts links to the
      // lost ones.
      if (n == 1) return Unable(KV_NOT_OK);
      char text[100];
      snprintf(text, sizeof text, "Warning: could only read %d records, not %d!", n - 1, flash.header.cards);
      ReportWarning(text, &stopShort);
      flash.header.cards = (uint16_t)(n - 1);
      break;
    }
    flash.next[(size_t)n] = r.next;
    // Held cards count in the total as well.
    flash.total += r.score;
    if (r.flags & FLASH_ON_HOLD) flash.onHold++;
  }
  Wenjian *w = flash.window;
  if (w) {
    WjSetTitle(w, flash.header.owner);
    UUSetKind(w, kFileKind);
    WjNoSave(w, OPT_SET);
    ShowInvalidateW(w);
  }
  // The owner is asked before anything is written: another student's No
  // leaves the file as it was.
  if (mode != 1 && strcmp(flash.header.owner, "Anonymous") != 0) {
    char question[100];
    snprintf(question, sizeof question, "Are you %s?", flash.header.owner);
    uint32_t answer = DialogAskYesNoCancel(w ? WjVindo(w) : nullptr, question, nullptr);
    // Only 121 lets the opening go on. The answer 110 also shows whose file it is; other answers
    // close it without a message.
    if (answer != 121) {
      if (answer == 110) DialogMessage2("This flashcard file is only for its owner,", flash.header.owner);
      Forget();
      return KV_NOT_OK;
    }
  }
  KVStatus status = KV_OK;
  // The repair has already written the changed records; the moved heads reach the file with this
  // header write.
  if (RepairPiles(&status)) {
    FlashWriteHeader();
    DialogMessage("File has been repaired");
  }
  if (status != KV_OK) return Unable(status);
  if (flash.header.inCycle)
    FlashNextQuestion();
  else
    FlashStartPage();
  // The result is not used: this call is for the warning, and the 10 in its text tells this check
  // from the one in FlashStartPage.
  FlashCheckPiles(10);
  RecentFileRecord record;
  RecentFileSet(&record, nullptr, flash.path, FF_FLASHCARD);
  RecentFileAdd(&record, 0);
  return KV_OK;
}

// Overwrites the fields in place, leaving the chunk's length, tag and padding alone. The flush
// hands the bytes to the system at once instead of at closing.
KVStatus FlashWriteHeader() {
  if (!flash.file || fseek(flash.file, kHeaderFields, SEEK_SET) != 0 ||
      !WriteHeaderFields(flash.file, &flash.header) || fflush(flash.file) != 0) {
    ReportWarning("Error writing flashcard header!", &stopHeader);
    return KV_NOT_OK;
  }
  return KV_OK;
}

// Seeks before reading, which C also requires when a stream switches from writing to reading.
// After a failure r may be partly filled, so callers must check the status.
KVStatus FlashReadRecord(FlashRecord *r, int n) {
  if (!flash.file || !r || n < 1 || n > flash.header.cards || fseek(flash.file, RecordOffset(n), SEEK_SET) != 0 ||
      !ReadU32(flash.file, &r->time) || !ReadU16(flash.file, &r->character) || !ReadU16(flash.file, &r->next) ||
      !ReadU8(flash.file, &r->score) || !ReadU8(flash.file, &r->flags) || !ReadU8(flash.file, &r->reserved1) ||
      !ReadU8(flash.file, &r->reserved2)) {
    ReportWarning("Error reading flashcard record!", &stopReadRecord);
    return KV_NOT_OK;
  }
  return KV_OK;
}

// There is no upper bound on n here, because FlashAddCard appends through this method. Other
// callers must pass the number of an existing card. flash.next is not touched.
KVStatus FlashWriteRecord(const FlashRecord *r, int n) {
  if (!flash.file || !r || n < 1 || fseek(flash.file, RecordOffset(n), SEEK_SET) != 0 ||
      !WriteU32(flash.file, r->time) || !WriteU16(flash.file, r->character) || !WriteU16(flash.file, r->next) ||
      !WriteU8(flash.file, r->score) || !WriteU8(flash.file, r->flags) || !WriteU8(flash.file, r->reserved1) ||
      !WriteU8(flash.file, r->reserved2) || fflush(flash.file) != 0) {
    ReportWarning("Error writing flashcard record!", &stopWriteRecord);
    return KV_NOT_OK;
  }
  return KV_OK;
}

namespace {
// Two bytes per character, counted from the first one: the character three places after it has its
// entry at byte 6 of the body.
bool SeekIndex(uint32_t character) {
  if (!flash.file || character < FLASH_FIRST_CHAR || character > FLASH_LAST_CHAR) return false;
  return fseek(flash.file, flash.indexBody + (long)(character - FLASH_FIRST_CHAR) * 2, SEEK_SET) == 0;
}
}  // namespace

// Answers 0 for a character without a card. It reads the index entry and then the record itself,
// so each call costs two file reads.
int FlashCardNumber(uint32_t character) {
  uint16_t n = 0;
  if (!SeekIndex(character) || !ReadU16(flash.file, &n)) return 0;
  // An entry past the cards, or one naming another character's card, is
  // no card: holds and answers would otherwise write where no card is.
  if (n == 0 || n > flash.header.cards) return 0;
  FlashRecord r;
  if (FlashReadRecord(&r, n) != KV_OK || r.character != character) return 0;
  return n;
}

// Changes one link in memory and in the file. A next of 0 ends the pile at n; heads are the
// caller's task.
void FlashSetNext(int n, int next) {
  FlashRecord r;
  if (FlashReadRecord(&r, n) != KV_OK) return;
  r.next = (uint16_t)next;
  flash.next[(size_t)n] = (uint16_t)next;
  FlashWriteRecord(&r, n);
}

// Appends a record and puts the card in front of pile 0. The caller must know that the character
// has no card yet, since the index entry is overwritten, and must write the header afterwards to
// save the new count and head.
KVStatus FlashAddCard(uint32_t character) {
  if (!flash.file || flash.header.cards >= 0xFFFF) return KV_NOT_OK;
  int k = flash.header.cards + 1;
  FlashRecord r = {FlashNow(), (uint16_t)character, flash.header.heads[0], 0, 0, 0, 0};
  flash.next.resize((size_t)k + 1, 0);
  flash.header.cards = (uint16_t)k;
  if (FlashWriteRecord(&r, k) != KV_OK) {
    flash.header.cards = (uint16_t)(k - 1);
    return KV_NOT_OK;
  }
  flash.next[(size_t)k] = r.next;
  // The card chunk's length first: an index entry is written only for a card
  // the chunk holds.
  if (fseek(flash.file, flash.cardBody - 8, SEEK_SET) != 0 ||
      !WriteU32(flash.file, (uint32_t)k * flash.header.recordSize + 4) || fflush(flash.file) != 0) {
    flash.header.cards = (uint16_t)(k - 1);
    return KV_NOT_OK;
  }
  if (!SeekIndex(character) || !WriteU16(flash.file, (uint16_t)k) || fflush(flash.file) != 0) {
    ReportWarning("Error writing flashcard record!", &stopWriteRecord);
    return KV_NOT_OK;
  }
  // Moved last, so the pile does not start at a card whose record or index entry failed to be
  // written.
  flash.header.heads[0] = (uint16_t)k;
  return KV_OK;
}

// The list must have room for FLASH_SOON_MAX entries. An empty list gives KV_NOT_OK too, so
// callers test soonCount first or leave the status alone.
KVStatus FlashReadSoon(uint16_t *list) {
  if (flash.header.soonCount > FLASH_SOON_MAX) flash.header.soonCount = FLASH_SOON_MAX;
  if (!flash.file || flash.header.soonCount == 0 || fseek(flash.file, flash.soonBody, SEEK_SET) != 0)
    return KV_NOT_OK;
  for (int i = 0; i < flash.header.soonCount; i++)
    if (!ReadU16(flash.file, &list[i])) return KV_NOT_OK;
  return KV_OK;
}

// Writes as many entries as soonCount says, so the count must be changed before the call. The
// count itself is saved by FlashWriteHeader.
KVStatus FlashWriteSoon(const uint16_t *list) {
  if (!flash.file || fseek(flash.file, flash.soonBody, SEEK_SET) != 0) return KV_NOT_OK;
  for (int i = 0; i < flash.header.soonCount && i < FLASH_SOON_MAX; i++)
    if (!WriteU16(flash.file, list[i])) return KV_NOT_OK;
  return fflush(flash.file) == 0 ? KV_OK : KV_NOT_OK;
}

// Takes out the first match and lowers the count, in memory only; the caller then writes list and
// header.
void FlashRemoveSoon(uint16_t *list, uint32_t character) {
  int count = flash.header.soonCount;
  for (int i = 0; i < count; i++) {
    if (list[i] != character) continue;
    // Closes the gap: removing entry 1 of 3 moves one entry down. Removing the last moves none.
    memmove(list + i, list + i + 1, (size_t)(count - i - 1) * sizeof *list);
    flash.header.soonCount--;
    return;
  }
}

// Looks without repairing. Gives 1 when the piles are sound or no file is open, and 0 after the
// warning; code appears in the text to show which check spoke.
int FlashCheckPiles(int code) {
  if (!flash.file) return 1;
  int cards = flash.header.cards;
  std::vector<uint8_t> found((size_t)cards + 1, 0);
  bool bad = false;
  for (int p = 0; p < 4 && !bad; p++) {
    int steps = 0;
    for (int n = flash.header.heads[p]; n; n = flash.next[(size_t)n]) {
      // A pile without a loop cannot have more steps than there are cards, so with 5 cards the
      // sixth step proves a loop.
      if (n > cards || ++steps > cards) {
        bad = true;
        break;
      }
      found[(size_t)n] = 1;
    }
  }
  for (int n = 1; n <= cards && !bad; n++) {
    if (found[(size_t)n]) continue;
    FlashRecord r;
    // A card outside the piles is right only when it is on hold. A record that cannot be read is
    // not counted as damage here.
    if (FlashReadRecord(&r, n) == KV_OK && !(r.flags & FLASH_ON_HOLD)) bad = true;
  }
  if (!bad) return 1;
  char text[60];
  snprintf(text, sizeof text, "Flashcard file damaged? (%d)", code);
  ReportWarning(text, &stopDamaged);
  return 0;
}

// ---- creation ---------------------------------------------------------------------------------------

KVStatus FlashCreateFile(const char *path) {
  // The caller must have filled flash.header already, as it is written out below; an open file
  // would still be using it.
  if (!path || !*path || flash.file) return KV_NOT_OK;
  // Written beside the target and renamed over it: an existing file stays
  // whole until the new one is complete.
  char temporary[KV_PATH_MAX];
  FILE *f = KVOpenTempFile(path, temporary);
  if (!f) {
    ReportWarning("Unable to create file", &stopCreate);
    return KV_NOT_OK;
  }
  // As long as the largest chunk, so the padding of the other chunks can be taken from it too.
  std::string zeros(kIndexChunkLength, '\0');
  // The 75 zeros fill the header chunk to its stated length: 252 less the tag leaves 248 bytes, of
  // which the fields take 173. The card chunk starts empty, with length 4 for its tag.
  bool ok = WriteU32(f, kHeaderChunkLength) && fwrite("LING", 1, 4, f) == 4 && WriteHeaderFields(f, &flash.header) &&
            fwrite(zeros.data(), 1, 75, f) == 75 && WriteU32(f, kSoonChunkLength) && fwrite("SOON", 1, 4, f) == 4 &&
            fwrite(zeros.data(), 1, 500, f) == 500 && WriteU32(f, kIndexChunkLength) &&
            fwrite("INDX", 1, 4, f) == 4 && fwrite(zeros.data(), 1, 41804, f) == 41804 && WriteU32(f, 4) &&
            fwrite("CARD", 1, 4, f) == 4 && !ferror(f);
  // The close stands left of && so that it runs even when a write has failed; its own failure
  // counts as well.
  ok = KVCloseTempFile(f, path) == KV_OK && ok;
  if (!ok || KVRenameTempFile(temporary, path) != KV_OK) {
    KVRemoveTempFile(temporary);
    ReportWarning("Cannot create flashcard file", &stopCreate);
    return KV_NOT_OK;
  }
  RecentFileRecord record;
  RecentFileSet(&record, nullptr, path, FF_FLASHCARD);
  RecentFileAdd(&record, 0);
  snprintf(flash.path, sizeof flash.path, "%s", path);
  flash.file = KVOpenRegularFile(flash.path, "r+b");
  if (!flash.file) {
    ReportWarning("Cannot create flashcard file", &stopCreate);
    return KV_NOT_OK;
  }
  // Reads the new file back by the usual way, which sets the chunk positions. Mode 1 spares the
  // user a question about the name just typed.
  return FlashReadHeader(1);
}

void FlashFileResetForTest() {
  Forget();
  memset(&flash.header, 0, sizeof flash.header);
  flash.creating = 0;
  stopUnable = stopDamaged = stopHeader = stopReadRecord = stopWriteRecord = stopShort = stopOpen = stopCreate = 0;
}
