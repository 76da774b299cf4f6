// The Import tab's Wi-Fi upload page as a component the tab owns: the
// "importlocal" server on port 8081 (OldWiFiPageServer: the Wi-Fi address
// only, the 12-second check, at most one check scheduled), which keeps
// running across pushes and tab switches until the owner stops it or the
// old version closes. Each file the page stores in the temporary folder
// ("AFileUploaded", userInfo "filename") is handed to `fileUploaded` with
// its full path, on a later turn of the main queue, never from inside the
// server's upload hook (where the server may not be stopped). A file whose
// notice arrives while the page runs but which is not handed on (the page
// stopped meanwhile, or the component was destroyed) is removed from the
// temporary folder. Those file calls run on a worker, never on the main
// thread.
//
// While it runs, the port is held for the whole process: the current
// interface's Wi-Fi import screen is told that this tab holds it, and this
// component says so when that screen holds it (infoText()).
//
// Main thread only; a QObject child of its owner, deleted with it (which
// stops the server).
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/NotificationCenter.h"

class OldWiFiPageServer;
class SerialQueue;

class ImportWiFiUploadServer : public QObject {
  public:
    static constexpr const char* kServerName = "importlocal";
    static constexpr uint16_t kServerPort = 8081;

    explicit ImportWiFiUploadServer(QObject* parent = nullptr);
    ~ImportWiFiUploadServer() override;

    void start();
    void stop();
    bool checking() const;
    // The server answers on the Wi-Fi address.
    bool wifiActive() const;
    OldWiFiPageServer& page() const { return *page_; }

    // The instruction to show: "http://IP:PORT\nPlease enter the above address
    // in the browser in your computer.", "No WiFi. Wait until you have WiFi
    // ready.", why the page could not start, or empty while stopped.
    QString infoText() const;

    // Runs after every check and stop (to refresh the owner's text).
    std::function<void()> onChange;
    // A file arrived: its path in the temporary folder and its name.
    std::function<void(const std::string& path, const std::string& name)> fileUploaded;

  private:
    void aFileUploaded(const Notification& notification);

    OldWiFiPageServer* page_ = nullptr;
    // Looks at and removes the server's copies off the main thread, in the
    // order the notices came.
    std::shared_ptr<SerialQueue> files_;
    NotificationCenter::Registration uploadObservation_;
};
