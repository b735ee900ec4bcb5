// SPDX-License-Identifier: GPL-3.0-or-later
// Control-record helpers and the block filter of tree files (layout in
// cb_format.h).
#include "storage/cb_format.h"

#include "storage/cb_pool.h"

// XOR of the words before the parity word, which is left out so that storing the result does not
// change it.
uint16_t cbctlparity(const CbControl &ctl) {
  uint16_t p = 0;
  for (int i = 0; i < CB_CTL_PARITY; i++) p ^= ctl.w[i];
  return p;
}

void cbctlload(CbControl *ctl, const void *block0) {
  const uint8_t *b = static_cast<const uint8_t *>(block0);
  for (int i = 0; i < CB_CTL_WORDS; i++) ctl->w[i] = cbget16be(b + 2 * i);
}

void cbctlstore(const CbControl &ctl, void *block0) {
  uint8_t *b = static_cast<uint8_t *>(block0);
  for (int i = 0; i < CB_CTL_WORDS; i++) cbput16be(b + 2 * i, ctl.w[i]);
}

// Block 0 has the control record's layout and is judged by length alone.
int cbcheckblock(void *data, long blockNumber, int, int length) {
  const uint8_t *b = static_cast<const uint8_t *>(data);
  if (blockNumber == 0) return length >= CB_CTL_BYTES ? 1 : 0;
  if (length < CB_HEADER_BYTES) return 0;
  int16_t low = cbword(b, CB_NODE_LOW);
  int16_t count = cbword(b, CB_NODE_COUNT);
  // Free blocks and counts of zero or less pass, having no entries to measure; a caller that needs
  // a sound node must check further, as the structure checker does.
  if (count <= 0 || low == 0) return 1;
  int es = low == CB_LEAF_MARK ? CB_LEAF_ENTRY : CB_INTERIOR_ENTRY;
  return CB_HEADER_BYTES + (long)count * es > length ? 0 : 1;
}
