// The device store over an address-books folder holding one card of any
// bytes: the folder is read into a new cache, the contact saved back
// unchanged and then edited, and the folder read again into another new
// cache, where the edit must be found. A save that fails, or an edit that
// does not come back, stops the run as a finding.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "fuzz/FuzzFiles.h"
#include "platform/contacts/DevContactStore.h"

namespace {

std::shared_ptr<DevContactStore> openStore(const std::string& dir, const char* cache) {
    std::shared_ptr<DevContactStore> store;
    if (DevContactStore::openFolder(dir + cache, dir + "books", false, store) != kDevContactsOk)
        return nullptr;
    store->setAuthorizationStatusForTesting(DevAuthorizationStatus::Authorized);
    return store;
}

std::vector<DevContact> contactsOf(DevContactStore& store) {
    DevFetchRequest request;
    request.keys = kDevKeysAll;
    std::vector<DevContact> contacts;
    if (store.fetchContacts(request, contacts) != kDevContactsOk) std::abort();
    return contacts;
}

void save(DevContactStore& store, const DevContact& contact) {
    DevSaveRequest request;
    request.updateContact(contact);
    DevContactError error;
    if (store.executeSaveRequest(request, &error) != kDevContactsOk) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzFiles::inMemory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string dir = FuzzFiles::emptyFolder("vdir");
    std::error_code ignored;
    std::filesystem::create_directories(dir + "books/contacts", ignored);
    if (FuzzFiles::write("vdir/books/contacts/card.vcf", data, size).empty()) return 0;

    const char* const kGiven = "Fuzz Edited";
    const DevLabeledValue<std::string> kPhone{"fuzz label", "+1 555 0100"};
    {
        std::shared_ptr<DevContactStore> store = openStore(dir, "first.db");
        if (!store) return 0;
        std::vector<DevContact> contacts = contactsOf(*store);
        if (contacts.empty()) return 0;  // not a card the store reads
        DevContact contact = contacts[0];
        contact.keys = kDevKeysAll;
        save(*store, contact);
        contact.givenName = kGiven;
        contact.phoneNumbers.push_back(kPhone);
        save(*store, contact);
    }
    std::shared_ptr<DevContactStore> again = openStore(dir, "second.db");
    if (!again) return 0;
    std::vector<DevContact> contacts = contactsOf(*again);
    if (contacts.size() != 1 || contacts[0].givenName != kGiven || contacts[0].phoneNumbers.empty() ||
        !(contacts[0].phoneNumbers.back() == kPhone))
        std::abort();
    return 0;
}
