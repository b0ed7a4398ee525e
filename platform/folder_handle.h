#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// Files to open in one folder that repay holding it (an open and a close of its own): with fewer,
// as in trees of a file or two per folder, opening them by their paths costs less.
constexpr size_t FOLDER_HELD_MIN_FILES = 4;

// A folder held open, so that the files in it are opened by their own names instead of by paths
// the system walks from the top every time: a tenth of what a small file's open, read and close
// cost. Where the system has no such handles (Windows) or the folder could not be opened, it is
// empty, and its files are opened by their paths. Move-only; closes itself.
class FolderHandle {
public:
    FolderHandle() = default;
    explicit FolderHandle(const std::u16string& path);
    // The folder `path` held for `files` files to be opened in it, or empty where so few would not
    // repay it.
    static FolderHandle forFiles(const std::u16string& path, size_t files) {
        return files >= FOLDER_HELD_MIN_FILES ? FolderHandle(path) : FolderHandle();
    }
    FolderHandle(FolderHandle&& other) noexcept;
    FolderHandle& operator=(FolderHandle&& other) noexcept;
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;
    ~FolderHandle() { close(); }

    bool isOpen() const { return descriptor != -1; }
    intptr_t native() const { return descriptor; }

private:
    void close();

    intptr_t descriptor = -1;
};

}  // namespace platform
