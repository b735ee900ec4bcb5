// SPDX-License-Identifier: GPL-3.0-or-later
// kvtree's printing and building (see cb_dump.h).
#include "storage/cb_dump.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/ch_utf8.h"
#include "storage/cb_format.h"
#include "storage/cb_ops.h"

namespace {

// Decides whether a key can stand as text on one line. Control characters are refused, TAB and
// newline among them, which would break the columns of cbprintentries.
bool Printable(const std::string &key) {
  // A NUL inside the key would end the loop below early and leave the rest unchecked.
  if (key.empty() || key.find('\0') != std::string::npos) return false;
  const char *p = key.c_str();
  while (*p) {
    int len;
    int cp = Utf8Decode(p, &len);
    if (cp == UTF8_BAD || cp < 0x20 || cp == 0x7F) return false;
    p += len;
  }
  return true;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Parses one line into key and item; false with the reason.
bool ParseLine(std::string line, std::string *key, uint32_t *item, std::string *why) {
  // Lets lines ending in CR LF through; the caller has taken off the LF.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  // The last TAB divides the line. A TAB left in the key part fails Printable, so such a key has
  // to be written in hex.
  size_t tab = line.rfind('\t');
  if (tab == std::string::npos) {
    *why = "no TAB between key and item";
    return false;
  }
  std::string k = line.substr(0, tab), number = line.substr(tab + 1);
  // Tested before strtoull, which would itself accept leading blanks and a sign.
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
    *why = "the item is not a decimal number";
    return false;
  }
  // errno shows a number too large even for 64 bits; the comparison catches the rest, so
  // 4294967295 passes and 4294967296 does not.
  errno = 0;
  unsigned long long v = strtoull(number.c_str(), nullptr, 10);
  if (errno || v > 0xFFFFFFFFull) {
    *why = "the item does not fit in 32 bits";
    return false;
  }
  *item = (uint32_t)v;
  key->clear();
  // "0x4142" gives the key "AB" and "0x" alone the empty key. A text key that itself begins with
  // 0x must therefore be spelled in hex.
  if (k.size() >= 2 && k[0] == '0' && (k[1] == 'x' || k[1] == 'X')) {
    if ((k.size() - 2) % 2) {
      *why = "odd number of hex digits in the key";
      return false;
    }
    for (size_t i = 2; i < k.size(); i += 2) {
      int hi = HexValue(k[i]), lo = HexValue(k[i + 1]);
      if (hi < 0 || lo < 0) {
        *why = "a key after 0x holds a character that is no hex digit";
        return false;
      }
      key->push_back((char)(hi << 4 | lo));
    }
  } else {
    *key = k;
    // The empty key is let through here, as Printable answers false for it.
    if (!k.empty() && !Printable(k)) {
      *why = "the key is not well-formed UTF-8 text";
      return false;
    }
  }
  return true;
}

}  // namespace

// Reads the words straight from the file and prints them unjudged, so a record with a wrong parity
// can still be looked at.
int cbprintcontrol(const char *path, FILE *out) {
  FILE *in = path ? fopen(path, "rb") : nullptr;
  if (!in) return 0;
  uint8_t raw[CB_CTL_BYTES];
  bool full = fread(raw, 1, sizeof raw, in) == sizeof raw;
  fseek(in, 0, SEEK_END);
  long bytes = ftell(in);
  fclose(in);
  if (!full) return 0;
  CbControl ctl;
  for (int i = 0; i < CB_CTL_WORDS; i++) ctl.w[i] = cbget16be(raw + 2 * i);
  static const char *const names[CB_CTL_WORDS] = {"block size", "root", "highest block", "first leaf",
                                                  "last leaf", "free chain", "depth", "parity"};
  for (int i = 0; i < CB_CTL_WORDS; i++) fprintf(out, "%-14s %u\n", names[i], ctl.w[i]);
  fprintf(out, "%-14s %s\n", "parity check", cbctlparity(ctl) == ctl.w[CB_CTL_PARITY] ? "ok" : "FAILS");
  fprintf(out, "%-14s %ld\n", "file bytes", bytes);
  return 1;
}

long cbprintentries(const char *path, FILE *out) {
  CbtHandle *t = cbopen(path, nullptr, CB_MODE_READ);
  if (!t) return -1;
  long n = 0;
  uint32_t item;
  std::vector<char> key;
  int rc;
  // A damaged sibling link that leads back ends the walk with "node in tree
  // is corrupted" (cbnext).
  for (rc = cbhead(t, &item); rc == 1; rc = cbnext(t, &item)) {
    int len = 0;
    // An empty buffer marks a length that could not be had; a key of length 0 still gets one byte
    // and is not mistaken for it.
    key.resize(cbkeylen(t, &len) == 1 ? len + 1 : 0);
    if (key.empty() || cbkey(t, key.data(), len + 1) != 1) {
      rc = -1;
      break;
    }
    std::string k(key.data(), len);
    fprintf(out, "%u\t", item);
    for (unsigned char c : k) fprintf(out, "%02x", c);
    if (Printable(k)) fprintf(out, "\t%s", k.c_str());
    fputc('\n', out);
    n++;
  }
  bool failed = rc == -1;
  // Saved across cbclose, so the caller finds the error that ended the walk and not the state the
  // close leaves.
  int16_t err = cbErrNumber, ctx = cbErrContext, fn = cbErrFunction;
  cbclose(t);
  if (failed) {
    cbErrNumber = err;
    cbErrContext = ctx;
    cbErrFunction = fn;
    return -1;
  }
  return n;
}

// The target is untouched until the final rename; each failure after the temporary file is made
// removes that file.
long cbbuildfromtext(const char *path, FILE *in, int blockSize, char *fault, size_t size) {
  auto Fault = [&](const std::string &text) {
    if (fault && size) snprintf(fault, size, "%s", text.c_str());
    return -1L;
  };
  if (fault && size) fault[0] = 0;
  std::string dir = path;
  size_t slash = dir.rfind('/');
  // The temporary file goes beside the target because rename cannot cross file systems. For "/x"
  // the folder becomes empty, and the added "/" still puts the file in the root folder.
  dir = slash == std::string::npos ? "." : dir.substr(0, slash);
  std::string temp = dir + "/.kvtree-XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) return Fault("cannot make a temporary file in " + dir);
  // mkstemp makes the file private; the finished tree gets the usual mode.
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  close(fd);
  CbtHandle *t = cbcreate(temp.c_str(), nullptr, blockSize);
  if (!t) {
    unlink(temp.c_str());
    return Fault(std::string("cannot create the tree: ") + cberrorname(cbErrNumber));
  }
  long n = 0, lineNo = 0;
  std::string line, why;
  char chunk[4096];
  bool ok = true;
  while (ok) {
    line.clear();
    bool got = false;
    // A line longer than the chunk comes in pieces and is joined up to its newline. `got` tells
    // the end of input from an empty line, and a last line without a newline is still taken.
    while (fgets(chunk, sizeof chunk, in)) {
      got = true;
      line += chunk;
      if (!line.empty() && line.back() == '\n') break;
    }
    if (!got) break;
    // Counts empty lines too, so the number in a fault matches the input.
    lineNo++;
    if (!line.empty() && line.back() == '\n') line.pop_back();
    if (line.empty()) continue;
    std::string key;
    uint32_t item;
    if (!ParseLine(line, &key, &item, &why)) {
      ok = false;
      break;
    }
    if (cbinsert(t, key.data(), (int)key.size(), item, 1) != 1) {
      why = cbErrNumber == CBE_NONE ? "the key is too long" : cberrorname(cbErrNumber);
      ok = false;
      break;
    }
    n++;
  }
  // The close comes before the rename and its result is checked, so a tree that could not be
  // written in full never replaces the target.
  if (ok && cbclose(t) != 1) {
    unlink(temp.c_str());
    return Fault(std::string("cannot write the tree: ") + cberrorname(cbErrNumber));
  }
  if (!ok) {
    cbclose(t);
    unlink(temp.c_str());
    return Fault("line " + std::to_string(lineNo) + ": " + why);
  }
  if (rename(temp.c_str(), path) != 0) {
    unlink(temp.c_str());
    return Fault(std::string("cannot rename the new tree to ") + path);
  }
  return n;
}
