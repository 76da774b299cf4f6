/*
 * Wires the dialog's two ways of closing to one completion, with a flag deciding that the first to
 * arrive answers.
 */
#include "platform/ui/FileDialogAnswer.h"

#include <QFileDialog>
#include <memory>

void showFileDialog(QFileDialog* dialog, FileDialogCompletion completion) {
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // On the heap and shared, since both handlers need the same flag after this function has
    // returned.
    auto answered = std::make_shared<bool>(false);
    auto done = std::make_shared<FileDialogCompletion>(std::move(completion));
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [answered, done](const QString& file) {
        if (*answered) return;
        *answered = true;
        (*done)(file.toStdString());
    });
    QObject::connect(dialog, &QDialog::rejected, dialog, [answered, done] {
        if (*answered) return;
        *answered = true;
        (*done)(std::nullopt);
    });
    dialog->open();
}
