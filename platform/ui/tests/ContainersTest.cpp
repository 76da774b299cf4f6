// The screen containers: the order of appearance callbacks on push, pop, tab
// switches and full-screen presentation; the navigation bar's items; the
// rotation answers that containers take from a child.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/AppWindow.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/testing/QtTestApplication.h"
#include "platform/ui/testing/ScreenDriver.h"
#include "platform/ui/tests/ImageFolder.h"

namespace {

using Log = std::vector<std::string>;

// A screen that writes each callback into a shared log as "<name>.<callback>".
class LoggingScreen : public Screen {
  public:
    LoggingScreen(std::string name, std::shared_ptr<Log> log) : name_(std::move(name)), log_(std::move(log)) {
        setTitle(QString::fromStdString(name_));
    }
    bool autorotate = true;
    unsigned orientations = kOrientationMaskAllButUpsideDown;
    bool shouldAutorotate() const override { return autorotate; }
    unsigned supportedInterfaceOrientations() const override { return orientations; }
    InterfaceOrientation preferredInterfaceOrientationForPresentation() const override {
        return kOrientationLandscapeLeft;
    }

  protected:
    void viewDidLoad() override {
        log_->push_back(name_ + ".didLoad");
        auto* label = new QLabel(QString::fromStdString("content of " + name_), this);
        label->move(20, 20);
    }
    void viewWillAppear(bool) override { log_->push_back(name_ + ".willAppear"); }
    void viewDidAppear(bool) override { log_->push_back(name_ + ".didAppear"); }
    void viewWillDisappear(bool) override { log_->push_back(name_ + ".willDisappear"); }
    void viewDidDisappear(bool) override { log_->push_back(name_ + ".didDisappear"); }

  private:
    std::string name_;
    std::shared_ptr<Log> log_;
};

class ContainersTest : public ::testing::Test {
  protected:
    void SetUp() override { Clock::setCurrent(&clock_); }
    void TearDown() override {
        window_.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Clock::setCurrent(nullptr);
    }
    LoggingScreen* screen(const std::string& name) { return new LoggingScreen(name, log_); }
    // Takes the log so far and starts a new one.
    Log take() {
        Log out = *log_;
        log_->clear();
        return out;
    }
    ScreenDriver show(Screen* root) {
        window_ = std::make_unique<AppWindow>();
        window_->setRootViewController(root);
        window_->makeKeyAndVisible();
        ScreenDriver driver(window_.get(), &clock_, TABULON_SCREENSHOT_DIR);
        driver.pump();
        return driver;
    }

    ManualClock clock_;
    std::shared_ptr<Log> log_ = std::make_shared<Log>();
    std::unique_ptr<AppWindow> window_;
};

TEST_F(ContainersTest, PushAndPopRunTheCallbacksInOrder) {
    auto* nav = new NavigationController(screen("A"));
    ScreenDriver driver = show(nav);
    EXPECT_EQ(take(), (Log{"A.didLoad", "A.willAppear", "A.didAppear"}));

    nav->pushViewController(screen("B"), true);
    EXPECT_EQ(take(), (Log{"B.didLoad", "A.willDisappear", "B.willAppear", "A.didDisappear", "B.didAppear"}));
    EXPECT_TRUE(driver.showsText("content of B"));
    EXPECT_FALSE(driver.showsText("content of A"));
    driver.savePng("navigation_pushed_B_with_back_button");

    // The back button leads to A and pops B.
    ASSERT_TRUE(driver.tap("Back"));
    EXPECT_EQ(take(), (Log{"B.willDisappear", "A.willAppear", "B.didDisappear", "A.didAppear"}));
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    EXPECT_EQ(nav->popViewControllerAnimated(true), nullptr) << "the root stays";
    EXPECT_TRUE(take().empty());

    nav->pushViewController(screen("C"), false);
    nav->pushViewController(screen("D"), false);
    take();
    nav->popToRootViewControllerAnimated(false);
    EXPECT_EQ(take(), (Log{"D.willDisappear", "A.willAppear", "D.didDisappear", "A.didAppear"}));
}

// The window's keys: Escape and Alt+Left go back (never past the root),
// Escape first takes back a shown alert (its cancel action) and ends a
// search being edited; Ctrl+F puts the focus in the shown search field.
TEST_F(ContainersTest, TheWindowsKeysGoBackCancelAndSearch) {
    auto* root = screen("A");
    auto* nav = new NavigationController(root);
    ScreenDriver driver = show(nav);
    auto* search = new SearchBar(root);
    search->setGeometry(0, 60, 300, 44);
    search->show();
    int cancels = 0;
    search->onCancel = [&] { ++cancels; };
    for (const Qt::KeyboardModifiers mods : {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::AltModifier)}) {
        nav->pushViewController(screen("B"), false);
        driver.pump();
        take();
        driver.pressKey(mods == Qt::NoModifier ? Qt::Key_Escape : Qt::Key_Left, mods);
        EXPECT_EQ(take(), (Log{"B.willDisappear", "A.willAppear", "B.didDisappear", "A.didAppear"}));
    }
    driver.pressKey(Qt::Key_Escape);
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    EXPECT_TRUE(take().empty()) << "the root stays";

    driver.pressKey(Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(driver.focusWidget(), search->searchTextField());
    EXPECT_TRUE(search->isEditing());
    driver.pressKey(Qt::Key_Escape);
    EXPECT_FALSE(search->isEditing());
    EXPECT_EQ(cancels, 1);

    std::vector<std::string> chosen;
    auto* alert = new AlertController("Leave?", "", AlertControllerStyle::Alert);
    alert->addAction("Stay", AlertActionStyle::Cancel, [&] { chosen.push_back("stay"); });
    alert->addAction("Leave", AlertActionStyle::Default, [&] { chosen.push_back("leave"); });
    nav->pushViewController(screen("C"), false);
    alert->show(window_.get());
    driver.pump();
    take();
    driver.pressKey(Qt::Key_Left, Qt::AltModifier);
    EXPECT_TRUE(take().empty()) << "nothing goes back under an alert";
    driver.pressKey(Qt::Key_Escape);
    EXPECT_EQ(chosen, (std::vector<std::string>{"stay"}));
    EXPECT_EQ(driver.shownAlert(), nullptr);
    EXPECT_EQ(nav->viewControllers().size(), 2u);
}

TEST_F(ContainersTest, ATabSwitchAndAPresentationRunTheCallbacksInOrder) {
    auto* tabs = new TabBarController();
    auto* first = screen("T0");
    auto* second = screen("T1");
    first->tabBarItem().setTitle("First");
    second->tabBarItem().setTitle("Second");
    tabs->setViewControllers({first, second});
    ScreenDriver driver = show(tabs);
    EXPECT_EQ(take(), (Log{"T0.didLoad", "T0.willAppear", "T0.didAppear"}));

    ASSERT_TRUE(driver.tap("Second"));
    EXPECT_EQ(take(), (Log{"T1.didLoad", "T0.willDisappear", "T1.willAppear", "T0.didDisappear", "T1.didAppear"}));
    EXPECT_EQ(tabs->selectedIndex(), 1);
    tabs->setSelectedIndex(1);
    tabs->setSelectedIndex(7);
    EXPECT_TRUE(take().empty()) << "the same tab, or none: nothing moves";

    // Full screen over the tab bar, then dismissed.
    auto* modal = new NavigationController(screen("M"));
    second->presentViewController(modal, true);
    EXPECT_EQ(take(), (Log{"T1.willDisappear", "M.didLoad", "M.willAppear", "T1.didDisappear", "M.didAppear"}));
    EXPECT_EQ(modal->presentingViewController(), second);
    EXPECT_EQ(window_->presentedScreens(), (std::vector<Screen*>{modal}));
    EXPECT_EQ(modal->geometry(), window_->rect());
    driver.savePng("presentation_full_screen_over_tabs");
    modal->dismissViewController(true);
    EXPECT_EQ(take(), (Log{"M.willDisappear", "T1.willAppear", "M.didDisappear", "T1.didAppear"}));
    EXPECT_TRUE(window_->presentedScreens().empty());
}

TEST_F(ContainersTest, TheBarShowsTitleViewsAndCustomItems) {
    auto* root = screen("Root");
    auto* nav = new NavigationController(root);
    ScreenDriver driver = show(nav);
    EXPECT_EQ(nav->navigationBar()->titleLabel()->text(), "Root");

    int added = 0, backs = 0;
    root->navigationItem().setRightBarButtonItem(BarButtonItem::withTitle("Add", [&] { ++added; }));
    ASSERT_TRUE(driver.tap("Add"));
    EXPECT_EQ(added, 1);

    // A custom back button replaces the default one.
    auto* next = screen("Next");
    auto* back = new QToolButton();
    back->setText("Return");
    QObject::connect(back, &QToolButton::clicked, [&] { ++backs; });
    next->navigationItem().setLeftBarButtonItem(BarButtonItem::withCustomView(back));
    auto* title = new QLabel("Custom title");
    next->navigationItem().setTitleView(title);
    nav->pushViewController(next, false);
    driver.pump();
    EXPECT_EQ(driver.findButton("Back"), nullptr);
    EXPECT_TRUE(driver.showsText("Custom title"));
    EXPECT_FALSE(driver.showsText("Next"));
    ASSERT_TRUE(driver.tap("Return"));
    EXPECT_EQ(backs, 1);
    EXPECT_EQ(nav->topViewController(), next) << "the custom button does what its screen says";

    NavigationBarAppearance look;
    look.backgroundColor = QColor(0x1F, 0x6F, 0xD1);
    look.titleTextColor = Qt::white;
    nav->navigationBar()->setStandardAppearance(look);
    nav->navigationBar()->setScrollEdgeAppearance(look);
    EXPECT_EQ(nav->navigationBar()->effectiveBackgroundColor(), QColor(0x1F, 0x6F, 0xD1));
    EXPECT_EQ(nav->navigationBar()->effectiveTitleColor(), QColor(Qt::white));
    // Without a tint the items take the look's title colour, the custom
    // button included, so "Return" reads on the blue bar.
    EXPECT_EQ(back->palette().color(QPalette::ButtonText), QColor(Qt::white));
    nav->navigationBar()->setTintColor(QColor(0xFF, 0xEE, 0x00));
    EXPECT_EQ(back->palette().color(QPalette::ButtonText), QColor(0xFF, 0xEE, 0x00)) << "a tint wins";
    nav->navigationBar()->setTintColor(Qt::white);
    driver.savePng("navigation_custom_back_and_title_view");

    // Popping hands the custom views back to their item; nothing leaks or dangles.
    nav->popViewControllerAnimated(false);
    driver.pump();
    EXPECT_EQ(nav->navigationBar()->titleLabel()->text(), "Root");
}

// A screen that sets its bar items one by one while it loads, as screens do.
class ItemSettingScreen : public Screen {
  public:
    int added = 0;

  protected:
    void viewDidLoad() override {
        navigationItem().setTitleView(new QLabel("Loading title"));
        navigationItem().setRightBarButtonItem(BarButtonItem::withTitle("Draft", [] {}));
        navigationItem().setTitleView(new QLabel("Books"));
        navigationItem().setRightBarButtonItem(BarButtonItem::withTitle("Add", [this] { ++added; }));
    }
};

// Counts the widgets put on a widget (made there or adopted).
class WidgetsPut : public QObject {
  public:
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::ChildAdded && static_cast<QChildEvent*>(event)->child()->isWidgetType())
            ++count;
        return false;
    }
};

TEST_F(ContainersTest, ABarOffScreenIsBuiltOnceAsItShowsAndWorksAtOnce) {
    auto* root = new ItemSettingScreen();
    auto* nav = new NavigationController(root);
    WidgetsPut put;
    // The bar as the navigation controller holds it, without bringing it up to date.
    auto* bar = nav->findChild<NavigationBar*>();
    ASSERT_NE(bar, nullptr);
    bar->installEventFilter(&put);
    ScreenDriver driver = show(nav);
    EXPECT_EQ(put.count, 2) << "the items set while the window was being built reach the bar once: "
                               "one title view, one button";
    EXPECT_TRUE(driver.showsText("Books"));
    EXPECT_FALSE(driver.showsText("Loading title"));
    EXPECT_EQ(driver.findButton("Draft"), nullptr);
    // The button works the moment the window shows, by keyboard too.
    QAbstractButton* add = driver.findButton("Add");
    ASSERT_NE(add, nullptr);
    EXPECT_TRUE(add->isVisible());
    EXPECT_GT(add->width(), 0);
    add->setFocus(Qt::TabFocusReason);
    driver.pressKey(Qt::Key_Space);
    EXPECT_EQ(root->added, 1);
    driver.savePng("navigation_bar_built_as_it_shows");

    // On screen, a change shows at once; a controller off screen answers with
    // its top screen's item all the same.
    root->navigationItem().setRightBarButtonItem(BarButtonItem::withTitle("Edit", [] {}));
    EXPECT_NE(driver.findButton("Edit"), nullptr);
    auto* offScreen = new ItemSettingScreen();
    auto hidden = std::make_unique<NavigationController>(offScreen);
    offScreen->loadViewIfNeeded();
    const auto buttons = hidden->navigationBar()->findChildren<QToolButton*>();
    ASSERT_EQ(buttons.size(), 1);
    buttons.front()->click();
    EXPECT_EQ(offScreen->added, 1);
}

// An image button lent to the bar (flat, without a frame of its own) shows
// the keyboard's focus as the bar's own buttons do: a ring in the tint just
// around it, and none once the focus has moved on.
TEST_F(ContainersTest, AFocusedImageButtonOfTheBarIsRingedInTheTint) {
    auto* root = screen("Root");
    auto* nav = new NavigationController(root);
    ScreenDriver driver = show(nav);
    QImage plus(30, 30, QImage::Format_ARGB32_Premultiplied);
    plus.fill(Qt::transparent);
    auto* add = new QPushButton();
    add->setFlat(true);
    add->setFixedSize(30, 30);
    add->setIcon(QIcon(QPixmap::fromImage(plus)));
    add->setStyleSheet("QPushButton { border: none; background: transparent; }");
    root->navigationItem().setRightBarButtonItem(BarButtonItem::withCustomView(add));
    NavigationBar* bar = nav->navigationBar();
    NavigationBarAppearance look;
    look.backgroundColor = QColor(0x1F, 0x6F, 0xD1);
    bar->setStandardAppearance(look);
    bar->setScrollEdgeAppearance(look);
    bar->setTintColor(Qt::white);
    driver.pump();

    auto ringAt = [&](const QImage& drawn) {
        const QRect r(add->mapTo(bar, QPoint(0, 0)), add->size());
        const int midX = r.center().x(), midY = r.center().y();
        return std::vector<QColor>{drawn.pixelColor(midX, r.top() - 1), drawn.pixelColor(midX, r.bottom() + 1),
                                   drawn.pixelColor(r.left() - 1, midY), drawn.pixelColor(r.right() + 1, midY)};
    };
    add->setFocus(Qt::TabFocusReason);
    driver.pump();
    ASSERT_EQ(driver.focusWidget(), add);
    for (const QColor& c : ringAt(bar->grab().toImage())) EXPECT_EQ(c, QColor(Qt::white));
    driver.savePng("navigation_image_button_focused");

    bar->titleLabel()->setFocusPolicy(Qt::StrongFocus);
    bar->titleLabel()->setFocus(Qt::TabFocusReason);
    driver.pump();
    for (const QColor& c : ringAt(bar->grab().toImage())) EXPECT_EQ(c, QColor(0x1F, 0x6F, 0xD1));
}

// A push button that counts how often its size is asked.
class MeasuredButton : public QPushButton {
  public:
    mutable int measured = 0;
    QSize sizeHint() const override {
        ++measured;
        return QPushButton::sizeHint();
    }
};

// A view a screen lends the bar at its own size (an image button) is laid
// out at that size on its side, centred in the bar's height, and is never
// measured: a push button measures a sample text in its font even when it
// shows only an image, which would load that font for the first window.
TEST_F(ContainersTest, AViewLentToTheBarAtItsSizeKeepsItUnmeasured) {
    auto* root = screen("Root");
    auto* nav = new NavigationController(root);
    ScreenDriver driver = show(nav);
    auto* back = new MeasuredButton();
    back->setFixedSize(15, 30);
    auto* add = new MeasuredButton();
    add->setFixedSize(30, 30);
    root->navigationItem().setLeftBarButtonItem(BarButtonItem::withCustomView(back));
    root->navigationItem().setRightBarButtonItem(BarButtonItem::withCustomView(add));
    driver.pump();
    NavigationBar* bar = nav->navigationBar();
    EXPECT_EQ(back->mapTo(bar, QPoint(0, 0)), QPoint(8, 7));
    EXPECT_EQ(add->mapTo(bar, QPoint(0, 0)), QPoint(bar->width() - 8 - 30, 7));
    EXPECT_EQ(back->size(), QSize(15, 30));
    EXPECT_EQ(add->size(), QSize(30, 30));
    EXPECT_EQ(back->measured, 0);
    EXPECT_EQ(add->measured, 0);
}

TEST_F(ContainersTest, ContainersAnswerRotationFromTheirLastChild) {
    auto* a = screen("A");
    auto* b = screen("B");
    auto* c = screen("C");
    c->autorotate = false;
    c->orientations = kOrientationPortrait;
    auto* tabs = new TabBarController();
    tabs->setViewControllers({a, b, c});
    show(tabs);
    // The last tab refuses rotation: so does the tab bar, whichever tab shows.
    EXPECT_EQ(tabs->selectedIndex(), 0);
    EXPECT_FALSE(tabs->shouldAutorotate());
    EXPECT_EQ(tabs->supportedInterfaceOrientations(), static_cast<unsigned>(kOrientationPortrait));
    EXPECT_EQ(tabs->preferredInterfaceOrientationForPresentation(), kOrientationLandscapeLeft);

    auto* nav = new NavigationController(screen("Root"));
    auto* top = screen("Top");
    top->autorotate = false;
    nav->pushViewController(top, false);
    EXPECT_FALSE(nav->shouldAutorotate());
    nav->popViewControllerAnimated(false);
    EXPECT_TRUE(nav->shouldAutorotate());
    delete nav;
}

TEST_F(ContainersTest, TabImagesFollowTheirRenderingModes) {
    QImage shape(20, 20, QImage::Format_ARGB32);
    shape.fill(QColor(255, 0, 0));
    auto* a = screen("A");
    a->tabBarItem().setImage(shape);
    a->tabBarItem().setSelectedImage(shape, ImageRenderingMode::AlwaysOriginal);
    auto* b = screen("B");
    b->tabBarItem().setImage(shape);
    auto* tabs = new TabBarController();
    tabs->setViewControllers({a, b});
    tabs->tabBar()->setTintColor(QColor(0, 0, 255));
    tabs->tabBar()->setUnselectedItemTintColor(QColor(0, 255, 0));
    show(tabs);
    auto pixel = [&](int index) {
        QImage icon = tabs->tabBar()->buttonAt(index)->icon().pixmap(QSize(20, 20)).toImage();
        return icon.pixelColor(icon.width() / 2, icon.height() / 2);
    };
    EXPECT_EQ(pixel(0), QColor(255, 0, 0)) << "selected, own colours";
    EXPECT_EQ(pixel(1), QColor(0, 255, 0)) << "unselected, a template in the unselected tint";
    tabs->setSelectedIndex(1);
    EXPECT_EQ(pixel(0), QColor(0, 255, 0));
    EXPECT_EQ(pixel(1), QColor(0, 0, 255)) << "selected without a selected image: the image in the tint";
}

// A tab's images given by name are read when the tab first shows them: the
// selected image of a tab not chosen yet only when it is chosen (here by its
// shortcut). A bar hidden while its tints change shows them when it is back.
TEST_F(ContainersTest, TabImagesGivenByNameAreReadWhenFirstShown) {
    ImageFolder images;
    for (const char* name : {"one.png", "two.png"}) ASSERT_TRUE(images.write(name, Qt::black));
    ASSERT_TRUE(images.write("one_on.png", QColor(255, 0, 0)));
    ASSERT_TRUE(images.write("two_on.png", QColor(0, 0, 255)));
    auto* one = screen("One");
    one->tabBarItem().setImageNamed("one.png");
    one->tabBarItem().setSelectedImageNamed("one_on.png", ImageRenderingMode::AlwaysOriginal);
    auto* two = screen("Two");
    two->tabBarItem().setImageNamed("two.png");
    two->tabBarItem().setSelectedImageNamed("two_on.png", ImageRenderingMode::AlwaysOriginal);
    auto* tabs = new TabBarController();
    tabs->setViewControllers({one, two});
    tabs->tabBar()->setUnselectedItemTintColor(QColor(0, 255, 0));
    ScreenDriver driver = show(tabs);
    auto pixel = [&](int index) {
        QImage icon = tabs->tabBar()->buttonAt(index)->icon().pixmap(QSize(20, 20)).toImage();
        return icon.pixelColor(icon.width() / 2, icon.height() / 2);
    };
    EXPECT_EQ(pixel(0), QColor(255, 0, 0)) << "the chosen tab's selected image, its own colours";
    EXPECT_EQ(pixel(1), QColor(0, 255, 0)) << "the other's image in the unselected tint";

    // Read when the tab is first chosen: a picture changed on disk until then shows as it is now.
    ASSERT_TRUE(images.write("two_on.png", QColor(255, 255, 0)));
    driver.pressKey(Qt::Key_2, Qt::ControlModifier);
    EXPECT_EQ(tabs->selectedIndex(), 1);
    EXPECT_EQ(pixel(1), QColor(255, 255, 0));
    EXPECT_EQ(pixel(0), QColor(0, 255, 0));
    driver.savePng("tabs_images_read_when_shown");

    tabs->tabBar()->hide();
    tabs->tabBar()->setUnselectedItemTintColor(QColor(0, 0, 128));
    tabs->tabBar()->show();
    driver.pump();
    EXPECT_EQ(pixel(0), QColor(0, 0, 128)) << "a tint set while hidden shows with the bar";
}

// The tabs' pictures read and tinted ahead of the bar's first show (while a
// window's screens are made) are the ones it shows; after a change to the
// selection, a tint or an item the bar makes them again, as they are now.
TEST_F(ContainersTest, TabPicturesMadeAheadShowUnlessTheBarChangedSince) {
    ImageFolder images;
    ASSERT_TRUE(images.write("one.png", Qt::black));
    ASSERT_TRUE(images.write("one_on.png", QColor(255, 0, 0)));
    ASSERT_TRUE(images.write("two.png", Qt::black));
    ASSERT_TRUE(images.write("three.png", QColor(0, 0, 255)));
    struct Case {
        const char* change;
        std::function<void(TabBarController*, Screen*)> apply;
        QColor first, second;
    };
    const QColor blue(0, 0, 255), green(0, 255, 0), navy(0, 0, 128);
    const std::vector<Case> cases = {
        {"nothing", [](TabBarController*, Screen*) {}, QColor(255, 0, 0), green},
        {"the selection", [](TabBarController* tabs, Screen*) { tabs->setSelectedIndex(1); }, green, blue},
        {"a tint",
         [navy](TabBarController* tabs, Screen*) { tabs->tabBar()->setUnselectedItemTintColor(navy); },
         QColor(255, 0, 0), navy},
        {"an item",
         [](TabBarController*, Screen* two) {
             two->tabBarItem().setImageNamed("three.png", ImageRenderingMode::AlwaysOriginal);
         },
         QColor(255, 0, 0), blue},
    };
    for (const Case& c : cases) {
        auto* one = screen("One");
        one->tabBarItem().setImageNamed("one.png");
        one->tabBarItem().setSelectedImageNamed("one_on.png", ImageRenderingMode::AlwaysOriginal);
        auto* two = screen("Two");
        two->tabBarItem().setImageNamed("two.png");
        auto* tabs = new TabBarController();
        tabs->setViewControllers({one, two});
        tabs->tabBar()->setTintColor(blue);
        tabs->tabBar()->setUnselectedItemTintColor(green);
        tabs->tabBar()->preparePictures();
        std::vector<qint64> ahead;
        for (const char* name : {"tab0", "tab1"})
            ahead.push_back(tabs->tabBar()->findChild<QToolButton*>(name)->icon().cacheKey());
        c.apply(tabs, two);
        ScreenDriver driver = show(tabs);
        auto pixel = [&](int index) {
            QImage icon = tabs->tabBar()->buttonAt(index)->icon().pixmap(QSize(20, 20)).toImage();
            return icon.pixelColor(icon.width() / 2, icon.height() / 2);
        };
        EXPECT_EQ(pixel(0), c.first) << c.change;
        EXPECT_EQ(pixel(1), c.second) << c.change;
        const bool changed = std::string(c.change) != "nothing";
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(tabs->tabBar()->buttonAt(i)->icon().cacheKey() != ahead[static_cast<size_t>(i)], changed)
                << c.change << ", tab " << i;
        if (!changed) driver.savePng("tabs_pictures_made_ahead");
        window_.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// A screen with a button on its navigation bar and a field in its content,
// each named after the screen, for the focus order.
class FormScreen : public Screen {
  public:
    explicit FormScreen(const QString& name) : name_(name) {
        setTitle(name);
        navigationItem().setRightBarButtonItem(BarButtonItem::withTitle("Act " + name, [] {}));
    }

  protected:
    void viewDidLoad() override {
        auto* field = new QLineEdit(this);
        field->setObjectName("field of " + name_);
        field->setGeometry(20, 20, 200, 30);
    }

  private:
    QString name_;
};

// The tabs a deferred tab bar makes late take the same focus order, items
// and life cycle as tabs made at once: compared side by side, with a tab
// reached first by its shortcut and another by a tap.
TEST_F(ContainersTest, ATabMadeWhenFirstShownKeepsTheFocusOrderOfOneMadeAtOnce) {
    auto tabItem = [](const QString& title) {
        TabBarItem item;
        item.setTitle(title);
        return item;
    };
    auto tabNames = std::vector<QString>{"One", "Two", "Three"};
    // The focus order round the window from the focused widget, by name.
    auto focusRound = [](ScreenDriver& driver) {
        QStringList names;
        for (int i = 0; i < 8; ++i) {
            driver.pressKey(Qt::Key_Tab);
            QWidget* w = driver.focusWidget();
            auto* button = qobject_cast<QAbstractButton*>(w);
            names << (w == nullptr ? QString("none") : button != nullptr ? button->text() : w->objectName());
        }
        return names;
    };
    std::vector<QStringList> rounds[2];
    for (int deferred = 0; deferred < 2; ++deferred) {
        auto* tabs = new TabBarController();
        std::vector<int> made(3, 0);
        auto make = [&made, &tabNames](int i) {
            ++made[static_cast<size_t>(i)];
            return new NavigationController(new FormScreen(tabNames[static_cast<size_t>(i)]));
        };
        if (deferred) {
            Screen* first = make(0);
            first->tabBarItem() = tabItem("One");
            std::vector<TabBarController::DeferredTab> later;
            for (int i = 1; i < 3; ++i)
                later.push_back({tabItem(tabNames[static_cast<size_t>(i)]), [make, i] { return make(i); }});
            tabs->setDeferredViewControllers(first, std::move(later));
        } else {
            std::vector<Screen*> all;
            for (int i = 0; i < 3; ++i) {
                all.push_back(make(i));
                all.back()->tabBarItem() = tabItem(tabNames[static_cast<size_t>(i)]);
            }
            tabs->setViewControllers(all);
        }
        ScreenDriver driver = show(tabs);
        EXPECT_EQ(made, (std::vector<int>{1, deferred ? 0 : 1, deferred ? 0 : 1}));
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(tabs->tabBar()->buttonAt(i)->text(), tabNames[static_cast<size_t>(i)]) << deferred;
        rounds[deferred].push_back(focusRound(driver));
        // The shortcut reaches a tab not made yet.
        driver.pressKey(Qt::Key_3, Qt::ControlModifier);
        EXPECT_EQ(tabs->selectedIndex(), 2);
        EXPECT_EQ(made[2], 1);
        EXPECT_EQ(tabs->selectedViewController()->tabBarItem().title(), "Three");
        EXPECT_EQ(tabs->selectedViewController()->appearanceState(), Screen::AppearanceState::Appeared);
        rounds[deferred].push_back(focusRound(driver));
        ASSERT_TRUE(driver.tap("Two"));
        EXPECT_EQ(tabs->selectedIndex(), 1);
        rounds[deferred].push_back(focusRound(driver));
        // A pushed screen's back button joins its tab's bar.
        dynamic_cast<NavigationController*>(tabs->selectedViewController())
            ->pushViewController(new FormScreen("Pushed"), false);
        driver.pump();
        rounds[deferred].push_back(focusRound(driver));
        driver.savePng(deferred ? "tabs_deferred_second_pushed" : "tabs_eager_second_pushed");
        EXPECT_EQ(tabs->viewControllers().size(), 3u);
        EXPECT_EQ(made, (std::vector<int>{1, 1, 1})) << "each tab made once";
        window_.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    ASSERT_EQ(rounds[0].size(), rounds[1].size());
    for (size_t i = 0; i < rounds[0].size(); ++i)
        EXPECT_EQ(rounds[1][i], rounds[0][i]) << "round " << i << ": " << rounds[0][i].join(", ").toStdString()
                                              << " / deferred " << rounds[1][i].join(", ").toStdString();
    // Asked for, every deferred tab is made.
    auto* tabs = new TabBarController();
    std::vector<TabBarController::DeferredTab> later;
    later.push_back({tabItem("Later"), [this] { return screen("L"); }});
    tabs->setDeferredViewControllers(screen("F"), std::move(later));
    show(tabs);
    ASSERT_EQ(tabs->viewControllers().size(), 2u);
    EXPECT_EQ(tabs->viewControllers()[1]->title(), "L");
    EXPECT_EQ(tabs->viewControllers()[1]->tabBarItem().title(), "Later");
}

}  // namespace

// A back title longer than the bar's share for it is cut at its end with an
// ellipsis and keeps its arrow; a short one shows whole. A button centres its
// text, so without the cut a narrow window lost both ends of the title.
// A screen whose title is a label of its own (a title view) with a long
// text, a file's name: the label keeps its start and ends with an ellipsis
// in the room between the bar's items, is heard whole, and shows whole again
// once there is room.
TEST_F(ContainersTest, ALongTitleViewKeepsItsStartAndEndsWithAnEllipsis) {
    const QString longTitle = "A very long file name for the quarterly contact list of the whole office 2026";
    auto* nav = new NavigationController(screen("Root"));
    ScreenDriver driver = show(nav);
    window_->resize(400, 560);
    auto* next = screen("Next");
    next->navigationItem().setRightBarButtonItem(BarButtonItem::withTitle("Import", [] {}));
    auto* label = new QLabel(longTitle);
    label->setTextFormat(Qt::PlainText);
    label->adjustSize();
    next->navigationItem().setTitleView(label);
    nav->pushViewController(next, false);
    driver.pump();
    EXPECT_TRUE(label->text().startsWith("A very long")) << label->text().toStdString();
    EXPECT_TRUE(label->text().endsWith(QChar(0x2026))) << label->text().toStdString();
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width()) << "nothing is clipped";
    EXPECT_EQ(label->accessibleName(), longTitle);
    // Clear of the bar's items on both sides.
    const QRect shown = label->geometry();
    for (const QString& item : {QString("Import"), QString("Back")}) {
        QAbstractButton* button = driver.findButton(item);
        ASSERT_NE(button, nullptr) << item.toStdString();
        EXPECT_FALSE(shown.intersects(button->geometry())) << item.toStdString();
    }
    driver.savePng("navigation_long_title_view_cut");

    window_->resize(1600, 800);
    driver.pump();
    EXPECT_EQ(label->text(), longTitle);
    // A title its screen sets later is cut from its own start.
    label->setText("Another long title that its screen sets while it is shown on the bar");
    window_->resize(400, 560);
    driver.pump();
    EXPECT_TRUE(label->text().startsWith("Another long")) << label->text().toStdString();
    EXPECT_TRUE(label->text().endsWith(QChar(0x2026))) << label->text().toStdString();
}

TEST_F(ContainersTest, ALongBackTitleKeepsItsArrowAndEndsWithAnEllipsis) {
    const QString longTitle = "contacts-100000 of the whole office and its branches";
    auto* nav = new NavigationController(screen(longTitle.toStdString()));
    ScreenDriver driver = show(nav);
    window_->resize(400, 560);
    nav->pushViewController(screen("Card"), false);
    driver.pump();
    auto* back = nav->navigationBar()->findChild<QToolButton*>("navigationBackButton");
    ASSERT_NE(back, nullptr);
    const QString shown = back->text();
    EXPECT_TRUE(shown.startsWith(QString::fromUtf8("\u2039 "))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_LE(back->sizeHint().width(), nav->navigationBar()->width() / 3);
    driver.savePng("navigation_long_back_title_cut");

    // The pushed screen's own long title keeps its start and ends with an
    // ellipsis; its accessible name is whole.
    nav->pushViewController(screen(longTitle.toStdString()), false);
    driver.pump();
    QLabel* title = nav->navigationBar()->titleLabel();
    EXPECT_TRUE(title->text().startsWith("contacts-100000")) << title->text().toStdString();
    EXPECT_TRUE(title->text().endsWith(QChar(0x2026))) << title->text().toStdString();
    EXPECT_EQ(title->accessibleName(), longTitle);
    nav->popViewControllerAnimated(false);
    driver.pump();
    back = nav->navigationBar()->findChild<QToolButton*>("navigationBackButton");
    ASSERT_NE(back, nullptr);

    // Wider, the same title is whole again.
    window_->resize(1600, 800);
    driver.pump();
    EXPECT_EQ(back->text(), QString::fromUtf8("\u2039 ") + longTitle);
}
