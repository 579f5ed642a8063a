#pragma once

#include <cstddef>
#include <string_view>

namespace tarvel {

// Names of the temporary files a replacement is written to before it is renamed into place:
// prefix, the target's name (cut to fit), ".", then a random part of kTempRandomLength
// characters drawn from kTempRandomAlphabet. Only a name of exactly this shape can be a file
// we left behind; every other name, even one that starts with the prefix, is the user's.
inline constexpr std::string_view kTempPrefix = ".tarvel-tmp-";
inline constexpr std::size_t kTempRandomLength = 6;
inline constexpr std::string_view kTempRandomAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// Longest file name most file systems take; a long target name is cut to keep within it.
inline constexpr std::size_t kTempNameMax = 255;

// True when `name` has the exact shape of one of our temporary names.
bool IsTempName(std::string_view name);

}  // namespace tarvel
