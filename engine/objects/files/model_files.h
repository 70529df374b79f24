// Model files: every object that comes from a file passes through LoadModelFile. A native file
// (".kxm") is read whole; any other model is handed to the importer of its kind, which returns a
// native block; the block becomes a new ObjectRecord. Saving writes an object as a native file,
// and the same memory round trip clones a record. Also the module's data folder, where
// importers and effects put their working files.
#pragma once
#include <cstdint>

#include "engine/objects/files/model_importer_link.h"
#include "engine/objects/records/object_records.h"

namespace engine::objects {

constexpr int kErrorFileCannotBeOpened = 105;
constexpr int kErrorFileCannotBeCreated = 104;  // a save that could not be written
constexpr int kErrorFileAlreadyExists = 106;
constexpr int kErrorModelNotLoaded = 7018;  // not converted, not parsed, or without frames

constexpr int kTempFolderSize = 260;
// Ends with a separator once GetTempFolder has filled it.
extern char g_TempFolder[kTempFolderSize];

// *record receives a new object, or stays null: 105 when the file cannot be opened (except for
// MD3 models, which are folders), 7018 when it cannot be converted or parsed.
bool LoadModelFile(const char* path, ObjectRecord** record);
// The importer chosen by the extension's prefix ("x"; "md2", "md3", "3ds", "mdl") converts the
// file; *block receives a copy of its native block (new[], the caller deletes it). False when no
// importer matches or the conversion fails; the importer gets its block back in every case.
bool ConvertModelFile(const char* path, const char* extension, uint8_t** block, uint32_t* size);
// 106 when the file exists (it is never overwritten); 104 and false when writing fails.
bool SaveModelFile(const char* path, ObjectRecord* record);
// *record receives an independent copy of `source`, made through a native block.
bool CloneObjectRecord(ObjectRecord** record, const ObjectRecord* source);
// The core record's root folder with a separator, or, without one, a "kvxdata" folder made in
// the system's temporary folder.
void GetTempFolder();
// A file (not a folder) that can be opened for reading.
bool CanOpenFile(const char* path);

}  // namespace engine::objects
