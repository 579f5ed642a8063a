/*
 * Builds and splits paths as plain text, asking the system only for the current directory; "." and
 * ".." are not resolved.
 */
#include "platform/paths.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

namespace tarvel {

std::string JoinPath(std::string_view dir, std::string_view name) {
  std::string path;
  path.reserve(dir.size() + 1 + name.size());
  path += dir;
  path += '/';
  path += name;
  return path;
}

std::string ParentDir(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

// Steps back over UTF-8 continuation bytes so that no character is split: "aé" is three bytes, and
// with `max` 2 gives "a".
std::string_view CutName(std::string_view name, std::size_t max) {
  if (name.size() <= max) return name;
  std::size_t cut = max;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  return name.substr(0, cut);
}

std::string CurrentDirectory() {
  std::vector<char> buf(4096);
  while (::getcwd(buf.data(), buf.size()) == nullptr) {
    // Only ERANGE is cured by a longer buffer; other failures give an empty string, on which
    // AbsolutePath() returns the path unchanged.
    if (errno != ERANGE) return {};
    buf.resize(buf.size() * 2);
  }
  return std::string(buf.data());
}

std::string AbsolutePath(std::string_view path) {
  if (path.starts_with('/')) return std::string(path);
  const std::string cwd = CurrentDirectory();
  if (cwd.empty()) return std::string(path);  // reached through the current directory, if at all
  // The root is the one current directory that ends with a separator.
  return cwd == "/" ? "/" + std::string(path) : JoinPath(cwd, path);
}

}  // namespace tarvel
