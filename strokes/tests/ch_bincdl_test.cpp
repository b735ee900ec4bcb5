// SPDX-License-Identifier: GPL-3.0-or-later
#include "strokes/ch_bincdl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <utility>
#include <vector>

#include "strokes/tests/cdl_fixture.h"

using Bytes = std::vector<uint8_t>;

// Returns just the bytes written, so a key can be compared with a literal list and its size
// checked. A key that could not be made would come back as an empty list.
static Bytes Key(uint32_t zi, uint32_t variant) {
  uint8_t buf[ZINVAR_KEY_MAX];
  size_t n = MakeKeyFromZinVar(buf, sizeof buf, zi, variant);
  return Bytes(buf, buf + n);
}

// The literal bytes pin the stored format, which a round trip alone cannot do, since a maker and a
// reader changed together would still agree.
TEST(ZinVarKey, ExamplesFromTheLayout) {
  EXPECT_EQ(Key(0x4E00, 0), (Bytes{0x40, 0x4E, 0x00}));
  // The two zi bytes hold 0x0000 and the remaining 2 sits in the low bits of the header, so 0x40
  // becomes 0x42. That is how a character above 0xFFFF still takes three bytes.
  EXPECT_EQ(Key(0x20000, 0), (Bytes{0x42, 0x00, 0x00}));
  EXPECT_EQ(Key(0, 5), (Bytes{0x04, 0x05}));
  EXPECT_EQ(Key(3, 0), (Bytes{0x03}));
  // Four bytes of zi: the header takes no top bits (a 64-bit shift by 32).
  EXPECT_EQ(Key(0xFFFFFFFF, 0), (Bytes{0x80, 0xFF, 0xFF, 0xFF, 0xFF}));
}

// The values sit on both sides of each size change. The header holds two further bits of zi, so
// one byte reaches 0x3FF and 0x400 needs two. A variant gets no such bits and changes size at
// 0x100.
TEST(ZinVarKey, EverySizeRoundTrips) {
  const uint32_t zis[] = {0, 3, 4, 0x3FF, 0x400, 0x3FFFF, 0x40000, 0x3FFFFFF, 0x4000000,
                          0xFFFFFFFF};
  // Entry i is the number of bytes zis[i] takes after the header, and variantBytes does the same
  // for the variants. A new value needs its size added at the same index.
  const size_t ziBytes[] = {0, 0, 1, 1, 2, 2, 3, 3, 4, 4};
  const uint32_t variants[] = {0, 1, 0xFF, 0x100, 0xFFFF, 0x10000, 0xFFFFFF, 0x1000000,
                               0xFFFFFFFF};
  const size_t variantBytes[] = {0, 1, 1, 2, 2, 3, 3, 4, 4};
  for (size_t i = 0; i < std::size(zis); i++) {
    for (size_t j = 0; j < std::size(variants); j++) {
      Bytes k = Key(zis[i], variants[j]);
      ASSERT_EQ(k.size(), 1 + ziBytes[i] + variantBytes[j]) << i << "," << j;
      // Both start at 1 so that a reader which leaves a zero value unwritten is noticed.
      uint32_t zi = 1, variant = 1;
      EXPECT_EQ(GetZinVarFromKey(k.data(), k.size(), &zi, &variant), k.size());
      EXPECT_EQ(zi, zis[i]);
      EXPECT_EQ(variant, variants[j]);
      // A key cut short is no key.
      EXPECT_EQ(GetZinVarFromKey(k.data(), k.size() - 1, &zi, &variant), 0u);
    }
  }
}

// Each of the first two keys announces five bytes for one of its numbers, one more than 32 bits
// can take. The fixture is needed because the short buffer below writes to the error log.
TEST_F(CdlTest, InvalidKeysAndShortBuffers) {
  const uint8_t zTooBig[] = {0xA0, 1, 2, 3, 4, 5};
  const uint8_t vTooBig[] = {0x14, 1, 2, 3, 4, 5};
  // Four zi bytes already fill 32 bits, so the extra 1 in the header would mean 0x100000000, which
  // does not fit.
  const uint8_t beyond32[] = {0x81, 0, 0, 0, 0};  // top bits above four zi bytes
  uint32_t zi, variant;
  EXPECT_EQ(GetZinVarFromKey(zTooBig, sizeof zTooBig, &zi, &variant), 0u);
  EXPECT_EQ(GetZinVarFromKey(vTooBig, sizeof vTooBig, &zi, &variant), 0u);
  EXPECT_EQ(GetZinVarFromKey(beyond32, sizeof beyond32, &zi, &variant), 0u);

  uint8_t small[2];
  // This key needs three bytes and the buffer has two. The call must answer 0 and also leave a
  // line in the log.
  EXPECT_EQ(MakeKeyFromZinVar(small, sizeof small, 0x4E00, 0), 0u);
  EXPECT_NE(Log().find("MakeKeyFromZinVar keySize"), std::string::npos);
}

// ---- the description codec -------------------------------------------------------------------

static Bytes Pack(Miaomiao *m, size_t room = BINCDL_PACK_MAX) {
  Bytes out(room);
  // The packer returns the length it used, or 0 when the description did not fit, so an empty
  // result means failure. A smaller `room` lets a test provoke that.
  out.resize(PackBinCdlDescription(m, out.data(), out.size()));
  return out;
}

// The record starts with zi 1 whatever was packed, because the bytes do not carry the character.
// On success the caller frees the result; when a failure is expected the record is freed here and
// null is returned.
static Miaomiao *Unpack(const Bytes &b, KVStatus expect = KV_OK) {
  Miaomiao *m = NewDesc(1);
  EXPECT_EQ(UnpackBinCdlDescription(b.data(), b.size(), m), expect);
  if (expect != KV_OK) {
    FreeMiaomiao(m);
    return nullptr;
  }
  return m;
}

// zi and variant are left out because they belong to the key, not to the packed bytes. A failed
// ASSERT in here leaves this helper only, and the calling test goes on.
static void ExpectSameNodes(const Miaomiao *a, const Miaomiao *b) {
  ASSERT_EQ(a->nodeCount, b->nodeCount);
  EXPECT_EQ(a->hasBox, b->hasBox);
  if (a->hasBox) {
    EXPECT_EQ(memcmp(a->box, b->box, 4), 0);
  }
  // The counts must agree before the bytes are compared, or memcmp could read past the shorter
  // list.
  ASSERT_EQ(a->radicalCount, b->radicalCount);
  if (a->radicalCount) {
    EXPECT_EQ(memcmp(a->radical, b->radical, a->radicalCount), 0);
  }
  for (const Noodle *x = &a->first, *y = &b->first; x && y; x = x->next, y = y->next) {
    SCOPED_TRACE(x->strokeType);
    EXPECT_EQ(x->kind, y->kind);
    EXPECT_EQ(x->pointCount, y->pointCount);
    // Only the points in use are compared, two bytes each.
    EXPECT_EQ(memcmp(x->points, y->points, 2 * x->pointCount), 0);
    EXPECT_EQ(x->compZi, y->compZi);
    EXPECT_EQ(x->compVariant, y->compVariant);
    EXPECT_EQ(x->strokeType, y->strokeType);
    EXPECT_EQ(x->head, y->head);
    EXPECT_EQ(x->tail, y->tail);
    // A null path and an empty one are taken as equal, which also keeps null out of the string
    // comparison.
    EXPECT_STREQ(x->pathData ? x->pathData : "", y->pathData ? y->pathData : "");
    EXPECT_EQ(x->hweight, y->hweight);
    EXPECT_EQ(x->sweight, y->sweight);
  }
}

// Pins the compact form for two components without variants. One byte names the form, four hold
// the characters, one describes the boxes, and the last two are coordinates.
TEST_F(CdlTest, TwoComponentsPackInEightBytes) {
  Miaomiao *m = NewDesc(0x660E);
  AddComp(m, 0x65E5, 0, 0, 0, 64, 128);
  AddComp(m, 0x6708, 0, 64, 0, 128, 128);
  Bytes b = Pack(m);
  // The eight coordinates are 0, 0, 64, 128, 64, 0, 128, 128. In binary 0xD7 is 11010111, with a 0
  // at just the two places where 64 stands, and those two values follow as bytes.
  EXPECT_EQ(b, (Bytes{0x10, 0x65, 0xE5, 0x67, 0x08, 0xD7, 64, 64}));
  Miaomiao *back = Unpack(b);
  ExpectSameNodes(m, back);
  FreeMiaomiao(back);
  // Bytes after the box bytes are ignored in this form.
  b.push_back(0x33);
  back = Unpack(b);
  ExpectSameNodes(m, back);
  FreeMiaomiao(back);
  FreeMiaomiao(m);
}

// Builds one description with every feature the plain form can hold, checks its first bytes, and
// reads it back. The box is then changed to one that needs the longer encoding, and the same nodes
// are packed again.
TEST_F(CdlTest, PlainFormRoundTripsStrokesPathsAndFarComponents) {
  Miaomiao *m = NewDesc(0x4E00);
  m->hasBox = 1;
  memcpy(m->box, "\x02\x08\x7E\x78", 4);  // fits the compact byte
  // Allocated with MemAlloc because the description owns the bytes and FreeMiaomiao releases them;
  // the path text is duplicated for the same reason.
  m->radical = static_cast<uint8_t *>(MemAlloc(2));
  m->radical[0] = 7;
  m->radical[1] = 9;
  m->radicalCount = 2;
  AddStroke(m, STYPE_HZZZG, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, STROKE_HEAD_VERTICAL,
            STROKE_TAIL_CUT);
  AddStroke(m, STYPE_B, {0, 0, 40, 0, 80, 128, 128, 128});
  Noodle *path = AddStroke(m, STYPE_PATH, {0, 0, 128, 128});
  path->pathData = MemStrDup("M10 10L20 20Z");
  AddComp(m, 0x20000, 0, 0, 64, 128, 128);  // written as a surrogate pair
  AddStroke(m, STYPE_D, {128, 128, 127, 127});
  Noodle *w = AddStroke(m, STYPE_S, {64, 0, 64, 128});
  w->hweight = 1.0f;  // 0 and 1 are the default width: still plain
  Bytes b = Pack(m);
  ASSERT_FALSE(b.empty());
  // Bit 0x01 marks a box in one byte and 0x04 the radical bytes. The longer box below uses 0x02
  // instead.
  EXPECT_EQ(b[0], 0x01 | 0x04);
  EXPECT_EQ(b[1], 0x77);  // indexes 1, 3 of {0, 2, 4, 8}; 1, 3 of {128, 126, 124, 120}
  Miaomiao *back = Unpack(b);
  // The plain form stores no weight, so the expected node is set to what reading gives before the
  // comparison.
  w->hweight = 0;  // read back as unset
  ExpectSameNodes(m, back);
  FreeMiaomiao(back);

  // The full box does not fit the compact byte (it would be 0).
  memcpy(m->box, "\x00\x00\x80\x80", 4);
  b = Pack(m);
  EXPECT_EQ(b[0], 0x02 | 0x04);
  back = Unpack(b);
  ExpectSameNodes(m, back);
  FreeMiaomiao(back);
  FreeMiaomiao(m);
}

// A variant, a weight other than the default, or both together with a path need the keyed form,
// where each node starts with a character key and may be followed by marked items.
TEST_F(CdlTest, KeyedFormForVariantsWeightsAndPathStrokes) {
  Miaomiao *m = NewDesc(0x4E00);
  AddComp(m, 0x53E3, 3, 0, 0, 64, 64);
  Noodle *s = AddStroke(m, STYPE_HZ, {10, 10, 100, 10, 100, 100}, STROKE_HEAD_CORNER,
                        STROKE_TAIL_LONG);
  s->sweight = 0.5f;
  Noodle *path = AddStroke(m, STYPE_PATH, {0, 0, 128, 128});
  path->pathData = MemStrDup("M0 0C1 2 3 4 5 6");
  Bytes b = Pack(m);
  ASSERT_FALSE(b.empty());
  EXPECT_EQ(b[0], 0x08);
  // The stroke: key (0, type + head * 256 + tail * 4096), one 0xB1 item.
  Bytes strokeKey = Key(0, STYPE_HZ + 2 * 256 + 2 * 4096);
  auto at = std::search(b.begin(), b.end(), strokeKey.begin(), strokeKey.end());
  ASSERT_NE(at, b.end());
  // Steps over the key to the item behind it. The 0xB1 item carries sweight as four bytes, and
  // 0.5f is 0x3F000000.
  at += strokeKey.size();
  EXPECT_EQ(*at, 0xB1);
  EXPECT_EQ(Bytes(at + 1, at + 5), (Bytes{0x3F, 0x00, 0x00, 0x00}));  // 0.5f big-endian
  // hweight is unset, so no 0xB0 item may be written. Counting over all the bytes works because no
  // other value in this description happens to be 0xB0; keep that in mind when changing its
  // numbers.
  EXPECT_EQ(std::count(b.begin(), b.end(), 0xB0), 0);
  Miaomiao *back = Unpack(b);
  ExpectSameNodes(m, back);
  FreeMiaomiao(back);
  FreeMiaomiao(m);
}

// Every case must give KV_ERR_PARAM and leave a record that can still be freed. Most have a
// correct start and go wrong at one place, so that the refusal comes from the check named in
// `why`.
TEST_F(CdlTest, MalformedDescriptionsAreRefused) {
  // The two stroke type cases stand just outside the valid range 1..46. The cut cases announce
  // more bytes than follow, such as a radical count of 3 with two bytes left.
  struct Case {
    const char *why;
    Bytes bytes;
  } cases[] = {
      {"empty", {}},
      {"plain: a stray byte after the last node", {0x00, 0xDC, 0x01, 1, 2, 3, 4, 5}},
      {"plain: points past the end", {0x00, 0xDC, 0x26, 1, 2, 3, 4}},
      {"plain: path without its terminator", {0x00, 0xDC, 0x2C, 0xDA, 'M', '1', 1, 2, 3, 4}},
      {"plain: high surrogate without low", {0x00, 0xD8, 0x40, 0x00, 0x00, 0, 0, 128, 128}},
      {"box byte missing", {0x01}},
      {"radical bytes cut", {0x04, 3, 1, 2}},
      {"keyed: invalid key", {0x08, 0xA0, 0, 0, 0, 0}},
      {"keyed: stroke type 0", {0x08, 0x00, 1, 2, 3, 4}},
      {"keyed: stroke type 47", {0x08, 0x04, 47, 1, 2, 3, 4}},
      {"keyed: weight cut", {0x08, 0x04, 1, 0xB0, 0x3F, 0}},
      {"two components: four bytes", {0x10, 0x4E, 0x00, 0x4E, 0x01}},
      {"two components: box bytes cut", {0x10, 0x4E, 0x00, 0x4E, 0x01, 0x00, 1, 2}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.why);
    // A fresh record for each case, so nodes built before one failure cannot affect the next.
    Miaomiao *m = NewDesc(1);
    EXPECT_EQ(UnpackBinCdlDescription(c.bytes.data(), c.bytes.size(), m), KV_ERR_PARAM);
    FreeMiaomiao(m);  // whatever was built so far is freed (sanitizer build)
  }
}

TEST_F(CdlTest, PackThatDoesNotFitGivesZero) {
  Miaomiao *m = NewDesc(0x4E00);
  for (int i = 0; i < 10; i++) AddStroke(m, STYPE_H, {0, i, 128, i});
  Bytes full = Pack(m);
  // A plain horizontal takes six bytes, two for its type and four for two points. With the leading
  // form byte, ten of them make 61.
  ASSERT_EQ(full.size(), 1 + 10 * 6u);
  // One byte too few must give nothing at all rather than a shortened description.
  EXPECT_TRUE(Pack(m, full.size() - 1).empty());
  FreeMiaomiao(m);
}

// ---- the store ------------------------------------------------------------------------------------

// Two characters that share zi's index slot, the smaller first, or 0.
static uint32_t SlotMate(uint32_t zi) {
  // The search covers 200000 code points against 32768 slots, so a mate is expected well before
  // its end. Callers still check for 0.
  for (uint32_t z = zi + 1; z < zi + 200000; z++)
    if (IsCdlZi(z) && BinCdlSlot(z) == BinCdlSlot(zi)) return z;
  return 0;
}

// Filler with recognisable contents, not a real description. The store keeps such bytes without
// decoding them, so it serves for tests of placement and length but not for counting strokes.
static Bytes Desc(uint8_t seed, size_t length) {
  Bytes d(length);
  for (size_t i = 0; i < length; i++) d[i] = static_cast<uint8_t>(seed + i);
  return d;
}

// Returns a copy, because the pointer leads into the store's body, which a later change may move.
// An absent record and an empty description both come back as an empty list.
static Bytes Lookup(BinCDL *s, uint32_t zi, uint32_t variant) {
  size_t n = 0;
  const uint8_t *p = BinCdlLookup(s, zi, variant, &n);
  return p ? Bytes(p, p + n) : Bytes{};
}

// The slot is the fraction of zi times the golden ratio, scaled to 32768 and cut to a whole
// number: 20251.7 becomes 20251. The loop checks that large values stay within the table as well.
TEST(BinCdlSlot, GoldenRatioFractionOf32768) {
  EXPECT_EQ(BinCdlSlot(0), 0);
  EXPECT_EQ(BinCdlSlot(1), 20251);  // 0.6180339887 * 32768
  EXPECT_EQ(BinCdlSlot(2), 7735);   // fraction .2360679774
  for (uint32_t z : {0x4E00u, 0x20000u, 0x10FFFFu, 0xFFFFFFFFu}) {
    EXPECT_GE(BinCdlSlot(z), 0);
    EXPECT_LT(BinCdlSlot(z), BINCDL_SLOTS);
  }
}

// Records are saved in the wrong order on purpose: the larger character first, an unrelated one
// between, and variant 7 before variant 0. The store has to bring the slot's records together as
// a, a with 7, then b.
TEST_F(CdlTest, SlotMatesStandTogetherSmallerFirst) {
  BinCDL *s = BinCdlStore();
  uint32_t a = 0x4E00, b = SlotMate(a);
  ASSERT_NE(b, 0u);
  ASSERT_EQ(SaveBinCdlDescription(s, b, 0, Desc(1, 3).data(), 3), KV_OK);
  ASSERT_EQ(SaveBinCdlDescription(s, 0x9000, 0, Desc(2, 3).data(), 3), KV_OK);
  ASSERT_EQ(SaveBinCdlDescription(s, a, 7, Desc(3, 3).data(), 3), KV_OK);
  ASSERT_EQ(SaveBinCdlDescription(s, a, 0, Desc(4, 3).data(), 3), KV_OK);
  uint8_t *pa, *pa7, *pb;
  // The places are looked up after the last save, since each insertion can move the records behind
  // it.
  ASSERT_NE(BinCdlFind(s, a, 0, &pa, 0), 0u);
  ASSERT_NE(BinCdlFind(s, a, 7, &pa7, 0), 0u);
  ASSERT_NE(BinCdlFind(s, b, 0, &pb, 0), 0u);
  EXPECT_LT(pa, pa7);
  EXPECT_LT(pa7, pb);
  // The key of a with variant 7 takes four bytes: the header, two for the character and one for
  // the variant. Adding one length byte and three of contents gives the start of b.
  EXPECT_EQ(pa7 + 4 + 1 + 3, pb);  // key, length byte, description: adjacent

  // The odd start value shows whether BinCdlFindZi really writes the variant.
  uint32_t v = 99;
  EXPECT_EQ(BinCdlFindZi(s, a, &v), KV_OK);
  EXPECT_EQ(v, 0u);
  // BinCdlNextVariant reads v as the variant to go on from and replaces it with the next one, so
  // the calls must follow each other as they stand here.
  EXPECT_EQ(BinCdlNextVariant(s, a, &v), KV_OK);
  EXPECT_EQ(v, 7u);
  EXPECT_EQ(BinCdlNextVariant(s, a, &v), KV_ERR_PARAM);  // next record is b
  EXPECT_EQ(BinCdlDelete(s, a, 0), KV_OK);
  EXPECT_EQ(BinCdlFindZi(s, a, &v), KV_OK);  // only a variant left
  EXPECT_EQ(v, 7u);
  EXPECT_EQ(BinCdlFindZi(s, 0x9001, &v), KV_ERR_PARAM);

  uint32_t lo, hi;
  EXPECT_EQ(BinCdlZiRange(s, &lo, &hi), KV_OK);
  EXPECT_EQ(lo, a);
  // SlotMate searches upward from a, so a is the smallest of the three; which of the other two is
  // largest depends on the mate found.
  EXPECT_EQ(hi, std::max(b, 0x9000u));
  EXPECT_EQ(BinCdlZiRange(nullptr, &lo, &hi), KV_ERR_PARAM);
}

// An insertion into an empty slot has to keep the body in slot order. Sixteen characters are
// sorted by slot, two are stored, and the place offered for others is compared with the records
// around it.
TEST_F(CdlTest, EmptySlotInsertsBeforeTheNextOccupiedSlot) {
  BinCDL *s = BinCdlStore();
  // Three characters in increasing slot order.
  std::vector<std::pair<int, uint32_t>> bySlot;
  for (uint32_t z = 0x4E00; z < 0x4E10; z++) bySlot.push_back({BinCdlSlot(z), z});
  std::sort(bySlot.begin(), bySlot.end());
  uint32_t first = bySlot[0].second, middle = bySlot[5].second, last = bySlot[10].second;
  ASSERT_EQ(SaveBinCdlDescription(s, first, 0, Desc(1, 2).data(), 2), KV_OK);
  ASSERT_EQ(SaveBinCdlDescription(s, last, 0, Desc(2, 2).data(), 2), KV_OK);

  uint8_t *place, *lastPlace;
  // With a final argument of 1, a failed search still reports where the record would go. The slot
  // of `middle` lies between the two stored ones, so that place is where `last` now starts.
  EXPECT_EQ(BinCdlFind(s, middle, 0, &place, 1), 0u);
  ASSERT_NE(BinCdlFind(s, last, 0, &lastPlace, 0), 0u);
  EXPECT_EQ(place, lastPlace);
  // This slot comes after both stored ones, so no record follows and the place is the end of the
  // body.
  uint32_t beyond = bySlot[15].second;
  EXPECT_EQ(BinCdlFind(s, beyond, 0, &place, 1), 0u);
  EXPECT_EQ(place, s->body + s->bodyLength);
  EXPECT_EQ(BinCdlFind(s, 0xD800, 0, &place, 1), 0u);  // no character
  EXPECT_EQ(place, nullptr);

  // Deleting the only record of a slot empties the slot.
  int slot = BinCdlSlot(first);
  // The index entry must be in use first, otherwise the check after the deletion would prove
  // nothing.
  EXPECT_NE(s->index[slot], BINCDL_SLOT_EMPTY);
  EXPECT_EQ(BinCdlDelete(s, first, 0), KV_OK);
  EXPECT_EQ(s->index[slot], BINCDL_SLOT_EMPTY);
  EXPECT_EQ(BinCdlDelete(s, first, 0), KV_ERR_PARAM);
}

TEST_F(CdlTest, LengthFieldSwitchesToFiveBytesAt256) {
  BinCDL *s = BinCdlStore();
  // A neighbour is stored so that later checks can show it is still readable after the record
  // beside it has grown and shrunk.
  StoreStrokes(0x4E01, 1);
  Bytes d255 = Desc(5, 255), d256 = Desc(6, 256);
  ASSERT_EQ(SaveBinCdlDescription(s, 0x4E00, 0, d255.data(), d255.size()), KV_OK);
  uint8_t *p;
  // The returned 3 is the key's length, so p[3] is the first byte of the length field. A length of
  // 255 still fits that single byte.
  ASSERT_EQ(BinCdlFind(s, 0x4E00, 0, &p, 0), 3u);
  EXPECT_EQ(p[3], 255);
  ASSERT_EQ(SaveBinCdlDescription(s, 0x4E00, 0, d256.data(), d256.size()), KV_OK);
  ASSERT_EQ(BinCdlFind(s, 0x4E00, 0, &p, 0), 3u);
  // A leading 0 announces the long field, and four bytes follow with the highest first: 0, 0, 1, 0
  // is 256.
  EXPECT_EQ(Bytes(p + 3, p + 8), (Bytes{0, 0, 0, 1, 0}));
  EXPECT_EQ(Lookup(s, 0x4E00, 0), d256);
  EXPECT_EQ(GetStrokeCountOfZi(0x4E01, 0), 1u);  // the neighbour survived the move

  // An empty description takes the long field too: a lone zero byte would
  // announce one and swallow the next record.
  ASSERT_EQ(SaveBinCdlDescription(s, 0x4E00, 0, nullptr, 0), KV_OK);
  EXPECT_EQ(Lookup(s, 0x4E00, 0), Bytes{});
  EXPECT_EQ(BinCdlHasZi(0x4E00, 0), 0);
  EXPECT_EQ(GetStrokeCountOfZi(0x4E01, 0), 1u);
  // A surrogate is no character, so the save is refused before its contents matter.
  EXPECT_EQ(SaveBinCdlDescription(s, 0xDC00, 0, d255.data(), 1), KV_ERR_PARAM);
}

// LoadBinCdlBytes does not copy the body it is given, so `body` must outlive the view until the
// first change. The delete and the longer save must then leave those bytes as they were.
TEST_F(CdlTest, ABodyInTheCallersMemoryIsCopiedBeforeAChange) {
  BinCDL *s = BinCdlStore();
  for (uint32_t z = 0x4E00; z < 0x4E20; z++) StoreStrokes(z, 1 + z % 5);
  Bytes body(s->body, s->body + s->bodyLength), original = body;
  BinCDL *view = LoadBinCdlBytes(body.data(), body.size());
  ASSERT_NE(view, nullptr);
  // A capacity of 0 tells that the store does not own its body yet.
  EXPECT_EQ(view->capacity, 0u);
  EXPECT_EQ(BinCdlDelete(view, 0x4E05, 0), KV_OK);
  // 300 bytes are more than the old record and more than the one-byte length holds, so the body
  // has to grow.
  Bytes d = Desc(1, 300);
  EXPECT_EQ(SaveBinCdlDescription(view, 0x4E06, 0, d.data(), d.size()), KV_OK);
  EXPECT_EQ(body, original);
  EXPECT_EQ(Lookup(view, 0x4E06, 0), d);
  EXPECT_EQ(Lookup(view, 0x4E05, 0), Bytes{});
  EXPECT_EQ(Lookup(view, 0x4E07, 0), Lookup(s, 0x4E07, 0));
  FreeBinCdl(view);
}

// Whether a character is stored is remembered per character (the widths of
// text ask it for every hanzi); every change of the store, and another
// store, answers afresh.
TEST_F(CdlTest, RememberedPresenceFollowsEveryChangeAndAnotherStore) {
  BinCDL *s = BinCdlStore();
  Bytes d = Desc(1, 12), other = Desc(2, 12);
  ASSERT_EQ(SaveBinCdlDescription(s, 0x4E00, 0, d.data(), d.size()), KV_OK);
  EXPECT_EQ(BinCdlHasZi(0x4E00, 0), 1);
  // A negative answer is remembered too, so this question is asked before 0x4E01 is stored, to see
  // that the save corrects it.
  EXPECT_EQ(BinCdlHasZi(0x4E01, 0), 0);
  // A record removed and another of the same size added: the body's length
  // stays, the answers do not.
  ASSERT_EQ(BinCdlDelete(s, 0x4E00, 0), KV_OK);
  // Both keys take three bytes and both descriptions twelve. A check of the body's length alone
  // would miss this change.
  ASSERT_EQ(SaveBinCdlDescription(s, 0x4E01, 0, other.data(), other.size()), KV_OK);
  EXPECT_EQ(BinCdlHasZi(0x4E00, 0), 0);
  EXPECT_EQ(BinCdlHasZi(0x4E01, 0), 1);
  // An empty description counts as none.
  ASSERT_EQ(SaveBinCdlDescription(s, 0x4E01, 0, nullptr, 0), KV_OK);
  EXPECT_EQ(BinCdlHasZi(0x4E01, 0), 0);
  // Variants and characters beyond the BMP are asked each time.
  ASSERT_EQ(SaveBinCdlDescription(s, 0x4E02, 3, d.data(), d.size()), KV_OK);
  // 0x20000 lies beyond the BMP and 0x4E02 has just variant 3, so neither a remembered answer nor
  // one given for variant 0 may be used for them.
  ASSERT_EQ(SaveBinCdlDescription(s, 0x20000, 0, d.data(), d.size()), KV_OK);
  EXPECT_EQ(BinCdlHasZi(0x4E02, 3), 1);
  EXPECT_EQ(BinCdlHasZi(0x4E02, 0), 0);
  EXPECT_EQ(BinCdlHasZi(0x20000, 0), 1);
  // Another store (here one over the same bytes), then none.
  ASSERT_EQ(SaveBinCdlDescription(s, 0x4E03, 0, d.data(), d.size()), KV_OK);
  EXPECT_EQ(BinCdlHasZi(0x4E03, 0), 1);
  BinCDL *fresh = NewBinCdl();
  ASSERT_EQ(SaveBinCdlDescription(fresh, 0x4E00, 0, d.data(), d.size()), KV_OK);
  BinCdlSetStore(fresh);
  EXPECT_EQ(BinCdlHasZi(0x4E00, 0), 1);
  // 0x4E03 was present in the store before, so a remembered answer carried over from it would show
  // here.
  EXPECT_EQ(BinCdlHasZi(0x4E03, 0), 0);
  BinCdlSetStore(nullptr);
  EXPECT_EQ(BinCdlHasZi(0x4E00, 0), 0);
  BinCdlSetStore(NewBinCdl());
  EXPECT_EQ(BinCdlHasZi(0x4E00, 0), 0);
}

// A body damaged in memory: the save's index rebuild fails, and the save is
// undone instead of leaving the new record half indexed.
TEST_F(CdlTest, FailedRebuildAfterSaveLeavesTheBodyAsItWas) {
  BinCDL *s = BinCdlStore();
  for (uint32_t z = 0x4E00; z < 0x4E08; z++) StoreStrokes(z, 2);
  uint32_t lastZi = 0;
  // Records stand in slot order, so the character with the highest slot is the last one in the
  // body.
  for (uint32_t z = 0x4E00; z < 0x4E08; z++)  // the record at the body's end
    if (!lastZi || BinCdlSlot(z) > BinCdlSlot(lastZi)) lastZi = z;
  uint8_t *p;
  size_t keyLength = BinCdlFind(s, lastZi, 0, &p, 0);
  ASSERT_NE(keyLength, 0u);
  // This overwrites the record's one-byte length. The real description is 13 bytes long, one for
  // the form and six for each of two strokes, so 250 reaches far beyond the body.
  p[keyLength] = 250;  // now runs past the end
  Bytes before(s->body, s->body + s->bodyLength);
  uint32_t other = 0;
  // The new character needs a slot below the damaged record's, so that it is inserted in front of
  // it and the rebuild still has to pass the damage. The slot of 0x4E00 is avoided as well.
  for (uint32_t z = 0x5000; !other; z++)
    if (BinCdlSlot(z) < BinCdlSlot(lastZi) && BinCdlSlot(z) != BinCdlSlot(0x4E00)) other = z;
  Bytes d = Desc(9, 20);
  EXPECT_EQ(SaveBinCdlDescription(s, other, 0, d.data(), d.size()), KV_ERR_PARAM);
  // The copy was taken after the damage, so the changed length byte is expected to remain; the
  // save is undone, not the damage.
  EXPECT_EQ(Bytes(s->body, s->body + s->bodyLength), before);
}

// ---- files ------------------------------------------------------------------------------------------

class BinCdlFileTest : public CdlTest {
 protected:
  // Fills the loaded store with characters of one to six strokes, some with
  // variants, some made of components; remembers every description.
  void Fill() {
    // Every seventh character also gets a variant from 1 to 3, which is why the loop below asks
    // for variants 0 to 3. Pairs that are not stored are remembered as empty, so a load that
    // invents a record is noticed too.
    for (uint32_t z = 0x4E00; z < 0x4E00 + 300; z++) {
      StoreStrokes(z, 1 + z % 6);
      if (z % 7 == 0) StoreStrokes(z, 2, 1 + z % 3);
    }
    Miaomiao *m = NewDesc(0x20001);
    AddComp(m, 0x4E00, 0, 0, 0, 64, 128);
    AddComp(m, 0x4E01, 0, 64, 0, 128, 128);
    Store(m);
    for (uint32_t z = 0x4E00; z < 0x4E00 + 300; z++)
      for (uint32_t v = 0; v < 4; v++) expect_[{z, v}] = Lookup(BinCdlStore(), z, v);
    expect_[{0x20001, 0}] = Lookup(BinCdlStore(), 0x20001, 0);
  }
  // Writes `body` as the store file as the system writes it.
  void WriteRaw(const char *name, Bytes body) {
    // A stand-alone record around the given bytes lets a test write a body that the store itself
    // would not build, under a correct header. `body` is taken by value so that the writer works
    // on a copy.
    BinCDL fake{};
    fake.magic = KV_MAGIC;
    fake.body = body.data();
    fake.bodyLength = body.size();
    FILE *f = fopen(Dict(name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(WriteBinCdlFile(&fake, f), KV_OK);
    fclose(f);
  }
  Bytes FileBytes(const char *name) {
    std::ifstream in(Dict(name), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  // A refused file must leave no store behind, not even the one that was loaded before, and must
  // be reported in the log.
  void ExpectRefused() {
    EXPECT_EQ(LoadBinCdl(), KV_ERR_READ);
    EXPECT_EQ(BinCdlStore(), nullptr);
    EXPECT_NE(Log().find("Can't load BinCDL"), std::string::npos);
  }
  std::map<std::pair<uint32_t, uint32_t>, Bytes> expect_;
};

TEST_F(BinCdlFileTest, WrittenStoreLoadsBackWithEveryLookup) {
  Fill();
  Bytes plain(BinCdlStore()->body, BinCdlStore()->body + BinCdlStore()->bodyLength);
  FILE *f = fopen(Dict(kBinCdlFileName).c_str(), "wb");
  ASSERT_EQ(WriteBinCdlFile(BinCdlStore(), f), KV_OK);
  fclose(f);
  // The store in memory is unchanged by the scrambled write.
  EXPECT_EQ(Bytes(BinCdlStore()->body, BinCdlStore()->body + BinCdlStore()->bodyLength), plain);

  Bytes file = FileBytes(kBinCdlFileName);
  // Scrambling keeps the length, so the file is just the header and the body.
  ASSERT_EQ(file.size(), BINCDL_HEADER_SIZE + plain.size());
  EXPECT_EQ(std::string(file.begin(), file.begin() + 6), "Kivaro");
  EXPECT_NE(Bytes(file.begin() + BINCDL_HEADER_SIZE, file.end()), plain);

  ASSERT_EQ(LoadBinCdl(), KV_OK);
  for (const auto &[zv, bytes] : expect_)
    EXPECT_EQ(Lookup(BinCdlStore(), zv.first, zv.second), bytes) << std::hex << zv.first;
  // 0x4E00 has 1 + 19968 % 6 = 1 stroke and 0x4E01 has 2, so the character made of both has 3.
  EXPECT_EQ(GetStrokeCountOfZi(0x20001, 0), 1u + 2u);
  uint32_t lo, hi;
  BinCdlZiRange(BinCdlStore(), &lo, &hi);
  EXPECT_EQ(lo, 0x4E00u);
  EXPECT_EQ(hi, 0x20001u);
}

TEST_F(BinCdlFileTest, PathWriteReplacesTheFileWhole) {
  // An older file is put in place first, so the write has to replace it and not just create it.
  std::ofstream(Dict(kBinCdlFileName)) << "old";
  StoreStrokes(0x4E00, 4);
  ASSERT_EQ(WriteBinCdlPath(BinCdlStore(), Dict(kBinCdlFileName).c_str()), KV_OK);
  size_t entries = 0;
  for (auto &e : std::filesystem::directory_iterator(lib_ / "K4DB"))
    entries += e.path().filename() != "error_log.kivaro";
  EXPECT_EQ(entries, 1u);  // no temporary file left beside it
  ASSERT_EQ(LoadBinCdl(), KV_OK);
  EXPECT_EQ(GetStrokeCountOfZi(0x4E00, 0), 4u);
  // The folder does not exist, so the file cannot be created there.
  EXPECT_EQ(WriteBinCdlPath(BinCdlStore(), (lib_ / "none" / "x").c_str()), KV_ERR_CREATE);
}

TEST(BinCdlScramble, UndoesItselfForEveryLength) {
  for (size_t n : {0, 1, 29, 61, 62, 64, 200, 4096}) {
    Bytes b = Desc(3, n), orig = b;
    ScrambleBinCdlBody(b.data(), b.size());
    // With no bytes or a single one, the scrambled form is not required to differ. The round trip
    // is still checked for both.
    if (n > 1) {
      EXPECT_NE(b, orig) << n;
    }
    UnscrambleBinCdlBody(b.data(), b.size());
    EXPECT_EQ(b, orig) << n;
  }
}

// The folder is empty at first, so neither file name can serve. Then a file is written under the
// old name only, and the load has to fall back to it.
TEST_F(BinCdlFileTest, MissingFileIsReportedAndOldNameServes) {
  EXPECT_EQ(LoadBinCdl(), KV_ERR_FNF);
  EXPECT_NE(Log().find(kBinCdlFileName), std::string::npos);
  EXPECT_EQ(BinCdlStore(), nullptr);  // the earlier store went first

  BinCdlSetStore(NewBinCdl());
  StoreStrokes(0x4E00, 3);
  WriteRaw(kBinCdlOldFileName, Bytes(BinCdlStore()->body,
                                     BinCdlStore()->body + BinCdlStore()->bodyLength));
  ASSERT_EQ(LoadBinCdl(), KV_OK);
  EXPECT_EQ(GetStrokeCountOfZi(0x4E00, 0), 3u);
}

// A load begun ahead answers as LoadBinCdl does once the store is first
// used; what went wrong in it is reported at that use, on this thread, and
// the caller's failure hook runs once.
int aheadFailures = 0;
// The hook is a plain function without arguments, so its calls are counted in a global, which each
// round sets back to 0.
void CountAheadFailure() { aheadFailures++; }

// Runs the same steps for a good, a damaged and a missing file. The order matters: the checks that
// nothing has been reported must come before the first BinCdlStore call, since that call waits for
// the load and reports its outcome.
TEST_F(BinCdlFileTest, LoadedAheadTheFirstUseWaitsAndReportsThere) {
  Fill();
  Bytes plain(BinCdlStore()->body, BinCdlStore()->body + BinCdlStore()->bodyLength);
  enum Kind { GOOD, DAMAGED, MISSING };
  for (Kind kind : {GOOD, DAMAGED, MISSING}) {
    SCOPED_TRACE(kind);
    // The file and the log of the previous round are removed, so that a message found later
    // belongs to this round.
    std::filesystem::remove(Dict(kBinCdlFileName));
    std::filesystem::remove(lib_ / "state" / "kivaro" / "error_log.kivaro");
    if (kind != MISSING) WriteRaw(kBinCdlFileName, plain);
    if (kind == DAMAGED) {
      Bytes file = FileBytes(kBinCdlFileName);
      // The header still states the full length, so the load can start and the damage shows up
      // only when the body is read.
      file.resize(file.size() - 3);  // the body cut short
      std::ofstream(Dict(kBinCdlFileName), std::ios::binary | std::ios::trunc)
          .write(reinterpret_cast<const char *>(file.data()), file.size());
    }
    aheadFailures = 0;
    KVStatus begun = LoadBinCdlAhead(CountAheadFailure);
    // A missing file is noticed at once, so there is nothing to wait for: the call itself reports
    // it, runs the hook and leaves no load pending.
    if (kind == MISSING) {
      EXPECT_EQ(begun, KV_ERR_FNF);
      EXPECT_FALSE(BinCdlLoadPending());
      EXPECT_EQ(aheadFailures, 1);
      EXPECT_NE(Log().find(kBinCdlFileName), std::string::npos);
      EXPECT_EQ(BinCdlStore(), nullptr);
      continue;
    }
    ASSERT_EQ(begun, KV_OK);
    // Nothing is reported from the loading thread.
    EXPECT_EQ(aheadFailures, 0);
    EXPECT_EQ(Log().find("Can't load BinCDL"), std::string::npos);
    BinCDL *store = BinCdlStore();
    EXPECT_FALSE(BinCdlLoadPending());
    // Asking again gives the same store and must not run the hook a second time, which the counts
    // below confirm.
    EXPECT_EQ(BinCdlStore(), store);
    if (kind == DAMAGED) {
      EXPECT_EQ(store, nullptr);
      EXPECT_NE(Log().find("Can't load BinCDL"), std::string::npos);
      EXPECT_EQ(aheadFailures, 1);
      continue;
    }
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(aheadFailures, 0);
    for (const auto &[zv, bytes] : expect_)
      EXPECT_EQ(Lookup(store, zv.first, zv.second), bytes) << std::hex << zv.first;
    EXPECT_EQ(GetStrokeCountOfZi(0x20001, 0), 1u + 2u);
  }
  // A load begun again, or ended, before anything used the store.
  WriteRaw(kBinCdlFileName, plain);
  ASSERT_EQ(LoadBinCdlAhead(CountAheadFailure), KV_OK);
  // A second start while the first may still be running must succeed, and unloading after it must
  // leave neither a store nor a pending load.
  ASSERT_EQ(LoadBinCdlAhead(CountAheadFailure), KV_OK);
  UnloadBinCdl();
  EXPECT_FALSE(BinCdlLoadPending());
  EXPECT_EQ(BinCdlStore(), nullptr);
  ASSERT_EQ(LoadBinCdlAhead(CountAheadFailure), KV_OK);
  // The file holds two strokes for 0x4E01, so reading 5 shows that the save came after the load.
  // The untouched 0x4E02 shows that it went into the loaded store and not into an empty one.
  StoreStrokes(0x4E01, 5);  // a change waits for the load, then lands in it
  EXPECT_EQ(GetStrokeCountOfZi(0x4E01, 0), 5u);
  EXPECT_EQ(Lookup(BinCdlStore(), 0x4E02, 0), (expect_[{0x4E02, 0}]));
}

TEST_F(BinCdlFileTest, BadMagicIsRefused) {
  Fill();
  WriteRaw(kBinCdlFileName, Bytes(BinCdlStore()->body,
                                  BinCdlStore()->body + BinCdlStore()->bodyLength));
  Bytes file = FileBytes(kBinCdlFileName);
  // One changed bit in the header is enough; the body behind it is intact, so the refusal comes
  // from the header.
  file[7] ^= 1;
  std::ofstream(Dict(kBinCdlFileName), std::ios::binary)
      .write(reinterpret_cast<const char *>(file.data()), file.size());
  ExpectRefused();
}

// A slot's records must stand together and in order: the search of a slot
// stops at the first larger key, so a record after it would be hidden.
TEST_F(BinCdlFileTest, SlotRunsApartOrOutOfOrderAreRefused) {
  uint32_t a = 0x4E00, b = SlotMate(a), c = 0x4E01;
  // c must have a slot of its own, or the first case would not separate a from b.
  ASSERT_NE(BinCdlSlot(c), BinCdlSlot(a));
  ASSERT_LT(a, b);
  struct Case {
    const char *what;
    std::vector<std::pair<uint32_t, uint32_t>> records;
  } cases[] = {
      {"a and b share a slot but stand apart", {{a, 0}, {c, 0}, {b, 0}}},
      {"the larger character first", {{b, 0}, {a, 0}}},
      {"the larger variant first", {{a, 1}, {a, 0}}},
      {"one pair twice", {{a, 0}, {a, 0}}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    // The body is put together by hand because saving through the store would put the records in
    // order. Each one is a key, a length of 2 and two zero bytes.
    Bytes body;
    for (auto [z, v] : k.records) {
      Bytes key = Key(z, v);
      body.insert(body.end(), key.begin(), key.end());
      body.push_back(2);
      body.push_back(0);
      body.push_back(0);
    }
    // The same body is tried directly from memory and then from a file, and both ways have to
    // refuse it.
    EXPECT_EQ(LoadBinCdlBytes(body.data(), body.size()), nullptr);
    WriteRaw(kBinCdlFileName, body);
    ExpectRefused();
    HeadlessShowPendingReports();
  }
}

TEST_F(BinCdlFileTest, TruncatedLastRecordIsRefused) {
  Fill();
  Bytes body(BinCdlStore()->body, BinCdlStore()->body + BinCdlStore()->bodyLength);
  // The header is written for the shortened body, so file and header agree and just the last
  // record runs past the end.
  body.pop_back();  // the last description is one byte short
  WriteRaw(kBinCdlFileName, body);
  ExpectRefused();
}

TEST_F(BinCdlFileTest, BodyLengthBeyondTheFileIsRefused) {
  Fill();
  WriteRaw(kBinCdlFileName, Bytes(BinCdlStore()->body,
                                  BinCdlStore()->body + BinCdlStore()->bodyLength));
  // Here the body is sound when written and the file loses a byte afterwards, so the length in the
  // header is one more than the file holds.
  std::filesystem::resize_file(Dict(kBinCdlFileName),
                               std::filesystem::file_size(Dict(kBinCdlFileName)) - 1);
  ExpectRefused();
  std::filesystem::resize_file(Dict(kBinCdlFileName), 20);  // short header
  ExpectRefused();
}
