#include "platform/ui/testing/ScreenDriver.h"

#include "platform/ui/MnemonicText.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleHints>
#include <QAbstractItemModelTester>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>
#include <typeinfo>

#include "platform/foundation/Clock.h"
#include "platform/foundation/GlobalQueue.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/ProgressOverlay.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TableView.h"
#include "platform/ui/testing/ClockAnimationDriver.h"
#include "platform/ui/testing/DrawnContrast.h"
#include "platform/ui/testing/ShotCases.h"

#include <gtest/gtest.h>

namespace {

// The widgets of a type under a widget, in tree order. Our widget classes
// carry no meta-object of their own, so the type is told by dynamic_cast.
template <class T>
std::vector<T*> descendants(QWidget* root) {
    std::vector<T*> out;
    if (root == nullptr) return out;
    for (QWidget* w : root->findChildren<QWidget*>())
        if (auto* t = dynamic_cast<T*>(w)) out.push_back(t);
    return out;
}

}  // namespace

ScreenDriver::ScreenDriver(QWidget* window, ManualClock* clock, std::string pngFolder)
    : window_(window), clock_(clock), pngFolder_(std::move(pngFolder)) {
    // What the screens show depends on the injected clock alone: Qt's own
    // animations move with it, and the text cursor stays on instead of
    // blinking on the wall clock.
    ClockAnimationDriver::ensureInstalled();
    QGuiApplication::styleHints()->setCursorFlashTime(0);
    const ShotPass& pass = shotPass();
    if (pass.active && pass.size.isValid() && window_ != nullptr && window_->size() != pass.size) {
        window_->resize(pass.size);
        QCoreApplication::sendPostedEvents();
    }
}

namespace {

std::function<std::string()>& themeName() {
    static std::function<std::string()> current;
    return current;
}

std::string envText(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

}  // namespace

std::string ScreenDriver::ShotPass::sizeName() const {
    return size.isValid() ? std::to_string(size.width()) + "x" + std::to_string(size.height()) : "default";
}

const ScreenDriver::ShotPass& ScreenDriver::shotPass() {
    static const ShotPass pass = [] {
        ShotPass p;
        p.root = envText("TABULON_SHOT_DIR");
        p.active = !p.root.empty();
        const QStringList size = QString::fromStdString(envText("TABULON_SHOT_SIZE")).split('x');
        if (size.size() == 2 && size[0].toInt() > 0 && size[1].toInt() > 0)
            p.size = QSize(size[0].toInt(), size[1].toInt());
        if (envText("TABULON_SHOT_THEME") == "night") p.theme = "night";
        return p;
    }();
    return pass;
}

void ScreenDriver::setThemeName(std::function<std::string()> current) { themeName() = std::move(current); }

namespace {

// Every table's models get Qt's model tester (fatal: a broken model stops
// the test) the first time a pump sees them; it lives as long as its model.
void testTableModels() {
    for (QWidget* w : QApplication::allWidgets()) {
        auto* table = dynamic_cast<TableView*>(w);
        if (table == nullptr) continue;
        for (QAbstractItemModel* model : {static_cast<QAbstractItemModel*>(table->tableModel()), table->flatModel()}) {
            if (model->property("tabulonModelTested").toBool()) continue;
            model->setProperty("tabulonModelTested", true);
            new QAbstractItemModelTester(model, QAbstractItemModelTester::FailureReportingMode::Fatal, model);
        }
    }
}

}  // namespace

void ScreenDriver::pump() {
    testTableModels();
    // A queued task may post Qt events and the other way round: go round until
    // a full turn finds nothing to do (bounded, so a task that reposts itself
    // forever fails the test instead of hanging it).
    int quietTurns = 0;
    for (int turn = 0; turn < 1000 && quietTurns < 2; ++turn) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        const size_t ran = MainQueue::main().runDue();
        ClockAnimationDriver::advanceIfRunning();
        quietTurns = ran == 0 ? quietTurns + 1 : 0;
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    testTableModels();
}

bool ScreenDriver::nothingLeftToRun() {
    // In this order: once the background queue is idle, whatever its tasks
    // posted is already on the main queue, so a main queue with nothing due
    // next means no work is in flight anywhere.
    if (!GlobalQueue::shared().idle()) return false;
    const std::optional<MainQueue::Clock::duration> next = MainQueue::main().timeUntilNextTimer();
    return !next || *next > MainQueue::Clock::duration::zero();
}

bool ScreenDriver::settle(const std::function<bool()>& done, const std::function<void()>& betweenTurns,
                          std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
        pump();
        if (nothingLeftToRun() && (!done || done())) return true;
        if (betweenTurns) {
            betweenTurns();
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

void ScreenDriver::runMainQueueOnce() {
    QCoreApplication::sendPostedEvents();
    MainQueue::main().runDue();
}

void ScreenDriver::advanceSeconds(double seconds) {
    if (clock_ != nullptr) clock_->advanceSeconds(seconds);
    pump();
}

QStringList ScreenDriver::leftovers() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QStringList out;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // Qt's own hidden helpers (a combo box's or menu's popup parts) are not ours.
        if (w->inherits("QComboBoxPrivateContainer") || w->inherits("QMenu") || w->inherits("QTipLabel")) continue;
        out << QStringLiteral("top-level widget %1 \"%2\"%3")
                   .arg(QString::fromLatin1(typeid(*w).name()), w->objectName(),
                        w->isVisible() ? QStringLiteral(" (visible)") : QString());
    }
    return out;
}

QWidget* ScreenDriver::focusWidget() const {
    QWidget* focus = QApplication::focusWidget();
    if (focus == nullptr || window_ == nullptr || focus->window() != window_ || !focus->isVisible()) return nullptr;
    return focus;
}

void ScreenDriver::pressKey(Qt::Key key, Qt::KeyboardModifiers modifiers) {
    if (window_ == nullptr) return;
    // Window shortcuts answer only in the active window.
    if (QApplication::activeWindow() != window_) {
        window_->activateWindow();
        pump();
    }
    QWidget* target = focusWidget();
    QTest::keyClick(target != nullptr ? target : window_, key, modifiers);
    pump();
}

QAbstractButton* ScreenDriver::findButton(const QString& title) const {
    if (window_ == nullptr) return nullptr;
    const auto buttons = window_->findChildren<QAbstractButton*>();
    // Later children lie on top (presented screens are added last).
    for (auto it = buttons.rbegin(); it != buttons.rend(); ++it) {
        QAbstractButton* b = *it;
        if (!b->isVisible() || !b->isEnabled()) continue;
        if (MnemonicText::shown(b->text()) == title || b->accessibleName() == title) return b;
    }
    return nullptr;
}

void ScreenDriver::clickWidgetAt(QWidget* widget, const QPoint& local) {
    const QPoint inWindow = widget->mapTo(widget->window(), local);
    QWidget* target = widget->window()->childAt(inWindow);
    if (target == nullptr) target = widget->window();
    const QPoint at = target->mapFrom(widget->window(), inWindow);
    const QPointF global = target->mapToGlobal(QPointF(at));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}

void ScreenDriver::dragWidget(QWidget* widget, const QPoint& from, const QPoint& to) {
    auto send = [&](QEvent::Type type, const QPoint& p, Qt::MouseButtons buttons) {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent e(type, QPointF(p), widget->mapToGlobal(QPointF(p)), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(widget, &e);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    const int steps = 6;
    for (int i = 1; i <= steps; ++i) send(QEvent::MouseMove, from + (to - from) * i / steps, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, to, Qt::NoButton);
}

bool ScreenDriver::tapButton(QAbstractButton* button) {
    if (button == nullptr) return false;
    bool clicked = false;
    auto connection = QObject::connect(button, &QAbstractButton::clicked, [&clicked] { clicked = true; });
    clickWidgetAt(button, button->rect().center());
    QObject::disconnect(connection);
    pump();
    return clicked;
}

bool ScreenDriver::tap(const QString& title) { return tapButton(findButton(title)); }

void ScreenDriver::tapAt(const QPoint& windowPoint) {
    if (window_ == nullptr) return;
    clickWidgetAt(window_, windowPoint);
    pump();
}

QStringList ScreenDriver::visibleTexts() const {
    QStringList texts;
    if (window_ == nullptr) return texts;
    for (QWidget* w : window_->findChildren<QWidget*>()) {
        if (!w->isVisible()) continue;
        QString text;
        if (auto* label = qobject_cast<QLabel*>(w))
            text = label->text();
        else if (auto* button = qobject_cast<QAbstractButton*>(w))
            text = MnemonicText::shown(button->text());
        if (!text.isEmpty()) texts << text;
    }
    for (const QStringList& row : visibleRowTexts()) texts << row;
    return texts;
}

bool ScreenDriver::showsText(const QString& text) const { return visibleTexts().contains(text); }

AlertController* ScreenDriver::shownAlert() const {
    return window_ == nullptr ? nullptr : AlertController::shownIn(window_);
}

QString ScreenDriver::alertTitle() const {
    AlertController* a = shownAlert();
    return a != nullptr ? a->title() : QString();
}

QString ScreenDriver::alertMessage() const {
    AlertController* a = shownAlert();
    return a != nullptr ? a->message() : QString();
}

std::vector<std::pair<QString, AlertActionStyle>> ScreenDriver::alertButtons() const {
    std::vector<std::pair<QString, AlertActionStyle>> out;
    if (AlertController* a = shownAlert())
        for (const AlertAction& action : a->actions()) out.emplace_back(action.title, action.style);
    return out;
}

bool ScreenDriver::pressAlertButton(const QString& title) {
    AlertController* a = shownAlert();
    if (a == nullptr) return false;
    for (QPushButton* b : a->findChildren<QPushButton*>("alertAction"))
        if (MnemonicText::shown(b->text()) == title && b->isVisible()) return tapButton(b);
    return false;
}

ProgressOverlay* ScreenDriver::shownOverlay() const {
    if (window_ == nullptr) return nullptr;
    const auto all = descendants<ProgressOverlay>(window_);
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if ((*it)->isVisible() && !(*it)->isFinished()) return *it;
    return nullptr;
}

QString ScreenDriver::overlayText() const {
    ProgressOverlay* o = shownOverlay();
    return o != nullptr ? o->labelText() : QString();
}

SearchBar* ScreenDriver::shownSearchBar() const {
    if (window_ == nullptr) return nullptr;
    const auto all = descendants<SearchBar>(window_);
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if ((*it)->isVisible()) return *it;
    return nullptr;
}

bool ScreenDriver::typeIntoSearchField(const QString& text, bool replace) {
    SearchBar* bar = shownSearchBar();
    if (bar == nullptr) return false;
    QLineEdit* field = bar->searchTextField();
    field->window()->activateWindow();
    field->setFocus(Qt::MouseFocusReason);
    auto key = [&](int code, const QString& t, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QKeyEvent press(QEvent::KeyPress, code, mods, t);
        QApplication::sendEvent(field, &press);
        QKeyEvent release(QEvent::KeyRelease, code, mods, t);
        QApplication::sendEvent(field, &release);
    };
    if (replace && !field->text().isEmpty()) {
        key(Qt::Key_A, QString(), Qt::ControlModifier);
        key(Qt::Key_Backspace, QString());
    }
    for (const QChar c : text) key(0, QString(c));
    pump();
    return true;
}

TableView* ScreenDriver::shownTable() const {
    if (window_ == nullptr) return nullptr;
    const auto all = descendants<TableView>(window_);
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if ((*it)->isVisible()) return *it;
    return nullptr;
}

std::vector<std::string> ScreenDriver::describeTable(TableView* table) {
    std::vector<std::string> out;
    if (table == nullptr) return out;
    for (int s = 0; s < table->numberOfSections(); ++s) {
        out.push_back("## " + table->headerTitle(s).toStdString());
        for (int r = 0; r < table->numberOfRowsInSection(s); ++r)
            out.push_back(table->rowTexts({s, r}).join("|").toStdString());
    }
    return out;
}

bool ScreenDriver::shownTableScrolls() const {
    TableView* table = shownTable();
    if (table == nullptr) return false;
    const QScrollBar* bar = table->verticalScrollBar();
    return bar->isVisible() || bar->maximum() > 0;
}

std::vector<QStringList> ScreenDriver::visibleRowTexts() const {
    std::vector<QStringList> out;
    if (window_ == nullptr) return out;
    for (TableView* table : descendants<TableView>(window_)) {
        if (!table->isVisible()) continue;
        for (const IndexPath& ip : table->indexPathsForVisibleRows()) out.push_back(table->rowTexts(ip));
    }
    return out;
}

IndexPath ScreenDriver::findRow(const QString& text) const {
    TableView* table = shownTable();
    if (table == nullptr) return {};
    for (const IndexPath& ip : table->indexPathsForVisibleRows())
        if (table->rowTexts(ip).contains(text)) return ip;
    for (int s = 0; s < table->numberOfSections(); ++s)
        for (int r = 0; r < table->numberOfRowsInSection(s); ++r)
            if (table->rowTexts(IndexPath{s, r}).contains(text)) return IndexPath{s, r};
    return {};
}

bool ScreenDriver::tapRow(const QString& text) {
    TableView* table = shownTable();
    const IndexPath ip = findRow(text);
    if (table == nullptr || !ip.isValid()) return false;
    table->scrollToRowAtIndexPath(ip);
    pump();
    clickWidgetAt(table->viewport(), table->rectForRowAtIndexPath(ip).center());
    pump();
    return true;
}

bool ScreenDriver::tapInRow(const QString& rowText, const QString& objectName) {
    TableView* table = shownTable();
    const IndexPath ip = findRow(rowText);
    if (table == nullptr || !ip.isValid()) return false;
    table->scrollToRowAtIndexPath(ip);
    pump();
    const QRect part = table->rectForRowPart(ip, objectName);
    if (part.isEmpty()) return false;
    clickWidgetAt(table->viewport(), part.center());
    pump();
    return true;
}

bool ScreenDriver::swipeRowLeft(const QString& rowText) {
    TableView* table = shownTable();
    const IndexPath ip = findRow(rowText);
    if (table == nullptr || !ip.isValid()) return false;
    table->scrollToRowAtIndexPath(ip);
    pump();
    const QRect r = table->rectForRowAtIndexPath(ip);
    dragWidget(table->viewport(), QPoint(r.right() - 40, r.center().y()), QPoint(r.right() - 160, r.center().y()));
    pump();
    return true;
}

bool ScreenDriver::tapUtilityButton(const QString& title) {
    TableView* table = shownTable();
    if (table == nullptr) return false;
    const auto rects = table->utilityButtonRects();
    const auto& buttons = table->openUtilityButtons();
    for (size_t i = 0; i < rects.size() && i < buttons.size(); ++i) {
        if (buttons[i].title != title) continue;
        clickWidgetAt(table->viewport(), rects[i].center());
        pump();
        return true;
    }
    return false;
}

bool ScreenDriver::tapSectionIndex(const QString& title) {
    TableView* table = shownTable();
    if (table == nullptr) return false;
    const int i = table->sectionIndexTitles().indexOf(title);
    QWidget* bar = table->sectionIndexBar();
    if (i < 0 || !bar->isVisible()) return false;
    clickWidgetAt(bar, table->sectionIndexTitleRect(i).center());
    pump();
    return true;
}

std::string ScreenDriver::savePng(const std::string& name) const {
    if (window_ == nullptr || pngFolder_.empty()) return "";
    // Also a state this pass leaves to the other theme's: the case is one
    // the PNG passes run.
    ShotCases::noteDrawing();
    const ShotPass& pass = shotPass();
    QString folder = QString::fromStdString(pngFolder_);
    QString state = QString::fromStdString(name);
    if (pass.active) {
        // A pass: the theme goes into the folder's name, not the file's.
        for (const char* ending : {"_light", "_night", "-light", "-night"})
            if (state.size() > 6 && state.endsWith(QLatin1String(ending))) state.chop(6);
        const std::string theme = themeName() ? themeName()() : pass.theme;
        const std::string set = QDir(folder).dirName().toStdString();
        folder = QString::fromStdString(pass.root + "/" + pass.sizeName() + "-" + theme + "/" + set);
        // A state drawn after the test switched to the other theme is that
        // theme's pass's to save: the passes run side by side, and the
        // other pass reaches the state on its own way, so the folder would
        // hold whichever of the two was saved last. Its path there is given.
        if (theme != pass.theme) return (folder + "/" + state + ".png").toStdString();
    }
    QDir().mkpath(folder);
    const QString path = folder + "/" + state + ".png";
    const QPixmap shot = window_->grab();
    if (shot.isNull() || !shot.save(path, "PNG")) return "";
    // Each saved state of the application's themed screens (whose fixture
    // tells the theme) is measured for contrast as drawn, in the theme it is
    // drawn in; at the tests' own size only (a larger window draws the same
    // colours). The table kit's own widget tests draw in Qt's palette.
    // TABULON_DRAWN_CONTRAST=0 turns the measuring off (to look at a state
    // without it).
    static const bool measuring = envText("TABULON_DRAWN_CONTRAST") != "0";
    if (measuring && themeName() && (!pass.active || !pass.size.isValid())) {
        const std::string theme = themeName() ? themeName()() : pass.theme;
        reportContrast(QDir(folder).dirName().toStdString() + "/" + state.toStdString() + " in " + theme,
                       shot.toImage());
    }
    return path.toStdString();
}

void ScreenDriver::reportContrast(const std::string& state, const QImage& shot) const {
    for (const DrawnContrast& measured : DrawnContrastMeter::measure(window_, shot)) {
        if (measured.passes()) continue;
        const std::string line = "contrast: " + state + ": " + measured.describe().toStdString();
        // The PNG passes fail on these lines (scripts/png-pass.sh); a test
        // run fails the test that drew the state.
        std::fprintf(stderr, "%s\n", line.c_str());
        if (::testing::UnitTest::GetInstance()->current_test_info() != nullptr) ADD_FAILURE() << line;
    }
}
