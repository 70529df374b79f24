// Small vertex and index buffers share large GL buffers. Each GL buffer object costs the driver
// bookkeeping of its own, and a vertex array made for it; a scene of thousands of small objects
// (two buffers each) pays that thousands of times, where ranges of a few shared buffers are drawn
// through a handful of vertex arrays. Internal to the device.
#pragma once
#include <epoxy/gl.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace platform::gfx {

class BufferArena {
 public:
  // Buffers up to this size take a range of a shared block; larger ones keep a GL buffer of their own.
  static constexpr uint32_t kLargestRange = 64 * 1024;
  static constexpr uint32_t kBlockSize = 1024 * 1024;
  // Ranges start on this boundary, which every vertex element and index is aligned to.
  static constexpr uint32_t kGrain = 64;

  struct Range {
    GLuint buffer = 0;   // the shared block's GL name
    uint32_t offset = 0;  // in bytes, a multiple of kGrain
    uint32_t block = 0;   // index of the block
  };

  BufferArena() = default;
  BufferArena(const BufferArena&) = delete;
  BufferArena& operator=(const BufferArena&) = delete;

  static bool Takes(uint32_t length) { return length > 0 && length <= kLargestRange; }
  // A range of `length` bytes that reads as zeros; false when GL gives no block.
  bool Take(uint32_t length, Range* range);
  // The range goes back to be taken again; a block without ranges in use is deleted. The callback
  // is told the GL name of every deleted block (the device drops the vertex arrays that use it).
  template <class OnBlockDeleted>
  void Give(const Range& range, uint32_t length, OnBlockDeleted&& deleted) {
    if (GLuint name = GiveRange(range, length)) deleted(name);
  }
  // Deletes every block (the device's GL objects are going).
  void Close();

  uint32_t BlockCount() const { return liveBlocks_; }

 private:
  struct Block {
    GLuint buffer = 0;
    uint32_t cursor = 0;  // bytes handed out from the front so far
    uint32_t live = 0;    // ranges in use
    uint32_t given = 0;   // ranges of this generation waiting in the lists
    uint32_t generation = 0;  // moves when the block empties: ranges given back before then lapse
  };
  struct FreeRange {
    uint32_t block, generation, offset;
  };

  static uint32_t Rounded(uint32_t length) { return (length + kGrain - 1) / kGrain * kGrain; }
  GLuint GiveRange(const Range& range, uint32_t length);  // the deleted block's name, or 0
  bool PopFree(uint32_t size, Range* range);
  bool Current(const FreeRange& r) const {
    return r.block < blocks_.size() && blocks_[r.block].buffer && blocks_[r.block].generation == r.generation;
  }
  bool NewBlock();
  void DropStaleRanges();

  std::vector<Block> blocks_;
  std::vector<uint32_t> unusedBlockSlots_;
  // Ranges given back, by rounded size: a new buffer of that size takes one in constant time.
  std::unordered_map<uint32_t, std::vector<FreeRange>> free_;
  uint32_t current_ = ~0u;  // the block new ranges are cut from
  uint32_t liveBlocks_ = 0;
  size_t staleRanges_ = 0, freeRanges_ = 0;
};

}  // namespace platform::gfx
