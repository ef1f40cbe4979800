// Input: keyboard hits and held keys by Windows virtual-key code, the
// application-terminate request, and program exit.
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
// Key repeats from holding a key down are not hits. Does not: read mice,
// joysticks or text input, or draw anything.
//
// Who pumps: KeyHit, KeyDown and AppTerminate each call PollSystem first, so
// a loop that asks any of them once per frame keeps the queue empty. The first
// PollSystem starts SDL's event subsystem if the display has not already, so
// the queries work (and report nothing) before Graphics3D. With SDL's event
// subsystem running, SIGINT and SIGTERM arrive as a terminate request.
//
// Ownership: one input state for the process, on the application's thread.
//
// Failure: codes outside 0 to 255 read as 0. If SDL's event subsystem cannot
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

// 1 if the window was closed (or the process was asked to quit) since the
// last call, else 0. Reading the request clears it, so an application may ask
// the user and carry on.
int AppTerminate();

// Ends the process with the given exit status at once: the display is closed
// on the way out; objects the application still holds are left to the
// operating system. Output written through stdio is flushed.
[[noreturn]] void End(int status = 0);

}  // namespace kestrel
