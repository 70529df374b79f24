// A small studio model written byte by byte, shared by the tests that read it and the tests that
// corrupt it.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace small_mdl {

template <typename T>
void Put(std::vector<uint8_t>& b, size_t at, T v) { memcpy(&b[at], &v, sizeof(T)); }

// Room for `bytes` more at the end of the file; where it starts.
inline size_t Grow(std::vector<uint8_t>& b, size_t bytes) {
  const size_t at = b.size();
  b.resize(at + bytes, 0);
  return at;
}

// Where the small model keeps the fields the corruption cases change.
struct SmallMdlLayout {
  size_t Bones, Sequence, Runs, Model, Commands, VertexBones, Textures;
};

// Two bones (the second under the first), a 30-frame first sequence, one mesh of the strip
// commands (4, -5, 3) over five vertices in the z = 0 plane, and textures of the given sizes (the
// first is the mesh's). The last texture's palette ends the file, so every cut loses needed bytes.
inline std::vector<uint8_t> SmallMdl(const std::string& skinName,
                                     std::vector<std::pair<int, int>> skins = {{100, 60},
                                                                               {300, 300}},
                                     SmallMdlLayout* layout = nullptr) {
  std::vector<uint8_t> b(244, 0);
  auto grow = [&](size_t bytes) { return Grow(b, bytes); };
  memcpy(&b[0], "IDST", 4);
  Put<int32_t>(b, 4, 10);

  SmallMdlLayout l{};
  l.Bones = grow(2 * 112);
  Put<int32_t>(b, 140, 2), Put<int32_t>(b, 144, int32_t(l.Bones));
  for (int i = 0; i < 2; ++i) {
    const size_t bone = l.Bones + 112 * i;
    snprintf(reinterpret_cast<char*>(&b[bone]), 32, "bone%d", i);
    Put<int32_t>(b, bone + 32, i - 1);  // -1, then 0
    const float defaults[6] = {i ? 0.0f : 1.0f, i ? 0.0f : 2.0f, i ? 1.0f : 3.0f, 0, 0, 0};
    const float scales[6] = {1, 1, 1, 0.01f, 0.01f, 0.01f};
    memcpy(&b[bone + 64], defaults, sizeof(defaults));
    memcpy(&b[bone + 88], scales, sizeof(scales));
  }

  l.Sequence = grow(176);
  Put<int32_t>(b, 164, 1), Put<int32_t>(b, 168, int32_t(l.Sequence));
  Put<int32_t>(b, l.Sequence + 56, 30);
  const size_t group = grow(104);
  Put<int32_t>(b, 172, 1), Put<int32_t>(b, 176, int32_t(group));
  // Bone 0 animates position x, position y and rotation z; bone 1 keeps its defaults.
  const size_t records = grow(2 * 12);
  Put<int32_t>(b, l.Sequence + 124, int32_t(records));
  l.Runs = grow(3 * 8);
  const int16_t positionX[] = {0x1E02, 0, 10};           // 2 valid of 30: 0, 10, then 10
  const int16_t positionY[] = {0x0201, 4, 0x1C01, 8};    // 1 of 2: 4; 1 of 28: 8
  const int16_t rotationZ[] = {0x1E02, 0, 100};          // 0 and 1 radian, then 1
  memcpy(&b[l.Runs], positionX, sizeof(positionX));
  memcpy(&b[l.Runs + 8], positionY, sizeof(positionY));
  memcpy(&b[l.Runs + 16], rotationZ, sizeof(rotationZ));
  Put<uint16_t>(b, records + 0, uint16_t(l.Runs - records));
  Put<uint16_t>(b, records + 2, uint16_t(l.Runs + 8 - records));
  Put<uint16_t>(b, records + 10, uint16_t(l.Runs + 16 - records));

  const size_t bodyPart = grow(76);
  Put<int32_t>(b, 204, 1), Put<int32_t>(b, 208, int32_t(bodyPart));
  l.Model = grow(112);
  Put<int32_t>(b, bodyPart + 64, 1), Put<int32_t>(b, bodyPart + 72, int32_t(l.Model));
  const size_t mesh = grow(20);
  l.Commands = grow(2 * (1 + 4 * 4 + 1 + 5 * 4 + 1 + 3 * 4 + 1));
  const int16_t commands[] = {4,  0, 0, 0, 0,  1, 0, 0, 60, 2, 0, 50, 0, 3, 0, 50, 60,
                              -5, 0, 0, 0, 0,  1, 0, 0, 0,  3, 0, 0,  0, 4, 0, 0,  0, 2, 0, 0, 0,
                              3,  2, 0, 0, 0,  3, 0, 0, 0,  4, 0, 0,  0, 0};
  memcpy(&b[l.Commands], commands, sizeof(commands));
  Put<int32_t>(b, mesh + 4, int32_t(l.Commands)), Put<int32_t>(b, mesh + 8, 0);
  const size_t vertices = grow(5 * 12);
  const float xyz[15] = {0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0, 2, 0, 0};
  memcpy(&b[vertices], xyz, sizeof(xyz));
  l.VertexBones = grow(5);
  b[l.VertexBones + 4] = 1;  // the last vertex hangs on bone 1
  Put<int32_t>(b, l.Model + 72, 1), Put<int32_t>(b, l.Model + 76, int32_t(mesh));
  Put<int32_t>(b, l.Model + 80, 5), Put<int32_t>(b, l.Model + 84, int32_t(l.VertexBones));
  Put<int32_t>(b, l.Model + 88, int32_t(vertices));

  const size_t skinTable = grow(2);
  Put<int32_t>(b, 192, 1), Put<int32_t>(b, 196, 1), Put<int32_t>(b, 200, int32_t(skinTable));
  l.Textures = grow(80 * skins.size());
  Put<int32_t>(b, 180, int32_t(skins.size())), Put<int32_t>(b, 184, int32_t(l.Textures));
  for (size_t i = 0; i < skins.size(); ++i) {
    const auto [w, h] = skins[i];
    const size_t record = l.Textures + 80 * i;
    snprintf(reinterpret_cast<char*>(&b[record]), 64, "skins/%s%zu.bmp", skinName.c_str(), i);
    Put<int32_t>(b, record + 68, w), Put<int32_t>(b, record + 72, h);
    const size_t pixels = grow(size_t(w) * h + 768);
    Put<int32_t>(b, record + 76, int32_t(pixels));
    // Left half palette entry 1, right half entry 2.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) b[pixels + size_t(y) * w + x] = x < w / 2 ? 1 : 2;
    const uint8_t colours[] = {0, 0, 0, 200, 100, 40, 0, 0, 255};
    memcpy(&b[pixels + size_t(w) * h], colours, sizeof(colours));
  }
  if (layout) *layout = l;
  return b;
}

}  // namespace small_mdl
