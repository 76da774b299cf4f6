#include "services/device/QXDevContactMap.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/contacts/DevContactFormatter.h"
#include "services/model/QXLabel.h"
#include "services/model/QXText.h"
#include "platform/native/util.h"

namespace {

// The label of a device label: its key (the label as well-formed text) and
// display text (key2Label). The same few labels come back for every contact of
// a load, so both are kept per thread, by the device label.
struct LabelTexts {
    std::string key;
    std::string text;
};

const LabelTexts& labelTextsOf(const std::string& deviceLabel) {
    thread_local std::unordered_map<std::string, LabelTexts> texts;
    auto found = texts.find(deviceLabel);
    if (found != texts.end()) return found->second;
    if (texts.size() > 4096) texts.clear();
    std::string key = qx_text(deviceLabel);
    QXLabel label = QXLabel::initWithTypeCnLabel(QXLabelTypePhone, key);
    return texts.emplace(deviceLabel, LabelTexts{key, label.label()}).first->second;
}

QXCLabel makeLabel(int32_t type, const std::string& deviceLabel) {
    const LabelTexts& texts = labelTextsOf(deviceLabel);
    return QXCLabel(type, texts.key, texts.text);
}

// The label key written back: the element's key, or for an element that has
// only a label text, the key that text stands for.
std::string labelKeyOf(const QXCLabel& label) {
    if (!label.key.empty()) return label.key;
    return QXLabel(std::make_shared<QXCLabel>(label)).key();
}

int32_t component(int32_t value) {
    return value == kDevDateComponentUndefined ? -1 : value;
}

QXCBirthday dayFromComponents(const DevDateComponents& date) {
    if (date.year == kDevDateComponentUndefined && date.month == kDevDateComponentUndefined &&
        date.day == kDevDateComponentUndefined) {
        return QXCBirthday();
    }
    return QXCBirthday(component(date.year), component(date.month), component(date.day));
}

// The day as date components; nothing for an empty day or one that is no
// calendar day.
std::optional<DevDateComponents> componentsFromDay(const QXCBirthday& day) {
    auto record = std::make_shared<QXCBirthday>(day);
    std::optional<QXDateComponents> parts = QXBirthday(record).getDateComponents();
    if (!parts) return std::nullopt;
    return DevDateComponents(parts->year ? *parts->year : kDevDateComponentUndefined, parts->month,
                             parts->day);
}

bool readFile(const std::string& path, std::string& bytes) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info;
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    std::string data;
    if (ok) {
        data.resize(static_cast<size_t>(info.st_size));
        size_t done = 0;
        while (ok) {
            if (done == data.size()) data.resize(done + 4096);  // the file grew meanwhile
            ssize_t n = ::read(fd, &data[done], data.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0)
                ok = false;
            else if (n == 0)
                break;
            else
                done += static_cast<size_t>(n);
        }
        data.resize(done);
    }
    ::close(fd);
    if (ok) bytes = std::move(data);
    return ok;
}

}  // namespace

std::string QXDevContactMap::photoFileName(const std::string& devContactId) {
    if (devContactId.empty()) return std::string();
    if (devContactId == ".") return "%2E";
    if (devContactId == "..") return "%2E%2E";
    std::string name;
    name.reserve(devContactId.size());
    for (char c : devContactId) {
        switch (c) {
            case '/':
                name += "%2F";
                break;
            case '\\':
                name += "%5C";
                break;
            case '%':
                name += "%25";
                break;
            case '\0':
                name += "%00";
                break;
            default:
                name += c;
                break;
        }
    }
    return name;
}

std::string QXDevContactMap::photoFilePath(const std::string& imageFolder,
                                           const std::string& devContactId) {
    std::string name = photoFileName(devContactId);
    if (imageFolder.empty() || name.empty()) return std::string();
    std::string path = imageFolder;
    if (path.back() != '/') path += '/';
    return path + name;
}

namespace {

enum class FileState { Same, Different, Missing };

// Whether a regular file at the path holds exactly these bytes, or no file
// is there at all.
FileState compareFileContents(const std::string& path, const std::string& bytes) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? FileState::Missing : FileState::Different;
    struct stat info;
    bool same = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                static_cast<uint64_t>(info.st_size) == bytes.size();
    if (same) {
        // One byte more than expected is asked for, so that a longer file
        // shows. The buffer is kept per thread: a load compares many photos.
        thread_local std::vector<char> data;
        if (data.size() < bytes.size() + 1) data.resize(bytes.size() + 1);
        if (data.size() > (size_t(1) << 24) && bytes.size() < (size_t(1) << 20))
            data = std::vector<char>(bytes.size() + 1);  // not kept large after a big photo
        size_t want = bytes.size() + 1;
        size_t done = 0;
        while (done < want) {
            ssize_t n = ::read(fd, data.data() + done, want - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        same = done == bytes.size() && std::memcmp(data.data(), bytes.data(), done) == 0;
    }
    ::close(fd);
    return same ? FileState::Same : FileState::Different;
}

// Makes a file that does not exist yet: the bytes go into an unnamed file in
// the folder, which then gets the name, so the name never shows a partial
// file. This costs about half of a named temporary file and a rename, whose
// directory lock is what parallel photo writes queue on. False when it
// could not be done here (no unnamed files on this file system, no /proc,
// the name taken meanwhile, a failed write): the caller then takes the
// usual way, which reports its own failure.
bool linkNewFile(const std::string& folder, const std::string& path, const std::string& bytes) {
#ifdef O_TMPFILE
    // Once the system has shown that it cannot do this, it is not tried again.
    static std::atomic<bool> available{true};
    if (!available.load(std::memory_order_relaxed)) return false;
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)
            available.store(false, std::memory_order_relaxed);
        return false;
    }
    bool ok = util_write_all(fd, bytes);
    bool linked = false;
    if (ok) {
        char procPath[64];
        std::snprintf(procPath, sizeof procPath, "/proc/self/fd/%d", fd);
        linked = ::linkat(AT_FDCWD, procPath, AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
        if (!linked && (errno == EPERM || errno == EOPNOTSUPP || errno == EXDEV))
            available.store(false, std::memory_order_relaxed);
    }
    if (::close(fd) != 0 && linked) {
        // A write error that shows only now: the name must not keep the file.
        ::unlink(path.c_str());
        linked = false;
    }
    return linked;
#else
    (void)folder;
    (void)path;
    (void)bytes;
    return false;
#endif
}

}  // namespace

bool QXDevContactMap::writeFileAtomically(const std::string& path, const std::string& bytes) {
    if (path.empty() || path.back() == '/') return false;
    // The same photo loaded again: the file already is what a write would
    // make it, and replacing it would only cost a flush.
    FileState state = compareFileContents(path, bytes);
    if (state == FileState::Same) return true;
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    if (state == FileState::Missing && linkNewFile(folder, path, bytes)) return true;
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string temp = folder + "." + name + ".tmp-XXXXXX";
    std::vector<char> pattern(temp.begin(), temp.end());
    pattern.push_back('\0');
    int fd = mkstemp(pattern.data());
    if (fd < 0) return false;
    std::string tempPath(pattern.data());
    bool ok = util_write_all(fd, bytes);
    if (::close(fd) != 0) ok = false;
    if (ok && std::rename(tempPath.c_str(), path.c_str()) != 0) ok = false;
    if (!ok) ::unlink(tempPath.c_str());
    return ok;
}

namespace {

// How the conversion takes a device text: copied (the device contact stays as
// it is) or taken over when it is well-formed (the device contact's texts are
// left empty or unspecified). Either way the result is qx_text() of the text.
struct CopyTexts {
    static std::string text(const std::string& value) { return qx_text(value); }
};
struct TakeTexts {
    static std::string text(std::string& value) {
        if (util_is_utf8(value)) return std::move(value);
        return qx_text(value);
    }
};

template <typename Texts, typename Dev>
std::shared_ptr<QXContactObj> makeContactObj(Dev& dev, const std::string& imageFolder) {
    auto object = std::make_shared<QXContactObj>();
    QXCContact& c = *object->getQXCContact();

    c.contactType = dev.contactType == DevContactType::Organization ? QXCContactTypeOrganization
                                                                    : QXCContactTypePerson;
    // The formatter's name order survives the final update only for a contact
    // that ends up an organisation (the update recomputes a person's order from
    // the same names), so it is asked for only then, before the names move.
    bool organization = c.contactType == QXCContactTypeOrganization ||
                        (dev.givenName.empty() && dev.familyName.empty() &&
                         dev.middleName.empty() && !dev.organizationName.empty());
    c.nameOrder =
        !organization || DevContactFormatter::nameOrder(dev) == DevNameOrder::GivenNameFirst
            ? QXCNameOrderGivenFirst
            : QXCNameOrderFamilyFirst;

    c.devContactId = Texts::text(dev.identifier);
    c.firstName = Texts::text(dev.givenName);
    c.middleName = Texts::text(dev.middleName);
    c.lastName = Texts::text(dev.familyName);
    c.namePrefix = Texts::text(dev.namePrefix);
    c.nameSuffix = Texts::text(dev.nameSuffix);
    c.previousFamilyName = Texts::text(dev.previousFamilyName);
    c.nickName = Texts::text(dev.nickname);
    c.organizationName = Texts::text(dev.organizationName);
    c.departmentName = Texts::text(dev.departmentName);
    c.jobTitle = Texts::text(dev.jobTitle);
    c.phoneticFirstName = Texts::text(dev.phoneticGivenName);
    c.phoneticMiddleName = Texts::text(dev.phoneticMiddleName);
    c.phoneticLastName = Texts::text(dev.phoneticFamilyName);
    c.phoneticOrganizationName = Texts::text(dev.phoneticOrganizationName);
    c.note = Texts::text(dev.note);
    c.birthday = dev.birthday ? dayFromComponents(*dev.birthday) : QXCBirthday();
    c.nonGregorianBirthday =
        dev.nonGregorianBirthday ? dayFromComponents(*dev.nonGregorianBirthday) : QXCBirthday();

    c.hasImage = false;
    c.imageFilePath.clear();
    if (!dev.imageData.empty()) {
        std::string path = QXDevContactMap::photoFilePath(imageFolder, c.devContactId);
        if (!path.empty() && QXDevContactMap::writeFileAtomically(path, dev.imageData)) {
            c.hasImage = true;
            c.imageFilePath = std::move(path);
        }
    }

    // Each element is built in place: the element constructors copy.
    auto strings = [](auto& from, auto& to, int32_t type) {
        to.reserve(from.size());
        for (auto& entry : from) {
            QXCLabeledString& element = to.emplace_back();
            element.label = makeLabel(type, entry.label);
            element.value = Texts::text(entry.value);
        }
    };
    strings(dev.phoneNumbers, c.phoneNumbers, QXLabelTypePhone);
    strings(dev.emailAddresses, c.emailAddresses, QXLabelTypeEmail);
    c.postalAddresses.reserve(dev.postalAddresses.size());
    for (auto& entry : dev.postalAddresses) {
        QXCLabeledPostalAddress& address = c.postalAddresses.emplace_back();
        address.label = makeLabel(QXLabelTypePostalAddress, entry.label);
        address.street = Texts::text(entry.value.street);
        address.city = Texts::text(entry.value.city);
        address.state = Texts::text(entry.value.state);
        address.postalCode = Texts::text(entry.value.postalCode);
        address.subLocality = Texts::text(entry.value.subLocality);
        address.subAdministrativeArea = Texts::text(entry.value.subAdministrativeArea);
        address.country = Texts::text(entry.value.country);
        address.ISOCountryCode = Texts::text(entry.value.isoCountryCode);
    }
    strings(dev.urlAddresses, c.urlAddresses, QXLabelTypeUrl);
    strings(dev.contactRelations, c.contactRelations, QXLabelTypeRelatedName);
    c.socialProfiles.reserve(dev.socialProfiles.size());
    for (auto& entry : dev.socialProfiles) {
        // The URL and the user identifier are not taken over.
        QXCLabeledSocialProfile& profile = c.socialProfiles.emplace_back();
        profile.label = makeLabel(QXLabelTypeSocialProfile, entry.label);
        profile.username = Texts::text(entry.value.username);
        profile.service = Texts::text(entry.value.service);
    }
    c.imAddresses.reserve(dev.instantMessageAddresses.size());
    for (auto& entry : dev.instantMessageAddresses) {
        QXCLabeledIMAddress& address = c.imAddresses.emplace_back();
        address.label = makeLabel(QXLabelTypeIMAddress, entry.label);
        address.username = Texts::text(entry.value.username);
        address.service = Texts::text(entry.value.service);
    }
    c.associatedDates.reserve(dev.dates.size());
    for (auto& entry : dev.dates) {
        QXCLabeledDay& day = c.associatedDates.emplace_back();
        day.label = makeLabel(QXLabelTypeDate, entry.label);
        day.date = dayFromComponents(entry.value);
    }

    object->clearEmptyAndDupValues();
    object->updateContactTypeAndNameOrder();
    return object;
}

}  // namespace

std::shared_ptr<QXContactObj> QXDevContactMap::initWithCNContact(const DevContact& dev,
                                                                 const std::string& imageFolder) {
    return makeContactObj<CopyTexts>(dev, imageFolder);
}

std::shared_ptr<QXContactObj> QXDevContactMap::initWithCNContact(DevContact&& dev,
                                                                 const std::string& imageFolder) {
    return makeContactObj<TakeTexts>(dev, imageFolder);
}

void QXDevContactMap::convert2CNContact(const QXContactObj& object, DevContact& dev) {
    const QXCContact& c = *object.getQXCContact();

    dev.givenName = c.firstName;
    dev.middleName = c.middleName;
    dev.familyName = c.lastName;
    dev.phoneticGivenName = c.phoneticFirstName;
    dev.phoneticMiddleName = c.phoneticMiddleName;
    dev.phoneticFamilyName = c.phoneticLastName;
    dev.nickname = c.nickName;
    dev.namePrefix = c.namePrefix;
    dev.nameSuffix = c.nameSuffix;
    dev.organizationName = c.organizationName;
    dev.departmentName = c.departmentName;
    dev.jobTitle = c.jobTitle;
    dev.note = c.note;
    dev.birthday = componentsFromDay(c.birthday);

    std::vector<DevLabeledValue<std::string>> phones;
    phones.reserve(c.phoneNumbers.size());
    for (const auto& entry : c.phoneNumbers)
        phones.push_back({labelKeyOf(entry.label), entry.value});
    dev.phoneNumbers = std::move(phones);

    std::vector<DevLabeledValue<std::string>> emails;
    emails.reserve(c.emailAddresses.size());
    for (const auto& entry : c.emailAddresses)
        emails.push_back({labelKeyOf(entry.label), entry.value});
    dev.emailAddresses = std::move(emails);

    std::vector<DevLabeledValue<DevPostalAddress>> addresses;
    addresses.reserve(c.postalAddresses.size());
    for (const auto& entry : c.postalAddresses) {
        addresses.push_back(
            {labelKeyOf(entry.label),
             DevPostalAddress{entry.street, entry.subLocality, entry.city,
                              entry.subAdministrativeArea, entry.state, entry.postalCode,
                              entry.country, entry.ISOCountryCode}});
    }
    dev.postalAddresses = std::move(addresses);

    std::vector<DevLabeledValue<std::string>> urls;
    urls.reserve(c.urlAddresses.size());
    for (const auto& entry : c.urlAddresses) urls.push_back({labelKeyOf(entry.label), entry.value});
    dev.urlAddresses = std::move(urls);

    std::vector<DevLabeledValue<std::string>> relations;
    relations.reserve(c.contactRelations.size());
    for (const auto& entry : c.contactRelations)
        relations.push_back({labelKeyOf(entry.label), entry.value});
    dev.contactRelations = std::move(relations);

    std::vector<DevLabeledValue<DevSocialProfile>> profiles;
    profiles.reserve(c.socialProfiles.size());
    for (const auto& entry : c.socialProfiles) {
        profiles.push_back(
            {labelKeyOf(entry.label), DevSocialProfile{entry.urlString, entry.username,
                                                       entry.userIdentifier, entry.service}});
    }
    dev.socialProfiles = std::move(profiles);

    std::vector<DevLabeledValue<DevInstantMessageAddress>> ims;
    ims.reserve(c.imAddresses.size());
    for (const auto& entry : c.imAddresses) {
        ims.push_back(
            {labelKeyOf(entry.label), DevInstantMessageAddress{entry.username, entry.service}});
    }
    dev.instantMessageAddresses = std::move(ims);

    std::vector<DevLabeledValue<DevDateComponents>> dates;
    dates.reserve(c.associatedDates.size());
    for (const auto& entry : c.associatedDates) {
        std::optional<DevDateComponents> parts = componentsFromDay(entry.date);
        dates.push_back({labelKeyOf(entry.label), parts ? *parts : DevDateComponents()});
    }
    dev.dates = std::move(dates);

    dev.imageData.clear();
    if (c.hasImage) {
        std::string bytes;
        if (readFile(c.imageFilePath, bytes)) dev.imageData = std::move(bytes);
    }
}
