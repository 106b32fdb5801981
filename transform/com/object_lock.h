// The object lock of the library's COM objects and what is done under it. Portable: no Windows
// header; the objects' lock is a critical section (com_object.h), the native tests use a mutex.
#pragma once

class ObjectLock {
  public:
    virtual ~ObjectLock() = default;
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
};

class ObjectLockHolder {
  public:
    explicit ObjectLockHolder(ObjectLock& lock) : lock_(lock) { lock_.Lock(); }
    ~ObjectLockHolder() { lock_.Unlock(); }
    ObjectLockHolder(const ObjectLockHolder&) = delete;
    ObjectLockHolder& operator=(const ObjectLockHolder&) = delete;

  private:
    ObjectLock& lock_;
};

// A property setter's store: under the object lock, so that it waits for a running execution
// (which holds the lock throughout); a value other than the stored one advances the generation.
template <class T, class Generation>
void StoreSetting(ObjectLock& lock, T* stored, T value, Generation* generation) {
    ObjectLockHolder hold(lock);
    if (*stored != value) {
        *stored = value;
        ++*generation;
    }
}
