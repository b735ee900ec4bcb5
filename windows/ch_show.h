// Window layout and drawing: what start-up needs of it.
#pragma once

// Sets up the display, the fonts and the character description store.
void ShowInitialize();
