// Platform operations the file routines need that the shell's public header
// (shell/os.h) does not offer yet.  The definitions in ch_osfallback.cpp are
// weak: once a shell backend defines these operations, its definitions take
// their place at link time and this header can give way to shell/os.h.
#pragma once

#include <cstddef>

#include "core/ch_err.h"

// The login name: KV_OK; else the buffer holds "getUserNameErr" (when it
// fits) and the answer is KV_NOT_OK after a warning.
KVStatus OsGetUserName(char *buffer, size_t size);
// 1 when the path lies inside the installed program's own (read-only) tree,
// which takes the role of the application bundle; 0 otherwise and for NULL.
int OsPathIsInsideApp(const char *path);
