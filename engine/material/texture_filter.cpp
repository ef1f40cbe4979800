#include "texture_filter.h"

#include "../core/debug_log.h"

namespace kestrel {

constinit TList<TTextureFilter> TTextureFilter::filter_list;

TTextureFilter::TTextureFilter() { DebugLog("New TTextureFilter"); }
TTextureFilter::~TTextureFilter() { DebugLog("Del TTextureFilter"); }

}  // namespace kestrel
