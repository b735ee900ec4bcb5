#include "builder/ch_datafreq.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr uint32_t kUroFirst = 0x4E00;  // CJK Unified Ideographs, the block jieba's shares count
constexpr uint32_t kUroLast = 0x9FFF;
constexpr double kPerMillion = 1e6;

// A character is the full form of another when its kSimplifiedVariant names
// other characters only; Pinlu counts such characters under their simple
// form.  One that also names itself (著: 著 着) is simple in some readings
// and keeps its Pinlu share.
bool IsFullFormOfAnother(uint32_t cp, const std::map<std::string, std::string> &fields) {
  auto it = fields.find("kSimplifiedVariant");
  if (it == fields.end()) return false;
  size_t start = 0;
  const std::string &v = it->second;
  while (start < v.size()) {
    size_t end = v.find(' ', start);
    if (end == std::string::npos) end = v.size();
    if (DataParseUPlus(v.substr(start, end - start)) == cp) return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

int DataWordValue(double count, double characters) {
  if (characters <= 0 || count <= 0) return 0;
  double x = count * kPerMillion / characters;
  long v = std::lround(x);
  if (v == DATA_WORD_V_AVOIDED) v = x < DATA_WORD_V_AVOIDED ? DATA_WORD_V_AVOIDED - 1 : DATA_WORD_V_AVOIDED + 1;
  if (v > DATA_WORD_V_MAX) v = DATA_WORD_V_MAX;
  return int(v);
}

void DataRankCharacters(const JiebaTable &jieba, const UnihanTable &unihan, DataCharRanks *ranks) {
  std::map<uint32_t, double> jiebaCount;
  for (const auto &[word, w] : jieba.words)
    for (uint32_t c : DataCodePoints(word))
      if (c >= kUroFirst && c <= kUroLast) jiebaCount[c] += double(w.count);

  std::map<uint32_t, double> pinlu;
  double pinluTotal = 0;
  for (const auto &[cp, fields] : unihan) {
    auto it = fields.find("kHanyuPinlu");
    if (it == fields.end() || IsFullFormOfAnother(cp, fields)) continue;
    double sum = 0;
    for (const auto &reading : DataParsePinlu(it->second)) sum += double(reading.second);
    if (sum <= 0) continue;
    pinlu[cp] = sum;
    pinluTotal += sum;
  }

  ranks->score.clear();
  for (const auto &[cp, n] : jiebaCount)
    if (n > 0 && jieba.characters > 0) ranks->score[cp] = n * kPerMillion / jieba.characters;
  for (const auto &[cp, n] : pinlu) {
    double share = n * kPerMillion / pinluTotal;
    auto it = ranks->score.find(cp);
    if (it == ranks->score.end()) ranks->score[cp] = share;
    else it->second = (it->second + share) / 2;
  }

  ranks->order.clear();
  ranks->rank.clear();
  for (const auto &[cp, s] : ranks->score) ranks->order.push_back(cp);
  std::stable_sort(ranks->order.begin(), ranks->order.end(), [&](uint32_t a, uint32_t b) {
    double sa = ranks->score.at(a), sb = ranks->score.at(b);
    return sa != sb ? sa > sb : a < b;
  });
  for (size_t i = 0; i < ranks->order.size(); i++) ranks->rank[ranks->order[i]] = int(i + 1);
}

std::string DataZifreqImage(const DataCharRanks &ranks, const std::set<uint32_t> &entries) {
  std::string image;
  image.reserve((DATA_ZIFREQ_LAST - DATA_ZIFREQ_FIRST + 1) * 2);
  for (uint32_t cp = DATA_ZIFREQ_FIRST; cp <= DATA_ZIFREQ_LAST; cp++) {
    uint16_t value = entries.count(cp) ? DATA_ZIFREQ_ENTRY : DATA_ZIFREQ_NONE;
    auto it = ranks.rank.find(cp);
    if (it != ranks.rank.end() && it->second <= DATA_RANK_MAX) value = uint16_t(it->second);
    image += char(value >> 8);
    image += char(value & 0xFF);
  }
  return image;
}

KVStatus DataMostUsedText(const DataCharRanks &ranks, int full, std::string *text, std::string *error) {
  if (full && ranks.order.size() < size_t(DATA_MOSTUSED_COUNT)) {
    *error = "only " + std::to_string(ranks.order.size()) + " characters are ranked; the most-used list needs " +
             std::to_string(DATA_MOSTUSED_COUNT);
    return KV_ERROR;
  }
  text->clear();
  size_t count = std::min(ranks.order.size(), size_t(DATA_MOSTUSED_COUNT));
  for (size_t i = 0; i < count; i++) {
    // A character beyond the zifreq block would break "position k has value k".
    if (ranks.order[i] < DATA_ZIFREQ_FIRST || ranks.order[i] > DATA_ZIFREQ_LAST) {
      char name[16];
      snprintf(name, sizeof name, "U+%04X", unsigned(ranks.order[i]));
      *error = std::string("most-used character ") + name + " lies outside the frequency file";
      return KV_ERROR;
    }
    *text += DataUtf8(ranks.order[i]);
    if ((i + 1) % DATA_MOSTUSED_PER_LINE == 0 || i + 1 == count) *text += '\n';
  }
  return KV_OK;
}
