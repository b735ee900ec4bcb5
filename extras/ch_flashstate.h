// SPDX-License-Identifier: GPL-3.0-or-later
// The open classic flashcard file as the file, cycle and command modules of
// extras share it (not for other modules).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "extras/ch_flash.h"

struct FlashState {
  FILE *file = nullptr;
  char path[512] = "";
  Wenjian *window = nullptr;
  FlashHeader header{};
  std::vector<uint16_t> next;  // each record's next field, by record number
  long soonBody = 0, indexBody = 0, cardBody = 0;
  uint32_t total = 0;
  int onHold = 0;
  int creating = 0;
};
extern FlashState flash;

// Seconds since 1970 from the platform's wall clock.
uint32_t FlashNow();
// The character as UTF-8 text.
std::string FlashUtf8(uint32_t c);
// Adds a card for the character at the head of pile 0.
KVStatus FlashAddCard(uint32_t character);
// Writes a new file under the path from the header in memory and opens it.
KVStatus FlashCreateFile(const char *path);
// A choice line whose links carry the command word ("splash" or "kvx").
void FlashChoiceLineFor(Wenjian *out, const char *word, const char *items, int right, int shuffle);
// The tone or syllable question of a character's first reading, links with
// the command word; false when it has no readings.  *toggle alternates.
bool FlashAskPinyin(Wenjian *w, const char *word, uint32_t c, bool *toggle);
void FlashFileResetForTest();
void FlashCycleResetForTest();
