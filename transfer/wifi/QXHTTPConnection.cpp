/*
 * Supplies what the shared upload connection asks for on the import server: the page address, the
 * destination folder, the notification to post and the texts. The success message and the prompt
 * both pass through localizedText().
 */
#include "transfer/wifi/QXHTTPConnection.h"

#include "platform/foundation/AppHome.h"
#include "platform/foundation/LocalizedStrings.h"
#include "transfer/wifi/WiFiNetwork.h"

QXHTTPConnection::QXHTTPConnection(HTTPServer& server) : WiFiUploadConnection(server) {}

std::string QXHTTPConnection::localIPAddress() {
    return wifi_local_ipv4_address();
}

std::string QXHTTPConnection::wifiAddress() const {
    return localIPAddress();
}

std::string QXHTTPConnection::temporaryFolder() const {
    return AppHome::current().tmpPath();
}

const char* QXHTTPConnection::uploadedNotificationName() const {
    return QXWiFiFileImportedNotification;
}

std::string QXHTTPConnection::localizedText(const std::string& key) const {
    return LocalizedStrings::main().localizedString(key);
}

std::string QXHTTPConnection::successMessage() const {
    // The English sentence is itself the lookup key, so rewording it here also needs matching
    // string table entries.
    return localizedText("The file has been uploaded successfully.");
}

std::string QXHTTPConnection::uploadPrompt() const {
    return localizedText("Please select a zip or excel file then press the Import button.");
}
