// Which kinds of contact fields the file being imported carries.
#include "oldversion/engine/ContactsUtilObject.h"

namespace {

// Flag of a whole field (mapping type 1), by field number; -1 for none (the
// service parts of instant messages and social profiles set nothing).
int flagOfField(int field) {
    static const int kFlags[] = {
        0,                       // 0 group names
        1,  1,  1,               // 1-3 first, middle, last name
        2,  2,  2,               // 4-6 phonetic names
        3,                       // 7 nickname
        4,                       // 8 prefix
        5,                       // 9 suffix
        6,                       // 10 company
        7,                       // 11 department
        8,                       // 12 job title
        17,                      // 13 birthday
        9,                       // 14 phone numbers
        10,                      // 15 e-mail addresses
        13,                      // 16 URLs
        -1,                      // 17 instant-message service
        12,                      // 18 instant-message user name
        15,                      // 19 related names
        14,                      // 20 associated dates
        -1,                      // 21 social-profile service
        16,                      // 22 social-profile user name
        11, 11, 11, 11, 11, 11,  // 23-28 address parts
        18,                      // 29 note
        19,                      // 30 photo
    };
    if (field < 0 || field >= static_cast<int>(sizeof kFlags / sizeof kFlags[0])) return -1;
    return kFlags[field];
}

// Flag of a value part (mapping type 3), by value kind; -1 for the service parts.
int flagOfValue(int kind) {
    static const int kFlags[] = {
        9,                       // 0 phone number
        10,                      // 1 e-mail address
        13,                      // 2 URL
        -1,                      // 3 instant-message service
        12,                      // 4 instant-message user name
        15,                      // 5 related name
        14,                      // 6 associated date
        -1,                      // 7 social-profile service
        16,                      // 8 social-profile user name
        11, 11, 11, 11, 11, 11,  // 9-14 address parts
    };
    if (kind < 0 || kind >= static_cast<int>(sizeof kFlags / sizeof kFlags[0])) return -1;
    return kFlags[kind];
}

}  // namespace

void ContactsUtilObject::importClearImportedFields() {
    fieldImported.fill(false);
}

void ContactsUtilObject::importAddImportedFields(
    const std::vector<ColumnHeaderMapField>& mapFields) {
    for (const ColumnHeaderMapField& field : mapFields) {
        int flag = -1;
        if (field.mapType == 1) {
            flag = flagOfField(field.mapToField);
        } else if (field.mapType == 3) {
            flag = flagOfValue(field.mapToFieldValue);
        }
        if (flag >= 0) fieldImported[static_cast<size_t>(flag)] = true;
    }
}
