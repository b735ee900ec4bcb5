// The command words of content requests (the "<qov cmd='...'/>" buttons).
#pragma once

#include "core/ch_err.h"

// The command word of a content command number, "?" when no command has it.
const char *UUCommandName(int number);

struct KivaroEvent;
struct Vindo;
// Content requests.  Until they land a request of the use kind with the
// argument text, into the sub-window (NULL: a new one at `row`), opens
// nothing and answers KV_NOT_OK.
KVStatus UUOpen(Vindo *vindo, int row, int kind, const char *text, KivaroEvent *event);
// A request of the command with its argument, opened at the top of the
// current window with edit mode off (the welcome text at launch).  Until
// content requests land only command 1 works: its argument names a file of
// the library's Text folder (or a full path), opened as it stands.
KVStatus UUOpenWithoutEditing(int command, const char *text);
// The tick's trimming of paged lists (nothing while no list is paged).
void UUTrimListPages();
