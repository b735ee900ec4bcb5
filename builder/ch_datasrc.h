// SPDX-License-Identifier: GPL-3.0-or-later
// Sources of the data-library builder: the pinned manifest, SHA-256 and
// CRC-32, and readers for the open data it compiles (CC-CEDICT lines, jieba's
// word list, Unihan fields, the project's own reading-order table).
//
// Builder code only: these readers use the standard library inside, give
// KVStatus results and put a readable reason into *error; nothing throws.
// All texts are UTF-8.
//
// Source cache layout (scripts/fetch-data.sh; the test fixture mirrors it):
//   cedict/cedict_ts.u8.js   CC-CEDICT wrapped as `module.exports = \`...\`;`
//   jieba/dict.txt           "word count tag" lines
//   unihan/Unihan_*.txt      "U+XXXX<TAB>kField<TAB>value" lines
//   opencc/*.txt             "key<TAB>value value..." lines
//
// Manifest lines (data/sources.manifest): "deb NAME VERSION", "npm NAME
// VERSION TARBALL SHA256", "file PATH SHA256"; "#" starts a comment line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/ch_err.h"

// ---- checksums ------------------------------------------------------------------
// Lower-case hex SHA-256 of a buffer, or of a whole file (KV_ERR_OPEN / KV_ERR_READ).
std::string DataSha256Hex(const void *bytes, size_t count);
KVStatus DataSha256File(const char *path, std::string *hex);
// CRC-32 (IEEE, reflected 0xEDB88320, initial and final xor 0xFFFFFFFF);
// pass the previous result as `crc` to continue over several buffers.
uint32_t DataCrc32(const void *bytes, size_t count, uint32_t crc = 0);

// ---- the manifest -----------------------------------------------------------------
struct DataManifestFile {
  std::string path;    // relative to the source cache
  std::string sha256;  // lower-case hex
};
struct DataManifest {
  std::vector<std::string> packages;     // "deb NAME VERSION" / "npm NAME VERSION" lines, as read
  std::vector<DataManifestFile> files;
  uint32_t crc = 0;                      // CRC-32 of the manifest's bytes
};
// KV_ERR_OPEN when unreadable; KV_ERROR on a malformed line (named in *error).
KVStatus DataManifestRead(const char *path, DataManifest *manifest, std::string *error);
// Checks every file line against the cache folder: KV_OK, or KV_ERR_FNF /
// KV_ERR_DBID_FIELD (hash differs) with the first offending path in *error.
KVStatus DataManifestVerify(const DataManifest &manifest, const char *sourceDir, std::string *error);

// ---- CC-CEDICT ------------------------------------------------------------------------
struct CedictLine {
  std::string full;                 // traditional headword
  std::string simple;               // simplified headword
  std::string pinyin;               // the bracketed field as written ("Zhong1 guo2")
  std::vector<std::string> senses;  // "/"-separated, in order, never empty strings
  int line = 0;                     // 1-based line in its file
  int extra = 0;                    // 1 when from the project's own extra file
};
// One "T S [p] /s1/s2/" line.  KV_OK; KV_NOT_OK for a comment or blank line;
// KV_ERROR for a malformed line.
KVStatus DataCedictParseLine(const std::string &text, CedictLine *out, std::string *error);
// A whole file; the JS wrapper (`module.exports = \``, "\`;") is removed
// when present.  Malformed lines fail the read (with their line number).
// *date (may be NULL) receives the "#! date=" header value, or "" without one.
KVStatus DataCedictRead(const char *path, int extra, std::vector<CedictLine> *lines, std::string *error,
                        std::string *date = nullptr);

// ---- jieba --------------------------------------------------------------------------------
struct JiebaWord {
  long count = 0;
  std::string tag;
};
struct JiebaTable {
  std::map<std::string, JiebaWord> words;  // first line of a word wins
  double characters = 0;                   // sum of count x length in code points
};
KVStatus DataJiebaRead(const char *path, JiebaTable *table, std::string *error);

// ---- Unihan ---------------------------------------------------------------------------------
// code point -> field name -> value, for the fields asked for.
typedef std::map<uint32_t, std::map<std::string, std::string>> UnihanTable;
KVStatus DataUnihanRead(const char *path, const std::vector<std::string> &fields, UnihanTable *table,
                        std::string *error);
// "hǎo(6060) hāo(142)" -> [("hǎo", 6060), ("hāo", 142)]; malformed items are skipped.
std::vector<std::pair<std::string, long>> DataParsePinlu(const std::string &value);
// "U+5B57" -> 0x5B57; 0 when not of that form.  Stops at "<" (kZVariant sources).
uint32_t DataParseUPlus(const std::string &text);

// ---- the reading-order table (data/dict/reading-order.txt) ------------------------
// Lines "个 ci ge gè gě": character, dictionary ("ci" or "zi"), readings in
// the wanted order (marked pinyin, no tone mark for the neutral tone).
struct ReadingOrder {
  std::map<std::string, std::vector<std::string>> cidian;  // character -> readings
  std::map<std::string, std::vector<std::string>> zidian;
};
KVStatus DataReadingOrderRead(const char *path, ReadingOrder *order, std::string *error);

// ---- small helpers shared by the stages -------------------------------------------
std::vector<uint32_t> DataCodePoints(const std::string &text);
std::string DataUtf8(const std::vector<uint32_t> &codePoints);
std::string DataUtf8(uint32_t codePoint);
// The blank-separated words of a text (any run of white space separates).
std::vector<std::string> DataSplitBlanks(const std::string &text);
// The lines of a text, without their "\n" or "\r\n"; no empty last line for
// a text that ends in a line end.
std::vector<std::string> DataLines(const std::string &text);
// Upper-case hex of the bytes, two digits each.
std::string DataHexBytes(const uint8_t *bytes, size_t count);
// Writes `bytes` to path through a temporary file beside it and a rename.
KVStatus DataWriteFileAtomic(const std::string &path, const std::string &bytes, std::string *error);
