// Edit mode: what closing a window needs of it.
#pragma once

#include "core/ch_err.h"

struct Wenjian;

// Saves the edited text (saveAs: asks for a new name); KV_OK when saved.
// Until edit mode and saving land this reports that saving is not available
// and answers KV_NOT_OK, so a close that asked to save stops there.
KVStatus EditModeSave(Wenjian *document, int saveAs);
