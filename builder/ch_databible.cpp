// SPDX-License-Identifier: GPL-3.0-or-later
#include "builder/ch_databible.h"

#include <cstdio>
#include <cstring>

#include "builder/ch_datasrc.h"

namespace {

// Turns a plain list of Bible verses into a set of named texts, one for each book that has verses,
// plus a contents page linking to them. A line's abbreviation is looked up in one table, whose
// order gives the book number; that number then picks the slot collecting the verses, the file
// name and the place in the contents. Output is built only after the whole list has been read, so
// a bad line leaves the file list empty.
struct Book {
  const char *token;  // the reader's abbreviation
  const char *name;   // the file and contents name
};

// Numbers 1 ... 66 in this order.
constexpr Book kBooks[] = {
    {"Ge", "Genesis"},        {"Exo", "Exodus"},          {"Lev", "Leviticus"},     {"Num", "Numbers"},
    {"Deu", "Deuteronomy"},   {"Josh", "Joshua"},         {"Jdgs", "Judges"},       {"Ruth", "Ruth"},
    {"1Sm", "1_Samuel"},      {"2Sm", "2_Samuel"},        {"1Ki", "1_Kings"},       {"2Ki", "2_Kings"},
    {"1Chr", "1_Chronicles"}, {"2Chr", "2_Chronicles"},   {"Ezra", "Ezra"},         {"Neh", "Nehemiah"},
    {"Est", "Esther"},        {"Job", "Job"},             {"Psa", "Psalms"},        {"Prv", "Proverbs"},
    {"Eccl", "Ecclesiastes"}, {"SSol", "Song_of_Solomon"}, {"Isa", "Isaiah"},       {"Jer", "Jeremiah"},
    {"Lam", "Lamentations"},  {"Eze", "Ezekiel"},         {"Dan", "Daniel"},        {"Hos", "Hosea"},
    {"Joel", "Joel"},         {"Amos", "Amos"},           {"Obad", "Obadiah"},      {"Jonah", "Jonah"},
    {"Mic", "Micah"},         {"Nahum", "Nahum"},         {"Hab", "Habakkuk"},      {"Zep", "Zephaniah"},
    {"Hag", "Haggai"},        {"Zec", "Zechariah"},       {"Mal", "Malachi"},       {"Mat", "Matthew"},
    {"Mark", "Mark"},         {"Luke", "Luke"},           {"John", "John"},         {"Acts", "Acts"},
    {"Rom", "Romans"},        {"1Cor", "1_Corinthians"},  {"2Cor", "2_Corinthians"}, {"Gal", "Galatians"},
    {"Eph", "Ephesians"},     {"Phi", "Philippians"},     {"Col", "Colossians"},    {"1Th", "1_Thessalonians"},
    {"2Th", "2_Thessalonians"}, {"1Tim", "1_Timothy"},    {"2Tim", "2_Timothy"},    {"Titus", "Titus"},
    {"Phmn", "Philemon"},     {"Heb", "Hebrews"},         {"Jas", "James"},         {"1Pet", "1_Peter"},
    {"2Pet", "2_Peter"},      {"1Jn", "1_John"},          {"2Jn", "2_John"},        {"3Jn", "3_John"},
    {"Jude", "Jude"},         {"Rev", "Revelation"},
};
constexpr int kBookCount = sizeof kBooks / sizeof kBooks[0];
// A book's number is its position here plus one, so a lost or added row would shift the file names
// of the books after it.
static_assert(kBookCount == 66);

// The match is exact, case included; 0 means unknown, which is free because numbers start at 1.
int BookOf(const std::string &token) {
  for (int i = 0; i < kBookCount; i++)
    if (token == kBooks[i].token) return i + 1;
  return 0;
}

// Needs a book from 1 to kBookCount. Two digits keep names sorted in book order: 9 gives
// "Bib09_1_Samuel.kivaro".
std::string FileName(int book) {
  char name[64];
  snprintf(name, sizeof name, "Bib%02d_%s.kivaro", book, kBooks[book - 1].name);
  return name;
}

}  // namespace

KVStatus DataBibleFiles(const std::string &list, std::vector<DataBibleFile> *files, int *verses, std::string *error) {
  files->clear();
  *verses = 0;
  // Indexed by book number, so slot 0 stays empty.
  std::vector<std::string> books(kBookCount + 1);
  int last = 0;
  for (const std::string &line : DataLines(list)) {
    if (line.empty()) continue;
    // "1Sm2:3 text": the chapter is the run of digits before the ':'.
    size_t colon = line.find(':'), space = line.find(' ');
    size_t chapter = colon;
    // Walking back from the colon keeps a leading digit in the abbreviation: "1Sm2:3 text" has its
    // colon at 4 and stops at 3, giving "1Sm" and "2:3 text".
    while (chapter != std::string::npos && chapter > 0 && isdigit(static_cast<unsigned char>(line[chapter - 1])))
      chapter--;
    if (colon == std::string::npos || space == std::string::npos || space < colon || chapter == colon ||
        chapter == 0 || space == colon + 1) {
      *error = "not a verse: " + line.substr(0, 60);
      return KV_ERROR;
    }
    int book = BookOf(line.substr(0, chapter));
    // An equal number passes, as a book's verses follow one another, and books may be skipped.
    if (!book || book < last) {
      *error = (book ? "book out of order: " : "unknown book: ") + line.substr(0, 60);
      return KV_ERROR;
    }
    last = book;
    books[book] += line.substr(chapter) + "\n";
    (*verses)++;
  }
  std::string contents = "The Holy Bible (King James Version)\n\n";
  for (int book = 1; book <= kBookCount; book++) {
    if (books[book].empty()) continue;
    std::string name = FileName(book);
    std::string shown = kBooks[book - 1].name;
    for (char &c : shown)
      if (c == '_') c = ' ';
    contents += "<a href=\"" + name + "\">" + shown + "</a>\n";
    files->push_back({name, books[book]});
  }
  // Goes in front last, since the links are complete only after the loop.
  files->insert(files->begin(), {"_contents.kivaro", contents});
  return KV_OK;
}
