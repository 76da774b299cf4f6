// The help pages: the readers of the three help files on small texts (line
// breaks, blocks without a closing empty line, empty and odd lines, stray
// angle brackets, dropped odd example parts, pictures), the translation of
// headers and label words, the language buttons, and the pages through the
// window (About with its mail, asked first whether there is a network
// connection, and its addresses, Features, FAQ, the column
// headers list and its mini sheets in Chinese and Arabic, missing files).
#include <gtest/gtest.h>

#include <QAccessible>
#include <QLabel>
#include <algorithm>
#include <filesystem>

#include "oldversion/engine/CommonUtilObject.h"
#include "oldversion/engine/MyTranslationHelper.h"
#include "oldversion/engine/NativePropertyObject.h"
#include "oldversion/engine/ParamsObject.h"
#include "oldversion/ui/OldText.h"
#include "oldversion/ui/settings/AboutViewController.h"
#include "oldversion/ui/settings/ColumnHeadersHelpViewController.h"
#include "oldversion/ui/settings/FeaturesViewController.h"
#include "oldversion/ui/settings/HelpTexts.h"
#include "oldversion/ui/settings/SettingViewController.h"
#include "oldversion/ui/tests/OldUiFixture.h"
#include "platform/ui/MailComposer.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NetworkReachability.h"
#include "platform/ui/TableView.h"
#include "platform/ui/UrlOpener.h"

namespace {

// Turns Qt strings into standard ones, so that a whole list compares with a braced literal in one
// check and a mismatch prints as readable text.
std::vector<std::string> lines(const std::vector<QString>& texts) {
    std::vector<std::string> out;
    for (const QString& t : texts) out.push_back(t.toStdString());
    return out;
}

// A block is a title line, then its items, ended by an empty line or by the end of the text. Each
// case gives a whole help file and the titles and item lists expected from it.
TEST(HelpTextsTest, FeaturesBlocks) {
    struct Case {
        const char* name;
        const char* text;
        std::vector<std::string> sections;
        // Runs parallel to sections: items[i] belongs to sections[i], so a title without items
        // still needs an empty list of its own.
        std::vector<std::vector<std::string>> items;
    };
    // In "plain" the blank and the tab around " one " and "\ttwo" are trimmed away. In "line
    // break" the text holds a backslash followed by the letter n, which becomes a real line break
    // inside one item instead of starting a second. In the third case lines of only blanks or tabs
    // count as empty, and a run of them adds no untitled section.
    const Case cases[] = {
        {"plain", "Export\n one \n\ttwo\n\nImport\nthree\n\n", {"Export", "Import"}, {{"one", "two"}, {"three"}}},
        {"line break", "A\nfirst\\nsecond\n\n", {"A"}, {{"first\nsecond"}}},
        {"title only, runs of empty lines", "A\n\n\n \n\t\nB\nx\n\n", {"A", "B"}, {{}, {"x"}}},
        {"no empty line at the end", "A\nx\n\nB\ny", {"A", "B"}, {{"x"}, {"y"}}},
        {"carriage returns", "A\r\nx\r\n\r\n", {"A"}, {{"x"}}},
        {"empty file", "", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // With no translating function given, the items come back in the words of the text itself.
        const HelpFeatures page = parseFeaturesText(c.text, {});
        EXPECT_EQ(lines(page.sections), c.sections);
        // This must stop the test on a mismatch, because the loop below indexes page.features by
        // the expected count.
        ASSERT_EQ(page.features.size(), c.items.size()) << "one item list per title";
        for (size_t i = 0; i < c.items.size(); ++i) EXPECT_EQ(lines(page.features[i]), c.items[i]);
    }
    // Translated lines go through the table after the line breaks are made.
    const HelpFeatures page = parseFeaturesText("T\na\\nb\n\n", [](const std::string& s) { return "<" + s + ">"; });
    // One pair of brackets around both halves shows that the item reached the table as a single
    // key, not line by line.
    EXPECT_EQ(lines(page.features[0]), std::vector<std::string>{"<a\nb>"});
}

TEST(HelpTextsTest, FaqEntries) {
    // Q1 has two answer lines and is followed by two empty lines, Q2 is closed at once by an empty
    // line, and Q3 ends with the text. The extra empty line after Q1 must not make an entry of its
    // own, hence three entries.
    const auto faqs = parseFAQText("Q1?\nline one\n  line two\n\n\nQ2?\n\nQ3?\nlast", {});
    ASSERT_EQ(faqs.size(), 3u);
    EXPECT_EQ(faqs[0].question, "Q1?");
    // Answer lines are trimmed and then joined with a line break, so the indent of the second line
    // is gone.
    EXPECT_EQ(faqs[0].answer, "line one\nline two");
    EXPECT_EQ(faqs[1].question, "Q2?");
    EXPECT_EQ(faqs[1].answer, "") << "a question followed by an empty line";
    EXPECT_EQ(faqs[2].answer, "last") << "the last entry without an empty line after it";
    // An entry starts closed. The FAQ page sets the flag to 1 when its question is tapped, as the
    // page test further down checks.
    EXPECT_EQ(faqs[0].flag, 0);
    EXPECT_TRUE(parseFAQText("", {}).empty());
}

TEST(HelpTextsTest, ColumnHelpLinesInEnglish) {
    // The lines are out of order on purpose. A Format or Example before any column and a Column
    // before any category have nothing to belong to and are dropped without disturbing what
    // follows. The doubled backslash puts a backslash and an n into the text, as a help file would
    // hold them.
    const char* text =
        "Format:before any definition\n"
        "Column:Lost before any category\n"
        "Category:Names\n"
        "Example:before any definition\n"
        "Column:Firstname\n"
        "Format:first\\nsecond\n"
        "Format:replaced <Home> and <work> <Unknown>\n"
        "Example:Firstname,John,Lastname\n"
        "Example:no comma at all\n"
        "Example:Image,image=icn_avatar_default,image=x,y\n"
        "unknown line\n"
        "category:lower case is no prefix\n"
        "Category: Phones\n"
        "Column:Mobile\n"
        "Format:a > b <open and <a <Mobile> x\n";
    const auto categories = parseColumnsHelp(text, ColumnHelpLanguage{});
    // Only the two lines starting with exactly "Category:" count. The lower-case one and the
    // unknown line neither open a category nor end the current one.
    ASSERT_EQ(categories.size(), 2u);
    EXPECT_EQ(categories[0].name, "Names");
    EXPECT_EQ(categories[1].name, " Phones") << "the blank after the colon stays";
    // "Lost" came before the first category, so it must not turn up in the category that follows
    // it.
    ASSERT_EQ(categories[0].columnDefinitions.size(), 1u);
    const ColumnDefinitionObject& first = categories[0].columnDefinitions[0];
    EXPECT_EQ(first.title, "Firstname");
    EXPECT_EQ(first.format, "replaced Home and work Unknown")
        << "a later format replaces the first; in English the brackets go";
    // The line without a comma still counts as an example, but one without columns, so it takes
    // the middle place of three.
    ASSERT_EQ(first.examples.size(), 3u);
    // Example parts are read in pairs of header and value. "Firstname,John,Lastname" gives the
    // pair Firstname and John, and Lastname has no value to go with it.
    EXPECT_EQ(lines(first.examples[0].headers), std::vector<std::string>{"Firstname"}) << "the odd part is dropped";
    EXPECT_EQ(lines(first.examples[0].values), std::vector<std::string>{"John"});
    EXPECT_EQ(first.examples[1].getColumnNumber(), 0);
    // The pairs go strictly by position: Image with image=icn_avatar_default, then image=x with y.
    // A part starting with "image=" gets no special treatment here, even in the place of a header.
    EXPECT_EQ(lines(first.examples[2].headers), (std::vector<std::string>{"Image", "image=x"}));
    EXPECT_EQ(lines(first.examples[2].values), (std::vector<std::string>{"image=icn_avatar_default", "y"}));
    const ColumnDefinitionObject& mobile = categories[1].columnDefinitions[0];
    // Only "<Mobile>" is an opening bracket with its closing one and a word between them. The
    // earlier "<open" and "<a" meet another "<" first, so they stay as they are.
    EXPECT_EQ(mobile.format, "a > b <open and <a Mobile x") << "a stray > and an unclosed < change nothing";
    EXPECT_TRUE(mobile.hasFormat);
    EXPECT_TRUE(parseColumnsHelp("", ColumnHelpLanguage{}).empty());
}

TEST(HelpTextsTest, ColumnHelpTranslated) {
    ColumnHelpLanguage fr{true, "fr", [](const std::string& key) { return "«" + key + "»"; }};
    std::string mobileFr;
    int id = 0, seq = 0;
    std::string custom;
    // The French header is looked up in two steps, from the English name to its id and from the id
    // to the French name, so the test does not depend on the wording of that table. Both calls
    // return 0 on success.
    ASSERT_EQ(NativePropertyObject::shared().nativeProperty("Mobile", "en", id, custom, seq), 0);
    ASSERT_EQ(NativePropertyObject::shared().propertyNameID(id, "fr", mobileFr, custom, seq), 0);
    std::string homeFr;
    ASSERT_EQ(NativePropertyObject::shared().englishLabel("Home", "fr", homeFr), 0);
    const QString mobile = QString::fromStdString(mobileFr);

    struct Case {
        QString text;
        // Passed on as the second argument: whether a trailing "[2]" is set apart before the
        // lookup and put back after it. Without the split "Mobile[2]" is looked up whole, is not
        // found and stays English.
        bool split;
        QString expected;
    };
    const Case headers[] = {
        {"Mobile", true, mobile},
        {"Mobile[2]", true, mobile + "[2]"},
        {"Mobile[2]", false, "Mobile[2]"},  // example headers are not split
        {"No such header", true, "No such header"},
    };
    // An unknown header comes back unchanged and without guillemets, so headers do not fall back
    // on the general table.
    for (const Case& c : headers) EXPECT_EQ(translateColumnHeader(c.text, c.split, fr), c.expected) << c.text.toStdString();
    // Label words match in either case and lose their brackets. A word that is no known label goes
    // to the general table with its brackets still on, hence the guillemets around "<Nothing>".
    EXPECT_EQ(translateLabelWords("a <HOME> b <home> <Nothing>", fr),
              QString::fromStdString("a " + homeFr + " b " + homeFr + " «<Nothing>»"));
    // The same rules through the whole parser: the category name goes through the general table,
    // the column title and the example header through the property names, and in the value only
    // the bracketed word is replaced, so "<Home>:1" keeps its ":1".
    const auto categories = parseColumnsHelp("Category:Names\nColumn:Mobile\nExample:Mobile,<Home>:1\n", fr);
    ASSERT_EQ(categories.size(), 1u);
    EXPECT_EQ(categories[0].name, "«Names»");
    EXPECT_EQ(categories[0].columnDefinitions[0].title, mobile);
    EXPECT_EQ(categories[0].columnDefinitions[0].examples[0].headers[0], mobile);
    EXPECT_EQ(categories[0].columnDefinitions[0].examples[0].values[0], QString::fromStdString(homeFr + ":1"));
}

TEST(HelpTextsTest, LanguageNamesAndAlignment) {
    // Codes match in any case and with a region, as "FR" and "pt-PT" show. The codes en, ar and xx
    // give an empty name; for Arabic the column headers page then has no language button, which
    // the page test below checks.
    const std::pair<const char*, const char*> names[] = {
        {"fr", "Français"}, {"FR", "Français"}, {"zh-hans", "简体中文"}, {"pt-PT", "Português"},
        {"en", ""},         {"ar", ""},         {"xx", ""}};
    for (const auto& [code, name] : names) EXPECT_EQ(columnHelpLanguageName(code), QString::fromUtf8(name)) << code;
    // Right alignment needs both the translated mode and Arabic. English text shown to an Arabic
    // reader stays on the left.
    EXPECT_TRUE(helpAlignsRight(true, "ar"));
    EXPECT_TRUE(helpAlignsRight(true, "AR"));
    EXPECT_FALSE(helpAlignsRight(false, "ar"));
    EXPECT_FALSE(helpAlignsRight(true, "fr"));
    EXPECT_EQ(HelpDeviceLanguageName("en-GB"), "English");
    EXPECT_TRUE(HelpDeviceLanguageName("qq").isEmpty()) << "an unknown language has no name";
}

// Runs the help pages in a real window, while addresses, mail and languages go through replaceable
// hooks. Those hooks outlive a single test, so whatever a test sets in them is undone in TearDown.
class HelpPagesTest : public OldUiTest {
  protected:
    void SetUp() override {
        OldUiTest::SetUp();
        installOldSettings();
        // Addresses are recorded instead of opened, and true reports success to the page. The
        // handler captures this fixture, so it must be removed before the fixture goes.
        UrlOpener::setHandlerForTesting([this](const QUrl& url) {
            opened_.push_back(url.toString());
            return true;
        });
        // Kept because the translation helper is shared by the tests, and one of them points it at
        // an empty folder.
        resources_ = MyTranslationHelper::shared().resourcesPath();
    }
    void TearDown() override {
        UrlOpener::setHandlerForTesting({});
        MailComposer::setDesktopForTesting({});
        CommonUtilObject::setPreferredLanguages(std::nullopt);
        MyTranslationHelper::shared().setResourcesPath(resources_);
        OldUiTest::TearDown();
    }
    // The Setting tab with the row's page opened.
    ScreenDriver openFromSettings(const QString& row) {
        // Each call makes a new Setting screen and replaces settings_, so top() speaks of the
        // latest one only.
        settings_ = new SettingViewController();
        ScreenDriver driver = show(settings_);
        // An EXPECT, since a fatal gtest assertion cannot be used in a function that returns a
        // value. The callers find out by checking the page's type.
        EXPECT_TRUE(driver.tapRow(row));
        settle();
        return driver;
    }
    // Finds pages pushed onto the Setting tab's stack. Features is presented over it instead and
    // has to be reached through presentedViewController().
    Screen* top() const { return settings_->navigationController()->topViewController(); }
    // The addresses in the order in which they were opened.
    std::vector<QString> opened_;
    std::string resources_;
    SettingViewController* settings_ = nullptr;
};

TEST_F(HelpPagesTest, AboutRowsMailAndAddresses) {
    ScreenDriver driver = openFromSettings("About");
    auto* about = dynamic_cast<AboutViewController*>(top());
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(ScreenDriver::describeTable(about->tableView()),
              (std::vector<std::string>{"## ", "Version|3.2.23", "Write a Review", "Send Email", "Privacy Policy",
                                        "Terms of Use"}));
    savePngs(driver, "old-help-about");
    for (const char* row : {"Write a Review", "Privacy Policy", "Terms of Use"}) ASSERT_TRUE(driver.tapRow(row));
    // Must hold before the indexing below. The order is that of the taps, so [1] is the privacy
    // page and [2] the terms; for the review address only the opening is checked.
    ASSERT_EQ(opened_.size(), 3u);
    EXPECT_TRUE(opened_[1].contains("privacy"));
    EXPECT_TRUE(opened_[2].contains("terms"));

    MailComposer::Desktop desktop;
    desktop.canSendMail = [] { return false; };
    MailComposer::setDesktopForTesting(desktop);
    ASSERT_TRUE(driver.tapRow("Send Email"));
    EXPECT_EQ(driver.alertTitle(), "Error");
    EXPECT_EQ(driver.alertMessage(), QString::fromStdString("Your " + CommonUtilObject::deviceName() +
                                                            " is not configured to send emails."));
    // The alert is closed first, so that the next tap reaches the row again.
    ASSERT_TRUE(driver.pressAlertButton("OK"));
    desktop.canSendMail = [] { return true; };
    MailComposer::setDesktopForTesting(desktop);
    ASSERT_TRUE(driver.tapRow("Send Email"));
    auto* composer = dynamic_cast<MailComposer*>(about->presentedViewController());
    ASSERT_NE(composer, nullptr);
    EXPECT_EQ(composer->message().subject, "Tabulon Support");
    EXPECT_NE(composer->message().body.find("V 3.2.23"), std::string::npos);
    // The end of the mail is reported by hand, which tests the page's answer to a sent mail
    // without sending one.
    about->mailComposerDidFinish(*composer, MailComposeResult::Sent, "", "");
    pump();
    EXPECT_EQ(driver.alertMessage(), "Your email has been sent.");
}

// "Send Email" asks about the network first: only a machine known to be off
// it is stopped, whatever its mail set-up; one that cannot tell goes on.
TEST_F(HelpPagesTest, AboutMailAsksAboutTheNetworkFirst) {
    using Status = NetworkReachability::Status;
    ScreenDriver driver = openFromSettings("About");
    auto* about = dynamic_cast<AboutViewController*>(top());
    ASSERT_NE(about, nullptr);
    const QString noConnection = "You have no internet connection.";
    const QString notConfigured =
        QString::fromStdString("Your " + CommonUtilObject::deviceName() + " is not configured to send emails.");
    struct Case {
        Status status;
        bool canSendMail;
        QString alert;  // empty: the composer opens
    };
    // The two rows with canSendMail false show the order of the questions. Disconnected gives the
    // network message although mail is not set up either, while Unknown passes the network check
    // and only then meets the mail one.
    const Case cases[] = {
        {Status::Disconnected, true, noConnection}, {Status::Disconnected, false, noConnection},
        {Status::Unknown, true, ""},                {Status::Unknown, false, notConfigured},
        {Status::Connected, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.status)) + (c.canSendMail ? " can mail" : " cannot mail"));
        NetworkReachability::setStatusForTesting(c.status);
        MailComposer::Desktop desktop;
        // The answer is copied into the function, so it does not hang on the loop's variable.
        desktop.canSendMail = [can = c.canSendMail] { return can; };
        MailComposer::setDesktopForTesting(desktop);
        ASSERT_TRUE(driver.tapRow("Send Email"));
        pump();
        if (c.alert.isEmpty()) {
            auto* composer = dynamic_cast<MailComposer*>(about->presentedViewController());
            ASSERT_NE(composer, nullptr);
            EXPECT_EQ(driver.shownAlert(), nullptr);
            // All cases share one About page, so the composer has to be closed before the next row
            // is tapped. Cancelling also must leave no alert behind.
            about->mailComposerDidFinish(*composer, MailComposeResult::Cancelled, "", "");
            pump();
            EXPECT_EQ(about->presentedViewController(), nullptr);
            continue;
        }
        EXPECT_EQ(about->presentedViewController(), nullptr);
        EXPECT_EQ(driver.alertTitle(), "Error");
        EXPECT_EQ(driver.alertMessage(), c.alert);
        if (c.status == Status::Disconnected && c.canSendMail) savePngs(driver, "old-help-about-no-connection");
        ASSERT_TRUE(driver.pressAlertButton("OK"));
    }
}

TEST_F(HelpPagesTest, FeaturesAndFaqWithTheLanguageButton) {
    // French: an "English" button, and back with the language's name.
    CommonUtilObject::setPreferredLanguages(std::vector<std::string>{"fr"});
    ScreenDriver driver = openFromSettings("Features");
    // Features comes in a navigation controller of its own over the Setting tab, so top() would
    // not find it.
    auto* presented = dynamic_cast<NavigationController*>(settings_->presentedViewController());
    ASSERT_NE(presented, nullptr);
    auto* features = dynamic_cast<FeaturesViewController*>(presented->topViewController());
    ASSERT_NE(features, nullptr);
    ASSERT_FALSE(features->sections().empty());
    EXPECT_EQ(features->sections().front(), "Export");
    EXPECT_TRUE(driver.showsText("1. Export all contacts, chosen sources and groups, or chosen contacts"));
    savePngs(driver, "old-help-features");
    // The button names the language it leads to: "English" while the page is translated, "French"
    // once the English text is shown.
    ASSERT_TRUE(driver.tap("English"));
    settle();
    EXPECT_FALSE(features->translated());
    ASSERT_TRUE(driver.tap("French"));
    settle();
    EXPECT_TRUE(features->translated());
    ASSERT_TRUE(driver.tap("Back"));
    pump();
    EXPECT_EQ(settings_->presentedViewController(), nullptr);
    // Escape and Alt+Left lead back as the button does.
    for (const auto& [key, modifiers] :
         {std::pair{Qt::Key_Escape, Qt::NoModifier}, std::pair{Qt::Key_Left, Qt::AltModifier}}) {
        // Opened anew for each key, since the key before it closed the page.
        ASSERT_TRUE(driver.tapRow("Features"));
        settle();
        ASSERT_NE(settings_->presentedViewController(), nullptr);
        driver.pressKey(key, modifiers);
        settle();
        EXPECT_EQ(settings_->presentedViewController(), nullptr) << key;
    }

    // Arabic: right-aligned in translated mode, left in English; "en" exactly: no button.
    CommonUtilObject::setPreferredLanguages(std::vector<std::string>{"ar"});
    ASSERT_TRUE(driver.tapRow("FAQ"));
    settle();
    auto* faq = dynamic_cast<FAQViewController*>(top());
    ASSERT_NE(faq, nullptr);
    EXPECT_TRUE(faq->alignsRight());
    // The rows are paragraphs the table paints from the model.
    const TableRow first = faq->tableView()->rowAt({0, 0});
    EXPECT_EQ(first.style, TableRowStyle::Paragraph);
    EXPECT_TRUE(first.alignsRight);
    ASSERT_GE(faq->faqsArray().size(), 2u);
    // The row shows the question with its number in front, and the driver finds rows by the text
    // shown, so the "1. " has to be added here.
    const QString question = QString("1. ") + faq->faqsArray()[0].question;
    ASSERT_TRUE(driver.tapRow(question));
    // The tap opens the answer, and the model records this as flag 1.
    EXPECT_EQ(faq->faqsArray()[0].flag, 1);
    EXPECT_TRUE(driver.showsText(faq->faqsArray()[0].answer));
    savePngs(driver, "old-help-faq-arabic-open");
    ASSERT_TRUE(driver.tap("English"));
    settle();
    EXPECT_FALSE(faq->alignsRight());
    EXPECT_EQ(faq->faqsArray()[0].flag, 0) << "a switch closes every answer";
    CommonUtilObject::setPreferredLanguages(std::vector<std::string>{"en"});
    // The Arabic FAQ page still lies on top of the Setting list, so the English one is pushed
    // directly instead of by tapping its row.
    auto* english = new FAQViewController();
    settings_->navigationController()->pushViewController(english, false);
    settle();
    EXPECT_TRUE(english->navigationItem().rightBarButtonItems().empty());
}

// Runs once with a language that has a button and once with one that has none, and follows the
// same column from the list to its example sheet.
TEST_F(HelpPagesTest, ColumnHeadersAndTheirMiniSheets) {
    for (const char* language : {"zh-Hans", "ar"}) {
        SCOPED_TRACE(language);
        CommonUtilObject::setPreferredLanguages(std::vector<std::string>{language});
        ScreenDriver driver = openFromSettings("Valid column headers");
        auto* list = dynamic_cast<ColumnHeadersHelpViewController*>(top());
        ASSERT_NE(list, nullptr);
        ASSERT_FALSE(list->columnCategories().empty());
        const bool chinese = std::string(language) == "zh-Hans";
        // The button list must be empty exactly when the language is not Chinese.
        EXPECT_EQ(list->navigationItem().rightBarButtonItems().empty(), !chinese);
        // The last column of the last category is the one whose example holds a picture. This is a
        // reference into the list's own data, so it is only good while that page lives.
        const ColumnDefinitionObject& image = list->columnCategories().back().columnDefinitions.back();
        savePngs(driver, std::string("old-help-columns-") + language);
        ASSERT_TRUE(driver.tapRow(image.title));
        pump();
        auto* detail = dynamic_cast<AColumnHeaderHelpViewController*>(top());
        ASSERT_NE(detail, nullptr);
        ASSERT_EQ(detail->columnDefinition().examples.size(), 1u);
        EXPECT_EQ(detail->columnDefinition().examples[0].getColumnNumber(), 2);
        // The value row shows the picture, not its name; the header row the
        // headers; both are sheet rows the table paints, with no cell widget.
        const TableRow headers = detail->tableView()->rowAt({1, 0});
        const TableRow values = detail->tableView()->rowAt({1, 1});
        ASSERT_EQ(values.style, TableRowStyle::Sheet);
        ASSERT_EQ(values.columns.size(), 2u);
        EXPECT_TRUE(std::any_of(values.columns.begin(), values.columns.end(),
                                [](const TableSheetColumn& c) { return !c.picture.isNull(); }));
        EXPECT_FALSE(values.shownTexts().join(" ").contains("image="));
        EXPECT_EQ(headers.style, TableRowStyle::Sheet);
        // Both headers are joined into one text, so a failure shows the whole row.
        EXPECT_EQ(QStringList({headers.columns[0].text, headers.columns[1].text}).join("|"),
                  QStringList({detail->columnDefinition().examples[0].headers[0],
                               detail->columnDefinition().examples[0].headers[1]})
                      .join("|"));
        EXPECT_GE(detail->heightForRowAtIndexPath(detail->tableView(), {1, 1}), 40);
        // Assistive tools hear the picture as a word, not as its file's name.
        QAccessibleInterface* sheet = QAccessible::queryAccessibleInterface(detail->tableView());
        ASSERT_NE(sheet, nullptr);
        QStringList heard;
        // A child may come back null and is then passed over; the checks below work on all names
        // joined together.
        for (int i = 0; i < sheet->childCount(); ++i) {
            if (QAccessibleInterface* item = sheet->child(i)) heard << item->text(QAccessible::Name);
        }
        const QString all = heard.join("\n");
        EXPECT_TRUE(all.contains(OldText("Picture"))) << all.toStdString();
        EXPECT_FALSE(all.contains("image=")) << all.toStdString();
        for (const QString& value : detail->columnDefinition().examples[0].values) {
            if (!value.startsWith("image=")) continue;
            // Skips the six characters of "image=", so "image=icn_avatar_default" leaves
            // "icn_avatar_default", which must not be read out either.
            EXPECT_FALSE(all.contains(value.mid(6))) << all.toStdString();
        }
        savePngs(driver, std::string("old-help-mini-sheet-") + language);
        // Drops the window, so the next language starts with a new one. The page pointers of this
        // round are not used after this.
        window_.reset();
    }
    EXPECT_EQ(AColumnHeaderHelpViewController::columnWidth(3), 83);
}

TEST_F(HelpPagesTest, MissingHelpFilesGiveEmptyPages) {
    // A folder that exists but holds no help files. The path is changed before a page is opened,
    // and TearDown puts the old one back.
    const std::string empty = home() + "/no-resources";
    std::filesystem::create_directories(empty);
    MyTranslationHelper::shared().setResourcesPath(empty);
    for (const char* row : {"FAQ", "Valid column headers"}) {
        SCOPED_TRACE(row);
        ScreenDriver driver = openFromSettings(row);
        auto* page = dynamic_cast<HelpTextViewController*>(top());
        ASSERT_NE(page, nullptr);
        // Loading has to come to an end even when there was nothing to read.
        EXPECT_FALSE(page->loading());
        // Either form of empty will do: no section, or a first section without rows. The number of
        // sections is asked first, so section 0 is only asked about when there is one.
        EXPECT_EQ(page->tableView()->numberOfSections() == 0 || page->tableView()->numberOfRowsInSection(0) == 0,
                  true);
        window_.reset();
    }
}

}  // namespace
