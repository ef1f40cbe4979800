#include "input.h"

#include "display.h"

#include <SDL2/SDL.h>

#include <array>
#include <cstdio>
#include <cstdlib>

namespace kestrel {

namespace {

// Up to two virtual-key codes per SDL scancode: modifier keys report their
// generic code and their left/right code. 0 means none.
struct KeyCodes {
  unsigned char first = 0;
  unsigned char second = 0;
};

using ScancodeTable = std::array<KeyCodes, SDL_NUM_SCANCODES>;

constexpr ScancodeTable MakeScancodeTable() {
  ScancodeTable t{};
  auto set = [&t](SDL_Scancode sc, int vk, int vk2 = 0) {
    t[sc] = KeyCodes{static_cast<unsigned char>(vk), static_cast<unsigned char>(vk2)};
  };
  for (int i = 0; i < 26; ++i) set(static_cast<SDL_Scancode>(SDL_SCANCODE_A + i), 'A' + i);
  // SDL numbers the top row 1..9 then 0.
  for (int i = 0; i < 9; ++i) set(static_cast<SDL_Scancode>(SDL_SCANCODE_1 + i), '1' + i);
  set(SDL_SCANCODE_0, '0');
  set(SDL_SCANCODE_RETURN, 13);
  set(SDL_SCANCODE_ESCAPE, 27);
  set(SDL_SCANCODE_BACKSPACE, 8);
  set(SDL_SCANCODE_TAB, 9);
  set(SDL_SCANCODE_SPACE, 32);
  set(SDL_SCANCODE_MINUS, 189);
  set(SDL_SCANCODE_EQUALS, 187);
  set(SDL_SCANCODE_LEFTBRACKET, 219);
  set(SDL_SCANCODE_RIGHTBRACKET, 221);
  set(SDL_SCANCODE_BACKSLASH, 220);
  set(SDL_SCANCODE_NONUSHASH, 220);
  set(SDL_SCANCODE_SEMICOLON, 186);
  set(SDL_SCANCODE_APOSTROPHE, 222);
  set(SDL_SCANCODE_GRAVE, 192);
  set(SDL_SCANCODE_COMMA, 188);
  set(SDL_SCANCODE_PERIOD, 190);
  set(SDL_SCANCODE_SLASH, 191);
  set(SDL_SCANCODE_NONUSBACKSLASH, 226);
  set(SDL_SCANCODE_CAPSLOCK, 20);
  for (int i = 0; i < 12; ++i) set(static_cast<SDL_Scancode>(SDL_SCANCODE_F1 + i), 112 + i);
  for (int i = 0; i < 12; ++i) set(static_cast<SDL_Scancode>(SDL_SCANCODE_F13 + i), 124 + i);
  set(SDL_SCANCODE_PRINTSCREEN, 44);
  set(SDL_SCANCODE_SCROLLLOCK, 145);
  set(SDL_SCANCODE_PAUSE, 19);
  set(SDL_SCANCODE_INSERT, 45);
  set(SDL_SCANCODE_HOME, 36);
  set(SDL_SCANCODE_PAGEUP, 33);
  set(SDL_SCANCODE_DELETE, 46);
  set(SDL_SCANCODE_END, 35);
  set(SDL_SCANCODE_PAGEDOWN, 34);
  set(SDL_SCANCODE_LEFT, 37);
  set(SDL_SCANCODE_UP, 38);
  set(SDL_SCANCODE_RIGHT, 39);
  set(SDL_SCANCODE_DOWN, 40);
  set(SDL_SCANCODE_CLEAR, 12);
  set(SDL_SCANCODE_NUMLOCKCLEAR, 144);
  set(SDL_SCANCODE_KP_DIVIDE, 111);
  set(SDL_SCANCODE_KP_MULTIPLY, 106);
  set(SDL_SCANCODE_KP_MINUS, 109);
  set(SDL_SCANCODE_KP_PLUS, 107);
  set(SDL_SCANCODE_KP_ENTER, 13);  // both Enter keys are VK_RETURN
  for (int i = 0; i < 9; ++i) set(static_cast<SDL_Scancode>(SDL_SCANCODE_KP_1 + i), 97 + i);
  set(SDL_SCANCODE_KP_0, 96);
  set(SDL_SCANCODE_KP_PERIOD, 110);
  set(SDL_SCANCODE_KP_COMMA, 108);
  set(SDL_SCANCODE_APPLICATION, 93);
  set(SDL_SCANCODE_LSHIFT, 16, 160);
  set(SDL_SCANCODE_RSHIFT, 16, 161);
  set(SDL_SCANCODE_LCTRL, 17, 162);
  set(SDL_SCANCODE_RCTRL, 17, 163);
  set(SDL_SCANCODE_LALT, 18, 164);
  set(SDL_SCANCODE_RALT, 18, 165);
  set(SDL_SCANCODE_LGUI, 91);
  set(SDL_SCANCODE_RGUI, 92);
  return t;
}

constexpr ScancodeTable kScancodes = MakeScancodeTable();

struct InputState {
  std::array<int, 256> hits{};
  std::array<unsigned char, 256> down{};
  // Mouse buttons by the command set's numbers; index 0 is unused.
  std::array<int, 4> mouse_hits{};
  std::array<unsigned char, 4> mouse_down{};
  int mouse_x = 0, mouse_y = 0, mouse_z = 0;
  // Where each speed query last looked.
  int seen_x = 0, seen_y = 0, seen_z = 0;
  bool terminate = false;
  bool events_started = false;
};

InputState g_input;

// Letters follow the layout, as Windows virtual keys do (an AZERTY "A" key is
// 65); everything else goes by position.
KeyCodes CodesFor(const SDL_Keysym& key) {
  if (key.sym >= SDLK_a && key.sym <= SDLK_z) {
    return KeyCodes{static_cast<unsigned char>('A' + (key.sym - SDLK_a)), 0};
  }
  if (key.scancode < 0 || key.scancode >= SDL_NUM_SCANCODES) return {};
  return kScancodes[key.scancode];
}

void KeyPressed(const SDL_Keysym& key) {
  const KeyCodes c = CodesFor(key);
  for (unsigned char code : {c.first, c.second}) {
    if (code == 0) continue;
    if (g_input.hits[code] < 0x7fffffff) ++g_input.hits[code];
    g_input.down[code] = 1;
  }
}

void KeyReleased(const SDL_Keysym& key) {
  const KeyCodes c = CodesFor(key);
  for (unsigned char code : {c.first, c.second}) {
    if (code != 0) g_input.down[code] = 0;
  }
}

bool StartEvents() {
  if (g_input.events_started) return true;
  // Started once and left running, like the video subsystem the display starts.
  if (SDL_WasInit(SDL_INIT_EVENTS) == 0 && SDL_InitSubSystem(SDL_INIT_EVENTS) != 0) return false;
  g_input.events_started = true;
  return true;
}

bool ValidCode(int code) { return code >= 0 && code < 256; }
bool ValidButton(int button) { return button >= 1 && button <= 3; }

// SDL numbers the middle button 2 and the right 3; the command set has right 2.
int ButtonNumber(Uint8 sdl_button) {
  switch (sdl_button) {
    case SDL_BUTTON_LEFT: return 1;
    case SDL_BUTTON_RIGHT: return 2;
    case SDL_BUTTON_MIDDLE: return 3;
    default: return 0;
  }
}

void ButtonPressed(Uint8 sdl_button) {
  const int b = ButtonNumber(sdl_button);
  if (b == 0) return;
  if (g_input.mouse_hits[b] < 0x7fffffff) ++g_input.mouse_hits[b];
  g_input.mouse_down[b] = 1;
}

void ButtonReleased(Uint8 sdl_button) {
  const int b = ButtonNumber(sdl_button);
  if (b != 0) g_input.mouse_down[b] = 0;
}

void WheelMoved(const SDL_MouseWheelEvent& w) {
  // A "flipped" wheel (natural scrolling) reports the opposite sign; undo it so
  // away from the user is always positive.
  const int notches = w.direction == SDL_MOUSEWHEEL_FLIPPED ? -w.y : w.y;
  g_input.mouse_z += notches;
}

int Speed(int now, int& seen) {
  const int d = now - seen;
  seen = now;
  return d;
}

}  // namespace

int PollSystem() {
  if (!StartEvents()) return 0;
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_KEYDOWN:
        if (e.key.repeat == 0) KeyPressed(e.key.keysym);
        break;
      case SDL_KEYUP:
        KeyReleased(e.key.keysym);
        break;
      case SDL_MOUSEMOTION:
        g_input.mouse_x = e.motion.x;
        g_input.mouse_y = e.motion.y;
        break;
      case SDL_MOUSEBUTTONDOWN:
        g_input.mouse_x = e.button.x;
        g_input.mouse_y = e.button.y;
        ButtonPressed(e.button.button);
        break;
      case SDL_MOUSEBUTTONUP:
        ButtonReleased(e.button.button);
        break;
      case SDL_MOUSEWHEEL:
        WheelMoved(e.wheel);
        break;
      case SDL_QUIT:
        g_input.terminate = true;
        break;
      case SDL_WINDOWEVENT:
        // A closed window is a terminate request even if SDL was told not to
        // turn the last window's close into SDL_QUIT.
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) g_input.terminate = true;
        // Keys let go while another window had the focus never report a key-up.
        if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
          g_input.down.fill(0);
          g_input.mouse_down.fill(0);
        }
        break;
      default:
        break;
    }
  }
  return 0;
}

int KeyHit(int code) {
  PollSystem();
  if (!ValidCode(code)) return 0;
  const int n = g_input.hits[code];
  g_input.hits[code] = 0;
  return n;
}

int KeyDown(int code) {
  PollSystem();
  return ValidCode(code) ? g_input.down[code] : 0;
}

int FlushKeys() {
  PollSystem();
  g_input.hits.fill(0);
  g_input.down.fill(0);
  return 0;
}

int MouseX() {
  PollSystem();
  return g_input.mouse_x;
}

int MouseY() {
  PollSystem();
  return g_input.mouse_y;
}

int MouseZ() {
  PollSystem();
  return g_input.mouse_z;
}

int MouseXSpeed() {
  PollSystem();
  return Speed(g_input.mouse_x, g_input.seen_x);
}

int MouseYSpeed() {
  PollSystem();
  return Speed(g_input.mouse_y, g_input.seen_y);
}

int MouseZSpeed() {
  PollSystem();
  return Speed(g_input.mouse_z, g_input.seen_z);
}

int MouseHit(int button) {
  PollSystem();
  if (!ValidButton(button)) return 0;
  const int n = g_input.mouse_hits[button];
  g_input.mouse_hits[button] = 0;
  return n;
}

int MouseDown(int button) {
  PollSystem();
  return ValidButton(button) ? g_input.mouse_down[button] : 0;
}

int FlushMouse() {
  PollSystem();
  g_input.mouse_hits.fill(0);
  g_input.mouse_down.fill(0);
  g_input.seen_x = g_input.mouse_x;
  g_input.seen_y = g_input.mouse_y;
  g_input.seen_z = g_input.mouse_z;
  return 0;
}

int InjectKeyHit(int code) {
  if (ValidCode(code) && g_input.hits[code] < 0x7fffffff) ++g_input.hits[code];
  return 0;
}

int AppTerminate() {
  PollSystem();
  // A headless run that has shown its last frame stays over.
  if (HeadlessRunOver()) return 1;
  const bool requested = g_input.terminate;
  g_input.terminate = false;
  return requested ? 1 : 0;
}

void End(int status) {
  std::fflush(nullptr);
  // exit() runs the static destructors, among them the display's, which
  // destroys the context and the window before SDL's libraries go away.
  std::exit(status);
}

}  // namespace kestrel
