// The model importers: each turns a model file of another format into a native object block
// (.kxm bytes) that the object module parses like a native file. The importer owns the block and
// its working state until its release entry runs; the object module copies the block first.
#pragma once
#include <cstdint>

struct CoreData;

// MD2 (single-mesh vertex-animated models).
bool ApiConvertMd2File(const char* file, uint8_t** block, int32_t* size);
void ApiFreeConvertedMd2(uint8_t* block);
// MD3 player models: `file` names the model; its folder holds lower/upper/head.md3.
bool ApiConvertMd3File(const char* file, uint8_t** block, int32_t* size);
void ApiFreeConvertedMd3(uint8_t* block);
// Studio models (.mdl): the skins are written as BMP files into the object module's data folder.
bool ApiConvertMdlFile(const char* file, uint8_t** block, int32_t* size);
void ApiFreeConvertedMdl(uint8_t* block);
void ApiSetMdlErrorHandler(CoreData* core);  // kept, never read: the importer raises no errors

// DirectX .x models (text and binary forms).
bool ApiConvertXFile(const char* file, uint8_t** block, int32_t* size);
void ApiFreeConvertedX(uint8_t* block);
// 3DS models, converted through a .x text file that the .x importer loads.
bool ApiConvert3dsFile(const char* file, uint8_t** block, int32_t* size);
void ApiFreeConverted3ds(uint8_t* block);
void ApiSet3dsErrorHandler(CoreData* core);

// Hands the importers built here to the object module's model loader (ApiSetModelImporter).
// Called once at start-up.
void ApiRegisterModelImporters();
