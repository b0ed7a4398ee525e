#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

// Compresses an entry's plain bytes at `level` into `stream`, as every save stores them: the same
// bytes make the same stream wherever and whenever they are compressed. `onChunk` as for
// deflateStream. False when the compressor fails.
bool deflateEntry(std::span<const uint8_t> plain, int level, std::vector<uint8_t>& stream,
                  const std::function<void(size_t consumed)>& onChunk = {});
