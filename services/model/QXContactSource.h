// One source (address book) as the screens see it, over one shared core
// source record: every object made on the same record sees the others'
// changes, and so does the source container that holds it. Held by
// std::shared_ptr.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/QXCContactSource.h"
#include "platform/contacts/DevContainer.h"

class QXSourceStore;

class QXContactSource {
  public:
    // A new record for an imported file: from a file, no icon, iOS; the title
    // is the file name without its last extension ("my.list.vcf" gives
    // "my.list", a name without "." stays whole); the photo folder as given.
    static std::shared_ptr<QXContactSource> initWithFileName(const std::string& fileName,
                                                             const std::string& imageFolder);
    // A new record for a container of the device store: from the phone, the
    // container's name as title (the localized "Your phone's contacts" when it
    // is blank), its identifier and name, its localized kind ("Local",
    // "Exchange", "iCloud"), and its photo folder under `store`'s local store.
    static std::shared_ptr<QXContactSource> initWithCNContainer(const DevContainer& container,
                                                                QXSourceStore& store);

    // Shares the record; a null pointer gets a new default record.
    explicit QXContactSource(std::shared_ptr<QXCContactSource> record);
    QXContactSource(const QXContactSource&) = delete;
    QXContactSource& operator=(const QXContactSource&) = delete;

    // The record itself, no share taken; valid while this object lives.
    QXCContactSource* getQXCSource() const { return wrapper.get(); }

    std::string identifier() const;
    int32_t sourceType() const { return wrapper->sourceType; }
    void setSourceType(int32_t value) { wrapper->sourceType = value; }
    // A copy of a phone account kept in step with it; a local book otherwise
    // (imported, made here). Whether it is stored is the caller's question.
    bool isPhoneCopy() const { return wrapper->sourceType == QXCSourceTypeDevice; }
    bool isLocal() const { return wrapper->sourceType == QXCSourceTypeLocal; }
    int32_t sourceFrom() const { return wrapper->sourceFrom; }
    void setSourceFrom(int32_t value) { wrapper->sourceFrom = value; }
    std::string title() const;
    void setTitle(const std::string& value);
    std::string note() const;
    void setNote(const std::string& value);
    bool hasIcon() const { return wrapper->hasIcon; }
    void setHasIcon(bool value) { wrapper->hasIcon = value; }
    std::string imageFolder() const;
    void setImageFolder(const std::string& value);
    int32_t deviceOSType() const { return wrapper->devOSType; }
    void setDevOSType(int32_t value) { wrapper->devOSType = value; }
    std::string devSourceId() const;
    void setDevSourceId(const std::string& value);
    std::string devAccountName() const;
    void setDevAccountName(const std::string& value);
    std::string devAccountType() const;
    void setDevAccountType(const std::string& value);
    int32_t contactsCount() const { return wrapper->contactsCount; }
    // Seconds since 1970.
    int64_t created() const { return wrapper->created; }
    int64_t modified() const { return wrapper->modified; }
    bool touched() const { return wrapper->touched; }
    void setTouched(bool value) { wrapper->touched = value; }

  private:
    std::shared_ptr<QXCContactSource> wrapper;
};
