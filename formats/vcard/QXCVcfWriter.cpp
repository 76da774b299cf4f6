/*
 * Turns contact records into the codec's property calls. The constructor empties the target folder
 * and settles the output path, open() takes the calling thread's codec file slot, writeContact()
 * emits one card per call, and close() ends the file and reports failed writes. Since the slot
 * belongs to a thread, these calls must come from one thread, with one writer open on it at a
 * time.
 */
#include "formats/vcard/QXCVcfWriter.h"

#include "core/QXCUtil.h"
#include "formats/vcard/VcfCodec.h"
#include "vocabulary/QXCLabelTable.h"

namespace {

// The date of a birthday or labeled date: "yyyy-MM-dd", or "MM-dd" without a
// year; empty when the numbers form no date.
std::string dateText(const QXCBirthday& date) {
    // A year of 0 or below counts as no year: 1980, 5, 17 gives "1980-05-17", while -1, 3, 4 gives
    // "03-04".
    if (date.year > 0) return util_format_ymd("yyyy-MM-dd", date.year, date.month, date.day);
    return util_format_md("MM-dd", date.month, date.day);
}

// Labels are always written in English.
std::string labelText(const QXCLabel& label) {
    return QXCLabelTable::shared().localizedLabel(label, "en");
}

}  // namespace

QXCVcfWriter::QXCVcfWriter(const std::string& folder, const std::string& fileName,
                           int /*contactsCount*/)
    : folder_(folder), fileName_(fileName) {
    // The slash must be there before the path is joined, or "out" and "contacts" would become
    // "outcontacts.vcf" beside the folder.
    if (!util_has_suffix_ignore_case(folder_, "/")) folder_ += "/";
    util_remove_dir_contents(folder_);
    // Only a known extension is removed: "Dr. Who list" keeps its dot.
    outputPath_ = folder_ + util_export_base_name(fileName_) + ".vcf";
}

QXCVcfWriter::~QXCVcfWriter() {
    // A failure of this close() reaches no one, so a caller that needs the result calls close()
    // itself.
    if (opened_ && openedOn_ == std::this_thread::get_id()) close();
}

int QXCVcfWriter::open() {
    int r = vcf_write_open(outputPath_.c_str(), VCF_PRODUCT_ID, 1);
    if (r == 0) {
        opened_ = true;
        openedOn_ = std::this_thread::get_id();
    }
    return r;
}

int QXCVcfWriter::close() {
    if (!opened_) return 0;
    // Cleared before closing, so that a later close() or the destructor leaves alone a slot that
    // may by then hold another file.
    opened_ = false;
    if (vcf_close() == 0) return 0;
    util_remove_file(outputPath_);
    return -1;
}

// List order matters: the codec numbers grouped properties in call order and marks the first of
// each kind as preferred, so the first phone number becomes the preferred one. The results of the
// property calls are not looked at, because vcf_write_end() reports an earlier write failure.
int QXCVcfWriter::writeContact(const QXCContact& c,
                               const std::vector<std::shared_ptr<QXCContactGroup>>& groups) {
    vcf_write_begin();
    // FN: given name, a space, family name (the other way round for family name first).
    std::string fn =
        c.nameOrder == 1 ? c.firstName + " " + c.lastName : c.lastName + " " + c.firstName;
    vcf_write_fn(fn.c_str());
    vcf_write_n(c.lastName.c_str(), c.firstName.c_str(), c.middleName.c_str(), c.namePrefix.c_str(),
                c.nameSuffix.c_str(), c.nickName.c_str());
    if (!c.phoneticFirstName.empty() || !c.phoneticMiddleName.empty() ||
        !c.phoneticLastName.empty())
        vcf_write_phonetic(c.phoneticFirstName.c_str(), c.phoneticMiddleName.c_str(),
                           c.phoneticLastName.c_str());
    if (!c.birthday.isEmpty()) {
        std::string bday = dateText(c.birthday);
        if (!bday.empty()) vcf_write_bday(bday.c_str());
    }
    if (c.hasImage && util_file_exists(c.imageFilePath)) vcf_write_photo(c.imageFilePath.c_str());
    for (const QXCLabeledPostalAddress& a : c.postalAddresses)
        vcf_write_adr(labelText(a.label).c_str(), a.street.c_str(), a.city.c_str(), a.state.c_str(),
                      a.postalCode.c_str(), a.country.c_str(), a.ISOCountryCode.c_str());
    for (const QXCLabeledString& v : c.phoneNumbers)
        vcf_write_tel(labelText(v.label).c_str(), v.value.c_str());
    for (const QXCLabeledString& v : c.emailAddresses)
        vcf_write_email(labelText(v.label).c_str(), v.value.c_str());
    for (const QXCLabeledString& v : c.urlAddresses)
        vcf_write_url(labelText(v.label).c_str(), v.value.c_str());
    for (const QXCLabeledIMAddress& im : c.imAddresses)
        vcf_write_impp(labelText(im.label).c_str(), im.service.c_str(), im.username.c_str());
    for (const QXCLabeledSocialProfile& sp : c.socialProfiles)
        vcf_write_socialprofile(sp.service.c_str(), sp.username.c_str());
    for (const QXCLabeledString& v : c.contactRelations)
        vcf_write_relatedname(labelText(v.label).c_str(), v.value.c_str());
    for (const QXCLabeledDay& d : c.associatedDates) {
        // An unset date is skipped here; one that is set but impossible, such as month 13, yields
        // an empty text and is skipped below.
        if (d.date.isEmpty()) continue;
        std::string text = dateText(d.date);
        if (!text.empty()) vcf_write_abdate(labelText(d.label).c_str(), text.c_str());
    }
    if (!c.organizationName.empty() || !c.departmentName.empty() || !c.jobTitle.empty())
        vcf_write_title_org(c.jobTitle.c_str(), c.departmentName.c_str(),
                            c.organizationName.c_str());
    // One group name per line; a line break inside a name would split it.
    std::string categories;
    // Groups "Friends", "Golf" and "" give two lines, "Friends" and "Golf": the separator goes in
    // front of a name only when another precedes it, so a dropped name leaves no blank line.
    for (const auto& g : groups) {
        if (!g || g->name.empty()) continue;
        if (!categories.empty()) categories += "\n";
        std::string name = g->name;
        for (char& ch : name)
            if (ch == '\r' || ch == '\n') ch = ' ';
        categories += name;
    }
    if (!categories.empty()) vcf_write_categories(categories.c_str());
    if (!c.note.empty()) vcf_write_note(c.note.c_str());
    return vcf_write_end();
}
