#include "lanes.h"

namespace kestrel {

const char* LibraryLanes() { return kLanes; }

}  // namespace kestrel
