#include "storage/ch_tree.h"

#include <cstdio>

// The engine's error state is not kept yet: the text is empty until the tree
// layer lands.
char *TreeErrorText(TreeHandle *, char *buffer, size_t size) {
  if (buffer && size) buffer[0] = 0;
  return buffer;
}
