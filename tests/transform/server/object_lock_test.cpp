// The COM pointers that the objects' interfaces let any thread replace and read at once (sites,
// the page's selected objects), built with ThreadSanitizer: racing replacements and reads see
// whole pointers, every reference taken is given back once, none twice, and a snapshot of the
// selected objects holds them until it goes.
#include "transform/com/object_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/transform/server/std_lock.h"

namespace {

// Starts with the test's own reference; a Release below it is a reference released twice.
struct Counted {
    std::atomic<long> refs{1};
    std::atomic<bool> overReleased{false};
    void AddRef() { refs.fetch_add(1); }
    void Release() {
        if (refs.fetch_sub(1) <= 1) overReleased = true;
    }
    // Held by someone besides the test while a reader has it.
    void ExpectHeld() {
        if (refs.load() < 2) overReleased = true;
    }
};

constexpr int kRounds = 3000;

TEST(SharedReference, RacingSetsAndGetsKeepTheCounts) {
    Counted a, b;
    StdLock lock;
    {
        SharedReference<Counted> site;
        std::thread setA([&] {
            for (int i = 0; i < kRounds; ++i) site.Set(lock, i % 2 ? &a : &b);
        });
        std::thread setB([&] {
            for (int i = 0; i < kRounds; ++i) site.Set(lock, i % 2 ? &b : nullptr);
        });
        std::thread get([&] {
            for (int i = 0; i < kRounds; ++i)
                if (Counted* held = site.Get(lock)) {
                    held->ExpectHeld();
                    held->Release();
                }
        });
        setA.join();
        setB.join();
        get.join();
    }  // the last reference goes with the holder
    EXPECT_EQ(a.refs.load(), 1);
    EXPECT_EQ(b.refs.load(), 1);
    EXPECT_FALSE(a.overReleased || b.overReleased);
}

TEST(SharedReferenceList, SnapshotsHoldTheirItemsWhileTheListIsReplaced) {
    Counted a, b;
    StdLock lock;
    {
        SharedReferenceList<Counted> objects;
        Counted* both[] = {&a, nullptr, &b};
        std::thread set([&] {
            for (int i = 0; i < kRounds; ++i) objects.Set(lock, i % 4, both);
        });
        std::thread walk([&] {
            for (int i = 0; i < kRounds; ++i) {
                const SharedReferenceList<Counted>::Snapshot taken(lock, objects);
                for (unsigned long k = 0; k < taken.size(); ++k)
                    if (taken[k]) taken[k]->ExpectHeld();
            }
        });
        set.join();
        walk.join();

        // A snapshot keeps the list it was taken of, and is its last holder once the list is
        // replaced.
        objects.Set(lock, 3, both);
        {
            const SharedReferenceList<Counted>::Snapshot taken(lock, objects);
            objects.Set(lock, 0, nullptr);
            ASSERT_EQ(taken.size(), 3u);
            EXPECT_EQ(taken[0], &a);
            EXPECT_EQ(taken[1], nullptr);
            EXPECT_EQ(taken[2], &b);
            EXPECT_EQ(a.refs.load(), 2);
        }
        EXPECT_EQ(a.refs.load(), 1);
        EXPECT_EQ(b.refs.load(), 1);
        EXPECT_EQ(SharedReferenceList<Counted>::Snapshot(lock, objects).size(), 0u);
        objects.Set(lock, 3, both);
    }  // the list's last holder releases its items
    EXPECT_EQ(a.refs.load(), 1);
    EXPECT_EQ(b.refs.load(), 1);
    EXPECT_FALSE(a.overReleased || b.overReleased);
}

}  // namespace
