/*
 * Builds address-book contacts from one seeded number stream, so a seed and its options fix the
 * sequence. next() fills a name or an organisation first, then the lists, then an optional PNG
 * photo, and finally normalises the contact and advances the running number. Names are glued
 * together from per-script piece tables; the romanised given name is kept in a member so that
 * e-mail addresses can use it. Fresh names, phones and e-mails go into bounded pools, from which
 * later duplicates are drawn. Since the draws share one state, adding, removing or reordering a
 * draw changes what follows it.
 */
#include "bench/gen/ContactGenerator.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// A piece of a name in its own script with its ASCII romanisation.
struct ContactNamePiece {
    // UTF-8 bytes, written as escapes so that the source encoding does not matter. Both pointers
    // refer to string literals, so a piece owns nothing and can be copied freely.
    const char* text;
    const char* ascii;
};

namespace {

using Piece = ContactNamePiece;

// A script's names are built from pieces: given and family names of two or
// three syllables (or, for Chinese and Japanese, a family name from a list and
// a given name of one to three pieces), which keeps chance repeats of a full
// name rare, as in a real address book.
struct Script {
    // Each pointer is paired with its element count because the tables have different lengths.
    // Both counts must be above zero, since makeName always reads an entry.
    const Piece* family;
    size_t familyCount;
    bool familyFromList;  // family names are whole entries, not syllables
    const Piece* given;
    size_t givenCount;
    bool phonetic;    // the romanisation is stored as the phonetic names
    bool capitalise;  // the first ASCII letter of a syllable name is upper case
};

// A \x escape takes in every hex digit that follows it, so a piece whose next letter is a to f has
// to be split into two literals, as with "\xC3\xB1" "a". A following "o" or "u" ends the escape by
// itself and needs no split.
const Piece kLatin[] = {
    {"ma", "ma"},
    {"ri", "ri"},
    {"l\xC3\xA9", "le"},
    {"an", "an"},
    {"to", "to"},
    {"ni", "ni"},
    {"s\xC3\xB8", "so"},
    {"ren", "ren"},
    {"j\xC3\xBC", "ju"},
    {"ber", "ber"},
    {"ga", "ga"},
    {"lo", "lo"},
    {"\xC3\xA7o", "co"},
    {"is", "is"},
    {"el", "el"},
    {"na", "na"},
    {"ro", "ro"},
    {"v\xC3\xA8", "ve"},
    {"du", "du"},
    {"\xC3\xB1"
     "a",
     "na"},
    {"sch", "sch"},
    {"mi", "mi"},
    {"ka", "ka"},
    {"te", "te"},
    {"\xC5\x82u", "lu"},
    {"o", "o"},
    {"da", "da"},
    {"fi", "fi"},
    {"ck", "ck"},
    {"s\xC3\xA3", "sa"},
};
// All pieces are lower case; capitalise() raises the first letter after a name is put together. It
// relies on each letter being two bytes with the lead byte 0xD0 or 0xD1.
const Piece kCyrillic[] = {
    {"\xD0\xB0\xD0\xBD", "an"},
    {"\xD0\xBD\xD0\xB0", "na"},
    {"\xD0\xB8", "i"},
    {"\xD0\xB2\xD0\xB0\xD0\xBD", "van"},
    {"\xD0\xBE\xD0\xB2", "ov"},
    {"\xD0\xBF\xD0\xB5", "pe"},
    {"\xD1\x82\xD1\x80", "tr"},
    {"\xD1\x81\xD0\xB5\xD1\x80", "ser"},
    {"\xD0\xB3\xD0\xB5", "ge"},
    {"\xD0\xB9", "y"},
    {"\xD0\xBC\xD0\xB0", "ma"},
    {"\xD1\x80\xD0\xB8", "ri"},
    {"\xD1\x8F", "ya"},
    {"\xD0\xBE\xD0\xBB\xD1\x8C", "ol"},
    {"\xD0\xB3\xD0\xB0", "ga"},
    {"\xD0\xBA\xD1\x83\xD0\xB7", "kuz"},
    {"\xD0\xBD\xD0\xB5\xD1\x86", "nets"},
    {"\xD1\x81\xD0\xBC\xD0\xB8", "smi"},
    {"\xD1\x80\xD0\xBD\xD0\xBE", "rno"},
    {"\xD0\xB2\xD0\xB0", "va"},
    {"\xD0\xB4\xD0\xB8", "di"},
    {"\xD0\xBB\xD0\xB5", "le"},
};
// Some pieces carry their own capital, and fillName asks for no capitalising here, so the case of
// a Greek name comes from the pieces drawn. Two pieces may share a romanisation, as both "pa"
// entries do.
const Piece kGreek[] = {
    {"\xCE\x94\xCE\xB7", "di"},
    {"\xCE\xBC\xCE\xAE", "mi"},
    {"\xCF\x84\xCF\x81\xCE\xB7", "tri"},
    {"\xCF\x82", "s"},
    {"\xCE\x95", "e"},
    {"\xCE\xBB\xCE\xAD", "le"},
    {"\xCE\xBD\xCE\xB7", "ni"},
    {"\xCE\xA0\xCE\xB1", "pa"},
    {"\xCF\x80\xCE\xB1", "pa"},
    {"\xCE\xB4\xCF\x8C", "do"},
    {"\xCF\x80\xCE\xBF\xCF\x85", "pou"},
    {"\xCE\xBB\xCE\xBF\xCF\x82", "los"},
    {"\xCE\x93\xCE\xB5", "ge"},
    {"\xCF\x89\xCF\x81", "or"},
    {"\xCE\xB3\xCE\xAF", "gi"},
    {"\xCE\xBF\xCF\x85", "ou"},
    {"\xCE\x9D\xCE\xAF", "ni"},
    {"\xCE\xBA\xCE\xBF", "ko"},
};
// One entry is a complete family name. Romanisations are not unique (two different characters give
// "xu"), so equal phonetic names do not mean equal names.
const Piece kChineseFamily[] = {
    {"\xE7\x8E\x8B", "wang"},   // 王
    {"\xE6\x9D\x8E", "li"},     // 李
    {"\xE5\xBC\xA0", "zhang"},  // 张
    {"\xE5\x88\x98", "liu"},    // 刘
    {"\xE9\x99\x88", "chen"},   // 陈
    {"\xE6\x9D\xA8", "yang"},   // 杨
    {"\xE9\xBB\x84", "huang"},  // 黄
    {"\xE8\xB5\xB5", "zhao"},   // 赵
    {"\xE5\x90\xB4", "wu"},     // 吴
    {"\xE5\x91\xA8", "zhou"},   // 周
    {"\xE5\xBE\x90", "xu"},     // 徐
    {"\xE5\xAD\x99", "sun"},    // 孙
    {"\xE9\xA9\xAC", "ma"},     // 马
    {"\xE6\x9C\xB1", "zhu"},    // 朱
    {"\xE8\x83\xA1", "hu"},     // 胡
    {"\xE9\x83\xAD", "guo"},    // 郭
    {"\xE4\xBD\x95", "he"},     // 何
    {"\xE9\xAB\x98", "gao"},    // 高
    {"\xE6\x9E\x97", "lin"},    // 林
    {"\xE7\xBD\x97", "luo"},    // 罗
    {"\xE6\xA2\x81", "liang"},  // 梁
    {"\xE5\xAE\x8B", "song"},   // 宋
    {"\xE9\x83\x91", "zheng"},  // 郑
    {"\xE8\xB0\xA2", "xie"},    // 谢
    {"\xE9\x9F\xA9", "han"},    // 韩
    {"\xE5\x94\x90", "tang"},   // 唐
    {"\xE5\x86\xAF", "feng"},   // 冯
    {"\xE4\xBA\x8E", "yu"},     // 于
    {"\xE8\x91\xA3", "dong"},   // 董
    {"\xE8\x90\xA7", "xiao"},   // 萧
    {"\xE7\xA8\x8B", "cheng"},  // 程
    {"\xE6\x9B\xB9", "cao"},    // 曹
    {"\xE8\xA2\x81", "yuan"},   // 袁
    {"\xE9\x82\x93", "deng"},   // 邓
    {"\xE8\xAE\xB8", "xu"},     // 许
    {"\xE5\x82\x85", "fu"},     // 傅
    {"\xE6\xB2\x88", "shen"},   // 沈
    {"\xE6\x9B\xBE", "zeng"},   // 曾
    {"\xE5\xBD\xAD", "peng"},   // 彭
    {"\xE5\x90\x95", "lv"},     // 吕
};
// With the 40 family names above, these 107 characters give 40 * 107 * 107 = 457,960 different
// two-character full names, so accidental repeats stay few beside the intended ones.
const Piece kChineseGiven[] = {
    {"\xE4\xBC\x9F", "wei"},    // 伟
    {"\xE8\x8A\xB3", "fang"},   // 芳
    {"\xE5\xA8\x9C", "na"},     // 娜
    {"\xE6\x95\x8F", "min"},    // 敏
    {"\xE9\x9D\x99", "jing"},   // 静
    {"\xE4\xB8\xBD", "li"},     // 丽
    {"\xE5\xBC\xBA", "qiang"},  // 强
    {"\xE7\xA3\x8A", "lei"},    // 磊
    {"\xE5\x86\x9B", "jun"},    // 军
    {"\xE6\xB4\x8B", "yang"},   // 洋
    {"\xE5\x8B\x87", "yong"},   // 勇
    {"\xE8\x89\xB3", "yan"},    // 艳
    {"\xE6\x9D\xB0", "jie"},    // 杰
    {"\xE6\xB6\x9B", "tao"},    // 涛
    {"\xE6\x98\x8E", "ming"},   // 明
    {"\xE8\xB6\x85", "chao"},   // 超
    {"\xE7\xA7\x80", "xiu"},    // 秀
    {"\xE9\x9C\x9E", "xia"},    // 霞
    {"\xE5\xB9\xB3", "ping"},   // 平
    {"\xE5\x88\x9A", "gang"},   // 刚
    {"\xE5\xBB\xBA", "jian"},   // 建
    {"\xE5\x9B\xBD", "guo"},    // 国
    {"\xE5\x8D\x8E", "hua"},    // 华
    {"\xE5\xB0\x8F", "xiao"},   // 小
    {"\xE7\xBA\xA2", "hong"},   // 红
    {"\xE4\xBA\x91", "yun"},    // 云
    {"\xE5\xB3\xB0", "feng"},   // 峰
    {"\xE9\xBE\x99", "long"},   // 龙
    {"\xE5\xA9\xB7", "ting"},   // 婷
    {"\xE6\x85\xA7", "hui"},    // 慧
    {"\xE6\x96\x87", "wen"},    // 文
    {"\xE8\xBE\x89", "hui"},    // 辉
    {"\xE7\x8E\xB2", "ling"},   // 玲
    {"\xE9\xB9\x8F", "peng"},   // 鹏
    {"\xE9\xA3\x9E", "fei"},    // 飞
    {"\xE6\x96\x8C", "bin"},    // 斌
    {"\xE5\xAE\x87", "yu"},     // 宇
    {"\xE6\xB5\xA9", "hao"},    // 浩
    {"\xE5\x87\xAF", "kai"},    // 凯
    {"\xE6\xB3\xA2", "bo"},     // 波
    {"\xE6\x99\xA8", "chen"},   // 晨
    {"\xE6\xAC\xA3", "xin"},    // 欣
    {"\xE9\x9B\xAA", "xue"},    // 雪
    {"\xE6\xA2\x85", "mei"},    // 梅
    {"\xE7\x90\xB3", "lin"},    // 琳
    {"\xE4\xB8\xB9", "dan"},    // 丹
    {"\xE8\x90\x8D", "ping"},   // 萍
    {"\xE9\x91\xAB", "xin"},    // 鑫
    {"\xE6\xB5\xB7", "hai"},    // 海
    {"\xE6\x9E\x97", "lin"},    // 林
    {"\xE4\xBA\xAE", "liang"},  // 亮
    {"\xE6\x88\x90", "cheng"},  // 成
    {"\xE4\xB8\x9C", "dong"},   // 东
    {"\xE5\xBF\x97", "zhi"},    // 志
    {"\xE6\x96\xB0", "xin"},    // 新
    {"\xE6\x98\xA5", "chun"},   // 春
    {"\xE7\x87\x95", "yan"},    // 燕
    {"\xE8\x8E\x89", "li"},     // 莉
    {"\xE4\xBD\xB3", "jia"},    // 佳
    {"\xE4\xBF\x8A", "jun"},    // 俊
    {"\xE5\xAE\x81", "ning"},   // 宁
    {"\xE6\x99\x93", "xiao"},   // 晓
    {"\xE9\xA2\x96", "ying"},   // 颖
    {"\xE7\x90\xB4", "qin"},    // 琴
    {"\xE7\x91\x9E", "rui"},    // 瑞
    {"\xE5\x85\xB0", "lan"},    // 兰
    {"\xE9\x87\x91", "jin"},    // 金
    {"\xE5\x86\xB0", "bing"},   // 冰
    {"\xE5\xA4\xA9", "tian"},   // 天
    {"\xE9\x9B\xA8", "yu"},     // 雨
    {"\xE9\x98\xB3", "yang"},   // 阳
    {"\xE6\x80\x9D", "si"},     // 思
    {"\xE5\x98\x89", "jia"},    // 嘉
    {"\xE5\xAD\x90", "zi"},     // 子
    {"\xE5\x8D\x9A", "bo"},     // 博
    {"\xE7\x9D\xBF", "rui"},    // 睿
    {"\xE8\xBD\xA9", "xuan"},   // 轩
    {"\xE6\xB6\xB5", "han"},    // 涵
    {"\xE8\xAF\x97", "shi"},    // 诗
    {"\xE6\xA2\x93", "zi"},     // 梓
    {"\xE6\x80\xA1", "yi"},     // 怡
    {"\xE6\xAC\xA2", "huan"},   // 欢
    {"\xE4\xB9\x90", "le"},     // 乐
    {"\xE5\xAE\x89", "an"},     // 安
    {"\xE7\x84\xB6", "ran"},    // 然
    {"\xE7\x90\xAA", "qi"},     // 琪
    {"\xE5\x80\xA9", "qian"},   // 倩
    {"\xE8\x95\xBE", "lei"},    // 蕾
    {"\xE8\x96\x87", "wei"},    // 薇
    {"\xE7\xBF\x94", "xiang"},  // 翔
    {"\xE5\xBD\xAC", "bin"},    // 彬
    {"\xE5\x85\x89", "guang"},  // 光
    {"\xE8\x8D\xA3", "rong"},   // 荣
    {"\xE5\xBE\xB7", "de"},     // 德
    {"\xE6\xB0\xB8", "yong"},   // 永
    {"\xE7\xA6\x8F", "fu"},     // 福
    {"\xE5\xBA\x86", "qing"},   // 庆
    {"\xE7\xA5\xA5", "xiang"},  // 祥
    {"\xE5\xAE\x8F", "hong"},   // 宏
    {"\xE6\xAF\x85", "yi"},     // 毅
    {"\xE5\xB8\x86", "fan"},    // 帆
    {"\xE6\x98\x8A", "hao"},    // 昊
    {"\xE6\xB3\xBD", "ze"},     // 泽
    {"\xE6\x99\xB6", "jing"},   // 晶
    {"\xE8\x90\xB1", "xuan"},   // 萱
    {"\xE6\x9C\x88", "yue"},    // 月
    {"\xE6\x98\x9F", "xing"},   // 星
};
const Piece kJapaneseFamily[] = {
    {"\xE5\xB1\xB1\xE7\x94\xB0", "yamada"},    {"\xE4\xBD\x90\xE8\x97\xA4", "sato"},
    {"\xE9\x88\xB4\xE6\x9C\xA8", "suzuki"},    {"\xE9\xAB\x98\xE6\xA9\x8B", "takahashi"},
    {"\xE7\x94\xB0\xE4\xB8\xAD", "tanaka"},    {"\xE4\xBC\x8A\xE8\x97\xA4", "ito"},
    {"\xE6\xB8\xA1\xE8\xBE\xBA", "watanabe"},  {"\xE4\xB8\xAD\xE6\x9D\x91", "nakamura"},
    {"\xE5\xB0\x8F\xE6\x9E\x97", "kobayashi"}, {"\xE5\x8A\xA0\xE8\x97\xA4", "kato"},
};
// Single hiragana, joined three or four at a time. Three already give 18 * 18 * 18 = 5,832 given
// names for each family name.
const Piece kJapaneseGiven[] = {
    {"\xE3\x81\x95", "sa"}, {"\xE3\x81\x8F", "ku"}, {"\xE3\x82\x89", "ra"}, {"\xE3\x81\x9F", "ta"},
    {"\xE3\x82\x8D", "ro"}, {"\xE3\x81\x86", "u"},  {"\xE3\x81\xB2", "hi"}, {"\xE3\x81\xA8", "to"},
    {"\xE3\x81\xBF", "mi"}, {"\xE3\x81\x8D", "ki"}, {"\xE3\x81\x93", "ko"}, {"\xE3\x81\xAA", "na"},
    {"\xE3\x82\x86", "yu"}, {"\xE3\x81\x88", "e"},  {"\xE3\x81\x82", "a"},  {"\xE3\x81\x97", "shi"},
    {"\xE3\x81\xBE", "ma"}, {"\xE3\x82\x8A", "ri"},
};

// Expands to two initialisers, the table and its element count. It works only on a real array;
// with a pointer the sizeof division would give a wrong count.
#define PIECES(x) x, sizeof x / sizeof x[0]
// The position in this table has a meaning: kScriptWeights runs parallel to it, and fillName tests
// for index 0 (Latin), up to 1 (upper-case start), 3 (Chinese) and 4 (Japanese). A new script is
// best added at the end, together with its weight.
const Script kScripts[] = {
    {PIECES(kLatin), false, PIECES(kLatin), false, true},
    {PIECES(kCyrillic), false, PIECES(kCyrillic), false, false},
    {PIECES(kGreek), false, PIECES(kGreek), false, false},
    {PIECES(kChineseFamily), true, PIECES(kChineseGiven), true, false},
    {PIECES(kJapaneseFamily), true, PIECES(kJapaneseGiven), true, false},
};
#undef PIECES
// Weights of the scripts, in the order above.
const uint32_t kScriptWeights[] = {60, 12, 6, 14, 8};

const char* const kPrefixes[] = {"Dr.", "Mr.", "Ms.", "Prof.", "M.", "Frau"};
const char* const kSuffixes[] = {"Jr.", "Sr.", "III", "PhD"};
// Includes double quotes, an ampersand and non-Latin scripts, so code that escapes or re-encodes
// text gets something to do.
const char* const kCompanies[] = {"Acme Corp",
                                  "Globex",
                                  "Initech",
                                  "Soci\xC3\xA9t\xC3\xA9 G\xC3\xA9n\xC3\xA9rale",
                                  "\xE5\x8D\x8E\xE4\xB8\xBA",                          // 华为
                                  "\xD0\xAF\xD0\xBD\xD0\xB4\xD0\xB5\xD0\xBA\xD1\x81",  // Яндекс
                                  "Umbrella \"Labs\"",
                                  "M\xC3\xBCller & S\xC3\xB6hne GmbH"};
const char* const kDepartments[] = {"Sales", "R&D", "Finance", "Support", "Marketing"};
const char* const kJobs[] = {"Engineer", "Manager", "Director", "Accountant", "Designer"};
// Line break, tab, quotes, backslash, semicolon and colon all occur here, which are the characters
// that text formats such as CSV and vCard treat specially.
const char* const kNotes[] = {
    "Met at the conference.",
    "Prefers e-mail.\nCall after 6 pm.",
    "Allergic to \"peanuts\"; path C:\\temp",
    "\xE5\xA4\x87\xE6\xB3\xA8\xEF\xBC\x9A\xE8\x80\x81\xE5\x90\x8C\xE5\xAD\xA6",  // 备注：老同学
    "\xD0\x97\xD0\xB0\xD0\xBC\xD0\xB5\xD1\x82\xD0\xBA\xD0\xB0",                  // Заметка
    "Tab\tseparated\tnote",
};
const char* const kStreets[] = {"1 Infinite Loop", "221B Baker Street", "Rue de Rivoli 12",
                                // "Hauptstraße 5"; the parentheses keep the split literal one element
                                ("Hauptstra\xC3\x9F"
                                 "e 5"),
                                "\xE4\xB8\xAD\xE5\x85\xB3\xE6\x9D\x91\xE5\xA4\xA7\xE8\xA1\x97 27"};
const char* const kCities[] = {"Paris",
                               "Berlin",
                               "London",
                               "S\xC3\xA3o Paulo",
                               "\xE5\x8C\x97\xE4\xBA\xAC",   // 北京
                               "\xE6\x9D\xB1\xE4\xBA\xAC"};  // 東京
// Name and ISO code sit in one row so that a single draw keeps them matched. fillLists draws with
// a literal 6, which must follow the number of rows.
const char* const kCountries[][2] = {{"France", "fr"}, {"Germany", "de"}, {"United Kingdom", "gb"},
                                     {"Brazil", "br"}, {"China", "cn"},   {"Japan", "jp"}};
const char* const kMailDomains[] = {"example.com", "mail.example.org", "corp.example.net"};
// Label key and text pairs, as the phone store and the file readers give them.
const char* const kPhoneLabels[][2] = {{"_$!<Mobile>!$_", "mobile"}, {"_$!<Home>!$_", "home"},
                                       {"_$!<Work>!$_", "work"},     {"iPhone", "iPhone"},
                                       {"_$!<Main>!$_", "main"},     {"", "Ferienhaus"}};
const char* const kMailLabels[][2] = {
    {"_$!<Home>!$_", "home"}, {"_$!<Work>!$_", "work"}, {"_$!<Other>!$_", "other"}};
const char* const kAddressLabels[][2] = {{"_$!<Home>!$_", "home"}, {"_$!<Work>!$_", "work"}};
const char* const kRelationLabels[][2] = {
    {"_$!<Mother>!$_", "mother"}, {"_$!<Spouse>!$_", "spouse"}, {"_$!<Friend>!$_", "friend"}};
const char* const kServices[] = {"Twitter", "Facebook", "LinkedIn", "Weibo"};
const char* const kImServices[] = {"Skype", "QQ", "WeChat", "Jabber"};

// Taking the pair as a reference to an array of exactly two lets a row returned by pick() bind
// directly, and a table with another row width fails to compile. The key comes first, the readable
// text second.
QXCLabel label_of(int32_t type, const char* const (&pair)[2]) {
    return QXCLabel(type, pair[0], pair[1]);
}

// --- a small PNG writer (stored deflate blocks, no compression library) ---

const uint32_t* crc32_table() {
    // A function-local static is built on the first call, and the language guarantees that this
    // happens once even with several threads.
    static const struct Table {
        uint32_t v[256];
        Table() {
            for (uint32_t i = 0; i < 256; ++i) {
                uint32_t c = i;
                // Advances the reflected CRC-32 by one bit: shift right, and fold in the
                // polynomial when a 1 bit drops out. For i = 128 seven shifts bring the bit down
                // to 1, and the eighth step leaves 0xEDB88320 as the entry.
                for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
                v[i] = c;
            }
        }
    } table;
    return table.v;
}

// Works on the raw running value: the caller supplies the starting 0xFFFFFFFF and does the final
// inversion. This allows data to be fed in several pieces; with n = 0 the value comes back
// unchanged.
uint32_t crc32_update(uint32_t crc, const unsigned char* data, size_t n) {
    const uint32_t* table = crc32_table();
    for (size_t i = 0; i < n; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

// Most significant byte first, as PNG and the zlib checksum require; a width of 64 becomes 00 00
// 00 40. Each cast keeps just the low eight bits of the shifted value.
void put32(std::string& out, uint32_t v) {
    out += static_cast<char>(v >> 24);
    out += static_cast<char>(v >> 16);
    out += static_cast<char>(v >> 8);
    out += static_cast<char>(v);
}

// The length counts the data alone, while the CRC covers type and data, which is why those two are
// joined first. The type must have at least four characters, because exactly four are read. An
// empty chunk such as IEND takes 12 bytes: length, type and CRC.
void png_chunk(std::string& out, const char* type, const std::string& data) {
    put32(out, static_cast<uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    out += body;
    uint32_t crc = crc32_update(0xFFFFFFFFu, reinterpret_cast<const unsigned char*>(body.data()),
                                body.size()) ^
                   0xFFFFFFFFu;
    put32(out, crc);
}

// An RGB image of a diagonal colour gradient.
std::string make_png(uint32_t width, uint32_t height, uint32_t colour) {
    // Uncompressed scanlines: one filter byte and three bytes per pixel for each row. The largest
    // photo that writePhoto asks for, 64 x 64, needs 64 * (1 + 192) = 12,352 bytes.
    std::string raw;
    for (uint32_t y = 0; y < height; ++y) {
        raw += '\0';  // no filter
        for (uint32_t x = 0; x < width; ++x) {
            // The colour is packed as 0xRRGGBB. Red grows to the right, green downwards and blue
            // both ways; the mask makes a channel wrap, so red 255 at x = 1 becomes 258 & 0xFF =
            // 2.
            raw += static_cast<char>(((colour >> 16) + x * 3) & 0xFF);
            raw += static_cast<char>(((colour >> 8) + y * 3) & 0xFF);
            raw += static_cast<char>((colour + x + y) & 0xFF);
        }
    }
    // The two-byte zlib header: deflate with a 32 KB window. Read as a big-endian number it is
    // 30721, a multiple of 31 as the format demands.
    std::string z = "\x78\x01";
    size_t pos = 0;
    // The body runs at least once, so that even empty input would get the final block a deflate
    // stream must have.
    do {
        // A stored block has a 16-bit length, so longer data is split at 65,535 bytes.
        size_t n = std::min<size_t>(65535, raw.size() - pos);
        bool last = pos + n == raw.size();
        // Bit 0 marks the last block and the two type bits stay 0 for "stored". The remaining bits
        // of the byte are padding, so the length starts on a byte boundary.
        z += static_cast<char>(last ? 1 : 0);
        // Length and its one's complement, both low byte first, unlike the other numbers in a PNG.
        // For 12,352 = 0x3040 the four bytes are 40 30 BF CF.
        z += static_cast<char>(n & 0xFF);
        z += static_cast<char>(n >> 8);
        z += static_cast<char>(~n & 0xFF);
        z += static_cast<char>((~n >> 8) & 0xFF);
        z.append(raw, pos, n);
        pos += n;
    } while (pos < raw.size());
    // Adler-32 over the uncompressed bytes, not over the block headers. Reducing at every step
    // keeps both sums below 65521, so they fit into 16 bits each and are joined with b in the
    // upper half.
    uint32_t a = 1, b = 0;
    for (unsigned char ch : raw) {
        a = (a + ch) % 65521;
        b = (b + a) % 65521;
    }
    put32(z, (b << 16) | a);

    std::string ihdr;
    put32(ihdr, width);
    put32(ihdr, height);
    ihdr += "\x08\x02";  // 8 bits, RGB
    // Compression, filter and interlace method, all 0. They need a counted string, because
    // appending a C string stops at the first zero byte. With them IHDR has its required 13 bytes.
    ihdr += std::string(3, '\0');
    std::string png = "\x89PNG\r\n\x1a\n";
    // IHDR has to come first and IEND last. The whole zlib stream goes into a single IDAT.
    png_chunk(png, "IHDR", ihdr);
    png_chunk(png, "IDAT", z);
    png_chunk(png, "IEND", std::string());
    return png;
}

}  // namespace

// The options are copied, so later changes to the caller's struct have no effect. XOR with a
// constant is reversible, so different seeds still start from different states.
ContactGenerator::ContactGenerator(const ContactGeneratorOptions& options)
    : options_(options), state_(options.seed ^ 0x9E3779B97F4A7C15ull) {}

uint64_t ContactGenerator::random() {
    // splitmix64: small, fast and the same on every platform.
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

uint32_t ContactGenerator::below(uint32_t n) {
    // With n = 0 the result is 0 and nothing is drawn, so the state does not move. The remainder
    // favours small values slightly, but for a 32-bit n against a 64-bit draw this is negligible.
    return n == 0 ? 0 : static_cast<uint32_t>(random() % n);
}

bool ContactGenerator::chance(double share) {
    // The top 53 bits, divided by 2^53, give a double in [0, 1) without rounding. The strict
    // comparison makes a share of 0 never true and a share of 1 always true. One draw is used
    // whatever the share.
    return static_cast<double>(random() >> 11) * (1.0 / 9007199254740992.0) < share;
}

namespace {

// Upper-cases the first letter of an ASCII or Cyrillic name.
void capitalise(std::string& name) {
    if (name.empty()) return;
    unsigned char c0 = static_cast<unsigned char>(name[0]);
    if (c0 >= 'a' && c0 <= 'z') {
        // Other leading bytes fall through unchanged, so a name that begins with an accented Latin
        // letter such as \xC3\xA7 keeps its lower case.
        name[0] = static_cast<char>(c0 - 32);
    } else if (name.size() >= 2 && c0 == 0xD0) {
        unsigned char c1 = static_cast<unsigned char>(name[1]);
        // In this half the capital has the same lead byte and lies 0x20 lower: D0 B0 becomes D0
        // 90.
        if (c1 >= 0xB0 && c1 <= 0xBF) name[1] = static_cast<char>(c1 - 0x20);  // а-п
    } else if (name.size() >= 2 && c0 == 0xD1) {
        unsigned char c1 = static_cast<unsigned char>(name[1]);
        // These letters have their capitals under the other lead byte, so both bytes change: D1 80
        // becomes D0 A0, and D1 8F becomes D0 AF.
        if (c1 >= 0x80 && c1 <= 0x8F) {  // р-я
            name[0] = static_cast<char>(0xD0);
            name[1] = static_cast<char>(c1 + 0x20);
        }
    }
}

}  // namespace

// Pieces are drawn with replacement, and both outputs grow from the same piece, so the
// romanisation always matches the text. Old content is discarded first. The count must not be 0:
// below(0) returns 0 and the first piece would still be read.
void ContactGenerator::makeName(const Piece* pieces, size_t count, uint32_t parts, bool cap,
                                std::string& text, std::string& ascii) {
    text.clear();
    ascii.clear();
    for (uint32_t i = 0; i < parts; ++i) {
        const Piece& p = pieces[below(static_cast<uint32_t>(count))];
        text += p.text;
        ascii += p.ascii;
    }
    // Done once after joining, so pieces inside the name stay as they are. The romanisation is
    // left in lower case for phonetic names and e-mail addresses.
    if (cap) capitalise(text);
}

void ContactGenerator::fillName(QXCContact& c, bool duplicate) {
    // While the pool is empty, a wanted duplicate becomes a fresh name instead. A repeat copies
    // the three name parts and the romanised given name, but no phonetic or previous family name,
    // and is not pooled again.
    if (duplicate && !names_.empty()) {
        const Name& n = names_[below(static_cast<uint32_t>(names_.size()))];
        c.firstName = n.first;
        c.middleName = n.middle;
        c.lastName = n.last;
        givenAscii_ = n.ascii;
        return;
    }
    // Picks an index in proportion to the weights, which add up to 100. A roll of 75 is reduced by
    // 60 to 15, then by 12 to 3, which is below 6, so s = 2 (Greek). The loop below ends inside
    // the table because the roll is less than the total.
    uint32_t total = 0;
    for (uint32_t w : kScriptWeights) total += w;
    uint32_t roll = below(total);
    size_t s = 0;
    while (roll >= kScriptWeights[s]) roll -= kScriptWeights[s++];
    const Script& script = kScripts[s];
    const bool cjk = script.familyFromList;
    const bool cap = s <= 1;  // Latin and Cyrillic names start upper case
    std::string familyAscii;
    // Syllable names have two or three pieces; a Chinese given name has two
    // characters (one now and then), a Japanese one three or four kana.
    const uint32_t familyParts = cjk ? 1 : 2 + below(2);
    // This draw is made for every script, even where one of the next two lines replaces the value.
    uint32_t givenParts = 2 + below(2);
    if (s == 3) givenParts = below(20) == 0 ? 1 : 2;
    if (s == 4) givenParts = 3 + below(2);
    makeName(script.family, script.familyCount, familyParts, cap, c.lastName, familyAscii);
    // The romanised given name goes into the member, where makeEmail picks it up; fillName
    // therefore has to run before fillLists.
    makeName(script.given, script.givenCount, givenParts, cap, c.firstName, givenAscii_);
    // The index is tested first, so the other scripts spend no draw here.
    if (s == 0 && chance(0.15)) {
        std::string middle, ignored;
        makeName(script.given, script.givenCount, 2, cap, middle, ignored);
        c.middleName = std::move(middle);
    }
    if (script.phonetic) {
        c.phoneticFirstName = givenAscii_;
        c.phoneticLastName = familyAscii;
    }
    if (!cjk && chance(0.05)) {
        std::string ignored;
        makeName(script.family, script.familyCount, 2, cap, c.previousFamilyName.edit(), ignored);
    }
    // The cap bounds memory in long runs. Once it is reached, duplicates keep coming from the
    // first 4096 fresh names.
    if (names_.size() < 4096)
        names_.push_back({c.firstName, c.middleName, c.lastName, givenAscii_});
}

// Serves both a pure organisation and the employer of a person; next() decides which.
void ContactGenerator::fillOrganization(QXCContact& c) {
    c.organizationName = pick(kCompanies);
    // One name in four gets a number from 0 to 4999, which spreads the short company list over
    // many distinct names.
    if (below(4) == 0) c.organizationName += " " + std::to_string(below(5000));
    if (chance(0.5)) c.departmentName = pick(kDepartments);
    if (chance(0.5)) c.jobTitle = pick(kJobs);
    if (chance(0.1)) c.phoneticOrganizationName = "akme";
}

std::string ContactGenerator::makePhone(bool duplicate) {
    if (duplicate && !phones_.empty()) {
        // The number of an earlier contact, as written there or without separators.
        std::string p = phones_[below(static_cast<uint32_t>(phones_.size()))];
        if (chance(0.5)) return p;
        std::string digits;
        // The plus sign is kept, so "+1 (415) 555-0123" turns into "+14155550123": the same number
        // in another spelling, for matching that ignores separators.
        for (char ch : p)
            if (ch != '-' && ch != ' ' && ch != '(' && ch != ')') digits += ch;
        return digits;
    }
    char buf[64];
    // The area starts at 200 so that it always has three digits; the other two are zero-padded by
    // the formats. All three are drawn before the format is chosen.
    uint32_t area = 200 + below(800), mid = below(1000), end = below(10000);
    switch (below(4)) {
        case 0:
            std::snprintf(buf, sizeof buf, "+1 (%03u) %03u-%04u", area, mid, end);
            break;
        case 1:
            std::snprintf(buf, sizeof buf, "0%03u %03u %04u", area, mid, end);
            break;
        case 2:
            // Reshapes the same draws into an eleven-digit number: area 415, mid 555 and end 123
            // give "+86 115 3885 0123", where 3885 is 555 * 7.
            std::snprintf(buf, sizeof buf, "+86 1%02u %04u %04u", area % 100, mid * 7 % 10000, end);
            break;
        default:
            std::snprintf(buf, sizeof buf, "%03u-%03u-%04u", area, mid, end);
            break;
    }
    std::string p = buf;
    // Repeated numbers returned earlier, so the pool holds only fresh ones, in their formatted
    // spelling.
    if (phones_.size() < 4096) phones_.push_back(p);
    return p;
}

std::string ContactGenerator::makeEmail(bool duplicate) {
    if (duplicate && !emails_.empty()) return emails_[below(static_cast<uint32_t>(emails_.size()))];
    // An organisation has no given name and uses "info" instead.
    std::string local = givenAscii_.empty() ? std::string("info") : givenAscii_;
    std::string e = local;
    e += '.';
    // The contact's number keeps fresh addresses of different contacts apart, even when their
    // given names agree. Within one contact only the domain varies, so two of its addresses may
    // come out equal.
    e += std::to_string(count_);
    e += '@';
    e += pick(kMailDomains);
    if (emails_.size() < 4096) emails_.push_back(e);
    return e;
}

// Needs the name to be filled already, and count_ still to hold this contact's own number, because
// addresses and user names are built from both.
void ContactGenerator::fillLists(QXCContact& c) {
    // One phone (and one e-mail) of a duplicate repeats an earlier contact's.
    const bool dupPhone = chance(options_.duplicatePhoneShare);
    const bool dupEmail = chance(options_.duplicateEmailShare);
    uint32_t phones = 1 + below(3);
    // Just one entry, at a random position, takes the repeated number; the others are fresh.
    uint32_t dupAt = below(phones);
    for (uint32_t i = 0; i < phones; ++i)
        c.phoneNumbers.emplace_back(label_of(QXLabelTypePhone, pick(kPhoneLabels)),
                                    makePhone(dupPhone && i == dupAt));
    uint32_t emails = below(3);
    // Without this a contact chosen as an e-mail duplicate could end up with no address to repeat.
    if (dupEmail && emails == 0) emails = 1;
    // With no e-mails this returns 0 without a draw, and the loop below does not run.
    dupAt = below(emails);
    for (uint32_t i = 0; i < emails; ++i)
        c.emailAddresses.emplace_back(label_of(QXLabelTypeEmail, pick(kMailLabels)),
                                      makeEmail(dupEmail && i == dupAt));
    uint32_t addresses = below(3);
    for (uint32_t i = 0; i < addresses; ++i) {
        QXCLabeledPostalAddress a;
        a.label = label_of(QXLabelTypePostalAddress, pick(kAddressLabels));
        a.street = pick(kStreets);
        a.city = pick(kCities);
        if (chance(0.3)) a.subLocality = "Centre";
        if (chance(0.3)) a.subAdministrativeArea = "County";
        if (chance(0.5)) a.state = "State " + std::to_string(below(50));
        // Gives 10000 to 99998, so the code always has five digits and no leading zero.
        a.postalCode = std::to_string(10000 + below(89999));
        // Binds to a whole row, so country name and code come from the same draw. The city is
        // drawn separately and need not lie in that country.
        const char* const(&country)[2] = kCountries[below(6)];
        a.country = country[0];
        a.ISOCountryCode = country[1];
        c.postalAddresses.push_back(a);
    }
    if (chance(0.3))
        c.urlAddresses.emplace_back(QXCLabel(QXLabelTypeUrl, "_$!<HomePage>!$_", "homepage"),
                                    "https://www.example.com/~u" + std::to_string(count_));
    if (chance(0.15)) {
        std::string name, ignored;
        // Related names are always Latin, whatever the script of the contact itself.
        makeName(kLatin, sizeof kLatin / sizeof kLatin[0], 2 + below(2), true, name, ignored);
        c.contactRelations.emplace_back(label_of(QXLabelTypeRelatedName, pick(kRelationLabels)),
                                        name);
    }
    if (chance(0.2)) {
        QXCLabeledSocialProfile p;
        p.service = pick(kServices);
        p.label = QXCLabel(QXLabelTypeSocialProfile, "", p.service);
        p.username = "user" + std::to_string(count_);
        p.urlString = "https://social.example.com/" + p.username;
        if (chance(0.5)) p.userIdentifier = std::to_string(random() % 1000000000ull);
        c.socialProfiles.push_back(p);
    }
    if (chance(0.15)) {
        QXCLabeledIMAddress m;
        m.service = pick(kImServices);
        m.label = QXCLabel(QXLabelTypeIMAddress, "_$!<Work>!$_", "work");
        m.username = "im" + std::to_string(count_);
        c.imAddresses.push_back(m);
    }
    if (chance(0.1)) {
        // Years run from 1970 to 2019. Days stop at 28, so the date exists in every month.
        c.associatedDates.emplace_back(
            QXCLabel(QXLabelTypeDate, "_$!<Anniversary>!$_", "anniversary"),
            QXCBirthday(1970 + static_cast<int32_t>(below(50)), 1 + static_cast<int32_t>(below(12)),
                        1 + static_cast<int32_t>(below(28))));
    }
}

std::string ContactGenerator::writePhoto() {
    std::string path = options_.photoFolder;
    // The check for an empty folder comes first because back() on an empty string is undefined.
    if (!path.empty() && path.back() != '/') path += '/';
    path += "photo_" + std::to_string(count_) + ".png";
    // Sizes and colours from the seed and the contact's number alone, so that
    // the contacts are the same with and without photos.
    uint64_t r = (options_.seed + 1) * 0x9E3779B97F4A7C15ull ^ (count_ * 0xBF58476D1CE4E5B9ull);
    r ^= r >> 31;
    // Both sides lie between 16 and 64 pixels. The height uses the value shifted by eight bits so
    // that it does not simply equal the width; the colour comes from the upper half.
    uint32_t w = 16 + static_cast<uint32_t>(r % 49), h = 16 + static_cast<uint32_t>((r >> 8) % 49);
    std::string png = make_png(w, h, static_cast<uint32_t>(r >> 32));
    FILE* f = std::fopen(path.c_str(), "wb");
    // An empty path tells next() that there is no photo, and the contact is then made without one.
    if (f == nullptr) return std::string();
    bool ok = std::fwrite(png.data(), 1, png.size(), f) == png.size();
    // fclose stands on the left so that it runs even after a short write. Its result counts as
    // well, because buffered data may reach the disk only at this point.
    ok = std::fclose(f) == 0 && ok;
    if (!ok) return std::string();
    // Reached only after a complete write, so photoCount() leaves out failed files.
    ++photos_;
    return path;
}

std::shared_ptr<QXCContact> ContactGenerator::next() {
    auto c = std::make_shared<QXCContact>();
    // Otherwise an organisation would inherit the given name of the contact before it in its
    // e-mail addresses.
    givenAscii_.clear();
    // Drawn before the kind is known; for an organisation the result is not used.
    const bool dupName = chance(options_.duplicateNameShare);
    if (chance(options_.organizationShare)) {
        fillOrganization(*c);
    } else {
        fillName(*c, dupName);
        if (chance(0.1)) c->namePrefix = pick(kPrefixes);
        if (chance(0.05)) c->nameSuffix = pick(kSuffixes);
        if (chance(0.1)) c->nickName = "Nick" + std::to_string(below(100));
        // A person may have an employer too, so a filled organisation name alone does not mark a
        // contact as an organisation.
        if (chance(0.4)) fillOrganization(*c);
    }
    if (chance(0.15)) c->note = pick(kNotes);
    if (chance(0.3)) {
        // One birthday in five gets the year 0, the others 1940 to 2009. The year is drawn only in
        // the second case.
        int32_t year = chance(0.2) ? 0 : 1940 + static_cast<int32_t>(below(70));
        c->birthday = QXCBirthday(year, 1 + static_cast<int32_t>(below(12)),
                                  1 + static_cast<int32_t>(below(28)));
    }
    if (chance(0.02))
        c->nonGregorianBirthday =
            QXCBirthday(4660 + static_cast<int32_t>(below(60)), 1 + static_cast<int32_t>(below(12)),
                        1 + static_cast<int32_t>(below(29)));
    fillLists(*c);
    const bool photo = chance(options_.photoShare);  // drawn always: same contacts either way
    if (photo && !options_.photoFolder.empty()) {
        std::string path = writePhoto();
        if (!path.empty()) {
            c->hasImage = true;
            c->imageFilePath = path;
        }
    }
    // Fixed time stamps keep the output the same from run to run.
    c->created = 1600000000 + static_cast<int64_t>(count_) * 60;
    // Zero to just under 30 days after creation, so a contact is never modified before it was
    // created. The creation times themselves lie one minute apart.
    c->modified = c->created + static_cast<int64_t>(below(86400 * 30));
    // Cleaning comes first, so that type and name order are settled on the final values.
    c->clearEmptyAndDupValues();
    c->updateContactTypeAndNameOrder();
    // Advanced last, so that e-mails, user names, photo file and time stamp of one contact all
    // carry the same number, starting at 0.
    ++count_;
    return c;
}

// Continues the running sequence instead of restarting it: two calls for 5 contacts give the same
// ones as a single call for 10. A count of 0 gives an empty list and draws nothing.
std::vector<std::shared_ptr<QXCContact>> ContactGenerator::generate(size_t count) {
    std::vector<std::shared_ptr<QXCContact>> out;
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) out.push_back(next());
    return out;
}
