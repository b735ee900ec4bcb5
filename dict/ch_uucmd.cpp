#include "dict/ch_uucmd.h"

// Stand-in until the command table lands: only the words other modules
// already write into texts; the full command table replaces it.
const char *UUCommandName(int number) {
  switch (number) {
    case 1: return "f";           // open a file of the library by name
    case 44: return "xdic";       // activate a dictionary location
    case 46: return "copy";
    case 47: return "copyclose";
    case 59: return "impopt";  // import the options written below the button
    case 82: return "websearch";
    default: return "?";
  }
}
