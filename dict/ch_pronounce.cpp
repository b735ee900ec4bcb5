#include "dict/ch_pronounce.h"

// No pop-up is ever started until the pronunciation pop-up is built.
void PronounceStep() {}
void PronounceStop() {}
