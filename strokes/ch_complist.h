// SPDX-License-Identifier: GPL-3.0-or-later
// One description's components written as a line of text: the components
// line of a character entry and the component summaries.
#pragma once

#include <cstdint>
#include <string>

struct Wenjian;

// The character followed by its variant mark when it can be written.
std::string CharWithMark(uint32_t zi, uint32_t variant);

// Appends the components of (zi, variant)'s description and answers their
// number.  Mode 1 (a character entry): "#c" and the components; modes 0 and
// 2 the long form "<only|a total of> N CDL comp element(s) (V=v): (...)",
// mode 2 after " ; "; mode 3 " (...)".  A component that is not a hanzi
// makes the long form of mode 0.  0 and nothing for a character that is not
// a hanzi or has no description.
int AppendCdlCompList(Wenjian *text, uint32_t zi, uint32_t variant, int mode);
