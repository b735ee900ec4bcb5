// SPDX-License-Identifier: GPL-3.0-or-later
// Short texts of each kind a user reads and writes, for the tests that
// write them in every format and read them back.
#pragma once

#include <string>

struct TextKind {
  const char *name;
  std::string text;
};

inline const TextKind kTextKinds[] = {
    {"simplified", "你好，中国人喜欢吃饺子。我们今天去北京看朋友。\n这本书很有意思，我想再看一遍。\n"},
    {"full form", "這個國家的歷史與傳統，讓學習漢語的學生們覺得興趣盎然。\n寫書法、讀經典，都離不開對繁體字的認識。\n"},
    {"hanzi with pinyin", "你好 nǐ hǎo。我是学生 wǒ shì xuésheng。\n谢谢 xièxie，再见 zàijiàn！\n"},
    {"pinyin", "Nǐ hǎo! Wǒ shì xuésheng. Wǒmen qù Běijīng.\nXièxie nǐ, zàijiàn!\n"},
    {"English", "The quick brown fox jumps over the lazy dog, (c) 2026 & more.\n"},
    {"French/German", "Café crème, über den Fluß. Été à Paris, Ölkännchen für Jürgen.\n"},
    {"one character", "中\n"},
    {"Extension B", "\xF0\xA0\xAE\xB7野家的\xF0\xA0\x80\x8B字。\n"},  // 𠮷 U+20BB7, 𠀋 U+2000B
};
