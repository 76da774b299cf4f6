/*
 * Each change requested here becomes one Operation appended to operations_; the store is not
 * touched until the request is executed, which reads the list through operations(). The adds draw
 * the new identifier at once, so a caller can name the contact or group in a later call of the
 * same batch before it has been saved. The other calls take over the identifiers they are given,
 * and nothing checks them here: an empty identifier is queued as it stands.
 */
#include "platform/contacts/DevSaveRequest.h"

#include <chrono>
#include <cstdint>
#include <random>
#include <thread>

std::string DevSaveRequest::addContact(const DevContact& contact,
                                       const std::string& containerIdentifier) {
    // Works on a copy because the overload below moves its argument away and overwrites the
    // identifier.
    return addContact(DevContact(contact), containerIdentifier);
}

std::string DevSaveRequest::addContact(DevContact&& contact,
                                       const std::string& containerIdentifier) {
    Operation op;
    op.kind = Kind::AddContact;
    op.contact = std::move(contact);
    op.identifier = newIdentifier();
    // Replaces any identifier the contact came with, so adding the same contact twice queues two
    // separate contacts.
    op.contact.identifier = op.identifier;
    op.containerIdentifier = containerIdentifier;
    operations_.push_back(std::move(op));
    // op has been moved from by now, so the identifier is read back from the queued element.
    return operations_.back().identifier;
}

void DevSaveRequest::updateContact(const DevContact& contact) {
    Operation op;
    op.kind = Kind::UpdateContact;
    op.contact = contact;
    op.identifier = contact.identifier;
    operations_.push_back(std::move(op));
}

void DevSaveRequest::updateContact(const DevContact& contact, const DevContact& asRead) {
    updateContact(contact);
    // The call above has just appended this update, so back() is that operation. Without this
    // overload asRead stays empty.
    operations_.back().asRead = asRead;
}

void DevSaveRequest::deleteContact(const std::string& contactIdentifier) {
    Operation op;
    op.kind = Kind::DeleteContact;
    op.identifier = contactIdentifier;
    operations_.push_back(std::move(op));
}

std::string DevSaveRequest::addGroup(const DevGroup& group,
                                     const std::string& containerIdentifier) {
    Operation op;
    op.kind = Kind::AddGroup;
    op.group = group;
    op.identifier = newIdentifier();
    op.group.identifier = op.identifier;
    op.containerIdentifier = containerIdentifier;
    operations_.push_back(std::move(op));
    return operations_.back().identifier;
}

void DevSaveRequest::updateGroup(const DevGroup& group) {
    Operation op;
    op.kind = Kind::UpdateGroup;
    op.group = group;
    op.identifier = group.identifier;
    operations_.push_back(std::move(op));
}

void DevSaveRequest::deleteGroup(const std::string& groupIdentifier) {
    Operation op;
    op.kind = Kind::DeleteGroup;
    op.identifier = groupIdentifier;
    operations_.push_back(std::move(op));
}

void DevSaveRequest::addMember(const std::string& contactIdentifier,
                               const std::string& groupIdentifier) {
    Operation op;
    op.kind = Kind::AddMember;
    // In membership operations identifier names the contact, while in group operations it names
    // the group.
    op.identifier = contactIdentifier;
    op.groupIdentifier = groupIdentifier;
    operations_.push_back(std::move(op));
}

void DevSaveRequest::removeMember(const std::string& contactIdentifier,
                                  const std::string& groupIdentifier) {
    Operation op;
    op.kind = Kind::RemoveMember;
    op.identifier = contactIdentifier;
    op.groupIdentifier = groupIdentifier;
    operations_.push_back(std::move(op));
}

std::string DevSaveRequest::newIdentifier() {
    // A random (version 4) UUID; each thread has its own generator.
    thread_local std::mt19937_64 generator([] {
        std::random_device device;
        // The clock and the thread's id join the device's numbers, so that seeds still differ
        // between threads if the device repeats its sequence.
        std::seed_seq seq{
            device(),
            device(),
            device(),
            device(),
            static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()),
            static_cast<unsigned>(std::hash<std::thread::id>()(std::this_thread::get_id()))};
        return std::mt19937_64(seq);
    }());
    uint64_t high = generator();
    uint64_t low = generator();
    // Bits 12 to 15 are printed at i = 12 (shift 60 - 48 = 12), the first digit of the third
    // group.
    high = (high & ~uint64_t(0xF000)) | uint64_t(0x4000);          // version 4
    // Clears the top two bits and sets them to binary 10, so the digit at i = 16 is 8, 9, A or B:
    // F (1111) becomes B (1011).
    low = (low & ~(uint64_t(0xC) << 60)) | (uint64_t(0x8) << 60);  // RFC 4122 variant
    static const char kHex[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (int i = 0; i < 32; ++i) {
        uint64_t word = i < 16 ? high : low;
        // Takes digits from the top down: i = 0 gives shift 60, i = 15 gives 0, and i = 16 starts
        // again at 60 in low.
        int shift = 60 - 4 * (i % 16);
        text += kHex[(word >> shift) & 0xF];
        if (i == 7 || i == 11 || i == 15 || i == 19) text += '-';
    }
    return text;
}
