// One-line edit fields: what the tick needs of them.
#pragma once

// Flag operation on the program-wide field-active flag.
int SEFieldActive(int op);
