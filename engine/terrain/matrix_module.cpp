// The terrain grid module: lifecycle entries, the grid list, building a grid's buffers and
// deleting grids.
#include "engine/terrain/matrix_module.h"

#include <cstring>
#include <memory>
#include <new>

#include "engine/core/module_entries.h"
#include "engine/core/runtime_error.h"
#include "engine/image2d/image_api.h"
#include "engine/scene/camera_api.h"
#include "engine/scene/maths3d_api.h"
#include "engine/terrain/matrix_api.h"

namespace engine::terrain {

// Empty at first: MatrixConstructor fills in the device and image entries, MatrixPassCoreData the
// camera and vector ones. Callers of the camera and vector services test for null for that reason.
MatrixServices g_MatrixServices = {};
gfx::Device* g_MatrixDevice = nullptr;
CoreData* g_MatrixCoreData = nullptr;
IdList& g_Matrices = NewModuleList();
// Whichever grid FindMatrix looked up last, or null if it found none. It does not own the record,
// so the paths that delete a grid clear it before it could dangle.
TerrainMatrixRecord* g_CurrentMatrix = nullptr;

namespace {
// Looking up a block also changes g_CurrentMatrix, so a command must not count on its selection
// surviving such a call.
PositionBlock* LookUpMatrixBlock(int number) {
  return FindMatrix(number) ? &g_CurrentMatrix->Block : nullptr;
}

// Render states take 32-bit integers, and float ones such as the fog distances expect the raw bit
// pattern: 1.0f must go in as 0x3F800000, not as 1. Copying the bytes avoids reading a float
// through an integer pointer.
uint32_t FloatBits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// The module's device state, set once at construction on the shared device: fog off and
// linear from 0 to 50000, and a white directional light 0.
void SetDefaultFogAndLight(gfx::Device* device) {
  device->SetRenderState(gfx::kRsFogEnable, 0);
  device->SetRenderState(gfx::kRsFogColor, 0);
  device->SetRenderState(gfx::kRsFogVertexMode, gfx::kFogLinear);
  device->SetRenderState(gfx::kRsFogStart, FloatBits(0.0f));
  device->SetRenderState(gfx::kRsFogEnd, FloatBits(50000.0f));
  // Zeroed first, so the light adds no ambient or specular. Its direction points mostly down, and
  // a directional light ignores range and attenuation.
  gfx::Light light{};
  light.type = gfx::kLightDirectional;
  light.diffuse = {1.0f, 1.0f, 1.0f, 0.0f};
  light.direction = {0.1f, -0.7f, 0.2f};
  light.range = 5000.0f;
  light.attenuation0 = 1.0f;
  device->SetLight(0, &light);
  device->LightEnable(0, 1);
}

// The image module is about to free a texture: no grid may keep drawing with it.
void ForgetReleasedTexture(gfx::BaseTexture* texture) {
  // Runs through every grid, since several may share the texture. The slots are only cleared, not
  // released; such a grid is then drawn untextured and MatrixTextureExists reports 0.
  for (IdListNode* node = g_Matrices.first; node; node = node->next) {
    auto* record = static_cast<TerrainMatrixRecord*>(node->record);
    for (gfx::BaseTexture*& slot : record->TextureSlots)
      if (slot == texture) slot = nullptr;
  }
}

template <class T>
void Release(T*& resource) {
  // Accepts null and clears the pointer afterwards, so cleaning up a half-built grid, or cleaning
  // twice, does no harm.
  if (resource) resource->Release();
  resource = nullptr;
}

// Fails the build with a text that is reported but not shown.
bool BuildFailure(const char* text) {
  // A null text fails silently. The result is always false, so callers can report and leave in one
  // statement.
  if (text) ReportModuleError(text);
  return false;
}

// Handles both index layouts, the single buffer and the chunks, and works at any stage of building
// because resources not yet made are null.
void ReleaseBuffers(TerrainMatrixRecord* record) {
  Release(record->IndexBuffer);
  for (gfx::IndexBuffer*& chunk : record->Chunks) Release(chunk);
  record->Chunks.clear();
  Release(record->VertexBuffer);
}

// Writes to out only on success; on each failure after creation the buffer is released here, so
// the caller has nothing to clean up for it.
bool FillIndexBuffer(gfx::Device* device, const uint32_t* indices, uint32_t count, uint32_t rebase,
                     gfx::IndexBuffer** out, bool reportFailures) {
  gfx::IndexBuffer* buffer = nullptr;
  if (gfx::Failed(device->CreateIndexBuffer(count * 2, gfx::kUsageWriteOnly, gfx::kFmtIndex16,
                                            gfx::kPoolDefault, &buffer)) ||
      !buffer)
    return BuildFailure(reportFailures ? "Failed to create index buffer for matrix" : nullptr);
  void* data = nullptr;
  if (gfx::Failed(buffer->Lock(0, count * 2, &data, 0)) || !data) {
    buffer->Release();
    return BuildFailure(reportFailures ? "Failed to lock index buffer for matrix" : nullptr);
  }
  auto* target = static_cast<uint16_t*>(data);
  // Taking off the rebase value lets large vertex numbers fit 16 bits: with a rebase of 60,000,
  // index 60,002 is stored as 2. The base vertex given in DrawGrid adds it back.
  for (uint32_t i = 0; i < count; ++i) target[i] = static_cast<uint16_t>(indices[i] - rebase);
  if (gfx::Failed(buffer->Unlock())) {
    buffer->Release();
    return BuildFailure(reportFailures ? "Failed to unlock index buffer" : nullptr);
  }
  *out = buffer;
  return true;
}

// The grid's tiles, four corners each, row by row, flat and facing up (grid-space normal -z),
// written straight into the buffer: the device refuses a buffer it cannot hold before anything
// the size of the grid is made.
bool FillVertexBuffer(TerrainMatrixRecord* m) {
  const uint32_t tiles = uint32_t(m->TileCount());
  // Cannot overflow, since BuildMatrixBuffers has already turned away grids above the 32-bit
  // limit. If a later step fails, the buffer stays in the record and the caller releases it.
  const uint32_t bytes = tiles * uint32_t(sizeof(MatrixVertex)) * 4;
  if (gfx::Failed(m->Device->CreateVertexBuffer(bytes, gfx::kUsageDynamic, kMatrixFvf,
                                                gfx::kPoolDefault, &m->VertexBuffer)) ||
      !m->VertexBuffer)
    return BuildFailure("Failed to create matrix vertex buffer");
  void* data = nullptr;
  if (gfx::Failed(m->VertexBuffer->Lock(0, bytes, &data, 0)) || !data)
    return BuildFailure("Failed to lock vertex buffer for matrix creation");
  const float w = float(m->Width) / float(m->TilesAcross);
  const float d = float(m->Depth) / float(m->TilesDown);
  MatrixVertex* v = static_cast<MatrixVertex*>(data);
  float y0 = 0.0f;
  // Depth runs along y in grid space. These x and y positions are written only here; later updates
  // change z, normals and texture coordinates.
  for (int z = 0; z < m->TilesDown; ++z, y0 += d) {
    float x0 = 0.0f;
    for (int x = 0; x < m->TilesAcross; ++x, x0 += w) {
      // Corner 0 is the low corner, 1 is one tile further in depth, 2 is diagonally opposite and 3
      // is one tile across. TileCorner, ForEachVertexAtPoint, WriteTileUVs and the index order all
      // depend on this sequence.
      const float corners[4][4] = {{x0, y0, 0.0f, 1.0f},
                                   {x0, y0 + d, 0.0f, 0.0f},
                                   {x0 + w, y0 + d, 1.0f, 0.0f},
                                   {x0 + w, y0, 1.0f, 1.0f}};
      for (const auto& c : corners)
        *v++ = {c[0], c[1], 0.0f, 0.0f, 0.0f, -1.0f, kMatrixVertexDiffuse, c[2], c[3]};
    }
  }
  if (gfx::Failed(m->VertexBuffer->Unlock()))
    return BuildFailure("Failed to unlock vertex buffer for matrix creation");
  return true;
}

// Two triangles per tile, (0, 1, 2) and (0, 2, 3); grids of more than 65,535 indices are split
// into chunks of whole triangles, each rebased to index 0 and drawn with a base vertex.
bool FillIndexBuffers(TerrainMatrixRecord* m) {
  const uint32_t tiles = uint32_t(m->TileCount());
  const size_t indexCount = size_t(tiles) * 6;
  std::unique_ptr<uint32_t[]> indices(new (std::nothrow) uint32_t[indexCount]);
  if (!indices) return BuildFailure("Failed to allocate temporary index buffer");
  for (uint32_t t = 0; t < tiles; ++t) {
    const uint32_t first = 4 * t;
    // Both triangles share the diagonal from corner 0 to corner 2. GetGroundHeight divides the
    // tile along the same line, so changing this order would make its heights disagree with the
    // drawn surface.
    const uint32_t tile[6] = {first, first + 1, first + 2, first, first + 2, first + 3};
    std::memcpy(&indices[size_t(t) * 6], tile, sizeof tile);
  }
  // At six indices a tile this covers up to 10,922 tiles. Their highest vertex number is 43,687,
  // which fits a 16-bit index without rebasing.
  if (indexCount <= 65535)
    return FillIndexBuffer(m->Device, indices.get(), uint32_t(indexCount), 0, &m->IndexBuffer,
                           true);

  const uint32_t triangles = 2 * tiles;
  // Rounds up, so a remainder that does not fill a chunk still gets one of its own.
  const uint32_t chunks = (triangles + kMatrixChunkTriangles - 1) / kMatrixChunkTriangles;
  m->ExtraChunkCount = int32_t(chunks - 1);
  // All entries start as null so that ReleaseBuffers can run after a failure part-way through the
  // chunks.
  m->Chunks.assign(chunks, nullptr);
  uint32_t remaining = triangles;
  for (uint32_t k = 0; k < chunks; ++k) {
    const uint32_t n = remaining < kMatrixChunkTriangles ? remaining : kMatrixChunkTriangles;
    // Three indices per triangle give the chunk's start, and its first index becomes the rebase
    // value. That equals the base vertex in DrawGrid only when the chunk begins with a tile's
    // first triangle.
    const uint32_t* first = &indices[size_t(k) * kMatrixChunkTriangles * 3];
    if (!FillIndexBuffer(m->Device, first, 3 * n, first[0], &m->Chunks[k], false)) return false;
    remaining -= n;
  }
  return true;
}
}  // namespace

// Gives shared position code a way from a grid number to its block without knowing the record
// type.
PositionBlockOwner g_MatrixBlocks{LookUpMatrixBlock};

bool MatrixNumberInRange(int number) { return NumberInRange(number); }

// Overwrites the selection even when nothing is found, so a failed lookup leaves null and not the
// previous grid.
bool FindMatrix(int number) {
  g_CurrentMatrix = static_cast<TerrainMatrixRecord*>(g_Matrices.Find(number));
  return g_CurrentMatrix != nullptr;
}

// The common entry test of the commands: an illegal number and an unused one give different
// errors, and on true g_CurrentMatrix is certain to be set.
bool CheckMatrix(int number) {
  if (!MatrixNumberInRange(number)) {
    RunTimeError(kErrorMatrixNumberIllegal);
    return false;
  }
  if (!FindMatrix(number)) {
    RunTimeError(kErrorMatrixNotFound);
    return false;
  }
  return true;
}

// 5 gives 8 and 640 gives 1024, while zero and negative sizes give 1. Sizes above 4096 come back
// unchanged, so PrepareMatrixTexture sees no difference and asks for no stretch on their account.
int RoundUpToPowerOfTwo(int n) {
  if (n <= 1) return 1;
  for (int power = 2; power <= 4096; power *= 2)
    if (n <= power) return power;
  return n;
}

// Everything is built in a separate record, and the list is touched only after the last step that
// returns failure. A failed build therefore leaves an existing grid of the same number in place.
bool BuildMatrixBuffers(int number, int width, int depth, int tilesAcross, int tilesDown) {
  if (number < 1 || width < 1 || depth < 1 || tilesAcross < 1 || tilesDown < 1)
    return BuildFailure("Invalid parameter specifed for matrix creation");
  // Four 36-byte vertices per tile must fit one buffer.
  const uint64_t tiles = uint64_t(tilesAcross) * uint64_t(tilesDown);
  // Widened to 64 bits before adding 1, because the largest int would overflow.
  const uint64_t points = uint64_t(tilesAcross + 1ll) * uint64_t(tilesDown + 1ll);
  // At 144 bytes a tile the limit is 29,826,161 tiles.
  if (tiles * 4 * sizeof(MatrixVertex) > 0xFFFFFFFFull)
    return BuildFailure("Failed to allocate vertex memory for matrix creation");
  if (!g_MatrixDevice) return BuildFailure("Failed to create matrix vertex buffer");

  // The smart pointer frees the record on an early return, but the failure paths must release the
  // device buffers themselves first.
  auto record = std::unique_ptr<TerrainMatrixRecord>(new (std::nothrow) TerrainMatrixRecord{});
  if (!record) return BuildFailure("Unable to allocate tile properties array for matrix");
  TerrainMatrixRecord* m = record.get();
  m->Device = g_MatrixDevice;
  m->Number = number;
  m->Width = width;
  m->Depth = depth;
  m->TilesAcross = tilesAcross;
  m->TilesDown = tilesDown;
  m->PointsAcross = tilesAcross + 1;
  m->PointsDown = tilesDown + 1;
  ResetPositionBlock(&m->Block);
  if (!FillVertexBuffer(m)) {
    ReleaseBuffers(m);
    return false;
  }

  try {
    m->ShiftHeightsNormals.assign(points * 9, 0.0f);
    // Element 5 is the z part of the normal, so the scratch copy starts out facing up like the
    // grid itself.
    for (uint64_t p = 0; p < points; ++p) m->ShiftHeightsNormals[p * 9 + 5] = -1.0f;
  } catch (const std::bad_alloc&) {
    ReleaseBuffers(m);
    return BuildFailure("Unable to allocate temporary height array for matrix");
  }
  try {
    m->ShiftTiles.assign(points, 0);
  } catch (const std::bad_alloc&) {
    ReleaseBuffers(m);
    return BuildFailure("Unable to allocate temporary tile array for matrix");
  }
  try {
    // Heights start at 0 and normals face up. Picture 0 is only a starting value: SetMatrixTile
    // accepts numbers from 1.
    m->Points.assign(points, GridPoint{0.0f, 0, 0.0f, 0.0f, -1.0f});
  } catch (const std::bad_alloc&) {
    ReleaseBuffers(m);
    return BuildFailure("Unable to allocate tile properties array for matrix");
  }

  if (!FillIndexBuffers(m)) {
    ReleaseBuffers(m);
    return false;
  }

  m->TextureTilesAcross = 1;
  m->TextureTilesDown = 1;
  m->TextureFilter = gfx::kTexfLinear;
  m->GhostMode = 0;
  m->TextureAddressMode = gfx::kTaddressWrap;
  m->MipFilter = gfx::kTexfLinear;
  m->Wireframe = 1;  // drawn as a wireframe until it is textured
  m->Lighting = 1;
  m->Cull = 1;
  m->Transparency = 0;
  m->DepthTest = 1;
  m->Fog = 1;
  m->Ambient = 1;
  m->Ghost = 0;
  m->LatePass = 0;
  m->TileInsetU = 0.0f;
  m->TileInsetV = 0.0f;
  m->TextureSlots = {};

  // MakeTerrainMatrix refuses a number in use, so this replacement serves direct callers. The list
  // entry goes first and the record after it, so the list never points at freed memory.
  if (auto* old = static_cast<TerrainMatrixRecord*>(g_Matrices.Find(number))) {
    if (g_CurrentMatrix == old) g_CurrentMatrix = nullptr;
    g_Matrices.Delete(number);
    DeleteMatrixRecord(old);
  }
  // From here the list's entry is what keeps the record reachable, and it has to be freed through
  // DeleteMatrixRecord.
  g_Matrices.Add(number, record.release(), 0, 1);

  FindMatrix(number);
  ScaleBlock(&g_CurrentMatrix->Block, 100.0f, 100.0f, 100.0f);
  PositionBlockAt(&g_CurrentMatrix->Block, 0.0f, 0.0f, 0.0f);
  // The vertices lie in the x-y plane; this quarter turn about x lays them flat, with grid y along
  // world z and grid -z pointing up.
  RotateBlock(&g_CurrentMatrix->Block, 90.0f, 0.0f, 0.0f);
  return true;
}

// Buffers are released before the record, as it holds the only pointers to them kept here. Null is
// accepted.
void DeleteMatrixRecord(TerrainMatrixRecord* record) {
  if (!record) return;
  ReleaseBuffers(record);
  delete record;
}

// ---- Commands
// ------------------------------------------------------------------------------------
void MakeTerrainMatrix(int number, float width, float depth, int tilesAcross, int tilesDown) {
  if (!MatrixNumberInRange(number)) return RunTimeError(kErrorMatrixNumberIllegal);
  if (g_Matrices.Find(number)) return RunTimeError(kErrorMatrixExists);
  // A size that is not a number passes this test, since its comparisons are false; the conversion
  // below then turns it into 0 and the build refuses it.
  if (width <= 0.0f || depth <= 0.0f) return RunTimeError(kErrorMatrixSizeIllegal);
  if (tilesAcross <= 0 || tilesDown <= 0) return RunTimeError(kErrorMatrixTilesIllegal);
  // Sizes beyond an int's range, and sizes that are not numbers, have no whole number of units:
  // they fail like any other build.
  const int wholeWidth = width < 2147483520.0f ? static_cast<int>(width) : 0;
  const int wholeDepth = depth < 2147483520.0f ? static_cast<int>(depth) : 0;
  if (!BuildMatrixBuffers(number, wholeWidth, wholeDepth, tilesAcross, tilesDown))
    return RunTimeError(kErrorMatrixBuildFailed);
  // Uses the sizes as given, not the truncated ones: a 1000 x 1000 grid passes its centre (500, 0,
  // 500) and 200 as the last value. The service is absent until MatrixPassCoreData has run.
  if (g_MatrixServices.PlaceAutoCamera)
    g_MatrixServices.PlaceAutoCamera(width * 0.5f, 0.0f, depth * 0.5f, (width + depth) / 10.0f);
}

void DeleteTerrainMatrix(int number) {
  if (!CheckMatrix(number)) return;
  // The record is remembered and the selection cleared first, because after the list entry is gone
  // nothing else leads to the record.
  TerrainMatrixRecord* record = g_CurrentMatrix;
  g_CurrentMatrix = nullptr;
  g_Matrices.Delete(number);
  DeleteMatrixRecord(record);
}

void DeleteAllMatrices() {
  // Restarts from the head each time, since deleting an entry ends the life of its node. The
  // record is read from the node before that happens.
  while (g_Matrices.first) {
    IdListNode* node = g_Matrices.first;
    auto* record = static_cast<TerrainMatrixRecord*>(node->record);
    g_Matrices.Delete(node->id);
    DeleteMatrixRecord(record);
  }
  g_Matrices.DeleteAll();
  g_CurrentMatrix = nullptr;
}

}  // namespace engine::terrain

using namespace engine::terrain;

// ---- Lifecycle
// -----------------------------------------------------------------------------------
void MatrixConstructor(LibraryHandle, LibraryHandle) {
  // The two handles are not used; the services are bound directly to the functions of the other
  // modules.
  g_MatrixServices.GetDirect3DDevice = ApiGetDirect3DDevice;
  g_MatrixServices.GetImageTexture = ApiGetImageTexture;
  g_MatrixServices.GetImageWidth = ApiGetImageWidth;
  g_MatrixServices.GetImageHeight = ApiGetImageHeight;
  g_MatrixServices.StretchImageToPowerOfTwo = ApiStretchImageToPowerOfTwo;
  g_MatrixDevice = g_MatrixServices.GetDirect3DDevice();
  g_CurrentMatrix = nullptr;
  if (g_MatrixDevice) SetDefaultFogAndLight(g_MatrixDevice);
  // Must be registered before grids take textures, or one could go on drawing with a texture that
  // has been freed.
  ApiAddImageTextureReleaseHook(ForgetReleasedTexture);
}

void MatrixDestructor() {
  // Grids go before the hook is removed, so no grid exists at a time when texture releases would
  // go unnoticed.
  DeleteAllMatrices();
  ApiRemoveImageTextureReleaseHook(ForgetReleasedTexture);
}

void MatrixSetErrorHandler(int* errorCode) { g_ErrorVariable = errorCode; }

// Keeps the pointer, not a copy, so the core data must outlive its use here. Until this runs, the
// vector commands report a missing vector and new grids do not place the camera.
void MatrixPassCoreData(CoreData* core) {
  g_MatrixCoreData = core;
  g_MatrixServices.PlaceAutoCamera = ApiPlaceAutoCamera;
  g_MatrixServices.GetVector3 = ApiGetVector3;
  g_MatrixServices.SetVector3 = ApiSetVector3;
  g_MatrixServices.Maths3DHandleExists = ApiMaths3DHandleExists;
}

// Grids live in the default pool: a reset deletes them all, and the program makes them again.
void MatrixRefreshD3D(int mode) {
  // Mode 0 takes the module down before the device reset and mode 1 sets it up again afterwards;
  // other values do nothing.
  if (mode == 0) {
    MatrixDestructor();
  } else if (mode == 1) {
    MatrixConstructor(nullptr, nullptr);
    // The destructor leaves the core data pointer alone, so it can be handed back here to bind the
    // camera and vector services again.
    MatrixPassCoreData(g_MatrixCoreData);
  }
}

// The normal pass must come before the late one in a frame, because late grids blend over what is
// already drawn.
void UpdateMatrices() { RenderMatrices(0); }
void UpdateGhostMatrices() { RenderMatrices(1); }

void ApiMatrixConstructor(LibraryHandle display, LibraryHandle image) {
  MatrixConstructor(display, image);
}
void ApiMatrixDestructor() { MatrixDestructor(); }
void ApiMatrixSetErrorHandler(int* errorCode) { MatrixSetErrorHandler(errorCode); }
void ApiMatrixPassCoreData(CoreData* core) { MatrixPassCoreData(core); }
void ApiMatrixRefreshD3D(int mode) { MatrixRefreshD3D(mode); }
void ApiUpdateMatrices() { UpdateMatrices(); }
void ApiUpdateGhostMatrices() { UpdateGhostMatrices(); }

// Publishes the lifecycle and drawing entries to the caller's table; the grid commands are not
// among them and are reached through their own Api functions.
void FillMatrixSlots(ModuleFunctionTable& table) {
  table.g_MatrixConstructor = ApiMatrixConstructor;
  table.g_MatrixDestructor = ApiMatrixDestructor;
  table.g_MatrixSetErrorHandler = ApiMatrixSetErrorHandler;
  table.g_MatrixPassCoreData = ApiMatrixPassCoreData;
  table.g_UpdateMatrices = ApiUpdateMatrices;
  table.g_UpdateGhostMatrices = ApiUpdateGhostMatrices;
  table.g_MatrixRefreshD3D = ApiMatrixRefreshD3D;
}

void ApiMakeTerrainMatrix(int number, float width, float depth, int tilesAcross, int tilesDown) {
  MakeTerrainMatrix(number, width, depth, tilesAcross, tilesDown);
}
void ApiDeleteTerrainMatrix(int number) { DeleteTerrainMatrix(number); }
