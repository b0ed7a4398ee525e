#include "platform/folder_handle.h"

#include <fcntl.h>
#include <unistd.h>

#include <utility>

#include "platform/disk_ops.h"

namespace platform {

FolderHandle::FolderHandle(const std::u16string& path) {
    // A handle that only names the folder: nothing is read through it, so no permission is needed.
    const int fd = ::open(nativePathUtf8(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) descriptor = fd;
}

FolderHandle::FolderHandle(FolderHandle&& other) noexcept : descriptor(std::exchange(other.descriptor, -1)) {}

FolderHandle& FolderHandle::operator=(FolderHandle&& other) noexcept {
    if (this != &other) {
        close();
        descriptor = std::exchange(other.descriptor, -1);
    }
    return *this;
}

void FolderHandle::close() {
    if (descriptor != -1) ::close(int(descriptor));
    descriptor = -1;
}

}  // namespace platform
