// TVanta2D: text over the 3D view, and the switch between the engine's 3D
// OpenGL state and the 2D layer's.
//
// Does: draws UTF-8 text with its top-left corner at a pixel position (y
// from the top of the display), in the colour Color set (white at start),
// from a TrueType font rasterised by FreeType into a glyph atlas (see
// glyph_atlas.h), one textured draw per call. The default font is DejaVu Sans Mono at 14 pixels (Debian's
// fonts-dejavu-core); SetFont picks another file and size. '\n' starts a new
// line under the first; other control characters draw nothing. A character
// the font lacks draws as a hollow box; malformed UTF-8 draws as U+FFFD (or
// the box). BeginFlat2D and EndFlat2D swap the OpenGL state: start-up
// (TGlobal::GraphicsInit) saves the 2D layer's state on the attribute and
// matrix stacks through SaveState; BeginFlat2D pops it back after
// RenderWorld, and EndFlat2D pushes it again and rebuilds the engine's 3D
// state. Does not: draw anything but text, or measure kerning (pen advances
// only).
//
// Calls alternate, starting with BeginFlat2D, once per frame:
//   RenderWorld(); BeginFlat2D(); Text(...); ...; EndFlat2D(); Flip(1);
// A call out of turn (two BeginFlat2D in a row, EndFlat2D without one, or
// BeginFlat2D with nothing saved) is refused with an error on the debug log,
// so the stacks never underflow or grow without bound. The 3D state EndFlat2D
// rebuilds is the start-up state plus the front polygon mode (Wireframe)
// that was current at BeginFlat2D.
//
// Text saves and restores the state it needs (matrices, viewport, texture,
// blending, arrays), so it draws correctly in either state; as the 2D layer
// requires, it leaves lighting enabled and blending and 2D texturing
// disabled, with the current OpenGL colour white whatever Color says.
//
// Ownership: the font and the atlas belong to the overlay for the whole run;
// SetFont replaces both. The atlas texture lives in the display's context.
//
// Failure: without a display, Text, BeginFlat2D and EndFlat2D log an error
// and do nothing. SetFont with a file that cannot be used logs an error
// naming the file and the reason and returns 0; Text then draws nothing
// until a later SetFont succeeds. If the default font is missing, the first
// Text logs that once and draws nothing.
//
// Cost: Text with glyphs already in the atlas allocates nothing and costs a
// lookup and 16 floats per character plus one draw (and state changes) per
// call; a new glyph costs one FreeType render and a small texture upload.
#pragma once

#include <string_view>

namespace kestrel {

// Receives every string given to Text, before it is drawn.
using TextSink = void (*)(int x, int y, std::string_view text, void* user);

class TVanta2D {
 public:
  static constexpr const char* kDefaultFont = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
  static constexpr int kDefaultPixelHeight = 14;

  // Draws text with its top-left corner at pixel (x, y), y from the top, in
  // the colour Color set. 0.
  static int Text(int x, int y, std::string_view text);
  // The colour of later Text, 0..255 per channel (clamped; NaN is 0); white
  // until set. Needs no display. 0.
  static int Color(float red, float green, float blue);
  // After RenderWorld: restores the 2D layer's state. 0.
  static int BeginFlat2D();
  // After 2D drawing: saves the 2D layer's state and sets the engine's 3D state. 0.
  static int EndFlat2D();

  // Font file for Text ("" for the default) and its pixel height (4..256).
  // 1 when loaded; 0 with an error on the debug log, after which Text draws
  // nothing until a SetFont succeeds.
  static int SetFont(std::string_view file, int pixel_height = kDefaultPixelHeight);
  // Pixels from the left of the first character to the end of the longest
  // line; 0 without a font. Renders unseen glyphs into the atlas.
  static int StringWidth(std::string_view text);
  // Distance between lines in pixels (a line's height); 0 without a font.
  static int FontHeight();

  // Every Text call is also reported to `sink` (null: none), whether or not
  // anything can be drawn. Returns the previous sink; `user` is passed back.
  static TextSink SetTextSink(TextSink sink, void* user = nullptr);

  // The saving steps shared by start-up and EndFlat2D: pushes every server
  // and client attribute group and the modelview, projection, texture (unit
  // 0) and, where the driver has it, colour matrices. GraphicsInit calls it
  // once the driver report is in; applications use BeginFlat2D/EndFlat2D.
  static void SaveState();
  // 1 between BeginFlat2D and EndFlat2D.
  static int InFlat2D();
};

}  // namespace kestrel
