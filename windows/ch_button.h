// SPDX-License-Identifier: GPL-3.0-or-later
// Push buttons, check boxes, bevelled frames and the tracking of a press on
// a button or a bare rectangle.
//
// The program draws its own controls.  A press registers the one mouse
// tracker (core/os.h); the tracker shows the pressed look while the pointer
// stays inside and acts only when the button is released inside.  The look
// follows optThreeD: four-shade bevels on a grey face while it is on, flat
// cut-corner frames in the text colour while it is off.
//
// Tracking state is one static record for buttons and one for rectangles,
// since only one tracker exists at a time; a tracking that another tracker
// replaces is simply abandoned.
#pragma once

#include <cstdint>

#include "core/ch_bitmap.h"

struct Disco;
struct KivaroEvent;
struct KVButton;

typedef void (*ButtonDrawProc)(KVButton *button);
// Runs when the mouse goes up inside.
typedef void (*ButtonActionProc)(KivaroEvent *event, void *data);
// Runs at every mouse-up; `inside` tells whether it was inside.
typedef void (*ButtonEitherProc)(KivaroEvent *event, int inside, void *data);

// A plain record the owner keeps (often static).
struct KVButton {
  Disco *disco;         // where it is drawn; its window receives the tracker
  KVRect *rect;         // owned by the caller
  const char *title;    // marked-up label drawn centred; NULL for none
  ButtonDrawProc draw;  // more content after frame and title; may be NULL
  uint64_t data;        // the owner's datum (a colour slot, an arrow's direction)
  int state;            // pressed; changed only through ButtonState
  int isDefault;        // the Return button: a heavier frame
  int dimmed;           // title in the 3D shadow colour
  int *mirror;          // when set, receives every new state
};

// The text size of a button title never exceeds this; a taller button puts
// the spare height above and below the title.
constexpr int BUTTON_TITLE_MAX_SIZE = 28;
constexpr int CHECK_BOX_SIZE = 15;

// ---- the record -----------------------------------------------------------------------
// Clears every field and sets the Disco.
void ButtonInit(KVButton *button, Disco *disco);
// Flag operation (0 clear, 1 set, 2 query, 3 toggle) on the state; every
// operation but the query also stores the result through the mirror.
// Answers the state.
int ButtonState(KVButton *button, int op);

// ---- drawing ----------------------------------------------------------------------------
// Face, frame, title and the draw callback; nothing without a Disco.
void ButtonDraw(KVButton *button);
// The title centred, at most BUTTON_TITLE_MAX_SIZE high, one pixel right and
// down while pressed, in the shadow colour when dimmed.
void ButtonDrawTitle(KVButton *button);
// A raised or pressed bevel; with optThreeD off a 1-pixel frame in the text
// colour.
void ButtonDrawBevel(Disco *disco, const KVRect *rect, int pressed);
// Fills the rectangle inset by 4 (1 right and down while pressed).
void ButtonDrawInner(KVButton *button, const uint32_t *color);
// A 15 x 15 check box with its top left at (x, y).
void DrawCheckBox(Disco *disco, int checked, double x, double y);

// ---- tracking a press --------------------------------------------------------------------
// Starts tracking a press on the button: the action runs when the mouse goes
// up inside.
void ButtonTrack(KivaroEvent *event, KVButton *button, ButtonActionProc action, void *data);
// The same with an either-action that runs at every mouse-up.
void ButtonTrackWithData(KivaroEvent *event, KVButton *button, ButtonEitherProc either,
                         void *data);
// The tracker callback (data: the button tracking state).
void TrackMouseInKVButtonWaitMouseUpEither(KivaroEvent *event, void *state);

// Tracks a press in a bare rectangle of the Disco; the owner shows the
// pressed look (the tracker only invalidates the rectangle).
void TrackRect(KivaroEvent *event, Disco *disco, ButtonActionProc action, void *data, double x,
               double y, double w, double h);
void TrackRectWithCallback(KivaroEvent *event, Disco *disco, ButtonEitherProc either, void *data,
                           double x, double y, double w, double h);
// The tracker callback (data: the rectangle tracking state).
void TrackRectWaitMouseUpEither(KivaroEvent *event, void *state);
// 1 while the pointer of the rectangle tracking is inside (0 when none runs).
int TrackRectInside();
