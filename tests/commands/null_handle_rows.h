// The null-handle table: one or more rows for every command of commands.h that
// takes an object pointer. A row makes the call with null (or freed) handles
// and says what must come back; `error` is the one error line the call must
// log, or empty where null has a meaning and nothing may be logged. Rows that
// need a display run in the GL binary, the rest in the plain one; the plain
// binary also checks that the table covers every such command.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "collision/collision_pair.h"
#include "collision/pick.h"
#include "commands/commands.h"
#include "support/sound_files.h"
#include "support/temp_dir.h"

namespace kestrel::test {

// Made fresh for every row: live objects to pass beside the null ones, and two
// entities freed while the Refs here keep them readable.
struct Live {
  // Members are initialised in the order they are declared, so this pivot must stay above the
  // child that names it as parent, and the mesh above the surface taken from it. No position,
  // rotation or scale is set here, because the PointEntity row with a null target uses Unmoved to
  // check that the pivot still has its starting pose.
  Ref<TPivot> pivot = CreatePivot();
  // This is the pivot's one child, so rows can tell a refused EntityParent from one that acted.
  // CountChildren(pivot) must stay 1 when the entity is null or freed, and drop to 0 when the
  // child is given a null parent.
  Ref<TPivot> child = CreatePivot(pivot);
  // The ListenerEntity rows expect a null or freed listener to fall back to this camera, so it
  // must be the first one in the world. The world therefore has to be empty before a Live is
  // built, and no other camera may be created ahead of this one.
  Ref<TCamera> camera = CreateCamera();
  // The AddMesh and CreateSurface rows rely on the cube starting with exactly one surface. A
  // refused AddMesh must leave the count at 1, while CreateSurface with a null brush must raise it
  // to 2.
  Ref<TMesh> mesh = CreateCube();
  // Surface numbers start at 1, so this is the cube's only surface. It is a plain pointer obtained
  // through the mesh, so use it only while the mesh is alive and still has that surface.
  TSurface* surface = GetSurface(mesh, 1);
  // The PaintEntity row paints the mesh with this brush, then with null, and compares the red of
  // the entity's brush with the red here. The null call must therefore leave the first coat in
  // place.
  Ref<TBrush> brush = CreateBrush(10, 20, 30);
  // Stays a valid pointer after FreeEntity because this Ref still holds it. The freed rows depend
  // on that: they pass it to a command and then read its parent, its collision type or its
  // sound_channels to see that nothing was changed.
  Ref<TPivot> freed = CreatePivot();
  // A freed mesh is needed besides the freed pivot because CopyMesh takes a mesh and has its own
  // wording, "mesh was freed". Six entities are created in this struct and two are freed, which
  // leaves the 4 that the copy rows expect in TEntity::entity_list; adding a live entity here
  // means changing that number.
  Ref<TMesh> freed_mesh = CreateCube();
  // The constructor does not fill this in. A runner of display rows must assign the path after
  // building the Live and before making the call, since the LoadSprite row reads it.
  std::string image_file;  // a small PNG, for the display rows that load one

  // The body runs once all the members above exist, so both entities go through a normal life,
  // created and then freed, before a row sees them.
  Live() {
    // This has to come before FreeEntity, while the pivot is still a live entity that can be
    // moved.
    PositionEntity(freed, 1, 2, 3);
    // From here on the pivot is out of the world but still readable. A command given it must
    // report that the entity was freed, which is a different line from the one for null.
    FreeEntity(freed);
    // Freeing the mesh as well brings the entity count down to 4: pivot, child, camera and mesh. A
    // CopyEntity or CopyMesh that logged its refusal but still left a new entity behind would make
    // it 5 and fail the row.
    FreeEntity(freed_mesh);
  }
};

// A live 0.1 s mono sound, loaded once, for the rows that pass it beside a null.
inline TSound* TinySound() {
  // Declared before the sound so that it is destroyed after it, as function statics are destroyed
  // in reverse order. The directory holding the file thus outlasts the sound loaded from it.
  static TempDir dir;
  // Runs on the first call only, and that call comes from inside a row, not while the table is
  // being built. An error logged by the load would therefore be counted against that row. At 8000
  // samples a second, 0.1 s of tone is 800 samples.
  static Ref<TSound> sound = LoadSound(dir.Write("tiny.wav", WavBytes(1, 8000, 16, Sine(440, 0.1, 8000))));
  // The static Ref keeps ownership and the caller gets a plain pointer, so a row must not free the
  // sound: later rows receive the same one. It has to be non-null for the EmitSound rows, where
  // the entity is meant to be the only bad argument.
  return sound;
}

// The macros below fill this in by position, so the order of the fields matters: command, call,
// error, display. A new field belongs at the end with a default value, or every macro must change
// with it.
struct Row {
  // Not unique: a command has a row for each pointer argument or meaning under test, so
  // PointEntity appears three times. Look rows up by name only with that in mind.
  std::string command;
  // The Live is passed by non-const reference because rows do change it, for instance by
  // unparenting the child or adding a surface. That is why one Live must not be shared between
  // rows. Conditions joined with && run from left to right, so the command is called first and the
  // state is checked after it.
  std::function<bool(Live&)> call;  // true when the result (and state) is the expected one
  // Compared as a whole line against the complete list of errors, so a second line, a repeated
  // line or a change of wording fails the row just as a missing line does.
  std::string error;                // the one error line expected; empty: none at all
  // Chooses the binary that runs the row. The default lets the other macros leave it out, and the
  // display test skips each row where it is false.
  bool display = false;             // needs Graphics3D
};

// Builds the expected line from the command and the role of the null argument: "PointEntity" and
// "target" give "PointEntity: target is null". The role is what tells apart the rows of a command
// that takes two pointers, so it must match the word the command logs.
inline std::string NullLine(const std::string& command, const std::string& what) {
  return command + ": " + what + " is null";
}

// Collision commands keep their older wording, pinned by their own tests.
inline std::string CollisionLine(const std::string& command) { return command + ": null entity"; }

// Checks that a refused command left the entity in its starting pose. PointEntity is given a live
// pivot, a null target and the value 30, and none of that may show in the position or the angles.
// Exact comparison is right here because the values should never have been written, so there is no
// rounding to allow for.
inline bool Unmoved(TEntity* e) {
  // The scale test also catches a null `e`. The queries answer 0 for null, so the six tests
  // against zero would pass, but the scale would be 0 instead of 1 and the result false.
  return EntityX(e) == 0 && EntityY(e) == 0 && EntityZ(e) == 0 && EntityPitch(e) == 0 && EntityYaw(e) == 0 &&
         EntityRoll(e) == 0 && EntityScaleX(e) == 1;
}

// The null test has to come first. GetParent gives nullptr for a null entity as well as for one
// without a parent, so without it a failed creation would count as an entity at the root, and the
// GetParent call would log an error line of its own.
inline bool AtRoot(TEntity* e) { return e != nullptr && GetParent(e) == nullptr; }

// `r` is the call; each macro names the command once so a row cannot test one
// command under another's name.
#define KESTREL_NULL_ROW(cmd, what, expr) \
  Row{#cmd, [](Live& l) { (void)l; return (expr); }, NullLine(#cmd, what)}
// The row's lambda captures nothing, so `expr` can reach only `l` and names visible at namespace
// scope. The cast to void keeps the compiler quiet about an unused parameter in rows that pass
// nothing but nulls.
#define KESTREL_COLLISION_ROW(cmd, expr) \
  Row{#cmd, [](Live& l) { (void)l; return (expr); }, CollisionLine(#cmd)}
// For lines that neither NullLine nor CollisionLine can produce, such as "CopyEntity: entity was
// freed" or "WaitTimer: the timer is null". The line is used as given, so the command name at its
// start must be written out by hand and kept equal to `cmd`.
#define KESTREL_LINE_ROW(cmd, line, expr) \
  Row{#cmd, [](Live& l) { (void)l; return (expr); }, line}
// For calls where null is a valid argument: the empty error means that even one logged error fails
// the row. The expression should therefore also check what null stood for, such as the root of the
// world or an emptied texture slot, and not just that the call returned.
#define KESTREL_KEPT_ROW(cmd, expr) \
  Row{#cmd, [](Live& l) { (void)l; return (expr); }, ""}
// The last value sets `display`, which moves the row to the binary with an open display. The error
// is fixed as empty, so this macro suits only calls that are expected to succeed.
#define KESTREL_DISPLAY_ROW(cmd, expr) \
  Row{#cmd, [](Live& l) { (void)l; return (expr); }, "", true}

// Building the table makes none of the calls; each one waits in its lambda until a runner passes
// it a Live. Where both pointers are null, as in PointEntity(nullptr, nullptr), the row expects
// only the line for the first argument, so a command must check its arguments in order and stop at
// the first bad one.
inline const std::vector<Row>& NullHandleRows() {
  // Built once, on first use, and shared from then on. A row that needs several statements wraps
  // them in a lambda called on the spot. Braces do not shield commas from the preprocessor, so
  // within such a lambda a comma must sit inside parentheses: `int a, b;` would split the macro
  // argument.
  static const std::vector<Row> rows = {
      // Entity creation, copying, freeing. A null parent is the world.
      KESTREL_KEPT_ROW(CreatePivot, AtRoot(CreatePivot(nullptr))),
      KESTREL_NULL_ROW(CopyEntity, "entity", CopyEntity(nullptr) == nullptr),
      KESTREL_KEPT_ROW(CopyEntity, AtRoot(CopyEntity(l.pivot, nullptr))),
      KESTREL_LINE_ROW(CopyEntity, "CopyEntity: entity was freed",
                       CopyEntity(l.freed) == nullptr && TEntity::entity_list.Count() == 4),
      KESTREL_NULL_ROW(FreeEntity, "entity", FreeEntity(nullptr) == 0),

      // Transforms: nothing to move, and a live entity is not moved by a null target.
      KESTREL_NULL_ROW(PositionEntity, "entity", PositionEntity(nullptr, 1, 2, 3, 1) == 0),
      KESTREL_NULL_ROW(MoveEntity, "entity", MoveEntity(nullptr, 1, 2, 3) == 0),
      KESTREL_NULL_ROW(TranslateEntity, "entity", TranslateEntity(nullptr, 1, 2, 3, 1) == 0),
      KESTREL_NULL_ROW(ScaleEntity, "entity", ScaleEntity(nullptr, 2, 2, 2, 1) == 0),
      KESTREL_NULL_ROW(RotateEntity, "entity", RotateEntity(nullptr, 10, 20, 30, 1) == 0),
      KESTREL_NULL_ROW(TurnEntity, "entity", TurnEntity(nullptr, 10, 20, 30, 1) == 0),
      KESTREL_NULL_ROW(PointEntity, "entity", PointEntity(nullptr, l.pivot) == 0),
      KESTREL_NULL_ROW(PointEntity, "target", PointEntity(l.pivot, nullptr, 30) == 0 && Unmoved(l.pivot)),
      KESTREL_NULL_ROW(PointEntity, "entity", PointEntity(nullptr, nullptr) == 0),
      KESTREL_NULL_ROW(EntityParent, "entity", EntityParent(nullptr, l.pivot) == 0 && CountChildren(l.pivot) == 1),
      KESTREL_KEPT_ROW(EntityParent, EntityParent(l.child, nullptr) == 0 && AtRoot(l.child) &&
                                         CountChildren(l.pivot) == 0),
      KESTREL_LINE_ROW(EntityParent, "EntityParent: entity was freed",
                       EntityParent(l.freed, l.pivot) == 0 && CountChildren(l.pivot) == 1 && AtRoot(l.freed)),
      KESTREL_NULL_ROW(GetParent, "entity", GetParent(nullptr) == nullptr),

      // Transform queries.
      KESTREL_NULL_ROW(EntityX, "entity", EntityX(nullptr, 1) == 0.0f),
      KESTREL_NULL_ROW(EntityY, "entity", EntityY(nullptr, 1) == 0.0f),
      KESTREL_NULL_ROW(EntityZ, "entity", EntityZ(nullptr, 1) == 0.0f),
      KESTREL_NULL_ROW(EntityPitch, "entity", EntityPitch(nullptr, 1) == 0.0f),
      KESTREL_NULL_ROW(EntityYaw, "entity", EntityYaw(nullptr, 1) == 0.0f),
      KESTREL_NULL_ROW(EntityRoll, "entity", EntityRoll(nullptr, 1) == 0.0f),
      KESTREL_NULL_ROW(EntityScaleX, "entity", EntityScaleX(nullptr, 1) == 0.0f),
      KESTREL_NULL_ROW(EntityScaleY, "entity", EntityScaleY(nullptr, 1) == 0.0f),
      KESTREL_NULL_ROW(EntityScaleZ, "entity", EntityScaleZ(nullptr, 1) == 0.0f),
      KESTREL_NULL_ROW(GetMatElement, "entity", GetMatElement(nullptr, 3, 3) == 0.0f),

      // Appearance, names, visibility.
      KESTREL_NULL_ROW(EntityColor, "entity", EntityColor(nullptr, 1, 2, 3) == 0),
      KESTREL_NULL_ROW(EntityAlpha, "entity", EntityAlpha(nullptr, 0.5f) == 0),
      KESTREL_NULL_ROW(EntityShininess, "entity", EntityShininess(nullptr, 0.5f) == 0),
      KESTREL_NULL_ROW(EntityFX, "entity", EntityFX(nullptr, 1) == 0),
      KESTREL_NULL_ROW(EntityBlend, "entity", EntityBlend(nullptr, 3) == 0),
      KESTREL_NULL_ROW(EntityAutoFade, "entity", EntityAutoFade(nullptr, 1, 2) == 0),
      KESTREL_NULL_ROW(EntityOrder, "entity", EntityOrder(nullptr, 1) == 0),
      KESTREL_NULL_ROW(MeshCullRadius, "entity", MeshCullRadius(nullptr, 1) == 0),
      KESTREL_NULL_ROW(ShowEntity, "entity", ShowEntity(nullptr) == 0),
      KESTREL_NULL_ROW(HideEntity, "entity", HideEntity(nullptr) == 0),
      KESTREL_NULL_ROW(NameEntity, "entity", NameEntity(nullptr, "x") == 0),
      KESTREL_NULL_ROW(EntityName, "entity", EntityName(nullptr).empty()),
      KESTREL_NULL_ROW(EntityClass, "entity", EntityClass(nullptr).empty()),
      KESTREL_NULL_ROW(DeltaYaw, "entity", DeltaYaw(nullptr, l.pivot) == 0.0f),
      KESTREL_NULL_ROW(DeltaYaw, "target", DeltaYaw(l.pivot, nullptr) == 0.0f),
      KESTREL_NULL_ROW(DeltaPitch, "entity", DeltaPitch(nullptr, l.pivot) == 0.0f),
      KESTREL_NULL_ROW(DeltaPitch, "target", DeltaPitch(l.pivot, nullptr) == 0.0f),

      // Point transforms: null is the world, both ways.
      KESTREL_KEPT_ROW(TFormPoint, TFormPoint(1, 2, 3, nullptr, nullptr) == 0 && TFormedX() == 1 &&
                                       TFormedY() == 2 && TFormedZ() == 3),
      KESTREL_KEPT_ROW(TFormVector, TFormVector(4, 5, 6, nullptr, nullptr) == 0 && TFormedX() == 4 &&
                                        TFormedY() == 5 && TFormedZ() == 6),
      KESTREL_KEPT_ROW(TFormNormal, TFormNormal(0, 0, 2, nullptr, nullptr) == 0 && TFormedX() == 0 &&
                                        TFormedY() == 0 && TFormedZ() == 1),
      KESTREL_NULL_ROW(EntityDistance, "entity", EntityDistance(nullptr, l.pivot) == 0.0f),
      KESTREL_NULL_ROW(EntityDistance, "other entity", EntityDistance(l.pivot, nullptr) == 0.0f),
      KESTREL_NULL_ROW(EntityDistance, "entity", EntityDistance(nullptr, nullptr) == 0.0f),
      KESTREL_NULL_ROW(CountChildren, "entity", CountChildren(nullptr) == 0),
      KESTREL_NULL_ROW(GetChild, "entity", GetChild(nullptr, 1) == nullptr),
      KESTREL_NULL_ROW(FindChild, "entity", FindChild(nullptr, "x") == nullptr),

      // Textures.
      KESTREL_NULL_ROW(FreeTexture, "texture", FreeTexture(nullptr) == nullptr),
      KESTREL_NULL_ROW(TextureBlend, "texture", TextureBlend(nullptr, 2) == 0),
      KESTREL_NULL_ROW(TextureCoords, "texture", TextureCoords(nullptr, 1) == 0),
      KESTREL_NULL_ROW(ScaleTexture, "texture", ScaleTexture(nullptr, 2, 2) == 0),
      KESTREL_NULL_ROW(PositionTexture, "texture", PositionTexture(nullptr, 1, 1) == 0),
      KESTREL_NULL_ROW(RotateTexture, "texture", RotateTexture(nullptr, 45) == 0),
      KESTREL_NULL_ROW(TextureWidth, "texture", TextureWidth(nullptr) == 0),
      KESTREL_NULL_ROW(TextureHeight, "texture", TextureHeight(nullptr) == 0),
      KESTREL_NULL_ROW(TextureName, "texture", TextureName(nullptr).empty()),
      KESTREL_NULL_ROW(GetBrushTexture, "brush", GetBrushTexture(nullptr) == nullptr),
      KESTREL_LINE_ROW(SetCubeFace, "SetCubeFace: null texture", SetCubeFace(nullptr, 1) == 0),
      KESTREL_LINE_ROW(SetCubeMode, "SetCubeMode: null texture", SetCubeMode(nullptr, 1) == 0),
      KESTREL_LINE_ROW(BackBufferToTex, "BackBufferToTex: null texture", BackBufferToTex(nullptr) == 0),

      // Brushes. A null texture empties the slot; a null brush paints nothing.
      KESTREL_NULL_ROW(FreeBrush, "brush", FreeBrush(nullptr) == 0),
      KESTREL_NULL_ROW(BrushColor, "brush", BrushColor(nullptr, 1, 2, 3) == 0),
      KESTREL_NULL_ROW(BrushAlpha, "brush", BrushAlpha(nullptr, 0.5f) == 0),
      KESTREL_NULL_ROW(BrushShininess, "brush", BrushShininess(nullptr, 0.5f) == 0),
      KESTREL_NULL_ROW(BrushTexture, "brush", BrushTexture(nullptr, nullptr) == 0),
      KESTREL_KEPT_ROW(BrushTexture, BrushTexture(l.brush, nullptr, 0, 2) == 0 && GetBrushTexture(l.brush, 2) == nullptr),
      KESTREL_NULL_ROW(BrushBlend, "brush", BrushBlend(nullptr, 3) == 0),
      KESTREL_NULL_ROW(BrushFX, "brush", BrushFX(nullptr, 1) == 0),
      KESTREL_NULL_ROW(GetEntityBrush, "entity", GetEntityBrush(nullptr) == nullptr),
      KESTREL_NULL_ROW(GetSurfaceBrush, "surface", GetSurfaceBrush(nullptr) == nullptr),
      KESTREL_NULL_ROW(EntityTexture, "entity", EntityTexture(nullptr, nullptr) == 0),
      KESTREL_KEPT_ROW(EntityTexture, EntityTexture(l.pivot, nullptr, 0, 1) == 0),
      KESTREL_NULL_ROW(PaintEntity, "entity", PaintEntity(nullptr, l.brush) == 0),
      KESTREL_KEPT_ROW(PaintEntity, PaintEntity(l.mesh, l.brush) == 0 && PaintEntity(l.mesh, nullptr) == 0 &&
                                        GetEntityBrush(l.mesh)->red == l.brush->red),

      // Cameras.
      KESTREL_KEPT_ROW(CreateCamera, AtRoot(CreateCamera(nullptr))),
      KESTREL_NULL_ROW(CameraViewport, "camera", CameraViewport(nullptr, 0, 0, 10, 10) == 0),
      KESTREL_NULL_ROW(CameraClsColor, "camera", CameraClsColor(nullptr, 1, 2, 3) == 0),
      KESTREL_NULL_ROW(CameraClsMode, "camera", CameraClsMode(nullptr, 0, 0) == 0),
      KESTREL_NULL_ROW(CameraRange, "camera", CameraRange(nullptr, 1, 100) == 0),
      KESTREL_NULL_ROW(CameraZoom, "camera", CameraZoom(nullptr, 2) == 0),
      KESTREL_NULL_ROW(CameraProjMode, "camera", CameraProjMode(nullptr, 2) == 0),
      KESTREL_NULL_ROW(CameraFogMode, "camera", CameraFogMode(nullptr, 1) == 0),
      KESTREL_NULL_ROW(CameraFogColor, "camera", CameraFogColor(nullptr, 1, 2, 3) == 0),
      KESTREL_NULL_ROW(CameraFogRange, "camera", CameraFogRange(nullptr, 1, 100) == 0),
      KESTREL_NULL_ROW(CameraProject, "camera", CameraProject(nullptr, 0, 0, 5) == 0),
      KESTREL_NULL_ROW(EntityInView, "entity", EntityInView(nullptr, l.camera) == 0),
      KESTREL_NULL_ROW(EntityInView, "camera", EntityInView(l.pivot, nullptr) == 0),

      // Lights: creating one needs a display.
      KESTREL_DISPLAY_ROW(CreateLight, AtRoot(CreateLight(1, nullptr))),
      KESTREL_NULL_ROW(LightColor, "light", LightColor(nullptr, 1, 2, 3) == 0),
      KESTREL_NULL_ROW(LightRange, "light", LightRange(nullptr, 10) == 0),
      KESTREL_NULL_ROW(LightConeAngles, "light", LightConeAngles(nullptr, 10, 20) == 0),

      // Meshes.
      KESTREL_KEPT_ROW(CreateMesh, AtRoot(CreateMesh(nullptr))),
      KESTREL_KEPT_ROW(CreateCube, AtRoot(CreateCube(nullptr))),
      KESTREL_KEPT_ROW(CreateSphere, AtRoot(CreateSphere(8, nullptr))),
      KESTREL_KEPT_ROW(CreateCylinder, AtRoot(CreateCylinder(8, 1, nullptr))),
      KESTREL_KEPT_ROW(CreateCone, AtRoot(CreateCone(8, 1, nullptr))),
      KESTREL_NULL_ROW(CopyMesh, "mesh", CopyMesh(nullptr) == nullptr),
      KESTREL_KEPT_ROW(CopyMesh, AtRoot(CopyMesh(l.mesh, nullptr))),
      KESTREL_LINE_ROW(CopyMesh, "CopyMesh: mesh was freed",
                       CopyMesh(l.freed_mesh) == nullptr && TEntity::entity_list.Count() == 4),
      KESTREL_NULL_ROW(AddMesh, "source mesh", AddMesh(nullptr, l.mesh) == nullptr && CountSurfaces(l.mesh) == 1),
      KESTREL_NULL_ROW(AddMesh, "target mesh", AddMesh(l.mesh, nullptr) == nullptr && CountSurfaces(l.mesh) == 1),
      KESTREL_NULL_ROW(FlipMesh, "mesh", FlipMesh(nullptr) == nullptr),
      KESTREL_NULL_ROW(PaintMesh, "mesh", PaintMesh(nullptr, l.brush) == nullptr),
      KESTREL_KEPT_ROW(PaintMesh, PaintMesh(l.mesh, nullptr) == nullptr),
      KESTREL_NULL_ROW(FitMesh, "mesh", FitMesh(nullptr, 0, 0, 0, 1, 1, 1) == nullptr),
      KESTREL_NULL_ROW(ScaleMesh, "mesh", ScaleMesh(nullptr, 2, 2, 2) == nullptr),
      KESTREL_NULL_ROW(RotateMesh, "mesh", RotateMesh(nullptr, 10, 20, 30) == nullptr),
      KESTREL_NULL_ROW(PositionMesh, "mesh", PositionMesh(nullptr, 1, 2, 3) == nullptr),
      KESTREL_NULL_ROW(UpdateNormals, "mesh", UpdateNormals(nullptr) == 0),
      KESTREL_NULL_ROW(CreateSurface, "mesh", CreateSurface(nullptr) == nullptr),
      KESTREL_KEPT_ROW(CreateSurface, CreateSurface(l.mesh, nullptr) != nullptr && CountSurfaces(l.mesh) == 2),
      KESTREL_NULL_ROW(CountSurfaces, "mesh", CountSurfaces(nullptr) == 0),
      KESTREL_NULL_ROW(GetSurface, "mesh", GetSurface(nullptr, 1) == nullptr),
      KESTREL_NULL_ROW(FindSurface, "mesh", FindSurface(nullptr, l.brush) == nullptr),
      // Every surface has a brush, so a null one matches none.
      KESTREL_KEPT_ROW(FindSurface, FindSurface(l.mesh, nullptr) == nullptr),
      KESTREL_NULL_ROW(MeshWidth, "mesh", MeshWidth(nullptr) == 0.0f),
      KESTREL_NULL_ROW(MeshHeight, "mesh", MeshHeight(nullptr) == 0.0f),
      KESTREL_NULL_ROW(MeshDepth, "mesh", MeshDepth(nullptr) == 0.0f),
      KESTREL_NULL_ROW(EntityBounds, "entity", [] {
        // The result is kept in a variable so that the command runs once for all the checks below.
        // Calling it again for each field could log the error line more than once, and the row
        // allows exactly one.
        const Bounds b = EntityBounds(nullptr);
        // Both kinds of check are needed. Six zeros alone could also describe a single point at
        // the origin, which is not empty, and IsEmpty alone would not show that the limits were
        // set to zero.
        return b.IsEmpty() && b.min_x == 0 && b.min_y == 0 && b.min_z == 0 && b.max_x == 0 && b.max_y == 0 &&
               b.max_z == 0;
      }()),

      // Surfaces.
      KESTREL_NULL_ROW(AddVertex, "surface", AddVertex(nullptr, 1, 2, 3) == 0),
      KESTREL_NULL_ROW(AddTriangle, "surface", AddTriangle(nullptr, 0, 1, 2) == 0),
      KESTREL_NULL_ROW(ClearSurface, "surface", ClearSurface(nullptr) == 0),
      KESTREL_NULL_ROW(CountVertices, "surface", CountVertices(nullptr) == 0),
      KESTREL_NULL_ROW(CountTriangles, "surface", CountTriangles(nullptr) == 0),
      KESTREL_NULL_ROW(PaintSurface, "surface", PaintSurface(nullptr, l.brush) == 0),
      KESTREL_KEPT_ROW(PaintSurface, PaintSurface(l.surface, nullptr) == 0),
      KESTREL_NULL_ROW(VertexCoords, "surface", VertexCoords(nullptr, 0, 1, 2, 3) == 0),
      KESTREL_NULL_ROW(VertexNormal, "surface", VertexNormal(nullptr, 0, 0, 1, 0) == 0),
      KESTREL_NULL_ROW(VertexColor, "surface", VertexColor(nullptr, 0, 1, 2, 3) == 0),
      KESTREL_NULL_ROW(VertexTexCoords, "surface", VertexTexCoords(nullptr, 0, 1, 1) == 0),
      KESTREL_NULL_ROW(VertexX, "surface", VertexX(nullptr, 0) == 0.0f),
      KESTREL_NULL_ROW(VertexY, "surface", VertexY(nullptr, 0) == 0.0f),
      KESTREL_NULL_ROW(VertexZ, "surface", VertexZ(nullptr, 0) == 0.0f),
      KESTREL_NULL_ROW(VertexNX, "surface", VertexNX(nullptr, 0) == 0.0f),
      KESTREL_NULL_ROW(VertexNY, "surface", VertexNY(nullptr, 0) == 0.0f),
      KESTREL_NULL_ROW(VertexNZ, "surface", VertexNZ(nullptr, 0) == 0.0f),
      KESTREL_NULL_ROW(VertexRed, "surface", VertexRed(nullptr, 0) == 0.0f),
      KESTREL_NULL_ROW(VertexGreen, "surface", VertexGreen(nullptr, 0) == 0.0f),
      KESTREL_NULL_ROW(VertexBlue, "surface", VertexBlue(nullptr, 0) == 0.0f),
      KESTREL_NULL_ROW(VertexAlpha, "surface", VertexAlpha(nullptr, 0) == 0.0f),
      KESTREL_NULL_ROW(VertexU, "surface", VertexU(nullptr, 0) == 0.0f),
      KESTREL_NULL_ROW(VertexV, "surface", VertexV(nullptr, 0) == 0.0f),
      KESTREL_NULL_ROW(VertexW, "surface", VertexW(nullptr, 0) == 0.0f),
      KESTREL_NULL_ROW(TriangleVertex, "surface", TriangleVertex(nullptr, 0, 0) == 0),

      // Sprites: loading one reads its image onto the display.
      KESTREL_KEPT_ROW(CreateSprite, AtRoot(CreateSprite(nullptr))),
      KESTREL_DISPLAY_ROW(LoadSprite, [&l] {
        // The Ref keeps the new sprite alive through both checks below. The inner lambda captures
        // `l` by reference because the image path comes from the row's own Live.
        Ref<TSprite> s = LoadSprite(l.image_file, 1, nullptr);
        // AtRoot goes first so that a null sprite ends the test before GetEntityBrush is asked
        // about it. The texture check then shows that the image was really loaded, since a sprite
        // without one would also sit at the root.
        return AtRoot(s) && GetBrushTexture(GetEntityBrush(s)) != nullptr;
      }()),
      KESTREL_NULL_ROW(RotateSprite, "sprite", RotateSprite(nullptr, 45) == 0),
      KESTREL_NULL_ROW(ScaleSprite, "sprite", ScaleSprite(nullptr, 2, 2) == 0),
      KESTREL_NULL_ROW(HandleSprite, "sprite", HandleSprite(nullptr, 1, 1) == 0),
      KESTREL_NULL_ROW(SpriteViewMode, "sprite", SpriteViewMode(nullptr, 2) == 0),

      // Models and animation. A missing file gives the stand-in cube, at the root.
      KESTREL_KEPT_ROW(LoadMesh, AtRoot(LoadMesh("no such model.b3d", nullptr))),
      KESTREL_KEPT_ROW(LoadAnimMesh, AtRoot(LoadAnimMesh("no such model.b3d", nullptr))),
      KESTREL_NULL_ROW(Animate, "entity", Animate(nullptr) == 0),
      KESTREL_NULL_ROW(SetAnimTime, "entity", SetAnimTime(nullptr, 1) == 0),
      KESTREL_NULL_ROW(ExtractAnimSeq, "entity", ExtractAnimSeq(nullptr, 0, 10) == 0),
      KESTREL_NULL_ROW(AnimSeq, "entity", AnimSeq(nullptr) == 0),
      KESTREL_NULL_ROW(AnimLength, "entity", AnimLength(nullptr) == 0),
      KESTREL_NULL_ROW(AnimTime, "entity", AnimTime(nullptr) == 0.0f),
      KESTREL_NULL_ROW(Animating, "entity", Animating(nullptr) == 0),
      KESTREL_NULL_ROW(FindAnimSeq, "entity", FindAnimSeq(nullptr, "walk") == -1),
      KESTREL_NULL_ROW(PosedVertexX, "mesh", PosedVertexX(nullptr, 1, 0) == 0.0f),
      KESTREL_NULL_ROW(PosedVertexY, "mesh", PosedVertexY(nullptr, 1, 0) == 0.0f),
      KESTREL_NULL_ROW(PosedVertexZ, "mesh", PosedVertexZ(nullptr, 1, 0) == 0.0f),
      KESTREL_LINE_ROW(EntityAnimFlags, "EntityAnimFlags: null entity", EntityAnimFlags(nullptr, 1) == 0),

      // Collisions.
      KESTREL_COLLISION_ROW(EntityType, EntityType(nullptr, 1) == 0),
      KESTREL_LINE_ROW(EntityType, "EntityType: entity was freed",
                       EntityType(l.freed, 1) == 0 && GetEntityType(l.freed) == 0 &&
                           (!TCollisionPair::type_lists[1] || TCollisionPair::type_lists[1]->Count() == 0)),
      KESTREL_COLLISION_ROW(GetEntityType, GetEntityType(nullptr) == 0),
      KESTREL_COLLISION_ROW(EntityRadius, EntityRadius(nullptr, 1) == 0),
      KESTREL_COLLISION_ROW(EntityBox, EntityBox(nullptr, 0, 0, 0, 1, 1, 1) == 0),
      KESTREL_COLLISION_ROW(ResetEntity, ResetEntity(nullptr) == 0),
      KESTREL_COLLISION_ROW(CountCollisions, CountCollisions(nullptr) == 0),
      KESTREL_COLLISION_ROW(CollisionX, CollisionX(nullptr, 1) == 0.0f),
      KESTREL_COLLISION_ROW(CollisionY, CollisionY(nullptr, 1) == 0.0f),
      KESTREL_COLLISION_ROW(CollisionZ, CollisionZ(nullptr, 1) == 0.0f),
      KESTREL_COLLISION_ROW(CollisionNX, CollisionNX(nullptr, 1) == 0.0f),
      KESTREL_COLLISION_ROW(CollisionNY, CollisionNY(nullptr, 1) == 0.0f),
      KESTREL_COLLISION_ROW(CollisionNZ, CollisionNZ(nullptr, 1) == 0.0f),
      KESTREL_COLLISION_ROW(CollisionTime, CollisionTime(nullptr, 1) == 0.0f),
      KESTREL_COLLISION_ROW(CollisionEntity, CollisionEntity(nullptr, 1) == nullptr),
      KESTREL_COLLISION_ROW(CollisionSurface, CollisionSurface(nullptr, 1) == nullptr),
      KESTREL_COLLISION_ROW(CollisionTriangle, CollisionTriangle(nullptr, 1) == 0),
      KESTREL_COLLISION_ROW(EntityCollided, EntityCollided(nullptr, 1) == nullptr),

      // Time and the debug log. A null log handler is the documented way to silence it.
      KESTREL_LINE_ROW(WaitTimer, "WaitTimer: the timer is null", WaitTimer(nullptr) == 0),
      KESTREL_KEPT_ROW(SetDebugLogHandler, [] {
        // Setting a handler returns the one it replaces. That is the only way for the row to put
        // the runner's handler back, so the result must be kept.
        const DebugLogHandler listening = SetDebugLogHandler(nullptr, nullptr);
        // The probe: if the old handler were still attached, it would receive this line, and the
        // row, which expects no errors, would fail.
        LogError("SetDebugLogHandler: unheard");
        // Must happen before the row ends, or the errors of later code would go unheard. Only the
        // handler is returned by the swap, not its user pointer, so it goes back with null and
        // must be one that does not depend on that pointer.
        SetDebugLogHandler(listening, nullptr);
        // Silence proves something only if somebody was listening before. A runner that had
        // installed no handler would fail here instead of passing without a test.
        return listening != nullptr;
      }()),

      // Picking.
      KESTREL_NULL_ROW(EntityPickMode, "entity", EntityPickMode(nullptr, 1) == 0),
      KESTREL_LINE_ROW(EntityPickMode, "EntityPickMode: entity was freed",
                       EntityPickMode(l.freed, 1) == 0 && TPick::pick_list.Count() == 0),
      KESTREL_NULL_ROW(CameraPick, "camera", CameraPick(nullptr, 0, 0) == nullptr),
      KESTREL_NULL_ROW(EntityPick, "entity", EntityPick(nullptr, 10) == nullptr),
      KESTREL_NULL_ROW(EntityVisible, "source entity", EntityVisible(nullptr, l.pivot) == 0),
      KESTREL_NULL_ROW(EntityVisible, "destination entity", EntityVisible(l.pivot, nullptr) == 0),

      // Sounds and channels. A null listener is the first camera again.
      KESTREL_NULL_ROW(FreeSound, "sound", FreeSound(nullptr) == 0),
      KESTREL_NULL_ROW(PlaySound, "sound", PlaySound(nullptr) == nullptr),
      KESTREL_NULL_ROW(EmitSound, "sound", EmitSound(nullptr, l.pivot) == nullptr && l.pivot->sound_channels == 0),
      KESTREL_NULL_ROW(EmitSound, "entity", EmitSound(TinySound(), nullptr) == nullptr),
      KESTREL_LINE_ROW(EmitSound, "EmitSound: entity was freed",
                       EmitSound(TinySound(), l.freed) == nullptr && l.freed->sound_channels == 0),
      KESTREL_NULL_ROW(LoopSound, "sound", LoopSound(nullptr, 1) == 0),
      KESTREL_NULL_ROW(SoundVolume, "sound", SoundVolume(nullptr, 0.5f) == 0),
      KESTREL_NULL_ROW(SoundPitch, "sound", SoundPitch(nullptr, 2) == 0),
      KESTREL_NULL_ROW(SoundPan, "sound", SoundPan(nullptr, 1) == 0),
      KESTREL_NULL_ROW(SoundRange, "sound", SoundRange(nullptr, 1, 10) == 0),
      KESTREL_NULL_ROW(SoundRolloff, "sound", SoundRolloff(nullptr, 2) == 0),
      KESTREL_NULL_ROW(SoundLength, "sound", SoundLength(nullptr) == 0.0f),
      KESTREL_NULL_ROW(StopChannel, "channel", StopChannel(nullptr) == 0),
      KESTREL_NULL_ROW(PauseChannel, "channel", PauseChannel(nullptr) == 0),
      KESTREL_NULL_ROW(ResumeChannel, "channel", ResumeChannel(nullptr) == 0),
      KESTREL_NULL_ROW(ChannelVolume, "channel", ChannelVolume(nullptr, 0.5f) == 0),
      KESTREL_NULL_ROW(ChannelPitch, "channel", ChannelPitch(nullptr, 2) == 0),
      KESTREL_NULL_ROW(ChannelPan, "channel", ChannelPan(nullptr, 1) == 0),
      KESTREL_NULL_ROW(ChannelPlaying, "channel", ChannelPlaying(nullptr) == 0),
      KESTREL_KEPT_ROW(ListenerEntity, ListenerEntity(l.pivot) == 0 && ListenerEntity(nullptr) == 0 &&
                                           TSoundSystem::Listener() == l.camera.get()),
      KESTREL_LINE_ROW(ListenerEntity, "ListenerEntity: entity was freed",
                       ListenerEntity(l.freed) == 0 && TSoundSystem::Listener() == l.camera.get()),

      // Text and the inspector. The inspector's camera is optional.
      KESTREL_LINE_ROW(Text, "Text: the string is null", Text(0, 0, static_cast<const char*>(nullptr)) == 0),
      KESTREL_LINE_ROW(SetFont, "SetFont: the file name is null", SetFont(static_cast<const char*>(nullptr)) == 0),
      KESTREL_LINE_ROW(StringWidth, "StringWidth: the string is null",
                       StringWidth(static_cast<const char*>(nullptr)) == 0),
      KESTREL_LINE_ROW(DebugEntity, "DebugEntity: the entity is null", DebugEntity(nullptr) == nullptr),
      KESTREL_DISPLAY_ROW(DebugEntity, [&l] {
        // Set before the render so that the frame is drawn with it: a square of 64 by 64 starting
        // at 0, 0.
        CameraViewport(l.camera, 0, 0, 64, 64);
        // The world is drawn before the switch to 2D, so the inspector's output goes on top of a
        // finished frame, in the order a game would use.
        RenderWorld();
        // Opens the 2D section that the inspector is called in; it is closed again by EndFlat2D
        // before the row returns.
        BeginFlat2D();
        // The entity is live and only the camera is null, so this must work as a normal call. The
        // result is stored and not returned at once, because the 2D section still has to be
        // closed.
        TEntity* shown = DebugEntity(l.pivot, nullptr);
        // Runs whether or not the inspector showed anything, so a failing row does not leave 2D
        // mode on for whatever is drawn next.
        EndFlat2D();
        // DebugEntity gives nullptr when it refuses a null entity, so a non-null result here means
        // that the missing camera was accepted.
        return shown != nullptr;
      }()),
  };
  // The reference stays valid until the program ends, and the table is const, so a runner may loop
  // over it directly but cannot alter it for the next one.
  return rows;
}

#undef KESTREL_NULL_ROW
#undef KESTREL_COLLISION_ROW
#undef KESTREL_LINE_ROW
#undef KESTREL_KEPT_ROW
#undef KESTREL_DISPLAY_ROW

}  // namespace kestrel::test
