/*
 * Translates contact sheet headers and label words between ten languages and fixed property
 * numbers. The tables below are parallel: a position means the same thing in each language, so a
 * text found in one language's table gives a position that indexes kPropertyNameIDs or another
 * language's list. The constructor copies the tables into the shared instance and builds folded
 * look-up indexes, which the const look-ups then only read. Reading a header goes through
 * nativeProperty, then lookUp, then customPhone; writing one goes through propertyNameID and
 * isCustomPropertyNameID. Headers must have passed normalizeHeader before they are looked up,
 * because the index keys have.
 */
#include "oldversion/engine/NativePropertyObject.h"

#include <climits>

#include "oldversion/engine/OldTextUtil.h"
#include "platform/native/util_native.h"

namespace {

// Header tables: 58 headers per language in position order.
const char* const kHeadersEn[] = {"Groupname",
                                  "Firstname",
                                  "Middlename",
                                  "Lastname",
                                  "FirstnamePhonetic",
                                  "LastnamePhonetic",
                                  "MiddlenamePhonetic",
                                  "Nickname",
                                  "Prefix",
                                  "Suffix",
                                  "Jobtitle",
                                  "Department",
                                  "Company",
                                  "Birthday",
                                  "Note",
                                  "Emailaddresses",
                                  "Addresses",
                                  "Phonenumbers",
                                  "InstantMessageIDs",
                                  "WebsiteURLs",
                                  "RelatedNames",
                                  "AssociatedDates",
                                  "SocialProfiles",
                                  "Image",
                                  "Modified",
                                  "Created",
                                  "Mobile",
                                  "iPhone",
                                  "WorkPhone",
                                  "HomePhone",
                                  "WorkFax",
                                  "HomeFax",
                                  "OtherPhone",
                                  "Pager",
                                  "WorkEmailAddress",
                                  "HomeEmailAddress",
                                  "OtherEmailAddress",
                                  "EmailAddress",
                                  "HomeStreet",
                                  "HomeCity",
                                  "HomeState",
                                  "HomeZIP",
                                  "HomeCountry",
                                  "WorkStreet",
                                  "WorkCity",
                                  "WorkState",
                                  "WorkZIP",
                                  "WorkCountry",
                                  "OtherStreet",
                                  "OtherCity",
                                  "OtherState",
                                  "OtherZIP",
                                  "OtherCountry",
                                  "WebsiteURL",
                                  "InstantMessageID",
                                  "AssociatedDate",
                                  "SocialProfile",
                                  "RelatedName"};

// Positions 15 to 22 hold the headers for all values of a kind and 53 to 57 those for a single
// one. Here only the leading すべての tells them apart: すべての日付 is position 21 and gives ID 18, while
// 日付 is position 55 and gives ID 53.
const char* const kHeadersJa[] = {"グループ",
                                  "名前",
                                  "ミドルネーム",
                                  "苗字",
                                  "名前(フリガナ)",
                                  "苗字(フリガナ)",
                                  "ミドルネーム(フリガナ)",
                                  "ニックネーム",
                                  "敬称",
                                  "接尾辞",
                                  "役職",
                                  "部署",
                                  "会社",
                                  "誕生日",
                                  "メモ",
                                  "すべてのメール",
                                  "すべての住所",
                                  "すべての電話番号",
                                  "すべてのインスタントメッセージ",
                                  "すべてのURL",
                                  "すべての関係者",
                                  "すべての日付",
                                  "すべてのソーシャルプロファイル",
                                  "写真",
                                  "変更日",
                                  "作成日",
                                  "携帯",
                                  "iPhone",
                                  "勤務先電話",
                                  "自宅電話",
                                  "勤務先FAX",
                                  "自宅FAX",
                                  "その他電話",
                                  "ポケベル",
                                  "勤務先メール",
                                  "自宅メール",
                                  "その他メール",
                                  "電子メールアドレス",
                                  "自宅番地",
                                  "自宅市区町村",
                                  "自宅都道府県",
                                  "自宅郵便番号",
                                  "自宅国",
                                  "勤務先番地",
                                  "勤務先市区町村",
                                  "勤務先都道府県",
                                  "勤務先郵便番号",
                                  "勤務先国",
                                  "その他番地",
                                  "その他市区町村",
                                  "その他都道府県",
                                  "その他郵便番号",
                                  "その他国",
                                  "URL",
                                  "インスタントメッセージ",
                                  "日付",
                                  "ソーシャルプロファイル",
                                  "関係者"};

// Six texts stand on each row, so row r and column c, both from 0, give position 6r + c. 所有電話 at
// position 17 ends in the phone word 電話 of this language; it gives ID 13 because lookUp searches
// this table before it tries the phone suffix.
const char* const kHeadersZhHant[] = {
    "群組",         "名字",     "中間名",       "姓氏",         "名字拼音",     "姓氏拼音",
    "中間名拼音",   "暱稱",     "字首",         "字尾",         "職稱",         "部門",
    "公司",         "生日",     "備註",         "所有電子郵件", "所有地址",     "所有電話",
    "所有即時訊息", "所有網址", "所有相關人員", "所有日期",     "所有社交檔案", "照片",
    "修改時間",     "建立時間", "行動電話",     "iPhone",       "公司電話",     "住家電話",
    "公司傳真",     "住家傳真", "其他電話",     "呼叫器",       "公司電子郵件", "住家電子郵件",
    "其他電子郵件", "電子郵件", "住家街道",     "住家城市",     "住家州省",     "住家郵遞區號",
    "住家國家",     "公司街道", "公司城市",     "公司州省",     "公司郵遞區號", "公司國家",
    "其他街道",     "其他城市", "其他州省",     "其他郵遞區號", "其他國家",     "網址",
    "即時訊息",     "日期",     "社交檔案",     "相關人員"};

// Laid out six to a row like the table above, with the same positions. 移动电话 sits at row 4, column
// 2, so its position is 26 and its ID 21, the same as "Mobile" in English.
const char* const kHeadersZhHans[] = {
    "群组",         "名字",     "中间名",     "姓氏",         "名字拼音",     "姓氏拼音",
    "中间名拼音",   "昵称",     "前缀",       "后缀",         "职位",         "部门",
    "公司",         "生日",     "备注",       "所有电子邮件", "所有地址",     "所有电话",
    "所有即时信息", "所有网址", "所有关联人", "所有日期",     "所有社交资料", "照片",
    "修改时间",     "创建时间", "移动电话",   "iPhone",       "工作电话",     "住宅电话",
    "工作传真",     "住宅传真", "其他电话",   "传呼机",       "工作电子邮件", "住宅电子邮件",
    "其他电子邮件", "电子邮件", "住宅街道",   "住宅城市",     "住宅省份",     "住宅邮编",
    "住宅国家",     "工作街道", "工作城市",   "工作省份",     "工作邮编",     "工作国家",
    "其他街道",     "其他城市", "其他省份",   "其他邮编",     "其他国家",     "网址",
    "即时信息",     "日期",     "社交资料",   "关联人"};

// The hyphens are part of the match, since normalizeHeader keeps them: "E-mail-Adresse Arbeit" is
// indexed as "E-mail-AdresseArbeit" before folding. A header written without the hyphens does not
// match these entries.
const char* const kHeadersDe[] = {"Gruppen",
                                  "Vorname",
                                  "Zweiter Vorname",
                                  "Nachname",
                                  "Vorname Phonetisch",
                                  "Nachname Phonetisch",
                                  "Zweiter Vorname Phonetisch",
                                  "Spitzname",
                                  "Präfix",
                                  "Suffix",
                                  "Berufsbezeichnung",
                                  "Abteilung",
                                  "Firma",
                                  "Geburtstag",
                                  "Notiz",
                                  "E-mail-Adressen",
                                  "Adressen",
                                  "Telefonnummern",
                                  "Instant-Messaging-IDs",
                                  "Websites",
                                  "Verwandte Namen",
                                  "Zugehörige Daten",
                                  "Soziale Profile",
                                  "Bild",
                                  "Geändert",
                                  "Erstellt",
                                  "Mobil",
                                  "iPhone",
                                  "Telefon Arbeit",
                                  "Telefon Privat",
                                  "Fax Arbeit",
                                  "Fax Privat",
                                  "Telefon Andere",
                                  "Pager",
                                  "E-mail-Adresse Arbeit",
                                  "E-mail-Adresse Privat",
                                  "E-mail-Adresse Andere",
                                  "E-mail-Adresse",
                                  "Straße Privat",
                                  "Ort Privat",
                                  "Bundesland Privat",
                                  "PLZ Privat",
                                  "Land Privat",
                                  "Straße Arbeit",
                                  "Ort Arbeit",
                                  "Bundesland Arbeit",
                                  "PLZ Arbeit",
                                  "Land Arbeit",
                                  "Straße Andere",
                                  "Ort Andere",
                                  "Bundesland Andere",
                                  "PLZ Andere",
                                  "Land Andere",
                                  "Website",
                                  "Instant-Messaging-ID",
                                  "Zugehöriges Datum",
                                  "Soziales Profil",
                                  "Verwandter Name"};

// "Apelido" stands at position 7, beside the English "Nickname", while the similar Spanish word
// "Apellidos" stands at position 3, beside "Lastname". Compare positions, not likeness between
// languages, when changing an entry.
const char* const kHeadersPt[] = {"Groupo",
                                  "Nome",
                                  "Nome do Meio",
                                  "Sobrenome",
                                  "Nome Fonético",
                                  "Sobrenome Fonético",
                                  "Nome do Meio Fonético",
                                  "Apelido",
                                  "Prefixo",
                                  "Sufixo",
                                  "Cargo",
                                  "Departamento",
                                  "Empresa",
                                  "Aniversário",
                                  "Nota",
                                  "E-mails",
                                  "Endereços",
                                  "Números de telefone",
                                  "IDs de Mensagem Instantânea",
                                  "URLs de Sites",
                                  "Nomes Relacionados",
                                  "Datas Associadas",
                                  "Perfis Sociais",
                                  "Imagem",
                                  "Modificado",
                                  "Criado",
                                  "Celular",
                                  "iPhone",
                                  "Telefone Trabalho",
                                  "Telefone Casa",
                                  "Fax Trabalho",
                                  "Fax Casa",
                                  "Outro Telefone",
                                  "Pager",
                                  "E-mail Trabalho",
                                  "E-mail Casa",
                                  "Outro E-mail",
                                  "E-mail",
                                  "Rua Casa",
                                  "Cidade Casa",
                                  "Estado Casa",
                                  "CEP Casa",
                                  "País Casa",
                                  "Rua Trabalho",
                                  "Cidade Trabalho",
                                  "Estado Trabalho",
                                  "CEP Trabalho",
                                  "País Trabalho",
                                  "Outra Rua",
                                  "Outra Cidade",
                                  "Outro Estado",
                                  "Outro CEP",
                                  "Outro País",
                                  "URL do Site",
                                  "ID de Mensagem Instantânea",
                                  "Data Associada",
                                  "Perfil Social",
                                  "Nome Relacionado"};

// These texts serve both directions: propertyNameID writes them out as they stand, with blanks and
// accents, and the constructor indexes them with blanks removed and folded. Changing a text
// therefore changes what is written and also stops sheets that carry the former text from
// matching.
const char* const kHeadersEs[] = {"Grupo",
                                  "Nombre",
                                  "Segundo Nombre",
                                  "Apellidos",
                                  "Nombre Fonético",
                                  "Apellidos Fonéticos",
                                  "Segundo Nombre Fonético",
                                  "Apodo",
                                  "Prefijo",
                                  "Sufijo",
                                  "Cargo",
                                  "Departamento",
                                  "Empresa",
                                  "Cumpleaños",
                                  "Nota",
                                  "Correos Electrónicos",
                                  "Direcciones",
                                  "Números de teléfono",
                                  "IDs de Mensajería Instantánea",
                                  "URLs de Sitios Web",
                                  "Nombres Relacionados",
                                  "Fechas Asociadas",
                                  "Perfiles Sociales",
                                  "Imagen",
                                  "Modificado",
                                  "Creado",
                                  "Móvil",
                                  "iPhone",
                                  "Teléfono Trabajo",
                                  "Teléfono Casa",
                                  "Fax Trabajo",
                                  "Fax Casa",
                                  "Otro Teléfono",
                                  "Buscapersonas",
                                  "Correo Electrónico Trabajo",
                                  "Correo Electrónico Casa",
                                  "Otro Correo Electrónico",
                                  "Correo electrónico",
                                  "Calle Casa",
                                  "Ciudad Casa",
                                  "Provincia Casa",
                                  "Código Postal Casa",
                                  "País Casa",
                                  "Calle Trabajo",
                                  "Ciudad Trabajo",
                                  "Provincia Trabajo",
                                  "Código Postal Trabajo",
                                  "País Trabajo",
                                  "Otra Calle",
                                  "Otra Ciudad",
                                  "Otra Provincia",
                                  "Otro Código Postal",
                                  "Otro País",
                                  "URL del Sitio Web",
                                  "ID de Mensajería Instantánea",
                                  "Fecha Asociada",
                                  "Perfil Social",
                                  "Nombre Relacionado"};

// "Телефон" at position 17 is also this language's whole phone suffix word. The table is searched
// first, so the bare word gives ID 13 instead of a custom phone with an empty value. The brackets
// in "Имя (фонетически)" disappear in the index key.
const char* const kHeadersRu[] = {"Группы",
                                  "Имя",
                                  "Отчество",
                                  "Фамилия",
                                  "Имя (фонетически)",
                                  "Фамилия (фонетически)",
                                  "Отчество (фонетически)",
                                  "Прозвище",
                                  "Префикс",
                                  "Суффикс",
                                  "Должность",
                                  "Отдел",
                                  "Компания",
                                  "День рождения",
                                  "Заметка",
                                  "Адреса электронной почты",
                                  "Адреса",
                                  "Телефон",
                                  "Идентификаторы мгновенных сообщений",
                                  "Веб-сайты",
                                  "Связанные имена",
                                  "Связанные даты",
                                  "Профили соцсетей",
                                  "Фото",
                                  "Изменено",
                                  "Создано",
                                  "Сотовый",
                                  "iPhone",
                                  "Рабочий телефон",
                                  "Домашний телефон",
                                  "Рабочий факс",
                                  "Домашний факс",
                                  "Другой телефон",
                                  "Пейджер",
                                  "Рабочий адрес электронной почты",
                                  "Домашний адрес электронной почты",
                                  "Другой адрес электронной почты",
                                  "Адрес электронной почты",
                                  "Домашняя улица",
                                  "Домашний город",
                                  "Домашний регион",
                                  "Домашний индекс",
                                  "Домашняя страна",
                                  "Рабочая улица",
                                  "Рабочий город",
                                  "Рабочий регион",
                                  "Рабочий индекс",
                                  "Рабочая страна",
                                  "Другая улица",
                                  "Другой город",
                                  "Другой регион",
                                  "Другой индекс",
                                  "Другая страна",
                                  "Веб-сайт",
                                  "Идентификатор мгновенных сообщений",
                                  "Связанная дата",
                                  "Профиль соцсети",
                                  "Связанное имя"};

// Some pairs differ only in number: "Identifiants De Messagerie" at position 18 gives ID 16, and
// "Identifiant De Messagerie" at position 54 gives ID 51. Older spellings are not listed here;
// kFrenchRenames maps them to these texts without their blanks, so an edit here may need one there
// too.
const char* const kHeadersFr[] = {"Groupe",
                                  "Prénom",
                                  "Deuxième Prénom",
                                  "Nom De Famille",
                                  "Prénom Phonétique",
                                  "Nom Phonétique",
                                  "Second Prénom Phonétique",
                                  "Surnom",
                                  "Préfixe",
                                  "Suffixe",
                                  "Fonction",
                                  "Service",
                                  "Société",
                                  "Anniversaire",
                                  "Remarque",
                                  "Adresses Électroniques",
                                  "Adresses",
                                  "Numéros De Téléphone",
                                  "Identifiants De Messagerie",
                                  "Sites Web",
                                  "Personnes Associées",
                                  "Dates Associées",
                                  "Profils Sociaux",
                                  "Image",
                                  "Modifié",
                                  "Créé",
                                  "Mobile",
                                  "iPhone",
                                  "Téléphone Bureau",
                                  "Téléphone Domicile",
                                  "Fax Bureau",
                                  "Fax Domicile",
                                  "Autre Téléphone",
                                  "Bip",
                                  "Adresse Électronique Bureau",
                                  "Adresse Électronique Domicile",
                                  "Autre Adresse Électronique",
                                  "Adresse Électronique",
                                  "Rue Domicile",
                                  "Ville Domicile",
                                  "Région Domicile",
                                  "Code Postal Domicile",
                                  "Pays Domicile",
                                  "Rue Bureau",
                                  "Ville Bureau",
                                  "Région Bureau",
                                  "Code Postal Bureau",
                                  "Pays Bureau",
                                  "Autre Rue",
                                  "Autre Ville",
                                  "Autre Région",
                                  "Autre Code Postal",
                                  "Autre Pays",
                                  "Site Web",
                                  "Identifiant De Messagerie",
                                  "Date Associée",
                                  "Profil Social",
                                  "Personne Associée"};

// A header has to match as a whole. "ID Messaggistica" at position 54 gives ID 51 and "ID
// Messaggistica Istantanea" at position 18 gives ID 16, although one begins with the other.
// "Telefono" at position 17 is also the phone suffix word, and the table entry wins.
const char* const kHeadersIt[] = {"Gruppi",
                                  "Primo Nome",
                                  "Secondo Nome",
                                  "Ultimo Nome",
                                  "Nome Fonetico",
                                  "Cognome Fonetico",
                                  "Secondo Nome Fonetico",
                                  "Soprannome",
                                  "Prefisso",
                                  "Suffisso",
                                  "Qualifica",
                                  "Reparto",
                                  "Azienda",
                                  "Compleanno",
                                  "Nota",
                                  "Indirizzi E-mail",
                                  "Indirizzi",
                                  "Telefono",
                                  "ID Messaggistica Istantanea",
                                  "Siti Web",
                                  "Nomi Correlati",
                                  "Date Associate",
                                  "Profili Social",
                                  "Immagine",
                                  "Modificato",
                                  "Creato",
                                  "Cellulare",
                                  "iPhone",
                                  "Telefono Ufficio",
                                  "Telefono Casa",
                                  "Fax Ufficio",
                                  "Fax Casa",
                                  "Altro Telefono",
                                  "Cercapersone",
                                  "E-mail Ufficio",
                                  "E-mail Casa",
                                  "Altra E-mail",
                                  "Indirizzo E-mail",
                                  "Via Casa",
                                  "Città Casa",
                                  "Provincia Casa",
                                  "CAP Casa",
                                  "Paese Casa",
                                  "Via Ufficio",
                                  "Città Ufficio",
                                  "Provincia Ufficio",
                                  "CAP Ufficio",
                                  "Paese Ufficio",
                                  "Altra Via",
                                  "Altra Città",
                                  "Altra Provincia",
                                  "Altro CAP",
                                  "Altro Paese",
                                  "Sito Web",
                                  "ID Messaggistica",
                                  "Data Associata",
                                  "Profilo Social",
                                  "Nome Correlato"};

// Maps a header position to its property ID. The order differs from the headers': position 5 gives
// ID 6 and position 6 gives ID 5. ID 30 stands at positions 34 and 37, so "WorkEmailAddress" and
// "EmailAddress" both read as 30, and propertyNameID, which stops at the first match, writes 30
// back as "WorkEmailAddress". IDs 33 to 35 do not occur. The last entry, position 58, has no
// header text; propertyNameID passes it to isCustomPropertyNameID.
const int kPropertyNameIDs[] = {0,  1,  2,  3,  4,  6,  5,  7,  8,  9,  12, 11, 10, 56, 57,
                                14, 15, 13, 16, 17, 19, 18, 20, 58, 60, 59, 21, 22, 23, 24,
                                25, 26, 27, 28, 30, 31, 32, 30, 41, 42, 43, 44, 45, 36, 37,
                                38, 39, 40, 46, 47, 48, 49, 50, 52, 51, 53, 54, 55, 29};

// Label tables: 29 words per language in position order.
const char* const kLabelsEn[] = {
    "Work",    "Home",   "Other",    "Anniversary", "Mobile",     "iPhone",  "Main",    "Homefax",
    "Workfax", "Pager",  "Homepage", "Father",      "Mother",     "Parent",  "Brother", "Sister",
    "Child",   "Friend", "Spouse",   "Partner",     "Assistant",  "Manager", "Service", "Street",
    "City",    "Zip",    "State",    "Country",     "CountryCode"};
// Labels are matched against their own index, apart from the headers, so a word may stand in both
// kinds of table with different meanings. Ten words stand on each full row: 助理 opens the third and
// has position 20, the same as "Assistant".
const char* const kLabelsZhHans[] = {
    "工作", "住宅", "其他", "纪念日", "移动", "iPhone", "主要", "住宅传真", "工作传真", "传呼机",
    "首页", "父亲", "母亲", "父母",   "兄弟", "姐妹",   "子女", "朋友",     "配偶",     "伴侣",
    "助理", "上司", "服务", "街道",   "城市", "邮编",   "省份", "国家",     "国家代码"};
// Five words stand on each full row, so 郵便番号, which opens the sixth, has position 25 and pairs
// with the English "Zip".
const char* const kLabelsJa[] = {"勤務先",       "自宅",     "その他",   "記念日",    "携帯",
                                 "iPhone",       "メイン",   "自宅FAX",  "勤務先FAX", "ポケベル",
                                 "ホームページ", "父",       "母",       "親",        "兄弟",
                                 "姉妹",         "子供",     "友人",     "配偶者",    "パートナー",
                                 "アシスタント", "上司",     "サービス", "番地",      "市区町村",
                                 "郵便番号",     "都道府県", "国",       "国コード"};
// 公司 is position 0 here and pairs with "Work", while in the header table of the same language it
// is position 12 and pairs with "Company". The two tables must not be merged or searched in place
// of each other.
const char* const kLabelsZhHant[] = {
    "公司",     "住家",     "其他", "週年紀念", "行動",    "iPhone", "主要", "住家傳真",
    "公司傳真", "呼叫器",   "首頁", "父親",     "母親",    "父母",   "兄弟", "姊妹",
    "子女",     "朋友",     "配偶", "伴侶",     "助理",    "上司",   "服務", "街道",
    "城市",     "郵遞區號", "州省", "國家",     "國家代碼"};
// Blanks count in labels, because the label index is folded but not passed through
// normalizeHeader. "Fax privat" matches with its blank, and "Faxprivat" does not.
const char* const kLabelsDe[] = {"Arbeit",    "Privat",       "Andere",     "Jahrestag",  "Mobil",
                                 "iPhone",    "Haupt",        "Fax privat", "Fax Arbeit", "Pager",
                                 "Homepage",  "Vater",        "Mutter",     "Elternteil", "Bruder",
                                 "Schwester", "Kind",         "Freund",     "Ehepartner", "Partner",
                                 "Assistent", "Vorgesetzter", "Dienst",     "Straße",     "Ort",
                                 "PLZ",       "Bundesland",   "Land",       "Ländercode"};
// "Pais" at position 13 pairs with "Parent" and "País" at position 27 with "Country"; the accent
// is what separates the two texts, so it has to be kept when the table is edited.
const char* const kLabelsPt[] = {
    "Trabalho",  "Casa",     "Outro",        "Aniversário", "Celular",        "iPhone",
    "Principal", "Fax Casa", "Fax Trabalho", "Pager",       "Página Inicial", "Pai",
    "Mãe",       "Pais",     "Irmão",        "Irmã",        "Filho",          "Amigo",
    "Cônjuge",   "Parceiro", "Assistente",   "Gerente",     "Serviço",        "Rua",
    "Cidade",    "CEP",      "Estado",       "País",        "Código do País"};
// The postal code comes before the region here as in the English table: "Código Postal" is
// position 25 for "Zip" and "Provincia" position 26 for "State". Swapping two words would still
// compile and would silently exchange their meanings.
const char* const kLabelsEs[] = {
    "Trabajo",          "Casa",      "Otro",     "Aniversario",   "Móvil",
    "iPhone",           "Principal", "Fax Casa", "Fax Trabajo",   "Buscapersonas",
    "Página de inicio", "Padre",     "Madre",    "Padres",        "Hermano",
    "Hermana",          "Hijo",      "Amigo",    "Cónyuge",       "Pareja",
    "Asistente",        "Jefe",      "Servicio", "Calle",         "Ciudad",
    "Código Postal",    "Provincia", "País",     "Código de País"};
// One word to a line, in the same positions as the rows above: "Рабочий" is 0 and "Код страны" is
// 28. When englishLabel() translates into this language it returns these spellings, whatever the
// case of the English word given.
const char* const kLabelsRu[] = {"Рабочий",
                                 "Домашний",
                                 "Другой",
                                 "Годовщина",
                                 "Мобильный",
                                 "iPhone",
                                 "Основной",
                                 "Домашний факс",
                                 "Рабочий факс",
                                 "Пейджер",
                                 "Домашняя страница",
                                 "Отец",
                                 "Мать",
                                 "Родитель",
                                 "Брат",
                                 "Сестра",
                                 "Ребенок",
                                 "Друг",
                                 "Супруг",
                                 "Партнер",
                                 "Ассистент",
                                 "Руководитель",
                                 "Сервис",
                                 "Улица",
                                 "Город",
                                 "Индекс",
                                 "Регион",
                                 "Страна",
                                 "Код страны"};
// The apostrophe in "Page d'accueil" is a plain ASCII one and takes part in the match. The word is
// position 10, so it translates to "Homepage".
const char* const kLabelsFr[] = {
    "Bureau",    "Domicile",     "Autre",      "Anniversaire", "Mobile",         "iPhone",
    "Principal", "Fax Domicile", "Fax Bureau", "Bip",          "Page d'accueil", "Père",
    "Mère",      "Parent",       "Frère",      "Sœur",         "Enfant",         "Ami",
    "Conjoint",  "Partenaire",   "Assistant",  "Supérieur",    "Service",        "Rue",
    "Ville",     "Code Postal",  "Région",     "Pays",         "Code Pays"};
// "Manager" and "Partner" are the same words as in English and stand at the same positions, 21 and
// 19, so translating them in either direction leaves the word as it is.
const char* const kLabelsIt[] = {
    "Ufficio",    "Casa",     "Altro",       "Anniversario", "Cellulare",       "iPhone",
    "Principale", "Fax Casa", "Fax Ufficio", "Cercapersone", "Pagina Iniziale", "Padre",
    "Madre",      "Genitore", "Fratello",    "Sorella",      "Figlio",          "Amico",
    "Coniuge",    "Partner",  "Assistente",  "Manager",      "Servizio",        "Via",
    "Città",      "CAP",      "Provincia",   "Paese",        "Codice Paese"};

// These checks stop the build when a table has lost or gained an entry, which would shift the
// positions after it. They compare counts only: two entries in the wrong order pass, so the order
// has to be checked by hand. The positions found in one table index other tables without a range
// check, which relies on the counts being equal.
static_assert(sizeof kHeadersEn / sizeof kHeadersEn[0] == NativePropertyObject::kHeaderCount);
static_assert(sizeof kHeadersJa / sizeof kHeadersJa[0] == NativePropertyObject::kHeaderCount);
static_assert(sizeof kHeadersZhHant / sizeof kHeadersZhHant[0] ==
              NativePropertyObject::kHeaderCount);
static_assert(sizeof kHeadersZhHans / sizeof kHeadersZhHans[0] ==
              NativePropertyObject::kHeaderCount);
static_assert(sizeof kHeadersDe / sizeof kHeadersDe[0] == NativePropertyObject::kHeaderCount);
static_assert(sizeof kHeadersPt / sizeof kHeadersPt[0] == NativePropertyObject::kHeaderCount);
static_assert(sizeof kHeadersEs / sizeof kHeadersEs[0] == NativePropertyObject::kHeaderCount);
static_assert(sizeof kHeadersRu / sizeof kHeadersRu[0] == NativePropertyObject::kHeaderCount);
static_assert(sizeof kHeadersFr / sizeof kHeadersFr[0] == NativePropertyObject::kHeaderCount);
static_assert(sizeof kHeadersIt / sizeof kHeadersIt[0] == NativePropertyObject::kHeaderCount);
// One more entry than there are headers: the additional one, at the end, is the ID without a fixed
// header text. propertyNameID recognises it by its position being past the end of the header list,
// so it has to stay last.
static_assert(sizeof kPropertyNameIDs / sizeof kPropertyNameIDs[0] ==
              NativePropertyObject::kHeaderCount + 1);
// The label tables need equal lengths for the same reason. nativeLabel uses a position from any
// language to index the English list, and englishLabel uses an English position to index the other
// language's list.
static_assert(sizeof kLabelsEn / sizeof kLabelsEn[0] == NativePropertyObject::kLabelCount);
static_assert(sizeof kLabelsZhHans / sizeof kLabelsZhHans[0] == NativePropertyObject::kLabelCount);
static_assert(sizeof kLabelsJa / sizeof kLabelsJa[0] == NativePropertyObject::kLabelCount);
static_assert(sizeof kLabelsZhHant / sizeof kLabelsZhHant[0] == NativePropertyObject::kLabelCount);
static_assert(sizeof kLabelsDe / sizeof kLabelsDe[0] == NativePropertyObject::kLabelCount);
static_assert(sizeof kLabelsPt / sizeof kLabelsPt[0] == NativePropertyObject::kLabelCount);
static_assert(sizeof kLabelsEs / sizeof kLabelsEs[0] == NativePropertyObject::kLabelCount);
static_assert(sizeof kLabelsRu / sizeof kLabelsRu[0] == NativePropertyObject::kLabelCount);
static_assert(sizeof kLabelsFr / sizeof kLabelsFr[0] == NativePropertyObject::kLabelCount);
static_assert(sizeof kLabelsIt / sizeof kLabelsIt[0] == NativePropertyObject::kLabelCount);

// Taking the array by reference keeps its length N, so the table's size never has to be passed
// along and cannot disagree with it.
template <size_t N>
std::vector<std::string> listOf(const char* const (&words)[N]) {
    // Builds a std::string from each literal; the instance works on these copies.
    return std::vector<std::string>(words, words + N);
}

// Older French headers and the current ones they stand for.
const char* const kFrenchRenames[][2] = {
    {"SecondPhonétique", "SecondPrénomPhonétique"},
    {"AutreFax", "AutreTéléphone"},
    {"BureauAdressesÉlectroniques", "AdresseÉlectroniqueBureau"},
    {"DomicileAdressesÉlectroniques", "AdresseÉlectroniqueDomicile"},
    {"AutreAdressesÉlectroniques", "AutreAdresseÉlectronique"},
    {"Peupleassociés", "PersonneAssociée"},
    {"ProilSocail", "ProfilSocial"},
    {"DatesAssocié", "DateAssociée"}};

// Folds both texts on each call, which suits the short comparisons of language codes and French
// renames. Searches through whole tables use the indexes folded once in the constructor instead.
bool equalsFolded(const std::string& a, const std::string& b) {
    return NativePropertyObject::fold(a) == NativePropertyObject::fold(b);
}

}  // namespace

// The object is made at the first call, and the language makes concurrent first calls wait until
// it is complete. It is allocated and not deleted, so code that runs during the program's shutdown
// can still use the reference.
NativePropertyObject& NativePropertyObject::shared() {
    static NativePropertyObject* instance = new NativePropertyObject();
    return *instance;
}

// Fills the lists first and then derives the indexes from them, so the loops have to stay below
// the assignments. The language codes used as keys here are the exact spellings that headersOf and
// the label look-ups search for: "zh-Hans" is found, "zh-hans" is not.
NativePropertyObject::NativePropertyObject() {
    nativeProperties_ = {{"en", listOf(kHeadersEn)},          {"ja", listOf(kHeadersJa)},
                         {"zh-Hant", listOf(kHeadersZhHant)}, {"zh-Hans", listOf(kHeadersZhHans)},
                         {"de", listOf(kHeadersDe)},          {"pt", listOf(kHeadersPt)},
                         {"es", listOf(kHeadersEs)},          {"ru", listOf(kHeadersRu)},
                         {"fr", listOf(kHeadersFr)},          {"it", listOf(kHeadersIt)}};
    nativeLabels_ = {{"en", listOf(kLabelsEn)}, {"zh-Hans", listOf(kLabelsZhHans)},
                     {"ja", listOf(kLabelsJa)}, {"zh-Hant", listOf(kLabelsZhHant)},
                     {"de", listOf(kLabelsDe)}, {"pt", listOf(kLabelsPt)},
                     {"es", listOf(kLabelsEs)}, {"ru", listOf(kLabelsRu)},
                     {"fr", listOf(kLabelsFr)}, {"it", listOf(kLabelsIt)}};
    // Keeps the extra last entry, so this list is one longer than each header list; code that
    // walks it must check the position before reading a header.
    propertyNameIDs_.assign(std::begin(kPropertyNameIDs), std::end(kPropertyNameIDs));
    // The word that ends a custom phone header in each language. The words hold no blanks, which
    // is why they can be compared with the end of a normalised header. Each language that has
    // headers needs a word here, otherwise its custom phones can be neither read nor written.
    nativePhoneSuffixes_ = {{"en", "Phone"},     {"fr", "Téléphone"}, {"de", "Telefon"},
                            {"ja", "電話"},      {"it", "Telefono"},  {"es", "Teléfono"},
                            {"zh-Hans", "电话"}, {"zh-Hant", "電話"}, {"ru", "Телефон"},
                            {"pt", "Telefone"}};
    // Normalise and fold every table once; the first position of a text wins.
    for (const auto& [language, headers] : nativeProperties_) {
        // The map creates the language's index at this first access. lookUp later uses at() and
        // depends on an entry for each key of nativeProperties_.
        auto& index = headerIndex_[language];
        for (size_t i = 0; i < headers.size(); ++i) {
            // The key gets both steps, normalising and folding, so "Nome do Meio" is stored as the
            // folded form of "NomedoMeio". emplace leaves an existing key alone, which is what
            // keeps the first position when two texts become equal.
            index.emplace(fold(normalizeHeader(headers[i])), static_cast<int>(i));
        }
    }
    for (const auto& [language, word] : nativePhoneSuffixes_) {
        size_t characters = 0;
        // Counts characters, not bytes: in UTF-8 the bytes of the form 10xxxxxx continue a
        // character, and the others begin one. "Téléphone" has 11 bytes, two of them
        // continuations, so the count is 9.
        for (char c : word) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        // The language code is folded here, unlike in the header and label indexes, so customPhone
        // must be given a folded code. The count belongs to the unfolded word and is used to cut
        // the unfolded header.
        foldedSuffixes_[fold(language)] = {fold(word), characters};
    }
    for (const auto& [language, labels] : nativeLabels_) {
        auto& index = labelIndex_[language];
        for (size_t i = 0; i < labels.size(); ++i) {
            // Only folded, not normalised: labels keep their blanks and punctuation, so a label
            // has to be looked up with them.
            index.emplace(fold(labels[i]), static_cast<int>(i));
        }
    }
}

// Brings a header from a sheet to the form of the index keys: "Work Phone:" and "Work_Phone" both
// become "WorkPhone". Case, hyphens and digits stay, so "Mobile 2" becomes "Mobile2" and
// nativeProperty can still split off the number. A header made only of the removed characters
// becomes empty, which the look-ups answer with -1.
std::string NativePropertyObject::normalizeHeader(const std::string& header) {
    std::string trimmed = old_trim_whitespace(header);
    std::string out;
    out.reserve(trimmed.size());
    for (char c : trimmed) {
        // Each character dropped here is a single ASCII byte. The bytes of a multi-byte UTF-8
        // character are all 0x80 or above, so going byte by byte cannot cut into one. Adding a
        // character to this list also changes the index keys, since the constructor uses the same
        // method.
        if (c == ' ' || c == '_' || c == '/' || c == '(' || c == ')' || c == ':' || c == '.') {
            continue;
        }
        out += c;
    }
    return out;
}

// The one folding that index keys, suffix words and incoming texts share. A key folded in one way
// and a text folded in another would not meet, so new comparisons should go through here as well.
std::string NativePropertyObject::fold(const std::string& text) {
    return util_fold_case_native(text);
}

// Finds the header list of a language, or the English one for a code that is not a key, and
// reports in `resolved` which one it took. Callers continue with `resolved`, because it is certain
// to be a key of the indexes. The code is compared exactly, so "de" finds German and "de-AT" gives
// English. The pointer refers to the instance's own list and is not the caller's to free.
const std::vector<std::string>* NativePropertyObject::headersOf(const std::string& language,
                                                                std::string& resolved) const {
    auto found = nativeProperties_.find(language);
    if (found == nativeProperties_.end()) {
        resolved = "en";
        return &nativeProperties_.at("en");
    }
    resolved = language;
    return &found->second;
}

// Compares the codes folded, so the case of `language` does not matter here, unlike in headersOf.
// The result is the unfolded word as it is to be written, or nullptr for a language without one;
// there is no step back to English.
const std::string* NativePropertyObject::suffixOf(const std::string& language) const {
    for (const auto& [code, word] : nativePhoneSuffixes_) {
        if (equalsFolded(code, language)) return &word;
    }
    return nullptr;
}

// Tests a header for the custom phone form alone, without searching the header table, so
// "WorkPhone" also passes here with the value "Work". A number at the end has to be removed
// beforehand: "BoatPhone2" does not end in the suffix word and gives false.
bool NativePropertyObject::isCustomProperty(const std::string& header, const std::string& language,
                                            int& propertyNameID, std::string& customValue) const {
    return customPhone(header, fold(header), fold(language), propertyNameID, customValue);
}

// Accepts a header that ends in the language's phone word and returns what stands before it. For
// "BoatPhone" in English the last 5 characters are cut off and the value is "Boat". The caller
// supplies the folded texts so that they are not folded again, and foldedHeader must be the folded
// form of the same header. Both outputs are written only on success. A header that is just the
// phone word succeeds with an empty value.
bool NativePropertyObject::customPhone(const std::string& header, const std::string& foldedHeader,
                                       const std::string& foldedLanguage, int& propertyNameID,
                                       std::string& customValue) const {
    auto suffix = foldedSuffixes_.find(foldedLanguage);
    if (suffix == foldedSuffixes_.end()) return false;
    const std::string& word = suffix->second.first;
    // The length test comes first because the subtraction after it is unsigned and would wrap for
    // a header shorter than the word.
    if (foldedHeader.size() < word.size() ||
        foldedHeader.compare(foldedHeader.size() - word.size(), word.size(), word) != 0) {
        return false;
    }
    // Cut as many characters from the header as the suffix word has.
    size_t cut = header.size();
    // Walks back from the end one byte at a time. The cut is made in the original header so that
    // the value keeps its case, and by characters because folding may change the number of bytes,
    // so a byte length taken from the folded word might not fit here.
    for (size_t count = 0; count < suffix->second.second && cut > 0;) {
        --cut;
        // Counting at a character's first byte leaves `cut` on that byte, so neither half is
        // broken. For "BateauTéléphone" the walk passes 11 bytes, counts 9 characters and stops
        // right after "Bateau".
        if ((static_cast<unsigned char>(header[cut]) & 0xC0) != 0x80) ++count;
    }
    // Confirms that the piece cut off really is the phone word. Folding can also turn one
    // character into several, and then the folded header could match while the same count of
    // original characters covers a different piece.
    if (fold(header.substr(cut)) != word) return false;
    propertyNameID = kCustomPhoneID;
    customValue = old_trim_whitespace(header.substr(0, cut));
    return true;
}

// Searches one language: the fixed headers first, then the custom phone form. The order matters,
// since "WorkPhone" also ends in "Phone" and would otherwise become a custom phone called "Work"
// instead of ID 23. Returns 0 when found and -1 when not, in which case the outputs are unchanged.
int NativePropertyObject::lookUp(const std::string& header, const std::string& foldedHeader,
                                 const std::string& language, int& propertyNameID,
                                 std::string& customValue) const {
    if (header.empty()) return -1;
    // at() throws for a language that has no index, so the caller must pass a resolved code or
    // "en".
    const auto& index = headerIndex_.at(language);
    auto found = index.find(foldedHeader);
    if (found != index.end()) {
        // The position found is turned into an ID. customValue is not touched on this path, so it
        // has a meaning only when the ID is kCustomPhoneID.
        propertyNameID = propertyNameIDs_[static_cast<size_t>(found->second)];
        return 0;
    }
    // The suffix table is keyed by folded codes, so the code is folded for this call, while the
    // header index above needs it as it is.
    if (customPhone(header, foldedHeader, fold(language), propertyNameID, customValue)) return 0;
    return -1;
}

// Reads a normalised header: splits off a number at its end, replaces older French texts, then
// searches the language's table and after it the English one. "Mobile2" in English gives ID 21
// with seqNo 2, and "BoatPhone3" gives kCustomPhoneID with the value "Boat" and seqNo 3. Returns
// -1 when neither language knows the text; seqNo has then been set all the same, unless the header
// was empty.
int NativePropertyObject::nativeProperty(const std::string& header, const std::string& language,
                                         int& propertyNameID, std::string& customValue,
                                         int& seqNo) const {
    std::string resolved;
    // Called only for the resolved code; the list it returns is not needed, as the search uses the
    // index.
    headersOf(language, resolved);
    // Leaves before seqNo is set, so for an empty header all three outputs keep the values the
    // caller gave them.
    if (header.empty()) return -1;
    seqNo = 0;
    std::string text = header;
    size_t digitsStart = text.size();
    // Moves back over ASCII digits only. The test for 0 stops it on a header made entirely of
    // digits; the text is then empty, and both look-ups answer -1.
    while (digitsStart > 0 && text[digitsStart - 1] >= '0' && text[digitsStart - 1] <= '9') {
        --digitsStart;
    }
    // Without digits at the end seqNo stays 0, which tells "Mobile" from "Mobile1" for the caller,
    // although both are written back without a number.
    if (digitsStart < text.size()) {
        long long value = 0;
        for (size_t i = digitsStart; i < text.size(); ++i) {
            // A run too long for an int saturates rather than overflowing.
            value = std::min<long long>(value * 10 + (text[i] - '0'), INT_MAX);
        }
        // Fits an int because of the limit in the loop: "Mobile9999999999" gives 2147483647.
        // Leading zeros have no effect, so "Mobile02" gives 2.
        seqNo = static_cast<int>(value);
        text.resize(digitsStart);
    }
    // Applies to the two-letter code alone; a longer code such as "fr-CA" skips the renames and,
    // not being a key, is searched in the English table.
    if (language.size() == 2 && fold(language) == "fr") {
        // Runs after the number has been removed, so "AutreFax2" is recognised too: it becomes
        // "AutreTéléphone", position 32 and ID 27, and seqNo stays 2. The replacement texts have
        // to be in normalised form, without blanks, or the index would not find them.
        for (const auto& rename : kFrenchRenames) {
            if (equalsFolded(text, rename[0])) {
                text = rename[1];
                break;
            }
        }
    }
    // Folded once, after the rename, for both searches below.
    const std::string folded = fold(text);
    if (lookUp(text, folded, resolved, propertyNameID, customValue) == 0) return 0;
    // Lets a sheet in another language use English headers: "Mobile" is not in the German table,
    // whose entry is "Mobil", but is found here as ID 21. The English phone suffix counts as well,
    // so "BoatPhone" is a custom phone in a German sheet. When the language already resolved to
    // English, a second search would only repeat the first.
    if (resolved != "en") return lookUp(text, folded, "en", propertyNameID, customValue);
    return -1;
}

// Builds the header of a custom phone, the reverse of customPhone: "Boat" in English with seqNo 3
// gives "BoatPhone3", which nativeProperty splits into the same parts again. Returns false, with
// header unchanged, for another ID or for a language without a phone word.
bool NativePropertyObject::isCustomPropertyNameID(int id, const std::string& language,
                                                  std::string& header,
                                                  const std::string& customValue, int seqNo) const {
    if (id != kCustomPhoneID) return false;
    const std::string* suffix = suffixOf(language);
    if (suffix == nullptr) return false;
    header = customValue + *suffix;
    // Numbers start at 2: the first value of a kind has a plain header, so 0 and 1 add nothing.
    if (seqNo >= 2) header += std::to_string(seqNo);
    return true;
}

// Gives the header text to write for an ID in a language, English when the code is unknown. The
// text comes from the table unnormalised, so ID 2 in Portuguese gives "Nome do Meio", and it has
// to go through normalizeHeader before nativeProperty can read it. customValue is used only for
// the custom phone. Returns -1, with header unchanged, for an ID that is not in the list.
int NativePropertyObject::propertyNameID(int id, const std::string& language, std::string& header,
                                         const std::string& customValue, int seqNo) const {
    std::string resolved;
    const std::vector<std::string>* headers = headersOf(language, resolved);
    // A walk from the front, so an ID that stands at two positions takes the first: 30 gives the
    // header at position 34, not the one at 37.
    for (size_t i = 0; i < propertyNameIDs_.size(); ++i) {
        if (propertyNameIDs_[i] != id) continue;
        // Past the last header there is no text to read, so this check has to come before the list
        // is indexed. The resolved code is passed on because suffixOf has no step back to English:
        // an unknown language then gets the English phone word to go with its English headers.
        if (i >= headers->size()) {
            return isCustomPropertyNameID(id, resolved, header, customValue, seqNo) ? 0 : -1;
        }
        header = (*headers)[i];
        // The same rule as for custom phones: ID 21 in English with seqNo 2 gives "Mobile2", and
        // with 1 just "Mobile".
        if (seqNo >= 2) header += std::to_string(seqNo);
        return 0;
    }
    return -1;
}

// Translates a label of `language` into English through its position: "Privat" in German is
// position 1 and gives "Home". The output is set on each path. -1 means that the language has a
// table but the word is not in it, as with a label the user made up, and the label is then passed
// on unchanged.
int NativePropertyObject::nativeLabel(const std::string& label, const std::string& language,
                                      std::string& englishLabel) const {
    auto table = labelIndex_.find(language);
    // English needs no translation, and for a language without a table none is possible; both
    // count as success, so 0 does not prove that the label is a known one. The test against end()
    // also protects the use of `table` below.
    if (equalsFolded(language, "en") || equalsFolded(language, "en-GB") ||
        table == labelIndex_.end()) {
        englishLabel = label;
        return 0;
    }
    // The label is folded but not trimmed or normalised, so a blank too many makes it an unknown
    // one.
    auto found = table->second.find(fold(label));
    if (found == table->second.end()) {
        englishLabel = label;
        return -1;
    }
    // Takes the spelling of the English table, not the caller's case. The position is within range
    // because the label tables have equal lengths.
    englishLabel = nativeLabels_.at("en")[static_cast<size_t>(found->second)];
    return 0;
}

// The other direction: `label` is the English word and the result is the word of `language`, so
// "Homefax" in German is position 7 and gives "Fax privat". The return values follow nativeLabel,
// and the output is likewise set on each path.
int NativePropertyObject::englishLabel(const std::string& label, const std::string& language,
                                       std::string& nativeLabel) const {
    // Searches the word lists here, not the index, because the text to write is wanted for this
    // language; only the English side is searched by text. The code has to be spelled as in the
    // constructor, otherwise the English label is returned as it is.
    auto table = nativeLabels_.find(language);
    if (equalsFolded(language, "en") || equalsFolded(language, "en-GB") ||
        table == nativeLabels_.end()) {
        nativeLabel = label;
        return 0;
    }
    // The English index is built in the constructor along with the others, so at() finds it.
    const auto& english = labelIndex_.at("en");
    auto found = english.find(fold(label));
    if (found == english.end()) {
        // A label outside the English table, such as one of the user's own, goes through
        // unchanged. The -1 lets the caller tell it from a translated one.
        nativeLabel = label;
        return -1;
    }
    nativeLabel = table->second[static_cast<size_t>(found->second)];
    return 0;
}
