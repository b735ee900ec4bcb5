// Edit mode: what closing a window needs of it.
#pragma once

#include <cstdint>

#include "core/ch_err.h"

struct Wenjian;

// Saves the edited text (saveAs: asks for a new name); KV_OK when saved.
// Until edit mode and saving land this reports that saving is not available
// and answers KV_NOT_OK, so a close that asked to save stops there.
KVStatus EditModeSave(Wenjian *document, int saveAs);

// 1 when the command (named for explanations) with the key may change the
// text now, else 0.  Until edit mode lands: whether the text is in edit
// mode, with nothing explained or offered.
int EditModeEnsure(Wenjian *document, const char *command, uint32_t key);
// The menu command: edit mode of the current sub-window's text on or off.
// Until edit mode lands it flips the text's flag and redraws it.
void EditModeToggle();
