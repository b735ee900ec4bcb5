// SPDX-License-Identifier: GPL-3.0-or-later
// The readings Quick pinyin takes from the full data build (label "data";
// run after data.FullBuild): a character whose toneless reading only the
// word counts know (李, counted in 行李) is read with its own tone first,
// while one whose neutral reading the dictionary gives (的) keeps it; and
// the silent segmentation under a pinyin copy, which must not let a rare
// word (面的, a minibus) take the place of a common one (下面 | 的).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "core/ch_opt.h"
#include "core/ch_path.h"
#include "dict/ch_dict.h"
#include "dict/ch_dictfile.h"
#include "dict/ch_keys.h"
#include "dict/ch_pinyin.h"
#include "documents/ch_pinyincopy.h"
#include "documents/ch_segment.h"
#include "documents/tests/fortunes_text.h"
#include "documents/tests/full_library_fixture.h"
#include "documents/tests/mtc_text.h"
#include "documents/tests/pinyin_agreement.h"
#include "shell/headless/headless.h"
#include "storage/ch_tree.h"

namespace {

class ReadingDataTest : public FullLibraryTest {
 protected:
  void SetUp() override {
    FullLibraryTest::SetUp();
    if (HasFatalFailure()) return;
  }
  static std::string FirstReading(uint32_t c) {
    uint16_t codes[20];
    int n = ZiReadingsOfChar(c, codes, 20, 0);
    char text[PINYIN_SYLLABLE_BUF] = "";
    if (n <= 0 || PinyinSyllableToText(text, codes[0]) != KV_OK) return "<none>";
    return text;
  }
  // Each source's pinyin copy (one reading a word, segmented silently)
  // holds its reading.
  struct Held {
    const char *source, *reading;
  };
  static void ExpectCopiesHold(std::initializer_list<Held> cases) {
    PinyinCopySetMode(1);
    for (const Held &c : cases) {
      std::string copy = TextThroughJob(c.source, [](MtcJob *job) { MakePinyinCopyAsk(job, 0, 1); });
      EXPECT_NE(copy.find(c.reading), std::string::npos) << c.source << " -> " << copy;
    }
    PinyinCopySetMode(0);
  }
};

TEST_F(ReadingDataTest, ToneOfItsOwnBeforeAToneOnlyWordsCount) {
  EXPECT_EQ(FirstReading(0x674E), "l\xC7\x90");  // 李 lǐ
  EXPECT_EQ(FirstReading(0x7684), "de");         // 的 de
}

TEST_F(ReadingDataTest, PinyinCopiesReadTheCommonWordsOfTheirSentence) {
  struct Case {
    const char *source, *copy;
  } cases[] = {
      {"按下面的方式。", "Àn xiàmiàn de fāngshì."},
      {"按下面的方法做。", "Àn xiàmiàn de fāngfǎ zuò."},
  };
  PinyinCopySetMode(1);  // one reading a word, segmented silently
  for (const Case &c : cases)
    EXPECT_EQ(TextThroughJob(c.source, [](MtcJob *job) { MakePinyinCopyAsk(job, 0, 1); }), c.copy) << c.source;
  PinyinCopySetMode(0);
}


// A character standing alone is not read with a reading it has only
// inside words (the noun suffix zi of 椅子, the erhua r, shang of 衣裳);
// one whose unstressed reading is a word of its own (么, 的) keeps it.
TEST_F(ReadingDataTest, ACharacterStandingAloneTakesNoReadingOnlyWordsGive) {
  struct Case {
    const char *source, *copy;
  } cases[] = {
      {"它在子进程中运行。", "Tā zài zǐ jìnchéng zhōng yùnxíng."},
      {"陆游《示儿》", "Lù Yóu «shì ér»"},
      {"绿衣黄裳。", "Lǜ yī huáng cháng."},
      {"椅子和一点儿水。", "Yǐzi hé yīdiǎnr shuǐ."},
      {"解好么？我的书。", "Jiě hǎo me? Wǒ de shū."},
  };
  PinyinCopySetMode(1);
  for (const Case &c : cases)
    EXPECT_EQ(TextThroughJob(c.source, [](MtcJob *job) { MakePinyinCopyAsk(job, 0, 1); }), c.copy) << c.source;
  PinyinCopySetMode(0);
}

// A polyphonic character standing alone as a word is read as its place
// asks: by the word counts (长 'long' alone, though its words mostly read
// zhǎng; 長, seldom counted alone, as 长), by its readings after another
// character in words (尽 as a verb), as a classifier or a unit of time
// after a numeral (一曲, 千载, 二十载), as a noun ending a title or after a
// demonstrative (渭城曲, 此曲), as a verb before an aspect suffix (得了) or
// before another word where its other reading is a particle (罢远征), 得 as
// the verb where no verb or adjective comes before it to take a
// complement, 为 completing a verb of two characters as wéi, 为 before an
// object of one character that ends its phrase as the verb wéi (为政以德,
// 和为贵, the chapter 为政篇 named by them) though 'for' before a longer
// word, a pronoun or a Latin word, before an object that 而 and a verb
// follow (为国而战), after the modern 都, 只 or 是, after a verb before a bound
// form (执政为民), and answering a 'for' before it (为腹不为目); 'for' too
// before the ones an act serves (为国为民, 服务为民, 立党为公, not 天下为公)
// and before 之 that a verb follows (为之而战), but wéi for an office or a
// person's conduct (为官, 为人很好), for a thing made then used
// (为黍而食之), completing a verb after the passive 被 (被选为), in the
// passive 为 ... 所, after a verb in 化 (格式化为), with no object before a
// clause's end or 而 (见义不为, 为而不恃; not 谁为 'for whom'), twice in
// a pair before objects of one character (為絺為綌), after a verb of naming
// or choosing (结为, 选他为), in 以 X 为 Y, after an adverb before nouns
// alone (曾经为皇家园林, 多为学生) or after a subject before a noun phrase
// closing the clause (首都为北京, 一年为十二个月, 此处为学校), in 化 X 为 Y, after 被 and a
// verb of naming (被任命为), in the passive 为 人 V without 所 (已为人熟知), and
// for a role (为人父母) or in 为人处世, after 谁 before a noun phrase that
// closes the clause (谁为行路人 'who is a stranger', 誰為此禍 'who made this
// disaster', taken out of the word 為此), but 'for' a
// person after a verb (醉倒为谁) and answering 'for' in the clause before
// (为己，…为人), while the common words keep their own readings (为了, 为期);
// 舍 after a noun or a bound noun, before a word of place or before a
// predicate of place as the noun shè (客舍, as the cidian's 茅舍; 吏舍; 舍南;
// 其舍近墓 'his house was near the graves'), not the verb shě (舍近求远);
// after 遑 'leisure' a verb of rest (不遑舍 shè, 遑處 chǔ).
TEST_F(ReadingDataTest, ALoneCharacterIsReadAsItsPlaceAsks) {
  ExpectCopiesHold({
      {"这条路很长。", "hěn cháng"},
      {"遡洄從之，道阻且長。", "qiě cháng"},  // the full form as its simple form, whose uses alone tell
      {"秋风落尽梧桐叶。", "jìn"},
      {"一曲新词酒一杯。", "qǔ xīncí"},
      {"白云千载空悠悠。", "qiān zǎi"},        // after a numeral, the unit of time
      {"焉知二十载，重上君子堂。", "zǎi"},      // after a numeral of two characters
      {"王维《渭城曲》", "qǔ»"},               // a title's last word names the work: a noun
      {"妙舞此曲神扬扬。", "cǐ qǔ"},           // after a demonstrative
      {"他得了第一名。", "Tā déle"},
      {"无宾主意，颇得清净理。", "pō dé"},     // after an adverb: the verb 'to obtain'
      {"道人得钱径沽酒。", "dé qián"},         // after a noun
      {"得此意以持身。", "Dé cǐ"},             // opening a clause
      {"这些套件运行得很好。", "yùnxíng de hěn"},  // after a verb, a complement follows
      {"何日平胡虏，良人罢远征。", "bà yuǎnzhēng"},  // the verb before a word, not the particle
      {"把语言环境设置为英文。", "shèzhì wéi"},   // completing a verb: 'as, into'
      {"你可以为常用的命令起别名。", "kěyǐ wèi"},  // after a modal: 'for'
      {"渭城朝雨浥轻尘，客舍青青柳色新。", "kè shè"},  // after a noun, the lodging
      {"宿甘露寺僧舍", "sēng shè"},
      {"穷家难舍，熟地难离。", "nán shě"},  // after an adjective, the verb 'to part with'
      {"子曰：“为政以德，譬如北辰。”", "wéi zhèng yǐ dé"},
      {"礼之用，和为贵。", "hé wéi guì"},
      {"-- 论语，为政篇", "wéi zhèng piān"},  // a chapter named by its first words
      {"其为人也孝弟。", "Qí wéi rén"},
      {"全心全意为人民服务。", "wèi"},
      {"这是为你。", "wèi nǐ"},
      {"为非 root 用户创建软件包。", "Wèi fēi"},
      {"坚持执政为民。", "wèi mín"},
      {"他这么做都是为钱。", "wèi qián"},
      {"我为爱而生。", "wèi ài"},
      {"为钱而来的人。", "Wèi qián"},
      {"他们为国而战。", "wèi guó"},
      {"全都为家。", "wèi jiā"},
      {"人不风流只为贫。", "zhǐ wèi pín"},
      {"是以圣人为腹不为目，故去彼取此。", "wèi fù bù wèi mù"},
      {"舍南舍北皆春水，但见群鸥日日来。", "Shè nán shè běi"},
      {"吏舍局终年，出郊旷清曙。", "Lì shè"},  // after a bound form that is a noun
      {"山川其舍诸？", "qí shě"},              // after a pronoun, the verb
      {"乃去，舍市旁。", "shè shì páng"},
      {"不要舍东西。", "shě dōngxi"},  // 东西 'things', a word of its own
      {"为国为民，侠之大者。", "Wèi guó wèi mín"},
      {"我们要服务为民。", "fúwù wèi mín"},
      {"一切为民。", "Yīqiè wèi mín"},
      {"立党为公，执政为民。", "Lì dǎng wèi gōng"},
      {"他献身为国。", "xiànshēn wèi guó"},
      {"他们为之而战。", "wèi zhī ér zhàn"},
      {"他为人很好。", "Tā wéi rén hěn"},
      {"为官一任，造福一方。", "Wéi guān"},
      {"止子路宿，杀鸡为黍而食之。", "jī wéi shǔ"},
      {"他被选为班长。", "xuǎn wéi bānzhǎng"},
      {"為絺為綌，服之無斁。", "Wéi chī wéi xì"},
      {"為鬼為蜮，則不可得。", "Wéi guǐ wéi yù"},
      {"为钱为名。", "Wèi qián wèi míng"},
      // The common words keep theirs; so do a subject or 以 before and a verb after 人.
      {"为人民服务。", "Wèirénmínfúwù"},
      {"我为你高兴。", "Wǒ wèi nǐ gāoxìng"},
      {"为什么？", "Wèishénme"},
      {"因为下雨。", "Yīnwèi"},
      {"为了孩子。", "Wèile"},
      {"为此。", "Wèicǐ"},
      {"以此为荣。", "wéi róng"},
      {"一分为二。", "Yīfēnwéi'èr"},
      {"会议为期三天。", "wéiqī"},
      {"天下为公。", "Tiānxià wéi gōng"},   // a subject before: 'is shared by all'
      {"能以礼让为国乎？", "wéi guó"},       // 以 ... 为 'to govern by'
      {"他为人做事很认真。", "wèi rén zuòshì"},  // a verb after 人: 'for others'
      {"为人谋而不忠乎？", "Wèi rén móu"},
      {"上仁为之而无以为。", "wéi zhī ér wú"},
      {"这件事早已为人所知。", "wéi rén suǒ"},  // the passive 为 ... 所
      {"毋偏信而为奸所欺。", "wéi jiān suǒ"},
      {"把它格式化为 ext4。", "géshìhuà wéi ext4"},  // after a verb in 化: 'into'
      {"见义不为，无勇也。", "bù wéi,"},            // no object: 'to act'
      {"是以圣人为而不恃。", "wéi ér"},
      {"非夫人之为恸而谁为！", "shuí wèi!"},        // 谁为 'for whom'
      {"孟子之少也，其舍近墓。", "qí shè jìn mù"},  // before a predicate of place
      {"其舍近市，朝夕闻喧。", "Qí shè jìn shì"},
      {"他舍近路走远路。", "shě jìnlù"},  // 近路 'shortcut', the verb's object
      {"舍近山而居远山。", "Shě jìn"},     // a place the verb takes, not a predicate
      {"他舍近求远。", "shě jìn qiú"},
      {"舍近就远。", "Shě jìn"},
      {"宿舍靠近学校。", "Sùshè kàojìn"},
      {"我舍不得离开。", "shěbude"},
      {"房舍临水。", "Fángshè"},
      {"学校临近河边。", "línjìn"},
      {"他家邻近公园。", "línjìn"},
      {"他舍近而求远。", "shě jìn"},
      {"他们结为夫妻。", "jié wéi fūqī"},
      {"我们选他为代表。", "tā wéi dàibiǎo"},
      {"他为人处世很低调。", "wéi rén chǔshì"},
      {"为人父母不容易。", "Wéi rén fùmǔ"},
      {"这里曾经为皇家园林。", "céngjīng wéi huángjiā"},
      {"这些人多为学生。", "duō wéi xuésheng"},  // 多 原 乃 实 as adverbs, whatever their tags
      {"此地原为荒地。", "yuán wéi huāngdì"},
      {"他们乃为兄弟。", "nǎi wéi xiōngdì"},
      {"这实为上策。", "shí wéi shàngcè"},
      {"他们多为别人着想。", "duō wèi biéren"},  // a verb after: 'for'
      {"我们多为他担心。", "duō wèi tā"},
      {"人民为本。", "wéi běn"},
      {"以人民为本。", "wéi běn"},
      {"以低价为顾客提供服务。", "wèi gùkè"},  // a verb after the one it is done for
      {"以最快速度为大家送达。", "wèi dàjiā"},
      {"古之学者为己，今之学者为人。", "xuézhě wèi rén"},
      {"为谁醉倒为谁醒", "wèi shuí xǐng"},
      {"尔之安行，亦不遑舍。", "bùhuáng shè"},
      {"为你为我。", "Wèi nǐ wèi wǒ"},
      {"为之奋斗。", "Wèi zhī fèndòu"},
      {"为国争光。", "Wèi guó zhēngguāng"},
      {"他为公司工作。", "Tā wèi gōngsī"},
      {"母亲为我做饭。", "Mǔqīn wèi wǒ"},
      {"不要为难他。", "wéinán"},
      {"我以为他走了。", "yǐwéi"},
      {"他成为医生。", "chéngwéi"},
      {"分为三部分。", "Fēnwéi"},
      {"他被称为诗人。", "chēngwéi"},
      {"立之为后。", "zhī wéi hòu"},
      {"天下熙熙，皆为利来。", "jiē wèi lì"},
      {"他们皆为兄弟。", "jiē wéi xiōngdì"},
      {"他常为小事生气。", "cháng wèi xiǎoshì"},  // a verb closes the phrase
      {"她已为人妻。", "yǐ wéi rénqī"},
      {"时间通常显示为本地时间。", "xiǎnshì wéi běndì"},
      {"变量展开为它的值。", "zhǎnkāi wéi tā"},
      {"切换为另一个用户。", "Qiēhuàn wéi"},
      {"他忙碌为谁？", "wèi shuí"},
      {"我已为你准备好了。", "wèi nǐ"},
      {"他曾经为国家做出贡献。", "wèi guójiā"},
      {"他们选举他为主席。", "tā wéi zhǔxí"},
      {"他任命她为经理。", "tā wéi jīnglǐ"},
      {"为己，为人。", "Wèi jǐ, wèi rén"},
      {"是以圣人为腹不为目。", "wèi fù"},
      {"莫敢或遑，莫或遑處。", "huáng chǔ"},
      // A noun phrase closing the clause after an adverb or a subject: 'to be'.
      {"他曾为国家队队长。", "céng wéi guójiāduì"},  // past the near look-ahead
      {"这里原为一片荒地。", "yuán wéi yī piàn"},    // a numeral and its measure word
      {"一年为十二个月。", "nián wéi shí'èr"},
      {"中国的首都为北京。", "shǒudū wéi Běijīng"},  // a name
      {"会议主席为张三。", "zhǔxí wéi Zhāng Sān"},    // the cidian's proper nouns only
      {"今天为星期五。", "Jīntiān wéi Xīngqīwǔ"},
      {"会议时间为下午三点。", "shíjiān wéi xiàwǔ sān diǎn"},  // ending in a measure word
      {"张三为李四的朋友。", "Zhāng Sān wéi Lǐ Sì"},      // a proper noun the subject
      {"张三为李四买了一本书。", "Zhāng Sān wèi Lǐ Sì"},
      {"北京为中国之首都。", "Běijīng wéi Zhōngguó zhī"},  // 之 as 的
      {"河水为万物之源。", "Héshuǐ wéi wànwù zhī yuán"},   // a bound noun after 之
      {"人生为一场梦。", "Rénshēng wéi yī chǎng mèng"},    // a measure word counts a noun
      {"这个房间为我们的办公室。", "fángjiān wéi wǒmen de"},  // a pronoun that 的 makes an owner
      {"房间为他的办公室。", "Fángjiān wéi tā de"},
      {"此处为学校。", "Cǐchù wéi xuéxiào"},              // a pronoun of place the subject
      {"这里为你准备了礼物。", "Zhèlǐ wèi nǐ"},
      {"大家为他的成功鼓掌。", "Dàjiā wèi tā de"},          // a verb follows
      {"君为臣纲。", "Jūn wéi chén"},
      {"他们互为朋友。", "hù wéi péngyou"},
      {"这个数字为三。", "shùzì wéi sān"},
      {"此人即为凶手。", "jí wéi xiōngshǒu"},
      {"儿孙自有儿孙福，莫为儿孙作马牛。", "mò wèi érsūn"},  // a verb follows
      {"春风尔来为阿谁，蝴蝶忽然满芳草。", "wèi āshuí"},     // 'for whom'
      {"叹，伤怀岂止为蛾眉！", "qǐzhǐ wèi"},                  // 'not only for'
      {"我为他们感到骄傲。", "Wǒ wèi tāmen"},
      {"这是为你准备的。", "shì wèi nǐ"},
      {"他为此付出了代价。", "wèicǐ"},
      {"你为什么不来？", "wèishénme"},
      {"为了明天。", "Wèile"},
      {"他们认为。", "rènwéi"},
      {"两者合而为一。", "hé'érwéiyī"},
      // 化 X 为 Y 'to turn X into Y', but not before a verb.
      {"化悲痛为力量。", "bēitòng wéi lìliang"},
      {"欲变可为万物立命。", "wèi wànwù"},
      // After 被 and a verb of naming, or one joined to 被.
      {"他被任命为经理。", "rènmìng wéi jīnglǐ"},
      {"把它转为文本。", "zhuǎn wéi wénběn"},
      {"这本书被译为多种语言。", "wéi duōzhǒng"},
      {"他被评为优秀教师。", "píngwéi"},
      {"她被聘为顾问。", "pìn wéi"},
      {"他当选为主席。", "dāngxuǎn wéi"},
      {"大家都称他为老师。", "tā wéi lǎoshī"},
      {"他被誉为诗人。", "yù wéi shīrén"},
      {"我把他视为榜样。", "shìwéi"},
      // The passive 为 and people at large before a verb closing the clause, without 所.
      {"这部分已为人熟知。", "yǐ wéi rén shúzhī"},
      {"这种做法为人称道。", "wéi rén"},
      {"他的成就为世人瞩目。", "wéi shìrén"},
      {"舍生而为人除害。", "wèi rén"},
      {"他为人解忧。", "Tā wèi rén"},  // a person acts: 'for others'
      {"我们总是为人着想。", "zǒngshì wèi rén"},
      {"医生为人治病。", "Yīshēng wèi rén"},  // a person by the word: 'for people'
      {"律师为人辩护。", "Lǜshī wèi rén"},
      {"王医生为人看病。", "yīshēng wèi rén"},
      // A person, the ones served and a comma: what is done for them follows.
      {"妈妈为孩子，什么都愿意做。", "Māma wèi háizi"},
      {"战士为祖国，献出了生命。", "Zhànshì wèi zǔguó"},
      {"他的父亲为工程师。", "fùqīn wéi gōngchéngshī"},
      // After 谁, a noun phrase closing the clause: 'who is, who made' (谁为唱 stays 'for').
      {"四海皆兄弟，谁为行路人。", "shuí wéi xínglù"},
      {"二人從行，誰為此禍？", "shuí wéi cǐ huò"},  // not the word 為此 'for this reason'
      {"天下谁为英雄？", "shuí wéi yīngxióng"},
      {"谁为班长？", "Shuí wéi bānzhǎng"},
      {"谁为此诗？", "Shuí wéi cǐ shī"},
  });
}

// A word ending a title in 子 names a tune or a master: zǐ; elsewhere the
// word keeps its unstressed noun suffix.
TEST_F(ReadingDataTest, ATitleEndingInZiNamesATune) {
  ExpectCopiesHold({
      {"晏殊《破阵子·春景》", "zhènzǐ"},
      {"李之仪《卜算子·我住长江头》", "suànzǐ"},
      {"温庭筠《南歌子》", "gēzǐ"},
      {"过阵子就可以。", "zhènzi"},
  });
}

// A character whose readings split its senses is read as its word and
// place ask: 行 counting lines after a numeral, a number, an ordinal or a
// word picking one of a series (the word 一行 'a party' only after the ones
// travelling or before their count); 长 'to grow' before a suffix or a
// complement unless a degree adverb comes first, before its object 之, and
// 'chief' compounded with a character naming a person; 得 'must' before a
// verb (an adverb between) with no verb before it, not in the old tongue
// (nor in a sentence whose clause before is in it), nor after 已 犹 才, nor
// before a verb 且 repeats (得忍且忍 'bear it while one can');
// a counted noun opening its clause before a verb (曲终 qǔ); a character
// with one verb reading before 之 closing its phrase (間之 jiàn), but not
// where another reading is a verb behind a label (与之 yǔ 'give it') or
// names a quality (难之 nán 'find it hard'); 还 / 還
// closing its clause, the verb 'to return' (huán); 之处 'point, place' a
// word of its own (之处|在, not 之|处在); a form standing for two
// characters, one of them a thing (殽 for 肴 yáo 'viands' and 淆 xiáo
// 'mixed'), where a thing stands: after 之, a pronoun or a word of quality
// (嘉殽, 爾殽), or opening its clause before a noun it is paired with
// (殽核).
TEST_F(ReadingDataTest, ASenseIsReadAsItsWordAndPlaceAsk) {
  ExpectCopiesHold({
      {"在这一行的末尾加上分号。", "zhè yī háng"},
      {"下一行是注释。", "Xià yī háng"},
      {"第一行是标题。", "Dìyī háng"},
      {"请删除最后三行。", "sān háng"},
      {"打印文件的前 20 行。", "20 háng"},
      {"每一行都以分号结束。", "yī háng"},
      {"代表团一行五人访问了上海。", "Dàibiǎotuán yīxíng"},
      {"单行注释以井号开始。", "Dān háng zhùshì"},
      {"使用单行模式。", "dān háng móshì"},
      {"这条路单行。", "lù dānxíng"},
      {"他长了一岁。", "Tā zhǎngle"},
      {"树叶长出来了。", "zhǎng chūlái"},
      {"这根绳子太长了。", "tài cháng"},
      {"宁为百夫长，胜作一书生。", "fū zhǎng"},
      {"官长来了。", "Guān zhǎng"},
      {"生之畜之，长之育之。", "zhǎng zhī yù"},
      {"你得走了。", "Nǐ děi"},
      {"我们得赶快出发。", "Wǒmen děi"},
      {"明天我得上班。", "wǒ děi"},
      {"他得了第一名。", "Tā déle"},
      {"吾得执而杀之。", "Wú dé"},
      {"曲终人散。", "Qǔ zhōng"},
      {"於昭于天，皇以間之。", "jiàn zhī"},
      {"德畜之，长之育之。", "xù zhī"},
      {"而還，告於廟。", "Ér huán"},
      {"於乎！前王不忘。", "Wūhū!"},  // the old tongue's 'alas', a word of its own
      {"於是他走了。", "Yúshì"},
      {"他借了书，至今未还。", "wèi huán"},
      {"他还没来。", "hái"},
      {"不同之处在于用法。", "zhīchù zàiyú"},
      {"两者的区别之处在这里。", "zhīchù zài zhèlǐ"},
      {"文件之内容。", "zhī nèiróng"},
      {"園有桃，其實之殽。", "zhī yáo"},
      {"彼有旨酒，又有嘉殽。", "jiā yáo"},
      {"爾殽既將，莫怨具慶。", "Ěr yáo jì"},
      {"爾酒既旨，爾殽既嘉。", "ěr yáo jì jiā"},
      {"雖無嘉殽，式食庶幾。", "wú jiā yáo"},
      {"籩豆有楚，殽核維旅。", "yáo hé wéi"},
      {"嘉殽脾臄，或歌或咢。", "Jiā yáo pí"},
      {"其殽維何？炰鼈鮮魚。", "Qí yáo wéi"},
      {"爾酒既湑，爾殽伊脯。", "ěr yáo yī"},
      {"美酒佳殽，宾主尽欢。", "jiā yáo"},
      {"此殽甚美。", "Cǐ yáo"},
      {"殽果满盘。", "Yáo guǒ"},
      {"将欲取之，必故与之。", "gù yǔ zhī"},
      {"乞诸其邻而与之。", "ér yǔ zhī"},
      {"可者与之，其不可者拒之。", "zhě yǔ zhī"},
      {"君子與之。", "yǔ zhī"},
      {"是以圣人犹难之，故终无难矣。", "yóu nán zhī"},
      {"聖人猶難之。", "yóu nán zhī"},
      {"向闲处看人忙，才得超尘脱俗的趣味；", "cái dé"},
      {"其人，已得希夷微旨，潜喜。", "yǐ dé"},
      {"生女犹得嫁比邻，生男埋没随百草。", "yóu dé"},
      {"不善者吾亦善之，得善。", "dé shàn"},
      {"近来学得乌龟法，得缩头时且缩头。", "dé suō"},
      {"得忍且忍，得耐且耐。", "Dé rěn"},
  });
}

// The transcription with markers lists first, in each marker, the reading
// the single-reading mode takes there; where the sense in its place
// settles the reading (行 after a count, 长 'to grow', 曲 after a numeral),
// it writes that reading alone.
TEST_F(ReadingDataTest, AMarkerListsTheReadingItsPlaceAsksFirst) {
  struct Case {
    const char *source, *held;
  } cases[] = {
      {"秋风落尽梧桐叶。", "【◎Fix:◎jìn;"},
      {"他得了第一名。", "【◎Fix:◎dé;"},
      {"这条路很长。", "【◎Fix:◎cháng;"},
      {"明天我得上班。", "【◎Fix:◎děi;"},
      {"一曲新词酒一杯。", "Yī qǔ xīncí"},
      {"他长了一岁。", "Tā zhǎng le"},
      {"在这一行的末尾", "zhè yī háng de"},
  };
  for (const Case &c : cases) {
    std::string segmented = TextThroughJob(c.source, [](MtcJob *job) { SegmentHanziCommand(job, 1, 0); });
    std::string copy = TextThroughJob(segmented, [](MtcJob *job) { MakePinyinCopyCommand(job, 0, 1); });
    EXPECT_NE(copy.find(c.held), std::string::npos) << c.source << " -> " << copy;
  }
}

// ---- polyphones read by their sentence -----------------------------------------------------------

// The polyphone model of the built library reads a character of several
// readings as its sentence asks: a name's character (晟 shèng, 翟 Zhái, 隗
// Wěi, 媛 yuán) and the senses today's usage takes (粘 nián 'sticky', 卷
// juàn 'volume', 町 tǐng in a place name), where the dictionary lists
// another first; a name the cidian lists is not taken where the model is
// sure the sentence reads one of its characters as another syllable (花都
// in 花都开了); a surname before a title or after 姓 keeps its reading.
TEST_F(ReadingDataTest, APolyphoneIsReadAsItsSentenceAsks) {
  ExpectCopiesHold({
      {"李晟是唐朝名将。", "L\xC7\x90 sh\xC3\xA8ng"},           // Lǐ shèng
      {"翟先生来了。", "Zh\xC3\xA1i xi\xC4\x81nsheng"},                // Zhái
      {"翟老师教我们数学。", "Zh\xC3\xA1i l\xC7\x8Eosh\xC4\xAB"},  // Zhái lǎoshī
      {"隗嚣是东汉初年的割据者。", "W\xC4\x9Bi xi\xC4\x81o"},    // Wěi xiāo
      {"她的女儿叫李媛。", "L\xC7\x90 Yu\xC3\xA1n"},          // Lǐ Yuán
      {"这糖很粘。", "h\xC4\x9Bn ni\xC3\xA1n"},               // hěn nián
      {"米饭很粘。", "h\xC4\x9Bn ni\xC3\xA1n"},
      {"第三卷第二章。", "s\xC4\x81n ju\xC3\xA0n"},            // sān juàn
      {"全书共十卷。", "sh\xC3\xAD ju\xC3\xA0n"},              // shí juàn
      {"他住在大手町。", "sh\xC7\x92u t\xC7\x90ng"},          // shǒu tǐng
      {"花都开了。", "Hu\xC4\x81 d\xC5\x8Du k\xC4\x81i"},    // Huā dōu kāi
      {"曾老板来了，我姓曾。", "Z\xC4\x93ng l\xC7\x8Eob\xC7\x8En"},  // Zēng lǎobǎn
      {"曾老板来了，我姓曾。", "x\xC3\xACng Z\xC4\x93ng"},     // xìng Zēng
      {"曾先生是我的邻居。", "Z\xC4\x93ng xi\xC4\x81nsheng"},
  });
}

// The words about a character pick its reading where the model is not to
// be trusted alone: 得 between an adverb and a verb is děi (就得歇, 还得等),
// between a verb and its complement de (封得住, 拿得动); 着 after 不 or 得 completes a verb, zháo (睡不着,
// 找不着); before the aspect suffix a character is a verb, not a reading the
// cidian tags as an adverb or a noun (还了 huán, 数了 shǔ); 调 before an
// adjective of amount is tiáo (调高, 调低); 冲 before 着 chòng; 地 after 满
// is the noun dì; 假 of 请假 with the days between is jià.
TEST_F(ReadingDataTest, TheWordsAboutAPolyphonePickItsReading) {
  ExpectCopiesHold({
      {"满地都是落叶。", "M\xC7\x8En d\xC3\xAC"},              // Mǎn dì
      {"累了就得歇一会儿。", "ji\xC3\xB9 d\xC4\x9Bi xi\xC4\x93"},  // jiù děi xiē
      {"你还得等一会儿。", "h\xC3\xA1i d\xC4\x9Bi"},           // hái děi
      {"他的口封得住。", "f\xC4\x93ng de zh\xC3\xB9"},         // fēng de zhù
      {"这箱子我拿得动。", "n\xC3\xA1 de d\xC3\xB2ng"},        // ná de dòng
      {"热得要命。", "R\xC3\xA8 de y\xC3\xA0om\xC3\xACng"},  // Rè de yàomìng
      {"我睡不着。", "b\xC3\xB9 zh\xC3\xA1o"},                 // bù zháo
      {"我找不着钥匙。", "zh\xC3\xA1o y\xC3\xA0oshi"},          // (the cidian's 找不着 zhǎobuzháo)
      {"你还了我的钱吗？", "hu\xC3\xA1nle"},                     // huánle
      {"他还了书。", "hu\xC3\xA1nle sh\xC5\xAB"},
      {"我数了三遍。", "sh\xC7\x94le"},                          // shǔle
      {"她数了一遍人数。", "sh\xC7\x94le"},
      {"把音量调高。", "ti\xC3\xA1o g\xC4\x81o"},              // tiáo gāo
      {"把温度调低。", "ti\xC3\xA1o d\xC4\xAB"},               // tiáo dī
      {"他冲着我笑。", "ch\xC3\xB2ngzhe"},                       // chòngzhe
      {"她冲着他喊。", "ch\xC3\xB2ngzhe"},
      {"我想请几天假。", "ji\xC3\xA0"},                          // jià
  });
}

// What the words about a polyphone show of the words the cidian joins
// there: 得 after an adverb of the modern tongue and before a verb is
// 'must', even where the cidian has the two as a word ('to get first' in
// 跑之前先得学会走), unless that word says 'must' itself (只得); 得 before a
// word the segmentation cut that is no verb is the verb 'to gain' (又得浮生);
// a name closing its clause right after the particle 者 is not there (仁者乐山
// 'the benevolent delight in mountains'), while one after a word in 者
// (作者鲁迅) or before its predicate stands (学者王国维认为); a given name after 叫 and a surname is read as its
// sentence asks (她叫张媛 yuán).  A name the dictionaries read two ways
// takes the reading the model gives it (帖木儿 Tiěmù'ér).  A modern
// sentence with one 其 or 而 of its own is read with the model (粘土 nián),
// but 地 after such a 而 keeps the rules' reading (盲目地 de).
TEST_F(ReadingDataTest, TheContextShowsWhereAWordOfTheCidianIsNotThere) {
  ExpectCopiesHold({
      {"跑之前先得学会走。", "xi\xC4\x81n d\xC4\x9Bi xu\xC3\xA9hu\xC3\xAC"},  // xiān děi xuéhuì
      {"我们先得学会游泳。", "xi\xC4\x81n d\xC4\x9Bi xu\xC3\xA9hu\xC3\xAC"},
      {"他只得回家。", "zh\xC7\x90" "d\xC3\xA9 hu\xC3\xADji\xC4\x81"},               // zhǐdé huíjiā
      {"因过竹院逢僧话，又得浮生半日闲。", "y\xC3\xB2u d\xC3\xA9 f\xC3\xBA"},      // yòu dé fú
      {"他又得去上班。", "y\xC3\xB2u d\xC4\x9Bi q\xC3\xB9"},                     // yòu děi qù
      {"仁者乐山，智者乐水。", "l\xC3\xA8 sh\xC4\x81n"},                         // lè shān
      {"知者乐水，仁者乐山。", "l\xC3\xA8 sh\xC4\x81n"},
      {"我住在乐山。", "L\xC3\xA8sh\xC4\x81n"},                                  // Lèshān
      {"本书的作者鲁迅。", "zu\xC3\xB2zh\xC4\x9B L\xC7\x94 X\xC3\xB9n"},  // zuòzhě Lǔ Xùn
      {"学者王国维认为如此。", "W\xC3\xA1ng Gu\xC3\xB3w\xC3\xA9i"},            // Wáng Guówéi
      {"帖木儿是一位君主。", "Ti\xC4\x9B" "m\xC3\xB9'\xC3\xA9" "r"},  // the reading the cidian's second entry gives
      {"其石化程度深，表面有裂纹，裂纹中填有褐色粘土。", "h\xC3\xA8" "s\xC3\xA8 ni\xC3\xA1" "n t\xC7\x94"},  // hèsè nián tǔ
      {"用户输入数据而盲目地产生了错误。", "m\xC3\xA1" "ngm\xC3\xB9 de ch\xC7\x8E" "nsh\xC4\x93" "ng"},  // mángmù de
      {"她叫张媛。", "Zh\xC4\x81ng Yu\xC3\xA1n"},                                // Zhāng Yuán
      {"我的同学名叫刘媛。", "Li\xC3\xBA Yu\xC3\xA1n"},                          // Liú Yuán
  });
}

// In the normal copy a character whose reading its place settles (the
// model sure of it and the rules reading it alike) is written alone, and
// one where they part carries the marker, the likelier reading first; a
// word of the cidian that the model is sure reads one of its characters
// otherwise carries the marker with that reading after its own.
TEST_F(ReadingDataTest, TheNormalCopyMarksWhatItsSentenceDoesNotSettle) {
  struct Case {
    const char *source, *held;
    bool marked;
  } cases[] = {
      {"我们讨论了这个部分。", "W\xC7\x92men t\xC7\x8Eol\xC3\xB9n le zh\xC3\xA8ge b\xC3\xB9" "fen.", false},
      {"他们都去了。", "T\xC4\x81men d\xC5\x8Du q\xC3\xB9 le.", false},
      {"他冲着我笑。", "\xE3\x80\x90\xE2\x97\x8E" "Fix:\xE2\x97\x8E" "ch\xC3\xB2ng;", true},
      {"这糖很粘。", "\xE3\x80\x90\xE2\x97\x8E" "Fix:\xE2\x97\x8E" "ni\xC3\xA1n;", true},
      // A word the model reads otherwise offers that reading after its own;
      // not a name the model reads in another tone (论语 Lúnyǔ, lùn).
      {"他自天津青年队上调天津队。", "\xE3\x80\x90\xE2\x97\x8E" "Fix:\xE2\x97\x8E" "sh\xC3\xA0" "ngti\xC3\xA1" "o;\xE2\x97\x8E" "sh\xC3\xA0" "ngdi\xC3\xA0" "o\xE3\x80\x91", true},
      {"论语是一部书。", "L\xC3\xBA" "ny\xC7\x94 sh\xC3\xAC", false},
      {"帖木儿是一位君主。", "Ti\xC4\x9B" "m\xC3\xB9'\xC3\xA9" "r sh\xC3\xAC", false},
  };
  for (const Case &c : cases) {
    std::string segmented = TextThroughJob(c.source, [](MtcJob *job) { SegmentHanziCommand(job, 1, 0); });
    std::string copy = TextThroughJob(segmented, [](MtcJob *job) { MakePinyinCopyCommand(job, 0, 1); });
    EXPECT_NE(copy.find(c.held), std::string::npos) << c.source << " -> " << copy;
    EXPECT_EQ(copy.find("Fix:") != std::string::npos, c.marked) << c.source << " -> " << copy;
  }
}

// ---- real prose against an independent reading ------------------------------------------------

// The whole of fortunes-zh (its modern prose, then the Tang and Song poems)
// copied in the best-guess mode, each hanzi's reading (tone included)
// against pinyin-pro's (scripts/fetch-bench-peers.sh).  Where the two
// differ, the reviewed list says which side is right; a difference it does
// not hold counts against us, as one it marks reference-right does.
const std::string kPinyinReview = std::string(KV_SOURCE_DIR) + "/data/dict/pinyin-reference-review.tsv";
struct PinyinFloors {
  const char *name;
  double agreementMin;     // hanzi read as the reference reads them, per cent
  double oursWrongMax;     // places per 1,000 hanzi
};
// The floors lie just under what the copy reaches (98.157 % alike and
// 5.15 wrong of the prose, 98.484 % and 7.94 of the poems).  Reading 为
// before an object that ends its phrase as wéi (和为贵, 为之) moved about
// 200 places away from the reference, which reads them wèi; each was judged
// in the review, so the share alike fell while the places right rose.
// Before 而 only 之 ends the phrase, and only before a word of having or
// lacking (为之而无以为), so 为国而战 and 为之而战 keep 'for': four places
// of the classics the review holds wéi (为善而 twice, 为恶而, 为文而) are read
// wèi, alike with the reference though wrong.  The passive 为 ... 所, 为
// after 被 and a verb, 为官 and 为人 before a word of no verb (为人多病) are
// read wéi where the reference reads wèi, and so are 为 with no object
// before a clause's end or 而 (见义不为, 为而不恃) and after a verb in 化: some
// 45 places more, each judged.  以 X 为 Y, 为 after an adverb before nouns
// alone (均为事件), before 本 closing its phrase (勇为本焉) and in 为人处世
// are read wéi where the reference reads wèi: 15 places more, each judged.
// 为 after an adverb or a subject before a noun phrase closing its clause
// (女为君子儒, 万象为宾客, 甘为孺子牛), the passive 为 人 V without 所
// (犹为人爱惜), 为 after 被 and a verb of two characters (被编码为) and after
// 转 (转为) are read wéi where the reference reads wèi: 15 places more, each
// judged, so the share alike of the prose fell from 98.161 % while the places
// wrong stayed.
// Reading 行 after a count as háng, 长 as the verb zhǎng, 得 before a verb
// as děi and 恶之 as wù moved some places away from the reference, each
// judged; the places wrong fell to 5.05 and 7.87.  A character with one
// verb reading before 之 closing its phrase is that verb (德畜之 xù, 好之
// hào, 妻之 qì), right but for 与之 (yù, four places) and 难之: 5.07.  Those
// five read yǔ and nán since, with 殽 as 肴 yáo (14 places), 得 after 已 犹
// 才 and in the old tongue's sentences as dé (6), 谁为 before a noun phrase
// as wéi (2): 4.96 and 7.84.
// 还 closing its clause is huán 'to return' (终不还, 不复还), which the
// reference reads hái: 14 places of the poems more away from it, each
// judged, so their share alike fell from 98.487 %; with the others above
// the prose's fell from 98.157 % to 98.139 %.
constexpr PinyinFloors kPinyinProse{"modern prose", 98.13, 5.08};
constexpr PinyinFloors kPinyinPoems{"Tang and Song poems", 98.43, 7.88};
// Of both, at least this share of the hanzi must be read right as the
// review judges them: alike, or a difference it holds ours-right or
// both-acceptable.
constexpr double kReviewedRightMin = 99.0;  // per cent

TEST_F(ReadingDataTest, ProseReadingsAgreeWithAnIndependentReading) {
  std::string modern = FortunesProse("/usr/share/games/fortunes/chinese");
  std::string poems = FortunesProse("/usr/share/games/fortunes/tang300") + FortunesProse("/usr/share/games/fortunes/song100");
  ASSERT_FALSE(modern.empty() || poems.empty()) << "fortunes-zh is missing";
  ASSERT_TRUE(std::filesystem::exists(PinyinReferencePackage() + "/package.json"))
      << "no pinyin-pro at " << PinyinReferencePackage() << ": run scripts/fetch-bench-peers.sh";
  PinyinReview review;
  ASSERT_TRUE(review.Load(kPinyinReview)) << kPinyinReview;
  for (const std::string &f : review.faults) ADD_FAILURE() << kPinyinReview << ":" << f;
  const std::string text = modern + poems;
  std::vector<uint32_t> source = PinyinAgreementCodePoints(text);
  const size_t poemsFrom = PinyinAgreementCodePoints(modern).size();
  std::vector<std::string> theirs = PinyinReferenceReadings(text);
  ASSERT_EQ(theirs.size(), source.size()) << "pinyin-pro did not run (node)";
  OurReadings ours;
  ASSERT_TRUE(PinyinCopyReadings(source, PinyinCopyStacks(text), &ours)) << "the copy's hanzi are not the source's";
  if (const char *path = getenv("KV_PINYIN_OUTPUT")) {  // every hanzi's two readings in its place, to compare runs
    std::ofstream out(path, std::ios::binary);
    for (size_t i = 0; i < source.size() && i < theirs.size(); i++)
      if (UniIsHanzi(source[i]))
        out << i << '\t' << PinyinAgreementUtf8(&source[i], 1) << '\t' << ours.word[i] << '\t' << ours.reading[i] << '\t'
            << theirs[i] << '\t' << PinyinAgreementAround(source, i, 6) << '\n';
  }
  std::map<std::string, long> verdicts[2];
  std::map<std::string, std::vector<std::string>> wrong;  // kind -> places
  for (const ReadingDifference &d : ReadingDifferences(source, ours, theirs)) {
    PinyinReviewLine *r = review.Find(source, d);
    std::string verdict = r ? r->verdict : "unreviewed";
    if (r) r->met++;
    verdicts[d.at >= poemsFrom][verdict]++;
    if (verdict == "reference-right" || verdict == "unreviewed")
      wrong[verdict + "\t" + d.word + "\t" + d.hanzi + "\t" + d.reference + "\t" + d.ours].push_back(
          PinyinAgreementAround(source, d.at, 6));
  }
  const PinyinFloors *floors[] = {&kPinyinProse, &kPinyinPoems};
  for (int poem = 0; poem < 2; poem++) {
    const PinyinFloors &f = *floors[poem];
    ReadingAgreement a = CompareReadings(source, ours, theirs, poem ? poemsFrom : 0, poem ? source.size() : poemsFrom);
    std::map<std::string, long> &v = verdicts[poem];
    double perThousand = 1000.0 * double(v["reference-right"] + v["unreviewed"]) / double(a.hanzi);
    double right = 100.0 - perThousand / 10.0;
    printf("%s: %ld hanzi, %ld read by both, %.3f %% alike; %ld ours-right, %ld both-acceptable, %ld reference-right, "
           "%ld unreviewed: %.2f wrong per 1,000 hanzi, %.3f %% right against the reviewed reference\n",
           f.name, a.hanzi, a.compared, 100 * a.Share(), v["ours-right"], v["both-acceptable"], v["reference-right"],
           v["unreviewed"], perThousand, right);
    EXPECT_GE(right, kReviewedRightMin) << f.name << " (the places are listed above)";
    EXPECT_GE(100 * a.Share(), f.agreementMin) << f.name;
    EXPECT_LE(perThousand, f.oursWrongMax) << f.name << " (the places are listed above)";
  }
  for (const auto &[kind, places] : wrong) {
    printf("  wrong: %s (%zu):", kind.c_str(), places.size());
    for (size_t k = 0; k < places.size() && k < 3; k++) printf(" [%s]", places[k].c_str());
    printf("\n");
  }
  for (const PinyinReviewLine &r : review.lines)
    if (!r.met) printf("  review line met nowhere: %s %s %s %s %s\n", r.word.c_str(), r.hanzi.c_str(), r.reference.c_str(), r.ours.c_str(),
             r.context.c_str());
}

}  // namespace
// A surname reads as a surname where it names a person: after 姓, before
// a title, before a word for a person where a phrase begins (a kinship or
// address word), beginning a name after a title or one opening a clause
// before 是 or a verb of saying, and in the names the cidian lists; a
// two-character surname as a word (尉迟), before a title too.  Not where it
// is another word's, or an adverb or a verb after a title (作家曾写过), nor
// before a word opening a clause (查清楚是谁).
TEST_F(ReadingDataTest, ASurnameNamingAPersonReadsAsItsSurname) {
  ExpectCopiesHold({
      {"我姓单。", "x\xC3\xACng Sh\xC3\xA0n"},     // xìng shàn
      {"他姓仇。", "x\xC3\xACng Qi\xC3\xBA"},      // qiú
      {"她姓区。", "x\xC3\xACng \xC5\x8Cu"},       // ōu
      {"我姓查。", "x\xC3\xACng Zh\xC4\x81"},      // zhā
      {"他姓解。", "x\xC3\xACng Xi\xC3\xA8"},      // xiè
      {"她姓朴。", "x\xC3\xACng Pi\xC3\xA1o"},     // piáo
      {"他姓盖。", "x\xC3\xACng G\xC4\x9B"},       // gě
      {"他姓翟。", "x\xC3\xACng Zh\xC3\xA1i"},     // zhái
      {"他姓隗。", "x\xC3\xACng W\xC4\x9Bi"},      // wěi
      {"他姓尉迟。", "x\xC3\xACng Y\xC3\xB9" "ch\xC3\xAD"},  // Yùchí
      {"他姓万俟。", "x\xC3\xACng M\xC3\xB2"},           // mò
      {"单老师来了。", "Sh\xC3\xA0n l\xC7\x8Eosh\xC4\xAB"},
      {"区经理来了。", "\xC5\x8Cu j\xC4\xABngl\xC7\x90"},
      {"解大夫来了。", "Xi\xC3\xA8 d\xC3\xA0" "f\xC5\xAB"},
      {"盖主任来了。", "G\xC4\x9B zh\xC7\x94r\xC3\xA8n"},
      {"尉迟先生来了。", "Y\xC3\xB9" "ch\xC3\xAD xi\xC4\x81nsheng"},
      {"单叔叔来了。", "Sh\xC3\xA0n sh\xC5\xABshu"},
      {"曾奶奶来了。", "Z\xC4\x93ng n\xC7\x8Einai"},
      {"查大哥来了。", "Zh\xC4\x81 d\xC3\xA0g\xC4\x93"},
      {"解爷爷来了。", "Xi\xC3\xA8 y\xC3\xA9ye"},
      {"区伯伯来了。", "\xC5\x8Cu b\xC3\xB3" "bo"},
      {"他和单叔叔来了。", "h\xC3\xA9 Sh\xC3\xA0n sh\xC5\xABshu"},
      {"我找曾奶奶。", "zh\xC7\x8Eo Z\xC4\x93ng n\xC7\x8Einai"},
      {"记者单明说。", "J\xC3\xACzh\xC4\x9B Sh\xC3\xA0n M\xC3\xADng"},
      {"作家仇英说。", "Zu\xC3\xB2ji\xC4\x81 Qi\xC3\xBA Y\xC4\xABng"},
      {"经理朴正说。", "J\xC4\xABngl\xC7\x90 Pi\xC3\xA1o Zh\xC3\xA8ng"},
      {"演员盖丽丽说。", "Y\xC7\x8Enyu\xC3\xA1n G\xC4\x9B L\xC3\xACl\xC3\xAC"},
      {"作家曾明说。", "Zu\xC3\xB2ji\xC4\x81 Z\xC4\x93ng M\xC3\xADng"},
      {"曾国藩是清朝大臣。", "Z\xC4\x93ng Gu\xC3\xB3" "f\xC4\x81n"},
      {"尉迟恭是唐朝名将。", "Y\xC3\xB9" "ch\xC3\xAD G\xC5\x8Dng"},
      {"朴槿惠是政治家。", "Pi\xC3\xA1o J\xC7\x90nhu\xC3\xAC"},
      // A name opening a clause before 是 or a verb of saying or writing,
      // and a surname of two the cidian lists before a title.
      {"查小海是我的同学。", "Zh\xC4\x81 xi\xC7\x8Eo h\xC7\x8Ei sh\xC3\xAC"},  // Zhā xiǎo hǎi shì
      {"解云峰说过这话。", "Xi\xC3\xA8 y\xC3\xBAn f\xC4\x93ng shu\xC5\x8Dguo"},  // Xiè yún fēng shuōguo
      {"解缙是明朝人。", "Xi\xC3\xA8 j\xC3\xACn sh\xC3\xAC"},  // Xiè jìn shì
      {"万俟老师来了。", "M\xC3\xB2 q\xC3\xAD l\xC7\x8Eosh\xC4\xAB"},  // Mò qí lǎoshī
      // Not a name there.
      {"作家曾写过小说。", "Zu\xC3\xB2ji\xC4\x81 c\xC3\xA9ng xi\xC4\x9Bguo"},
      {"老师曾说过。", "L\xC7\x8Eosh\xC4\xAB c\xC3\xA9ng"},
      {"演员盖房子。", "Y\xC7\x8Enyu\xC3\xA1n g\xC3\xA0i f\xC3\xA1ngzi"},
      {"海淀区人民法院", "Q\xC5\xAB r\xC3\xA9nm\xC3\xADn"},
      {"他曾是老师。", "T\xC4\x81 c\xC3\xA9ng sh\xC3\xAC"},
      {"我们查一查。", "ch\xC3\xA1 y\xC4\xAB ch\xC3\xA1"},
      {"查清楚是谁。", "Ch\xC3\xA1 q\xC4\xABngchu sh\xC3\xAC"},  // Chá qīngchu shì
      {"曾多次说过。", "C\xC3\xA9ng du\xC5\x8D" "c\xC3\xAC"},  // Céng duōcì
  });
}

// Where the copy takes a run for a person's name (after 叫 or 姓, before a
// title or a word for kin, after a title), the name is written as a name:
// surname and given name capitalized, the given name's syllables joined.
// Where nothing shows a person, a surname's character is written as any
// other word (an adjective before a title, a character after a word for a
// person in the old tongue, a word the segmentation found at a clause's start).
TEST_F(ReadingDataTest, APersonsNameIsWrittenAsAName) {
  ExpectCopiesHold({
      {"他叫王芳。", "ji\xC3\xA0o W\xC3\xA1ng F\xC4\x81ng"},                          // jiào Wáng Fāng
      {"我叫陈小红。", "Ch\xC3\xA9n Xi\xC7\x8Eoh\xC3\xB3ng"},                         // Chén Xiǎohóng
      {"她名叫司马小红。", "S\xC4\xABm\xC7\x8E Xi\xC7\x8Eoh\xC3\xB3ng"},               // Sīmǎ Xiǎohóng
      {"他姓邓。", "x\xC3\xACng D\xC3\xA8ng"},                                         // xìng Dèng
      {"周小平教授来了。", "Zh\xC5\x8Du Xi\xC7\x8Eop\xC3\xADng ji\xC3\xA0osh\xC3\xB2u"},  // Zhōu Xiǎopíng jiàoshòu
      {"我们去找孙经理。", "zh\xC7\x8Eo S\xC5\xABn j\xC4\xABngl\xC7\x90"},               // zhǎo Sūn jīnglǐ
      {"我和郑奶奶去了。", "h\xC3\xA9 Zh\xC3\xA8ng n\xC7\x8Einai"},                     // hé Zhèng nǎinai
      {"律师何平说。", "L\xC7\x9Csh\xC4\xAB H\xC3\xA9 P\xC3\xADng"},                    // Lǜshī Hé Píng
      {"主任宋强来了。", "Zh\xC7\x94r\xC3\xA8n S\xC3\xB2ng Qi\xC3\xA1ng"},              // Zhǔrèn Sòng Qiáng
      // No name there.
      {"他是新经理。", "sh\xC3\xAC x\xC4\xABn j\xC4\xABngl\xC7\x90"},                  // shì xīn jīnglǐ
      {"管理员中的新手", "Gu\xC7\x8Enl\xC7\x90yu\xC3\xA1n zh\xC5\x8Dng de"},            // Guǎnlǐyuán zhōng de
      {"君子怀德。", "J\xC5\xABnz\xC7\x90 hu\xC3\xA1i d\xC3\xA9"},                      // Jūnzǐ huái dé
      {"士童子解吟长恨曲。", "t\xC3\xB3ngz\xC7\x90 ji\xC4\x9B y\xC3\xADn"},             // tóngzǐ jiě yín
      {"单步进入", "D\xC4\x81n b\xC3\xB9"},                                             // Dān bù
      {"孩子向奶奶要钱。", "xi\xC3\xA0ng n\xC7\x8Einai"},                              // xiàng nǎinai
  });
}

// After a person's name a word whose readings differ only in capitals is
// the common word, a title or a word of address, and carries no marker
// (孙老板: not Lǎobǎn, a brand; 赵将军: not a place's name).
TEST_F(ReadingDataTest, AWordOfAddressAfterANameIsNotMarked) {
  struct Case {
    const char *source, *held;
  } cases[] = {
      {"他去找孙老板。", "S\xC5\xABn l\xC7\x8Eob\xC7\x8En."},          // Sūn lǎobǎn
      {"赵将军来了。", "Zh\xC3\xA0o ji\xC4\x81ngj\xC5\xABn l\xC3\xA1i"},  // Zhào jiāngjūn lái
  };
  for (const Case &c : cases) {
    std::string segmented = TextThroughJob(c.source, [](MtcJob *job) { SegmentHanziCommand(job, 1, 0); });
    std::string copy = TextThroughJob(segmented, [](MtcJob *job) { MakePinyinCopyCommand(job, 0, 1); });
    EXPECT_NE(copy.find(c.held), std::string::npos) << c.source << " -> " << copy;
    EXPECT_EQ(copy.find("Fix:"), std::string::npos) << c.source << " -> " << copy;
  }
}
