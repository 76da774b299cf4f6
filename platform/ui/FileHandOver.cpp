#include "platform/ui/FileHandOver.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFileDialog>
#include <QStandardPaths>
#include <sys/stat.h>

#include "platform/foundation/FoundationUtil.h"
#include "platform/foundation/GlobalQueue.h"
#include "platform/foundation/PlatformResult.h"
#include "platform/native/util.h"
#include "platform/ui/FileDialogAnswer.h"
#include "platform/ui/MainQueueContext.h"

namespace {

FileHandOver::SavePresenter& savePresenter() {
    static FileHandOver::SavePresenter p;
    return p;
}

FileHandOver::OpenHandler& openHandler() {
    static FileHandOver::OpenHandler h;
    return h;
}

// "xls" of "Family.xls"; empty for a name without one.
std::string extensionOf(const std::string& name) {
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot + 1);
}

void showSaveDialog(QWidget* parent, const std::string& suggestedName,
                    std::function<void(const std::optional<std::string>&)> answer) {
    auto* dialog = new QFileDialog(parent, "Save a copy");
    dialog->setObjectName("fileHandOverSaveDialog");
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    const std::string extension = extensionOf(suggestedName);
    if (!extension.empty()) dialog->setDefaultSuffix(QString::fromStdString(extension));
    // The person's documents folder (their home when it has none: a folder
    // that does not exist would leave the dialog in the process's working
    // folder). The name is given with its folder: the desktop's own dialogs
    // take a bare name as one in the working folder too.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = QDir::homePath();
    dialog->setDirectory(folder);
    dialog->selectFile(QDir(folder).filePath(QString::fromStdString(suggestedName)));
    showFileDialog(dialog, std::move(answer));
}

}  // namespace

void FileHandOver::saveAs(QWidget* parent, const std::string& filePath, SaveCompletion completion) {
    const MainQueueContext main(parent);
    auto answer = [main, filePath, completion](const std::optional<std::string>& chosen) {
        if (!main.alive()) return;
        if (!chosen || chosen->empty()) {
            completion({Outcome::Cancelled, std::string()});
            return;
        }
        const std::string target = *chosen;
        // The copy reads and writes files: never on the main thread.
        GlobalQueue::shared().dispatchAsync([main, filePath, target, completion] {
            const int32_t copied = foundation_copy_file_atomically(filePath, target);
            main.post([target, copied, completion] {
                completion({copied == kPlatformOk ? Outcome::Saved : Outcome::Failed, target});
            });
        });
    };
    const std::string suggested = util_file_name(filePath);
    if (savePresenter())
        savePresenter()(parent, suggested, std::move(answer));
    else
        showSaveDialog(parent, suggested, std::move(answer));
}

bool FileHandOver::openWithDefaultApplication(const std::string& filePath) {
    struct stat info {};
    if (filePath.empty() || ::stat(filePath.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    const QUrl url = QUrl::fromLocalFile(QString::fromStdString(filePath));
    if (openHandler()) return openHandler()(url);
    return QDesktopServices::openUrl(url);
}

void FileHandOver::setSavePresenterForTesting(SavePresenter presenter) { savePresenter() = std::move(presenter); }

void FileHandOver::setOpenHandlerForTesting(OpenHandler handler) { openHandler() = std::move(handler); }
