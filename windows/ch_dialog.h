// In-window dialogs.
#pragma once

// A modal box of two lines with the check box "Stop showing this type of
// message during this session"; answers the check box state, also stored
// through `stop`.
int DialogMessageWithStop(const char *line1, const char *line2, int *stop);
// A modal box of two lines with an Acknowledge button.
void DialogMessage2(const char *line1, const char *line2);
