// The connection class of the old version's Wi-Fi servers: on "importlocal"
// servers the upload page and the upload as QXHTTPConnection serves them,
// with the old version's texts, posting "AFileUploaded" (userInfo
// "filename"); on the "exportlocal" server the download page of the file at
// the server's filePath(), and that file (read from that path, nothing
// else) when the page's link is followed.
//
// The old version's text source, application name and device word live in
// the old engine, which this library does not link; the old version's
// screens install them with setOldVersionTexts() before they start a server.
// Until then the texts come from the application's string tables, the
// application name is "QX Contacts" and the device word "iPhone", as the old
// engine answers. Main thread only.
#pragma once

#include <functional>
#include <string>

#include "transfer/wifi/WiFiUploadConnection.h"

constexpr const char* AFileUploaded = "AFileUploaded";

class MyHTTPConnection : public WiFiUploadConnection {
  public:
    struct OldVersionTexts {
        // The old version's text for an English key.
        std::function<std::string(const std::string&)> localizedStringForKey;
        std::function<std::string()> appName;
        std::function<std::string()> deviceName;
        // The address of the Wi-Fi pages, empty when there is none.
        std::function<std::string()> localIPAddress;
    };

    explicit MyHTTPConnection(HTTPServer& server);

    // Installs the old version's services; members left empty keep their defaults.
    static void setOldVersionTexts(OldVersionTexts texts);

  protected:
    std::string wifiAddress() const override;
    std::string temporaryFolder() const override;
    const char* uploadedNotificationName() const override;
    bool servesDownloadPage() const override { return true; }
    std::string localizedText(const std::string& key) const override;
    std::string successMessage() const override;
    std::string uploadPrompt() const override;
    std::string downloadMessage() const override;
};
