// SPDX-License-Identifier: GPL-3.0-or-later
// Flashcard files as the document formats need to recognise them: classic
// flashcard files (".kivarofc", older ".kvf", whose header chunk tag "LING"
// stands at offset 4) and flexible stacks (".kivarofx").
#pragma once

#include <cstdio>

// 1 when the path's extension (any ASCII case) is ".kivarofc" or ".kvf".
int FlashHasExtension(const char *path);
// 1 when FlashHasExtension holds and the four bytes at offset 4 are "LING".
// The stream's position is kept.
int FlashIsFlashcardFile(FILE *stream, const char *path);
// 1 when the path's extension (any ASCII case) is ".kivarofx".
int FlaspIsStackFile(FILE *stream, const char *path);

// ---- classic character flashcard file ---------------------------------------------------------
// One file is open at a time, read and written in place while its window
// (content kind 15, command word "splash") shows it.  The file is a run of
// big-endian chunks: "LING" (the header), "SOON", "INDX" (one u16 card
// number per character U+4E00..U+9FA5) and "CARD" (the records).
#include <cstdint>

#include "core/ch_err.h"

struct Wenjian;
struct Uses;

constexpr int FLASH_NEW_MAX = 12;
constexpr int FLASH_SOON_MAX = 250;
constexpr int FLASH_INDEX_COUNT = 20902;
constexpr uint32_t FLASH_FIRST_CHAR = 0x4E00, FLASH_LAST_CHAR = 0x9FA5;
constexpr int FLASH_RECORD_SIZE = 12;
constexpr long FLASH_NEW_FILE_SIZE = 42584;

struct FlashHeader {
  char owner[50];        // NUL-padded; "Anonymous": no owner
  char unit[64];         // score unit
  uint8_t mustBeZero, reserved;
  uint16_t cards;
  uint32_t created, cycles;
  uint16_t heads[4], marks[4];
  uint16_t newChars[FLASH_NEW_MAX];
  uint8_t soonCount, newCount, inCycle, phase, recordSize, remaining, flags;
};

struct FlashRecord {
  uint32_t time;
  uint16_t character, next;
  uint8_t score, flags, reserved1, reserved2;
};
constexpr uint8_t FLASH_ON_HOLD = 0x80;

// Opens a classic file into the window (the format code 9 branch of the
// file opener).  KV_NOT_OK when one is open already, or it is refused.
KVStatus FlashOpen(Wenjian *window, Uses *uses, const char *path);
// Opens and checks a file with no window and no owner question (checkers
// and fuzzing); FlashClose ends it.
KVStatus FlashOpenWithoutWindow(const char *path);
// Reads and checks the open file; mode 1 after creating it (no owner
// question), 2 when opening.
KVStatus FlashReadHeader(int mode);
KVStatus FlashWriteHeader();
KVStatus FlashReadRecord(FlashRecord *record, int n);
KVStatus FlashWriteRecord(const FlashRecord *record, int n);
// The character's card number; 0 for none, outside the range, or no file.
int FlashCardNumber(uint32_t character);
void FlashSetNext(int n, int next);
KVStatus FlashReadSoon(uint16_t *list);
KVStatus FlashWriteSoon(const uint16_t *list);
void FlashRemoveSoon(uint16_t *list, uint32_t character);
// Warns "Flashcard file damaged? (code)" when a card is lost or a pile loops.
// 1 when the piles are sound.
int FlashCheckPiles(int code);
Wenjian *FlashWindow();
// Closes the file and forgets the window (the window is closing).
void FlashClose();
// FlashClose when the closing window is the flashcard window.
void FlashWindowClosed(Wenjian *window);
// The header and total score as they stand in memory (tests, pages).
const FlashHeader *FlashHeaderNow();
uint32_t FlashTotalScore();
int FlashOnHoldCount();
int FlashNextOf(int n);

// ---- study cycle --------------------------------------------------------------------------------
void FlashNextQuestion();
void FlashPreparePhase();
void FlashShufflePhase();
void FlashAnswerRight();
void FlashAnswerWrong();
// The character of the current question, -1 when the phase's pile is empty.
int FlashCurrentChar();
// The character's one-line summary with the character masked.
void FlashMaskedSummary(uint32_t character, char *buffer, size_t size);
// A line of numbered choice links for up to four "/"-separated items.
void FlashChoiceLine(Wenjian *out, const char *items, int right, int shuffle);
// Closes the sub-window just below the flashcard window when it shows the
// character's entry; KV_OK when it did.
KVStatus FlashCloseEntryBelow(Wenjian *window, uint32_t character);

// ---- commands and pages ---------------------------------------------------------------------------
// One command text (the part after "splash ").
void FlashDoCommand(Wenjian *window, const char *command);
// A key in the flashcard window: KV_OK when it chose and ran a link.
KVStatus HandleSplashKey(uint32_t key);
void FlashStartPage();
void FlashScorePage();
// Kind 16 ("study"): the record page of the character in argument 1.
KVStatus FlashRecordPage(Wenjian *window);
void FlashRecordText(Wenjian *window, uint32_t character, int note);
void FlashShowFileLocation(Wenjian *window);
// "st", "nd", "rd" or "th" for an ordinal.
const char *FlashOrdinalSuffix(int n);
// Kind 35: the Flashcards start page (open or create a stack or file).
KVStatus FlaspStartPage(Wenjian *window);
// File > Flashcards...: the start page in a new sub-window.
KVStatus FlashcardsMenu();
// Sets the "splash" and "study" commands and the kind-16 filler.
void FlashInstallActions();
// Forgets the open file, the rotor and the tone toggle (tests).
void FlashResetForTest();
