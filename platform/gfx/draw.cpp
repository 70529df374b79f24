// Draws: the one place where the shadow state reaches GL (ApplyDrawState), vertex arrays per
// layout and buffers, base-vertex indexed draws, and the streaming buffers behind the UP draws.
#include <cstring>

#include "platform/gfx/device_impl.h"

namespace platform::gfx {

namespace {

bool ValidPrimitive(PrimitiveType type) { return type >= kPtPointList && type <= kPtTriangleFan; }

GLenum GlPrimitive(PrimitiveType type) {
  switch (type) {
    case kPtPointList: return GL_POINTS;
    case kPtLineList: return GL_LINES;
    case kPtLineStrip: return GL_LINE_STRIP;
    case kPtTriangleList: return GL_TRIANGLES;
    case kPtTriangleStrip: return GL_TRIANGLE_STRIP;
    case kPtTriangleFan: return GL_TRIANGLE_FAN;
  }
  return GL_TRIANGLES;
}

// In 64 bits: a count near 2^32 primitives must not wrap to a few vertices that pass the checks.
uint64_t VertexCount(PrimitiveType type, uint64_t primitives) {
  switch (type) {
    case kPtPointList: return primitives;
    case kPtLineList: return primitives * 2;
    case kPtLineStrip: return primitives + 1;
    case kPtTriangleList: return primitives * 3;
    case kPtTriangleStrip: case kPtTriangleFan: return primitives + 2;
  }
  return 0;
}

size_t Mix(size_t h, size_t v) { return (h ^ v) * 0x100000001B3ull + (h >> 29); }

}  // namespace

// Both run once per draw whose buffers changed; the streams outside the layout are zero in
// every key of that layout, so only the layout's own are visited.
bool VertexArrayKey::operator==(const VertexArrayKey& o) const {
  if (layout != o.layout || indexBuffer != o.indexBuffer || streamMask != o.streamMask) return false;
  for (uint32_t mask = streamMask; mask; mask &= mask - 1) {
    const Stream& a = streams[__builtin_ctz(mask)];
    const Stream& b = o.streams[__builtin_ctz(mask)];
    if (a.buffer != b.buffer || a.offset != b.offset || a.stride != b.stride) return false;
  }
  return true;
}

size_t VertexArrayKeyHash::operator()(const VertexArrayKey& k) const {
  size_t h = Mix(k.layout, k.indexBuffer);
  for (uint32_t mask = k.streamMask; mask; mask &= mask - 1) {
    const VertexArrayKey::Stream& s = k.streams[__builtin_ctz(mask)];
    h = Mix(Mix(Mix(h, s.buffer), s.offset), s.stride);
  }
  return h;
}

const VertexLayout* DeviceImpl::CurrentLayout() {
  if (!layout_) layout_ = state_.declaration ? state_.declaration->Layout() : layouts_.ForFvf(state_.fvf);
  return layout_;
}

bool DeviceImpl::BindVertexArray(const VertexLayout* layout, const VertexArrayKey::Stream* streams,
                                 GLuint indexBuffer) {
  VertexArrayKey key;
  key.layout = layout->id;
  key.streamMask = layout->streamMask & ((1u << kMaxStreams) - 1);
  key.indexBuffer = indexBuffer;
  for (uint32_t s = 0; s < kMaxStreams; ++s) {
    if (!(key.streamMask & (1u << s))) continue;
    if (!streams[s].buffer) return false;
    key.streams[s] = streams[s];
  }
  auto found = vertexArrays_.find(key);
  GLuint array = 0;
  if (found != vertexArrays_.end()) {
    array = found->second;
  } else {
    glGenVertexArrays(1, &array);
    glBindVertexArray(array);
    for (uint32_t i = 0; i < layout->attributeCount; ++i) {
      const VertexAttribute& a = layout->attributes[i];
      const VertexArrayKey::Stream& s = key.streams[a.stream];
      glBindBuffer(GL_ARRAY_BUFFER, s.buffer);
      glEnableVertexAttribArray(a.location);
      glVertexAttribPointer(a.location, a.components, a.type, a.normalized ? GL_TRUE : GL_FALSE, GLsizei(s.stride),
                            reinterpret_cast<const void*>(uintptr_t(s.offset) + a.offset));
    }
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
    vertexArrays_.emplace(key, array);
    for (const auto& s : key.streams)
      if (s.buffer) vertexArraysByBuffer_[s.buffer].push_back(key);
    if (indexBuffer) vertexArraysByBuffer_[indexBuffer].push_back(key);
    applied_.vertexArray = array;
    return true;
  }
  if (applied_.vertexArray != array) {
    glBindVertexArray(array);
    applied_.vertexArray = array;
  }
  return true;
}

void DeviceImpl::ForgetBuffer(GLuint buffer) {
  auto found = vertexArraysByBuffer_.find(buffer);
  if (found == vertexArraysByBuffer_.end()) return;
  ++vertexArrayGeneration_;
  for (const VertexArrayKey& key : found->second) {
    auto entry = vertexArrays_.find(key);
    if (entry == vertexArrays_.end()) continue;
    if (applied_.vertexArray == entry->second) {
      applied_.vertexArray = ~0u;
      dirty_ |= kDirtyVertexInput;
    }
    glDeleteVertexArrays(1, &entry->second);
    vertexArrays_.erase(entry);
  }
  vertexArraysByBuffer_.erase(found);
}

bool DeviceImpl::BindStreams(const VertexLayout* layout) {
  const uint32_t mask = layout->streamMask & ((1u << kMaxStreams) - 1);
  const GLuint indexBuffer = state_.indices ? state_.indices->Name() : 0;
  // Objects drawn one after another from buffers of their own change the vertex array every draw:
  // the buffer's hint finds it without the table, and without gathering the other streams. It is
  // kept by the offset the stream was set with.
  const bool oneStream = mask != 0 && (mask & (mask - 1)) == 0;
  VertexBufferImpl::VertexArrayHint* hint = nullptr;
  uint32_t only = 0, onlyStride = 0;
  if (oneStream) {
    only = uint32_t(__builtin_ctz(mask));
    const StreamSource& source = state_.streams[only];
    if (!source.buffer) return false;
    onlyStride = source.stride ? source.stride : layout->fvfStride;
    hint = &source.buffer->vertexArrayHint;
    if (hint->generation == vertexArrayGeneration_ && hint->layout == layout->id && hint->indexBuffer == indexBuffer &&
        hint->offset == source.offset && hint->stride == onlyStride) {
      if (applied_.vertexArray != hint->array) {
        glBindVertexArray(hint->array);
        applied_.vertexArray = hint->array;
      }
      streamVertexShift_ = hint->vertexShift;
      dirty_ &= ~kDirtyVertexInput;
      return true;
    }
  }
  VertexArrayKey::Stream streams[kMaxStreams] = {};
  for (uint32_t s = 0; s < kMaxStreams; ++s) {
    if (!(mask & (1u << s))) continue;
    const StreamSource& source = state_.streams[s];
    if (!source.buffer) return false;
    streams[s] = {source.buffer->Name(), source.buffer->Base() + source.offset,
                  source.stride ? source.stride : layout->fvfStride};
  }
  // With one stream, the whole vertices before its start in the GL buffer are left to the draw's
  // first or base vertex, so buffers sharing a GL buffer share the vertex arrays too.
  streamVertexShift_ = 0;
  if (oneStream && streams[only].stride) {
    streamVertexShift_ = int32_t(streams[only].offset / streams[only].stride);
    streams[only].offset %= streams[only].stride;
  }
  if (!BindVertexArray(layout, streams, indexBuffer)) return false;
  if (hint) *hint = {vertexArrayGeneration_, layout->id, state_.streams[only].offset, onlyStride, indexBuffer,
                     applied_.vertexArray, streamVertexShift_};
  dirty_ &= ~kDirtyVertexInput;
  return true;
}

bool DeviceImpl::ApplyDrawState(PrimitiveType type, uint32_t primitiveCount, const VertexLayout*& layout) {
  // A count past the caps is refused: with a stream of stride 0 it passes every buffer check, and
  // the driver would work through billions of primitives.
  if (primitiveCount > kMaxPrimitiveCount) return false;
  layout = CurrentLayout();
  if (!layout || !ValidPrimitive(type) || !renderTargets_[0]) return false;
  FlushUploads();
  if (dirty_ & kDirtyTargets) ApplyTargets();
  MarkTargetsWritten();
  if (dirty_ & kDirtyViewport) ApplyViewport();
  if (dirty_ & kDirtyBlend) ApplyBlend();
  if (dirty_ & kDirtyDepth) ApplyDepth();
  if (dirty_ & kDirtyStencil) ApplyStencil();
  if (dirty_ & kDirtyRaster) ApplyRaster();
  dirty_ &= ~(kDirtyViewport | kDirtyBlend | kDirtyDepth | kDirtyStencil | kDirtyRaster);
  if (dirtyTextures_ | dirtySamplers_) ApplyTextures();
  if (!BindProgram(type, primitiveCount, layout)) return false;
  // The line rule's quads stand for lines: never culled nor drawn as outlines. The next draw
  // applies the state's own again.
  if (lineRule_ && (applied_.cull || applied_.polygonMode != GL_FILL)) {
    glDisable(GL_CULL_FACE);
    applied_.cull = false;
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    applied_.polygonMode = GL_FILL;
    dirty_ |= kDirtyRaster;
  }
  return true;
}

// ---- Draws from buffers ----------------------------------------------------------------------

// In a heavy frame, what is issued so far goes to the driver at a half, three quarters, seven
// eighths and so on of the last frame's primitives, while what is left after the hand-over is
// still kHandOverLeastLeft or more: a software rasteriser then fills each part while the rest is
// still being issued, and what is left for it at the present is the last part instead of the
// whole frame. Each hand-over costs the rasteriser a round of its own, so smaller parts lose what
// the overlap gains. No part grows past kHandOverMostPart primitives, in the first frame too: a
// software rasteriser holds all of a part's binned triangles until it has filled them, which for
// thousands of objects is tens of megabytes a part.
void DeviceImpl::CountDraw(uint32_t primitiveCount) {
  // Only a draw with the stencil test on can write the stencil.
  if (applied_.stencilTest && depthStencil_) depthStencil_->SetKnownStencil(-1);
  ++stats_.drawCalls;
  stats_.primitives += primitiveCount;
  const uint64_t issued = stats_.primitives - primitivesAtPresent_;
  if (issued - primitivesAtHandOver_ >= kHandOverMostPart) {
    HandOverFullPart(issued);
    return;
  }
  if (lastFramePrimitives_ < kHandOverFramesFrom) return;
  const uint64_t parts = uint64_t(2) << handOvers_;  // 2, 4, 8, ...
  if (lastFramePrimitives_ / parts < kHandOverLeastLeft) return;
  if (parts * issued >= (parts - 1) * lastFramePrimitives_) {
    ++handOvers_;
    HandOver(issued);
  }
}

void DeviceImpl::HandOver(uint64_t issued) {
  primitivesAtHandOver_ = issued;
  glFlush();
}

// A frame of millions of primitives is issued faster than a software rasteriser fills it, and
// every part handed over waits binned in the driver's memory until filled: a hundred bytes and
// more a triangle. Each full part is handed over with a fence at its end, and the part before it
// is then waited for, so no more than two full parts are ever held.
void DeviceImpl::HandOverFullPart(uint64_t issued) {
  const GLsync end = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  HandOver(issued);
  if (partBefore_) {
    glClientWaitSync(partBefore_, 0, kPartWaitNanoseconds);
    glDeleteSync(partBefore_);
  }
  partBefore_ = end;
}

void DeviceImpl::ForgetPartBefore() {
  if (partBefore_) glDeleteSync(partBefore_);
  partBefore_ = nullptr;
}

// Where the program cannot draw lines by Direct3D's rule (line_raster.h), GL's lines stand in:
// they never draw their last pixel, which Direct3D draws unless LASTPIXEL is FALSE. Each line's
// end vertex is then drawn again as a one-pixel point through the line's own program, so it gets
// the colour, depth and fog the line has there. A strip's inner ends are the next line's first
// pixels already.
void DeviceImpl::DrawLastPixels(PrimitiveType type, uint32_t primitiveCount, uint32_t first, GLenum indexType,
                                uint32_t indexSize, int32_t baseVertex, uint32_t indexBase) {
  if ((type != kPtLineList && type != kPtLineStrip) || !state_.renderStates[kRsLastPixel] || lineRule_) return;
  const uint32_t ends = type == kPtLineList ? primitiveCount : 1;
  const uint32_t step = type == kPtLineList ? 2 : 0;
  const uint32_t last = type == kPtLineList ? first + 1 : first + primitiveCount;
  glDisable(GL_PROGRAM_POINT_SIZE);  // the line's program writes no size: GL's 1.0 then holds
  lastPixelCounts_.assign(ends, 1);
  if (!indexType) {
    lastPixelFirsts_.resize(ends);
    for (uint32_t i = 0; i < ends; ++i) lastPixelFirsts_[i] = GLint(last + i * step);
    glMultiDrawArrays(GL_POINTS, lastPixelFirsts_.data(), lastPixelCounts_.data(), GLsizei(ends));
  } else {
    lastPixelIndices_.resize(ends);
    lastPixelBases_.assign(ends, baseVertex);
    for (uint32_t i = 0; i < ends; ++i)
      lastPixelIndices_[i] = reinterpret_cast<const void*>(indexBase + uintptr_t(last + i * step) * indexSize);
    glMultiDrawElementsBaseVertex(GL_POINTS, lastPixelCounts_.data(), indexType, lastPixelIndices_.data(),
                                  GLsizei(ends), lastPixelBases_.data());
  }
  glEnable(GL_PROGRAM_POINT_SIZE);
}

Result DeviceImpl::DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) {
  CpuTimeScope timed(cpuTiming_, stats_.drawCpuNanoseconds);
  PassCountScope counted(*this, primitiveCount);
  if (primitiveCount == 0) return kOk;
  const uint64_t vertices = VertexCount(type, primitiveCount);
  const VertexLayout* layout = nullptr;
  if (!ApplyDrawState(type, primitiveCount, layout)) return kInvalidCall;
  for (uint32_t s = 0; s < kMaxStreams; ++s) {
    if (!(layout->streamMask & (1u << s))) continue;
    const StreamSource& source = state_.streams[s];
    if (!source.buffer) return kInvalidCall;
    const uint32_t stride = source.stride ? source.stride : layout->fvfStride;
    // Never let GL read past the end of the buffer.
    if (uint64_t(source.offset) + (startVertex + vertices) * stride > source.buffer->Length())
      return kInvalidCall;
  }
  if ((dirty_ & kDirtyVertexInput) && !BindStreams(layout)) return kInvalidCall;
  const GLint first = GLint(startVertex) + streamVertexShift_;
  glDrawArrays(GlPrimitive(type), first, GLsizei(vertices));
  DrawLastPixels(type, primitiveCount, uint32_t(first), 0, 0, 0, 0);
  CountDraw(primitiveCount);
  return kOk;
}

Result DeviceImpl::DrawIndexedPrimitive(PrimitiveType type, int32_t baseVertexIndex, uint32_t, uint32_t,
                                        uint32_t startIndex, uint32_t primitiveCount) {
  CpuTimeScope timed(cpuTiming_, stats_.drawCpuNanoseconds);
  PassCountScope counted(*this, primitiveCount);
  if (primitiveCount == 0) return kOk;
  IndexBufferImpl* indices = state_.indices;
  if (!indices) return kInvalidCall;
  const uint64_t count = VertexCount(type, primitiveCount);
  if ((startIndex + count) * indices->IndexSize() > indices->Length()) return kInvalidCall;
  const VertexLayout* layout = nullptr;
  if (!ApplyDrawState(type, primitiveCount, layout)) return kInvalidCall;
  if ((dirty_ & kDirtyVertexInput) && !BindStreams(layout)) return kInvalidCall;
  const GLenum indexType = indices->IndexSize() == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
  // Past an int every vertex the draw names lies past its buffer: nothing is drawn.
  const int64_t shiftedBase = int64_t(baseVertexIndex) + streamVertexShift_;
  if (shiftedBase > INT32_MAX) return kOk;
  const int32_t baseVertex = int32_t(shiftedBase);
  glDrawElementsBaseVertex(
      GlPrimitive(type), GLsizei(count), indexType,
      reinterpret_cast<const void*>(uintptr_t(indices->Base()) + uintptr_t(startIndex) * indices->IndexSize()),
      baseVertex);
  DrawLastPixels(type, primitiveCount, startIndex, indexType, indices->IndexSize(), baseVertex, indices->Base());
  CountDraw(primitiveCount);
  return kOk;
}

// ---- Draws from the engine's memory ----------------------------------------------------------

namespace {
void StoreStreamBlock(StreamRing::Block& block, uint32_t size) {
  glBindBuffer(GL_COPY_WRITE_BUFFER, block.buffer);
  glBufferData(GL_COPY_WRITE_BUFFER, size, nullptr, GL_STREAM_DRAW);
  block.size = size;
}

StreamRing::Block MakeStreamBlock(uint32_t size) {
  StreamRing::Block block;
  glGenBuffers(1, &block.buffer);
  StoreStreamBlock(block, size);
  return block;
}

bool ReadsDone(GLsync fence, GLuint64 timeout) {
  const GLenum status = glClientWaitSync(fence, timeout ? GL_SYNC_FLUSH_COMMANDS_BIT : 0, timeout);
  return status != GL_TIMEOUT_EXPIRED;  // a failed wait has nothing left to wait for
}

// Moves the ring to a block the GPU no longer reads that holds `bytes`: the next one when its
// fence has passed, else a new block while the ring is below its cap, else the next one after waiting.
StreamRing::Block& NextStreamBlock(StreamRing& ring, uint32_t bytes) {
  StreamRing::Block& full = ring.blocks[ring.current];
  full.readsDone = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  if (bytes > ring.blockSize) ring.blockSize = bytes * 2;
  const size_t next = (ring.current + 1) % ring.blocks.size();
  GLsync fence = ring.blocks[next].readsDone;
  if (fence && !ReadsDone(fence, 0) && ring.blocks.size() < StreamRing::kMaxBlocks) {
    ring.blockSize = std::max(ring.blockSize, std::min(2 * ring.blocks[ring.current].size, ring.grownBlockSize));
    ring.blocks.insert(ring.blocks.begin() + std::ptrdiff_t(ring.current + 1), MakeStreamBlock(ring.blockSize));
    ring.current += 1;
    ring.cursor = 0;
    return ring.blocks[ring.current];
  }
  if (fence) {
    while (!ReadsDone(fence, 1000000000ull)) {
    }
    glDeleteSync(fence);
  }
  StreamRing::Block& block = ring.blocks[next];
  block.readsDone = nullptr;
  if (block.size < bytes) StoreStreamBlock(block, ring.blockSize);
  ring.current = next;
  ring.cursor = 0;
  return block;
}

struct Streamed {
  GLuint buffer;
  uint32_t offset;
};

// Appends bytes to the ring's current block, moving to the next block when they do not fit.
Streamed Stream(StreamRing& ring, uint32_t alignment, const void* data, uint32_t bytes) {
  StreamRing::Block* block = &ring.blocks[ring.current];
  uint32_t offset = (ring.cursor + alignment - 1) / alignment * alignment;
  if (uint64_t(offset) + bytes > block->size) {
    block = &NextStreamBlock(ring, bytes);
    offset = 0;
  }
  glBindBuffer(GL_COPY_WRITE_BUFFER, block->buffer);
  void* target = glMapBufferRange(GL_COPY_WRITE_BUFFER, offset, bytes,
                                  GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT | GL_MAP_INVALIDATE_RANGE_BIT);
  if (target) {
    std::memcpy(target, data, bytes);
    glUnmapBuffer(GL_COPY_WRITE_BUFFER);
  } else {
    glBufferSubData(GL_COPY_WRITE_BUFFER, offset, bytes, data);
  }
  ring.cursor = offset + bytes;
  return {block->buffer, offset};
}
}  // namespace

void OpenStreamRing(StreamRing& ring, uint32_t firstBlockSize, uint32_t grownBlockSize) {
  ring.blockSize = firstBlockSize;
  ring.grownBlockSize = grownBlockSize;
  ring.blocks.push_back(MakeStreamBlock(firstBlockSize));
}

void CloseStreamRing(StreamRing& ring) {
  for (StreamRing::Block& block : ring.blocks) {
    if (block.readsDone) glDeleteSync(block.readsDone);
    glDeleteBuffers(1, &block.buffer);
  }
  ring = StreamRing();
}

Result DeviceImpl::DrawStreamed(PrimitiveType type, uint32_t primitiveCount, const void* vertexData,
                                uint32_t vertexStride, uint32_t firstVertex, uint32_t vertexCount,
                                const void* indexData, Format indexFormat) {
  CpuTimeScope timed(cpuTiming_, stats_.drawCpuNanoseconds);
  PassCountScope counted(*this, primitiveCount);
  if (!vertexData || vertexStride == 0) return kInvalidCall;
  if (primitiveCount == 0) return kOk;
  const VertexLayout* layout = nullptr;
  if (!ApplyDrawState(type, primitiveCount, layout) || layout->streamMask != 1u) return kInvalidCall;
  const Streamed vertices =
      Stream(streamVertices_, vertexStride, static_cast<const uint8_t*>(vertexData) + size_t(firstVertex) * vertexStride,
             vertexCount * vertexStride);
  const int32_t streamedFirst = int32_t(vertices.offset / vertexStride);
  VertexArrayKey::Stream streams[kMaxStreams] = {};
  streams[0] = {vertices.buffer, 0, vertexStride};
  const uint32_t count = uint32_t(VertexCount(type, primitiveCount));
  if (!indexData) {
    BindVertexArray(layout, streams, 0);
    glDrawArrays(GlPrimitive(type), streamedFirst, GLsizei(count));
    DrawLastPixels(type, primitiveCount, uint32_t(streamedFirst), 0, 0, 0, 0);
  } else {
    const uint32_t indexSize = indexFormat == kFmtIndex32 ? 4 : 2;
    const Streamed indices = Stream(streamIndices_, 4, indexData, count * indexSize);
    BindVertexArray(layout, streams, indices.buffer);
    glDrawElementsBaseVertex(GlPrimitive(type), GLsizei(count), indexSize == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                             reinterpret_cast<const void*>(uintptr_t(indices.offset)),
                             streamedFirst - int32_t(firstVertex));
    DrawLastPixels(type, primitiveCount, indices.offset / indexSize, indexSize == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                   indexSize, streamedFirst - int32_t(firstVertex), 0);
  }
  // As in Direct3D, an UP draw leaves stream 0 (and the indices) unset.
  Rebind(state_.streams[0].buffer, static_cast<VertexBufferImpl*>(nullptr));
  state_.streams[0].offset = state_.streams[0].stride = 0;
  if (indexData) Rebind(state_.indices, static_cast<IndexBufferImpl*>(nullptr));
  dirty_ |= kDirtyVertexInput;
  CountDraw(primitiveCount);
  return kOk;
}

Result DeviceImpl::DrawPrimitiveUP(PrimitiveType type, uint32_t primitiveCount, const void* vertexData,
                                   uint32_t vertexStride) {
  return DrawStreamed(type, primitiveCount, vertexData, vertexStride, 0, uint32_t(VertexCount(type, primitiveCount)), nullptr,
                      kFmtUnknown);
}

Result DeviceImpl::DrawIndexedPrimitiveUP(PrimitiveType type, uint32_t minVertexIndex, uint32_t numVertices,
                                          uint32_t primitiveCount, const void* indexData, Format indexFormat,
                                          const void* vertexData, uint32_t vertexStride) {
  if (!indexData || (indexFormat != kFmtIndex16 && indexFormat != kFmtIndex32) || numVertices == 0)
    return kInvalidCall;
  return DrawStreamed(type, primitiveCount, vertexData, vertexStride, minVertexIndex, numVertices, indexData,
                      indexFormat);
}

}  // namespace platform::gfx
