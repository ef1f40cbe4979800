// TTextureFilter: a file-name rule that adds texture flags at load time.
//
// A texture loaded from a file whose name contains `text` (case-sensitive; the
// empty text matches every name) gets `flags` ORed into its own. Rules live in
// `filter_list` until ClearTextureFilters; they never remove bits.
#pragma once

#include <string>

#include "../core/list.h"
#include "../core/object.h"

namespace kestrel {

class TTextureFilter : public TObject {
 public:
  static TList<TTextureFilter> filter_list;

  std::string text;
  int flags = 0;

  TTextureFilter();
  ~TTextureFilter() override;
};

}  // namespace kestrel
