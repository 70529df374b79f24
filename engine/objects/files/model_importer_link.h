// Door: the importer module registers itself through this header.
//
// The model importers (.x, MD2, MD3, 3DS, MDL) live in engine/importers, which builds on the
// object records; so that the object library need not link them, each importer hands its
// forwarders over once at start-up with ApiSetModelImporter. A kind without importer simply
// fails to convert (the load then raises 7018).
#pragma once
#include <cstdint>

struct CoreData;

enum class ModelImporterKind : int { kX = 0, kMd2, kMd3, k3ds, kMdl, kCount };

struct ModelImporterEntries {
  // Converts the file into a native object block that the importer owns until Release; false
  // on failure (the importer has then released its own state).
  bool (*Convert)(const char* path, uint8_t** block, int32_t* size) = nullptr;
  // Takes the block back (null is accepted) and frees the importer's working state.
  void (*Release)(uint8_t* block) = nullptr;
  // Called with the core record just before Convert (3DS and MDL only); may stay null.
  void (*SetErrorHandler)(CoreData* core) = nullptr;
};

// Installs (copies) the importer of a kind; entries with a null Convert remove it.
void ApiSetModelImporter(ModelImporterKind kind, const ModelImporterEntries& entries);
