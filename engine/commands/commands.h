// The flat command set: one free function per engine operation.
//
// A command named after a method takes the object first and forwards the rest
// unchanged (virtual dispatch reaches the kind's override); a command named
// after a class function takes the same arguments. Results come back as the
// engine returns them; commands whose method only acts return 0. Objects are
// passed as raw pointers (a Ref converts implicitly) and must not be null.
// Created objects come back as Refs: keep one to use the object; the engine
// keeps its own until the object is freed.
#pragma once

#include <string>

#include "../entity/camera.h"
#include "../entity/entity.h"
#include "../entity/light.h"
#include "../entity/pivot.h"
#include "../material/brush.h"
#include "../material/texture.h"
#include "../math/vector.h"
#include "../world/global.h"

namespace kestrel {

// --- Entity creation, copying, freeing ---------------------------------------
inline Ref<TPivot> CreatePivot(TEntity* parent = nullptr) { return TPivot::CreatePivot(parent); }
inline Ref<TEntity> CopyEntity(TEntity* ent, TEntity* parent = nullptr) { return ent->CopyEntity(parent); }
inline int FreeEntity(TEntity* ent) { return ent->FreeEntity(); }  // frees the whole subtree

// --- Entity transforms (global 1: world space) ---------------------------------
inline int PositionEntity(TEntity* ent, float x, float y, float z, int global = 0) { return ent->PositionEntity(x, y, z, global); }
inline int MoveEntity(TEntity* ent, float x, float y, float z) { return ent->MoveEntity(x, y, z); }  // along own axes
inline int TranslateEntity(TEntity* ent, float x, float y, float z, int global = 0) { return ent->TranslateEntity(x, y, z, global); }
inline int ScaleEntity(TEntity* ent, float x, float y, float z, int global = 0) { return ent->ScaleEntity(x, y, z, global); }
inline int RotateEntity(TEntity* ent, float pitch, float yaw, float roll, int global = 0) { return ent->RotateEntity(pitch, yaw, roll, global); }
inline int TurnEntity(TEntity* ent, float pitch, float yaw, float roll, int global = 0) { return ent->TurnEntity(pitch, yaw, roll, global); }
inline int PointEntity(TEntity* ent, TEntity* target, float roll = 0) { return ent->PointEntity(target, roll); }
inline int EntityParent(TEntity* ent, TEntity* parent, int global = 0) { return ent->EntityParent(parent, global); }
inline TEntity* GetParent(TEntity* ent) { return ent->GetParent(); }

// --- Entity transform queries ------------------------------------------------
inline float EntityX(TEntity* ent, int global = 0) { return ent->EntityX(global); }
inline float EntityY(TEntity* ent, int global = 0) { return ent->EntityY(global); }
inline float EntityZ(TEntity* ent, int global = 0) { return ent->EntityZ(global); }
inline float EntityPitch(TEntity* ent, int global = 0) { return ent->EntityPitch(global); }
inline float EntityYaw(TEntity* ent, int global = 0) { return ent->EntityYaw(global); }
inline float EntityRoll(TEntity* ent, int global = 0) { return ent->EntityRoll(global); }
inline float EntityScaleX(TEntity* ent, int global = 0) { return ent->EntityScaleX(global); }
inline float EntityScaleY(TEntity* ent, int global = 0) { return ent->EntityScaleY(global); }
inline float EntityScaleZ(TEntity* ent, int global = 0) { return ent->EntityScaleZ(global); }
inline float GetMatElement(TEntity* ent, int row, int column) { return ent->GetMatElement(row, column); }

// --- Entity appearance, names and visibility -----------------------------------
inline int EntityColor(TEntity* ent, float red, float green, float blue) { return ent->EntityColor(red, green, blue); }  // 0..255
inline int EntityAlpha(TEntity* ent, float alpha) { return ent->EntityAlpha(alpha); }
inline int EntityShininess(TEntity* ent, float shine) { return ent->EntityShininess(shine); }
inline int EntityFX(TEntity* ent, int fx) { return ent->EntityFX(fx); }
inline int EntityBlend(TEntity* ent, int blend) { return ent->EntityBlend(blend); }
inline int EntityAutoFade(TEntity* ent, float near_dist, float far_dist) { return ent->EntityAutoFade(near_dist, far_dist); }
inline int EntityOrder(TEntity* ent, int order) { return ent->EntityOrder(order); }
inline int MeshCullRadius(TEntity* ent, float radius) { return ent->MeshCullRadius(radius); }
inline int ShowEntity(TEntity* ent) { return ent->ShowEntity(); }
inline int HideEntity(TEntity* ent) { return ent->HideEntity(); }  // hides the subtree too
inline int NameEntity(TEntity* ent, const std::string& name) { return ent->NameEntity(name); }
inline std::string EntityName(TEntity* ent) { return ent->EntityName(); }
inline std::string EntityClass(TEntity* ent) { return ent->EntityClass(); }
inline float DeltaYaw(TEntity* ent, TEntity* target) { return ent->DeltaYaw(target); }
inline float DeltaPitch(TEntity* ent, TEntity* target) { return ent->DeltaPitch(target); }

// --- Point transforms, distances, children ---------------------------------------
// TFormPoint/Vector/Normal results stay in TFormedX/Y/Z until the next call; null is the world.
inline int TFormPoint(float x, float y, float z, TEntity* src, TEntity* dest) { return TEntity::TFormPoint(x, y, z, src, dest); }
inline int TFormVector(float x, float y, float z, TEntity* src, TEntity* dest) { return TEntity::TFormVector(x, y, z, src, dest); }
inline int TFormNormal(float x, float y, float z, TEntity* src, TEntity* dest) { return TEntity::TFormNormal(x, y, z, src, dest); }
inline float TFormedX() { return TEntity::TFormedX(); }
inline float TFormedY() { return TEntity::TFormedY(); }
inline float TFormedZ() { return TEntity::TFormedZ(); }
inline float EntityDistance(TEntity* ent, TEntity* other) { return ent->EntityDistance(other); }
inline int CountChildren(TEntity* ent) { return ent->CountChildren(); }
inline TEntity* GetChild(TEntity* ent, int n) { return ent->GetChild(n); }  // n from 1
inline TEntity* FindChild(TEntity* ent, const std::string& name) { return ent->FindChild(name); }  // depth first
inline float VectorYaw(float x, float y, float z) { return TVector::VectorYaw(x, y, z); }
inline float VectorPitch(float x, float y, float z) { return TVector::VectorPitch(x, y, z); }

// --- Brushes and texture filters ---------------------------------------------
inline int FreeBrush(TBrush* brush) { return brush->FreeBrush(); }
inline int TextureFilter(const std::string& text, int flags) { return TTexture::TextureFilter(text, flags); }
inline int ClearTextureFilters() { return TTexture::ClearTextureFilters(); }

// --- World and graphics ---------------------------------------------------------
// Graphics3D throws std::runtime_error when the display cannot be opened. Mode 0 or 1: full screen.
inline int Graphics3D(int width, int height, int depth = 0, int mode = 2, int rate = 60, int flags = -1) { return TGlobal::Graphics3D(width, height, depth, mode, rate, flags); }
inline int AntiAlias(int samples) { return TGlobal::AntiAlias(samples); }  // 0 off; unsupported counts switch it off
inline int Wireframe(int enable) { return TGlobal::Wireframe(enable); }  // front faces only
inline int AmbientLight(float red, float green, float blue) { return TGlobal::AmbientLight(red, green, blue); }  // 0..255

// --- Cameras ---------------------------------------------------------------------
inline Ref<TCamera> CreateCamera(TEntity* parent = nullptr) { return TCamera::CreateCamera(parent); }  // covers the display
inline int CameraViewport(TCamera* cam, int x, int y, int width, int height) { return cam->CameraViewport(x, y, width, height); }  // y from the top
inline int CameraClsColor(TCamera* cam, float red, float green, float blue) { return cam->CameraClsColor(red, green, blue); }  // 0..255
inline int CameraClsMode(TCamera* cam, int color, int zbuffer) { return cam->CameraClsMode(color, zbuffer); }
inline int CameraRange(TCamera* cam, float near_dist, float far_dist) { return cam->CameraRange(near_dist, far_dist); }
inline int CameraZoom(TCamera* cam, float zoom) { return cam->CameraZoom(zoom); }
inline int CameraProjMode(TCamera* cam, int mode) { return cam->CameraProjMode(mode); }  // 1 perspective, 2 orthographic
inline int CameraFogMode(TCamera* cam, int mode) { return cam->CameraFogMode(mode); }  // 0 none, 1 linear
inline int CameraFogColor(TCamera* cam, float red, float green, float blue) { return cam->CameraFogColor(red, green, blue); }  // 0..255
inline int CameraFogRange(TCamera* cam, float near_dist, float far_dist) { return cam->CameraFogRange(near_dist, far_dist); }
// Uses the matrices of the camera's last render; results stay in ProjectedX/Y/Z until the next call.
inline int CameraProject(TCamera* cam, float x, float y, float z) { return cam->CameraProject(x, y, z); }
inline float ProjectedX() { return TCamera::ProjectedX(); }  // pixels from the viewport's left
inline float ProjectedY() { return TCamera::ProjectedY(); }  // pixels from the viewport's top
inline float ProjectedZ() { return TCamera::ProjectedZ(); }  // depth, 0 near to 1 far
inline int EntityInView(TEntity* ent, TCamera* cam) { const float v = cam->EntityInView(ent); return v >= 2147483520.0f ? 2147483647 : v > -2147483648.0f ? static_cast<int>(v) : 0; }  // truncated toward zero; camera second

// --- Lights ----------------------------------------------------------------------
inline Ref<TLight> CreateLight(int light_type = 1, TEntity* parent = nullptr) { return TLight::CreateLight(light_type, parent); }  // null when 8 exist
inline int LightColor(TLight* light, float red, float green, float blue) { return light->LightColor(red, green, blue); }  // 0..255
inline int LightRange(TLight* light, float range) { return light->LightRange(range); }
inline int LightConeAngles(TLight* light, float inner, float outer) { return light->LightConeAngles(inner, outer); }  // full angles

}  // namespace kestrel
