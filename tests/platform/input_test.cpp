// Key hits, held keys and the terminate request, fed through SDL's own event
// queue as the window system would feed them.
#include "platform/input.h"

#include "commands/constants.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrel {
namespace {

// The state follows from the type: SDL_KEYDOWN gives pressed and any other type gives released. A
// non-zero repeat marks the event as the system's auto-repeat, not a new press.
SDL_Event KeyEvent(Uint32 type, SDL_Scancode scancode, SDL_Keycode sym, Uint8 repeat = 0) {
  SDL_Event e{};
  e.type = type;
  e.key.type = type;
  e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  e.key.repeat = repeat;
  e.key.keysym.scancode = scancode;
  e.key.keysym.sym = sym;
  return e;
}

// SDL_PushEvent returns 1 when the event is queued, 0 when it is filtered out and a negative
// number on error. A failed ASSERT here leaves only this helper; the calling test carries on with
// the failure recorded.
void Push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }

// Queues a full press and release, which should leave one hit and no held key once a query has
// processed both events.
void Press(SDL_Scancode scancode, SDL_Keycode sym) {
  Push(KeyEvent(SDL_KEYDOWN, scancode, sym));
  Push(KeyEvent(SDL_KEYUP, scancode, sym));
}

// Every test starts with SDL's event subsystem running and nothing pending.
class InputTest : public ::testing::Test {
 protected:
  // Input state outlives a single test, so leftovers are cleared here. PollSystem comes first
  // because it starts SDL's events. AppTerminate is called for its side effect: reading a pending
  // request consumes it, and FlushKeys leaves that request alone.
  void SetUp() override {
    PollSystem();
    ASSERT_NE(SDL_WasInit(SDL_INIT_EVENTS), 0u) << "PollSystem did not start SDL's events";
    FlushKeys();
    AppTerminate();
  }
};

// Expected codes are the Windows virtual-key numbers, written out by hand.
struct KeyCase {
  const char* name;
  SDL_Scancode scancode;
  SDL_Keycode sym;
  std::vector<int> codes;  // every code one press must count under
};

// Presses each key once and then reads all 256 codes, so a hit under a wrong code fails as surely
// as a missing one. Those reads also reset the counts, which lets the next row start from zero.
TEST_F(InputTest, EachKeyCountsUnderItsVirtualKeyCode) {
  const KeyCase cases[] = {
      {"Escape", SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, {27}},
      {"Return", SDL_SCANCODE_RETURN, SDLK_RETURN, {13}},
      {"keypad Enter", SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, {13}},
      {"Space", SDL_SCANCODE_SPACE, SDLK_SPACE, {32}},
      {"Backspace", SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, {8}},
      {"Tab", SDL_SCANCODE_TAB, SDLK_TAB, {9}},
      {"Left", SDL_SCANCODE_LEFT, SDLK_LEFT, {37}},
      {"Up", SDL_SCANCODE_UP, SDLK_UP, {38}},
      {"Right", SDL_SCANCODE_RIGHT, SDLK_RIGHT, {39}},
      {"Down", SDL_SCANCODE_DOWN, SDLK_DOWN, {40}},
      {"0", SDL_SCANCODE_0, SDLK_0, {48}},
      {"1", SDL_SCANCODE_1, SDLK_1, {49}},
      {"9", SDL_SCANCODE_9, SDLK_9, {57}},
      {"A", SDL_SCANCODE_A, SDLK_a, {65}},
      {"M", SDL_SCANCODE_M, SDLK_m, {77}},
      {"Z", SDL_SCANCODE_Z, SDLK_z, {90}},
      {"keypad 0", SDL_SCANCODE_KP_0, SDLK_KP_0, {96}},
      {"keypad 1", SDL_SCANCODE_KP_1, SDLK_KP_1, {97}},
      {"keypad 5", SDL_SCANCODE_KP_5, SDLK_KP_5, {101}},
      {"keypad 9", SDL_SCANCODE_KP_9, SDLK_KP_9, {105}},
      {"keypad *", SDL_SCANCODE_KP_MULTIPLY, SDLK_KP_MULTIPLY, {106}},
      {"keypad +", SDL_SCANCODE_KP_PLUS, SDLK_KP_PLUS, {107}},
      {"keypad separator", SDL_SCANCODE_KP_COMMA, SDLK_KP_COMMA, {108}},
      {"keypad -", SDL_SCANCODE_KP_MINUS, SDLK_KP_MINUS, {109}},
      {"keypad .", SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD, {110}},
      {"keypad /", SDL_SCANCODE_KP_DIVIDE, SDLK_KP_DIVIDE, {111}},
      {"F1", SDL_SCANCODE_F1, SDLK_F1, {112}},
      {"F12", SDL_SCANCODE_F12, SDLK_F12, {123}},
      {"Page Up", SDL_SCANCODE_PAGEUP, SDLK_PAGEUP, {33}},
      {"Delete", SDL_SCANCODE_DELETE, SDLK_DELETE, {46}},
      {"left Shift", SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, {16, 160}},
      {"right Shift", SDL_SCANCODE_RSHIFT, SDLK_RSHIFT, {16, 161}},
      {"left Control", SDL_SCANCODE_LCTRL, SDLK_LCTRL, {17, 162}},
      {"right Alt", SDL_SCANCODE_RALT, SDLK_RALT, {18, 165}},
      {"minus", SDL_SCANCODE_MINUS, SDLK_MINUS, {189}},
      {"comma", SDL_SCANCODE_COMMA, SDLK_COMMA, {188}},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    Press(c.scancode, c.sym);
    int counted = 0;
    for (int code = 0; code < 256; ++code) {
      const int hits = KeyHit(code);
      bool expected = false;
      // True if this code is among the row's codes. For left Shift that holds at 16 and at 160, so
      // the loop should count 2 hits in total.
      for (int want : c.codes) expected = expected || want == code;
      EXPECT_EQ(hits, expected ? 1 : 0) << "code " << code;
      counted += hits;
    }
    EXPECT_EQ(counted, static_cast<int>(c.codes.size()));
  }
}

// Windows names letter keys after what they type, the rest after position.
TEST_F(InputTest, LettersFollowTheLayoutAndDigitsThePosition) {
  // An AZERTY keyboard: the key in the US "Q" place types "a"...
  Press(SDL_SCANCODE_Q, SDLK_a);
  // ...and the top-row key in the US "1" place types "&".
  Press(SDL_SCANCODE_1, SDLK_AMPERSAND);
  // The first key must count as A (65), the letter it types, and not as Q (81), the letter at its
  // US position. The second must count as 1 (49) by position, whatever character it types.
  EXPECT_EQ(KeyHit(65), 1);
  EXPECT_EQ(KeyHit(81), 0);
  EXPECT_EQ(KeyHit(49), 1);
  EXPECT_EQ(KeyHit(38), 0) << "'&' is 38 in ASCII and must not leak through as Up";
  // A layout without Latin letters still reports the key by position.
  Press(SDL_SCANCODE_F, 0x0430);  // Cyrillic "a" on the US "F" key
  // The typed character has no Latin letter to offer, so the position decides and the press counts
  // as F (70).
  EXPECT_EQ(KeyHit(70), 1);
}

TEST_F(InputTest, HitsAccumulateUntilQueriedAndRepeatsDoNotCount) {
  Press(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
  Press(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
  // A third press with no release. With the two full presses before it the count is 3; the two
  // key-downs below carry the repeat flag and add nothing.
  Push(KeyEvent(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE));
  // Holding the key: the system repeats the key-down.
  Push(KeyEvent(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, 1));
  Push(KeyEvent(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, 1));
  EXPECT_EQ(KeyHit(27), 3);
  EXPECT_EQ(KeyHit(27), 0) << "a query must reset the count";
  // Counts are per key: querying Escape did not touch Space.
  Press(SDL_SCANCODE_SPACE, SDLK_SPACE);
  EXPECT_EQ(KeyHit(27), 0);
  EXPECT_EQ(KeyHit(32), 1);
}

TEST_F(InputTest, KeyDownFollowsPressAndRelease) {
  Push(KeyEvent(SDL_KEYDOWN, SDL_SCANCODE_LEFT, SDLK_LEFT));
  // No PollSystem call stands between the push and the query, so KeyDown has to process the
  // pending events itself before it answers.
  EXPECT_EQ(KeyDown(37), 1);
  EXPECT_EQ(KeyDown(37), 1) << "held state is not consumed by reading it";
  EXPECT_EQ(KeyDown(39), 0);
  Push(KeyEvent(SDL_KEYUP, SDL_SCANCODE_LEFT, SDLK_LEFT));
  EXPECT_EQ(KeyDown(37), 0);
  EXPECT_EQ(KeyHit(37), 1) << "the press still counts as a hit after the release";
}

// No key-up is ever pushed for W, so only the focus event can clear its held state.
TEST_F(InputTest, LosingTheFocusReleasesHeldKeys) {
  Push(KeyEvent(SDL_KEYDOWN, SDL_SCANCODE_W, SDLK_w));
  ASSERT_EQ(KeyDown(87), 1);
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
  Push(e);
  EXPECT_EQ(KeyDown(87), 0);
}

TEST_F(InputTest, FlushKeysForgetsHitsAndHeldKeysButNotTheTerminateRequest) {
  Push(KeyEvent(SDL_KEYDOWN, SDL_SCANCODE_RETURN, SDLK_RETURN));
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  Push(quit);
  // Both events are still queued at this point. The flush has to process them and then forget the
  // key; if it only cleared the tables, the next query would pick up the Return press. The quit
  // event must survive as a recorded request.
  FlushKeys();
  EXPECT_EQ(KeyHit(13), 0);
  EXPECT_EQ(KeyDown(13), 0);
  EXPECT_EQ(AppTerminate(), 1);
}

TEST_F(InputTest, CodesOutsideTheTableReadZero) {
  Press(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
  // 256 is the first code past the table. The last value is the smallest int, written as a
  // subtraction because 2147483648 does not fit in an int.
  for (int code : {-1, 256, 1000, -2147483647 - 1}) {
    EXPECT_EQ(KeyHit(code), 0) << code;
    EXPECT_EQ(KeyDown(code), 0) << code;
  }
  EXPECT_EQ(KeyHit(27), 1) << "bad codes must not disturb real counts";
}

// Reading the request clears it, so each push must give exactly one 1 followed by a 0, for the
// quit event and for the window's close event alike.
TEST_F(InputTest, TerminateRequestComesFromQuitOrWindowCloseAndIsReportedOnce) {
  EXPECT_EQ(AppTerminate(), 0);

  SDL_Event quit{};
  quit.type = SDL_QUIT;
  Push(quit);
  EXPECT_EQ(AppTerminate(), 1);
  EXPECT_EQ(AppTerminate(), 0);

  SDL_Event close{};
  close.type = SDL_WINDOWEVENT;
  close.window.event = SDL_WINDOWEVENT_CLOSE;
  Push(close);
  EXPECT_EQ(AppTerminate(), 1);
  EXPECT_EQ(AppTerminate(), 0);

  // Other window events are not requests.
  SDL_Event moved{};
  moved.type = SDL_WINDOWEVENT;
  moved.window.event = SDL_WINDOWEVENT_MOVED;
  Push(moved);
  EXPECT_EQ(AppTerminate(), 0);
}

// A query for one key must not lose the events of another pending behind it,
// nor the terminate request.
TEST_F(InputTest, OneQueryDrainsEverythingPending) {
  Press(SDL_SCANCODE_A, SDLK_a);
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  Push(quit);
  Press(SDL_SCANCODE_B, SDLK_b);
  EXPECT_EQ(KeyHit(65), 1);
  // The first query has emptied SDL's queue, so the B press and the quit request checked below can
  // only come from state recorded while it was drained.
  EXPECT_EQ(SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT), SDL_FALSE);
  EXPECT_EQ(KeyHit(66), 1);
  EXPECT_EQ(AppTerminate(), 1);
}

// --- The mouse -------------------------------------------------------------------

SDL_Event Motion(int x, int y) {
  // Only the absolute position is set, not SDL's relative fields, so the expected speeds have to
  // come from differences between positions.
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.x = x;
  e.motion.y = y;
  return e;
}

// The position matters even to tests about buttons: a click moves the pointer too, so the default
// puts it at (0, 0).
SDL_Event Button(Uint32 type, Uint8 button, int x = 0, int y = 0) {
  SDL_Event e{};
  e.type = type;
  e.button.button = button;
  e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
  e.button.x = x;
  e.button.y = y;
  return e;
}

// Positive y is away from the user in the normal direction. With SDL_MOUSEWHEEL_FLIPPED the sign
// means the opposite.
SDL_Event Wheel(int y, Uint32 direction = SDL_MOUSEWHEEL_NORMAL) {
  SDL_Event e{};
  e.type = SDL_MOUSEWHEEL;
  e.wheel.y = y;
  e.wheel.direction = direction;
  return e;
}

// Adds a known mouse state to the clean key state: pointer at the origin, no pending speed and no
// buttons held or counted.
class MouseTest : public InputTest {
 protected:
  void SetUp() override {
    InputTest::SetUp();
    // The motion must come before the flush. The flush then takes the speed caused by the jump to
    // (0, 0), and later speeds are measured from there.
    Push(Motion(0, 0));
    FlushMouse();
  }
};

TEST_F(MouseTest, PositionIsTheLastMotionAndSpeedsAreDifferencesSinceTheLastQuery) {
  Push(Motion(10, 20));
  Push(Motion(130, 75));
  EXPECT_EQ(MouseX(), 130);
  EXPECT_EQ(MouseY(), 75);
  // The origin set up by the fixture is the starting point, so two motions ending at x = 130 give
  // 130, not the 120 between them.
  EXPECT_EQ(MouseXSpeed(), 130);
  EXPECT_EQ(MouseYSpeed(), 75);
  EXPECT_EQ(MouseXSpeed(), 0) << "a second query counts from the first";
  Push(Motion(100, 90));
  // Since the last queries the pointer went from (130, 75) to (100, 90): 100 - 130 = -30 and 90 -
  // 75 = 15.
  EXPECT_EQ(MouseXSpeed(), -30);
  EXPECT_EQ(MouseYSpeed(), 15);
  // A click carries a position too.
  Push(Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 7, 8));
  EXPECT_EQ(MouseX(), 7);
  EXPECT_EQ(MouseY(), 8);
}

// SDL numbers middle 2 and right 3; the commands take right 2 and middle 3.
TEST_F(MouseTest, ButtonsAreNumberedLeftRightMiddleAndHitsCountPresses) {
  const struct {
    const char* name;
    Uint8 sdl_button;
    int button;
  } cases[] = {{"left", SDL_BUTTON_LEFT, MOUSE_LEFT}, {"right", SDL_BUTTON_RIGHT, 2}, {"middle", SDL_BUTTON_MIDDLE, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Push(Button(SDL_MOUSEBUTTONDOWN, c.sdl_button));
    EXPECT_EQ(MouseDown(c.button), 1);
    // Checks the other two numbers while this button is held, so right and middle swapped, or one
    // press showing under two numbers, would fail.
    for (int other = 1; other <= 3; ++other) {
      if (other != c.button) { EXPECT_EQ(MouseDown(other), 0) << other; }
    }
    Push(Button(SDL_MOUSEBUTTONUP, c.sdl_button));
    Push(Button(SDL_MOUSEBUTTONDOWN, c.sdl_button));
    Push(Button(SDL_MOUSEBUTTONUP, c.sdl_button));
    EXPECT_EQ(MouseDown(c.button), 0);
    // Two button-downs were pushed for this button, and the releases between and after them add
    // nothing.
    EXPECT_EQ(MouseHit(c.button), 2);
    EXPECT_EQ(MouseHit(c.button), 0) << "reading the hits resets them";
  }
  // Side buttons and numbers outside 1..3 read as nothing.
  Push(Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_X1));
  // SDL numbers the first side button 4, so 4 is the value that would show a side button passed
  // through unmapped.
  for (int b : {-1, 0, 4, 5, 1000}) {
    EXPECT_EQ(MouseHit(b), 0) << b;
    EXPECT_EQ(MouseDown(b), 0) << b;
  }
}

TEST_F(MouseTest, WheelKeepsARunningTotalWithAwayFromTheUserPositive) {
  // The total is compared with its value at the start, so wheel movement left by earlier tests
  // does not matter.
  const int z0 = MouseZ();
  Push(Wheel(1));
  Push(Wheel(2));
  EXPECT_EQ(MouseZ(), z0 + 3);
  EXPECT_EQ(MouseZSpeed(), 3);
  Push(Wheel(-1));
  // Natural scrolling reports the opposite sign; the total still follows the hand.
  Push(Wheel(-2, SDL_MOUSEWHEEL_FLIPPED));
  // The flipped -2 counts as +2, so the total moves 3 - 1 + 2 = 4 from the start. The speed was
  // last read at 3, which leaves 1.
  EXPECT_EQ(MouseZ(), z0 + 4);
  EXPECT_EQ(MouseZSpeed(), 1);
}

TEST_F(MouseTest, FlushAndLostFocusForgetButtonsButNotThePosition) {
  Push(Motion(40, 50));
  Push(Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 40, 50));
  // The motion and the press are still queued here. The flush has to process them to keep the
  // position 40 while dropping the press and the 40 pixels of speed.
  FlushMouse();
  EXPECT_EQ(MouseHit(2), 0);
  EXPECT_EQ(MouseDown(2), 0);
  EXPECT_EQ(MouseXSpeed(), 0) << "a flush takes the pending speed too";
  EXPECT_EQ(MouseX(), 40);

  Push(Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 40, 50));
  SDL_Event focus{};
  focus.type = SDL_WINDOWEVENT;
  focus.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
  Push(focus);
  // No button-up was pushed, so the focus event alone must release the button. Unlike a flush, it
  // leaves the hit count in place.
  EXPECT_EQ(MouseDown(1), 0) << "a release in another window never arrives";
  EXPECT_EQ(MouseHit(1), 1) << "the press itself still counts";
}

}  // namespace
}  // namespace kestrel
