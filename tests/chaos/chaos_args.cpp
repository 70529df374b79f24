/*
 * Draws one step's arguments from a generator and keeps, beside each value, the C++ text that
 * would make it. Every maker appends to args_ in the order it is called, so a command has to ask
 * for its arguments in the order of its parameters for CallText to print a faithful line. Call
 * then names the command and hands the object to BeforeCall. Output storage comes from a static
 * ring shared by all Args objects, and PlaceRealFiles supplies the files that the texts name.
 */
#include "tests/chaos/chaos_args.h"

#include <climits>
#include <cstddef>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

#include "engine/core/core_data.h"
#include "tests/support/audio_test_support.h"

namespace chaos {
namespace {

// Each operation can be undone, so different inputs never give the same result; 0 stays 0.
uint64_t Mix(uint64_t x) {
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// Resource numbers shared by every module, small modes and flags, and hostile sizes.
constexpr int kPool[] = {1, 2, 3};
constexpr int kSmall[] = {0, 1, 2, 3, 4};
constexpr int kSizes[] = {0, 1, 17, -5, 1000000, INT_MAX, 64, 256};
const float kFloats[] = {0.0f, -1.0f, 1e30f, std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::infinity(), 1.0f, 10.0f, 0.5f, 100.0f};

// Real files (copied into the run's folder), a missing one, folders, names that climb out of
// the folder, and text too long for any fixed buffer.
const std::string& LongText() {
  // Built once and kept, because Text hands out its c_str() pointer.
  static const std::string text(5000, 'k');
  return text;
}
// A draw picks by position, so adding, removing or moving an entry changes what earlier seeds
// replay.
const char* const kTexts[] = {
    "", "missing.x", "cube.x", "cube_binary.x", "cube.3ds", "model.md2", "model.mdl",
    "picture.png", "picture.bmp", "tone.wav", "sub", "..\\outside.txt", "sub\\..\\..\\up.dat",
    "new.dat", "Cube.X", nullptr /* the long text */};

struct RealFile {
  const char* source;
  const char* name;
};
const RealFile kRealFiles[] = {
    {"/usr/share/assimp/models/X/test_cube_text.x", "cube.x"},
    {"/usr/share/assimp/models/X/test_cube_binary.x", "cube_binary.x"},
    {"/usr/share/assimp/models/3DS/RotatingCube.3DS", "cube.3ds"},
    {"/usr/share/assimp/models/MD2/faerie.md2", "model.md2"},
    {"/usr/share/assimp/models/MDL/MDL (HL1)/man.mdl", "model.mdl"},
    {"/usr/share/assimp/models/3DS/test.png", "picture.png"},
    {"/usr/share/assimp/models/LWO/LWO2/white.bmp", "picture.bmp"},
};

// Text over 64 characters is written as a run of 'k', which fits LongText (5000 of them); a long
// entry of other characters would need its own form.
std::string Quote(const char* text) {
  if (!text) return "nullptr";
  if (std::strlen(text) > 64) return "std::string(" + std::to_string(std::strlen(text)) + ", 'k').c_str()";
  std::string out = "\"";
  for (const char* c = text; *c; ++c) {
    if (*c == '\\' || *c == '"') out += '\\';
    out += *c;
  }
  return out + "\"";
}

std::string FloatText(float value) {
  // printf would write nan and inf, which C++ does not read as values, hence the macros.
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INFINITY" : "-INFINITY";
  char text[32];
  std::snprintf(text, sizeof text, "%gf", value);
  return text;
}

}  // namespace

// Mix(0) is 0, so step + 1 keeps step 0 from adding nothing to the state.
Args::Args(uint64_t seed, uint64_t step) : state_(Mix(seed * 0x9E3779B97F4A7C15ull) ^ Mix(step + 1)) {}

uint64_t Args::Next() {
  state_ += 0x9E3779B97F4A7C15ull;
  return Mix(state_);
}

// The remainder by 10 picks the pool (half shared numbers, a fifth small ones, the rest sizes) and
// the bits from 8 up pick the entry. A draw of 517 gives 7, so kSizes, then 517 >> 8 = 2, so the
// value 17.
int Args::Int() {
  const uint64_t r = Next();
  int value;
  switch (r % 10) {
    case 0: case 1: case 2: case 3: case 4: value = kPool[(r >> 8) % std::size(kPool)]; break;
    case 5: case 6: value = kSmall[(r >> 8) % std::size(kSmall)]; break;
    default: value = kSizes[(r >> 8) % std::size(kSizes)]; break;
  }
  args_.push_back(value == INT_MAX ? "INT_MAX" : std::to_string(value));
  return value;
}

float Args::Float() {
  const float value = kFloats[Next() % std::size(kFloats)];
  args_.push_back(FloatText(value));
  return value;
}

const char* Args::Text() {
  const char* text = kTexts[Next() % std::size(kTexts)];
  if (!text) text = LongText().c_str();
  args_.push_back(Quote(text));
  return text;
}

char* Args::Buffer() {
  const char* text = kTexts[Next() % std::size(kTexts)];
  if (!text) text = LongText().c_str();
  constexpr size_t kSize = 64 * 1024;
  char* buffer = static_cast<char*>(Scratch(kSize));
  std::snprintf(buffer, kSize, "%s", text);
  args_.push_back("buffer /* " + Quote(text) + " in 64 KB */");
  return buffer;
}

char* Args::NoString() {
  args_.push_back("nullptr");
  return nullptr;
}

// Output storage: a ring of blocks, each reused well after the step that had it.
constexpr size_t kBlock = 64 * 1024 + 64, kBlocks = 32;
// Allocated at the first use and kept to the end. The block size, 65600, is a multiple of 64, so
// every block starts as well aligned as the first.
char* Arena() {
  static std::max_align_t* blocks = new std::max_align_t[kBlock * kBlocks / sizeof(std::max_align_t)];
  return reinterpret_cast<char*>(blocks);
}

// The 33rd request gets the first block again, whichever step asks. A size over one block aborts,
// as it would run into the next.
void* Args::Scratch(size_t size) {
  static size_t next = 0;
  if (size > kBlock) std::abort();
  void* block = Arena() + kBlock * (next++ % kBlocks);
  std::memset(block, 0, size);
  return block;
}

void Args::Call(const char* name) {
  name_ = name;
  BeforeCall(*this);
}

void Args::TakeString(char* text) {
  // A command that works in place hands back the caller's own buffer.
  if (text >= Arena() && text < Arena() + kBlock * kBlocks) return;
  // The callback gets the pointer's address and size 0. Null is skipped, since a command may
  // return no string.
  if (text && g_CoreData.AllocOrFreeCallback) g_CoreData.AllocOrFreeCallback(&text, 0);
}

std::string Args::CallText() const {
  std::string text = std::string(name_) + "(";
  for (size_t i = 0; i < args_.size(); ++i) text += (i ? ", " : "") + args_[i];
  return text + ");";
}

void PlaceRealFiles(const std::string& folder) {
  namespace fs = std::filesystem;
  for (const RealFile& file : kRealFiles) {
    // A model that is not installed is passed over, and its name then acts like the missing one.
    std::error_code ignored;
    fs::copy_file(file.source, fs::path(folder) / file.name, fs::copy_options::overwrite_existing,
                  ignored);
  }
  const std::vector<uint8_t> wav = audio_test::MakeWav(1, 11025, 16, std::vector<uint8_t>(2048, 0x40));
  std::ofstream(fs::path(folder) / "tone.wav", std::ios::binary)
      .write(reinterpret_cast<const char*>(wav.data()), std::streamsize(wav.size()));
  fs::create_directories(fs::path(folder) / "sub");
}

}  // namespace chaos
