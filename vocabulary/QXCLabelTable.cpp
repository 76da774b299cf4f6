/*
 * Lays the constant word lists out as rows, one language block after another, and answers label
 * look-ups in both directions from two indexes made of those rows. initLabels makes the rows first
 * and the indexes from them, so the order of the rows decides which key a shared spelling gives.
 * Reading normalises the given text and goes through keyByNormalized; writing resolves the
 * language tag to a code and goes through wordByKeyAndLanguage, with one retry in English.
 * shared() runs initLabels before it hands the table out, and the look-ups change no member.
 */
#include "vocabulary/QXCLabelTable.h"

#include <utility>

#include "core/QXCUtil.h"
#include "vocabulary/QXCLanguageHelper.h"

namespace {

// Label words by key. The columns are in the order of the language blocks in
// which the table's rows are laid down; within a block the keys follow the
// order of these lines.
constexpr const char* kBlockLanguages[] = {"en", "ja", "zh-Hans", "zh-Hant", "de",
                                           "pt", "es", "ru",      "fr",      "it"};
// Sizes LabelWords::word and drives the block loop of initLabels. A new language therefore needs a
// word in every line of kLabelWords: a line that is one short still compiles but holds a null
// pointer, from which no std::string can be made.
constexpr size_t kBlockCount = sizeof(kBlockLanguages) / sizeof(kBlockLanguages[0]);

// word[i] is the word in the language kBlockLanguages[i]. The key has to be lower-case, because
// localizedLabel lower-cases a label's text before looking it up.
struct LabelWords {
    const char* key;
    const char* word[kBlockCount];  // en, ja, zh-Hans, zh-Hant, de, pt, es, ru, fr, it
};

// clang-format off
constexpr LabelWords kLabelWords[] = {
    {"work", {"Work", "勤務先", "工作", "公司", "Arbeit", "Trabalho", "Trabajo", "Рабочий", "Bureau", "Ufficio"}},
    {"home", {"Home", "自宅", "住宅", "住家", "Privat", "Casa", "Casa", "Домашний", "Domicile", "Casa"}},
    {"other", {"Other", "その他", "其他", "其他", "Andere", "Outro", "Otro", "Другой", "Autre", "Altro"}},
    {"anniversary", {"Anniversary", "記念日", "周年", "紀念日", "Jahrestag", "Aniversário", "Aniversario", "Юбилей", "Anniversaire", "Anniversario"}},
    {"school", {"School", "学校", "学校", "學校", "Schule", "Escola", "Escuela", "Учебный", "École", "Scuola"}},
    {"icloud", {"iCloud", "iCloud", "iCloud", "iCloud", "iCloud", "iCloud", "iCloud", "iCloud", "iCloud", "iCloud"}},
    {"applewatch", {"AppleWatch", "AppleWatch", "AppleWatch", "AppleWatch", "AppleWatch", "AppleWatch", "AppleWatch", "AppleWatch", "AppleWatch", "AppleWatch"}},
    {"mobile", {"Mobile", "携帯", "移动电话", "行動電話", "Mobil", "Celular", "Móvil", "Сотовый", "Mobile", "Celllulare"}},
    {"iphone", {"iPhone", "iPhone", "iPhone", "iPhone", "iPhone", "iPhone", "iPhone", "iPhone", "iPhone", "iPhone"}},
    {"main", {"Main", "主番号", "主要", "主要", "Zentrale", "Principal", "Principal", "Основной", "Principal", "Principale"}},
    {"homefax", {"Homefax", "自宅ファクス", "住宅传真", "家用傳真", "FaxPrivat", "FaxResidencial", "FaxCasa", "Дом.факс", "FaxDomicile", "FaxCasa"}},
    {"workfax", {"Workfax", "勤務先ファクス", "工作传真", "公司傳真", "FaxArbeit", "FaxTrabalhar", "FaxTrabajo", "Раб.факс", "FaxBureau", "FaxUfficio"}},
    {"pager", {"Pager", "ポケベル", "传呼", "傳呼機", "Pager", "Pager", "Busca", "Пейджер", "Bipeur", "Cercapers"}},
    {"homepage", {"Homepage", "Web", "首页", "首页", "Homepage", "Homepage", "PáginaWeb", "Веб-Сайт", "SiteWeb", "HomePage"}},
    {"street", {"Street", "番地", "街道", "街名", "Straße", "Rua", "Calle", "Улица", "Rue", "Via"}},
    {"city", {"City", "市町村", "城市", "市鎮", "Ort", "Cidade", "Ciudad", "Город", "Ville", "Città"}},
    {"state", {"State", "都道府県", "省份", "縣市", "Region", "Estado", "Provincia", "Область", "Région", "Provincia"}},
    {"zip", {"Zip", "郵便番号", "邮政编码", "郵遞區號", "Postleitzahl", "CEP", "Código_postal", "Почтовый_Индекс", "Code_Postal", "CAP"}},
    {"country", {"Country", "国", "国家", "國家", "Land", "País", "País", "Страна", "Pays", "Paese"}},
    {"countrycode", {"CountryCode", "国コード", "国家代码", "國家代碼", "Landesvorwahl", "Código_do_país", "Código_del_país", "Код_Страны", "Code_Du_Pays", "Prefisso_Internazionale"}},
    {"father", {"Father", "父", "父亲", "爸爸", "Vater", "Pai", "Padre", "Отец", "Père", "Padre"}},
    {"mother", {"Mother", "母", "母亲", "媽媽", "Mutter", "Mãe", "Madre", "Мать", "Mère", "Madre"}},
    {"parent", {"Parent", "親", "父母", "父母", "Elternteil", "Mãe/Pai", "Padres", "Родитель", "Parent", "Genitore"}},
    {"brother", {"Brother", "兄弟", "兄弟", "兄弟", "Bruder", "Irmão", "Hermano", "Брат", "Frère", "Fratello"}},
    {"sister", {"Sister", "姉妹", "姐妹", "姐妹", "Schwester", "Irmã", "Hermana", "Сестра", "Sœur", "Sorella"}},
    {"child", {"Child", "子供", "子女", "子女", "Kind", "Filho", "Hijo(a)", "Ребенок", "Enfant", "Figlio(a)"}},
    {"friend", {"Friend", "友人", "朋友", "朋友", "Kontakt", "Amigo", "Amigo", "Друг", "Ami", "Amico(a)"}},
    {"spouse", {"Spouse", "配偶者", "配偶", "配偶", "Ehepartner", "Cônjuge", "Cónyuge", "Супруга", "Conjoint", "Coniuge"}},
    {"partner", {"Partner", "パートナー", "搭档", "搭档", "Partner", "Parceiro", "Pareja", "Партнер", "Partenaire", "Partner"}},
    {"assistant", {"Assistant", "アシスタント", "助理", "助理", "Assistant", "Assistente", "Asistente", "Ассистент", "Assistant", "Assistente"}},
    {"manager", {"Manager", "マネージャー", "上司", "经理", "Manager", "Gerente", "Jefe", "Менеджер", "Directeur", "Manager"}},
    {"service", {"Service", "サービス", "服务", "服務", "Service", "Service", "Servicio", "Служба", "Service", "Servizio"}},
};
// clang-format on

// Names of services, English rows only: an instant-message service and a
// social-profile service on each line. The English block holds them between
// "countrycode" and "father": all instant-message services, then all
// social-profile services.
struct ServiceNames {
    // The two halves of a line are independent: initLabels walks the list once for the left half
    // and once for the right, so "yahoo" and "twitter" share a line without being related.
    const char* imKey;
    const char* imWord;
    const char* socialKey;
    const char* socialWord;
};

// clang-format off
constexpr ServiceNames kServiceNames[] = {
    {"yahoo", "Yahoo", "twitter", "Twitter"},
    {"jabber", "Jabber", "facebook", "Facebook"},
    {"msn", "Msn", "flickr", "Flickr"},
    {"icq", "ICQ", "linkedin", "LinkedIn"},
    {"aim", "AIM", "myspace", "Myspace"},
    {"qq", "QQ", "sinaweibo", "SinaWeibo"},
    {"gadugadu", "GaduGadu", "tencentweibo", "TencentWeibo"},
    {"googletalk", "GoogleTalk", "yelp", "Yelp"},
    {"skype", "Skype", "gamecenter", "GameCenter"},
};
// clang-format on

}  // namespace

QXCLabelTable::QXCLabelTable() = default;

QXCLabelTable::~QXCLabelTable() = default;

const QXCLabelTable& QXCLabelTable::shared() {
    // The static's guard makes the first creation happen once; no caller gets
    // the table before initLabels has returned. Never destroyed.
    static const QXCLabelTable* const table = [] {
        auto* t = new QXCLabelTable();
        t->initLabels();
        return t;
    }();
    return *table;
}

// Works on a local vector and replaces the members afterwards, so a second call leaves no doubled
// rows.
void QXCLabelTable::initLabels() {
    std::vector<QXCColumnHeader> built;
    for (size_t block = 0; block < kBlockCount; ++block) {
        const std::string language = kBlockLanguages[block];
        for (const LabelWords& w : kLabelWords) {
            const std::string key = w.key;
            // Runs before father's own row is added, which puts the 18 service rows right after
            // "countrycode". They hang on this key: without a "father" line in kLabelWords no
            // service name would enter the table.
            if (block == 0 && key == "father") {
                for (const ServiceNames& s : kServiceNames) {
                    built.emplace_back(s.imWord, s.imKey, language, true);
                }
                for (const ServiceNames& s : kServiceNames) {
                    built.emplace_back(s.socialWord, s.socialKey, language, true);
                }
            }
            built.emplace_back(w.word[block], key, language, true);
            // Both spellings read as "other", while the false flag keeps this one out of the
            // writing index, so "其他" is what gets written.
            if (language == "zh-Hans" && key == "other") {
                built.emplace_back("其它", "other", language, false);
            }
        }
    }
    rows = std::move(built);
    keyByNormalized.clear();
    // emplace leaves an existing entry alone, so the earliest row of a text counts. "Mobile"
    // stands in the English and the French block; the English row makes the entry and the French
    // one changes nothing.
    for (const QXCColumnHeader& row : rows) keyByNormalized.emplace(row.normalized, row.key);
    wordByKeyAndLanguage.clear();
    for (const QXCColumnHeader& row : rows) {
        if (!row.isPrimary) continue;
        std::string at = row.key;
        // The NUL marks where the key ends; no key from the constant lists can contain one. It has
        // to be added as a char, since the literal "\0" would count as an empty C string and add
        // nothing.
        at += '\0';
        at += row.language;
        wordByKeyAndLanguage.emplace(std::move(at), row.display);
    }
}

// Needs no language from the caller, as one index holds the words of all ten: "Mãe/Pai" is
// normalised to "mãepai" and gives "parent".
std::string QXCLabelTable::englishKeyOfLabel(const std::string& label) const {
    // The word is normalised exactly as the rows are, so that every word the
    // table writes reads back as its key, "Hijo(a)" and "Дом.факс" included.
    auto it = keyByNormalized.find(QXCColumnHeader::normalize(label));
    return it == keyByNormalized.end() ? label : it->second;
}

std::string QXCLabelTable::localizedLabelOfKey(const std::string& key,
                                               const std::string& language) const {
    // The tag is reduced to a supported code first: "pt-BR" becomes "pt", and an unsupported "nl"
    // becomes "en".
    std::string code = QXCLanguageHelper::preferedLanguageCode(language);
    std::string at = key;
    at += '\0';
    at += code;
    auto it = wordByKeyAndLanguage.find(at);
    if (it != wordByKeyAndLanguage.end()) return it->second;
    // Ends the recursion, which goes one level deep at most. "skype" with "de" has no German row,
    // so the second call, with "en", returns "Skype"; an unknown key fails there too and gives the
    // empty string.
    if (code == "en") return std::string();
    return localizedLabelOfKey(key, "en");
}

std::string QXCLabelTable::localizedLabel(const QXCLabel& label,
                                          const std::string& language) const {
    // The text is lower-cased but not normalised: "HomeFax" becomes the key "homefax" and gives
    // "FaxPrivat" in German, while "Home Fax" becomes "home fax", matches no key and comes back as
    // written.
    std::string word = localizedLabelOfKey(util_to_lower(label.label),
                                           QXCLanguageHelper::preferedLanguageCode(language));
    return word.empty() ? label.label : word;
}
