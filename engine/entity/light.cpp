#include "light.h"

#include "../platform/gl.h"

#include "../core/debug_log.h"

namespace kestrel {

constinit TList<TLight> TLight::light_list;
int TLight::no_lights = 0;
int TLight::light_no = 0;

namespace {
constexpr GLfloat kWhite[4] = {1, 1, 1, 1};
// Spot cut-off that makes a light shine in every direction; OpenGL accepts
// only this or 0 to 90.
constexpr GLfloat kNoCone = 180;
}  // namespace

TLight::TLight() : TEntity("Light") { LogDebug("New TLight"); }
TLight::~TLight() { LogDebug("Del TLight"); }

bool TLight::TakeSlot() {
  if (no_lights >= max_lights) return false;
  const GLenum slot = static_cast<GLenum>(gl_light[no_lights]);
  ++no_lights;
  glEnable(slot);
  glLightfv(slot, GL_SPECULAR, kWhite);
  if (light_type > 1) glLightf(slot, GL_CONSTANT_ATTENUATION, 0);
  if (light_type == 3) glLightf(slot, GL_SPOT_EXPONENT, 10);
  return true;
}

Ref<TLight> TLight::CreateLight(int light_type, TEntity* parent) {
  Ref<TLight> light = MakeRef<TLight>();
  light->light_type = light_type;
  if (!light->TakeSlot()) return nullptr;  // all eight slots are taken
  light_list.AddLast(light);
  light->AttachNew(parent);
  return light;
}

Ref<TEntity> TLight::CopyEntity(TEntity* new_parent) {
  // A copy lights the scene like its original, so it needs a slot of its own;
  // without one the slot rotation would hand two lights the same slot.
  if (no_lights >= max_lights) return nullptr;
  Ref<TLight> copy = MakeRef<TLight>();
  copy->light_type = light_type;
  CopyBaseInto(copy, new_parent, CopyScope::kShape);
  copy->TakeSlot();
  light_list.AddLast(copy);
  copy->range = range;
  copy->red = red;
  copy->green = green;
  copy->blue = blue;
  copy->inner_ang = inner_ang;
  copy->outer_ang = outer_ang;
  CopyChildren(copy);
  return copy;
}

int TLight::FreeEntity() {
  Ref<TEntity> keep(this);  // light_list may hold the last reference
  TEntity::FreeEntity();
  // Only a light still registered gives its slot back, so freeing twice
  // cannot switch off another light's slot.
  if (light_list.Remove(this) && no_lights > 0) {
    --no_lights;
    glDisable(static_cast<GLenum>(gl_light[no_lights]));
  }
  return 0;
}

int TLight::Update() {
  ++light_no;
  if (light_no > no_lights) light_no = 1;
  if (no_lights == 0) return 0;  // not reachable while the light is registered
  const GLenum slot = static_cast<GLenum>(gl_light[light_no - 1]);

  if (Hidden() == 1) {
    glDisable(slot);
    return 0;
  }

  glEnable(slot);
  glPushMatrix();
  glMultMatrixf(mat.Data());

  // Directional: from the light's back towards its forward (+z in command
  // terms, -z here); point and spot: at the light's origin.
  const GLfloat directional[4] = {0, 0, 1, 0};
  const GLfloat at_origin[4] = {0, 0, 0, 1};
  glLightfv(slot, GL_POSITION, light_type > 1 ? at_origin : directional);

  const GLfloat diffuse[4] = {red, green, blue, 1};
  glLightfv(slot, GL_DIFFUSE, diffuse);

  // Slots change hands between lights (a light freed, one created), so every
  // parameter this light's kind depends on is set here, not only at creation.
  glLightfv(slot, GL_SPECULAR, kWhite);
  if (light_type > 1) {
    glLightf(slot, GL_CONSTANT_ATTENUATION, 0);
    glLightf(slot, GL_LINEAR_ATTENUATION, range);
  } else {
    glLightf(slot, GL_CONSTANT_ATTENUATION, 1);
    glLightf(slot, GL_LINEAR_ATTENUATION, 0);
  }
  if (light_type == 3) {
    const GLfloat forward[3] = {0, 0, -1};
    glLightfv(slot, GL_SPOT_DIRECTION, forward);
    // OpenGL refuses cut-offs outside 0 to 90 (keeping the old one); a cone
    // wider than 180 degrees is taken as the widest a spot can be.
    GLfloat cutoff = outer_ang;
    if (cutoff < 0) cutoff = 0;
    if (cutoff > 90) cutoff = 90;
    glLightf(slot, GL_SPOT_CUTOFF, cutoff);
    glLightf(slot, GL_SPOT_EXPONENT, 10);
  } else {
    glLightf(slot, GL_SPOT_CUTOFF, kNoCone);
    glLightf(slot, GL_SPOT_EXPONENT, 0);
  }

  glPopMatrix();
  return 0;
}

int TLight::LightRange(float r) {
  range = 1.0f / r;
  return 0;
}

int TLight::LightColor(float r, float g, float b) {
  red = r / 255.0f;
  green = g / 255.0f;
  blue = b / 255.0f;
  return 0;
}

int TLight::LightConeAngles(float inner, float outer) {
  inner_ang = inner / 2.0f;
  outer_ang = outer / 2.0f;
  return 0;
}

}  // namespace kestrel
