// SPDX-License-Identifier: GPL-3.0-or-later
#include "lookup/ch_bible.h"

#include <strings.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/ch_path.h"
#include "core/ch_utf8.h"
#include "documents/ch_open.h"
#include "textmodel/ch_w.h"
#include "windows/ch_show.h"
#include "windows/ch_vindo.h"

namespace {

// Turns a typed reference into verse ranges and prints those verses from text files into a new
// window. Parse takes a closing '*' and a version name off the end of the text, then reads books,
// chapters and verses from left to right into a list of Reference. For each of them
// WriteReferences finds the book's file through the version's contents file and lets
// BibleWriteVerses copy the matching lines in one or two passes. Text that could not be read is
// kept and reported below the verses. Nothing is remembered between calls.
constexpr const char *kBooks[BIBLE_BOOKS] = {
    "ge",  "ex",  "le",  "nu",  "de",  "jos", "jg",  "ru",  "1sa", "2sa", "1ki",  "2ki", "1ch", "2ch",
    "ezr", "ne",  "es",  "job", "ps",  "pr",  "ec",  "ca",  "isa", "jer", "la",   "eze", "da",  "ho",
    "joe", "am",  "ob",  "jon", "mic", "na",  "hab", "zep", "hag", "zec", "mal",  "mt",  "mr",  "lu",
    "joh", "ac",  "ro",  "1co", "2co", "ga",  "eph", "php", "col", "1th", "2th",  "1ti", "2ti", "tit",
    "phm", "heb", "jas", "1pe", "2pe", "1jo", "2jo", "3jo", "jude", "re",
};

// These are "ob", "phm", "2jo", "3jo" and "jude", where a lone number is a verse and not a
// chapter.
bool IsSingleChapter(int book) { return book == 31 || book == 57 || book == 63 || book == 64 || book == 65; }

constexpr size_t kContentsLine = 200;   // bytes read of a contents line
constexpr int kHanziLookChars = 100;    // a line is a hanzi line when one comes this early
constexpr int kNumberDigitsMax = 4;     // no chapter or verse number is longer

// Both ends are included; a single verse has equal ends.
struct Reference {
  int book, firstChapter, firstVerse, lastChapter, lastVerse;
};

struct Parsed {
  std::vector<Reference> references;
  std::string version;  // "" for the default version
  std::string rest;     // text after the last reference that was not read
  // Tells a trailing word that may be an unknown version from a slip inside the notation.
  bool restAfterBlank = false;
  // Set by a '*' at the end of the text.
  bool runTogether = false;
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit1To9(char c) { return c >= '1' && c <= '9'; }
bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A name that may become part of a path.
bool IsSafeName(const std::string &name) {
  // A leading dot also rules out "..", and a zero byte would cut the path short once it is passed
  // on as a C string.
  return !name.empty() && name[0] != '.' && name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

// The name is joined directly to "Bible", and no separator is put after the library path. An empty
// result means that the library path could not be had, which callers test for.
std::string VersionFolder(const std::string &version) {
  char library[KV_PATH_MAX];
  if (GetKivaroPath(library, sizeof library, PATH_LIBRARY) != KV_OK) return "";
  return std::string(library) + "Text2/Bible" + version + "/";
}

bool ContentsExist(const std::string &version) {
  std::string folder = VersionFolder(version);
  if (folder.empty()) return false;
  struct stat st;
  return stat((folder + "_contents.kivaro").c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A number of 1 ... 9999 at *p (its first digit 1-9); 0 when none.
int ReadNumber(const std::string &s, size_t *p) {
  // Numbers begin with 1-9, so 0 is free to mean "none".
  if (*p >= s.size() || !IsDigit1To9(s[*p])) return 0;
  int n = 0, digits = 0;
  while (*p < s.size() && s[*p] >= '0' && s[*p] <= '9') {
    // A fifth digit fails the whole number with *p already moved on. Callers therefore pass a copy
    // of their position and adopt it only on success.
    if (++digits > kNumberDigitsMax) return 0;
    n = n * 10 + (s[*p] - '0');
    (*p)++;
  }
  return n;
}

void SkipBlanks(const std::string &s, size_t *p) {
  while (*p < s.size() && IsBlank(s[*p])) (*p)++;
}

// "chapter:verse" (or a verse alone in a book of one chapter) at *p into r.
bool ReadChapterVerse(const std::string &s, size_t *p, int book, Reference *r) {
  // Works on a copy, so a failure leaves *p where it was.
  size_t q = *p;
  int chapter = ReadNumber(s, &q);
  if (!chapter) return false;
  int verse = 0;
  if (q < s.size() && (s[q] == ':' || s[q] == '.')) {
    q++;
    verse = ReadNumber(s, &q);
    if (!verse) return false;
  } else if (IsSingleChapter(book)) {
    // "jude 5" becomes 1:5, while "joh 3" is refused because its verse is missing.
    verse = chapter;
    chapter = 1;
  } else {
    return false;
  }
  *r = {book, chapter, verse, chapter, verse};
  *p = q;
  return true;
}

bool Parse(const char *input, Parsed *out) {
  std::string s = input ? input : "";
  bool digit = false;
  for (char c : s) digit = digit || IsDigit1To9(c);
  // Without a digit from 1 to 9 there can be no verse, so ordinary text is turned away before any
  // file is looked for.
  if (!digit) return false;
  while (!s.empty() && IsBlank(s.back())) s.pop_back();
  if (!s.empty() && s.back() == '*') {
    out->runTogether = true;
    s.pop_back();
    while (!s.empty() && IsBlank(s.back())) s.pop_back();
  }
  size_t lastBlank = s.find_last_of(" \t");
  if (lastBlank != std::string::npos) {
    std::string word = s.substr(lastBlank + 1);
    // The last word is a version only if the library has its contents file. In "joh 3:16 XYZ"
    // without such a folder, the word stays in s and ends up as the unread rest.
    if (word.size() <= BIBLE_VERSION_MAX && IsSafeName(word) && ContentsExist(word)) {
      out->version = word;
      s.resize(lastBlank);
      while (!s.empty() && IsBlank(s.back())) s.pop_back();
    }
  }

  size_t p = 0, lastEnd = 0;
  int book = 0;
  bool needBook = true, afterSemicolon = false;
  for (;;) {
    SkipBlanks(s, &p);
    size_t start = p;
    if (needBook) {
      // The name ends at a blank or at a digit that follows a letter: "joh3:16" gives "joh", while
      // the leading digit of "1jo" stays in the name.
      size_t q = p;
      while (q < s.size() && !IsBlank(s[q]) && !(IsDigit1To9(s[q]) && q > p && IsAsciiLetter(s[q - 1]))) q++;
      book = BibleBookNumber(s.c_str() + p, q - p);
      if (!book) break;
      p = q;
      SkipBlanks(s, &p);
    }
    Reference r;
    if (!ReadChapterVerse(s, &p, book, &r)) {
      // Goes back before the book name, so that the unread rest shows it too.
      p = start;
      break;
    }
    // ",n" runs on when n follows the range, else starts another verse of
    // the chapter; "-n" or "-c:v" ends the range.
    bool stop = false;
    for (;;) {
      if (p < s.size() && s[p] == ',') {
        size_t q = p + 1;
        SkipBlanks(s, &q);
        int n = ReadNumber(s, &q);
        if (!n) break;
        // "ge 1:1,2,5" grows the range to 1:1-2, then saves it and starts 1:5.
        if (n == r.lastVerse + 1) {
          r.lastVerse = n;
        } else {
          out->references.push_back(r);
          // The new verse is in the chapter where the range ended: "ge 1:30-2:3,7" continues with
          // 2:7.
          r = {book, r.lastChapter, n, r.lastChapter, n};
        }
        p = q;
        continue;
      }
      if (p < s.size() && s[p] == '-') {
        size_t q = p + 1;
        int n = ReadNumber(s, &q);
        if (!n) {
          // A dash without a number ends the whole parse with p still on it, so the rest begins
          // with the dash.
          stop = true;
          break;
        }
        if (q < s.size() && (s[q] == ':' || s[q] == '.')) {
          size_t v = q + 1;
          int verse = ReadNumber(s, &v);
          // If no verse follows, the range stays unchanged and p stops at the ':' or '.', which
          // ends this loop.
          if (verse) {
            r.lastChapter = n;
            r.lastVerse = verse;
            q = v;
          }
        } else {
          // A lone number after the dash is a verse of the chapter the range is in.
          r.lastVerse = n;
        }
        p = q;
        continue;
      }
      break;
    }
    out->references.push_back(r);
    lastEnd = p;
    afterSemicolon = false;
    if (stop) break;
    size_t q = p;
    SkipBlanks(s, &q);
    if (q >= s.size() || s[q] != ';') break;
    q++;
    SkipBlanks(s, &q);
    size_t digits = q;
    while (digits < s.size() && s[digits] >= '0' && s[digits] <= '9') digits++;
    // After ';' a number keeps the current book unless a letter follows its digits: "ex 2:4; 3:5"
    // stays in "ex", while "; 1jo 2:3" names a new book.
    needBook = !(q < s.size() && IsDigit1To9(s[q]) && !(digits < s.size() && IsAsciiLetter(s[digits])));
    afterSemicolon = true;
    p = q;
  }
  if (out->references.empty()) return false;
  // After a ';' the rest starts at the part that failed, otherwise right behind the last reference
  // read. "joh 3:16; foo 2:3" leaves "foo 2:3".
  size_t restAt = afterSemicolon ? p : lastEnd;
  size_t q = restAt;
  SkipBlanks(s, &q);
  out->restAfterBlank = !afterSemicolon && q > restAt;
  out->rest = s.substr(q);
  return true;
}

// The book's file name in the version's contents; "" when none.
std::string BookFile(const std::string &folder, int book) {
  FILE *f = fopen((folder + "_contents.kivaro").c_str(), "rb");
  if (!f) return "";
  char mark[8];
  // Two digits keep the marks apart: book 4 looks for "Bib04", which "Bib43" does not match.
  snprintf(mark, sizeof mark, "Bib%02d", book);
  std::string name;
  char line[kContentsLine + 1];
  // A long line is read in pieces: each piece is searched on its own.
  while (name.empty() && fgets(line, sizeof line, f)) {
    const char *at = strstr(line, mark);
    if (!at) continue;
    const char *end = strchr(at, '"');
    name.assign(at, end ? static_cast<size_t>(end - at) : strcspn(at, "\r\n"));
  }
  fclose(f);
  // The name comes from a data file and is about to be joined to a path, so it passes the same
  // test as a typed version.
  return IsSafeName(name) ? name : "";
}

bool HasHanziEarly(const std::string &line) {
  const char *p = line.c_str();
  // Counts characters, not bytes; one that cannot be decoded uses up a turn but decides nothing.
  for (int n = 0; n < kHanziLookChars && *p; n++) {
    int c = Utf8Next(&p);
    if (c < 0) continue;
    if (UniIsHanzi(static_cast<uint32_t>(c))) return true;
  }
  return false;
}

// "chapter:verse" at the line's start.
bool VerseStart(const std::string &line, int *chapter, int *verse) {
  size_t p = 0;
  while (p < line.size() && line[p] >= '0' && line[p] <= '9') p++;
  // At most four digits are taken on either side of the ':', which keeps atoi within range. On
  // failure the outputs are not set, so callers may read them only after true.
  if (p == 0 || p > 4 || p >= line.size() || line[p] != ':') return false;
  size_t q = p + 1;
  while (q < line.size() && line[q] >= '0' && line[q] <= '9') q++;
  if (q == p + 1 || q - p > 5) return false;
  *chapter = atoi(line.c_str());
  *verse = atoi(line.c_str() + p + 1);
  return true;
}

bool ReadBookLine(FILE *f, std::string *line) {
  line->clear();
  int c;
  while ((c = fgetc(f)) != EOF) {
    if (c == '\n') return true;
    line->push_back(static_cast<char>(c));
  }
  // A last line without a newline still counts; false comes only when the file ends with nothing
  // read.
  return !line->empty();
}

bool Before(int c1, int v1, int c2, int v2) { return c1 < c2 || (c1 == c2 && v1 < v2); }

// One pass over the book: the lines of the range of the kinds asked for.
bool WritePass(Wenjian *w, FILE *book, int c1, int c2, int v1, int v2, bool hanzi, bool other, bool joinHanzi) {
  // The same open file is read once per pass and once more for each call, so every pass starts at
  // the top.
  rewind(book);
  std::string line;
  bool inRange = false, lastWritten = false, written = false, paragraph = false;
  while (ReadBookLine(book, &line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    int chapter, verse;
    if (VerseStart(line, &chapter, &verse)) {
      // Reading stops at the first verse beyond the range, so the file must hold its verses in
      // ascending order.
      if (Before(c2, v2, chapter, verse)) break;
      inRange = !Before(chapter, verse, c1, v1);
      lastWritten = false;
    }
    // Lines without a verse number inherit the state of the verse before them; anything ahead of
    // the first verse is skipped.
    if (!inRange) continue;
    if (line.empty()) {
      // An empty line is copied only behind a line that was written, so skipped lines leave no
      // gaps.
      if (lastWritten) WjAppendStr(w, "\n");
      continue;
    }
    bool isHanzi = HasHanziEarly(line);
    if (isHanzi ? !hanzi : !other) {
      lastWritten = false;
      continue;
    }
    WjAppendStr(w, line.c_str());
    if (isHanzi && joinHanzi) {
      // Joined lines get a space after ASCII punctuation only; other endings run straight on.
      if (strchr(".,?:;!", line.back())) WjAppendStr(w, " ");
      paragraph = true;
    } else {
      WjAppendStr(w, "\n");
    }
    lastWritten = written = true;
  }
  // The joined lines had no newline of their own, so the paragraph is ended here.
  if (paragraph) WjAppendStr(w, "\n");
  return written;
}

}  // namespace

int BibleBookNumber(const char *text, size_t length) {
  if (!text) return 0;
  // The place in the table plus one is the book number, so the order of kBooks must not change.
  // The lengths must match as well: "jo" does not find "joh".
  for (int i = 0; i < BIBLE_BOOKS; i++)
    if (strlen(kBooks[i]) == length && strncasecmp(text, kBooks[i], length) == 0) return i + 1;
  return 0;
}

// Both chapters come before both verses in the arguments: 1:2 to 3:4 is passed as 1, 3, 2, 4.
void BibleWriteVerses(Wenjian *w, FILE *book, int c1, int c2, int v1, int v2, int hanziLines, int otherLines,
                      int singlePass, int runTogether) {
  if (!w || !book) return;
  bool several = Before(c1, v1, c2, v2);
  bool join = runTogether && several;
  bool written;
  if (several && !singlePass) {
    written = WritePass(w, book, c1, c2, v1, v2, hanziLines, false, join);
    // The pass stands before the "||" so that it runs even when the first one wrote something.
    written = WritePass(w, book, c1, c2, v1, v2, false, otherLines, join) || written;
  } else {
    // A single verse, or singlePass, keeps the lines in the order of the file.
    written = WritePass(w, book, c1, c2, v1, v2, hanziLines, otherLines, join);
  }
  if (!written) WjPrintF('a', w, "%d:%d not found or verses out of order\n", c1, v1);
}

namespace {

// A new window titled with the text, holding the parsed references' verses.
KVStatus WriteReferences(const char *text, const Parsed &parsed) {
  Wenjian *w = NewUntitledWindow();
  if (!w) return KV_NOT_OK;
  WjSetTitle(w, text);
  std::string folder = VersionFolder(parsed.version);
  for (const Reference &r : parsed.references) {
    std::string name = folder.empty() ? "" : BookFile(folder, r.book);
    FILE *book = name.empty() ? nullptr : fopen((folder + name).c_str(), "rb");
    if (!book) {
      WjPrintF('a', w, "Could not open Bible book number %d", r.book);
      if (!parsed.version.empty()) WjPrintF('a', w, " (%s)", parsed.version.c_str());
      WjAppendStr(w, "\n");
      // A missing book costs only its own verses; the other references are still written.
      continue;
    }
    BibleWriteVerses(w, book, r.firstChapter, r.lastChapter, r.firstVerse, r.lastVerse, 1, 1, 0,
                     parsed.runTogether);
    fclose(book);
  }
  if (!parsed.rest.empty()) {
    // A word set off by a blank, as in "joh 3:16 XYZ", is reported as a missing version if none
    // was recognised; anything else counts as a notation mistake.
    if (parsed.version.empty() && parsed.restAfterBlank)
      WjPrintF('a', w, "('%s' not available, used default version instead)\n", parsed.rest.c_str());
    else
      WjPrintF('a', w, "(Notation mistake at '%s' ignored)\n", parsed.rest.c_str());
  }
  ShowInvalidateW(w);
  return KV_OK;
}

}  // namespace

KVStatus BibleParseReference(const char *text, int write) {
  Parsed parsed;
  if (!Parse(text, &parsed)) return KV_NOT_OK;
  return write ? WriteReferences(text, parsed) : KV_OK;
}

KVStatus BibleLookUp(const char *text) {
  Parsed parsed;
  // The contents file is checked before any window is closed or opened, so a refused text changes
  // nothing on screen.
  if (!Parse(text, &parsed) || !ContentsExist(parsed.version)) return KV_NOT_OK;
  // An empty untitled window is replaced by the verses' window.
  if (Vindo *v = VVCurrent()) {
    Wenjian *w = VVWenjian(v);
    const char *path = WindowFilePath(w);
    if (path && IsUntitled(path) && WjLength(w) == 0) VVClose(v, 1, 0);
  }
  return WriteReferences(text, parsed);
}
