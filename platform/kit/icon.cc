/*
 * Finds an icon resource by id and decodes it at the larger of the two requested sides; a missing
 * resource or a non-positive side gives null.
 */
#include "platform/kit/icon.h"

#include "platform/kit/resources.h"

namespace jrn::kit {

HICON LoadIconResource(int id, int cx, int cy) {
  ResourceData res = FindResource(kIconResourceType, id);
  if (res.empty() || cx <= 0 || cy <= 0) return nullptr;
  return platform::LoadIconImageFromMemory(res.data, res.size, cx > cy ? cx : cy);
}

}  // namespace jrn::kit
