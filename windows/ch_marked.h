// SPDX-License-Identifier: GPL-3.0-or-later
// An input method's provisional text, kept inside the text being edited as
// the text's marked range (the Twxt's second range) until the input method
// commits or gives it up.  It is no typing: nothing of it is recorded for
// undo, it marks nothing modified, and no key is made of it.
//
// One text at a time composes.  Composing starts at the selection, which is
// kept aside meanwhile and given back when the provisional text goes, so
// the committed text replaces it as any typed character would.
#pragma once

#include <cstdint>

#include "core/ch_err.h"

struct Twxt;

// Replaces the marked text of t by n bytes (inserts them at the selection's
// start when nothing is marked) and marks them; the caret stands `caret`
// bytes into them (at most n).  n = 0 removes the marked text.
KVStatus MarkedTextSet(Twxt *t, const char *bytes, uint32_t n, uint32_t caret);
// Removes the marked text and gives the selection back; false when nothing
// was marked.
bool MarkedTextRemove(Twxt *t);
