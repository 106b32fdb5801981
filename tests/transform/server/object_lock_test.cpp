// The COM pointers that the objects' interfaces let any thread replace and read at once (sites,
// the page's selected objects), built with ThreadSanitizer: racing replacements and reads see
// whole pointers, every reference taken is given back once, none twice.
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

TEST(SharedReferenceList, ReplacedWhileWalkedKeepsTheCounts) {
    Counted a, b;
    StdLock lock;
    {
        SharedReferenceList<Counted> objects;
        Counted* both[] = {&a, nullptr, &b};
        std::thread set([&] {
            for (int i = 0; i < kRounds; ++i) objects.Set(lock, i % 3, both);
        });
        std::thread walk([&] {
            for (int i = 0; i < kRounds; ++i)
                objects.ForEach(lock, [](Counted* object) {
                    if (object) object->ExpectHeld();
                    return true;
                });
        });
        set.join();
        walk.join();
        int visited = 0;
        objects.Set(lock, 3, both);
        objects.ForEach(lock, [&visited](Counted*) { return ++visited < 2; });
        EXPECT_EQ(visited, 2);  // stopped by the visitor
        EXPECT_EQ(a.refs.load(), 2);
        EXPECT_EQ(b.refs.load(), 2);
    }
    EXPECT_EQ(a.refs.load(), 1);
    EXPECT_EQ(b.refs.load(), 1);
    EXPECT_FALSE(a.overReleased || b.overReleased);
}

}  // namespace
