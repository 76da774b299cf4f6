// What the two Wi-Fi page connection classes (QXHTTPConnection for the
// current import screen, MyHTTPConnection for the old version's pages) share:
// the upload of one file through the upload page's multipart form into the
// temporary folder, the result pages, the download rule and the page builder.
// The subclasses give the texts, the address, the folder, the notification
// and which servers they serve.
//
// Upload, body chunk by chunk: the part's header lines (the boundary line,
// then "Content-Disposition", ...) are gathered until the blank line that ends
// them, also when a line is cut by the end of a chunk; every later byte goes
// straight to the file (UploadFileHandle), nothing of it is kept in memory.
// The file name is the part's "filename" reduced to its last backslash
// component; a name that wifi_is_acceptable_file_name() refuses stores
// nothing and answers the failure page, and so does the name of a file that
// a running download page offers from the same folder (WiFiPortRegistry.h).
// A name the program uses itself in that folder (wifi_is_working_entry_name),
// and the name of a file an import is reading (WiFiPortRegistry::isInUse),
// is stored under the next free numbered name (wifi_upload_store_name).
// Once the body is complete the
// trailer (the line end and the boundary of the closing delimiter, and the
// submit field's part before it) is cut off, the file takes its name in the
// temporary folder, the notification is posted with userInfo "filename", and
// the success page answers. Until that notice has been delivered the owner
// counts as busy (HTTPServer::noticeOnItsWay()); when no observer takes it
// (the owner went while it was on its way), the stored file is removed, as
// nobody would read it.
//
// While the server's owner is busy (HTTPServer::isBusy(), asked once the
// body has come: the Wi-Fi import screen while it reads a file, or while
// the notice of an upload it will read is on its way), an upload
// with a storable name is not taken: its working file goes, the browser is
// answered "503" with the failure page saying another file is being
// imported, and refusedNotificationName() is posted with the name it was
// sent under, so that the owner can say so too.
//
// An upload whose announced length is more than the temporary folder's file
// system can still take is refused ("413", with a plain-text message) before
// a byte of it is read; one that fills the disk on the way loses its working
// file at once and, once its body has come, answers the failure page saying
// the device is full. Nothing stored before is touched either way.
//
// Uploads are served only by servers named "importlocal", and only as a POST
// (to any path): a POST to any other server is refused with the method, and
// a body sent with any other request (a GET or HEAD that carries one, or any
// request to another server) is refused before a byte of it is read, so the
// export page cannot be used to replace the file it offers.
// The "exportlocal" server answers "/" with the download page and
// "/NAME" (NAME the last component of the server's filePath(), percent-
// encoded or not) with that file, read from that path; every other path is
// "404", and so is the link once the file has gone.
//
// Main thread of the server only; one object per browser connection.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "transfer/wifi/HTTPConnection.h"
#include "transfer/wifi/UploadFileHandle.h"

// The servers' names and ports: the upload servers of both generations, and
// the old version's export page.
constexpr const char* kWiFiImportServerName = "importlocal";
constexpr const char* kWiFiExportServerName = "exportlocal";
constexpr uint16_t kWiFiImportPort = 8081;
constexpr uint16_t kWiFiExportPort = 8080;

class WiFiUploadConnection : public HTTPConnection {
  public:
    explicit WiFiUploadConnection(HTTPServer& server);
    ~WiFiUploadConnection() override;

    bool supportsMethod(const std::string& method, const std::string& path) override;
    bool acceptsBody(const std::string& method, const std::string& path, uint64_t length) override;
    std::string refusalMessage() const override { return refusalMessage_; }
    void processBodyData(const char* data, size_t size) override;
    HTTPResponse httpResponseForMethod(const std::string& method, const std::string& path) override;

    // The page for a path (also when a request is answered without upload).
    HTTPResponse pageForPath(const std::string& path);

  protected:
    // The address shown in the pages; empty when there is none.
    virtual std::string wifiAddress() const = 0;
    // The folder uploads are stored in (no trailing "/").
    virtual std::string temporaryFolder() const = 0;
    // The notification posted after a stored upload.
    virtual const char* uploadedNotificationName() const = 0;
    // The notification posted after an upload refused because the server's
    // owner was busy (userInfo "filename": the name it was sent under;
    // nothing is stored); nullptr: none is posted.
    virtual const char* refusedNotificationName() const { return nullptr; }
    // True when "exportlocal" servers get the download page.
    virtual bool servesDownloadPage() const = 0;
    // A text of the pages, looked up by its English text.
    virtual std::string localizedText(const std::string& key) const = 0;
    // The message of the success page.
    virtual std::string successMessage() const = 0;
    // The prompt of the upload page.
    virtual std::string uploadPrompt() const = 0;
    // The message of the download page.
    virtual std::string downloadMessage() const;

  private:
    void resetUploadState();
    // Takes one header line of the part; true when it was the blank line that
    // ends the headers (the rest of the chunk from dataStartIndex_ then went to the file).
    bool takeHeaderLine(const std::string& line, const char* data, size_t size);
    HTTPResponse finishUpload();
    // The failure page with the given error text, sent under the status.
    HTTPResponse failurePage(const std::string& error, int status = 200);

    // Where the next header line begins in the current chunk.
    uint64_t dataStartIndex_ = 0;
    // The part's header lines without line ends: [0] the boundary line,
    // [1] "Content-Disposition". Missing until the first chunk.
    std::optional<std::vector<std::string>> multipartData_;
    // The blank line after the part's headers has been seen.
    bool postHeaderOK_ = false;
    std::unique_ptr<UploadFileHandle> uploadFileHandle_;
    // The start of a header line that the end of a chunk cut off.
    std::string partialLine_;
    size_t headerBytes_ = 0;
    // The part's headers exceeded kMaxPartHeaderBytes: the rest of the body is ignored.
    bool headersTooLong_ = false;
    // Why acceptsBody refused the last body (empty: it did not).
    std::string refusalMessage_;
};
