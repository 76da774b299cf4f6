#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <fstream>

#include "platform/contacts/DevContactCard.h"
#include "platform/contacts/DevContactFormatter.h"
#include "platform/contacts/DevContactLabels.h"
#include "platform/contacts/tests/VobjectDump.h"
#include "platform/native/util.h"
#include "tests/support/IndependentPrograms.h"
#include "tests/support/ShellCommand.h"
#include "tests/support/TempFolder.h"

namespace {

// Cards as other address books write them: what the store does not model
// (X- properties, a photo by URL, vCard 4.0 parameters, an unknown group)
// sits between what it does.
const char* const kCards[] = {
    "BEGIN:VCARD\r\n"
    "VERSION:4.0\r\n"
    "UID:urn:uuid:4fbe8971-0bc3-424c-9c26-36c3e1eff6b1\r\n"
    "FN:Jane Q. Doe\r\n"
    "N:Doe;Jane;Q.;;\r\n"
    "X-CUSTOM-THING;X-PARAM=\"a:b\":keep me\\, exactly\r\n"
    "TEL;VALUE=uri;PREF=1;TYPE=\"voice,home\";PID=1.1:tel:+1-555-555-5555;ext=5555\r\n"
    "TEL;TYPE=cell;ALTID=1;LANGUAGE=en:+1 555 0100\r\n"
    "EMAIL;TYPE=work;PREF=2:jane@example.com\r\n"
    "PHOTO;MEDIATYPE=image/jpeg:http://example.com/photo.jpg\r\n"
    "CLIENTPIDMAP:1;urn:uuid:3df403f4-5924-4bb7-b077-3c711d9eb34b\r\n"
    "CATEGORIES:Friends,Climbing\r\n"
    "NOTE;LANGUAGE=en:Met at the\r\n"
    "  conference\r\n"
    "END:VCARD\r\n",

    "BEGIN:VCARD\r\n"
    "VERSION:3.0\r\n"
    "PRODID:-//Apple Inc.//iPhone OS 17.0//EN\r\n"
    "N:Doe;Jane;;;\r\n"
    "FN:Jane Doe\r\n"
    "item1.TEL;type=pref:+1 555 0199\r\n"
    "item1.X-ABLabel:_$!<Mobile>!$_\r\n"
    "TEL;TYPE=CELL:+1 555 0100\r\n"
    "item2.X-ABRELATEDNAMES:John\r\n"
    "item2.X-ABLabel:_$!<Spouse>!$_\r\n"
    "X-SOCIALPROFILE;type=twitter;x-user=jane:http://twitter.com/jane\r\n"
    "PHOTO;VALUE=uri:https://example.org/j.png\r\n"
    "X-EVOLUTION-FILE-AS:Doe\\, Jane\r\n"
    "CATEGORIES:Friends\r\n"
    "UID:D6F2A6B4-1111-2222-3333-444455556666\r\n"
    "END:VCARD\r\n",
};

std::vector<std::string> rawLines(const DevContactCard& card) {
    std::vector<std::string> out;
    for (const ContentLine& l : card.lines) out.push_back(l.raw);
    return out;
}

// Reads `text` into `card`, which names Jane Doe; false (the test failed
// with the reader's reason) when it is not read.
bool readJaneDoe(const std::string& text, DevContactCard& card) {
    std::string reason;
    if (!card.read(text, reason)) {
        ADD_FAILURE() << reason;
        return false;
    }
    EXPECT_EQ(card.contact.givenName, "Jane");
    EXPECT_EQ(card.contact.familyName, "Doe");
    return true;
}

}  // namespace

TEST(DevContactCardTest, AnEditRewritesOnlyWhatChanged) {
    for (const char* text : kCards) {
        SCOPED_TRACE(text);
        DevContactCard card;
        if (!readJaneDoe(text, card)) continue;
        std::string reason;
        ASSERT_EQ(card.contact.phoneNumbers.size(), 2u);
        EXPECT_EQ(card.contact.phoneNumbers[1].label, kDevLabelPhoneNumberMobile);
        EXPECT_EQ(card.contact.phoneNumbers[1].value, "+1 555 0100");
        EXPECT_FALSE(card.categories.empty());
        EXPECT_EQ(card.categories[0], "Friends");

        // Nothing edited: the same bytes.
        EXPECT_EQ(card.write(card.contact, card.categories, card.uid), text);

        // The given name and the mobile number edited, a group added.
        DevContact edited = card.contact;
        edited.givenName = "Janet";
        edited.phoneNumbers[1].value = "+1 555 0111";
        std::vector<std::string> categories = card.categories;
        categories.push_back("Work, Old");
        std::string out = card.write(edited, categories, card.uid);

        DevContactCard back;
        ASSERT_TRUE(back.read(out, reason)) << reason;
        EXPECT_EQ(back.contact.givenName, "Janet");
        EXPECT_EQ(back.contact.phoneNumbers.size(), 2u);
        EXPECT_EQ(back.contact.phoneNumbers.back().value, "+1 555 0111");
        EXPECT_EQ(back.contact.phoneNumbers.back().label, kDevLabelPhoneNumberMobile);
        EXPECT_EQ(back.categories.back(), "Work, Old");
        EXPECT_EQ(back.uid, card.uid);
        EXPECT_EQ(back.version, card.version);
        // Every line but the edited ones comes back byte for byte, in order.
        std::vector<std::string> kept;
        for (const std::string& raw : rawLines(card)) {
            bool edited = raw.rfind("N:", 0) == 0 || raw.rfind("FN:", 0) == 0 ||
                          raw.find("0100") != std::string::npos ||
                          raw.rfind("CATEGORIES", 0) == 0;
            if (!edited) kept.push_back(raw);
        }
        size_t pos = 0;
        for (const std::string& raw : kept) {
            size_t at = out.find(raw, pos);
            ASSERT_NE(at, std::string::npos) << "lost or moved: " << raw;
            pos = at + raw.size();
        }
    }
}

// A line rewritten for an edit keeps its group and the parameters the store
// does not model (language, ALTID, X- parameters); only those the new value
// makes wrong go: the encoding and character set (vCard 2.1's bare words
// too), a photo's type, a VALUE of another form, the omitted-year marker.
// vobject reads the same values back.
TEST(DevContactCardTest, ARewrittenLineKeepsTheParametersItDoesNotModel) {
    const std::string jpeg = util_base64_encode("\xFF\xD8\xFF\xE0 old");
    const std::string text =
        "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:p\r\n"
        "FN;LANGUAGE=en:Jane Doe\r\n"
        "N;LANGUAGE=en;ALTID=1;X-SORT=\"Doe,J\":Doe;Jane;;;\r\n"
        "NOTE;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8;LANGUAGE=de;X-A=1:Hallo\r\n"
        "ORG;X-ABC=1;CHARSET=ISO-8859-1:Acme;Sales\r\n"
        "item3.TITLE;X-FOO=bar:Boss\r\nitem3.X-ABLabel:job\r\n"
        "NICKNAME;QUOTED-PRINTABLE;X-NICK=y:Jo\r\n"
        "BDAY;VALUE=date;X-APPLE-OMIT-YEAR=1604;X-KEEP=y:1604-05-17\r\n"
        "PHOTO;ENCODING=b;TYPE=JPEG;X-ORIGIN=cam:" +
        jpeg +
        "\r\n"
        "END:VCARD\r\n";
    DevContactCard card;
    std::string reason;
    ASSERT_TRUE(card.read(text, reason)) << reason;
    ASSERT_EQ(card.write(card.contact, card.categories, card.uid), text);

    DevContact edited = card.contact;
    edited.givenName = "Janet";
    edited.note = "Neu";
    edited.organizationName = "Beta";
    edited.jobTitle = "Chief";
    edited.nickname = "Joe";
    edited.birthday = DevDateComponents(1990, 5, 17);
    edited.imageData = std::string("\x89PNG\r\n\x1a\n", 8) + "new";
    const std::string out = card.write(edited, card.categories, card.uid);
    for (const std::string line :
         {"FN;LANGUAGE=en:Janet Doe\r\n", "N;LANGUAGE=en;ALTID=1;X-SORT=\"Doe,J\":Doe;Janet;;;\r\n",
          "NOTE;LANGUAGE=de;X-A=1:Neu\r\n", "ORG;X-ABC=1:Beta;Sales\r\n",
          "item3.TITLE;X-FOO=bar:Chief\r\nitem3.X-ABLabel:job\r\n", "NICKNAME;X-NICK=y:Joe\r\n",
          "BDAY;VALUE=date;X-KEEP=y:1990-05-17\r\n", "PHOTO;ENCODING=b;TYPE=PNG;X-ORIGIN=cam:"})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    DevContactCard back;
    ASSERT_TRUE(back.read(out, reason)) << reason;
    EXPECT_EQ(back.contact, edited);

    REQUIRE_PYTHON_MODULES("vobject");
    const shell::Run dump = vobject::dumpText(out);
    ASSERT_EQ(dump.status, 0) << dump.output;
    for (const char* line :
         {"\nFN[|]=Janet Doe\n", "\nN[|]=Doe|Janet|||\n", "\nNOTE[|]=Neu\n",
          "\nORG[|]=Beta|Sales\n", "\nTITLE[|job]=Chief\n", "\nNICKNAME[|]=Joe\n",
          "\nBDAY[|]=1990-05-17\n", "\nPHOTO[PNG|]=11 bytes\n"})
        EXPECT_NE(dump.output.find(line), std::string::npos) << line << "\n" << dump.output;
}

namespace {

// `text` with its folded lines joined.
std::string unfolded(std::string text) {
    for (size_t at = text.find("\r\n "); at != std::string::npos; at = text.find("\r\n ", at))
        text.erase(at, 3);
    return text;
}

}  // namespace

// A number, e-mail address or postal address edited in place (the list
// neither longer nor shorter) keeps the parameters of its line the store
// does not model (PREF, PID, X- parameters, an address's post-office box and
// extended address); the label's TYPE words are written for the label, and
// the encoding and a VALUE of another form go. An address whose text changed
// drops its LABEL and GEO, which describe the old address; one whose label
// alone changed keeps them. An item added or dropped beside it takes none.
TEST(DevContactCardTest, AnItemEditedInPlaceKeepsTheParametersItDoesNotModel) {
    const std::string text =
        "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:q\r\nFN:Jane Doe\r\nN:Doe;Jane;;;\r\n"
        "TEL;VALUE=uri;PREF=1;TYPE=voice,home;PID=1.1:tel:+1-555-0100\r\n"
        "TEL;TYPE=cell;ALTID=1;LANGUAGE=en;X-A=b:+1 555 0101\r\n"
        "EMAIL;TYPE=work;PREF=2;CHARSET=UTF-8:jane@example.com\r\n"
        "ADR;TYPE=home;LABEL=\"1 Main St\\nTown\";GEO=\"geo:1,2\":Box 5;Apt 2;1 Main St;Town;;;\r\n"
        "END:VCARD\r\n";
    DevContactCard card;
    std::string reason;
    ASSERT_TRUE(card.read(text, reason)) << reason;
    ASSERT_EQ(card.write(card.contact, card.categories, card.uid), text);

    DevContact edited = card.contact;
    edited.phoneNumbers[0].value = "+1 555 0200";
    edited.phoneNumbers[1].value = "+1 555 0201";
    edited.phoneNumbers[1].label = kDevLabelWork;
    edited.emailAddresses[0].value = "jane@example.org";
    edited.postalAddresses[0].value.city = "City";
    std::string out = card.write(edited, card.categories, card.uid);
    for (const std::string line :
         {"TEL;TYPE=home;PREF=1;TYPE=voice;PID=1.1:+1 555 0200\r\n",
          "TEL;TYPE=work;ALTID=1;LANGUAGE=en;X-A=b:+1 555 0201\r\n",
          "EMAIL;TYPE=work;PREF=2:jane@example.org\r\n",
          "ADR;TYPE=home:Box 5;Apt 2;1 Main St;City;;;\r\n"})
        EXPECT_NE(unfolded(out).find(line), std::string::npos) << line << "\n" << out;
    DevContactCard back;
    ASSERT_TRUE(back.read(out, reason)) << reason;
    EXPECT_EQ(back.contact, edited);

    // The address's label alone changed: its text, LABEL and GEO stay right.
    DevContact relabelled = card.contact;
    relabelled.postalAddresses[0].label = kDevLabelWork;
    const std::string moved = card.write(relabelled, card.categories, card.uid);
    EXPECT_NE(unfolded(moved).find("ADR;TYPE=work;LABEL=1 Main St\\nTown;GEO=\"geo:1,2\":"
                                   "Box 5;Apt 2;1 Main St;Town;;;\r\n"),
              std::string::npos)
        << moved;
    {
        REQUIRE_PYTHON_MODULES("vobject");
        const shell::Run dump = vobject::dumpText(out, true);
        ASSERT_EQ(dump.status, 0) << dump.output;
        for (const char* line :
             {"\nTEL[HOME,VOICE||PID=1.1;PREF=1]=+1 555 0200\n",
              "\nTEL[WORK||ALTID=1;LANGUAGE=en;X-A=b]=+1 555 0201\n",
              "\nEMAIL[WORK||PREF=2]=jane@example.org\n", "\nADR[HOME||]=1 Main St|City|||\n"})
            EXPECT_NE(dump.output.find(line), std::string::npos) << line << "\n" << dump.output;
        const shell::Run kept = vobject::dumpText(moved, true);
        ASSERT_EQ(kept.status, 0) << kept.output;
        EXPECT_NE(kept.output.find("\nADR[WORK||GEO=geo:1,2;LABEL=1 Main St\\nTown]=1 Main St|Town|||\n"),
                  std::string::npos)
            << kept.output;
    }

    // One number more: which line an edited one was is not known, and no
    // line lends its parameters.
    edited.phoneNumbers.push_back({kDevLabelOther, "+1 555 0202"});
    out = card.write(edited, card.categories, card.uid);
    EXPECT_NE(out.find("\r\nTEL;TYPE=home:+1 555 0200\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\r\nTEL;TYPE=work:+1 555 0201\r\n"), std::string::npos) << out;
}
// Web addresses, instant message addresses, social profiles, related names
// and dates edited in place keep their unmodelled parameters as numbers do;
// what the item models (a profile's service and user names, a message
// address's service, the TYPE words of a label, a related name's label word)
// is written from the item, and a date's VALUE stays only where it names a date.
TEST(DevContactCardTest, EveryListItemEditedInPlaceKeepsItsUnmodelledParameters) {
    const std::string text =
        "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:r\r\nFN:Jane Doe\r\nN:Doe;Jane;;;\r\n"
        "URL;TYPE=work;PREF=1;X-A=b:http://a.example\r\n"
        "item1.URL;X-B=c:http://b.example\r\nitem1.X-ABLabel:blog\r\n"
        "IMPP;X-SERVICE-TYPE=Jabber;TYPE=home;PREF=1;X-C=d:xmpp:jane@a.example\r\n"
        "X-SOCIALPROFILE;TYPE=twitter;X-USER=jane;X-USERID=42;PREF=1;X-D=e:"
        "https://twitter.com/jane\r\n"
        "item2.X-ABRELATEDNAMES;X-E=f:John\r\nitem2.X-ABLabel:_$!<Spouse>!$_\r\n"
        "RELATED;VALUE=text;TYPE=friend;PREF=1:Ann\r\n"
        "ANNIVERSARY;VALUE=date;X-F=g:2001-06-02\r\n"
        "item3.X-ABDATE;VALUE=date-time;X-G=h:2010-01-01\r\nitem3.X-ABLabel:met\r\n"
        "END:VCARD\r\n";
    DevContactCard card;
    std::string reason;
    ASSERT_TRUE(card.read(text, reason)) << reason;
    ASSERT_EQ(card.write(card.contact, card.categories, card.uid), text);
    const DevContact& c = card.contact;
    ASSERT_EQ(c.urlAddresses.size(), 2u);
    ASSERT_EQ(c.instantMessageAddresses.size(), 1u);
    ASSERT_EQ(c.socialProfiles.size(), 1u);
    ASSERT_EQ(c.contactRelations.size(), 2u);
    ASSERT_EQ(c.dates.size(), 2u);

    DevContact edited = c;
    edited.urlAddresses[0].value = "http://c.example";
    edited.urlAddresses[1].value = "http://d.example";
    edited.instantMessageAddresses[0].value.username = "jane@b.example";
    edited.socialProfiles[0].value.username = "janet";
    edited.socialProfiles[0].value.urlString = "https://twitter.com/janet";
    edited.contactRelations[0].value = "Johnny";
    edited.contactRelations[1].value = "Anna";
    edited.dates[0].value.year = 2002;
    edited.dates[1].value.year = 2011;
    const std::string out = unfolded(card.write(edited, card.categories, card.uid));
    for (const std::string line :
         {"\r\nURL;TYPE=work;PREF=1;X-A=b:http://c.example\r\n", ".URL;X-B=c:http://d.example\r\n",
          "\r\nIMPP;TYPE=home;X-SERVICE-TYPE=Jabber;PREF=1;X-C=d:jabber:jane@b.example\r\n",
          "\r\nX-SOCIALPROFILE;TYPE=twitter;X-USER=janet;X-USERID=42;PREF=1;X-D=e:"
          "https://twitter.com/janet\r\n",
          ".X-ABRELATEDNAMES;X-E=f:Johnny\r\n", ".X-ABRELATEDNAMES;VALUE=text;PREF=1:Anna\r\n",
          ".X-ABDATE;VALUE=date;X-F=g:2002-06-02\r\n", ".X-ABDATE;X-G=h:2011-01-01\r\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    DevContactCard back;
    ASSERT_TRUE(back.read(out, reason)) << reason;
    EXPECT_EQ(back.contact, edited);

    REQUIRE_PYTHON_MODULES("vobject");
    const shell::Run dump = vobject::dumpText(out, true);
    ASSERT_EQ(dump.status, 0) << dump.output;
    for (const char* line :
         {"\nURL[WORK||PREF=1;X-A=b]=http://c.example\n", "\nURL[|blog|X-B=c]=http://d.example\n",
          "\nIMPP[HOME||PREF=1;X-C=d;X-SERVICE-TYPE=Jabber]=jabber:jane@b.example\n",
          "\nX-SOCIALPROFILE[TWITTER||PREF=1;X-D=e;X-USER=janet;X-USERID=42]=https://twitter.com/janet\n",
          "\nX-ABRELATEDNAMES[|_$!<Spouse>!$_|X-E=f]=Johnny\n",
          "\nX-ABRELATEDNAMES[|_$!<Friend>!$_|PREF=1;VALUE=text]=Anna\n",
          "\nX-ABDATE[|_$!<Anniversary>!$_|VALUE=date;X-F=g]=2002-06-02\n",
          "\nX-ABDATE[|met|X-G=h]=2011-01-01\n"})
        EXPECT_NE(dump.output.find(line), std::string::npos) << line << "\n" << dump.output;
}

// A TYPE list quoted whole, as vCard 4.0 writes it, gives the line's label as
// its unquoted form does; an address's quoted LABEL keeps its commas. vobject,
// which keeps a quoted value whole, finds the same words in each list.
TEST(DevContactCardTest, QuotedTypeListsGiveTheirLabels) {
    const std::string text =
        "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:q\r\nFN:Jane Doe\r\nN:Doe;Jane;;;\r\n"
        "TEL;VALUE=uri;PREF=1;TYPE=\"voice,home\":tel:+1-555-555-5555\r\n"
        "TEL;TYPE=\"Fax,WORK\":+1 555 0101\r\n"
        "TEL;TYPE=voice,work:+1 555 0102\r\n"
        "EMAIL;TYPE=\"work,internet\":a@b.c\r\n"
        "EMAIL;type=\"INTERNET,Home\";X-A=\"x:y;z\":d@e.f\r\n"
        "ADR;LABEL=\"1 Main St, Springfield\";TYPE=\"home,postal\":;;1 Main St;Springfield;;;\r\n"
        "END:VCARD\r\n";
    DevContactCard card;
    std::string reason;
    ASSERT_TRUE(card.read(text, reason)) << reason;
    const DevContact& c = card.contact;
    ASSERT_EQ(c.phoneNumbers.size(), 3u);
    EXPECT_EQ(c.phoneNumbers[0].label, kDevLabelHome);
    EXPECT_EQ(c.phoneNumbers[1].label, kDevLabelPhoneNumberWorkFax);
    EXPECT_EQ(c.phoneNumbers[2].label, kDevLabelWork);
    ASSERT_EQ(c.emailAddresses.size(), 2u);
    EXPECT_EQ(c.emailAddresses[0].label, kDevLabelWork);
    EXPECT_EQ(c.emailAddresses[1].label, kDevLabelHome);
    ASSERT_EQ(c.postalAddresses.size(), 1u);
    EXPECT_EQ(c.postalAddresses[0].label, kDevLabelHome);
    ASSERT_EQ(card.write(card.contact, card.categories, card.uid), text);

    // Labels changed: the old label words go, the rest of the list stays.
    DevContact edited = c;
    edited.phoneNumbers[0].label = kDevLabelWork;
    edited.emailAddresses[1].label = kDevLabelWork;
    edited.postalAddresses[0].label = kDevLabelWork;
    const std::string out = card.write(edited, card.categories, card.uid);
    for (const std::string line :
         {"TEL;TYPE=work;PREF=1;TYPE=voice:+1-555-555-5555\r\n",
          "EMAIL;TYPE=work;TYPE=INTERNET;X-A=\"x:y;z\":d@e.f\r\n",
          "ADR;TYPE=work;LABEL=\"1 Main St, Springfield\";TYPE=postal:;;1 Main St;Springfield;;;\r\n"})
        EXPECT_NE(unfolded(out).find(line), std::string::npos) << line << "\n" << out;
    DevContactCard back;
    ASSERT_TRUE(back.read(out, reason)) << reason;
    EXPECT_EQ(back.contact, edited);

    // Each line's TYPE words and LABEL as this reader and vobject see them.
    std::string ours;
    for (const ContentLine& l : card.lines) {
        if (l.name == "BEGIN" || l.name == "END") continue;
        std::vector<std::string> types;
        for (std::string t : l.paramValues("TYPE")) {
            for (char& ch : t) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            types.push_back(t);
        }
        std::sort(types.begin(), types.end());
        ours += l.name + "[";
        for (size_t i = 0; i < types.size(); ++i) ours += (i ? "," : "") + types[i];
        for (const std::string& label : l.paramValues("LABEL")) ours += "|" + label;
        ours += "]\n";
    }
    REQUIRE_PYTHON_MODULES("vobject");
    scratch::Folder dir("qxcard_");
    const std::string path = dir.path() + "/card.vcf";
    std::ofstream(path, std::ios::binary) << text;
    const shell::Run dump = shell::run(
        "/usr/bin/python3 -c " +
        shell::quoted("import sys, vobject\n"
                      "card = vobject.readOne(open(sys.argv[1], encoding='utf-8').read())\n"
                      "for c in card.getChildren():\n"
                      "    t = sorted(w.upper() for v in c.params.get('TYPE', []) "
                      "for w in v.split(','))\n"
                      "    print(c.name.upper() + '[' + ','.join(t) + "
                      "''.join('|' + l for l in c.params.get('LABEL', [])) + ']')\n") +
        " " + shell::quoted(path));
    ASSERT_EQ(dump.status, 0) << dump.output;
    EXPECT_EQ(dump.output, ours);
}

TEST(DevContactCardTest, ANewCardCarriesEveryModelledProperty) {
    DevContact c;
    c.contactType = DevContactType::Organization;
    c.namePrefix = "Dr.";
    c.givenName = "Zoë";
    c.familyName = "Ng; Smith";
    c.nickname = "Z";
    c.organizationName = "Acme, Inc.";
    c.departmentName = "R&D";
    c.jobTitle = "Chief";
    c.previousFamilyName = "Ng";
    c.phoneticGivenName = "zo-ee";
    c.note = "two\nlines";
    c.birthday = DevDateComponents(kDevDateComponentUndefined, 2, 29);
    c.imageData = std::string("\xFF\xD8\xFF\xE0") + std::string(300, 'x');
    c.phoneNumbers = {{kDevLabelPhoneNumberWorkFax, "+44 20 7946 0000"},
                      {"boat", "+44 7700 900000"},
                      {"", "112"}};
    c.emailAddresses = {{kDevLabelHome, "z@example.org"}, {kDevLabelEmailiCloud, "z@icloud.com"}};
    c.postalAddresses = {{kDevLabelWork, {"1 Main St\nFloor 2", "", "Springfield", "", "IL",
                                          "62701", "USA", ""}}};
    c.urlAddresses = {{kDevLabelURLAddressHomePage, "https://example.org/a,b"}};
    c.contactRelations = {{kDevLabelContactRelationSister, "Ann"}};
    c.socialProfiles = {{"", {"https://x.example/z", "zz", "42", "twitter"}}};
    c.instantMessageAddresses = {{kDevLabelHome, {"zoe", "Skype"}}};
    c.dates = {{kDevLabelDateAnniversary, DevDateComponents(2001, 6, 2)}};

    DevContactCard fresh;
    std::string text = fresh.write(c, {"VIP"}, "ABC-1");
    DevContactCard back;
    std::string reason;
    ASSERT_TRUE(back.read(text, reason)) << reason << "\n" << text;
    EXPECT_EQ(back.version, "3.0");
    EXPECT_EQ(back.uid, "ABC-1");
    EXPECT_EQ(back.categories, std::vector<std::string>{"VIP"});
    DevContact expected = c;
    // Parts of an address vCard has no field for are not written.
    expected.imageDataAvailable = true;
    EXPECT_EQ(back.contact, expected) << text;
}

// A card's FN is the name as the lists show it (DevContactFormatter): family
// name first for a name written so (Chinese, or partly Chinese), given name
// first otherwise, with the prefix and suffix around it.
TEST(DevContactCardTest, TheFormattedNameIsTheNameAsTheListsShowIt) {
    struct Case {
        const char* prefix;
        const char* given;
        const char* family;
        const char* suffix;
        const char* fn;
    };
    const Case cases[] = {
        {"", "\u5c0f\u660e", "\u738b", "", "\u738b \u5c0f\u660e"},
        {"", "\u674e", "\u00c5berg", "", "\u00c5berg \u674e"},
        {"", "Jane", "Doe", "", "Jane Doe"},
        {"Dr.", "\u592a\u90ce", "\u5c71\u7530", "Jr.", "Dr. \u5c71\u7530 \u592a\u90ce Jr."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fn);
        DevContact person;
        person.namePrefix = c.prefix;
        person.givenName = c.given;
        person.familyName = c.family;
        person.nameSuffix = c.suffix;
        ASSERT_EQ(DevContactFormatter::displayName(person), c.fn);
        DevContactCard fresh;
        const std::string text = fresh.write(person, {}, "U-1");
        EXPECT_NE(text.find(std::string("\r\nFN:") + c.fn + "\r\n"), std::string::npos) << text;
    }
}

TEST(DevContactCardTest, RefusesWhatIsNotACard) {
    const std::pair<std::string, const char*> cases[] = {
        // A NUL byte is named with its place in the file, a byte-order mark
        // and a line in a legacy character set counted as they stand.
        {std::string("BEGIN:VCARD\r\nFN:A\0B\r\nEND:VCARD\r\n", 30), "a NUL byte at offset 17"},
        {"\xEF\xBB\xBF" + std::string("BEGIN:VCARD\r\nFN:A\0B\r\nEND:VCARD\r\n", 30),
         "a NUL byte at offset 20"},
        {std::string("BEGIN:VCARD\r\nFN:M\xFCller\r\nNOTE:\0\r\nEND:VCARD\r\n", 43),
         "a NUL byte at offset 29"},
        // Bytes that hold no card and are not UTF-8, a NUL among them or not.
        {"\xFF\xFE\x00garbage", "not UTF-8"},
        {std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), "not UTF-8 text"},
        {"BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Cut", "truncated"},
        {"FN:No begin\r\n", "BEGIN:VCARD"},
        {"BEGIN:VCARD\r\nthis line has no colon\r\nEND:VCARD\r\n", "no value"},
    };
    for (const auto& [bytes, why] : cases) {
        DevContactCard card;
        std::string reason;
        EXPECT_FALSE(card.read(bytes, reason)) << bytes;
        EXPECT_NE(reason.find(why), std::string::npos) << reason;
    }
}

// A Latin-1 value decodes as the system's own converter decodes it, under
// each of the names the set goes by.
TEST(DevContactCardTest, EveryLatin1ByteDecodesAsTheSystemsConverterDoes) {
    std::string value;
    for (int ch = 0x20; ch <= 0xFF; ++ch)
        if (ch != ';' && ch != ',' && ch != '\\' && ch != 0x7F) value += static_cast<char>(ch);
    std::string expected(value.size() * 2, '\0');
    iconv_t cd = iconv_open("UTF-8", "ISO-8859-1");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    char* in = value.data();
    size_t inLeft = value.size();
    char* out = expected.data();
    size_t outLeft = expected.size();
    ASSERT_NE(iconv(cd, &in, &inLeft, &out, &outLeft), size_t(-1));
    iconv_close(cd);
    expected.resize(expected.size() - outLeft);
    for (const char* name : {"ISO-8859-1", "iso-8859-1", "ISO_8859-1", "ISO8859-1", "latin1", "L1"}) {
        SCOPED_TRACE(name);
        DevContactCard card;
        std::string reason;
        ASSERT_TRUE(card.read("BEGIN:VCARD\r\nVERSION:2.1\r\nN:Lee;Ann;;;\r\nNOTE;CHARSET=" +
                                  std::string(name) + ":" + value + "\r\nEND:VCARD\r\n",
                              reason))
            << reason;
        EXPECT_EQ(card.contact.note, expected);
    }
}

TEST(DevContactCardTest, LinesThatAreNotUtf8AreDecodedFromTheirCharsetOrLatin1) {
    // Cards as khard keeps them, each with a line another program wrote in
    // a legacy character set; the UTF-8 lines beside them stay as they are.
    struct Case {
        std::string line;
        std::string given, family, note;
    };
    const Case cases[] = {
        {"N:M\xFCller;Jos\xE9;;;\r\n", "José", "Müller", "café"},
        {"N;CHARSET=ISO-8859-1:M\xFCller;J\xFCrgen;;;\r\n", "Jürgen", "Müller", "café"},
        {"N;CHARSET=\"windows-1252\":O\x92Neil;Se\xE1n;;;\r\n", "Seán", "O’Neil", "café"},
        {"N;CHARSET=KOI8-R:\xf0\xc5\xd4\xd2\xcf\xd7;\xe9\xd7\xc1\xce;;;\r\n", "Иван", "Петров",
         "café"},
        // Folded, with the fold inside the name.
        {"N:M\xFC\r\n ller;Jos\xE9;;;\r\n", "José", "Müller", "café"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string text = "BEGIN:VCARD\r\nVERSION:3.0\r\nPRODID:-//scheibler//khard//EN\r\n"
                                 "UID:5a1b2c3d\r\nFN:Someone\r\n" +
                                 c.line + "NOTE:caf\xC3\xA9\r\nEND:VCARD\r\n";
        DevContactCard card;
        std::string reason;
        ASSERT_TRUE(card.read(text, reason)) << reason;
        EXPECT_EQ(card.contact.givenName, c.given);
        EXPECT_EQ(card.contact.familyName, c.family);
        EXPECT_EQ(card.contact.note, c.note);
        // Written back (edited or not), the card is UTF-8 and claims no other charset.
        for (const char* note : {"", "edited"}) {
            DevContact contact = card.contact;
            if (*note) contact.note = note;
            std::string out = card.write(contact, card.categories, card.uid);
            EXPECT_TRUE(util_is_utf8(out)) << out;
            EXPECT_EQ(out.find("CHARSET"), std::string::npos) << out;
            DevContactCard back;
            ASSERT_TRUE(back.read(out, reason)) << reason;
            EXPECT_EQ(back.contact, contact);
        }
    }
}

// Quoted-printable values, as old phones and servers write vCard 2.1, read
// as the vCard import reads them: the encoding named by its parameter or by
// 2.1's bare word, soft line breaks, the character set of CHARSET (bytes
// that are not text in it, or no CHARSET and not UTF-8: Windows-1252), and
// a ";" encoded inside a part kept as text. An edited line is written
// decoded, as UTF-8 without the encoding; the lines not edited stay as
// written, and vobject reads the same values from the card written.
TEST(DevContactCardTest, QuotedPrintableValuesAreDecodedAndAnEditWritesThemAsText) {
    struct Case {
        std::string lines;
        std::string given, family, org, note;
    };
    const Case cases[] = {
        {"N;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:M=FCller;Jos=E9;;;\r\n", "José", "Müller",
         "", ""},
        {"N;CHARSET=UTF-8;QUOTED-PRINTABLE:M=C3=BCller;Jos=C3=A9;;;\r\n", "José", "Müller", "", ""},
        {"n;encoding=quoted-printable:O=92Neil;Se=E1n;;;\r\n", "Seán", "O’Neil", "", ""},
        {"N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:M=FCller;Jos=E9;;;\r\n", "José", "Müller", "", ""},
        {"N:Doe;Jane;;;\r\nORG;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=41=63=6D=65=3B=20=41=42;=53ales\r\n"
         "NOTE;ENCODING=QUOTED-PRINTABLE;CHARSET=ISO-8859-1:Zeile eins=0D=0AZ=\r\n"
         "eile zw=F6lf =\r\n und drei\r\n",
         "Jane", "Doe", "Acme; AB", "Zeile eins\nZeile zwölf  und drei"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        const std::string text = "BEGIN:VCARD\r\nVERSION:2.1\r\nUID:qp\r\n"
                                 "FN;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:Someone=E9\r\n" + c.lines +
                                 "TEL;CELL:+1 555 0100\r\nEND:VCARD\r\n";
        DevContactCard card;
        std::string reason;
        ASSERT_TRUE(card.read(text, reason)) << reason;
        EXPECT_EQ(card.contact.givenName, c.given);
        EXPECT_EQ(card.contact.familyName, c.family);
        EXPECT_EQ(card.contact.organizationName, c.org);
        EXPECT_EQ(card.contact.note, c.note);
        EXPECT_EQ(card.write(card.contact, card.categories, card.uid), text);

        DevContact edited = card.contact;
        edited.givenName = "Ann";
        const std::string out = card.write(edited, card.categories, card.uid);
        EXPECT_NE(out.find("\r\nN:" + c.family + ";Ann;;;\r\n"), std::string::npos) << out;
        EXPECT_NE(out.find("\r\nFN:Ann " + c.family + "\r\n"), std::string::npos) << out;
        EXPECT_TRUE(util_is_utf8(out)) << out;
        DevContactCard back;
        ASSERT_TRUE(back.read(out, reason)) << reason;
        EXPECT_EQ(back.contact, edited);

        REQUIRE_PYTHON_MODULES("vobject");
        const shell::Run dump = vobject::dumpText(out);
        ASSERT_EQ(dump.status, 0) << dump.output;
        EXPECT_NE(dump.output.find("\nN[|]=" + c.family + "|Ann|||\n"), std::string::npos) << dump.output;
        // The note not edited: its line as written (vobject keeps its CR).
        if (!c.note.empty()) {
            EXPECT_NE(dump.output.find("\nNOTE[|]=Zeile eins"), std::string::npos) << dump.output;
            EXPECT_NE(dump.output.find("Zeile zwölf  und drei\n"), std::string::npos) << dump.output;
        }
    }
}

// An edit writes its lines with the card's own line end: a card written
// with LF alone (as vdirsyncer writes every card it fetches) stays LF, folds
// of a long line included; a CRLF card stays CRLF, and a new card is CRLF.
TEST(DevContactCardTest, LinesWrittenAnewEndAsTheCardsOwnLinesDo) {
    for (const char* eol : {"\n", "\r\n"}) {
        std::string text = kCards[1];
        if (std::string(eol) == "\n") text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
        SCOPED_TRACE(text);
        DevContactCard card;
        std::string reason;
        ASSERT_TRUE(card.read(text, reason)) << reason;
        DevContact edited = card.contact;
        edited.givenName = "Janet";
        edited.note = std::string(200, 'n');
        edited.phoneNumbers.push_back({"boat", "+1 555 0300"});
        edited.emailAddresses.push_back({kDevLabelWork, "jane@example.com"});
        std::vector<std::string> categories = card.categories;
        categories.push_back("Climbing");
        const std::string out = card.write(edited, categories, card.uid);
        size_t lineEnds = 0;
        for (size_t at = out.find('\n'); at != std::string::npos; at = out.find('\n', at + 1)) {
            ++lineEnds;
            EXPECT_EQ(out.compare(at + 1 - std::string(eol).size(), std::string(eol).size(), eol), 0)
                << "at " << at << "\n" << out;
        }
        EXPECT_EQ(std::count(out.begin(), out.end(), '\r'), std::string(eol) == "\n" ? 0 : ptrdiff_t(lineEnds));
        DevContactCard back;
        ASSERT_TRUE(back.read(out, reason)) << reason;
        EXPECT_EQ(back.contact.givenName, "Janet");
        EXPECT_EQ(back.contact.note, edited.note);
        EXPECT_EQ(back.categories, categories);
    }
    DevContactCard fresh;
    DevContact someone;
    someone.givenName = "New";
    someone.note = std::string(200, 'n');
    const std::string out = fresh.write(someone, {}, "new");
    EXPECT_EQ(std::count(out.begin(), out.end(), '\r'), std::count(out.begin(), out.end(), '\n')) << out;
}

// A CHARSET that is not ASCII-compatible (UTF-16, EBCDIC) decodes the value
// alone: the name and parameters stay readable, and so does the card. A
// value that is not text in its set (or folded inside a character) is read
// as without a CHARSET. A card over the line bound is refused by its count
// before a single value is decoded.
TEST(DevContactCardTest, ACharsetDecodesTheValueAloneAndNeverLosesTheCard) {
    const std::pair<std::string, std::string> cases[] = {
        {"NOTE;CHARSET=UTF-16BE:\x4E\x2D\x65\x87", "中文"},
        {"NOTE;LANGUAGE=zh;CHARSET=\"UTF-16BE\":\x4E\r\n \x2D\x65\x87", "中文"},
        {"NOTE;CHARSET=UTF-16BE:caf\xE9s", "cafés"},      // an odd count of bytes
        {"NOTE;CHARSET=ISO-8859-1;\r\n LANGUAGE=fr:caf\xE9", "café"},  // a fold in the head
        {"NOTE;CHARSET=NO-SUCH-SET:caf\xE9", "café"},
        {"NOTE;CHARSET=IBM1364:caf\xE9", ""},              // EBCDIC: whatever it reads as
        {"NOTE;CHARSET=UTF-7:+AAA-caf\xE9", "+AAA-café"},  // not text in UTF-7: Windows-1252
        // A NUL decoded goes (a quoted-printable line not edited stays as written).
        {"NOTE;CHARSET=UTF-7;ENCODING=QUOTED-PRINTABLE:+AAA-caf+AOk-", "café"},
        {"NOTE;ENCODING=QUOTED-PRINTABLE:caf=00=C3=A9", "café"},
    };
    for (const auto& [line, note] : cases) {
        SCOPED_TRACE(line);
        const std::string text = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:cs\r\nFN:Jane Doe\r\n" + line +
                                 "\r\nN:Doe;Jane;;;\r\nEND:VCARD\r\n";
        DevContactCard card;
        if (!readJaneDoe(text, card)) continue;
        std::string reason;
        if (!note.empty()) {
            EXPECT_EQ(card.contact.note, note);
        }
        EXPECT_FALSE(card.contact.note.empty());
        DevContact edited = card.contact;
        edited.givenName = "Janet";
        const std::string out = card.write(edited, card.categories, card.uid);
        EXPECT_TRUE(util_is_utf8(out)) << out;
        if (line.find("QUOTED-PRINTABLE") == std::string::npos) {
            EXPECT_EQ(out.find("CHARSET"), std::string::npos) << out;
        }
        DevContactCard back;
        ASSERT_TRUE(back.read(out, reason)) << reason;
        EXPECT_EQ(back.contact, edited);
    }

    std::string many = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:many\r\n";
    for (size_t i = 2; i <= DevContactCard::kMaxLines; ++i) many += "NOTE;CHARSET=ISO-8859-1:caf\xE9\r\n";
    many += "END:VCARD\r\n";
    const uint64_t decodes = DevContactCard::charsetDecodesForTesting();
    DevContactCard card;
    std::string reason;
    EXPECT_FALSE(card.read(many, reason));
    EXPECT_NE(reason.find("lines, over the limit"), std::string::npos) << reason;
    EXPECT_EQ(DevContactCard::charsetDecodesForTesting(), decodes);
}

TEST(DevContactCardTest, ListEditsKeepItemGroupsLabelsAndUnknownLinesAsWritten) {
    const std::string text =
        "BEGIN:VCARD\r\nVERSION:3.0\r\nPRODID:-//Apple Inc.//iPhone OS 17.0//EN\r\n"
        "N:Doe;Jane;;;\r\nFN:Jane Doe\r\n"
        "item1.TEL;type=pref:+1 555 0199\r\nitem1.X-ABLabel:_$!<Mobile>!$_\r\n"
        "item2.TEL:+1 555 0200\r\nitem2.X-ABLabel:boat\r\n"
        "TEL;TYPE=CELL:+1 555 0100\r\nTEL;TYPE=CELL:+1 555 0100\r\n"
        "item3.EMAIL:a@example.com\r\nitem3.X-ABLabel:custom\r\n"
        "X-UNKNOWN;X-P=1:kept\\, as is\r\n"
        "item5.X-ABDATE:2001-02-03\r\nitem5.X-ABLabel:_$!<Anniversary>!$_\r\n"
        "ITEM4.URL:https://x.example\r\nitem4.X-ABLabel:site\r\n"
        "X-ABLabel:no group\r\nCATEGORIES:A\r\nEND:VCARD\r\n";
    DevContactCard card;
    std::string reason;
    ASSERT_TRUE(card.read(text, reason)) << reason;
    ASSERT_EQ(card.contact.phoneNumbers.size(), 4u);
    EXPECT_EQ(card.write(card.contact, card.categories, card.uid), text);

    // Numbers reordered, one dropped, two of new labels added; an address
    // added twice; the site's address changed.
    DevContact edited = card.contact;
    const auto& phones = card.contact.phoneNumbers;
    edited.phoneNumbers = {phones[3], {"yacht", "+1 555 0300"}, phones[0], phones[2],
                           {"kayak", "+1 555 0400"}};
    edited.emailAddresses.push_back(edited.emailAddresses[0]);
    edited.urlAddresses[0].value = "https://y.example";
    // Kept items keep their lines and label lines; new ones take groups
    // past the card's own (item6 on); the rest stays where it was.
    EXPECT_EQ(card.write(edited, card.categories, card.uid),
              "BEGIN:VCARD\r\nVERSION:3.0\r\nPRODID:-//Apple Inc.//iPhone OS 17.0//EN\r\n"
              "N:Doe;Jane;;;\r\nFN:Jane Doe\r\n"
              "TEL;TYPE=CELL:+1 555 0100\r\n"
              "item6.TEL:+1 555 0300\r\nitem6.X-ABLabel:yacht\r\n"
              "item1.TEL;type=pref:+1 555 0199\r\nitem1.X-ABLabel:_$!<Mobile>!$_\r\n"
              "TEL;TYPE=CELL:+1 555 0100\r\n"
              "item7.TEL:+1 555 0400\r\nitem7.X-ABLabel:kayak\r\n"
              "item3.EMAIL:a@example.com\r\nitem3.X-ABLabel:custom\r\n"
              "item8.EMAIL:a@example.com\r\nitem8.X-ABLabel:custom\r\n"
              "X-UNKNOWN;X-P=1:kept\\, as is\r\n"
              "item5.X-ABDATE:2001-02-03\r\nitem5.X-ABLabel:_$!<Anniversary>!$_\r\n"
              "item9.URL:https://y.example\r\nitem9.X-ABLabel:site\r\n"
              "X-ABLabel:no group\r\nCATEGORIES:A\r\nEND:VCARD\r\n");
}

namespace {

// A card of `items` numbers as an address book writes them: three of four
// grouped with a label line of their own ("<prefix>N.TEL" and
// "<prefix>N.X-ABLabel"), the fourth a plain mobile number, between lines the
// store does not model. Item `edited` (if any) is written as the store
// writes a number it changed to "+1 555 0000": in place, in group item<free>.
std::string manyItemsCard(int items, const std::string& prefix, int edited = -1, int freeGroup = 0) {
    std::string t = "BEGIN:VCARD\r\nVERSION:3.0\r\nPRODID:-//Apple Inc.//iPhone OS 17.0//EN\r\n"
                    "N:Doe;Jane;;;\r\nFN:Jane Doe\r\nX-UNKNOWN;X-P=1:kept\\, as is\r\n";
    for (int i = 0; i < items; ++i) {
        const bool plain = i % 4 == 3;
        const std::string group = i == edited ? "item" + std::to_string(freeGroup)
                                              : prefix + std::to_string(i + 1);
        const std::string number = i == edited ? "+1 555 0000" : "+1 555 " + std::to_string(i);
        if (plain)
            t += (i == edited ? "TEL;TYPE=cell:" : "TEL;TYPE=CELL:") + number + "\r\n";
        else
            t += group + ".TEL:" + number + "\r\n" + group + ".X-ABLabel:label " + std::to_string(i) + "\r\n";
    }
    t += prefix + std::to_string(items + 2) + ".X-ABUID:a group of no number\r\n" + prefix +
         std::to_string(items + 2) + ".X-ABLabel:lonely\r\nX-ABLabel:no group\r\nCATEGORIES:A\r\nEND:VCARD\r\n";
    return t;
}

}  // namespace

// Read, one number edited, written over, read again: the edit is there and
// every other line comes back byte for byte where it was, label lines with
// their numbers, groups of any case and lines the store does not model
// included; vobject reads the card written.
TEST(DevContactCardTest, ACardOfManyGroupedItemsKeepsEveryLineButTheEditedOne) {
    struct Case {
        int items, edited;
        const char* prefix;
        bool vobject;
    };
    const Case cases[] = {
        {3, 0, "item", false},      {1000, 0, "item", false},     {1000, 999, "ITEM", false},
        {1000, 503, "Item", false}, {20000, 12345, "item", false}, {4000, 6, "item", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.items) + " items, #" + std::to_string(c.edited) + " edited");
        const std::string text = manyItemsCard(c.items, c.prefix);
        DevContactCard card;
        std::string reason;
        ASSERT_TRUE(card.read(text, reason)) << reason;
        ASSERT_EQ(card.contact.phoneNumbers.size(), size_t(c.items));
        EXPECT_TRUE(card.write(card.contact, card.categories, card.uid) == text);

        DevContact edited = card.contact;
        edited.phoneNumbers[size_t(c.edited)].value = "+1 555 0000";
        // The first group number no line of the card takes (the fourth item is plain).
        const int freeGroup = c.items >= 4 ? 4 : c.items + 1;
        const std::string out = card.write(edited, card.categories, card.uid);
        EXPECT_TRUE(out == manyItemsCard(c.items, c.prefix, c.edited, freeGroup))
            << out.substr(0, 2000);
        DevContactCard back;
        ASSERT_TRUE(back.read(out, reason)) << reason;
        EXPECT_EQ(back.contact, edited);

        // The values given are compared with what the card held as read, so
        // the card's own contact, edited in place, is written too.
        card.contact.phoneNumbers[size_t(c.edited)].value = "+1 555 0000";
        EXPECT_TRUE(card.write(card.contact, card.categories, card.uid) == out);

        if (!c.vobject) continue;
        REQUIRE_PYTHON_MODULES("vobject");
        const shell::Run dump = vobject::dumpText(out);
        ASSERT_EQ(dump.status, 0) << dump.output.substr(0, 2000);
        size_t tels = 0;
        for (size_t at = dump.output.find("\nTEL["); at != std::string::npos;
             at = dump.output.find("\nTEL[", at + 1))
            ++tels;
        EXPECT_EQ(tels, size_t(c.items));
        EXPECT_NE(dump.output.find("\nTEL[|label 6]=+1 555 0000\n"), std::string::npos);
        EXPECT_NE(dump.output.find("\nTEL[|label 1234]=+1 555 1234\n"), std::string::npos);
        EXPECT_NE(dump.output.find("\nTEL[CELL|]=+1 555 3999\n"), std::string::npos);
    }
}

// The folder's read takes the contact alone: every card gives the same
// contact, categories, UID and version (or the same refusal) as a full read.
TEST(DevContactCardTest, AReadOfTheContactAloneGivesWhatAFullReadGives) {
    std::vector<std::string> texts(std::begin(kCards), std::end(kCards));
    const char* const more[] = {
        // Escapes in every kind of value, labels by TYPE in any case and by
        // X-ABLabel, dates, a folded line inside a parameter.
        "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:esc\r\nN:O\\;Neil;Se\\,n;;;\r\nFN:x\r\n"
        "ORG:Acme\\, Inc.;R\\;D\r\nNOTE:one\\ntwo\\\\three\\:four\r\n"
        "TEL;type=home;TYPE=Fax:1\r\nTEL;TYPE=WORK,fax:2\r\nTEL;CELL:3\r\n"
        "item3.EMAIL;TY\r\n PE=INTERNET:a@b\r\nitem3.X-ABLabel:School\r\n"
        "ADR;TYPE=work:;;1 Main St\\, Apt 2;Town;ST;123;Land\r\n"
        "BDAY:--0517\r\nX-ABDATE:2001-02-03\r\nANNIVERSARY:20010203\r\n"
        "IMPP;X-SERVICE-TYPE=Jabber:xmpp:j@x\r\nCATEGORIES:A\\,B, ,C\r\nEND:VCARD\r\n",
        // A byte-order mark, bare LF line ends, a Latin-1 line.
        "\357\273\277BEGIN:VCARD\nVERSION:3.0\nUID:bom\nN:M\374ller;J;;;\nEND:VCARD\n",
        // Refused: a NUL, truncated, no value.
        "BEGIN:VCARD\r\nFN:A\r\nEND:VCARD\r\n\0",
        "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Cut",
        "BEGIN:VCARD\r\nthis line has no colon\r\nEND:VCARD\r\n",
    };
    for (const char* text : more) texts.emplace_back(text);
    texts[texts.size() - 3].push_back('\0');
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        DevContactCard full, alone;
        std::string fullReason, aloneReason;
        const bool read = full.read(text, fullReason);
        EXPECT_EQ(alone.readContact(text, aloneReason), read);
        EXPECT_EQ(aloneReason, fullReason);
        EXPECT_EQ(alone.contact, full.contact);
        EXPECT_EQ(alone.categories, full.categories);
        EXPECT_EQ(alone.uid, full.uid);
        EXPECT_EQ(alone.version, full.version);
        EXPECT_TRUE(alone.lines.empty());
    }
}
