// SPDX-License-Identifier: GPL-3.0-or-later
// The seven fixed tables of the dictionary record codec (values in the
// generated db_rec_tables.cpp, made by tools/kvrectables.cpp).
//
// Code tree: 256 leaves, node 256 + b for byte b, and 255 internal nodes
// 0..254 with the root at 254.  A decoder entry below 256 names an internal
// node, 256 + b the leaf of byte b.  The encoder table gives each node's
// parent (255 for the root and for the unused node 255).
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int DB_REC_TABLE_COUNT = 7;
constexpr int DB_REC_ROOT = 254;
constexpr int DB_REC_LEAF_BASE = 256;
constexpr int DB_REC_MIX = 9;  // bytes mixed at the start of a long coded body

extern const uint8_t kDbRecMask[64];         // 8 rows of 8: stream bit position -> byte mask
extern const uint8_t kDbRecWhiten[64];       // XORed into stream bytes
extern const uint8_t kDbRecWriteMatrix[81];  // 9 x 9, row major, mixes on write
extern const uint8_t kDbRecReadMatrix[81];   // its inverse modulo 256
extern const int16_t kDbRecDecode0[256];     // child on a 0 bit
extern const int16_t kDbRecDecode1[256];     // child on a 1 bit
extern const uint8_t kDbRecEncode[512];      // parent of each node

struct DbRecTableDesc {
  const void *data;
  size_t length;   // bytes
  uint16_t crc;    // CRC-16 of the bytes as they lie in memory
};
extern const DbRecTableDesc kDbRecTables[DB_REC_TABLE_COUNT];
