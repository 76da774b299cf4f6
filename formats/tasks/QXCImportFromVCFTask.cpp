/*
 * Runs the vCard import on the task's thread. Each card read becomes a new contact, which joins
 * the container and then its named groups, until the reader ends, returns another code or a stop
 * is requested. Contacts added before an early end stay in the container.
 */
#include "formats/tasks/QXCImportFromVCFTask.h"

#include <sys/stat.h>

#include <memory>
#include <vector>

#include "core/QXCUtil.h"
#include "formats/vcard/QXCVcfReader.h"
#include "formats/vcard/VcfCodec.h"

QXCImportFromVCFTask::QXCImportFromVCFTask(const std::string& filePath, const std::string& workRoot)
    : importFilePath(filePath), workRootPath(workRoot) {
    if (!util_has_suffix_ignore_case(workRootPath, "/")) workRootPath += "/";
}

QXCImportFromVCFTask::~QXCImportFromVCFTask() {
    stopAndWait();
}

void QXCImportFromVCFTask::run() {
    if (!util_dir_exists(workRootPath)) mkdir(workRootPath.c_str(), 0777);
    readFilePath = importFilePath;
    QXCVcfReader reader(readFilePath, workRootPath);
    // A missing container ends with the same code as a file that does not open.
    if (reader.open() != 0 || !container) {
        reader.close();
        finish(QXC_ERR_OPEN_VCARD);
        return;
    }
    passedOverCards = 0;
    setTotal(reader.getCardCount());
    setProgress(reader.getReadCount());

    int loop = 0;
    while (!reader.isEnd() && !isStopRequested()) {
        setProgress(reader.getReadCount());
        auto contact = std::make_shared<QXCContact>();
        std::vector<std::string> groupNames;
        int r = reader.readContact(*contact, groupNames);
        // Only 1 means a contact was filled in; any other value ends the loop and may become the
        // job's result.
        if (r != 1) {
            loop = r;
            break;
        }
        // Added first, as the group memberships are made with the contact's index.
        container->addContact(contact);
        addToNamedGroups(contact, groupNames);
    }
    passedOverCards = reader.getPassedOverCount();
    int code;
    if (isStopRequested()) {
        code = QXC_ERR_STOPPED;
    } else if (reader.getRefusedCard() > 0) {
        // Say what was refused rather than end as a file without cards.
        code = QXC_ERR_VCARD_TOO_LONG;
        // The shift turns bytes into whole MiB for the message: 16777216 would give "16".
        recordError(
            code, kTooLongSite,
            {std::to_string(reader.getRefusedCard()), std::to_string(VCF_MAX_VALUE_BYTES >> 20)});
    } else {
        // Done once after the last card, not per contact.
        container->regenDupNoContacts();
        code = loop;
    }
    reader.close();
    finish(code);
}
