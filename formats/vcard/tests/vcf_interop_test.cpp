/*
 * Checks the vCard writer and reader against each other and against vobject, PIL and khard.
 * Contacts built in memory go through writeContacts() into a temporary folder; readAll() turns a
 * file back into summary strings, and short Python scripts print what vobject sees in it. Files
 * made by other programs and stored fixture files take the same way through readAll(). Expected
 * texts are compared whole in most places, so a change to summary() or to a label's mapping shows
 * up in many tests at once.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "formats/vcard/QXCVcfReader.h"
#include "formats/vcard/QXCVcfWriter.h"
#include "formats/vcard/tests/VcfTestUtil.h"
#include "tests/support/IndependentPrograms.h"

namespace {

using Groups = std::vector<std::shared_ptr<QXCContactGroup>>;

// TABULON_FIXTURES is a macro the build has to define as a path; the final slash lets file names
// be appended directly.
const std::string kFixtures = std::string(TABULON_FIXTURES) + "/vcard/";

// Gives the command's standard output. Its exit status is not returned, so a caller notices a
// failed command by its output or by a file it should have made. Error output is included only if
// the command itself redirects it.
std::string run(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    // Waits for the command to end, so files it wrote are complete when run() returns.
    pclose(p);
    return out;
}

// The type goes with the list the label is used in: here 0 for phones, 1 for e-mails, 2 for postal
// addresses, 3 for URLs, 4 for relations, 5 for social profiles, 6 for instant messaging and 7 for
// dates.
QXCLabel label(int type, const char* text) {
    return QXCLabel(type, "", text);
}

// An instant-messaging address labelled home and a social profile.
void addImAndProfile(QXCContact& c, const char* imService, const char* imUser,
                     const char* profileService, const char* profileUser) {
    QXCLabeledIMAddress im;
    im.label = label(6, "home");
    im.service = imService;
    im.username = imUser;
    c.imAddresses.push_back(im);
    QXCLabeledSocialProfile sp;
    // The writer passes no label for a social profile and summary() shows none, so the text stays
    // empty.
    sp.label = label(5, "");
    sp.service = profileService;
    sp.username = profileUser;
    c.socialProfiles.push_back(sp);
}

// A contact with every kind of field the vCard files carry.
QXCContact everyField(const std::string& photoPath) {
    // The order of the entries in each list counts: the writer keeps it, and the first one of a
    // kind becomes the preferred one that the vobject test expects. Each labeled list except
    // instant messaging and profiles mixes well-known labels with a custom one such as "Boat" or
    // "Club", because the two are written in different ways.
    QXCContact c;
    c.namePrefix = "Dr.";
    c.firstName = "Åse";
    c.middleName = "Kai";
    c.lastName = "Ødegård";
    c.nameSuffix = "Jr.";
    c.nickName = "Åsa";
    c.phoneticFirstName = "Oose";
    c.phoneticMiddleName = "Kai";
    c.phoneticLastName = "Oedegord";
    c.organizationName = "Nordic Tools";
    c.departmentName = "Sales";
    c.jobTitle = "Manager";
    // Holds a line break and letters outside ASCII, which must both survive the encoding of the
    // value.
    c.note = "Line 1\nLine 2 – ünïcödé";
    c.birthday = QXCBirthday(1980, 5, 17);
    c.hasImage = true;
    // The file must exist by the time the contact is written, or the writer leaves the photo out.
    c.imageFilePath = photoPath;
    QXCLabeledPostalAddress home;
    home.label = label(2, "home");
    home.street = "Storgata 1\nOppgang B";
    home.city = "Oslo";
    home.state = "Oslo fylke";
    home.postalCode = "0150";
    home.country = "Norway";
    home.ISOCountryCode = "no";
    c.postalAddresses.push_back(home);
    QXCLabeledPostalAddress cabin;
    // A custom label and a city alone: the empty parts around it must keep their places, or
    // "Geilo" would be read as another part of the address.
    cabin.label = label(2, "Cabin");
    cabin.city = "Geilo";
    c.postalAddresses.push_back(cabin);
    c.phoneNumbers.emplace_back(label(0, "mobile"), "+47 900 00 001");
    c.phoneNumbers.emplace_back(label(0, "work"), "22 00 00 02");
    c.phoneNumbers.emplace_back(label(0, "homefax"), "22 00 00 03");
    c.phoneNumbers.emplace_back(label(0, "pager"), "22 00 00 04");
    c.phoneNumbers.emplace_back(label(0, "Boat"), "22 00 00 05");
    c.emailAddresses.emplace_back(label(1, "work"), "ase@nordic.example");
    c.emailAddresses.emplace_back(label(1, "Club"), "ase@club.example");
    c.urlAddresses.emplace_back(label(3, "homepage"), "https://ase.example");
    c.urlAddresses.emplace_back(label(3, "Blog"), "https://blog.example");
    addImAndProfile(c, "skype", "ase.o", "twitter", "aseo");
    c.contactRelations.emplace_back(label(4, "father"), "Erik Ødegård");
    c.contactRelations.emplace_back(label(4, "Coach"), "Kim");
    c.associatedDates.emplace_back(label(7, "anniversary"), QXCBirthday(2010, 6, 12));
    // A year of -1 means no year, so the writer puts out "03-04" for this date.
    c.associatedDates.emplace_back(label(7, "Moved"), QXCBirthday(-1, 3, 4));
    return c;
}

// Fills in nothing but the names, the one part of a group the writer uses. An empty name is
// allowed and lets a test check that it is dropped.
Groups groupsNamed(std::initializer_list<const char*> names) {
    Groups groups;
    for (const char* n : names) {
        auto g = std::make_shared<QXCContactGroup>();
        g->name = n;
        groups.push_back(g);
    }
    return groups;
}

// The two lists run in parallel: summaries[i] and groups[i] come from the same card, and groups[i]
// is empty for a card without categories.
struct Read {
    std::vector<std::string> summaries;
    std::vector<std::string> groups;
};

// Reads cards until the reader is at its end or readContact() returns something other than 1. A
// file that cannot be opened gives empty lists, which is why the tests assert the number of
// summaries before they index them. The work folder receives decoded photos under
// "__vcf_images__".
Read readAll(const std::string& path, const std::string& work) {
    Read r;
    QXCVcfReader reader(path, work);
    if (reader.open() != 0) return r;
    while (!reader.isEnd()) {
        // Made anew for each card, so that no value of one card can show up in the next.
        QXCContact c;
        std::vector<std::string> names;
        if (reader.readContact(c, names) != 1) break;
        r.summaries.push_back(summary(c));
        std::string joined;
        // Joined by a bare comma, while a comma inside a name keeps its space: "Smith, Jones & Co"
        // and "Friends" give "Smith, Jones & Co,Friends".
        for (const std::string& n : names) joined += (joined.empty() ? "" : ",") + n;
        r.groups.push_back(joined);
    }
    reader.close();
    return r;
}

// Gives each test its own temporary folder with "out" for the writer, "work" for the reader and a
// photo file beside them. The members are destroyed after the test, and the folder goes with them.
class VcfInterop : public ::testing::Test {
  protected:
    void SetUp() override {
        mkdir((dir_ / "out").c_str(), 0777);
        mkdir((dir_ / "work").c_str(), 0777);
        // Kept outside "out", because the writer's constructor empties that folder before any
        // contact is written.
        photo_ = dir_ / "photo.jpg";
        std::string bytes;
        // The bytes are i * 31 modulo 256: 0, 31, 62 and so on, with i = 9 giving 279 - 256 = 23.
        // As 31 is odd, each run of 256 bytes holds every byte value once, so a value that base64
        // coding damaged would be noticed. They form no real image, which means they must pass
        // through unconverted.
        for (int i = 0; i < 3000; ++i) bytes += static_cast<char>(i * 31);
        writeFile(photo_, bytes);
    }
    // Writes the contacts in order, each with the same groups, and returns the path of the
    // finished file. A second call in one test would remove the first file, since a new writer
    // empties "out".
    std::string writeContacts(const std::vector<QXCContact*>& contacts, const Groups& groups) {
        QXCVcfWriter w(dir_ / "out", "contacts", static_cast<int>(contacts.size()));
        EXPECT_EQ(w.open(), 0);
        for (QXCContact* c : contacts) w.writeContact(*c, groups);
        // Closed before the path is handed out, so that buffered text is on disk and the codec's
        // slot on this thread is free for a reader.
        w.close();
        return w.getOutputFilePath();
    }
    TempDir dir_;
    std::string photo_;
};

TEST_F(VcfInterop, RoundTripEveryField) {
    QXCContact c = everyField(photo_);
    // The third group has no name and must leave no trace in the categories.
    std::string path = writeContacts({&c}, groupsNamed({"Friends", "Golf", ""}));
    Read r = readAll(path, dir_ / "work");
    ASSERT_EQ(r.summaries.size(), 1u);
    EXPECT_EQ(r.groups[0], "Friends,Golf");
    // Labels need not come back as they went in: "homepage" returns as "work", as both share one
    // written form. Custom labels return unchanged, and the date without a year comes back with
    // -1.
    EXPECT_EQ(r.summaries[0],
              "N=Ødegård|Åse|Kai|Dr.|Jr.; NICK=Åsa; PHON=Oose|Kai|Oedegord; "
              "ORG=Nordic Tools|Sales; TITLE=Manager; NOTE=Line 1\nLine 2 – ünïcödé; "
              "BDAY=1980-5-17; TEL[mobile]=+47 900 00 001; TEL[work]=22 00 00 02; "
              "TEL[homefax]=22 00 00 03; TEL[pager]=22 00 00 04; TEL[Boat]=22 00 00 05; "
              "EMAIL[work]=ase@nordic.example; EMAIL[Club]=ase@club.example; "
              "URL[work]=https://ase.example; URL[Blog]=https://blog.example; "
              "REL[father]=Erik Ødegård; REL[Coach]=Kim; "
              "ADR[home]=Storgata 1\nOppgang B|Oslo|Oslo fylke|0150|Norway|no; "
              "ADR[Cabin]=|Geilo||||; IM[home]=skype:ase.o; SOC=twitter:aseo; "
              "DATE[anniversary]=2010-6-12; DATE[Moved]=-1-3-4; PHOTO=vcardphoto1.jpg; ");
    // Photo numbering starts at 1 for each file opened; the decoded bytes must equal the source
    // file exactly.
    EXPECT_EQ(readFile(dir_ / "work/__vcf_images__/vcardphoto1.jpg"), readFile(photo_));
}

TEST_F(VcfInterop, BackslashesCommasAndSemicolonsRoundTrip) {
    // Text that looks like vCard escapes comes back exactly as it was written.
    QXCContact c;
    // These are C++ literals, so the name holds one backslash: O\Brien, Jr.
    c.lastName = "O\\Brien, Jr";
    c.firstName = "Ann\\,";
    c.jobTitle = "R&D\\; Ops";
    // A backslash followed by the letter n, not a line break. A reader that took it for the vCard
    // escape would split the company name in two lines.
    c.organizationName = "A\\nB, C";
    c.note = "C:\\new\\dir, ok; \\\\ done";
    std::string path = writeContacts({&c}, {});
    Read r = readAll(path, dir_ / "work");
    ASSERT_EQ(r.summaries.size(), 1u);
    EXPECT_EQ(r.summaries[0],
              "N=O\\Brien, Jr|Ann\\,|||; ORG=A\\nB, C|; TITLE=R&D\\; Ops; "
              "NOTE=C:\\new\\dir, ok; \\\\ done; ");
}

TEST_F(VcfInterop, WrittenFileReadsInVobject) {
    REQUIRE_PYTHON_MODULES("vobject");
    QXCContact c = everyField(photo_);
    QXCContact second;
    second.firstName = "Raru";
    second.lastName = "Vavu";
    // Checks two things in the second card: "iPhone" goes out as a CELL number, and the preferred
    // mark starts afresh with each card.
    second.phoneNumbers.emplace_back(label(0, "iPhone"), "555 0100");
    std::string path = writeContacts({&c, &second}, groupsNamed({"Friends", "Golf"}));
    // The path is in single quotes for the shell, which works as long as the temporary folder's
    // name contains none.
    std::string dump = run("/usr/bin/python3 " + kFixtures + "vobject_dump.py '" + path + "'");
    // Each line reads NAME[types|label]=value, with a line break in a value shown as a backslash
    // and an n. The country code is not part of ADR but appears as X-ABADR, which is empty for
    // "Cabin". The types tell how a label was written: "homefax" as FAX and HOME, "Boat" as a
    // label of its own.
    const std::vector<std::string> expected = {
        "FN[|]=Åse Ødegård",
        "N[|]=Ødegård|Åse|Kai|Dr.|Jr.",
        "NICKNAME[|]=Åsa",
        "X-PHONETIC-FIRST-NAME[|]=Oose",
        "X-PHONETIC-LAST-NAME[|]=Oedegord",
        "BDAY[|]=1980-05-17",
        "PHOTO[JPEG|]=3000 bytes",
        "ADR[HOME,PREF|]=Storgata 1\\nOppgang B|Oslo|Oslo fylke|0150|Norway",
        "ADR[|Cabin]=|Geilo|||",
        "X-ABADR[|Cabin]=",
        "TEL[CELL,PREF|]=+47 900 00 001",
        "TEL[VOICE,WORK|]=22 00 00 02",
        "TEL[FAX,HOME|]=22 00 00 03",
        "TEL[PAGER|]=22 00 00 04",
        "TEL[|Boat]=22 00 00 05",
        "EMAIL[INTERNET,PREF,WORK|]=ase@nordic.example",
        "EMAIL[|Club]=ase@club.example",
        "URL[INTERNET,PREF,WORK|]=https://ase.example",
        "URL[|Blog]=https://blog.example",
        "IMPP[HOME|]=x-apple:ase.o",
        "X-SOCIALPROFILE[TWITTER|]=x-apple:aseo",
        "X-ABRELATEDNAMES[PREF|_$!<Father>!$_]=Erik Ødegård",
        "X-ABRELATEDNAMES[|Coach]=Kim",
        "X-ABDATE[PREF|_$!<Anniversary>!$_]=2010-06-12",
        "X-ABDATE[|Moved]=03-04",
        "TITLE[|]=Manager",
        "ORG[|]=Nordic Tools|Sales",
        "CATEGORIES[|]=Friends,Golf",
        "NOTE[|]=Line 1\\nLine 2 – ünïcödé",
        "CARD",
        "FN[|]=Raru Vavu",
        "TEL[CELL,PREF|]=555 0100",
    };
    // Looks for each line anywhere in the dump, so order and further lines do not matter. The
    // added line break makes a value that runs on after the expected text fail.
    for (const std::string& line : expected)
        EXPECT_NE(dump.find(line + "\n"), std::string::npos) << line << "\n--- dump:\n" << dump;
}

// A photo kept as PNG (or GIF) goes out as the JPEG its property declares:
// vobject and PIL read JPEG bytes of the same size and colours (transparent
// parts white), and the file reads back here with the same bytes. A blank
// line ends the base64 data; neither reader minds it.
TEST_F(VcfInterop, APhotoInAnotherFormatIsWrittenAsJpeg) {
    REQUIRE_PYTHON_MODULES("vobject");
    REQUIRE_PYTHON_MODULES("PIL");
    // Makes a 30 by 20 red PNG whose ten left columns are fully transparent, and an 8 by 8 blue
    // GIF.
    writeFile(dir_ / "make.py",
              "import sys\nfrom PIL import Image\n"
              "im = Image.new('RGBA', (30, 20), (200, 20, 20, 255))\n"
              "for x in range(10):\n"
              "    for y in range(20): im.putpixel((x, y), (0, 0, 0, 0))\n"
              "im.save(sys.argv[1] + '/p.png')\n"
              "Image.new('RGB', (8, 8), (20, 20, 200)).save(sys.argv[1] + '/p.gif')\n");
    // "made" is printed only if Python ended without an error, so a broken script stops the test
    // here.
    ASSERT_EQ(run("/usr/bin/python3 " + (dir_ / "make.py") + " '" + std::string(dir_ / "") + "' && echo made"),
              "made\n");
    QXCContact png = everyField(dir_ / "p.png");
    QXCContact gif;
    gif.firstName = "Gif";
    gif.hasImage = true;
    gif.imageFilePath = dir_ / "p.gif";
    std::string path = writeContacts({&png, &gif}, {});
    // Colours are divided by 16 to absorb the small losses of JPEG: red 200, 20, 20 becomes 12,1,1
    // and white becomes 15,15,15. Point (2, 5) lies in the transparent part and (25, 5) in the red
    // one. The script also saves each photo as vobject decoded it, named after the first three
    // letters of the card's FN.
    writeFile(dir_ / "check.py",
              "import sys, io, vobject\nfrom PIL import Image\n"
              "for card in vobject.readComponents(open(sys.argv[1]).read()):\n"
              "    p = card.photo\n"
              "    im = Image.open(io.BytesIO(p.value)).convert('RGB')\n"
              "    px = lambda x, y: '%d,%d,%d' % tuple(v // 16 for v in im.getpixel((x, y)))\n"
              "    print(p.params['TYPE'][0], Image.open(io.BytesIO(p.value)).format, im.size[0], im.size[1],\n"
              "          px(2, 5), px(25, 5) if im.size[0] > 25 else '', len(card.contents.get('tel', [])))\n"
              "    open(sys.argv[2] + '/' + card.fn.value[:3] + '.jpg', 'wb').write(p.value)\n");
    // The first card has five phone numbers, the second none. The GIF is only 8 pixels wide, so
    // its second colour is an empty text and two spaces stand before the 0.
    EXPECT_EQ(run("/usr/bin/python3 " + (dir_ / "check.py") + " '" + path + "' '" + std::string(dir_ / "") + "'"),
              "JPEG JPEG 30 20 15,15,15 12,1,1 5\n"
              "JPEG JPEG 8 8 1,1,12  0\n");
    Read r = readAll(path, dir_ / "work");
    ASSERT_EQ(r.summaries.size(), 2u);
    // Phones are written after the photo, so finding the last one shows that the reader recognised
    // where the base64 data ends.
    EXPECT_NE(r.summaries[0].find("TEL[Boat]=22 00 00 05; "), std::string::npos) << "the fields after the photo";
    // Compares two independent decodings of the same property: ours from the work folder and the
    // one the script saved.
    EXPECT_EQ(readFile(dir_ / "work/__vcf_images__/vcardphoto1.jpg"), readFile(dir_ / "Åse.jpg"));
    EXPECT_EQ(readFile(dir_ / "work/__vcf_images__/vcardphoto2.jpg"), readFile(dir_ / "Gif.jpg"));
}

TEST_F(VcfInterop, VobjectFileImports) {
    REQUIRE_PYTHON_MODULES("vobject");
    std::string path = dir_ / "vobject.vcf";
    run("/usr/bin/python3 " + kFixtures + "vobject_make.py '" + path + "'");
    // The script's output is not looked at, so a failed run is caught here by the missing file.
    ASSERT_TRUE(util_file_exists(path));
    Read r = readAll(path, dir_ / "work");
    ASSERT_EQ(r.summaries.size(), 2u);
    // A company name with a comma, an escaped backslash and a note folded over several lines must
    // each come back as one value. The e-mail address and URL are expected under the label
    // "other".
    EXPECT_EQ(
        r.summaries[0],
        "N=Ødegård|Åse||Dr.|; NICK=Åsa; ORG=Nordic Tools, Inc.|Sales; TITLE=Manager; "
        "NOTE=Line 1\nLine 2, a; b \\ c, with a long text that vobject folds over more than one "
        "physical line of the file; BDAY=1980-5-17; TEL[mobile]=+47 22 00 00 00; "
        "TEL[work]=555 0199; EMAIL[other]=ase@example.org; "
        "URL[other]=https://example.org/ase; "
        "ADR[home]=Storgata 1|Oslo||0150|Norway|; PHOTO=vcardphoto1.jpg; ");
    EXPECT_EQ(r.groups[0], "Friends,Golf");
    EXPECT_EQ(r.summaries[1],
              "N=Vavu|Raru||Dr.|; TEL[home]=555 0100; EMAIL[work]=raru@example.org; ");
    std::string photo = readFile(dir_ / "work/__vcf_images__/vcardphoto1.jpg");
    // Checked before the loop, which would otherwise pass on a photo that was cut short. The
    // content is the values 0 to 255, four times over.
    ASSERT_EQ(photo.size(), 1024u);
    for (size_t i = 0; i < photo.size(); ++i)
        ASSERT_EQ(static_cast<unsigned char>(photo[i]), i % 256);
}

// Commas in notes and group names, and the quoted type lists that vobject
// writes: our file reads back here and in vobject with every value equal, and
// vobject's file reads here with the same values.
TEST_F(VcfInterop, CommasAndQuotedTypesRoundTrip) {
    REQUIRE_PYTHON_MODULES("vobject");
    QXCContact plain;
    plain.firstName = "Ann";
    plain.lastName = "Lee";
    // The comma at the very end matters: a reader that splits at commas and drops empty pieces
    // would lose it.
    plain.note = "Met at the fair, 2019\nLikes tea, cake, and jam,";
    plain.phoneNumbers.emplace_back(label(0, "homefax"), "555 0100");
    plain.emailAddresses.emplace_back(label(1, "home"), "ann@example.org");
    QXCContact encoded;  // a ';' and a backslash make the note quoted-printable
    encoded.firstName = "Bo";
    encoded.lastName = "Berg";
    encoded.note = "Room 3, floor 2; C:\\temp, D:\\x";
    const std::string path =
        writeContacts({&plain, &encoded}, groupsNamed({"Smith, Jones & Co", "Friends"}));

    // Used twice, for our own file and for the one vobject writes further down, so both must give
    // exactly the same contact.
    const std::string expectedAnn =
        "N=Lee|Ann|||; NOTE=Met at the fair, 2019\nLikes tea, cake, and jam,; "
        "TEL[homefax]=555 0100; EMAIL[home]=ann@example.org; ";
    const std::string expectedBo = "N=Berg|Bo|||; NOTE=Room 3, floor 2; C:\\temp, D:\\x; ";
    Read ours = readAll(path, dir_ / "work");
    ASSERT_EQ(ours.summaries.size(), 2u);
    EXPECT_EQ(ours.summaries[0], expectedAnn);
    EXPECT_EQ(ours.summaries[1], expectedBo);
    // Both cards were written with the same groups. The comma inside the first name must not have
    // made three categories out of two.
    EXPECT_EQ(ours.groups[0], "Smith, Jones & Co,Friends");
    EXPECT_EQ(ours.groups[1], "Smith, Jones & Co,Friends");

    // vobject: each card's note and categories, as JSON.
    const std::string script = dir_ / "values.py";
    // allowQP lets vobject accept the quoted-printable note of the second card. The types are
    // sorted because their order in the file carries no meaning.
    writeFile(
        script,
        "import json, sys, vobject\n"
        "for c in vobject.readComponents(open(sys.argv[1], encoding='utf-8').read(),"
        " allowQP=True):\n"
        "    tels = [[t.value, sorted(t.params.get('TYPE', []))] for t in"
        " c.contents.get('tel', [])]\n"
        "    print(json.dumps([c.n.value.family, c.note.value, c.categories.value, tels]))\n");
    const std::string dump = run("/usr/bin/python3 '" + script + "' '" + path + "'");
    // Two levels of escaping meet here: four backslashes in the literal are two in the JSON text
    // and one in the note. Capitals sort before small letters, which puts "pref" last.
    EXPECT_EQ(
        dump,
        "[\"Lee\", \"Met at the fair, 2019\\nLikes tea, cake, and jam,\", "
        "[\"Smith, Jones & Co\", \"Friends\"], [[\"555 0100\", [\"FAX\", \"HOME\", \"pref\"]]]]\n"
        "[\"Berg\", \"Room 3, floor 2; C:\\\\temp, D:\\\\x\", "
        "[\"Smith, Jones & Co\", \"Friends\"], []]\n");

    // vobject's own file: quoted type lists, escaped commas.
    const std::string theirs = dir_ / "theirs.vcf";
    const std::string maker = dir_ / "make.py";
    // The type lists are passed as one text with a comma in it, which makes vobject put quotes
    // around them. "HOME,FAX" has to be read as two types, giving "homefax", and "INTERNET,HOME"
    // as "home".
    writeFile(maker,
              "import sys, vobject\n"
              "c = vobject.vCard()\n"
              "c.add('n').value = vobject.vcard.Name(family='Lee', given='Ann')\n"
              "c.add('fn').value = 'Ann Lee'\n"
              "t = c.add('tel'); t.value = '555 0100'; t.type_param = 'HOME,FAX'\n"
              "e = c.add('email'); e.value = 'ann@example.org'; e.type_param = 'INTERNET,HOME'\n"
              "c.add('note').value = 'Met at the fair, 2019\\nLikes tea, cake, and jam,'\n"
              "c.add('categories').value = ['Smith, Jones & Co', 'Friends']\n"
              "open(sys.argv[1], 'w', encoding='utf-8').write(c.serialize())\n");
    run("/usr/bin/python3 '" + maker + "' '" + theirs + "'");
    // Makes sure the file really contains a quoted list; without it the comparison below would not
    // exercise that form.
    ASSERT_NE(readFile(theirs).find("TEL;TYPE=\"HOME,FAX\":555 0100"), std::string::npos)
        << readFile(theirs);
    Read back = readAll(theirs, dir_ / "work");
    ASSERT_EQ(back.summaries.size(), 1u);
    EXPECT_EQ(back.summaries[0], expectedAnn);
    EXPECT_EQ(back.groups[0], "Smith, Jones & Co,Friends");
}

// A comma in a name, nickname, phonetic name, job title, company or related
// name: vobject splits text values at a bare comma and keeps the first piece
// (or a list), so each comes out escaped and reads whole there and here.
TEST_F(VcfInterop, CommasInNamesTitlesAndRelatedNamesReadWhole) {
    REQUIRE_PYTHON_MODULES("vobject");
    QXCContact c;
    c.firstName = "Ann, Marie";
    c.lastName = "Lee";
    c.nickName = "Jo, Jr";
    c.phoneticLastName = "Ri, Li";
    c.jobTitle = "VP, Sales";
    c.organizationName = "Smith, Jones & Co";
    c.departmentName = "East, West";
    c.contactRelations.emplace_back(label(4, "father"), "Lee, Tom");
    const std::string path = writeContacts({&c}, {});
    Read ours = readAll(path, dir_ / "work");
    ASSERT_EQ(ours.summaries.size(), 1u);
    // The phonetic first and middle names are empty, so two separators precede "Ri, Li". Company
    // and department stay two parts even though each has a comma of its own.
    EXPECT_EQ(ours.summaries[0],
              "N=Lee|Ann, Marie|||; NICK=Jo, Jr; PHON=||Ri, Li; "
              "ORG=Smith, Jones & Co|East, West; TITLE=VP, Sales; REL[father]=Lee, Tom; ");
    const std::string script = dir_ / "values.py";
    // Takes just the first card. The given name and the nickname are printed as vobject holds
    // them, so a value split at its comma would appear as a list or lose its end.
    writeFile(script,
              "import json, sys, vobject\n"
              "c = next(vobject.readComponents(open(sys.argv[1], encoding='utf-8').read(),"
              " allowQP=True))\n"
              "print(json.dumps([c.fn.value, c.n.value.given, c.nickname.value,"
              " c.contents['x-phonetic-last-name'][0].value, c.title.value, c.org.value,"
              " c.contents['x-abrelatednames'][0].value], ensure_ascii=False))\n");
    EXPECT_EQ(run("/usr/bin/python3 '" + script + "' '" + path + "'"),
              "[\"Ann, Marie Lee\", \"Ann, Marie\", \"Jo, Jr\", \"Ri, Li\", \"VP, Sales\", "
              "[\"Smith, Jones & Co\", \"East, West\"], \"Lee, Tom\"]\n");
}

// Parameter values the user typed (an instant-messaging service, a social
// profile's service and user name) holding ':', ';' or ',' are quoted, so the
// line's value still starts after them: here and in vobject every value and
// the label stay where they were.
TEST_F(VcfInterop, ParameterValuesWithSeparatorsStayWhole) {
    REQUIRE_PYTHON_MODULES("vobject");
    QXCContact c;
    c.firstName = "P";
    // Each of the four values has a character that would end a parameter or start the value if it
    // stood there without quotes.
    addImAndProfile(c, "My:Chat;x", "u:1;2", "face:book;z", "jo:e");
    const std::string path = writeContacts({&c}, {});

    Read ours = readAll(path, dir_ / "work");
    ASSERT_EQ(ours.summaries.size(), 1u);
    // summary() puts one more ':' between service and user name, so "My:Chat;x" and "u:1;2" read
    // "My:Chat;x:u:1;2".
    EXPECT_EQ(ours.summaries[0], "N=|P|||; IM[home]=My:Chat;x:u:1;2; SOC=face:book;z:jo:e; ");

    const std::string script = dir_ / "params.py";
    writeFile(script,
              "import json, sys, vobject\n"
              "c = next(vobject.readComponents(open(sys.argv[1], encoding='utf-8').read()))\n"
              "i, s = c.contents['impp'][0], c.contents['x-socialprofile'][0]\n"
              "print(json.dumps([i.params['X-SERVICE-TYPE'], sorted(i.params['TYPE']), i.value,"
              " s.params['TYPE'], s.params['X-USER'], s.value]))\n");
    // Error output is merged in, so a Python exception appears in the failed comparison. The
    // profile's user name is expected twice, as the X-USER parameter and inside the value.
    EXPECT_EQ(run("/usr/bin/python3 '" + script + "' '" + path + "' 2>&1"),
              "[[\"My:Chat;x\"], [\"Home\", \"pref\"], \"x-apple:u:1;2\", [\"face:book;z\"], "
              "[\"jo:e\"], \"x-apple:jo:e\"]\n")
        << readFile(path);
}

// khard writes vCard 3.0 or 4.0, as its configuration prefers; a 4.0 card
// gives its phones as tel: addresses (VALUE=uri) and a birthday without year
// as --MMDD. Both versions read the same.
TEST_F(VcfInterop, KhardCardsOfBothVersionsImport) {
    REQUIRE_INDEPENDENT(std::system("command -v khard >/dev/null 2>&1") == 0, "khard");
    const std::string book = dir_ / "book";
    mkdir(book.c_str(), 0700);
    // The bytes C3 BC are "ü" in UTF-8. The birthday starts without a year, and the 3.0 round
    // replaces it.
    writeFile(dir_ / "card.yaml",
              "First name: Karl\nLast name: M\xC3\xBCller\nPhone:\n    cell: \"+49 151 2345678\"\n"
              "    home: \"030 1234\"\nBirthday: --05-17\n");
    for (const char* version : {"3.0", "4.0"}) {
        SCOPED_TRACE(version);
        const std::string config = dir_ / (std::string("khard") + version + ".conf");
        // /bin/true stands in for both editors, so that khard cannot stop to wait for input.
        writeFile(config, "[addressbooks]\n[[book]]\npath = " + book +
                              "\n[general]\ndefault_action = list\neditor = /bin/true\n"
                              "merge_editor = /bin/true\n[contact table]\n[vcard]\n"
                              "preferred_version = " + version + "\n");
        std::string yaml = readFile(dir_ / "card.yaml");
        // vCard 3.0 has no birthday without a year in khard: 1980 stands in.
        if (std::string(version) == "3.0") yaml.replace(yaml.find("--05-17"), 7, "1980-05-17");
        writeFile(dir_ / "this.yaml", yaml);
        // The command must succeed in each round; its own messages are discarded.
        ASSERT_EQ(0, std::system(("khard -c '" + config + "' new -a book -i '" + (dir_ / "this.yaml") +
                                  "' >/dev/null 2>&1").c_str()));
        std::string path;
        // In the second round the folder also holds the 3.0 card of the first, so the file is
        // picked by its VERSION line.
        for (const auto& entry : std::filesystem::directory_iterator(book))
            if (readFile(entry.path()).find(std::string("VERSION:") + version) != std::string::npos)
                path = entry.path();
        ASSERT_FALSE(path.empty());
        Read r = readAll(path, dir_ / "work");
        ASSERT_EQ(r.summaries.size(), 1u);
        // The year comes from the round: 3.0 gives "1980-5-17", while 4.0 has none and gives
        // "-1-5-17". Phone numbers must lose the "tel:" form of 4.0 to match in both.
        EXPECT_EQ(r.summaries[0],
                  std::string("N=M\xC3\xBCller|Karl|||; BDAY=") +
                      (std::string(version) == "3.0" ? "1980" : "-1") +
                      "-5-17; TEL[mobile]=+49 151 2345678; TEL[home]=030 1234; ");
    }
}

TEST_F(VcfInterop, PhoneExportAndVersion21Fixtures) {
    Read phone = readAll(kFixtures + "phone_export.vcf", dir_ / "work");
    ASSERT_EQ(phone.summaries.size(), 2u);
    EXPECT_EQ(phone.summaries[0],
              "N=Vavu|Raru|Kai|Dr.|Jr.; NICK=Ra; PHON=Raru||Vavu; ORG=Nordic Tools|Sales; "
              "TITLE=Manager; NOTE=Met at the 2019 fair.\nLikes sailing.; BDAY=1980-5-17; "
              "TEL[mobile]=+47 900 00 001; TEL[mobile]=+47 900 00 002; "
              "TEL[Boat]=+47 22 00 00 03; TEL[homefax]=+47 22 00 00 04; "
              "EMAIL[other]=raru@example.org; EMAIL[work]=r.vavu@nordic.example; "
              "URL[homepage]=https://raru.example; REL[father]=Erik Vavu; "
              "ADR[home]=Storgata 1\nOppgang B|Oslo||0150|Norway|no; "
              "ADR[work]=Kaiveien 2|Bergen|Vestland|5003|Norway|no; "
              "IM[home]=skype:skype:raru.vavu; SOC=twitter:raruv; "
              "DATE[anniversary]=2010-6-12; PHOTO=vcardphoto1.jpg; ");
    EXPECT_EQ(phone.groups[0], "Friends,Sailing");
    // A card with a company and no personal name: the empty name is left out of the summary
    // altogether.
    EXPECT_EQ(phone.summaries[1], "ORG=Fjord Bakery|; TEL[main]=22 11 00 00; ");

    Read old = readAll(kFixtures + "android_21_qp.vcf", dir_ / "work");
    ASSERT_EQ(old.summaries.size(), 1u);
    // The note keeps the carriage return and line feed of its encoded text, while the lines of the
    // street are joined by a line feed alone.
    EXPECT_EQ(old.summaries[0],
              "N=Ødegård|Åse|||; NOTE=Første linje\r\nAndre linje med en lang tekst som brytes "
              "over flere linjer i fila; BDAY=1980-5-17; TEL[mobile]=+4790000001; "
              "TEL[workfax]=+4722000002; TEL[other]=+4722000003; EMAIL[home]=ase@example.org; "
              "ADR[home]=Storgata 1\nOppgang B|Oslo||0150|Norge|; PHOTO=vcardphoto1.jpg; ");
    // Numbering started again at 1 when this file was opened, so the name now belongs to its
    // photo. The data is plain text rather than an image and must be saved as decoded.
    EXPECT_EQ(readFile(dir_ / "work/__vcf_images__/vcardphoto1.jpg"), "Tabulon photo");
}

}  // namespace
