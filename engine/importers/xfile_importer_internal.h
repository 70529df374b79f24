// What the two halves of the .x importer share: the importer's state (the object being built,
// the file's data objects and the working data of the mesh being read) and the typed reading of
// a data object's values. The file walk (frames, animation) is xfile_importer.cpp, meshes,
// materials and skin xfile_importer_mesh.cpp.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "engine/objects/records/mesh_records.h"
#include "engine/objects/records/object_records.h"
#include "platform/gfx/device.h"
#include "platform/gfxutil/xfile_data.h"

namespace engine::importers::xfile {

using platform::gfxutil::IsXTemplate;
using platform::gfxutil::XDataObject;

// How deep the walk follows frames (a frame per bone in a skeleton's chain) and references; the
// file parser nests no deeper either.
constexpr int kMaxXWalkDepth = 4096;

struct XWorkVertex {
  float Position[3];
  float Normal[3];
  float UV[2];
  float Extra[4];  // second and third texture pairs (FVFData, DeclData)
};

struct XVertexColour {
  uint32_t Vertex;
  float Red, Green, Blue, Alpha;
};

struct XMaterialEntry {
  float Face[4];  // red, green, blue, alpha
  float Power;
  float Specular[3];
  float Emissive[3];
  std::string TextureName;
};

struct XSkinWeightsEntry {
  std::string FrameName;
  std::vector<uint32_t> Vertices;
  std::vector<float> Weights;
  float Offset[16];
};

struct XImportState {
  platform::gfx::Device* (*DeviceGetter)() = nullptr;  // kept, never called through
  platform::gfx::Device* Device = nullptr;
  objects::ObjectRecord* Object = nullptr;
  platform::gfxutil::XFileData File;  // the data objects of the file being converted
  platform::gfxutil::XDataNameIndex Names;  // what the file's references resolve to
  // The data objects whose children are being walked: a reference to one of them leads back
  // into its own chain.
  std::unordered_set<const XDataObject*> OpenObjects;
  // Bytes of records, keys and mesh data built so far, and what the file may build: references
  // can instance one frame, mesh or key list any number of times, so the budget follows the
  // values the file holds.
  uint64_t BuiltBytes = 0, ByteBudget = 0;

  // Working data of the mesh being read.
  std::vector<XWorkVertex> Vertices;
  std::vector<uint32_t> Triangles;  // three vertex numbers each
  std::vector<uint32_t> FaceMap;    // the Mesh face each triangle came from
  std::vector<float> Normals;       // three floats each
  std::vector<uint32_t> NormalTriangles;
  std::vector<XVertexColour> Colours;
  bool HasColours = false;
  int FvfKind = 0;  // 0 none, 1 one extra texture pair, 2 two
  std::vector<uint32_t> FaceMaterials;
  uint32_t DeclaredMaterialCount = 0;
  std::vector<XMaterialEntry> Materials;
  bool HasSkinHeader = false;
  uint32_t SkinMaxWeightsPerVertex = 0, SkinMaxWeightsPerFace = 0, SkinBoneCount = 0;
  std::vector<XSkinWeightsEntry> SkinWeights;
};
extern XImportState g_XImport;

// The importer's scratch kept in a mesh between reading and grouping.
struct XMeshMaterialTable : objects::MeshImportData {
  std::vector<platform::gfx::Material> Materials;
};
struct XMeshTriangleMaterials : objects::MeshImportData {
  std::vector<uint32_t> Materials;  // one per triangle
};

// A data object's values in the order its template lays them out; every read fails once the
// values run out or do not fit what is asked.
class XValueReader {
 public:
  explicit XValueReader(const XDataObject& object) : object_(object) {}
  bool Float(float* value) {
    if (number_ >= object_.numbers.size()) return false;
    *value = float(object_.numbers[number_++]);
    return true;
  }
  bool Floats(float* values, int count) {
    for (int i = 0; i < count; ++i)
      if (!Float(&values[i])) return false;
    return true;
  }
  bool Dword(uint32_t* value) {
    if (number_ >= object_.numbers.size()) return false;
    const double n = object_.numbers[number_++];
    if (!(n >= 0.0) || n > 4294967295.0 || n != std::floor(n)) return false;
    *value = uint32_t(n);
    return true;
  }
  // A count of items of `unit` values each, refused when the values left cannot hold them.
  bool Count(uint32_t* value, size_t unit) {
    return Dword(value) && (unit == 0 || *value <= NumbersLeft() / unit);
  }
  // A DWORD whose bits are a float (FVFData and DeclData hold floats that way).
  bool DwordAsFloat(float* value) {
    uint32_t bits = 0;
    if (!Dword(&bits)) return false;
    memcpy(value, &bits, 4);
    return true;
  }
  bool String(std::string* value) {
    if (string_ >= object_.strings.size()) return false;
    *value = object_.strings[string_++];
    return true;
  }
  size_t NumbersLeft() const { return object_.numbers.size() - number_; }

 private:
  const XDataObject& object_;
  size_t number_ = 0, string_ = 0;
};

// The conversion entry for .x text held in memory (the 3DS importer writes its model that way);
// the block and the importer's state go back with FreeConvertedX, as for a file.
bool ConvertXText(std::string_view text, uint8_t** block, int32_t* size);
void FreeConvertedX(uint8_t* block);

// The data object a child stands for: itself, or what its reference resolves to (null when it
// resolves to nothing).
const XDataObject* ResolveXChild(const XDataObject& child);

// Counts `bytes` more of built mesh data against the budget; false once it is spent.
bool SpendXBytes(uint64_t bytes);

// The data object's name, "$NoName$" when it has none.
const char* XDataName(const XDataObject& object);
// A new frame as the first child of `parent` (so children end in reverse file order); null when
// it cannot be made or the budget is spent.
objects::FrameRecord* AddXFrame(objects::FrameRecord* parent, const char* name);

// Pass 0 of the walk: builds the frame's mesh from a Mesh data object.
bool ReadXMesh(const XDataObject& mesh, objects::FrameRecord* frame);
void ClearXMeshWork();
// After both passes: each mesh's triangles regrouped by material.
void GroupXMeshesByMaterial(objects::FrameRecord* root);

}  // namespace engine::importers::xfile
