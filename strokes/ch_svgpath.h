// SPDX-License-Identifier: GPL-3.0-or-later
// Outlines of "path" strokes: SVG path data read into a StrokeOutline.
//
// Path coordinates are in the 0..128 units of the stroke's own box (y
// down), the rectangle spanned by the stroke's two points.  Accepted: one
// leading "M" pair, then the commands L, H, V, C, S, Q, T in absolute
// (capital) or relative (small) form, each with its own numbers, until "z"
// or "Z".  Numbers of one command may be separated by blanks, by a comma, or
// both.  Not accepted: a second M, arcs (A), a number without its command
// letter, a carriage return between commands.
#pragma once

#include <cstdint>

#include "core/ch_err.h"

struct StrokeOutline;

// Largest magnitude of a path number; anything larger cannot be part of a
// stroke's box and would overflow the outline's arithmetic.
constexpr double SVG_PATH_NUMBER_LIMIT = 1.0e6;

// Appends the path's points to `outline`: on-curve for the start and every
// line or curve end, cubic control kind for the controls of C/S, quadratic
// control kind for those of Q/T.  `points` are the stroke's two points in
// outline space: (0, 0) of the path lands on points[0], (128, 128) on
// points[1].  KV_OK when the text was read up to its closing z; KV_NOT_OK for
// any malformed text (the points read so far stay); KV_ERR_PARAM for null
// arguments.  Points beyond 100 are dropped and reading goes on.
KVStatus GetOutlineFromSVG_Path(StrokeOutline *outline, const int64_t (*points)[2],
                                const char *path);
