/*
 * POSIX side of InputFile. openShared opens the file by name in a held folder with openat, or else
 * by its full UTF-8 path. It refuses a directory, then takes a non-blocking shared flock, so a
 * writer's exclusive lock turns into EACCES with held set. readSome wraps pread and retries on
 * EINTR.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/disk_ops.h"
#include "platform/input_file_shim.h"
#include "platform/utf8.h"

namespace platform::input_shim {

int openShared(const FolderHandle& folder, std::u16string_view name, const std::u16string& path, intptr_t& handle,
               uint64_t& length, bool& held) {
    const int fd = folder.isOpen()
                       ? ::openat(int(folder.native()), utf16ToUtf8KeepingBytes(name).c_str(), SHARED_OPEN_FLAGS)
                       : ::open(nativePathUtf8(path).c_str(), SHARED_OPEN_FLAGS);
    if (fd < 0) return errno;
    // Every failure after the open closes the descriptor first, so a failed open leaves no
    // descriptor behind and handle and length untouched.
    const auto fail = [fd](int error) {
        ::close(fd);
        return error;
    };
    struct stat info {};
    if (fstat(fd, &info) != 0) return fail(errno);
    // Windows refuses to open a directory as a file; so do we.
    if (S_ISDIR(info.st_mode)) return fail(EACCES);
    // With LOCK_NB a writer's lock answers EWOULDBLOCK at once instead of waiting; it is reported
    // as EACCES with held set, the answer a held file gives on Windows.
    if (const int error = lockShared(fd); error != 0) {
        held = error == EWOULDBLOCK;
        return fail(held ? EACCES : error);
    }
    handle = fd;
    length = uint64_t(info.st_size);
    return 0;
}

int lockShared(int fd) {
    return flock(fd, LOCK_SH | LOCK_NB) == 0 ? 0 : errno;
}

void closeHandle(intptr_t handle) {
    ::close(int(handle));   // drops the lock
}

int64_t readSome(intptr_t handle, uint64_t position, void* buffer, size_t count, int& error) {
    for (;;) {
        // pread leaves the descriptor's own offset alone; an interrupted call is retried, and any
        // other failure returns -1 with errno copied into error.
        const ssize_t got = pread(int(handle), buffer, count, off_t(position));
        if (got >= 0) return got;
        if (errno != EINTR) {
            error = errno;
            return -1;
        }
    }
}

}  // namespace platform::input_shim
