// Vertex and index buffers, vertex declarations and shader objects.
#include <algorithm>

#include "platform/gfx/device_impl.h"

namespace platform::gfx {

// ---- Buffers ---------------------------------------------------------------------------------

BufferCommon::BufferCommon(DeviceImpl* device, uint32_t length, uint32_t usage, Pool pool)
    : DeviceObject(device, false), data_(length, 0), usage_(usage), pool_(pool) {
  glGenBuffers(1, &buffer_);
  if (!buffer_) return;
  // The copy-write binding is used for every upload so vertex-array state is never disturbed.
  glBindBuffer(GL_COPY_WRITE_BUFFER, buffer_);
  glBufferData(GL_COPY_WRITE_BUFFER, length, nullptr, (usage & kUsageDynamic) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
}

BufferCommon::~BufferCommon() {
  if (!buffer_) return;
  device_->ForgetBuffer(buffer_);
  glDeleteBuffers(1, &buffer_);
}

Result BufferCommon::LockRange(uint32_t offset, uint32_t size, void** data, uint32_t flags) {
  const uint32_t length = Length();
  if (!data || offset > length) return kInvalidCall;
  if (size == 0) size = length - offset;
  if (size > length - offset) return kInvalidCall;
  *data = data_.data() + offset;
  if (!(flags & kLockReadOnly) && size > 0) {
    if (dirtyEnd_ <= dirtyBegin_) {
      dirtyBegin_ = offset;
      dirtyEnd_ = offset + size;
    } else {
      dirtyBegin_ = std::min(dirtyBegin_, offset);
      dirtyEnd_ = std::max(dirtyEnd_, offset + size);
    }
  }
  if (flags & kLockDiscard) discard_ = true;
  ++lockCount_;
  return kOk;
}

Result BufferCommon::UnlockRange() {
  if (lockCount_ == 0) return kInvalidCall;
  if (--lockCount_ > 0 || dirtyEnd_ <= dirtyBegin_) return kOk;
  glBindBuffer(GL_COPY_WRITE_BUFFER, buffer_);
  if (discard_ || (dirtyBegin_ == 0 && dirtyEnd_ == Length())) {
    // A whole new store: GL can let draws still queued on the old contents finish undisturbed.
    glBufferData(GL_COPY_WRITE_BUFFER, Length(), data_.data(),
                 (usage_ & kUsageDynamic) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
  } else {
    glBufferSubData(GL_COPY_WRITE_BUFFER, dirtyBegin_, dirtyEnd_ - dirtyBegin_, data_.data() + dirtyBegin_);
  }
  dirtyBegin_ = dirtyEnd_ = 0;
  discard_ = false;
  return kOk;
}

VertexBufferImpl::VertexBufferImpl(DeviceImpl* device, uint32_t length, uint32_t usage, uint32_t fvf, Pool pool)
    : BufferCommon(device, length, usage, pool), fvf_(fvf) {}

Result VertexBufferImpl::GetDevice(Device** device) {
  if (!device) return kInvalidCall;
  device_->AddRef();
  *device = device_;
  return kOk;
}

Result VertexBufferImpl::GetDesc(VertexBufferDesc* desc) {
  if (!desc) return kInvalidCall;
  *desc = {kFmtVertexData, kRtypeVertexBuffer, usage_, pool_, Length(), fvf_};
  return kOk;
}

IndexBufferImpl::IndexBufferImpl(DeviceImpl* device, uint32_t length, uint32_t usage, Format format, Pool pool)
    : BufferCommon(device, length, usage, pool), format_(format) {}

Result IndexBufferImpl::GetDevice(Device** device) {
  if (!device) return kInvalidCall;
  device_->AddRef();
  *device = device_;
  return kOk;
}

Result IndexBufferImpl::GetDesc(IndexBufferDesc* desc) {
  if (!desc) return kInvalidCall;
  *desc = {format_, kRtypeIndexBuffer, usage_, pool_, Length()};
  return kOk;
}

// ---- Declarations ----------------------------------------------------------------------------

VertexDeclarationImpl::VertexDeclarationImpl(DeviceImpl* device, const VertexElement* elements, uint32_t count,
                                             const VertexLayout* layout)
    : DeviceObject(device, false), elements_(elements, elements + count), layout_(layout) {
  elements_.push_back(kDeclEnd);
}

Result VertexDeclarationImpl::GetDeclaration(VertexElement* elements, uint32_t* count) {
  if (!count) return kInvalidCall;
  *count = uint32_t(elements_.size());
  if (elements) std::copy(elements_.begin(), elements_.end(), elements);
  return kOk;
}

// ---- Shaders ---------------------------------------------------------------------------------

ShaderCommon::ShaderCommon(DeviceImpl* device, GLuint shader, uint32_t id)
    : DeviceObject(device, false), shader_(shader), id_(id) {}

ShaderCommon::~ShaderCommon() {
  device_->ForgetShader(id_);
  glDeleteShader(shader_);
}

}  // namespace platform::gfx
