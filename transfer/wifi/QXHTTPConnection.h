// The connection class of the Wi-Fi import screen's server ("importlocal"):
// the upload page, the upload into the temporary folder, the result pages
// and "QXWiFiFileImportedNotification" (userInfo "filename"). Texts come from
// the application's string tables with the English text as the key. See
// WiFiUploadConnection.h for the upload itself; main thread only.
#pragma once

#include <string>

#include "transfer/wifi/WiFiUploadConnection.h"

constexpr const char* QXWiFiFileImportedNotification = "QXWiFiFileImportedNotification";
// An upload refused while the screen was reading another file (userInfo
// "filename": the name it was sent under; nothing was stored).
constexpr const char* QXWiFiFileRefusedNotification = "QXWiFiFileRefusedNotification";

class QXHTTPConnection : public WiFiUploadConnection {
  public:
    explicit QXHTTPConnection(HTTPServer& server);

    // The address of the Wi-Fi pages in dotted form (WiFiNetwork.h); empty
    // when the machine has none.
    static std::string localIPAddress();

  protected:
    std::string wifiAddress() const override;
    std::string temporaryFolder() const override;
    const char* uploadedNotificationName() const override;
    const char* refusedNotificationName() const override { return QXWiFiFileRefusedNotification; }
    bool servesDownloadPage() const override { return false; }
    std::string localizedText(const std::string& key) const override;
    std::string successMessage() const override;
    std::string uploadPrompt() const override;
};
