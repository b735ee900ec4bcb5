// SPDX-License-Identifier: GPL-3.0-or-later
// Text about descriptions' components, appended as marked-up text: the
// characters that use a component, one description's components, a
// character's variants with their stroke counts and links, and a one-line
// stroke and component summary.
#pragma once

#include <cstdint>

#include "core/ch_err.h"
#include "strokes/ch_complist.h"

struct Miaomiao;
struct Wenjian;

// Fills `text` (null: a new "Untitled" window) with the characters whose
// descriptions use (zi, variant): "Direct: " those naming it, "Indirect: "
// those reaching it only through other components, with totals.  With
// `anyVariant` any variant of zi counts.  A character the store does not
// describe gives the message "Sorry, ... is not a CDL comp" and no window.
void ListCdlWithComp(Wenjian *text, uint32_t zi, uint32_t variant, int anyVariant);

// Components written out as strokes count too: a description whose strokes
// (components expanded) hold a run with the component's stroke classes, in
// its order and, fitted into the run's extent, each stroke starting and
// ending near where the component's does, uses it (directly when every
// stroke of the run is the description's own, else indirectly).
//
// The first stroke of the first such run of `part`'s strokes among
// `whole`'s (both flattened, FlattenMiaomiao), or -1.  A part of fewer than
// two strokes, or one with a path stroke, is never found.
int FindComponentStrokes(const Miaomiao *whole, const Miaomiao *part);

// The window kind of that list (command word "bzcdl").
constexpr uint32_t UK_CDL_WITH_COMP = 43;
// Its filler: the first character of the request's argument 1 (with the
// variant its mark gives) to ListCdlWithComp.  KV_NOT_OK without argument.
KVStatus DictFillCdlComponentList(Wenjian *document);

// (AppendCdlCompList, one description's components as a line: strokes/ch_complist.h.)

// One paragraph per variant after 0 that the store holds: its Stroking Box
// button, stroke count, stroke-sequence tag and summary.
KVStatus AppendVariantsWithStrokeLinks(Wenjian *text, uint32_t zi);

// A one-line summary of (zi, variant): an indent, the stroke classes as
// digits, as class characters, and the stroke type names with the
// components, each part when its flag is set.
void AppendCompTree(Wenjian *text, uint32_t zi, uint32_t variant, int indent, int numbers,
                    int names, int components);
