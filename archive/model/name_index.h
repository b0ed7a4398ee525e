#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/thread_sync.h"

class GrfEntry;

// Multimap from name key to entry: equal keys keep their insertion order.
// Does not own the entries.
class NameIndex {
public:
    void insert(uint64_t key, GrfEntry* entry);
    // Replaces the contents with `entries` in their order: one sort for a whole table, when a name
    // is first looked up (a check or an extraction of a whole archive never looks one up).
    void assign(const std::vector<GrfEntry*>& entries);
    // The first element, in index order, whose entry's name equals `name` (ASCII case folded);
    // `key` is the name's nameKey, where the caller has it.
    GrfEntry* find(std::string_view name) const;
    GrfEntry* find(std::string_view name, uint64_t key) const;
    // Calls `visit` for every element whose entry's name equals `name` (ASCII case folded), in
    // index order: a table may hold names that differ only in case.
    void forEachMatch(std::string_view name, const std::function<void(GrfEntry*)>& visit) const;
    void forEachMatch(std::string_view name, uint64_t key, const std::function<void(GrfEntry*)>& visit) const;
    // Moves `entry` from `previousKey` to its current key, after the elements already there.
    void rekey(GrfEntry* entry, uint64_t previousKey);
    void clear();
    size_t size() const;

private:
    // The elements inserted later with one key, in insertion order: a slot of an open-addressed
    // table. Most keys have one element, which then needs no vector; `more` is one past the index
    // of the vector in `laterMore` that holds the rest, or 0.
    struct LaterSlot {
        uint64_t key = 0;
        GrfEntry* first = nullptr;   // null: the slot is free
        size_t more = 0;
    };

    // Calls `visit` for every element of `later` with `key`, in insertion order, until it answers true.
    template <typename Visit>
    void visitLater(uint64_t key, Visit visit) const;
    // The slot of `key`, or the free slot where the probe for it ends.
    size_t laterSlotOf(uint64_t key) const;
    // Takes `entry` out of the run of `key`; false when it is not there.
    bool removeLater(uint64_t key, GrfEntry* entry);
    // Frees slot `at`, moving the slots probed past it back so that every probe still finds its key.
    void freeLaterSlot(size_t at);
    void growLater();
    // `bulk` keyed and sorted, after an assign; any thread that looks a name up may be first.
    const std::vector<std::pair<uint64_t, GrfEntry*>>& sortedBulk() const {
        if (!bulkSorted.load(std::memory_order_acquire)) sortBulk();
        return bulk;
    }
    void sortBulk() const;

    // A table's elements, sorted once by key (stable), and those inserted later, found by hash:
    // an add of a hundred thousand files looks each name up and inserts it. The slots lie in one
    // array (a node each, as a node-based map allocates, cost an add a cache miss a look-up).
    // Every element of `bulk` precedes any `later` element of the same key.
    mutable std::vector<std::pair<uint64_t, GrfEntry*>> bulk;
    mutable std::atomic<bool> bulkSorted{true};
    mutable platform::Mutex sortLock;
    std::vector<LaterSlot> later;   // a power of two long, at most half taken; or empty
    std::vector<std::vector<GrfEntry*>> laterMore;
    size_t laterKeys = 0;
    size_t laterCount = 0;
    size_t bulkRemoved = 0;  // elements of `bulk` moved away by rekey, left as null holes
};

template <typename Visit>
void NameIndex::visitLater(uint64_t key, Visit visit) const {
    if (later.empty()) return;
    const LaterSlot& slot = later[laterSlotOf(key)];
    if (slot.first == nullptr || visit(slot.first) || slot.more == 0) return;
    for (GrfEntry* entry : laterMore[slot.more - 1]) {
        if (visit(entry)) return;
    }
}
