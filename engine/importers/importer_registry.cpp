/*
 * Pairs each model format with its importer's functions and passes them to the object module,
 * whose loader then reaches the importers through these pointers. Only 3DS and MDL also supply an
 * error handler setter.
 */
#include "engine/importers/importer_api.h"
#include "engine/objects/files/model_importer_link.h"

void ApiRegisterModelImporters() {
  ModelImporterEntries md2;
  // Convert and Release must come from the same importer, because the release also clears that
  // importer's working state.
  md2.Convert = ApiConvertMd2File;
  md2.Release = ApiFreeConvertedMd2;
  ApiSetModelImporter(ModelImporterKind::kMd2, md2);
  ModelImporterEntries md3;
  md3.Convert = ApiConvertMd3File;
  md3.Release = ApiFreeConvertedMd3;
  ApiSetModelImporter(ModelImporterKind::kMd3, md3);
  ModelImporterEntries x;
  x.Convert = ApiConvertXFile;
  x.Release = ApiFreeConvertedX;
  ApiSetModelImporter(ModelImporterKind::kX, x);
  ModelImporterEntries threeDs;
  threeDs.Convert = ApiConvert3dsFile;
  threeDs.Release = ApiFreeConverted3ds;
  threeDs.SetErrorHandler = ApiSet3dsErrorHandler;
  ApiSetModelImporter(ModelImporterKind::k3ds, threeDs);
  ModelImporterEntries mdl;
  mdl.Convert = ApiConvertMdlFile;
  mdl.Release = ApiFreeConvertedMdl;
  mdl.SetErrorHandler = ApiSetMdlErrorHandler;
  ApiSetModelImporter(ModelImporterKind::kMdl, mdl);
}
