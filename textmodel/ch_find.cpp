#include "textmodel/ch_find.h"

// Nothing is collected until find and replace lands.
void RegexErrorShow() {}

// A stand-in: there is no recent-search list before find and replace lands.
const char *RecentSearchGet(int n) {
  (void)n;
  return nullptr;
}
