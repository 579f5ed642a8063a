#pragma once

#include <string>
#include <string_view>

namespace tarvel {

// Case-insensitive equality of UTF-8 texts, folding Latin, Cyrillic and the other scripts the
// C library knows, whatever LC_CTYPE the process runs under. Bytes that are not valid UTF-8
// compare as themselves.
bool SameText(std::string_view a, std::string_view b);

// The text with every letter folded to lower case, so that SameText(a, b) holds exactly when
// FoldCase(a) == FoldCase(b). Meant for hash keys.
std::string FoldCase(std::string_view text);

}  // namespace tarvel
