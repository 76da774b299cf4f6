// The old version by keyboard alone, once it is open: Ctrl+1 to Ctrl+3 pick
// its tabs (Ctrl+4 and Ctrl+5 name none), Return presses the focused button
// (Export's Start, Continue on the finished export, the saved alert's OK,
// the Import tab's Start, Continue under the File Sharing list, Import on the
// preview), Space on the File Sharing list chooses the focused file without
// pressing Continue, every stop of Tab is a control that can act, and the
// filled buttons, the way options, the range segments and the property
// style ring themselves while they have the keyboard, in both themes. The
// File Sharing list opened before the export shows the exported file when
// its tab is picked again. A filled button takes its ring's colour from its
// page's palette.
#include <gtest/gtest.h>

#include <sys/time.h>

#include <QAbstractButton>
#include <QImage>
#include <QPushButton>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

#include "oldversion/engine/CommonUtilObject.h"
#include "platform/contacts/DevFetchRequest.h"
#include "oldversion/ui/BaseViewController.h"
#include "oldversion/ui/OldFilledButton.h"
#include "oldversion/ui/OldVersionTabs.h"
#include "oldversion/ui/export/ExportOptionsViewController.h"
#include "oldversion/ui/export/ExportRootViewController.h"
#include "oldversion/ui/export/ExportWorker.h"
#include "oldversion/ui/import/ImportLocal2ViewController.h"
#include "oldversion/ui/import/PreviewImportContactsViewController.h"
#include "oldversion/ui/import/SelectFromFileSharingViewController.h"
#include "oldversion/ui/tests/OldTransferFixture.h"
#include "platform/ui/FocusOutline.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/TableModel.h"
#include "platform/ui/TableView.h"
#include "ui/main/tabs/QXContactSettingsVC.h"
#include "ui/main/theme/QXGlobal.h"
#include "ui/main/tabs/QXOldVersionScreens.h"
#include "ui/main/theme/QXThemeTextColors.h"

namespace {

class OldKeyboardTest : public OldTransferTest {
  protected:
    void SetUp() override {
        OldTransferTest::SetUp();
        InstallOldVersionScreens();
        params_->setAParam("Export_Property_Style", "Gmail");
        DevSaveRequest request;
        for (const char* given : {"Ann", "Bob"}) {
            DevContact c;
            c.givenName = given;
            c.familyName = "Keys";
            request.addContact(c, std::string());
        }
        ASSERT_EQ(store_->seedForTesting(request), kDevContactsOk);
    }
    void TearDown() override {
        OldTransferTest::TearDown();
        QXSetOldVersionTabBarMaker({});
    }

    static QString describe(QWidget* w) {
        if (w == nullptr) return "<none>";
        QString s = w->objectName();
        if (auto* b = qobject_cast<QAbstractButton*>(w)) s += "[" + b->text() + "]";
        return s;
    }
    // Whether the focused widget can act: shown, enabled, on the top layer
    // of the window, a button with a title, a list with rows.
    bool canAct(ScreenDriver& d) const {
        QWidget* w = d.focusWidget();
        if (w == nullptr || !w->isVisible() || !w->isEnabled()) return false;
        if (auto* b = qobject_cast<QAbstractButton*>(w)) return !b->text().isEmpty() || !b->icon().isNull();
        if (auto* table = dynamic_cast<TableView*>(w)) {
            TableModel* model = table->tableModel();
            int rows = 0;
            for (int s = 0; model != nullptr && s < model->sectionCount(); ++s) rows += model->rowCountInSection(s);
            return rows > 0;
        }
        return true;
    }
    // Tabs until the focus is on `name` (an object name, or a button's title
    // or object name), checking every stop on the way; false after 16 stops.
    bool tabTo(ScreenDriver& d, const QString& name) {
        for (int i = 0; i < 16; ++i) {
            d.pressKey(Qt::Key_Tab);
            EXPECT_TRUE(canAct(d)) << "Tab stopped on " << describe(d.focusWidget()).toStdString();
            const QString at = describe(d.focusWidget());
            if (at == name || at.startsWith(name + "[") || at.endsWith("[" + name + "]")) return true;
        }
        return false;
    }
    // The focused button as the window shows it over its page, with and
    // without the focus; nullptr (and no shots) when no button has it.
    static QPushButton* focusedButtonShots(ScreenDriver& d, QImage& focused, QImage& unfocused) {
        auto* button = qobject_cast<QPushButton*>(d.focusWidget());
        if (button == nullptr) return nullptr;
        QWidget* window = button->window();
        const QRect place(button->mapTo(window, QPoint()), button->size());
        focused = window->grab(place).toImage();
        button->clearFocus();
        unfocused = window->grab(place).toImage();
        button->setFocus(Qt::TabFocusReason);
        return button;
    }
    // Whether the focused button shows that it has the keyboard: a line
    // that its focus draws across at least a third of its width, each pixel
    // at 3:1 or more against what it covers (the edge of a ring; a title's
    // letters make no such line, a faint frame does not reach 3:1).
    // The button is taken as the window shows it, over its page.
    static bool showsFocusRing(ScreenDriver& d) {
        QImage focused, unfocused;
        QPushButton* button = focusedButtonShots(d, focused, unfocused);
        if (button == nullptr) return false;
        int longest = 0;
        for (int y = 0; y < focused.height(); ++y) {
            int run = 0;
            for (int x = 0; x < focused.width(); ++x) {
                const bool drawn = QXContrastRatio(focused.pixelColor(x, y), unfocused.pixelColor(x, y)) >= 3.0;
                run = drawn ? run + 1 : 0;
                longest = std::max(longest, run);
            }
        }
        return longest >= button->width() / 3;
    }
    // The contrast of the focused button's ring (its left edge, halfway
    // down) against the page just outside it.
    static double ringOnPage(ScreenDriver& d) {
        auto* button = qobject_cast<QPushButton*>(d.focusWidget());
        if (button == nullptr) return 0;
        QWidget* window = button->window();
        const QRect place(button->mapTo(window, QPoint(-2, 0)), button->size() + QSize(2, 0));
        const QImage shot = window->grab(place).toImage();
        return QXContrastRatio(shot.pixelColor(2, shot.height() / 2), shot.pixelColor(0, shot.height() / 2));
    }
    // The fewer of the rows between the focused button's ring and its title,
    // above and below it: the ring's rows are those its focus draws across a
    // third of the width at 3:1, the title's those where the button without
    // the focus differs from its ground (its most common colour).
    static int ringToTitleRows(ScreenDriver& d) {
        QImage focused, unfocused;
        if (focusedButtonShots(d, focused, unfocused) == nullptr) return -1;
        std::map<QRgb, int> counts;
        for (int y = 0; y < unfocused.height(); ++y)
            for (int x = 0; x < unfocused.width(); ++x) ++counts[unfocused.pixel(x, y)];
        const QColor ground(std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                                return a.second < b.second;
                            })->first);
        std::vector<int> ring, title;
        for (int y = 0; y < focused.height(); ++y) {
            int drawn = 0;
            bool text = false;
            for (int x = 0; x < focused.width(); ++x) {
                drawn += QXContrastRatio(focused.pixelColor(x, y), unfocused.pixelColor(x, y)) >= 3.0 ? 1 : 0;
                text = text || QXContrastRatio(unfocused.pixelColor(x, y), ground) >= 1.5;
            }
            if (drawn >= focused.width() / 3) ring.push_back(y);
            if (text) title.push_back(y);
        }
        if (ring.empty() || title.empty()) return -1;
        int above = -1, below = -1;
        for (int y : ring) {
            if (y < title.front()) above = title.front() - y - 1;
            if (y > title.back() && below < 0) below = y - title.back() - 1;
        }
        return above < 0 || below < 0 ? -1 : std::min(above, below);
    }
    // The focused button shows its ring in the light theme and, after a
    // switch with the screen open, in the night theme; ends light.
    void expectRingInBothThemes(ScreenDriver& d, const std::string& what) {
        EXPECT_TRUE(showsFocusRing(d)) << what;
        switchTheme("night");
        EXPECT_TRUE(showsFocusRing(d)) << what << " at night";
        switchTheme("light");
    }
    static NavigationController* tab(TabBarController* tabs, int index) {
        return dynamic_cast<NavigationController*>(tabs->viewControllers().at(static_cast<size_t>(index)));
    }
};

TEST_F(OldKeyboardTest, FromExportToTheImportRunByKeysAlone) {
    auto* settings = new QXContactSettingsVC();
    ScreenDriver d = show(settings);
    ASSERT_TRUE(d.tapRow("Old version"));
    // The opening follows, on a worker, the texts set up by the settings' translation switch.
    ASSERT_TRUE(
        d.settle([] { return QXGlobal::shared().oldVersionTabBarController() != nullptr; }));
    TabBarController* tabs = QXGlobal::shared().oldVersionTabBarController();
    ASSERT_NE(tabs, nullptr);

    // Every tab's title reads on the bar as drawn (its strongest pixel at
    // 4.5:1 on the bar), the tabs not shown too, in both themes.
    for (const char* theme : {"light", "night"}) {
        switchTheme(theme);
        for (int i = 0; i < 3; ++i) {
            QWidget* button = tabs->tabBar()->buttonAt(i);
            ASSERT_NE(button, nullptr);
            button->clearFocus();
            // As the window shows it, over the bar.
            const QImage drawn =
                window_->grab(QRect(button->mapTo(window_.get(), QPoint()), button->size())).toImage();
            const QColor bar = QXGlobal::color(QXThemeColor::tabbar_bg);
            double best = 1;
            // The old tabs show their titles alone: the whole button.
            for (int y = 0; y < drawn.height(); ++y)
                for (int x = 0; x < drawn.width(); ++x)
                    best = std::max(best, QXContrastRatio(drawn.pixelColor(x, y), bar));
            EXPECT_GE(best, 4.5) << "tab " << i << " in " << theme;
        }
    }
    switchTheme("light");

    // The tabs by Ctrl and a digit; Ctrl+4 and Ctrl+5 name no tab.
    for (int key : {2, 3, 1, 4, 5}) {
        SCOPED_TRACE(key);
        const int before = tabs->selectedIndex();
        d.pressKey(static_cast<Qt::Key>(Qt::Key_0 + key), Qt::ControlModifier);
        EXPECT_EQ(tabs->selectedIndex(), key <= 3 ? key - 1 : before);
    }

    // The Import tab's Start opens the File Sharing list, with an older file.
    const std::string documents = CommonUtilObject::documentFilePath();
    std::filesystem::create_directories(documents);
    std::ofstream(documents + "older.vcf") << "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Old\r\nN:;Old;;;\r\nEND:VCARD\r\n";
    const timeval old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimes((documents + "older.vcf").c_str(), old), 0);
    d.pressKey(Qt::Key_2, Qt::ControlModifier);
    ASSERT_TRUE(tabTo(d, "WiFiButton"));
    expectRingInBothThemes(d, "the Import tab's WiFi");
    // Room between the ring and the title, as the export's options have.
    EXPECT_GE(ringToTitleRows(d), 6) << "the Import tab's WiFi";
    savePngs(d, "old-keys-import-option");
    ASSERT_TRUE(tabTo(d, "Start"));
    expectRingInBothThemes(d, "the Import tab's Start");
    d.pressKey(Qt::Key_Return);
    ASSERT_TRUE(d.settle());
    auto* list = dynamic_cast<SelectFromFileSharingViewController*>(tab(tabs, 1)->topViewController());
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(d.settle([&] { return list->listed(); }));
    EXPECT_EQ(list->filesInFolder().size(), 1u);

    // Export: Start, then Continue saves into File Sharing and OK closes the alert.
    d.pressKey(Qt::Key_1, Qt::ControlModifier);
    ASSERT_EQ(tabs->selectedIndex(), 0);
    // The range's segments and the property style show the focus too, in
    // both themes.
    for (const char* stop : {"exportRangeControl0", "propertyStyleValueLabel"}) {
        ASSERT_TRUE(tabTo(d, stop));
        EXPECT_TRUE(showsFocusRing(d)) << stop;
        switchTheme("night");
        EXPECT_TRUE(showsFocusRing(d)) << stop << " at night";
        savePngs(d, std::string("old-keys-export-") + stop);
    }
    ASSERT_TRUE(tabTo(d, "Start"));
    expectRingInBothThemes(d, "Export's Start");
    savePngs(d, "old-keys-export-start");
    d.pressKey(Qt::Key_Return);
    ASSERT_TRUE(d.settle([&] { return dynamic_cast<ExportOptionsViewController*>(tab(tabs, 0)->topViewController()); }));
    ASSERT_TRUE(tabTo(d, "emailButton"));
    expectRingInBothThemes(d, "the export's Email");
    // The ring follows a theme switch: it stands out on the page in both.
    for (const char* theme : {"night", "light"}) {
        switchTheme(theme);
        EXPECT_GE(ringOnPage(d), 3.0) << "the export's Email, " << theme;
        // The ways' titles read on the page (4.5:1), chosen or not: none
        // looks disabled.
        for (QPushButton* way : window_->findChildren<QPushButton*>()) {
            if (!way->isVisible() || !QStringList({"usbButton", "wifiButton", "emailButton", "moreButton"})
                                          .contains(way->objectName()))
                continue;
            const QString sheet = way->styleSheet();
            const int at = sheet.indexOf("color: ");
            ASSERT_GE(at, 0) << way->objectName().toStdString();
            const QColor title(sheet.mid(at + 7, 7));
            EXPECT_GE(QXContrastRatio(title, QXGlobal::color(QXThemeColor::table_bg)), 4.5)
                << way->objectName().toStdString() << " " << theme;
        }
    }
    savePngs(d, "old-keys-export-option");
    ASSERT_TRUE(tabTo(d, "Continue"));
    expectRingInBothThemes(d, "the export's Continue");
    savePngs(d, "old-keys-export-continue");
    d.pressKey(Qt::Key_Return);
    ASSERT_TRUE(d.settle([&] { return d.shownAlert() != nullptr; }));
    EXPECT_TRUE(d.alertMessage().contains("has been saved in File Sharing folder successfully"))
        << d.alertMessage().toStdString();
    d.pressKey(Qt::Key_Return);
    EXPECT_EQ(d.shownAlert(), nullptr);

    // Back on the Import tab the list shows the exported file; Space chooses it.
    d.pressKey(Qt::Key_2, Qt::ControlModifier);
    ASSERT_EQ(tabs->selectedIndex(), 1);
    ASSERT_TRUE(d.settle([&] { return list->filesInFolder().size() == 2; }))
        << "the list missed the file saved while it was open";
    const std::string exported = list->filesInFolder()[0].fileName;
    EXPECT_NE(exported, "older.vcf");
    ASSERT_TRUE(tabTo(d, "filesTableView"));
    d.pressKey(Qt::Key_Space);
    ASSERT_TRUE(d.settle());
    EXPECT_EQ(list->selectedRow(), 0);
    EXPECT_EQ(list->getImportedFileName(), exported);
    EXPECT_EQ(list->presentedViewController(), nullptr) << "Space pressed Continue";
    savePngs(d, "old-keys-file-chosen");

    // Continue reads it into the preview; Import there opens the run.
    ASSERT_TRUE(tabTo(d, "Continue"));
    expectRingInBothThemes(d, "Continue under the File Sharing list");
    d.pressKey(Qt::Key_Return);
    ASSERT_TRUE(d.settle([&] { return list->presentedViewController() != nullptr; }));
    PreviewImportContactsViewController* preview = nullptr;
    for (QWidget* w : window_->findChildren<QWidget*>())
        if (auto* p = dynamic_cast<PreviewImportContactsViewController*>(w)) preview = p;
    ASSERT_NE(preview, nullptr);
    ASSERT_TRUE(d.settle([&] { return preview->loadFinished(); }));
    {
        // The reading's round Skip, shown again over the loaded preview as it
        // shows while reading, with the focus: no square around it, its
        // corner is the ground.
        auto* skip = preview->findChild<QPushButton*>("skipButton");
        ASSERT_NE(skip, nullptr);
        QWidget* reading = skip->parentWidget();
        reading->show();
        reading->raise();
        skip->show();
        d.pump();
        for (int i = 0; i < 20 && d.focusWidget() != skip; ++i) d.pressKey(Qt::Key_Tab);
        ASSERT_EQ(d.focusWidget(), skip);
        const QImage shown = window_->grab().toImage();
        const QPoint at = skip->mapTo(window_.get(), QPoint());
        EXPECT_EQ(shown.pixelColor(at + QPoint(3, 3)), shown.pixelColor(at + QPoint(-6, 3))) << "a square under Skip";
        EXPECT_GE(QXContrastRatio(Qt::white, shown.pixelColor(at + QPoint(50, 20))), 4.5) << "Skip's title";
        savePngs(d, "old-keys-preview-skip");
        skip->hide();
        reading->hide();
        d.pump();
    }
    ASSERT_TRUE(tabTo(d, "Import"));
    savePngs(d, "old-keys-preview-import");
    d.pressKey(Qt::Key_Return);
    ASSERT_TRUE(d.settle([&] { return dynamic_cast<ImportLocal2ViewController*>(tab(tabs, 1)->topViewController()); }));
    EXPECT_EQ(list->presentedViewController(), nullptr);
}

// With no contact on the phone (a home whose contacts are in a book of the
// new interface only), Export's Start says there is nothing to export and
// makes no file; Return closes the alert.
TEST_F(OldKeyboardTest, AnExportWithNothingToExportSaysSo) {
    std::vector<DevContact> seeded;
    ASSERT_EQ(store_->fetchContacts(DevFetchRequest(), seeded), kDevContactsOk);
    DevSaveRequest removal;
    for (const DevContact& c : seeded) removal.deleteContact(c.identifier);
    ASSERT_EQ(store_->seedForTesting(removal), kDevContactsOk);
    auto* settings = new QXContactSettingsVC();
    ScreenDriver d = show(settings);
    ASSERT_TRUE(d.tapRow("Old version"));
    ASSERT_TRUE(d.settle([] { return QXGlobal::shared().oldVersionTabBarController() != nullptr; }));
    TabBarController* tabs = QXGlobal::shared().oldVersionTabBarController();
    ASSERT_NE(tabs, nullptr);
    d.pressKey(Qt::Key_1, Qt::ControlModifier);
    ASSERT_EQ(tabs->selectedIndex(), 0);
    ASSERT_TRUE(tabTo(d, "Start"));
    d.pressKey(Qt::Key_Return);
    ASSERT_TRUE(d.settle([&] { return d.shownAlert() != nullptr; }));
    EXPECT_EQ(d.alertMessage(), ExportWorker::kNothingToExport);
    EXPECT_EQ(dynamic_cast<ExportOptionsViewController*>(tab(tabs, 0)->topViewController()), nullptr)
        << "no file to save";
    savePngs(d, "old-keys-export-nothing");
    d.pressKey(Qt::Key_Return);
    EXPECT_EQ(d.shownAlert(), nullptr);
    const std::string documents = CommonUtilObject::documentFilePath();
    std::vector<std::string> made;
    if (std::filesystem::exists(documents))
        for (const auto& entry : std::filesystem::directory_iterator(documents))
            if (entry.path().filename().string()[0] != '.') made.push_back(entry.path().string());  // the settings
    EXPECT_TRUE(made.empty()) << made.front();
}

// A filled button's focus ring comes from the palette of its page (the
// colour for text on a theme colour), not a fixed white: a palette with
// another such colour shows in the ring.
TEST_F(OldKeyboardTest, AFilledButtonsRingTakesThePalettesColour) {
    auto* screen = new BaseViewController();
    ScreenDriver d = show(screen);
    const QColor given(0xFF, 0xD6, 0x0A);
    QPalette palette = screen->palette();
    palette.setColor(QPalette::ToolTipText, given);
    screen->setPalette(palette);
    auto* button = new OldFilledButton("Start", screen);
    OldFilledButton::look(button, QXThemeColor::blue);
    button->adjustSize();
    button->move(20, 80);
    button->show();
    d.pump();
    auto closeTo = [&given](const QColor& c) {
        return std::abs(c.red() - given.red()) + std::abs(c.green() - given.green()) +
                   std::abs(c.blue() - given.blue()) <
               24;
    };
    button->setFocus(Qt::TabFocusReason);
    d.pump();
    ASSERT_TRUE(button->hasFocus());
    const QImage ringed = button->grab().toImage();
    // Halfway down each side, the ring's middle pixel column.
    const int across = OldFilledButton::kFocusRingInset + FocusOutline::kRingWidth / 2;
    for (const int x : {across, ringed.width() - 1 - across}) {
        SCOPED_TRACE(x);
        const QColor ring = ringed.pixelColor(x, ringed.height() / 2);
        EXPECT_TRUE(closeTo(ring)) << ring.name().toStdString();
    }
    d.savePng("old-filled-button-palette-ring");
}

}  // namespace
