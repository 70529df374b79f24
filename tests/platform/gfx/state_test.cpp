// The state shadow: Direct3D's defaults, a Get for every Set, state blocks, scenes, reference counts.
#include "gfx_fixture.h"

namespace gfxtest {
namespace {

using StateTest = GfxTest;

// Checks the device's record of its state by setting values and reading them back, mostly without
// drawing. The tests start from the defaults, go on to Set and Get pairs with the first index past
// each range, and then cover the places where one call changes other state: binding a render
// target, applying a state block, and Reset. State blocks are tested by recording or capturing
// values, overwriting them on the device, and seeing which come back after Apply. The later tests
// follow scene pairing, reference counts and buffer sizes. Objects returned by a Get carry a
// reference that the test has to release.
uint32_t Bits(float f) {
  uint32_t u;
  // Copying the bytes keeps the float's bit pattern, which is how float render states travel in a
  // uint32_t: 1.0f becomes 0x3F800000, where a cast would give 1.
  std::memcpy(&u, &f, 4);
  return u;
}

// Nothing may be set before these reads, as they look at the device just as the fixture hands it
// over.
TEST_F(StateTest, RenderStatesStartAtDirect3DsDefaults) {
  const std::pair<RenderState, uint32_t> defaults[] = {
      {kRsZEnable, 1},  // an automatic depth surface was asked for
      {kRsFillMode, kFillSolid},        {kRsShadeMode, kShadeGouraud},   {kRsZWriteEnable, 1},
      {kRsAlphaTestEnable, 0},          {kRsLastPixel, 1},               {kRsSrcBlend, kBlendOne},
      {kRsDestBlend, kBlendZero},       {kRsCullMode, kCullCcw},         {kRsZFunc, kCmpLessEqual},
      {kRsAlphaFunc, kCmpAlways},       {kRsDitherEnable, 0},            {kRsAlphaBlendEnable, 0},
      {kRsFogEnable, 0},                {kRsSpecularEnable, 0},          {kRsFogEnd, Bits(1.0f)},
      {kRsFogDensity, Bits(1.0f)},      {kRsStencilFunc, kCmpAlways},    {kRsStencilMask, 0xFFFFFFFF},
      {kRsStencilWriteMask, 0xFFFFFFFF}, {kRsTextureFactor, 0xFFFFFFFF}, {kRsClipping, 1},
      {kRsLighting, 1},                 {kRsAmbient, 0},                 {kRsColorVertex, 1},
      {kRsLocalViewer, 1},              {kRsDiffuseMaterialSource, kMcsColor1},
      {kRsSpecularMaterialSource, kMcsColor2}, {kRsAmbientMaterialSource, kMcsMaterial},
      {kRsPointSize, Bits(1.0f)},       {kRsPointScaleA, Bits(1.0f)},    {kRsPointSizeMax, Bits(64.0f)},
      {kRsColorWriteEnable, 0xF},       {kRsBlendOp, kBlendOpAdd},       {kRsBlendFactor, 0xFFFFFFFF},
      {kRsSrgbWriteEnable, 0},          {kRsDepthBias, 0},               {kRsSrcBlendAlpha, kBlendOne},
      {kRsDestBlendAlpha, kBlendZero},  {kRsMultiSampleMask, 0xFFFFFFFF}, {kRsDebugMonitorToken, 0xBAADCAFE},
      {kRsAdaptiveTessX, 0},            {kRsAdaptiveTessZ, Bits(1.0f)},  {kRsAdaptiveTessW, Bits(1.0f)},
  };
  // A failed Get ends the test, because the value would mean nothing, while a wrong value is
  // reported with its state number and the loop goes on.
  for (auto [state, value] : defaults) {
    uint32_t got = 0;
    ASSERT_EQ(device_->GetRenderState(state, &got), kOk);
    EXPECT_EQ(got, value) << "state " << state;
  }
  uint32_t v = 0;
  // Stage 0 starts out modulating and stage 1 disabled, so stages have to be initialised by index
  // and not all from one set of values.
  device_->GetTextureStageState(0, kTssColorOp, &v); EXPECT_EQ(v, uint32_t(kTopModulate));
  device_->GetTextureStageState(1, kTssColorOp, &v); EXPECT_EQ(v, uint32_t(kTopDisable));
  device_->GetTextureStageState(0, kTssAlphaOp, &v); EXPECT_EQ(v, uint32_t(kTopSelectArg1));
  // The default coordinate set is the stage's own number, hence 3 for stage 3.
  device_->GetTextureStageState(3, kTssTexCoordIndex, &v); EXPECT_EQ(v, 3u);
  device_->GetTextureStageState(2, kTssColorArg1, &v); EXPECT_EQ(v, uint32_t(kTaTexture));
  device_->GetTextureStageState(2, kTssColorArg2, &v); EXPECT_EQ(v, uint32_t(kTaCurrent));
  device_->GetSamplerState(0, kSampMinFilter, &v); EXPECT_EQ(v, uint32_t(kTexfPoint));
  device_->GetSamplerState(5, kSampAddressU, &v); EXPECT_EQ(v, uint32_t(kTaddressWrap));
  device_->GetSamplerState(0, kSampMipFilter, &v); EXPECT_EQ(v, uint32_t(kTexfNone));
  Viewport viewport{};
  device_->GetViewport(&viewport);
  EXPECT_EQ(viewport.width, kSize);
  EXPECT_EQ(viewport.maxZ, 1.0f);
  Matrix m{};
  device_->GetTransform(kTsWorld, &m);
  // One element on the diagonal and one off it tell an identity matrix from a zeroed one.
  EXPECT_EQ(m._11, 1.0f);
  EXPECT_EQ(m._12, 0.0f);
}

TEST_F(StateTest, EverySetIsReadBackByItsGet) {
  // The value depends on the state's number, so state 7 must read back 0x1007 and a Get that
  // answers from another slot is caught. Many of these numbers mean nothing to their state: the
  // device has to store them without judging them.
  for (uint32_t state = 0; state < kRenderStateCount; ++state) {
    ASSERT_EQ(device_->SetRenderState(RenderState(state), 0x1000 + state), kOk);
    uint32_t v = 0;
    device_->GetRenderState(RenderState(state), &v);
    EXPECT_EQ(v, 0x1000 + state);
  }
  // The loop has just shown every number below kRenderStateCount to be accepted; 256 is outside
  // that range.
  EXPECT_EQ(device_->SetRenderState(RenderState(256), 1), kInvalidCall);
  uint32_t v = 0;
  device_->SetTextureStageState(7, kTssConstant, 0x12345678);
  device_->GetTextureStageState(7, kTssConstant, &v); EXPECT_EQ(v, 0x12345678u);
  // Stage 7 is the last one, so 8 must be refused and not written past the end of the stages.
  EXPECT_EQ(device_->SetTextureStageState(8, kTssColorOp, 1), kInvalidCall);
  // Sampler numbers come in two ranges, 0 to 15 and 256 to 260. They cannot index one array
  // directly, so the device has to map the upper range, and the value sampler + 1 shows up two
  // samplers that share a slot with different values.
  for (uint32_t sampler : {0u, 15u, 256u, 257u, 260u}) {
    ASSERT_EQ(device_->SetSamplerState(sampler, kSampMaxAnisotropy, sampler + 1), kOk) << sampler;
    device_->GetSamplerState(sampler, kSampMaxAnisotropy, &v); EXPECT_EQ(v, sampler + 1);
  }
  // 16 is the first number in the gap between the two ranges.
  EXPECT_EQ(device_->SetSamplerState(16, kSampMagFilter, 1), kInvalidCall);

  Matrix m{};
  // A translation by 5 along x with ones on the diagonal. The plain identity would not do, since
  // it is also the default and would read back even if the Set were lost.
  m._41 = 5.0f;
  m._11 = m._22 = m._33 = m._44 = 1.0f;
  // World matrices are tried at both ends of their range, 0 and 255, and texture matrices at stage
  // 7.
  for (uint32_t t : {uint32_t(kTsView), uint32_t(kTsProjection), TsTexture(7), TsWorldMatrix(0), TsWorldMatrix(255)}) {
    ASSERT_EQ(device_->SetTransform(t, &m), kOk) << t;
    Matrix got{};
    device_->GetTransform(t, &got);
    EXPECT_EQ(got._41, 5.0f) << t;
  }
  // The view matrix already holds this translation, so the product moves by 5 + 5 = 10. A call
  // that replaced the matrix would leave 5.
  device_->MultiplyTransform(kTsView, &m);
  Matrix got{};
  device_->GetTransform(kTsView, &got);
  EXPECT_EQ(got._41, 10.0f);

  Material material{};
  material.power = 12.5f;
  device_->SetMaterial(&material);
  Material gotMaterial{};
  device_->GetMaterial(&gotMaterial);
  EXPECT_EQ(gotMaterial.power, 12.5f);

  // Light indices are sparse; enabling an unset light gives the default directional light.
  Light light{};
  light.type = kLightPoint;
  light.range = 42.0f;
  // An index this large works only if lights are looked up by key; an array sized by the highest
  // index would be huge.
  ASSERT_EQ(device_->SetLight(22000000, &light), kOk);
  Light gotLight{};
  ASSERT_EQ(device_->GetLight(22000000, &gotLight), kOk);
  EXPECT_EQ(gotLight.range, 42.0f);
  // A light that was neither set nor enabled does not exist yet, so Get fails. LightEnable on the
  // next line is what creates it.
  EXPECT_EQ(device_->GetLight(7, &gotLight), kInvalidCall);
  ASSERT_EQ(device_->LightEnable(7, 1), kOk);
  ASSERT_EQ(device_->GetLight(7, &gotLight), kOk);
  EXPECT_EQ(gotLight.type, uint32_t(kLightDirectional));
  EXPECT_EQ(gotLight.direction.z, 1.0f);
  EXPECT_EQ(gotLight.diffuse.r, 1.0f);
  int32_t enabled = 0;
  device_->GetLightEnable(7, &enabled); EXPECT_NE(enabled, 0);
  // Setting a light does not switch it on, so this one exists but is still disabled.
  device_->GetLightEnable(22000000, &enabled); EXPECT_EQ(enabled, 0);
  // 9 is not a light type, and SetLight must look at the type before it stores anything.
  light.type = 9;
  EXPECT_EQ(device_->SetLight(1, &light), kInvalidCall);

  const float plane[4] = {1, 2, 3, 4};
  float gotPlane[4] = {};
  // Planes are numbered 0 to 5; the refusal of 6 below marks the end.
  ASSERT_EQ(device_->SetClipPlane(5, plane), kOk);
  device_->GetClipPlane(5, gotPlane);
  EXPECT_EQ(gotPlane[3], 4.0f);
  EXPECT_EQ(device_->SetClipPlane(6, plane), kInvalidCall);

  const Rect scissor{1, 2, 3, 4};
  Rect gotScissor{};
  device_->SetScissorRect(&scissor);
  device_->GetScissorRect(&gotScissor);
  EXPECT_EQ(gotScissor.bottom, 4);

  const float constants[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  float gotConstants[8] = {};
  // Two registers from 254 fill 254 and 255, the last ones, and element 7 is the w of register
  // 255. From 255 the same count would reach 256, so that whole call is refused.
  ASSERT_EQ(device_->SetVertexShaderConstantF(254, constants, 2), kOk);
  device_->GetVertexShaderConstantF(254, gotConstants, 2);
  EXPECT_EQ(gotConstants[7], 8.0f);
  EXPECT_EQ(device_->SetVertexShaderConstantF(255, constants, 2), kInvalidCall);
  ASSERT_EQ(device_->SetPixelShaderConstantF(0, constants, 2), kOk);
  // Reading from register 1 skips the first four floats, so the first value returned is 5.
  device_->GetPixelShaderConstantF(1, gotConstants, 1);
  EXPECT_EQ(gotConstants[0], 5.0f);

  device_->SetFVF(0x144);
  device_->GetFVF(&v); EXPECT_EQ(v, 0x144u);
  const VertexElement elements[] = {{0, 0, kDeclFloat3, 0, kDeclUsagePosition, 0},
                                    {0, 12, kDeclColor, 0, kDeclUsageColor, 0}, kDeclEnd};
  VertexDeclaration* declaration = nullptr;
  ASSERT_EQ(device_->CreateVertexDeclaration(elements, &declaration), kOk);
  uint32_t count = 0;
  // With no array to fill, the call reports just how many elements there are, which lets a caller
  // size its array first.
  declaration->GetDeclaration(nullptr, &count);
  EXPECT_EQ(count, 3u);  // the end marker counts
  device_->SetVertexDeclaration(declaration);
  VertexDeclaration* gotDeclaration = nullptr;
  device_->GetVertexDeclaration(&gotDeclaration);
  EXPECT_EQ(gotDeclaration, declaration);
  // GetVertexDeclaration added a reference, so it has to be given back here, apart from the one
  // that creation returned.
  gotDeclaration->Release();
  // Binding a declaration replaces the vertex format set above, and the FVF then reads as 0.
  device_->GetFVF(&v); EXPECT_EQ(v, 0u);
  device_->SetVertexDeclaration(nullptr);
  declaration->Release();
}

TEST_F(StateTest, SetRenderTargetResetsTheViewportAndScissor) {
  // Position, size and depth range all differ from what the new target should give, so a field
  // left over from this viewport would show.
  const Viewport small{4, 4, 8, 8, 0.2f, 0.8f};
  device_->SetViewport(&small);
  const Rect scissor{1, 1, 2, 2};
  device_->SetScissorRect(&scissor);
  Surface* target = nullptr;
  ASSERT_EQ(device_->CreateRenderTarget(20, 10, kFmtA8R8G8B8, kMultiSampleNone, 0, 0, &target), kOk);
  // Binding target 0 sets the viewport to the whole surface, 20 x 10 with depth from 0, and the
  // scissor to match. Code that wants a smaller viewport must set it after the target.
  ASSERT_EQ(device_->SetRenderTarget(0, target), kOk);
  Viewport v{};
  device_->GetViewport(&v);
  EXPECT_EQ(v.x, 0u);
  EXPECT_EQ(v.width, 20u);
  EXPECT_EQ(v.height, 10u);
  EXPECT_EQ(v.minZ, 0.0f);
  Rect r{};
  device_->GetScissorRect(&r);
  EXPECT_EQ(r.right, 20);
  // Target 0 cannot be unbound, which is why the test ends by putting the back buffer there, while
  // target 1 does accept null.
  EXPECT_EQ(device_->SetRenderTarget(0, nullptr), kInvalidCall);
  Surface* depth = nullptr;
  ASSERT_EQ(device_->GetDepthStencilSurface(&depth), kOk);
  EXPECT_EQ(device_->SetRenderTarget(1, depth), kInvalidCall);  // not a colour target
  ASSERT_EQ(device_->SetRenderTarget(1, target), kOk);          // a second target does not reset
  device_->GetViewport(&v);
  EXPECT_EQ(v.width, 20u);
  device_->SetRenderTarget(1, nullptr);
  device_->SetRenderTarget(0, backBuffer_);
  depth->Release();
  target->Release();
}

// A viewport must lie on render target 0: one running past its right or bottom edge is refused
// (INVALIDCALL) and the viewport in force stays.
TEST_F(StateTest, AViewportPastTheRenderTargetIsRefused) {
  Surface* target = nullptr;
  ASSERT_EQ(device_->CreateRenderTarget(20, 10, kFmtA8R8G8B8, kMultiSampleNone, 0, 0, &target), kOk);
  ASSERT_EQ(device_->SetRenderTarget(0, target), kOk);
  struct Case {
    Viewport viewport;
    Result expected;
  };
  // The first two cases touch the edges exactly: 19 + 1 = 20 and 9 + 1 = 10 still fit. The one at
  // x = 0xFFFFFFFF with width 2 guards the sum itself: in 32 bits it wraps to 1 and would pass a
  // check of x + width against 20.
  const Case cases[] = {
      {{0, 0, 20, 10, 0, 1}, kOk},           {{19, 9, 1, 1, 0, 1}, kOk},
      {{1, 0, 20, 10, 0, 1}, kInvalidCall},  {{0, 1, 20, 10, 0, 1}, kInvalidCall},
      {{0, 0, 21, 10, 0, 1}, kInvalidCall},  {{0, 0, 20, 11, 0, 1}, kInvalidCall},
      {{20, 0, 1, 1, 0, 1}, kInvalidCall},   {{0xFFFFFFFFu, 0, 2, 2, 0, 1}, kInvalidCall},
      {{0, 0, 0xFFFFFFFFu, 1, 0, 1}, kInvalidCall},
  };
  // Set again before each case, so that a refused viewport must leave exactly these values and not
  // those of the case before. It differs from each case in both x and width.
  const Viewport kept{2, 3, 4, 5, 0, 1};
  for (const Case& c : cases) {
    ASSERT_EQ(device_->SetViewport(&kept), kOk);
    EXPECT_EQ(device_->SetViewport(&c.viewport), c.expected) << c.viewport.x << " " << c.viewport.y << " "
                                                             << c.viewport.width << " " << c.viewport.height;
    Viewport v{};
    device_->GetViewport(&v);
    EXPECT_EQ(v.x, c.expected == kOk ? c.viewport.x : kept.x);
    EXPECT_EQ(v.width, c.expected == kOk ? c.viewport.width : kept.width);
  }
  device_->SetRenderTarget(0, backBuffer_);
  target->Release();
}

TEST_F(StateTest, StateBlocksCaptureAndApply) {
  Texture* texture = nullptr;
  ASSERT_EQ(device_->CreateTexture(2, 2, 1, 0, kFmtA8R8G8B8, kPoolManaged, &texture), kOk);
  device_->SetTexture(0, texture);
  device_->SetRenderState(kRsAlphaBlendEnable, 1);
  StateBlock* all = nullptr;
  // Creating the block takes a copy of the current state at once: blending on and the texture
  // bound. The two Sets that follow change the device and not the block.
  ASSERT_EQ(device_->CreateStateBlock(kSbtAll, &all), kOk);
  device_->SetRenderState(kRsAlphaBlendEnable, 0);
  device_->SetTexture(0, nullptr);
  texture->Release();  // the block still holds it
  ASSERT_EQ(all->Apply(), kOk);
  uint32_t v = 0;
  device_->GetRenderState(kRsAlphaBlendEnable, &v); EXPECT_EQ(v, 1u);
  BaseTexture* bound = nullptr;
  device_->GetTexture(0, &bound);
  ASSERT_NE(bound, nullptr);
  EXPECT_EQ(bound->GetType(), kRtypeTexture);
  // GetTexture adds a reference for its caller; kept, it would hold the texture alive after the
  // block and the device let go.
  bound->Release();

  // Recording changes nothing until the block is applied, and holds only what was recorded.
  ASSERT_EQ(device_->BeginStateBlock(), kOk);
  // Recording does not nest, and the refused call must leave the first recording open, as the Sets
  // below still go into it.
  EXPECT_EQ(device_->BeginStateBlock(), kInvalidCall);
  device_->SetRenderState(kRsCullMode, kCullCw);
  device_->SetTextureStageState(1, kTssColorOp, kTopAdd);
  device_->SetTexture(0, nullptr);
  // While recording, a Get still answers from the device, so culling reads as its default and not
  // as the value just recorded.
  device_->GetRenderState(kRsCullMode, &v); EXPECT_EQ(v, uint32_t(kCullCcw));
  StateBlock* recorded = nullptr;
  ASSERT_EQ(device_->EndStateBlock(&recorded), kOk);
  device_->SetRenderState(kRsFogEnable, 1);
  ASSERT_EQ(recorded->Apply(), kOk);
  device_->GetRenderState(kRsCullMode, &v); EXPECT_EQ(v, uint32_t(kCullCw));
  device_->GetTextureStageState(1, kTssColorOp, &v); EXPECT_EQ(v, uint32_t(kTopAdd));
  device_->GetRenderState(kRsFogEnable, &v); EXPECT_EQ(v, 1u);  // not recorded, left alone
  // The null texture was recorded as a value of its own, so applying the block unbinds stage 0.
  // Its absence from the block would have left the texture bound.
  device_->GetTexture(0, &bound);
  EXPECT_EQ(bound, nullptr);
  // Capture takes the current values of the recorded states only.
  device_->SetRenderState(kRsCullMode, kCullNone);
  // Capture replaces the recorded clockwise culling with none. Culling is then changed once more,
  // so that the value found after Apply can only have come from the block.
  ASSERT_EQ(recorded->Capture(), kOk);
  device_->SetRenderState(kRsCullMode, kCullCcw);
  recorded->Apply();
  device_->GetRenderState(kRsCullMode, &v); EXPECT_EQ(v, uint32_t(kCullNone));
  // The whole-state block puts everything back, the texture included.
  all->Apply();
  device_->GetRenderState(kRsCullMode, &v); EXPECT_EQ(v, uint32_t(kCullCcw));
  device_->GetRenderState(kRsFogEnable, &v); EXPECT_EQ(v, 0u);
  device_->GetTexture(0, &bound);
  EXPECT_NE(bound, nullptr);
  if (bound) bound->Release();
  // The binding goes first, then the blocks, since each may hold a reference to the texture the
  // test itself has already released.
  device_->SetTexture(0, nullptr);
  recorded->Release();
  all->Release();

  StateBlock* pixel = nullptr;
  // Both states are set before the block is made and changed after it, but only blending belongs
  // to pixel state. Apply therefore restores blending to 1 and leaves culling at none.
  device_->SetRenderState(kRsAlphaBlendEnable, 1);
  device_->SetRenderState(kRsCullMode, kCullCw);
  ASSERT_EQ(device_->CreateStateBlock(kSbtPixelState, &pixel), kOk);
  device_->SetRenderState(kRsAlphaBlendEnable, 0);
  device_->SetRenderState(kRsCullMode, kCullNone);
  pixel->Apply();
  device_->GetRenderState(kRsAlphaBlendEnable, &v); EXPECT_EQ(v, 1u);
  device_->GetRenderState(kRsCullMode, &v); EXPECT_EQ(v, uint32_t(kCullNone));  // a vertex state
  pixel->Release();
}

// A recorded block puts back exactly what was recorded, wherever it lies among the device's
// states: a high stage and state, a displacement sampler, and constants in two runs with a gap.
TEST_F(StateTest, ARecordedBlockPutsBackEachRecordedStateAndNoOther) {
  const float first[2][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
  const float later[4] = {9, 10, 11, 12};
  constexpr uint32_t kSecondVertexSampler = 258, kFirstVertexSampler = 257;  // after the displacement map's 256
  ASSERT_EQ(device_->BeginStateBlock(), kOk);
  device_->SetTextureStageState(0, kTssColorArg1, kTaDiffuse);
  device_->SetTextureStageState(7, kTssConstant, 0x12345678u);
  device_->SetSamplerState(3, kSampMaxAnisotropy, 7);
  device_->SetSamplerState(kSecondVertexSampler, kSampMagFilter, kTexfPoint);
  // Two registers from 4 and one at 9 leave 6 to 8 unrecorded. A block that stored one span from 4
  // to 9 would wrongly write those as well.
  device_->SetVertexShaderConstantF(4, first[0], 2);
  device_->SetVertexShaderConstantF(9, later, 1);
  device_->SetRenderState(kRsTextureFactor, 0xFF00FF00u);
  StateBlock* block = nullptr;
  ASSERT_EQ(device_->EndStateBlock(&block), kOk);

  const float other[4] = {-1, -1, -1, -1};
  // Overwrites the recorded registers 4, 5 and 9 together with neighbours on each side of both
  // runs, so an Apply that starts too early or runs too long is seen.
  for (uint32_t r : {3u, 4u, 5u, 6u, 8u, 9u, 10u}) device_->SetVertexShaderConstantF(r, other, 1);
  device_->SetTextureStageState(0, kTssColorArg1, kTaTexture);
  device_->SetTextureStageState(7, kTssConstant, 0);
  // Stage 6 lies next to the recorded stage 7 and uses the same state, so an Apply that is off by
  // one stage would overwrite this value.
  device_->SetTextureStageState(6, kTssConstant, 0xABCDu);  // not recorded
  device_->SetSamplerState(3, kSampMaxAnisotropy, 1);
  device_->SetSamplerState(kSecondVertexSampler, kSampMagFilter, kTexfLinear);
  // The same check for samplers: 257 is next to the recorded 258 and has to stay linear while 258
  // goes back to point.
  device_->SetSamplerState(kFirstVertexSampler, kSampMagFilter, kTexfLinear);  // not recorded
  device_->SetRenderState(kRsTextureFactor, 0);
  ASSERT_EQ(block->Apply(), kOk);

  uint32_t v = 0;
  device_->GetTextureStageState(0, kTssColorArg1, &v); EXPECT_EQ(v, uint32_t(kTaDiffuse));
  device_->GetTextureStageState(7, kTssConstant, &v); EXPECT_EQ(v, 0x12345678u);
  device_->GetTextureStageState(6, kTssConstant, &v); EXPECT_EQ(v, 0xABCDu);
  device_->GetSamplerState(3, kSampMaxAnisotropy, &v); EXPECT_EQ(v, 7u);
  device_->GetSamplerState(kSecondVertexSampler, kSampMagFilter, &v); EXPECT_EQ(v, uint32_t(kTexfPoint));
  device_->GetSamplerState(kFirstVertexSampler, kSampMagFilter, &v); EXPECT_EQ(v, uint32_t(kTexfLinear));
  device_->GetRenderState(kRsTextureFactor, &v); EXPECT_EQ(v, 0xFF00FF00u);
  float got[4] = {};
  // Recorded registers expect their recorded values, and the flanking ones expect the -1 written
  // after recording.
  const struct { uint32_t reg; const float* expected; } constants[] = {
      {3, other}, {4, first[0]}, {5, first[1]}, {6, other}, {8, other}, {9, later}, {10, other}};
  for (const auto& c : constants) {
    ASSERT_EQ(device_->GetVertexShaderConstantF(c.reg, got, 1), kOk);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(got[i], c.expected[i]) << "register " << c.reg;
  }

  // Capture takes the new values of the same states, and only of those.
  device_->SetSamplerState(3, kSampMaxAnisotropy, 2);
  // Register 5 is in the block, so Capture takes this new value in place of 5, 6, 7, 8.
  device_->SetVertexShaderConstantF(5, later, 1);
  ASSERT_EQ(block->Capture(), kOk);
  device_->SetSamplerState(3, kSampMaxAnisotropy, 1);
  device_->SetVertexShaderConstantF(5, other, 1);
  // Register 6 was not recorded. Had Capture widened the block, Apply would put the earlier -1
  // values back over this one.
  device_->SetVertexShaderConstantF(6, later, 1);
  ASSERT_EQ(block->Apply(), kOk);
  device_->GetSamplerState(3, kSampMaxAnisotropy, &v); EXPECT_EQ(v, 2u);
  ASSERT_EQ(device_->GetVertexShaderConstantF(5, got, 1), kOk);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(got[i], later[i]);
  ASSERT_EQ(device_->GetVertexShaderConstantF(6, got, 1), kOk);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(got[i], later[i]);
  block->Release();
}

TEST_F(StateTest, ScenesDoNotNest) {
  // No scene is open on a new device, so there is nothing to end.
  EXPECT_EQ(device_->EndScene(), kInvalidCall);
  EXPECT_EQ(device_->BeginScene(), kOk);
  // The refused second Begin must not close or count as a scene: one End below finishes the first,
  // and a new scene can then start.
  EXPECT_EQ(device_->BeginScene(), kInvalidCall);
  EXPECT_EQ(device_->EndScene(), kOk);
  EXPECT_EQ(device_->BeginScene(), kOk);
  EXPECT_EQ(device_->EndScene(), kOk);
}

TEST_F(StateTest, ResourcesCountReferencesAndHoldTheirDevice) {
  // There is no call that returns the count, so a matched AddRef and Release reads it: the value
  // Release returns is the count as it stood before.
  device_->AddRef();
  const uint32_t deviceRefs = device_->Release();
  VertexBuffer* vb = nullptr;
  ASSERT_EQ(device_->CreateVertexBuffer(64, 0, 0, kPoolDefault, &vb), kOk);
  device_->AddRef();
  // The new buffer holds one reference on the device, which keeps the device alive for as long as
  // the buffer exists.
  EXPECT_EQ(device_->Release(), deviceRefs + 1);
  EXPECT_EQ(vb->AddRef(), 2u);
  Device* owner = nullptr;
  vb->GetDevice(&owner);
  EXPECT_EQ(owner, device_);
  // GetDevice also added a reference to the device; without this Release the later comparison with
  // deviceRefs would be one too high.
  owner->Release();
  EXPECT_EQ(vb->Release(), 1u);
  // Bound, it outlives the engine's last reference; unbound, it goes.
  device_->SetStreamSource(0, vb, 0, 16);
  // The count given to the caller leaves out the device's own hold through the binding, so it
  // reaches 0 while the buffer still lives. Code must not take 0 to mean the object is gone.
  EXPECT_EQ(vb->Release(), 0u);
  VertexBuffer* gotVb = nullptr;
  uint32_t offset = 0, stride = 0;
  device_->GetStreamSource(0, &gotVb, &offset, &stride);
  EXPECT_EQ(gotVb, vb);
  EXPECT_EQ(stride, 16u);
  // Gives back the reference GetStreamSource added, so that the binding alone holds the buffer
  // again.
  gotVb->Release();
  device_->SetStreamSource(0, nullptr, 0, 0);
  device_->AddRef();
  // The device count is back where it began, which shows that unbinding destroyed the buffer and
  // dropped its reference on the device.
  EXPECT_EQ(device_->Release(), deviceRefs);
  void* data = nullptr;
  IndexBuffer* ib = nullptr;
  ASSERT_EQ(device_->CreateIndexBuffer(12, 0, kFmtIndex16, kPoolDefault, &ib), kOk);
  // 8 + 8 = 16 bytes is more than the 12 the buffer has. A refused lock must not count as one, as
  // the single Unlock below has to be the last that succeeds.
  EXPECT_EQ(ib->Lock(8, 8, &data, 0), kInvalidCall);  // past the end
  EXPECT_EQ(ib->Lock(4, 0, &data, 0), kOk);
  EXPECT_EQ(ib->Unlock(), kOk);
  EXPECT_EQ(ib->Unlock(), kInvalidCall);
  IndexBufferDesc desc{};
  ib->GetDesc(&desc);
  EXPECT_EQ(desc.format, kFmtIndex16);
  EXPECT_EQ(desc.size, 12u);
  ib->Release();
  // An index buffer takes an index format; a colour format is refused at creation.
  EXPECT_EQ(device_->CreateIndexBuffer(12, 0, kFmtA8R8G8B8, kPoolDefault, &ib), kInvalidCall);
}

// Stores of 2 GB and more are past what the driver can address: they are refused, not made.
TEST_F(StateTest, BuffersTooLargeToAddressAreRefused) {
  // The first length is 2 GB exactly, the smallest to be refused. The last would wrap to a small
  // number if a size were rounded up in 32 bits, and could then seem to fit.
  for (uint32_t length : {0x80000000u, 0x90000010u, 0xFFFFFFFFu}) {
    VertexBuffer* vb = nullptr;
    EXPECT_EQ(device_->CreateVertexBuffer(length, 0, 0, kPoolDefault, &vb), kOutOfVideoMemory);
    EXPECT_EQ(vb, nullptr);
    IndexBuffer* ib = nullptr;
    // The managed pool gets the same answer as the default pool above, at creation and not at some
    // later upload. The output pointer stays null in both cases, so a caller has nothing to
    // release.
    EXPECT_EQ(device_->CreateIndexBuffer(length, 0, kFmtIndex32, kPoolManaged, &ib), kOutOfVideoMemory);
    EXPECT_EQ(ib, nullptr);
  }
}

TEST_F(StateTest, ResetMakesANewBackBufferAndRestoresDefaults) {
  device_->SetRenderState(kRsLighting, 0);
  // The fixture's reference to the old back buffer goes before Reset, and the member is cleared so
  // that it does not name a released surface if Reset fails and ends the test.
  backBuffer_->Release();
  backBuffer_ = nullptr;
  PresentParameters bigger = params_;
  // Width and height differ from each other, so swapped dimensions would be noticed.
  bigger.backBufferWidth = 48;
  bigger.backBufferHeight = 40;
  ASSERT_EQ(device_->Reset(&bigger), kOk);
  ASSERT_EQ(device_->GetBackBuffer(0, 0, kBackBufferMono, &backBuffer_), kOk);
  SurfaceDesc desc{};
  backBuffer_->GetDesc(&desc);
  EXPECT_EQ(desc.width, 48u);
  EXPECT_EQ(desc.height, 40u);
  uint32_t v = 0;
  // Lighting was switched off before Reset, so reading 1 shows that the defaults were put back.
  // The viewport below likewise follows the new size.
  device_->GetRenderState(kRsLighting, &v); EXPECT_EQ(v, 1u);
  Viewport viewport{};
  device_->GetViewport(&viewport);
  EXPECT_EQ(viewport.height, 40u);
  // A back buffer the engine still holds over a reset stays usable.
  Surface* held = backBuffer_;
  // The old surface now has two references, one through held and one through backBuffer_. Reset
  // must leave it readable even though the device has moved on to a new back buffer.
  held->AddRef();
  ASSERT_EQ(device_->Reset(&bigger), kOk);
  SurfaceDesc heldDesc{};
  EXPECT_EQ(held->GetDesc(&heldDesc), kOk);
  held->Release();
  // Both names still mean the old surface, so each drops its own reference. The member is then
  // fetched again, leaving the fixture with the current back buffer.
  backBuffer_->Release();
  ASSERT_EQ(device_->GetBackBuffer(0, 0, kBackBufferMono, &backBuffer_), kOk);
}

}  // namespace
}  // namespace gfxtest
