// Object, frame and mesh records are made from blocks of their own kind. Every frame walks the
// objects in number order several times (animation, culling, drawing, collision), and each walk
// reads a few fields of every record: made one by one from the heap, each object's records lie
// between its meshes' vertex and index data, kilobytes from the next object's, so each walk costs
// cache and TLB misses per record. Side by side in blocks, records made in order lie in order,
// and a block of 2 MB is asked to be one huge page, so that a walk over thousands of records
// costs a handful of TLB entries.
#pragma once

#include <cstddef>
#include <new>

#include "platform/win/record_blocks.h"

namespace engine::objects {

using platform::win::kRecordsFromBlocks;
using platform::win::RecordBlocks;

// A record of type T from `blocks` (or the heap), default-initialised as `new T` leaves it.
template <class T>
T* NewRecordFrom(RecordBlocks& blocks) {
  static_assert(alignof(T) <= alignof(std::max_align_t));
  if (!kRecordsFromBlocks) return new (std::nothrow) T;
  void* place = blocks.Take();
  return place ? new (place) T : nullptr;
}

template <class T>
void DeleteRecordFrom(RecordBlocks& blocks, T* record) {
  if (!record) return;
  if (!kRecordsFromBlocks) {
    delete record;
    return;
  }
  record->~T();
  blocks.Give(record);
}

}  // namespace engine::objects
