// SPDX-License-Identifier: GPL-3.0-or-later
// Character transformations of Make Transformed Copy: Unicode
// normalisation, compatible characters, private-use gua to Unicode,
// [U+XXXX] and &#...; coding, tone-change removal, pinyin to Bopomofo,
// title case and stacks flattened to their characters.  Each reads the
// job's range and appends to its output; the source never changes.
#pragma once

#include <cstdint>

#include "core/ch_err.h"

struct MtcJob;
struct Wenjian;

// NFC (mode 4) or NFD (mode 2), line by line; a line too long for one
// piece is cut where normalisation cannot join two characters.  Warns
// "MTC Failure in Unicode Normalization" on failure.
KVStatus NormalizeJob(MtcJob *job, int mode);
// The same on a whole text, unthreaded.
KVStatus NormalizeTextJob(Wenjian *source, Wenjian *output, int mode);

// Kind 12.
void CompatibleCopy(MtcJob *job);
// Kind 23.
void PuaGuaCopy(MtcJob *job);
// Kinds 14, 22, 16, 17.
void CharCoding(MtcJob *job);
// Kinds 13 ([U+XXXX]) and 15 (&#...;).
void DecodeCharRefs(MtcJob *job);
// Kind 24.
void RemoveToneChange(MtcJob *job);
// Kind 54.
void PinyinToBopomofoCopy(MtcJob *job);
// Kind 41: the hanzi and measure-word bands of cidian text (definition,
// environment, part-of-speech extension and hanzi bands of yinghan text)
// converted to full form; the first line names the dictionary.
void ConvertJiantiToFantiInBandNotation(MtcJob *job);
// Kind 48, directly.
void TitleCase(MtcJob *job);
// Kind 52, directly.
void FlattenStacks(MtcJob *job);
