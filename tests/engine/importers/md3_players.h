// The player models of the installed game archives and a reader of their MD3 files of its own:
// the parts' bytes as the game reads them, and frame 0 of each part assembled the way players
// are put together (legs as stored, the torso on the legs' tag_torso, the head on the torso's
// tag_head), for tests that judge what the importer and the object module build of them.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "pk3_members.h"

namespace md3_players {

inline const char* const kArchives = "/usr/share/games/openarena/baseoa";
inline const char* const kPartNames[3] = {"lower.md3", "upper.md3", "head.md3"};

// Player name -> part file name -> bytes, for players whose three parts are all there. Later
// archives replace the members of earlier ones, as the game reads them.
inline std::map<std::string, std::map<std::string, std::vector<uint8_t>>> ArchivePlayers() {
  namespace fs = std::filesystem;
  std::map<std::string, std::map<std::string, std::vector<uint8_t>>> players;
  if (!fs::exists(fs::path(kArchives) / "pak0.pk3")) return players;
  std::vector<fs::path> pk3s;
  for (const auto& entry : fs::directory_iterator(kArchives))
    if (entry.path().extension() == ".pk3") pk3s.push_back(entry.path());
  std::sort(pk3s.begin(), pk3s.end());
  for (const fs::path& pk3 : pk3s) {
    Pk3Members members(pk3.string());
    for (const std::string& name : members.Names()) {
      const std::string prefix = "models/players/";
      if (name.rfind(prefix, 0) != 0) continue;
      const size_t slash = name.find('/', prefix.size());
      if (slash == std::string::npos) continue;
      const std::string part = name.substr(slash + 1);
      if (part != "lower.md3" && part != "upper.md3" && part != "head.md3") continue;
      std::vector<uint8_t> bytes;
      if (members.Read(name, &bytes))
        players[name.substr(prefix.size(), slash - prefix.size())][part] = std::move(bytes);
    }
  }
  for (auto it = players.begin(); it != players.end();)
    it = it->second.size() == 3 ? std::next(it) : players.erase(it);
  return players;
}

// An MD3 file read on its own terms: the header's offsets, frame 0's positions, the tags of
// frame 0 by name.
struct Md3FileFrame0 {
  struct Tag {
    float origin[3], axis[3][3];
  };
  std::vector<std::vector<float>> surfaces;  // per surface x, y, z of each vertex, file units
  std::map<std::string, Tag> tags;
};

inline bool ReadMd3Frame0(const std::vector<uint8_t>& b, Md3FileFrame0* out) {
  auto i32 = [&](size_t at) {
    int32_t v = 0;
    if (at + 4 <= b.size()) memcpy(&v, &b[at], 4);
    return v;
  };
  if (b.size() < 108 || memcmp(b.data(), "IDP3", 4) != 0) return false;
  const int32_t tags = i32(80), surfaces = i32(84), tagsAt = i32(96), surfacesAt = i32(100);
  for (int32_t t = 0; t < tags; ++t) {
    const size_t at = size_t(tagsAt) + 112 * size_t(t);
    if (at + 112 > b.size()) return false;
    Md3FileFrame0::Tag tag;
    memcpy(tag.origin, &b[at + 64], 12);
    memcpy(tag.axis, &b[at + 76], 36);
    out->tags[std::string(reinterpret_cast<const char*>(&b[at]), strnlen(reinterpret_cast<const char*>(&b[at]), 64))] = tag;
  }
  size_t at = size_t(surfacesAt);
  for (int32_t s = 0; s < surfaces; ++s) {
    const int32_t vertices = i32(at + 80), verticesAt = i32(at + 100), end = i32(at + 104);
    std::vector<float> xyz;
    for (int32_t v = 0; v < vertices; ++v) {
      const size_t p = at + size_t(verticesAt) + 8 * size_t(v);
      if (p + 6 > b.size()) return false;
      int16_t raw[3];
      memcpy(raw, &b[p], 6);
      for (int k = 0; k < 3; ++k) xyz.push_back(raw[k] / 64.0f);
    }
    out->surfaces.push_back(std::move(xyz));
    at += size_t(end);
  }
  return true;
}

// The point of a part carried by a tag, in the frame of the part that holds the tag.
inline void ApplyTag(const Md3FileFrame0::Tag& tag, float p[3]) {
  float q[3];
  for (int k = 0; k < 3; ++k)
    q[k] = tag.origin[k] + p[0] * tag.axis[0][k] + p[1] * tag.axis[1][k] + p[2] * tag.axis[2][k];
  memcpy(p, q, sizeof(q));
}

// Frame f of the three parts assembled (a part of fewer frames shows its frame 0, as the engine
// plays it), each point in the files' z-up axes: the vertices of that frame and the join tags of
// that frame, read from the files' own offsets.
inline bool AssembledFrame(const std::map<std::string, std::vector<uint8_t>>& parts, int32_t f,
                           std::vector<float>* points) {
  struct Part {
    std::vector<std::vector<float>> surfaces;
    std::map<std::string, Md3FileFrame0::Tag> tags;
  } read[3];
  for (int i = 0; i < 3; ++i) {
    if (!parts.count(kPartNames[i])) return false;
    const std::vector<uint8_t>& b = parts.at(kPartNames[i]);
    auto i32 = [&](size_t at) {
      int32_t v = 0;
      if (at + 4 <= b.size()) memcpy(&v, &b[at], 4);
      return v;
    };
    if (b.size() < 108 || memcmp(b.data(), "IDP3", 4) != 0) return false;
    const int32_t frames = i32(76), tags = i32(80), surfaces = i32(84), tagsAt = i32(96), surfacesAt = i32(100);
    const int32_t k = f + 1 < frames ? f : 0;
    for (int32_t t = 0; t < tags; ++t) {
      const size_t at = size_t(tagsAt) + 112 * (size_t(k) * size_t(tags) + size_t(t));
      if (at + 112 > b.size()) return false;
      Md3FileFrame0::Tag tag;
      memcpy(tag.origin, &b[at + 64], 12);
      memcpy(tag.axis, &b[at + 76], 36);
      read[i].tags[std::string(reinterpret_cast<const char*>(&b[at]), strnlen(reinterpret_cast<const char*>(&b[at]), 64))] = tag;
    }
    size_t at = size_t(surfacesAt);
    for (int32_t s = 0; s < surfaces; ++s) {
      const int32_t vertices = i32(at + 80), verticesAt = i32(at + 100), end = i32(at + 104);
      std::vector<float> xyz;
      for (int32_t v = 0; v < vertices; ++v) {
        const size_t p = at + size_t(verticesAt) + 8 * (size_t(k) * size_t(vertices) + size_t(v));
        if (p + 6 > b.size()) return false;
        int16_t raw[3];
        memcpy(raw, &b[p], 6);
        for (int c = 0; c < 3; ++c) xyz.push_back(raw[c] / 64.0f);
      }
      read[i].surfaces.push_back(std::move(xyz));
      at += size_t(end);
    }
  }
  if (!read[0].tags.count("tag_torso") || !read[1].tags.count("tag_head")) return false;
  points->clear();
  for (int i = 0; i < 3; ++i)
    for (const std::vector<float>& surface : read[i].surfaces)
      for (size_t v = 0; v + 2 < surface.size(); v += 3) {
        float p[3] = {surface[v], surface[v + 1], surface[v + 2]};
        if (i == 2) ApplyTag(read[1].tags["tag_head"], p);
        if (i >= 1) ApplyTag(read[0].tags["tag_torso"], p);
        points->insert(points->end(), p, p + 3);
      }
  return true;
}

// Frame 0 of the three parts assembled.
inline bool AssembledFrame0(const std::map<std::string, std::vector<uint8_t>>& parts,
                            std::vector<float>* points) {
  return AssembledFrame(parts, 0, points);
}

}  // namespace md3_players
