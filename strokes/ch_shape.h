// SPDX-License-Identifier: GPL-3.0-or-later
// Outline generators, one per drawable stroke type (the stroke-type table
// names them; GetStrokeOutline in ch_outline.h picks the stroke's one).  Each
// appends the closed outline of one stroke to `outline` (H, S, type, head
// and tail already set) from the stroke's points P0, P1, ... in outline
// space, exactly as many as the type's point count.  Generators do not
// fail; a full outline (100 points) keeps its first 100.
//
// "hpwg" sets the outline's head style to cut; "hzg" changes the tail style
// for a moment and restores it.
#pragma once

#include <cstdint>

struct StrokeOutline;

void StrokeShapeH(StrokeOutline *outline, const int64_t (*points)[2]);
void StrokeShapeT(StrokeOutline *outline, const int64_t (*points)[2]);
void StrokeShapeS(StrokeOutline *outline, const int64_t (*points)[2]);
void StrokeShapeSG(StrokeOutline *outline, const int64_t (*points)[2]);
void StrokeShapeP(StrokeOutline *outline, const int64_t (*points)[2]);
void StrokeShapeWP(StrokeOutline *outline, const int64_t (*points)[2]);
void StrokeShapeSP(StrokeOutline *outline, const int64_t (*points)[2]);
void StrokeShapeD(StrokeOutline *outline, const int64_t (*points)[2]);
void StrokeShapeN(StrokeOutline *outline, const int64_t (*points)[2]);
void StrokeShapeDN(StrokeOutline *outline, const int64_t (*points)[2]);
void StrokeShapePN(StrokeOutline *outline, const int64_t (*points)[2]);
void StrokeShapeTN(StrokeOutline *outline, const int64_t (*points)[2]);
void StrokeShapeTPN(StrokeOutline *outline, const int64_t (*points)[2]);
void StrokeShapeHZ(StrokeOutline *outline, const int64_t (*points)[2]);
void StrokeShapeHP(StrokeOutline *outline, const int64_t (*points)[2]);
void StrokeShapeHG(StrokeOutline *outline, const int64_t (*points)[2]);
void StrokeShapeSZ(StrokeOutline *outline, const int64_t (*points)[2]);
void StrokeShapeSW(StrokeOutline *outline, const int64_t (*points)[2]);
void StrokeShapeST(StrokeOutline *outline, const int64_t (*points)[2]);
void StrokeShapePZ(StrokeOutline *outline, const int64_t (*points)[2]);
void StrokeShapePD(StrokeOutline *outline, const int64_t (*points)[2]);
void StrokeShapePG(StrokeOutline *outline, const int64_t (*points)[2]);
void StrokeShapeWG(StrokeOutline *outline, const int64_t (*points)[2]);
void StrokeShapeXG(StrokeOutline *outline, const int64_t (*points)[2]);
void StrokeShapeHZZ(StrokeOutline *outline, const int64_t (*points)[2]);
void StrokeShapeHZW(StrokeOutline *outline, const int64_t (*points)[2]);
void StrokeShapeHZT(StrokeOutline *outline, const int64_t (*points)[2]);
void StrokeShapeHZG(StrokeOutline *outline, const int64_t (*points)[2]);
void StrokeShapeHXG(StrokeOutline *outline, const int64_t (*points)[2]);
void StrokeShapeSZZ(StrokeOutline *outline, const int64_t (*points)[2]);
void StrokeShapeSZP(StrokeOutline *outline, const int64_t (*points)[2]);
void StrokeShapeSWG(StrokeOutline *outline, const int64_t (*points)[2]);
void StrokeShapeHZZZ(StrokeOutline *outline, const int64_t (*points)[2]);
void StrokeShapeHZZP(StrokeOutline *outline, const int64_t (*points)[2]);
void StrokeShapeHZWG(StrokeOutline *outline, const int64_t (*points)[2]);
void StrokeShapeHPWG(StrokeOutline *outline, const int64_t (*points)[2]);
void StrokeShapeSZZG(StrokeOutline *outline, const int64_t (*points)[2]);
void StrokeShapeHZZZG(StrokeOutline *outline, const int64_t (*points)[2]);
void StrokeShapeB(StrokeOutline *outline, const int64_t (*points)[2]);
void StrokeShapeC(StrokeOutline *outline, const int64_t (*points)[2]);
void StrokeShapeSWZ(StrokeOutline *outline, const int64_t (*points)[2]);
