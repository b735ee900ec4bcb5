#include "dict/ch_uucmd.h"

// Stand-in until the command table lands: only the words other modules
// already write into texts.  Weak, so the table's own definition replaces it.
__attribute__((weak)) const char *UUCommandName(int number) {
  switch (number) {
    case 59: return "impopt";  // import the options written below the button
    default: return "?";
  }
}
