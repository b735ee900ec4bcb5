// SPDX-License-Identifier: GPL-3.0-or-later
// Real texts of each kind a user may open, cut into files and written by
// iconv in the CJK encodings, UTF-16 and UTF-8, for the tests and the bench
// of format guessing: which files are read right, which are asked about,
// and which are opened as another reading (a silent misread).
//
// The texts come from Debian packages: fortunes-zh (simplified prose and
// poems; their full forms made by libopencc, loaded when there), the
// Japanese manual pages of manpages-ja, the Korean messages of coreutils,
// the GPL's text; pinyin, hanzi with pinyin, short Japanese and Korean with
// hanja and Cantonese are written here; Czech, Slovak, Polish and Russian
// are apt's messages.  A kind whose source is missing is left out.
#pragma once

#include <dlfcn.h>
#include <iconv.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/ch_utf8.h"
#include "documents/ch_codec.h"
#include "documents/ch_format.h"
#include "documents/tests/fortunes_text.h"

struct CorpusKind {
  std::string name;
  std::string text;
  bool chinese;  // a Chinese text: in a format the program reads it must open
};

struct CorpusEncoding {
  const char *name;  // iconv's
  const char *bom;   // the mark written before the text, or ""
  bool readable;     // a format the program reads: GB, Big5+ and Unicode
};

inline const CorpusEncoding kCorpusEncodings[] = {
    {"GB2312", "", true},        {"GBK", "", true},          {"GB18030", "", true},
    {"BIG5", "", true},          {"CP950", "", true},        {"BIG5-HKSCS", "", false},
    {"EUC-KR", "", false},       {"CP949", "", false},       {"ISO-2022-KR", "", false},
    {"SHIFT_JIS", "", false},    {"CP932", "", false},       {"EUC-JP", "", false},
    {"ISO-2022-JP", "", false},  {"UTF-16LE", "", true},     {"UTF-16BE", "", true},
    {"UTF-16LE", "\xFF\xFE", true}, {"UTF-16BE", "\xFE\xFF", true}, {"UTF-8", "", true},
    {"UTF-8", "\xEF\xBB\xBF", true}, {"EUC-TW", "", false},   {"HZ", "", true},
    {"CP1250", "", false},       {"ISO-8859-2", "", false},  {"CP1251", "", false},
    {"KOI8-R", "", false},
};

inline std::string CorpusEncodingLabel(const CorpusEncoding &e) {
  return std::string(e.name) + (*e.bom ? "+mark" : "");
}

// ---- texts -------------------------------------------------------------------------------

// Simplified to full form by libopencc (s2t), loaded at run time; empty when
// it is not installed.
inline std::string CorpusToFullForm(const std::string &simple) {
  void *so = dlopen("libopencc.so.1.1", RTLD_NOW | RTLD_LOCAL);
  if (!so) so = dlopen("libopencc.so", RTLD_NOW | RTLD_LOCAL);
  if (!so) return {};
  using OpenFn = void *(*)(const char *);
  using ConvertFn = char *(*)(void *, const char *, size_t);
  using FreeFn = void (*)(char *);
  using CloseFn = int (*)(void *);
  auto open = reinterpret_cast<OpenFn>(dlsym(so, "opencc_open"));
  auto convert = reinterpret_cast<ConvertFn>(dlsym(so, "opencc_convert_utf8"));
  auto release = reinterpret_cast<FreeFn>(dlsym(so, "opencc_convert_utf8_free"));
  auto close = reinterpret_cast<CloseFn>(dlsym(so, "opencc_close"));
  std::string full;
  if (open && convert && release && close) {
    void *cc = open("s2t.json");
    if (cc != reinterpret_cast<void *>(-1)) {
      if (char *out = convert(cc, simple.data(), simple.size())) {
        full = out;
        release(out);
      }
      close(cc);
    }
  }
  dlclose(so);
  return full;
}

// A roff page's text: request lines dropped, font and character escapes
// taken out.
inline std::string CorpusRoffText(const std::string &roff) {
  std::string text;
  size_t start = 0;
  while (start < roff.size()) {
    size_t end = roff.find('\n', start);
    if (end == std::string::npos) end = roff.size();
    std::string line = roff.substr(start, end - start);
    start = end + 1;
    if (line.empty() || line[0] == '.' || line[0] == '\'') continue;
    std::string out;
    for (size_t i = 0; i < line.size(); i++) {
      if (line[i] != '\\' || i + 1 >= line.size()) {
        out += line[i];
        continue;
      }
      char e = line[++i];
      if (e == 'f' && i + 1 < line.size()) {
        if (line[i + 1] == '(' && i + 3 < line.size()) i += 3;
        else if (line[i + 1] == '[') i = line.find(']', i);
        else ++i;
      } else if (e == '(' && i + 2 < line.size()) {
        i += 2;
      } else if (e == '-' || e == '\\' || e == 'e') {
        out += e == '-' ? '-' : '\\';
      } else if (e == '"') {
        break;
      } else if (e == '&' || e == '/' || e == ',' || e == '|' || e == '^') {
      } else {
        out += e;
      }
      if (i == std::string::npos) break;
    }
    if (!out.empty()) text += out + "\n";
  }
  return text;
}

// The Japanese manual pages' text (or another language's: "zh_TW"), pages
// in name order, up to `limit` bytes.
inline std::string CorpusJapaneseManuals(size_t limit, const char *language = "ja") {
  std::vector<std::filesystem::path> pages;
  std::error_code ec;
  for (const char *section : {"man1", "man8"})
    for (auto &e : std::filesystem::directory_iterator(std::filesystem::path("/usr/share/man") / language / section, ec))
      if (e.path().extension() == ".gz") pages.push_back(e.path());
  std::sort(pages.begin(), pages.end());
  std::string text;
  for (const auto &p : pages) {
    gzFile gz = gzopen(p.c_str(), "rb");
    if (!gz) continue;
    std::string roff;
    char chunk[8192];
    int got;
    while ((got = gzread(gz, chunk, sizeof chunk)) > 0) roff.append(chunk, static_cast<size_t>(got));
    gzclose(gz);
    if (roff.compare(0, 4, ".so ") == 0) continue;  // a link to another page
    text += CorpusRoffText(roff);
    if (text.size() >= limit) break;
  }
  return text;
}

// The translations of a gettext catalogue (.mo), one a line.
inline std::string CorpusCatalogue(const char *path) {
  std::ifstream in(path, std::ios::binary);
  std::string mo((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto word = [&](size_t at) -> uint32_t {
    if (at + 4 > mo.size()) return 0;
    uint32_t v;
    memcpy(&v, mo.data() + at, 4);
    return v;
  };
  if (word(0) != 0x950412DEu) return {};
  uint32_t count = word(8), table = word(16);
  std::string text;
  for (uint32_t i = 1; i < count; i++) {  // entry 0 is the header
    uint32_t length = word(table + 8 * i), offset = word(table + 8 * i + 4);
    if (offset + length > mo.size()) break;
    std::string s = mo.substr(offset, length);
    std::replace(s.begin(), s.end(), '\0', '\n');  // plural forms
    text += s;
    if (text.empty() || text.back() != '\n') text += '\n';
  }
  return text;
}

inline const char kCorpusPinyin[] =
    "Cóngqián yǒu zuò shān, shān shàng yǒu zuò miào, miào lǐ yǒu gè lǎo héshang zài gěi xiǎo héshang jiǎng gùshi.\n"
    "Tā jiǎng de shì shénme ne? Cóngqián yǒu zuò shān, shān shàng yǒu zuò miào.\n"
    "Wǒ jiào Lǐ Míng, shì Běijīng Dàxué de xuésheng. Wǒ xǐhuan dǎ lánqiú, yě xǐhuan kàn shū.\n"
    "Jīntiān tiānqì hěn hǎo, wǒmen yìqǐ qù gōngyuán sànbù ba. Nǐ juéde zěnmeyàng?\n"
    "Chuáng qián míng yuè guāng, yí shì dì shàng shuāng. Jǔ tóu wàng míng yuè, dī tóu sī gùxiāng.\n"
    "Lǜsè de shùyè zài fēng zhōng yáodòng, nǚháir zài hé biān chàng gē.\n"
    "Zhōngguó yǒu wǔqiān duō nián de lìshǐ, Chángchéng shì shìjiè shàng zuì zhùmíng de jiànzhù zhī yī.\n"
    "Xièxie nǐ de bāngzhù! Bú kèqi, zhè shì wǒ yīnggāi zuò de.\n"
    "Qǐngwèn, qù huǒchēzhàn zěnme zǒu? Yìzhí wǎng qián zǒu, dào dì-èr gè lùkǒu wǎng zuǒ guǎi.\n"
    "Xué ér shí xí zhī, bú yì yuè hū? Yǒu péng zì yuǎnfāng lái, bú yì lè hū?\n";

inline const char kCorpusHanziPinyin[] =
    "从前 cóngqián 有座山 yǒu zuò shān，山上 shān shàng 有座庙 yǒu zuò miào。\n"
    "我叫李明 wǒ jiào Lǐ Míng，是北京大学 shì Běijīng Dàxué 的学生 de xuésheng。\n"
    "今天天气很好 jīntiān tiānqì hěn hǎo，我们一起去公园散步吧 wǒmen yìqǐ qù gōngyuán sànbù ba。\n"
    "床前明月光 chuáng qián míng yuè guāng，疑是地上霜 yí shì dì shàng shuāng。\n"
    "举头望明月 jǔ tóu wàng míng yuè，低头思故乡 dī tóu sī gùxiāng。\n"
    "绿色 lǜsè 的树叶 de shùyè 在风中摇动 zài fēng zhōng yáodòng，女孩儿 nǚháir 在河边唱歌 zài hé biān chàng gē。\n"
    "谢谢你的帮助 xièxie nǐ de bāngzhù！不客气 bú kèqi。\n"
    "请问 qǐngwèn，去火车站怎么走 qù huǒchēzhàn zěnme zǒu？\n"
    "学而时习之 xué ér shí xí zhī，不亦说乎 bú yì yuè hū？\n";

inline const char kCorpusKanjiKana[] =
    "吾輩は猫である。名前はまだ無い。\n"
    "どこで生れたかとんと見当がつかぬ。何でも薄暗いじめじめした所でニャーニャー泣いていた事だけは記憶している。\n"
    "日本語のテキストです。今日はいい天気ですね。私は学生です。\n"
    "東京駅から新幹線に乗って、京都へ行きました。お寺や神社をたくさん見ました。\n"
    "この本はとても面白いので、友達にも読んでもらいたいと思います。\n";

// Written Cantonese, in full form: a stand-in written for these tests (no
// packaged Cantonese text is at hand).
inline const char kCorpusCantonese[] =
    "我哋今日去咗旺角食嘢，啲嘢好好食，不過好貴。\n"
    "佢哋兩個拍拖好耐喇，下個月就結婚。\n"
    "你食咗飯未呀？我仲未食，等陣先去。\n"
    "呢度冇人識講普通話，你講廣東話啦。\n"
    "嗰間舖頭啲嘢咁平，唔怪得咁多人排隊。\n"
    "佢講嘅嘢我唔係好明，你可唔可以再講多次？\n"
    "聽日落雨，記住帶遮呀，唔好搞到成身濕晒。\n"
    "我諗佢唔會嚟喇，佢話要返工到好夜。\n"
    "你搵乜嘢呀？我搵緊我條鎖匙，頭先仲喺度㗎。\n"
    "咪嘥時間喇，快啲攞埋啲行李走啦。\n"
    "乜你咁早返嚟嘅？今日公司冇嘢做，老細畀我哋早放。\n"
    "啱啱先至聽講佢搬咗去新界住，屋企大咗好多。\n";

inline const char kCorpusKana[] =
    "こんにちは。わたしは がくせいです。\n"
    "きょうは いい てんきですね。あした また あいましょう。\n"
    "ありがとう ございます。どういたしまして。\n"
    "カタカナで コーヒーと ケーキを たのみました。\n";

inline const char kCorpusHangulHanja[] =
    "悠久한 歷史와 傳統에 빛나는 우리 大韓國民은 3·1運動으로 建立된 大韓民國臨時政府의 法統과 "
    "不義에 抗拒한 4·19民主理念을 繼承하고,\n"
    "祖國의 民主改革과 平和的 統一의 使命에 立脚하여 正義·人道와 同胞愛로써 民族의 團結을 鞏固히 하고,\n"
    "모든 社會的 弊習과 不義를 打破하며, 自律과 調和를 바탕으로 自由民主的 基本秩序를 더욱 確固히 하여\n"
    "政治·經濟·社會·文化의 모든 領域에 있어서 各人의 機會를 均等히 하고, 能力을 最高度로 發揮하게 하며,\n"
    "自由와 權利에 따르는 責任과 義務를 完遂하게 하여, 안으로는 國民生活의 均等한 向上을 基하고\n"
    "밖으로는 項久的인 世界平和와 人類共榮에 이바지함으로써 우리들과 우리들의 子孫의 安全과 自由와 "
    "幸福을 永遠히 確保할 것을 다짐하면서\n";

// The kinds, each text at least `least` bytes where its source has that
// much (a short text is repeated to it).
inline std::vector<CorpusKind> CorpusKinds(size_t least) {
  std::vector<CorpusKind> kinds;
  auto grow = [&](std::string text) {
    if (text.empty()) return text;
    std::string out = text;
    while (out.size() < least) out += text;
    return out;
  };
  auto add = [&](const char *name, std::string text, bool chinese) {
    if (!text.empty()) kinds.push_back({name, grow(std::move(text)), chinese});
  };
  const std::string fortunes = "/usr/share/games/fortunes/";
  std::string prose = FortunesProse((fortunes + "chinese").c_str());
  std::string poems = FortunesProse((fortunes + "tang300").c_str()) + FortunesProse((fortunes + "song100").c_str());
  add("simplified prose", prose, true);
  add("simplified poems", poems, true);
  size_t proseEnd = prose.find('\n', std::min(prose.size(), std::max(least, size_t{1} << 20) + 4096));
  add("full-form prose", CorpusToFullForm(prose.substr(0, proseEnd)), true);
  add("full-form poems", CorpusToFullForm(poems), true);
  add("pinyin", kCorpusPinyin, true);
  add("hanzi with pinyin", kCorpusHanziPinyin, true);
  std::ifstream gpl("/usr/share/common-licenses/GPL-3");
  add("English", std::string((std::istreambuf_iterator<char>(gpl)), std::istreambuf_iterator<char>()), false);
  add("Japanese manuals", CorpusJapaneseManuals(std::max(least, size_t{1} << 20)), false);
  add("kanji and kana", kCorpusKanjiKana, false);
  add("kana", kCorpusKana, false);
  add("hangul", CorpusCatalogue("/usr/share/locale/ko/LC_MESSAGES/coreutils.mo"), false);
  add("hangul with hanja", kCorpusHangulHanja, false);
  add("Cantonese", kCorpusCantonese, true);
  // The code pages of Central and Eastern Europe: apt's messages.
  for (const char *language : {"Czech:cs", "Slovak:sk", "Polish:pl", "Russian:ru"}) {
    std::string name(language, strchr(language, ':'));
    add(name.c_str(),
        CorpusCatalogue(("/usr/share/locale/" + std::string(strchr(language, ':') + 1) + "/LC_MESSAGES/apt.mo").c_str()),
        false);
  }
  return kinds;
}

// ---- cuts --------------------------------------------------------------------------------

enum CorpusCutSize { CUT_LINE, CUT_LINES, CUT_10K, CUT_1M };
inline const char *CorpusCutName(CorpusCutSize s) {
  static const char *names[] = {"one line", "a few lines", "~10 KB", "~1 MB"};
  return names[s];
}

// Whole lines of the text from a line drawn at random: one line that holds
// something beyond ASCII when the text has such lines, three to six lines,
// or lines up to about 10 KB or 1 MB.
inline std::string CorpusCut(const std::string &text, CorpusCutSize size, std::mt19937 &random) {
  std::vector<size_t> starts{0};
  for (size_t i = 0; i + 1 < text.size(); i++)
    if (text[i] == '\n') starts.push_back(i + 1);
  size_t bytes = size == CUT_10K ? 10000 : size == CUT_1M ? 1000000 : 0;
  size_t first = random() % starts.size();
  if (bytes && text.size() - starts[first] < bytes) first = 0;
  if (size == CUT_LINE) {
    for (size_t tries = 0; tries < starts.size(); tries++, first = (first + 1) % starts.size()) {
      size_t end = first + 1 < starts.size() ? starts[first + 1] : text.size();
      std::string line = text.substr(starts[first], end - starts[first]);
      if (line.size() > 1 && std::any_of(line.begin(), line.end(), [](char c) { return c & 0x80; })) return line;
    }
  }
  size_t lines = size == CUT_LINE ? 1 : size == CUT_LINES ? 3 + random() % 4 : starts.size();
  size_t last = std::min(starts.size(), first + lines);
  std::string cut;
  for (size_t i = first; i < last && (!bytes || cut.size() < bytes); i++) {
    size_t end = i + 1 < starts.size() ? starts[i + 1] : text.size();
    cut.append(text, starts[i], end - starts[i]);
  }
  return cut;
}

// ---- writing and judging -----------------------------------------------------------------

// GB 2312 bytes (iconv's) written as HZ: each line's runs of two-byte codes
// between "~{" and "~}", "~" doubled.  With `softBreaks` a long line is
// broken by "~" newline (HZ's soft line break, which the text does not
// hold) every `width` bytes or so, inside a run as well, so that one run
// may go on for the whole line.  (glibc's iconv has no HZ: this
// writer stands in for one.)
inline std::string CorpusGbToHz(const std::string &gb, bool softBreaks = false, size_t width = 76) {
  std::string hz;
  bool inGb = false;
  size_t lineBytes = 0;
  auto put = [&](const std::string &piece) {
    hz += piece;
    lineBytes += piece.size();
  };
  for (size_t i = 0; i < gb.size(); i++) {
    unsigned char b = static_cast<unsigned char>(gb[i]);
    if (b >= 0xA1 && i + 1 < gb.size()) {
      if (!inGb) put("~{"), inGb = true;
      put(std::string{static_cast<char>(b & 0x7F), static_cast<char>(gb[i + 1] & 0x7F)});
      ++i;
      if (softBreaks && lineBytes >= width) hz += "~\n", lineBytes = 0;
      continue;
    }
    if (inGb) put("~}"), inGb = false;
    if (b == '\n') hz += '\n', lineBytes = 0;
    else put(b == '~' ? "~~" : std::string(1, static_cast<char>(b)));
  }
  if (inGb) hz += "~}";
  return hz;
}

// The text in the encoding, its lines that the encoding cannot hold left
// out (*kept: the text written); empty when it holds none.
inline std::string CorpusEncode(const std::string &text, const CorpusEncoding &e, std::string *kept) {
  if (strcmp(e.name, "HZ") == 0) {
    std::string gb = CorpusEncode(text, {"GB2312", "", true}, kept);
    return gb.empty() ? gb : e.bom + CorpusGbToHz(gb);
  }
  iconv_t cd = iconv_open(e.name, "UTF-8");
  kept->clear();
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  std::vector<char> out(text.size() * 4 + 64);
  auto convert = [&](const std::string &in, std::string *bytes) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char *src = const_cast<char *>(in.data()), *dst = out.data();
    size_t left = in.size(), room = out.size();
    if (iconv(cd, &src, &left, &dst, &room) == static_cast<size_t>(-1)) return false;
    if (iconv(cd, nullptr, nullptr, &dst, &room) == static_cast<size_t>(-1)) return false;
    if (bytes) bytes->assign(out.data(), static_cast<size_t>(dst - out.data()));
    return true;
  };
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    std::string line = text.substr(start, end - start);
    start = end;
    if (convert(line, nullptr)) *kept += line;
  }
  std::string bytes;
  if (kept->empty() || !convert(*kept, &bytes)) kept->clear(), bytes.clear();
  iconv_close(cd);
  return bytes.empty() ? bytes : e.bom + bytes;
}

// One of the characters that code tables give for the same code: iconv's
// GB 2312 and Big5 tables map a few codes to other characters than ICU's
// (the katakana middle dot for the middle dot, the wave dash for the
// full-width tilde, ...).  Both sides of a comparison go through it.
inline long CorpusSameCharacter(long c) {
  switch (c) {
    case 0x30FB: return 0xB7;
    case 0x2015: return 0x2014;
    case 0x2013: return 0x2014;  // Big5's A156: the program's Big5+ table has the em dash
    case 0xFF5E: return 0x301C;
    case 0x2225: return 0x2016;
    case 0xFFE0: return 0xA2;
    case 0xFFE1: return 0xA3;
    case 0xFFE2: return 0xAC;
    case 0x2027: return 0x2022;
    case 0xFE51: return 0x3001;
    default: return c;
  }
}

inline std::string CorpusSameText(const std::string &text) {
  std::string out;
  for (const char *p = text.c_str(); *p;) {
    int length = 0;
    int c = Utf8Decode(p, &length);
    p += length > 0 ? length : 1;
    char utf8[8] = {};
    Utf8EncodeZ(static_cast<uint32_t>(CorpusSameCharacter(c < 0 ? 0xFFFD : c)), utf8);
    out += utf8;
  }
  return out;
}

// The bytes as the program reads them in the format, a leading byte-order
// mark left out.
inline std::string CorpusDecoded(const std::string &bytes, int format) {
  std::string text;
  const unsigned char *p = reinterpret_cast<const unsigned char *>(bytes.data());
  for (size_t at = 0; at < bytes.size();) {
    int used = 0;
    long c = DecodeCharInFormat(p + at, bytes.size() - at, &used, format);
    if (c == CODEC_END) break;
    at += static_cast<size_t>(used > 0 ? used : 1);
    if (c >= 0xD800 && c <= 0xDBFF) {  // a UTF-16 surrogate pair
      long low = DecodeCharInFormat(p + at, bytes.size() - at, &used, format);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        at += static_cast<size_t>(used);
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      }
    }
    if (c == 0xFEFF && text.empty()) continue;
    c = CorpusSameCharacter(c);
    char utf8[8] = {};
    Utf8EncodeZ(static_cast<uint32_t>(c < 0 ? 0xFFFD : c), utf8);
    text += utf8;
  }
  return text;
}

enum CorpusOutcome { CORPUS_READ_RIGHT, CORPUS_ASKED, CORPUS_MISREAD };

// Detects the format of the file as opening it does (a name without a
// known extension) and reads it: *format is what detection answered.
inline CorpusOutcome CorpusOpen(const std::string &bytes, const std::string &text, int *format) {
  FILE *f = fmemopen(const_cast<char *>(bytes.data()), bytes.size(), "rb");
  *format = f ? DetectFileFormat(f, "cut.qqq") : -1;
  if (f) fclose(f);
  if (*format == 0) return CORPUS_ASKED;
  if (*format < 0) return CORPUS_MISREAD;
  return CorpusDecoded(bytes, *format) == CorpusSameText(text) ? CORPUS_READ_RIGHT : CORPUS_MISREAD;
}
