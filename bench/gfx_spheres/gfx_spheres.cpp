// The graphics device's per-draw cost: spheres of 12x12 segments, each its own vertex and index
// buffer and its own draw call (as the game's exclusive meshes are), lit by one directional light
// with specular highlights from a red material, drawn offscreen through the device and then
// through plain OpenGL calls (the same lighting formulas in a shader) into an equal framebuffer.
// Neither waits per frame; each run waits once for its last frame.
//
//   gfx_spheres [spheres=560] [frames=600]
//   prints: device_ms_per_frame=X raw_gl_ms_per_frame=Y device_cpu_ms=A raw_gl_cpu_ms=B
//           device_process_cpu_ms=C raw_gl_process_cpu_ms=D
//   (the _cpu_ms figures: the main thread's CPU time per frame; the _process_cpu_ms figures: every
//   thread's, the driver's rasteriser threads included, which a loaded machine disturbs less than
//   the wall clock)
#include <epoxy/gl.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/common/noop_driver.h"
#include "platform/gfx/device.h"

using namespace platform::gfx;

namespace {

// With the 20 rows in SphereWorld, 28 columns make one plane of 560 spheres, the default count.
// Both runs draw the warm-up frames before their clocks start.
constexpr int kWidth = 640, kHeight = 480, kSegments = 12, kColumns = 28, kWarmUpFrames = 10;
// It has to stay a grey: the device takes the whole colour, while the plain GL run reads only the
// lowest byte and uses it for all three channels.
constexpr uint32_t kAmbient = 0xFF404040;  // a quarter grey, as the game's scene
constexpr float kPower = 20.0f;
// The way the light travels, not of unit length (about 1.158). The plain GL run negates and
// normalises it for its shader.
constexpr float kLightDirection[3] = {0.3f, -0.5f, 1.0f};

// The member order is a contract with both runs: the FVF flags name position, normal and diffuse
// colour in this order, and the plain GL attributes use the offsets. The 28-byte size is the
// stride in both.
struct SphereVertex {
  float x, y, z;
  float nx, ny, nz;
  uint32_t color;
};

// One mesh, kept in main memory and uploaded separately by each run, so both draw identical data:
// 169 vertices and 864 indices (288 triangles).
struct Sphere {
  std::vector<SphereVertex> vertices;
  std::vector<uint16_t> indices;
};

// Builds a sphere of radius 0.5 from 13 rings of 13 vertices, pole to pole. The last vertex of a
// ring lies on the first (phi of 0 and 2 pi), so the quads close the ring without wrapping an
// index.
Sphere MakeSphere(uint32_t color) {
  Sphere s;
  const float pi = 3.14159265f;
  for (int ring = 0; ring <= kSegments; ++ring) {
    const float theta = pi * float(ring) / kSegments;
    for (int segment = 0; segment <= kSegments; ++segment) {
      const float phi = 2 * pi * float(segment) / kSegments;
      // The unit normal doubles as the position once halved. Ring 0 has theta 0, so its 13
      // vertices all fall on the top pole (ny = 1).
      const float nx = std::sin(theta) * std::cos(phi), ny = std::cos(theta), nz = std::sin(theta) * std::sin(phi);
      s.vertices.push_back({0.5f * nx, 0.5f * ny, 0.5f * nz, nx, ny, nz, color});
    }
  }
  // One ring and one segment fewer than the vertices, since each quad reaches to the next of both.
  // In the first and last rings one triangle of each quad collapses at the pole, and still counts
  // in the index total.
  for (int ring = 0; ring < kSegments; ++ring)
    for (int segment = 0; segment < kSegments; ++segment) {
      // a is a vertex and b the one below it on the next ring. Ring 1, segment 2 gives a = 15 and
      // b = 28, so triangles 15,16,28 and 28,16,29. The largest index is 168, well within 16 bits.
      const uint16_t a = uint16_t(ring * (kSegments + 1) + segment), b = uint16_t(a + kSegments + 1);
      // Seen from outside, both triangles run clockwise, the winding that Direct3D's default
      // culling keeps.
      s.indices.insert(s.indices.end(), {a, uint16_t(a + 1), b, b, uint16_t(a + 1), uint16_t(b + 1)});
    }
  return s;
}

Matrix Identity() {
  Matrix m{};
  m._11 = m._22 = m._33 = m._44 = 1;
  return m;
}

// The offset sits in the fourth row because vectors are rows multiplied from the left, as in
// Direct3D.
Matrix Translation(float x, float y, float z) {
  Matrix m = Identity();
  m._41 = x, m._42 = y, m._43 = z;
  return m;
}

// Left-handed projection for row vectors: _34 copies the view depth into w, and the third column
// maps zn to 0 and zf to 1 after the divide. With 1 and 100, _33 is about 1.0101 and _43 about
// -1.0101, so depth 100 gives 100 / 100 = 1.
Matrix PerspectiveFovLH(float fov, float aspect, float zn, float zf) {
  Matrix m{};
  m._22 = 1.0f / std::tan(fov / 2);
  m._11 = m._22 / aspect;
  m._33 = zf / (zf - zn);
  m._34 = 1;
  m._43 = -zn * zf / (zf - zn);
  return m;
}

// With row vectors the product applies a first, then b, so the order of the arguments matters. The
// result must start at zero because the loop adds into it.
Matrix Multiply(const Matrix& a, const Matrix& b) {
  Matrix r{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 4; ++k) r.m[i][j] += a.m[i][k] * b.m[k][j];
  return r;
}

// Spheres on a grid that fills about three quarters of the view.
Matrix SphereWorld(int i) {
  // Sphere 0 lands at (-14.85, -10.45, 22) and sphere 559 at (14.85, 10.45, 22). Sphere 560 starts
  // a second plane at z = 23, as the integer division steps once per 560. The 1.1 spacing leaves a
  // gap of 0.1 between neighbours of diameter 1.
  const int rows = 20;
  return Translation((float(i % kColumns) - (kColumns - 1) / 2.0f) * 1.1f,
                     (float((i / kColumns) % rows) - (rows - 1) / 2.0f) * 1.1f, 22.0f + float(i / (kColumns * rows)));
}

double Milliseconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

// The calling thread's CPU time: what the draws cost the program, less noisy than the wall clock
// on a shared machine (the rasteriser's threads are not in it).
double CpuMs(clockid_t clock) {
  // The caller picks the clock, one thread's or the whole process's. Only differences between two
  // readings are used.
  timespec t{};
  clock_gettime(clock, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}
double ThreadCpuMs() { return CpuMs(CLOCK_THREAD_CPUTIME_ID); }
// Sums all threads, so it can exceed the wall time when the rasteriser works in parallel.
double ProcessCpuMs() { return CpuMs(CLOCK_PROCESS_CPUTIME_ID); }

// Averages per frame in milliseconds. A negative wallMs marks a run that had no device, and main
// tests that field alone.
struct Timing { double wallMs, cpuMs, processCpuMs; };

// Draws the spheres through the device and returns the averages, or -1 in each field if the device
// can't be created. That return comes before any buffer is made, so there is nothing to release.
Timing RunDevice(Direct3D* d3d, const std::vector<Sphere>& spheres, int frames) {
  PresentParameters params{};
  params.backBufferWidth = kWidth;
  params.backBufferHeight = kHeight;
  params.backBufferFormat = kFmtX8R8G8B8;
  params.windowed = 1;
  params.swapEffect = kSwapCopy;
  params.enableAutoDepthStencil = 1;
  params.autoDepthStencilFormat = kFmtD24S8;
  params.presentationInterval = kPresentIntervalImmediate;
  Device* device = nullptr;
  if (d3d->CreateDevice(0, kDevTypeHal, nullptr, kCreateHardwareVertexProcessing, &params, &device) != kOk)
    return {-1, -1, -1};
  // Must describe SphereVertex exactly; a field added there needs its flag here and its attribute
  // in RunRawGl.
  const uint32_t fvf = kFvfXyz | kFvfNormal | kFvfDiffuse;
  std::vector<VertexBuffer*> vbs;
  std::vector<IndexBuffer*> ibs;
  // Separate buffers for each sphere make every draw switch both the vertex and the index buffer,
  // which is part of the cost being measured.
  for (const Sphere& s : spheres) {
    VertexBuffer* vb = nullptr;
    IndexBuffer* ib = nullptr;
    void* data = nullptr;
    device->CreateVertexBuffer(uint32_t(s.vertices.size() * sizeof(SphereVertex)), kUsageWriteOnly, fvf, kPoolDefault, &vb);
    vb->Lock(0, 0, &data, 0);
    std::memcpy(data, s.vertices.data(), s.vertices.size() * sizeof(SphereVertex));
    vb->Unlock();
    device->CreateIndexBuffer(uint32_t(s.indices.size() * 2), kUsageWriteOnly, kFmtIndex16, kPoolDefault, &ib);
    ib->Lock(0, 0, &data, 0);
    std::memcpy(data, s.indices.data(), s.indices.size() * 2);
    ib->Unlock();
    vbs.push_back(vb);
    ibs.push_back(ib);
  }
  // No view matrix is set, so the eye stays at the origin. The plain GL shader relies on the same,
  // so a view added here would have to be added there too.
  const Matrix projection = PerspectiveFovLH(3.14159265f / 3, float(kWidth) / kHeight, 1.0f, 100.0f);
  device->SetTransform(kTsProjection, &projection);
  device->SetRenderState(kRsLighting, 1);
  device->SetRenderState(kRsSpecularEnable, 1);
  device->SetRenderState(kRsColorVertex, 0);  // the material's colours, as the game's spheres
  device->SetRenderState(kRsAmbient, kAmbient);
  Material material{};
  // Pure red means that green and blue come from the specular highlight alone; the shader writes
  // the same material as vec3(1.0, 0.0, 0.0).
  material.diffuse = material.ambient = {1, 0, 0, 1};
  material.specular = {1, 1, 1, 1};
  material.power = kPower;
  device->SetMaterial(&material);
  Light light{};
  light.type = kLightDirectional;
  light.diffuse = light.specular = {1, 1, 1, 1};
  light.direction = {kLightDirection[0], kLightDirection[1], kLightDirection[2]};
  device->SetLight(0, &light);
  device->LightEnable(0, 1);
  device->SetTextureStageState(0, kTssColorOp, kTopSelectArg1);
  device->SetTextureStageState(0, kTssColorArg1, kTaDiffuse);
  device->SetFVF(fvf);
  // Computed once, ahead of the frames, so that building them isn't timed. RunRawGl does the same.
  std::vector<Matrix> worlds;
  for (size_t i = 0; i < spheres.size(); ++i) worlds.push_back(SphereWorld(int(i)));
  // One frame ends at EndScene with no Present, so the display's pace can't enter the figures.
  auto frame = [&] {
    device->Clear(0, nullptr, kClearTarget | kClearZBuffer, 0xFF000000, 1.0f, 0);
    device->BeginScene();
    for (size_t i = 0; i < spheres.size(); ++i) {
      device->SetTransform(kTsWorld, &worlds[i]);
      device->SetStreamSource(0, vbs[i], 0, sizeof(SphereVertex));
      device->SetIndices(ibs[i]);
      // The last argument counts triangles, not indices: 864 / 3 = 288.
      device->DrawIndexedPrimitive(kPtTriangleList, 0, 0, uint32_t(spheres[i].vertices.size()), 0,
                                   uint32_t(spheres[i].indices.size() / 3));
    }
    device->EndScene();
  };
  for (int f = 0; f < kWarmUpFrames; ++f) frame();
  // Waits until the warm-up's queued work is done; otherwise it would run on into the timed
  // frames.
  glFinish();
  const auto start = std::chrono::steady_clock::now();
  const double cpuStart = ThreadCpuMs(), processStart = ProcessCpuMs();
  for (int f = 0; f < frames; ++f) frame();
  // The calls above may only have queued their work, so the clocks are read after the last frame
  // is really finished.
  glFinish();
  // frames is at least 1, which main ensures, so the divisions hold. The braces evaluate in order,
  // the wall clock first.
  const Timing ms{Milliseconds(start) / frames, (ThreadCpuMs() - cpuStart) / frames,
                  (ProcessCpuMs() - processStart) / frames};
  // The last frame leaves the last sphere's buffers bound, so they are unbound before being
  // released.
  device->SetStreamSource(0, nullptr, 0, 0);
  device->SetIndices(nullptr);
  for (VertexBuffer* vb : vbs) vb->Release();
  for (IndexBuffer* ib : ibs) ib->Release();
  device->Release();
  return ms;
}

GLuint Compile(GLenum type, const char* source) {
  GLuint shader = glCreateShader(type);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  return shader;
}

// Makes no context of its own: it draws in whichever one is current. Size, formats, meshes,
// matrices and frame counts follow RunDevice, and a change to one run must be made in the other
// for the comparison to hold.
Timing RunRawGl(const std::vector<Sphere>& spheres, int frames) {
  GLuint colour = 0, depth = 0, framebuffer = 0;
  glGenTextures(1, &colour);
  glBindTexture(GL_TEXTURE_2D, colour);
  // A null pointer allocates storage without filling it. RGB8 has no alpha, like the device's
  // X8R8G8B8 back buffer, and the depth texture below matches its D24S8.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, kWidth, kHeight, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
  glGenTextures(1, &depth);
  glBindTexture(GL_TEXTURE_2D, depth);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH24_STENCIL8, kWidth, kHeight, 0, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, nullptr);
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, depth, 0);
  glViewport(0, 0, kWidth, kHeight);

  const GLuint program = glCreateProgram();
  // Direct3D's lighting for one directional light with a local viewer at the origin (the view is
  // the identity): ambient and diffuse from the material, specular added after the stage. The
  // stage passes the diffuse colour on, so the two are added per vertex and interpolated as one,
  // which gives the same pixels as adding them per pixel.
  const GLuint vs = Compile(GL_VERTEX_SHADER,
                            "#version 330 core\nlayout(location = 0) in vec4 position;\n"
                            "layout(location = 1) in vec3 normal;\nuniform mat4 mvp;\nuniform mat4 world;\n"
                            "uniform vec3 toLight;\nuniform vec3 ambient;\nuniform float power;\n"
                            "out vec4 v_colour;\n"
                            "void main() {\n"
                            "  vec3 p = (world * vec4(position.xyz, 1.0)).xyz;\n"
                            "  vec3 n = normalize(mat3(world) * normal);\n"
                            "  float nl = max(dot(n, toLight), 0.0);\n"
                            "  vec3 h = normalize(normalize(-p) + toLight);\n"
                            "  float s = nl > 0.0 ? pow(max(dot(n, h), 0.0), power) : 0.0;\n"
                            "  v_colour = vec4(min((ambient + vec3(nl)) * vec3(1.0, 0.0, 0.0), vec3(1.0)) + vec3(s), 1.0);\n"
                            "  gl_Position = mvp * vec4(position.xyz, 1.0);\n}\n");
  // The vertex shader limits only the ambient and diffuse part to 1, so the sum with specular can
  // exceed it; the limit here comes after interpolation.
  const GLuint fs = Compile(GL_FRAGMENT_SHADER,
                            "#version 330 core\nin vec4 v_colour;\nout vec4 o_colour;\n"
                            "void main() { o_colour = vec4(min(v_colour.rgb, vec3(1.0)), v_colour.a); }\n");
  glAttachShader(program, vs);
  glAttachShader(program, fs);
  glLinkProgram(program);
  // The glUniform calls below act on the program in use, so this has to precede them.
  glUseProgram(program);
  // Looked up once here, so the frames don't pay for a search by name on every draw.
  const GLint mvpLocation = glGetUniformLocation(program, "mvp");
  const GLint worldLocation = glGetUniformLocation(program, "world");
  // Gives a unit vector towards the light, about (-0.259, 0.432, -0.864), which the shader uses
  // without normalising it again.
  const float length = std::sqrt(kLightDirection[0] * kLightDirection[0] + kLightDirection[1] * kLightDirection[1] +
                                 kLightDirection[2] * kLightDirection[2]);
  glUniform3f(glGetUniformLocation(program, "toLight"), -kLightDirection[0] / length, -kLightDirection[1] / length,
              -kLightDirection[2] / length);
  const float ambient = float(kAmbient & 0xFF) / 255.0f;
  glUniform3f(glGetUniformLocation(program, "ambient"), ambient, ambient, ambient);
  glUniform1f(glGetUniformLocation(program, "power"), kPower);

  // Sphere i owns buffer 2i for vertices and 2i + 1 for indices.
  std::vector<GLuint> arrays(spheres.size()), buffers(spheres.size() * 2);
  glGenVertexArrays(GLsizei(arrays.size()), arrays.data());
  glGenBuffers(GLsizei(buffers.size()), buffers.data());
  for (size_t i = 0; i < spheres.size(); ++i) {
    // Bound first because the attribute pointers and the index buffer binding below are recorded
    // in it; a frame then needs only this one bind per sphere.
    glBindVertexArray(arrays[i]);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[2 * i]);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(spheres[i].vertices.size() * sizeof(SphereVertex)),
                 spheres[i].vertices.data(), GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(SphereVertex), nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(SphereVertex),
                          reinterpret_cast<const void*>(offsetof(SphereVertex, nx)));
    glEnableVertexAttribArray(5);
    // GL_BGRA matches the byte order of a little-endian ARGB word, and GL accepts it only with
    // normalised values.
    glVertexAttribPointer(5, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(SphereVertex),
                          reinterpret_cast<const void*>(offsetof(SphereVertex, color)));
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[2 * i + 1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(spheres[i].indices.size() * 2), spheres[i].indices.data(),
                 GL_STATIC_DRAW);
  }
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glEnable(GL_CULL_FACE);
  const Matrix projection = PerspectiveFovLH(3.14159265f / 3, float(kWidth) / kHeight, 1.0f, 100.0f);
  std::vector<Matrix> worlds;
  for (size_t i = 0; i < spheres.size(); ++i) worlds.push_back(SphereWorld(int(i)));
  auto frame = [&] {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    for (size_t i = 0; i < spheres.size(); ++i) {
      // Done on the CPU for every draw and inside the timed frame, since the shader takes the
      // combined matrix.
      const Matrix mvp = Multiply(worlds[i], projection);
      // GL_FALSE is right for these matrices: GL reads the rows as columns, which transposes them,
      // so the shader's mvp * position equals the row vector times the matrix.
      glUniformMatrix4fv(mvpLocation, 1, GL_FALSE, &mvp.m[0][0]);
      glUniformMatrix4fv(worldLocation, 1, GL_FALSE, &worlds[i].m[0][0]);
      glBindVertexArray(arrays[i]);
      // With an index buffer bound, the null pointer is a byte offset of zero into it.
      glDrawElements(GL_TRIANGLES, GLsizei(spheres[i].indices.size()), GL_UNSIGNED_SHORT, nullptr);
    }
  };
  for (int f = 0; f < kWarmUpFrames; ++f) frame();
  glFinish();
  const auto start = std::chrono::steady_clock::now();
  const double cpuStart = ThreadCpuMs(), processStart = ProcessCpuMs();
  for (int f = 0; f < frames; ++f) frame();
  glFinish();
  const Timing ms{Milliseconds(start) / frames, (ThreadCpuMs() - cpuStart) / frames,
                  (ProcessCpuMs() - processStart) / frames};
  glBindVertexArray(0);
  glDeleteVertexArrays(GLsizei(arrays.size()), arrays.data());
  glDeleteBuffers(GLsizei(buffers.size()), buffers.data());
  // The program is still in use, so GL only marks it for deletion and frees it once it is no
  // longer current.
  glDeleteProgram(program);
  glDeleteShader(vs);
  glDeleteShader(fs);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &framebuffer);
  glDeleteTextures(1, &colour);
  glDeleteTextures(1, &depth);
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  // Comes before the device is created, so that the driver finds the setting when it starts.
  bench::AvoidNoopThreadedContext();
  // atoi gives 0 for text that is not a number, which the lower limit turns into 1.
  const int sphereCount = argc > 1 ? std::max(1, std::atoi(argv[1])) : 560;
  const int frames = argc > 2 ? std::max(1, std::atoi(argv[2])) : 600;
  Direct3D* d3d = CreateDirect3D(kSdkVersion);
  if (!d3d) {
    std::fprintf(stderr, "gfx_spheres: no graphics device\n");
    return 1;
  }
  std::vector<Sphere> spheres;
  // The channels stay within a byte: red runs from 80 to 239 and green from 81 to 200. Sphere 130
  // gets red 210 and green 190.
  for (int i = 0; i < sphereCount; ++i) spheres.push_back(MakeSphere(MakeArgb(255, 80 + i % 160, 200 - i % 120, 128)));
  // The device first; the plain GL run then uses the same context, left as the device found it.
  const Timing deviceMs = RunDevice(d3d, spheres, frames);
  const Timing rawMs = RunRawGl(spheres, frames);
  d3d->Release();
  // Tested only after d3d is released, so this exit leaves nothing held.
  if (deviceMs.wallMs < 0) {
    std::fprintf(stderr, "gfx_spheres: device creation failed\n");
    return 1;
  }
  std::printf("device_ms_per_frame=%.3f raw_gl_ms_per_frame=%.3f device_cpu_ms=%.3f raw_gl_cpu_ms=%.3f "
              "device_process_cpu_ms=%.3f raw_gl_process_cpu_ms=%.3f\n",
              deviceMs.wallMs, rawMs.wallMs, deviceMs.cpuMs, rawMs.cpuMs, deviceMs.processCpuMs, rawMs.processCpuMs);
  return 0;
}
