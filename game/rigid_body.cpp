/*
 * Moves a body by whole steps and places its sphere in the scene. Pushes gather in the torque
 * until Step turns them into angular momentum, from which the angular velocity is derived through
 * the world inertia. Init has to run first, since it allocates the three matrices the other steps
 * use. Step changes only the body's state; PlaceObject then moves the visible object.
 */
#include "game/rigid_body.h"

#include <cmath>
#include <cstdio>

#include "game/engine_commands.h"

namespace {
constexpr float kTimeStep = 1.0f;
constexpr float kBodyMass = 10.0f;
constexpr float kHalfExtent = 70.0f;
// Compared with each coordinate of the centre, not with a speed: 0.00005 becomes 0.
constexpr float kRestThreshold = 0.0001f;
}  // namespace

void RigidBody::Init(int objectNumber, int x, int y, int z) {
  ReleaseMatrices();  // a body initialised again keeps no stale tensors
  objectNumber_ = objectNumber;
  angularVelocity_ = force_ = torque_ = {0, 0, 0};
  debugAngles_[0] = debugAngles_[1] = debugAngles_[2] = 0;
  offset_ = {float(x), float(y), float(z)};
  halfExtents_ = {kHalfExtent, kHalfExtent, kHalfExtent};
  centre_ = velocity_ = {0, 0, 0};
  orientation_ = new Matrix3();
  mass_ = kBodyMass;
  angularMomentum_ = {0, 0, 0};
  inverseBodyInertia_ = new Matrix3();
  // Relies on the new matrix being the identity, as only its diagonal is written.
  SetBoxInverseInertia(*inverseBodyInertia_, halfExtents_.x, halfExtents_.y, halfExtents_.z, mass_);
  inverseWorldInertia_ = new Matrix3();
  UpdateWorldInertia();
  UpdateAngularVelocity();

  ApiCreateSphereObjectDefault(objectNumber_, 5.0f);
  ApiPositionObject(objectNumber_, centre_.x, centre_.y, centre_.z);
  ApiSetObjectColor(objectNumber_, ApiMakeRgb(200, 0, 0));
  ApiSetObjectSpecularPower(objectNumber_, 255.0f);
  ApiSetObjectAmbient(objectNumber_, 0);
}

// Centre and orientation advance with the velocities from before this step; new forces show in
// them one step later.
void RigidBody::Step() {
  float* centre = &centre_.x;
  float* velocity = &velocity_.x;
  const float* force = &force_.x;
  for (int i = 0; i < 3; ++i) {
    centre[i] = kTimeStep * velocity[i] + centre[i];
    if (std::fabs(centre[i]) < kRestThreshold) centre[i] = 0;
  }
  for (int i = 0; i < 3; ++i) velocity[i] = force[i] / mass_ * kTimeStep + velocity[i];

  IntegrateOrientation(*orientation_, kTimeStep, angularVelocity_);

  float* momentum = &angularMomentum_.x;
  const float* torque = &torque_.x;
  for (int i = 0; i < 3; ++i) momentum[i] = kTimeStep * torque[i] + momentum[i];

  // Must precede UpdateWorldInertia, which uses the transpose as the inverse.
  orientation_->Orthonormalise();
  UpdateWorldInertia();
  UpdateAngularVelocity();
  // Cleared so that a push acts for one step only.
  force_ = torque_ = {0, 0, 0};
}

void RigidBody::GetWorldOffset(Vector3f& out) const { orientation_->Transform(offset_, out); }

void RigidBody::PlaceObject() {
  Vector3f worldOffset;
  GetWorldOffset(worldOffset);
  ApiPositionObject(objectNumber_, centre_.x + worldOffset.x, centre_.y + worldOffset.y,
                    centre_.z + worldOffset.z);
}

void RigidBody::ApplyPush(const Vector3f& point, int x, int y, int z) {
  const Vector3f v{float(x), float(y), float(z)};
  Vector3f push;
  CrossProduct(v, point, push);
  torque_.x += push.x;
  torque_.y += push.y;
  torque_.z += push.z;
}

void RigidBody::UpdateWorldInertia() {
  orientation_->Multiply(*inverseBodyInertia_, *inverseWorldInertia_);
  Matrix3 transpose;
  orientation_->GetTranspose(transpose);
  inverseWorldInertia_->MultiplyInPlace(transpose);
}

void RigidBody::UpdateAngularVelocity() {
  inverseWorldInertia_->Transform(angularMomentum_, angularVelocity_);
}

void RigidBody::PrintAngles() const {
  char text[96];
  std::snprintf(text, sizeof text, "Ang:%f  %f %f", debugAngles_[0], debugAngles_[1],
                debugAngles_[2]);
  ApiTextAt(30, 60, text);
}

// The body owns its three tensors; they go with it (or with a second Init).
void RigidBody::ReleaseMatrices() {
  // Nulling the pointers afterwards lets Init and the destructor both call this, even before any
  // matrix exists.
  delete orientation_;
  delete inverseBodyInertia_;
  delete inverseWorldInertia_;
  orientation_ = inverseBodyInertia_ = inverseWorldInertia_ = nullptr;
}
