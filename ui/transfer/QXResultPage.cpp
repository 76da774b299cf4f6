/*
 * Lays a result page out as one vertical column and hands back pointers to its views, which the
 * later calls work on. QXBuildResultPage has to run first: it installs the layout that
 * QXAddResultNote inserts into, and it applies the themed picture itself through
 * QXStyleResultPage. A screen calls that last function again when the theme changes. The views are
 * children of the page, so the returned struct owns nothing and its pointers must not be used
 * after the page is gone.
 */
#include "ui/transfer/QXResultPage.h"

#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>
#include <utility>

#include "ui/main/base/QXBaseViewController.h"
#include "ui/main/drawing/QXBottomNextButton.h"
#include "ui/main/global/QXStrings.h"

QXResultPageViews QXBuildResultPage(QWidget* page, const QString& headline, const QString& message,
                                    std::function<void()> onReturn) {
    QXResultPageViews views;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(10, 100, 10, 20);
    column->setSpacing(0);

    views.successImageView = new QLabel(page);
    views.successImageView->setObjectName("successImageView");
    views.successImageView->setFixedSize(70, 70);
    views.successImageView->setScaledContents(true);
    column->addWidget(views.successImageView, 0, Qt::AlignHCenter);
    column->addSpacing(20);

    views.successTitleLabel = new QLabel(headline, page);
    views.successTitleLabel->setObjectName("successTitleLabel");
    views.successTitleLabel->setAlignment(Qt::AlignCenter);
    views.successTitleLabel->setFixedHeight(30);
    QFont bold = views.successTitleLabel->font();
    bold.setBold(true);
    bold.setPixelSize(22);
    views.successTitleLabel->setFont(bold);
    column->addWidget(views.successTitleLabel);
    column->addSpacing(10);

    views.successMessageLabel = new QLabel(message, page);
    // Plain text keeps Qt from reading anything that looks like markup in the message as
    // formatting.
    views.successMessageLabel->setTextFormat(Qt::PlainText);
    views.successMessageLabel->setObjectName("successMessageLabel");
    views.successMessageLabel->setAlignment(Qt::AlignCenter);
    views.successMessageLabel->setWordWrap(true);
    views.successMessageLabel->setFixedHeight(80);
    QFont plain = views.successMessageLabel->font();
    plain.setPixelSize(17);
    views.successMessageLabel->setFont(plain);
    column->addWidget(views.successMessageLabel);
    // The stretch takes the spare height, which keeps the button at the bottom however tall the
    // page is.
    column->addStretch(1);

    views.returnButton = new QXBottomNextButton(QXLocalizedString("OK"), page);
    views.returnButton->setObjectName("returnButton");
    views.returnButton->setFixedHeight(44);
    // With `page` as the context object the connection ends with the page. `onReturn` is called
    // without a test, so it must not be empty: calling an empty std::function throws.
    QObject::connect(views.returnButton, &QPushButton::clicked, page, [onReturn = std::move(onReturn)] { onReturn(); });
    column->addWidget(views.returnButton);
    QXStyleResultPage(views);
    return views;
}

QLabel* QXAddResultNote(QWidget* page, const QXResultPageViews& views, const QString& note) {
    auto* column = qobject_cast<QVBoxLayout*>(page->layout());
    // Without a vertical box layout on the page, or without a message label to stand under,
    // nothing is added and the caller gets null.
    if (column == nullptr || views.successMessageLabel == nullptr) return nullptr;
    auto* label = new QLabel(note, page);
    label->setTextFormat(Qt::PlainText);
    label->setObjectName("resultNoteLabel");
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    QFont plain = label->font();
    plain.setPixelSize(15);
    label->setFont(plain);
    // Spacings count as layout items: picture 0, spacing 1, headline 2, spacing 3, message 4,
    // stretch 5, button 6. The note therefore goes in at 5 and pushes the stretch down. A second
    // note also goes in at 5, above the first.
    column->insertWidget(column->indexOf(views.successMessageLabel) + 1, label);
    return label;
}

void QXStyleResultPage(const QXResultPageViews& views) {
    // The texts take their colour from the palette; only the picture is themed.
    if (views.successImageView != nullptr)
        views.successImageView->setPixmap(QPixmap::fromImage(QXThemedImage("icn_import_success")));
}
