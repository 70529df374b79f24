// 3DS models are converted through DirectX .x text: the reader's second pass writes the model
// as .x text in memory, the .x importer builds the object from it and the object module parses
// the native block it hands back. This file holds the text the conversion writes and the
// conversion entries.
#include <strings.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "engine/core/module_entries.h"
#include "engine/importers/importer_api.h"
#include "engine/importers/importer_common.h"
#include "engine/importers/three_ds_internal.h"
#include "engine/importers/xfile_importer_internal.h"
#include "engine/objects/object_api.h"

namespace engine::importers::three_ds {

void TextXBuffer::Appendf(const char* format, ...) {
  if (!enabled_) return;
  char line[512];
  va_list args;
  va_start(args, format);
  const int length = vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  // Straight from the line: a string made for every line of a big mesh costs as much as the text.
  if (length > 0) Append(std::string_view(line, std::min(size_t(length), sizeof(line) - 1)));
}

namespace {

// Material names become .x names: '#' and '-' become '_', digits the letters 'a' to 'j'.
void MakeXName(std::string& name) {
  for (char& c : name) {
    if (c == '#' || c == '-')
      c = '_';
    else if (c >= '0' && c <= '9')
      c = char('a' + (c - '0'));
  }
}

void WriteVectorList(TextXBuffer& text, const Vector3* v, size_t count) {
  text.Appendf("%i;\n", int(count));
  for (size_t i = 0; i < count; ++i)
    text.Appendf("%f;%f;%f;%s", v[i].x, v[i].y, v[i].z, i + 1 < count ? ",\n" : ";\n");
}

void WriteFaceList(TextXBuffer& text, const uint32_t* corners, size_t faces) {
  text.Append("\n");
  text.Appendf("%i;\n", int(faces));
  for (size_t f = 0; f < faces; ++f)
    text.Appendf("3;%i,%i,%i;%s", int(corners[3 * f]), int(corners[3 * f + 1]),
                 int(corners[3 * f + 2]), f + 1 < faces ? ",\n" : ";\n");
}

}  // namespace

void WriteTextXHeader(TextXBuffer& text) {
  text.Enable();
  text.Append("xof 0302txt 0032\nHeader {\n1;\n0;\n1;\n}\n");
}

void WriteTextXMaterial(TextXBuffer& text, ThreeDsMaterial& material) {
  MakeXName(material.Name);
  text.Append("Material " + material.Name + " {\n");
  text.Appendf("%f,%f,%f,%f;;\n", material.Diffuse[0], material.Diffuse[1], material.Diffuse[2],
               1.0);
  text.Appendf("%f;\n", material.Shininess);
  text.Appendf("%f,%f,%f;;\n", material.Specular[0], material.Specular[1], material.Specular[2]);
  text.Appendf("%f,%f,%f;;\n", 0.0, 0.0, 0.0);
  text.Append("TextureFilename {\n\"" + material.MapName.substr(0, 255) + "\";\n}\n");
  text.Append("}\n");
}

void WriteTextXFrameOpening(TextXBuffer& text, const std::string& name) {
  text.Append("Frame " + name + " {\n");
}

void WriteTextXFrameClosing(TextXBuffer& text) { text.Append("}\n"); }

void WriteTextXMesh(TextXBuffer& text, const std::string& objectName, ThreeDsMesh& mesh) {
  if (mesh.HasMatrix) {
    text.Append("FrameTransformMatrix {\n");
    for (int i = 0; i < 16; ++i)
      text.Appendf("%f%s", mesh.FrameMatrix.m[i / 4][i % 4],
                   i == 15      ? ";;\n}\n"
                   : i % 4 == 3 ? ",\n"
                                : ",");
  }
  // A name that reads as a positive number is not a .x name: it gets an "x" in front.
  text.Append("Mesh " + (atoi(objectName.c_str()) > 0 ? "x" + objectName : objectName) + " {\n");
  const size_t faces = mesh.Faces.size() / 3;
  WriteVectorList(text, mesh.Vertices.data(), mesh.Vertices.size());
  WriteFaceList(text, mesh.Faces.data(), faces);
  if (!mesh.MaterialName.empty()) {
    text.Append("MeshMaterialList {\n1;\n");
    text.Appendf("%i;\n", int(faces));
    for (size_t f = 0; f < faces; ++f)
      text.Appendf("%i%s", mesh.Groups.empty() ? 0 : int(mesh.Groups[f]),
                   f + 1 < faces ? ",\n" : ";;\n");
    for (std::string& group : mesh.GroupNames) {
      MakeXName(group);
      text.Append("{" + group + "}\n");
    }
    text.Append("}\n");
    mesh.Groups.clear();
    mesh.GroupNames.clear();
  }
  if (faces > 0) {
    text.Append("MeshNormals  {\n");
    WriteVectorList(text, mesh.CornerNormals.data(), mesh.CornerNormals.size());
    std::vector<uint32_t> corners(faces * 3);
    for (size_t i = 0; i < corners.size(); ++i) corners[i] = uint32_t(i);
    WriteFaceList(text, corners.data(), faces);
    text.Append("}\n");
  }
  if (!mesh.TexCoords.empty()) {
    // One pair per vertex; a chunk of fewer pairs leaves the rest at 0.
    const size_t count = mesh.Vertices.size();
    mesh.TexCoords.resize(count * 2, 0.0f);
    text.Append("MeshTextureCoords {\n");
    text.Appendf("%i;\n", int(count));
    for (size_t i = 0; i < count; ++i) {
      mesh.TexCoords[2 * i + 1] = -mesh.TexCoords[2 * i + 1];
      text.Appendf("%f;%f;%s", mesh.TexCoords[2 * i], mesh.TexCoords[2 * i + 1],
                   i + 1 < count ? ",\n" : ";\n");
    }
    text.Append("}\n");
  }
  text.Append("}\n");
}

void WriteTextXAnimationSet(TextXBuffer& text, const std::vector<Keyframer3dsNode>& nodes) {
  if (nodes.empty()) return;
  text.Append("AnimationSet x3ds_animset_0 {\n");
  int written = 0;
  for (const Keyframer3dsNode& node : nodes) {
    if (strcasecmp(node.Name.c_str(), "$$$DUMMY") == 0) continue;
    text.Appendf("Animation x3ds_anim_%d {\n", written++);
    text.Append("{" + node.Name + "}\n");
    auto writeKeys = [&](const std::vector<Keyframer3dsKey>& keys, int type, int values) {
      text.Appendf("AnimationKey {\n%d;\n%d;\n", type, int(keys.size()));
      for (size_t k = 0; k < keys.size(); ++k) {
        const Keyframer3dsKey& key = keys[k];
        const char* end = k + 1 < keys.size() ? "," : ";";
        if (values == 4)
          text.Appendf("%d; %d; %5.6f, %5.6f, %5.6f, %5.6f;;%s\n", key.Frame, 4, key.Value[0],
                       key.Value[1], key.Value[2], key.Value[3], end);
        else
          text.Appendf("%d; %d; %5.6f, %5.6f, %5.6f;;%s\n", key.Frame, 3, key.Value[0],
                       key.Value[1], key.Value[2], end);
      }
      text.Append("}\n");
    };
    if (!node.Rotations.empty()) writeKeys(node.Rotations, 0, 4);
    const bool unitScaleOnly = node.Scales.size() == 1 && node.Scales[0].Value[0] == 1.0f &&
                               node.Scales[0].Value[1] == 1.0f && node.Scales[0].Value[2] == 1.0f;
    if (!node.Scales.empty() && !unitScaleOnly) writeKeys(node.Scales, 1, 3);
    if (!node.Positions.empty()) writeKeys(node.Positions, 2, 3);
    text.Append("}\n");
  }
  text.Append("}\n");
}

namespace {

struct ThreeDsState {
  platform::gfx::Device* (*DeviceGetter)() = nullptr;  // kept, never called through
  CoreData* ErrorHandler = nullptr;                    // kept, never read
  objects::ObjectRecord* Object = nullptr;
};
ThreeDsState g_3ds;

constexpr int kWriteCannotOpen = -4;
constexpr int kWriteDamaged = -5;

// The .x text of a 3DS file into `text`: 0; -4 when the 3DS file cannot be read; -5 when it is
// damaged.
int Write3dsAsTextX(const char* file, TextXBuffer& text) {
  std::vector<uint8_t> bytes;
  if (!ReadImporterFile(file, bytes)) return kWriteCannotOpen;
  std::vector<Keyframer3dsNode> nodes;
  if (!Read3dsPasses(bytes, text, nodes)) return kWriteDamaged;
  WriteTextXAnimationSet(text, nodes);
  return 0;
}

// The text goes to the .x importer from memory: no file stands between the two, so two programs
// converting at once cannot read each other's model, and no write can fail half-way.
bool Convert3dsToTextX(const char* file) {
  TextXBuffer text;
  if (Write3dsAsTextX(file, text) != 0 || !text.Complete()) return false;
  uint8_t* block = nullptr;
  int32_t size = 0;
  objects::ObjectRecord* object = nullptr;
  if (xfile::ConvertXText(text.Text(), &block, &size))
    ApiLoadKXMFromMemory(block, uint32_t(size), &object);
  xfile::FreeConvertedX(block);
  g_3ds.Object = object;
  return object != nullptr;
}

void Free3dsState() {
  ApiDeleteObjectRecord(g_3ds.Object);
  g_3ds.Object = nullptr;
}

}  // namespace

bool Convert3dsFile(const char* file, uint8_t** block, int32_t* size);
void FreeConverted3ds(uint8_t* block);

bool Convert3dsFile(const char* file, uint8_t** block, int32_t* size) {
  *block = nullptr;
  *size = 0;
  g_3ds.DeviceGetter = g_ModuleFunctionTable.g_GetDirect3DDevice;
  if (g_3ds.DeviceGetter) g_3ds.DeviceGetter();
  Free3dsState();
  if (file && Convert3dsToTextX(file) && SerialiseAndDropObject(g_3ds.Object, block, size)) return true;
  FreeConverted3ds(nullptr);
  return false;
}

void FreeConverted3ds(uint8_t* block) {
  delete[] block;
  Free3dsState();
}

}  // namespace engine::importers::three_ds

bool ApiConvert3dsFile(const char* file, uint8_t** block, int32_t* size) {
  return engine::importers::three_ds::Convert3dsFile(file, block, size);
}
void ApiFreeConverted3ds(uint8_t* block) { engine::importers::three_ds::FreeConverted3ds(block); }
void ApiSet3dsErrorHandler(CoreData* core) {
  engine::importers::three_ds::g_3ds.ErrorHandler = core;
}
