/*
 * Applies the edits to an archive's lists under an exclusive listLock. addFile and importEntry
 * share pendingEntryFor, which marks stored namesakes deleted and reuses or creates the pending
 * entry. The caller then sets that entry's source while still holding the lock.
 */
#include <memory>
#include <mutex>

#include "archive/model/archive.h"
#include "archive/format/name_hash.h"

void GrfArchive::markDeleted(GrfEntry& entry) {
    const std::unique_lock lock(listLock);
    entry.entryState = ENTRY_DELETED;
    modified = true;
}

GrfEntry* GrfArchive::pendingEntryFor(std::string_view name, uint64_t key) {
    // Every stored namesake, not just the first: a case-variant duplicate left behind would come
    // first in the next table and shadow the replacement.
    storedIndex.forEachMatch(name, key, [](GrfEntry* stored) { stored->entryState = ENTRY_DELETED; });
    modified = true;
    // A pending namesake is reused, so adding one name twice leaves a single pending entry whose
    // source the second add overwrites.
    GrfEntry* const pending = addedIndex.find(name, key);
    if (pending != nullptr) return pending;
    auto fresh = std::make_unique<GrfEntry>(this);
    fresh->setName(name, key);
    addedEntries.push_back(std::move(fresh));
    GrfEntry* const entry = addedEntries.back().get();
    // Indexed under the key setName just stored, so a later find with the same name and key
    // reaches it.
    addedIndex.insert(entry->key(), entry);
    return entry;
}

GrfEntry* GrfArchive::addFile(std::string_view name, const std::u16string& diskPath, uint32_t size) {
    // No held stream is given, so a save reads the disk file.
    return addFile(name, nameKey(name), diskPath, size, HeldStream{});
}

GrfEntry* GrfArchive::addFile(std::string_view name, uint64_t key, std::u16string diskPath, uint32_t size,
                              HeldStream stream) {
    const std::unique_lock lock(listLock);
    GrfEntry* const entry = pendingEntryFor(name, key);
    entry->setSourceFile(name, std::move(diskPath), size, std::move(stream));
    return entry;
}

GrfEntry* GrfArchive::importEntry(std::shared_ptr<const GrfEntry> sourceEntry, ImportedStream use) {
    const std::unique_lock lock(listLock);
    // The key is computed here, under the lock, from the source entry's own name.
    GrfEntry* const entry = pendingEntryFor(sourceEntry->name(), nameKey(sourceEntry->name()));
    entry->setSourceEntry(std::move(sourceEntry), use);
    return entry;
}

GrfEntry* GrfArchive::adoptEntry(std::unique_ptr<GrfEntry> entry) {
    const std::unique_lock lock(listLock);
    const bool isStored = entry->state() == ENTRY_STORED;
    EntryList& list = isStored ? entries : addedEntries;
    list.push_back(std::move(entry));
    GrfEntry* const adopted = list.back().get();
    (isStored ? storedIndex : addedIndex).insert(adopted->key(), adopted);
    return adopted;
}
