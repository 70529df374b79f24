// The model importers: each turns a model file of another format into a native object block
// (.kxm bytes) that the object module parses like a native file. The importer owns the block and
// its working state until its release entry runs; the object module copies the block first.
#pragma once
#include <cstdint>

// MD2 (single-mesh vertex-animated models).
bool ApiConvertMd2File(const char* file, uint8_t** block, int32_t* size);
void ApiFreeConvertedMd2(uint8_t* block);
// MD3 player models: `file` names the model; its folder holds lower/upper/head.md3.
bool ApiConvertMd3File(const char* file, uint8_t** block, int32_t* size);
void ApiFreeConvertedMd3(uint8_t* block);

// Hands the importers built here to the object module's model loader (ApiSetModelImporter).
// Called once at start-up.
void ApiRegisterModelImporters();
