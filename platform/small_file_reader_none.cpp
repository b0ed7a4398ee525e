#include "platform/small_file_reader.h"

// Where the system offers no way to read many files in a few calls: files are opened one by one.
namespace platform {

struct SmallFileReader::Ring {};

std::unique_ptr<SmallFileReader> SmallFileReader::make() {
    return nullptr;
}

SmallFileReader::SmallFileReader(std::unique_ptr<Ring> ring) : ring(std::move(ring)) {}

SmallFileReader::~SmallFileReader() = default;

void SmallFileReader::read(const FolderHandle&, std::span<File> files, size_t) {
    for (File& file : files) file.outcome = Outcome::LEFT;
}

}  // namespace platform
