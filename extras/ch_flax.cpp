// SPDX-License-Identifier: GPL-3.0-or-later
// Flexible flashcard stack XML on expat.  Every reader copies what it parses
// faithfully: start tags are taken raw from expat and written again with
// their attributes re-escaped (empty elements stay empty), text arrives raw
// through the default handler (entity references as written), and CDATA
// sections keep their markers, so a saved stack always parses again.
#include "extras/ch_flax.h"

#include <expat.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <ctime>
#include <functional>

#include "core/ch_fileutil.h"
#include "core/ch_tag.h"
#include "core/ch_time.h"
#include "core/ch_utf8.h"
#include "core/os.h"
#include "documents/ch_open.h"
#include "textmodel/ch_w.h"
#include "textmodel/ch_xmlout.h"

namespace {

// Elements nested deeper than this are still copied, but their emptiness is no longer remembered,
// so they are written as a start and end tag pair.
constexpr int kDepthMax = 99;
// The largest piece, in bytes, handed to expat in one call; a longer line goes in as several
// pieces.
constexpr size_t kLineMax = 3000;
constexpr char kCdataOpen[] = "<![CDATA[", kCdataClose[] = "]]>";
int stopEndTag = 0;

// Works on a C string, so it stops at the first NUL byte; a character for which XmlEntityFor gives
// nothing is copied as it is.
std::string Escaped(const char *value) {
  std::string out;
  for (const char *p = value; *p; p++) {
    const char *entity = XmlEntityFor((unsigned char)*p);
    if (entity)
      out += entity;
    else
      out += *p;
  }
  return out;
}

// The result carries its own leading blank, so attributes can be strung straight after a tag name.
// The value must be plain text: one that is already escaped would be escaped twice.
std::string Attr(const char *name, const std::string &value) {
  return std::string(" ") + name + "='" + Escaped(value.c_str()) + "'";
}

// Expat passes names and values alternating in one array that ends with a null, hence the step of
// two. A missing attribute gives null, which Saturating and Cut both accept.
const char *FindAttr(const XML_Char **attrs, const char *name) {
  for (int i = 0; attrs && attrs[i]; i += 2)
    if (strcmp(attrs[i], name) == 0) return attrs[i + 1];
  return nullptr;
}

// Rebuilds a start tag from expat's decoded attributes, leaving out the one named by skip. An
// element reported as empty is closed here, so the end hooks must write nothing for it.
std::string Tag(const char *name, const XML_Char **attrs, bool empty, const char *skip = nullptr) {
  std::string out = std::string("<") + name;
  for (int i = 0; attrs && attrs[i]; i += 2)
    if (!skip || strcmp(attrs[i], skip) != 0) out += Attr(attrs[i], attrs[i + 1]);
  return out + (empty ? "/>" : ">");
}

// A decimal number read without overflow: digits past the range saturate.
int64_t Saturating(const char *text) {
  // Null counts as 0, and reading stops at the first character that is not a digit, so "12x" gives
  // 12 and "x" gives 0.
  if (!text) return 0;
  while (*text == ' ' || *text == '\t') text++;
  bool negative = *text == '-';
  if (*text == '-' || *text == '+') text++;
  int64_t value = 0;
  for (; *text >= '0' && *text <= '9'; text++) {
    int digit = *text - '0';
    // The test comes before the multiplication because signed overflow is undefined. With value
    // 922337203685477580 a next digit 7 still fits and gives INT64_MAX exactly, while an 8
    // saturates.
    if (value > (INT64_MAX - digit) / 10) {
      value = INT64_MAX;
      break;
    }
    value = value * 10 + digit;
  }
  // The value is at most INT64_MAX, so negating it cannot overflow; the lowest result is
  // -INT64_MAX.
  return negative ? -value : value;
}

// The limit counts bytes, and null becomes an empty string.
std::string Cut(const char *text, size_t n) {
  std::string s = text ? text : "";
  if (s.size() > n) s.resize(n);
  return s;
}

// One parse over a text, with the element events given to hooks and every
// piece of raw text to `text`.
struct Parse {
  XML_Parser parser = nullptr;
  // Set only while OnStart asks expat to replay the current tag; it sends OnDefault's input to raw
  // instead of to the text hook.
  bool capturing = false;
  std::string raw;
  // Counted up before the start hook and down after the end hook, so both see the same depth for
  // one element, with the root at 1. The hooks rely on this to recognise the end of an element
  // they noted at its start.
  int depth = 0;
  bool empty[kDepthMax + 2] = {};
  std::string messages;
  KVStatus status = KV_OK;
  std::function<void(const char *, const XML_Char **, bool)> start;
  std::function<void(const char *, bool)> end;
  std::function<void(const std::string &)> text;

  static void OnStart(void *data, const XML_Char *name, const XML_Char **attrs) {
    Parse *p = static_cast<Parse *>(data);
    p->capturing = true;
    p->raw.clear();
    // Expat reports an empty element exactly like a start tag followed by an end tag. Replaying
    // the tag through the default handler yields its source text, from which the two forms can be
    // told apart.
    XML_DefaultCurrent(p->parser);
    p->capturing = false;
    bool isEmpty = TagIsEmptyElement(p->raw.c_str(), p->raw.size()) != 0;
    // Beyond the depth limit the flag has no slot, so the element is called non-empty here, and
    // OnEnd also answers false for it. Both hooks then agree, and the copy gets a matching end
    // tag.
    if (p->depth >= kDepthMax) isEmpty = false;
    p->depth++;
    if (p->depth <= kDepthMax) p->empty[p->depth] = isEmpty;
    if (p->start) p->start(name, attrs, isEmpty);
  }
  static void OnEnd(void *data, const XML_Char *name) {
    Parse *p = static_cast<Parse *>(data);
    bool isEmpty = p->depth >= 1 && p->depth <= kDepthMax && p->empty[p->depth];
    if (p->end) p->end(name, isEmpty);
    if (p->depth > 0) p->depth--;
  }
  // No character data handler is set, so text, comments and declarations all arrive here, possibly
  // in several pieces for one run of text. Hooks must append and not expect a whole text at once.
  static void OnDefault(void *data, const XML_Char *s, int length) {
    Parse *p = static_cast<Parse *>(data);
    if (p->capturing) {
      p->raw.append(s, (size_t)length);
    } else if (p->text) {
      p->text(std::string(s, (size_t)length));
    }
  }
  static void OnCdataStart(void *data) {
    Parse *p = static_cast<Parse *>(data);
    if (p->text) p->text(kCdataOpen);
  }
  static void OnCdataEnd(void *data) {
    Parse *p = static_cast<Parse *>(data);
    if (p->text) p->text(kCdataClose);
  }

  // Feeds the text line by line.  KV_OK, or the failure of the parse or of
  // a hook; parse errors are shown in a "Message" window.
  KVStatus Run(const std::string &input) {
    parser = XML_ParserCreate(nullptr);
    if (!parser) {
      ReportErrorText("Couldn't allocate memory for XML parser");
      return KV_ERR_MEM_FULL;
    }
    XML_SetUserData(parser, this);
    XML_SetElementHandler(parser, OnStart, OnEnd);
    // This form of the default handler also keeps expat from expanding internal entities, which is
    // why references come through as written.
    XML_SetDefaultHandler(parser, OnDefault);
    // With these handlers set, expat no longer passes the section markers to the default handler,
    // so OnCdataStart and OnCdataEnd put them back.
    XML_SetCdataSectionHandler(parser, OnCdataStart, OnCdataEnd);
    bool failed = false;
    for (size_t at = 0; at < input.size() && !failed;) {
      size_t newline = input.find('\n', at);
      size_t n = newline == std::string::npos ? input.size() - at : newline + 1 - at;
      // Expat keeps unfinished tokens between calls, so a cut inside a tag does no harm. A line of
      // 7000 bytes goes in as 3000, 3000 and 1000.
      n = std::min(n, kLineMax);
      if (XML_Parse(parser, input.data() + at, (int)n, 0) == XML_STATUS_ERROR) failed = true;
      at += n;
    }
    // The empty final call tells expat that the input is over; only then are unclosed elements or
    // a text without a root reported.
    if (!failed && XML_Parse(parser, "", 0, 1) == XML_STATUS_ERROR) failed = true;
    if (failed) {
      char line[300];
      // Must run before the parser is freed, since the line number and error code are read from
      // it.
      snprintf(line, sizeof line, "XML parse error at line %lu: %s",
               (unsigned long)XML_GetCurrentLineNumber(parser), XML_ErrorString(XML_GetErrorCode(parser)));
      messages += line;
      messages += "\n";
      status = KV_ERR_PARAM;
    }
    XML_ParserFree(parser);
    parser = nullptr;
    if (!messages.empty()) {
      // If no window text can be made the message is dropped, but the failure status is still
      // returned.
      if (Wenjian *m = WjNew()) {
        WjInsertStr(m, messages.c_str());
        OpenTextInNewWindow(m, "Message");
        WjFree(m);
      }
    }
    return status;
  }
};

// The card element at the position: through "</card>" and its newline.
bool CardExtent(const std::string &stack, size_t position, size_t *end) {
  // A plain text search, so the position should be the start of a card; from any other place it
  // finds the next card end tag after it. The 7 below is the length of that tag.
  size_t close = stack.find("</card>", position);
  if (close == std::string::npos) return false;
  close += 7;
  if (close < stack.size() && stack[close] == '\r') close++;
  if (close < stack.size() && stack[close] == '\n') close++;
  *end = close;
  return true;
}

void EndLine(std::string *out) {
  if (!out->empty() && out->back() != '\n') *out += '\n';
}

// Turns menu lines into choice elements: "y4" and "n5" on two lines become a right element holding
// 4 and a wrong element holding 5. The rest of each line is written unescaped, so it must already
// be valid XML. FlaxGetCardDataFromXML does the reverse.
void MenuLines(std::string *out, const std::string &menu) {
  size_t at = 0;
  while (at < menu.size()) {
    size_t newline = menu.find('\n', at);
    std::string line = menu.substr(at, newline == std::string::npos ? std::string::npos : newline - at);
    at = newline == std::string::npos ? menu.size() : newline + 1;
    // The first line that is empty or starts with another letter ends the menu; lines after it are
    // not written.
    if (line.empty() || (line[0] != 'y' && line[0] != 'n')) break;
    const char *name = line[0] == 'y' ? "right" : "wrong";
    *out += std::string("\t\t<") + name + ">" + line.substr(1) + "</" + name + ">\n";
  }
}

// Writes no indentation of its own, because its two callers reach it with different amounts
// already written.
void EventLine(std::string *out, const FlashCard &card) {
  *out += "<event" + Attr("when", card.when) + Attr("what", card.what) + "/>\n";
}

// Builds a complete history with a single event, for a new card or one that had no history yet.
void History(std::string *out, const FlashCard &card) {
  *out += "\t<history" + Attr("score", std::to_string(card.score)) + Attr("trials", std::to_string(card.trials)) +
          Attr("recent", card.recent) + ">\n\t\t";
  EventLine(out, card);
  *out += "\t</history>\n";
}

}  // namespace

std::string FlaxNowText() {
  // A negative clock reading is formatted as second 0.
  int64_t seconds = OsClockSeconds();
  char text[32];
  return TimeFormatZuluAt(text, sizeof text, seconds < 0 ? 0 : seconds);
}

// Removes the markers and joins the contents, so a text split by FlaxWrapCdata comes back whole.
// Text outside the sections, entity references included, stays as written.
std::string FlaxUnwrapCdata(const std::string &text) {
  std::string out;
  size_t at = 0;
  for (;;) {
    size_t open = text.find(kCdataOpen, at);
    if (open == std::string::npos) break;
    size_t close = text.find(kCdataClose, open + 9);
    // A section without an end is left in place, opening marker included, by the final append.
    if (close == std::string::npos) break;
    out += text.substr(at, open - at) + text.substr(open + 9, close - open - 9);
    at = close + 3;
  }
  return out + text.substr(at);
}

std::string FlaxWrapCdata(const std::string &text) {
  if (text.find_first_of("&<") == std::string::npos) return text;
  std::string body;
  // "]]>" would end the section early: it is split across two sections.
  for (size_t at = 0;;) {
    size_t close = text.find(kCdataClose, at);
    if (close == std::string::npos) {
      body += text.substr(at);
      break;
    }
    // The first section ends after the two brackets and the next one begins with the angle
    // bracket, so neither contains the full end marker.
    body += text.substr(at, close - at) + "]]]]><![CDATA[>";
    at = close + 3;
  }
  return kCdataOpen + body + kCdataClose;
}

// Copies the file into stack while gathering the counts. The copy is built in place, so after a
// failure stack and info may be partly filled and should not be used.
KVStatus FlaxReadStack(const std::string &file, std::string *stack, FlaxStackInfo *info) {
  if (!stack || !info) return KV_ERR_PARAM;
  *info = FlaxStackInfo();
  stack->clear();
  std::string &out = *stack;
  bool foundStart = false;
  int questionDepth = 0;
  Parse p;
  p.start = [&](const char *name, const XML_Char **attrs, bool empty) {
    if (strcmp(name, "stack") == 0) {
      const char *owner = FindAttr(attrs, "owner"), *reward = FindAttr(attrs, "reward");
      info->owner = owner && *owner ? Cut(owner, 99) : "Anonymous";
      info->reward = reward && *reward ? Cut(reward, 99) : "points";
    } else if (strcmp(name, "card") == 0) {
      // Each card must begin at the start of a line, because FlaxFindCard and FlaxShuffleCards
      // look for cards only there.
      EndLine(&out);
      if (info->cards++ == 0) {
        info->firstCard = out.size();
        foundStart = true;
      }
      // A card counts as score 0 until its history is met, which then moves it: a history with
      // score 3 lowers slot 0 and raises slot 3. A score outside 0 to 4 leaves the card in no
      // slot, though it still adds to the total.
      info->scoreCounts[0]++;
    } else if (strcmp(name, "history") == 0) {
      int64_t score = Saturating(FindAttr(attrs, "score"));
      info->total += score;
      if (info->scoreCounts[0] > 0) info->scoreCounts[0]--;
      if (score >= 0 && score <= 4) info->scoreCounts[score]++;
    } else if (strcmp(name, "question") == 0 && !empty) {
      questionDepth = p.depth;
    }
    out += Tag(name, attrs, empty);
  };
  p.end = [&](const char *name, bool empty) {
    // For a stack without cards the first card position is the line start just before the stack
    // end tag, where a new card can be inserted.
    if (strcmp(name, "stack") == 0 && info->cards == 0) {
      EndLine(&out);
      info->firstCard = out.size();
      foundStart = true;
    }
    if (questionDepth && p.depth == questionDepth) questionDepth = 0;
    if (!empty) out += std::string("</") + name + ">";
  };
  p.text = [&](const std::string &text) {
    out += text;
    if (!questionDepth) return;
    // Collects up to 100 different characters from the questions, in order of first appearance.
    // When the decoder reports no length the loop still moves one byte, so it cannot stall.
    for (size_t i = 0; i < text.size() && info->characters.size() < 100;) {
      int length = 0;
      int c = Utf8Decode(text.c_str() + i, &length);
      i += length > 0 ? (size_t)length : 1;
      if (c > 0 && UniIsHanzi((uint32_t)c) &&
          std::find(info->characters.begin(), info->characters.end(), (uint32_t)c) == info->characters.end())
        info->characters.push_back((uint32_t)c);
    }
  };
  KVStatus status = p.Run(file);
  if (status != KV_OK) return status;
  // Well-formed XML with neither a card nor a stack element ends here.
  if (!foundStart) return KV_ERR_PARAM;
  EndLine(&out);
  return KV_OK;
}

// Replaces the first oldHeaderLength bytes and returns the new header's length. Positions into the
// stack kept by the caller shift by the difference between the two lengths.
size_t FlaxWriteStackHeader(std::string *stack, size_t oldHeaderLength, const std::string &owner,
                            const std::string &reward) {
  std::string header = "<?xml version='1.0'?>\n<!-- Kivaro Flashcard XML file -->\n<stack" + Attr("owner", owner) +
                       Attr("reward", reward) + ">\n";
  stack->replace(0, std::min(oldHeaderLength, stack->size()), header);
  // An old length of 0 means a new stack, which also needs its end tag.
  if (oldHeaderLength == 0) stack->insert(header.size(), "</stack>\n");
  return header.size();
}

// Parses only the one card cut out of the stack. While target is set, everything met is appended
// to that field as XML source, not as decoded text; a menu is turned into the lines that MenuLines
// reads.
KVStatus FlaxGetCardDataFromXML(const std::string &stack, size_t position, FlashCard *card) {
  if (!card || position >= stack.size()) return KV_ERR_PARAM;
  size_t end = 0;
  if (!CardExtent(stack, position, &end)) {
    ReportWarning("End tag not found in FlaxGetCardDataFromXML", &stopEndTag);
    return KV_ERR_PARAM;
  }
  *card = FlashCard();
  bool missingType = false;
  std::string *target = nullptr;
  int targetDepth = 0, menuDepth = 0, choiceDepth = 0;
  Parse p;
  p.start = [&](const char *name, const XML_Char **attrs, bool empty) {
    if (target) {
      if (menuDepth && !choiceDepth && (strcmp(name, "right") == 0 || strcmp(name, "wrong") == 0)) {
        if (!card->menu.empty()) card->menu += '\n';
        // The choice element itself is not copied: its name becomes the leading letter and its
        // content follows. An empty right element therefore leaves the line "y".
        card->menu += name[0] == 'r' ? 'y' : 'n';
        choiceDepth = p.depth;
        return;
      }
      // Inside a menu only the content of a choice is kept, so the indentation and other markup
      // between choices are dropped.
      if (!menuDepth || choiceDepth) *target += Tag(name, attrs, empty);
      return;
    }
    if (strcmp(name, "card") == 0) {
      const char *type = FindAttr(attrs, "type");
      if (type)
        card->type = Cut(type, 19);
      else
        missingType = true;
    } else if (strcmp(name, "question") == 0 || strcmp(name, "answer") == 0 || strcmp(name, "menu") == 0) {
      if (name[0] == 'q') {
        target = &card->question;
        card->hasQuestion = true;
      } else if (name[0] == 'a') {
        target = &card->answer;
        card->hasAnswer = true;
      } else {
        target = &card->menu;
        card->hasMenu = true;
        menuDepth = p.depth;
      }
      targetDepth = p.depth;
      // An empty element has no content to collect; its has flag stays set, so the field counts as
      // present but blank.
      if (empty) target = nullptr, menuDepth = 0;
    } else if (strcmp(name, "history") == 0) {
      card->score = Saturating(FindAttr(attrs, "score"));
      card->trials = Saturating(FindAttr(attrs, "trials"));
      card->recent = Cut(FindAttr(attrs, "recent"), 49);
    } else if (strcmp(name, "event") == 0) {
      // With several events the last one wins. Only the time is read, so what stays at its
      // default.
      card->when = Cut(FindAttr(attrs, "when"), 20);
    }
  };
  p.end = [&](const char *name, bool empty) {
    if (!target) return;
    if (p.depth == targetDepth) {
      target = nullptr;
      menuDepth = 0;
      return;
    }
    if (choiceDepth && p.depth == choiceDepth) {
      choiceDepth = 0;
      return;
    }
    if ((!menuDepth || choiceDepth) && !empty) *target += std::string("</") + name + ">";
  };
  p.text = [&](const std::string &text) {
    if (target && (!menuDepth || choiceDepth)) *target += text;
  };
  KVStatus status = p.Run(stack.substr(position, end - position));
  // Checked after the parse, so the other fields are already filled when this failure is returned.
  // A type that is present but empty does not count as missing.
  if (status == KV_OK && missingType) {
    p.messages = "Card missing type\n";
    if (Wenjian *m = WjNew()) {
      WjInsertStr(m, p.messages.c_str());
      OpenTextInNewWindow(m, "Message");
      WjFree(m);
    }
    status = KV_ERR_PARAM;
  }
  return status;
}

// Appends a new card with a fresh history. Question, answer and menu are inserted as they stand,
// so plain text has to be made valid XML beforehand, for example with FlaxWrapCdata.
void FlaxConvertCardStructToXML(std::string *out, const FlashCard &card) {
  std::string type = card.type;
  if (type.empty()) {
    ReportErrorText("No card type in FlaxConvertCardStructToXML");
    type = "qa";
  }
  *out += "<card" + Attr("type", type) + ">\n";
  if (card.hasQuestion) *out += "\t<question>" + card.question + "</question>\n";
  if (card.hasAnswer) *out += "\t<answer>" + card.answer + "</answer>\n";
  if (card.hasMenu) {
    *out += "\t<menu>\n";
    MenuLines(out, card.menu);
    *out += "\t</menu>\n";
  }
  History(out, card);
  *out += "</card>\n";
}

// Appends to out a copy of the card with the fields marked present in card put in place of the old
// ones; all else is carried over. The score found in the old history is handed back in
// previousScore. Nothing is appended if the parse fails.
KVStatus FlaxUpdateCard(const std::string &stack, size_t position, std::string *out, FlashCard *card) {
  if (!out || !card || position >= stack.size()) return KV_ERR_PARAM;
  size_t end = 0;
  if (!CardExtent(stack, position, &end)) {
    ReportWarning("End tag not found in FlaxUpdateCard", &stopEndTag);
    return KV_ERR_PARAM;
  }
  std::string copy;
  int skipDepth = 0;
  bool hadHistory = false;
  Parse p;
  p.start = [&](const char *name, const XML_Char **attrs, bool empty) {
    if (skipDepth) return;
    if (p.depth == 1 && strcmp(name, "card") == 0) {
      // The new type goes first and the old one is skipped, since a repeated attribute would make
      // the XML invalid. With no new type the old one is copied. The substr drops the opening
      // bracket that Tag writes before its empty name.
      copy += "<card" + (card->type.empty() ? std::string() : Attr("type", card->type)) +
              Tag("", attrs, empty, card->type.empty() ? nullptr : "type").substr(1);
      return;
    }
    if (p.depth == 2 && ((strcmp(name, "question") == 0 && card->hasQuestion) ||
                         (strcmp(name, "answer") == 0 && card->hasAnswer) ||
                         (strcmp(name, "menu") == 0 && card->hasMenu))) {
      // Written as an open tag even if the old element was empty, because new content follows.
      copy += Tag(name, attrs, false);
      if (name[0] == 'q') copy += card->question;
      if (name[0] == 'a') copy += card->answer;
      if (name[0] == 'm') {
        copy += "\n";
        MenuLines(&copy, card->menu);
        copy += "\t";
      }
      // The end hook writes nothing for an empty element, so its end tag is added here. Otherwise
      // skipDepth drops the old content until the matching end, which writes the tag.
      if (empty) {
        copy += std::string("</") + name + ">";
      } else {
        skipDepth = p.depth;
      }
      return;
    }
    if (p.depth == 2 && strcmp(name, "history") == 0) {
      hadHistory = true;
      card->previousScore = Saturating(FindAttr(attrs, "score"));
      std::string tag = "<history";
      // Zero or an empty string means no new value: the attribute is not written here, and the
      // loop below keeps the old one.
      if (card->score) tag += Attr("score", std::to_string(card->score));
      if (card->trials) tag += Attr("trials", std::to_string(card->trials));
      if (!card->recent.empty()) tag += Attr("recent", card->recent);
      for (int i = 0; attrs && attrs[i]; i += 2) {
        bool own = (strcmp(attrs[i], "score") == 0 && card->score) ||
                   (strcmp(attrs[i], "trials") == 0 && card->trials) ||
                   (strcmp(attrs[i], "recent") == 0 && !card->recent.empty());
        if (!own) tag += Attr(attrs[i], attrs[i + 1]);
      }
      copy += tag + (empty ? "/>" : ">");
      return;
    }
    copy += Tag(name, attrs, empty);
  };
  p.end = [&](const char *name, bool empty) {
    if (skipDepth) {
      if (p.depth == skipDepth) {
        skipDepth = 0;
        copy += std::string("</") + name + ">";
      }
      return;
    }
    if (p.depth == 2 && strcmp(name, "history") == 0 && !empty) {
      // The text before the end tag normally already holds one tab, so one more indents the event,
      // and the last tab indents the end tag again. Earlier events were copied before this, so the
      // newest stands last.
      copy += "\t";
      EventLine(&copy, *card);
      copy += "\t";
    }
    if (p.depth == 1 && !hadHistory) History(&copy, *card);
    if (!empty) copy += std::string("</") + name + ">";
  };
  p.text = [&](const std::string &text) {
    if (!skipDepth) copy += text;
  };
  KVStatus status = p.Run(stack.substr(position, end - position));
  if (status == KV_OK) *out += copy;
  return status;
}

KVStatus FlaxDeleteCard(std::string *stack, size_t position) {
  if (!stack || position > stack->size()) return KV_ERR_PARAM;
  size_t end = 0;
  if (!CardExtent(*stack, position, &end)) {
    ReportWarning("End tag not found in FlaxDeleteCard", &stopEndTag);
    // Without an end tag, all from the position on is erased, the stack end tag included if it was
    // there, and the result is still KV_OK.
    end = stack->size();
  }
  stack->erase(position, end - position);
  return KV_OK;
}

// Gives the start of the line holding the last stack end tag, which is where a card is appended.
// Without that tag it is the start of the last line: for "ab", newline, "cd", newline the result
// is 3.
size_t FlaxStackEnd(const std::string &stack) {
  size_t close = stack.rfind("</stack>");
  if (close == std::string::npos) {
    size_t last = stack.size();
    if (last && stack[last - 1] == '\n') last--;
    size_t start = stack.rfind('\n', last ? last - 1 : 0);
    return start == std::string::npos ? 0 : start + 1;
  }
  size_t start = close ? stack.rfind('\n', close - 1) : std::string::npos;
  return start == std::string::npos ? 0 : start + 1;
}

// The search begins after the first newline from the position, so a card starting exactly there is
// not counted. With fewer than n cards left the result is the stack's end.
size_t FlaxFindCard(const std::string &stack, size_t position, int n) {
  size_t at = stack.find('\n', position);
  int found = 0;
  while (at != std::string::npos && at + 1 < stack.size()) {
    at++;
    if (stack.compare(at, 6, "<card ") == 0 && ++found == n) return at;
    at = stack.find('\n', at);
  }
  return FlaxStackEnd(stack);
}

// Scores one answer and moves the card further back. Both the read and the rewritten text must
// succeed before the stack is touched, so on KV_NOT_OK it is unchanged, though card may already be
// altered.
KVStatus FlaxRecordAnswer(std::string *stack, size_t position, char answer, FlashCard *card) {
  if (!stack || !card || FlaxGetCardDataFromXML(*stack, position, card) != KV_OK) return KV_NOT_OK;
  if (answer == 'y' && card->score < INT64_MAX) card->score++;
  if (card->trials < INT64_MAX) card->trials++;
  // Reading keeps just the first 49 letters, so a longer record would lose its newest answers. At
  // 49 the last 40 are kept and the new one makes 41.
  if (card->recent.size() >= 49) card->recent = card->recent.substr(card->recent.size() - 40);
  card->recent += answer;
  card->when = FlaxNowText();
  card->what = std::string(1, answer);
  std::string updated;
  if (FlaxUpdateCard(*stack, position, &updated, card) != KV_OK) return KV_NOT_OK;
  FlaxDeleteCard(stack, position);
  const std::string &r = card->recent;
  auto endsWith = [&](const char *tail) {
    size_t n = strlen(tail);
    return r.size() >= n && r.compare(r.size() - n, n, tail) == 0;
  };
  // The sooner the last wrong answer, the sooner the card returns: "n" puts 2 cards before it,
  // "ny" 4 and "nyy" 8. Any other ending, such as "yyy" or a first "y", sends it to the end.
  int down = endsWith("nyy") ? 8 : endsWith("ny") ? 4 : endsWith("n") ? 2 : 0;
  // After the deletion the position is the start of the following card, which FlaxFindCard does
  // not count. For 2 it thus passes that card and one more and stops at the third, leaving two
  // cards in front.
  size_t place = down ? FlaxFindCard(*stack, position, down) : FlaxStackEnd(*stack);
  EndLine(&updated);
  stack->insert(place, updated);
  return KV_OK;
}

KVStatus FlaxRemoveHistories(const std::string &stack, std::string *out) {
  std::string copy;
  int skipDepth = 0;
  bool dropNewline = false;
  Parse p;
  p.start = [&](const char *name, const XML_Char **attrs, bool empty) {
    if (skipDepth) return;
    dropNewline = false;
    if (strcmp(name, "history") == 0) {
      // Takes back the tab that indented the history; together with dropNewline this removes the
      // whole line instead of leaving a blank one.
      if (!copy.empty() && copy.back() == '\t') copy.pop_back();
      if (empty)
        dropNewline = true;
      else
        skipDepth = p.depth;
      return;
    }
    copy += Tag(name, attrs, empty);
  };
  p.end = [&](const char *name, bool empty) {
    if (skipDepth) {
      if (p.depth == skipDepth) {
        skipDepth = 0;
        dropNewline = true;
      }
      return;
    }
    if (!empty) copy += std::string("</") + name + ">";
  };
  p.text = [&](const std::string &text) {
    if (skipDepth) return;
    if (dropNewline && !text.empty() && text[0] == '\n') {
      copy += text.substr(1);
    } else {
      copy += text;
    }
    // Only the text directly after a history may lose its newline, so the flag is cleared after
    // one piece.
    dropNewline = false;
  };
  KVStatus status = p.Run(stack);
  if (status == KV_OK) *out = copy;
  return status;
}

// The first position must be a line start. The given count only rejects stacks too small to
// shuffle; the cards moved are those found in the text.
KVStatus FlaxShuffleCards(const std::string &stack, std::string *out, long cards, size_t first) {
  if (cards < 2 || first > stack.size()) return KV_ERR_PARAM;
  std::vector<size_t> starts;
  for (size_t at = first; at < stack.size();) {
    if (stack.compare(at, 6, "<card ") == 0) starts.push_back(at);
    size_t newline = stack.find('\n', at);
    if (newline == std::string::npos) break;
    at = newline + 1;
  }
  if (starts.empty()) return KV_ERR_READ;
  size_t end = FlaxStackEnd(stack);
  std::vector<std::string> pieces;
  for (size_t i = 0; i < starts.size(); i++) {
    // A piece runs to the next card, so anything between two cards travels with the earlier one.
    // The last stops before the stack end tag, and the max keeps the length from wrapping below
    // zero.
    size_t stop = i + 1 < starts.size() ? starts[i + 1] : std::max(end, starts[i]);
    pieces.push_back(stack.substr(starts[i], stop - starts[i]));
  }
  long n = (long)pieces.size();
  for (long j = 0; j < n; j++) std::swap(pieces[(size_t)j], pieces[(size_t)RandomInRange(0, n - 1)]);
  std::string copy = stack.substr(0, first);
  for (const std::string &piece : pieces) {
    copy += piece;
    EndLine(&copy);
  }
  // The pieces leave out the old end tag line, so a new one is written; anything that followed the
  // old tag is not kept.
  copy += "</stack>\n";
  *out = copy;
  return KV_OK;
}

// Lists the questions one after another with their inner markup and without CDATA markers. A
// question of several lines takes several lines, and an empty element gives none.
KVStatus FlaxListQuestions(const std::string &stack, std::string *out) {
  std::string list, question;
  int questionDepth = 0;
  Parse p;
  p.start = [&](const char *name, const XML_Char **attrs, bool empty) {
    if (questionDepth) {
      question += Tag(name, attrs, empty);
    } else if (strcmp(name, "question") == 0 && !empty) {
      questionDepth = p.depth;
      question.clear();
    }
  };
  p.end = [&](const char *name, bool empty) {
    if (!questionDepth) return;
    if (p.depth == questionDepth) {
      list += FlaxUnwrapCdata(question) + "\n";
      questionDepth = 0;
    } else if (!empty) {
      question += std::string("</") + name + ">";
    }
  };
  p.text = [&](const std::string &text) {
    if (questionDepth) question += text;
  };
  KVStatus status = p.Run(stack);
  if (status == KV_OK) *out = list;
  return status;
}
