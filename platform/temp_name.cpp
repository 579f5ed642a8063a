#include "platform/temp_name.h"

#include <algorithm>

namespace tarvel {

bool IsTempName(std::string_view name) {
  if (name.size() > kTempNameMax || !name.starts_with(kTempPrefix)) return false;
  const std::string_view rest = name.substr(kTempPrefix.size());
  // At least one byte of the target's name, the dot and the whole random part.
  if (rest.size() < 1 + 1 + kTempRandomLength) return false;
  const std::string_view random = rest.substr(rest.size() - kTempRandomLength);
  if (rest[rest.size() - kTempRandomLength - 1] != '.') return false;
  return std::all_of(random.begin(), random.end(),
                     [](char c) { return kTempRandomAlphabet.find(c) != std::string_view::npos; });
}

}  // namespace tarvel
