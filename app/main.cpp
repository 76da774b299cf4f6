// The executable: wires the platform to Qt and hands over to the delegate.
//   - the main queue and the notification centre run on Qt's event loop;
//   - the home folder is the default one ($TABULON_HOME overrides it);
//   - the export jobs write into the home's temporary "export/" folder;
//   - the transfer screens are installed (the "Import" route, the screen
//     for files opened from other applications), and the old version's tabs;
//   - the old version's reminders are delivered when due;
//   - files named on the command line, and files opened while the
//     application already runs for this home (handed to it over a local
//     socket), reach AppDelegate::openURL().
// With TABULON_ANNOUNCE_WINDOW set it prints, once the window has painted,
// how long that took and the rows its first screen shows, and then the
// message of each alert as it comes up on the window.
// Without a display it says so in one line instead of letting Qt abort.
// SIGTERM and SIGINT end it cleanly through the event loop.
// The font configuration loads, and Qt's font database fills from it, on a
// thread of its own while the application object and the window's screens
// are made (FontConfigPreload below).
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <unistd.h>

#include <fontconfig/fontconfig.h>

#include "formats/tasks/QXCTask.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/GlobalQueue.h"
#include "platform/foundation/MainQueue.h"
#include "platform/native/util_memory.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/MainQueueHost.h"
#include "platform/ui/SingleInstance.h"
#include "platform/ui/TableView.h"
#include "ui/main/tabs/AppDelegate.h"
#include "ui/main/global/QXFileObject.h"
#include "ui/main/theme/QXGlobal.h"
#include "oldversion/ui/LocalNotificationManager.h"
#include "oldversion/ui/OldCloudReturn.h"
#include "oldversion/ui/OldVersionTabs.h"
#include "ui/transfer/QXFileImportRun.h"
#include "ui/transfer/QXTransferScreens.h"

namespace {

const auto gProcessStart = std::chrono::steady_clock::now();

// Huge pages are held off from before the libraries' initialisers (which
// already allocate) until the start is over (util_allow_huge_pages below):
// the start touches a little of many 2 MiB ranges of the heap, which would
// otherwise each come in whole. The loader runs the executable's pre-init
// functions before any library's initialiser.
// Nothing here may allocate: the heap would start before the C library has
// set the environment, and so without the settings it names (MALLOC_CONF).
void holdOffHugePages(int, char**, char**) {
    util_defer_huge_pages();
}
__attribute__((section(".preinit_array"), used)) void (*const gHoldOffHugePages)(int, char**, char**) =
    holdOffHugePages;
int gSignalPipe[2] = {-1, -1};

// Loads the font configuration on a thread of its own while the main thread
// makes the application object and claims the home. The load (some forty XML
// files parsed, the font caches mapped) is about a third of the instructions
// to the first window, and nothing before the window's first text needs it.
// Once the application object is made (applicationMade) the same thread
// fills Qt's font database from that configuration (every font's family and
// style, a tenth of the main thread's work to the window): Qt's font database
// is shared by all threads and guarded by its own lock, so the main thread
// finds it filled, or waits on that lock while it is filled, instead of
// filling it itself. It then resolves the application's font once: the
// families that stand in for a missing character are looked up then (a sort
// of every font by fontconfig, 2.1 M instructions) and kept in that shared
// database for every font of the family, so the window's first text finds
// them there. The font engine it makes for that is its own (Qt keeps font
// engines per thread) and goes when the thread ends.
// The main thread waits for the configuration (awaitConfiguration) before the
// window's first text is measured: Qt asks fontconfig for the configuration
// when it first measures a text, and a request made while the load is still
// under way would load a second one of its own. Whatever path main() leaves
// by, the thread has ended by then (await), before the application object
// goes.
class FontConfigPreload {
public:
    FontConfigPreload() {
        try {
            loader_ = std::thread([this] {
                FcInit();
                std::unique_lock<std::mutex> lock(mutex_);
                configured_ = true;
                changed_.notify_all();
                changed_.wait(lock, [this] { return applicationMade_ || ending_; });
                if (ending_) return;
                lock.unlock();
                (void)QFontDatabase::families();
                // A start that hands its files to a running one and ends
                // shows no text: it does not wait for the fallback families.
                lock.lock();
                if (ending_) return;
                lock.unlock();
                (void)QFontMetricsF(QGuiApplication::font()).height();  // the fallback families
            });
        } catch (const std::system_error&) {
            // No thread: Qt loads the configuration itself when it needs it.
        }
    }
    ~FontConfigPreload() { await(); }
    FontConfigPreload(const FontConfigPreload&) = delete;
    FontConfigPreload& operator=(const FontConfigPreload&) = delete;
    // The application object exists: the font database may be filled.
    void applicationMade() {
        const std::lock_guard<std::mutex> lock(mutex_);
        applicationMade_ = true;
        changed_.notify_all();
    }
    // Returns once the font configuration has loaded (at once without the thread).
    void awaitConfiguration() {
        if (!loader_.joinable()) return;
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return configured_; });
    }
    // Returns once the thread has ended; a database not yet being filled is left to Qt.
    void await() {
        if (!loader_.joinable()) return;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            ending_ = true;
            changed_.notify_all();
        }
        loader_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool configured_ = false;
    bool applicationMade_ = false;
    bool ending_ = false;
    std::thread loader_;
};

// CPU time so far of the process or of the calling thread, in milliseconds.
double cpuMilliseconds(clockid_t clock) {
    timespec now{};
    ::clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

void onTerminate(int) {
    const char byte = 1;
    // Only async-signal-safe work here: the event loop does the rest.
    [[maybe_unused]] ssize_t n = ::write(gSignalPipe[1], &byte, 1);
}

std::string envValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// True when Qt can be expected to reach a display; else prints why.
bool displayAvailable() {
    const std::string platform = envValue("QT_QPA_PLATFORM");
    if (!platform.empty() && platform.rfind("xcb", 0) != 0 && platform.rfind("wayland", 0) != 0)
        return true;  // offscreen, vnc, ...: the user chose
    const std::string wayland = envValue("WAYLAND_DISPLAY");
    std::string display = envValue("DISPLAY");
    if (!wayland.empty()) return true;
    bool reachable = !display.empty();
    // A local display ":N" has its socket in /tmp/.X11-unix; a missing one
    // would make Qt abort.
    if (reachable && display[0] == ':') {
        const std::string number = display.substr(1, display.find('.') - 1);
        reachable = QFileInfo::exists(QString::fromStdString("/tmp/.X11-unix/X" + number));
    }
    if (!reachable) {
        std::fprintf(stderr,
                     "tabulon: no display to show the window on (%s); to run it under a virtual "
                     "display: xvfb-run -a scripts/run.sh\n",
                     display.empty() ? "DISPLAY and WAYLAND_DISPLAY are not set"
                                     : ("DISPLAY " + display + " cannot be reached").c_str());
    }
    return reachable;
}

// The arguments as URLs: a path becomes a file URL; "scheme:..." stays.
QStringList urlsFromArguments(const QStringList& args) {
    QStringList urls;
    for (const QString& arg : args) {
        if (arg.isEmpty()) continue;
        const QUrl url(arg, QUrl::StrictMode);
        if (url.isValid() && url.scheme().size() > 1)
            urls << arg;
        else
            urls << QUrl::fromLocalFile(QFileInfo(arg).absoluteFilePath()).toString();
    }
    return urls;
}

// The texts of the rows the window's visible lists show, rows apart by " | ".
QString shownRows(QWidget* window) {
    QStringList rows;
    if (window == nullptr) return {};
    for (QWidget* w : window->findChildren<QWidget*>()) {
        auto* table = dynamic_cast<TableView*>(w);
        if (table == nullptr || !table->isVisible()) continue;
        for (const IndexPath& ip : table->indexPathsForVisibleRows()) {
            const QStringList texts = table->rowTexts(ip);
            if (!texts.isEmpty()) rows << texts.join(' ');
        }
    }
    return rows.join(QStringLiteral(" | "));
}

void openAll(AppDelegate& delegate, const QStringList& urls) {
    for (const QString& url : urls) {
        if (delegate.openURL(url.toStdString())) {
            std::printf("tabulon: opened %s\n", qPrintable(url));
            std::fflush(stdout);
        } else {
            std::fprintf(stderr, "tabulon: cannot open %s (not a file address)\n", qPrintable(url));
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (!displayAvailable()) return 2;
    // How the heap keeps freed memory is set once, before any thread allocates.
    util_bound_free_memory();
    // Freed pages go back at once until the start is over: the start's
    // passing work (the font configuration parsed, the window laid out) frees
    // pages that nothing after it reuses, and the heap would otherwise hold
    // them for ten seconds, past the start's peak.
    (void)util_return_freed_pages_at_once();
    FontConfigPreload fonts;
    QApplication app(argc, argv);
    QApplication::setApplicationName("Tabulon");
    QApplication::setApplicationVersion(QString::fromStdString(QXGlobal::appVersion()));
    QApplication::setDesktopFileName("tabulon");
    fonts.applicationMade();

    QStringList args = QApplication::arguments();
    args.removeFirst();
    const QStringList urls = urlsFromArguments(args);

    const std::string home = AppHome::resolveRoot();
    SingleInstance instance(SingleInstance::serverNameFor(QString::fromStdString(home)));
    if (!instance.claim()) {
        // The application object, which goes first, may still ask fontconfig
        // for its configuration when it ends.
        fonts.await();
        if (instance.sendToRunning(urls)) {
            std::printf("tabulon: already running for %s; handed over %lld file(s)\n", home.c_str(),
                        static_cast<long long>(urls.size()));
            return 0;
        }
        if (!instance.problem().isEmpty())
            std::fprintf(stderr, "tabulon: %s\n", qPrintable(instance.problem()));
        else
            std::fprintf(stderr, "tabulon: another instance for %s does not answer\n", home.c_str());
        return 1;
    }

    MainQueueHost host(MainQueue::main());
    QXCTask::setTemporaryExportFolder(QXFileObject::temporaryFilePath() + "export/");
    // Before any import can start: the imports' working copies that earlier
    // processes left go.
    QXFileImportRun::clearLeftoverWork();

    if (::pipe(gSignalPipe) == 0) {
        std::signal(SIGTERM, onTerminate);
        std::signal(SIGINT, onTerminate);
        auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [] { QApplication::quit(); });
    }

    AppDelegate::Hooks hooks = AppDelegate::defaultHooks();
    QXInstallTransferScreens(hooks);
    InstallOldVersionScreens();
    InstallOldVersionCloudReturn(hooks);
    // The launch makes the window's screens while the configuration loads,
    // and waits for it before their first text.
    hooks.beforeFirstText = [&fonts] { fonts.awaitConfiguration(); };
    AppDelegate delegate(hooks);
    delegate.didFinishLaunching();
    // The thread has filled the font database by now (the window's texts
    // waited for it): it ends here, before anything of the application goes.
    fonts.await();

    // Tests and the start-up benchmark wait for this line.
    const bool announce = !envValue("TABULON_ANNOUNCE_WINDOW").empty();
    const bool quitWhenShown = !envValue("TABULON_QUIT_WHEN_SHOWN").empty();
    // Huge pages come back once the start is over: the window shown and the
    // launch's background work (the store's open, the first lists' reads)
    // ended, or at the latest two seconds after the launch, so that a large
    // job started at once (a file handed over at start) gets them soon.
    auto* startOver = new QTimer(&app);
    QObject::connect(startOver, &QTimer::timeout, &app, [startOver, launched = std::chrono::steady_clock::now()] {
        if (!GlobalQueue::shared().idle() && std::chrono::steady_clock::now() - launched < std::chrono::seconds(2))
            return;
        util_allow_huge_pages();
        util_keep_freed_pages();
        startOver->stop();
        startOver->deleteLater();
    });
    QTimer::singleShot(0, &app, [&delegate, announce, quitWhenShown, startOver] {
        // The first pass of the loop has painted the window.
        QApplication::processEvents();
        startOver->start(50);
        if (announce || quitWhenShown) {
            const auto ms = std::chrono::duration<double, std::milli>(
                                std::chrono::steady_clock::now() - gProcessStart)
                                .count();
            if (announce) {
                std::printf("tabulon: window shown pid=%d ms=%.1f visible=%d cpu=%.1f main_cpu=%.1f\n",
                            static_cast<int>(::getpid()), ms,
                            delegate.window() && delegate.window()->isVisible() ? 1 : 0,
                            cpuMilliseconds(CLOCK_PROCESS_CPUTIME_ID), cpuMilliseconds(CLOCK_THREAD_CPUTIME_ID));
                std::fflush(stdout);
                // The lists fill in from the background: their rows once the loads have ended.
                GlobalQueue::shared().waitIdle();
                QApplication::processEvents();
                MainQueue::main().runDue();
                QApplication::processEvents();
                std::printf("tabulon: rows shown: %s\n", qPrintable(shownRows(delegate.window())));
                std::fflush(stdout);
            }
            if (quitWhenShown) QApplication::quit();
        }
        // What the first window does not show starts once it has painted, so
        // that its threads do not take the cores the window's making needs:
        // the old version's settings and string tables are read, off the main
        // thread, for its openings (an opening before then reads them itself
        // and waits), and the old version's reminders that fell due while it
        // was closed show, the others when their time comes.
        LoadOldVersionSettings();
        LoadOldVersionTexts();
        LocalNotificationManager::scheduleDelivery();
    });
    if (announce) {
        // Alerts come up from the event loop (a screen's appearance, a job's
        // end); a look every tenth of a second sees each one.
        auto* watch = new QTimer(&app);
        QObject::connect(watch, &QTimer::timeout, &app, [&delegate, last = QPointer<AlertController>()]() mutable {
            AlertController* shown = delegate.window() ? AlertController::shownIn(delegate.window()) : nullptr;
            if (shown == nullptr || shown == last) return;
            last = shown;
            std::printf("tabulon: alert shown: %s\n", qPrintable(shown->message().isEmpty() ? shown->title()
                                                                                         : shown->message()));
            std::fflush(stdout);
        });
        watch->start(100);
    }

    QObject::connect(&app, &QGuiApplication::applicationStateChanged, &app, [&delegate](Qt::ApplicationState s) {
        if (s == Qt::ApplicationActive) delegate.applicationDidBecomeActive();
    });
    // A desktop that never reports activation still gets the launch's activation.
    delegate.applicationDidBecomeActive();

    instance.setMessageHandler([&delegate](const QStringList& handed) {
        openAll(delegate, handed);
        if (AppWindow* window = delegate.window()) {
            window->show();
            window->raise();
            window->activateWindow();
        }
    });
    openAll(delegate, urls);

    const int rc = app.exec();
    // The settings changed last are written behind: they reach the disk before the end.
    FinishOldVersionSettings();
    // Work still under way on the background queue ends before the exit
    // handlers destroy the libraries' globals it may be using (the reminders'
    // delivery, started once the window has painted, asks Qt for the time
    // zone): an end right after the window showed crashed there now and then.
    // A long job still running (an import) holds the end up for two seconds
    // at most; its store writes are transactions.
    (void)GlobalQueue::shared().waitIdleFor(std::chrono::seconds(2));
    std::fflush(stdout);
    return rc;
}
