// The merge screen: how several duplicate contacts become one, decided field
// by field on a merge model (QXMergedContact) shared with the opener. It
// shows one field view (QXMergeFieldView) per field that has candidates, in
// this order: photo, full name, organisation, job title, department,
// nickname, birthday, phone numbers, e-mail addresses, postal addresses,
// URLs, related names, instant-message addresses, social profiles, dates,
// groups, note; stacked in a scroll area that restacks them when one
// changes height, with room below the last.
//
// The opener sets the delegate, the model and the title, then pushes it.
// Cancel (Escape) pops the screen, then tells the delegate
// (mergeDuplicatesVCDidCancel); the choices are dropped. Done (Ctrl+Return)
// takes the merged contact and the chosen groups from the model, pops the
// screen, then hands them to the delegate (mergeDuplicatesVC): when the
// delegate runs, this screen is no longer on top. Saving is the delegate's
// work. Only the first of Done and Cancel counts.
//
// A page opened by a run that walks many pairs can be made stoppable: it
// then shows "Stop" beside Done, which pops the screen and tells the
// delegate (mergeDuplicatesVCDidStop) to end the whole run; Escape presses
// Stop there, and Cancel still only passes over this pair. Only the first of
// Done, Cancel and Stop counts.
//
// The candidates' photos are read on the background queue and drawn when
// they arrive. Main thread only. Owned by its navigation controller; the
// delegate is not owned (a screen delegate that is gone is not called).
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/WeakDelegate.h"
#include "ui/main/base/QXBaseViewController.h"
#include "ui/main/book/QXMergeFieldView.h"

class QScrollArea;
class QXContactGroup;
class QXContactObj;
class QXMergedContact;
class QXMergeDuplicatesVC;

class QXMergeDuplicatesVCDelegate {
  public:
    virtual ~QXMergeDuplicatesVCDelegate() = default;
    virtual void mergeDuplicatesVC(QXMergeDuplicatesVC* screen, std::shared_ptr<QXContactObj> mergedContact,
                                   std::vector<std::shared_ptr<QXContactGroup>> mergedGroups) = 0;
    virtual void mergeDuplicatesVCDidCancel(QXMergeDuplicatesVC* screen) = 0;
    // Only a stoppable page calls it.
    virtual void mergeDuplicatesVCDidStop(QXMergeDuplicatesVC*) {}
};

class QXMergeDuplicatesVC : public QXBaseViewController, public QXMergeFieldViewDelegate {
  public:
    // The gap above the scroll area, the first field view's top, and the
    // room left under the last one.
    static constexpr int kTopMargin = 0;
    static constexpr int kFirstY = 10;
    static constexpr int kBottomRoom = 200;

    explicit QXMergeDuplicatesVC(QWidget* parent = nullptr);
    ~QXMergeDuplicatesVC() override;

    // Set before the screen is shown (with the title).
    void setDelegate(QXMergeDuplicatesVCDelegate* delegate) { delegate_.set(delegate); }
    QXMergeDuplicatesVCDelegate* delegate() const { return delegate_.get(); }
    // Set before the screen is shown: the page offers Stop (and Escape stops).
    void setStoppable(bool stoppable) { stoppable_ = stoppable; }
    bool stoppable() const { return stoppable_; }
    std::shared_ptr<QXMergedContact> mergedContact;

    QScrollArea* rootView() const { return rootView_; }
    // The field views in screen order.
    const std::vector<QXMergeFieldView*>& subViews() const { return subViews_; }
    // The field ids in screen order.
    static const std::vector<int>& fieldOrder();

    void cancelAction();
    void doneAction();
    void stopAction();
    void mergeFieldViewFrameChanged(QXMergeFieldView* view) override;
    void themeDidChanged() override;

  protected:
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void initNav() override;

  private:
    void createSubViews();
    void loadPhotos();
    // Pops this screen; false when Done or Cancel already did.
    bool leave();

    WeakDelegate<QXMergeDuplicatesVCDelegate> delegate_;
    QScrollArea* rootView_ = nullptr;
    std::vector<QXMergeFieldView*> subViews_;
    bool left_ = false;
    bool stoppable_ = false;
};
