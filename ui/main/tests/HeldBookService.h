#pragma once

#include <future>

#include "platform/foundation/GlobalQueue.h"
#include "services/book/service/QXBookService.h"

// The screens' book service on a worker of its own, held by a job until
// release(): what the screens hand it meanwhile waits. Restores the shared
// service when it goes.
class HeldBookService {
  public:
    HeldBookService();
    ~HeldBookService();
    // Lets the held worker run and waits until it is idle.
    void release();
    // Work handed to the service waits behind the hold (a write, a load).
    bool waiting() const { return worker_.queued() > 0; }

  private:
    GlobalQueue worker_{1};
    QXBookService service_;
    std::promise<void> release_;
    bool released_ = false;
};
