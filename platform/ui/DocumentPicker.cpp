/*
 * Asks for one file to import, through a Qt file dialog or an installed presenter, and hands the
 * completion to whichever of them runs. The main name filter and the extension check both read
 * kExtensions, so an extension added there reaches both.
 */
#include "platform/ui/DocumentPicker.h"

#include <QFileDialog>
#include <QStandardPaths>

#include "platform/native/util.h"
#include "platform/ui/FileDialogAnswer.h"

namespace {

// Empty until a presenter is set, and pick() takes empty to mean the dialog.
DocumentPicker::Presenter& presenter() {
    static DocumentPicker::Presenter p;
    return p;
}

}  // namespace

namespace {

// File dialogs match patterns with the file system's letter case, so each
// letter is given in both cases: "*.[xX][lL][sS][xX]".
QString anyCasePattern(const char* extension) {
    QString pattern = "*.";
    for (QChar c : QString::fromLatin1(extension)) pattern += QString("[%1%2]").arg(c.toLower()).arg(c.toUpper());
    return pattern;
}

}  // namespace

QString DocumentPicker::nameFilter() {
    QStringList patterns;
    for (const char* ext : kExtensions) patterns << anyCasePattern(ext);
    // Qt reads the patterns from inside the parentheses, separated by spaces.
    return QString("Contacts files (%1)").arg(patterns.join(' '));
}

QString DocumentPicker::csvNameFilter() {
    return QString("CSV files, imported in the old version (%1)").arg(anyCasePattern("csv"));
}

bool DocumentPicker::hasImportableExtension(const std::string& path) {
    // The dot is part of the suffix compared: "a.VCF" passes, "avcf" does not.
    for (const char* ext : kExtensions)
        if (util_has_suffix_ignore_case(path, std::string(".") + ext)) return true;
    return false;
}

void DocumentPicker::pick(QWidget* parent, Completion completion) {
    // The completion is moved into the presenter, so this branch must return before the dialog
    // code would use it.
    if (presenter()) {
        presenter()(parent, std::move(completion));
        return;
    }
    auto* dialog = new QFileDialog(parent, "Import from file");
    dialog->setObjectName("documentPicker");
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setNameFilters({nameFilter(), csvNameFilter()});
    dialog->setOption(QFileDialog::HideNameFilterDetails);  // the patterns are no reading
    dialog->setDirectory(QStandardPaths::writableLocation(QStandardPaths::HomeLocation));
    showFileDialog(dialog, std::move(completion));
}

void DocumentPicker::setPresenterForTesting(Presenter p) { presenter() = std::move(p); }
