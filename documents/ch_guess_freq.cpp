// SPDX-License-Identifier: GPL-3.0-or-later
// The characters that make up most of a text in each script, for weighing
// readings of the same bytes against each other: a reading whose hanzi,
// kana or Hangul are mostly frequent ones is a text, one whose characters
// are drawn evenly from a code table is an accident of the bytes.
#include "documents/ch_guess_freq.h"

#include <unordered_set>

#include "core/ch_utf8.h"

namespace {

// The 600 most frequent hanzi of a large corpus of modern Chinese words,
// then the full forms of those that have one.
const char kGuessFrequentHanzi[] =
    "一是人了不在有大中国和为这上他个地年来我会以到时要出的生学说道民家子也成行下们于"
    "后就发自之对得主长可过天作分方用多你着部能市等业全里工公经本都而高政法面门动日进"
    "区事代那去心小同北定开产前其军还然起种所如现理机体表力好外与文当两实重新三么只山"
    "水关明从化平建又制南内西没此将员名手最东头者月间无安看见各城十相但已些正口通想度"
    "加第她合院物性战由位常点海意场武使次二向治因立数样身情入原问把路被并利石老教万知"
    "级量任江及应省资委务元美特期世湖回系比气汉总展电科金先声提品设或义王社很统处四首"
    "共马形己儿司太目基领队直计别女权话少流命至报米给打变果书清活几州华解议更称程今决"
    "张导术府才保交放管结师便走达族反再题色五京河接条规式县白它改风光运信受什组听布百"
    "济党指论强做取技黄神选记斯真却职号界件花类何眼兵传带空干农边据集联古广完质阳难增"
    "历史专官每住商即步认车台林必死游举线言皇土团收考求德叫近备研争非具李众连调感转笑"
    "革该持始英克士尔让拉思根格造较际亲单朝红型价校约器字段周亚深候则功属积快图火千准"
    "究往极育装许参半令吃观鱼精办像帝八复影告远群包整构料随划算象容示投势热值夫网望源"
    "息语股铁断派速怎需片爱律纪支早况病境证编越局推满且列觉服双未居除乐企引标确织初青"
    "志率项飞球节察龙响药站施均消客失轻存低甚般击曾防请离落显罗营足素视护副食创余照兴"
    "占巴虽洲村费易试星木黑左宝置跟央识维采六底宫房音环案批切斗富乡另倒若按查故突责严"
    "國爲這個來會時學說們於後發對長過業裏經門動進區開產軍還種現機體與當兩實麼關從內沒"
    "將員東頭間無見戰點場數樣問並萬級應資務氣漢總電聲設義統處馬兒領隊計別權話報給變書"
    "幾華議稱決張導術結師達題條規縣風運組聽濟黨論強黃選記卻職號類傳帶幹農邊據聯廣質陽"
    "難歷專認車臺遊舉線團備爭衆連調轉該爾讓較際親單紅價約亞則屬積圖準極裝許參喫觀魚辦"
    "復遠羣構隨勢熱網語鐵斷愛紀況證編滿覺雙樂標確織項飛節龍響藥輕擊請離顯羅營視護創餘"
    "興佔雖費試寶識維採宮環鬥鄉責嚴";

// Frequent Hangul syllables of modern Korean prose and messages.
const char kGuessFrequentHangul[] =
    "다니이을습를에지하합수시로는없가일파리정스트의오서용기할않패치자옵션한인사명은실"
    "음브으제름면있대모거경상만어전해커표령밋작업터설아나위보행입적고그태했데부바되키"
    "값디문과장소변십식렉내랜도레력드항된중읽성록환현젝목추버재류병못저분더동잘런프퍼"
    "반크요번개려들무열비세메와줄함출라었덱여필때미셸종최새았호결폴우형공료단진체알또"
    "것주게던였말까금람생각년안";

std::unordered_set<uint32_t> GuessSetOf(const char *utf8) {
  std::unordered_set<uint32_t> set;
  for (const char *p = utf8; *p;) set.insert(static_cast<uint32_t>(Utf8Next(&p)));
  return set;
}

}  // namespace

bool GuessIsFrequentHanzi(uint32_t c) {
  static const std::unordered_set<uint32_t> set = GuessSetOf(kGuessFrequentHanzi);
  return set.count(c) != 0;
}

bool GuessIsFrequentHangul(uint32_t c) {
  static const std::unordered_set<uint32_t> set = GuessSetOf(kGuessFrequentHangul);
  return set.count(c) != 0;
}
