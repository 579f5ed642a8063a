/*
 * Gives tests scratch state that undoes itself: a temporary directory, the current directory and
 * the umask are each changed in a constructor and put back in the destructor. Plain functions
 * write, read and list files by path. A failure to create, write or read is reported through gtest
 * without throwing, so the calling test runs on.
 */
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

namespace tarvel::test {

namespace fs = std::filesystem;

TempDir::TempDir() : TempDir(fs::temp_directory_path().string()) {}

TempDir::TempDir(const std::string& parent) {
  std::string tmpl = (fs::path(parent) / "tarvel-test-XXXXXX").string();
  // mkdtemp overwrites the six X's in place, so the path is kept only after the call.
  if (mkdtemp(tmpl.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests take write permission away; give it back so everything can go.
  for (auto it = fs::recursive_directory_iterator(path_, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // Changing permissions follows links, so without this test a link would alter its target
    // outside the directory. A directory gets its permissions back before the increment descends
    // into it.
    if (!it->is_symlink())
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path_, ec);
}

std::string TempDir::operator/(std::string_view name) const {
  std::string p = path_;
  p += '/';
  p += name;
  return p;
}

void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) ADD_FAILURE() << "cannot read " << path;
  // In one piece: byte by byte takes seconds for a file of megabytes under the sanitizers.
  std::ostringstream bytes;
  // Inserting an empty buffer would set the output stream's failbit, so an empty file skips the
  // copy and gives "".
  if (in && in.peek() != std::ifstream::traits_type::eof()) bytes << in.rdbuf();
  return std::move(bytes).str();
}

bool Exists(const std::string& path) {
  std::error_code ec;
  // The link itself is looked at, so a dangling link exists; a lookup that fails with an error
  // counts as absent.
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

std::vector<std::string> ListNames(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

ScopedChdir::ScopedChdir(const std::string& dir) : old_(fs::current_path().string()) {
  fs::current_path(dir);
}

ScopedChdir::~ScopedChdir() {
  std::error_code ec;
  // The error code overload keeps a vanished directory from throwing out of a destructor.
  fs::current_path(old_, ec);
}

// umask returns the mask it replaces, so one call both sets and saves.
ScopedUmask::ScopedUmask(unsigned mask) : old_(::umask(static_cast<mode_t>(mask))) {}

ScopedUmask::~ScopedUmask() {
  ::umask(static_cast<mode_t>(old_));
}

}  // namespace tarvel::test
