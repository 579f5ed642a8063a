#pragma once

#include <string>
#include <string_view>

namespace tarvel {

// `dir`, one separator and `name`. A trailing separator of `dir` is not checked for: paths are
// used exactly as the user gave them.
std::string JoinPath(std::string_view dir, std::string_view name);

// The process's current directory as the system reports it now; empty when it has none left
// (removed, or not reachable).
std::string CurrentDirectory();

// `path` itself when absolute, otherwise joined to the current directory. Nothing is
// normalised.
std::string AbsolutePath(std::string_view path);

}  // namespace tarvel
