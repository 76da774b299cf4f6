/*
 * Runs the page on which duplicates are merged field by field. viewDidLoad() builds the bar, the
 * scroll area and the field views, then starts a background read of the photos, whose result is
 * posted back to the photo's view. The field views write the user's choices straight into
 * mergedContact, so nothing is gathered here until doneAction() asks the model for its result.
 * Cancel, Done and Stop all leave through leave(), whose left_ flag lets one of them through.
 */
#include "ui/main/book/QXMergeDuplicatesVC.h"

#include <QImageReader>
#include <QScrollArea>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/foundation/GlobalQueue.h"
#include "platform/ui/AppWindow.h"
#include "platform/ui/MainQueueContext.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PhotoReader.h"
#include "services/model/QXMergedContact.h"
#include "ui/main/global/QXStrings.h"

QXMergeDuplicatesVC::QXMergeDuplicatesVC(QWidget* parent) : QXBaseViewController(parent) {}

QXMergeDuplicatesVC::~QXMergeDuplicatesVC() = default;

const std::vector<int>& QXMergeDuplicatesVC::fieldOrder() {
    using F = QXMergeFieldView;
    // Built at the first call and shared by later ones. The order here also becomes the order of
    // subViews_, and so decides which field is tried first for the keyboard focus.
    static const std::vector<int> order = {
        F::kFieldImage,        F::kFieldFullName,       F::kFieldOrganization,    F::kFieldJobTitle,
        F::kFieldDepartment,   F::kFieldNickName,       F::kFieldBirthday,        F::kFieldPhoneNumbers,
        F::kFieldEmailAddresses, F::kFieldPostalAddresses, F::kFieldUrlAddresses, F::kFieldContactRelations,
        F::kFieldIMAddresses,  F::kFieldSocialProfiles, F::kFieldDates,           F::kFieldGroups,
        F::kFieldNote};
    return order;
}

void QXMergeDuplicatesVC::viewDidLoad() {
    QXBaseViewController::viewDidLoad();
    initNav();
    rootView_ = new QScrollArea(this);
    rootView_->setObjectName("mergeScrollArea");
    rootView_->setFrameShape(QFrame::NoFrame);
    // The content follows the width of the viewport, so long values wrap; with the horizontal bar
    // off there is no other way to reach text at the side.
    rootView_->setWidgetResizable(true);
    rootView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The page takes no focus, which it could not show: Tab goes from choice
    // to choice, and the page scrolls to the one that has it.
    rootView_->setFocusPolicy(Qt::NoFocus);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, kTopMargin, 0, 0);
    outer->addWidget(rootView_);
    // Needs rootView_, into which it puts the finished page. loadPhotos() below in turn searches
    // the views made here, so it has to come later.
    createSubViews();
    // Done from anywhere on the screen.
    for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        // Qt tells the main Return key from the keypad's Enter, so each gets its own shortcut. A
        // repeated press does nothing, since doneAction() returns once left_ is set.
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        QObject::connect(shortcut, &QShortcut::activated, this, [this] { doneAction(); });
    }
    loadPhotos();
}

void QXMergeDuplicatesVC::viewDidAppear(bool animated) {
    QXBaseViewController::viewDidAppear(animated);
    // The keyboard starts at the first choice.
    for (QXMergeFieldView* view : subViews_)
        if (!view->choiceButtons().empty()) {
            view->choiceButtons().front()->setFocus(Qt::OtherFocusReason);
            return;
        }
}

void QXMergeDuplicatesVC::themeDidChanged() {
    QXBaseViewController::themeDidChanged();
    for (QXMergeFieldView* view : subViews_) view->restyle();
}

void QXMergeDuplicatesVC::initNav() {
    // Cancel leads back: Escape presses it as it presses any back button;
    // on a stoppable page Escape presses Stop instead.
    // A bar button like the bar's own titled ones (it styles them alike).
    auto* cancel = new QToolButton();
    cancel->setText(QXLocalizedString("Cancel"));
    cancel->setObjectName("mergeCancelButton");
    cancel->setAutoRaise(true);
    cancel->setCursor(Qt::PointingHandCursor);
    QFont font = cancel->font();
    font.setPixelSize(17);
    cancel->setFont(font);
    // The size hint depends on the text and the font, so it is taken after both are set.
    cancel->resize(cancel->sizeHint());
    // Exactly one button leads back: this one on a plain page, Stop on a stoppable one. The flag
    // is read here once, so setStoppable() has to be called before the page loads.
    cancel->setProperty(AppWindow::kBackButtonProperty, !stoppable_);
    QObject::connect(cancel, &QToolButton::clicked, this, [this] { cancelAction(); });
    navigationItem().setLeftBarButtonItem(BarButtonItem::withCustomView(cancel));
    auto done = BarButtonItem::withTitle(QXLocalizedString("Done"), [this] { doneAction(); });
    if (!stoppable_) {
        navigationItem().setRightBarButtonItem(std::move(done));
        return;
    }
    auto stop = BarButtonItem::withTitle(QXLocalizedString("Stop"), [this] { stopAction(); });
    stop->setLeadsBack(true);
    navigationItem().setRightBarButtonItems({std::move(stop), std::move(done)});
}

void QXMergeDuplicatesVC::createSubViews() {
    auto* content = new QWidget();
    content->setObjectName("mergeContent");
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, kFirstY, 0, kBottomRoom);
    column->setSpacing(0);
    if (mergedContact) {
        for (int field : fieldOrder()) {
            // A field without candidates gets no view, so a position in subViews_ is not a
            // position in fieldOrder(). With only names and notes to merge, the note is at 1 in
            // subViews_ but at 16 in fieldOrder().
            if (QXMergeFieldView::candidateCount(*mergedContact, field) == 0) continue;
            auto* view = new QXMergeFieldView(mergedContact, field, this, content);
            column->addWidget(view);
            subViews_.push_back(view);
        }
    }
    // Takes up spare height, so that a few short fields stay together at the top instead of
    // spreading over the page.
    column->addStretch(1);
    rootView_->setWidget(content);
}

void QXMergeDuplicatesVC::loadPhotos() {
    if (!mergedContact) return;
    QXMergeFieldView* photoView = nullptr;
    for (QXMergeFieldView* view : subViews_)
        if (view->isSingleImageField()) photoView = view;
    if (photoView == nullptr) return;
    // Copied on the main thread: the background block works on its own list of paths and does not
    // touch the model.
    const std::vector<std::string> paths = mergedContact->imageFilePaths();
    const MainQueueContext main(this);
    // Becomes null when the view is destroyed, for instance because the page was left during the
    // read. It is tested only in the posted block, on the thread that deletes views.
    QPointer<QXMergeFieldView> target(photoView);
    GlobalQueue::shared().dispatchAsync([main, target, paths] {
        // Shared by the two blocks in turn: the background one has finished filling the map before
        // it posts, so the main one can move the images out without a lock.
        auto photos = std::make_shared<std::map<std::string, QImage>>();
        for (const std::string& path : paths) {
            QImageReader reader(QString::fromStdString(path));
            (*photos)[path] = PhotoReader::read(reader);
        }
        main.post([target, photos] {
            if (target) target->setPhotos(std::move(*photos));
        });
    });
}

// Activating the layout restacks the column at once instead of at a later event. The whole column
// is redone, so it does not matter which view changed. The tests cover a call that comes before
// createSubViews() has set the page.
void QXMergeDuplicatesVC::mergeFieldViewFrameChanged(QXMergeFieldView*) {
    if (rootView_ != nullptr && rootView_->widget() != nullptr && rootView_->widget()->layout() != nullptr)
        rootView_->widget()->layout()->activate();
}

// The flag is set before the pop, so a second action that arrives during the pop is already turned
// away. Without a navigation controller nothing is popped, but the result is still true and the
// delegate is still told.
bool QXMergeDuplicatesVC::leave() {
    if (left_) return false;
    left_ = true;
    if (NavigationController* nav = navigationController()) nav->popViewControllerAnimated(true);
    return true;
}

void QXMergeDuplicatesVC::cancelAction() {
    QXMergeDuplicatesVCDelegate* delegate = delegate_.get();
    if (!leave()) return;
    if (delegate != nullptr) delegate->mergeDuplicatesVCDidCancel(this);
}

void QXMergeDuplicatesVC::doneAction() {
    // Tested before the model is asked, so a second Done does not build another merged contact;
    // the result of leave() below can then be ignored. Without a model the delegate receives a
    // null contact and no groups.
    if (left_) return;
    std::shared_ptr<QXContactObj> contact;
    std::vector<std::shared_ptr<QXContactGroup>> groups;
    if (mergedContact) {
        contact = mergedContact->getMergedContact();
        groups = mergedContact->getMergedGroups();
    }
    QXMergeDuplicatesVCDelegate* delegate = delegate_.get();
    leave();
    if (delegate != nullptr) delegate->mergeDuplicatesVC(this, std::move(contact), std::move(groups));
}

void QXMergeDuplicatesVC::stopAction() {
    // The method is public, so a call on a plain page is ignored here, before left_ is set, and
    // Cancel and Done keep working.
    if (!stoppable_) return;
    QXMergeDuplicatesVCDelegate* delegate = delegate_.get();
    if (!leave()) return;
    if (delegate != nullptr) delegate->mergeDuplicatesVCDidStop(this);
}
