// SPDX-License-Identifier: GPL-3.0-or-later
// Flexible flashcard stacks (".kivarofx"): XML of question-and-answer,
// multiple-choice and vocabulary cards, each with its history of answers.
// While a stack is open its whole XML is held as one text (the stack
// text), a normalised copy of the file; every operation here edits that text,
// and saving writes it out as it stands.  The cards form a queue: the first
// card is the current one, and an answered card is put back further down.
//
// Question, answer and choice texts are the system's markup; a text holding
// "&" or "<" is kept inside a CDATA section, whose markers every copy keeps.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/ch_err.h"

struct FlashCard {
  std::string type;       // "qa", "mc" or "d"; at most 19 bytes
  std::string when;       // the newest event's time, at most 20 bytes
  int64_t score = 0, previousScore = 0, trials = 0;
  std::string recent;     // y and n, oldest first, at most 49
  std::string what;       // the kind of the event to add
  bool hasQuestion = false, hasAnswer = false, hasMenu = false;
  std::string question, answer;
  std::string menu;       // one line per choice: "y" or "n" and its text
};

struct FlaxStackInfo {
  std::string owner = "Anonymous", reward = "points";
  long cards = 0;
  int64_t total = 0;
  long scoreCounts[5] = {0, 0, 0, 0, 0};
  size_t firstCard = 0;
  std::vector<uint32_t> characters;  // met in questions, at most 100
};

// Parses a whole stack file; *stack gets its normalised copy.  A parse
// error is shown in a "Message" window and answered KV_ERR_PARAM.
KVStatus FlaxReadStack(const std::string &file, std::string *stack, FlaxStackInfo *info);
// Replaces the header (everything before the first card) and answers the
// first card's position; a new stack (oldHeaderLength 0) gets "</stack>".
size_t FlaxWriteStackHeader(std::string *stack, size_t oldHeaderLength, const std::string &owner,
                            const std::string &reward);
KVStatus FlaxGetCardDataFromXML(const std::string &stack, size_t position, FlashCard *card);
void FlaxConvertCardStructToXML(std::string *out, const FlashCard &card);
KVStatus FlaxUpdateCard(const std::string &stack, size_t position, std::string *out, FlashCard *card);
KVStatus FlaxDeleteCard(std::string *stack, size_t position);
size_t FlaxFindCard(const std::string &stack, size_t position, int n);
size_t FlaxStackEnd(const std::string &stack);
KVStatus FlaxRemoveHistories(const std::string &stack, std::string *out);
KVStatus FlaxShuffleCards(const std::string &stack, std::string *out, long cards, size_t first);
KVStatus FlaxListQuestions(const std::string &stack, std::string *out);
// "<![CDATA[" ... "]]>" taken off a text that is shown or put in a form.
std::string FlaxUnwrapCdata(const std::string &text);
// A text holding "&" or "<" inside a CDATA section ("]]>" split so that it
// survives); other texts as they are.
std::string FlaxWrapCdata(const std::string &text);
// The answer letter recorded for the card at the position and the card moved
// by the spacing rule (2, 4, 8 cards down, or to the end).  card gets the
// card as recorded.  KV_OK when it was moved.
KVStatus FlaxRecordAnswer(std::string *stack, size_t position, char answer, FlashCard *card);
// The UTC time "%Y-%m-%dT%H:%M:%SZ" of the platform's wall clock.
std::string FlaxNowText();
