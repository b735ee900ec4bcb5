// SPDX-License-Identifier: GPL-3.0-or-later
// The content-request kinds and actions of the character pages.
#pragma once

// Sets the fillers and actions of the character, syllable, stroke-count and
// radical pages (kinds 2, 8, 14, 17, 19, 25, 26, 27, 33, 40, 45; "zicu",
// "caise").
void ZiInstallFillers();
