#include "oldversion/ui/transfer/ImportWiFiUploadServer.h"

#include "oldversion/engine/CommonUtilObject.h"
#include "oldversion/ui/OldText.h"
#include "oldversion/ui/transfer/OldWiFiPageServer.h"
#include "platform/native/util.h"
#include "platform/ui/MainQueueContext.h"
#include "transfer/wifi/MyHTTPConnection.h"
#include "transfer/wifi/WiFiPages.h"

ImportWiFiUploadServer::ImportWiFiUploadServer(QObject* parent) : QObject(parent) {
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
    const MainQueueContext main(this);
    main.post([this, path, name] {
        if (!util_file_exists(path)) return;
        // The page stopped after the notice was taken: nobody reads the
        // server's copy any more, so it goes.
        if (!page_->checking() || !fileUploaded) {
            util_remove_file(path);
            return;
        }
        fileUploaded(path, name);
    });
}
