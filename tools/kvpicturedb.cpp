// SPDX-License-Identifier: GPL-3.0-or-later
// kvpicturedb: builds the picture catalogue "pictures.kivarodb" and its index
// tree "pictures.kivarotree" in a dictionary folder from picture (".jpg",
// ".pcc") and description (".txt") files; each item is named by its file's
// name.  The record layout is described in windows/ch_picture.cpp.
//   kvpicturedb <K4DB folder> <file>...
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/ch_fileutil.h"
#include "storage/ch_tree.h"
#include "storage/db_rec.h"
#include "windows/ch_picture.h"

namespace {

bool ReadFile(const char *path, std::string *bytes) {
  FILE *f = fopen(path, "rb");
  if (!f) return false;
  char chunk[65536];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, f)) > 0) bytes->append(chunk, got);
  bool ok = !ferror(f);
  fclose(f);
  return ok;
}

// One record: prefix, flag byte, name and NUL, u32 big-endian length, bytes.
bool WriteItem(FILE *f, TreeHandle *tree, const std::string &name, const std::string &bytes) {
  long offset = ftell(f);
  if (offset < 0 || bytes.size() > 0x7FFFFFF0u) return false;
  long length = static_cast<long>(1 + name.size() + 1 + 4 + bytes.size());
  if (DbRecWriteLength(f, length) != KV_OK) return false;
  uint32_t n = static_cast<uint32_t>(bytes.size());
  unsigned char head[5] = {DB_REC_MARK | DB_REC_VALID, static_cast<unsigned char>(n >> 24),
                           static_cast<unsigned char>(n >> 16), static_cast<unsigned char>(n >> 8),
                           static_cast<unsigned char>(n)};
  if (fwrite(head, 1, 1, f) != 1 || fwrite(name.c_str(), 1, name.size() + 1, f) != name.size() + 1 ||
      fwrite(head + 1, 1, 4, f) != 4 || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
    return false;
  unsigned char key[TREE_KEY_MAX];
  size_t keyLength = PictureCatalogueKey(name.c_str(), key, sizeof key);
  return keyLength && TreeInsert(tree, key, static_cast<int>(keyLength), static_cast<uint32_t>(offset), 0) == 1;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: kvpicturedb <K4DB folder> <file>...\n");
    return 2;
  }
  std::string folder = argv[1];
  if (folder.back() != '/') folder += '/';
  const std::string data = folder + "pictures.kivarodb", index = folder + "pictures.kivarotree";
  // Both are made beside and renamed once complete.
  const std::string dataPart = data + ".part", indexPart = index + ".part";
  remove(dataPart.c_str());
  remove(indexPart.c_str());
  TreeInitialize();
  TreeHandle *tree = TreeCreateDefault(indexPart.c_str());
  FILE *f = fopen(dataPart.c_str(), "wb");
  bool ok = tree && f;
  for (int i = 2; ok && i < argc; i++) {
    std::string bytes;
    const char *name = KVPathLastComponent(argv[i]);
    ok = name && *name && ReadFile(argv[i], &bytes) && WriteItem(f, tree, name, bytes);
    if (!ok) fprintf(stderr, "kvpicturedb: cannot add %s\n", argv[i]);
  }
  if (f && fclose(f) != 0) ok = false;
  if (tree && TreeClose(tree) != 1) ok = false;
  TreeTerminate();
  // Like every file of the library, 0644 whatever the umask.
  if (ok) ok = chmod(dataPart.c_str(), 0644) == 0 && chmod(indexPart.c_str(), 0644) == 0;
  if (ok) ok = rename(dataPart.c_str(), data.c_str()) == 0 && rename(indexPart.c_str(), index.c_str()) == 0;
  if (!ok) {
    remove(dataPart.c_str());
    remove(indexPart.c_str());
    fprintf(stderr, "kvpicturedb: the catalogue was not written\n");
    return 1;
  }
  return 0;
}
