// Vertex layouts: flexible vertex formats and vertex declarations decoded into the GL attribute
// bindings of device.h's AttributeLocation. Each distinct layout is kept once, with a number the
// vertex-array cache keys on. Internal to the graphics device.
#pragma once
#include <epoxy/gl.h>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/gfx/device.h"
#include "platform/gfx/fixed_function.h"

namespace platform::gfx {

constexpr uint32_t kLayoutMaxAttributes = kAttributeCount;

struct VertexAttribute {
  uint8_t location = 0;
  uint8_t stream = 0;
  uint16_t offset = 0;
  GLint components = 0;  // or GL_BGRA for colours
  GLenum type = GL_FLOAT;
  bool normalized = false;
};

struct VertexLayout {
  uint32_t id = 0;  // 1, 2, ... in the order layouts were first seen
  VertexAttribute attributes[kLayoutMaxAttributes];
  uint32_t attributeCount = 0;
  uint32_t streamMask = 0;    // streams read
  uint32_t fvfStride = 0;     // bytes per vertex of an FVF (0 for declarations)
  bool pretransformed = false;
  bool hasDiffuse = false;
  bool hasTexCoord0 = false;
  ffp::VertexLayout ffp;  // what the fixed-function programs see of it
};

uint32_t FvfVertexSize(uint32_t fvf);
uint32_t DeclTypeSize(uint8_t type);
// Elements up to the end marker; false for a malformed list (bad type, no end within the limit).
bool CountDeclarationElements(const VertexElement* elements, uint32_t* count);

class LayoutCache {
 public:
  const VertexLayout* ForFvf(uint32_t fvf);  // null for an FVF without a position
  const VertexLayout* ForDeclaration(const VertexElement* elements, uint32_t count);

 private:
  const VertexLayout* Intern(VertexLayout layout);
  std::unordered_map<uint32_t, const VertexLayout*> byFvf_;
  std::vector<std::unique_ptr<VertexLayout>> layouts_;
};

}  // namespace platform::gfx
