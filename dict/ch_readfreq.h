// SPDX-License-Identifier: GPL-3.0-or-later
// Reading frequencies of characters: the table "readfreq.kivaro" of the
// dictionary folder, written by the data builder.  One line per character:
// the character, a tab, its source ("p" counts of a reading corpus, "w" the
// word dictionary's words), then tab-separated "reading count" items, the
// readings toned and in lower case.  A source "a" gives the readings it
// takes standing alone as a word, "f" those it has after another character
// inside words, "m" those in which it is a classifier, "n" the one it has
// after a noun.  Lines beginning with "#" are comments.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The character's commonest reading and the share of its uses it holds
// (0..1); 0 with no line for the character or no table.  The table is read
// once, on first use, from the dictionary folder of that moment.
double ReadingCommonest(uint32_t character, std::string *reading);
// The reading the character commonly takes standing alone as a word (the
// table's "a" line: its uses as a word of its own, estimated from the word
// counts) and the share of those uses it holds; 0 with no such line.
double ReadingAlone(uint32_t character, std::string *reading);
// How many uses standing alone the "a" line counts, of all its readings; 0
// with no such line.
double ReadingAloneUses(uint32_t character);
// The commonest reading of the character after another inside words (the
// "f" line) and its share; 0 with no such line.
double ReadingAfterAnother(uint32_t character, std::string *reading);
// The readings in which the dictionary names the character as a classifier
// (the "m" line); empty when none.
std::vector<std::string> ReadingsAsClassifier(uint32_t character);
// The reading the character has in the cidian's words after a noun, where
// its other reading ends verbs (the "n" line: 舍 shè of 茅舍, not shě of
// 施舍), and how many such words hold it; 0 with no such line.
double ReadingAfterNoun(uint32_t character, std::string *reading);
// Forgets the table read (the next question reads it again).
void ReadingFrequencyForget();
