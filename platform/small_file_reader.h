#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/folder_handle.h"

namespace platform {

// Small files of a held folder opened, read whole and closed with a few calls of the system for
// all of them, where InputFile takes five for each: on this kind of machine every call is dear,
// and a tree of small files is mostly calls. Linux's io_uring does it, where the system allows
// it; elsewhere there is no reader and files are opened one by one.
// Each file is shared with readers while nobody writes, as InputFile opens it. Whatever else
// befalls a file (it cannot be opened or locked, a read fails) leaves it to be opened on its own,
// which finds the cause again and reports it as ever: the reader never fails a file itself.
class SmallFileReader {
public:
    enum class Outcome : uint8_t {
        LEFT,       // to be opened on its own
        READ,       // read whole: its `bytes`
        MEASURED,   // longer than the limit: `size` is its length, and it was not read
    };
    struct File {
        std::u16string_view name;    // in the folder
        const std::u16string* path;  // the whole path, for the tests' faults
        Outcome outcome = Outcome::LEFT;
        uint64_t size = 0;
        std::span<const uint8_t> bytes;   // READ: valid until the reader's next read
    };

    // A reader, or nothing where the system has none.
    static std::unique_ptr<SmallFileReader> make();
    SmallFileReader(const SmallFileReader&) = delete;
    SmallFileReader& operator=(const SmallFileReader&) = delete;
    ~SmallFileReader();

    // Reads each of `files` in `folder` whole when it holds at most `limit` bytes, else measures
    // it. Only on file systems where a read that comes short has met the end of the file (the
    // local ones); elsewhere every file is LEFT.
    void read(const FolderHandle& folder, std::span<File> files, size_t limit);

private:
    struct Ring;
    explicit SmallFileReader(std::unique_ptr<Ring> ring);

    std::unique_ptr<Ring> ring;
};

}  // namespace platform
