// SPDX-License-Identifier: GPL-3.0-or-later
// "Fix:" markers: 【◎Fix:◎first;◎second】 stands where the program could not
// decide between forms or word divisions.  A click on an alternative puts it
// in place of the whole marker; a click on the marker's head explains them.
#pragma once

#include <string>

struct Wenjian;

// The marker's pieces, UTF-8.
constexpr const char FIX_HEAD_UTF8[] = "\xE3\x80\x90\xE2\x97\x8E" "Fix:";  // 【◎Fix:
constexpr const char FIX_CHOICE_UTF8[] = "\xE2\x97\x8E";                     // ◎
constexpr const char FIX_CLOSE_UTF8[] = "\xE3\x80\x91";                    // 】
constexpr const char FIX_HELP_FILE[] = "fix_help.kivaro";

// A click at the selection of w, whose text from the selection start to
// the end of its line is text (it begins with ◎).
void DoFixCommand(Wenjian *w, const std::string &text);
