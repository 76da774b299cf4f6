// A delegate held without owning it. When the delegate is a QObject (a
// screen adopting the delegate's interface), it is held weakly: once that
// object is gone, get() gives nullptr and no late callback reaches it. Any
// other delegate must outlive the holder. Main thread only.
#pragma once

#include <QObject>
#include <QPointer>

template <typename Delegate>
class WeakDelegate {
  public:
    void set(Delegate* delegate) {
        delegate_ = delegate;
        guard_ = dynamic_cast<QObject*>(delegate);
        isObject_ = !guard_.isNull();
    }
    Delegate* get() const {
        if (isObject_ && guard_.isNull()) return nullptr;
        return delegate_;
    }

  private:
    Delegate* delegate_ = nullptr;
    QPointer<QObject> guard_;
    bool isObject_ = false;
};
