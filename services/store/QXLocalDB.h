// The local store of the process: owns the core store (QXCLocalDB) and opens
// it with the application's fixed names under the library folder L:
//   L/files/          photo folders ("dev_contacts/source_ID/", "local_contacts/source_ID/")
//   L/tempfiles/      temporary root, also SQLite's temporary folder
//   L/qxcontacts.db   the database
#pragma once

#include <memory>
#include <string>

#include "core/QXCLocalDB.h"

class QXLocalDB {
  public:
    static constexpr const char* kFilesFolderName = "files";
    static constexpr const char* kTempFilesFolderName = "tempfiles";

    // The store of the process, made (not opened) on the first call.
    static QXLocalDB& shared();

    // A core store of its own, not opened, under the home's library folder.
    QXLocalDB();
    // The same under the library folder `libraryPath` instead (a second
    // store beside the process's, as tests build one); the documents folder
    // stays the home's.
    explicit QXLocalDB(std::string libraryPath);
    QXLocalDB(const QXLocalDB&) = delete;
    QXLocalDB& operator=(const QXLocalDB&) = delete;

    // The core store, owned by this object.
    QXCLocalDB* localDB() const { return db.get(); }

    // The application's library and documents folders, each with a final "/".
    std::string libraryFilePath() const;
    std::string documentFilePath() const;

    // Sets the file root L/files/ and the temporary root L/tempfiles/ (made
    // when missing), then opens or creates L/qxcontacts.db and brings its
    // schema up to date. 0, or -101 (the core store's last error holds why).
    [[nodiscard]] int open();
    // open() in two steps: the two roots, then the database.
    [[nodiscard]] int preparePaths();
    [[nodiscard]] int openDatabase();
    [[nodiscard]] int setFileRootPath(const std::string& path);
    [[nodiscard]] int setTempFileRootPath(const std::string& path);
    // The photo folders; made when missing (also before open: the file root
    // is then set first).
    std::string getDevContactsImageFolder(const std::string& identifier);
    std::string getLocalContactsImageFolder(const std::string& sourceId);
    // 0; the database stays open until the object goes.
    int close() { return 0; }

  private:
    void ensureFileRoot();

    std::unique_ptr<QXCLocalDB> db;
    // The library folder given at construction, with its final "/"; empty: the home's.
    std::string library_;
};
