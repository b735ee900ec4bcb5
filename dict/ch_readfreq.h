// Reading frequencies of characters: the table "readfreq.kivaro" of the
// dictionary folder, written by the data builder.  One line per character:
// the character, a tab, its source ("p" counts of a reading corpus, "w" the
// word dictionary's words), then tab-separated "reading count" items, the
// readings toned and in lower case.  Lines beginning with "#" are comments.
#pragma once

#include <cstdint>
#include <string>

// The character's commonest reading and the share of its uses it holds
// (0..1); 0 with no line for the character or no table.  The table is read
// once, on first use, from the dictionary folder of that moment.
double ReadingCommonest(uint32_t character, std::string *reading);
// Forgets the table read (the next question reads it again).
void ReadingFrequencyForget();
