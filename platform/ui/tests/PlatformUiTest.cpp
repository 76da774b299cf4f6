// The main queue on Qt's event loop, the single running instance per home,
// named images, and the desktop's style.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPalette>
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <cstring>
#include <thread>

#include "platform/foundation/Clock.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ImageLibrary.h"
#include "platform/ui/MainQueueContext.h"
#include "platform/ui/MainQueueHost.h"
#include "platform/ui/SingleInstance.h"
#include "platform/ui/SystemAppearance.h"
#include "tests/support/TempFolder.h"

namespace {

// Runs Qt's loop until done() or a real-time bound passes.
bool runQtUntil(const std::function<bool()>& done, int ms = 5000) {
    // The bound runs on real time, not on Clock, so a test that has installed a ManualClock still
    // gives up after ms milliseconds.
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asked once more after the loop, so a condition met during the last pass counts even when the
    // time is up. done() must therefore bear being called repeatedly.
    return done();
}

// A runtime folder of the test's own (XDG_RUNTIME_DIR) while it lives:
// the socket and lock files that instances make go with it.
class OwnRuntimeFolder {
  public:
    OwnRuntimeFolder() : folder_("tabulon-runtime-") {
        // The value is copied into saved_ because a later setenv may invalidate the pointer that
        // getenv returned.
        const char* saved = std::getenv("XDG_RUNTIME_DIR");
        if (saved != nullptr) saved_ = saved;
        hadOne_ = saved != nullptr;
        // When no folder could be made the variable stays as it was, so a test checks made()
        // before it claims anything.
        if (!folder_.path().empty()) setenv("XDG_RUNTIME_DIR", folder_.path().c_str(), 1);
    }
    // The body runs before folder_ is destroyed, so the variable stops naming the folder before
    // the folder goes.
    ~OwnRuntimeFolder() {
        if (hadOne_)
            setenv("XDG_RUNTIME_DIR", saved_.c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
    }
    OwnRuntimeFolder(const OwnRuntimeFolder&) = delete;
    OwnRuntimeFolder& operator=(const OwnRuntimeFolder&) = delete;
    bool made() const { return !folder_.path().empty(); }

  private:
    scratch::Folder folder_;
    std::string saved_;
    // Tells an unset variable from one set to an empty string; saved_ is empty in both cases.
    bool hadOne_ = false;
};

TEST(MainQueueHost, TasksAndNotificationsPostedFromAnyThreadRunOnQtsLoop) {
    MainQueueHost host(MainQueue::main());
    std::atomic<int> ran{0};
    std::thread::id where;
    // The poster only queues the task and is joined before Qt's loop turns, so where can equal
    // this thread's id only if the loop ran the task here.
    std::thread poster([&] { MainQueue::main().post([&] { where = std::this_thread::get_id(); ++ran; }); });
    poster.join();
    auto registration = NotificationCenter::defaultCenter().observe("PlatformUiTestNote", nullptr,
                                                                    [&](const Notification&) { ++ran; });
    NotificationCenter::defaultCenter().post("PlatformUiTestNote");
    // Two runs are awaited: the posted task and the notification's observer.
    ASSERT_TRUE(runQtUntil([&] { return ran.load() == 2; }));
    EXPECT_EQ(where, std::this_thread::get_id());
}

TEST(MainQueueHost, ATimerOnAManualClockRunsWhenTheClockIsAdvanced) {
    ManualClock clock;
    Clock::setCurrent(&clock);
    {
        // The inner block ends the host while the manual clock is still installed; only then is
        // the clock taken away.
        MainQueueHost host(MainQueue::main());
        bool fired = false;
        MainQueue::main().postAfterSeconds(30.0, [&] { fired = true; });
        QCoreApplication::processEvents();
        // Neither a turn of Qt's loop nor a direct runDue may fire the timer while the clock
        // stands still.
        host.runDue();
        EXPECT_FALSE(fired);
        clock.advanceSeconds(30.0);
        // The real-time bound of 2 s is far below the timer's 30 s, so waiting it out in real time
        // could not pass this.
        EXPECT_TRUE(runQtUntil([&] { return fired; }, 2000)) << "the advance wakes the loop";
    }
    Clock::setCurrent(nullptr);
}

// A post with a context runs only while its context lives, whether it was
// posted from the main thread, from another thread or after a delay.
TEST(MainQueueContext, APostRunsOnlyWhileItsContextLives) {
    ManualClock clock;
    Clock::setCurrent(&clock);
    std::vector<std::string> ran;
    {
        auto kept = std::make_unique<QObject>();
        auto gone = std::make_unique<QObject>();
        const MainQueueContext keptMain(kept.get()), goneMain(gone.get());
        keptMain.post([&] { ran.push_back("kept"); });
        goneMain.post([&] { ran.push_back("gone"); });
        // The worker takes its own copies of the contexts and only posts. The closures that touch
        // ran execute in runDue on the main thread, so the vector needs no lock.
        std::thread worker([keptMain, goneMain, &ran] {
            keptMain.post([&ran] { ran.push_back("kept from a worker"); });
            goneMain.post([&ran] { ran.push_back("gone from a worker"); });
        });
        worker.join();
        keptMain.postAfterSeconds(2, [&] { ran.push_back("kept later"); });
        goneMain.postAfterSeconds(1, [&] { ran.push_back("gone later"); });
        EXPECT_TRUE(goneMain.alive());
        // The object dies after all its posts were accepted and before the queue has run, so its
        // context has to be checked when a task is due, not just when it is posted.
        gone.reset();
        EXPECT_FALSE(goneMain.alive());
        // Three seconds pass both delays, 1 s and 2 s, so the "gone later" task is missing because
        // of its context and not because it was not yet due.
        clock.advanceSeconds(3);
        MainQueue::main().runDue();
        MainQueue::main().runDue();
    }
    // Three of the six posts remain, the immediate ones in posting order and the delayed one last.
    EXPECT_EQ(ran, (std::vector<std::string>{"kept", "kept from a worker", "kept later"}));
    Clock::setCurrent(nullptr);
}

TEST(SingleInstance, TheSecondHandsItsUrlsToTheFirst) {
    const OwnRuntimeFolder runtime;
    ASSERT_TRUE(runtime.made());
    // The process id in the path gives parallel runs of this test different names.
    const QString name = SingleInstance::serverNameFor(QString("/tmp/tabulon-single-%1").arg(getpid()));
    SingleInstance first(name);
    ASSERT_TRUE(first.claim());
    std::vector<QStringList> received;
    first.setMessageHandler([&](const QStringList& urls) { received.push_back(urls); });

    SingleInstance second(name);
    // The claim is refused while the first listens; the hand-over blocks, so it
    // runs on a thread of its own while the first answers on this one.
    std::atomic<int> claimed{-1}, sent{-1};
    std::thread other([&] {
        claimed = second.claim() ? 1 : 0;
        sent = second.sendToRunning({"file:///tmp/a.xlsx", "file:///tmp/b%20c.vcf"}) ? 1 : 0;
    });
    // sent is stored after claimed, so once it leaves -1 both results are in.
    ASSERT_TRUE(runQtUntil([&] { return sent.load() >= 0; }));
    other.join();
    EXPECT_EQ(claimed.load(), 0);
    EXPECT_EQ(sent.load(), 1);
    ASSERT_EQ(received.size(), 1u);
    // The escape %20 arrives as it was sent; the hand-over does not decode URLs.
    EXPECT_EQ(received[0], (QStringList{"file:///tmp/a.xlsx", "file:///tmp/b%20c.vcf"}));

    // An empty hand-over only wakes the first; an oversized one is dropped.
    std::thread empty([&] { sent = second.sendToRunning({}) ? 1 : 0; });
    // Waits on received, since sent still holds 1 from the first hand-over.
    ASSERT_TRUE(runQtUntil([&] { return received.size() == 2; }));
    empty.join();
    EXPECT_TRUE(received[1].isEmpty());
    std::thread huge([&] {
        // One byte per character already puts this ten over the limit, whatever the encoding.
        sent = second.sendToRunning({QString(SingleInstance::kMaxMessageBytes + 10, 'x')}) ? 1 : 0;
    });
    // The condition is never true, so the loop turns for the full 300 ms and gives a message that
    // was wrongly let through the time to arrive.
    runQtUntil([&] { return false; }, 300);
    huge.join();
    EXPECT_EQ(received.size(), 2u);
}

TEST(SingleInstance, AStaleSocketFromACrashedRunIsTakenOver) {
    const OwnRuntimeFolder runtime;
    ASSERT_TRUE(runtime.made());
    const QString name = SingleInstance::serverNameFor(QString("/tmp/tabulon-stale-%1").arg(getpid()));
    {
        // A server that goes away without a clean close leaves nothing that answers.
        SingleInstance crashed(name);
        ASSERT_TRUE(crashed.claim());
    }
    SingleInstance next(name);
    EXPECT_TRUE(next.claim());
}

TEST(SingleInstance, TheSocketLiesInAFolderOnlyTheUserMayEnter) {
    const scratch::Folder temp("tabulon-socket-folder-");
    ASSERT_FALSE(temp.path().empty());
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string savedRuntime = runtime ? runtime : "";
    const char* tmp = std::getenv("TMPDIR");
    const std::string savedTmp = tmp ? tmp : "";
    setenv("TMPDIR", temp.path().c_str(), 1);
    // Where the socket is expected once the runtime folder is passed over: a folder under TMPDIR
    // named with the user's id.
    const std::string folder = temp.path() + "/tabulon-" + std::to_string(getuid());
    const QString name = SingleInstance::serverNameFor(QString("/tmp/tabulon-private-%1").arg(getpid()));

    // A runtime folder others may enter is passed over; the folder made is the user's alone.
    const std::string open = temp.path() + "/open";
    ASSERT_EQ(mkdir(open.c_str(), 0777), 0);
    // mkdir's mode is cut by the umask (0777 becomes 0755 under 022), so the open mode is set
    // again explicitly.
    ASSERT_EQ(chmod(open.c_str(), 0777), 0);
    setenv("XDG_RUNTIME_DIR", open.c_str(), 1);
    {
        SingleInstance first(name);
        ASSERT_TRUE(first.claim()) << first.problem().toStdString();
        struct stat st {};
        // lstat looks at the entry itself, so a link to a folder would not pass as a folder.
        ASSERT_EQ(lstat(folder.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_EQ(st.st_uid, getuid());
        ASSERT_EQ(lstat((folder + "/" + name.toStdString()).c_str(), &st), 0);
        EXPECT_TRUE(S_ISSOCK(st.st_mode));
        EXPECT_FALSE(std::filesystem::exists(open + "/" + name.toStdString()));
    }

    // A folder of that name that others may enter, or a link in its place, is
    // refused with a reason: nobody listens or hands over there.
    ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
    {
        SingleInstance unsafe(name);
        EXPECT_FALSE(unsafe.claim());
        EXPECT_TRUE(unsafe.problem().contains("other users")) << unsafe.problem().toStdString();
        EXPECT_FALSE(unsafe.sendToRunning({}));
        EXPECT_FALSE(std::filesystem::exists(folder + "/" + name.toStdString()));
    }
    std::filesystem::remove_all(folder);
    ASSERT_EQ(symlink(open.c_str(), folder.c_str()), 0);
    {
        SingleInstance linked(name);
        EXPECT_FALSE(linked.claim());
        EXPECT_FALSE(linked.problem().isEmpty());
        // The link leads to the open folder, so following it would have left the socket file
        // there.
        EXPECT_FALSE(std::filesystem::exists(open + "/" + name.toStdString()));
    }
    // Removes only the link; the open folder it points to is needed for the next step.
    std::filesystem::remove(folder);

    // A private runtime folder is preferred; a socket file there that nobody
    // answers (a crashed run's) is taken over.
    ASSERT_EQ(chmod(open.c_str(), 0700), 0);
    const std::string stale = open + "/" + name.toStdString();
    {
        // bind creates the socket file and close leaves it behind, which gives a file at the right
        // path with no listener.
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, stale.c_str(), sizeof(address.sun_path) - 1);
        ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
        close(fd);
    }
    {
        SingleInstance next(name);
        EXPECT_TRUE(next.claim()) << next.problem().toStdString();
        SingleInstance second(name);
        EXPECT_FALSE(second.claim());
        // An empty problem is how a claim refused because another instance runs differs from one
        // refused over the folder.
        EXPECT_TRUE(second.problem().isEmpty());
    }
    EXPECT_FALSE(std::filesystem::exists(stale)) << "a clean end removes its socket";

    if (savedRuntime.empty()) unsetenv("XDG_RUNTIME_DIR");
    else setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
    if (savedTmp.empty()) unsetenv("TMPDIR");
    else setenv("TMPDIR", savedTmp.c_str(), 1);
}

TEST(ImageLibrary, NamesWithAndWithoutExtensionAndTheDoubleSizeForm) {
    const scratch::Folder made("tabulon-images-");
    const std::string& folder = made.path();
    ASSERT_FALSE(folder.empty());
    std::filesystem::create_directories(folder + "/images");
    // 60 pixels in an @2x file make an image of 30 by 30 at ratio 2.
    QImage big(60, 60, QImage::Format_ARGB32);
    big.fill(Qt::red);
    big.save(QString::fromStdString(folder + "/images/icon@2x.png"));
    QImage plain(10, 10, QImage::Format_ARGB32);
    plain.fill(Qt::blue);
    plain.save(QString::fromStdString(folder + "/images/plain.png"));
    setenv("TABULON_RESOURCES", folder.c_str(), 1);
    // Cleared after the folder is switched, so nothing looked up earlier can answer for the new
    // one.
    ImageLibrary::clearCache();

    for (const char* name : {"icon", "icon.png"}) {
        QImage image = ImageLibrary::imageNamed(name);
        ASSERT_FALSE(image.isNull()) << name;
        EXPECT_EQ(image.devicePixelRatio(), 2.0);
        EXPECT_EQ(image.deviceIndependentSize().toSize(), QSize(30, 30));
    }
    EXPECT_EQ(ImageLibrary::imageNamed("plain").devicePixelRatio(), 1.0);
    // The last two lead to a file that exists, from images/ and from the resource folder, so they
    // fail for containing a path and not for want of a file.
    for (const char* missing : {"", "nothing", "../images/plain.png", "images/plain.png"})
        EXPECT_FALSE(ImageLibrary::exists(missing)) << missing;

    const QImage tinted = ImageLibrary::tinted(ImageLibrary::imageNamed("icon"), QColor(0, 200, 0));
    EXPECT_EQ(tinted.devicePixelRatio(), 2.0);
    // The last of the 60 by 60 real pixels. A fill measured as 30 by 30 real pixels would stop at
    // (29, 29).
    EXPECT_EQ(tinted.pixelColor(59, 59), QColor(0, 200, 0)) << "every pixel, not a quarter";
    unsetenv("TABULON_RESOURCES");
    ImageLibrary::clearCache();
}

TEST(SystemAppearance, TheWindowColourTellsTheDesktopsStyle) {
    // The palette belongs to the whole application, so it is put back for the tests that follow.
    const QPalette saved = QApplication::palette();
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
    QApplication::setPalette(dark);
    EXPECT_EQ(SystemAppearance::current(), SystemAppearance::Style::Dark);
    QPalette light;
    light.setColor(QPalette::Window, QColor(0xF0, 0xF0, 0xF0));
    QApplication::setPalette(light);
    EXPECT_EQ(SystemAppearance::current(), SystemAppearance::Style::Light);
    QApplication::setPalette(saved);
}

}  // namespace
