// The object lock of the library's COM objects and what is done under it. Portable: no Windows
// header; the objects' lock is a critical section (com_object.h), the native tests use a mutex.
#pragma once

#include <new>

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

// A COM pointer of an object that aggregates the free-threaded marshaler, which any thread may
// replace or read at once (a site): it changes hands under the object lock, and the reference
// given up is released after the lock is left, since a Release may call back into the object.
template <class T>
class SharedReference {
  public:
    SharedReference() = default;
    SharedReference(const SharedReference&) = delete;
    SharedReference& operator=(const SharedReference&) = delete;
    ~SharedReference() {
        if (p_) p_->Release();
    }

    void Set(ObjectLock& lock, T* value) {
        if (value) value->AddRef();
        T* old;
        {
            ObjectLockHolder hold(lock);
            old = p_;
            p_ = value;
        }
        if (old) old->Release();
    }
    // The pointer with a reference of the caller's own, or null.
    T* Get(ObjectLock& lock) const {
        ObjectLockHolder hold(lock);
        if (p_) p_->AddRef();
        return p_;
    }

  private:
    T* p_ = nullptr;
};

// A list of such pointers (a property page's selected objects): replaced as a whole under the
// object lock, and walked under it.
template <class T>
class SharedReferenceList {
  public:
    SharedReferenceList() = default;
    SharedReferenceList(const SharedReferenceList&) = delete;
    SharedReferenceList& operator=(const SharedReferenceList&) = delete;
    ~SharedReferenceList() { Release(items_, count_); }

    // Holds a reference on each item (items may be null); false, with the list unchanged, when
    // the new list cannot be allocated.
    bool Set(ObjectLock& lock, unsigned long count, T* const* items) {
        T** list = nullptr;
        if (count) {
            list = new (std::nothrow) T*[count];
            if (!list) return false;
            for (unsigned long i = 0; i < count; ++i)
                if ((list[i] = items[i])) list[i]->AddRef();
        }
        T** old;
        unsigned long oldCount;
        {
            ObjectLockHolder hold(lock);
            old = items_, oldCount = count_;
            items_ = list, count_ = count;
        }
        Release(old, oldCount);
        return true;
    }
    // Calls visit with each item in order, under the object lock; visit returns false to stop.
    template <class Visit>
    void ForEach(ObjectLock& lock, Visit visit) const {
        ObjectLockHolder hold(lock);
        for (unsigned long i = 0; i < count_; ++i)
            if (!visit(items_[i])) return;
    }

  private:
    static void Release(T** list, unsigned long count) {
        for (unsigned long i = 0; i < count; ++i)
            if (list[i]) list[i]->Release();
        delete[] list;
    }

    T** items_ = nullptr;
    unsigned long count_ = 0;
};
