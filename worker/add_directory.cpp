#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "archive/model/archive.h"
#include "archive/format/entry_name.h"
#include "archive/format/name_hash.h"
#include "archive/base/key_table.h"
#include "archive/base/result_codes.h"
#include "archive/ops/entry_deflate.h"
#include "archive/ops/work_pool.h"
#include "platform/code_page.h"
#include "platform/disk_ops.h"
#include "platform/dir_walk.h"
#include "platform/input_file.h"
#include "platform/name_limit.h"
#include "platform/small_file_reader.h"
#include "worker/add_directory.h"

namespace {

std::u16string joinPath(const std::u16string& directory, const std::u16string& name) {
    if (!directory.empty() && directory.back() == u'\\') {
        return directory + name;
    }
    return directory + u'\\' + name;
}

// True when every component of `name` has a form in `codePage`: then only the whole is too long.
bool fitsPieceByPiece(const std::u16string& name, uint32_t codePage) {
    size_t start = 0;
    for (;;) {
        const size_t end = name.find(u'\\', start);
        const std::u16string_view piece = std::u16string_view(name).substr(start, end - start);
        if (!piece.empty() && !platform::encodeText(piece, codePage)) return false;
        if (end == std::u16string::npos) return true;
        start = end + 1;
    }
}

FailureReason entryFailure(Cause cause, const std::u16string& entryName, uint32_t value = 0) {
    FailureReason reason = ruleFailure(RESULT_OPEN_FAILED, Operation::ADD, cause, entryName, value);
    reason.subjectIsEntry = true;
    return reason;
}

struct ListedFolder;

// The key a KeyTable of entries holds `entry` under.
uint64_t addressKey(const GrfEntry* entry) {
    return uint64_t(reinterpret_cast<uintptr_t>(entry));
}

// Readers of small files not in use: one for each thread at work at most, kept for the next job
// (a reader's ring and buffer cost more to make than a job's files to read).
class ReaderShelf {
public:
    std::unique_ptr<platform::SmallFileReader> take() {
        const std::lock_guard hold(lock);
        if (idle.empty()) return unavailable ? nullptr : makeReader();
        std::unique_ptr<platform::SmallFileReader> reader = std::move(idle.back());
        idle.pop_back();
        return reader;
    }
    void put(std::unique_ptr<platform::SmallFileReader> reader) {
        if (!reader) return;
        const std::lock_guard hold(lock);
        idle.push_back(std::move(reader));
    }

private:
    std::unique_ptr<platform::SmallFileReader> makeReader() {
        std::unique_ptr<platform::SmallFileReader> reader = platform::SmallFileReader::make();
        unavailable = reader == nullptr;   // asked once: a system without one stays without
        return reader;
    }

    std::mutex lock;
    std::vector<std::unique_ptr<platform::SmallFileReader>> idle;
    bool unavailable = false;
};

// One add's walk: what it carries from folder to folder.
struct TreeWalk {
    ProgressSink& progress;
    const AddDirectoryArgs& args;
    size_t prefixLength;
    // Nothing writes the archive while the walk runs, so its length singles out the few files
    // that could be the archive itself.
    uint64_t archiveLength;
    // The folders from the chosen one down to the one being listed: a link to any of them would
    // have the walk go round without end.
    std::vector<platform::FileIdentity> ancestors;
    // The entries this add has made or updated. The archive keeps one entry per name (ASCII case
    // aside), so a second file under a name would silently replace the first.
    KeyTable<bool> takenEntries;   // by address
    // Where a folder's files are opened and their names encoded, a core each.
    WorkPool& pool;
    // Folders listed before their turn, their files being judged meanwhile, by path; and how many
    // files they hold together.
    std::unordered_map<std::u16string, std::unique_ptr<ListedFolder>> listedAhead;
    size_t filesAhead = 0;
    // The plain size of the files compressed at once, whose streams wait for the save.
    std::atomic<uint64_t> bytesHeld{0};
    ReaderShelf readers;
};

void walkDirectory(TreeWalk& walk, const std::u16string& directory);
void dropListed(TreeWalk& walk, const std::u16string& directory);

// A folder that is walked no further, named with a closing separator so that it reads as a folder.
void reportFolder(TreeWalk& walk, FailureReason reason) {
    if (reason.subject.empty() || reason.subject.back() != u'\\') reason.subject += u'\\';
    walk.progress.reportItemFailure(reason);
}

// Walks `directory` unless it is one of the folders being walked already.
void enterDirectory(TreeWalk& walk, const std::u16string& directory) {
    platform::FileIdentity identity;
    if (const int error = platform::identifyFile(directory, identity); error != 0) {
        dropListed(walk, directory);
        reportFolder(walk, systemFailure(RESULT_OPEN_FAILED, Operation::OPEN, error, directory));
        return;
    }
    if (std::find(walk.ancestors.begin(), walk.ancestors.end(), identity) != walk.ancestors.end()) {
        dropListed(walk, directory);
        walk.progress.reportItemFailure(ruleFailure(RESULT_OPEN_FAILED, Operation::ADD, Cause::LINK_LOOP, directory));
        return;
    }
    walk.ancestors.push_back(identity);
    walkDirectory(walk, directory);
    walk.ancestors.pop_back();
}

// What a file of a folder comes to before the walk takes it up in its turn: the work that
// touches no state of the walk, done for a whole folder at once on the pool's threads.
struct FileVerdict {
    std::u16string* full = nullptr;   // the folder's path of the file, taken by its entry
    const std::u16string* fileName = nullptr;   // its name in its folder
    std::u16string wideName;
    uint64_t size = 0;
    // The archive's own file: the save, which holds it, could not read it, and every save would fail.
    bool isArchive = false;
    std::optional<std::string> name;
    uint64_t key = 0;   // the name's nameKey
    FailureReason refusal;
    // The file's stream when read and compressed at once, else empty.
    HeldStream stream;
};

// Files up to this size are read and compressed at once when the save follows, as long as the
// files held come to this much (their plain size, which their streams seldom exceed): the rest
// are read by the save as ever. Compressed here, they are compressed while the walk goes on
// instead of after it; past a few KiB, the memory a stream holds until the save outweighs the
// open it saves.
constexpr uint64_t READ_NOW_FILE_BYTES = 8 << 10;
constexpr uint64_t READ_NOW_TOTAL_BYTES = 256ull << 20;

// What a pool thread reads and compresses a file in, used again for every file of its job.
struct NowBuffers {
    std::vector<uint8_t> plain;
    std::vector<uint8_t> stream;
};

// Compresses the file's bytes, read in full, when the save follows and room is left, as the save
// would. A compressor that fails leaves the file to the save, which reports what it finds then.
void holdStream(TreeWalk& walk, FileVerdict& verdict, std::span<const uint8_t> plain, NowBuffers& buffers) {
    const int level = walk.args.followingSaveLevel;
    // A file that changed its length since it was listed is the save's, which takes it whole.
    if (level < 0 || plain.size() > READ_NOW_FILE_BYTES || plain.size() != verdict.size) return;
    if (walk.bytesHeld.fetch_add(verdict.size) + verdict.size > READ_NOW_TOTAL_BYTES) {
        walk.bytesHeld.fetch_sub(verdict.size);
        return;
    }
    if (!deflateEntry(plain, level, buffers.stream)) {
        walk.bytesHeld.fetch_sub(verdict.size);
        return;
    }
    // Copied out at its length: the buffer has room for the worst case.
    verdict.stream = {std::vector<uint8_t>(buffers.stream.begin(), buffers.stream.end()), level};
}

// Reads and compresses the file the verdict was given on, when it is small. A read that fails or
// comes short leaves the file to the save.
void readFileNow(TreeWalk& walk, platform::InputFile& file, FileVerdict& verdict, NowBuffers& buffers) {
    if (walk.args.followingSaveLevel < 0 || verdict.size > READ_NOW_FILE_BYTES || file.size() != verdict.size) return;
    buffers.plain.resize(size_t(verdict.size));
    if (file.readAt(0, buffers.plain.data(), buffers.plain.size()) != verdict.size) return;
    holdStream(walk, verdict, buffers.plain, buffers);
}

// The entry name a file below the chosen folder takes, in its wide form.
std::u16string wideNameOf(const TreeWalk& walk, const std::u16string& full) {
    const std::u16string_view below = std::u16string_view(full).substr(walk.prefixLength);
    std::u16string name;
    name.reserve(5 + below.size());
    return name.append(u"data\\").append(below);
}

using EarlyFile = platform::SmallFileReader::File;
using EarlyOutcome = platform::SmallFileReader::Outcome;

// `early`, when given, is what the job's reader made of the file: read or measured, it was opened
// as the probe below would, and it is not opened again.
void judgeFile(TreeWalk& walk, const platform::FolderHandle& folder, FileVerdict& verdict, NowBuffers& buffers,
               const EarlyFile* early) {
    const GrfArchive& archive = *walk.args.archive;
    // Unless this open reads it, the save opens the file again much later, and a file it cannot
    // open fails the whole save: one unreadable file would cost every other one. Opened here as
    // the save would, it is left out on its own instead. The open measures what the listing left
    // unmeasured.
    const bool openedEarly = early != nullptr && early->outcome != EarlyOutcome::LEFT;
    platform::InputFile probe;
    const int openError = openedEarly ? 0 : probe.openIn(folder, *verdict.fileName, *verdict.full);
    if (openError == 0 && verdict.size == platform::UNMEASURED) verdict.size = openedEarly ? early->size : probe.size();
    // The archive's own file, which the save holds (and so the open may find held).
    if ((openError != 0 || verdict.size == walk.archiveLength) && platform::sameFile(*verdict.full, archive.path)) {
        verdict.isArchive = true;
        return;
    }
    verdict.wideName = wideNameOf(walk, *verdict.full);
    // A name that does not survive the code page, or outgrows the table's 259 bytes, would be
    // stored as some other name: such a file is left out, said so, and the walk goes on.
    const bool korean = walk.args.useKoreanNames != 0;
    verdict.name = encodeEntryName(verdict.wideName, korean);
    if (!verdict.name) {
        const uint32_t codePage = korean ? platform::CODE_PAGE_KOREAN : platform::ansiCodePage();
        // Bytes that are not UTF-8 have no characters for any code page to hold.
        verdict.refusal = platform::isUndecodedName(verdict.wideName) ? entryFailure(Cause::NAME_NOT_UTF8, verdict.wideName)
                          : fitsPieceByPiece(verdict.wideName, codePage)
                              ? entryFailure(Cause::NAME_TOO_LONG, verdict.wideName)
                              : entryFailure(Cause::NAME_NOT_ENCODABLE, verdict.wideName, codePage);
        return;
    }
    verdict.key = nameKey(*verdict.name);
    // Sizes and positions in the format are 32-bit: a larger file cannot be stored at all.
    if (verdict.size != platform::UNMEASURED && verdict.size > UINT32_MAX) {
        verdict.refusal = entryFailure(Cause::FILE_TOO_LARGE, verdict.wideName);
    } else if (openError != 0) {
        verdict.refusal = systemFailure(RESULT_OPEN_FAILED, Operation::OPEN, openError, *verdict.full, probe.heldByOther());
    } else if (!openedEarly) {
        readFileNow(walk, probe, verdict, buffers);
    } else if (early->outcome == EarlyOutcome::READ) {
        holdStream(walk, verdict, early->bytes, buffers);
    }
}

// Files of one folder judged on a pool thread.
class JudgeJob : public WorkItem {
public:
    JudgeJob(TreeWalk& walk, const std::u16string& directory, std::span<FileVerdict> verdicts)
        : walk(walk), directory(directory), verdicts(verdicts) {}
    void run() override {
        // Held for the job alone: the folders listed ahead may be thousands, open files not.
        const platform::FolderHandle folder = platform::FolderHandle::forFiles(directory, verdicts.size());
        NowBuffers buffers;
        // Small files read whole at once where the save follows and the system can.
        std::unique_ptr<platform::SmallFileReader> reader;
        std::vector<EarlyFile> early;
        if (folder.isOpen() && walk.args.followingSaveLevel >= 0) reader = walk.readers.take();
        if (reader) {
            early.resize(verdicts.size());
            for (size_t i = 0; i < verdicts.size(); ++i) {
                early[i].name = *verdicts[i].fileName;
                early[i].path = verdicts[i].full;
            }
            reader->read(folder, early, READ_NOW_FILE_BYTES);
        }
        for (size_t i = 0; i < verdicts.size(); ++i) {
            judgeFile(walk, folder, verdicts[i], buffers, early.empty() ? nullptr : &early[i]);
        }
        walk.readers.put(std::move(reader));
    }

private:
    TreeWalk& walk;
    const std::u16string& directory;
    std::span<FileVerdict> verdicts;
};

// Files per pool job: enough that handing a job over (a thread woken, one put to sleep) costs
// little beside opening its files; the folders listed ahead keep both threads busy. With 32, an
// add of 100,000 small files woke threads 8,800 times, with 128 2,900 times, 4 % faster.
constexpr size_t JUDGE_GROUP_FILES = 128;

// A folder listed, its files handed to the pool to be judged: what walking it needs. Going, it
// waits for its jobs, which hold its verdicts.
struct ListedFolder {
    explicit ListedFolder(WorkPool& pool) : pool(pool) {}
    ListedFolder(const ListedFolder&) = delete;
    ListedFolder& operator=(const ListedFolder&) = delete;
    ~ListedFolder() {
        for (auto& job : jobs) pool.wait(*job);
    }

    WorkPool& pool;
    std::vector<platform::DirItem> items;
    std::vector<std::u16string> fullPaths;
    std::u16string directory;
    std::vector<FileVerdict> verdicts;
    std::vector<std::unique_ptr<JudgeJob>> jobs;
    int listed = 0;     // the listing's error, when it broke off
    size_t aheadFrom = 0;   // the first item not yet considered for listing ahead
};

// Lists `directory` and hands its files to the pool, in groups.
std::unique_ptr<ListedFolder> listFolder(TreeWalk& walk, const std::u16string& directory) {
    auto folder = std::make_unique<ListedFolder>(walk.pool);
    folder->listed = platform::listDirectory(
        directory, [&](platform::DirItem& item) { folder->items.push_back(std::move(item)); }, platform::Sizes::WHEN_FREE);
    const std::vector<platform::DirItem>& items = folder->items;
    folder->fullPaths.resize(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        folder->fullPaths[i] = joinPath(directory, items[i].name);
        if (items[i].kind == platform::ItemKind::FILE && items[i].name.find(u'\\') == std::u16string::npos &&
            platform::fitsDiskPath(folder->fullPaths[i])) {
            FileVerdict& verdict = folder->verdicts.emplace_back();
            verdict.full = &folder->fullPaths[i];
            verdict.fileName = &items[i].name;
            verdict.size = items[i].size;
        }
    }
    std::vector<FileVerdict>& verdicts = folder->verdicts;
    folder->directory = directory;
    for (size_t at = 0; at < verdicts.size(); at += JUDGE_GROUP_FILES) {
        const size_t count = std::min(JUDGE_GROUP_FILES, verdicts.size() - at);
        folder->jobs.push_back(std::make_unique<JudgeJob>(walk, folder->directory, std::span<FileVerdict>(verdicts).subspan(at, count)));
        walk.pool.submit(*folder->jobs.back());
    }
    return folder;
}

// Every file of `folder` judged. A job that threw is judged again here, where what it throws
// reaches the task's boundary.
void awaitJudges(ListedFolder& folder) {
    for (auto& job : folder.jobs) {
        folder.pool.wait(*job);
        if (job->thrown != Cause::NONE) job->run();
    }
}

// Files listed ahead at most: enough to keep the pool judging while this thread takes up a
// folder's files, few enough that their verdicts take little memory.
constexpr size_t FILES_LISTED_AHEAD = 4096;

// Lists the subfolders of `folder` from item `from` on, as far as the files listed ahead allow,
// so that their files are judged while this thread takes up the files before them. Each item is
// considered once: a folder may hold thousands of subfolders.
void listAhead(TreeWalk& walk, ListedFolder& folder, size_t from) {
    folder.aheadFrom = std::max(folder.aheadFrom, from);
    for (; folder.aheadFrom < folder.items.size() && walk.filesAhead < FILES_LISTED_AHEAD; ++folder.aheadFrom) {
        const size_t i = folder.aheadFrom;
        const platform::DirItem& item = folder.items[i];
        const std::u16string& full = folder.fullPaths[i];
        if ((item.kind != platform::ItemKind::DIRECTORY && item.kind != platform::ItemKind::LINKED_DIRECTORY) ||
            item.name.find(u'\\') != std::u16string::npos || !platform::fitsDiskPath(full) ||
            walk.listedAhead.count(full) != 0) {
            continue;
        }
        std::unique_ptr<ListedFolder> listed = listFolder(walk, full);
        walk.filesAhead += listed->verdicts.size();
        walk.listedAhead.emplace(full, std::move(listed));
    }
}

// `directory` as listed ahead (no longer counted as ahead), or nothing.
std::unique_ptr<ListedFolder> takeListedAhead(TreeWalk& walk, const std::u16string& directory) {
    const auto found = walk.listedAhead.find(directory);
    if (found == walk.listedAhead.end()) return nullptr;
    std::unique_ptr<ListedFolder> folder = std::move(found->second);
    walk.listedAhead.erase(found);
    walk.filesAhead -= folder->verdicts.size();
    return folder;
}

// A folder listed ahead that is not walked after all (a link back up the tree).
void dropListed(TreeWalk& walk, const std::u16string& directory) {
    takeListedAhead(walk, directory);
}

// The file in its turn: named in the status, told as left out, or added.
void takeFile(TreeWalk& walk, FileVerdict& verdict) {
    if (verdict.isArchive) {
        return;
    }
    if (walk.progress.wantsStatus()) walk.progress.reportStatus(verdict.wideName.c_str());
    if (verdict.refusal.failed()) {
        walk.progress.reportItemFailure(verdict.refusal);
        return;
    }
    // A namesake from before this add is an update and replaces the old entry; one from this
    // very add is another file that would vanish behind the first.
    GrfArchive& archive = *walk.args.archive;
    if (const GrfEntry* namesake = archive.findAdded(*verdict.name, verdict.key); namesake != nullptr && walk.takenEntries.find(addressKey(namesake)) != nullptr) {
        FailureReason reason = entryFailure(Cause::NAME_CASE_COLLISION, verdict.wideName);
        reason.otherName = wideNameOf(walk, namesake->sourcePath());
        walk.progress.reportItemFailure(reason);
        return;
    }
    const GrfEntry* entry = archive.addFile(*verdict.name, verdict.key, std::move(*verdict.full),
                                            static_cast<uint32_t>(verdict.size), std::move(verdict.stream));
    walk.takenEntries[addressKey(entry)] = true;
}

// Depth-first in the file system's order: a subdirectory is walked in its turn among the items
// of its folder. The folder's files are judged on the pool first, and the files of the folders
// after them meanwhile; what is told comes in listing order.
void walkDirectory(TreeWalk& walk, const std::u16string& directory) {
    std::unique_ptr<ListedFolder> folder = takeListedAhead(walk, directory);
    if (!folder) folder = listFolder(walk, directory);
    listAhead(walk, *folder, 0);
    awaitJudges(*folder);
    const std::vector<platform::DirItem>& items = folder->items;
    std::vector<FileVerdict>& verdicts = folder->verdicts;
    size_t nextVerdict = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        const platform::DirItem& item = items[i];
        const std::u16string& full = folder->fullPaths[i];
        // A POSIX name may hold a backslash, which would read as one more directory level.
        if (item.name.find(u'\\') != std::u16string::npos) {
            FailureReason reason = ruleFailure(RESULT_OPEN_FAILED, Operation::ADD, Cause::NAME_HAS_BACKSLASH, full);
            reason.otherName = item.name;
            walk.progress.reportItemFailure(reason);
            continue;
        }
        // The system could not open the file again at save time; nor list the folder now.
        if (!platform::fitsDiskPath(full)) {
            walk.progress.reportItemFailure(ruleFailure(RESULT_OPEN_FAILED, Operation::ADD, Cause::PATH_TOO_LONG, full));
            continue;
        }
        switch (item.kind) {
        case platform::ItemKind::FILE: takeFile(walk, verdicts[nextVerdict++]); break;
        // A link to a folder elsewhere is followed, as a link to a file is; one back up the tree
        // is refused by enterDirectory.
        case platform::ItemKind::DIRECTORY:
        case platform::ItemKind::LINKED_DIRECTORY:
            listAhead(walk, *folder, i + 1);
            enterDirectory(walk, full);
            break;
        case platform::ItemKind::NOT_REGULAR:
            walk.progress.reportItemFailure(
                ruleFailure(RESULT_OPEN_FAILED, Operation::ADD, Cause::NOT_REGULAR_FILE, full));
            break;
        case platform::ItemKind::UNREACHABLE:
            walk.progress.reportItemFailure(systemFailure(RESULT_OPEN_FAILED, Operation::OPEN, item.systemError, full));
            break;
        }
    }
    // Whatever the folder still held is left out, the folder named for all of it.
    if (folder->listed != 0) {
        reportFolder(walk, systemFailure(RESULT_OPEN_FAILED, Operation::READ, folder->listed, directory));
    }
}

}  // namespace

void addDirectoryTree(const AddDirectoryArgs& args, size_t prefixLength, const std::u16string& directory,
                      ProgressSink& progress) {
    WorkPool pool(WorkPool::defaultThreads());
    TreeWalk walk{progress, args, prefixLength, args.archive->file.size(), {}, {}, pool, {}, 0, {}, {}};
    enterDirectory(walk, directory);
}
