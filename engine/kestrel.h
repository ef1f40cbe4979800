// Kestrel: the one header an application includes.
//
// It brings the command set and every type the commands take or return, plus
// the platform calls a frame loop needs (the window's Flip and screenshot,
// key input, the frame timer) and the debug-log hook. The collision kernel,
// the OpenGL header and the engine's other internals are not part of it and
// are not installed.
#pragma once

#include "commands/commands.h"
#include "core/debug_log.h"
#include "platform/display.h"
#include "platform/input.h"
#include "platform/timer.h"
