#include "oldversion/ui/transfer/ImportWiFiUploadServer.h"

#include "oldversion/engine/CommonUtilObject.h"
#include "oldversion/ui/OldText.h"
#include "oldversion/ui/transfer/OldWiFiPageServer.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/foundation/ThreadCallWatch.h"
#include "platform/native/util.h"
#include "platform/ui/MainQueueContext.h"
#include "transfer/wifi/MyHTTPConnection.h"
#include "transfer/wifi/WiFiPages.h"

namespace import_wifi_upload_files {

// The server's copy in the temporary folder, looked at and removed on the
// component's file queue only; each call is counted by the tests' thread watch.
bool copyExists(const std::string& path) {
    ThreadCallWatch::note();
    return util_file_exists(path);
}

void removeCopy(const std::string& path) {
    ThreadCallWatch::note(true);
    util_remove_file(path);
}

}  // namespace import_wifi_upload_files

ImportWiFiUploadServer::ImportWiFiUploadServer(QObject* parent) : QObject(parent), files_(SerialQueue::make()) {
    OldWiFiPageServer::Config config;
    config.name = kServerName;
    config.port = kServerPort;
    config.holder = "the old version's Import tab";
    page_ = new OldWiFiPageServer(config, this);
    page_->onChange = [this] {
        if (onChange) onChange();
    };
}

ImportWiFiUploadServer::~ImportWiFiUploadServer() {
    onChange = nullptr;
    uploadObservation_.reset();
    page_->onChange = nullptr;
    page_->stop();
}

void ImportWiFiUploadServer::start() {
    if (uploadObservation_.token() == 0) {
        uploadObservation_ = NotificationCenter::defaultCenter().observe(
            AFileUploaded, nullptr, [this](const Notification& n) { aFileUploaded(n); });
    }
    page_->start();
}

void ImportWiFiUploadServer::stop() {
    uploadObservation_.reset();
    page_->stop();
}

bool ImportWiFiUploadServer::checking() const { return page_->checking(); }

bool ImportWiFiUploadServer::wifiActive() const { return page_->state() == OldWiFiPageServer::State::Serving; }

QString ImportWiFiUploadServer::infoText() const {
    switch (page_->state()) {
        case OldWiFiPageServer::State::Serving:
            return page_->addressText() + "\n" + OldText("Please enter the above address in the browser in your computer.");
        case OldWiFiPageServer::State::NoWiFi: return OldText("No WiFi. Wait until you have WiFi ready.");
        case OldWiFiPageServer::State::StartFailed: return page_->failureText();
        case OldWiFiPageServer::State::Stopped: break;
    }
    return {};
}

void ImportWiFiUploadServer::aFileUploaded(const Notification& notification) {
    const std::string name = notification.stringValue("filename");
    // Only a name of one component of the temporary folder (the page stores
    // nothing else; a notification from elsewhere is held to the same rule).
    if (!wifi_is_acceptable_file_name(name)) return;
    const std::string path = CommonUtilObject::temporaryFilePath() + name;
    // The file calls run on a worker, one notice after another, so files are
    // handed on in the order their notices came; the hand-on itself runs on
    // the main thread.
    const MainQueueContext main(this);
    files_->post([this, main, files = files_, path, name] {
        if (!import_wifi_upload_files::copyExists(path)) return;
        MainQueue::main().post([this, main, files, path, name] {
            // The page stopped after the notice was taken, or the component
            // went: nobody reads the server's copy any more, so it goes.
            if (!main.alive() || !page_->checking() || !fileUploaded) {
                files->post([path] { import_wifi_upload_files::removeCopy(path); });
                return;
            }
            fileUploaded(path, name);
        });
    });
}
