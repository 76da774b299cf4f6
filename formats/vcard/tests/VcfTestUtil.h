// Helpers of the vCard tests: temporary folders, files, and a one-line
// summary of a contact that tables of cases compare against.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "core/QXCContact.h"
#include "core/QXCUtil.h"
#include "tests/support/TempFolder.h"

// A fresh temporary folder removed with the object.
struct TempDir {
    // Declared before path, because members are initialised in this order and path is taken from
    // the folder.
    scratch::Folder folder{"tabulon_vcf_"};
    std::string path = folder.path();
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

// The stream closes on return, so another program can read the whole file straight away.
inline void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// Binary mode keeps line ends as they are; a file that cannot be opened gives an empty string.
inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Numbers are not padded, and a missing year shows as stored: 1980, 5, 17 gives "1980-5-17" and
// -1, 3, 4 gives "-1-3-4".
inline std::string dayText(const QXCBirthday& d) {
    return std::to_string(d.year) + "-" + std::to_string(d.month) + "-" + std::to_string(d.day);
}

// Every field the vCard files carry, in a fixed order; empty parts left out.
inline std::string summary(const QXCContact& c) {
    std::string s;
    // Skips a value that is empty or holds nothing but separators. Once one part has text all
    // separators stay, so an address with only a city reads "|Geilo||||" and the position tells
    // which part it is.
    auto add = [&](const std::string& key, const std::string& value) {
        if (value.find_first_not_of('|') != std::string::npos) s += key + "=" + value + "; ";
    };
    add("N", c.lastName + "|" + c.firstName + "|" + c.middleName + "|" + c.namePrefix + "|" +
                 c.nameSuffix);
    add("NICK", c.nickName);
    add("PHON", c.phoneticFirstName + "|" + c.phoneticMiddleName + "|" + c.phoneticLastName);
    add("ORG", c.organizationName + "|" + c.departmentName);
    add("TITLE", c.jobTitle);
    add("NOTE", c.note);
    if (!c.birthday.isEmpty()) add("BDAY", dayText(c.birthday));
    for (const auto& v : c.phoneNumbers) add("TEL[" + v.label.label + "]", v.value);
    for (const auto& v : c.emailAddresses) add("EMAIL[" + v.label.label + "]", v.value);
    for (const auto& v : c.urlAddresses) add("URL[" + v.label.label + "]", v.value);
    for (const auto& v : c.contactRelations) add("REL[" + v.label.label + "]", v.value);
    for (const auto& a : c.postalAddresses)
        add("ADR[" + a.label.label + "]", a.street + "|" + a.city + "|" + a.state + "|" +
                                              a.postalCode + "|" + a.country + "|" +
                                              a.ISOCountryCode);
    // The ':' is not among the characters add() ignores, so an entry with both parts empty still
    // shows.
    for (const auto& im : c.imAddresses)
        add("IM[" + im.label.label + "]", im.service + ":" + im.username);
    for (const auto& sp : c.socialProfiles) add("SOC", sp.service + ":" + sp.username);
    for (const auto& d : c.associatedDates) add("DATE[" + d.label.label + "]", dayText(d.date));
    // Only the file name, since the temporary folder differs from run to run.
    if (c.hasImage) add("PHOTO", util_file_name(c.imageFilePath));
    return s;
}
