// The brush tool (handwriting window): what other subsystems need of it so far.
#pragma once

// Closes the brush tool window and frees its state (nothing when none).
void BrushToolDestroy();

struct KivaroEvent;
// Until the tool lands its events and idle step do nothing.
void BrushToolHandleEvent(KivaroEvent *event);
void BrushToolIdle();
// Opens the brush tool window.  Until the tool lands: "Brush tool: not
// available".
void BrushToolOpen();
