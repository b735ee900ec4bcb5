// SPDX-License-Identifier: GPL-3.0-or-later
// The coarse kind of thing a word names, read from its English glosses:
// a person (书生 "scholar", 郎 "minister"), a place, a time, a food.  The
// form conversion weighs by it which sense of a pair a text means where a
// longer word built on the pair runs on into a word of a kind (白面书生
// "pale-faced scholar": 白面郎 runs on into a person too, 白面馒头 into a
// food).  Coarse on purpose: a word whose first meaning is none of these
// is of no kind, and no kind matches another.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class GlossKind : uint8_t { kNone, kPerson, kPlace, kTime, kFood };

// The kind of the first gloss that says what the word means (notes of a
// surname, a variant, a classifier or an abbreviation passed over): the
// kind of its head noun (the last word before "of", "for", "who" and the
// like; "(arch.)", "lit." and an article passed over).  A verb ("to …")
// or an adjective is of no kind.  A head of two senses ("grave") is of its
// kind only where the next meaning is of it too ('grave; tomb').
GlossKind GlossKindOf(const std::vector<std::string> &glosses);
// Whether the first meaning says where a thing stands: "near", "to face",
// "to border on" (近, 临, 傍): a verb of a predicate of place (其舍近墓
// 'his house was near the graves').
bool GlossSaysNear(const std::vector<std::string> &glosses);
// Whether the first meaning is a verb's ("to give up").
bool GlossIsVerb(const std::vector<std::string> &glosses);
// The glosses of a zidian entry's top line (the texts in ‘…’), in order.
std::vector<std::string> GlossesOfZiTopLine(const char *line);
// The glosses of a cidian record's text (its "df" lines), in order.
std::vector<std::string> GlossesOfCiRecord(const char *record);
// The hanzi that names a kind in the form phrase table's open contexts
// (人 person, 地 place, 时 time, 食 food), 0 for none; and back.
uint32_t GlossKindCharacter(GlossKind kind);
GlossKind GlossKindOfCharacter(uint32_t c);
