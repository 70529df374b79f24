// Draws and locks of small buffers that share GL storage, at the ends of their numbers: no draw
// reads a neighbour through a wrapped check, and every lock keeps the neighbours' bytes.
#include <climits>
#include <cstring>
#include <vector>

#include "gfx_fixture.h"

namespace gfxtest {
namespace {

constexpr uint32_t kBlack = 0xFF000000, kRed = 0xFFFF0000, kGreen = 0xFF00FF00;

// XYZRHW | DIFFUSE drawn with a stride of 32: four vertices fill exactly two grains of 64 bytes.
struct WideVertex {
  float x, y, z, rhw;
  uint32_t color;
  uint32_t pad[3];
};
constexpr uint32_t kWideFvf = kFvfXyzRhw | kFvfDiffuse;

class SharedBufferDrawTest : public GfxTest {
 protected:
  void SetUp() override {
    GfxTest::SetUp();
    UseVertexColours();
    device_->SetRenderState(kRsCullMode, kCullNone);
    device_->Clear(0, nullptr, kClearTarget | kClearZBuffer, kBlack, 1.0f, 0);
  }
  // A quad over pixels x0..x0+4 x 0..4 of one colour, in a buffer of its own (a shared range).
  VertexBuffer* Quad(float x0, uint32_t color, uint32_t usage = 0) {
    WideVertex v[4] = {{x0 - 0.5f, -0.5f, 0.5f, 1, color, {}},
                       {x0 + 3.5f, -0.5f, 0.5f, 1, color, {}},
                       {x0 - 0.5f, 3.5f, 0.5f, 1, color, {}},
                       {x0 + 3.5f, 3.5f, 0.5f, 1, color, {}}};
    VertexBuffer* vb = nullptr;
    if (device_->CreateVertexBuffer(sizeof(v), usage, kWideFvf, kPoolDefault, &vb) != kOk) return nullptr;
    void* data = nullptr;
    vb->Lock(0, 0, &data, 0);
    std::memcpy(data, v, sizeof(v));
    vb->Unlock();
    return vb;
  }
  IndexBuffer* Indices(const std::vector<uint32_t>& list, Format format) {
    const uint32_t size = format == kFmtIndex16 ? 2 : 4;
    IndexBuffer* ib = nullptr;
    if (device_->CreateIndexBuffer(uint32_t(list.size()) * size, 0, format, kPoolDefault, &ib) != kOk) return nullptr;
    void* data = nullptr;
    ib->Lock(0, 0, &data, 0);
    for (size_t i = 0; i < list.size(); ++i) std::memcpy(static_cast<uint8_t*>(data) + i * size, &list[i], size);
    ib->Unlock();
    return ib;
  }
  void Unbind() {
    device_->SetIndices(nullptr);
    device_->SetStreamSource(0, nullptr, 0, 0);
  }
  bool AnyLit() {
    for (uint32_t p : Pixels(backBuffer_))
      if (p != kBlack) return true;
    return false;
  }
};

// The shared range's start is added to the program's base vertex: at the end of an int that sum
// overflowed. Every vertex such a draw names lies past its buffer, so nothing is drawn.
TEST_F(SharedBufferDrawTest, ABaseVertexAtTheEndOfAnIntFromALaterRange) {
  VertexBuffer* a = Quad(0, kRed);
  VertexBuffer* b = Quad(8, kGreen);
  IndexBuffer* ib = Indices({0, 1, 2, 2, 1, 3}, kFmtIndex16);
  ASSERT_TRUE(a && b && ib);
  device_->SetFVF(kWideFvf);
  device_->SetStreamSource(0, b, 0, sizeof(WideVertex));
  device_->SetIndices(ib);
  device_->DrawIndexedPrimitive(kPtTriangleList, INT_MAX, 0, 4, 0, 2);
  device_->DrawIndexedPrimitive(kPtLineList, INT_MAX, 0, 4, 0, 3);
  EXPECT_FALSE(AnyLit());
  Unbind();
  ib->Release();
  b->Release();
  a->Release();
}

// A first vertex or index near 2^32 wrapped the check against the buffer's length to a small
// number; with the range's start added, the draw then read the buffer before it in the storage.
TEST_F(SharedBufferDrawTest, AStartNearTwoToTheThirtyTwoReadsNoOtherBuffer) {
  VertexBuffer* a = Quad(0, kRed);
  VertexBuffer* b = Quad(8, kGreen);
  ASSERT_TRUE(a && b);
  device_->SetFVF(kWideFvf);
  device_->SetStreamSource(0, b, 0, sizeof(WideVertex));
  EXPECT_EQ(device_->DrawPrimitive(kPtTriangleStrip, 0xFFFFFFFCu, 2), kInvalidCall);
  EXPECT_EQ(device_->DrawPrimitive(kPtTriangleList, 0xFFFFFFFDu, 1), kInvalidCall);
  EXPECT_EQ(BackPixel(1, 1), kBlack);
  IndexBuffer* ib = Indices({0, 1, 2, 2, 1, 3}, kFmtIndex16);
  ASSERT_TRUE(ib);
  device_->SetIndices(ib);
  EXPECT_EQ(device_->DrawIndexedPrimitive(kPtTriangleList, 0, 0, 4, 0xFFFFFFFDu, 1), kInvalidCall);
  EXPECT_EQ(device_->DrawIndexedPrimitive(kPtPointList, 0, 0, 4, 0xFFFFFFFFu, 1), kInvalidCall);
  EXPECT_FALSE(AnyLit());
  Unbind();
  ib->Release();
  b->Release();
  a->Release();
}

// A primitive count whose vertex count passes 2^32 wrapped to a small one that passed the check,
// and the draw was accepted.
TEST_F(SharedBufferDrawTest, APrimitiveCountPastTwoToTheThirtyTwoVertices) {
  VertexBuffer* a = Quad(0, kRed);
  ASSERT_TRUE(a);
  device_->SetFVF(kWideFvf);
  device_->SetStreamSource(0, a, 0, sizeof(WideVertex));
  EXPECT_EQ(device_->DrawPrimitive(kPtLineList, 0, 0x80000001u), kInvalidCall);
  EXPECT_EQ(device_->DrawPrimitive(kPtTriangleList, 0, 0x55555556u), kInvalidCall);
  IndexBuffer* ib = Indices({0, 1, 2, 3}, kFmtIndex32);
  ASSERT_TRUE(ib);
  device_->SetIndices(ib);
  EXPECT_EQ(device_->DrawIndexedPrimitive(kPtLineList, 0, 0, 4, 0, 0x80000001u), kInvalidCall);
  Unbind();
  ib->Release();
  a->Release();
}

// Locks at the edges of each range, out of order, nested, and after the last unlock; every
// neighbour keeps its bytes.
TEST_F(SharedBufferDrawTest, LocksAtTheEdgesKeepTheNeighbours) {
  const uint32_t sizes[] = {1, 2, 63, 64, 65, 127, 4096, 65535, 65536, 65537, 100000};
  const uint32_t usages[] = {0, kUsageWriteOnly, kUsageDynamic | kUsageWriteOnly};
  struct B {
    VertexBuffer* vb;
    std::vector<uint8_t> bytes;
  };
  std::vector<B> buffers;
  uint8_t mark = 1;
  for (uint32_t usage : usages)
    for (uint32_t size : sizes) {
      B b{nullptr, std::vector<uint8_t>(size)};
      ASSERT_EQ(device_->CreateVertexBuffer(size, usage, 0, kPoolDefault, &b.vb), kOk) << size;
      for (auto& x : b.bytes) x = mark++;
      void* data = nullptr;
      ASSERT_EQ(b.vb->Lock(0, 0, &data, 0), kOk);
      std::memcpy(data, b.bytes.data(), size);
      buffers.push_back(std::move(b));
    }
  // Unlocked in the opposite order from the locks.
  for (auto it = buffers.rbegin(); it != buffers.rend(); ++it) ASSERT_EQ(it->vb->Unlock(), kOk);
  for (B& b : buffers) {
    const uint32_t n = uint32_t(b.bytes.size());
    void* data = nullptr;
    EXPECT_EQ(b.vb->Lock(n, 1, &data, 0), kInvalidCall);
    EXPECT_EQ(b.vb->Lock(n + 1, 0, &data, 0), kInvalidCall);
    EXPECT_EQ(b.vb->Lock(1, 0xFFFFFFFFu, &data, 0), kInvalidCall);
    // The last byte, nested in a lock of nothing at the end.
    void* end = nullptr;
    ASSERT_EQ(b.vb->Lock(n, 0, &end, 0), kOk);
    ASSERT_EQ(b.vb->Lock(n - 1, 1, &data, 0), kOk);
    static_cast<uint8_t*>(data)[0] = uint8_t(~b.bytes[n - 1]);
    b.bytes[n - 1] = uint8_t(~b.bytes[n - 1]);
    EXPECT_EQ(b.vb->Unlock(), kOk);
    EXPECT_EQ(b.vb->Unlock(), kOk);
    EXPECT_EQ(b.vb->Unlock(), kInvalidCall);
  }
  // Every other buffer released while bound, then the bindings dropped, and new ones made over
  // the ranges given back.
  std::vector<VertexBuffer*> extra;
  for (size_t i = 0; i < buffers.size(); i += 2) {
    device_->SetStreamSource(0, buffers[i].vb, 0, 4);
    buffers[i].vb->Release();
    device_->SetStreamSource(0, nullptr, 0, 0);
    buffers[i].vb = nullptr;
    VertexBuffer* vb = nullptr;
    ASSERT_EQ(device_->CreateVertexBuffer(uint32_t(buffers[i].bytes.size()), 0, 0, kPoolDefault, &vb), kOk);
    void* data = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, &data, kLockDiscard), kOk);
    std::memset(data, 0xAB, buffers[i].bytes.size());
    vb->Unlock();
    extra.push_back(vb);
  }
  PresentParameters params = params_;
  ASSERT_EQ(device_->Reset(&params), kOk);
  for (B& b : buffers) {
    if (!b.vb) continue;
    void* data = nullptr;
    ASSERT_EQ(b.vb->Lock(0, 0, &data, kLockReadOnly), kOk);
    EXPECT_EQ(std::memcmp(data, b.bytes.data(), b.bytes.size()), 0) << b.bytes.size();
    b.vb->Unlock();
    b.vb->Release();
  }
  for (VertexBuffer* vb : extra) vb->Release();
}

// Released while bound as stream and indices, then drawn: the bindings hold them.
TEST_F(SharedBufferDrawTest, ReleasedWhileBoundStillDraws) {
  VertexBuffer* a = Quad(0, kRed, kUsageWriteOnly);
  IndexBuffer* ib = Indices({0, 1, 2, 2, 1, 3}, kFmtIndex32);
  ASSERT_TRUE(a && ib);
  device_->SetFVF(kWideFvf);
  device_->SetStreamSource(0, a, 0, sizeof(WideVertex));
  device_->SetIndices(ib);
  EXPECT_EQ(a->Release(), 0u);
  EXPECT_EQ(ib->Release(), 0u);
  // New buffers must not take the ranges still bound.
  VertexBuffer* b = Quad(8, kGreen);
  IndexBuffer* other = Indices({3, 3, 3, 3, 3, 3}, kFmtIndex32);
  EXPECT_EQ(device_->DrawIndexedPrimitive(kPtTriangleList, 0, 0, 4, 0, 2), kOk);
  EXPECT_EQ(BackPixel(1, 1), kRed);
  EXPECT_EQ(BackPixel(9, 1), kBlack);
  PresentParameters params = params_;
  ASSERT_EQ(device_->Reset(&params), kOk);
  // Reset unbinds: the last references go.
  UseVertexColours();
  device_->SetRenderState(kRsCullMode, kCullNone);
  device_->SetFVF(kWideFvf);
  EXPECT_EQ(device_->DrawIndexedPrimitive(kPtTriangleList, 0, 0, 4, 0, 2), kInvalidCall);
  device_->SetStreamSource(0, b, 0, sizeof(WideVertex));
  EXPECT_EQ(device_->DrawPrimitive(kPtTriangleStrip, 0, 2), kOk);
  device_->SetStreamSource(0, nullptr, 0, 0);
  other->Release();
  b->Release();
}

// A declaration's stream of stride 0 reads one vertex for every vertex, so no length check bounds
// the count, and the software driver worked through the billions of primitives asked (over 200 s).
// Counts are held to the caps' MaxPrimitiveCount.
TEST_F(SharedBufferDrawTest, AStrideOfZeroWithACountPastTheCapsIsRefused) {
  const VertexElement elements[] = {{0, 0, kDeclFloat4, 0, kDeclUsagePositionT, 0},
                                    {0, 16, kDeclColor, 0, kDeclUsageColor, 0}, kDeclEnd};
  VertexDeclaration* declaration = nullptr;
  ASSERT_EQ(device_->CreateVertexDeclaration(elements, &declaration), kOk);
  VertexBuffer* a = Quad(0, kRed);
  ASSERT_TRUE(a);
  device_->SetVertexDeclaration(declaration);
  device_->SetStreamSource(0, a, 0, 0);
  for (PrimitiveType type : {kPtLineList, kPtLineStrip, kPtPointList})
    for (uint32_t count : {0x7FFFFFFFu, 0x80000001u, 0xFFFFFFFFu}) {
      EXPECT_EQ(device_->DrawPrimitive(type, 0x7FFFFFFFu, count), kInvalidCall);
      EXPECT_EQ(device_->DrawPrimitive(type, 0xFFFFFFFFu, count), kInvalidCall);
    }
  Caps caps{};
  device_->GetDeviceCaps(&caps);
  EXPECT_EQ(device_->DrawPrimitive(kPtPointList, 0, caps.maxPrimitiveCount + 1), kInvalidCall);
  EXPECT_EQ(device_->DrawPrimitive(kPtPointList, 0, caps.maxPrimitiveCount), kOk);
  device_->SetStreamSource(0, nullptr, 0, 0);
  device_->SetVertexDeclaration(nullptr);
  declaration->Release();
  a->Release();
}

}  // namespace
}  // namespace gfxtest
