// Input: keyboard hits and held keys by Windows virtual-key code, the mouse
// (position, buttons, wheel), the application-terminate request, and program
// exit.
//
// Does: drains SDL's event queue (PollSystem) into per-key hit counters, a
// held-key table and a terminate flag. Keys are numbered by Windows
// virtual-key codes, which applications write as plain numbers: Escape 27,
// Return 13 (either Enter key), Space 32, arrows 37 to 40, digits 48 to 57,
// letters 65 to 90, keypad digits 96 to 105 and its operators 106 to 111,
// F1 to F12 112 to 123; a Shift, Control or Alt key counts under both its
// generic code (16, 17, 18) and its left or right code (160 to 165). Letters
// follow the keyboard layout (the key that types Q is 81); every other key is
// taken by its position on a US keyboard (the top row is always 48 to 57).
// Key repeats from holding a key down are not hits. The mouse is read from
// the same queue: its last position over the window, button hits and held
// buttons (1 left, 2 right, 3 middle), and the wheel's running total. Does
// not: read joysticks or text input, move or hide the pointer, or draw
// anything.
//
// Who pumps: every query below calls PollSystem first, so
// a loop that asks any of them once per frame keeps the queue empty. The first
// PollSystem starts SDL's event subsystem if the display has not already, so
// the queries work (and report nothing) before Graphics3D. With SDL's event
// subsystem running, SIGINT and SIGTERM arrive as a terminate request.
//
// Ownership: one input state for the process, on the application's thread.
//
// Failure: key codes outside 0 to 255 and buttons outside 1 to 3 read as 0. If SDL's event subsystem cannot
// start, the queries report nothing.
//
// Cost: PollSystem is one SDL_PumpEvents (a poll on the display connection)
// plus a few dozen nanoseconds per queued event; the queries are array reads.
#pragma once

namespace kestrel {

// Moves every pending SDL event into the key counters and the terminate flag.
int PollSystem();

// Times the key went down since the last KeyHit for that code (or FlushKeys),
// and resets that count to 0.
int KeyHit(int code);
// 1 while the key is held, else 0.
int KeyDown(int code);
// Forgets every hit and held key (a pending terminate request stays).
int FlushKeys();
// Counts one hit of the key as if it had been pressed and released, for
// tests and scripted input; codes outside 0 to 255 are ignored.
int InjectKeyHit(int code);

// Mouse position in window pixels from the top-left corner, as of the last
// motion event (0, 0 before any). A pointer outside the window keeps the last
// position seen inside it, unless a button is held (then SDL keeps reporting).
int MouseX();
int MouseY();
// The wheel's running total: +1 for each notch away from the user, -1 toward.
int MouseZ();
// Change of MouseX, MouseY, MouseZ since the last call of the same query (or
// FlushMouse); the first call counts from 0.
int MouseXSpeed();
int MouseYSpeed();
int MouseZSpeed();
// Presses of button (1 left, 2 right, 3 middle) since the last MouseHit for
// it (or FlushMouse), and resets that count to 0.
int MouseHit(int button);
// 1 while the button is held, else 0.
int MouseDown(int button);
// Forgets every button hit, held button and pending speed (the position and
// the wheel total stay).
int FlushMouse();

// 1 if the window was closed (or the process was asked to quit) since the
// last call, else 0. Reading the request clears it, so an application may ask
// the user and carry on. Once a headless run has reached its last frame
// (HeadlessRun in display.h) it is 1 at every call.
int AppTerminate();

// Ends the process with the given exit status at once: the display is closed
// on the way out; objects the application still holds are left to the
// operating system. Output written through stdio is flushed.
[[noreturn]] void End(int status = 0);

}  // namespace kestrel
