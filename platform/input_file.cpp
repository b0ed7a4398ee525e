/*
 * Carries out InputFile's open, close and positional reads on top of the system shim. openIn
 * clears what the last file left, lets the test fault hooks refuse first, then lets
 * input_shim::openShared fill the handle, length and held flag. readAt loops over readSome,
 * because one system call may return fewer bytes than were asked.
 */
#include "platform/input_file.h"

#include <cerrno>
#include <utility>

#include "platform/exclusive_file.h"
#include "platform/file_faults.h"
#include "platform/input_file_shim.h"

namespace platform {

InputFile::InputFile(InputFile&& other) noexcept
    : handle(std::exchange(other.handle, -1)),
      length(other.length),
      systemError(other.systemError),
      held(other.held) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
    if (this != &other) {
        close();
        handle = std::exchange(other.handle, -1);
        length = other.length;
        systemError = other.systemError;
        held = other.held;
    }
    return *this;
}

// Any file held before is closed first, so a second openIn on one object drops the first file; the
// error number is both stored and returned.
int InputFile::openIn(const FolderHandle& folder, std::u16string_view name, const std::u16string& path) {
    close();
    systemError = 0;
    held = false;
    length = 0;
    // The tests' refusals, as for every file opened to read.
    if (const int fault = file_faults::openFault(path, ExclusiveFile::Mode::READ); fault != 0) {
        held = fault == EACCES;
        return systemError = fault;
    }
    return systemError = input_shim::openShared(folder, name, path, handle, length, held);
}

void InputFile::close() {
    if (handle != -1) input_shim::closeHandle(handle);
    handle = -1;
}

size_t InputFile::readAt(uint64_t position, void* buffer, size_t count) {
    if (handle == -1) return 0;
    if (!file_faults::readAllowed()) {
        systemError = EIO;
        return 0;
    }
    auto* bytes = static_cast<uint8_t*>(buffer);
    size_t got = 0;
    // A step of 0 (end of file) or -1 (failure, with systemError set by readSome) ends the loop,
    // so got counts only bytes read: 10 asked at position 95 of a 100-byte file gives 5.
    while (got < count) {
        const int64_t step = input_shim::readSome(handle, position + got, bytes + got, count - got, systemError);
        if (step <= 0) break;
        got += size_t(step);
    }
    return got;
}

}  // namespace platform
