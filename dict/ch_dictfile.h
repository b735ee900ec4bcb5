// Dictionary files and their locations: what start-up and the data-file
// openers need of them.
#pragma once

#include <cstddef>
#include <cstdio>

#include "core/ch_err.h"

struct DbLoc;

// Checks that each dictionary's data and index files carry matching
// database identifiers; findings are reported, never fatal.
void ConfirmDictionaryIsUsable();
// Sets up the user dictionary folder once the data library is known.
void InitializeXdic();
// The location a data or index file name belongs to, or NULL (the
// standard dictionary folder).
DbLoc *CZYLocForFileName(const char *name);
// The location's folder, ending in "/"; KV_NOT_OK when it has none.
KVStatus DbLocFolder(DbLoc *location, char *buffer, size_t size);
// The location's number as reports show it (1: the dictionary folder).
int DbLocNumber(DbLoc *location);
// Opens the name in the location's folder; NULL when it does not open.
FILE *OpenFileFromDbLoc(DbLoc *location, const char *name, const char *mode);
