// The Stroking Box: what other subsystems need of it so far.
#pragma once

#include "shell/os.h"

struct Wenjian;

// A text is being freed: the box drops its reference when it holds that
// text.  The pointer is only compared, never followed.
void SkBoxForgetText(Wenjian *document);
// Closes the Stroking Box window and frees its state (nothing when none).
void SkBoxDestroy();

struct KivaroEvent;
// Until the box lands it is never open; its events and idle step do nothing.
int SkBoxIsOpen();
OsWin SkBoxOsWin();  // OSWIN_NULL while closed
void SkBoxHandleEvent(KivaroEvent *event);
void SkBoxIdle();
void SkBoxClose();
