// The "WiFi" screen of an address book's import: while it shows, the Wi-Fi
// page's server ("importlocal", QXHTTPConnection) listens on port 8081 of the
// machine's Wi-Fi address, which the screen shows as "http://<address>:8081"
// for a browser on another computer of the network. Every 12 seconds on the
// clock it checks that the address is still there ("No WiFi. Wait until you
// have WiFi ready." when not, and the server stops; an address that changed
// moves the server and the shown address to the new one), and "Disconnect" /
// "Connect" stop and start the server by hand. A file uploaded through the
// page is read by the file import run ("Importing", with Cancel), which ends
// on the import confirmation page for `container`.
//
// - The server runs only while the screen shows: it stops when another
//   screen covers it, when it is left by any road, and when it goes; it
//   starts again when the screen shows again.
// - A port that is taken shows a clear message, no address, and the check
//   tries again at its next turn; nothing crashes. When the taker is the old
//   version's Import tab (one server per port in the process), it is named.
// - An upload that arrives while an import runs, or while the notice of a
//   file the screen is about to read is still on its way (two uploads ended
//   in one turn of the main queue), is not read (the file
//   codecs read one file at a time): the page refuses it (the browser gets
//   "503" and the failure page saying so; nothing is stored) and a short
//   message says so in the run's overlay, in the place of "Importing" for
//   the message's time, with the run's progress and Cancel at hand
//   meanwhile. One stored just before the run began, whose notice was on
//   its way, has its copy removed and the same message; when it came under
//   the name of the file being read it was stored beside it under a
//   numbered name (the run marks its file in WiFiPortRegistry), so that
//   file is neither replaced nor removed under the run.
// - A notice of an upload that reaches the screen once it no longer shows
//   (covered or left while the notice was on its way) starts nothing and
//   says nothing: the uploaded copy is removed. Once the screen has gone,
//   the page removes the copy of a notice nobody took.
// - The screen is left through the main queue, never from inside the
//   server's upload hook (the server may not stop there).
//
// Main thread only. Owned by its navigation controller.
#pragma once

#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/NotificationCenter.h"
#include "ui/main/base/QXBaseViewController.h"

class HTTPServer;
class QLabel;
class QPushButton;
class QXFileImportRun;
class QXSourceContainer;

class QXWiFiImportVC : public QXBaseViewController {
  public:
    static constexpr double kWiFiCheckSeconds = 12.0;

    explicit QXWiFiImportVC(QWidget* parent = nullptr);
    ~QXWiFiImportVC() override;

    // Set before the screen shows.
    std::shared_ptr<QXSourceContainer> container;
    QPointer<Screen> importMainParentVC;

    QLabel* detailLabel = nullptr;
    QLabel* urlLabel = nullptr;
    QLabel* noteLabel = nullptr;
    QPushButton* connectButton = nullptr;
    std::string filePath;
    std::string fileName;

    bool wifiActive() const { return wifiActive_; }
    // The port the server listens on now (0 while stopped).
    uint16_t listeningPort() const;
    QXFileImportRun& run() const { return *run_; }

    void startWiFi();
    void stopWiFi();
    void wifiTimerCallback();
    void connectAction();
    void aFileUploaded(const Notification& notification);
    // The page refused an upload while a run was reading (the browser was told).
    void uploadRefused(const Notification& notification);
    void onClickBack() override;
    void themeDidChanged() override;

    // Tests: where the address comes from (empty: QXHTTPConnection's), and
    // the port (0: 8081).
    static void setAddressProviderForTesting(std::function<std::string()> provider);
    static void setPortForTesting(uint16_t port);

  protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void initNav() override;

  private:
    void createSubViews();
    void scheduleCheck();
    void backgroundImport(const std::string& path);
    void applyLook();
    // Appearing or appeared: the screen shows.
    bool isShown() const;
    // "<name> was not imported: another file is being imported."
    void sayNotImported(const std::string& name);

    std::unique_ptr<HTTPServer> server_;
    std::shared_ptr<QXFileImportRun> run_;
    NotificationCenter::Registration uploadObservation_;
    NotificationCenter::Registration refusalObservation_;
    bool wifiActive_ = false;
    // Each start of the repeating check has its own number; a stop moves it
    // on, so the turns of a stopped check do nothing.
    uint64_t timerGeneration_ = 0;
    bool timerRunning_ = false;
    bool stoppedByHand_ = false;
};
