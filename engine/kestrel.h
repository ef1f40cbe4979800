// Kestrel: the one header an application includes.
//
// It brings the command set (commands/commands.h, which lists every command,
// the frame loop's platform calls among them), the named constants, every
// type the commands take or return, and the version macros
// (KESTREL_VERSION_MAJOR, _MINOR, _PATCH from the generated kestrel/version.h).
// The collision kernel, the OpenGL header and the engine's other internals are
// not part of it and are not installed.
#pragma once

#include <kestrel/version.h>

#include "commands/commands.h"
#include "core/debug_log.h"
#include "platform/display.h"
#include "platform/input.h"
#include "platform/timer.h"
