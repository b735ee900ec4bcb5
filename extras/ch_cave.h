// SPDX-License-Identifier: GPL-3.0-or-later
// Cave Adventure: a bilingual text adventure played in an editable text
// window.  The engine holds only the rules; every text, the map, the
// vocabulary and the objects come from the data file "cave.kivaro".  One
// game exists at a time.  Output leaves the engine one line at a time
// through CavePrint; saving the game window suspends the game into the top
// of its text, and the resume link there brings it back.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/ch_err.h"

struct Wenjian;

// ---- numbers the data file must give a role ----------------------------------------------
// The table the checker (tools/kvcave) and the engine share.
constexpr int CAVE_PLACES = 185;
constexpr int CAVE_OBJECTS = 100;
constexpr int CAVE_MESSAGES = 278;  // 0..277
constexpr int CAVE_VERBS = 34;
constexpr int CAVE_HINTS = 20;
constexpr int CAVE_SAVE_VERSION = 52;
constexpr int CAVE_SAVED_NUMBERS = 979;  // version, 49 scalars, 928 array values, check value

// Objects with a rule of their own.
enum CaveObject {
  CO_KEY = 1, CO_LIGHT = 2, CO_GATE = 3, CO_CARRIER = 4, CO_WAND = 5, CO_WAND2 = 6, CO_STAIR = 7,
  CO_PET = 8, CO_HINGE = 9, CO_CUSHION = 10, CO_GUARDIAN = 11, CO_GAP = 12, CO_PLAQUE = 13,
  CO_SHELL = 14, CO_SHELL2 = 15, CO_BOOKLET = 16, CO_FOE = 17, CO_BLADE = 18, CO_FOOD = 19,
  CO_FLASK = 20, CO_WATER = 21, CO_OIL = 22, CO_GLASS = 23, CO_VINE = 24, CO_VINE2 = 25,
  CO_MISSILE = 28, CO_BEAST = 31, CO_BRIDGE = 32, CO_KEEPER = 33, CO_KEEPER2 = 34, CO_COMPANION = 35,
  CO_NOTE = 36, CO_MACHINE = 38, CO_REFILL = 39, CO_BRUTE = 41, CO_BASIN = 42,
  CO_HOLLOW = 43, CO_POTION = 44, CO_POOL = 45, CO_SIGNPOST = 49, CO_GOLD = 50, CO_HOARD = 55,
  CO_SUMMONED = 56, CO_PRY = 57, CO_FRAGILE = 58, CO_GEM_A = 59, CO_GEM_B = 60, CO_INNER_GEM = 61,
  CO_FLYER = 62, CO_LEASH = 64, CO_GEM_C = 65, CO_HIDDEN = 66, CO_GEM_D = 67, CO_GEM_E = 68,
};
constexpr int CAVE_FIRST_TREASURE = 50, CAVE_LAST_TREASURE = 69;

// Messages whose number the engine fixes (the rest come from the data's
// own sections: default verb messages, hints, sounds, special words).
extern const int kCaveEngineMessages[];
extern const int kCaveEngineMessageCount;

// ---- engine ------------------------------------------------------------------------------
// Loads the open data file and starts a game (resuming: reads the saved
// state from the game window).  1 when the game waits for input, 0 on
// failure (no game then exists).
int CaveInit(FILE *file, int resuming);
// One typed line.  1 while the game goes on, 0 when it has ended (freed).
int CaveParse(const char *line);
// "(Suspended)", the state written into the game window; the game ends.
void CaveSuspend();
// One message by its text-table position (0 prints nothing).
void CaveSay(int position);
// Whether a game exists; ends one (its state freed, nothing printed).
int CaveInProgress();
void CaveEnd();

// The random source: an integer 0 .. limit - 1.  NULL restores rand().
void CaveSetRandom(int (*source)(int limit));

// Where the engine's lines go while no game window exists (tools, tests);
// NULL: into the game window through CavePrint.
void CaveSetOutput(void (*sink)(const char *line, void *data), void *data);

// What a loaded file holds, for the checker: the data file is loaded (no
// game is started, nothing printed unless reporting) and its problems
// against the engine's table listed.  KV_OK when it loads.
KVStatus CaveCheckFile(FILE *file, std::vector<std::string> *problems);

// The saved state (link line excluded) as the engine would write it; for
// tests that alter a saved game.
uint32_t CaveCheckValue(const std::vector<long> &values);

// ---- window front end ----------------------------------------------------------------------
// The game window, or NULL.
Wenjian *CaveWindow();
// Whether the game window still shows in some sub-window (else forgotten).
int CaveActive();
// A new game in a new "Cave Adventure" window ("Only one cave at a time!").
KVStatus CaveStart();
// Resumes the game saved at the top of the window's text.
KVStatus CaveResume(Wenjian *window);
KVStatus CaveLoad(int resuming);
// Appends the line (NULL: an empty one) to the game window.
void CavePrint(const char *line);
// After a Return typed in a window: the line above goes to the game.
void CaveHandleInput(Wenjian *window);
// The window's item is being saved: the game window suspends.  KV_OK for
// the game window, KV_NOT_OK for any other.
KVStatus CaveClose(Wenjian *window);
// The window's text is being freed: a game played there ends.
void CaveWindowClosed(Wenjian *window);
// The saved-state lines: writing inserts line `index` (0 first, -1 the
// check value, last); reading takes value `index` (the link line is not
// counted) without changing the text; KV_NOT_OK when it is not a number.
void CaveWriteNumber(long value, int index);
KVStatus CaveReadNumber(long *slot, int index);
// Removes the link and the saved numbers after a successful resume.
void CaveDropSavedLines();
// The "cave" and "recave" commands.
void CaveInstallActions();
// A value of the running game by name ("loc", "clock1", "clock2", "lamp",
// "foeLevel", "closing", "score", "state:N", "place:N", "fixed:N", "foe:N",
// "prevFoe:N", "hintUsed:N", "carried"), read or set; tests only.
long CaveValueForTest(const char *name);
void CaveSetValueForTest(const char *name, long value);
// Moves object o to place p through the object lists (-1: carried).
void CaveMoveForTest(int o, int p);
// Forgets everything (tests).
void CaveResetForTest();
