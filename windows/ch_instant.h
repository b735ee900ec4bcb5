// Instant Look-up: the description of what the pointer is over, shown in the
// pane at the bottom of a window (the pane itself is windows/ch_show.h's).
//
// Until descriptions land the pane shows its empty text.
#pragma once

struct Disco;

// Draws the pane of the Disco's window.  Minimal: the empty pane text.
void InstantLookupDraw(Disco *disco);
// Sets the item the pane describes (NULL: none, so that the next drawing
// describes afresh).  Minimal: nothing is described yet.
void InstantLookupSetItem(const void *item);

// Describes what the pointer is over after it moved or a key changed the
// text.  Minimal: nothing is described yet.
void InstantLookupRefresh();
// Flag protocol on the pane's paused flag: while set the pane shows its
// blank form and reads no dictionary (a worker job may be reading one).
int InstantLookupPause(int op);
