// Kestrel: the one header an application includes.
#pragma once

#include "platform/debug_log.h"
#include "math/degrees.h"
#include "math/vector.h"
#include "math/matrix.h"
#include "math/quaternion.h"
#include "world/object.h"
#include "world/list.h"
