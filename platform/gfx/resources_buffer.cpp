// Vertex and index buffers, vertex declarations and shader objects.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "platform/gfx/device_impl.h"
#include "platform/win/record_blocks.h"

namespace platform::gfx {

// ---- Buffers ---------------------------------------------------------------------------------

namespace {

GLenum StoreUsage(uint32_t usage) { return (usage & kUsageDynamic) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW; }

// Zeros for the stores of new small buffers, made once: objects by the thousand each make two.
constexpr uint32_t kSharedZeroLength = 64 * 1024;
const uint8_t* SharedZeros() {
  static const std::vector<uint8_t> zeros(kSharedZeroLength, 0);
  return zeros.data();
}

}  // namespace

BufferCommon::BufferCommon(DeviceImpl* device, uint32_t length, uint32_t usage, Pool pool)
    : DeviceObject(device, false), length_(length), usage_(usage), pool_(pool) {
  // Dynamic buffers are rewritten whole, often: a store of their own lets each rewrite take a new
  // one while draws queued on the old contents finish.
  if (!(usage & kUsageDynamic) && BufferArena::Takes(length) && device->Arena().Take(length, &range_)) {
    shared_ = true;
    buffer_ = range_.buffer;
    if (KeepsCopy()) data_.assign(length, 0);
    return;
  }
  range_ = {};
  glGenBuffers(1, &buffer_);
  if (!buffer_) return;
  // The copy-write binding is used for every upload so vertex-array state is never disturbed.
  glBindBuffer(GL_COPY_WRITE_BUFFER, buffer_);
  if (KeepsCopy()) {
    data_.assign(length, 0);
    glBufferData(GL_COPY_WRITE_BUFFER, length, nullptr, StoreUsage(usage));
  } else {
    // No copy to start from: the store itself starts zeroed, as a copy would.
    if (length <= kSharedZeroLength) {
      glBufferData(GL_COPY_WRITE_BUFFER, length, SharedZeros(), StoreUsage(usage));
    } else {
      const std::vector<uint8_t> zeros(length, 0);
      glBufferData(GL_COPY_WRITE_BUFFER, length, zeros.data(), StoreUsage(usage));
    }
  }
}

BufferCommon::~BufferCommon() {
  if (!buffer_) return;
  if (shared_) {
    device_->Arena().Give(range_, length_, [this](GLuint block) { device_->ForgetBuffer(block); });
    return;
  }
  device_->ForgetBuffer(buffer_);
  glDeleteBuffers(1, &buffer_);
}

void BufferCommon::Upload(uint32_t offset, uint32_t size, const uint8_t* bytes, bool whole) {
  glBindBuffer(GL_COPY_WRITE_BUFFER, buffer_);
  if (whole && !shared_)
    glBufferData(GL_COPY_WRITE_BUFFER, size, bytes, StoreUsage(usage_));
  else
    glBufferSubData(GL_COPY_WRITE_BUFFER, range_.offset + offset, size, bytes);
}

bool BufferCommon::MeetsHeld(uint32_t begin, uint32_t end) const {
  auto after = held_.upper_bound(begin);
  if (after != held_.end() && after->first < end) return true;
  return after != held_.begin() && std::prev(after)->second > begin;
}

void BufferCommon::Hold(uint32_t begin, uint32_t end) {
  auto at = held_.upper_bound(begin);
  if (at != held_.begin() && std::prev(at)->second >= begin) {
    --at;
    begin = at->first;
  }
  while (at != held_.end() && at->first <= end) {
    end = std::max(end, at->second);
    at = held_.erase(at);
  }
  held_.emplace(begin, end);
}

Result BufferCommon::LockRange(uint32_t offset, uint32_t size, void** data, uint32_t flags) {
  const uint32_t length = Length();
  if (!data || offset > length) return kInvalidCall;
  if (size == 0) size = length - offset;
  if (size > length - offset) return kInvalidCall;
  const bool write = !(flags & kLockReadOnly) && size > 0;
  if (KeepsCopy()) {
    *data = data_.data() + offset;
    if (write) {
      if (dirtyEnd_ <= dirtyBegin_) {
        dirtyBegin_ = offset;
        dirtyEnd_ = offset + size;
      } else {
        dirtyBegin_ = std::min(dirtyBegin_, offset);
        dirtyEnd_ = std::max(dirtyEnd_, offset + size);
      }
    }
  } else {
    if (!buffer_) return kInvalidCall;
    // A lock inside a range still locked gets that range's own bytes, as it would the buffer's
    // memory: what is written through either pointer is there for both and reaches the buffer.
    // Most nested locks (a pool's meshes rewritten one by one) meet no range held: only those
    // that do look through the ranges.
    const bool meets = size > 0 && MeetsHeld(offset, offset + size);
    Scratch* within = nullptr;
    if (meets) {
      for (Scratch& held : scratch_)
        if (offset >= held.offset && offset + size <= held.offset + held.size) within = &held;
    }
    if (within) {
      within->write = within->write || write;
      *data = within->bytes.data() + (offset - within->offset);
      if (flags & kLockDiscard) discard_ = true;
      ++lockCount_;
      return kOk;
    }
    // A pointer handed out stays valid until the last unlock, however many locks follow.
    Scratch& range = scratch_.emplace_back(Scratch{offset, write, std::vector<uint8_t>(std::max(size, 1u), 0), size});
    // A discard of the whole buffer gives up its contents; anything else starts from them.
    const bool wholeDiscard = (flags & kLockDiscard) && offset == 0 && size == length;
    // A store nothing was uploaded to since creation still holds its zeros, as the range does.
    if (size > 0 && !wholeDiscard && !storeZero_) {
      glBindBuffer(GL_COPY_WRITE_BUFFER, buffer_);
      glGetBufferSubData(GL_COPY_WRITE_BUFFER, range_.offset + offset, size, range.bytes.data());
    }
    // What the locks still held wrote is not in the store yet; this range starts from it, and
    // goes up after them.
    if (meets && !wholeDiscard) {
      for (const Scratch& held : scratch_) {
        if (&held == &range || !held.write) continue;
        const uint32_t from = std::max(offset, held.offset);
        const uint32_t to = std::min(offset + size, held.offset + held.size);
        if (from < to) std::memcpy(range.bytes.data() + (from - offset), held.bytes.data() + (from - held.offset), to - from);
      }
    }
    if (size > 0) Hold(offset, offset + size);
    *data = range.bytes.data();
  }
  if (flags & kLockDiscard) discard_ = true;
  ++lockCount_;
  return kOk;
}

Result BufferCommon::UnlockRange() {
  if (lockCount_ == 0) return kInvalidCall;
  if (--lockCount_ > 0) return kOk;
  if (!KeepsCopy()) {
    // Ranges go up in the order they were locked, so a later lock's bytes win where two overlap.
    for (const Scratch& range : scratch_) {
      if (!range.write) continue;
      const uint32_t size = uint32_t(range.bytes.size());
      // A whole new store lets draws still queued on the old contents finish undisturbed; the
      // first upload has no contents worth keeping for them and fills the store it was made with.
      Upload(range.offset, size, range.bytes.data(), range.offset == 0 && size == Length() && !storeZero_);
      storeZero_ = false;
    }
    scratch_.clear();
    held_.clear();
    discard_ = false;
    return kOk;
  }
  if (dirtyEnd_ <= dirtyBegin_) return kOk;
  // A whole new store: GL can let draws still queued on the old contents finish undisturbed.
  const bool whole = discard_ || (dirtyBegin_ == 0 && dirtyEnd_ == Length());
  if (whole)
    Upload(0, Length(), data_.data(), true);
  else
    Upload(dirtyBegin_, dirtyEnd_ - dirtyBegin_, data_.data() + dirtyBegin_, false);
  dirtyBegin_ = dirtyEnd_ = 0;
  discard_ = false;
  return kOk;
}

namespace {
// Kept for the program's life: a buffer may still be released while statics are destroyed.
template <class T>
win::RecordBlocks& BufferBlocks() {
  static win::RecordBlocks* blocks =
      new win::RecordBlocks(sizeof(T), win::RecordBlocks::PerSmallBlock(sizeof(T)));
  return *blocks;
}
template <class T>
void* TakeBufferPlace(std::size_t size) {
  if (!win::kRecordsFromBlocks || size != sizeof(T)) return ::operator new(size);
  void* place = BufferBlocks<T>().Take();
  if (!place) throw std::bad_alloc();
  return place;
}
template <class T>
void GiveBufferPlace(void* place) {
  if (!win::kRecordsFromBlocks || !BufferBlocks<T>().Owns(place))
    ::operator delete(place);
  else
    BufferBlocks<T>().Give(place);
}
}  // namespace

void* VertexBufferImpl::operator new(std::size_t size) { return TakeBufferPlace<VertexBufferImpl>(size); }
void VertexBufferImpl::operator delete(void* place) { GiveBufferPlace<VertexBufferImpl>(place); }
void* IndexBufferImpl::operator new(std::size_t size) { return TakeBufferPlace<IndexBufferImpl>(size); }
void IndexBufferImpl::operator delete(void* place) { GiveBufferPlace<IndexBufferImpl>(place); }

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
