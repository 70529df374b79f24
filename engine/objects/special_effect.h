// The effect a mesh can be drawn with instead of the fixed-function pipeline. Meshes hold it by
// pointer and delete it through its virtual destructor unless it is shared.
#pragma once

class cSpecialEffect {
 public:
  virtual ~cSpecialEffect() = default;
};

namespace engine::objects {

// One entry of the numbered effect table; releasing the slot deletes its effect.
struct EffectSlot {
  cSpecialEffect* Effect = nullptr;
};

}  // namespace engine::objects
