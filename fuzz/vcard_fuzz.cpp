// The vCard reader on any bytes: open (the card count), every contact.
#include <cstdint>
#include <string>
#include <vector>

#include "core/QXCContact.h"
#include "formats/vcard/QXCVcfReader.h"
#include "fuzz/FuzzFiles.h"

// Puts the input in a file, as the reader takes a path, and stops early if that write yields no
// path.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = FuzzFiles::write("in.vcf", data, size);
    if (path.empty()) return 0;
    QXCVcfReader reader(path, FuzzFiles::emptyFolder("vcf"));
    if (reader.open() == 0) {
        for (int i = 0; i < 100000; ++i) {
            QXCContact contact;
            std::vector<std::string> groups;
            // Only a result of 1 goes on to another contact; the 100000 cap ends a run that keeps
            // returning 1.
            if (reader.readContact(contact, groups) != 1) break;
        }
        reader.close();
    }
    return 0;
}
