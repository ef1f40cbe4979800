// TSurface: vertex and triangle arrays that share one brush.
#pragma once

#include "../world/object.h"

namespace kestrel {

class TSurface : public TObject {
 public:
};

}  // namespace kestrel
