#include "platform/small_file_reader.h"

#include <liburing.h>
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/exclusive_file.h"
#include "platform/file_faults.h"
#include "platform/input_file_shim.h"
#include "platform/utf8.h"

namespace platform {

namespace {

// Files opened at once at most.
constexpr unsigned ROUND_FILES = 128;

// The descriptors every reader of the process holds together: never more than a quarter of what
// the process may hold, so that however many threads read at once, the rest of the program
// (listing folders, the archive, a file opened on its own) never runs out of them.
std::atomic<size_t> descriptorsHeld{0};

// Up to `wanted` descriptors for a round, fewer when others hold them; 0 when none are left.
size_t claimDescriptors(size_t wanted) {
    rlimit limit{};
    const size_t allowed = getrlimit(RLIMIT_NOFILE, &limit) != 0 ? 0
                           : limit.rlim_cur == RLIM_INFINITY   ? SIZE_MAX / 2
                                                               : size_t(limit.rlim_cur / 4);
    size_t held = descriptorsHeld.load();
    for (;;) {
        const size_t granted = held >= allowed ? 0 : std::min(wanted, allowed - held);
        if (granted == 0 || descriptorsHeld.compare_exchange_weak(held, held + granted)) return granted;
    }
}

// A read comes short only at the end of the file on these; a network or user-space file system
// may answer a read with less, which would cut the file short without a word.
bool shortReadsMeanEnd(const FolderHandle& folder) {
    struct statfs info {};
    if (fstatfs(int(folder.native()), &info) != 0) return false;
    switch (static_cast<unsigned long>(info.f_type)) {
    case EXT4_SUPER_MAGIC:   // ext2 and ext3 too
    case TMPFS_MAGIC:
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
        return true;
    default:
        return false;
    }
}

// Up to `count` bytes at the start of the file in as many calls as it takes: how many, or -1.
int64_t readStart(int fd, uint8_t* buffer, size_t count) {
    size_t got = 0;
    int error = 0;
    while (got < count) {
        const int64_t step = input_shim::readSome(fd, got, buffer + got, count - got, error);
        if (step < 0) return -1;
        if (step == 0) break;
        got += size_t(step);
    }
    return int64_t(got);
}

}  // namespace

struct SmallFileReader::Ring {
    io_uring ring{};
    bool made = false;
    // False once the ring failed: every file is left from then on.
    bool usable = true;
    std::vector<uint8_t> buffer;
    std::vector<std::string> names;
    std::vector<int> descriptors;
    std::vector<int> results;
    std::vector<uint8_t> readRefused;

    Ring() = default;
    Ring(const Ring&) = delete;
    Ring& operator=(const Ring&) = delete;
    ~Ring() {
        if (made) io_uring_queue_exit(&ring);
    }

    // Submits the `count` requests queued and takes their completions, each one's result stored by
    // the index in its user data. False when the ring failed (which a sound ring does not), with
    // `submitted` telling how many went in.
    bool complete(unsigned count, unsigned& submitted) {
        for (submitted = 0; submitted < count;) {
            const int step = io_uring_submit(&ring);
            if (step == -EINTR || step == -EAGAIN) continue;
            if (step <= 0) return usable = false;
            submitted += unsigned(step);
        }
        for (unsigned taken = 0; taken < count;) {
            io_uring_cqe* completion = nullptr;
            const int waited = io_uring_wait_cqe(&ring, &completion);
            if (waited == -EINTR) continue;
            if (waited < 0) return usable = false;
            results[size_t(io_uring_cqe_get_data64(completion))] = completion->res;
            io_uring_cqe_seen(&ring, completion);
            ++taken;
        }
        return true;
    }

    void readRound(int folder, std::span<File> files, uint8_t* bytes, size_t limit);
};

// Opens the files at once, locks each, reads them at once, measures the long ones and closes them
// at once: three calls of the system for all of them, and one lock each.
void SmallFileReader::Ring::readRound(int folder, std::span<File> files, uint8_t* bytes, size_t limit) {
    const size_t room = limit + 1;   // a byte more tells a file longer than the limit
    names.resize(files.size());
    descriptors.assign(files.size(), -1);
    results.assign(files.size(), -1);
    readRefused.assign(files.size(), 0);
    unsigned submitted = 0;

    // Every name made first: from the first request queued on, nothing may throw.
    for (size_t i = 0; i < files.size(); ++i) names[i] = utf16ToUtf8KeepingBytes(files[i].name);

    unsigned queued = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        // The tests' refusals come from the open each file then gets on its own.
        if (file_faults::openFault(*files[i].path, ExclusiveFile::Mode::READ) != 0) continue;
        io_uring_sqe* entry = io_uring_get_sqe(&ring);
        io_uring_prep_openat(entry, folder, names[i].c_str(), input_shim::SHARED_OPEN_FLAGS, 0);
        io_uring_sqe_set_data64(entry, i);
        ++queued;
    }
    const bool opened = complete(queued, submitted);
    for (size_t i = 0; i < files.size(); ++i) {
        if (results[i] >= 0) descriptors[i] = results[i];
        results[i] = -1;
    }
    const auto closeAll = [this] {
        for (int& fd : descriptors) {
            if (fd >= 0) ::close(fd);
            fd = -1;
        }
    };
    if (!opened) return closeAll();

    queued = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        const int fd = descriptors[i];
        if (fd < 0 || input_shim::lockShared(fd) != 0) continue;
        // A read the tests fail leaves the file unread, as a failed read does.
        if (!file_faults::readAllowed()) {
            readRefused[i] = 1;
            continue;
        }
        io_uring_sqe* entry = io_uring_get_sqe(&ring);
        io_uring_prep_read(entry, fd, bytes + i * room, unsigned(room), 0);
        io_uring_sqe_set_data64(entry, i);
        ++queued;
    }
    // A read still going holds its own reference to the file: closing the descriptor is safe.
    if (!complete(queued, submitted)) return closeAll();

    queued = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        const int fd = descriptors[i];
        if (fd < 0) continue;
        File& file = files[i];
        uint8_t* const start = bytes + i * room;
        int64_t got = results[i];
        // Opened without waiting, a file whose bytes are not in memory yet says so instead.
        if (got == -EAGAIN) got = readStart(fd, start, room);
        if (got >= 0 && size_t(got) <= limit) {
            file.outcome = Outcome::READ;
            file.size = uint64_t(got);
            file.bytes = {start, size_t(got)};
        } else if (got == int64_t(room) || readRefused[i] != 0) {
            struct stat info {};
            if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
                file.outcome = Outcome::MEASURED;
                file.size = uint64_t(info.st_size);
            }
        }
        io_uring_sqe* entry = io_uring_get_sqe(&ring);
        io_uring_prep_close(entry, fd);   // drops the lock
        io_uring_sqe_set_data64(entry, i);
        ++queued;
    }
    if (!complete(queued, submitted)) {
        // Closes that never went in are this thread's to make; one submitted may have closed its
        // descriptor already, which another thread may hold again by now.
        if (submitted == 0) closeAll();
        for (File& file : files) file.outcome = Outcome::LEFT;
    }
}

std::unique_ptr<SmallFileReader> SmallFileReader::make() {
    auto ring = std::make_unique<Ring>();
    if (io_uring_queue_init(ROUND_FILES, &ring->ring, 0) != 0) return nullptr;
    ring->made = true;
    // Kernels before 5.6 have no opens, reads or closes in the ring.
    io_uring_probe* probe = io_uring_get_probe_ring(&ring->ring);
    const bool supported = probe != nullptr && io_uring_opcode_supported(probe, IORING_OP_OPENAT) &&
                           io_uring_opcode_supported(probe, IORING_OP_READ) &&
                           io_uring_opcode_supported(probe, IORING_OP_CLOSE);
    if (probe != nullptr) io_uring_free_probe(probe);
    if (!supported) return nullptr;
    return std::unique_ptr<SmallFileReader>(new SmallFileReader(std::move(ring)));
}

SmallFileReader::SmallFileReader(std::unique_ptr<Ring> ring) : ring(std::move(ring)) {}

SmallFileReader::~SmallFileReader() = default;

void SmallFileReader::read(const FolderHandle& folder, std::span<File> files, size_t limit) {
    for (File& file : files) {
        file.outcome = Outcome::LEFT;
        file.bytes = {};
    }
    if (!ring->usable || !folder.isOpen() || !shortReadsMeanEnd(folder)) return;
    // Every file's bytes stay until the next call: room for all of them.
    ring->buffer.resize(files.size() * (limit + 1));
    for (size_t at = 0; at < files.size() && ring->usable;) {
        // Without descriptors to spare, the rest are opened one by one.
        const size_t round = claimDescriptors(std::min<size_t>(ROUND_FILES, files.size() - at));
        if (round == 0) return;
        const struct Claim {
            size_t count;
            ~Claim() { descriptorsHeld -= count; }
        } claim{round};
        ring->readRound(int(folder.native()), files.subspan(at, round), ring->buffer.data() + at * (limit + 1), limit);
        at += round;
    }
}

}  // namespace platform
