#include "dict/ch_dictfile.h"

#include <string>

// Stand-ins until the dictionary locations land: there is only the standard
// dictionary folder, so no name belongs to a location of its own and there
// is nothing to check.  Weak, so the module's own definitions replace them.
__attribute__((weak)) void ConfirmDictionaryIsUsable() {}
__attribute__((weak)) void InitializeXdic() {}
__attribute__((weak)) DbLoc *CZYLocForFileName(const char *) { return nullptr; }
__attribute__((weak)) KVStatus DbLocFolder(DbLoc *, char *, size_t) { return KV_NOT_OK; }
__attribute__((weak)) int DbLocNumber(DbLoc *) { return 1; }

__attribute__((weak)) FILE *OpenFileFromDbLoc(DbLoc *location, const char *name, const char *mode) {
  char folder[512];
  if (!name || !mode || DbLocFolder(location, folder, sizeof folder) != KV_OK) return nullptr;
  return fopen((std::string(folder) + name).c_str(), mode);
}
