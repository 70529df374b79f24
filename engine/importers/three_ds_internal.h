// What the 3DS reader (three_ds_reader.cpp) and the .x text writer it feeds
// (three_ds_text_x.cpp) share: the reader's state, the model parts it hands over, and the text
// buffer. The reader walks the file twice; in the first pass the buffer is disabled and every
// write does nothing.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gfx/gfx_types.h"

namespace engine::importers::three_ds {

using platform::gfx::Matrix;
using platform::gfx::Vector3;

constexpr int kMaxNodes = 5000;  // keyframer nodes and objects a file may hold

// The model as .x text, built in memory. Appends do nothing while the buffer is disabled, and
// stop at the buffer's capacity (the text is then incomplete).
class TextXBuffer {
 public:
  static constexpr size_t kCapacity = 50000000;
  bool Enabled() const { return enabled_; }
  void Enable() { enabled_ = true; }
  void Append(std::string_view text) {
    if (!enabled_) return;
    if (text_.size() + text.size() <= kCapacity)
      text_ += text;
    else
      overflowed_ = true;
  }
  // False once an append did not fit: the text is cut and must not stand for the model.
  bool Complete() const { return !overflowed_; }
  void Appendf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
  bool enabled_ = false;
  bool overflowed_ = false;
};

struct Keyframer3dsKey {
  int16_t Frame;
  float Value[4];  // w, x, y, z for a rotation; x, y, z for a position or scale
};

struct Keyframer3dsNode {
  uint16_t Id = 0;
  std::string Name;
  std::vector<Keyframer3dsKey> Positions, Rotations, Scales;
};

// One triangle mesh as the reader has it when its chunk ends.
struct ThreeDsMesh {
  std::vector<Vector3> Vertices;
  std::vector<uint32_t> Faces;         // three corners each
  std::vector<float> TexCoords;        // u, v pairs
  std::vector<Vector3> CornerNormals;  // three per face
  std::string MaterialName;            // the last face material group read
  std::vector<uint16_t> Groups;        // the group of each face (empty: no groups)
  std::vector<std::string> GroupNames;
  bool HasMatrix = false;
  Matrix FrameMatrix;  // the frame's matrix (when HasMatrix)
};

struct ThreeDsMaterial {
  std::string Name;
  float Diffuse[3] = {0, 0, 0};
  float Specular[3] = {0, 0, 0};
  float Shininess = 0;
  std::string MapName;
};

// Text writing (three_ds_text_x.cpp).
void WriteTextXHeader(TextXBuffer& text);
void WriteTextXMaterial(TextXBuffer& text, ThreeDsMaterial& material);
void WriteTextXFrameOpening(TextXBuffer& text, const std::string& name);
void WriteTextXFrameClosing(TextXBuffer& text);
void WriteTextXMesh(TextXBuffer& text, const std::string& objectName, ThreeDsMesh& mesh);
void WriteTextXAnimationSet(TextXBuffer& text, const std::vector<Keyframer3dsNode>& nodes);

// Reading (three_ds_reader.cpp): both passes over the file's bytes; the keyframer nodes of
// the second pass are left in `nodes`. False when the file is not whole (a chunk reaches past
// the end of the file or of the chunk that holds it, or a face names a missing vertex).
bool Read3dsPasses(const std::vector<uint8_t>& file, TextXBuffer& text,
                   std::vector<Keyframer3dsNode>& nodes);

}  // namespace engine::importers::three_ds
