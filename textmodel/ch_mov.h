// Editing commands: the scroll operations behind the scroll bar and the
// mouse wheel.
//
// Until the keyboard editing commands land these are minimal: they scroll
// the line layout and redraw the sub-window, without the paged-list page
// fetches the full commands add.
#pragma once

#include "core/ch_err.h"

struct Wenjian;

// One display line; KV_OK when the view moved.  Down refuses when the
// window shows no rows or its last row already lies beyond the end of the
// text.
KVStatus EdScrollLineUp(Wenjian *doc);
KVStatus EdScrollLineDown(Wenjian *doc);
// The rows shown less one, stopping at either end; nothing with fewer than
// 2 rows.
void EdScrollPageUp(Wenjian *doc);
void EdScrollPageDown(Wenjian *doc);
// To the top; to the end, which then stands in the last row but one.
void EdScrollTop(Wenjian *doc);
void EdScrollEnd(Wenjian *doc);
