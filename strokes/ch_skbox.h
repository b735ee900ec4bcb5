// The Stroking Box: what other subsystems need of it so far.
#pragma once

struct Wenjian;

// A text is being freed: the box drops its reference when it holds that
// text.  The pointer is only compared, never followed.
void SkBoxForgetText(Wenjian *document);
// Closes the Stroking Box window and frees its state (nothing when none).
void SkBoxDestroy();
