#include "archive/model/name_index.h"

#include <algorithm>
#include <utility>

#include "archive/model/archive.h"
#include "archive/format/name_hash.h"

namespace {

using Element = std::pair<uint64_t, GrfEntry*>;

bool keyLess(const Element& element, uint64_t key) {
    return element.first < key;
}

}  // namespace

size_t NameIndex::laterSlotOf(uint64_t key) const {
    const size_t mask = later.size() - 1;
    // Keys are hashes already; the multiply spreads their low bits, which pick the slot.
    for (size_t at = size_t((key * 0x9E3779B97F4A7C15ull) >> 32) & mask;; at = (at + 1) & mask) {
        if (later[at].first == nullptr || later[at].key == key) return at;
    }
}

void NameIndex::growLater() {
    std::vector<LaterSlot> old = std::exchange(later, std::vector<LaterSlot>(std::max<size_t>(64, later.size() * 2)));
    for (const LaterSlot& slot : old) {
        if (slot.first != nullptr) later[laterSlotOf(slot.key)] = slot;
    }
}

void NameIndex::insert(uint64_t key, GrfEntry* entry) {
    if ((laterKeys + 1) * 2 > later.size()) growLater();
    LaterSlot& slot = later[laterSlotOf(key)];
    if (slot.first == nullptr) {
        slot = {key, entry, 0};
        ++laterKeys;
    } else {
        if (slot.more == 0) {
            laterMore.emplace_back();
            slot.more = laterMore.size();
        }
        laterMore[slot.more - 1].push_back(entry);
    }
    ++laterCount;
}

void NameIndex::freeLaterSlot(size_t at) {
    const size_t mask = later.size() - 1;
    for (size_t next = (at + 1) & mask; later[next].first != nullptr; next = (next + 1) & mask) {
        const size_t home = size_t((later[next].key * 0x9E3779B97F4A7C15ull) >> 32) & mask;
        // The slot at `next` stays where its probe passes `at` on the way from home; it moves
        // back into the gap otherwise.
        const bool passesGap = at <= next ? (home <= at || home > next) : (home <= at && home > next);
        if (passesGap) {
            later[at] = later[next];
            at = next;
        }
    }
    later[at] = {};
    --laterKeys;
}

bool NameIndex::removeLater(uint64_t key, GrfEntry* entry) {
    if (later.empty()) return false;
    const size_t at = laterSlotOf(key);
    LaterSlot& slot = later[at];
    if (slot.first == nullptr) return false;
    std::vector<GrfEntry*>* more = slot.more != 0 ? &laterMore[slot.more - 1] : nullptr;
    if (slot.first == entry) {
        if (more == nullptr || more->empty()) {
            freeLaterSlot(at);
        } else {
            slot.first = more->front();
            more->erase(more->begin());
        }
    } else {
        const auto found = more != nullptr ? std::find(more->begin(), more->end(), entry) : std::vector<GrfEntry*>::iterator();
        if (more == nullptr || found == more->end()) return false;
        more->erase(found);
    }
    --laterCount;
    return true;
}

void NameIndex::assign(const std::vector<GrfEntry*>& entries) {
    later.clear();
    laterMore.clear();
    laterKeys = 0;
    laterCount = 0;
    bulk.clear();
    bulk.reserve(entries.size());
    // Keyed now: a rename before the first look-up moves the entry from the key it has here.
    for (GrfEntry* entry : entries) bulk.emplace_back(entry->key(), entry);
    bulkRemoved = 0;
    bulkSorted.store(bulk.empty(), std::memory_order_release);
}

void NameIndex::sortBulk() const {
    const std::lock_guard<platform::Mutex> hold(sortLock);
    if (bulkSorted.load(std::memory_order_acquire)) return;   // sorted meanwhile by another thread
    // A whole table at once: one stable sort is several times cheaper than a tree insert per
    // entry, and stability keeps table order among equal keys.
    std::stable_sort(bulk.begin(), bulk.end(),
                     [](const Element& a, const Element& b) { return a.first < b.first; });
    bulkSorted.store(true, std::memory_order_release);
}

GrfEntry* NameIndex::find(std::string_view name) const {
    return find(name, nameKey(name));
}

GrfEntry* NameIndex::find(std::string_view name, uint64_t key) const {
    const auto& sorted = sortedBulk();
    for (auto it = std::lower_bound(sorted.begin(), sorted.end(), key, keyLess);
         it != sorted.end() && it->first == key; ++it) {
        if (it->second && namesEqual(it->second->name(), name)) return it->second;
    }
    GrfEntry* found = nullptr;
    visitLater(key, [&](GrfEntry* entry) {
        if (namesEqual(entry->name(), name)) found = entry;
        return found != nullptr;
    });
    return found;
}

void NameIndex::rekey(GrfEntry* entry, uint64_t previousKey) {
    bool found = false;
    sortedBulk();   // the entry's run of `previousKey` is found by binary search
    for (auto it = std::lower_bound(bulk.begin(), bulk.end(), previousKey, keyLess);
         it != bulk.end() && it->first == previousKey; ++it) {
        if (it->second == entry) {
            // A hole keeps the vector sorted without moving its tail.
            it->second = nullptr;
            ++bulkRemoved;
            found = true;
            break;
        }
    }
    if (!found) found = removeLater(previousKey, entry);
    if (found) insert(entry->key(), entry);
}

void NameIndex::clear() {
    bulk.clear();
    bulkSorted.store(true, std::memory_order_release);
    bulk.shrink_to_fit();
    later = {};
    laterMore = {};
    laterKeys = 0;
    laterCount = 0;
    bulkRemoved = 0;
}

size_t NameIndex::size() const {
    return bulk.size() - bulkRemoved + laterCount;
}
