#include "ui/transfer/QXImportSuccessVC.h"

#include <QPixmap>
#include <QVBoxLayout>

#include "ui/main/QXBottomNextButton.h"
#include "ui/main/QXGlobal.h"
#include "ui/main/QXStrings.h"
#include "ui/transfer/QXImportOtherFileVC.h"
#include "ui/transfer/QXTransferNavigation.h"
#include "ui/transfer/QXTransferText.h"

QXImportSuccessVC::QXImportSuccessVC(QWidget* parent) : QXBaseViewController(parent) {}

void QXImportSuccessVC::viewDidLoad() {
    QXBaseViewController::viewDidLoad();
    setTitle(QXLocalizedString("Import"));
    initNav();
    createSubViews();
}

void QXImportSuccessVC::show(Screen* from, std::shared_ptr<QXSourceContainer> container, Screen* importMainParentVC,
                             uint64_t importedContacts, uint64_t importedGroups) {
    auto* success = new QXImportSuccessVC();
    success->container = std::move(container);
    success->importMainParentVC = importMainParentVC;
    success->importedContactsCount = importedContacts;
    success->importedGroupsCount = importedGroups;
    QXPushScreen(from, success);
}

void QXImportSuccessVC::initNav() { navigationItem().setLeftBarButtonItem(makeBackButtonItem()); }

void QXImportSuccessVC::themeDidChanged() {
    QXBaseViewController::themeDidChanged();
    styleLabels();
    initNav();
}

void QXImportSuccessVC::createSubViews() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 100, 10, 20);
    column->setSpacing(0);

    successImageView_ = new QLabel(this);
    successImageView_->setObjectName("successImageView");
    successImageView_->setFixedSize(70, 70);
    successImageView_->setScaledContents(true);
    column->addWidget(successImageView_, 0, Qt::AlignHCenter);
    column->addSpacing(20);

    successTitleLabel_ = new QLabel(QXLocalizedString("Successfully imported"), this);
    successTitleLabel_->setObjectName("successTitleLabel");
    successTitleLabel_->setAlignment(Qt::AlignCenter);
    successTitleLabel_->setFixedHeight(30);
    QFont bold = successTitleLabel_->font();
    bold.setBold(true);
    bold.setPixelSize(22);
    successTitleLabel_->setFont(bold);
    column->addWidget(successTitleLabel_);
    column->addSpacing(10);

    const QString message = QXLocalizedFormat("A total of %d contacts and %d groups were imported",
                                              {QString::number(importedContactsCount),
                                               QString::number(importedGroupsCount)});
    successMessageLabel_ = new QLabel(message, this);
    successMessageLabel_->setTextFormat(Qt::PlainText);
    successMessageLabel_->setObjectName("successMessageLabel");
    successMessageLabel_->setAlignment(Qt::AlignCenter);
    successMessageLabel_->setWordWrap(true);
    successMessageLabel_->setFixedHeight(80);
    QFont plain = successMessageLabel_->font();
    plain.setPixelSize(17);
    successMessageLabel_->setFont(plain);
    column->addWidget(successMessageLabel_);
    column->addStretch(1);

    returnButton_ = new QXBottomNextButton(QXLocalizedString("OK"), this);
    returnButton_->setObjectName("returnButton");
    returnButton_->setFixedHeight(44);
    QObject::connect(returnButton_, &QPushButton::clicked, this, [this] { onClickReturnButton(); });
    column->addWidget(returnButton_);
    styleLabels();
}

void QXImportSuccessVC::styleLabels() {
    if (successImageView_ == nullptr) return;
    // The texts take their colour from the palette; only the picture is themed.
    successImageView_->setPixmap(QPixmap::fromImage(QXThemedImage("icn_import_success")));
}

void QXImportSuccessVC::returnToStart() {
    // The screen of a file handed over by another application goes with the
    // result: the import it offered is done.
    if (auto* handOver = dynamic_cast<QXImportOtherFileVC*>(importMainParentVC.data())) return handOver->leave();
    QXPopBackTo(this, importMainParentVC);
}

void QXImportSuccessVC::onClickBack() { returnToStart(); }

void QXImportSuccessVC::onClickReturnButton() { returnToStart(); }
