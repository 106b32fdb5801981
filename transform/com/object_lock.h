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

// A list of such pointers (a property page's selected objects), replaced as a whole under the
// object lock. Its items live in a block that the list and every snapshot of it hold; the last
// holder releases the items, after the lock is left.
template <class T>
class SharedReferenceList {
    struct Block {
        unsigned long holders = 1;  // counted under the object lock
        unsigned long count = 0;
        T** items = nullptr;
    };

  public:
    SharedReferenceList() = default;
    SharedReferenceList(const SharedReferenceList&) = delete;
    SharedReferenceList& operator=(const SharedReferenceList&) = delete;
    // The object is going: no snapshot of the list is left.
    ~SharedReferenceList() {
        if (block_ && --block_->holders == 0) Free(block_);
    }

    // Holds a reference on each item (items may be null); false, with the list unchanged, when
    // the new list cannot be allocated.
    bool Set(ObjectLock& lock, unsigned long count, T* const* items) {
        Block* block = nullptr;
        if (count) {
            block = new (std::nothrow) Block;
            if (block) block->items = new (std::nothrow) T*[count];
            if (!block || !block->items) {
                delete block;
                return false;
            }
            block->count = count;
            for (unsigned long i = 0; i < count; ++i)
                if ((block->items[i] = items[i])) block->items[i]->AddRef();
        }
        Block* old;
        {
            ObjectLockHolder hold(lock);
            old = block_;
            block_ = block;
        }
        Drop(lock, old);
        return true;
    }

    // The list as it was when taken, its items held until the snapshot goes: read it and call
    // into its items with no lock held, since a call may wait for another thread that waits
    // for this lock.
    class Snapshot {
      public:
        Snapshot(ObjectLock& lock, const SharedReferenceList& list) : lock_(lock) {
            ObjectLockHolder hold(lock);
            if ((block_ = list.block_)) ++block_->holders;
        }
        ~Snapshot() { Drop(lock_, block_); }
        Snapshot(const Snapshot&) = delete;
        Snapshot& operator=(const Snapshot&) = delete;

        unsigned long size() const { return block_ ? block_->count : 0; }
        T* operator[](unsigned long i) const { return block_->items[i]; }

      private:
        ObjectLock& lock_;
        Block* block_;
    };

  private:
    static void Drop(ObjectLock& lock, Block* block) {
        if (!block) return;
        {
            ObjectLockHolder hold(lock);
            if (--block->holders) return;
        }
        Free(block);
    }
    static void Free(Block* block) {
        for (unsigned long i = 0; i < block->count; ++i)
            if (block->items[i]) block->items[i]->Release();
        delete[] block->items;
        delete block;
    }

    Block* block_ = nullptr;
};
