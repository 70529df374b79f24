// One rigid body of the demonstration: a sphere turning about its centre, integrated with a
// fixed step of one frame, no gravity, no damping and no contact between bodies.
#pragma once

#include "game/matrix3.h"

class RigidBody {
 public:
  RigidBody() {}  // meaningful only after Init
  ~RigidBody() { ReleaseMatrices(); }
  RigidBody(const RigidBody&) = delete;
  RigidBody& operator=(const RigidBody&) = delete;

  void Init(int objectNumber, int x, int y, int z);
  void Step();
  void PlaceObject();
  void ApplyPush(const Vector3f& point, int x, int y, int z);
  void PrintAngles() const;

  // Read by the tests.
  const Matrix3& Orientation() const { return *orientation_; }
  const Vector3f& Centre() const { return centre_; }
  const Vector3f& Torque() const { return torque_; }
  const Vector3f& AngularMomentum() const { return angularMomentum_; }
  const Vector3f& AngularVelocity() const { return angularVelocity_; }
  void SetCentre(const Vector3f& centre) { centre_ = centre; }
  void SetVelocity(const Vector3f& velocity) { velocity_ = velocity; }
  void GetWorldOffset(Vector3f& out) const;

 private:
  void UpdateWorldInertia();
  void UpdateAngularVelocity();
  void ReleaseMatrices();

  Vector3f force_;
  Vector3f torque_;
  Vector3f offset_;
  int objectNumber_;
  Matrix3* orientation_ = nullptr;
  float debugAngles_[3];
  float mass_;
  Vector3f centre_;
  Vector3f velocity_;
  Matrix3* inverseBodyInertia_ = nullptr;
  Vector3f angularMomentum_;
  Matrix3* inverseWorldInertia_ = nullptr;
  Vector3f angularVelocity_;
  Vector3f halfExtents_;
};

// The demonstration's main routine: builds the scene and runs the frame loop until the window
// is closed.
void RunGame();
