#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/folder_handle.h"

#ifndef _WIN32
#include <fcntl.h>
#endif

// What InputFile needs from each system; input_file.cpp holds everything else.
namespace platform::input_shim {

// Opens `path` to read, shared with readers while nobody writes: 0 with `handle` and `length`
// set, or the runtime's error number (EACCES for a directory or for a file someone else holds,
// which sets `held`). Where `folder` is held, the file is opened there by `name`.
int openShared(const FolderHandle& folder, std::u16string_view name, const std::u16string& path, intptr_t& handle,
               uint64_t& length, bool& held);
void closeHandle(intptr_t handle);
// Up to `count` bytes at `position` in one call of the system: how many, 0 at the end of the
// file, or -1 with the runtime's error number in `error`.
int64_t readSome(intptr_t handle, uint64_t position, void* buffer, size_t count, int& error);

#ifndef _WIN32
// How a file is opened to be read. O_NONBLOCK: a pipe put in a file's place does not stop the
// open; reading it then fails.
constexpr int SHARED_OPEN_FLAGS = O_RDONLY | O_NONBLOCK | O_CLOEXEC;
// Takes the lock of a reader on the open file `fd`: readers share, a writer holds the file alone,
// what the Windows sharing modes give. 0, or the error number (EWOULDBLOCK: a writer holds it).
int lockShared(int fd);
#endif

}  // namespace platform::input_shim
