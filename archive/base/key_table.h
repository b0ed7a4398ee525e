#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

// A map from 64-bit keys (hashes already, or pointers) to values, open-addressed in one array:
// the work of adding a hundred thousand files looks a key up for each, and a node-based map paid
// an allocation and a cache miss for every one, and a rehash now and then. Pointers into it last
// until the next insertion or erasure.
template <typename Value>
class KeyTable {
public:
    Value* find(uint64_t key) {
        if (slots.empty()) return nullptr;
        Slot& slot = slots[slotOf(key)];
        return slot.used ? &slot.value : nullptr;
    }
    const Value* find(uint64_t key) const { return const_cast<KeyTable*>(this)->find(key); }

    // The value of `key`, made (value-initialised) when there was none.
    Value& operator[](uint64_t key) {
        if ((count + 1) * 2 > slots.size()) grow();
        Slot& slot = slots[slotOf(key)];
        if (!slot.used) {
            slot = {key, Value{}, true};
            ++count;
        }
        return slot.value;
    }

    // False when there was no `key`.
    bool erase(uint64_t key) {
        if (slots.empty()) return false;
        size_t at = slotOf(key);
        if (!slots[at].used) return false;
        // The slots probed past the gap move back into it, unless their probe starts after it.
        const size_t mask = slots.size() - 1;
        for (size_t next = (at + 1) & mask; slots[next].used; next = (next + 1) & mask) {
            const size_t home = homeOf(slots[next].key);
            const bool stays = at <= next ? (at < home && home <= next) : (at < home || home <= next);
            if (!stays) {
                slots[at] = std::move(slots[next]);
                at = next;
            }
        }
        slots[at] = {};
        --count;
        return true;
    }

    void clear() {
        slots = {};
        count = 0;
    }
    size_t size() const { return count; }

private:
    struct Slot {
        uint64_t key = 0;
        Value value{};
        bool used = false;
    };

    // The multiply spreads the key's bits: pointers share their low ones, and so would a hash
    // taken modulo a power of two.
    size_t homeOf(uint64_t key) const { return size_t((key * 0x9E3779B97F4A7C15ull) >> 32) & (slots.size() - 1); }

    // The slot of `key`, or the free one where its probe ends.
    size_t slotOf(uint64_t key) const {
        const size_t mask = slots.size() - 1;
        size_t at = homeOf(key);
        while (slots[at].used && slots[at].key != key) at = (at + 1) & mask;
        return at;
    }

    void grow() {
        std::vector<Slot> old = std::exchange(slots, std::vector<Slot>(std::max<size_t>(64, slots.size() * 2)));
        for (Slot& slot : old) {
            if (slot.used) slots[slotOf(slot.key)] = std::move(slot);
        }
    }

    std::vector<Slot> slots;   // a power of two long, at most half of them used; or none
    size_t count = 0;
};
