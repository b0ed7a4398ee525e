#include "platform/folder_handle.h"

namespace platform {

// Windows opens files by their paths: the handle stays empty.
FolderHandle::FolderHandle(const std::u16string&) {}

FolderHandle::FolderHandle(FolderHandle&&) noexcept {}

FolderHandle& FolderHandle::operator=(FolderHandle&&) noexcept {
    return *this;
}

void FolderHandle::close() {}

}  // namespace platform
