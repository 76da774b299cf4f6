/*
 * Runs the vCard export on the task's thread. The folder is prepared first, then the writer
 * opened, and contacts follow one by one with their groups, with the stop request read after each.
 * Every way out of run ends in a single finish call.
 */
#include "formats/tasks/QXCExportToVCFTask.h"

#include "core/QXCUtil.h"
#include "platform/native/OwnerOnlyFiles.h"
#include "formats/vcard/QXCVcfWriter.h"

QXCExportToVCFTask::QXCExportToVCFTask(const std::string& folder, const std::string& name)
    : exportFolderPath(folder), fileName(name) {
    if (!util_has_suffix_ignore_case(exportFolderPath, "/")) exportFolderPath += "/";
}

QXCExportToVCFTask::~QXCExportToVCFTask() {
    stopAndWait();
}

void QXCExportToVCFTask::run() {
    int r = prepareExportFolder(exportFolderPath, kFolderSite);
    if (r != 0) {
        finish(r);
        return;
    }
    QXCSourceContainer::ContactList contacts;
    // Without a container the list stays empty, so the loop below never dereferences the null
    // pointer.
    if (container) container->getSelectedContacts(contacts);

    QXCVcfWriter writer(exportFolderPath, fileName, static_cast<int>(contacts.size()));
    r = writer.open();
    if (r != 0) {
        finish(r);
        return;
    }
    util_make_owner_only(writer.getOutputFilePath());
    int loop = 0;
    for (const auto& contact : contacts) {
        QXCSourceContainer::GroupList groups;
        container->getContactGroups(contact->index, groups);
        loop = writer.writeContact(*contact, groups);
        if (loop != 0 || isStopRequested()) break;
    }
    // Closed before the outcome is judged, because closing can fail as well; an earlier write
    // error takes precedence in the result.
    const int closed = writer.close();
    if (isStopRequested()) {
        finish(QXC_ERR_STOPPED);
    } else if (loop != 0 || closed != 0) {
        // A failed write (a full disk) hands on no file.
        if (closed == 0) util_remove_file(writer.getOutputFilePath());
        finish(loop != 0 ? loop : closed);
    } else {
        // Set before finish, which clears running and calls the observer.
        exportedFilePath_ = writer.getOutputFilePath();
        finish(0);
    }
}
