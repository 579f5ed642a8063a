#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace tarvel::test {

// The parts one after the other, built in one string: a chain of `+` makes a temporary string
// for each step, which adds up in a test's loops.
inline std::string StrCat(std::initializer_list<std::string_view> parts) {
  std::size_t size = 0;
  for (const std::string_view part : parts) size += part.size();
  std::string out;
  out.reserve(size);
  for (const std::string_view part : parts) out += part;
  return out;
}

}  // namespace tarvel::test
