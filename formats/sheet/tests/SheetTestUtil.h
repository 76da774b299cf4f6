// Helpers shared by the spreadsheet tests: temporary folders, contact dumps
// and running the import and export tasks to their end.
#pragma once

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/QXCSourceContainer.h"
#include "core/QXCUtil.h"
#include "tests/support/TempFolder.h"

namespace sheet_test {

// A fresh temporary folder removed with the object; its path ends in "/".
class TempDir {
  public:
    const std::string& path() const { return path_; }

  private:
    // Declared before path_, since members are initialised in declaration order and path_ reads
    // this one.
    scratch::Folder folder_{"sheet_test_"};
    // Stays empty when the folder has no path. Adding the "/" regardless would turn a failure into
    // the root directory.
    std::string path_ = folder_.path().empty() ? std::string() : folder_.path() + "/";
};

// TABULON_FIXTURES is a macro that has to be defined when a test using this is compiled.
inline std::string fixture(const std::string& name) {
    return std::string(TABULON_FIXTURES) + "/sheet/" + name;
}

// Gives the raw status of std::system. On POSIX systems that is a wait status, so a command
// exiting with 1 shows up as 256; compare with 0 for success.
inline int runCommand(const std::string& command) {
    return std::system(command.c_str());
}

// A file that cannot be opened reads as an empty string, just like an empty file.
inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces existing content. The temporary stream is closed at the end of the statement, so the
// bytes can be read back straight after the call.
inline void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Every field that a workbook column can carry, one per line.
inline std::string dump(const QXCContact& c) {
    std::ostringstream o;
    // Empty values leave no line, so expected dumps list just the filled fields.
    auto field = [&](const char* name, const std::string& v) {
        if (!v.empty()) o << name << "=" << v << "\n";
    };
    o << "type=" << c.contactType << "\n";
    field("first", c.firstName);
    field("middle", c.middleName);
    field("last", c.lastName);
    field("pfirst", c.phoneticFirstName);
    field("pmiddle", c.phoneticMiddleName);
    field("plast", c.phoneticLastName);
    field("nick", c.nickName);
    field("prefix", c.namePrefix);
    field("suffix", c.nameSuffix);
    field("org", c.organizationName);
    field("dept", c.departmentName);
    field("job", c.jobTitle);
    field("note", c.note);
    // Entries keep the order of the list, so two contacts with the same numbers in another order
    // give different dumps.
    for (const auto& p : c.phoneNumbers) o << "phone[" << p.label.label << "]=" << p.value << "\n";
    for (const auto& p : c.emailAddresses)
        o << "email[" << p.label.label << "]=" << p.value << "\n";
    // The bars are written for empty parts too, which shows a value that landed in the wrong part:
    // a lone city gives "|Paris||||".
    for (const auto& a : c.postalAddresses)
        o << "addr[" << a.label.label << "]=" << a.street << "|" << a.city << "|" << a.state << "|"
          << a.postalCode << "|" << a.country << "|" << a.ISOCountryCode << "\n";
    for (const auto& p : c.urlAddresses) o << "url[" << p.label.label << "]=" << p.value << "\n";
    for (const auto& p : c.contactRelations)
        o << "rel[" << p.label.label << "]=" << p.value << "\n";
    for (const auto& p : c.socialProfiles)
        o << "social[" << p.label.label << "]=" << p.service << ":" << p.username << "\n";
    for (const auto& p : c.imAddresses)
        o << "im[" << p.label.label << "]=" << p.service << ":" << p.username << "\n";
    // Numbers are not padded: 5 January 2020 is written 2020-1-5.
    for (const auto& d : c.associatedDates)
        o << "date[" << d.label.label << "]=" << d.date.year << "-" << d.date.month << "-"
          << d.date.day << "\n";
    if (!c.birthday.isEmpty())
        o << "birthday=" << c.birthday.year << "-" << c.birthday.month << "-" << c.birthday.day
          << "\n";
    // Tells only that a picture is there; its bytes are not compared.
    if (c.hasImage) o << "photo\n";
    return o.str();
}

// "group: member indexes" lines in group-index order.
inline std::string dumpGroups(const QXCSourceContainer& box) {
    std::ostringstream o;
    QXCSourceContainer::GroupList groups;
    box.getAllGroups(groups, "");
    for (const auto& g : groups) {
        o << g->name << ":";
        QXCSourceContainer::ContactList members;
        box.getAllGroupContacts(g->index, members, "");
        // Members appear by contact index, as in "Friends: 3 7"; a group without members ends at
        // the colon.
        for (const auto& m : members) o << " " << m->index;
        o << "\n";
    }
    return o.str();
}

// One dump for each contact, in the order the container lists them, so a test can compare by
// position.
inline std::vector<std::string> dumpContacts(const QXCSourceContainer& box) {
    std::vector<std::string> out;
    QXCSourceContainer::ContactList all;
    box.getAllContacts(all, "");
    for (const auto& c : all) out.push_back(dump(*c));
    return out;
}

}  // namespace sheet_test
