// Byte order and control-record helpers of tree files (layout in cb_format.h).
#include "storage/cb_format.h"

#include "storage/cb_pool.h"

uint16_t cbctlparity(const CbControl &ctl) {
  uint16_t p = 0;
  for (int i = 0; i < CB_CTL_PARITY; i++) p ^= ctl.w[i];
  return p;
}

void cbctlload(CbControl *ctl, const void *block0) { memcpy(ctl->w, block0, CB_CTL_BYTES); }

void cbctlstore(const CbControl &ctl, void *block0) { memcpy(block0, ctl.w, CB_CTL_BYTES); }

namespace {

// One 16-bit field between disk (big-endian) and memory (processor) order.
void Swap16(uint8_t *p, int direction) {
  if (direction == CBP_TO_DISK) {
    uint16_t v;
    memcpy(&v, p, 2);
    cbput16be(p, v);
  } else {
    uint16_t v = cbget16be(p);
    memcpy(p, &v, 2);
  }
}

void Swap32(uint8_t *p, int direction) {
  if (direction == CBP_TO_DISK) {
    uint32_t v;
    memcpy(&v, p, 4);
    cbput32be(p, v);
  } else {
    uint32_t v = cbget32be(p);
    memcpy(p, &v, 4);
  }
}

}  // namespace

int cbswapblock(void *data, long blockNumber, int direction, int length) {
  uint8_t *b = static_cast<uint8_t *>(data);
  if (blockNumber == 0) {
    if (length < CB_CTL_BYTES) return 0;
    for (int i = 0; i < CB_CTL_WORDS; i++) Swap16(b + 2 * i, direction);
    return 1;
  }
  if (length < CB_HEADER_BYTES) return 0;
  // Kind and count are read in whichever order the block is in now, and the
  // bounds are checked before anything is converted.
  bool toDisk = direction == CBP_TO_DISK;
  int16_t low = toDisk ? cbword(b, CB_NODE_LOW) : (int16_t)cbget16be(b);
  int16_t count = toDisk ? cbword(b, CB_NODE_COUNT) : (int16_t)cbget16be(b + 2 * CB_NODE_COUNT);
  bool entries = count > 0 && low != 0;
  int es = low == CB_LEAF_MARK ? CB_LEAF_ENTRY : CB_INTERIOR_ENTRY;
  if (entries && CB_HEADER_BYTES + (long)count * es > length) return 0;
  for (int i = 0; i < CB_HEADER_BYTES / 2; i++) Swap16(b + 2 * i, direction);
  if (!entries) return 1;
  for (int i = 0; i < count; i++) {
    uint8_t *e = b + CB_HEADER_BYTES + i * es;
    Swap16(e, direction);
    Swap16(e + 2, direction);
    Swap32(e + 4, direction);
    if (es == CB_INTERIOR_ENTRY) Swap16(e + 8, direction);
  }
  return 1;
}
