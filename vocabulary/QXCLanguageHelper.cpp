/*
 * Translates between column headers, property keys and property ids, and composes or splits the
 * headers of columns with a custom label. The constant lists are turned into containers on first
 * use, each held by a function-local static. Fixed headers go through the table of shared(): a
 * header is normalised to find its key, and the key leads to the id; writing takes the opposite
 * way and falls back to English. Custom headers bypass that table and use the suffix words
 * instead. QXCColumnHeader's constructor calls languages(), so languages() must stay independent
 * of shared(), whose initialisation would otherwise re-enter itself.
 */
#include "vocabulary/QXCLanguageHelper.h"

#include <utility>

#include "core/QXCUtil.h"

namespace {

// ---- Languages and date formats ------------------------------------------
// The order is the order of the export screen's list. The Russian name is
// written with a Latin capital P, as it has always been shown.

struct LanguageEntry {
    // Compared, with letter case, to the beginning of a language tag by preferedLanguageCode,
    // where the first match wins. A code that is the beginning of a later one would hide the later
    // one.
    const char* code;
    const char* name;
};

// clang-format off
constexpr LanguageEntry kLanguages[] = {
    {"en", "English"},
    {"fr", "Français"},
    {"de", "Deutsch"},
    {"ja", "日本語"},
    {"it", "Italiano"},
    {"es", "Español"},
    {"pt", "Português"},
    {"zh-Hans", "简体中文"},
    {"zh-Hant", "繁體中文"},
    {"ru", "Pусский"},
};
// clang-format on

struct DateFormatEntry {
    // New pairs belong at the end of the list; inserting or moving one would make a stored index
    // point to a different pair.
    const char* ymd;
    const char* md;
};

// A pair's position is what preferences keep as the export date-format index.
// clang-format off
constexpr DateFormatEntry kDateFormatters[] = {
    {"yyyy-MM-dd", "MM-dd"},
    {"dd/MM/yyyy", "dd/MM"},
    {"dd.MM.yyyy", "dd.MM"},
    {"yyyy年M月d日", "M月d日"},
};
// clang-format on

// ---- Property keys ---------------------------------------------------------
// Ids 24, 30 and 36 (phone, e-mail and postal address with a custom label)
// have no key.

struct PropertyKeyEntry {
    // Has to be spelled as in kHeaderTexts, because the key found for a header is looked up here
    // to get its id.
    const char* key;
    // Different in every line and never 0: keyOfPropertyId returns the first key that carries the
    // id, and propertyIdOfKey uses 0 for an unknown key.
    QXCPropertyId id;
};

// clang-format off
constexpr PropertyKeyEntry kPropertyKeys[] = {
    {"groupname", 1},
    {"firstname", 2},
    {"middlename", 3},
    {"lastname", 4},
    {"firstnamephonetic", 5},
    {"middlenamephonetic", 6},
    {"lastnamephonetic", 7},
    {"nickname", 8},
    {"prefix", 9},
    {"suffix", 10},
    {"company", 11},
    {"department", 12},
    {"jobtitle", 13},
    {"phonenumbers", 14},
    {"phonenumber", 15},
    {"mobile", 16},
    {"iphone", 17},
    {"workphone", 18},
    {"homephone", 19},
    {"workfax", 20},
    {"homefax", 21},
    {"otherphone", 22},
    {"pager", 23},
    {"emailaddresses", 25},
    {"emailaddress", 26},
    {"workemailaddress", 27},
    {"homeemailaddress", 28},
    {"otheremailaddress", 29},
    {"addresses", 31},
    {"address", 32},
    {"workaddress", 33},
    {"homeaddress", 34},
    {"otheraddress", 35},
    {"workstreet", 37},
    {"workcity", 38},
    {"workstate", 39},
    {"workzip", 40},
    {"workcountry", 41},
    {"homestreet", 42},
    {"homecity", 43},
    {"homestate", 44},
    {"homezip", 45},
    {"homecountry", 46},
    {"otherstreet", 47},
    {"othercity", 48},
    {"otherstate", 49},
    {"otherzip", 50},
    {"othercountry", 51},
    {"websiteurls", 52},
    {"websiteurl", 53},
    {"birthday", 54},
    {"note", 55},
    {"image", 56},
    {"instantmessageids", 57},
    {"instantmessageid", 58},
    {"socialprofiles", 59},
    {"socialprofile", 60},
    {"associateddates", 61},
    {"associateddate", 62},
    {"relatednames", 63},
    {"relatedname", 64},
    {"created", 65},
    {"modified", 66},
};
// clang-format on

// ---- Suffix words of custom-labeled columns --------------------------------
// One line per language, in the order in which the words are tried.

struct SuffixWordEntry {
    // A full code such as "zh-Hans", since composeHeader compares it for equality with the result
    // of preferedLanguageCode.
    const char* language;
    const char* phone;
    // In some languages this ends with the address word too, as "Email Address" does with
    // "Address", so such a header matches in both word lists; splitAddressHeader shows the effect.
    const char* emailAddress;
    const char* address;
};

// clang-format off
constexpr SuffixWordEntry kSuffixWords[] = {
    {"en", "Phone", "Email Address", "Address"},
    {"fr", "Téléphone", "Adresse e-mail", "Adresse"},
    {"de", "Telefon", "E-Mail-Adresse", "Adresse"},
    {"ja", "電話", "メールアドレス", "住所"},
    {"it", "Telefono", "Indirizzo email", "Indirizzo"},
    {"es", "Teléfono", "Dirección de correo", "Dirección"},
    {"zh-Hans", "电话", "电子邮件地址", "地址"},
    {"zh-Hant", "電話", "電子郵件地址", "地址"},
    {"ru", "Телефон", "Адрес электронной почты", "Адрес"},
    {"pt", "Telefone", "Endereço de e-mail", "Endereço"},
};
// clang-format on

// ---- Column headers --------------------------------------------------------
// One line per key, one text per language. The columns are in the order of the
// language blocks in which the table's rows are laid down; within a block the
// keys follow the order of these lines. Every text is a primary row. The
// English block has one more row, the alias "Notes" of "note", right after
// the row of "note".

constexpr const char* kHelperBlockLanguages[] = {"en", "ja", "zh-Hans", "zh-Hant", "de",
                                           "pt", "es", "ru",      "fr",      "it"};
// Sizes HeaderTexts::text, the block loop and the reserve in initColumnHeaders. A language added
// above needs a text in every line of kHeaderTexts, because a missing one becomes a null pointer
// from which no std::string can be made.
constexpr size_t kHelperBlockCount = sizeof(kHelperBlockLanguages) / sizeof(kHelperBlockLanguages[0]);

// The place of a line matters as well as its content: where two keys have the same text in a
// language, the upper line is the one that reading finds.
struct HeaderTexts {
    const char* key;
    // text[i] is written in kHelperBlockLanguages[i]; this order differs from that of kLanguages,
    // so an index must not be carried from one list to the other.
    const char* text[kHelperBlockCount];  // en, ja, zh-Hans, zh-Hant, de, pt, es, ru, fr, it
};

// clang-format off
constexpr HeaderTexts kHeaderTexts[] = {
    {"groupname", {"Groupname", "グループ", "群组", "群組", "Gruppen", "Groupo", "Grupo", "Группы", "Groupe", "Gruppi"}},
    {"firstname", {"Firstname", "名前", "名字", "名字", "Vorname", "Nome", "Nombre", "Имя", "Prénom", "Primo Nome"}},
    {"lastname", {"Lastname", "苗字", "姓氏", "姓氏", "Nachname", "Sobrenome", "Apellidos", "Фамилия", "Nom De Famille", "Ultimo Nome"}},
    {"middlename", {"Middlename", "ミドルネーム", "中间名", "中間名", "Zweiter Vorname", "Segundo nome", "Segundo nombre", "Отчество", "Second Prénom", "Secondo Nome"}},
    {"firstnamephonetic", {"FirstnamePhonetic", "名の読み", "名字拼音", "名字拼音", "Vorname Aussprache", "Nome fonético", "Nombre fonético", "Произношение имени", "Prénom Phonétique", "Cognome Fonetico"}},
    {"lastnamephonetic", {"LastnamePhonetic", "姓の読み", "姓氏拼音", "姓氏拼音", "Nachname Aussprache", "Sobrenome fonético", "Apellidos fonético", "Произношение фамилия", "Nom De Famille Phonétique", "Nome Fonetico Fonetico"}},
    {"middlenamephonetic", {"MiddlenamePhonetic", "ミドルネームの読み", "中间拼音", "中間拼音", "Zweiter Vorname Aussprache", "Segundo nome fonético", "Segundo nombre fonético", "Произношение отчества", "Second Prénom Phonétique", "Secondo Nome"}},
    {"nickname", {"Nickname", "ニックネーム", "昵称", "別名", "Spitzname", "Apelido", "Sobrenombre", "Псевдоним", "Surnom", "Soprannome"}},
    {"prefix", {"Prefix", "敬称（前）", "前缀", "稱謂", "Titel", "Prefixo", "Prefijo", "Обращение", "Titre", "Prefisso"}},
    {"suffix", {"Suffix", "敬称（後）", "后缀", "其他稱謂", "Namenszusatz", "Sufixo", "Sufijo", "Суффикс", "Suffixe", "Suffisso"}},
    {"jobtitle", {"Jobtitle", "役職", "职务", "職稱", "Position", "Cargo", "Cargo", "Должность", "Profession", "Qualifica"}},
    {"department", {"Department", "部署", "部门", "部門", "Abteilung", "Departamento", "Departamento", "Отдел", "Service", "Dipartimento"}},
    {"company", {"Company", "会社", "公司", "公司", "Firma", "Empresa", "Empresa", "Компания", "Société", "Azienda"}},
    {"birthday", {"Birthday", "誕生日", "生日", "生日", "Geburtstag", "Aniversário", "Cumpleaños", "День рождения", "Anniversaire", "Compleanno"}},
    {"note", {"Note", "メモ", "备忘录", "附註", "Notizen", "Notas", "Notas", "Заметки", "Notes", "Note"}},
    {"phonenumbers", {"Phonenumbers", "すべての電話番号", "所有电话", "所有電話", "Telefonnummern", "Números de telefone", "Números de teléfono", "Телефон", "Numéros De Téléphone", "Telefono"}},
    {"emailaddresses", {"Emailaddresses", "すべて電子メールアドレス", "所有电子邮件", "所有電子郵件", "E-Mail-Adressen", "Todos e-mail", "Direcciones de correo electrónico", "Все адреса электронной почты", "Adresses Électroniques", "Indirizzi E-mail"}},
    {"addresses", {"Addresses", "すべての住所", "所有地址", "所有地址", "Adressen", "Endereços", "Direcciones", "Адреса", "Adresses", "Indirizzi"}},
    {"instantmessageids", {"InstantMessageIDs", "すべてのインスタントメッセージング", "所有即时信息", "所有即時訊息", "Alle Instant Messages", "Mensagens instantâneas", "IM IDs", "IM IDs", "Messageries", "IDs Messaggi Istantanei"}},
    {"websiteurls", {"WebsiteURLs", "すべてのウェブサイト", "所有网站网址", "所有網址", "Website-URLs", "URLs", "Sitio web de URLs", "Адреса веб-сайта", "URL Des Sites Web", "Sito Web URLs"}},
    {"relatednames", {"RelatedNames", "すべての関係者", "所有相关联系人", "所有相關聯絡人", "Alle Dazugehörigen Personen", "Pessoas relacionadas", "Personas relacionadas", "Все связанные лица", "Personnes Associées", "Persone Associate"}},
    {"associateddates", {"AssociatedDates", "すべての日付", "所有相关日期", "所有相關日期", "Termine", "Datas associadas", "Fechas associtaed", "Все даты", "Dates Associées", "Tutte Le Date"}},
    {"socialprofiles", {"SocialProfiles", "すべてのプロファイル", "所有描述文件", "所有個人資料", "Alle Profile", "Todos os perfis", "Perfiles sociales", "Профили", "Profils Sociaux", "Profili"}},
    {"image", {"Image", "写真", "照片", "照片", "Foto", "Foto", "Foto", "Фото", "Photo", "Foto"}},
    {"modified", {"Modified", "変更日", "修改日期", "修改日期", "Änderungsdatum", "Data de Modificação", "Fecha de modificación", "Дата изменения", "Date de modification", "Data modifica"}},
    {"created", {"Created", "作成日", "创建日期", "創建日期", "Erstellungsdatum", "Data criada", "Fecha de creación", "Дата создания", "Date de création", "Data creazione"}},
    {"phonenumber", {"Phonenumber", "電話番号", "电话", "電話", "Telefonnummer", "Número de telefone", "Número de teléfono", "Телефона", "Numéro De Téléphone", "Telefono"}},
    {"emailaddress", {"Emailaddress", "電子メールアドレス", "电子邮件", "電子郵件", "E-mail-Adresse", "E-mail", "Correo electrónico", "Адрес электронной почты", "Adresse Électronique", "Indirizzo E-mail"}},
    {"address", {"Address", "住所", "地址", "地址", "Adresse", "Adresse", "Dirección", "Адрес", "Adresse", "Indirizzo"}},
    {"instantmessageid", {"InstantMessageID", "インスタントメッセージ", "即时信息", "即時訊息", "Instant Message", "Mensagem instantânea", "IM ID", "IM ID", "Messagerie", "ID messaggio istantaneo"}},
    {"websiteurl", {"WebsiteURL", "ウェブサイト", "网站网址", "網址", "Website-URL", "URL", "URL del sitio web", "Адрес веб-сайта", "URL Du Site Web", "URL Del Sito Web"}},
    {"relatedname", {"RelatedName", "関係者", "相关联系人", "相關聯絡人", "Zugehörige Personen", "Pessoa relacionada", "Pessoa relacionada", "Связанные лица", "Personne Associée", "Persona Associata"}},
    {"associateddate", {"AssociatedDate", "日付", "相关日期", "相關日期", "Datum", "Data associada", "Fecha de associtaed", "Дата", "Date Associée", "Data"}},
    {"socialprofile", {"SocialProfile", "プロフィール", "描述文件", "個人資料", "Profil", "Perfil", "Perfil social", "Профиля", "Profil Social", "Profilo"}},
    {"mobile", {"Mobile", "携帯", "移动电话", "行動電話", "Mobil", "Celular", "Móvil", "Сотовый", "Mobile", "Cellulare"}},
    {"workphone", {"WorkPhone", "勤務先電話", "工作电话", "公司電話", "Telefon Arbeit", "Telefone trabalhar", "Teléfono del trabajo", "Рабочий телефон", "Téléphone Bureau", "Telefono Ufficio"}},
    {"homephone", {"HomePhone", "自宅電話", "住宅电话", "住家電話", "Telefon Privat", "Telefone residencial", "Teléfono particular", "Домашний телефон", "Téléphone Domicile", "Telefono Casa"}},
    {"workfax", {"WorkFax", "勤務先ファクス", "工作传真", "公司傳真", "Fax, Arbeit", "Fax trabalhar", "Fax trabajo", "Раб.факс", "Fax Bureau", "Fax Ufficio"}},
    {"homefax", {"HomeFax", "自宅ファクス", "住宅传真", "家用傳真", "Fax, Privat", "Fax residencial", "Fax casa", "Дом.факс", "Fax Domicile", "Fax Casa"}},
    {"otherphone", {"OtherPhone", "その他の電話", "其他电话", "其他電話", "Anderes Telefon", "Outro telefone", "Otro número de teléfono", "Другой телефон", "Autre Téléphone", "Altro Telefono"}},
    {"pager", {"Pager", "ポケベル", "传呼", "傳呼機", "Pager", "Pager", "Busca", "Пейджер", "Bipeur", "Cercapers"}},
    {"iphone", {"iPhone", "iPhone", "iPhone", "iPhone", "iPhone", "iPhone", "iPhone", "iPhone", "iPhone", "iPhone"}},
    {"workemailaddress", {"WorkEmailAddress", "勤務先電子メールアドレス", "工作电子邮件", "工作電子郵件", "Arbeit E-mail-Adresse", "Trabalhar e-mail", "Correo electrónico del trabajo", "Рабочий адрес электронной почты", "Adresse Électronique Bureau", "Ufficio E-mail"}},
    {"homeemailaddress", {"HomeEmailAddress", "自宅電子メールアドレス", "住宅电子邮件", "住家電子郵件", "Privat E-mail-Adresse", "Estado e-mail", "Correo electrónico del casa", "Домашний адрес электронной почты", "Adresse Électronique Domicilea", "Casa E-mail"}},
    {"otheremailaddress", {"OtherEmailAddress", "その他電子メールアドレス", "其他电子邮件", "其他電子郵件", "Andere E-mail-Adresse", "Outro e-mail", "Otro correo electrónico", "Другой адрес электронной почты", "Autre Adresse Électronique", "Altro E-mail"}},
    {"workaddress", {"WorkAddress", "勤務先住所", "工作地址", "工作地址", "Geschäftsadresse", "Endereço comercial", "Dirección del trabajo", "Рабочий адрес", "Adresse professionnelle", "Indirizzo di lavoro"}},
    {"homeaddress", {"HomeAddress", "自宅住所", "家庭地址", "家庭地址", "Privatadresse", "Endereço residencial", "Dirección de casa", "Домашний адрес", "Adresse personnelle", "Indirizzo di casa"}},
    {"otheraddress", {"OtherAddress", "その他の住所", "其他地址", "其他地址", "Andere Adresse", "Outro endereço", "Otra dirección", "Другой адрес", "Autre adresse", "Altro indirizzo"}},
    {"homestreet", {"HomeStreet", "番地（自宅）", "住宅街道", "住家街名", "Straße Privat", "Rua do endereço residencial", "Calle del domicilio", "Улица домадрес", "Rue (Domicile)", "Via (casa)"}},
    {"homecity", {"HomeCity", "市町村（自宅）", "住宅城市", "住家市鎮", "Ort Privat", "Cidade do endereço residencial", "Ciudad de residencia", "Город домадрес", "Ville (Domicile)", "Città (casa)"}},
    {"homestate", {"HomeState", "都道府県（自宅）", "住宅省份", "住家縣市", "Region Privat", "Estado do endereço residencial", "Provincia o estado de residencia", "Область домадрес", "Région (Domicile)", "Provincia (casa)"}},
    {"homezip", {"HomeZIP", "郵便番号（自宅）", "住宅邮政编码", "住家郵遞區號", "Postleitzahl Privat", "CEP do endereço residencial", "Código postal del domicilio", "Индекс домадрес", "Code Postal (Domicile)", "CAP (casa)"}},
    {"homecountry", {"HomeCountry", "国（自宅）", "住宅国家或地区", "住家國家或地區", "Land Privat", "País do endereço residencial", "País de residencia", "Страна домадрес", "Pays(Domicile)", "Paese (casa)"}},
    {"workstreet", {"WorkStreet", "番地（勤務先）", "工作街道", "公司街名", "Straße Arbeit", "Rua do endereço trabalhar", "Calle del trabajo", "Улица рабадрес", "Rue (Bureau)", "Via (ufficio)"}},
    {"workcity", {"WorkCity", "市町村（勤務先）", "工作城市", "公司市鎮", "Ort Arbeit", "Cidade do endereço trabalhar", "Ciudad de trabajo", "Город рабадрес", "Ville (Bureau)", "Città (ufficio)"}},
    {"workstate", {"WorkState", "都道府県（勤務先）", "工作省份", "公司縣市", "Region Arbeit", "Estado do endereço trabalhar", "Provincia o estado de trabajo", "Область рабадрес", "Région (Bureau)", "Provincia (ufficio)"}},
    {"workzip", {"WorkZIP", "郵便番号（勤務先）", "工作邮政编码", "公司郵遞區號", "Postleitzahl Arbeit", "CEP do endereço trabalhar", "Código postal del trabajo", "Индекс рабадрес", "Code Postal (Bureau)", "CAP (ufficio)"}},
    {"workcountry", {"workcountry", "国（勤務先）", "工作国家或地区", "公司國家或地區", "Land Arbeit", "País do endereço trabalhar", "País de trabajo", "Страна рабадрес", "Pays (Bureau)", "Paese (ufficio)"}},
    {"otherstreet", {"OtherStreet", "番地（その他）", "其他街道", "其他街名", "Anderes Straße", "Rua do outro endereço", "Otra calle", "Улица другой адрес", "Rue (Autre)", "Altravia"}},
    {"othercity", {"OtherCity", "市町村（その他）", "其他城市", "其他市鎮", "Anderes Ort", "Cidade do outro endereço", "Otra ciudad", "Город другой адрес", "Ville (Autre)", "Altracittà"}},
    {"otherstate", {"OtherState", "都道府県（その他）", "其他省份", "其他縣市", "Anderes Region", "Estado do outro endereço", "Otra provincia o estado", "Область другой адрес", "Région (Autre)", "Altraprovincia"}},
    {"otherzip", {"OtherZIP", "郵便番号（その他）", "其他邮政编码", "住家郵遞區號", "Anderes Postleitzahl", "CEP do outro endereço", "Otra código postal", "Индекс другой адрес", "Code Postal (Autre)", "AltroCAP"}},
    {"othercountry", {"OtherCountry", "国（その他）", "其他国家或地区", "其他國家或地區", "Anderes Land", "País do outro endereço", "Otra país", "Страна другой адрес", "Pays (Autre)", "Altropaese"}},
};
// clang-format on

std::vector<QXCSuffixWord> makeSuffixWords(const char* SuffixWordEntry::*word) {
    // The member pointer picks the column of kSuffixWords, so one function serves the phone,
    // e-mail and address lists. The order of the lines is kept, and splitHeader relies on it for
    // words of equal length.
    std::vector<QXCSuffixWord> words;
    for (const SuffixWordEntry& e : kSuffixWords) words.emplace_back(e.*word, e.language);
    return words;
}

// Joins the label and the word of the resolved language with one space, in Chinese and Japanese
// too: "Gym" with "fr-CA" gives "Gym Téléphone". The label is taken as it is, so an empty one
// leaves a header that begins with the space.
std::string composeHeader(const std::vector<QXCSuffixWord>& words, const std::string& label,
                          const std::string& language) {
    std::string code = QXCLanguageHelper::preferedLanguageCode(language);
    for (const QXCSuffixWord& w : words) {
        if (w.language == code) return label + " " + w.word;
    }
    // Each of the ten codes has a line in kSuffixWords, so this is reached just when a language is
    // added to kLanguages without its suffix words.
    return std::string();
}

// Counts the characters of UTF-8 text by skipping continuation bytes, whose top two bits are 10.
// "é" is the two bytes C3 A9, of which the first counts, so "Téléphone" has 9 characters in 11
// bytes.
size_t codePointCount(const std::string& text) {
    size_t count = 0;
    for (char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    }
    return count;
}

// Byte offset at which the last `count` characters of text begin (0 when the
// text is shorter). Always a character boundary.
size_t offsetOfLastCodePoints(const std::string& text, size_t count) {
    // Starts one past the last byte and goes back one character per round. For "Gym 電話" and a
    // count of 2 the offset goes from 10 to 7 and then to 4, where "電" begins.
    size_t at = text.size();
    while (count > 0 && at > 0) {
        // Lands on the last byte of a character; the loop below then goes on to its first byte.
        // Both loops test at > 0 before they subtract, as an unsigned offset would wrap around
        // below 0.
        --at;
        while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
        // Counted down after the whole character has been passed, so a character of three bytes
        // uses up one count and not three.
        --count;
    }
    return at;
}

// Tries the words of every language, since a header doesn't say which one it was composed in. "Gym
// Téléphone" matches "phone" with 5 characters and then "téléphone" with 9; the longer one wins
// and leaves "Gym". Cutting at the shorter one would have left "Gym Télé".
bool splitHeader(const std::vector<QXCSuffixWord>& words, const std::string& header,
                 std::string& label) {
    // Several words may end a header: the English "Phone" ends every header
    // that ends with the French "Téléphone". The longest matching word is the
    // one the header was composed with; of equally long ones the first wins.
    std::string lowerHeader = util_to_lower(header);
    bool found = false;
    size_t bestLength = 0;
    for (const QXCSuffixWord& w : words) {
        std::string lowerWord = util_to_lower(w.word);
        // No space is required before the word, so "HomePhone" matches as well and would give the
        // label "Home", although it is also a fixed header of the table. keyOfColumnHeader tells
        // whether a text is such a fixed header.
        if (!util_has_suffix_ignore_case(lowerHeader, lowerWord)) continue;
        size_t length = codePointCount(lowerWord);
        // The strict comparison keeps the first of equally long words. "電話" is both the Japanese
        // and the Traditional Chinese phone word; the cut is the same for either.
        if (!found || length > bestLength) {
            found = true;
            bestLength = length;
        }
    }
    // The caller's label is untouched on this path; it is assigned after a match has been found.
    if (!found) return false;
    // Cut by characters, not bytes: a letter of the header that matches the
    // word ignoring case may be longer in bytes than the word's letter ("ſ"
    // for "s"), and the label must keep exactly the text before the word.
    label = header.substr(0, offsetOfLastCodePoints(header, bestLength));
    // Takes off the space that composeHeader put before the word. A header that consists of the
    // word alone, such as "Phone", succeeds with an empty label, so success doesn't mean that
    // there is a label.
    util_trim(label);
    return true;
}

}  // namespace

// ---- Languages and date formats --------------------------------------------

const std::vector<QXCLanguage>& QXCLanguageHelper::languages() {
    // Built by the first caller and shared by reference from then on. The list is walked for every
    // row that is constructed with a language, so handing out a copy here would be paid for
    // hundreds of times while a table is filled.
    static const std::vector<QXCLanguage> list = [] {
        std::vector<QXCLanguage> l;
        for (const LanguageEntry& e : kLanguages) l.emplace_back(e.code, e.name);
        return l;
    }();
    return list;
}

const std::vector<QXCDateFormatter>& QXCLanguageHelper::dateFormatters() {
    static const std::vector<QXCDateFormatter> list = [] {
        std::vector<QXCDateFormatter> l;
        for (const DateFormatEntry& e : kDateFormatters) l.emplace_back(e.ymd, e.md);
        return l;
    }();
    return list;
}

// Returns a copy, which the caller may reorder or change without touching the list that the
// language look-ups use.
std::vector<QXCLanguage> QXCLanguageHelper::getPreferedLanguages() {
    return languages();
}

// A copy as well; a pair keeps the position it has in kDateFormatters, which is its date-format
// index.
std::vector<QXCDateFormatter> QXCLanguageHelper::getDateFormatters() {
    return dateFormatters();
}

// Finds the supported code with which the tag begins, so region parts are ignored: "zh-Hans-CN"
// gives "zh-Hans" and "pt-BR" gives "pt". The bare "zh" is shorter than both Chinese codes and
// gives "en", unlike in a QXCColumnHeader, where the text may be the beginning of the code.
// Applying it to its own result changes nothing, so callers may pass a code that is already
// resolved.
std::string QXCLanguageHelper::preferedLanguageCode(const std::string& language) {
    if (language.empty()) return "en";
    for (const QXCLanguage& l : languages()) {
        // compare takes at most as many characters as the tag has, so a tag shorter than the code
        // is simply unequal and doesn't throw.
        if (language.compare(0, l.code.size(), l.code) == 0) return l.code;
    }
    return "en";
}

// ---- Property keys and suffix words ----------------------------------------

const std::map<std::string, QXCPropertyId>& QXCLanguageHelper::propertyKeyIds() {
    // Sorted by key for the look-up by key; the way back from an id has to walk the map.
    static const std::map<std::string, QXCPropertyId> map = [] {
        std::map<std::string, QXCPropertyId> m;
        for (const PropertyKeyEntry& e : kPropertyKeys) m.emplace(e.key, e.id);
        return m;
    }();
    return map;
}

const std::vector<QXCSuffixWord>& QXCLanguageHelper::phoneWords() {
    // Each of the three word lists has a static of its own, made from one column of kSuffixWords
    // when it is first asked for.
    static const std::vector<QXCSuffixWord> list = makeSuffixWords(&SuffixWordEntry::phone);
    return list;
}

const std::vector<QXCSuffixWord>& QXCLanguageHelper::emailAddressWords() {
    static const std::vector<QXCSuffixWord> list = makeSuffixWords(&SuffixWordEntry::emailAddress);
    return list;
}

const std::vector<QXCSuffixWord>& QXCLanguageHelper::addressWords() {
    static const std::vector<QXCSuffixWord> list = makeSuffixWords(&SuffixWordEntry::address);
    return list;
}

// The match is exact, with letter case: "homestreet" gives 42 and "HomeStreet" gives 0. A header
// text has to go through propertyIdOfColumnHeader, which normalises it first.
QXCPropertyId QXCLanguageHelper::propertyIdOfKey(const std::string& key) {
    const auto& map = propertyKeyIds();
    auto it = map.find(key);
    return it == map.end() ? 0 : it->second;
}

// Walks the map of 63 entries and stops at the first with this id. Ids without a key, such as 24,
// 30 and 36, end in the empty string, which the header look-ups in turn treat as an unknown key.
std::string QXCLanguageHelper::keyOfPropertyId(QXCPropertyId propertyId) {
    for (const auto& [key, id] : propertyKeyIds()) {
        if (id == propertyId) return key;
    }
    return std::string();
}

// Undone by splitPhoneHeader, which doesn't need the language: "Gym Phone" gives back "Gym".
std::string QXCLanguageHelper::phoneHeader(const std::string& label, const std::string& language) {
    return composeHeader(phoneWords(), label, language);
}

std::string QXCLanguageHelper::emailAddressHeader(const std::string& label,
                                                  const std::string& language) {
    return composeHeader(emailAddressWords(), label, language);
}

std::string QXCLanguageHelper::addressHeader(const std::string& label,
                                             const std::string& language) {
    return composeHeader(addressWords(), label, language);
}

// True when the header ends with a phone word of any language, in any letter case; the label keeps
// the case it has in the header, so "GYM PHONE" gives "GYM".
bool QXCLanguageHelper::splitPhoneHeader(const std::string& header, std::string& label) {
    return splitHeader(phoneWords(), header, label);
}

bool QXCLanguageHelper::splitEmailAddressHeader(const std::string& header, std::string& label) {
    return splitHeader(emailAddressWords(), header, label);
}

// An e-mail header can pass here too: "Gym Email Address" ends with "Address" and would give the
// label "Gym Email", while splitEmailAddressHeader gives "Gym". A caller that has to tell the two
// apart must try the e-mail split first.
bool QXCLanguageHelper::splitAddressHeader(const std::string& header, std::string& label) {
    return splitHeader(addressWords(), header, label);
}

// ---- Column-header table ---------------------------------------------------

QXCLanguageHelper::QXCLanguageHelper() = default;

QXCLanguageHelper::~QXCLanguageHelper() = default;

const QXCLanguageHelper& QXCLanguageHelper::shared() {
    // Built once under the static's own guard; every caller, on any thread,
    // receives the filled table. Never destroyed: tasks may still read it
    // while the process exits.
    static const QXCLanguageHelper* const table = [] {
        auto* t = new QXCLanguageHelper();
        // Has to run before the pointer is returned: the static is set to the result of this
        // lambda, and other threads wait until then.
        t->initColumnHeaders();
        return t;
    }();
    return *table;
}

// Lays out the rows by language block, then derives both indexes from them. The order of the rows
// is part of the result, because it settles which key wins when two rows have the same normalised
// text.
void QXCLanguageHelper::initColumnHeaders() {
    std::vector<QXCColumnHeader> built;
    // Ten languages times 63 keys, plus one for the alias "Notes": 631 rows, so the vector doesn't
    // have to move its rows while it grows.
    built.reserve(kHelperBlockCount * (sizeof(kHeaderTexts) / sizeof(kHeaderTexts[0])) + 1);
    for (size_t block = 0; block < kHelperBlockCount; ++block) {
        const std::string language = kHelperBlockLanguages[block];
        for (const HeaderTexts& h : kHeaderTexts) {
            // The block number selects both the language and the text column, which is what keeps
            // a text and its language together.
            built.emplace_back(h.text[block], h.key, language, true);
            // The key is made a std::string because == on two char pointers would compare
            // addresses and not the letters.
            if (block == 0 && std::string(h.key) == "note") {
                // Lets an English "Notes" column be read as "note". Being an alias, it is passed
                // over by localizedColumnHeader, which writes "Note".
                built.emplace_back("Notes", "note", "en", false);
            }
        }
    }
    // The old rows go and both indexes are cleared before they are filled again; otherwise emplace
    // would keep entries of an earlier call.
    rows = std::move(built);
    keyByNormalized.clear();
    keyByKeyLanguage.clear();
    for (const QXCColumnHeader& row : rows) {
        // The first row of a text stays. Italian has "Telefono" for "phonenumbers" and for
        // "phonenumber"; the former line stands higher in kHeaderTexts, so reading "Telefono"
        // gives "phonenumbers".
        keyByNormalized.emplace(row.normalized, row.key);
        // No key contains a hyphen, so the first one separates key and language, even in
        // "note-zh-Hans". The alias "Notes" has the same "note-en" as its primary row and adds no
        // entry.
        keyByKeyLanguage.emplace(row.key + "-" + row.language, row.key);
    }
}

// Looks among the texts of all languages at once, so a file's language need not be known: "Rue
// (Domicile)" becomes "ruedomicile" and gives "homestreet". An unknown header gives the empty
// string and not, as in the label table, the text itself.
std::string QXCLanguageHelper::keyOfColumnHeader(const std::string& header) const {
    auto it = keyByNormalized.find(QXCColumnHeader::normalize(header));
    return it == keyByNormalized.end() ? std::string() : it->second;
}

// An unknown header needs no check of its own: its key is empty, the empty key isn't in the map,
// and the result is 0.
QXCPropertyId QXCLanguageHelper::propertyIdOfColumnHeader(const std::string& header) const {
    return propertyIdOfKey(keyOfColumnHeader(header));
}

// Gives the text to write for an exact key, in the resolved language or else in English. "homezip"
// with "fr-FR" resolves to "fr" and gives "Code Postal (Domicile)".
std::string QXCLanguageHelper::localizedColumnHeader(const std::string& key,
                                                     const std::string& language) const {
    std::string code = preferedLanguageCode(language);
    // A quick test that spares unknown keys the walk over the rows. What counts is that the entry
    // exists; the text itself comes from the row.
    if (keyByKeyLanguage.find(key + "-" + code) != keyByKeyLanguage.end()) {
        for (const QXCColumnHeader& row : rows) {
            // isPrimary is tested because an alias has the same key and language as the row that
            // is meant to be written.
            if (row.isPrimary && row.key == key && row.language == code) return row.display;
        }
    }
    // Stops after the English attempt; without this an unknown key would call the method again and
    // again with "en".
    if (code == "en") return std::string();
    return localizedColumnHeader(key, "en");
}

// An id without a key passes through as the empty key: for 24 and "fr" neither "-fr" nor "-en" is
// in the index, so the result is the empty string.
std::string QXCLanguageHelper::columnHeaderOfPropertyId(QXCPropertyId propertyId,
                                                        const std::string& language) const {
    return localizedColumnHeader(keyOfPropertyId(propertyId), preferedLanguageCode(language));
}
