/*
 * Defines the shared rule list and logs each rule's construction and destruction.
 */
#include "texture_filter.h"

#include "../core/debug_log.h"

namespace kestrel {

// Initialized at compile time, so static constructors elsewhere never find it unconstructed.
constinit TList<TTextureFilter> TTextureFilter::filter_list;

TTextureFilter::TTextureFilter() { LogDebug("New TTextureFilter"); }
TTextureFilter::~TTextureFilter() { LogDebug("Del TTextureFilter"); }

}  // namespace kestrel
