// SPDX-License-Identifier: GPL-3.0-or-later
// The flexible flashcard stack window: opening, creating and saving stacks,
// the question and answer pages, the footer commands, keys, and the card
// forms written into the same window.
#include "extras/ch_flasp.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/ch_err.h"
#include "core/ch_fileutil.h"
#include "core/ch_opt.h"
#include "core/ch_path.h"
#include "core/ch_tag.h"
#include "core/ch_utf8.h"
#include "core/os.h"
#include "dict/ch_ciword.h"
#include "dict/ch_dict.h"
#include "dict/ch_keys.h"
#include "dict/ch_pinyin.h"
#include "dict/ch_zientry.h"
#include "documents/ch_codec.h"
#include "documents/ch_format.h"
#include "documents/ch_open.h"
#include "documents/ch_save.h"
#include "extras/ch_about.h"
#include "extras/ch_flash.h"
#include "extras/ch_flashstate.h"
#include "extras/ch_flax.h"
#include "strokebox/ch_brush.h"
#include "strokes/ch_zz.h"
#include "textmodel/ch_twxt.h"
#include "textmodel/ch_uses.h"
#include "textmodel/ch_w.h"
#include "windows/ch_dialog.h"
#include "windows/ch_editmode.h"
#include "windows/ch_keys.h"
#include "windows/ch_la.h"
#include "windows/ch_rover.h"
#include "windows/ch_show.h"
#include "windows/ch_uucmd.h"
#include "windows/ch_vindo.h"

// Runs a flashcard stack inside one window: the stack lives as XML in memory, and each command
// rewrites the page from it. A link or key arrives at ExtendedFlashomatic, which picks the handler
// by the command's first letter; the handler changes the XML or draws a page, and a quiet save
// usually follows. The usual round is FlaspCardGetQuestion, then an answer page, then Record,
// which updates the XML and asks again. The card forms are plain text in the same window and are
// read back by their tags. FlashStack is the state these steps share, and it belongs to the window
// as its object.
struct FlashStack {
  std::string owner = "Anonymous", reward = "points";
  Wenjian *window = nullptr;
  std::string text;  // the stack XML
  std::string type;  // of the card shown or edited
  std::string path;
  // Byte offset into text where the current card begins. Cards are read, deleted and inserted at
  // this offset, so a change to the text in front of it must update it too.
  size_t current = 0;
  long cards = 0;
  // Number of cards at each score from 0 to 4. Higher scores have no slot; the footer works them
  // out as cards less the sum of these five.
  long counts[5] = {0, 0, 0, 0, 0};
  // total sums the scores over the stack, while score and trials copy those of the current card
  // for the footer.
  int64_t total = 0, score = 0, trials = 0;
  // 0 makes SaveForm create a new card, 1 makes it replace the current one.
  int formMode = 0;
  // more selects the long footer. wrongChoice records that a wrong link was picked on the present
  // multiple choice page, and the next question clears it.
  bool more = false, wrongChoice = false;
  // Characters gathered when the stack was read, used as wrong choices. cursor only grows and is
  // taken modulo the size, so successive questions draw on different characters.
  std::vector<uint32_t> characters;
  size_t cursor = 0;
};

namespace {

// Commands are accepted from windows of these two kinds. kStackKind means a FlashStack is the
// window's object; a window whose stack could not be created goes back to kStartKind.
constexpr uint32_t kStackKind = UK_FLASH_STACK, kStartKind = 35;
// A field is this tag, the text, then kFieldEnd; kFormEnd closes the fields. The forms are parsed
// back by these exact strings, and StripFormTags also searches for the opening part of the tag, so
// a change here must be made there as well.
constexpr char kFieldTag[] = "<qov type='flashform' color='invert' value='%s'/>";
constexpr char kFieldEnd[] = "<hr class='endflashfield' />";
constexpr char kFormEnd[] = "<!-- endflashform -->";
bool toneToggle = false;
int stopSave = 0, stopUnexpected = 0, stopWrong = 0;

std::string Contents(Wenjian *w) { return WjWholeText(w); }

// Checks the kind before the cast, because another kind of window may hold an object of another
// type. Callers must expect null.
FlashStack *StackOf(Wenjian *w) {
  if (!w || UUGetKind(w) != kStackKind) return nullptr;
  return static_cast<FlashStack *>(UUGetObject(WjUses(w)));
}

// Link(w, "y", "yes:y", "  ") appends <qov cmd='kvx y'/>yes:y and two spaces, with no line end.
// FlaspFindKeyLink reads these links back from the page text, so the command must follow "kvx "
// directly and end at the single quote.
void Link(Wenjian *w, const char *command, const std::string &text, const std::string &trailing = "") {
  WjPrintF('a', w, "<%s %s='%s %s'/>%s%s", "qov", "cmd", "kvx", command, text.c_str(), trailing.c_str());
}

void LinkLine(Wenjian *w, const char *command, const std::string &text) {
  Link(w, command, text);
  WjAppendLine(w, nullptr);
}

void Line(Wenjian *w, const std::string &text) { WjPrintF('N', w, "%s", text.c_str()); }

void Redraw(FlashStack *s) {
  WjSelectNone(s->window);
  LAResetOf(s->window);
  ShowInvalidateW(s->window);
}

// Moves one card between score slots and adjusts the total. Going from 4 to 5 adds 1 to the total
// and takes one from counts[4], and no slot gains, since 5 is beyond the table.
void CountScore(FlashStack *s, int64_t old, int64_t now) {
  if (old == now) return;
  s->total += now - old;
  if (old >= 0 && old <= 4 && s->counts[old] > 0) s->counts[old]--;
  if (now >= 0 && now <= 4) s->counts[now]++;
}

// Makes an empty stack and hands it to the window. Returns null when the window has no uses record
// or memory runs out, so callers check before drawing.
FlashStack *NewStack(Wenjian *w) {
  Uses *uses = WjUses(w);
  if (!uses) return nullptr;
  // The nothrow form returns null on failure, which the check below turns into a message instead
  // of an exception.
  FlashStack *s = new (std::nothrow) FlashStack;
  if (!s) {
    SorryNoMemory(5100);
    return nullptr;
  }
  s->window = w;
  UUFlags(uses, OPT_SET);
  UUSetKind(w, kStackKind);  // first: the stack is freed as the kind's object
  UUSetObject(uses, s);
  return s;
}

// Answer pages pass withCurrent as true to show the current card's score and trials; question
// pages pass false. Edit and delete are offered only when there is a card to act on.
void Footer(FlashStack *s, bool withCurrent) {
  Wenjian *w = s->window;
  WjAppendRule(w);
  LinkLine(w, "fa", "add new card");
  if (s->cards) {
    LinkLine(w, "fe", "edit current card");
    LinkLine(w, "fd", "delete current card");
  }
  if (s->more) {
    LinkLine(w, "fm", "fewer options");
    LinkLine(w, "fn", "change owner name to something different from " + s->owner);
    LinkLine(w, "fr", "change reward to something different from " + s->reward);
    LinkLine(w, "fs", "shuffle the cards");
    Line(w, "");
    LinkLine(w, "fh", "remove all histories and scores");
    Line(w, "");
    LinkLine(w, "fq", "list all questions");
    Line(w, "");
    LinkLine(w, "fx", "show XML");
  } else {
    LinkLine(w, "fm", "more options");
  }
  WjAppendRule(w);
  if (withCurrent && s->cards)
    WjPrintF('N', w, "Current card %lld %s; %lld trials.", (long long)s->score, s->reward.c_str(),
             (long long)s->trials);
  WjPrintF('N', w, "Total %lld %s; %ld cards.", (long long)s->total, s->reward.c_str(), s->cards);
  if (s->cards) {
    // What is left after taking off the five slots has a score outside 0 to 4. With 10 cards and
    // counts 3, 2, 1, 0, 1 the last line says 3.
    long rest = s->cards;
    for (int i = 0; i <= 4; i++) {
      WjPrintF('N', w, "%ld cards have %d %s.", s->counts[i], i, s->reward.c_str());
      rest -= s->counts[i];
    }
    WjPrintF('N', w, "%ld cards have more than %d %s.", std::max(0L, rest), 4, s->reward.c_str());
  }
}

// 1: a single character; 0: Chinese (or pinyin) word; 2: English.
int Classify(const std::string &question) {
  // Only the first line counts, and at most 80 bytes of it, so notes below a word do not change
  // its class.
  std::string line = question.substr(0, question.find('\n'));
  if (line.size() > 80) line.resize(80);
  int length = 0;
  int c = Utf8Decode(line.c_str(), &length);
  // A character is single only if its bytes make up the whole line. One Chinese character followed
  // by anything, even a space, is classed as a word.
  if (c > 0 && UniIsHanzi((uint32_t)c)) return (size_t)length == line.size() ? 1 : 0;
  return PinyinIsLikelyWord(line.c_str(), (int)line.size()) ? 0 : 2;
}

// A choice line of four different characters: the right one and three from
// the stack's questions, else random ones.
void CharacterChoices(FlashStack *s, uint32_t c) {
  char summary[2048];
  FlashMaskedSummary(c, summary, sizeof summary);
  Line(s->window, summary);
  // The right character goes in first, which is why it has index 0 in the choice line below and
  // cannot be picked again as a wrong one.
  std::vector<uint32_t> chosen{c};
  size_t looked = 0;
  // The limit of two passes ends the search when the stack has too few different characters. With
  // only two entries the loop stops after four looks and the random fill does the rest.
  while (chosen.size() < 4 && !s->characters.empty() && looked < 2 * s->characters.size()) {
    uint32_t other = s->characters[s->cursor++ % s->characters.size()];
    looked++;
    if (std::find(chosen.begin(), chosen.end(), other) == chosen.end()) chosen.push_back(other);
  }
  // Duplicates are drawn again, so the line ends up with exactly four different characters.
  while (chosen.size() < 4) {
    uint32_t other = (uint32_t)RandomInRange(FLASH_FIRST_CHAR, FLASH_LAST_CHAR);
    if (std::find(chosen.begin(), chosen.end(), other) == chosen.end()) chosen.push_back(other);
  }
  std::string items;
  for (uint32_t x : chosen) items += (items.empty() ? "" : "/") + FlashUtf8(x);
  // 0 is the place of the right item in the list and 1 asks for shuffling, so the right answer
  // need not be shown first.
  FlashChoiceLineFor(s->window, "kvx", items.c_str(), 0, 1);
}

void CharacterQuestion(FlashStack *s, uint32_t c, int64_t score) {
  Wenjian *w = s->window;
  std::string z = FlashUtf8(c);
  OsFlushEvents();
  // The kind of question rotates with the score. The double modulo keeps negative scores in range:
  // -1 gives (-1 + 4) % 4 = 3, the writing question, and 5 gives 1.
  switch ((int)(((score % 4) + 4) % 4)) {
    case 0: CharacterChoices(s, c); break;
    case 1:
      // The command is e, the character, then a digit. RevealCharacter reads the digit to choose
      // its answer page: 2 after the recall question, 4 after the writing question.
      LinkLine(w, ("e" + z + "2").c_str(), "continue:spacebar");
      for (int row = 1; row <= 2; row++) WjPrintF('N', w, " <big row='%d/2' zi='%s'/>", row, z.c_str());
      Line(w, "What is this character? Try to remember before continuing.");
      break;
    case 2:
      // A character without readings cannot be asked this way, so the page falls back to the four
      // choices and the card can still be answered.
      if (!FlashAskPinyin(w, "kvx", c, &toneToggle)) {
        Line(w, "No pinyin found for this character!");
        CharacterChoices(s, c);
      }
      break;
    default: {
      LinkLine(w, ("e" + z + "4").c_str(), "continue:spacebar");
      char summary[300];
      FlashMaskedSummary(c, summary, sizeof summary);
      Line(w, summary);
      Line(w, "Write the character (on paper, or with the 'brush' tool) before continuing.");
      break;
    }
  }
}

void ChoiceLine(FlashStack *s, const FlashCard &card) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < card.menu.size();) {
    size_t nl = card.menu.find('\n', at);
    std::string line = card.menu.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
    at = nl == std::string::npos ? card.menu.size() : nl + 1;
    // Each menu line is y or n for right or wrong, followed by the answer. A line with only the
    // letter has no answer text and is left out.
    if (line.size() >= 2 && (line[0] == 'y' || line[0] == 'n')) lines.push_back(line);
  }
  long n = (long)lines.size();
  // Reordering is harmless because the verdict travels with the line and not with its position.
  for (long k = 0; k < n; k++) std::swap(lines[(size_t)k], lines[(size_t)RandomInRange(0, n - 1)]);
  for (long i = 0; i < n; i++) {
    if (i) WjPrintF('a', s->window, "    ");
    Link(s->window, lines[(size_t)i][0] == 'y' ? "my" : "mn", "");
    // The number must come directly after the link tag: in "kvx my'/>1." the digit is 9 bytes
    // after the k, which is where FlaspFindKeyLink looks for it.
    WjPrintF('a', s->window, "%ld.%s", i + 1, FlaxUnwrapCdata(lines[(size_t)i].substr(1)).c_str());
  }
  WjAppendLine(s->window, nullptr);
}

// While a dialog is up nothing is written; the window is only marked as modified, so the change
// remains known as unsaved.
void SaveQuietly(Wenjian *w) {
  if (DialogIsUp())
    WjModified(w, OPT_SET);
  else
    FlaspSaveFile(w, 0, 1);
}

// ---- forms ------------------------------------------------------------------------------------------

void Field(Wenjian *w, const char *label, const std::string &content) {
  // The content starts right after the tag, and the line end before the closing rule belongs to
  // the form. FlaspNextFormField leaves that line end out when it reads the field.
  WjPrintF('a', w, kFieldTag, label);
  WjAppendStr(w, content.c_str());
  WjAppendLine(w, nullptr);
  Line(w, kFieldEnd);
}

// In a form the first line is the first field's tag and the first line of its text, so the caret
// lands after that text, ready for typing.
void CaretToFirstLine(Wenjian *w) {
  std::string text = Contents(w);
  size_t nl = text.find('\n');
  uint32_t at = (uint32_t)(nl == std::string::npos ? text.size() : nl);
  WjSetSel(w, at, at);
}

void StartEditing(FlashStack *s) {
  WjEditing(s->window, OPT_SET);
  ShowInvalidateW(s->window);
}

// The second link appears only with two or more wrong fields, so one always remains. The text must
// match WrongLinksText byte for byte, because WrongAnswerButtons finds this line by searching for
// that string.
void WrongAnswerLinks(Wenjian *w, int wrongFields) {
  Link(w, "b1", "more wrong answers", "  ");
  if (wrongFields >= 2) Link(w, "b2", "fewer wrong answers");
  WjAppendLine(w, nullptr);
}

std::string WrongLinksText(int wrongFields) {
  std::string line = "<qov cmd='kvx b1'/>more wrong answers  ";
  if (wrongFields >= 2) line += "<qov cmd='kvx b2'/>fewer wrong answers";
  return line;
}

// Builds the page for a new card (mode 0) or the current one (mode 1). Mode and type are kept in
// the stack because the form text itself holds neither, and SaveForm needs both.
void MakeCardForm(FlashStack *s, const FlashCard &card, int mode) {
  Wenjian *w = s->window;
  s->formMode = mode;
  s->type = card.type;
  WjClear(w);
  int wrongFields = 0;
  if (card.type == "qa") {
    Field(w, "QUESTION: ", FlaxUnwrapCdata(card.question));
    Field(w, "ANSWER: ", FlaxUnwrapCdata(card.answer));
  } else if (card.type == "mc") {
    Field(w, "QUESTION: ", FlaxUnwrapCdata(card.question));
    std::vector<std::string> right, wrong;
    for (size_t at = 0; at < card.menu.size();) {
      size_t nl = card.menu.find('\n', at);
      std::string line = card.menu.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
      at = nl == std::string::npos ? card.menu.size() : nl + 1;
      if (!line.empty() && line[0] == 'y') right.push_back(FlaxUnwrapCdata(line.substr(1)));
      if (!line.empty() && line[0] == 'n') wrong.push_back(FlaxUnwrapCdata(line.substr(1)));
    }
    // A new multiple choice card has no menu yet and starts with three blank wrong answers.
    if (!card.hasMenu) wrong.assign(3, "");
    // At least one field of each sort is needed: the user must have somewhere to type, and
    // WrongAnswerButtons needs an existing wrong field to find its place.
    if (right.empty()) right.push_back("");
    if (wrong.empty()) wrong.push_back("");
    for (const std::string &r : right) Field(w, "RIGHT ANSWER: ", r);
    for (const std::string &x : wrong) Field(w, "WRONG ANSWER: ", x);
    wrongFields = (int)wrong.size();
  } else if (card.type == "d") {
    Field(w, "WORD: ", FlaxUnwrapCdata(card.question));
  } else {
    // An unknown type has no form, so the window returns to the question page without entering
    // editing mode.
    ReportErrorText("Unexpected case in FlaspMakeCardForm");
    FlaspCardGetQuestion(s);
    return;
  }
  // Only an existing card has a score to edit. Without this field SaveForm leaves the score of the
  // new card at its default.
  if (mode == 1) Field(w, "SCORE: ", std::to_string(card.score));
  if (card.type == "mc") WrongAnswerLinks(w, wrongFields);
  // The end mark comes before the hint and the links, so reading the fields stops ahead of them.
  // The hint is left out where a word is the only field and TAB has nowhere to go.
  if (card.type != "d" || mode == 1)
    WjPrintF('N', w, "%s(You can use the TAB key to move between fields.)", kFormEnd);
  else
    Line(w, kFormEnd);
  LinkLine(w, "or", "save and resume");
  LinkLine(w, "oa", "save and add another card");
  LinkLine(w, "ot", "save and add another card of same type");
  LinkLine(w, "oc", "cancel");
  LAResetOf(w);
  CaretToFirstLine(w);
  StartEditing(s);
}

void AddCardMenu(FlashStack *s) {
  Wenjian *w = s->window;
  WjClear(w);
  Line(w, "Which kind of card would you like to add?");
  LinkLine(w, "dd", "vocabulary item (use dictionary for answer)");
  LinkLine(w, "dq", "question and answer");
  LinkLine(w, "dm", "multiple choice");
  LinkLine(w, "dc", "cancel");
  Redraw(s);
}

// A card with nothing but its type gives a form with blank fields, in create mode.
void AddCardOfType(FlashStack *s, const char *type) {
  FlashCard card;
  card.type = type;
  MakeCardForm(s, card, 0);
}

void WordListForm(FlashStack *s) {
  Wenjian *w = s->window;
  s->formMode = 0;
  WjClear(w);
  Line(w, "Please write or paste one or more words below, with each word on a separate line.");
  WjAppendRule(w);
  WjPrintF('a', w, kFieldTag, "WORD LIST: ");
  // Taken between the tag and the line end, so the caret sits exactly at the start of the empty
  // field.
  uint32_t caret = WjLength(w);
  WjAppendLine(w, nullptr);
  Line(w, kFieldEnd);
  Line(w, kFormEnd);
  LinkLine(w, "ov", "save and resume");
  LinkLine(w, "oc", "cancel");
  LAResetOf(w);
  WjSetSel(w, caret, caret);
  StartEditing(s);
}

// Byte offsets into the page text, valid only until the page is edited. start is just after the
// field's tag; end is exclusive and leaves out the line end before the closing rule.
struct FormField {
  uint32_t start, end;
  std::string label;
};

// The fields of the page from its start.  false with a message for a form
// that does not end properly.
bool Fields(Wenjian *w, std::vector<FormField> *fields) {
  WjRewind(w);
  for (;;) {
    FormField f{};
    KVStatus status = FlaspNextFormField(w, &f.start, &f.end, &f.label);
    // KV_NOT_OK is the normal end of a form, met at kFormEnd. After an error the fields found so
    // far stay in the vector, and any field at all makes the result true.
    if (status != KV_OK) return fields->size() > 0 || status == KV_NOT_OK;
    fields->push_back(f);
    WjSeek(w, f.end);
  }
}

// Keeps the form's own marks out of the card when they end up inside a field, for example by
// pasting from another form. A field tag that is never closed takes the rest of the text with it.
std::string StripFormTags(std::string text) {
  for (const char *tag : {kFieldEnd, kFormEnd}) {
    for (size_t at; (at = text.find(tag)) != std::string::npos;) text.erase(at, strlen(tag));
  }
  for (size_t at; (at = text.find("<qov type='flashform'")) != std::string::npos;) {
    size_t close = text.find("/>", at);
    text.erase(at, close == std::string::npos ? std::string::npos : close + 2 - at);
  }
  return text;
}

bool HasText(const std::string &s) { return s.find_first_not_of(" \t\n\r") != std::string::npos; }

// Reads the form, checks it, and only then changes the stack. On KV_NOT_OK the stack text is as
// before and the form stays on the page for correction.
KVStatus SaveForm(FlashStack *s) {
  Wenjian *w = s->window;
  Vindo *v = WjVindo(w);
  FlashCard card;
  card.type = s->type;
  std::vector<FormField> fields;
  Fields(w, &fields);
  std::string text = Contents(w);
  for (const FormField &f : fields) {
    // The offsets fit this text because the page has not changed since Fields read it.
    std::string content = FlaxWrapCdata(StripFormTags(text.substr(f.start, f.end - f.start)));
    if (f.label == "QUESTION: " || f.label == "WORD: ") {
      card.question = content;
      card.hasQuestion = true;
    } else if (f.label == "ANSWER: ") {
      card.answer = content;
      card.hasAnswer = true;
    } else if (f.label == "RIGHT ANSWER: " || f.label == "WRONG ANSWER: ") {
      // The menu holds one answer per line, so a line end inside an answer would split it in two.
      std::replace(content.begin(), content.end(), '\n', ' ');
      if (!card.menu.empty()) card.menu += '\n';
      card.menu += (f.label[0] == 'R' ? "y" : "n") + content;
      card.hasMenu = true;
    } else if (f.label == "SCORE: ") {
      // Text that does not start with a number gives a score of 0.
      card.score = atol(content.substr(0, 100).c_str());
    }
  }
  card.when = FlaxNowText();
  if (!card.hasQuestion || !HasText(card.question)) {
    DialogMessageIn(v, "The question needs to be filled in.");
    return KV_NOT_OK;
  }
  if (card.type == "mc") {
    if (!card.hasMenu) {
      DialogMessageIn(v, "The answers need to be filled in.");
      return KV_NOT_OK;
    }
    int right = 0, wrong = 0;
    bool seenRight = false;
    // Counts only answers with text. The form lists right answers before wrong ones, so stopping
    // at the first filled wrong answer after a right one still counts each right answer: y, y, n
    // gives right 2 and wrong 1.
    for (size_t at = 0; at < card.menu.size();) {
      size_t nl = card.menu.find('\n', at);
      std::string line = card.menu.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
      at = nl == std::string::npos ? card.menu.size() : nl + 1;
      bool filled = HasText(line.substr(1));
      if (line[0] == 'y') {
        if (filled) right++;
        seenRight = true;
      } else if (filled) {
        wrong++;
        if (seenRight) break;
      }
    }
    if (right == 0) {
      DialogMessageIn(v, "The right answer needs to be filled in.");
      return KV_NOT_OK;
    }
    if (right > 1) {
      DialogMessageIn(v, "There can only be one right answer.");
      return KV_NOT_OK;
    }
    if (wrong == 0) {
      DialogMessageIn(v, "At least one wrong answer needs to be filled in.");
      return KV_NOT_OK;
    }
  }
  if (card.type == "qa" && (!card.hasAnswer || !HasText(card.answer))) {
    DialogMessageIn(v, "The answer needs to be filled in.");
    return KV_NOT_OK;
  }
  std::string element;
  if (s->formMode == 1) {
    card.what = "edit";
    // Must run before the deletion, since it works from the old card at this offset. It also
    // supplies previousScore, from which CountScore moves the card between slots.
    if (FlaxUpdateCard(s->text, s->current, &element, &card) != KV_OK) return KV_NOT_OK;
    CountScore(s, card.previousScore, card.score);
    // The old element goes and the new one is inserted at the same offset below, so an edited card
    // keeps its place.
    FlaxDeleteCard(&s->text, s->current);
  } else if (s->formMode == 0) {
    card.what = "create";
    FlaxConvertCardStructToXML(&element, card);
    // A new card starts at score 0, so it raises the count of slot 0 and leaves the total alone.
    s->cards++;
    s->counts[0]++;
  } else {
    ReportErrorText("Unexpected case in FlaspSaveForm");
    return KV_NOT_OK;
  }
  if (!element.empty() && element.back() != '\n') element += '\n';
  // A new card is put in front of the current one, and as the offset stays the same, it becomes
  // the current card.
  s->text.insert(s->current, element);
  return KV_OK;
}

// Makes one vocabulary card per nonblank line of the first field, then leaves editing mode and
// shows a question.
void SaveWordList(FlashStack *s) {
  std::vector<FormField> fields;
  Fields(s->window, &fields);
  if (fields.empty()) return;
  std::string content = StripFormTags(Contents(s->window).substr(fields[0].start, fields[0].end - fields[0].start));
  // The last word sets the position to size + 1, which ends the loop. Text ending in a line end
  // yields one more empty word, and the blank check below skips it.
  for (size_t at = 0; at <= content.size();) {
    size_t nl = content.find('\n', at);
    std::string word = content.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
    at = nl == std::string::npos ? content.size() + 1 : nl + 1;
    // Blanks and zero-width spaces around a word are not part of it.
    auto trimmable = [](const std::string &w, size_t i, int *length) {
      int c = Utf8Decode(w.c_str() + i, length);
      return c == 0x200B || (c > 0 && UniIsSpace((uint32_t)c)) || c == '\r';
    };
    size_t begin = 0;
    int length = 0;
    while (begin < word.size() && trimmable(word, begin, &length)) begin += (size_t)std::max(1, length);
    word.erase(0, begin);
    // Trims from the back one character at a time. The inner loop steps over UTF-8 continuation
    // bytes to the first byte: for a zero-width space, E2 80 8B, it goes from 8B back to E2 and
    // the erase removes the three bytes together.
    while (!word.empty()) {
      size_t last = word.size() - 1;
      while (last > 0 && ((unsigned char)word[last] & 0xC0) == 0x80) last--;
      if (!trimmable(word, last, &length)) break;
      word.erase(last);
    }
    if (word.empty()) continue;
    FlashCard card;
    card.type = "d";
    card.question = FlaxWrapCdata(word);
    card.hasQuestion = true;
    card.when = FlaxNowText();
    card.what = "create";
    std::string element;
    FlaxConvertCardStructToXML(&element, card);
    // Each word goes in at the same offset, so the list ends up reversed: A, B, C are stored as C,
    // B, A, ahead of the card that was current.
    s->text.insert(s->current, element);
    s->cards++;
    s->counts[0]++;
  }
  WjEditing(s->window, OPT_CLEAR);
  FlaspCardGetQuestion(s);
}

// Adds or removes the last wrong answer field by editing the page as text and writing it back.
// Whatever the user has typed elsewhere in the form is part of that text and survives.
void WrongAnswerButtons(FlashStack *s, bool more) {
  Wenjian *w = s->window;
  std::string text = Contents(w);
  std::string tag;
  {
    char buffer[200];
    snprintf(buffer, sizeof buffer, kFieldTag, "WRONG ANSWER: ");
    tag = buffer;
  }
  std::vector<size_t> starts;
  int count = 0;
  // Looks only at line starts, where Field puts its tags, so the same string in the middle of a
  // line is not counted.
  for (size_t at = 0; at < text.size();) {
    if (text.compare(at, tag.size(), tag) == 0) {
      starts.push_back(at);
      count++;
    }
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos) break;
    at = nl + 1;
  }
  if (starts.empty()) {
    ReportWarning("No wrong answers found", &stopWrong);
    return;
  }
  // Built from the old count, because this is the line that is on the page now.
  std::string oldLinks = WrongLinksText(count);
  size_t last = starts.back();
  if (more) {
    // For a one-line field, the first search finds the end of its text and the second the end of
    // its closing rule. The new field goes on the line after that.
    size_t next = text.find('\n', last);
    size_t at = next == std::string::npos ? text.size() : next + 1;
    // After the last field's first line (its end rule when it is one line).
    size_t afterRule = text.find('\n', at);
    at = afterRule == std::string::npos ? text.size() : afterRule + 1;
    text.insert(at, tag + "\n" + kFieldEnd + "\n");
    count++;
  } else {
    // The last wrong answer field is never removed.
    if (count < 2) return;
    size_t nl = text.find('\n', last);
    // Two line ends are passed, so the field's line and its closing rule go together. If the
    // second is not found, the erase runs to the end of the text.
    size_t nl2 = nl == std::string::npos ? nl : text.find('\n', nl + 1);
    text.erase(last, nl2 == std::string::npos ? std::string::npos : nl2 + 1 - last);
    count--;
  }
  // Searched from the end because the links stand below the fields. Going from one field to two
  // makes the "fewer" link appear, and going back hides it.
  size_t links = text.rfind(oldLinks);
  if (links != std::string::npos) text.replace(links, oldLinks.size(), WrongLinksText(count));
  WjClear(w);
  WjAppendStr(w, text.c_str());
  LAResetOf(w);
  CaretToFirstLine(w);
  ShowInvalidateW(w);
}

void FormButton(FlashStack *s, char which) {
  switch (which) {
    case 'c':
      WjEditing(s->window, OPT_CLEAR);
      FlaspCardGetQuestion(s);
      return;
    case 'v': SaveWordList(s); return;
    case 'r':
    case 'a':
    case 't':
      // A form that fails its checks stays open with what was typed, still in editing mode.
      if (SaveForm(s) != KV_OK) return;
      if (which == 'r') {
        WjEditing(s->window, OPT_CLEAR);
        FlaspCardGetQuestion(s);
      } else if (which == 'a') {
        WjEditing(s->window, OPT_CLEAR);
        AddCardMenu(s);
      } else {
        // Another form follows directly, so editing mode is not switched off here as it is in the
        // other two cases.
        AddCardOfType(s, s->type.c_str());
      }
      return;
    default: ReportErrorText("Unexpected case in FlaspHandleCardFormButton"); return;
  }
}

// ---- footer commands --------------------------------------------------------------------------------------

FlashStack *dialogStack = nullptr;

// Null becomes empty text, and the length is limited to 99 bytes. Quotes, ampersands and angle
// brackets would break the XML header, so "rock & roll" becomes "rock - roll".
std::string Hyphenated(const char *text) {
  std::string out = text ? text : "";
  if (out.size() > 99) out.resize(99);
  for (char &c : out)
    if (strchr("\"&'<>", c)) c = '-';
  return out;
}

// Receives the result of the dialog opened by AskOwnerOrReward; reward is the userData given
// there, 1 or 0. Cancelled or empty input changes nothing.
void OnOwnerOrReward(KVStatus status, const char *text, uint64_t reward) {
  FlashStack *s = dialogStack;
  // Cleared first, so each dialog delivers at most one result to the stack.
  dialogStack = nullptr;
  if (status != KV_OK || !s || !text || !*text) return;
  (reward ? s->reward : s->owner) = Hyphenated(text);
  // A header of another length moves the cards behind it, so the current offset is replaced by the
  // one returned.
  s->current = FlaxWriteStackHeader(&s->text, s->current, s->owner, s->reward);
  FlaspCardGetQuestion(s);
  FlaspSaveFile(s->window, 0, 1);
}

void AskOwnerOrReward(FlashStack *s, bool reward) {
  Rover r;
  RoverClear(&r);
  if (reward) {
    if (s->reward.empty()) s->reward = "points";
    r.prompt = "How do you wish to keep score:";
    r.prompt2 = "        points?  dollars?  flowers?  ...?";
    r.initial = s->reward.c_str();
  } else if (s->owner == "Anonymous") {
    r.prompt = "Student name (any name other than Anonymous will cause a dialog asking";
    r.prompt2 = "“Are you (your name here)?” to be shown each time the file is opened):";
    r.initial = s->owner.c_str();
  } else {
    r.prompt = "Student name:";
    r.initial = s->owner.c_str();
  }
  r.callback = OnOwnerOrReward;
  r.userData = reward ? 1 : 0;
  r.vindo = WjVindo(s->window);
  // Must be set before the dialog starts, because the callback learns only from this pointer which
  // stack it belongs to.
  dialogStack = s;
  RoverEdit(&r);
}

void FooterCommand(FlashStack *s, char which) {
  Vindo *v = WjVindo(s->window);
  switch (which) {
    case 'a': AddCardMenu(s); return;
    case 'e': {
      FlashCard card;
      if (s->cards && FlaxGetCardDataFromXML(s->text, s->current, &card) == KV_OK) MakeCardForm(s, card, 1);
      return;
    }
    case 'd': {
      if (s->cards && DialogAskOKIn(v, "Delete the card?") == KV_OK) {
        FlashCard card;
        // Read before the deletion, since the score is needed afterwards to correct the slots and
        // the total.
        FlaxGetCardDataFromXML(s->text, s->current, &card);
        FlaxDeleteCard(&s->text, s->current);
        s->cards--;
        if (card.score >= 0 && card.score <= 4 && s->counts[card.score] > 0) s->counts[card.score]--;
        s->total -= card.score;
      }
      FlaspCardGetQuestion(s);
      return;
    }
    case 'm':
      s->more = !s->more;
      FlaspCardGetQuestion(s);
      return;
    case 'n': AskOwnerOrReward(s, false); return;
    case 'r': AskOwnerOrReward(s, true); return;
    case 's': {
      std::string shuffled;
      // The result goes into a separate string, so a failed shuffle leaves the stack as it was.
      // Removing histories below works the same way.
      KVStatus status = FlaxShuffleCards(s->text, &shuffled, s->cards, s->current);
      if (status == KV_OK) {
        s->text = shuffled;
      } else {
        char line[100];
        snprintf(line, sizeof line, "Can't shuffle (%s)", StatusMessage(status));
        ReportWarning(line, &stopUnexpected);
      }
      FlaspCardGetQuestion(s);
      return;
    }
    case 'h': {
      if (DialogAskOK2In(v, "Remove histories and scores for all cards? (It cannot",
                         "be undone; if unsure, cancel and save a copy first.)") == KV_OK) {
        std::string stripped;
        KVStatus status = FlaxRemoveHistories(s->text, &stripped);
        if (status == KV_OK) {
          s->text = stripped;
          // Without histories each card stands at 0, so the sums become zero and slot 0 holds the
          // full number of cards.
          s->total = s->score = s->trials = 0;
          for (long &c : s->counts) c = 0;
          s->counts[0] = s->cards;
        } else {
          char line[100];
          snprintf(line, sizeof line, "Can't remove history (%s)", StatusMessage(status));
          ReportWarning(line, &stopUnexpected);
        }
      }
      FlaspCardGetQuestion(s);
      return;
    }
    case 'q': {
      std::string list;
      // The list opens in a window of its own. The flashcard page is not redrawn and its question
      // stays open.
      if (FlaxListQuestions(s->text, &list) == KV_OK) {
        if (Wenjian *t = WjNew()) {
          WjInsertStr(t, list.c_str());
          OpenTextInNewWindow(t, "Untitled");
          WjFree(t);
        }
      }
      return;
    }
    case 'x':
      if (Wenjian *t = WjNew()) {
        WjInsertStr(t, s->text.c_str());
        OpenTextInNewWindowRevealed(t, "flashcard XML");
        WjFree(t);
      }
      return;
    default: ReportErrorText("Unexpected case in FlaspDoFooterCommand"); return;
  }
}

// ---- answers --------------------------------------------------------------------------------------

void RevealAnswer(FlashStack *s) {
  Wenjian *w = s->window;
  WjClear(w);
  // The yes and no links share the first line: FlaspFindKeyLink stops at the first line with a
  // link and expects to find the no link after the yes link.
  Link(w, "y", "yes:y", "  ");
  Link(w, "n", "no:n  ...Did you answer correctly?");
  WjAppendLine(w, nullptr);
  FlashCard card;
  if (FlaxGetCardDataFromXML(s->text, s->current, &card) == KV_OK) {
    s->score = card.score;
    s->trials = card.trials;
    s->type = card.type;
    if (card.hasAnswer) {
      Line(w, FlaxUnwrapCdata(card.question));
      Line(w, FlaxUnwrapCdata(card.answer));
    } else if (card.type == "d") {
      std::string word = FlaxUnwrapCdata(card.question);
      word = word.substr(0, word.find('\n'));
      int kind = Classify(word);
      long positions[100];
      int found = 0;
      if (word.empty()) {
        Line(w, "Error reading word");
      } else {
        if (kind == 2) {
          found = EngLookUpWord(word.substr(0, 60).c_str(), positions, 100, nullptr);
        } else {
          uint32_t codes[21];
          // At most 20 characters are converted, one fewer than the array holds.
          long n = Utf8ToUni32(codes, word.substr(0, 80).c_str(), 20);
          found = n > 0 ? CiLookUpWord(codes, (int)n, positions, 100) : 0;
          // A negative first position is treated as nothing found, before the positions are used
          // for summaries.
          if (found > 0 && positions[0] < 0) found = 0;
        }
        std::vector<char> buffer(16384, 0);
        if (found > 0 &&
            DictEntrySummaries(kind == 2 ? 2 : 0, positions, found, buffer.data(), buffer.size(), 0) == KV_OK) {
          WjAppendStr(w, buffer.data());
          WjEndLine(w);
        } else {
          Line(w, "No entries found for " + word);
        }
      }
    }
  }
  Footer(s, true);
  Redraw(s);
}

void Record(FlashStack *s, char answer);

// The argument is the character followed directly by the digit from CharacterQuestion. An
// unreadable character leaves the page untouched.
void RevealCharacter(FlashStack *s, const char *argument) {
  Wenjian *w = s->window;
  int length = 0;
  int c = Utf8Decode(argument, &length);
  if (c <= 0 || length <= 0) return;
  char digit = argument[length];
  // Any other digit is reported and then handled as 2, so the user still gets an answer page.
  if (digit != '2' && digit != '4') {
    ReportWarning("phase in FlaspAnswerHanziQuestion", &stopUnexpected);
    digit = '2';
  }
  // A character written with the brush and chosen (its entry opened below)
  // answers the writing question by itself.
  if (digit == '4' && FlashCloseEntryBelow(w, (uint32_t)c) == KV_OK && BrushLastChar() == (uint32_t)c) {
    WjClear(w);
    Record(s, 'y');
    return;
  }
  std::string z = FlashUtf8((uint32_t)c);
  WjClear(w);
  // The z tells Verdict that a character follows, whose dictionary entry below it must close.
  Link(w, ("yz" + z).c_str(), "yes:y", "  ");
  Link(w, ("nz" + z).c_str(), "no:n", "  ");
  WjPrintF('a', w, "...Did you remember %s?", z.c_str());
  WjAppendLine(w, nullptr);
  // After the recall question the entry opens in a window below. After the writing question the
  // summary and the large character are put on this page instead.
  if (digit == '2') {
    Footer(s, true);
    UUOpenZiBelow(WjVindo(w), z.c_str());
  } else {
    char summary[2048];
    if (ZiGetEntrySummary((uint32_t)c, summary, sizeof summary) == KV_OK) Line(w, summary);
    WjPrintF('N', w, " <big row='1/2' zi='%s'>", z.c_str());
    WjPrintF('N', w, " <big row='2/2' zi='%s'>\t<qov cmd='stroke %s'/>stroke %s (%d strokes)  <skdig zi='%s'>",
             z.c_str(), z.c_str(), z.c_str(), (int)GetStrokeCountOfZi((uint32_t)c, 0), z.c_str());
    Line(w, "");
    Line(w, "");
    Footer(s, true);
  }
  Redraw(s);
}

// Judged answers end up here. The answer is written into the XML, the slots and total follow from
// the card's old and new score, and the next question is drawn even if recording failed.
void Record(FlashStack *s, char answer) {
  FlashCard card;
  if (FlaxRecordAnswer(&s->text, s->current, answer, &card) == KV_OK) {
    CountScore(s, card.previousScore, card.score);
    s->score = card.score;
    s->trials = card.trials;
  }
  FlaspCardGetQuestion(s);
}

void Verdict(FlashStack *s, const char *command) {
  // Setting bit 0x20 turns Y (0x59) into y (0x79), so both cases of the letter are recorded alike.
  char answer = (char)(command[0] | 0x20);
  if (command[1] == 'z') {
    int length = 0;
    int c = Utf8Decode(command + 2, &length);
    if (c > 0) FlashCloseEntryBelow(s->window, (uint32_t)c);
  }
  WjClear(s->window);
  Record(s, answer);
}

// A wrong pick beeps and leaves the question open. The user goes on until the right one is picked,
// and the answer is then recorded as n if any earlier pick was wrong.
void Choice(FlashStack *s, char verdict) {
  if (verdict == 'n') {
    OsBeep();
    s->wrongChoice = true;
    return;
  }
  // These two values are provisional: when Record succeeds it replaces them with those of the
  // card.
  if (!s->wrongChoice) s->score++;
  s->trials++;
  Record(s, s->wrongChoice ? 'n' : 'y');
}

// Starts a stack that holds only a header and asks at once where to save it. Without a stack or a
// saved file the window returns to its start kind.
KVStatus StartCreating(Wenjian *w) {
  FlashStack *s = StackOf(w);
  if (!s) s = NewStack(w);
  if (!s) {
    UUSetKind(w, kStartKind);
    return KV_NOT_OK;
  }
  s->text.clear();
  s->current = FlaxWriteStackHeader(&s->text, 0, s->owner, s->reward);
  s->cards = 0;
  s->path.clear();
  if (FlaspSaveFile(w, 1, 0) != KV_OK) {
    UUSetKind(w, kStartKind);
    return KV_NOT_OK;
  }
  FlaspCardGetQuestion(s);
  return KV_OK;
}

void OpenExisting(Wenjian *w) {
  UUSetKind(w, kStartKind);
  char folder[KV_PATH_MAX];
  OsOpenFileDialogIn(GetKivaroPath(folder, sizeof folder, PATH_FLASHCARDS) == KV_OK ? folder : nullptr);
}

}  // namespace

// ---- opening and saving ----------------------------------------------------------------------------

const std::string *FlaspStackText(Wenjian *w) {
  // The pointer is into the window's own stack, so it must not be kept beyond the life of that
  // stack. Null means the window has none.
  FlashStack *s = StackOf(w);
  return s ? &s->text : nullptr;
}

long FlaspCardCount(Wenjian *w) {
  FlashStack *s = StackOf(w);
  // -1 tells a window without a stack from an empty stack, which gives 0.
  return s ? s->cards : -1;
}

const char *FlaspStackPath(Wenjian *w) {
  FlashStack *s = StackOf(w);
  // Null also stands for a stack that has no file yet. The text belongs to the stack, and a later
  // save may replace it.
  return s && !s->path.empty() ? s->path.c_str() : nullptr;
}

// Loads a stack into the window: read the bytes, bring them to UTF-8, parse them, settle who may
// use the file, then show the first question. The new stack is already the window's object when a
// later step fails.
KVStatus FlaspOpenFile(Wenjian *w, const char *pathText, FILE *stream) {
  if (!w || !pathText) return KV_ERR_PARAM;
  // The path may belong to the file record the stack replaces as the
  // window's object.
  const std::string pathCopy = pathText;
  const char *path = pathCopy.c_str();
  FlashStack *s = NewStack(w);
  if (!s) return KV_ERR_MEM_FULL;
  s->path = path;
  const char *name = KVPathLastComponent(path);
  WjSetTitle(w, name);
  std::string file;
  bool ok = stream != nullptr;
  if (ok) {
    rewind(stream);
    char chunk[8192];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, stream)) > 0) file.append(chunk, got);
    // A read that returns nothing means either the end or an error, and only ferror tells them
    // apart.
    ok = !ferror(stream);
  }
  // Neither FE nor FF can occur in UTF-8, so one of them at the start is enough to try the UTF-16
  // path.
  if (ok && file.size() >= 2 && ((uint8_t)file[0] == 0xFE || (uint8_t)file[0] == 0xFF)) {
    // A UTF-16 stack is decoded by the format its byte-order mark names.
    Wenjian *scratch = WjNew();
    // The bytes were already read to the end above, so decoding has to start over from the
    // beginning.
    rewind(stream);
    int format = SniffUtf16Bom(stream);
    ok = scratch && format && ReadFileIntoText(scratch, stream, format, 0, 0, nullptr, 1) == READ_FINISHED;
    if (ok) file = Contents(scratch);
    WjFree(scratch);
  } else if (ok && file.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    file.erase(0, 3);
  }
  if (!ok) {
    Line(w, "Error reading file:");
    Line(w, path);
    return KV_NOT_OK;
  }
  FlaxStackInfo info;
  KVStatus status = FlaxReadStack(file, &s->text, &info);
  if (status != KV_OK) return status;
  s->owner = info.owner;
  s->reward = info.reward;
  s->cards = info.cards;
  s->total = info.total;
  std::copy(std::begin(info.scoreCounts), std::end(info.scoreCounts), s->counts);
  s->current = info.firstCard;
  s->characters = info.characters;
  Vindo *v = WjVindo(w);
  // A ready-made file loses its path here, so the save below must ask for a new one and later
  // quiet saves go to the copy. Declining the save ends the opening.
  if (strncmp(name, "Ready-made", 10) == 0) {
    Line(w, "This is a ready-made flashcard file. Next you will be prompted");
    Line(w, " to save it with a new name, so the original is left unchanged.");
    s->path.clear();
    if (FlaspSaveFile(w, 1, 0) != KV_OK) return KV_NOT_OK;
  } else if (s->owner != "Anonymous") {
    std::string question = "Are you " + s->owner + "?";
    uint32_t answer = DialogAskYesNoCancel(v, question.c_str(), nullptr);
    // Only 121 goes on. 110 explains that the file is for its owner, and any other answer stops
    // without a message.
    if (answer != 121) {
      if (answer == 110) DialogMessage2In(v, "This flashcard file is only for its owner,", s->owner.c_str());
      return KV_NOT_OK;
    }
  }
  RecentFileRecord record;
  RecentFileSet(&record, nullptr, s->path.c_str(), FF_STACK);
  RecentFileAdd(&record, 0);
  FlaspCardGetQuestion(s);
  // Comes after the page is drawn, so that writing the question does not leave a freshly opened
  // file marked as changed.
  WjModified(w, OPT_CLEAR);
  return KV_OK;
}

// Writes the stack XML, not the page, through a temporary document. ask forces the save panel, and
// a stack without a path gets it too.
KVStatus FlaspSaveFile(Wenjian *w, int ask, int quiet) {
  FlashStack *s = StackOf(w);
  if (!s) return KV_NOT_OK;
  // A local copy serves as the path for the writer, and the stack takes over its contents only
  // after a successful save.
  char path[KV_PATH_MAX];
  snprintf(path, sizeof path, "%s", s->path.c_str());
  Wenjian *text = WjNew();
  if (!text) return KV_ERR_MEM_FULL;
  WjInsertStr(text, s->text.c_str());
  SaveFileSpec spec{};
  spec.saveAs = ask || s->path.empty();
  spec.titleDocument = w;
  spec.textDocument = text;
  spec.format = FF_STACK;
  spec.path = path;
  spec.requiredExtension = ".kivarofx";
  spec.quiet = quiet;
  spec.panelText1 = "Save Kivaro Flashcard File";
  spec.panelText2 = "The name must end with .kivarofx";
  KVStatus status = WriteTextFile(&spec);
  WjFree(text);
  if (status != KV_OK) {
    // The answers since the last quiet save are only in memory: closing must ask.
    if (quiet) WjModified(w, OPT_SET);
    return status;
  }
  s->path = path;
  RecentFileRecord record;
  RecentFileSet(&record, nullptr, path, FF_STACK);
  RecentFileAdd(&record, 0);
  WjModified(w, OPT_CLEAR);
  return KV_OK;
}

// Redraws the window with the question for the current card. It is also the common way back from
// forms, cancelled commands and recorded answers, and it does nothing for a null stack.
void FlaspCardGetQuestion(FlashStack *s) {
  if (!s) return;
  Wenjian *w = s->window;
  WjClear(w);
  // Below three cards no question is asked, and only the count and the footer appear, from which
  // cards can be added.
  if (s->cards < 3) {
    if (s->cards == 1)
      Line(w, "There is one card in this stack.");
    else if (s->cards > 1)
      WjPrintF('N', w, "There are %lu cards in this stack.", (unsigned long)s->cards);
    else
      Line(w, "This stack is empty.");
    Line(w, " Questions will be asked when there are at least three cards in the stack.");
  } else {
    s->wrongChoice = false;
    FlashCard card;
    if (FlaxGetCardDataFromXML(s->text, s->current, &card) == KV_OK) {
      s->score = card.score;
      s->trials = card.trials;
      s->type = card.type;
      std::string question = FlaxUnwrapCdata(card.question);
      if (card.type == "mc") {
        if (!HasText(question)) ReportErrorText("Blank question for multiple choice");
        Line(w, question);
        ChoiceLine(s, card);
      } else if (card.type == "qa") {
        if (!HasText(question)) ReportErrorText("Blank question for qa");
        LinkLine(w, "a", "continue:spacebar");
        Line(w, question);
        Line(w, "Try to answer before continuing.");
      } else if (card.type == "d") {
        int kind = Classify(question);
        // Only a single Chinese character gets the rotating question types; words in either
        // language get the plain recall question.
        if (kind == 1) {
          int length = 0;
          CharacterQuestion(s, (uint32_t)Utf8Decode(question.c_str(), &length), card.score);
        } else {
          LinkLine(w, "a", "continue:spacebar");
          Line(w, question);
          Line(w, "What is this word? Try to remember before continuing.");
        }
      } else {
        ReportErrorText("Unexpected card type in FlaspCardGetQuestion");
      }
    }
  }
  Footer(s, false);
  Redraw(s);
}

// Entry point for links and keys. The first letter selects the handler and the rest of the command
// is its argument, such as fa for adding a card or b1 for one more wrong answer.
KVStatus ExtendedFlashomatic(Wenjian *w, const char *command) {
  uint32_t kind = UUGetKind(w);
  if (!w || !command || (kind != kStackKind && kind != kStartKind)) return KV_NOT_OK;
  // Commands taken from page text still carry the word in front; others may come without it.
  if (strncmp(command, "kvx ", 4) == 0) command += 4;
  FlashStack *s = StackOf(w);
  // These three need no existing stack, so they are handled before one is made, and they return
  // without the quiet save at the end.
  switch (command[0]) {
    case 'g': OpenExisting(w); return KV_OK;
    case 'h': OpenHtmlHelp("flashcards.html"); return KV_OK;
    case 'c': return StartCreating(w) == KV_OK ? KV_OK : KV_NOT_OK;
    default: break;
  }
  if (!s) s = NewStack(w);
  if (!s) return KV_ERR_MEM_FULL;
  switch (command[0]) {
    case 'q': FlaspCardGetQuestion(s); break;
    case 'a': RevealAnswer(s); break;
    case 'e': RevealCharacter(s, command + 1); break;
    case 'y':
    case 'n':
    case 'Y':
    case 'N': Verdict(s, command); break;
    case 'm': Choice(s, command[1] == 'n' ? 'n' : 'y'); break;
    case 'f': FooterCommand(s, command[1]); break;
    case 'd':
      switch (command[1]) {
        case 'd': WordListForm(s); break;
        case 'q': AddCardOfType(s, "qa"); break;
        case 'm': AddCardOfType(s, "mc"); break;
        case 'c': FlaspCardGetQuestion(s); break;
        default: ReportErrorText("Unexpected case in FlaspAddThisKindOfCard"); break;
      }
      break;
    case 'b': WrongAnswerButtons(s, command[1] == '1'); break;
    case 'o': FormButton(s, command[1]); break;
    default: ReportErrorText("Unexpected case in ExtendedFlashomatic"); return KV_NOT_OK;
  }
  // Reached after each handled command, so an answer is on disk, or marked as unsaved, before the
  // next one comes.
  SaveQuietly(w);
  return KV_OK;
}

// ---- keys ------------------------------------------------------------------------------------------

KVStatus FlaspFindKeyLink(Wenjian *w, uint32_t key) {
  if (UUGetKind(w) != kStackKind) return KV_NOT_OK;
  int64_t top = LAGet(w, 0);
  WjSeek(w, top > 0 ? (uint32_t)top : 0);
  std::string line;
  size_t at = std::string::npos;
  // Only ten lines from the top visible one are searched, and the first line with a link decides,
  // so links further down the page are not reached by keys.
  for (int i = 0; i < 10; i++) {
    char buffer[2048];
    if (WjGetLine(w, buffer, sizeof buffer) == 0) break;
    line = buffer;
    at = line.find("kvx ");
    if (at != std::string::npos && at + 4 < line.size()) break;
    at = std::string::npos;
  }
  if (at == std::string::npos) return KV_NOT_OK;
  char x = line[at + 4];
  size_t chosen = std::string::npos;
  // On a multiple choice line the digit shown after each link is compared with the key, so the
  // number on screen counts and not the stored order.
  if (x == 'm') {
    if (key < '1' || key > '9') return KV_NOT_OK;
    for (size_t p = at; p != std::string::npos; p = line.find("kvx ", p + 1))
      if (p + 9 < line.size() && line[p + 9] == (char)key) {
        chosen = p;
        break;
      }
  } else if (x == 'y') {
    if (key == 'y') chosen = at;
    else if (key == 'n') chosen = line.find("kvx ", at + 1);
  } else if (key == (uint32_t)(unsigned char)x || (key == ' ' && strchr("NYaeq", x))) {
    chosen = at;
  }
  if (chosen == std::string::npos) return KV_NOT_OK;
  size_t end = line.find('\'', chosen);
  // Copied out before the command runs, since running it rewrites the page.
  std::string command = line.substr(chosen, end == std::string::npos ? std::string::npos : end - chosen);
  LAResetOf(w);
  WjSelectNone(w);
  if (Vindo *v = WjVindo(w)) VVSetCurrent(v);
  ExtendedFlashomatic(w, command.c_str());
  return KV_OK;
}

// Letters are folded to lower case first. The key goes to its own window, then to the other
// windows in turn, so a question can be answered while another window, such as a dictionary entry,
// is in front.
KVStatus FlaspHandleKey(Wenjian *w, uint32_t key) {
  if (key >= 'A' && key <= 'Z') key |= 0x20;
  bool accepted = (key >= '1' && key <= '9') || key == 'a' || key == 'n' || key == 'q' || key == 'y' || key == ' ';
  if (!accepted) return KV_NOT_OK;
  if (FlaspFindKeyLink(w, key) == KV_OK) return KV_OK;
  for (Vindo *v = VVFirstAll(); v; v = VVNextAll(v)) {
    Wenjian *other = VVWenjian(v);
    if (other != w && FlaspFindKeyLink(other, key) == KV_OK) return KV_OK;
  }
  return KV_NOT_OK;
}

// ---- form fields and keys -----------------------------------------------------------------------------

KVStatus FlaspNextFormField(Wenjian *w, uint32_t *start, uint32_t *end, std::string *label) {
  std::string text = Contents(w);
  // The search starts at the window's position, so a caller walks through a form by seeking to the
  // end of each field it gets.
  size_t at = WjPos(w);
  for (;;) {
    size_t open = text.find('<', at);
    if (open == std::string::npos) {
      ReportErrorText("Missing end of flashcard form");
      return KV_ERR_PARAM;
    }
    size_t close = text.find('>', open);
    if (close == std::string::npos) {
      ReportErrorText("Missing end of flashcard form");
      return KV_ERR_PARAM;
    }
    std::string tag = text.substr(open, close + 1 - open);
    at = close + 1;
    // KV_NOT_OK says the form ended properly, while KV_ERR_PARAM means a tag, a field or the form
    // itself is not closed.
    if (tag == kFormEnd) return KV_NOT_OK;
    if (tag.compare(0, 4, "<qov") != 0) continue;
    size_t typeLength = 0, valueLength = 0;
    const char *type = TagAttrValue(tag.c_str(), "type", &typeLength);
    const char *value = TagAttrValue(tag.c_str(), "value", &valueLength);
    if (!type || std::string(type, typeLength) != "flashform" || !value) continue;
    *label = std::string(value, std::min<size_t>(valueLength, 100));
    *start = (uint32_t)at;
    size_t rule = text.find(kFieldEnd, at);
    if (rule == std::string::npos) {
      ReportErrorText("Missing end of field");
      return KV_ERR_PARAM;
    }
    // In "abc", line end, closing rule, the field ends after c. The first test keeps the end from
    // moving before the start when the rule follows the tag directly.
    if (rule > at && text[rule - 1] == '\n') rule--;
    *end = (uint32_t)rule;
    return KV_OK;
  }
}

namespace {
// Fields moves the window's position, so it is put back for the code that is handling the key.
std::vector<FormField> PageFields(Wenjian *w) {
  uint32_t keep = WjPos(w);
  std::vector<FormField> fields;
  Fields(w, &fields);
  WjSeek(w, keep);
  return fields;
}
}  // namespace

// Decides whether a key may act on the form. KV_OK lets it through and KV_NOT_OK blocks it, which
// protects the tags and rules that SaveForm relies on.
KVStatus FlaspFormKeyFilter(Wenjian *w, uint32_t key) {
  uint32_t selStart = 0, selEnd = 0;
  WjGetSel(w, &selStart, &selEnd);
  std::vector<FormField> fields = PageFields(w);
  for (const FormField &f : fields) {
    if (selStart < f.start || selEnd > f.end) continue;
    if (selStart == selEnd) {
      // At the edges of a field these keys would eat into the tag before it or the line end after
      // it. With a selection inside the field they remove only its text.
      if (key == KV_KEY_BACKSPACE && selStart == f.start) return KV_NOT_OK;
      if (key == KV_KEY_DELETE && selEnd == f.end) return KV_NOT_OK;
    }
    return KV_OK;
  }
  // Outside the fields, or with a selection reaching over an edge, deleting is refused. Other keys
  // are let through after the caret has moved to the first field, so typing cannot land among the
  // links.
  if (key == KV_KEY_BACKSPACE || key == KV_KEY_DELETE || key == KV_CMD_CONVERT) return KV_NOT_OK;
  uint32_t first = fields.empty() ? 0 : fields[0].start;
  WjSetSel(w, first, first);
  return KV_OK;
}

void FlaspNextField(Wenjian *w) {
  uint32_t selStart = 0, selEnd = 0;
  WjGetSel(w, &selStart, &selEnd);
  std::vector<FormField> fields = PageFields(w);
  if (fields.empty()) return;
  // Wraps around to the first field when none starts later. With fields at 20, 60 and 90, a caret
  // at 65 goes to 90 and one at 95 goes to 20.
  const FormField *chosen = &fields[0];
  for (const FormField &f : fields)
    if (f.start > selStart) {
      chosen = &f;
      break;
    }
  // Selects the whole field, so typing replaces what it held.
  WjSetSel(w, chosen->start, chosen->end);
  ShowInvalidateW(w);
}

// ---- installing -----------------------------------------------------------------------------------------

namespace {
KVStatus KvxAction(Wenjian *window, UUArgs *request) {
  if (!request || request->argCount < 1) return KV_ERR_PARAM;
  std::string command = request->args[0];
  return ExtendedFlashomatic(window, command.c_str());
}
}  // namespace

// Connects the stack kind to its commands and to the way its object is freed. The freer deletes
// the FlashStack that NewStack allocated, so other code must not delete it.
void FlaspInstallActions() {
  UUSetAction(kStackKind, KvxAction);
  UUSetObjectFreer(kStackKind, [](void *object) { delete static_cast<FlashStack *>(object); });
}

// Resets only the variables shared between windows; the stacks themselves belong to their windows.
void FlaspResetForTest() {
  toneToggle = false;
  dialogStack = nullptr;
  stopSave = stopUnexpected = stopWrong = 0;
}
