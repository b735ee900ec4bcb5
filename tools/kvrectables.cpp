// SPDX-License-Identifier: GPL-3.0-or-later
// Makes the seven tables of the dictionary record codec (storage/db_rec) and
// writes them as C++ source:
//
//   kvrectables [output.cpp]        (standard output when no path is given)
//
// The committed storage/db_rec_tables.cpp is this program's output.  Every
// data file the project makes is coded with those tables, so the output must
// never change: the seed, the weights and the pseudo-random generator below
// are fixed, and the generator uses nothing whose result depends on the
// platform or the standard library (no std::shuffle, no distributions).
//
// What the codec relies on, checked here before anything is written:
//   - the two decoder tables and the encoder table describe one complete
//     prefix code over the 256 byte values whose root is node 254;
//   - each of the 8 mask rows holds 8 single-bit masks, no bit twice;
//   - the read matrix times the write matrix is the identity modulo 256.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint64_t kSeed = 0x4b56524543303433ull;  // fixed: changing it breaks every data file

constexpr int kLeafBase = 256;  // leaf of byte b is node 256 + b
constexpr int kRoot = 254;      // 255 internal nodes 0..254, the root made last
constexpr int kNoParent = 255;  // encoder entry of the root and of the unused node 255
constexpr int kMatrixN = 9;

// splitmix64: small, fully specified, the same everywhere.
struct Rng {
  uint64_t s;
  uint64_t Next() {
    uint64_t z = (s += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
  // Uniform in 0..n-1 by rejection (no modulo bias).
  uint32_t Below(uint32_t n) {
    uint64_t limit = UINT64_MAX - UINT64_MAX % n;
    uint64_t v;
    do v = Next();
    while (v >= limit);
    return static_cast<uint32_t>(v % n);
  }
};

// The codec's CRC: polynomial 0x8005, most significant bit first, start 0,
// no reflection, no final XOR (check value of "123456789" is 0xFEE8).
uint16_t Crc16(const uint8_t *data, size_t n, uint16_t crc) {
  for (size_t i = 0; i < n; i++) {
    for (int bit = 7; bit >= 0; bit--) {
      int in = (data[i] >> bit) & 1;
      int top = (crc >> 15) & 1;
      crc = static_cast<uint16_t>(crc << 1);
      if (top != in) crc ^= 0x8005;
    }
  }
  return crc;
}

// Expected byte frequencies of dictionary records (parts per ~100000): the
// records are marked-up English and pinyin with hanzi.  A UTF-8 character is
// coded as its lead byte's code plus 6 raw bits per continuation byte, so
// continuation bytes never need a short code.
void Weights(uint32_t w[256]) {
  for (int b = 0; b < 256; b++) w[b] = 1;
  for (int b = 0x20; b < 0x7f; b++) w[b] = 8;  // printable ASCII floor
  static const char *kLower = "etaoinsrhldcumfgpwybvkxjqz";
  static const uint32_t kLowerW[26] = {4400, 3200, 3000, 3000, 2900, 2800, 2600, 2500, 2000,
                                       1750, 1500, 1250, 1250, 1000, 900,  900,  850,  750,
                                       750,  600,  450,  300,  100,  100,  60,   100};
  for (int i = 0; i < 26; i++) {
    w[static_cast<uint8_t>(kLower[i])] = kLowerW[i];
    w[static_cast<uint8_t>(kLower[i] - 'a' + 'A')] = kLowerW[i] / 8 + 20;
  }
  w[' '] = 7500;
  w['\n'] = 1500;
  w['\t'] = 200;
  for (int d = '0'; d <= '9'; d++) w[d] = 600;
  w['<'] = 1000;
  w['>'] = 1000;
  w['/'] = 600;
  w['='] = 400;
  w['"'] = 500;
  w[','] = 750;
  w['.'] = 600;
  w[';'] = 500;
  w[':'] = 300;
  w['('] = 300;
  w[')'] = 300;
  w['-'] = 250;
  w['\''] = 200;
  w['@'] = 150;
  w['['] = 100;
  w[']'] = 100;
  w[0] = 250;  // the end mark, once per record
  // UTF-8 lead bytes: hanzi (U+4E00..U+9FFF lead E4..E9) first, then CJK
  // punctuation and full-width forms, then pinyin's Latin letters with tone
  // marks and the combining marks.
  for (int b = 0xc2; b <= 0xdf; b++) w[b] = 15;
  for (int b = 0xe0; b <= 0xef; b++) w[b] = 25;
  for (int b = 0xf0; b <= 0xf4; b++) w[b] = 10;
  for (int b = 0xe4; b <= 0xe9; b++) w[b] = 1250;
  w[0xe3] = 300;
  w[0xef] = 200;
  w[0xe2] = 150;
  w[0xc3] = 200;
  w[0xc4] = 150;
  w[0xc5] = 100;
  w[0xc7] = 100;
  w[0xcc] = 50;
  w[0xf0] = 50;
}

struct Tables {
  uint8_t mask[64];
  uint8_t whiten[64];
  uint8_t writeM[81];
  uint8_t readM[81];
  int16_t dec0[256];
  int16_t dec1[256];
  uint8_t enc[512];
};

// Huffman code over the 256 byte values.  Ties are broken by node number, so
// the tree does not depend on a sort's stability.
void MakeCode(Tables &t) {
  uint32_t w[256];
  Weights(w);
  std::vector<uint64_t> weight(512, 0);
  std::vector<bool> live(512, false);
  for (int b = 0; b < 256; b++) {
    weight[kLeafBase + b] = w[b];
    live[kLeafBase + b] = true;
  }
  for (int i = 0; i < 256; i++) t.dec0[i] = t.dec1[i] = -1;
  memset(t.enc, kNoParent, sizeof t.enc);
  for (int next = 0; next <= kRoot; next++) {
    int pick[2] = {-1, -1};
    for (int k = 0; k < 2; k++) {
      for (int n = 0; n < 512; n++) {
        if (!live[n] || n == pick[0]) continue;
        if (pick[k] < 0 || weight[n] < weight[pick[k]]) pick[k] = n;
      }
    }
    live[pick[0]] = live[pick[1]] = false;
    weight[next] = weight[pick[0]] + weight[pick[1]];
    live[next] = true;
    t.dec0[next] = static_cast<int16_t>(pick[0]);
    t.dec1[next] = static_cast<int16_t>(pick[1]);
    t.enc[pick[0]] = static_cast<uint8_t>(next);
    t.enc[pick[1]] = static_cast<uint8_t>(next);
  }
}

void MakeMasks(Tables &t, Rng &rng) {
  for (int row = 0; row < 8; row++) {
    uint8_t bits[8];
    for (int i = 0; i < 8; i++) bits[i] = static_cast<uint8_t>(1u << i);
    for (int i = 7; i > 0; i--) {  // Fisher-Yates with our own generator
      int j = static_cast<int>(rng.Below(static_cast<uint32_t>(i + 1)));
      uint8_t tmp = bits[i];
      bits[i] = bits[j];
      bits[j] = tmp;
    }
    memcpy(t.mask + row * 8, bits, 8);
  }
}

// Inverse modulo 256 by Gauss-Jordan; false when the matrix is singular
// modulo 2 (no odd pivot in a column).
bool InvertMod256(const uint8_t *m, uint8_t *inv) {
  int a[kMatrixN][2 * kMatrixN];
  for (int r = 0; r < kMatrixN; r++) {
    for (int c = 0; c < kMatrixN; c++) {
      a[r][c] = m[r * kMatrixN + c];
      a[r][kMatrixN + c] = r == c;
    }
  }
  for (int col = 0; col < kMatrixN; col++) {
    int piv = -1;
    for (int r = col; r < kMatrixN; r++) {
      if (a[r][col] & 1) {
        piv = r;
        break;
      }
    }
    if (piv < 0) return false;
    for (int c = 0; c < 2 * kMatrixN; c++) {
      int tmp = a[col][c];
      a[col][c] = a[piv][c];
      a[piv][c] = tmp;
    }
    int unitInv = 1;  // inverse of the odd pivot mod 256 (odd x: x^-1 = x^63 mod 256)
    for (int k = 0; k < 63; k++) unitInv = (unitInv * a[col][col]) & 0xff;
    for (int c = 0; c < 2 * kMatrixN; c++) a[col][c] = (a[col][c] * unitInv) & 0xff;
    for (int r = 0; r < kMatrixN; r++) {
      if (r == col || a[r][col] == 0) continue;
      int f = a[r][col];
      for (int c = 0; c < 2 * kMatrixN; c++) a[r][c] = (a[r][c] - f * a[col][c]) & 0xff;
    }
  }
  for (int r = 0; r < kMatrixN; r++)
    for (int c = 0; c < kMatrixN; c++) inv[r * kMatrixN + c] = static_cast<uint8_t>(a[r][kMatrixN + c]);
  return true;
}

void MakeMatrices(Tables &t, Rng &rng) {
  // A dense random matrix spreads each of the 9 bytes over all of them;
  // redraw until it is invertible (odd determinant).
  do {
    for (int i = 0; i < 81; i++) t.writeM[i] = static_cast<uint8_t>(rng.Below(256));
  } while (!InvertMod256(t.writeM, t.readM));
}

// ---- checks -------------------------------------------------------------------

bool Fail(const char *what) {
  fprintf(stderr, "kvrectables: %s\n", what);
  return false;
}

bool CheckCode(const Tables &t) {
  std::vector<int> seen(512, 0);
  std::vector<int> stack = {kRoot};
  while (!stack.empty()) {
    int n = stack.back();
    stack.pop_back();
    if (n < 0 || n >= 512 || n == 255) return Fail("a decoder entry names no node");
    if (seen[n]++) return Fail("a node is reached twice");
    if (n >= kLeafBase) continue;
    stack.push_back(t.dec0[n]);
    stack.push_back(t.dec1[n]);
  }
  for (int n = 0; n < 512; n++) {
    if (n == 255) continue;
    if (seen[n] != 1) return Fail("a node is not reached from the root");
    if (n != kRoot) {
      int p = t.enc[n];
      if (p > kRoot || (t.dec0[p] != n && t.dec1[p] != n)) return Fail("encoder parent is wrong");
    }
  }
  if (t.enc[kRoot] != kNoParent) return Fail("the root has a parent");
  return true;
}

bool CheckMasks(const Tables &t) {
  for (int row = 0; row < 8; row++) {
    int all = 0;
    for (int i = 0; i < 8; i++) {
      int m = t.mask[row * 8 + i];
      if (m == 0 || (m & (m - 1)) || (all & m)) return Fail("a mask row is not a permutation of bits");
      all |= m;
    }
  }
  return true;
}

bool CheckMatrices(const Tables &t) {
  for (int r = 0; r < kMatrixN; r++) {
    for (int c = 0; c < kMatrixN; c++) {
      int s = 0;
      for (int k = 0; k < kMatrixN; k++) s += t.readM[r * kMatrixN + k] * t.writeM[k * kMatrixN + c];
      if ((s & 0xff) != (r == c)) return Fail("the read matrix does not invert the write matrix");
    }
  }
  return true;
}

// ---- output -------------------------------------------------------------------

void Bytes(std::string &out, const char *name, const uint8_t *v, int n) {
  char line[64];
  out += "const uint8_t ";
  out += name;
  snprintf(line, sizeof line, "[%d] = {", n);
  out += line;
  for (int i = 0; i < n; i++) {
    if (i % 12 == 0) out += "\n   ";
    snprintf(line, sizeof line, " 0x%02x,", v[i]);
    out += line;
  }
  out += "\n};\n\n";
}

void Shorts(std::string &out, const char *name, const int16_t *v, int n) {
  char line[64];
  out += "const int16_t ";
  out += name;
  snprintf(line, sizeof line, "[%d] = {", n);
  out += line;
  for (int i = 0; i < n; i++) {
    if (i % 10 == 0) out += "\n   ";
    snprintf(line, sizeof line, " %4d,", v[i]);
    out += line;
  }
  out += "\n};\n\n";
}

}  // namespace

int main(int argc, char **argv) {
  if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
    fprintf(stderr, "usage: kvrectables [output.cpp]\n"
                    "Writes the record codec's tables (storage/db_rec_tables.cpp).\n");
    return 2;
  }
  Tables t;
  Rng rng{kSeed};
  MakeCode(t);
  MakeMasks(t, rng);
  for (int i = 0; i < 64; i++) t.whiten[i] = static_cast<uint8_t>(rng.Below(256));
  MakeMatrices(t, rng);
  if (!CheckCode(t) || !CheckMasks(t) || !CheckMatrices(t)) return 1;

  struct {
    const char *name;
    const void *data;
    int bytes;
  } desc[7] = {
      {"kDbRecMask", t.mask, 64},       {"kDbRecWhiten", t.whiten, 64},
      {"kDbRecWriteMatrix", t.writeM, 81}, {"kDbRecReadMatrix", t.readM, 81},
      {"kDbRecDecode0", t.dec0, 512},   {"kDbRecDecode1", t.dec1, 512},
      {"kDbRecEncode", t.enc, 512},
  };

  std::string out;
  out += "// Tables of the dictionary record codec.  GENERATED by tools/kvrectables.cpp\n"
         "// from its fixed seed: do not edit.  Records written with one set of tables\n"
         "// can be read only with the same set, so these bytes never change.\n"
         "//\n"
         "// The CRC of each table (polynomial 0x8005, most significant bit first,\n"
         "// start 0) is taken over its bytes as they lie in memory; the decoder tables\n"
         "// are 16-bit values in the processor's order (little-endian here).\n"
         "#include \"storage/db_rec_tables.h\"\n\n";
  Bytes(out, "kDbRecMask", t.mask, 64);
  Bytes(out, "kDbRecWhiten", t.whiten, 64);
  Bytes(out, "kDbRecWriteMatrix", t.writeM, 81);
  Bytes(out, "kDbRecReadMatrix", t.readM, 81);
  Shorts(out, "kDbRecDecode0", t.dec0, 256);
  Shorts(out, "kDbRecDecode1", t.dec1, 256);
  Bytes(out, "kDbRecEncode", t.enc, 512);
  out += "const DbRecTableDesc kDbRecTables[DB_REC_TABLE_COUNT] = {\n";
  for (const auto &d : desc) {
    // Serialise the 16-bit tables little-endian explicitly so the CRC is the
    // one the self-test computes on this (little-endian) platform.
    std::vector<uint8_t> bytes(d.bytes);
    if (d.bytes == 512 && (d.data == t.dec0 || d.data == t.dec1)) {
      const int16_t *v = static_cast<const int16_t *>(d.data);
      for (int i = 0; i < 256; i++) {
        bytes[2 * i] = static_cast<uint8_t>(v[i] & 0xff);
        bytes[2 * i + 1] = static_cast<uint8_t>((static_cast<uint16_t>(v[i]) >> 8) & 0xff);
      }
    } else {
      memcpy(bytes.data(), d.data, d.bytes);
    }
    char line[128];
    snprintf(line, sizeof line, "    {%s, %d, 0x%04x},\n", d.name, d.bytes,
             Crc16(bytes.data(), bytes.size(), 0));
    out += line;
  }
  out += "};\n";

  FILE *f = argc == 2 ? fopen(argv[1], "w") : stdout;
  if (!f) {
    perror(argv[1]);
    return 1;
  }
  bool ok = fwrite(out.data(), 1, out.size(), f) == out.size();
  if (f != stdout) ok = fclose(f) == 0 && ok;
  if (!ok) {
    fprintf(stderr, "kvrectables: write failed\n");
    return 1;
  }
  return 0;
}
