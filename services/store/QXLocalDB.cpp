/*
 * Decides where the store lives on disk and hands the work to the core store. The two roots and
 * the database take their paths from libraryFilePath(), so they stay under one library folder.
 * open() sets both roots before it opens the database, and the core store's result codes are
 * returned unchanged. The photo folder getters may run before open(), as they first make sure a
 * file root is set.
 */
#include "services/store/QXLocalDB.h"

#include <utility>

#include "platform/foundation/AppHome.h"
#include "platform/native/util_native.h"
#include "services/model/QXText.h"

QXLocalDB& QXLocalDB::shared() {
    // Never destroyed: background work may still use the store at exit.
    static QXLocalDB* instance = new QXLocalDB();
    return *instance;
}

QXLocalDB::QXLocalDB() : db(std::make_unique<QXCLocalDB>()) {}

QXLocalDB::QXLocalDB(std::string libraryPath) : db(std::make_unique<QXCLocalDB>()), library_(std::move(libraryPath)) {
    // "/tmp/lib" becomes "/tmp/lib/", so names can be appended directly. An empty path stays
    // empty, which libraryFilePath() reads as the home's folder.
    if (!library_.empty() && library_.back() != '/') library_ += '/';
}

std::string QXLocalDB::libraryFilePath() const {
    if (!library_.empty()) return library_;
    return AppHome::current().libraryPath() + "/";
}

std::string QXLocalDB::documentFilePath() const {
    return AppHome::current().documentsPath() + "/";
}

int QXLocalDB::open() {
    const int rc = preparePaths();
    return rc != 0 ? rc : openDatabase();
}

int QXLocalDB::preparePaths() {
    std::string library = libraryFilePath();
    int rc = setFileRootPath(library + kFilesFolderName + "/");
    // Skipped when the file root failed; that first code is then what open() returns.
    if (rc == 0) rc = setTempFileRootPath(library + kTempFilesFolderName + "/");
    return rc;
}

int QXLocalDB::openDatabase() { return db->open(libraryFilePath() + QXCLocalDB::kDatabaseFileName); }

int QXLocalDB::setFileRootPath(const std::string& path) {
    return db->setFileRootPath(path);
}

int QXLocalDB::setTempFileRootPath(const std::string& path) {
    return db->setTempFileRootPath(path);
}

void QXLocalDB::ensureFileRoot() {
    // Before open, the photo folders would land beside the working folder;
    // they belong under the library's file root whatever the order of calls.
    if (!db->getFileRootPath().empty()) return;
    // A failure is only logged; the getter still goes on to ask the core store for its folder.
    if (const int rc = setFileRootPath(libraryFilePath() + kFilesFolderName + "/"); rc != 0)
        util_log_native("QXLocalDB: no file root for the photo folders (" + std::to_string(rc) + ")");
}

std::string QXLocalDB::getDevContactsImageFolder(const std::string& identifier) {
    ensureFileRoot();
    return qx_text(db->getDevContactsImageFolder(qx_text(identifier)));
}

std::string QXLocalDB::getLocalContactsImageFolder(const std::string& sourceId) {
    ensureFileRoot();
    return qx_text(db->getLocalContactsImageFolder(qx_text(sourceId)));
}
