// Named values for the integer arguments of the command set.
//
// Every command still takes a plain int, and these are the same numbers the
// commands have always taken, so `Animate(model, ANIM_LOOP)` and
// `Animate(model, 1)` do the same thing. Flag constants add together
// (`TEX_COLOR | TEX_MIPMAP`). Key codes are the Windows virtual-key numbers
// that KeyHit and KeyDown read (platform/input.h lists them all).
/// @file
/// Named values for the integer arguments of the commands.
#pragma once

namespace kestrel {

/// @name Key codes (KeyHit, KeyDown)
/// Windows virtual-key numbers. A letter key is its capital letter's code
/// ('A' is 65) and a digit key its digit's ('0' is 48).
/// @{
constexpr int KEY_BACKSPACE = 8;    ///< Backspace
constexpr int KEY_TAB = 9;          ///< Tab
constexpr int KEY_RETURN = 13;      ///< Return, and the keypad's Enter
constexpr int KEY_SHIFT = 16;       ///< either Shift key
constexpr int KEY_CONTROL = 17;     ///< either Control key
constexpr int KEY_ALT = 18;         ///< either Alt key
constexpr int KEY_PAUSE = 19;       ///< Pause
constexpr int KEY_CAPSLOCK = 20;    ///< Caps Lock
constexpr int KEY_ESCAPE = 27;      ///< Escape
constexpr int KEY_SPACE = 32;       ///< Space bar
constexpr int KEY_PAGEUP = 33;      ///< Page Up
constexpr int KEY_PAGEDOWN = 34;    ///< Page Down
constexpr int KEY_END = 35;         ///< End
constexpr int KEY_HOME = 36;        ///< Home
constexpr int KEY_LEFT = 37;        ///< left arrow
constexpr int KEY_UP = 38;          ///< up arrow
constexpr int KEY_RIGHT = 39;       ///< right arrow
constexpr int KEY_DOWN = 40;        ///< down arrow
constexpr int KEY_INSERT = 45;      ///< Insert
constexpr int KEY_DELETE = 46;      ///< Delete
constexpr int KEY_0 = 48;           ///< top-row 0
constexpr int KEY_1 = 49;           ///< top-row 1
constexpr int KEY_2 = 50;           ///< top-row 2
constexpr int KEY_3 = 51;           ///< top-row 3
constexpr int KEY_4 = 52;           ///< top-row 4
constexpr int KEY_5 = 53;           ///< top-row 5
constexpr int KEY_6 = 54;           ///< top-row 6
constexpr int KEY_7 = 55;           ///< top-row 7
constexpr int KEY_8 = 56;           ///< top-row 8
constexpr int KEY_9 = 57;           ///< top-row 9
constexpr int KEY_A = 65;           ///< A
constexpr int KEY_B = 66;           ///< B
constexpr int KEY_C = 67;           ///< C
constexpr int KEY_D = 68;           ///< D
constexpr int KEY_E = 69;           ///< E
constexpr int KEY_F = 70;           ///< F
constexpr int KEY_G = 71;           ///< G
constexpr int KEY_H = 72;           ///< H
constexpr int KEY_I = 73;           ///< I
constexpr int KEY_J = 74;           ///< J
constexpr int KEY_K = 75;           ///< K
constexpr int KEY_L = 76;           ///< L
constexpr int KEY_M = 77;           ///< M
constexpr int KEY_N = 78;           ///< N
constexpr int KEY_O = 79;           ///< O
constexpr int KEY_P = 80;           ///< P
constexpr int KEY_Q = 81;           ///< Q
constexpr int KEY_R = 82;           ///< R
constexpr int KEY_S = 83;           ///< S
constexpr int KEY_T = 84;           ///< T
constexpr int KEY_U = 85;           ///< U
constexpr int KEY_V = 86;           ///< V
constexpr int KEY_W = 87;           ///< W
constexpr int KEY_X = 88;           ///< X
constexpr int KEY_Y = 89;           ///< Y
constexpr int KEY_Z = 90;           ///< Z
constexpr int KEY_NUMPAD0 = 96;     ///< keypad 0
constexpr int KEY_NUMPAD1 = 97;     ///< keypad 1
constexpr int KEY_NUMPAD2 = 98;     ///< keypad 2
constexpr int KEY_NUMPAD3 = 99;     ///< keypad 3
constexpr int KEY_NUMPAD4 = 100;    ///< keypad 4
constexpr int KEY_NUMPAD5 = 101;    ///< keypad 5
constexpr int KEY_NUMPAD6 = 102;    ///< keypad 6
constexpr int KEY_NUMPAD7 = 103;    ///< keypad 7
constexpr int KEY_NUMPAD8 = 104;    ///< keypad 8
constexpr int KEY_NUMPAD9 = 105;    ///< keypad 9
constexpr int KEY_F1 = 112;         ///< F1
constexpr int KEY_F2 = 113;         ///< F2
constexpr int KEY_F3 = 114;         ///< F3
constexpr int KEY_F4 = 115;         ///< F4
constexpr int KEY_F5 = 116;         ///< F5
constexpr int KEY_F6 = 117;         ///< F6
constexpr int KEY_F7 = 118;         ///< F7
constexpr int KEY_F8 = 119;         ///< F8
constexpr int KEY_F9 = 120;         ///< F9
constexpr int KEY_F10 = 121;        ///< F10
constexpr int KEY_F11 = 122;        ///< F11
constexpr int KEY_F12 = 123;        ///< F12
constexpr int KEY_LSHIFT = 160;     ///< left Shift
constexpr int KEY_RSHIFT = 161;     ///< right Shift
constexpr int KEY_LCONTROL = 162;   ///< left Control
constexpr int KEY_RCONTROL = 163;   ///< right Control
constexpr int KEY_LALT = 164;       ///< left Alt
constexpr int KEY_RALT = 165;       ///< right Alt
/// @}

/// @name Mouse buttons (MouseHit, MouseDown)
/// @{
constexpr int MOUSE_LEFT = 1;    ///< left button
constexpr int MOUSE_RIGHT = 2;   ///< right button
constexpr int MOUSE_MIDDLE = 3;  ///< middle button (pressing the wheel)
/// @}

/// @name Light types (CreateLight)
/// @{
constexpr int LIGHT_DIRECTIONAL = 1;  ///< parallel rays along the light's +z
constexpr int LIGHT_POINT = 2;        ///< from the light's position in every direction
constexpr int LIGHT_SPOT = 3;         ///< a cone along +z (LightConeAngles)
/// @}

/// @name Animation modes (Animate)
/// @{
constexpr int ANIM_STOP = 0;      ///< stop where it is
constexpr int ANIM_LOOP = 1;      ///< from the first frame again after the last
constexpr int ANIM_PINGPONG = 2;  ///< forwards, then backwards, and so on
constexpr int ANIM_ONCE = 3;      ///< once through, then stop on the last frame
/// @}

/// @name Entity and brush effect bits (EntityFX, BrushFX)
/// @{
constexpr int FX_FULLBRIGHT = 1;    ///< ignore lights: full ambient
constexpr int FX_VERTEXCOLOR = 2;   ///< vertex colours instead of the brush colour
constexpr int FX_FLATSHADED = 4;    ///< one normal per triangle
constexpr int FX_NOFOG = 8;         ///< not fogged
constexpr int FX_NOCULL = 16;       ///< back faces drawn too
constexpr int FX_FORCEALPHA = 32;   ///< drawn in the blended pass even when opaque
/// @}

/// @name Blend modes (EntityBlend, BrushBlend)
/// @{
constexpr int BLEND_ALPHA = 1;     ///< ordinary transparency
constexpr int BLEND_MULTIPLY = 2;  ///< darkens what is behind
constexpr int BLEND_ADD = 3;       ///< lightens what is behind (glows, sprites)
/// @}

/// @name Texture flags (LoadTexture, CreateTexture, TextureFilter)
/// @{
constexpr int TEX_COLOR = 1;      ///< colour (the default)
constexpr int TEX_ALPHA = 2;      ///< keep the alpha channel, or make one from brightness
constexpr int TEX_MASKED = 4;     ///< pure black is transparent
constexpr int TEX_MIPMAP = 8;     ///< mipmapped: smooth at a distance
constexpr int TEX_CLAMPU = 16;    ///< u clamped to the edge instead of repeating
constexpr int TEX_CLAMPV = 32;    ///< v clamped to the edge instead of repeating
constexpr int TEX_SPHEREMAP = 64; ///< spherical environment map
constexpr int TEX_CUBEMAP = 128;  ///< cube map
/// @}

/// @name Texture blend modes (TextureBlend)
/// @{
constexpr int TEXBLEND_REPLACE = 1;   ///< the texture alone
constexpr int TEXBLEND_MULTIPLY = 2;  ///< texture times colour (the default)
constexpr int TEXBLEND_ADD = 3;       ///< texture plus colour
constexpr int TEXBLEND_DOT3 = 4;      ///< dot-product bump mapping
constexpr int TEXBLEND_MULTIPLY2 = 5; ///< texture times colour, doubled
/// @}

/// @name Camera projection and fog modes (CameraProjMode, CameraFogMode)
/// @{
constexpr int PROJ_NONE = 0;          ///< no projection matrix: view space drawn as it is
constexpr int PROJ_PERSPECTIVE = 1;   ///< the default
constexpr int PROJ_ORTHOGRAPHIC = 2;  ///< parallel projection
constexpr int FOG_NONE = 0;           ///< no fog (the default)
constexpr int FOG_LINEAR = 1;         ///< fog from CameraFogRange's near to far
/// @}

/// @name Collision methods and responses
/// @{
constexpr int COLLIDE_SPHERE = 1;    ///< ellipsoid against the target's sphere
constexpr int COLLIDE_POLYGON = 2;   ///< ellipsoid against the target mesh's triangles
constexpr int COLLIDE_BOX = 3;       ///< ellipsoid against the target's box
constexpr int RESPONSE_STOP = 1;     ///< stop at the contact
constexpr int RESPONSE_SLIDE = 2;    ///< slide along the surface
constexpr int RESPONSE_SLIDE_NOSLOPE = 3;  ///< slide, but not down slopes under gravity alone
/// @}

/// @name Pick modes
/// @{
constexpr int PICK_NONE = 0;     ///< not pickable
constexpr int PICK_SPHERE = 1;   ///< picked as its sphere
constexpr int PICK_POLYGON = 2;  ///< picked by its mesh's triangles
constexpr int PICK_BOX = 3;      ///< picked as its box
/// @}

/// @name Distance models (SoundDistanceModel): how an emitted sound's level falls past its near distance
/// @{
constexpr int SOUND_DISTANCE_NONE = 0;      ///< no fall with distance
constexpr int SOUND_DISTANCE_INVERSE = 1;   ///< near / (near + rolloff * (d - near)), the default
constexpr int SOUND_DISTANCE_LINEAR = 2;    ///< straight down to silence at the far distance
constexpr int SOUND_DISTANCE_EXPONENT = 3;  ///< (d / near) to the power -rolloff
/// @}

}  // namespace kestrel
