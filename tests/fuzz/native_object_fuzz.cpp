// The native object format: a block parsed into an object record, then deleted.
#include "engine/objects/files/kxm_format.h"
#include "engine/objects/records/object_records.h"
#include "tests/fuzz/fuzz_support.h"

void korvex_fuzz::ReadInput(const uint8_t* data, size_t size) {
  using namespace engine::objects;
  ObjectRecord* object = nullptr;
  if (LoadKXMFromMemory(data, size, &object) && object) DeleteObjectRecordPointer(object);
}
