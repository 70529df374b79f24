// The particle commands. A system is either the built-in fountain (particles thrown up from an
// emitter point, falling under gravity, fading and bursting into sparks on the floor, drawn as
// point sprites) or a box of snow flakes falling or rising. Errors: 7101 number in use,
// 7102 no such system, 7104 number outside 1..22,000,000 (only where noted), 7105 the vertex
// buffer could not be made, 7801 a missing 3D-maths vector. A failed check changes nothing.
//
// The lifecycle entries and the frame hook (UpdateParticles) are declared in
// engine/core/module_entries.h.
#pragma once

// ---- Making and deleting ------------------------------------------------------------------------
// A fountain drawn in batches of `count` vertices through a ring of 5 x count; `size` is the
// point size and the system's scale factor. 7101.
void ApiMakeParticles(int number, int image, int count, float size);
// The same with a ring of the given size (a whole multiple of count); an existing system of the
// number is replaced.
void ApiMakeParticlesWithMaximum(int number, int count, int ringSize, float size, int image);
// A box of `count` snow flakes around (x, y, z), falling or rising. 7101.
void ApiMakeSnowParticles(int number, int image, int count, float x, float y, float z, float width,
                          float height, float depth);
void ApiMakeRisingParticles(int number, int image, int count, float x, float y, float z,
                            float width, float height, float depth);
void ApiDeleteParticles(int number);   // 7102
void ApiDestroyParticles(int number);  // no error when there is no such system
int ApiParticlesExist(int number);

// ---- The fountain's settings (7102; "range" ones also 7104)
// ---------------------------------------
void ApiSetParticleColorPercent(int number, int red, int green, int blue);  // 0..100; no error
void ApiSetParticleColor(int number, int red, int green, int blue);         // 0..255; range
void ApiSetParticleClock(int number, float time);
void ApiSetParticleTimeStep(int number, float step);
void ApiSetParticleEmissionRate(int number, int count);
void ApiSetParticleEmission(int number, int count);  // the same command
void ApiSetParticleSpeed(int number, float speed);
void ApiSetParticleEmitterPosition(int number, float x, float y, float z);  // in world units
void ApiSetParticleEmitter(int number, float x, float y, float z);          // the same command
void ApiSetParticleGravity(int number, float gravity);                      // range
void ApiSetParticleLife(int number, int percent);                           // range
void ApiSetParticleFloor(int number, int flag);                             // range
void ApiSetParticleChaos(int number, float chaos);                          // range; / 1000
void ApiGhostParticlesOn(int number, int mode);
void ApiGhostParticlesOff(int number);
void ApiSetParticleGhostAlpha(int number, int mode, float percent);  // percent 0..100, else nothing
void ApiHideParticles(int number);
void ApiShowParticles(int number);

// ---- Position and rotation
// ------------------------------------------------------------------------
void ApiPositionParticles(int number, float x, float y, float z);
void ApiRotateParticles(int number, float ax, float ay, float az);  // range
void ApiPositionParticlesToVector(int number, int vector);          // range, 7801
void ApiRotateParticlesToVector(int number, int vector);            // range, 7801
void ApiGetParticlesPositionVector(int vector, int number);         // range, 7801
void ApiGetParticlesRotationVector(int vector, int number);         // range, 7801
float ApiGetParticlesPositionX(int number);                         // 0 after 7102
float ApiGetParticlesPositionY(int number);
float ApiGetParticlesPositionZ(int number);
