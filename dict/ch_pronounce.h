// The pronunciation pop-up: what the tick and the Escape key need of it.
#pragma once

// The tick's step: shows the next syllable or ends.  Until the pop-up lands
// there is never one to step.
void PronounceStep();
// Ends the pop-up (nothing when none is up).
void PronounceStop();
