// The texture store: every texture the loaded map and its shaders use, read from the registered
// archives (".tga" tried before ".jpg"), the lightmap textures made from the map's lightmap lump,
// and the names that were not found, so that each name is searched for once. Nothing here
// reports an error; a texture that is not there answers -1.
#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <unordered_map>

#include "engine/bspmap/bsp_world_module.h"
#include "platform/gfxutil/texture_io.h"
#include "platform/win/files.h"

namespace engine::bspmap {

namespace gu = platform::gfxutil;

namespace {

constexpr uint32_t kOptionsColorKey = 0xFFFF00FF;
constexpr int kMaxColorKeys = 1024;

struct TextureColorKey {
  std::string name;
  uint32_t key;
};
std::vector<TextureColorKey> g_TextureColorKeys;

bool SameNoCase(const std::string& a, const std::string& b) {
  return strcasecmp(a.c_str(), b.c_str()) == 0;
}
bool EndsWithNoCase(const std::string& text, const char* ending) {
  const size_t n = std::strlen(ending);
  return text.size() >= n && strcasecmp(text.c_str() + text.size() - n, ending) == 0;
}
std::string WithLastFourReplaced(const std::string& text, const char* extension) {
  return (text.size() >= 4 ? text.substr(0, text.size() - 4) : std::string()) + extension;
}
bool HasExtension(const std::string& name) {
  const size_t slash = name.find_last_of("\\/");
  const size_t dot = name.find_last_of('.');
  return dot != std::string::npos && (slash == std::string::npos || dot > slash);
}

gfx::Device* Device() { return g_BSPWorld.device; }

// A texture made from file bytes by the device's file-in-memory loader.
gfx::Texture* TextureFromFileBytes(const std::vector<uint8_t>& bytes, uint32_t levels,
                                   gfx::Format format, uint32_t key, int* width, int* height) {
  if (!Device() || bytes.empty()) return nullptr;
  gu::ImageInfo info{};
  gfx::Texture* texture = nullptr;
  if (gfx::Failed(gu::CreateTextureFromFileInMemoryEx(
          Device(), bytes.data(), bytes.size(), gu::kDefault, gu::kDefault, levels, 0, format,
          gfx::kPoolManaged, gu::kDefault, gu::kDefault, key, &info, &texture)))
    return nullptr;
  *width = int(info.width);
  *height = int(info.height);
  return texture;
}

// A texture file found in the archives: the member name that was found (the request, perhaps
// with ".tga" or ".jpg"), the archive it came from, and where its packed bytes lie; they are
// read, unpacked and decoded ahead of use.
struct FoundTextureFile {
  std::string candidate, archivePath;
  Pk3PackedMember packed;
  gu::DecodedImageFile decoded;
  bool unpacked = false;
  size_t job = ~size_t(0);  // its place in the decode-ahead queue, when it was read ahead

  // A member that does not unpack counts as not there, as OpenPk3Archive would have it.
  bool Unpack(std::vector<uint8_t>& bytes) {
    const bool ok = UnpackPk3Member(packed, bytes);
    packed = Pk3PackedMember{};
    return ok;
  }
  void UnpackAndDecode() {
    std::vector<uint8_t> bytes;
    unpacked = Unpack(bytes);
    if (unpacked) gu::DecodeImageFileInMemory(std::move(bytes), &decoded);
  }
};

// The archives in order, ".tga" before ".jpg" in each; false when none holds the name. A
// member that cannot be unpacked is passed over as OpenPk3Archive fails on it, so `unpacked`
// receives the member's bytes when asked for; without it the member is only found, to be read
// and unpacked later.
bool FindTextureFile(const char* name, FoundTextureFile& found, std::vector<uint8_t>* unpacked) {
  for (const BSPFileNameEntry& archive : g_BSPWorld.archives.entries) {
    std::string candidate = name;
    if (!HasExtension(candidate)) candidate += ".tga";
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (attempt == 1) candidate = WithLastFourReplaced(candidate, ".jpg");
      if (!FindPk3PackedMember(archive.third.c_str(), candidate.c_str(), found.packed)) continue;
      if (unpacked && !found.Unpack(*unpacked)) continue;
      found.candidate = std::move(candidate);
      found.archivePath = archive.third;
      return true;
    }
  }
  return false;
}

// Files read ahead by PrefetchBSPTextures, by the name they were asked for; each is taken by
// the first LoadBSPTexture of that name.
std::unordered_map<std::string, FoundTextureFile> g_PrefetchedTextures;
std::unordered_map<std::string, bool> g_PrefetchedMissing;

// Reading, unpacking and decoding touch no shared state, so a few worker threads do them, in the
// order the loader will ask for the files, while the loader makes the textures of the files
// before: the loader waits only for a file that is not decoded yet, and decodes it itself when no
// worker has taken it.
class DecodeAhead {
 public:
  ~DecodeAhead() { Stop(); }

  void Start(std::vector<FoundTextureFile*> files) {
    Stop();
    count_ = files.size();
    jobs_ = std::make_unique<Job[]>(count_);
    for (size_t i = 0; i < count_; ++i) {
      jobs_[i].file = files[i];
      files[i]->job = i;
    }
    next_ = 0;
    const unsigned helpers = std::min(3u, std::max(1u, std::thread::hardware_concurrency()) - 1);
    for (unsigned k = 0; k < helpers && k < count_; ++k) {
      try {
        threads_.emplace_back([this] {
          for (size_t i; (i = next_.fetch_add(1)) < count_;) TryRun(jobs_[i]);
        });
      } catch (const std::system_error&) {
        break;  // fewer helpers; the loader decodes what none takes
      }
    }
  }

  // Returns once the file is unpacked and decoded (or found not to unpack).
  void WaitFor(const FoundTextureFile& file) {
    if (file.job >= count_) return;
    Job& job = jobs_[file.job];
    if (TryRun(job)) return;
    for (int state; (state = job.state.load()) != kDone;) job.state.wait(state);
  }

  void Stop() {
    next_ = count_;  // the workers take no further file
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
    jobs_.reset();
    count_ = 0;
  }

 private:
  static constexpr int kWaiting = 0, kRunning = 1, kDone = 2;
  struct Job {
    FoundTextureFile* file = nullptr;
    std::atomic<int> state{kWaiting};
  };

  // Decodes the job's file unless another thread has taken it; true when this thread did.
  bool TryRun(Job& job) {
    int expected = kWaiting;
    if (!job.state.compare_exchange_strong(expected, kRunning)) return false;
    job.file->UnpackAndDecode();
    job.state.store(kDone);
    job.state.notify_all();
    return true;
  }

  std::unique_ptr<Job[]> jobs_;  // the states live here, not in the files the loader takes
  size_t count_ = 0;
  std::atomic<size_t> next_{0};
  std::vector<std::thread> threads_;
};
DecodeAhead g_DecodeAhead;

void ReleaseTexture(gfx::Texture*& texture) {
  if (texture) texture->Release();
  texture = nullptr;
}

// Default size, full mip chain, the file's format, managed pool, default filters, no key.
bool TextureFromDecodedFile(const gu::DecodedImageFile& decoded, BSPTextureEntry& entry) {
  gu::ImageInfo info{};
  if (!Device() || decoded.Empty() ||
      gfx::Failed(gu::CreateTextureFromDecodedFileEx(
          Device(), decoded, gu::kDefault, gu::kDefault, gu::kDefault, 0, gfx::kFmtUnknown,
          gfx::kPoolManaged, gu::kDefault, gu::kDefault, 0, &info, &entry.texture)))
    return false;
  entry.width = int(info.width);
  entry.height = int(info.height);
  return true;
}

// The lightmap lump holds R, G, B (or R, G, B, A) bytes; the texture wants them the other way.
gfx::Texture* LightmapTextureFromPixels(const uint8_t* pixels, int width, int height, int bits) {
  const size_t size = size_t(width) * size_t(bits / 8) * size_t(height);
  std::vector<uint8_t> buffer(pixels, pixels + size);
  if (bits == 24) {
    for (size_t i = 0; i + 2 < size; i += 3) std::swap(buffer[i], buffer[i + 2]);  // RGB to BGR
  } else if (bits == 32) {
    for (size_t i = 0; i + 3 < size; i += 4) {
      std::swap(buffer[i], buffer[i + 3]);
      std::swap(buffer[i + 1], buffer[i + 2]);
    }
  }
  return CreateTextureFromPixels(buffer.data(), width, height, bits);
}

std::string SlashesAlike(std::string text) {
  for (char& c : text)
    if (c == '\\') c = '/';
  return text;
}

}  // namespace

int FindBSPTextureAnyExtension(const char* name, int flag) {
  const std::string wanted = name;
  std::vector<std::string> forms = {wanted};
  if (EndsWithNoCase(wanted, ".tga")) {
    forms.push_back(WithLastFourReplaced(wanted, ".jpg"));
  } else if (EndsWithNoCase(wanted, ".jpg")) {
    forms.push_back(WithLastFourReplaced(wanted, ".tga"));
  } else {
    forms.push_back(wanted + ".tga");
    forms.push_back(wanted + ".jpg");
  }
  const auto& textures = g_BSPWorld.textures.textures;
  for (size_t i = 0; i < textures.size(); ++i)
    for (const std::string& form : forms)
      if (SameNoCase(textures[i].name, form)) return int(i);
  if (flag) return -2;
  for (const std::string& missing : g_BSPWorld.textures.missing)
    if (SameNoCase(missing, wanted) || SameNoCase(missing + ".tga", wanted) ||
        SameNoCase(missing + ".jpg", wanted))
      return -1;
  return -2;
}

int FindBSPTexture(const char* name, int flag) {
  if (!name) return -1;
  const auto& textures = g_BSPWorld.textures.textures;
  for (size_t i = 0; i < textures.size(); ++i)
    if (strcasecmp(textures[i].name.c_str(), name) == 0) return int(i);
  if (flag) return -2;
  for (const std::string& missing : g_BSPWorld.textures.missing)
    if (strcasecmp(missing.c_str(), name) == 0) return -1;
  return -2;
}

int FindBSPLightmapTexture(const char* name) {
  if (!name) return -1;
  const auto& lightmaps = g_BSPWorld.textures.lightmaps;
  for (size_t i = 0; i < lightmaps.size(); ++i)
    if (strcasecmp(lightmaps[i].name.c_str(), name) == 0) return int(i);
  return -2;
}

std::string GetBSPTextureName(int number) {
  const auto& textures = g_BSPWorld.textures.textures;
  return number >= 0 && size_t(number) < textures.size() ? textures[size_t(number)].name : "";
}
std::string GetBSPLightmapName(int number) {
  const auto& lightmaps = g_BSPWorld.textures.lightmaps;
  return number >= 0 && size_t(number) < lightmaps.size() ? lightmaps[size_t(number)].name : "";
}
gfx::Texture* GetBSPTexture(int number) {
  const auto& textures = g_BSPWorld.textures.textures;
  return number >= 0 && size_t(number) < textures.size() ? textures[size_t(number)].texture
                                                         : nullptr;
}
gfx::Texture* GetBSPLightmap(int number) {
  const auto& lightmaps = g_BSPWorld.textures.lightmaps;
  return number >= 0 && size_t(number) < lightmaps.size() ? lightmaps[size_t(number)].texture
                                                          : nullptr;
}

int LoadBSPTextureByName(const char* name) { return LoadBSPTexture(name, 0); }

void PrefetchBSPTextures(const std::vector<std::string>& names) {
  DropPrefetchedBSPTextures();
  std::vector<FoundTextureFile*> files;
  for (const std::string& name : names) {
    if (name.empty() || g_PrefetchedTextures.count(name) || g_PrefetchedMissing.count(name)) continue;
    if (FindBSPTextureAnyExtension(name.c_str(), 0) != -2) continue;  // known, or known missing
    FoundTextureFile found;
    if (!FindTextureFile(name.c_str(), found, nullptr)) {
      g_PrefetchedMissing[name] = true;
      continue;
    }
    files.push_back(&(g_PrefetchedTextures[name] = std::move(found)));
  }
  g_DecodeAhead.Start(std::move(files));
}

void DropPrefetchedBSPTextures() {
  g_DecodeAhead.Stop();
  g_PrefetchedTextures.clear();
  g_PrefetchedMissing.clear();
}

int LoadBSPTexture(const char* name, int flag) {
  if (!name || !*name) return -1;
  const int known = FindBSPTextureAnyExtension(name, flag);
  if (known != -2) return known;
  FoundTextureFile found;
  bool present;
  auto fetched = g_PrefetchedTextures.find(name);
  if (fetched != g_PrefetchedTextures.end()) {
    g_DecodeAhead.WaitFor(fetched->second);
    // A member that did not unpack is searched for again in order, as OpenPk3Archive would.
    if (!fetched->second.unpacked) {
      g_PrefetchedTextures.erase(fetched);
      fetched = g_PrefetchedTextures.end();
    }
  }
  if (fetched != g_PrefetchedTextures.end()) {
    found = std::move(fetched->second);
    g_PrefetchedTextures.erase(fetched);
    present = true;
  } else if (auto missing = g_PrefetchedMissing.find(name); missing != g_PrefetchedMissing.end()) {
    g_PrefetchedMissing.erase(missing);
    present = false;
  } else {
    std::vector<uint8_t> bytes;
    present = FindTextureFile(name, found, &bytes);
    if (present) gu::DecodeImageFileInMemory(std::move(bytes), &found.decoded);
  }
  if (!present) {
    g_BSPWorld.textures.missing.push_back(name);
    return -1;
  }
  AddUniqueFileName(g_BSPWorld.usedFiles, found.candidate.c_str(), found.candidate.c_str(),
                    found.archivePath.c_str());
  BSPTextureEntry entry;
  if (!TextureFromDecodedFile(found.decoded, entry)) return -1;  // searched again next time
  entry.name = found.candidate;
  entry.archivePath = found.archivePath;
  g_BSPWorld.textures.textures.push_back(std::move(entry));
  return int(g_BSPWorld.textures.textures.size()) - 1;
}

gfx::Texture* CreateTextureFromPixels(const uint8_t* pixels, int width, int height, int bits) {
  gfx::Device* device = Device();
  if (!device || !pixels || width <= 0 || height <= 0) return nullptr;
  gfx::Format format;
  switch (bits) {
    case 8: format = gfx::kFmtL8; break;
    case 16: format = gfx::kFmtR5G6B5; break;
    case 24: format = gfx::kFmtR8G8B8; break;
    case 32: format = gfx::kFmtA8R8G8B8; break;
    default: return nullptr;
  }
  gfx::Texture* target = nullptr;
  if (gfx::Failed(device->CreateTexture(uint32_t(width), uint32_t(height), 1, 0, format,
                                        gfx::kPoolDefault, &target)))
    return nullptr;
  gfx::SurfaceDesc desc{};
  target->GetLevelDesc(0, &desc);
  gfx::Surface* plain = nullptr;
  gfx::Texture* staging = nullptr;
  bool ok = gfx::Succeeded(device->CreateOffscreenPlainSurface(
      uint32_t(width), uint32_t(height), format, gfx::kPoolScratch, &plain));
  if (ok) {
    gfx::LockedRect locked{};
    ok = gfx::Succeeded(plain->LockRect(&locked, nullptr, 0));
    if (ok) {
      const size_t rowBytes = size_t(width) * size_t(bits / 8);
      for (int y = 0; y < height; ++y)
        std::memcpy(static_cast<uint8_t*>(locked.bits) + size_t(y) * size_t(locked.pitch),
                    pixels + size_t(y) * rowBytes, rowBytes);
      plain->UnlockRect();
    }
  }
  if (ok) ok = gfx::Succeeded(device->CreateTexture(desc.width, desc.height, 0, 0, desc.format,
                                                    gfx::kPoolSystemMem, &staging));
  if (ok) {
    gfx::Surface* level = nullptr;
    ok = gfx::Succeeded(staging->GetSurfaceLevel(0, &level));
    if (ok) {
      const gfx::Rect rect = {0, 0, width, height};
      ok = gfx::Succeeded(gu::LoadSurfaceFromSurface(level, nullptr, plain, &rect, gu::kDefault, 0));
      level->Release();
    }
  }
  if (ok) ok = gfx::Succeeded(device->UpdateTexture(staging, target));
  if (staging) staging->Release();
  if (plain) plain->Release();
  if (!ok) ReleaseTexture(target);
  return target;
}

int AddLightmapTexture(const uint8_t* pixels, int width, int height, int bits) {
  if (!pixels || width <= 0 || height <= 0 || (bits != 8 && bits != 16 && bits != 24 && bits != 32))
    return -1;
  BSPLightmapEntry entry;
  entry.width = width;
  entry.height = height;
  entry.texture = LightmapTextureFromPixels(pixels, width, height, bits);
  if (!entry.texture) return -1;
  auto& lightmaps = g_BSPWorld.textures.lightmaps;
  char name[64];
  std::snprintf(name, sizeof name, "$Q1/2lightmap%d", int(lightmaps.size()));
  entry.name = name;
  lightmaps.push_back(std::move(entry));
  return int(lightmaps.size()) - 1;
}

int AddTextureFromMemory(const uint8_t* bytes, size_t size, const char* name, uint32_t key,
                         int flag) {
  if (!name || !*name) return -1;
  const int known = FindBSPTexture(name, flag);
  if (known != -2) return known;
  BSPTextureEntry entry;
  const std::vector<uint8_t> data(bytes, bytes + size);
  entry.texture = TextureFromFileBytes(data, 2, key ? gfx::kFmtA8R8G8B8 : gfx::kFmtUnknown, key,
                                       &entry.width, &entry.height);
  if (!entry.texture) return -1;
  entry.name = name;
  entry.colorKey = key;
  entry.fileBytes = data;
  g_BSPWorld.textures.textures.push_back(std::move(entry));
  return int(g_BSPWorld.textures.textures.size()) - 1;
}

// The folder table of this loader is never filled, so every name goes to the archives. The
// process's current folder is left alone.
int LoadBSPTextureFromFolder(const char* name, int flag) {
  const int known = FindBSPTexture(name, flag);
  if (known != -2) return known;
  return LoadBSPTexture(name, 0);  // records the name as missing when no archive has it
}

int AddLightmapTextureFromFile(const char* name) {
  if (!name || !*name) return -1;
  const int known = FindBSPLightmapTexture(name);
  if (known != -2) return known;
  std::string path;
  std::vector<uint8_t> bytes;
  if (!FindFileInFolderTree(name, ".", path) || !ReadArchiveFileWhole(path.c_str(), bytes))
    return -1;
  BSPLightmapEntry entry;
  entry.texture = TextureFromFileBytes(bytes, 2, gfx::kFmtUnknown, 0, &entry.width, &entry.height);
  if (!entry.texture) return -1;
  entry.name = name;
  entry.filePath = path;
  g_BSPWorld.textures.lightmaps.push_back(std::move(entry));
  return int(g_BSPWorld.textures.lightmaps.size()) - 1;
}

void ReadTextureColorKey() {
  std::FILE* file = platform::win::OpenFile("\\Textures\\options.ini", "r");
  if (!file) return;
  char line[1025];
  while (std::fgets(line, sizeof line, file)) {
    if (line[0] != '"') continue;
    const char* close = std::strchr(line + 1, '"');
    if (!close) continue;
    TextureColorKey entry{std::string(line + 1, size_t(close - line - 1)), 0};
    // '"name" = ColorKey': the word starts four characters after the closing quote.
    const size_t after = size_t(close - line) + 4;
    if (std::strlen(line) >= after + 8 && strncasecmp(line + after, "ColorKey", 8) == 0)
      entry.key = kOptionsColorKey;
    if (int(g_TextureColorKeys.size()) < kMaxColorKeys) g_TextureColorKeys.push_back(entry);
  }
  std::fclose(file);
}

uint32_t GetTextureColorKey(const char* name) {
  if (g_TextureColorKeys.empty()) ReadTextureColorKey();
  if (!name) return 0;
  const std::string wanted = SlashesAlike(name);
  uint32_t key = 0;
  for (const TextureColorKey& entry : g_TextureColorKeys)
    if (SameNoCase(SlashesAlike(entry.name), wanted)) key = entry.key;
  return key;
}

void ReleaseBSPDeviceTextures() {
  DropPrefetchedBSPTextures();
  BSPTextureStore& store = g_BSPWorld.textures;
  for (BSPTextureEntry& entry : store.textures) ReleaseTexture(entry.texture);
  for (BSPLightmapEntry& entry : store.lightmaps) ReleaseTexture(entry.texture);
}

void RemakeBSPDeviceTextures() {
  BSPTextureStore& store = g_BSPWorld.textures;
  // The archive members are read and decoded ahead by the workers, in the order they are made.
  std::vector<FoundTextureFile> files(store.textures.size());
  std::vector<FoundTextureFile*> queue;
  for (size_t i = 0; i < store.textures.size(); ++i) {
    const BSPTextureEntry& entry = store.textures[i];
    if (entry.texture || !entry.fileBytes.empty() || entry.archivePath.empty()) continue;
    if (FindPk3PackedMember(entry.archivePath.c_str(), entry.name.c_str(), files[i].packed))
      queue.push_back(&files[i]);
  }
  g_DecodeAhead.Start(queue);
  for (size_t i = 0; i < store.textures.size(); ++i) {
    BSPTextureEntry& entry = store.textures[i];
    if (entry.texture) continue;
    if (!entry.fileBytes.empty()) {
      entry.texture = TextureFromFileBytes(entry.fileBytes, 2,
                                           entry.colorKey ? gfx::kFmtA8R8G8B8 : gfx::kFmtUnknown,
                                           entry.colorKey, &entry.width, &entry.height);
    } else if (files[i].job != ~size_t(0)) {
      g_DecodeAhead.WaitFor(files[i]);
      if (files[i].unpacked) TextureFromDecodedFile(files[i].decoded, entry);
      files[i].decoded = gu::DecodedImageFile{};
    }
  }
  g_DecodeAhead.Stop();
  const BSPLumpBlock& lump = g_BSPWorld.map.lightmaps;
  for (BSPLightmapEntry& entry : store.lightmaps) {
    if (entry.texture) continue;
    if (entry.lump >= 0 && entry.lump < lump.count && entry.width * entry.height * 3 <= kLightmapBytes) {
      entry.texture = LightmapTextureFromPixels(lump.bytes.data() + size_t(entry.lump) * kLightmapBytes,
                                                entry.width, entry.height, 24);
    } else if (!entry.filePath.empty()) {
      std::vector<uint8_t> bytes;
      if (ReadArchiveFileWhole(entry.filePath.c_str(), bytes))
        entry.texture = TextureFromFileBytes(bytes, 2, gfx::kFmtUnknown, 0, &entry.width, &entry.height);
    }
  }
}

void ClearBSPTextureStore() {
  BSPTextureStore& store = g_BSPWorld.textures;
  for (BSPTextureEntry& entry : store.textures) ReleaseTexture(entry.texture);
  for (BSPLightmapEntry& entry : store.lightmaps) ReleaseTexture(entry.texture);
  store = BSPTextureStore{};
}

}  // namespace engine::bspmap
