// SPDX-License-Identifier: GPL-3.0-or-later
// The command-code space shared by keys, menu items, toolbar tools, dialog
// buttons and in-text commands.
//
// A code is either a Unicode scalar value (a typed character; the shell maps
// Backspace 8, Tab 9, newline 10, Return 13, Escape and Command-period 27,
// forward Delete 127) or a command code KV_KEY_SPECIAL + n.  Every command
// code lies above U+10FFFF, so no test for a character ever accepts one.
//
// Handlers answer KV_OK when a code was their own and KV_NOT_OK to let the
// dispatcher try the next handler.  Codes not named here do nothing in a
// document window.
#pragma once

#include <cstdint>

constexpr uint32_t KV_KEY_SPECIAL = 3000000000u;  // 0xB2D05E00

// The command code of number n.
constexpr uint32_t KVCmd(uint32_t n) { return KV_KEY_SPECIAL + n; }

// True for a command code (as opposed to a character or 0).
constexpr bool KVIsCommandCode(uint32_t code) { return code >= KV_KEY_SPECIAL; }

// Plain key codes the shell sends.
constexpr uint32_t KV_KEY_BACKSPACE = 8;
constexpr uint32_t KV_KEY_TAB = 9;
constexpr uint32_t KV_KEY_NEWLINE = 10;
constexpr uint32_t KV_KEY_RETURN = 13;
constexpr uint32_t KV_KEY_ESCAPE = 27;
constexpr uint32_t KV_KEY_DELETE = 127;

// ---- command codes (n in KV_KEY_SPECIAL + n) ---------------------------------
// Numeric entry of a code from the keyboard begins with this one.
constexpr uint32_t KV_CMD_NUMERIC_ENTRY = KVCmd(0);

// Tools and the toolbar.
constexpr uint32_t KV_CMD_TOOL_HAND = KVCmd(1);   // tool 0
constexpr uint32_t KV_CMD_TOOL_IBEAM = KVCmd(2);  // tool 1
constexpr uint32_t KV_CMD_GRAB = KVCmd(3);
constexpr uint32_t KV_CMD_BRUSH = KVCmd(4);
constexpr uint32_t KV_CMD_TOOL_4 = KVCmd(5);  // tool 4
constexpr uint32_t KV_CMD_TOOLBAR_NEXT_SIDE = KVCmd(6);
constexpr uint32_t KV_CMD_SWITCH_VOICE = KVCmd(7);

// Files and windows.
constexpr uint32_t KV_CMD_NEW_WINDOW = KVCmd(10);
constexpr uint32_t KV_CMD_OPEN = KVCmd(11);
constexpr uint32_t KV_CMD_REOPEN_AS = KVCmd(12);
constexpr uint32_t KV_CMD_CLOSE = KVCmd(13);
constexpr uint32_t KV_CMD_SAVE = KVCmd(14);
constexpr uint32_t KV_CMD_SAVE_AS = KVCmd(15);
constexpr uint32_t KV_CMD_TOGGLE_EDIT = KVCmd(16);
constexpr uint32_t KV_CMD_FLASHCARDS = KVCmd(17);
constexpr uint32_t KV_CMD_PAGE_SETUP = KVCmd(18);
constexpr uint32_t KV_CMD_PAGINATE = KVCmd(19);
constexpr uint32_t KV_CMD_PRINT = KVCmd(20);
constexpr uint32_t KV_CMD_STROKING_BOX_Q = KVCmd(21);  // the Stroking Box's own

// Editing.
constexpr uint32_t KV_CMD_UNDO = KVCmd(30);
constexpr uint32_t KV_CMD_CUT = KVCmd(31);
constexpr uint32_t KV_CMD_COPY = KVCmd(32);
constexpr uint32_t KV_CMD_PASTE = KVCmd(33);
constexpr uint32_t KV_CMD_SELECT_ALL = KVCmd(60);
constexpr uint32_t KV_CMD_CONVERT = KVCmd(61);
constexpr uint32_t KV_CMD_CONVERT_SYLLABLE = KVCmd(62);
constexpr uint32_t KV_CMD_SAME_READING = KVCmd(63);
constexpr uint32_t KV_CMD_TRANSFORMED_COPY = KVCmd(70);

// Find and replace, searches.
constexpr uint32_t KV_CMD_FIND = KVCmd(100);
constexpr uint32_t KV_CMD_FIND_AGAIN = KVCmd(101);
constexpr uint32_t KV_CMD_REPLACE = KVCmd(102);
constexpr uint32_t KV_CMD_REPLACE_FIND = KVCmd(103);
constexpr uint32_t KV_CMD_REPLACE_ALL = KVCmd(104);
constexpr uint32_t KV_CMD_FIND_FIX = KVCmd(105);
constexpr uint32_t KV_CMD_SEARCH_FILES = KVCmd(106);
constexpr uint32_t KV_CMD_SEARCH_DICTIONARIES = KVCmd(107);

// The List menu: KV_CMD_LIST_FIRST .. KV_CMD_LIST_LAST (110..121).
constexpr uint32_t KV_CMD_LIST_FIRST = KVCmd(110);
constexpr uint32_t KV_CMD_LIST_LAST = KVCmd(121);

// Dictionary look-ups.
constexpr uint32_t KV_CMD_LOOKUP_WORD = KVCmd(140);
constexpr uint32_t KV_CMD_LOOKUP_SELECTION = KVCmd(141);
constexpr uint32_t KV_CMD_SHOW_DICTIONARIES = KVCmd(143);
constexpr uint32_t KV_CMD_COMMAND_J = KVCmd(144);  // no action in a document window
constexpr uint32_t KV_CMD_IMPORT_ENTRIES = KVCmd(145);

// Fonts and sizes: ten font choices 150..159, sizes 200 + index.
constexpr uint32_t KV_CMD_FONT_FIRST = KVCmd(150);
constexpr uint32_t KV_CMD_FONT_LAST = KVCmd(159);
constexpr uint32_t KV_CMD_TEXT_SMALLER = KVCmd(198);
constexpr uint32_t KV_CMD_TEXT_BIGGER = KVCmd(199);
constexpr uint32_t KV_CMD_TEXT_SIZE_FIRST = KVCmd(200);
constexpr uint32_t KV_CMD_TEXT_SIZE_LAST = KVCmd(226);

// Option switches, mostly in threes: +0 toggle, +1 on, +2 off.
constexpr uint32_t KV_CMD_OPTION_FIRST = KVCmd(400);
constexpr uint32_t KV_CMD_OPTION_LAST = KVCmd(503);
constexpr uint32_t KV_CMD_ASK_SPECIAL_KEY = KVCmd(433);
constexpr uint32_t KV_CMD_GLYPH_A_TOGGLE = KVCmd(503);
constexpr uint32_t KV_CMD_ASK_COLORS = KVCmd(510);
constexpr uint32_t KV_CMD_ASK_TAB_WIDTH = KVCmd(520);
constexpr uint32_t KV_CMD_ASK_NEWLINES = KVCmd(530);
constexpr uint32_t KV_CMD_SEPARATE_TOGGLE = KVCmd(560);
constexpr uint32_t KV_CMD_SEPARATE_ON = KVCmd(561);
constexpr uint32_t KV_CMD_SEPARATE_OFF = KVCmd(562);
constexpr uint32_t KV_CMD_SHOW_OPTIONS = KVCmd(598);
constexpr uint32_t KV_CMD_STANDARD_OPTIONS = KVCmd(599);

// Help and caret movement.
constexpr uint32_t KV_CMD_HELP = KVCmd(701);
constexpr uint32_t KV_CMD_LEFT = KVCmd(702);
constexpr uint32_t KV_CMD_RIGHT = KVCmd(703);
constexpr uint32_t KV_CMD_UP = KVCmd(704);
constexpr uint32_t KV_CMD_DOWN = KVCmd(705);
constexpr uint32_t KV_CMD_COMMAND_UP = KVCmd(706);
constexpr uint32_t KV_CMD_COMMAND_DOWN = KVCmd(707);
constexpr uint32_t KV_CMD_HOME = KVCmd(708);  // also Command-left
constexpr uint32_t KV_CMD_END = KVCmd(709);   // also Command-right
constexpr uint32_t KV_CMD_PAGE_UP = KVCmd(710);
constexpr uint32_t KV_CMD_PAGE_DOWN = KVCmd(711);
// Command-0..4: tone 0..4 on the syllable before the caret.
constexpr uint32_t KV_CMD_TONE_0 = KVCmd(720);
constexpr uint32_t KV_CMD_TONE_4 = KVCmd(724);

// Sub-windows.
constexpr uint32_t KV_CMD_TITLEBAR_UP = KVCmd(730);
constexpr uint32_t KV_CMD_TITLEBAR_DOWN = KVCmd(731);
constexpr uint32_t KV_CMD_NEXT_VINDO = KVCmd(732);
constexpr uint32_t KV_CMD_PREVIOUS_VINDO = KVCmd(733);
constexpr uint32_t KV_CMD_SWAP_VINDO = KVCmd(734);
constexpr uint32_t KV_CMD_ENLARGE_VINDO = KVCmd(735);
constexpr uint32_t KV_CMD_COMMAND_SHIFT_G = KVCmd(740);  // no action in a document window

// Descriptions, history and text changes.
constexpr uint32_t KV_CMD_DESCRIBE_WINDOW = KVCmd(901);
constexpr uint32_t KV_CMD_DESCRIBE_ITEM = KVCmd(902);
constexpr uint32_t KV_CMD_COMBINE_WINDOWS = KVCmd(905);
constexpr uint32_t KV_CMD_RECENT_WORDS = KVCmd(907);
constexpr uint32_t KV_CMD_909 = KVCmd(909);  // editing commands and dialogs
constexpr uint32_t KV_CMD_BACK = KVCmd(910);
constexpr uint32_t KV_CMD_FORWARD = KVCmd(911);
constexpr uint32_t KV_CMD_ADD_PINYIN = KVCmd(916);
constexpr uint32_t KV_CMD_QUOTE_CURLY_SINGLE = KVCmd(920);
constexpr uint32_t KV_CMD_QUOTE_CURLY_DOUBLE = KVCmd(921);
constexpr uint32_t KV_CMD_QUOTE_STRAIGHT_SINGLE = KVCmd(922);
constexpr uint32_t KV_CMD_QUOTE_STRAIGHT_DOUBLE = KVCmd(923);
constexpr uint32_t KV_CMD_EMBOLDEN = KVCmd(950);
constexpr uint32_t KV_CMD_UNDERLINE = KVCmd(951);
constexpr uint32_t KV_CMD_COLORIZE = KVCmd(952);
constexpr uint32_t KV_CMD_NUMBER_LINES = KVCmd(995);

// The largest n that numeric entry accepts.
constexpr uint32_t KV_CMD_ENTRY_MAX = 10000;
