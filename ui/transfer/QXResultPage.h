// The look the import and export result pages share: the success picture
// (themed "icn_import_success", 70 x 70, 100 below the top), the headline
// (bold 22, 30 high, 20 below the picture), the message (17, up to 80 high,
// 10 from each side, 10 below the headline) and the "OK" button (44 high, 20
// above the bottom). Main thread only.
#pragma once

#include <QString>
#include <functional>

class QLabel;
class QWidget;
class QXBottomNextButton;

struct QXResultPageViews {
    QLabel* successImageView = nullptr;
    QLabel* successTitleLabel = nullptr;
    QLabel* successMessageLabel = nullptr;
    QXBottomNextButton* returnButton = nullptr;
};

// Lays the four views out on `page`; "OK" runs `onReturn`.
QXResultPageViews QXBuildResultPage(QWidget* page, const QString& headline, const QString& message,
                                    std::function<void()> onReturn);
// Adds a note under the message (15, wrapped, as high as its text needs).
QLabel* QXAddResultNote(QWidget* page, const QXResultPageViews& views, const QString& note);
// Takes the picture of the current theme.
void QXStyleResultPage(const QXResultPageViews& views);
