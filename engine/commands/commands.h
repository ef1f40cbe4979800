// The flat command set: one free function per engine operation.
//
// A command named after a method takes the object first and forwards the rest
// unchanged (virtual dispatch reaches the kind's override); a command named
// after a class function takes the same arguments. Results come back as the
// engine returns them; commands whose method only acts return 0. Objects are
// passed as raw pointers (a Ref converts implicitly). A null object where one
// is needed is refused: one error line on the debug log naming the command and
// the argument ("PositionEntity: entity is null"), nothing changes, and the
// result is neutral (0, 0.0, "", null). Where null has a meaning it keeps it:
// a null parent or TForm space is the world, a null texture empties a layer, a
// null brush paints nothing (Paint*), means none (CreateSurface) or matches no
// surface (FindSurface), and DebugEntity's camera is optional. An entity
// already freed still answers queries, but commands that would put it back
// into the world (copying it, re-parenting it, giving it a collision type or a
// pick mode) are refused the same way ("CopyEntity: entity was freed").
// Created objects come back as Refs: keep one to use the object; the engine
// keeps its own until the object is freed.
//
// Each command and constant ends with a "///<" line (or has a "///" line
// above it): that is its entry in the API reference, and the docs target,
// which scripts/test builds, fails on one without.
/// @file
/// The flat command set: every command an application calls, one line each.
#pragma once

#include <string>
#include <string_view>

#include "../anim/animation.h"
#include "../anim/gltf_model.h"
#include "../anim/model.h"
#include "../collision/collision_pair.h"
#include "../collision/pick.h"
#include "../core/debug_log.h"
#include "../debug/debug_view.h"
#include "../debug/utility.h"
#include "../debug/vanta2d.h"
#include "../entity/camera.h"
#include "../entity/entity.h"
#include "../entity/light.h"
#include "../entity/pivot.h"
#include "../geometry/bounds.h"
#include "../geometry/mesh.h"
#include "../geometry/sprite.h"
#include "../geometry/surface.h"
#include "../material/brush.h"
#include "../material/texture.h"
#include "../math/vector.h"
#include "../platform/display.h"
#include "../platform/input.h"
#include "../platform/timer.h"
#include "../sound/music.h"
#include "../sound/sound.h"
#include "../world/global.h"
#include "constants.h"

namespace kestrel {

// Handle checks. Each command tests its handles with one branch before use and
// leaves the text to these out-of-line functions (commands.cpp), so a valid
// call pays a compare and nothing else, and no line is built unless someone
// listens.
namespace detail {
// Logs "<command>: <what> is null" at error level.
[[gnu::cold]] void LogNullHandle(std::string_view command, std::string_view what);
// Logs "<command>: <what> was freed" at error level.
[[gnu::cold]] void LogFreedHandle(std::string_view command, std::string_view what);
// The neutral result of a refused call: 0, 0.0f, "", or a null pointer or Ref.
template <class R>
R NullHandle(std::string_view command, std::string_view what) {
  LogNullHandle(command, what);
  return R{};
}
template <class R>
R FreedHandle(std::string_view command, std::string_view what) {
  LogFreedHandle(command, what);
  return R{};
}
// Commands that need the OpenGL context check for it with this, before
// Graphics3D: false after one error line "<command>: the display is not open
// yet; call Graphics3D first" (said once, then counted, as every repeat).
[[gnu::cold]] void LogDisplayNotOpen(std::string_view command);
inline bool DisplayOpen(std::string_view command) {
  if (DisplayIsOpen()) [[likely]] return true;
  LogDisplayNotOpen(command);
  return false;
}
// FreeEntity marks the entity freed; a Ref keeps the rest readable.
inline bool Freed(const TEntity* ent) { return ent->Freed(); }
}  // namespace detail

// --- Entity creation, copying, freeing ---------------------------------------
inline Ref<TPivot> CreatePivot(TEntity* parent = nullptr) { return TPivot::CreatePivot(parent); }  ///< a new invisible transform node under parent (null: the world)
inline Ref<TEntity> CopyEntity(TEntity* ent, TEntity* parent = nullptr) { if (!ent) [[unlikely]] return detail::NullHandle<Ref<TEntity>>("CopyEntity", "entity"); if (detail::Freed(ent)) [[unlikely]] return detail::FreedHandle<Ref<TEntity>>("CopyEntity", "entity"); return ent->CopyEntity(parent); }  ///< a copy of the entity and its subtree under parent; meshes share surfaces
// Frees the whole subtree. The Ref keeps the object whole until every override
// has finished, even when the application passed its last raw pointer.
inline int FreeEntity(TEntity* ent) { if (!ent) [[unlikely]] return detail::NullHandle<int>("FreeEntity", "entity"); Ref<TEntity> keep(ent); return ent->FreeEntity(); }  ///< takes the entity and its subtree out of the world

// --- Entity transforms (global 1: world space) ---------------------------------
inline int PositionEntity(TEntity* ent, float x, float y, float z, int global = 0) { if (!ent) [[unlikely]] return detail::NullHandle<int>("PositionEntity", "entity"); return ent->PositionEntity(x, y, z, global); }  ///< places the entity at x, y, z in its parent's space (global 1: world space)
inline int MoveEntity(TEntity* ent, float x, float y, float z) { if (!ent) [[unlikely]] return detail::NullHandle<int>("MoveEntity", "entity"); return ent->MoveEntity(x, y, z); }  ///< along own axes
inline int TranslateEntity(TEntity* ent, float x, float y, float z, int global = 0) { if (!ent) [[unlikely]] return detail::NullHandle<int>("TranslateEntity", "entity"); return ent->TranslateEntity(x, y, z, global); }  ///< moves the entity by x, y, z along its parent's axes (global 1: the world's)
inline int ScaleEntity(TEntity* ent, float x, float y, float z, int global = 0) { if (!ent) [[unlikely]] return detail::NullHandle<int>("ScaleEntity", "entity"); return ent->ScaleEntity(x, y, z, global); }  ///< sets the entity's scale on each axis
inline int RotateEntity(TEntity* ent, float pitch, float yaw, float roll, int global = 0) { if (!ent) [[unlikely]] return detail::NullHandle<int>("RotateEntity", "entity"); return ent->RotateEntity(pitch, yaw, roll, global); }  ///< sets the entity's pitch, yaw and roll in degrees
inline int TurnEntity(TEntity* ent, float pitch, float yaw, float roll, int global = 0) { if (!ent) [[unlikely]] return detail::NullHandle<int>("TurnEntity", "entity"); return ent->TurnEntity(pitch, yaw, roll, global); }  ///< turns the entity by pitch, yaw and roll degrees about its own axes
inline int PointEntity(TEntity* ent, TEntity* target, float roll = 0) { if (!ent) [[unlikely]] return detail::NullHandle<int>("PointEntity", "entity"); if (!target) [[unlikely]] return detail::NullHandle<int>("PointEntity", "target"); return ent->PointEntity(target, roll); }  ///< turns the entity so its +z faces the target, then rolls it
inline int EntityParent(TEntity* ent, TEntity* parent, int global = 0) { if (!ent) [[unlikely]] return detail::NullHandle<int>("EntityParent", "entity"); if (detail::Freed(ent)) [[unlikely]] return detail::FreedHandle<int>("EntityParent", "entity"); return ent->EntityParent(parent, global); }  ///< moves the entity under a new parent (null: the world); global 1 keeps its world place
inline TEntity* GetParent(TEntity* ent) { if (!ent) [[unlikely]] return detail::NullHandle<TEntity*>("GetParent", "entity"); return ent->GetParent(); }  ///< the entity's parent, or null at the top

// --- Entity transform queries ------------------------------------------------
inline float EntityX(TEntity* ent, int global = 0) { if (!ent) [[unlikely]] return detail::NullHandle<float>("EntityX", "entity"); return ent->EntityX(global); }  ///< x of the entity's position (global 1: world space)
inline float EntityY(TEntity* ent, int global = 0) { if (!ent) [[unlikely]] return detail::NullHandle<float>("EntityY", "entity"); return ent->EntityY(global); }  ///< y of the entity's position (global 1: world space)
inline float EntityZ(TEntity* ent, int global = 0) { if (!ent) [[unlikely]] return detail::NullHandle<float>("EntityZ", "entity"); return ent->EntityZ(global); }  ///< z of the entity's position (global 1: world space)
inline float EntityPitch(TEntity* ent, int global = 0) { if (!ent) [[unlikely]] return detail::NullHandle<float>("EntityPitch", "entity"); return ent->EntityPitch(global); }  ///< the entity's pitch in degrees (global 1: in world space)
inline float EntityYaw(TEntity* ent, int global = 0) { if (!ent) [[unlikely]] return detail::NullHandle<float>("EntityYaw", "entity"); return ent->EntityYaw(global); }  ///< the entity's yaw in degrees (global 1: in world space)
inline float EntityRoll(TEntity* ent, int global = 0) { if (!ent) [[unlikely]] return detail::NullHandle<float>("EntityRoll", "entity"); return ent->EntityRoll(global); }  ///< the entity's roll in degrees (global 1: in world space)
inline float EntityScaleX(TEntity* ent, int global = 0) { if (!ent) [[unlikely]] return detail::NullHandle<float>("EntityScaleX", "entity"); return ent->EntityScaleX(global); }  ///< the entity's x scale (global 1: including its parents')
inline float EntityScaleY(TEntity* ent, int global = 0) { if (!ent) [[unlikely]] return detail::NullHandle<float>("EntityScaleY", "entity"); return ent->EntityScaleY(global); }  ///< the entity's y scale (global 1: including its parents')
inline float EntityScaleZ(TEntity* ent, int global = 0) { if (!ent) [[unlikely]] return detail::NullHandle<float>("EntityScaleZ", "entity"); return ent->EntityScaleZ(global); }  ///< the entity's z scale (global 1: including its parents')
inline float GetMatElement(TEntity* ent, int row, int column) { if (!ent) [[unlikely]] return detail::NullHandle<float>("GetMatElement", "entity"); return ent->GetMatElement(row, column); }  ///< one element of the entity's world matrix, row and column 0..3

// --- Entity appearance, names and visibility -----------------------------------
inline int EntityColor(TEntity* ent, float red, float green, float blue) { if (!ent) [[unlikely]] return detail::NullHandle<int>("EntityColor", "entity"); return ent->EntityColor(red, green, blue); }  ///< 0..255
inline int EntityAlpha(TEntity* ent, float alpha) { if (!ent) [[unlikely]] return detail::NullHandle<int>("EntityAlpha", "entity"); return ent->EntityAlpha(alpha); }  ///< the entity's opacity, 0 transparent to 1 opaque
inline int EntityShininess(TEntity* ent, float shine) { if (!ent) [[unlikely]] return detail::NullHandle<int>("EntityShininess", "entity"); return ent->EntityShininess(shine); }  ///< the entity's specular shininess, 0..1
inline int EntityFX(TEntity* ent, int fx) { if (!ent) [[unlikely]] return detail::NullHandle<int>("EntityFX", "entity"); return ent->EntityFX(fx); }  ///< the entity's effect bits (FX_*)
inline int EntityBlend(TEntity* ent, int blend) { if (!ent) [[unlikely]] return detail::NullHandle<int>("EntityBlend", "entity"); return ent->EntityBlend(blend); }  ///< the entity's blend mode (BLEND_*); on a mesh, its surfaces' too
inline int EntityAutoFade(TEntity* ent, float near_dist, float far_dist) { if (!ent) [[unlikely]] return detail::NullHandle<int>("EntityAutoFade", "entity"); return ent->EntityAutoFade(near_dist, far_dist); }  ///< fades the entity out between near_dist and far_dist from the camera
inline int EntityOrder(TEntity* ent, int order) { if (!ent) [[unlikely]] return detail::NullHandle<int>("EntityOrder", "entity"); return ent->EntityOrder(order); }  ///< drawing order: positive before the scene, negative after it, 0 sorted
inline int MeshCullRadius(TEntity* ent, float radius) { if (!ent) [[unlikely]] return detail::NullHandle<int>("MeshCullRadius", "entity"); return ent->MeshCullRadius(radius); }  ///< a fixed radius for the frustum test instead of the mesh's own
inline int ShowEntity(TEntity* ent) { if (!ent) [[unlikely]] return detail::NullHandle<int>("ShowEntity", "entity"); return ent->ShowEntity(); }  ///< makes a hidden entity visible again
inline int HideEntity(TEntity* ent) { if (!ent) [[unlikely]] return detail::NullHandle<int>("HideEntity", "entity"); return ent->HideEntity(); }  ///< hides the subtree too
inline int NameEntity(TEntity* ent, const std::string& name) { if (!ent) [[unlikely]] return detail::NullHandle<int>("NameEntity", "entity"); return ent->NameEntity(name); }  ///< sets the entity's name (FindChild searches by it)
inline std::string EntityName(TEntity* ent) { if (!ent) [[unlikely]] return detail::NullHandle<std::string>("EntityName", "entity"); return ent->EntityName(); }  ///< the entity's name
inline std::string EntityClass(TEntity* ent) { if (!ent) [[unlikely]] return detail::NullHandle<std::string>("EntityClass", "entity"); return ent->EntityClass(); }  ///< the entity's kind: "Pivot", "Camera", "Light", "Mesh", "Sprite" or "Bone"
inline float DeltaYaw(TEntity* ent, TEntity* target) { if (!ent) [[unlikely]] return detail::NullHandle<float>("DeltaYaw", "entity"); if (!target) [[unlikely]] return detail::NullHandle<float>("DeltaYaw", "target"); return ent->DeltaYaw(target); }  ///< the yaw in degrees the entity must turn by to face the target
inline float DeltaPitch(TEntity* ent, TEntity* target) { if (!ent) [[unlikely]] return detail::NullHandle<float>("DeltaPitch", "entity"); if (!target) [[unlikely]] return detail::NullHandle<float>("DeltaPitch", "target"); return ent->DeltaPitch(target); }  ///< the pitch in degrees the entity must turn by to face the target

// --- Point transforms, distances, children ---------------------------------------
// TFormPoint/Vector/Normal results stay in TFormedX/Y/Z until the next call; null is the world.
inline int TFormPoint(float x, float y, float z, TEntity* src, TEntity* dest) { return TEntity::TFormPoint(x, y, z, src, dest); }  ///< carries a point from src's space to dest's (null: the world); read with TFormedX/Y/Z
inline int TFormVector(float x, float y, float z, TEntity* src, TEntity* dest) { return TEntity::TFormVector(x, y, z, src, dest); }  ///< carries a direction, scaled, from src's space to dest's; read with TFormedX/Y/Z
inline int TFormNormal(float x, float y, float z, TEntity* src, TEntity* dest) { return TEntity::TFormNormal(x, y, z, src, dest); }  ///< carries a direction from src's space to dest's and normalises it; read with TFormedX/Y/Z
inline float TFormedX() { return TEntity::TFormedX(); }  ///< x of the last TFormPoint, TFormVector or TFormNormal
inline float TFormedY() { return TEntity::TFormedY(); }  ///< y of the last TFormPoint, TFormVector or TFormNormal
inline float TFormedZ() { return TEntity::TFormedZ(); }  ///< z of the last TFormPoint, TFormVector or TFormNormal
inline float EntityDistance(TEntity* ent, TEntity* other) { if (!ent) [[unlikely]] return detail::NullHandle<float>("EntityDistance", "entity"); if (!other) [[unlikely]] return detail::NullHandle<float>("EntityDistance", "other entity"); return ent->EntityDistance(other); }  ///< the distance between two entities' world positions
inline int CountChildren(TEntity* ent) { if (!ent) [[unlikely]] return detail::NullHandle<int>("CountChildren", "entity"); return ent->CountChildren(); }  ///< the number of direct children
inline TEntity* GetChild(TEntity* ent, int n) { if (!ent) [[unlikely]] return detail::NullHandle<TEntity*>("GetChild", "entity"); return ent->GetChild(n); }  ///< n from 1
inline TEntity* FindChild(TEntity* ent, const std::string& name) { if (!ent) [[unlikely]] return detail::NullHandle<TEntity*>("FindChild", "entity"); return ent->FindChild(name); }  ///< depth first
inline float VectorYaw(float x, float y, float z) { return TVector::VectorYaw(x, y, z); }  ///< the yaw in degrees of a direction
inline float VectorPitch(float x, float y, float z) { return TVector::VectorPitch(x, y, z); }  ///< the pitch in degrees of a direction

// --- Textures (null on a missing or bad file, or before Graphics3D, with a debug-log line) ---
inline Ref<TTexture> CreateTexture(int width, int height, int flags = 1, int frames = 1) { if (!detail::DisplayOpen("CreateTexture")) return nullptr; return TTexture::CreateTexture(width, height, flags, frames, nullptr); }  ///< a blank texture (flags TEX_*); null for a bad size
inline Ref<TTexture> LoadTexture(const std::string& file, int flags = 1) { if (!detail::DisplayOpen("LoadTexture")) return nullptr; return TTexture::LoadTexture(file, flags, nullptr); }  ///< a texture from a PNG, JPEG, BMP, TGA or GIF (first frame) file (flags TEX_*); null, with an error naming the file and the reason, when missing, unreadable or of a form that does not load
inline Ref<TTexture> LoadAnimTexture(const std::string& file, int flags, int frame_width, int frame_height, int first_frame, int frame_count) { if (!detail::DisplayOpen("LoadAnimTexture")) return nullptr; return TTexture::LoadAnimTexture(file, flags, frame_width, frame_height, first_frame, frame_count, nullptr); }  ///< frame_count frames of frame_width x frame_height cut from one image, from first_frame
inline TTexture* FreeTexture(TTexture* tex) { if (!tex) [[unlikely]] return detail::NullHandle<TTexture*>("FreeTexture", "texture"); tex->FreeTexture(); return nullptr; }  ///< deletes the GL names; holders keep a valid, empty object
inline int TextureBlend(TTexture* tex, int blend) { if (!tex) [[unlikely]] return detail::NullHandle<int>("TextureBlend", "texture"); return tex->TextureBlend(blend); }  ///< how the layer combines with those below (TEXBLEND_*)
inline int TextureCoords(TTexture* tex, int coords) { if (!tex) [[unlikely]] return detail::NullHandle<int>("TextureCoords", "texture"); return tex->TextureCoords(coords); }  ///< which set of texture coordinates the layer uses, 0 or 1
inline int ScaleTexture(TTexture* tex, float u, float v) { if (!tex) [[unlikely]] return detail::NullHandle<int>("ScaleTexture", "texture"); return tex->ScaleTexture(u, v); }  ///< scales the texture's u and v
inline int PositionTexture(TTexture* tex, float u, float v) { if (!tex) [[unlikely]] return detail::NullHandle<int>("PositionTexture", "texture"); return tex->PositionTexture(u, v); }  ///< offsets the texture's u and v
inline int RotateTexture(TTexture* tex, float angle) { if (!tex) [[unlikely]] return detail::NullHandle<int>("RotateTexture", "texture"); return tex->RotateTexture(angle); }  ///< degrees
inline int TextureWidth(TTexture* tex) { if (!tex) [[unlikely]] return detail::NullHandle<int>("TextureWidth", "texture"); return tex->TextureWidth(); }    ///< as uploaded: a power of two
inline int TextureHeight(TTexture* tex) { if (!tex) [[unlikely]] return detail::NullHandle<int>("TextureHeight", "texture"); return tex->TextureHeight(); }  ///< height as uploaded: a power of two
inline std::string TextureName(TTexture* tex) { if (!tex) [[unlikely]] return detail::NullHandle<std::string>("TextureName", "texture"); return tex->TextureName(); }  ///< absolute path
inline Ref<TTexture> GetBrushTexture(TBrush* brush, int index = 0) { if (!brush) [[unlikely]] return detail::NullHandle<Ref<TTexture>>("GetBrushTexture", "brush"); return TTexture::GetBrushTexture(brush, index); }  ///< shared, not a copy
inline int TextureFilter(const std::string& text, int flags) { return TTexture::TextureFilter(text, flags); }  ///< textures loaded later whose file name contains text get flags added
inline int ClearTextureFilters() { return TTexture::ClearTextureFilters(); }  ///< removes every texture filter, the default one too

// --- Cube maps and render-to-texture (flag 128 makes a cube map; a null texture is refused with an error line and 0) ---
inline int SetCubeFace(TTexture* tex, int face) { if (!tex) { LogError("SetCubeFace: null texture"); return 0; } return tex->SetCubeFace(face); }  ///< 0..5, the face BackBufferToTex writes
inline int SetCubeMode(TTexture* tex, int mode) { if (!tex) { LogError("SetCubeMode: null texture"); return 0; } return tex->SetCubeMode(mode); }  ///< 1 reflection, 2 normal
inline int BackBufferToTex(TTexture* tex, int mipmap_level = 0, int frame = 0) { if (!tex) { LogError("BackBufferToTex: null texture"); return 0; } if (!detail::DisplayOpen("BackBufferToTex")) return 0; return tex->BackBufferToTex(mipmap_level, frame); }  ///< the screen's top-left corner

// --- Image size limits ---------------------------------------------------------------
// Loaded images over the budget are refused from their header, before their pixels are
// allocated. A texture over the GL context's size limit: CreateTexture gives null with an
// error line; a loaded image is scaled down to the limit, with a warning.
inline int SetImagePixelBudget(int pixels) { return static_cast<int>(TPixmap::SetPixelBudget(pixels)); }  ///< most pixels (width x height) a loaded image may have, 67108864 (64 Mpixel) at start; below 1 is refused with an error line, above 268435456 is capped; returns the budget in force
inline int ImagePixelBudget() { return static_cast<int>(TPixmap::PixelBudget()); }  ///< the pixel budget in force (SetImagePixelBudget)

// --- Brushes (colours 0..255; painting copies, textures stay shared) -------------------
inline Ref<TBrush> CreateBrush(float red = 255, float green = 255, float blue = 255) { return TBrush::CreateBrush(red, green, blue); }  ///< a new brush of that colour (0..255), opaque, untextured
inline Ref<TBrush> LoadBrush(const std::string& file, int flags = 1, float u_scale = 1, float v_scale = 1) { return TBrush::LoadBrush(file, flags, u_scale, v_scale); }  ///< a brush whose first layer is the texture from file
inline int FreeBrush(TBrush* brush) { if (!brush) [[unlikely]] return detail::NullHandle<int>("FreeBrush", "brush"); return brush->FreeBrush(); }  ///< lets the brush go; painted entities keep their copies
inline int BrushColor(TBrush* brush, float red, float green, float blue) { if (!brush) [[unlikely]] return detail::NullHandle<int>("BrushColor", "brush"); return brush->BrushColor(red, green, blue); }  ///< the brush's colour, 0..255 per channel
inline int BrushAlpha(TBrush* brush, float alpha) { if (!brush) [[unlikely]] return detail::NullHandle<int>("BrushAlpha", "brush"); return brush->BrushAlpha(alpha); }  ///< the brush's opacity, 0..1
inline int BrushShininess(TBrush* brush, float shine) { if (!brush) [[unlikely]] return detail::NullHandle<int>("BrushShininess", "brush"); return brush->BrushShininess(shine); }  ///< the brush's specular shininess, 0..1
inline int BrushTexture(TBrush* brush, TTexture* tex, int frame = 0, int index = 0) { if (!brush) [[unlikely]] return detail::NullHandle<int>("BrushTexture", "brush"); return brush->BrushTexture(tex, frame, index); }  ///< puts a texture (and its frame) in layer index 0..7
inline int BrushBlend(TBrush* brush, int blend) { if (!brush) [[unlikely]] return detail::NullHandle<int>("BrushBlend", "brush"); return brush->BrushBlend(blend); }  ///< the brush's blend mode (BLEND_*)
inline int BrushFX(TBrush* brush, int fx) { if (!brush) [[unlikely]] return detail::NullHandle<int>("BrushFX", "brush"); return brush->BrushFX(fx); }  ///< the brush's effect bits (FX_*)
inline Ref<TBrush> GetEntityBrush(TEntity* ent) { if (!ent) [[unlikely]] return detail::NullHandle<Ref<TBrush>>("GetEntityBrush", "entity"); return TBrush::GetEntityBrush(ent); }     ///< a copy
inline Ref<TBrush> GetSurfaceBrush(TSurface* surf) { if (!surf) [[unlikely]] return detail::NullHandle<Ref<TBrush>>("GetSurfaceBrush", "surface"); return TBrush::GetSurfaceBrush(surf); }  ///< a copy
inline int EntityTexture(TEntity* ent, TTexture* tex, int frame = 0, int index = 0) { if (!ent) [[unlikely]] return detail::NullHandle<int>("EntityTexture", "entity"); return ent->EntityTexture(tex, frame, index); }  ///< any kind
inline int PaintEntity(TEntity* ent, TBrush* brush) { if (!ent) [[unlikely]] return detail::NullHandle<int>("PaintEntity", "entity"); return ent->PaintEntity(brush); }  ///< any kind; copies all but tex_frame

// --- World and graphics ---------------------------------------------------------
// Graphics3D raises std::runtime_error when the display cannot be opened, saying what was
// asked and why it failed. Mode 0 or 1: full screen. Width and height 0: an 800 x 600
// window, or the desktop's size for full screen.
inline int Graphics3D(int width, int height, int depth = 0, int mode = 2, int rate = 60, int flags = -1) { return TGlobal::Graphics3D(width, height, depth, mode, rate, flags); }  ///< opens the window (mode 2) or the full screen with the engine's drawing state; raises when it cannot
inline int AntiAlias(int samples) { return TGlobal::AntiAlias(samples); }  ///< 0 off; unsupported counts switch it off
inline int Wireframe(int enable) { if (!detail::DisplayOpen("Wireframe")) return 0; return TGlobal::Wireframe(enable); }  ///< front faces only
inline int AmbientLight(float red, float green, float blue) { return TGlobal::AmbientLight(red, green, blue); }  ///< 0..255

// --- Display size, text colour, bounds and headless runs -------------------------------
inline int GraphicsWidth() { return DisplayPixelWidth(); }  ///< the open display's width in pixels; 0 before Graphics3D
inline int GraphicsHeight() { return DisplayPixelHeight(); }  ///< the open display's height in pixels; 0 before Graphics3D
inline void Color(float red, float green, float blue) { TVanta2D::Color(red, green, blue); }  ///< the colour of later Text, 0..255 each; white until set
inline Bounds EntityBounds(TEntity* ent) { if (!ent) [[unlikely]] return detail::NullHandle<Bounds>("EntityBounds", "entity"); return HierarchyBounds(ent); }  ///< world box of the entity and everything below it, posed and scaled; empty (all 0) for none
bool HeadlessRun();  ///< true when KESTREL_EXAMPLE_FRAMES asks for a headless run (see display.h: frame N is saved, then AppTerminate is 1)

// --- Cameras ---------------------------------------------------------------------
inline Ref<TCamera> CreateCamera(TEntity* parent = nullptr) { return TCamera::CreateCamera(parent); }  ///< covers the display
inline int CameraViewport(TCamera* cam, int x, int y, int width, int height) { if (!cam) [[unlikely]] return detail::NullHandle<int>("CameraViewport", "camera"); return cam->CameraViewport(x, y, width, height); }  ///< y from the top
inline int CameraClsColor(TCamera* cam, float red, float green, float blue) { if (!cam) [[unlikely]] return detail::NullHandle<int>("CameraClsColor", "camera"); return cam->CameraClsColor(red, green, blue); }  ///< 0..255
inline int CameraClsMode(TCamera* cam, int color, int zbuffer) { if (!cam) [[unlikely]] return detail::NullHandle<int>("CameraClsMode", "camera"); return cam->CameraClsMode(color, zbuffer); }  ///< whether the camera clears colour and depth before drawing (1 each by default)
inline int CameraRange(TCamera* cam, float near_dist, float far_dist) { if (!cam) [[unlikely]] return detail::NullHandle<int>("CameraRange", "camera"); return cam->CameraRange(near_dist, far_dist); }  ///< near and far clipping distances
inline int CameraZoom(TCamera* cam, float zoom) { if (!cam) [[unlikely]] return detail::NullHandle<int>("CameraZoom", "camera"); return cam->CameraZoom(zoom); }  ///< zoom factor; 1 gives a 90-degree horizontal view
inline int CameraProjMode(TCamera* cam, int mode) { if (!cam) [[unlikely]] return detail::NullHandle<int>("CameraProjMode", "camera"); return cam->CameraProjMode(mode); }  ///< 1 perspective, 2 orthographic
inline int CameraFogMode(TCamera* cam, int mode) { if (!cam) [[unlikely]] return detail::NullHandle<int>("CameraFogMode", "camera"); return cam->CameraFogMode(mode); }  ///< 0 none, 1 linear
inline int CameraFogColor(TCamera* cam, float red, float green, float blue) { if (!cam) [[unlikely]] return detail::NullHandle<int>("CameraFogColor", "camera"); return cam->CameraFogColor(red, green, blue); }  ///< 0..255
inline int CameraFogRange(TCamera* cam, float near_dist, float far_dist) { if (!cam) [[unlikely]] return detail::NullHandle<int>("CameraFogRange", "camera"); return cam->CameraFogRange(near_dist, far_dist); }  ///< distances where linear fog starts and becomes full
// Uses the matrices of the camera's last render; results stay in ProjectedX/Y/Z until the next call.
inline int CameraProject(TCamera* cam, float x, float y, float z) { if (!cam) [[unlikely]] return detail::NullHandle<int>("CameraProject", "camera"); return cam->CameraProject(x, y, z); }  ///< projects a world point through the camera; read with ProjectedX/Y/Z
inline float ProjectedX() { return TCamera::ProjectedX(); }  ///< pixels from the viewport's left
inline float ProjectedY() { return TCamera::ProjectedY(); }  ///< pixels from the viewport's top
inline float ProjectedZ() { return TCamera::ProjectedZ(); }  ///< depth, 0 near to 1 far
inline int EntityInView(TEntity* ent, TCamera* cam) { if (!ent) [[unlikely]] return detail::NullHandle<int>("EntityInView", "entity"); if (!cam) [[unlikely]] return detail::NullHandle<int>("EntityInView", "camera"); const float v = cam->EntityInView(ent); return v >= 2147483520.0f ? 2147483647 : v > -2147483648.0f ? static_cast<int>(v) : 0; }  ///< truncated toward zero; camera second

// --- Lights ----------------------------------------------------------------------
inline Ref<TLight> CreateLight(int light_type = 1, TEntity* parent = nullptr) { if (!detail::DisplayOpen("CreateLight")) return nullptr; return TLight::CreateLight(light_type, parent); }  ///< null when 8 exist, or before Graphics3D
inline int LightColor(TLight* light, float red, float green, float blue) { if (!light) [[unlikely]] return detail::NullHandle<int>("LightColor", "light"); return light->LightColor(red, green, blue); }  ///< 0..255
inline int LightRange(TLight* light, float range) { if (!light) [[unlikely]] return detail::NullHandle<int>("LightRange", "light"); return light->LightRange(range); }  ///< the distance a point or spot light reaches
inline int LightConeAngles(TLight* light, float inner, float outer) { if (!light) [[unlikely]] return detail::NullHandle<int>("LightConeAngles", "light"); return light->LightConeAngles(inner, outer); }  ///< full angles


// --- Meshes ----------------------------------------------------------------------
// Copies of a mesh share its surfaces: geometry edits through one show in all.
inline Ref<TMesh> CreateMesh(TEntity* parent = nullptr) { return TMesh::CreateMesh(parent); }  ///< a new empty mesh under parent
inline Ref<TMesh> CreateCube(TEntity* parent = nullptr) { return TMesh::CreateCube(parent); }  ///< -1..+1 on every axis
inline Ref<TMesh> CreateSphere(int segments = 8, TEntity* parent = nullptr) { return TMesh::CreateSphere(segments, parent); }  ///< null outside 2..100
inline Ref<TMesh> CreateCylinder(int segments = 8, int solid = 1, TEntity* parent = nullptr) { return TMesh::CreateCylinder(segments, solid, parent); }  ///< null outside 3..100
inline Ref<TMesh> CreateCone(int segments = 8, int solid = 1, TEntity* parent = nullptr) { return TMesh::CreateCone(segments, solid, parent); }  ///< null outside 3..100
inline Ref<TMesh> CopyMesh(TMesh* mesh, TEntity* parent = nullptr) { if (!mesh) [[unlikely]] return detail::NullHandle<Ref<TMesh>>("CopyMesh", "mesh"); if (detail::Freed(mesh)) [[unlikely]] return detail::FreedHandle<Ref<TMesh>>("CopyMesh", "mesh"); return mesh->CopyMesh(parent); }  ///< own copy of the geometry
inline TMesh* AddMesh(TMesh* src, TMesh* target) { if (!src) [[unlikely]] return detail::NullHandle<TMesh*>("AddMesh", "source mesh"); if (!target) [[unlikely]] return detail::NullHandle<TMesh*>("AddMesh", "target mesh"); src->AddMesh(target); return nullptr; }  ///< merges surfaces with equal brushes
inline TMesh* FlipMesh(TMesh* mesh) { if (!mesh) [[unlikely]] return detail::NullHandle<TMesh*>("FlipMesh", "mesh"); mesh->FlipMesh(); return nullptr; }  ///< turns every triangle to face the other way
inline TMesh* PaintMesh(TMesh* mesh, TBrush* brush) { if (!mesh) [[unlikely]] return detail::NullHandle<TMesh*>("PaintMesh", "mesh"); mesh->PaintMesh(brush); return nullptr; }  ///< every surface brush
inline TMesh* FitMesh(TMesh* mesh, float x, float y, float z, float width, float height, float depth, int uniform = 0) { if (!mesh) [[unlikely]] return detail::NullHandle<TMesh*>("FitMesh", "mesh"); mesh->FitMesh(x, y, z, width, height, depth, uniform); return nullptr; }  ///< scales and moves the geometry into the box; uniform 1 keeps its proportions
inline TMesh* ScaleMesh(TMesh* mesh, float sx, float sy, float sz) { if (!mesh) [[unlikely]] return detail::NullHandle<TMesh*>("ScaleMesh", "mesh"); mesh->ScaleMesh(sx, sy, sz); return nullptr; }  ///< scales the geometry itself (not the entity)
inline TMesh* RotateMesh(TMesh* mesh, float pitch, float yaw, float roll) { if (!mesh) [[unlikely]] return detail::NullHandle<TMesh*>("RotateMesh", "mesh"); mesh->RotateMesh(pitch, yaw, roll); return nullptr; }  ///< turns the geometry itself by pitch, yaw and roll
inline TMesh* PositionMesh(TMesh* mesh, float x, float y, float z) { if (!mesh) [[unlikely]] return detail::NullHandle<TMesh*>("PositionMesh", "mesh"); mesh->PositionMesh(x, y, z); return nullptr; }  ///< moves the geometry itself by x, y, z
inline int UpdateNormals(TMesh* mesh) { if (!mesh) [[unlikely]] return detail::NullHandle<int>("UpdateNormals", "mesh"); return mesh->UpdateNormals(); }  ///< smooths across equal positions
inline Ref<TSurface> CreateSurface(TMesh* mesh, TBrush* brush = nullptr) { if (!mesh) [[unlikely]] return detail::NullHandle<Ref<TSurface>>("CreateSurface", "mesh"); return mesh->CreateSurface(brush); }  ///< brush copied
inline int CountSurfaces(TMesh* mesh) { if (!mesh) [[unlikely]] return detail::NullHandle<int>("CountSurfaces", "mesh"); return mesh->CountSurfaces(); }  ///< the number of surfaces
inline TSurface* GetSurface(TMesh* mesh, int index) { if (!mesh) [[unlikely]] return detail::NullHandle<TSurface*>("GetSurface", "mesh"); return mesh->GetSurface(index); }  ///< index from 1; null outside
inline TSurface* FindSurface(TMesh* mesh, TBrush* brush) { if (!mesh) [[unlikely]] return detail::NullHandle<TSurface*>("FindSurface", "mesh"); return mesh->FindSurface(brush); }  ///< null when no brush matches
inline float MeshWidth(TMesh* mesh) { if (!mesh) [[unlikely]] return detail::NullHandle<float>("MeshWidth", "mesh"); return mesh->MeshWidth(); }  ///< the geometry's extent along x
inline float MeshHeight(TMesh* mesh) { if (!mesh) [[unlikely]] return detail::NullHandle<float>("MeshHeight", "mesh"); return mesh->MeshHeight(); }  ///< the geometry's extent along y
inline float MeshDepth(TMesh* mesh) { if (!mesh) [[unlikely]] return detail::NullHandle<float>("MeshDepth", "mesh"); return mesh->MeshDepth(); }  ///< the geometry's extent along z

// --- Surfaces ----------------------------------------------------------------------
// Indices from 0; out-of-range vertices and triangles are ignored (queries give 0).
inline int AddVertex(TSurface* surf, float x, float y, float z, float u = 0, float v = 0, float w = 0) { if (!surf) [[unlikely]] return detail::NullHandle<int>("AddVertex", "surface"); return surf->AddVertex(x, y, z, u, v, w); }  ///< returns the index
inline int AddTriangle(TSurface* surf, int v0, int v1, int v2) { if (!surf) [[unlikely]] return detail::NullHandle<int>("AddTriangle", "surface"); return surf->AddTriangle(v0, v1, v2); }  ///< clockwise front; returns the count, 0 if refused
inline int ClearSurface(TSurface* surf, int clear_verts = 1, int clear_tris = 1) { if (!surf) [[unlikely]] return detail::NullHandle<int>("ClearSurface", "surface"); return surf->ClearSurface(clear_verts, clear_tris); }  ///< removes the vertices and/or the triangles
inline int CountVertices(TSurface* surf) { if (!surf) [[unlikely]] return detail::NullHandle<int>("CountVertices", "surface"); return surf->CountVertices(); }  ///< the surface's vertex count
inline int CountTriangles(TSurface* surf) { if (!surf) [[unlikely]] return detail::NullHandle<int>("CountTriangles", "surface"); return surf->CountTriangles(); }  ///< the surface's triangle count
inline int PaintSurface(TSurface* surf, TBrush* brush) { if (!surf) [[unlikely]] return detail::NullHandle<int>("PaintSurface", "surface"); return surf->PaintSurface(brush); }  ///< copies the values in
inline int VertexCoords(TSurface* surf, int vid, float x, float y, float z) { if (!surf) [[unlikely]] return detail::NullHandle<int>("VertexCoords", "surface"); return surf->VertexCoords(vid, x, y, z); }  ///< moves a vertex
inline int VertexNormal(TSurface* surf, int vid, float nx, float ny, float nz) { if (!surf) [[unlikely]] return detail::NullHandle<int>("VertexNormal", "surface"); return surf->VertexNormal(vid, nx, ny, nz); }  ///< sets a vertex normal
inline int VertexColor(TSurface* surf, int vid, float red, float green, float blue, float alpha = 1.0f) { if (!surf) [[unlikely]] return detail::NullHandle<int>("VertexColor", "surface"); return surf->VertexColor(vid, red, green, blue, alpha); }  ///< 0..255, alpha 0..1
inline int VertexTexCoords(TSurface* surf, int vid, float u, float v, float w = 0, int coord_set = 0) { if (!surf) [[unlikely]] return detail::NullHandle<int>("VertexTexCoords", "surface"); return surf->VertexTexCoords(vid, u, v, w, coord_set); }  ///< set 0 or 1
inline float VertexX(TSurface* surf, int vid) { if (!surf) [[unlikely]] return detail::NullHandle<float>("VertexX", "surface"); return surf->VertexX(vid); }  ///< x of a vertex
inline float VertexY(TSurface* surf, int vid) { if (!surf) [[unlikely]] return detail::NullHandle<float>("VertexY", "surface"); return surf->VertexY(vid); }  ///< y of a vertex
inline float VertexZ(TSurface* surf, int vid) { if (!surf) [[unlikely]] return detail::NullHandle<float>("VertexZ", "surface"); return surf->VertexZ(vid); }  ///< z of a vertex
inline float VertexNX(TSurface* surf, int vid) { if (!surf) [[unlikely]] return detail::NullHandle<float>("VertexNX", "surface"); return surf->VertexNX(vid); }  ///< x of a vertex normal
inline float VertexNY(TSurface* surf, int vid) { if (!surf) [[unlikely]] return detail::NullHandle<float>("VertexNY", "surface"); return surf->VertexNY(vid); }  ///< y of a vertex normal
inline float VertexNZ(TSurface* surf, int vid) { if (!surf) [[unlikely]] return detail::NullHandle<float>("VertexNZ", "surface"); return surf->VertexNZ(vid); }  ///< z of a vertex normal
inline float VertexRed(TSurface* surf, int vid) { if (!surf) [[unlikely]] return detail::NullHandle<float>("VertexRed", "surface"); return surf->VertexRed(vid); }  ///< 0..255
inline float VertexGreen(TSurface* surf, int vid) { if (!surf) [[unlikely]] return detail::NullHandle<float>("VertexGreen", "surface"); return surf->VertexGreen(vid); }  ///< green of a vertex colour, 0..255
inline float VertexBlue(TSurface* surf, int vid) { if (!surf) [[unlikely]] return detail::NullHandle<float>("VertexBlue", "surface"); return surf->VertexBlue(vid); }  ///< blue of a vertex colour, 0..255
inline float VertexAlpha(TSurface* surf, int vid) { if (!surf) [[unlikely]] return detail::NullHandle<float>("VertexAlpha", "surface"); return surf->VertexAlpha(vid); }  ///< 0..1
inline float VertexU(TSurface* surf, int vid, int coord_set = 0) { if (!surf) [[unlikely]] return detail::NullHandle<float>("VertexU", "surface"); return surf->VertexU(vid, coord_set); }  ///< u of a vertex in coordinate set 0 or 1
inline float VertexV(TSurface* surf, int vid, int coord_set = 0) { if (!surf) [[unlikely]] return detail::NullHandle<float>("VertexV", "surface"); return surf->VertexV(vid, coord_set); }  ///< v of a vertex in coordinate set 0 or 1
inline float VertexW(TSurface* surf, int vid, int coord_set = 0) { if (!surf) [[unlikely]] return detail::NullHandle<float>("VertexW", "surface"); return surf->VertexW(vid, coord_set); }  ///< always 0
inline int TriangleVertex(TSurface* surf, int tri, int corner) { if (!surf) [[unlikely]] return detail::NullHandle<int>("TriangleVertex", "surface"); return surf->TriangleVertex(tri, corner); }  ///< corner 0..2 as given

// --- Rendering and sprites -----------------------------------------------------------
inline int RenderWorld() { if (!detail::DisplayOpen("RenderWorld")) return 0; return TGlobal::RenderWorld(); }  ///< every visible camera; needs Graphics3D
inline Ref<TSprite> CreateSprite(TEntity* parent = nullptr) { return TSprite::CreateSprite(parent); }  ///< full-bright quad facing the camera
inline Ref<TSprite> LoadSprite(const std::string& file, int flags = 1, TEntity* parent = nullptr) { return TSprite::LoadSprite(file, flags, parent); }  ///< additive unless flags has 2 or 4
inline int RotateSprite(TSprite* sprite, float angle) { if (!sprite) [[unlikely]] return detail::NullHandle<int>("RotateSprite", "sprite"); return sprite->RotateSprite(angle); }  ///< degrees, in the view plane
inline int ScaleSprite(TSprite* sprite, float x, float y) { if (!sprite) [[unlikely]] return detail::NullHandle<int>("ScaleSprite", "sprite"); return sprite->ScaleSprite(x, y); }  ///< the sprite's size in x and y
inline int HandleSprite(TSprite* sprite, float x, float y) { if (!sprite) [[unlikely]] return detail::NullHandle<int>("HandleSprite", "sprite"); return sprite->HandleSprite(x, y); }  ///< quad point at the entity position
inline int SpriteViewMode(TSprite* sprite, int mode) { if (!sprite) [[unlikely]] return detail::NullHandle<int>("SpriteViewMode", "sprite"); return sprite->SpriteViewMode(mode); }  ///< 2: keeps the entity's orientation

// --- Models and animation ----------------------------------------------------------
inline Ref<TMesh> LoadMesh(const std::string& file, TEntity* parent = nullptr) { return TModel::LoadMesh(file, parent); }  ///< all geometry baked into one static mesh
inline Ref<TMesh> LoadAnimMesh(const std::string& file, TEntity* parent = nullptr) { return TModel::LoadAnimMesh(file, parent); }  ///< missing file: a parentless cube; bad file: throws
inline int Animate(TEntity* ent, int mode = 1, float speed = 1, int seq = 0, int trans = 0) { if (!ent) [[unlikely]] return detail::NullHandle<int>("Animate", "entity"); return ent->Animate(mode, speed, seq, trans); }  ///< 0 stop, 1 loop, 2 ping-pong, 3 one-shot
inline int SetAnimTime(TEntity* ent, float time, int seq = 0) { if (!ent) [[unlikely]] return detail::NullHandle<int>("SetAnimTime", "entity"); return ent->SetAnimTime(time, seq); }  ///< poses now; UpdateWorld leaves it there
inline int ExtractAnimSeq(TEntity* ent, int first_frame, int last_frame, int seq = 0) { if (!ent) [[unlikely]] return detail::NullHandle<int>("ExtractAnimSeq", "entity"); return ent->ExtractAnimSeq(first_frame, last_frame, seq); }  ///< frames relative to seq's start
inline int AnimSeq(TEntity* ent) { if (!ent) [[unlikely]] return detail::NullHandle<int>("AnimSeq", "entity"); return ent->AnimSeq(); }  ///< the sequence playing
inline int AnimLength(TEntity* ent) { if (!ent) [[unlikely]] return detail::NullHandle<int>("AnimLength", "entity"); return ent->AnimLength(); }  ///< the length in frames of the sequence playing
inline float AnimTime(TEntity* ent) { if (!ent) [[unlikely]] return detail::NullHandle<float>("AnimTime", "entity"); return ent->AnimTime(); }  ///< the current frame of the animation
inline int Animating(TEntity* ent) { if (!ent) [[unlikely]] return detail::NullHandle<int>("Animating", "entity"); return ent->Animating(); }  ///< 1 while an animation plays
inline int UpdateWorld(float anim_speed = 1) { return TGlobal::UpdateWorld(anim_speed); }  ///< the collision pass, then animation

// --- glTF models (LoadMesh, LoadAnimMesh and LoadAnimSeq take .gltf and .glb) --------
inline int GltfFrameRate(float frames_per_second) { return TGltfModel::SetFrameRate(frames_per_second); }  ///< frame keys per second of glTF animation (default 30); for later loads

// --- glTF sequences by name and posed vertices -------------------------------------
inline int FindAnimSeq(TEntity* ent, const std::string& name) { if (!ent) [[unlikely]] { detail::NullHandle<int>("FindAnimSeq", "entity"); return -1; } return TGltfModel::FindAnimSeq(ent, name); }  ///< the sequence of the glTF animation so named (0 for a file's only one, else from 1 in file order); -1 if none
inline float PosedVertexX(TMesh* mesh, int surface, int vid) { if (!mesh) [[unlikely]] return detail::NullHandle<float>("PosedVertexX", "mesh"); return TAnimation::PosedVertex(mesh, surface, vid, 0); }  ///< x of a vertex as drawn (skinned by the last pose), mesh space; surface from 1
inline float PosedVertexY(TMesh* mesh, int surface, int vid) { if (!mesh) [[unlikely]] return detail::NullHandle<float>("PosedVertexY", "mesh"); return TAnimation::PosedVertex(mesh, surface, vid, 1); }  ///< y of a vertex as drawn (skinned by the last pose), mesh space; surface from 1
inline float PosedVertexZ(TMesh* mesh, int surface, int vid) { if (!mesh) [[unlikely]] return detail::NullHandle<float>("PosedVertexZ", "mesh"); return TAnimation::PosedVertex(mesh, surface, vid, 2); }  ///< z of a vertex as drawn (skinned by the last pose), mesh space; surface from 1

// --- Animation options (how a pose uses the file; all off by default) ------------------
// Add the bits together. Off, a pose ignores scale keys and bone node scales,
// uses weights as stored and skins positions only.
constexpr int ANIM_SCALE_KEYS = TAnimation::kScaleKeys;                ///< scale keys interpolated and applied
constexpr int ANIM_NODE_SCALE = TAnimation::kNodeScale;                ///< bone node scale in the bind and rest pose
constexpr int ANIM_NORMALISE_WEIGHTS = TAnimation::kNormaliseWeights;  ///< weights divided by their sum
constexpr int ANIM_SKIN_NORMALS = TAnimation::kSkinNormals;            ///< normals follow the pose, for lighting
constexpr int ANIM_ALL_OPTIONS = TAnimation::kAllOptions;  ///< every option above
inline int AnimFlags(int flags) { return TAnimation::AnimFlags(flags); }  ///< every mesh without flags of its own; read at each pose
inline int EntityAnimFlags(TEntity* ent, int flags) { return TAnimation::EntityAnimFlags(ent, flags); }  ///< a mesh's own; -1 follows AnimFlags; copies keep it

// --- Collisions --------------------------------------------------------------------
// Rules: entities of src_type moving into des_type; method 1 sphere, 2 polygons, 3 box;
// response 1 stop, 2 slide, 3 slide without sliding down slopes. Types are 0..99: others
// are refused with an error in the debug log and change nothing. A null entity is refused
// the same way and gives 0 or null.
inline int Collisions(int src_type, int des_type, int method, int response) { return TCollisionPair::Collisions(src_type, des_type, method, response); }  ///< restating a pair keeps its place
inline int ClearCollisions() { return TCollisionPair::ClearCollisions(); }  ///< removes every rule; types and impacts stay
namespace detail {
inline bool CollisionEntityGiven(const TEntity* ent, std::string_view command) {
  if (!ent) LogError(command, ": null entity");
  return ent != nullptr;
}
}  // namespace detail
inline int EntityType(TEntity* ent, int type, int recursive = 0) { if (!detail::CollisionEntityGiven(ent, "EntityType")) return 0; if (detail::Freed(ent)) [[unlikely]] return detail::FreedHandle<int>("EntityType", "entity"); return ent->EntityType(type, recursive); }  ///< 0: none; recursive 1: the subtree too
inline int GetEntityType(TEntity* ent) { return detail::CollisionEntityGiven(ent, "GetEntityType") ? ent->GetEntityType() : 0; }  ///< the entity's collision type, 0 for none
inline int EntityRadius(TEntity* ent, float rx, float ry = 0) { return detail::CollisionEntityGiven(ent, "EntityRadius") ? ent->EntityRadius(rx, ry) : 0; }  ///< ry 0: a sphere of rx
inline int EntityBox(TEntity* ent, float x, float y, float z, float w, float h, float d) { return detail::CollisionEntityGiven(ent, "EntityBox") ? ent->EntityBox(x, y, z, w, h, d) : 0; }  ///< min corner, extents; own space
inline int ResetEntity(TEntity* ent) { return detail::CollisionEntityGiven(ent, "ResetEntity") ? ent->ResetEntity() : 0; }  ///< forgets impacts and the motion so far
// Impacts of the last UpdateWorld, i from 1 to CountCollisions (0 / null outside).
// Points are world coordinates; the normal points towards the mover, in the mover's
// ellipsoid space (y scaled by radius_x / radius_y); the time is the contact's fraction
// of the sweep step it was found in. The entity and surface stay valid while the
// impact exists, even if freed meanwhile.
inline int CountCollisions(TEntity* ent) { return detail::CollisionEntityGiven(ent, "CountCollisions") ? ent->CountCollisions() : 0; }  ///< the impacts the entity recorded in the last UpdateWorld
inline float CollisionX(TEntity* ent, int i) { return detail::CollisionEntityGiven(ent, "CollisionX") ? ent->CollisionX(i) : 0.0f; }  ///< x of impact i, world space
inline float CollisionY(TEntity* ent, int i) { return detail::CollisionEntityGiven(ent, "CollisionY") ? ent->CollisionY(i) : 0.0f; }  ///< y of impact i, world space
inline float CollisionZ(TEntity* ent, int i) { return detail::CollisionEntityGiven(ent, "CollisionZ") ? ent->CollisionZ(i) : 0.0f; }  ///< z of impact i, world space
inline float CollisionNX(TEntity* ent, int i) { return detail::CollisionEntityGiven(ent, "CollisionNX") ? ent->CollisionNX(i) : 0.0f; }  ///< x of impact i's normal
inline float CollisionNY(TEntity* ent, int i) { return detail::CollisionEntityGiven(ent, "CollisionNY") ? ent->CollisionNY(i) : 0.0f; }  ///< y of impact i's normal
inline float CollisionNZ(TEntity* ent, int i) { return detail::CollisionEntityGiven(ent, "CollisionNZ") ? ent->CollisionNZ(i) : 0.0f; }  ///< z of impact i's normal
inline float CollisionTime(TEntity* ent, int i) { return detail::CollisionEntityGiven(ent, "CollisionTime") ? ent->CollisionTime(i) : 0.0f; }  ///< when in the sweep step impact i happened, 0..1
inline TEntity* CollisionEntity(TEntity* ent, int i) { return detail::CollisionEntityGiven(ent, "CollisionEntity") ? ent->CollisionEntity(i) : nullptr; }  ///< the entity hit in impact i
inline TSurface* CollisionSurface(TEntity* ent, int i) { return detail::CollisionEntityGiven(ent, "CollisionSurface") ? ent->CollisionSurface(i) : nullptr; }  ///< null unless a polygon rule hit a mesh
inline int CollisionTriangle(TEntity* ent, int i) { return detail::CollisionEntityGiven(ent, "CollisionTriangle") ? ent->CollisionTriangle(i) : 0; }  ///< within CollisionSurface, from 0
inline TEntity* EntityCollided(TEntity* ent, int type) { return detail::CollisionEntityGiven(ent, "EntityCollided") ? ent->EntityCollided(type) : nullptr; }  ///< hit by or hitting one of type

// --- The frame: showing it, its title, screenshots ---------------------------------
// These live in the platform layer; they are declared again here so that this
// file lists every command.
void Flip(int sync = 1);  ///< shows the back buffer; 1 waits for the vertical blank; ticks the frame clock
bool SaveBackBuffer(std::string_view path);  ///< the whole back buffer as PNG, JPEG or BMP by the name's extension (any case); false, with an error line, for another extension, no display or a failed write
void AppTitle(std::string_view title);  ///< window title, now and for later windows

// --- Time ----------------------------------------------------------------------------
inline Ref<TTimer> CreateTimer(int hz);  ///< ticks hz times a second; null outside 1..1,000,000
inline int WaitTimer(TTimer* timer);     ///< sleeps to the next tick; returns the ticks since the last wait
int MilliSecs();                         ///< since the process started; compare by difference
inline float DeltaTime();                ///< seconds between the last two Flips; 0 before the second
inline int FPS();                        ///< Flips in the last whole second; 0 in the first second

// --- Keyboard, mouse and the window's close request ------------------------------------
// Key codes are KEY_* (Windows virtual keys); buttons MOUSE_LEFT, MOUSE_RIGHT, MOUSE_MIDDLE.
int KeyHit(int code);      ///< presses since the last KeyHit for the key
int KeyDown(int code);     ///< 1 while held
int FlushKeys();  ///< forgets every key hit and held key
int MouseX();              ///< window pixels from the left
int MouseY();              ///< window pixels from the top
int MouseZ();              ///< wheel notches, away from the user positive
int MouseXSpeed();         ///< change since the last call
int MouseYSpeed();  ///< change of MouseY since the last call
int MouseZSpeed();  ///< change of MouseZ since the last call
int MouseHit(int button);  ///< presses since the last MouseHit for the button
int MouseDown(int button); ///< 1 while held
int FlushMouse();  ///< forgets button hits, held buttons and pending speeds
int AppTerminate();        ///< 1 once after the window was closed
[[noreturn]] void End(int status);  ///< ends the process now (status 0 by default)

// --- Debug log -------------------------------------------------------------------------
// Errors and warnings go to stderr until a handler is installed; null silences the log.
DebugLogHandler SetDebugLogHandler(DebugLogHandler handler, void* user);  ///< returns the previous one
LogLevel SetDebugLogLevel(LogLevel most_verbose);  ///< kDebug adds the "New"/"Del" lines

// --- Picking -----------------------------------------------------------------------
// Pick modes: 0 none, 1 sphere of the EntityRadius, 2 the mesh's triangles (front
// side only), 3 the EntityBox. obscurer is stored and copied, never read: every
// pickable entity blocks EntityVisible. A pick returns the nearest entity hit, or
// null; its contact stays in PickedX ... PickedTriangle until the next pick (a miss
// sets PickedEntity null and PickedTime 1 and keeps the rest). PickedSurface and
// PickedTriangle come from polygon-mode hits only. A null entity or camera logs an
// error and gives null or 0.
/// Makes the entity pickable as a sphere, its polygons or its box (PICK_*; PICK_NONE: not
/// pickable); obscurer is stored and copied only: every pickable entity blocks EntityVisible.
inline int EntityPickMode(TEntity* ent, int mode, int obscurer = 0) {
  if (!ent) [[unlikely]] return detail::NullHandle<int>("EntityPickMode", "entity");
  if (detail::Freed(ent)) [[unlikely]] return detail::FreedHandle<int>("EntityPickMode", "entity");
  return ent->EntityPickMode(mode, obscurer);
}
inline TEntity* CameraPick(TCamera* cam, float x, float y) { return TPick::CameraPick(cam, x, y); }  ///< pixels, y from the top; needs a rendered camera
inline TEntity* EntityPick(TEntity* ent, float range) { return TPick::EntityPick(ent, range); }  ///< along the entity's z axis; its scale applies
inline TEntity* LinePick(float x, float y, float z, float dx, float dy, float dz, float radius = 0) { return TPick::LinePick(x, y, z, dx, dy, dz, radius); }  ///< the first pickable entity on the line from (x, y, z) along (dx, dy, dz), radius thick
inline int EntityVisible(TEntity* src, TEntity* dest) { return TPick::EntityVisible(src, dest); }  ///< pick results untouched
inline float PickedX() { return TPick::PickedX(); }  ///< contact point, world
inline float PickedY() { return TPick::PickedY(); }  ///< y of the last pick's point
inline float PickedZ() { return TPick::PickedZ(); }  ///< z of the last pick's point
inline float PickedNX() { return TPick::PickedNX(); }  ///< contact normal, world
inline float PickedNY() { return TPick::PickedNY(); }  ///< y of the last pick's normal
inline float PickedNZ() { return TPick::PickedNZ(); }  ///< z of the last pick's normal
inline float PickedTime() { return TPick::PickedTime(); }  ///< 0 start .. 1 end of the line
inline TEntity* PickedEntity() { return TPick::PickedEntity(); }  ///< the entity the last pick hit, or null
inline TSurface* PickedSurface() { return TPick::PickedSurface(); }  ///< the surface the last pick hit, or null
inline int PickedTriangle() { return TPick::PickedTriangle(); }  ///< the triangle the last pick hit within PickedSurface

// --- Clearing the world ----------------------------------------------------------------
// entities: frees every entity and the pick results; textures: frees every texture.
// brushes does nothing (brushes go with what they paint). Collision rules stay.
inline int ClearWorld(int entities = 1, int brushes = 1, int textures = 1) { return TGlobal::ClearWorld(entities, brushes, textures); }  ///< frees every entity (entities 1) and every texture (textures 1); brushes 1 does nothing

// --- Sound ---------------------------------------------------------------------------------
// A sound is a file decoded once (WAV, FLAC, Ogg Vorbis, Opus; at most 64 Mi samples);
// each play is a channel of its own. Load3DSound mixes stereo down to mono so EmitSound
// can place it; an emitted channel follows its entity at every UpdateWorld and stops when
// the entity is freed. The listener is ListenerEntity's entity, else the first camera.
// Bad files give null and log the file and the reason. A channel that has ended stays a
// safe handle: its calls do nothing. Without a sound device all of this runs in silence.
inline Ref<TSound> LoadSound(const std::string& file) { return TSound::LoadSound(file, false); }  ///< decodes a sound file for playing as it is (mono or stereo); null on failure
inline Ref<TSound> Load3DSound(const std::string& file) { return TSound::LoadSound(file, true); }  ///< decodes a sound file as mono, for EmitSound; null on failure
inline int FreeSound(TSound* sound) { if (!sound) [[unlikely]] return detail::NullHandle<int>("FreeSound", "sound"); return sound->FreeSound(); }  ///< stops the sound's channels and frees its samples
inline Ref<TChannel> PlaySound(TSound* sound) { if (!sound) [[unlikely]] return detail::NullHandle<Ref<TChannel>>("PlaySound", "sound"); return sound->PlaySound(); }  ///< plays the sound as it is, panned by SoundPan; returns its channel
inline Ref<TChannel> EmitSound(TSound* sound, TEntity* ent) { if (!sound) [[unlikely]] return detail::NullHandle<Ref<TChannel>>("EmitSound", "sound"); if (!ent) [[unlikely]] return detail::NullHandle<Ref<TChannel>>("EmitSound", "entity"); if (detail::Freed(ent)) [[unlikely]] return detail::FreedHandle<Ref<TChannel>>("EmitSound", "entity"); return sound->EmitSound(ent); }  ///< plays a mono sound from the entity, following it; returns its channel
inline int LoopSound(TSound* sound, int loop = 1) { if (!sound) [[unlikely]] return detail::NullHandle<int>("LoopSound", "sound"); return sound->LoopSound(loop); }  ///< channels started afterwards repeat until stopped (loop 0: play once)
inline int SoundVolume(TSound* sound, float volume) { if (!sound) [[unlikely]] return detail::NullHandle<int>("SoundVolume", "sound"); return sound->SoundVolume(volume); }  ///< volume of channels started afterwards, 0..1
inline int SoundPitch(TSound* sound, float pitch) { if (!sound) [[unlikely]] return detail::NullHandle<int>("SoundPitch", "sound"); return sound->SoundPitch(pitch); }  ///< pitch and speed of channels started afterwards, above 0 up to 16 (2: an octave up)
inline int SoundPan(TSound* sound, float pan) { if (!sound) [[unlikely]] return detail::NullHandle<int>("SoundPan", "sound"); return sound->SoundPan(pan); }  ///< pan of PlaySound channels started afterwards, -1 left .. 1 right
inline int SoundRange(TSound* sound, float near_dist, float far_dist) { if (!sound) [[unlikely]] return detail::NullHandle<int>("SoundRange", "sound"); return sound->SoundRange(near_dist, far_dist); }  ///< emitted channels: full level within near_dist, no further fall past far_dist
inline int SoundRolloff(TSound* sound, float rolloff) { if (!sound) [[unlikely]] return detail::NullHandle<int>("SoundRolloff", "sound"); return sound->SoundRolloff(rolloff); }  ///< emitted channels: how fast the level falls past near_dist (0 not at all, 1 natural)
inline float SoundLength(TSound* sound) { if (!sound) [[unlikely]] return detail::NullHandle<float>("SoundLength", "sound"); return sound->SoundLength(); }  ///< the sound's length in seconds at pitch 1
inline int StopChannel(TChannel* channel) { if (!channel) [[unlikely]] return detail::NullHandle<int>("StopChannel", "channel"); return channel->StopChannel(); }  ///< ends the channel within one mix period
inline int PauseChannel(TChannel* channel) { if (!channel) [[unlikely]] return detail::NullHandle<int>("PauseChannel", "channel"); return channel->PauseChannel(); }  ///< holds the channel where it is
inline int ResumeChannel(TChannel* channel) { if (!channel) [[unlikely]] return detail::NullHandle<int>("ResumeChannel", "channel"); return channel->ResumeChannel(); }  ///< goes on from where PauseChannel held it
inline int ChannelVolume(TChannel* channel, float volume) { if (!channel) [[unlikely]] return detail::NullHandle<int>("ChannelVolume", "channel"); return channel->ChannelVolume(volume); }  ///< the channel's volume now, 0..1
inline int ChannelPitch(TChannel* channel, float pitch) { if (!channel) [[unlikely]] return detail::NullHandle<int>("ChannelPitch", "channel"); return channel->ChannelPitch(pitch); }  ///< the channel's pitch now, above 0 up to 16
inline int ChannelPan(TChannel* channel, float pan) { if (!channel) [[unlikely]] return detail::NullHandle<int>("ChannelPan", "channel"); return channel->ChannelPan(pan); }  ///< the channel's pan now, -1 left .. 1 right (not for emitted channels)
inline int ChannelPlaying(TChannel* channel) { if (!channel) [[unlikely]] return detail::NullHandle<int>("ChannelPlaying", "channel"); return channel->ChannelPlaying(); }  ///< 1 while the channel plays or is paused; 0 once it has ended or was stopped
inline int ListenerEntity(TEntity* ent) { return TSoundSystem::ListenerEntity(ent); }  ///< the entity the world is heard from (null: the first camera, the default)
inline int SoundDistanceModel(int model) { return TSoundSystem::SoundDistanceModel(model); }  ///< how level falls with distance for every emitted channel (SOUND_DISTANCE_*)
inline int SoundDoppler(float factor) { return TSoundSystem::SoundDoppler(factor); }  ///< strength of the Doppler shift from movement: 0 off, 1 natural (the default)
inline int PlayMusic(const std::string& file, int loop = 1) { return TMusic::PlayMusic(file, loop); }  ///< streams a long file as music, replacing any playing; 1 started, 0 failed (logged)
inline int StopMusic() { return TMusic::StopMusic(); }  ///< ends the music
inline int PauseMusic() { return TMusic::PauseMusic(); }  ///< holds the music where it is
inline int ResumeMusic() { return TMusic::ResumeMusic(); }  ///< goes on from where PauseMusic held it
inline int MusicVolume(float volume) { return TMusic::MusicVolume(volume); }  ///< the music's volume, 0..1, now and for later tracks
inline int MusicPlaying() { return TMusic::MusicPlaying(); }  ///< 1 while music plays or is paused

// --- Text over the 3D view, and the inspector -------------------------------------
// Once per frame after RenderWorld: BeginFlat2D(), then Text/DebugWorld/DebugEntity,
// then EndFlat2D(), before Flip. Calls out of turn are refused with a logged error.
inline int BeginFlat2D() { return TVanta2D::BeginFlat2D(); }  ///< restores the 2D layer's state
inline int EndFlat2D() { return TVanta2D::EndFlat2D(); }      ///< saves it and sets the 3D state again
inline int Text(int x, int y, std::string_view text) { return TVanta2D::Text(x, y, text); }  ///< UTF-8 in the Color colour (white until set), top-left at pixel (x, y), y down
// Font file ("" = DejaVu Sans Mono) and pixel height 4..256 for Text. 1 loaded; 0 logs why,
// and Text draws nothing until a SetFont succeeds.
inline int SetFont(std::string_view file, int pixel_height = 14) { return TVanta2D::SetFont(file, pixel_height); }  ///< the font Text draws with
inline int StringWidth(std::string_view text) { return TVanta2D::StringWidth(text); }  ///< pixels, longest line
inline int FontHeight() { return TVanta2D::FontHeight(); }  ///< pixels between lines
inline int Text(int x, int y, const char* text) { if (!text) { LogError("Text: the string is null"); return 0; } return TVanta2D::Text(x, y, text); }  ///< as above; a null string logs an error and draws nothing
inline int SetFont(const char* file, int pixel_height = 14) { if (!file) { LogError("SetFont: the file name is null"); return 0; } return TVanta2D::SetFont(file, pixel_height); }  ///< as above; a null file name logs an error and returns 0
inline int StringWidth(const char* text) { if (!text) { LogError("StringWidth: the string is null"); return 0; } return TVanta2D::StringWidth(text); }  ///< as above; a null string logs an error and returns 0
inline float UpdateValue(float current, float target, float rate) { return TUtility::UpdateValue(current, target, rate); }  ///< eases toward target
inline int DebugWorld() { return TDebug::DebugWorld(); }  ///< entity counts by kind, as text
// Inspector: keypad +/- pick a descendant, / and * a surface, 0 toggles the markers,
// 1..5 the page. Returns the selection; null entity: logs and returns null.
inline TEntity* DebugEntity(TEntity* ent, TCamera* cam = nullptr) { return TDebug::DebugEntity(ent, cam); }  ///< shows the inspector for the entity
inline int HideDebugMarkers() { return TDebug::HideMarkers(); }  ///< when DebugEntity is no longer called

}  // namespace kestrel
