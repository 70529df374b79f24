// Blocks of places of one size, for records made by the thousand and read at every frame: side
// by side in blocks, records made in order lie in order, and a block of 2 MB is asked to be one
// huge page, so that a walk over thousands of them costs a handful of TLB entries rather than a
// page walk each. Each place starts a cache line, so a record that lays what every frame reads
// first costs its walks those lines and no more. The object module's records and the device's
// buffer objects come from these.
#pragma once

#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace platform::win {

// Places of `size` bytes, `perBlock` to a block; a place given back is handed out again first.
// The blocks go only with the whole store. With `perBlock` 0 the blocks grow: the first holds a
// few dozen places, each next one twice as many, until a block would take 128 KB; from there on
// each fills a huge page. So a scene of a handful of records does not make a 2 MB page resident
// per kind of record, and of thousands of records all but the first couple of hundred lie on
// huge pages (with the small blocks reaching to half a huge page, a fifth of 5,000 objects' records
// lay on small pages and their walks cost more).
class RecordBlocks {
 public:
  static constexpr std::size_t kHugePage = std::size_t(2) << 20;
  // Records per block of about 64 KB, for small records that need no huge page: its first fault
  // (zeroing and compacting 2 MB) would cost a small scene more set-up time than its walks win.
  static constexpr std::size_t PerSmallBlock(std::size_t size) {
    return size >= kSmallBlock ? 1 : kSmallBlock / size;
  }

  static constexpr std::size_t kFirstGrowingBlock = 32;
  // Every place starts a cache line: a record laid out by use then reads its first lines only.
  static constexpr std::size_t kPlaceAlign = 64;

  RecordBlocks(std::size_t size, std::size_t perBlock)
      : size_((size + kPlaceAlign - 1) / kPlaceAlign * kPlaceAlign),
        perHugeBlock_(std::max<std::size_t>(1, (kHugePage - kPlaceAlign) / size_)),
        grows_(perBlock == 0),
        perBlock_(perBlock ? perBlock : NextGrowingBlock(0)) {}
  RecordBlocks(const RecordBlocks&) = delete;
  RecordBlocks& operator=(const RecordBlocks&) = delete;
  ~RecordBlocks() {
    while (blocks_) {
      Block* previous = blocks_->previous;
      std::free(blocks_);
      blocks_ = previous;
    }
  }

  // Null when no block can be had.
  void* Take() {
    if (Free* place = free_) {
      free_ = place->next;
      return place;
    }
    if (cursor_ == end_) {
      // The block starts with the chain of blocks.
      auto* block = static_cast<Block*>(NewBlock(kPlaceAlign + size_ * perBlock_));
      if (!block) return nullptr;
      block->previous = blocks_;
      block->places = perBlock_;
      blocks_ = block;
      cursor_ = reinterpret_cast<char*>(block) + kPlaceAlign;
      end_ = cursor_ + size_ * perBlock_;
      if (grows_) perBlock_ = NextGrowingBlock(perBlock_);
    }
    void* place = cursor_;
    cursor_ += size_;
    return place;
  }
  // True when `place` lies in one of the blocks: for stores whose places are made elsewhere too.
  bool Owns(const void* place) const {
    const char* at = static_cast<const char*>(place);
    for (const Block* block = blocks_; block; block = block->previous) {
      const char* first = reinterpret_cast<const char*>(block) + kPlaceAlign;
      if (at >= first && at < first + size_ * block->places) return true;
    }
    return false;
  }
  void Give(void* place) {
    if (!place) return;
    auto* freed = static_cast<Free*>(place);
    freed->next = free_;
    free_ = freed;
  }

 private:
  static constexpr std::size_t kSmallBlock = std::size_t(64) << 10;
  static constexpr std::size_t kLastSmallGrowingBlock = std::size_t(128) << 10;
  // Places in the growing block after one of `last` places (0: the first block).
  std::size_t NextGrowingBlock(std::size_t last) const {
    if (last >= perHugeBlock_) return perHugeBlock_;
    const std::size_t next = last ? 2 * last : kFirstGrowingBlock;
    return kPlaceAlign + size_ * next >= kLastSmallGrowingBlock ? perHugeBlock_ : next;
  }
  // Blocks of half a huge page or more start on one and are asked to be made of them.
  static void* NewBlock(std::size_t bytes) {
    if (bytes < kHugePage / 2)
      return std::aligned_alloc(kPlaceAlign, (bytes + kPlaceAlign - 1) / kPlaceAlign * kPlaceAlign);
    const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* block = std::aligned_alloc(kHugePage, rounded);
    if (block) madvise(block, rounded, MADV_HUGEPAGE);  // a hint: refused, it changes nothing
    return block;
  }
  struct Free {
    Free* next;
  };
  struct Block {
    Block* previous;
    std::size_t places;
  };
  static_assert(sizeof(Block) <= kPlaceAlign);
  std::size_t size_, perHugeBlock_;
  bool grows_;
  std::size_t perBlock_;  // places in the next block
  Block* blocks_ = nullptr;
  Free* free_ = nullptr;
  char* cursor_ = nullptr;
  char* end_ = nullptr;
};

// The sanitized build keeps one heap block per record, so that a record touched after it was
// freed is still caught.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kRecordsFromBlocks = false;
#else
inline constexpr bool kRecordsFromBlocks = true;
#endif

}  // namespace platform::win
