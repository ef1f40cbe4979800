// TLight: a fixed-function OpenGL light that follows its entity transform.
//
// Does: directional (type 1 or less), point (2) or spot (3) lights with a
// diffuse colour, a range (OpenGL linear attenuation 1 / range) and a cone.
// Update, run for every light once per camera render after the camera has
// loaded its view matrix, places the light in an OpenGL slot in eye space.
// Does not: set the lights' ambient colour (the world ambient comes from
// AmbientLight through the renderer) or use the inner cone angle.
//
// Ownership: `light_list` holds every live light in creation order. There are
// eight OpenGL light slots; `no_lights` counts the lights that hold one, and
// Update hands the slots out in turn, so with n lights slots 0 to n - 1 are in
// use. A copy takes a slot like a new light, so the ninth light, created or
// copied, is refused. FreeEntity switches the highest slot in use off.
//
// State: CreateLight enables its slot and Update re-enables (or, for a hidden
// light, disables) it every render. Update sets every slot parameter the
// light kind depends on, so a slot used by a spot light in one render and by
// a point light in the next keeps nothing of the spot.
//
// Failure: CreateLight and CopyEntity return null when all eight slots are
// taken; nothing else reports. Everything here needs the OpenGL context.
//
// Cost: Update is about ten glLight calls; nothing allocates.
#pragma once

#include "entity.h"

namespace kestrel {

class TLight : public TEntity {
 public:
  static TList<TLight> light_list;  // every light, in creation order
  static constexpr int gl_light[8] = {0x4000, 0x4001, 0x4002, 0x4003,
                                      0x4004, 0x4005, 0x4006, 0x4007};  // GL_LIGHT0..7
  static constexpr int max_lights = 8;
  static int no_lights;  // lights holding a slot; slot of the next new light
  static int light_no;   // rotating counter handing slots out during Update

  int light_type = 0;  // 1 directional (and anything below), 2 point, 3 spot
  float range = 0.001f;  // 1 / range, the linear attenuation
  float red = 1, green = 1, blue = 1;
  float inner_ang = 0;   // half the inner cone angle, degrees (kept only)
  float outer_ang = 45;  // half the outer cone angle, degrees: the cut-off

  TLight();
  ~TLight() override;

  // A new light, or null when eight lights exist. Needs the context.
  static Ref<TLight> CreateLight(int light_type = 1, TEntity* parent = nullptr);

  // Null when eight lights exist (the copy would have no slot).
  Ref<TEntity> CopyEntity(TEntity* new_parent = nullptr) override;
  int Update() override;
  int FreeEntity() override;

  int LightRange(float range);
  int LightColor(float red, float green, float blue);  // 0 to 255
  int LightConeAngles(float inner, float outer);       // full angles, degrees

 private:
  // Takes the next slot and gives it this kind's settings; false when none is free.
  bool TakeSlot();
};

}  // namespace kestrel
