#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarvel {

// `dir`, one separator and `name`. A trailing separator of `dir` is not checked for: paths are
// used exactly as the user gave them.
std::string JoinPath(std::string_view dir, std::string_view name);

// The directory that holds `path`: everything before its last separator, "/" for an entry of
// the root, "." for a bare name.
std::string ParentDir(std::string_view path);

// `name` cut to at most `max` bytes, never leaving half a UTF-8 sequence at the end.
std::string_view CutName(std::string_view name, std::size_t max);

// The process's current directory as the system reports it now; empty when it has none left
// (removed, or not reachable).
std::string CurrentDirectory();

// `path` itself when absolute, otherwise joined to the current directory. Nothing is
// normalised.
std::string AbsolutePath(std::string_view path);

}  // namespace tarvel
