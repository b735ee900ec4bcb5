// SPDX-License-Identifier: GPL-3.0-or-later
// Cave Adventure: the data-file loader and the engine (turn cycle, printer,
// parser, movement, foes, clocks, verbs, scoring, suspend and resume).
#include "extras/ch_cave.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>

#include "documents/ch_codec.h"
#include "documents/ch_format.h"

// Plays a two-word text adventure whose places, words, travel rules and messages come from a data
// file of numbered sections. CaveInit parses the file into one heap-held Game that the engine
// reaches through the global g, and CaveParse feeds it one input line at a time, with inputState
// telling whether the line is a command or the answer to a question. A command passes through
// Command, Clocks and Analyse to a motion or a verb, and each step ends by calling the next one
// directly. Ending the game therefore just sets a flag, and g is freed once control is back at the
// top. Suspend and resume share one ordered list of pointers into the state. CaveCheckFile
// examines a data file in a Game of its own, apart from the one in progress.
const int kCaveEngineMessages[] = {
    1,   2,   3,   4,   5,   6,   7,   10,  11,  12,  14,  15,  16,  22,  23,  24,  25,  26,  27,  28,
    29,  30,  31,  32,  34,  35,  36,  37,  38,  39,  40,  41,  42,  43,  44,  45,  46,  47,  48,  49,
    52,  53,  54,  55,  57,  58,  59,  61,  65,  70,  71,  72,  74,  76,  77,  78,  80,  81,  91,  92,
    94,  98,  99,  100, 101, 102, 103, 104, 105, 106, 107, 108, 110, 111, 112, 113, 114, 115, 116, 117,
    120, 121, 122, 123, 124, 125, 127, 128, 129, 130, 131, 132, 133, 134, 135, 136, 137, 138, 140, 141,
    143, 144, 145, 146, 148, 149, 150, 151, 152, 154, 156, 157, 158, 159, 162, 163, 164, 165, 166, 167,
    168, 169, 170, 171, 172, 173, 175, 182, 183, 184, 185, 186, 187, 188, 189, 190, 192, 193, 196, 197,
    198, 199, 202, 203, 204, 205, 206, 207, 208, 209, 210, 211, 212, 213, 214, 215, 216, 217, 218, 219,
    220, 221, 222, 223, 224, 225, 226, 227, 228, 238, 239, 240, 241, 242, 250, 251, 252, 254, 255, 256,
    257, 258, 259, 261, 262, 263, 264, 265, 269, 270};
// CaveCheckFile walks the list by this count and reports each listed message that is missing or
// lacks a language. Messages outside the list are checked where a verb default, a hint, a travel
// entry or a place's sound refers to them.
const int kCaveEngineMessageCount = sizeof kCaveEngineMessages / sizeof kCaveEngineMessages[0];

namespace {

constexpr int kTextEntries = 3001;
// Travel entries are numbered from 1 to this value. The table has two elements more, so index 0
// stays free to mean "no entries" in travelStart.
constexpr int kTravelMax = 883;
constexpr int kWordsMax = 499;
constexpr int kClassesMax = 12;
constexpr int kTurnMessagesMax = 5;
// In the foe arrays 1 to 5 are the foes and 6 is the thief, so a loop that stops at 5 leaves the
// thief out on purpose.
constexpr int kMovers = 6;  // five foes and the thief
// Feed32 XORs this into the check register. Another value would make the check fail for games
// already saved.
constexpr uint32_t kCheckFeedback = 0x8C55;

// One hint from section 11. It is offered after `turns` prompt steps at places marked for it;
// `cost` is taken off the score and also sets how much lamp life the player gets back; `question`
// and `answer` are message numbers, 0 for none.
struct Hint {
  int turns = 0, cost = 0, question = 0, answer = 0;
  bool defined = false;
};

// The whole state of one game, tables from the file and changing values together. Most arrays are
// one longer than their range so that the file's numbers index them directly. ReadSaved copies the
// struct to try out saved values, so its members must stay plain values without pointers into the
// same object.
struct Game {
  // text table: entries 1.. ; an entry that is no line separates messages
  std::vector<std::string> text = std::vector<std::string>(kTextEntries);
  // A 0 here ends a message: printing starts at the message's first line and runs until the first
  // entry that is no line.
  std::vector<char> isLine = std::vector<char>(kTextEntries, 0);
  int nextText = 1;
  // per object: positions of its state messages
  std::vector<int> stateMessages[CAVE_OBJECTS + 1];

  // Which answer CaveParse expects: 1 the instructions question, 2 a command, 3 revival after
  // death, 4 a hint offer, 5 the hint at its price, 6 quitting, 7 reading the second shell, 8
  // attacking the beast bare-handed. 0 holds until CaveInit sets it.
  long inputState = 0;
  std::vector<std::string> words;
  // Runs parallel to words. The thousands give the class (0 motion, 1 object, 2 verb, 3 plain
  // message) and the rest the number within it, so 2025 is verb 25.
  std::vector<int> codes;
  std::string magicWord;
  std::string word1, word2;
  long visits[CAVE_PLACES + 1] = {};
  // The long description is shown when the visit count is a multiple of this, so 5 gives it on
  // visits 0, 5, 10 and so on.
  long interval = 5;
  int defaultMsg[CAVE_VERBS + 1] = {};
  // Head of the linked list of things at each place; links holds the next entry and 0 ends it. An
  // entry above CAVE_OBJECTS is the second listing of object entry - CAVE_OBJECTS, for objects
  // that stand at two places.
  long firstObj[CAVE_PLACES + 1] = {};
  long attacking = 0, present = 0, hits = 0;
  long endBonus = 0;
  long chestPlace = 114, maze2 = 140;
  // clock1 runs down once every treasure has been seen and starts the closing at 0; from then on
  // it is -1 and clock2 runs down to the move into the storeroom.
  long clock1 = 30, clock2 = 50;
  long closed = 0, closing = 0, readingHint = 0;
  int classCount = 0;
  int classMsg[kClassesMax + 1] = {}, classThreshold[kClassesMax + 1] = {};
  // One bit per property, set by section 9. Bit 0 is light, bits 1 and 2 describe liquid, and bit
  // h + 10 marks places that count for hint h. A value of exactly 2 means a forced place, which
  // NewGame assigns.
  uint32_t attr[CAVE_PLACES + 1] = {};
  long detail = 0;
  long foeLevel = 0;
  long foePlace[kMovers + 1] = {}, foePrev[kMovers + 1] = {}, foeSeen[kMovers + 1] = {};
  long foesKilled = 0;
  // 0 for an object that can be picked up, -1 for one fixed where it stands, and a place number
  // when it also stands at a second place.
  long fixedAt[CAVE_OBJECTS + 1] = {}, startPlace[CAVE_OBJECTS + 1] = {}, startFixed[CAVE_OBJECTS + 1] = {};
  // Progress through the four-word sequence of MagicWords: h after word h was said. Command turns
  // it negative on the next turn and clears it on the one after.
  long magic = 0;
  int hint = 0;
  long hintUsed[CAVE_HINTS + 1] = {}, hintTurns[CAVE_HINTS + 1] = {};
  Hint hints[CAVE_HINTS + 1];
  int hintCount = 0;
  long carried = 0;
  // Index of a place's first travel entry; 0 when the file gives the place none.
  int travelStart[CAVE_PLACES + 1] = {};
  // Each entry packs (condition * 1000 + destination) * 1000 + motion word. The last entry of a
  // place is stored negative, which is how walks over the list know where to stop.
  long travel[kTravelMax + 2] = {};
  int travelCount = 0;
  long knife = 0;
  long lampWarned = 0;
  long loc = 0, prevLoc = 0, prevLoc2 = 0, newLoc = 0;
  long lampLife = 0;
  long links[2 * CAVE_OBJECTS + 1] = {};
  int placeSound[CAVE_PLACES + 1] = {};
  int longDesc[CAVE_PLACES + 1] = {}, shortDesc[CAVE_PLACES + 1] = {};
  // The highest number of deaths for which the file has a message, worked out in NewGame; revival
  // is refused once deaths reaches it.
  int deathLimit = 0;
  long maxScore = 0, score = 0;
  long instructions = 0;
  long deaths = 0;
  long curObj = 0, prevObj = 0, verb = 0;
  // Added to an object's state to find the state message for its sound or its writing; 0 means it
  // has none.
  long soundOffset[CAVE_OBJECTS + 1] = {}, textOffset[CAVE_OBJECTS + 1] = {};
  long panic = 0;
  // Zero or more is a normal state. A negative value is a hidden one, -1 - value: treasures not
  // yet seen start at -1, and the storeroom's objects are laid out this way by Put.
  long state[CAVE_OBJECTS + 1] = {};
  // A place number, 0 for nowhere, or -1 while the player carries the object. Changes go through
  // Carry, Drop and Move so that the lists and the carried count keep in step.
  long place[CAVE_OBJECTS + 1] = {};
  // Numbers for the messages, filled from index 1 just before Say; SayPosition uses them up in
  // order.
  long param[26] = {};
  int invText[CAVE_OBJECTS + 1] = {};
  int msg[CAVE_MESSAGES] = {};
  int msgTimes[CAVE_MESSAGES] = {};  // how often section 6 gave it (the last one holds)
  long suspendPenalty = 0;
  long speak = 0;
  // Treasures the player has not come across yet. At 0 the first clock may run, and at 1 the thief
  // can bring the chest without a theft.
  long unseen = 0;
  // The turn on which the next turn message is due, or -1 when none is left.
  long nextThreshold = -1, turnIndex = 1, turnPointsLost = 0;
  int turnMsgCount = 0;
  long turnMsgValue[kTurnMessagesMax + 1] = {};
  int turnMsg[kTurnMessagesMax + 1] = {};
  long turns = 0;
  long wasDark = 0;
  long lastTravel = 0;
  std::string wordW;
  int english = 0;
  bool over = false;
  bool quit = false;
  int forcedDepth = 0;  // forced moves under way without a command between
};

// NULL while no game is in progress. Most engine functions use it unchecked, so they may run only
// between a successful load and FreeGame.
Game *g = nullptr;

int (*randomSource)(int) = nullptr;
void (*outputSink)(const char *, void *) = nullptr;
void *outputData = nullptr;

// A number from 0 to limit - 1. A result out of range from an installed source becomes 0, so
// callers can use the result as an index.
int Random(int limit) {
  if (limit <= 0) return 0;
  int r = randomSource ? randomSource(limit) : (int)((double)rand() / ((double)RAND_MAX + 1) * limit);
  return r < 0 || r >= limit ? 0 : r;
}
int Percent() { return Random(100); }

// Every printed line ends up here. Without a sink it goes to CavePrint, and a sink is handed an
// empty string in place of NULL.
void Out(const char *line) {
  if (outputSink)
    outputSink(line ? line : "", outputData);
  else
    CavePrint(line);
}

// Prints the number and returns; it does not stop the game. Where play cannot go on the caller
// adds GameOver, while Vocab carries on after it.
void Fatal(long number) {
  char line[64];
  snprintf(line, sizeof line, "Fatal error %ld in Cave.", number);
  Out(line);
}

// ---- printer -----------------------------------------------------------------------------

void AppendCut(std::string *out, const std::string &piece) {
  // The piece is appended whole. Shortening is left to CutLine, which sees the finished line.
  for (unsigned char c : piece) out->push_back((char)c);
}

// The line cut to fit 255 bytes with its terminator, never inside a character.
std::string CutLine(std::string line) {
  if (line.size() <= 254) return line;
  // line[n] is the first byte to be dropped. If it continues a character, the cut moves back to
  // that character's lead byte: with a three-byte character at 253 to 255, n goes from 254 to 253
  // and the character is left out entirely.
  size_t n = 254;
  while (n > 0 && ((unsigned char)line[n] & 0xC0) == 0x80) n--;
  line.resize(n);
  return line;
}

// Prints the message that starts at a position of the text table, filling in words and numbers.
// Position 0, which an undefined message has, prints nothing, so callers need not test for it.
void SayPosition(int position) {
  if (!g || position <= 0 || position >= kTextEntries || !g->isLine[position]) return;
  // A "%!" in the first line silences the whole message, its English lines included. The file can
  // thus define a message that is meant to print nothing.
  for (int i = position; i < kTextEntries && g->isLine[i]; i++) {
    if (i == position && g->text[i].find("%!") != std::string::npos) return;
  }
  // Numbers are taken in order of appearance, not by the digit after the percent sign: "%1 of %5"
  // prints param[1] and then param[2].
  int counter = 1;
  for (int i = position; i < kTextEntries && g->isLine[i]; i++) {
    const std::string &line = g->text[i];
    size_t at = 0;
    if (!line.empty() && line[0] == '=') {
      // English lines are skipped unless the player asked for them; when they are shown, the
      // leading "=" is dropped.
      if (!g->english) continue;
      at = 1;
      // The English line translates the lines above it: the same numbers.
      counter = 1;
    }
    std::string out;
    for (; at < line.size(); at++) {
      char c = line[at];
      if (c != '%') {
        out.push_back(c);
        continue;
      }
      // A lone percent sign at the end of a line is dropped. So is a percent sign with a code not
      // handled below, together with that code.
      if (at + 1 >= line.size()) break;
      char code = line[++at];
      if (code == 'W' || code == 'C' || code == 'U' || code == 'L') {
        std::string w = g->wordW;
        for (size_t k = 0; k < w.size(); k++) {
          unsigned char b = (unsigned char)w[k];
          // Bytes of non-ASCII characters are left alone, as changing the case of single bytes
          // would break the UTF-8.
          if (b >= 128) continue;
          if (code == 'U' || (code == 'C' && k == 0))
            w[k] = (char)toupper(b);
          else if (code == 'L' || code == 'C')
            w[k] = (char)tolower(b);
        }
        AppendCut(&out, w);
      } else if (code >= '1' && code <= '9') {
        // param has 26 elements, so a message asking for more than 25 numbers gets 0 for the rest.
        long value = counter < 26 ? g->param[counter] : 0;
        counter++;
        AppendCut(&out, std::to_string(value));
      } else if (code == 'S') {
        long value = counter < 26 ? g->param[counter] : 0;
        counter++;
        // The plural ending uses up a number of its own. A count followed by its "s" needs two
        // parameters, so callers store such a value twice, as Score does with the turns.
        if (value != 1) out.push_back('s');
      }
    }
    Out(CutLine(out).c_str());
  }
}

// Message 0, numbers out of range and messages the file does not define all print nothing. Replies
// of 0 rely on this.
void Say(long number) {
  if (g && number > 0 && number < CAVE_MESSAGES) SayPosition(g->msg[number]);
}

// Object o's state message k; nothing past its last.
void SayState(long o, long k) {
  if (!g || o < 1 || o > CAVE_OBJECTS || k < 0) return;
  const std::vector<int> &list = g->stateMessages[o];
  // State messages are numbered from 0 in the order in which the file lists them.
  if (k < (long)list.size()) SayPosition(list[(size_t)k]);
}

// ---- loader --------------------------------------------------------------------------------

struct Loader {
  FILE *file = nullptr;
  Game *game = nullptr;
  // The first error stops the load: LoadLine sets it and returns, and LoadSections hands it back
  // as the result.
  int error = 0;
  int section = 0;
  int lastN = -99999;  // the previous text line's number within a section
  // The object whose inventory text was read last in section 5; the state messages that follow
  // belong to it. 0 before the first one.
  int objectOfTexts = 0;
  int lastTravelPlace = 0;
  // Places whose travel lines have begun. It lets section 3 refuse a place that comes back after
  // another one.
  std::set<int> travelDone;
  std::vector<std::string> *problems = nullptr;
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Numbers of a line: as many as asked, each 0 when missing or not a number;
// *rest points past the first number and its blanks.
void Numbers(const char *line, long *values, int count, const char **rest) {
  const char *p = line;
  for (int i = 0; i < count; i++) {
    while (IsBlank(*p)) p++;
    const char *start = p;
    while (*p && !IsBlank(*p)) p++;
    std::string token(start, (size_t)(p - start));
    char *end = nullptr;
    long v = token.empty() ? 0 : strtol(token.c_str(), &end, 10);
    // The token must be a number from end to end, so "12x" counts as 0. A missing token leaves end
    // NULL and gives 0 as well, so callers cannot tell the two from a written 0.
    values[i] = end && *end == 0 ? v : 0;
    if (i == 0 && rest) {
      const char *r = p;
      while (IsBlank(*r)) r++;
      *rest = r;
    }
  }
}

// Stores one line of a text section: a new message when n differs from the
// line before.  The table position of the message's first line, or -1.
int StoreText(Loader *l, long n, const char *text, bool *started) {
  Game *s = l->game;
  *started = false;
  // Leaves room for a separator and a line. Starting at 2998, the separator goes to 2998, the line
  // to 2999, and nextText stops at 3000, the last entry, which stays empty and so ends the final
  // message.
  if (s->nextText >= 2999) {
    l->error = 2;
    return -1;
  }
  if (n != l->lastN) {
    // Without this gap printing would run on from one message into the next.
    s->isLine[s->nextText] = 0;  // the separator
    s->nextText++;
    *started = true;
    l->lastN = (int)n;
  }
  s->text[s->nextText] = text;
  s->isLine[s->nextText] = 1;
  return s->nextText++;
}

// Checks y as condition * 1000 + destination: 35014 is a 35 percent chance of going to place 14.
// The destination is a place, one of the special moves 301 to 303, or 500 plus a message number.
bool ValidDestination(long y, int *error) {
  long m = y / 1000, d = y % 1000;
  if (y < 0) {
    *error = 35;
    return false;
  }
  if (!((d >= 1 && d <= CAVE_PLACES) || (d >= 301 && d <= 303) || (d > 500 && d - 500 < CAVE_MESSAGES))) {
    *error = 35;
    return false;
  }
  // From 301 on the last two digits of the condition name an object, so 400 would ask for object
  // 0, which does not exist.
  if (m >= 301 && m % 100 == 0) {
    *error = 36;
    return false;
  }
  return true;
}

// Stores one line of the current section in the Game. Numbers that later serve as array indexes
// are checked here, since the engine uses them without further tests.
void LoadLine(Loader *l, const char *line) {
  Game *s = l->game;
  long v[40];
  const char *rest = "";
  switch (l->section) {
    case 1:
    case 2:
    case 5:
    case 6:
    case 10:
    case 14: {
      Numbers(line, v, 1, &rest);
      long n = v[0];
      int sec = l->section;
      if ((sec == 1 || sec == 2) && n >= 186) {
        l->error = 10;
        return;
      }
      if ((sec == 1 || sec == 2) && n < 1) {
        l->error = 31;
        return;
      }
      if (sec == 6 && (n >= CAVE_MESSAGES || n < 0)) {
        l->error = 6;
        return;
      }
      bool started = false;
      // Must be worked out before StoreText, which overwrites lastN with this line's number. The
      // limits of sections 10 and 14 count messages, so a continuation line passes even when the
      // table is full.
      bool newN = n != l->lastN;
      if (sec == 10 && newN && s->classCount >= kClassesMax) {
        l->error = 11;
        return;
      }
      if (sec == 14 && newN && s->turnMsgCount >= kTurnMessagesMax) {
        l->error = 11;
        return;
      }
      int at = StoreText(l, n, rest, &started);
      if (at < 0) return;
      // Further lines of a message are found by walking on from its first one, so just the first
      // line is recorded.
      if (!started) return;
      switch (sec) {
        case 1: s->longDesc[n] = at; break;
        case 2: s->shortDesc[n] = at; break;
        case 6:
          s->msg[n] = at;
          s->msgTimes[n]++;
          break;
        // Classes keep the order of the file, and Score takes the first whose threshold reaches
        // the score. The thresholds therefore have to rise.
        case 10:
          s->classCount++;
          s->classThreshold[s->classCount] = (int)n;
          s->classMsg[s->classCount] = at;
          break;
        // The number packs the points lost and the turn: 300350 costs 3 points and falls due on
        // turn 351, as Command tells it.
        case 14:
          s->turnMsgCount++;
          s->turnMsgValue[s->turnMsgCount] = n;
          s->turnMsg[s->turnMsgCount] = at;
          break;
        case 5:
          // A number in the object range starts an object and gives its inventory text. Any other
          // number adds a state message to that object; its value serves merely to set it apart
          // from the line before.
          if (n >= 1 && n <= CAVE_OBJECTS) {
            l->objectOfTexts = (int)n;
            s->invText[n] = at;
          } else if (l->objectOfTexts) {
            s->stateMessages[l->objectOfTexts].push_back(at);
          }
          break;
      }
      return;
    }
    case 3: {
      Numbers(line, v, 40, nullptr);
      long x = v[0], y = v[1];
      if (x < 1 || x > CAVE_PLACES) {
        l->error = 31;
        return;
      }
      int error = 0;
      if (!ValidDestination(y, &error)) {
        l->error = error;
        return;
      }
      if (x != l->lastTravelPlace) {
        // The entries of a place must lie next to each other in the table, so a second block for
        // the same place is refused.
        if (l->travelDone.count((int)x)) {
          l->error = 38;
          return;
        }
        l->travelDone.insert((int)x);
        s->travelStart[x] = s->travelCount + 1;
      } else if (s->travelCount > 0) {
        // Another line for the same place: its last entry was stored negative as the end of the
        // list, and turning it back lets the list go on into the new entries.
        s->travel[s->travelCount] = -s->travel[s->travelCount];
      }
      l->lastTravelPlace = (int)x;
      int stored = 0;
      for (int i = 2; i < 40; i++) {
        // A line that names no motion word still gets one entry, with word 0. No motion matches
        // it, but Movement can reach it when the condition of the entry before it fails.
        if (v[i] == 0 && (i > 2 || stored)) break;
        // A travel entry packs destination and word as y * 1000 + word: a
        // word number must stay below 1000 (motion words) or it changes
        // the destination (and a huge one overflows the sum).
        if (v[i] < 0 || v[i] > 999) {
          l->error = 39;
          return;
        }
        if (s->travelCount >= kTravelMax) {
          l->error = 3;
          return;
        }
        // For example, destination 2 with word 44 is stored as 2044; if it is the last entry, it
        // becomes -2044 below.
        s->travel[++s->travelCount] = y * 1000 + v[i];
        stored++;
        if (v[i] == 0) break;
      }
      s->travel[s->travelCount] = -s->travel[s->travelCount];
      return;
    }
    case 4: {
      Numbers(line, v, 1, &rest);
      if ((int)s->words.size() >= kWordsMax) {
        l->error = 4;
        return;
      }
      // ObjectFirst takes the number straight from the code as an object, so object words are
      // checked for range here.
      if (v[0] / 1000 == 1 && (v[0] % 1000 < 1 || v[0] % 1000 > CAVE_OBJECTS)) {
        l->error = 33;
        return;
      }
      std::string word(rest);
      // Anything after the word, such as a remark, is cut off. An empty word is stored as it is.
      size_t space = word.find_first_of(" \t");
      if (space != std::string::npos) word.resize(space);
      s->words.push_back(word);
      s->codes.push_back((int)v[0]);
      return;
    }
    case 7: {
      Numbers(line, v, 3, nullptr);
      long o = v[0], p = v[1], f = v[2];
      if (o < 1 || o > CAVE_OBJECTS) {
        l->error = 33;
        return;
      }
      if (p < 0 || p > CAVE_PLACES || f < -1 || f > CAVE_PLACES) {
        l->error = 31;
        return;
      }
      s->startPlace[o] = p;
      s->startFixed[o] = f;
      return;
    }
    case 8: {
      Numbers(line, v, 2, nullptr);
      if (v[0] < 1 || v[0] > CAVE_VERBS) {
        l->error = 34;
        return;
      }
      if (v[1] < 0 || v[1] >= CAVE_MESSAGES) {
        l->error = 37;
        return;
      }
      s->defaultMsg[v[0]] = (int)v[1];
      return;
    }
    case 9: {
      Numbers(line, v, 40, nullptr);
      long b = v[0];
      if (b < 0 || b > 31) {
        l->error = 32;
        return;
      }
      // A 0, which is also what missing numbers give, ends the list of places.
      for (int i = 1; i < 40 && v[i] != 0; i++) {
        if (v[i] < 1 || v[i] > CAVE_PLACES) {
          l->error = 31;
          return;
        }
        // Naming a place twice for the same bit is reported instead of being ignored.
        if (s->attr[v[i]] & (1u << b)) {
          l->error = 8;
          return;
        }
        s->attr[v[i]] |= 1u << b;
      }
      return;
    }
    case 11: {
      Numbers(line, v, 5, nullptr);
      long h = v[0];
      if (h < 1 || h > CAVE_HINTS) {
        l->error = 7;
        return;
      }
      if (v[3] < 0 || v[3] >= CAVE_MESSAGES || v[4] < 0 || v[4] >= CAVE_MESSAGES) {
        l->error = 37;
        return;
      }
      s->hints[h] = Hint{(int)v[1], (int)v[2], (int)v[3], (int)v[4], true};
      // Tracks the highest number, not how many hints there are. Numbers left out below it are
      // told apart by `defined`.
      if (h > s->hintCount) s->hintCount = (int)h;
      return;
    }
    case 13: {
      Numbers(line, v, 3, nullptr);
      // The third number decides the kind of line: 0 makes it a place and its sound message,
      // anything else an object with its sound and text offsets.
      if (v[2] == 0) {
        if (v[0] < 1 || v[0] > CAVE_PLACES) {
          l->error = 31;
          return;
        }
        if (v[1] >= CAVE_MESSAGES || v[1] <= -CAVE_MESSAGES) {
          l->error = 37;
          return;
        }
        s->placeSound[v[0]] = (int)v[1];
      } else {
        if (v[0] < 1 || v[0] > CAVE_OBJECTS) {
          l->error = 33;
          return;
        }
        // An offset past the text table can name no state message (and
        // offset + state would overflow).
        if (v[1] >= kTextEntries || v[2] >= kTextEntries) {
          l->error = 40;
          return;
        }
        // A negative offset is stored as 0, meaning none. "8 5 -1" gives object 8 a sound offset
        // of 5 and no writing, where a third number of 0 would have made 8 a place.
        s->soundOffset[v[0]] = v[1] < 0 ? 0 : v[1];
        s->textOffset[v[0]] = v[2] < 0 ? 0 : v[2];
      }
      return;
    }
  }
}

// Reads the sections; 0 on success, else the error number.
int LoadSections(FILE *file, Game *s) {
  Loader l;
  l.file = file;
  l.game = s;
  char buffer[512];
  bool inSection = false;
  while (ReadLineInFormat(buffer, sizeof buffer, file, FF_UTF8)) {
    // Cuts the rest of the line as a remark. This applies inside message texts too, so no message
    // can contain the character.
    char *hash = strchr(buffer, '#');
    if (hash) *hash = 0;
    const char *p = buffer;
    while (IsBlank(*p)) p++;
    if (!*p) continue;
    long first = 0;
    Numbers(p, &first, 1, nullptr);
    if (!inSection) {
      // Section number 0 is the one regular end of the file. Running out of lines before it gives
      // error 30.
      if (first == 0) return 0;
      if (first < 1 || first == 12 || first >= 15) return 9;
      l.section = (int)first;
      // The number of the section before must not make this section's first line look like a
      // continuation.
      l.lastN = -99999;
      l.objectOfTexts = 0;
      l.lastTravelPlace = 0;
      inSection = true;
      continue;
    }
    // Tested before the line is handed on, so a line whose first number is -1 ends any section,
    // texts included.
    if (first == -1) {
      inSection = false;
      continue;
    }
    LoadLine(&l, p);
    if (l.error) return l.error;
  }
  return 30;
}

// ---- object lists ----------------------------------------------------------------------------

bool Carried(long o) { return o >= 1 && o <= CAVE_OBJECTS && g->place[o] == -1; }
// True at either of an object's two places. A carried object is not "at" the place; Here covers
// both cases.
bool At(long o) { return o >= 1 && o <= CAVE_OBJECTS && (g->place[o] == g->loc || g->fixedAt[o] == g->loc); }
bool Here(long o) { return Carried(o) || At(o); }
long State(long o) { return o >= 1 && o <= CAVE_OBJECTS ? g->state[o] : 0; }

// Takes an entry out of the list at `where`. An object's first listing is also marked as carried
// and counted. For a second listing the list alone changes, and the Drop that follows in Move sets
// fixedAt.
void Carry(long o, long where) {
  if (o < 1 || o > 2 * CAVE_OBJECTS) return;
  if (o <= CAVE_OBJECTS) {
    // Already carried, so it is in no list and must not be counted twice.
    if (g->place[o] == -1) return;
    g->place[o] = -1;
    g->carried++;
  }
  // An object that comes from no place, such as the liquid in the bottle, is counted but has no
  // list to leave.
  if (where < 1 || where > CAVE_PLACES) return;
  if (g->firstObj[where] == o) {
    g->firstObj[where] = g->links[o];
    return;
  }
  long k = g->firstObj[where];
  // Bounded by the number of possible entries, so a damaged chain cannot keep the walk going for
  // ever.
  for (int guard = 0; k && guard < 2 * CAVE_OBJECTS; guard++) {
    if (g->links[k] == o) {
      g->links[k] = g->links[o];
      return;
    }
    k = g->links[k];
  }
}

// Puts an entry at the front of the list at `where`; 0 and -1 are recorded without any list. It
// does not take the entry out of a list it is still in, which is what Move does first.
void Drop(long o, long where) {
  if (o < 1 || o > 2 * CAVE_OBJECTS) return;
  if (o > CAVE_OBJECTS) {
    g->fixedAt[o - CAVE_OBJECTS] = where;
  } else {
    if (g->place[o] == -1) g->carried--;
    g->place[o] = where;
  }
  if (where <= 0 || where > CAVE_PLACES) return;
  g->links[o] = g->firstObj[where];
  g->firstObj[where] = o;
}

void Move(long o, long where) {
  if (o < 1 || o > 2 * CAVE_OBJECTS) return;
  long from = o > CAVE_OBJECTS ? g->fixedAt[o - CAVE_OBJECTS] : g->place[o];
  // Carry raises the carried count and Drop lowers it again, so a move from place to place leaves
  // it unchanged. A carried object skips Carry, and Drop alone lowers the count.
  if (from >= 1 && from <= 300) Carry(o, from);
  Drop(o, where);
}
// Place 0 is in no list, so the object is out of play until something moves it back. A second
// listing stays where it is.
void Destroy(long o) { Move(o, 0); }
// The fixed place changes through the second listing, so that the place
// lists keep agreeing with it.
void SetFixed(long o, long where) { Move(o + CAVE_OBJECTS, where); }
void Put(long o, long where, long value) {
  Move(o, where);
  // Stored as hidden: value 0 becomes -1 and value 1 becomes -2. PromptTail turns it back once the
  // player carries the object.
  g->state[o] = -1 - value;
}
// Objects o and o + 100 taken out of their lists and put back at the front.
void Relist(long o) {
  Move(o, g->place[o]);
  Move(o + CAVE_OBJECTS, g->fixedAt[o]);
}

// The bridge's keeper goes; its second figure stands in its place.
void KeeperLeaves() {
  Move(CO_KEEPER, 0);
  Move(CO_KEEPER + CAVE_OBJECTS, 0);
  Move(CO_KEEPER2, g->startPlace[CO_KEEPER]);
  Move(CO_KEEPER2 + CAVE_OBJECTS, g->startFixed[CO_KEEPER]);
  Relist(CO_BRIDGE);
}

// ---- places ---------------------------------------------------------------------------------

bool Forced(long p) { return p >= 1 && p <= CAVE_PLACES && g->attr[p] == 2; }
bool Bit(long p, int b) { return p >= 1 && p <= CAVE_PLACES && (g->attr[p] >> b) & 1; }
// The places that count as being out of the cave. AfterMove refuses to let the player reach them
// while the cave is closing.
bool Outside(long p) {
  return (p >= 1 && p <= 8) || (p >= 145 && p <= 166) || p == g->startPlace[CO_GEM_E] || p == 180 ||
         p == 182;
}
// Where foes may walk and the first clock may run. It is not the exact opposite of Outside: places
// 9 to 14 and 179 are neither.
bool Deep(long p) {
  return p >= 15 && !(p >= 145 && p <= 166) && p != g->startPlace[CO_GEM_E] && p != 179 && p != 180 &&
         p != 182;
}
// The lamp lights a place whether it is carried or lying there, as long as its state is not 0.
bool Dark() { return !Bit(g->loc, 0) && !(Here(CO_LIGHT) && State(CO_LIGHT) != 0); }
long PlaceLiquid() {
  if (!Bit(g->loc, 2)) return 0;
  return Bit(g->loc, 1) ? CO_OIL : CO_WATER;
}
// State 1 is the empty bottle. A hidden state is turned back first: Put stores an empty bottle as
// -2, and -(-2) - 1 gives 1 again.
long BottleLiquid() {
  long s = State(CO_FLASK);
  if (s < 0) s = -s - 1;
  return s == 0 ? CO_WATER : s == 2 ? CO_OIL : 0;
}
bool FoeHere() {
  // Before level 2 the foes already have places in the table but are not about yet, so they do not
  // count.
  if (g->foeLevel <= 1) return false;
  for (int i = 1; i <= 5; i++)
    if (g->foePlace[i] == g->loc) return true;
  return false;
}
// Numbers that are no place count as empty, which covers the time before the player has two
// earlier places.
bool EmptyList(long p) { return p < 1 || p > CAVE_PLACES || g->firstObj[p] == 0; }

// ---- the turn cycle --------------------------------------------------------------------------

void Describe();
// The steps call each other in a circle: a motion leads to AfterMove, that to Describe, and at a
// forced place Describe calls Movement again.
void AfterMove();
void Movement(long motion);
void Analyse();
void PromptStep();
void VerbNoObject();
void VerbObject();

void Score(bool messages);

// Sets a flag and frees nothing, as callers further up still use g. CaveParse, or CaveInit when
// resuming, frees the game once the steps have returned.
void GameOver() { g->over = true; }
void FinalScore() {
  Score(true);
  GameOver();
}
void FoesWake() {
  Say(136);
  FinalScore();
}

void ShiftObjects() {
  g->prevObj = g->curObj;
  g->curObj = 0;
}
// The usual end of a command. The verb is forgotten and the object becomes the previous one, so
// the next command starts afresh. Steps that wait for a missing word call PromptStep directly to
// keep what they have.
void TurnEnds() {
  g->verb = 0;
  ShiftObjects();
  PromptStep();
}
// Prints the pending reply and ends the turn. VerbFirst sets it to the verb's default message and
// Reply replaces it, so a verb that just calls this gives its default answer, and a reply of 0
// says nothing.
void SpeakEnd() {
  if (g->speak) Say(g->speak);
  TurnEnds();
}
// Asks for the missing object. The verb is kept, so a single word typed next is taken as its
// object.
void What() {
  g->wordW = g->word1;
  g->param[1] = 0;
  Say(257);
  g->curObj = 0;
  PromptStep();
}

void Die() {
  // No revival is offered while the cave is closing: the death is counted and the game ends with
  // the score.
  if (g->closing) {
    Say(131);
    g->deaths++;
    FinalScore();
    return;
  }
  // Taken before the count goes up: the first death asks with message 81 and the second with 83. A
  // "yes" is answered with 80 + 2 * deaths after the increase, so 82 follows 81.
  Say(81 + 2 * g->deaths);
  g->deaths++;
  g->inputState = 3;
}

// Steps 2 to 4 of the prompt step.
void PromptTail() {
  if (g->over) return;
  if (g->closed) {
    // Must come before the loop below, which makes the state of every carried object normal and
    // would hide that the shell has just been picked up.
    if (Carried(CO_SHELL2) && State(CO_SHELL2) < 0) SayState(CO_SHELL2, 1);
    for (int o = 1; o <= CAVE_OBJECTS; o++)
      if (Carried(o) && g->state[o] < 0) g->state[o] = -1 - g->state[o];
  }
  // Describe lets the player fall in the dark only if this was set, so the first step into
  // darkness is free of risk.
  g->wasDark = Dark();
  // Leaving the place forgets the knife. -1, meaning its message was given, stays.
  if (g->knife > 0 && g->knife != g->loc) g->knife = 0;
  g->inputState = 2;
}

// Decides whether a hint fits the situation once its turns are up. There are three outcomes: true
// asks the question, refused restarts the count, and false without refused leaves the count
// standing so that the next prompt tries again.
bool HintOffered(int h, bool *refused) {
  *refused = false;
  auto left = [&]() { return false; };
  auto refuse = [&]() {
    *refused = true;
    return false;
  };
  switch (h) {
    case 1: return State(CO_GATE) == 0 && !Here(CO_KEY) ? true : refuse();
    case 2: return At(CO_PET) && Carried(CO_WAND) && g->prevObj == CO_PET ? true : left();
    case 3: return Here(CO_GUARDIAN) && !Here(CO_PET) ? true : refuse();
    case 4:
      return EmptyList(g->loc) && EmptyList(g->prevLoc) && EmptyList(g->prevLoc2) && g->carried > 1 ? true
                                                                                                      : refuse();
    case 5: return State(CO_GEM_A) != -1 && State(CO_GEM_B) == -1 ? true : refuse();
    case 6: return true;
    case 7: return g->foeLevel == 0 ? true : refuse();
    case 8: return EmptyList(g->loc) && EmptyList(g->prevLoc) && EmptyList(g->prevLoc2) ? true : left();
    case 9: {
      // Once foes are about, the hint makes no sense with all five gone. Before that their places
      // are not looked at.
      if (g->foeLevel > 1) {
        bool allDead = true;
        for (int i = 1; i <= 5; i++) allDead &= g->foePlace[i] == 0;
        if (allDead) return refuse();
      }
      bool foeAt = false;
      for (int i = 1; i <= 5; i++) foeAt |= g->foePlace[i] == g->loc;
      return Here(CO_BRUTE) && !foeAt ? true : left();
    }
    case 10: return g->unseen == 1 && State(CO_HIDDEN) < 0 ? true : refuse();
  }
  return false;
}

void PromptStep() {
  if (g->over) return;
  // Hint bits start at bit 11, so places that count for no hint skip the loop and leave the
  // counters as they are.
  if (g->loc >= 1 && g->loc <= CAVE_PLACES && (g->attr[g->loc] >> 11) != 0) {
    for (int h = 1; h <= g->hintCount; h++) {
      // A number the file leaves out is no hint (it would be offered at once).
      if (g->hintUsed[h] || !g->hints[h].defined) continue;
      // With the increase below this makes 0: a marked place that does not count for hint h starts
      // its count again.
      if (!Bit(g->loc, h + 10)) g->hintTurns[h] = -1;
      g->hintTurns[h]++;
      if (g->hintTurns[h] < g->hints[h].turns) continue;
      // HintOffered has rules for hints 1 to 10 alone; a higher number in the file stops the game
      // when its turns are up.
      if (h > 10) {
        Fatal(27);
        GameOver();
        return;
      }
      bool refused = false;
      if (HintOffered(h, &refused)) {
        g->hintTurns[h] = 0;
        if (g->hints[h].question) Say(g->hints[h].question);
        g->hint = h;
        g->inputState = 4;
        // Returns without PromptTail, which runs after the player's answer has been dealt with.
        return;
      }
      if (refused) g->hintTurns[h] = 0;
    }
  }
  PromptTail();
}

// Describing the place after a move.
void Describe() {
  if (g->over) return;
  // Place 0 stands for death. MoveFoes and the fatal moves set it and leave the rest to this test.
  if (g->loc == 0) {
    Die();
    return;
  }
  int description = g->shortDesc[g->loc];
  // Without a short description the long one is used every time. "Look" gets the long one by
  // setting the visits to 0.
  if (!description || g->visits[g->loc] % g->interval == 0) description = g->longDesc[g->loc];
  bool forced = Forced(g->loc);
  if (!forced && Dark()) {
    // Percent gives 0 to 99, so the chance is 35 in 100, and it applies after a turn that already
    // ended in the dark.
    if (g->wasDark && Percent() <= 34) {
      Say(23);
      // Revival drops the player's belongings at prevLoc2, so it is set to the place of death.
      g->prevLoc2 = g->loc;
      Die();
      return;
    }
    description = g->msg[16];
  }
  if (Carried(CO_COMPANION)) Say(141);
  SayPosition(description);
  if (forced) {
    // A forced place leads on at once.  Forced places that lead round in a
    // circle, or nowhere, would go on for ever (and exhaust the stack): after
    // as many forced moves as there are places the player stays put.
    if (g->forcedDepth >= CAVE_PLACES) return;
    g->forcedDepth++;
    Movement(1);
    if (g) g->forcedDepth--;
    return;
  }
  if (g->loc == 33 && !g->closing && Percent() < 25) Say(7);
  if (!Dark()) {
    // Visits in the dark do not count, as the place's own description was not shown.
    g->visits[g->loc]++;
    for (long k = g->firstObj[g->loc]; k; k = g->links[k]) {
      long o = k > CAVE_OBJECTS ? k - CAVE_OBJECTS : k;
      if (o == CO_STAIR && Carried(CO_GOLD)) continue;
      // The first sight of a hidden object gives it a normal state, 1 for the flyer and the leash
      // and 0 for the rest, and takes it off the count of unseen treasures.
      if (g->state[o] < 0) {
        // In the closed storeroom hidden objects stay undescribed and hidden until they are picked
        // up.
        if (g->closed) continue;
        g->state[o] = (o == CO_FLYER || o == CO_LEASH) ? 1 : 0;
        g->unseen--;
      }
      long st = g->state[o];
      // The stairs stand at two places under one state, so their second place always uses message
      // 1, the view from the other end.
      if (o == CO_STAIR && g->loc == g->fixedAt[CO_STAIR]) st = 1;
      SayState(o, st);
    }
  }
  TurnEnds();
}

// ---- movement, foes, clocks ----------------------------------------------------------------

long EntryVerb(long e) { return labs(e) % 1000; }
long EntryCode(long e) { return labs(e) / 1000; }
// The entry's sign marks the end of the list, so these helpers drop it and EntryLast tests it.
// -35014044 gives word 44, code 35014 and destination 14.
long EntryDest(long e) { return EntryCode(e) % 1000; }
bool EntryLast(long e) { return e < 0; }

// Below 100 the condition is a chance in percent, 101 to 200 asks for a carried object, and 201 to
// 300 for one that is here. From 301 on it forbids a state: 415 holds unless object 15 is in state
// 1. 100 holds for the player, but foes do not use such entries.
bool ConditionHolds(long m) {
  if (m == 0 || m == 100) return true;
  if (m < 100) return Percent() < m;
  if (m <= 200) return Carried(m - 100);
  if (m <= 300) return Here(m - 200);
  return State(m % 100) != m / 100 - 3;
}

void ShiftPlaces() {
  g->prevLoc2 = g->prevLoc;
  g->prevLoc = g->loc;
}

void MoveFoes();

// A motion that leads nowhere: the reply, then the steps after a move at
// the same place.
void NoMove(long reply) {
  Say(reply);
  g->newLoc = g->loc;
  AfterMove();
}

// Looks up motion k in the travel list of the current place and carries out the first entry whose
// condition holds. Every path ends in AfterMove, in a message, in death or in the end of the game,
// so callers must return straight after it.
void Movement(long k) {
  if (g->over) return;
  g->newLoc = g->loc;
  int start = g->travelStart[g->loc];
  if (!start) {
    Fatal(26);
    GameOver();
    return;
  }
  if (k == 57) {
    if (g->detail < 3) Say(15);
    g->detail++;
    // Looking around must not count as a second step in the dark, or it could kill the player.
    g->wasDark = 0;
    g->visits[g->loc] = 0;
    AfterMove();
    return;
  }
  // A motion that goes nowhere. Verbs use it to have the place described again after a change, and
  // CaveInit to describe it after a resume.
  if (k == 21) {
    AfterMove();
    return;
  }
  if (k == 67) {
    NoMove(Outside(g->loc) && g->loc != 8 ? 57 : 58);
    return;
  }
  if (k == 8) {
    long target = g->prevLoc;
    // The player never chose to stop at a forced place, so going back means the place before it.
    if (Forced(target)) target = g->prevLoc2;
    // Done after the target is read, as the shift overwrites prevLoc.
    ShiftPlaces();
    if (Bit(g->loc, 4)) {
      NoMove(274);
      return;
    }
    if (target == g->loc) {
      NoMove(91);
      return;
    }
    int chosen = 0, viaForced = 0;
    for (int i = start; i <= kTravelMax; i++) {
      long e = g->travel[i];
      long d = EntryDest(e);
      if (d == target && !chosen) chosen = i;
      if (d >= 1 && d <= 300 && d <= CAVE_PLACES && Forced(d)) {
        int s2 = g->travelStart[d];
        // Remembers a way that leads to the target through a forced place, for use when no entry
        // goes there directly.
        if (s2 && EntryDest(g->travel[s2]) == target) viaForced = i;
      }
      if (EntryLast(e)) break;
    }
    if (!chosen) chosen = viaForced;
    if (!chosen) {
      NoMove(140);
      return;
    }
    // Going back becomes the ordinary word of that entry and runs through the search below, so
    // conditions on the way still apply.
    k = EntryVerb(g->travel[chosen]);
  } else {
    ShiftPlaces();
  }
  int i = start;
  for (;; i++) {
    long e = g->travel[i];
    long v = EntryVerb(e);
    // Word 1 matches every motion, which is how a forced place leads on whatever is asked.
    if (v == k || v == 1) break;
    if (EntryLast(e) || i >= kTravelMax) {
      // The tests are not exclusive and the last one that holds wins, so their order is part of
      // the result.
      long reply = 12;
      if (k == 29 || k == 30 || (k >= 43 && k <= 50)) reply = 52;
      if (k == 7 || k == 36 || k == 37) reply = 10;
      if (k == 11 || k == 19) reply = 11;
      if (g->verb == 19 || g->verb == 20) reply = 59;
      if (k == 17) reply = 80;
      if (k == 62 || k == 65) reply = 42;
      NoMove(reply);
      return;
    }
  }
  for (;;) {
    long e = g->travel[i];
    long code = EntryCode(e);
    long m = code / 1000, d = code % 1000;
    g->lastTravel = code;
    bool ok = ConditionHolds(m);
    // Special move 302 drops the gem here and is then treated as a failed condition, so the next
    // entry with another code does the actual moving.
    if (ok && d == 302) {
      Drop(CO_GEM_A, g->loc);
      ok = false;
    }
    if (!ok) {
      // skip to the first entry whose destination code differs
      for (;;) {
        // A list must end in an entry that can always be taken. Running out of entries after a
        // failed condition is an error in the file.
        if (EntryLast(g->travel[i]) || i >= kTravelMax) {
          Fatal(25);
          GameOver();
          return;
        }
        i++;
        // Entries with the same code differ only in their words and share the failed condition, so
        // all of them are passed over. The words of later entries are not compared again.
        if (EntryCode(g->travel[i]) != code) break;
      }
      continue;
    }
    if (d >= 1 && d <= 300) {
      g->newLoc = d;
    } else if (d > 500) {
      NoMove(d - 500);
      return;
    } else if (d == 301) {
      // Special move 301 lets the player through with empty hands or with the one gem. The two
      // ends add up to 199, so 99 leads to 100 and back.
      if (g->carried == 0 || (g->carried == 1 && Carried(CO_GEM_A))) {
        g->newLoc = 199 - g->loc;
      } else {
        NoMove(117);
        return;
      }
    } else if (d == 303) {
      // State 1 means the player has crossed once: the keeper comes back, takes over from his
      // second figure and bars the way.
      if (State(CO_KEEPER) == 1) {
        SayState(CO_KEEPER, 1);
        g->state[CO_KEEPER] = 0;
        Move(CO_KEEPER2, 0);
        Move(CO_KEEPER2 + CAVE_OBJECTS, 0);
        Move(CO_KEEPER, g->startPlace[CO_KEEPER]);
        Move(CO_KEEPER + CAVE_OBJECTS, g->startFixed[CO_KEEPER]);
        Relist(CO_BRIDGE);
        NoMove(0);
        return;
      }
      // The bridge joins the keeper's two places, so their sum less the present one is the far
      // side.
      g->newLoc = g->startPlace[CO_KEEPER] + g->startFixed[CO_KEEPER] - g->loc;
      // This crossing uses up the passage, and the next attempt meets the keeper again.
      if (State(CO_KEEPER) == 0) g->state[CO_KEEPER] = 1;
      if (Carried(CO_COMPANION)) {
        Say(162);
        g->state[CO_BRIDGE] = 1;
        g->state[CO_KEEPER] = 2;
        Drop(CO_COMPANION, g->newLoc);
        SetFixed(CO_COMPANION, -1);
        g->state[CO_COMPANION] = 3;
        // The companion's weight brings the bridge down. prevLoc2 is set to the far side, so the
        // player's belongings are found there after revival.
        g->prevLoc2 = g->newLoc;
        g->loc = 0;
        g->newLoc = 0;
        Describe();
        return;
      }
    } else {
      Fatal(20);
      GameOver();
      return;
    }
    break;
  }
  if (g->newLoc < 0 || g->newLoc > CAVE_PLACES) g->newLoc = 0;
  AfterMove();
}

// Moves the foes and the thief after each step of the player. foeLevel goes from 0 (not started)
// to 1 once the player is deep, to 2 when the foes first appear, and to 3 at their first attack.
// Forced places and those with bit 3 are left out.
void MoveFoes() {
  if (g->loc == 0 || Forced(g->loc) || Bit(g->loc, 3)) return;
  if (g->foeLevel == 0) {
    if (Deep(g->loc)) g->foeLevel = 1;
    return;
  }
  if (g->foeLevel == 1) {
    if (!Deep(g->loc)) return;
    // At level 1 each move deep in the cave has a 5 in 100 chance of starting the foes, or 15 at
    // places with bit 4.
    if (Percent() >= (Bit(g->loc, 4) ? 15 : 5)) return;
    g->foeLevel = 2;
    // Two tries, each with an even chance of removing one of the five at random. Both may hit the
    // same foe, so none, one or two are gone from the start.
    for (int t = 0; t < 2; t++)
      if (Percent() < 50) g->foePlace[1 + Random(5)] = 0;
    for (int i = 1; i <= 5; i++) {
      // No foe starts where the player stands; one that would is put at place 18.
      if (g->foePlace[i] == g->loc) g->foePlace[i] = 18;
      g->foePrev[i] = g->foePlace[i];
    }
    Say(3);
    Drop(CO_MISSILE, g->loc);
    return;
  }
  g->present = g->attacking = g->hits = 0;
  for (int i = 1; i <= kMovers; i++) {
    if (g->foePlace[i] == 0) continue;
    long from = g->foePlace[i];
    std::vector<long> candidates;
    int start = g->travelStart[from];
    for (int e = start; start && e <= kTravelMax; e++) {
      long entry = g->travel[e];
      long d = EntryDest(entry), m = EntryCode(entry) / 1000;
      long last = candidates.empty() ? -1 : candidates.back();
      // A mover goes to deep, unforced places, does not turn back while there is another way, and
      // the thief also keeps out of places with bit 3. The comparison with the last candidate
      // stops neighbouring entries for one place from counting twice.
      if (d >= 15 && d <= 300 && d <= CAVE_PLACES && Deep(d) && d != g->foePrev[i] && d != from && d != last &&
          !Forced(d) && m != 100 && !(i == kMovers && Bit(d, 3)) && candidates.size() < 19)
        candidates.push_back(d);
      if (EntryLast(entry)) break;
    }
    long former = g->foePrev[i];
    g->foePrev[i] = from;
    // In a dead end the mover goes back to where it came from.
    g->foePlace[i] = candidates.empty() ? former : candidates[(size_t)Random((int)candidates.size())];
    if (g->foePlace[i] < 0 || g->foePlace[i] > CAVE_PLACES) g->foePlace[i] = 0;
    // A mover sees the player when either its old or its new place is the player's. Having seen
    // him it keeps following as long as he stays deep.
    bool seen = (g->foeSeen[i] && Deep(g->loc)) || g->foePlace[i] == g->loc || g->foePrev[i] == g->loc;
    g->foeSeen[i] = seen;
    if (!seen) continue;
    g->foePlace[i] = g->loc;
    if (i < kMovers) {
      g->present++;
      // A foe that was already here attacks; one that has just arrived is merely present.
      if (g->foePrev[i] == g->loc) {
        g->attacking++;
        // A thrown knife lies here for the rest of the player's stay, unless its message was
        // already given, which -1 records.
        if (g->knife >= 0) g->knife = g->loc;
        // The chance of a hit grows with the level: none at 2, 95 in 1000 at 3, and 380 in 1000 at
        // 6.
        if (Random(1000) < 95 * (g->foeLevel - 2)) g->hits++;
      }
      continue;
    }
    // the thief
    if (g->loc == g->chestPlace || State(CO_HOARD) >= 0) continue;
    bool noticed = false, struck = false;
    auto exempt = [&](int t) {
      // This treasure is left alone at its own starting place and at that of CO_GEM_A.
      return t == CO_GEM_B &&
             (g->place[t] == g->startPlace[CO_GEM_B] || g->place[t] == g->startPlace[CO_GEM_A]);
    };
    for (int t = CAVE_FIRST_TREASURE; t <= CAVE_LAST_TREASURE && !struck; t++) {
      if (exempt(t)) continue;
      if (Carried(t)) struck = true;
      else if (Here(t)) noticed = true;
    }
    auto chestArrives = [&]() {
      // The chest and the note come into play once, the first time this is called with the chest
      // still nowhere.
      if (g->place[CO_HOARD] == 0) {
        Move(CO_HOARD, g->chestPlace);
        Move(CO_NOTE, g->maze2);
      }
    };
    if (struck) {
      chestArrives();
      Say(128);
      for (int t = CAVE_FIRST_TREASURE; t <= CAVE_LAST_TREASURE; t++) {
        if (exempt(t)) continue;
        // Along with what is carried the thief takes loose treasures lying here, but not fixed
        // ones.
        if ((g->place[t] == g->loc && g->fixedAt[t] == 0) || Carried(t)) Move(t, g->chestPlace);
      }
      g->foePlace[i] = g->foePrev[i] = g->chestPlace;
      g->foeSeen[i] = 0;
    } else if (g->unseen == 1 && !noticed && g->place[CO_HOARD] == 0 && Here(CO_LIGHT) && State(CO_LIGHT) == 1) {
      chestArrives();
      Say(186);
      g->foePlace[i] = g->foePrev[i] = g->chestPlace;
      g->foeSeen[i] = 0;
    } else if (g->foePrev[i] != g->foePlace[i] && Percent() < 20) {
      Say(127);
    }
  }
  if (g->present) {
    g->param[1] = g->present;
    Say(g->present == 1 ? 5 : 4);
  }
  if (g->attacking) {
    // Raised after the hits were worked out at level 2, where the chance is 0, so the first attack
    // always misses.
    if (g->foeLevel == 2) g->foeLevel = 3;
    g->param[1] = g->attacking;
    long k = g->attacking == 1 ? 6 : 250;
    Say(k);
    g->param[1] = g->hits;
    // No hit gives k + 3, one hit k + 2, and more k + 1, through integer division. For one
    // attacker that is 9 or 8; for several 253, 252 or 251.
    Say(k + 1 + 2 / (g->hits + 1));
    if (g->hits) {
      g->prevLoc2 = g->loc;
      g->loc = 0;
    }
  }
}

void AfterMove() {
  if (g->over) return;
  if (Outside(g->newLoc) && g->newLoc != 0 && g->closing) {
    Say(130);
    g->newLoc = g->loc;
    // The first attempt to leave cuts the time left to 15 turns; panic keeps later attempts from
    // setting it to 15 again.
    if (!g->panic) g->clock2 = 15;
    g->panic = 1;
  }
  if (g->newLoc != g->loc && !Forced(g->loc) && !Bit(g->loc, 3)) {
    for (int i = 1; i <= 5; i++) {
      // A foe that has seen the player and came from the place he wants to go to blocks the way.
      if (g->foePrev[i] == g->newLoc && g->foeSeen[i]) {
        Say(2);
        g->newLoc = g->loc;
        break;
      }
    }
  }
  g->loc = g->newLoc;
  // Must come before Describe, since a hit sets loc to 0 and Describe then deals with the death.
  MoveFoes();
  if (g->over) return;
  Describe();
}

// 1 when the command goes on to be analysed.
bool Clocks() {
  // The first clock runs only when all treasures have been seen and the player is deep in the
  // cave, and not at place 33.
  if (g->unseen == 0 && Deep(g->loc) && g->loc != 33) g->clock1--;
  if (g->clock1 == 0) {
    g->state[CO_GATE] = 0;
    g->state[CO_GAP] = 0;
    for (int i = 1; i <= kMovers; i++) {
      g->foePlace[i] = 0;
      g->foeSeen[i] = 0;
    }
    KeeperLeaves();
    if (State(CO_COMPANION) != 3) Destroy(CO_COMPANION);
    g->state[CO_LEASH] = 0;
    SetFixed(CO_LEASH, 0);
    g->state[CO_MISSILE] = 0;
    SetFixed(CO_MISSILE, 0);
    Say(129);
    // Below 0 this branch is not entered again, and the second clock starts with the next command.
    g->clock1 = -1;
    g->closing = 1;
    return true;
  }
  if (g->clock1 < 0) g->clock2--;
  if (g->clock1 < 0 && g->clock2 == 0) {
    // Lays out the storeroom at places 115 and 116. Everything is put there in a hidden state, so
    // the player has to pick an object up before its state counts.
    Put(CO_FLASK, 115, 1);
    for (long o : {CO_VINE, CO_SHELL2, CO_LIGHT, CO_WAND, CO_FOE}) Put(o, 115, 0);
    g->textOffset[CO_SHELL2] = 3;
    g->loc = g->prevLoc = g->newLoc = 115;
    Put(CO_GATE, 116, 0);
    Put(CO_SIGNPOST, 116, 0);
    g->textOffset[CO_SIGNPOST]++;
    Put(CO_GUARDIAN, 116, 1);
    Put(CO_PET, 116, 1);
    Put(CO_CARRIER, 116, 0);
    Put(CO_WAND2, 116, 0);
    Put(CO_CUSHION, 116, 0);
    Put(CO_GLASS, 115, 0);
    SetFixed(CO_GLASS, 116);
    // Runs after the objects above were moved away from the player, so it removes just what he
    // still carries.
    for (int o = 1; o <= CAVE_OBJECTS; o++)
      if (Carried(o)) Destroy(o);
    Say(132);
    g->closed = 1;
    AfterMove();
    // The player has been moved and told so; the command he typed belonged to the old place and is
    // dropped.
    return false;
  }
  if (State(CO_LIGHT) == 1) g->lampLife--;
  if (g->lampLife <= 30) {
    // Fresh batteries go into the lamp by themselves when it is nearly spent and both are here.
    // State 1 marks them as used.
    if (Here(CO_REFILL) && State(CO_REFILL) == 0 && Here(CO_LIGHT)) {
      Say(188);
      g->state[CO_REFILL] = 1;
      if (Carried(CO_REFILL)) Drop(CO_REFILL, g->loc);
      g->lampLife += 2500;
      g->lampWarned = 0;
    } else if (g->lampLife == 0) {
      // Going from 0 to -1 makes the lamp go out once, and LightVerb refuses to light it while the
      // value is negative.
      g->lampLife = -1;
      g->state[CO_LIGHT] = 0;
      if (Here(CO_LIGHT)) Say(184);
    } else if (!g->lampWarned && Here(CO_LIGHT)) {
      g->lampWarned = 1;
      Say(State(CO_REFILL) == 1 ? 189 : g->place[CO_REFILL] != 0 ? 187 : 183);
    }
  }
  return true;
}

// ---- vocabulary and yes/no -----------------------------------------------------------------

bool SameIgnoringCase(const std::string &a, const std::string &b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (tolower((unsigned char)a[i]) != tolower((unsigned char)b[i])) return false;
  return true;
}

// Looks a word up and returns its code, or -1. With a class of 0 or more just that class is
// searched, the number comes back without the thousands, and a miss also prints error 5.
long Vocab(std::string word, int cls) {
  // Words that start with an ASCII letter are compared by their first five bytes, so "inventory"
  // is looked up as "inven" and the file must list it like that. Other words are compared whole.
  if (!word.empty() && (unsigned char)word[0] < 128 && word.size() > 5) word.resize(5);
  for (size_t i = 0; i < g->words.size(); i++) {
    if (g->codes[i] < 0) break;
    if (!SameIgnoringCase(g->words[i], word)) continue;
    if (cls < 0) return g->codes[i];
    if (g->codes[i] / 1000 == cls) return g->codes[i] % 1000;
  }
  if (cls >= 0) Fatal(5);
  return -1;
}

// Besides the English words, any word the file gives code 3271 counts as yes, and 3054 as no.
bool IsYes(const char *line) {
  return SameIgnoringCase(line, "yes") || SameIgnoringCase(line, "y") || Vocab(line, -1) == 3271;
}
bool IsNo(const char *line) {
  return SameIgnoringCase(line, "no") || SameIgnoringCase(line, "n") || Vocab(line, -1) == 3054;
}

// ---- verbs -----------------------------------------------------------------------------------

void Reply(long n) { g->speak = n; }

void Take(long o);
void CommonDrop(long o);

void Fill(long o);
void Feed(long o);
void Attack(long o);

// For verbs given without an object when the situation leaves one sensible choice, or for a call
// with 0 that lets the verb choose.
void AsWithObject(long o) {
  g->curObj = o;
  VerbObject();
}

void Take(long o) {
  if (Carried(o)) {
    long r = 25;
    if (o == CO_VINE && State(o) < 1) r = 115;
    if (o == CO_COMPANION && State(o) == 1) r = 169;
    if (o == CO_NOTE) {
      r = 190;
      Destroy(CO_NOTE);
    }
    if (o == CO_BASIN) r = 215;
    if (o == CO_HOLLOW) r = 217;
    if (o == CO_POTION) r = 239;
    if (o == CO_SIGNPOST) r = 196;
    if (o == CO_FLYER && State(o) == 2) r = 222;
    if (o == CO_LEASH && State(CO_COMPANION) != 0) r = 170;
    Reply(r);
    SpeakEnd();
    return;
  }
  if (g->fixedAt[o] != 0) {
    SpeakEnd();
    return;
  }
  if (o == CO_WATER || o == CO_OIL) {
    long liquid = o;
    // A liquid is taken by way of the bottle. If the bottle already holds it the bottle is taken;
    // if it is carried empty this becomes filling.
    o = CO_FLASK;
    g->curObj = o;
    if (!Here(CO_FLASK)) {
      Reply(104);
      SpeakEnd();
      return;
    }
    if (BottleLiquid() != liquid) {
      if (Carried(CO_FLASK) && State(CO_FLASK) == 1) {
        Fill(CO_FLASK);
        return;
      }
      Reply(Carried(CO_FLASK) ? 105 : 104);
      SpeakEnd();
      return;
    }
  }
  // Seven objects are the limit. The test comes before anything is changed.
  if (g->carried > 6) {
    Reply(92);
    SpeakEnd();
    return;
  }
  if (o == CO_PET) {
    long s = State(CO_PET);
    // In the carrier, either openly (1) or hidden in the storeroom (-2). The two are picked up
    // together.
    if (s == 1 || s == -2) {
      Carry(CO_CARRIER, g->loc);
    } else if (s == 2) {
      Reply(238);
      Destroy(CO_PET);
      SpeakEnd();
      return;
    } else if (s == 0) {
      if (Carried(CO_WAND)) {
        Reply(26);
        SpeakEnd();
        return;
      }
      if (!Carried(CO_CARRIER)) {
        Reply(27);
        SpeakEnd();
        return;
      }
      // Catching the pet takes the carrier in hand and no wand; from here on its state tells that
      // it is inside.
      g->state[CO_PET] = 1;
      Carry(CO_CARRIER, g->loc);
    }
  } else if (o == CO_CARRIER && (State(CO_PET) == 1 || State(CO_PET) == -2)) {
    Carry(CO_PET, g->loc);
  }
  Carry(o, g->loc);
  // The liquid is an object of its own and is carried along with the bottle, so it adds to the
  // carried count.
  if (o == CO_FLASK && BottleLiquid()) Carry(BottleLiquid(), g->loc);
  if ((o == CO_GEM_A || o == CO_GEM_C || o == CO_GEM_D || o == CO_GEM_E) && State(o) != 0) {
    g->state[o] = 0;
    // Taking the gem out of the hollow empties it again; DropVerb sets these two states the other
    // way round.
    g->state[CO_HOLLOW] = 1;
  }
  Say(54);
  TurnEnds();
}

void CommonDrop(long o) {
  // Dropping the liquid by name drops the bottle. The liquid then goes to place 0, while the
  // bottle's state still tells what is in it.
  if (o == BottleLiquid() && o != 0) o = CO_FLASK;
  if (o == CO_FLASK && BottleLiquid()) Move(BottleLiquid(), 0);
  // The pet in its carrier is put down with it and keeps state 1. Dropped by itself it gets state
  // 2 at places 145 to 166 and 0 elsewhere.
  if (o == CO_CARRIER && State(CO_PET) == 1) Drop(CO_PET, g->loc);
  Drop(o, g->loc);
  if (o == CO_PET) g->state[CO_PET] = (g->loc >= 145 && g->loc <= 166) ? 2 : 0;
  TurnEnds();
}

void DropVerb(long o) {
  // Both wands answer to the same word, so the second stands in when the first is not carried.
  if (o == CO_WAND && Carried(CO_WAND2) && !Carried(CO_WAND)) o = CO_WAND2;
  g->curObj = o;
  if (!Carried(o)) {
    SpeakEnd();
    return;
  }
  if (o == CO_PET && Here(CO_GUARDIAN)) {
    Say(30);
    // In the closed storeroom letting the pet at the guardian wakes the foes and ends the game, so
    // nothing is dropped.
    if (g->closed) {
      FoesWake();
      return;
    }
    Destroy(CO_GUARDIAN);
    g->state[CO_GUARDIAN] = 1;
    CommonDrop(o);
    return;
  }
  if ((o == CO_GEM_A || o == CO_GEM_C || o == CO_GEM_D || o == CO_GEM_E) && At(CO_HOLLOW) &&
      State(CO_HOLLOW) != 0) {
    Say(218);
    g->state[o] = 1;
    g->state[CO_HOLLOW] = 0;
    if (Here(CO_FLYER) && ((o == CO_GEM_C && State(CO_FLYER) == 2) || (o == CO_GEM_A && State(CO_FLYER) != 2))) {
      long k = o == CO_GEM_C ? 221 : Carried(CO_FLYER) ? 220 : 219;
      Say(k);
      if (k != 220) {
        long s = State(CO_FLYER);
        // Switches the flyer between states 0 and 2. Its second listing is set up on the far side
        // when it is 0 and taken away otherwise; while it is carried a message is all that
        // happens.
        g->state[CO_FLYER] = 2 - s;
        Move(CO_FLYER + CAVE_OBJECTS, s == 0 ? g->startPlace[CO_GEM_E] : 0);
      }
    }
    CommonDrop(o);
    return;
  }
  if (o == 54 && Here(CO_MACHINE)) {
    Destroy(54);
    Drop(CO_REFILL, g->loc);
    SayState(CO_REFILL, 0);
    TurnEnds();
    return;
  }
  if (o == CO_PET) {
    if (At(CO_BEAST) && State(CO_BEAST) == 0) {
      Say(154);
      Destroy(CO_PET);
      g->state[CO_PET] = 0;
      TurnEnds();
      return;
    }
    Say(54);
    CommonDrop(o);
    return;
  }
  if (o == CO_COMPANION && At(CO_KEEPER)) {
    Say(163);
    KeeperLeaves();
    g->state[CO_KEEPER] = 2;
    CommonDrop(o);
    return;
  }
  if (o == CO_FRAGILE) {
    if (g->loc == g->startPlace[CO_CUSHION]) {
      Say(54);
    } else {
      // The cushion saves the fragile object: state 0 is whole and 2 is broken. The message is the
      // state plus 1, and a broken one is fixed here so that it cannot be picked up.
      g->state[CO_FRAGILE] = At(CO_CUSHION) ? 0 : 2;
      SayState(CO_FRAGILE, g->state[CO_FRAGILE] + 1);
      if (g->state[CO_FRAGILE]) SetFixed(CO_FRAGILE, -1);
    }
    CommonDrop(o);
    return;
  }
  Say(54);
  CommonDrop(o);
}

void SayVerb() {
  if (!g->word2.empty()) g->word1 = g->word2;
  g->wordW = g->word1;
  long code = Vocab(g->word1, -1);
  // These words do something when spoken, so they are analysed as if they had been typed alone.
  // Any other word is just repeated.
  if (code == 62 || code == 65 || code == 71 || code == 2025 || code == 2034) {
    g->word2.clear();
    g->curObj = 0;
    Analyse();
    return;
  }
  Say(258);
  TurnEnds();
}

void LockVerb(long o) {
  long v = g->verb;
  if (o == CO_KEY) Reply(55);
  else if (o == CO_CARRIER) Reply(32);
  else if (o == CO_HINGE) Reply(State(CO_HINGE) == 1 ? 54 : 111);
  else if (o == CO_SHELL || o == CO_SHELL2) {
    long k = o == CO_SHELL2 ? 1 : 0;
    Reply(124 + k);
    if (Carried(o)) Reply(120 + k);
    else if (!Carried(CO_PRY)) Reply(122 + k);
    else if (v == 6) Reply(61);
    else if (g->speak == 124) {
      Destroy(CO_SHELL);
      Drop(CO_SHELL2, g->loc);
      Drop(CO_INNER_GEM, 105);
    }
  } else if (o == CO_GATE || o == CO_LEASH || (g->speak == 31 && o != 0)) {
    if (o != CO_LEASH) o = CO_GATE;
    if (!Here(CO_KEY)) {
      Reply(31);
    } else if (o == CO_LEASH && v == 6) {
      if (g->loc != g->startPlace[CO_LEASH]) Reply(173);
      else if (State(CO_LEASH) != 0) Reply(34);
      else {
        Reply(172);
        g->state[CO_LEASH] = 2;
        if (Carried(CO_LEASH)) Drop(CO_LEASH, g->loc);
        SetFixed(CO_LEASH, -1);
      }
    } else if (o == CO_LEASH) {
      if (State(CO_LEASH) == 0) Reply(37);
      else if (State(CO_COMPANION) == 0) Reply(41);
      else {
        Reply(171);
        g->state[CO_LEASH] = 0;
        SetFixed(CO_LEASH, 0);
        if (State(CO_COMPANION) != 3) g->state[CO_COMPANION] = 2;
        // State 3 is the companion after the fall of the bridge, and it stays fixed even without
        // the leash.
        SetFixed(CO_COMPANION, State(CO_COMPANION) == 3 ? -1 : 0);
      }
    } else if (g->closing) {
      Reply(130);
      // Trying the gate while the cave closes has the same effect as trying to walk out: the time
      // left drops to 15, once.
      if (!g->panic) g->clock2 = 15;
      g->panic = 1;
    } else {
      // The reply comes from the old state and the verb: closing a shut gate gives 34 and an open
      // one 35; opening a shut gate gives 36 and an open one 37. The state must therefore change
      // afterwards.
      Reply(34 + State(CO_GATE) + 2 * (v == 4));
      g->state[CO_GATE] = v == 4 ? 1 : 0;
    }
  }
  SpeakEnd();
}

void LightVerb(long o) {
  if (o == CO_LIGHT) {
    Reply(184);
    if (g->lampLife >= 0) {
      g->state[CO_LIGHT] = 1;
      Say(39);
      if (g->wasDark) {
        Movement(21);
        // The place could not be seen before, so it is described now that there is light.
        return;
      }
      TurnEnds();
      return;
    }
  } else if (o == CO_BASIN) {
    Reply(38);
    if (State(CO_BASIN) != 0) {
      Reply(209);
      g->state[CO_BASIN] = 2;
    }
  }
  SpeakEnd();
}

void ExtinguishVerb(long o) {
  if (o == CO_LIGHT) {
    g->state[CO_LIGHT] = 0;
    Say(40);
    if (Dark()) Say(16);
    TurnEnds();
    return;
  }
  if (o == CO_BEAST || o == 37) Reply(146);
  if (o == CO_BASIN) {
    g->state[CO_BASIN] /= 2;
    Reply(210);
  }
  SpeakEnd();
}

void WaveVerb(long o) {
  // Waving accepts the second wand under the first one's name, without changing which object is
  // named.
  bool carried = Carried(o) || (o == CO_WAND && Carried(CO_WAND2));
  if (!carried) Reply(29);
  if (o != CO_WAND || !carried) {
    SpeakEnd();
    return;
  }
  if (Here(CO_PET)) {
    Reply(206 + State(CO_PET) % 2);
  } else if (!(At(CO_GAP) && !g->closing)) {
    SpeakEnd();
    return;
  }
  if (g->place[CO_STAIR] == g->loc && State(CO_HIDDEN) < 0 && !Here(CO_PET)) {
    Drop(CO_HIDDEN, g->loc);
    g->state[CO_HIDDEN] = 0;
    // The hidden treasure is given a normal state right here, so Describe will not take it off the
    // count and it has to be done in this place.
    g->unseen--;
    Reply(208);
    SpeakEnd();
    return;
  }
  if (g->closed) {
    if (g->speak) Say(g->speak);
    FoesWake();
    return;
  }
  if (!At(CO_GAP) || g->closing) {
    SpeakEnd();
    return;
  }
  if (Here(CO_PET)) Say(g->speak);
  SayState(CO_GAP, State(CO_GAP) + 1);
  // The crossing over the gap appears and vanishes by turns. The message is taken from the old
  // state plus 1, so it has to be printed first.
  g->state[CO_GAP] = 1 - State(CO_GAP);
  TurnEnds();
}

// Gives the number of the first foe here, so that Throw can remove that one; 0 for none.
int FoeAtPlace() {
  if (g->foeLevel <= 1) return 0;
  for (int i = 1; i <= 5; i++)
    if (g->foePlace[i] == g->loc) return i;
  return 0;
}

void BareHandsKill() {
  SayState(CO_BEAST, 3);
  g->state[CO_BEAST] = 1;
  g->state[CO_FLYER] = 0;
  // The place halfway between the beast's two places: 10 and 12 would give 11. Beast, flyer,
  // potion, everything on either side and the player are all brought there.
  long k = (g->startPlace[CO_BEAST] + g->startFixed[CO_BEAST]) / 2;
  Move(CO_BEAST + CAVE_OBJECTS, -1);
  Move(CO_FLYER + CAVE_OBJECTS, 0);
  Move(CO_BEAST, k);
  Move(CO_FLYER, k);
  Move(CO_POTION, k);
  for (int o = 1; o <= CAVE_OBJECTS; o++)
    if (g->place[o] == g->startPlace[CO_BEAST] || g->place[o] == g->startFixed[CO_BEAST]) Move(o, k);
  g->curObj = 101;
  g->loc = k;
  Movement(21);
}

void Attack(long o) {
  int foe = FoeAtPlace();
  if (o == 0) {
    long choice = 0;
    int found = 0;
    auto add = [&](long n) {
      // The choice is usable only while a single target is found. With a second one the number is
      // meaningless, and the player is asked instead.
      choice = choice * 100 + n;
      found++;
    };
    if (foe) add(CO_FOE);
    if (Here(CO_GUARDIAN)) add(CO_GUARDIAN);
    if (At(CO_BEAST) && State(CO_BEAST) == 0) add(CO_BEAST);
    if (At(CO_KEEPER)) add(CO_KEEPER);
    if (At(CO_BRUTE)) add(CO_BRUTE);
    if (Here(CO_COMPANION) && State(CO_COMPANION) == 0) add(CO_COMPANION);
    if (found > 1) {
      What();
      return;
    }
    if (!found) {
      // Harmless targets are considered only when nothing dangerous is here, so "attack" alone
      // does not hurt the pet beside a foe.
      if (Here(CO_PET) && g->verb != 17) add(CO_PET);
      if (Here(CO_MACHINE) && g->verb != 17) add(CO_MACHINE);
      if (Here(CO_SHELL) || Here(CO_SHELL2)) add(CO_SHELL);
      if (found > 1) {
        What();
        return;
      }
    }
    o = choice;
    g->curObj = o;
  }
  if (o == CO_PET) {
    if (g->closed) {
      Reply(137);
    } else {
      Destroy(CO_PET);
      g->state[CO_PET] = 0;
      Reply(45);
    }
    SpeakEnd();
    return;
  }
  switch (o) {
    case 0: Reply(44); break;
    case CO_GUARDIAN: Reply(46); break;
    case CO_SHELL:
    case CO_SHELL2: Reply(150); break;
    case CO_FOE:
      Reply(49);
      if (g->closed) {
        Say(49);
        FoesWake();
        return;
      }
      break;
    case CO_BEAST:
      Reply(167);
      if (State(CO_BEAST) == 0) {
        g->verb = 0;
        g->curObj = 0;
        Say(49);
        // Asks whether the player means with bare hands. The verb and object are cleared first,
        // since the next line is an answer.
        g->inputState = 8;
        return;
      }
      break;
    case CO_KEEPER: Reply(157); break;
    case CO_COMPANION: Reply(165 + (State(CO_COMPANION) + 1) / 2); break;
    case CO_MACHINE:
      // States 0 and 3 alternate: from 0 message 2 is shown and the state becomes 3, from 3
      // message 5 and the state becomes 0.
      SayState(CO_MACHINE, State(CO_MACHINE) + 2);
      g->state[CO_MACHINE] = 3 - State(CO_MACHINE);
      TurnEnds();
      return;
    case CO_BRUTE: {
      Reply(203);
      if (!foe) break;
      Say(203);
      Say(6);
      Destroy(CO_BRUTE);
      int count = 0;
      for (int i = 1; i <= 5; i++) {
        if (g->foePlace[i] == g->loc) {
          // The foes here are sent to place 61 and lose sight of the player while the brute is
          // gone for good.
          g->foePlace[i] = 61;
          g->foeSeen[i] = 0;
          count++;
        }
      }
      Reply(count == 1 ? 205 : 204);
      break;
    }
  }
  SpeakEnd();
}

void Pour(long o) {
  if (o == 0 || o == CO_FLASK) o = BottleLiquid();
  if (o == 0) {
    What();
    return;
  }
  g->curObj = o;
  if (!Carried(o)) {
    SpeakEnd();
    return;
  }
  if (o != CO_WATER && o != CO_OIL) {
    Reply(78);
    SpeakEnd();
    return;
  }
  if (Here(CO_BASIN) && State(CO_BASIN) == 0) {
    Fill(CO_BASIN);
    return;
  }
  // State 1 is the empty bottle. The liquid is moved to 0 as well, since its place has to agree
  // with the bottle's state.
  g->state[CO_FLASK] = 1;
  Move(o, 0);
  Reply(77);
  if (At(CO_HINGE)) {
    g->state[CO_HINGE] = o == CO_OIL ? 1 : 0;
    Reply(113 + (o == CO_OIL));
  } else if (At(CO_VINE)) {
    Reply(112);
    if (o == CO_WATER) {
      SayState(CO_VINE, State(CO_VINE) + 3);
      // Goes round 0, 1, 2 and back to 0, so one watering too many starts the vine again. The
      // second vine shows the same plant from another place and must have the same state.
      g->state[CO_VINE] = (State(CO_VINE) + 1) % 3;
      g->state[CO_VINE2] = g->state[CO_VINE];
      Movement(21);
      return;
    }
  }
  SpeakEnd();
}

void Drink(long o) {
  if (o == CO_POTION) {
    Destroy(CO_POTION);
    g->state[CO_BEAST] = 2;
    // Makes the pet's sounds use messages three further on, which Listen then prints. The saved
    // game holds this offset for that reason.
    g->soundOffset[CO_PET] += 3;
    Reply(240);
    SpeakEnd();
    return;
  }
  if (o != 0 && o != CO_WATER) Reply(110);
  if (o == 0 && PlaceLiquid() != CO_WATER && !(BottleLiquid() == CO_WATER && Here(CO_FLASK))) {
    What();
    return;
  }
  // Reply 110 marks something that cannot be drunk. Water in a bottle that is here is used first,
  // even beside a stream.
  if (g->speak != 110 && BottleLiquid() == CO_WATER && Here(CO_FLASK)) {
    g->state[CO_FLASK] = 1;
    Move(CO_WATER, 0);
    Reply(74);
  }
  SpeakEnd();
}

void Rub(long o) {
  if (o != CO_LIGHT) {
    Reply(76);
    if (o == CO_BASIN && State(CO_BASIN) == 2) {
      Destroy(CO_BASIN);
      Drop(CO_GEM_D, g->loc);
      g->state[CO_GEM_D] = 1;
      // The gem enters play already found, so the count is lowered here rather than by Describe.
      g->unseen--;
      Drop(CO_HOLLOW, g->loc);
      Reply(216);
    }
  }
  SpeakEnd();
}

void Throw(long o) {
  if (o == CO_WAND && Carried(CO_WAND2) && !Carried(CO_WAND)) o = CO_WAND2;
  g->curObj = o;
  if (!Carried(o)) {
    SpeakEnd();
    return;
  }
  if (o >= CAVE_FIRST_TREASURE && o <= CAVE_LAST_TREASURE && At(CO_KEEPER)) {
    Reply(159);
    Move(o, 0);
    KeeperLeaves();
    SpeakEnd();
    return;
  }
  if (o == CO_MISSILE) {
    int foe = FoeAtPlace();
    if (foe) {
      Reply(48);
      // The throw misses if a number from 0 to 6 is below the level: 3 in 7 at level 3, 6 in 7 at
      // level 6, and always from level 7 on.
      if (Random(7) < g->foeLevel) {
        Say(48);
      } else {
        g->foePlace[foe] = 0;
        g->foeSeen[foe] = 0;
        Reply(g->foesKilled == 0 ? 149 : 47);
        g->foesKilled++;
        Say(g->speak);
      }
    } else if (At(CO_BEAST) && State(CO_BEAST) == 0) {
      Say(152);
    } else if (At(CO_KEEPER)) {
      Say(158);
    } else if (At(CO_BRUTE)) {
      Say(203);
    } else if (Here(CO_COMPANION) && State(CO_COMPANION) == 0) {
      Reply(164);
      Drop(CO_MISSILE, g->loc);
      // The missile lies by the companion and cannot be picked up until Feed or the closing
      // releases it.
      SetFixed(CO_MISSILE, -1);
      g->state[CO_MISSILE] = 1;
      Relist(CO_COMPANION);
      SpeakEnd();
      return;
    } else {
      // Nothing here to aim at, so the throw is treated as an attack and Attack looks for a target
      // or asks.
      g->verb = 12;
      Attack(0);
      return;
    }
    Drop(CO_MISSILE, g->loc);
    // The missile now lies here, so the place is described again and the foes get their move.
    Movement(21);
    return;
  }
  if (o == CO_FOOD && Here(CO_COMPANION)) {
    Feed(CO_COMPANION);
    return;
  }
  DropVerb(o);
}

void FindVerb(long o) {
  if (At(o) || (o == BottleLiquid() && At(CO_FLASK)) || (o != 0 && o == PlaceLiquid()) ||
      (o == CO_FOE && FoeHere()))
    Reply(94);
  // Later replies win: a carried object is reported as such even in the closed cave, and there the
  // answer for an object lying here is withheld.
  if (g->closed) Reply(138);
  if (Carried(o)) Reply(24);
  SpeakEnd();
}

void Feed(long o) {
  if (o == CO_PET) Reply(100);
  else if (o == CO_GUARDIAN || o == CO_BEAST || o == CO_KEEPER) {
    Reply(102);
    if (o == CO_KEEPER) Reply(182);
    if (o == CO_BEAST && State(CO_BEAST) != 0) Reply(110);
    if (o == CO_GUARDIAN && !g->closed && Here(CO_PET)) {
      Reply(101);
      Destroy(CO_PET);
      g->state[CO_PET] = 0;
    }
  } else if (o == CO_FOE) {
    if (Here(CO_FOOD)) {
      Reply(103);
      // Feeding makes foes worse: from 3 to 6 their hits rise from 95 to 380 in 1000 and the
      // player's throws miss 6 times in 7.
      g->foeLevel *= 2;
    }
  } else if (o == CO_COMPANION) {
    if (Here(CO_FOOD)) {
      Destroy(CO_FOOD);
      g->state[CO_COMPANION] = 1;
      // With the companion tame, the missile thrown at it can be picked up again.
      SetFixed(CO_MISSILE, 0);
      g->state[CO_MISSILE] = 0;
      Reply(168);
    } else if (State(CO_COMPANION) == 3) {
      Reply(110);
    } else if (State(CO_COMPANION) == 0) {
      Reply(102);
    }
  } else if (o == CO_BRUTE) {
    if (Here(CO_FOOD)) Reply(202);
  } else {
    Reply(14);
  }
  SpeakEnd();
}

void Fill(long o) {
  if ((o == 0 && Here(CO_FLASK)) || o == CO_FLASK) {
    g->curObj = CO_FLASK;
    Reply(PlaceLiquid() ? 107 : 106);
    if (Here(CO_BASIN) && State(CO_BASIN) != 0) Reply(214);
    else if (BottleLiquid()) Reply(105);
    else if (PlaceLiquid() && g->speak == 107) {
      // Bit 1 tells oil from water: with it the bottle's state becomes 2, without it 0, the states
      // that BottleLiquid reads.
      g->state[CO_FLASK] = (long)(g->attr[g->loc] % 4) / 2 * 2;
      long liquid = BottleLiquid();
      // The liquid goes where the bottle is, so a carried bottle makes it carried too.
      if (Carried(CO_FLASK)) Carry(liquid, g->loc);
      if (liquid == CO_OIL) Reply(108);
    }
    SpeakEnd();
    return;
  }
  if (o == 0) {
    What();
    return;
  }
  if (o == CO_BASIN) {
    Reply(213);
    if (State(CO_BASIN) == 0) {
      Reply(144);
      long liquid = BottleLiquid();
      if (Here(CO_FLASK) && liquid) {
        Move(liquid, 0);
        g->state[CO_FLASK] = 1;
        g->state[CO_BASIN] = liquid == CO_OIL ? 2 : 1;
        Reply(liquid == CO_OIL ? 212 : 211 + g->state[CO_BASIN]);
      }
    }
    SpeakEnd();
    return;
  }
  if (o == CO_FRAGILE) {
    Reply(29);
    if (!PlaceLiquid()) Reply(144);
    if (!PlaceLiquid() || !Carried(CO_FRAGILE)) {
      SpeakEnd();
      return;
    }
    Say(145);
    g->state[CO_FRAGILE] = 2;
    SetFixed(CO_FRAGILE, -1);
    CommonDrop(CO_FRAGILE);
    return;
  }
  SpeakEnd();
}

void Blast() {
  // The wand's state is no longer hidden once it has been picked up in the storeroom. Before that,
  // and before the closing, blasting does nothing.
  if (State(CO_WAND2) >= 0 && g->closed) {
    // The last test that holds wins. 133 brings 45 points in Score, 134 brings 30 and 135, with
    // the wand still here, 25.
    g->endBonus = 133;
    if (g->loc == 115) g->endBonus = 134;
    if (Here(CO_WAND2)) g->endBonus = 135;
    Say(g->endBonus);
    FinalScore();
    return;
  }
  SpeakEnd();
}

void Read(long o) {
  if (Dark()) {
    g->wordW = g->word1;
    Say(256);
    TurnEnds();
    return;
  }
  // Covers object 0 as well, whose offset is 0, and objects whose state is still hidden.
  if (!g->textOffset[o] || State(o) < 0) {
    SpeakEnd();
    return;
  }
  // The text costs points, so the player is asked first. After a "yes" readingHint stays set and
  // later readings print at once.
  if (o == CO_SHELL2 && !g->readingHint) {
    Say(192);
    g->inputState = 7;
    return;
  }
  SayState(o, g->textOffset[o] + State(o));
  TurnEnds();
}

void Break(long o) {
  if (o == CO_GLASS) {
    Reply(148);
    if (g->closed) {
      Say(197);
      FoesWake();
      return;
    }
  } else if (o == CO_FRAGILE && State(CO_FRAGILE) == 0) {
    Reply(198);
    if (Carried(CO_FRAGILE)) Drop(CO_FRAGILE, g->loc);
    g->state[CO_FRAGILE] = 2;
    SetFixed(CO_FRAGILE, -1);
  }
  SpeakEnd();
}

void Fly(long o) {
  if (o != CO_FLYER) {
    SpeakEnd();
    return;
  }
  Reply(223);
  if (State(CO_FLYER) != 2) {
    SpeakEnd();
    return;
  }
  ShiftPlaces();
  // The flyer stands at two places, so their sum less the present one is the other end of the
  // flight.
  g->newLoc = g->place[CO_FLYER] + g->fixedAt[CO_FLYER] - g->loc;
  Say(State(CO_GEM_E) >= 0 ? 227 : 226);
  AfterMove();
}

void Apostrophe() {
  long p = g->place[CO_POOL], f = g->fixedAt[CO_POOL];
  bool atIt = g->loc == p || g->loc == f;
  // The place numbered just below the pool's second place gets the water: there the word kills
  // instead of ending the turn.
  bool below = g->loc == f - 1;
  if (!atIt && !below) {
    SpeakEnd();
    return;
  }
  SayState(CO_POOL, State(CO_POOL) + 1);
  g->state[CO_POOL] = 1 - State(CO_POOL);
  if (atIt) {
    TurnEnds();
    return;
  }
  Say(241);
  g->prevLoc2 = g->loc;
  g->loc = 0;
  g->newLoc = 0;
  Describe();
}

void MagicWords() {
  long h = Vocab(g->word1, 3);
  // Word h counts when word h - 1 came in the command just before: after the first word magic is
  // 1, Command makes it -1, and that equals 1 - 2 for the second.
  if (h >= 1 && h <= 4 && g->magic == 1 - h) {
    if (h < 4) {
      g->magic = h;
      Say(54);
      TurnEnds();
      return;
    }
    g->magic = 0;
    long start = g->startPlace[CO_SUMMONED];
    if (g->place[CO_SUMMONED] == start || (Carried(CO_SUMMONED) && g->loc == start)) {
      Say(42);
      TurnEnds();
      return;
    }
    // If the treasure was handed over and the keeper is gone, calling it back puts him in state 1,
    // so he bars the next crossing.
    if (g->place[CO_SUMMONED] == 0 && g->place[CO_KEEPER] == 0 && State(CO_KEEPER) == 0) g->state[CO_KEEPER] = 1;
    // Chosen before the move: 0 when it appears here, 1 when it vanishes from here, 2 when neither
    // can be seen.
    long k = 2;
    if (Here(CO_SUMMONED)) k = 1;
    if (g->loc == start) k = 0;
    Move(CO_SUMMONED, start);
    SayState(CO_SUMMONED, k);
    TurnEnds();
    return;
  }
  // A broken sequence gets its own reply. Command clears the negative value on the next turn, so
  // the first word works again then.
  Say(g->magic == 0 ? 42 : 151);
  TurnEnds();
}

void Listen() {
  Reply(228);
  long sound = g->placeSound[g->loc];
  if (sound) {
    // A negative sound drowns out everything else: its message is printed and the objects are not
    // heard.
    if (sound < 0) {
      Say(-sound);
      TurnEnds();
      return;
    }
    Say(sound);
    // Something was heard, so the default reply set at the top must not follow.
    Reply(0);
  }
  g->wordW = g->magicWord;
  for (int o = 1; o <= CAVE_OBJECTS; o++) {
    if (!Here(o) || !g->soundOffset[o] || State(o) < 0) continue;
    long k = g->soundOffset[o] + State(o);
    SayState(o, k);
    Reply(0);
    if (o == CO_PET && k == 8) Destroy(CO_PET);
  }
  SpeakEnd();
}

// Carries out a verb on curObj. speak already holds the verb's default reply, and each handler
// ends the turn itself, so nothing may follow the call.
void VerbObject() {
  long v = g->verb, o = g->curObj;
  switch (v) {
    case 1: Take(o); return;
    case 2: DropVerb(o); return;
    case 3: SayVerb(); return;
    case 4:
    case 6: LockVerb(o); return;
    case 5: Reply(54); SpeakEnd(); return;
    case 7: LightVerb(o); return;
    case 8: ExtinguishVerb(o); return;
    case 9: WaveVerb(o); return;
    case 12: Attack(o); return;
    case 13: Pour(o); return;
    case 14:
      if (o == CO_FOOD) {
        Destroy(CO_FOOD);
        Reply(72);
      } else if (o == CO_PET || o == CO_GUARDIAN || o == CO_SHELL || o == CO_SHELL2 || o == CO_FOE || o == CO_BEAST ||
                 o == CO_KEEPER || o == CO_COMPANION || o == CO_BRUTE) {
        Reply(71);
      }
      SpeakEnd();
      return;
    case 15: Drink(o); return;
    case 16: Rub(o); return;
    case 17: Throw(o); return;
    case 19:
    case 20: FindVerb(o); return;
    case 21: Feed(o); return;
    case 22: Fill(o); return;
    case 23: Blast(); return;
    case 27: Read(o); return;
    case 28: Break(o); return;
    case 29:
      if (o == CO_FOE && g->closed) {
        Say(199);
        FoesWake();
        return;
      }
      SpeakEnd();
      return;
    case 32: Fly(o); return;
    case 34: Apostrophe(); return;
    case 10:
    case 11:
    case 18:
    case 24:
    case 25:
    case 26:
    case 30:
    case 31:
    case 33: SpeakEnd(); return;
    default:
      Fatal(24);
      GameOver();
      return;
  }
}

// Handles a verb typed alone: it picks an object if just one makes sense, acts without one, or
// asks through What, which keeps the verb for the next word.
void VerbNoObject() {
  long v = g->verb;
  switch (v) {
    case 1: {
      long k = g->firstObj[g->loc];
      // The list holds a single entry, so "take" can mean nothing else. A foe here counts as
      // another possibility.
      if (k && !g->links[k] && !FoeHere()) {
        AsWithObject(k > CAVE_OBJECTS ? k - CAVE_OBJECTS : k);
        return;
      }
      What();
      return;
    }
    case 2:
    case 9:
    case 10:
    case 16:
    case 17:
    case 19:
    case 21:
    case 28:
    case 29:
    case 30:
    case 31:
    case 3: What(); return;
    case 4:
    case 6: {
      Reply(28);
      long o = 0;
      if (Here(CO_SHELL)) o = CO_SHELL;
      else if (Here(CO_SHELL2)) o = CO_SHELL2;
      else if (At(CO_HINGE)) o = CO_HINGE;
      else if (At(CO_GATE)) o = CO_GATE;
      if (o && Here(CO_LEASH)) {
        What();
        return;
      }
      if (!o && Here(CO_LEASH)) o = CO_LEASH;
      if (!o) {
        SpeakEnd();
        return;
      }
      AsWithObject(o);
      return;
    }
    case 5: Reply(54); SpeakEnd(); return;
    case 7:
    case 8: {
      // At most the lamp and the basin qualify, and the verb goes ahead only if exactly one does.
      long choices[2];
      int n = 0;
      if (v == 7) {
        if (Here(CO_LIGHT) && State(CO_LIGHT) == 0 && g->lampLife >= 0) choices[n++] = CO_LIGHT;
        if (Here(CO_BASIN) && State(CO_BASIN) == 1) choices[n++] = CO_BASIN;
      } else {
        if (Here(CO_LIGHT) && State(CO_LIGHT) == 1) choices[n++] = CO_LIGHT;
        if (Here(CO_BASIN) && State(CO_BASIN) == 2) choices[n++] = CO_BASIN;
      }
      if (n == 1) {
        AsWithObject(choices[0]);
        return;
      }
      What();
      return;
    }
    case 11: SpeakEnd(); return;
    case 12:
    case 13:
    case 15:
    case 22:
    case 23:
    case 34: AsWithObject(0); return;
    case 14:
      if (Here(CO_FOOD)) {
        Destroy(CO_FOOD);
        Say(72);
        TurnEnds();
        return;
      }
      What();
      return;
    case 18:
      Say(22);
      g->inputState = 6;
      return;
    case 20: {
      Reply(98);
      bool first = true;
      for (int o = 1; o <= CAVE_OBJECTS; o++) {
        // The companion follows rather than being held, so it is left out of the list and
        // mentioned afterwards.
        if (!Carried(o) || o == CO_COMPANION) continue;
        if (first) Say(99);
        first = false;
        SayPosition(g->invText[o]);
        Reply(0);
      }
      if (Carried(CO_COMPANION)) {
        Say(141);
        TurnEnds();
        return;
      }
      SpeakEnd();
      return;
    }
    case 24:
      Score(false);
      g->param[1] = g->score;
      g->param[2] = g->maxScore;
      g->param[3] = g->param[4] = g->turns;
      Say(259);
      TurnEnds();
      return;
    case 25: MagicWords(); return;
    case 26:
      Reply(156);
      // With so large an interval the long description comes on the first visit and then hardly
      // again. A detail of 3 also stops "look" from printing message 15.
      g->interval = 10000;
      g->detail = 3;
      SpeakEnd();
      return;
    case 27: {
      long found = 0;
      int n = 0;
      for (int o = 1; o <= CAVE_OBJECTS; o++)
        if (Here(o) && g->textOffset[o] && State(o) >= 0) {
          found = o;
          n++;
        }
      if (n != 1 || Dark()) {
        What();
        return;
      }
      AsWithObject(found);
      return;
    }
    case 32:
      if (State(CO_FLYER) == 2) {
        if (Here(CO_FLYER)) {
          AsWithObject(CO_FLYER);
          return;
        }
        Say(225);
      } else {
        Say(224);
      }
      TurnEnds();
      return;
    case 33: Listen(); return;
    default:
      Fatal(24);
      GameOver();
      return;
  }
}

// ---- analysis --------------------------------------------------------------------------------

void ObjectFirst(long o) {
  g->curObj = o;
  if (!Here(o)) {
    bool found = false;
    if (o == CO_FOE && FoeHere()) found = true;
    if (!found && o == CO_GATE) {
      if (g->loc == 1 || g->loc == 4 || g->loc == 7) {
        // Naming the gate from nearby is taken as wanting to go there, so it becomes a motion.
        Movement(63);
        return;
      }
      if (g->loc >= 10 && g->loc <= 14) {
        Movement(64);
        return;
      }
    }
    if (!found && (o == BottleLiquid() && Here(CO_FLASK))) found = true;
    if (!found && o != 0 && o == PlaceLiquid()) found = true;
    if (!found && o == CO_WAND && Here(CO_WAND2)) {
      g->curObj = o = CO_WAND2;
      found = true;
    }
    if (!found && o == CO_BLADE && g->knife == g->loc) {
      // The knife's message is given once; -1 keeps MoveFoes from recording another knife.
      g->knife = -1;
      Say(116);
      TurnEnds();
      return;
    }
    if (!found && o == CO_OIL && Here(CO_BASIN) && State(CO_BASIN) != 0) {
      g->curObj = o = CO_BASIN;
      found = true;
    }
    if (!found && o == CO_VINE && At(CO_VINE2) && State(CO_VINE2) != 0) {
      g->curObj = o = CO_VINE2;
      found = true;
    }
    // Verbs 19 and 20 may name things that are not here, but not when another word is still to
    // come.
    if (!found && !((g->verb == 19 || g->verb == 20) && g->word2.empty())) {
      g->wordW = g->word1;
      Say(256);
      TurnEnds();
      return;
    }
  }
  if (!g->word2.empty()) {
    // The second word moves to the front and is analysed in turn. curObj is already set, so a verb
    // found there acts on it and the order of the two words does not matter.
    g->word1 = g->word2;
    g->word2.clear();
    Analyse();
    return;
  }
  if (g->verb) {
    VerbObject();
    return;
  }
  g->wordW = g->word1;
  Say(255);
  // No verb yet: the player is asked what to do with the object. PromptStep instead of TurnEnds
  // keeps curObj for a verb typed next.
  PromptStep();
}

void VerbFirst(long v) {
  if (v < 1 || v > CAVE_VERBS) {
    Fatal(23);
    GameOver();
    return;
  }
  g->verb = v;
  // Set before any handler runs, since handlers that find nothing special just speak it.
  g->speak = g->defaultMsg[v];
  if (!g->word2.empty() && v != 3) {
    g->word1 = g->word2;
    g->word2.clear();
    Analyse();
    return;
  }
  if (v == 3) {
    if (!g->word2.empty()) SayVerb();
    else What();
    return;
  }
  // The object may come from this command or be left over from the question of the turn before.
  if (g->curObj > 0) VerbObject();
  else VerbNoObject();
}

void Analyse() {
  if (g->over) return;
  long code = Vocab(g->word1, -1);
  if (code < 0) {
    g->wordW = g->word1;
    Say(254);
    // An unknown word leaves the pending verb and object alone, so the player can simply try
    // again.
    PromptStep();
    return;
  }
  long meaning = code % 1000;
  switch (code / 1000) {
    case 0: Movement(meaning); return;
    case 1: ObjectFirst(meaning); return;
    case 2: VerbFirst(meaning); return;
    case 3:
      if (meaning) Say(meaning);
      g->verb = 0;
      ShiftObjects();
      PromptStep();
      return;
    default:
      Fatal(22);
      GameOver();
      return;
  }
}

void Command() {
  // A word of the magic sequence is good for the very next command: 2 becomes -2 now and 0 at the
  // command after that.
  g->magic = g->magic > 0 ? -g->magic : 0;
  g->turns++;
  if (g->nextThreshold >= 0 && g->turns == g->nextThreshold && g->turnIndex >= 1 &&
      g->turnIndex <= g->turnMsgCount) {
    SayPosition(g->turnMsg[g->turnIndex]);
    // With a value of 300350 the message comes on turn 351 and takes 3 points; the next threshold
    // is then worked out the same way.
    g->turnPointsLost += g->turnMsgValue[g->turnIndex] / 100000;
    g->turnIndex++;
    g->nextThreshold = g->turnIndex <= g->turnMsgCount ? g->turnMsgValue[g->turnIndex] % 100000 + 1 : -1;
  }
  // "Say" was typed alone the turn before. A single word is what to say; two words are a new
  // command and cancel it.
  if (g->verb == 3 && g->curObj == 0) {
    if (g->word2.empty()) {
      SayVerb();
      return;
    }
    g->verb = 0;
  }
  if (!Clocks()) return;
  long c1 = Vocab(g->word1, -1);
  long c2 = g->word2.empty() ? -1 : Vocab(g->word2, -1);
  // Motion 3 followed by water or a stream gets a reply. Followed by anything else it is dropped,
  // so the second word acts by itself.
  if (c1 == 3) {
    g->speak = PlaceLiquid() == CO_WATER ? 70 : 43;
    if (c2 == 14 || c2 == 1021) {
      Say(g->speak);
      TurnEnds();
      return;
    }
    if (!g->word2.empty()) {
      g->word1 = g->word2;
      g->word2.clear();
      c1 = c2;
      c2 = -1;
    }
  }
  // A liquid followed by object 9 or 24 at hand is read as pouring the one on the other.
  if ((c1 == 1021 || c1 == 1022) && (c2 == 1009 || c2 == 1024) && At(c2 - 1000)) {
    g->verb = 13;
    g->curObj = c1 - 1000;
    g->word2.clear();
    VerbObject();
    return;
  }
  // Naming object 4 and then object 8, with carrier and pet both here, is read as taking the pet.
  if (c1 == 1004 && c2 == 1008 && Here(CO_CARRIER) && Here(CO_PET)) {
    g->verb = 1;
    g->curObj = CO_PET;
    g->speak = g->defaultMsg[1];
    g->word2.clear();
    VerbObject();
    return;
  }
  Analyse();
}

// ---- new game --------------------------------------------------------------------------------

void NewGame() {
  for (int p = 1; p <= CAVE_PLACES; p++) {
    g->visits[p] = 0;
    g->firstObj[p] = 0;
    int s = g->travelStart[p];
    // A place whose first entry has word 1 leads on by itself. Its bits are replaced, not added
    // to, because Forced tests for exactly 2.
    if (g->longDesc[p] && s && EntryVerb(g->travel[s]) == 1) g->attr[p] = 2;
  }
  // Drop puts entries at the front, so counting down leaves the lower numbers first. Objects with
  // two places go in before the others and are therefore described after them.
  for (int o = CAVE_OBJECTS; o >= 1; o--) {
    if (g->startFixed[o] > 0) {
      Drop(o + CAVE_OBJECTS, g->startFixed[o]);
      Drop(o, g->startPlace[o]);
    }
  }
  for (int o = CAVE_OBJECTS; o >= 1; o--) {
    g->fixedAt[o] = g->startFixed[o];
    // Objects with a second place were listed above; listing them again would tie the chain into a
    // loop.
    if (g->startPlace[o] != 0 && g->startFixed[o] <= 0) Drop(o, g->startPlace[o]);
  }
  for (int o = CAVE_FIRST_TREASURE; o <= CAVE_LAST_TREASURE; o++) {
    if (g->invText[o]) {
      // Only treasures the file names count as unseen; otherwise the count could never reach 0 and
      // the cave would not close.
      g->state[o] = -1;
      g->unseen++;
    }
  }
  for (int h = 1; h <= g->hintCount; h++) {
    g->hintUsed[h] = 0;
    g->hintTurns[h] = 0;
  }
  // The starting places of the five foes; the thief starts at 114, where the chest will be.
  const long starts[] = {0, 19, 27, 33, 44, 64, 114};
  for (int i = 1; i <= kMovers; i++) {
    g->foePlace[i] = starts[i];
    g->foePrev[i] = 0;
    g->foeSeen[i] = 0;
  }
  g->interval = 5;
  g->clock1 = 30;
  g->clock2 = 50;
  g->turns = 0;
  g->turnIndex = 1;
  g->nextThreshold = g->turnMsgCount ? g->turnMsgValue[1] % 100000 + 1 : -1;
  g->deathLimit = 0;
  // Death i asks with message 79 + 2 * i, so a file that has 81, 83 and 85 allows three deaths.
  for (int i = 1; i <= 5; i++)
    if (g->msg[79 + 2 * i]) g->deathLimit = i;
  // The first word with an apostrophe as its second byte is the one Listen can spell out.
  for (size_t i = 0; i < g->words.size(); i++)
    if (g->words[i].size() > 1 && g->words[i][1] == '\'') {
      g->magicWord = g->words[i];
      break;
    }
}

// ---- scoring -----------------------------------------------------------------------------------

void Score(bool messages) {
  // Works out the score and its maximum from the present state. Without messages it prints
  // nothing, so it can be called during play as well.
  long score = 0, max = 0;
  for (int t = CAVE_FIRST_TREASURE; t <= CAVE_LAST_TREASURE; t++) {
    if (!g->invText[t]) continue;
    long worth = t == CO_HOARD ? 14 : t > CO_HOARD ? 16 : 12;
    if (g->state[t] >= 0) score += 2;
    // Two points come from finding a treasure and the rest from having it unharmed at place 3.
    if (g->place[t] == 3 && g->state[t] == 0) score += worth - 2;
    max += worth;
  }
  score += (g->deathLimit - g->deaths) * 10;
  if (!g->quit) score += 4;
  if (g->foeLevel) score += 25;
  if (g->closing) score += 25;
  if (g->closed) {
    score += g->endBonus == 133 ? 45 : g->endBonus == 134 ? 30 : g->endBonus == 135 ? 25 : 10;
  }
  if (g->place[CO_BOOKLET] == 108) score += 1;
  score += 2;
  for (int h = 1; h <= g->hintCount; h++)
    if (g->hintUsed[h]) score -= g->hints[h].cost;
  if (g->instructions) score -= 5;
  if (g->readingHint) score -= 10;
  score -= g->turnPointsLost + g->suspendPenalty;
  // 102 is the best sum of the fixed parts: 4 for not quitting, 25 for meeting foes, 25 for the
  // closing, 45 for the best ending, 1 for the booklet and 2 for everyone.
  max += g->deathLimit * 10 + 102;
  g->score = score;
  g->maxScore = max;
  if (!messages) return;
  // Tells the player when the lost points alone kept the score from the top.
  if (score + g->turnPointsLost + 1 >= max && g->turnPointsLost) Say(242);
  if (score + g->suspendPenalty + 1 >= max && g->suspendPenalty) Say(143);
  g->param[1] = score;
  g->param[2] = max;
  g->param[3] = g->param[4] = g->turns;
  Say(262);
  for (int c = 1; c <= g->classCount; c++) {
    if (g->classThreshold[c] < score) continue;
    SayPosition(g->classMsg[c]);
    if (c < g->classCount) {
      // One more than the distance to this class's threshold, as a score equal to it is still in
      // the class. It is stored twice for the number and its plural.
      g->param[1] = g->param[2] = g->classThreshold[c] - score + 1;
      Say(263);
    } else {
      Say(264);
    }
    return;
  }
  Say(265);
}

// ---- suspend and resume ------------------------------------------------------------------------

// The saved values in order: pointers into the state, so writing, reading
// and checking walk one list.
struct Slot {
  // The limits are inclusive. ReadSaved refuses a save with any value outside them, because many
  // of the values are used as indexes.
  long *value;
  long low, high;
};

// The order of the calls is the layout of a saved game. Adding, removing or moving an entry
// changes what older saves mean, so it goes together with CAVE_SAVE_VERSION.
std::vector<Slot> SavedSlots(Game *s) {
  static long ignored;
  std::vector<Slot> v;
  auto add = [&](long *p, long lo, long hi) { v.push_back({p, lo, hi}); };
  // Positions that hold nothing. They keep the numbering of the rest, are written from a shared
  // dummy and are read back into it.
  auto none = [&]() { v.push_back({&ignored, LONG_MIN, LONG_MAX}); };
  const long big = 100000000;
  add(&s->interval, 1, 10000), none(), add(&s->endBonus, 0, 135), add(&s->clock1, -1, 1000),
      add(&s->clock2, -1000, 1000), add(&s->closed, 0, 1), add(&s->closing, 0, 1);
  add(&s->detail, 0, big), add(&s->foeLevel, 0, 1 << 20), add(&s->foesKilled, 0, 6), add(&s->present, 0, 6),
      add(&s->magic, -4, 4), add(&s->carried, 0, CAVE_OBJECTS), none();
  add(&s->knife, -1, CAVE_PLACES), add(&s->lampLife, -1, big), add(&s->lastTravel, 0, big),
      add(&s->lampWarned, 0, 1), add(&s->loc, 0, CAVE_PLACES), add(&s->newLoc, 0, CAVE_PLACES),
      add(&s->deaths, 0, 5);
  add(&s->curObj, 0, 2 * CAVE_OBJECTS), add(&s->prevLoc2, 0, CAVE_PLACES), add(&s->prevLoc, 0, CAVE_PLACES),
      add(&s->prevObj, 0, 2 * CAVE_OBJECTS), add(&s->panic, 0, 1), add(&s->suspendPenalty, 0, big), none();
  add(&s->speak, 0, CAVE_MESSAGES - 1), add(&s->unseen, -20, 20), add(&s->nextThreshold, -1, big),
      add(&s->turnIndex, 1, kTurnMessagesMax + 1), add(&s->turnPointsLost, 0, big), add(&s->turns, 0, big),
      add(&s->textOffset[CO_SHELL2], 0, 1000);
  add(&s->verb, 0, CAVE_VERBS), none(), none(), none(), add(&s->wasDark, 0, 1), none(),
      add(&s->soundOffset[CO_PET], 0, 1000);
  add(&s->textOffset[CO_SIGNPOST], 0, 1000), add(&s->readingHint, 0, 1), add(&s->instructions, 0, 1),
      add(&s->inputState, 1, 8), none(), none(), none();
  for (int p = 1; p <= CAVE_PLACES; p++) add(&s->visits[p], 0, big);
  for (int p = 1; p <= CAVE_PLACES; p++) add(&s->firstObj[p], 0, 2 * CAVE_OBJECTS);
  for (int i = 1; i <= kMovers; i++) add(&s->foePlace[i], 0, CAVE_PLACES);
  for (int i = 1; i <= kMovers; i++) add(&s->foeSeen[i], 0, 1);
  for (int o = 1; o <= CAVE_OBJECTS; o++) add(&s->fixedAt[o], -1, CAVE_PLACES);
  for (int h = 1; h <= CAVE_HINTS; h++) add(&s->hintUsed[h], 0, 1);
  for (int h = 1; h <= CAVE_HINTS; h++) add(&s->hintTurns[h], -1, big);
  for (int k = 1; k <= 2 * CAVE_OBJECTS; k++) add(&s->links[k], 0, 2 * CAVE_OBJECTS);
  for (int i = 1; i <= kMovers; i++) add(&s->foePrev[i], 0, CAVE_PLACES);
  for (int o = 1; o <= CAVE_OBJECTS; o++) add(&s->place[o], -1, CAVE_PLACES);
  for (int o = 1; o <= CAVE_OBJECTS; o++) add(&s->state[o], -1000, 1000);
  return v;
}

void Feed32(uint32_t *reg, long value) {
  // Takes the value modulo 2 to the 32nd, so a negative number gives the same bits whether long
  // has 32 or 64.
  uint32_t bits = (uint32_t)value;
  for (int b = 31; b >= 0; b--) {
    // The top bit of the 17-bit register has to be read before the shift pushes it out.
    uint32_t data = (bits >> b) & 1, top = (*reg >> 16) & 1;
    *reg = (*reg << 1) & 0x1FFFF;
    if (top != data) *reg ^= kCheckFeedback;
  }
}

// Every object list walked: no cycle, each entry where its object says.
bool ListsSound(Game *s) {
  std::vector<char> listed(2 * CAVE_OBJECTS + 1, 0);
  for (int p = 1; p <= CAVE_PLACES; p++) {
    for (long k = s->firstObj[p]; k; k = s->links[k]) {
      // An entry met twice means a loop or two lists sharing a tail. Finding it here also
      // guarantees that the walk ends.
      if (k < 1 || k > 2 * CAVE_OBJECTS || listed[k]) return false;
      listed[k] = 1;
      long where = k > CAVE_OBJECTS ? s->fixedAt[k - CAVE_OBJECTS] : s->place[k];
      if (where != p) return false;
    }
  }
  for (int o = 1; o <= CAVE_OBJECTS; o++) {
    // The reverse check: an object that claims to be at a place must have turned up in a list.
    if (s->place[o] >= 1 && !listed[o]) return false;
    if (s->fixedAt[o] >= 1 && !listed[o + CAVE_OBJECTS]) return false;
  }
  return true;
}

// Reads a saved game and takes it over only if version, check value, ranges and object lists all
// hold. On a refusal a message is printed and the values in play are unchanged.
bool ReadSaved() {
  std::vector<Slot> slots = SavedSlots(g);
  std::vector<long> values;
  long version = 0;
  if (CaveReadNumber(&version, 0) != KV_OK) version = 0;
  values.push_back(version);
  // Read into a copy so that a refused resume never plays on these values.
  std::vector<long> read(slots.size());
  for (size_t i = 0; i < slots.size(); i++) {
    read[i] = *slots[i].value;
    CaveReadNumber(&read[i], (int)i + 1);
    values.push_back(read[i]);
  }
  long check = -1;
  CaveReadNumber(&check, (int)slots.size() + 1);
  // Tested before the check value, so a save of another version gets the version message and not
  // the one for damage.
  if (version != CAVE_SAVE_VERSION) {
    g->param[1] = version / 10;
    g->param[2] = version % 10;
    g->param[3] = 5;
    g->param[4] = 2;
    Say(269);
    return false;
  }
  if ((long)CaveCheckValue(values) != check) {
    Say(270);
    return false;
  }
  for (size_t i = 0; i < slots.size(); i++) {
    if (read[i] < slots[i].low || read[i] > slots[i].high) {
      Say(270);
      return false;
    }
  }
  // The lists can be judged only with all values in place, so they are tried in a copy. SavedSlots
  // on the copy gives pointers into the copy.
  Game copy = *g;
  std::vector<Slot> copySlots = SavedSlots(&copy);
  for (size_t i = 0; i < slots.size(); i++) *copySlots[i].value = read[i];
  if (!ListsSound(&copy)) {
    Say(270);
    return false;
  }
  for (size_t i = 0; i < slots.size(); i++) *slots[i].value = read[i];
  return true;
}

void Suspend() {
  Out("(Suspended)");
  // Raised before the values are collected, so the penalty is part of the save and adds up with
  // each suspend.
  g->suspendPenalty += 5;
  std::vector<Slot> slots = SavedSlots(g);
  std::vector<long> values{CAVE_SAVE_VERSION};
  for (const Slot &s : slots) values.push_back(*s.value);
  uint32_t check = CaveCheckValue(values);
  // The version is number 0 and the slots follow from 1, the numbers under which ReadSaved asks
  // for them.
  for (size_t i = 0; i < values.size(); i++) CaveWriteNumber(values[i], (int)i);
  CaveWriteNumber((long)check, -1);
}

// ---- loading -----------------------------------------------------------------------------------

bool Load(FILE *file, Game *s) {
  int error = LoadSections(file, s);
  if (error) {
    char line[64];
    snprintf(line, sizeof line, "Fatal error %d in Cave.", error);
    Out(line);
    Out("Cave initialization failed!");
    return false;
  }
  return true;
}

void FreeGame() {
  delete g;
  g = nullptr;
}

}  // namespace

// Depends on the order of the values. Writing and reading both put the version first and then the
// slots.
uint32_t CaveCheckValue(const std::vector<long> &values) {
  uint32_t reg = 0;
  for (long v : values) Feed32(&reg, v);
  return reg;
}

// Returns 1 with a game in progress and 0 without one. A game already under way is ended first,
// even if the new one then fails to load.
int CaveInit(FILE *file, int resuming) {
  CaveEnd();
  Game *s = new (std::nothrow) Game;
  if (!s) {
    Out("Not enough memory!");
    return 0;
  }
  if (!resuming) Out("Beginning Cave Adventure . . .");
  // g stays NULL until the file has loaded, so a failed load leaves no half-filled game behind.
  if (!file || !Load(file, s)) {
    delete s;
    return 0;
  }
  g = s;
  // Needed when resuming too: it sets up forced places, the death limit and other values that the
  // save does not hold.
  NewGame();
  if (!resuming) {
    Say(65);
    g->inputState = 1;
    return 1;
  }
  g->inputState = 2;
  if (!ReadSaved()) {
    FreeGame();
    return 0;
  }
  // Called only once the save has been accepted, so a refused one is not dropped here.
  CaveDropSavedLines();
  // A fresh apostrophe word for the resumed game.
  bool replaced = false;
  for (size_t i = 0; i < g->words.size() && i < 500; i++) {
    if (g->words[i].empty()) break;
    if (g->words[i].size() > 1 && g->words[i][1] == '\'') {
      std::string w;
      // Letter, apostrophe and three letters make five bytes, the length to which Vocab cuts what
      // the player types.
      w.push_back((char)('A' + Random(26)));
      w.push_back('\'');
      for (int k = 0; k < 3; k++) w.push_back((char)('A' + Random(26)));
      g->words[i] = w;
      g->magicWord = w;
      replaced = true;
      break;
    }
  }
  if (!replaced) {
    Out("Ugh!");
    Fatal(5);
  }
  g->newLoc = g->loc;
  Movement(21);
  if (g->over) {
    FreeGame();
    return 0;
  }
  return 1;
}

namespace {

// Finds a value by name, with an index after a colon where needed: "state:12" is the state of
// object 12. NULL for an unknown name or an index out of range. The pointer is good while this
// game lasts.
long *Field(const char *name) {
  if (!g || !name) return nullptr;
  std::string n(name);
  size_t colon = n.find(':');
  long index = colon == std::string::npos ? 0 : atol(n.c_str() + colon + 1);
  std::string key = n.substr(0, colon);
  auto in = [&](long lo, long hi) { return index >= lo && index <= hi; };
  if (key == "loc") return &g->loc;
  if (key == "clock1") return &g->clock1;
  if (key == "clock2") return &g->clock2;
  if (key == "lamp") return &g->lampLife;
  if (key == "foeLevel") return &g->foeLevel;
  if (key == "closing") return &g->closing;
  if (key == "closed") return &g->closed;
  if (key == "score") {
    // The score is not kept up to date during play, so it is worked out on demand.
    Score(false);
    return &g->score;
  }
  if (key == "carried") return &g->carried;
  if (key == "input") return &g->inputState;
  if (key == "turns") return &g->turns;
  if (key == "deaths") return &g->deaths;
  if (key == "state" && in(1, CAVE_OBJECTS)) return &g->state[index];
  if (key == "place" && in(1, CAVE_OBJECTS)) return &g->place[index];
  if (key == "fixed" && in(1, CAVE_OBJECTS)) return &g->fixedAt[index];
  if (key == "foe" && in(1, kMovers)) return &g->foePlace[index];
  if (key == "prevFoe" && in(1, kMovers)) return &g->foePrev[index];
  if (key == "hintUsed" && in(1, CAVE_HINTS)) return &g->hintUsed[index];
  return nullptr;
}

}  // namespace

// LONG_MIN means that there is no such value or no game.
long CaveValueForTest(const char *name) {
  long *f = Field(name);
  return f ? *f : LONG_MIN;
}
void CaveSetValueForTest(const char *name, long value) {
  if (long *f = Field(name)) *f = value;
}
void CaveMoveForTest(int o, int p) {
  if (!g) return;
  if (p == -1)
    Carry(o, g->place[o]);
  else
    Move(o, p);
}

int CaveInProgress() { return g != nullptr; }
void CaveEnd() { FreeGame(); }

// Takes a position in the text table, not a message number.
void CaveSay(int position) { SayPosition(position); }

// The source gets a limit and returns a number below it; NULL goes back to rand.
void CaveSetRandom(int (*source)(int)) { randomSource = source; }
void CaveSetOutput(void (*sink)(const char *, void *), void *data) {
  outputSink = sink;
  outputData = data;
}

// Writes the state and then ends the game, so play can go on only through CaveInit with resuming
// set.
void CaveSuspend() {
  if (!g) return;
  Suspend();
  FreeGame();
}

// Takes one line of the player's input. Returns 1 while the game goes on and 0 when it has ended
// or none is in progress; after a 0 the game has been freed.
int CaveParse(const char *lineIn) {
  if (!g) return 0;
  std::string line = lineIn ? lineIn : "";
  // The language can be switched at any question. The line is used up, counts as no turn, and the
  // question stays open.
  if (SameIgnoringCase(line, "speak English") || line == "说英语") {
    g->english = 1;
    Say(54);
    return 1;
  }
  if (SameIgnoringCase(line, "no English") || line == "别说英语") {
    g->english = 0;
    Say(54);
    return 1;
  }
  const char *l = line.c_str();
  switch (g->inputState) {
    case 1:
      if (IsYes(l)) {
        g->instructions = 1;
        Say(1);
      } else if (IsNo(l)) {
        g->instructions = 0;
      } else {
        Say(185);
        break;
      }
      g->loc = g->newLoc = 1;
      // Reading the instructions costs 5 points but gives a lamp that lasts about three times as
      // long.
      g->lampLife = g->instructions ? 1000 : 330;
      AfterMove();
      break;
    case 2: {
      g->word2.clear();
      // Chinese is typed without spaces. If the whole line is no known word, a space goes in after
      // its first character, splitting a one-character verb from its object. With at most 126
      // bytes before that, the result still fits the buffers.
      if (!line.empty() && (unsigned char)line[0] >= 128 && line.size() <= 126 && Vocab(line, -1) < 0) {
        size_t n = 1;
        while (n < line.size() && ((unsigned char)line[n] & 0xC0) == 0x80) n++;
        line.insert(n, " ");
      }
      char w1[128] = "", w2[128] = "", w3[128] = "";
      // The third word is read just to notice that there is one; lines of no word or of more than
      // two are turned down.
      int count = sscanf(line.c_str(), "%127s %127s %127s", w1, w2, w3);
      if (count < 1 || count > 2) {
        Say(53);
        break;
      }
      g->word1 = w1;
      g->word2 = count == 2 ? w2 : "";
      Command();
      break;
    }
    case 3:
      if (IsNo(l)) {
        Say(54);
        FinalScore();
      } else if (IsYes(l)) {
        Say(80 + 2 * g->deaths);
        // After the last death the file provides for, even a "yes" ends the game.
        if (g->deaths >= g->deathLimit) {
          FinalScore();
          break;
        }
        // The liquids leave play here so that the loop does not drop them as objects; the bottle's
        // state still tells its contents.
        Move(CO_WATER, 0);
        Move(CO_OIL, 0);
        if (Carried(CO_LIGHT)) g->state[CO_LIGHT] = 0;
        // The lamp goes to place 1, where the player can get it again, and everything else to
        // prevLoc2, which the ways of dying set for this.
        for (int o = CAVE_OBJECTS; o >= 1; o--)
          if (Carried(o)) Drop(o, o == CO_LIGHT ? 1 : g->prevLoc2);
        g->loc = g->prevLoc = g->newLoc = 3;
        Describe();
      } else {
        Say(185);
      }
      break;
    case 4:
      if (IsYes(l)) {
        g->param[1] = g->hints[g->hint].cost;
        Say(261);
        Say(175);
        g->inputState = 5;
      } else if (IsNo(l)) {
        Say(54);
        PromptTail();
      } else {
        Say(185);
      }
      break;
    case 5:
      if (IsYes(l)) {
        if (g->hints[g->hint].answer) Say(g->hints[g->hint].answer);
        g->hintUsed[g->hint] = 1;
      } else if (IsNo(l)) {
        Say(54);
        g->hintUsed[g->hint] = 0;
      } else {
        Say(185);
        break;
      }
      // A hint gives back lamp life along with its cost in points: a cost of 5 adds 150 turns. A
      // lamp at 30 or less gets nothing.
      if (g->hintUsed[g->hint] && g->lampLife > 30) g->lampLife += 30 * g->hints[g->hint].cost;
      PromptTail();
      break;
    case 6:
      if (IsYes(l)) {
        Say(54);
        // Quitting loses the 4 points that Score gives for playing to the end. Any answer other
        // than yes carries on with the game.
        g->quit = true;
        FinalScore();
      } else {
        Say(54);
        TurnEnds();
      }
      break;
    case 7:
      if (IsYes(l)) {
        Say(193);
        g->readingHint = 1;
      } else if (IsNo(l)) {
        Say(54);
        g->readingHint = 0;
      } else {
        Say(185);
        break;
      }
      TurnEnds();
      break;
    case 8:
      if (IsYes(l)) {
        BareHandsKill();
      } else if (IsNo(l)) {
        // The answer is taken as the next command, as a refusal would
        // otherwise raise the same question again.
        g->inputState = 2;
        return CaveParse(l);
      } else {
        Say(185);
      }
      break;
    default:
      Fatal(99);
      GameOver();
      break;
  }
  // Checked after the whole chain of steps has returned, when nothing further up uses g any more.
  if (g->over) {
    FreeGame();
    return 0;
  }
  return 1;
}

// Loads a data file and lists what would go wrong in play. KV_NOT_OK is for files that do not
// load; one that loads gives KV_OK even when problems were added, so callers have to look at the
// list.
KVStatus CaveCheckFile(FILE *file, std::vector<std::string> *problems) {
  std::unique_ptr<Game> s(new Game);
  int error = LoadSections(file, s.get());
  if (error) {
    if (problems) problems->push_back("Fatal error " + std::to_string(error) + " in Cave.");
    return KV_NOT_OK;
  }
  if (!problems) return KV_OK;
  auto lines = [&](int position, bool *chinese, bool *english, bool *silent) {
    *chinese = *english = *silent = false;
    for (int i = position; i > 0 && i < kTextEntries && s->isLine[i]; i++) {
      const std::string &t = s->text[i];
      // A message that "%!" silences needs no text in either language.
      if (i == position && t.find("%!") != std::string::npos) *silent = true;
      if (!t.empty() && t[0] == '=') *english = true;
      else *chinese = true;
    }
  };
  auto checkMessage = [&](int position, const std::string &what) {
    bool c, e, silent;
    if (!position) {
      problems->push_back(what + " is missing");
      return;
    }
    lines(position, &c, &e, &silent);
    if (silent) return;
    if (!c) problems->push_back(what + " has no Chinese line");
    if (!e) problems->push_back(what + " has no English line");
  };
  // A number given twice: the later message silently replaces the earlier.
  for (int m = 0; m < CAVE_MESSAGES; m++)
    if (s->msgTimes[m] > 1)
      problems->push_back("message " + std::to_string(m) + " is given " + std::to_string(s->msgTimes[m]) + " times");
  for (int i = 0; i < kCaveEngineMessageCount; i++)
    checkMessage(s->msg[kCaveEngineMessages[i]], "message " + std::to_string(kCaveEngineMessages[i]));
  for (int v = 1; v <= CAVE_VERBS; v++)
    if (s->defaultMsg[v]) checkMessage(s->msg[s->defaultMsg[v]], "default message of verb " + std::to_string(v));
  for (int h = 1; h <= s->hintCount; h++) {
    if (s->hints[h].question) checkMessage(s->msg[s->hints[h].question], "hint " + std::to_string(h) + " question");
    if (s->hints[h].answer) checkMessage(s->msg[s->hints[h].answer], "hint " + std::to_string(h) + " answer");
  }
  // The file's own texts are printed too: places, classes, turn messages,
  // inventory texts and sounds.
  for (int p = 1; p <= CAVE_PLACES; p++) {
    if (s->longDesc[p]) checkMessage(s->longDesc[p], "long description of place " + std::to_string(p));
    if (s->shortDesc[p]) checkMessage(s->shortDesc[p], "short description of place " + std::to_string(p));
    int sound = s->placeSound[p] < 0 ? -s->placeSound[p] : s->placeSound[p];
    // "O S 0" reads as place O's sound: an object's sound needs a text offset.
    if (sound && !s->longDesc[p])
      problems->push_back("place " + std::to_string(p) + " has a sound but no description");
    if (sound > 0 && sound < CAVE_MESSAGES)
      checkMessage(s->msg[sound], "sound of place " + std::to_string(p) + " (message " + std::to_string(sound) + ")");
  }
  for (int c = 1; c <= s->classCount; c++) checkMessage(s->classMsg[c], "class message " + std::to_string(c));
  for (int t = 1; t <= s->turnMsgCount; t++) checkMessage(s->turnMsg[t], "turn message " + std::to_string(t));
  for (int o = 1; o <= CAVE_OBJECTS; o++)
    if (s->invText[o]) checkMessage(s->invText[o], "inventory text of object " + std::to_string(o));
  // Every object in play has the state messages the engine can ask for:
  // those of the states it can reach (described at a place, or printed by a
  // rule as "state + k"), and past its sound and text offsets.  Objects in
  // play are those the file places or names, and those the engine itself
  // brings in (the closed storeroom, the dart, the note, the chest...).
  {
    // The highest state message each object can be asked for through its states. Objects not
    // listed need message 0 alone.
    static const struct { int object, highest; } kNeeds[] = {
        {CO_LIGHT, 1}, {CO_GATE, 1}, {CO_STAIR, 1}, {CO_PET, 2}, {CO_HINGE, 1}, {CO_GUARDIAN, 1},
        {CO_GAP, 2}, {CO_SHELL2, 1}, {CO_FLASK, 2}, {CO_VINE, 5}, {CO_VINE2, 2}, {CO_MISSILE, 1},
        {CO_BEAST, 3}, {CO_BRIDGE, 1}, {CO_KEEPER, 2}, {CO_COMPANION, 3}, {CO_MACHINE, 5},
        {CO_REFILL, 1}, {CO_BASIN, 2}, {CO_POOL, 2}, {CO_SUMMONED, 2}, {CO_FRAGILE, 3},
        {CO_GEM_A, 1}, {CO_FLYER, 2}, {CO_LEASH, 2}, {CO_GEM_C, 1}, {CO_GEM_D, 1}, {CO_GEM_E, 1}};
    // The closed storeroom's objects, the first foe's missile and the
    // thief's chest and note come whatever the file places.
    static const int kBroughtIn[] = {CO_LIGHT,  CO_GATE, CO_CARRIER, CO_WAND,  CO_WAND2, CO_PET,
                                     CO_CUSHION, CO_GUARDIAN, CO_SHELL2, CO_FOE, CO_FLASK, CO_GLASS,
                                     CO_VINE,   CO_SIGNPOST, CO_MISSILE, CO_NOTE,  CO_HOARD};
    for (int o = 1; o <= CAVE_OBJECTS; o++) {
      // Objects the file neither places, names nor gives a sound or text are skipped, so unused
      // numbers raise no complaint.
      bool inPlay = s->invText[o] || s->startPlace[o] != 0 || s->soundOffset[o] || s->textOffset[o];
      for (int b : kBroughtIn) inPlay = inPlay || b == o;
      if (!inPlay) continue;
      long highest = 0;
      for (const auto &n : kNeeds)
        if (n.object == o) highest = n.highest;
      long states = o == CO_SHELL2 ? 0 : highest;  // the second shell stays in state 0
      if (o == CO_SHELL2) highest = std::max(highest, 3L);  // read through offset 3 once closed
      // A message is found at offset plus state, so an offset of 2 with states up to 1 needs
      // message 3. The signpost's offset goes up by 1 when the cave closes.
      if (s->textOffset[o]) highest = std::max(highest, s->textOffset[o] + states + (o == CO_SIGNPOST ? 1 : 0));
      if (s->soundOffset[o]) highest = std::max(highest, s->soundOffset[o] + states + (o == CO_PET ? 3 : 0));
      // Drinking the potion lets the pet be heard (its sound offset grows by 3).
      if (o == CO_PET && s->invText[CO_POTION]) highest = std::max(highest, s->soundOffset[o] + 3 + states);
      long have = (long)s->stateMessages[o].size();
      if (!s->invText[o])
        problems->push_back("object " + std::to_string(o) + " has no inventory text");
      else if (have <= highest)
        problems->push_back("object " + std::to_string(o) + " has " + std::to_string(have) +
                            " state messages, the engine can ask for " + std::to_string(highest + 1));
      for (long k = 0; k < have && k <= highest; k++)
        checkMessage(s->stateMessages[o][(size_t)k],
                     "state message " + std::to_string(k) + " of object " + std::to_string(o));
    }
  }
  // Every travel destination a defined place; every place reachable from 1.
  std::vector<std::vector<int>> edges(CAVE_PLACES + 1);
  // Collects the ways between places for the search below. Conditions are ignored, so a way counts
  // even if it is rarely open.
  for (int p = 1; p <= CAVE_PLACES; p++) {
    int start = s->travelStart[p];
    for (int e = start; start && e <= kTravelMax; e++) {
      long entry = s->travel[e];
      long d = labs(entry) / 1000 % 1000;
      if (d >= 1 && d <= CAVE_PLACES) {
        if (!s->longDesc[d]) problems->push_back("place " + std::to_string(p) + " leads to undefined place " +
                                                 std::to_string(d));
        edges[p].push_back((int)d);
      } else if (d == 301) {
        edges[p].push_back(199 - p >= 1 && 199 - p <= CAVE_PLACES ? 199 - p : 0);
      } else if (d == 303) {
        // The same sum that Movement uses to find the far side of the bridge.
        long t = s->startPlace[CO_KEEPER] + s->startFixed[CO_KEEPER] - p;
        if (t >= 1 && t <= CAVE_PLACES) edges[p].push_back((int)t);
      } else if (d > 500 && !s->msg[d - 500]) {
        problems->push_back("place " + std::to_string(p) + " names missing message " + std::to_string(d - 500));
      } else if (d > 500) {
        checkMessage(s->msg[d - 500], "message " + std::to_string(d - 500) + " (travel from place " +
                                          std::to_string(p) + ")");
      }
      if (entry < 0) break;
    }
  }
  std::vector<char> seen(CAVE_PLACES + 1, 0);
  std::vector<int> todo{1};
  seen[1] = 1;
  // Visits everything that can be reached from place 1, each place once. Places with a description
  // that were not reached are reported afterwards.
  while (!todo.empty()) {
    int p = todo.back();
    todo.pop_back();
    for (int d : edges[p])
      if (d > 0 && !seen[d]) {
        seen[d] = 1;
        todo.push_back(d);
      }
  }
  for (int p = 1; p <= CAVE_PLACES; p++)
    if (s->longDesc[p] && !seen[p]) problems->push_back("place " + std::to_string(p) + " is not reachable");
  return KV_OK;
}
