// Studio models (.mdl): every triangle strip and fan of the first model becomes a limb of its
// own, each the only child of the one before; the skins are written as BMP files into the object
// module's data folder, where the object loader looks for them; and the first sequence is sampled
// ten times a frame into tables of one matrix per bone, which move each vertex by its bone.
//
// The whole file is decoded and checked before anything is made or written, so a truncated or
// corrupted file fails the conversion without leaving files behind or reading past its end.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/module_entries.h"
#include "engine/importers/importer_api.h"
#include "engine/importers/importer_common.h"
#include "engine/objects/records/mesh_records.h"
#include "engine/objects/object_api.h"
#include "platform/gfx/device.h"
#include "platform/gfxutil/texture_io.h"

namespace engine::importers {
namespace {

namespace gfx = platform::gfx;
namespace gfxutil = platform::gfxutil;
using objects::AnimationRecord;
using objects::AnimationSetRecord;
using objects::BoneRecord;
using objects::FrameRecord;
using objects::Matrix;
using objects::MeshRecord;
using objects::ObjectRecord;

constexpr uint32_t kMdlFVF = 0x112;  // position, normal, one texture set
constexpr uint32_t kMdlVertexSize = 32;
constexpr int32_t kMaxBones = 128;
constexpr size_t kMaxStrips = 800;
constexpr int32_t kMaxFrames = 240;
constexpr int32_t kSamplesPerFrame = 10;
constexpr uint32_t kMaxSkinSize = 256;
constexpr int32_t kMaxTextures = 100;  // the skins a studio model can hold

// Header fields.
constexpr int64_t kBoneCountAt = 140, kBonesAt = 144, kSequenceCountAt = 164, kSequencesAt = 168,
                  kGroupCountAt = 172, kGroupsAt = 176, kTextureCountAt = 180, kTexturesAt = 184,
                  kSkinRefCountAt = 192, kSkinTableAt = 200, kBodyPartCountAt = 204,
                  kBodyPartsAt = 208;
// Record sizes.
constexpr int64_t kBoneBytes = 112, kSequenceBytes = 176, kGroupBytes = 104, kAnimationBytes = 12,
                  kTextureBytes = 80, kBodyPartBytes = 76, kModelBytes = 112, kMeshBytes = 20,
                  kPaletteBytes = 256 * 3;

struct MdlTexture {
  std::string Name;  // as the strips and the BMP file know it
  int32_t Width = 0, Height = 0;
  int64_t PixelsAt = 0;
};

struct MdlStrip {
  std::vector<float> Vertices;  // per vertex x, y, z, three zeros (the normal), u, v
  int32_t PrimitiveType = 5;    // 5 strip, 6 fan
  uint32_t VertexCount = 0;
  int32_t Texture = -1;
  std::string TextureName;
};

struct MdlBone {
  char Name[32];
  int32_t Parent;     // -1 for none; always an earlier bone
  float Default[6];   // position x, y, z, rotation x, y, z
  float Scale[6];
};

// The decoded value of one channel of one bone at frame f (Value) and at f + 1 (Next).
struct ChannelPair {
  float Value, Next;
};

// Three rows of four: the rotation with the position as its fourth column.
struct BoneTransform {
  float m[3][4];
};

struct MdlState {
  std::vector<uint8_t> File;
  std::string TempFolder;
  std::vector<MdlTexture> Textures;
  std::vector<MdlStrip> Strips;
  std::vector<uint32_t> VertexBones;  // one bone number per strip vertex, in strip order
  std::vector<MdlBone> Bones;
  int32_t FrameCount = 0;              // of the first sequence
  std::vector<ChannelPair> Channels;   // per frame, per bone, six channels
  std::vector<BoneTransform> Transforms;
  ObjectRecord* Object = nullptr;
  CoreData* ErrorHandler = nullptr;  // kept for the protocol; the importer raises no errors
  gfx::Device* Device = nullptr;
};
MdlState g_Mdl;

void FreeMdlState() {
  g_Mdl.File.clear();
  g_Mdl.TempFolder.clear();
  g_Mdl.Textures.clear();
  g_Mdl.Strips.clear();
  g_Mdl.VertexBones.clear();
  g_Mdl.Bones.clear();
  g_Mdl.Channels.clear();
  g_Mdl.Transforms.clear();
  g_Mdl.FrameCount = 0;
  // The object owns its animation's bone list and matrix tables: they go with it.
  ApiDeleteObjectRecord(g_Mdl.Object);
  g_Mdl.Object = nullptr;
}

// An empty table may name any offset; a filled one must lie inside the file.
bool HoldsTable(const ByteView& file, int64_t at, int64_t count, int64_t unit) {
  return count == 0 || file.Holds(at, count, unit);
}

int32_t Int32At(const ByteView& file, int64_t at, bool* ok) {
  int32_t value = 0;
  if (!file.Read(at, &value)) *ok = false;
  return value;
}

// ---- Textures --------------------------------------------------------------------------------

// The skin's file name as written into the data folder: only the part after the last slash or
// backslash, so that a name from the file cannot lead the BMP out of the folder.
std::string SafeSkinName(const char* raw, size_t index) {
  std::string name(raw, strnlen(raw, 64));
  const size_t slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  if (name.empty() || name == "." || name == "..") name = "mdlskin" + std::to_string(index) + ".bmp";
  return name;
}

bool DecodeMdlTextures(const ByteView& file) {
  bool ok = true;
  const int32_t count = Int32At(file, kTextureCountAt, &ok);
  const int32_t at = Int32At(file, kTexturesAt, &ok);
  if (!ok || count < 0 || count > kMaxTextures || !HoldsTable(file, at, count, kTextureBytes))
    return false;
  std::vector<std::pair<int64_t, int64_t>> pictures;  // where each skin's bytes begin and end
  for (int32_t i = 0; i < count; ++i) {
    const int64_t record = at + int64_t(i) * kTextureBytes;
    MdlTexture texture;
    texture.Name = SafeSkinName(reinterpret_cast<const char*>(file.At(record)), size_t(i));
    texture.Width = Int32At(file, record + 68, &ok);
    texture.Height = Int32At(file, record + 72, &ok);
    texture.PixelsAt = Int32At(file, record + 76, &ok);
    if (!ok || texture.Width <= 0 || texture.Height <= 0) return false;
    // The palette indices, then the 256 RGB triples of the palette.
    const int64_t bytes = int64_t(texture.Width) * texture.Height + kPaletteBytes;
    if (!file.Holds(texture.PixelsAt, bytes)) return false;
    pictures.emplace_back(texture.PixelsAt, texture.PixelsAt + bytes);
    g_Mdl.Textures.push_back(std::move(texture));
  }
  // Every skin has a picture of its own: skins sharing one would write a file each from the
  // same few bytes.
  std::sort(pictures.begin(), pictures.end());
  for (size_t i = 1; i < pictures.size(); ++i)
    if (pictures[i].first < pictures[i - 1].second) return false;
  return true;
}

uint32_t SkinSide(int32_t size) {
  uint32_t side = 1;
  while (side < uint32_t(size) && side < kMaxSkinSize) side <<= 1;
  return side;
}

// Resamples the palette picture to powers of two (four samples a texel) and saves it as a BMP.
bool BuildMdlTexture(const ByteView& file, const MdlTexture& texture) {
  const uint32_t w = SkinSide(texture.Width), h = SkinSide(texture.Height);
  std::vector<uint32_t> c1(w), c2(w), r1(h), r2(h);
  const float stepX = float(texture.Width) / float(w), stepY = float(texture.Height) / float(h);
  auto sample = [](float step, uint32_t i, float offset, int32_t size) {
    const auto at = uint32_t(step * (float(i) + offset));
    return at < uint32_t(size) ? at : uint32_t(size) - 1;
  };
  for (uint32_t x = 0; x < w; ++x)
    c1[x] = sample(stepX, x, 0.25f, texture.Width), c2[x] = sample(stepX, x, 0.75f, texture.Width);
  for (uint32_t y = 0; y < h; ++y) {
    r1[y] = sample(stepY, y, 0.25f, texture.Height) * uint32_t(texture.Width);
    r2[y] = sample(stepY, y, 0.75f, texture.Height) * uint32_t(texture.Width);
  }

  if (!g_Mdl.Device) return false;
  gfx::Texture* made = nullptr;
  if (gfxutil::CreateTexture(g_Mdl.Device, w, h, 0, 0, gfx::kFmtA8R8G8B8, gfx::kPoolManaged, &made) !=
          gfx::kOk ||
      !made)
    return false;
  gfx::SurfaceDesc desc{};
  gfx::LockedRect locked{};
  bool done = made->GetLevelDesc(0, &desc) == gfx::kOk && desc.width >= w && desc.height >= h &&
              made->LockRect(0, &locked, nullptr, 0) == gfx::kOk;
  if (done) {
    const uint8_t* pixels = file.At(texture.PixelsAt);
    const uint8_t* palette = pixels + int64_t(texture.Width) * texture.Height;
    for (uint32_t y = 0; y < h; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.bits) + size_t(y) * locked.pitch);
      for (uint32_t x = 0; x < w; ++x) {
        const uint8_t* p[4] = {palette + 3 * pixels[r1[y] + c1[x]], palette + 3 * pixels[r1[y] + c2[x]],
                               palette + 3 * pixels[r2[y] + c1[x]], palette + 3 * pixels[r2[y] + c2[x]]};
        uint32_t rgb[3];
        for (int c = 0; c < 3; ++c) rgb[c] = (p[0][c] + p[1][c] + p[2][c] + p[3][c]) >> 2;
        row[x] = 0xFF000000u | rgb[0] << 16 | rgb[1] << 8 | rgb[2];
      }
    }
    made->UnlockRect(0);
    const std::string path = g_Mdl.TempFolder + texture.Name;
    done = gfxutil::SaveTextureToFile(path.c_str(), gfxutil::kIffBmp, made) == gfx::kOk;
  }
  made->Release();
  return done;
}

// ---- Bones and the first sequence ------------------------------------------------------------

bool DecodeMdlBones(const ByteView& file) {
  bool ok = true;
  const int32_t count = Int32At(file, kBoneCountAt, &ok);
  const int32_t at = Int32At(file, kBonesAt, &ok);
  if (!ok || count < 0 || count > kMaxBones || !HoldsTable(file, at, count, kBoneBytes)) return false;
  g_Mdl.Bones.resize(size_t(count));
  for (int32_t b = 0; b < count; ++b) {
    const int64_t record = at + int64_t(b) * kBoneBytes;
    MdlBone& bone = g_Mdl.Bones[size_t(b)];
    memcpy(bone.Name, file.At(record), sizeof(bone.Name));
    bone.Name[sizeof(bone.Name) - 1] = 0;
    bone.Parent = Int32At(file, record + 32, &ok);
    memcpy(bone.Default, file.At(record + 64), sizeof(bone.Default));
    memcpy(bone.Scale, file.At(record + 88), sizeof(bone.Scale));
    // Transforms are built in file order: a parent must come first.
    if (bone.Parent < -1 || bone.Parent >= b) return false;
  }
  return ok;
}

// One animated channel at frame f, from its runs: each run is a byte of valid values and a byte
// of frames covered, then the valid values; past the valid ones the last value repeats.
bool DecodeChannel(const ByteView& file, int64_t runs, int32_t f, bool rotation, int16_t* value,
                   int16_t* next) {
  int64_t k = f;
  uint8_t valid = 0, total = 0;
  for (;;) {
    if (!file.Read(runs, &valid) || !file.Read(runs + 1, &total)) return false;
    if (valid == 0 || total == 0) return false;  // a run holds a value and covers a frame
    if (total > k) break;
    k -= total;
    runs += 2 * (int64_t(valid) + 1);
  }
  auto at = [&](int64_t i, int16_t* out) { return file.Read(runs + 2 + 2 * i, out); };
  // The first value of the following run; at the end of the data the value itself.
  auto following = [&](int16_t* out, int16_t fallback) {
    if (!file.Read(runs + 2 * (int64_t(valid) + 1) + 2, out)) *out = fallback;
  };
  if (valid > k) {
    if (!at(k, value)) return false;
    if (valid > k + 1) return at(k + 1, next);
    if (!rotation || total > k + 1) *next = *value;
    else following(next, *value);
    return true;
  }
  if (!at(valid - 1, value)) return false;
  if (total > k + 1) *next = *value;
  else following(next, *value);
  return true;
}

bool DecodeMdlSequence(const ByteView& file) {
  bool ok = true;
  const int32_t sequences = Int32At(file, kSequenceCountAt, &ok);
  const int32_t sequenceAt = Int32At(file, kSequencesAt, &ok);
  const int32_t groups = Int32At(file, kGroupCountAt, &ok);
  const int32_t groupsAt = Int32At(file, kGroupsAt, &ok);
  if (!ok || sequences < 1 || !file.Holds(sequenceAt, 1, kSequenceBytes)) return false;
  const int32_t frames = Int32At(file, sequenceAt + 56, &ok);
  const int32_t animationAt = Int32At(file, sequenceAt + 124, &ok);
  const int32_t group = Int32At(file, sequenceAt + 156, &ok);
  if (!ok || frames < 1 || frames > kMaxFrames || group < 0 || group >= groups ||
      !file.Holds(groupsAt, int64_t(group) + 1, kGroupBytes))
    return false;
  const int64_t records = int64_t(Int32At(file, groupsAt + group * kGroupBytes + 100, &ok)) + animationAt;
  const size_t bones = g_Mdl.Bones.size();
  if (!ok || !HoldsTable(file, records, int64_t(bones), kAnimationBytes)) return false;

  g_Mdl.FrameCount = frames;
  g_Mdl.Channels.resize(size_t(frames) * bones * 6);
  for (size_t b = 0; b < bones; ++b) {
    const MdlBone& bone = g_Mdl.Bones[b];
    const int64_t record = records + int64_t(b) * kAnimationBytes;
    for (int c = 0; c < 6; ++c) {
      uint16_t offset = 0;
      file.Read(record + 2 * c, &offset);
      for (int32_t f = 0; f < frames; ++f) {
        ChannelPair& pair = g_Mdl.Channels[(size_t(f) * bones + b) * 6 + size_t(c)];
        int16_t value = 0, next = 0;
        if (offset && !DecodeChannel(file, record + offset, f, c >= 3, &value, &next)) return false;
        pair.Value = value * bone.Scale[c] + bone.Default[c];  // a constant channel: the default
        pair.Next = next * bone.Scale[c] + bone.Default[c];
      }
    }
  }
  return true;
}

struct Quat {
  float x, y, z, w;
};

Quat AnglesToQuaternion(const float a[3]) {
  const float sr = std::sin(a[0] * 0.5f), cr = std::cos(a[0] * 0.5f);
  const float sp = std::sin(a[1] * 0.5f), cp = std::cos(a[1] * 0.5f);
  const float sy = std::sin(a[2] * 0.5f), cy = std::cos(a[2] * 0.5f);
  return {sr * cp * cy - cr * sp * sy, cr * sp * cy + sr * cp * sy, cr * cp * sy - sr * sp * cy,
          cr * cp * cy + sr * sp * sy};
}

Quat Slerp(Quat p, Quat q, float s) {
  float apart = 0, together = 0;
  const float pv[4] = {p.x, p.y, p.z, p.w}, qv[4] = {q.x, q.y, q.z, q.w};
  for (int i = 0; i < 4; ++i) {
    apart += (pv[i] - qv[i]) * (pv[i] - qv[i]);
    together += (pv[i] + qv[i]) * (pv[i] + qv[i]);
  }
  if (apart > together) q = {-q.x, -q.y, -q.z, -q.w};
  const float d = p.x * q.x + p.y * q.y + p.z * q.z + p.w * q.w;
  if (1.0f + d > 1e-8f) {
    float wp = 1.0f - s, wq = s;
    if (1.0f - d > 1e-8f) {
      const float omega = std::acos(d), sine = std::sin(omega);
      wp = std::sin((1.0f - s) * omega) / sine;
      wq = std::sin(s * omega) / sine;
    }
    return {wp * p.x + wq * q.x, wp * p.y + wq * q.y, wp * p.z + wq * q.z, wp * p.w + wq * q.w};
  }
  const float half = 3.14159265358979f / 2.0f;
  const float wp = std::sin((1.0f - s) * half), wq = std::sin(s * half);
  return {wp * p.x + wq * -p.y, wp * p.y + wq * p.x, wp * p.z + wq * -p.w, p.z};
}

// Every bone's transform at time t of the first sequence (bone controllers are not applied).
void ComputeMdlBoneTransforms(float t) {
  const size_t bones = g_Mdl.Bones.size();
  g_Mdl.Transforms.resize(bones);
  int32_t f = int32_t(t);
  if (f >= g_Mdl.FrameCount) f = g_Mdl.FrameCount - 1;
  const float s = t - float(f);
  for (size_t b = 0; b < bones; ++b) {
    const ChannelPair* c = &g_Mdl.Channels[(size_t(f) * bones + b) * 6];
    const float a1[3] = {c[3].Value, c[4].Value, c[5].Value};
    const float a2[3] = {c[3].Next, c[4].Next, c[5].Next};
    bool same = true;
    for (int i = 0; i < 3; ++i) same = same && std::fabs(a1[i] - a2[i]) <= 0.001f;
    const Quat q = same ? AnglesToQuaternion(a1) : Slerp(AnglesToQuaternion(a1), AnglesToQuaternion(a2), s);
    float position[3];
    for (int i = 0; i < 3; ++i) position[i] = c[i].Value * (1.0f - s) + c[i].Next * s;

    const float x = q.x, y = q.y, z = q.z, w = q.w;
    const BoneTransform local = {{{1 - 2 * y * y - 2 * z * z, 2 * x * y - 2 * w * z, 2 * x * z + 2 * w * y, position[0]},
                                  {2 * x * y + 2 * w * z, 1 - 2 * x * x - 2 * z * z, 2 * y * z - 2 * w * x, position[1]},
                                  {2 * x * z - 2 * w * y, 2 * y * z + 2 * w * x, 1 - 2 * x * x - 2 * y * y, position[2]}}};
    const int32_t parent = g_Mdl.Bones[b].Parent;
    if (parent < 0) {
      g_Mdl.Transforms[b] = local;
      continue;
    }
    // Parent x local, both with an implied last row (0, 0, 0, 1).
    const BoneTransform& p = g_Mdl.Transforms[size_t(parent)];
    BoneTransform& out = g_Mdl.Transforms[b];
    for (int r = 0; r < 3; ++r)
      for (int k = 0; k < 4; ++k)
        out.m[r][k] = p.m[r][0] * local.m[0][k] + p.m[r][1] * local.m[1][k] + p.m[r][2] * local.m[2][k] +
                      (k == 3 ? p.m[r][3] : 0.0f);
  }
}

// The engine moves points as row vectors (p x M, translation in the fourth row): the transform,
// which moves column vectors, goes in transposed.
Matrix EngineMatrix(const BoneTransform& t) {
  Matrix m{};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) m.m[c][r] = t.m[r][c];
    m.m[3][r] = t.m[r][3];
  }
  m.m[3][3] = 1.0f;
  return m;
}

// ---- Strips and fans of the first model of the first body part --------------------------------

bool DecodeMdlStrips(const ByteView& file) {
  bool ok = true;
  const int32_t bodyParts = Int32At(file, kBodyPartCountAt, &ok);
  const int32_t bodyPartAt = Int32At(file, kBodyPartsAt, &ok);
  if (!ok || bodyParts < 1 || !file.Holds(bodyPartAt, 1, kBodyPartBytes)) return false;
  const int32_t models = Int32At(file, bodyPartAt + 64, &ok);
  const int32_t modelAt = Int32At(file, bodyPartAt + 72, &ok);
  if (!ok || models < 1 || !file.Holds(modelAt, 1, kModelBytes)) return false;
  const int32_t meshes = Int32At(file, modelAt + 72, &ok), meshesAt = Int32At(file, modelAt + 76, &ok);
  const int32_t vertices = Int32At(file, modelAt + 80, &ok);
  const int32_t boneOfVertexAt = Int32At(file, modelAt + 84, &ok), verticesAt = Int32At(file, modelAt + 88, &ok);
  if (!ok || meshes < 0 || vertices < 0 || !HoldsTable(file, meshesAt, meshes, kMeshBytes) ||
      !HoldsTable(file, verticesAt, vertices, 12) || !HoldsTable(file, boneOfVertexAt, vertices, 1))
    return false;
  const int32_t skinRefs = Int32At(file, kSkinRefCountAt, &ok), skinTableAt = Int32At(file, kSkinTableAt, &ok);
  if (!ok || skinRefs < 0 || !HoldsTable(file, skinTableAt, skinRefs, 2)) return false;

  // The meshes' command lists are their own: together they read no more than the file holds,
  // so meshes naming one list cannot build it over and over.
  int64_t commandBytes = 0;
  for (int32_t m = 0; m < meshes; ++m) {
    const int64_t mesh = meshesAt + int64_t(m) * kMeshBytes;
    int64_t command = Int32At(file, mesh + 4, &ok);
    const int32_t skinRef = Int32At(file, mesh + 8, &ok);
    // The skin family 0 names the texture; a file without textures (kept in a separate file)
    // gives untextured strips with unscaled coordinates.
    int32_t texture = -1;
    if (!g_Mdl.Textures.empty()) {
      int16_t number = -1;
      if (skinRef < 0 || skinRef >= skinRefs || !file.Read(skinTableAt + 2 * int64_t(skinRef), &number) ||
          number < 0 || size_t(number) >= g_Mdl.Textures.size())
        return false;
      texture = number;
    }
    const float width = texture >= 0 ? float(g_Mdl.Textures[size_t(texture)].Width) : 1.0f;
    const float height = texture >= 0 ? float(g_Mdl.Textures[size_t(texture)].Height) : 1.0f;
    for (;;) {
      int16_t n = 0;
      if (!ok || !file.Read(command, &n)) return false;
      command += 2;
      if (n == 0) break;
      const uint32_t count = uint32_t(n < 0 ? -int32_t(n) : n);
      commandBytes += 2 + 8 * int64_t(count);
      if (count < 3 || g_Mdl.Strips.size() >= kMaxStrips || !file.Holds(command, count, 8) ||
          commandBytes > int64_t(file.Size()))
        return false;
      MdlStrip strip;
      strip.PrimitiveType = n > 0 ? 5 : 6;
      strip.VertexCount = count;
      strip.Texture = texture;
      if (texture >= 0) strip.TextureName = g_Mdl.Textures[size_t(texture)].Name;
      strip.Vertices.assign(size_t(count) * 8, 0.0f);
      for (uint32_t i = 0; i < count; ++i, command += 8) {
        int16_t entry[4];  // vertex, normal, s, t
        memcpy(entry, file.At(command), sizeof(entry));
        if (entry[0] < 0 || entry[0] >= vertices) return false;
        const uint8_t bone = *file.At(boneOfVertexAt + entry[0]);
        if (bone >= g_Mdl.Bones.size()) return false;
        float* out = &strip.Vertices[size_t(i) * 8];
        memcpy(out, file.At(verticesAt + 12 * int64_t(entry[0])), 12);
        out[6] = entry[2] / width;
        out[7] = entry[3] / height;
        g_Mdl.VertexBones.push_back(bone);
      }
      g_Mdl.Strips.push_back(std::move(strip));
    }
  }
  return ok;
}

// ---- The object --------------------------------------------------------------------------------

bool BuildMdlMesh(FrameRecord* frame, const MdlStrip& strip, const std::vector<BoneTransform>& restPose) {
  MeshRecord* mesh = ApiNewMeshRecord();
  if (!mesh) return false;
  frame->Mesh = mesh;
  if (!ApiAllocateMeshForFVF(mesh, kMdlFVF, strip.VertexCount, 0) || mesh->VertexSize != kMdlVertexSize)
    return false;
  mesh->SavedFVF = kMdlFVF;
  mesh->PrimitiveType = strip.PrimitiveType;
  mesh->DrawVertexCount = strip.VertexCount - 2;
  mesh->DrawPrimitiveCount = strip.VertexCount - 2;

  // One bone per model bone, holding the bone's rest transform (time 0).
  const size_t bones = g_Mdl.Bones.size();
  if (bones) {
    mesh->Bones = new (std::nothrow) BoneRecord[bones];
    if (!mesh->Bones) return false;
    mesh->BoneCount = uint32_t(bones);
    for (size_t b = 0; b < bones; ++b) {
      objects::ConstructBoneRecord(&mesh->Bones[b]);
      snprintf(mesh->Bones[b].Name, sizeof(mesh->Bones[b].Name), "%s", g_Mdl.Bones[b].Name);
      mesh->Bones[b].OffsetMatrix = EngineMatrix(restPose[b]);
    }
  }

  memcpy(mesh->Vertices, strip.Vertices.data(), size_t(strip.VertexCount) * kMdlVertexSize);
  ComputeFaceNormals(mesh);
  delete[] mesh->Indices;
  mesh->Indices = nullptr;
  mesh->IndexCount = 0;
  mesh->Culling = 0;  // strips of both windings: both sides are drawn

  mesh->BackupVertices = new (std::nothrow) uint8_t[size_t(strip.VertexCount) * kMdlVertexSize];
  if (!mesh->BackupVertices) return false;
  memcpy(mesh->BackupVertices, mesh->Vertices, size_t(strip.VertexCount) * kMdlVertexSize);
  mesh->BackupSize = strip.VertexCount * kMdlVertexSize;

  if (!SetSingleTexture(mesh, strip.TextureName.c_str())) return false;
  mesh->UseMaterial = 0;
  return true;
}

// The first sequence sampled ten times a frame; the samples of its last frame are dropped.
bool SampleMdlAnimation(AnimationRecord* animation) {
  const int32_t tables = kSamplesPerFrame * g_Mdl.FrameCount - kSamplesPerFrame;
  const size_t bones = g_Mdl.Bones.size();
  animation->FrameMatrixTables = new (std::nothrow) Matrix*[size_t(tables > 0 ? tables : 1)]();
  if (!animation->FrameMatrixTables) return false;
  animation->FrameMatrixTableCount = tables;
  animation->MatricesPerFrame = int32_t(bones);
  for (int32_t sample = 0; sample < tables; ++sample) {
    Matrix* table = new (std::nothrow) Matrix[bones ? bones : 1];
    if (!table) return false;
    animation->FrameMatrixTables[sample] = table;
    ComputeMdlBoneTransforms(float(sample) / float(kSamplesPerFrame));
    for (size_t b = 0; b < bones; ++b) table[b] = EngineMatrix(g_Mdl.Transforms[b]);
  }
  return true;
}

bool BuildMdlObject() {
  ObjectRecord* object = ApiNewObjectRecord();
  if (!object) return false;
  g_Mdl.Object = object;
  object->RootFrame = ApiNewFrameRecord();
  object->AnimationSet = objects::NewAnimationSetRecord();
  if (!object->RootFrame || !object->AnimationSet) return false;
  AnimationRecord* animation = objects::NewAnimationRecord();
  if (!animation) return false;
  object->AnimationSet->Animations = animation;
  animation->UsesKeys = 0;  // a table of bone matrices per frame
  const size_t entries = g_Mdl.VertexBones.size();
  animation->VertexMatrixIndices = new (std::nothrow) uint32_t[entries ? entries : 1];
  if (!animation->VertexMatrixIndices) return false;
  if (entries) memcpy(animation->VertexMatrixIndices, g_Mdl.VertexBones.data(), entries * sizeof(uint32_t));
  animation->VertexMatrixIndexCount = int32_t(entries);

  ComputeMdlBoneTransforms(0.0f);
  const std::vector<BoneTransform> restPose = g_Mdl.Transforms;
  FrameRecord* frame = object->RootFrame;
  for (size_t i = 0; i < g_Mdl.Strips.size(); ++i) {
    if (!BuildMdlMesh(frame, g_Mdl.Strips[i], restPose)) return false;
    if (i + 1 == g_Mdl.Strips.size()) break;
    FrameRecord* child = ApiNewFrameRecord();
    if (!child) return false;
    child->Parent = frame;
    frame->Child = child;
    frame = child;
  }
  return SampleMdlAnimation(animation);
}

bool LoadMdlFile(const char* path) {
  const char* folder = ApiGetTempFolder();
  g_Mdl.TempFolder = folder ? folder : "";
  if (!ReadImporterFile(path, g_Mdl.File)) return false;
  const ByteView file(g_Mdl.File.data(), g_Mdl.File.size());
  if (!DecodeMdlTextures(file) || !DecodeMdlBones(file) || !DecodeMdlSequence(file) ||
      !DecodeMdlStrips(file))
    return false;
  // Every strip carries every bone, and every sample a matrix per bone: what that multiplies
  // must stay in proportion to the file.
  const uint64_t bones = g_Mdl.Bones.size();
  const uint64_t samples = uint64_t(kSamplesPerFrame) * uint64_t(g_Mdl.FrameCount);
  const uint64_t built = g_Mdl.VertexBones.size() * (2 * kMdlVertexSize + 4) +
                         g_Mdl.Strips.size() * bones * sizeof(BoneRecord) +
                         samples * bones * sizeof(Matrix);
  if (!BuildFitsFile(built, file.Size())) return false;
  for (const MdlTexture& texture : g_Mdl.Textures)
    if (!BuildMdlTexture(file, texture)) return false;
  return BuildMdlObject();
}

}  // namespace

bool ConvertMdlFile(const char* file, uint8_t** block, int32_t* size);
void FreeConvertedMdl(uint8_t* block);
void SetMdlErrorHandler(CoreData* core);

bool ConvertMdlFile(const char* file, uint8_t** block, int32_t* size) {
  *block = nullptr;
  *size = 0;
  FreeMdlState();
  g_Mdl.Device = g_ModuleFunctionTable.g_GetDirect3DDevice ? g_ModuleFunctionTable.g_GetDirect3DDevice()
                                                          : nullptr;
  if (LoadMdlFile(file) && SerialiseObject(g_Mdl.Object, block, size)) return true;
  FreeConvertedMdl(nullptr);
  return false;
}

void FreeConvertedMdl(uint8_t* block) {
  delete[] block;
  FreeMdlState();
}

void SetMdlErrorHandler(CoreData* core) { g_Mdl.ErrorHandler = core; }

}  // namespace engine::importers

bool ApiConvertMdlFile(const char* file, uint8_t** block, int32_t* size) {
  return engine::importers::ConvertMdlFile(file, block, size);
}
void ApiFreeConvertedMdl(uint8_t* block) { engine::importers::FreeConvertedMdl(block); }
void ApiSetMdlErrorHandler(CoreData* core) { engine::importers::SetMdlErrorHandler(core); }
