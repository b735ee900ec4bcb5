// Tree handles: an open index tree used through the engine's operations.
#pragma once

#include <cstddef>

struct TreeHandle;

// "%.60s:%.60s:%.60s" with the engine's function, error and context names;
// an empty text for a handle that is not an engine tree.  Answers the buffer.
char *TreeErrorText(TreeHandle *tree, char *buffer, size_t size);
