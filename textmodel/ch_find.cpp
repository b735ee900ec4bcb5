#include "textmodel/ch_find.h"

// Nothing is collected until find and replace lands.
void RegexErrorShow() {}
