// Ranges of shared GL buffers for small vertex and index buffers: cut from the front of the newest
// block, or taken back from the ranges of the same rounded size that were given back.
#include "platform/gfx/buffer_arena.h"

#include <algorithm>

namespace platform::gfx {

namespace {
const uint8_t* Zeros() {
  static const std::vector<uint8_t> zeros(BufferArena::kLargestRange, 0);
  return zeros.data();
}
}  // namespace

bool BufferArena::Take(uint32_t length, Range* range) {
  if (!Takes(length)) return false;
  const uint32_t size = Rounded(length);
  if (!PopFree(size, range)) {
    if (current_ == ~0u || blocks_[current_].cursor + size > kBlockSize) {
      if (!NewBlock()) return false;
    }
    Block& block = blocks_[current_];
    *range = {block.buffer, block.cursor, current_};
    block.cursor += size;
  }
  ++blocks_[range->block].live;
  // A new buffer reads as zeros, whatever the range held before (and a new block holds nothing defined).
  glBindBuffer(GL_COPY_WRITE_BUFFER, range->buffer);
  glBufferSubData(GL_COPY_WRITE_BUFFER, range->offset, length, Zeros());
  return true;
}

bool BufferArena::PopFree(uint32_t size, Range* range) {
  auto found = free_.find(size);
  if (found == free_.end()) return false;
  std::vector<FreeRange>& ranges = found->second;
  while (!ranges.empty()) {
    const FreeRange r = ranges.back();
    ranges.pop_back();
    --freeRanges_;
    if (Current(r)) {
      --blocks_[r.block].given;
      *range = {blocks_[r.block].buffer, r.offset, r.block};
      return true;
    }
    if (staleRanges_) --staleRanges_;  // its block was emptied since
  }
  return false;
}

bool BufferArena::NewBlock() {
  GLuint name = 0;
  glGenBuffers(1, &name);
  if (!name) return false;
  glBindBuffer(GL_COPY_WRITE_BUFFER, name);
  // No contents: the driver's pages become resident only as ranges are written.
  glBufferData(GL_COPY_WRITE_BUFFER, kBlockSize, nullptr, GL_STATIC_DRAW);
  uint32_t slot;
  if (!unusedBlockSlots_.empty()) {
    slot = unusedBlockSlots_.back();
    unusedBlockSlots_.pop_back();
  } else {
    slot = uint32_t(blocks_.size());
    blocks_.emplace_back();
  }
  Block& block = blocks_[slot];
  block.buffer = name;
  block.cursor = 0;
  block.live = 0;
  block.given = 0;
  ++block.generation;
  current_ = slot;
  ++liveBlocks_;
  return true;
}

GLuint BufferArena::GiveRange(const Range& range, uint32_t length) {
  if (range.block >= blocks_.size()) return 0;
  Block& block = blocks_[range.block];
  if (!block.buffer || block.buffer != range.buffer || block.live == 0) return 0;
  if (--block.live > 0) {
    free_[Rounded(length)].push_back({range.block, block.generation, range.offset});
    ++block.given;
    ++freeRanges_;
    return 0;
  }
  // The block holds nothing now: the ranges given back from it lapse.
  staleRanges_ += block.given;
  block.given = 0;
  ++block.generation;
  if (range.block == current_) {
    block.cursor = 0;  // the newest block starts again from its front
    DropStaleRanges();
    return 0;
  }
  const GLuint name = block.buffer;
  glDeleteBuffers(1, &name);
  block.buffer = 0;
  unusedBlockSlots_.push_back(range.block);
  --liveBlocks_;
  DropStaleRanges();
  return name;
}

// Lapsed ranges are skipped when met; they are swept out once they are most of what is kept, so the
// lists stay in proportion to the ranges that can still be taken.
void BufferArena::DropStaleRanges() {
  if (staleRanges_ < 1024 || staleRanges_ * 2 < freeRanges_) return;
  for (auto it = free_.begin(); it != free_.end();) {
    auto& ranges = it->second;
    ranges.erase(std::remove_if(ranges.begin(), ranges.end(), [&](const FreeRange& r) { return !Current(r); }),
                 ranges.end());
    it = ranges.empty() ? free_.erase(it) : std::next(it);
  }
  freeRanges_ = 0;
  for (const auto& entry : free_) freeRanges_ += entry.second.size();
  staleRanges_ = 0;
}

void BufferArena::Close() {
  for (Block& block : blocks_)
    if (block.buffer) glDeleteBuffers(1, &block.buffer);
  blocks_.clear();
  unusedBlockSlots_.clear();
  free_.clear();
  current_ = ~0u;
  liveBlocks_ = 0;
  staleRanges_ = freeRanges_ = 0;
}

}  // namespace platform::gfx
