// SPDX-License-Identifier: GPL-3.0-or-later
// Real prose in the legacy encodings: fortunes-zh's text (simple form) made
// full form by libopencc, and any text encoded by glibc's iconv.  The
// benches that include this link libopencc.
#pragma once

#include <iconv.h>
#include <opencc/opencc.h>

#include <string>

// `utf8` encoded by iconv into `name`, character by character where the
// whole does not go: characters the encoding lacks are left out (*dropped).
inline std::string BenchEncode(const std::string &utf8, const char *name, size_t *dropped) {
  *dropped = 0;
  iconv_t cd = iconv_open(name, "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  std::string out(utf8.size() * 2 + 16, '\0');
  char *in = const_cast<char *>(utf8.data()), *o = out.data();
  size_t inLeft = utf8.size(), outLeft = out.size();
  while (inLeft && iconv(cd, &in, &inLeft, &o, &outLeft) == static_cast<size_t>(-1)) {
    // Skip the character that does not go (a UTF-8 lead byte and its tail).
    do {
      in++;
      inLeft--;
    } while (inLeft && (static_cast<unsigned char>(*in) & 0xC0) == 0x80);
    ++*dropped;
  }
  iconv_close(cd);
  out.resize(out.size() - outLeft);
  return out;
}

// The prose to full form by libopencc (s2t), for Big5.
inline std::string BenchFullForm(const std::string &simple) {
  opencc_t cc = opencc_open("s2t.json");
  if (cc == reinterpret_cast<opencc_t>(-1)) return {};
  char *out = opencc_convert_utf8(cc, simple.data(), simple.size());
  std::string full = out ? out : "";
  if (out) opencc_convert_utf8_free(out);
  opencc_close(cc);
  return full;
}

