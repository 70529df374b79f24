// Deleting objects, and the callbacks through which other code learns that an object goes.
#pragma once
#include <cstdint>

#include "engine/objects/records/object_records.h"

namespace engine::objects {

constexpr int32_t kDeleteCallbackCapacity = 25;  // a 26th callback is ignored

// A missing or invalid number is skipped without an error. The object's callbacks run first;
// then it goes with its instances.
void DeleteObject3D(int32_t number);
// Every existing object from first to last; nothing when either is 0 or last < first.
void DeleteObjects(int32_t first, int32_t last);
void AddObjectDeleteCallback(int32_t number, ObjectDeleteCallbackFn callback, int32_t userValue);
// Called as a record goes: a deletion whose callbacks are running then knows its record is gone,
// even when a record made meanwhile lies at the same address.
void NoteObjectRecordDeleted(const ObjectRecord* object);

}  // namespace engine::objects
