/*
 * The lookups walk the live widgets and act on the first match. Text goes in through the fields'
 * setters and buttons are pressed by click(), while a list row gets mouse events at its viewport.
 * All of this is done before the call returns, without waiting for the event loop. A null root,
 * view or widget gives the same answer as finding nothing.
 */
#include "platform/ui/testing/CardDriver.h"

#include "platform/ui/MnemonicText.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QPlainTextEdit>

#include "platform/ui/testing/ShotCases.h"

bool CardDriver::type(QWidget* root, const QString& objectName, const QString& text) {
    if (root == nullptr) return false;
    for (QLineEdit* edit : root->findChildren<QLineEdit*>(objectName)) {
        if (!edit->isVisible()) continue;
        // setText() emits textChanged but not textEdited, so a form that listens only to the
        // latter does not react.
        edit->setText(text);
        return true;
    }
    for (QPlainTextEdit* edit : root->findChildren<QPlainTextEdit*>(objectName)) {
        if (!edit->isVisible()) continue;
        edit->setPlainText(text);
        return true;
    }
    return false;
}

QString CardDriver::textOf(QWidget* root, const QString& objectName) {
    if (root == nullptr) return QString();
    if (auto* edit = root->findChild<QLineEdit*>(objectName)) return edit->text();
    if (auto* edit = root->findChild<QPlainTextEdit*>(objectName)) return edit->toPlainText();
    return QString();
}

bool CardDriver::tapIn(QWidget* root, const QString& title) {
    if (root == nullptr) return false;
    for (QAbstractButton* b : root->findChildren<QAbstractButton*>()) {
        // click() does nothing on a disabled button, so matching one would report a tap that never
        // happened.
        if (!b->isVisible() || !b->isEnabled()) continue;
        if (MnemonicText::shown(b->text()) != title && b->accessibleName() != title) continue;
        b->click();
        // Leaves the loop at once, since the click's slots may have deleted buttons still in the
        // list.
        return true;
    }
    return false;
}

QDialog* CardDriver::shownDialog(const QString& objectName) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(w);
        if (dialog != nullptr && dialog->isVisible() && dialog->objectName() == objectName)
            return dialog;
    }
    return nullptr;
}

bool CardDriver::clickRow(QAbstractItemView* view, const QString& text) {
    if (view == nullptr || view->model() == nullptr) return false;
    QAbstractItemModel* model = view->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        if (index.data(Qt::DisplayRole).toString() != text) continue;
        // Scrolling comes before visualRect(), which is in viewport coordinates: a row scrolled
        // out of view has no point inside the viewport to click.
        view->scrollTo(index);
        const QPoint at = view->visualRect(index).center();
        const QPointF local(at), global(view->viewport()->mapToGlobal(at));
        QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        // The button state of a release no longer holds the button let go, hence NoButton.
        QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &press);
        QApplication::sendEvent(view->viewport(), &release);
        return true;
    }
    return false;
}

std::string CardDriver::savePng(QWidget* widget, const std::string& folder,
                                const std::string& name) {
    if (widget == nullptr || folder.empty()) return "";
    ShotCases::noteDrawing();
    // A folder that cannot be made is not noticed here: save() then fails, and the result is "".
    QDir().mkpath(QString::fromStdString(folder));
    const QString path = QString::fromStdString(folder + "/" + name + ".png");
    const QPixmap shot = widget->grab();
    if (shot.isNull() || !shot.save(path, "PNG")) return "";
    return path.toStdString();
}
