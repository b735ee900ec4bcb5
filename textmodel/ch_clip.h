// The program clipboard: one UTF-8 text of the program's own, which copy and
// cut fill and paste reads.  The shell moves it to and from the system
// clipboard (ClipToOS, ClipFromOS in shell/os.h).
//
// Until the clipboard module with its Twxt store, undo and clipboard window
// lands, this is a plain in-memory text with the same rules: no zero byte is
// ever stored (it becomes a space), and every operation works on the whole
// text, appends at its end.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/ch_err.h"

// The whole clipboard text as a new NUL-terminated block (MemFree it) with
// its length in *length; NULL with *length 0 when the clipboard is empty, or
// NULL after SorryNoMemory(callSite) when no block can be had.
char *ClipProgramText(size_t *length, int callSite);
// Replaces the clipboard text by the bytes (length 0 empties it).
KVStatus ClipProgramSetText(const char *bytes, size_t length);
// Appends bytes at the end.
KVStatus ClipProgramAppend(const char *bytes, size_t length);
// Appends UTF-16 text (native-order units) up to `count` units or a zero
// unit: unpaired surrogates and values that are no scalar value give U+FFFD,
// noncharacters too while OptReplaceNonchars is on; CR, U+2028 and U+2029
// give a newline (so CR LF gives two).
void ClipPutUtf16(const uint16_t *units, size_t count);
// Appends RTF converted into the system's markup.  Not available yet: warns
// and appends nothing (KV_NOT_OK).
KVStatus ClipImportRtf(const char *rtf, size_t length);

// Options (flag protocol): take RTF from the system clipboard (default 0);
// replace noncharacters pasted as UTF-16 by U+FFFD (default 1).
int OptClipboardRTF(int op);
int OptReplaceNonchars(int op);

// The tick's clipboard step: the clipboard window follows a changed system
// clipboard.  There is no clipboard window yet, so nothing to follow.
void ClipIdle();
