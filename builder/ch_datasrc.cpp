// SPDX-License-Identifier: GPL-3.0-or-later
#include "builder/ch_datasrc.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <openssl/evp.h>
#include <zlib.h>

#include "core/ch_utf8.h"

namespace {

// Reads the builder's source files into plain tables and supplies the checksums, text splitting
// and file writing that go with them. DataManifestRead gives the list of pinned files, and
// DataManifestVerify hashes those files in the cache folder. The jieba, Unihan and reading-order
// readers run as callbacks of EachLine, which turns a refusal into a located message, while the
// manifest and CC-CEDICT are read whole because the code needs their complete bytes. The
// CC-CEDICT, jieba, Unihan and reading-order readers add to the caller's table without clearing
// it, so several files can go into one table.
std::string Trim(const std::string &s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}


// An empty file succeeds with empty bytes: inserting nothing sets the fail bit of the string
// stream `s`, whereas the result depends on the bad bit of `in`.
bool ReadWhole(const char *path, std::string *bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  *bytes = s.str();
  return !in.bad();
}

// Hands `each` every line of the file.  A line it refuses (false, with why)
// stops the read with "path:line: why".
KVStatus EachLine(const char *path, std::string *error,
                  const std::function<bool(std::string &line, std::string *why)> &each) {
  // Binary mode and getline leave the "\r" of a CRLF line end in `line`, so a callback that cares
  // has to drop it.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = std::string("cannot read ") + path;
    return KV_ERR_OPEN;
  }
  std::string line;
  // Blank and comment lines count too, so the number in a message is the one an editor shows.
  for (int number = 1; std::getline(in, line); number++) {
    std::string why;
    if (!each(line, &why)) {
      *error = std::string(path) + ":" + std::to_string(number) + ": " + why;
      return KV_ERROR;
    }
  }
  return KV_OK;
}

}  // namespace

// ---- checksums ------------------------------------------------------------------------

namespace {

// Lower-case hex, as sha256sum writes it and the manifest pins it.
std::string Hex(const unsigned char *digest, unsigned size) {
  // DataHexBytes writes upper case, and DataManifestVerify compares hashes as plain strings, so
  // without this step a digest with a letter in it would not match its lower-case pin.
  std::string hex = DataHexBytes(digest, size);
  for (char &c : hex) c = char(tolower((unsigned char)c));
  return hex;
}

}  // namespace

std::string DataSha256Hex(const void *bytes, size_t count) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  // A failed digest gives "", which no real hash equals.
  if (EVP_Digest(bytes, count, digest, &size, EVP_sha256(), nullptr) != 1) return "";
  return Hex(digest, size);
}

// Hashes the file in pieces of 64 KiB, so its size doesn't matter for memory. Failures after the
// open are gathered in `bad` instead of returning at once, so that the file and the context are
// released on one path.
KVStatus DataSha256File(const char *path, std::string *hex) {
  FILE *f = fopen(path, "rb");
  if (!f) return KV_ERR_OPEN;
  EVP_MD_CTX *context = EVP_MD_CTX_new();
  bool bad = !context || EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1;
  std::vector<unsigned char> buffer(1 << 16);
  size_t n;
  // `bad` is tested first, so a context that could not be made or set up is not used.
  while (!bad && (n = fread(buffer.data(), 1, buffer.size(), f)) > 0)
    bad = EVP_DigestUpdate(context, buffer.data(), n) != 1;
  // fread gives 0 at the end of the file and on an error alike; without ferror a broken read would
  // yield the hash of the part read so far.
  bad = bad || ferror(f) != 0;
  fclose(f);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  bad = bad || EVP_DigestFinal_ex(context, digest, &size) != 1;
  EVP_MD_CTX_free(context);
  if (bad) return KV_ERR_READ;
  *hex = Hex(digest, size);
  return KV_OK;
}

// zlib applies the initial and final inversion inside crc32, so a result can be passed straight
// back in as the next start value. A count of 0 returns `crc` unchanged.
uint32_t DataCrc32(const void *bytes, size_t count, uint32_t crc) {
  const Bytef *p = static_cast<const Bytef *>(bytes);
  uLong value = crc;
  // zlib takes at most a uInt at a time.
  while (count > 0) {
    // Pieces of at most 1 GiB fit a uInt: a buffer of 2.5 GiB goes through as 1, 1 and 0.5 GiB,
    // with `value` carried along.
    uInt piece = uInt(std::min<size_t>(count, 1u << 30));
    value = crc32(value, p, piece);
    p += piece;
    count -= piece;
  }
  return uint32_t(value);
}

// ---- the manifest -----------------------------------------------------------------------

KVStatus DataManifestRead(const char *path, DataManifest *manifest, std::string *error) {
  std::string bytes;
  if (!ReadWhole(path, &bytes)) {
    *error = std::string("cannot read the manifest ") + path;
    return KV_ERR_OPEN;
  }
  *manifest = DataManifest();
  // Taken over the raw bytes before any trimming, so a changed comment or blank changes the CRC as
  // well.
  manifest->crc = DataCrc32(bytes.data(), bytes.size());
  std::istringstream in(bytes);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    number++;
    line = Trim(line);
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f = DataSplitBlanks(line);
    bool ok = false;
    if (f[0] == "deb" && f.size() == 3) {
      manifest->packages.push_back(line);
      ok = true;
    } else if (f[0] == "npm" && f.size() == 5 && f[4].size() == 64) {
      manifest->packages.push_back(line);
      ok = true;
    } else if (f[0] == "file" && f.size() == 3 && f[2].size() == 64 && f[1].find("..") == std::string::npos &&
               f[1][0] != '/') {
      // Paths that contain ".." or start with "/" have been refused by now, because
      // DataManifestVerify appends the path to the cache folder. Of the hash just the length, 64,
      // is checked; it must be in lower case to match later.
      manifest->files.push_back({f[1], f[2]});
      ok = true;
    }
    // An unknown keyword, a wrong number of words or a hash of the wrong length fails the whole
    // read, so a mistyped pin is not dropped silently.
    if (!ok) {
      *error = std::string(path) + ":" + std::to_string(number) + ": malformed manifest line";
      return KV_ERROR;
    }
  }
  return KV_OK;
}

// Checks the file entries in manifest order and stops at the first problem. The package lines are
// not looked at here.
KVStatus DataManifestVerify(const DataManifest &manifest, const char *sourceDir, std::string *error) {
  for (const DataManifestFile &f : manifest.files) {
    std::string path = std::string(sourceDir) + "/" + f.path;
    std::string hex;
    KVStatus s = DataSha256File(path.c_str(), &hex);
    // A file that opens but fails while being read is reported in the same way as an absent one.
    if (s != KV_OK) {
      *error = "missing source " + path + " (run scripts/fetch-data.sh)";
      return KV_ERR_FNF;
    }
    if (hex != f.sha256) {
      *error = "source " + path + " has SHA-256 " + hex + ", the manifest pins " + f.sha256;
      return KV_ERR_DBID_FIELD;
    }
  }
  return KV_OK;
}

// ---- CC-CEDICT -----------------------------------------------------------------------------

KVStatus DataCedictParseLine(const std::string &raw, CedictLine *out, std::string *error) {
  std::string text = Trim(raw);
  if (text.empty() || text[0] == '#') return KV_NOT_OK;
  size_t b1 = text.find(' ');
  // Once a search fails, npos is passed along instead of being used: npos + 1 wraps to 0 and would
  // restart the search at the beginning of the line. In "T S [p] /s1/s2/" the positions are b1 =
  // 1, b2 = 3, open = 4 and close = 6.
  size_t b2 = b1 == std::string::npos ? b1 : text.find(' ', b1 + 1);
  size_t open = b2 == std::string::npos ? b2 : b2 + 1;
  size_t close = open == std::string::npos ? open : text.find("] /", open);
  // Two blanks after the first headword make b2 equal b1 + 1, an empty simplified form, and are
  // refused. The bracket must follow the second blank directly.
  if (b1 == 0 || b2 == std::string::npos || b2 == b1 + 1 || open >= text.size() || text[open] != '[' ||
      close == std::string::npos || text.back() != '/') {
    *error = "malformed dictionary line: " + text;
    return KV_ERROR;
  }
  *out = CedictLine();
  out->full = text.substr(0, b1);
  out->simple = text.substr(b1 + 1, b2 - b1 - 1);
  out->pinyin = text.substr(open + 1, close - open - 1);
  std::string rest = text.substr(close + 3);  // after "] /"
  size_t start = 0;
  // Cuts at the slashes and drops blank pieces: "s1/s2/" gives s1 and s2, and the closing slash
  // leaves no empty sense behind.
  while (start < rest.size()) {
    size_t slash = rest.find('/', start);
    if (slash == std::string::npos) slash = rest.size();
    std::string sense = Trim(rest.substr(start, slash - start));
    if (!sense.empty()) out->senses.push_back(sense);
    start = slash + 1;
  }
  // "T S [p] /" passes the shape test above, since its single slash serves as both the opening and
  // the closing one; it is caught here.
  if (out->senses.empty()) {
    *error = "dictionary line without senses: " + text;
    return KV_ERROR;
  }
  return KV_OK;
}

// Appends to *lines. When a malformed line stops the read, the entries before it remain there.
KVStatus DataCedictRead(const char *path, int extra, std::vector<CedictLine> *lines, std::string *error,
                        std::string *date) {
  if (date) date->clear();
  std::string bytes;
  if (!ReadWhole(path, &bytes)) {
    *error = std::string("cannot read ") + path;
    return KV_ERR_OPEN;
  }
  static const char kWrapStart[] = "module.exports = `";
  if (bytes.compare(0, sizeof kWrapStart - 1, kWrapStart) == 0) {
    // The last backquote closes the wrapper, so backquotes inside the dictionary text do no harm.
    // The opening one is at index 17; finding nothing later than that means the text is not
    // closed.
    size_t end = bytes.rfind('`');
    if (end < sizeof kWrapStart - 1) {
      *error = std::string(path) + ": unterminated module wrapper";
      return KV_ERROR;
    }
    // The removed prefix holds no line end, so line numbers in the remaining text still match the
    // file.
    bytes = bytes.substr(sizeof kWrapStart - 1, end - (sizeof kWrapStart - 1));
  }
  std::istringstream in(bytes);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    number++;
    static const char kDate[] = "#! date=";
    // The date stands in a "#" line, which DataCedictParseLine reports as a comment, so it has to
    // be picked up before the parse. With several such lines the last one counts.
    if (date && line.compare(0, sizeof kDate - 1, kDate) == 0) *date = Trim(line.substr(sizeof kDate - 1));
    CedictLine parsed;
    std::string why;
    KVStatus s = DataCedictParseLine(line, &parsed, &why);
    if (s == KV_NOT_OK) continue;
    if (s != KV_OK) {
      *error = std::string(path) + ":" + std::to_string(number) + ": " + why;
      return KV_ERROR;
    }
    // Set after the parse, because the parser resets the whole record.
    parsed.line = number;
    parsed.extra = extra;
    lines->push_back(std::move(parsed));
  }
  return KV_OK;
}

// ---- jieba -------------------------------------------------------------------------------------

KVStatus DataJiebaRead(const char *path, JiebaTable *table, std::string *error) {
  return EachLine(path, error, [table](std::string &line, std::string *why) {
    std::vector<std::string> f = DataSplitBlanks(line);
    if (f.empty()) return true;
    char *end = nullptr;
    long count = f.size() >= 2 ? strtol(f[1].c_str(), &end, 10) : -1;
    // `end` stays null when there is no second word, so the size test must come before *end is
    // read. A count such as "12x" leaves `end` on the "x" and is refused.
    if (f.size() < 2 || f.size() > 3 || *end != '\0' || count < 0) {
      *why = "malformed word line";
      return false;
    }
    // A two-character word with count 50 adds 100. This runs before the duplicate test, so a
    // repeated line adds to the total although the word keeps its first count and tag.
    table->characters += double(count) * double(DataCodePoints(f[0]).size());
    if (table->words.count(f[0])) return true;
    JiebaWord &w = table->words[f[0]];
    w.count = count;
    w.tag = f.size() == 3 ? f[2] : "";
    return true;
  });
}

// ---- Unihan ------------------------------------------------------------------------------------

uint32_t DataParseUPlus(const std::string &text) {
  // Six bytes are "U+" and four digits, the shortest form accepted.
  if (text.size() < 6 || text[0] != 'U' || text[1] != '+') return 0;
  char *end = nullptr;
  unsigned long v = strtoul(text.c_str() + 2, &end, 16);
  // "U+5B57<kMatthews" stops at "<" and gives 0x5B57, while another character after the digits
  // gives 0.
  if (end == text.c_str() + 2 || (*end != '\0' && *end != '<') || v > 0x10FFFF) return 0;
  return uint32_t(v);
}

KVStatus DataUnihanRead(const char *path, const std::vector<std::string> &fields, UnihanTable *table,
                        std::string *error) {
  return EachLine(path, error, [&fields, table](std::string &line, std::string *) {
    if (line.empty() || line[0] == '#') return true;
    size_t t1 = line.find('\t');
    size_t t2 = t1 == std::string::npos ? t1 : line.find('\t', t1 + 1);
    // Lines without two tabs, and below those without a usable code point, are passed over instead
    // of failing the read.
    if (t2 == std::string::npos) return true;
    std::string field = line.substr(t1 + 1, t2 - t1 - 1);
    bool wanted = false;
    for (const std::string &f : fields) wanted |= f == field;
    if (!wanted) return true;
    uint32_t cp = DataParseUPlus(line.substr(0, t1));
    if (!cp) return true;
    // The value is the rest of the line, later tabs and blanks included. A later line for the same
    // character and field replaces it.
    std::string value = line.substr(t2 + 1);
    if (!value.empty() && value.back() == '\r') value.pop_back();
    (*table)[cp][field] = value;
    return true;
  });
}

std::vector<std::pair<std::string, long>> DataParsePinlu(const std::string &value) {
  std::vector<std::pair<std::string, long>> out;
  for (const std::string &item : DataSplitBlanks(value)) {
    size_t open = item.find('(');
    // The final ")" is required, so the number parse below has a character to stop at; "hao(12x)"
    // stops at the "x" and is skipped.
    if (open == std::string::npos || open == 0 || item.back() != ')') continue;
    char *end = nullptr;
    long n = strtol(item.c_str() + open + 1, &end, 10);
    if (*end != ')' || n < 0) continue;
    out.push_back({item.substr(0, open), n});
  }
  return out;
}

// ---- the reading-order table ------------------------------------------------------------

KVStatus DataReadingOrderRead(const char *path, ReadingOrder *order, std::string *error) {
  return EachLine(path, error, [order](std::string &line, std::string *why) {
    line = Trim(line);
    if (line.empty() || line[0] == '#') return true;
    std::vector<std::string> f = DataSplitBlanks(line);
    // Four words means the character, the dictionary and at least two readings.
    if (f.size() < 4 || DataCodePoints(f[0]).size() != 1 || (f[1] != "ci" && f[1] != "zi")) {
      *why = "expected \"C ci|zi reading reading...\"";
      return false;
    }
    auto &table = f[1] == "ci" ? order->cidian : order->zidian;
    // A second line for the same character and dictionary replaces the first, unlike in the jieba
    // table.
    table[f[0]] = std::vector<std::string>(f.begin() + 2, f.end());
    return true;
  });
}

// ---- helpers -----------------------------------------------------------------------------------

std::vector<uint32_t> DataCodePoints(const std::string &text) {
  std::vector<uint32_t> out;
  const char *p = text.c_str();
  const char *end = p + text.size();
  while (p < end) {
    int len = 0;
    int cp = Utf8Decode(p, &len);
    // A length of 0 or less would keep the loop on the same byte forever, so it moves on by one. A
    // negative code point goes out as U+FFFD, which keeps a place for it in the count.
    if (len <= 0) len = 1;
    out.push_back(cp < 0 ? 0xFFFD : uint32_t(cp));
    p += len;
  }
  return out;
}

// A code point that Utf8Encode gives no bytes for becomes an empty string and so vanishes from a
// longer text.
std::string DataUtf8(uint32_t codePoint) {
  char buffer[8];
  int n = Utf8Encode(codePoint, buffer);
  return std::string(buffer, n > 0 ? n : 0);
}

std::string DataUtf8(const std::vector<uint32_t> &codePoints) {
  std::string out;
  for (uint32_t c : codePoints) out += DataUtf8(c);
  return out;
}

KVStatus DataWriteFileAtomic(const std::string &path, const std::string &bytes, std::string *error) {
  // Beside the target, so that the rename stays within one file system and replaces the old file
  // in one step.
  std::string temp = path + ".XXXXXX";
  // mkstemp writes the chosen name over the X's, so it needs a writable buffer that ends in a zero
  // byte.
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());
  if (fd < 0) {
    *error = "cannot create a temporary file beside " + path + ": " + strerror(errno);
    return KV_ERR_OPEN;
  }
  size_t done = 0;
  // write may take fewer bytes than offered; the loop goes on from `done`, and an error leaves
  // `done` short, which the check below sees.
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += size_t(n);
  }
  // The data is flushed before the rename, so that after a crash the final name does not stand for
  // contents that had not reached the disk.
  bool ok = done == bytes.size() && fsync(fd) == 0;
  // close comes first in the expression, so the descriptor is released even when writing has
  // failed.
  ok = close(fd) == 0 && ok;
  if (!ok || rename(name.data(), path.c_str()) != 0) {
    unlink(name.data());
    *error = "cannot write " + path + ": " + strerror(errno);
    return KV_ERR_WRITE;
  }
  // mkstemp creates the file readable by its owner alone; this opens it for reading by others.
  chmod(path.c_str(), 0644);
  return KV_OK;
}

// The extraction treats "\r" as white space, so a CRLF line end does not stick to the last word.
// Blank text gives an empty list.
std::vector<std::string> DataSplitBlanks(const std::string &s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  std::string w;
  while (in >> w) out.push_back(w);
  return out;
}

// "a\r\n\nb" gives "a", "" and "b": empty lines inside the text are kept, and one "\r" is taken
// off the end of a line.
std::vector<std::string> DataLines(const std::string &text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    if (!out.back().empty() && out.back().back() == '\r') out.back().pop_back();
    start = end + 1;
  }
  return out;
}

std::string DataHexBytes(const uint8_t *bytes, size_t count) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < count; i++) {
    // The high half goes first: 0x2F gives "2F".
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 0xF];
  }
  return out;
}
