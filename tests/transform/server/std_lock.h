// The object lock of the native thread tests: a mutex.
#pragma once

#include <mutex>

#include "transform/com/object_lock.h"

class StdLock : public ObjectLock {
  public:
    void Lock() override { mutex_.lock(); }
    void Unlock() override { mutex_.unlock(); }

  private:
    std::mutex mutex_;
};
