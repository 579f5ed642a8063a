/*
 * Gives fuzz targets a scratch directory, a whole-file writer and a way to stop on a broken
 * property. Setup and write failures end in Fail too, so callers get no error to check.
 */
#include "tests/fuzz/fuzz_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace tarvel::fuzz {
namespace {

std::string MakeScratchDir() {
  const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : nullptr;
  std::string tmpl =
      base != nullptr ? std::string(base) : std::filesystem::temp_directory_path().string();
  tmpl += "/tarvel-fuzz-XXXXXX";
  // mkdtemp replaces the X's in the string's own buffer, so tmpl then holds the real name.
  if (mkdtemp(tmpl.data()) == nullptr) Fail("cannot make a scratch directory", tmpl);
  return tmpl;
}

void RemoveScratchDir() {
  std::error_code ec;
  std::filesystem::remove_all(ScratchDir(), ec);
}

}  // namespace

const std::string& ScratchDir() {
  static const std::string dir = MakeScratchDir();
  // Registered after `dir` is made, so it runs before `dir` goes away.
  static const bool registered = std::atexit(RemoveScratchDir) == 0;
  (void)registered;
  return dir;
}

void WriteWholeFile(const std::string& path, std::string_view bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) Fail("cannot create", path);
  size_t done = 0;
  while (done < bytes.size()) {
    // A write may be partial: 3 of 10 bytes taken leaves done at 3, and the next call sends the
    // other 7.
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) Fail("cannot write", path);
    done += static_cast<size_t>(n);
  }
  close(fd);
}

void Fail(std::string_view what, std::string_view detail) {
  std::fprintf(stderr, "property broken: %.*s", static_cast<int>(what.size()), what.data());
  if (!detail.empty()) {
    std::fprintf(stderr, ": [%.*s]", static_cast<int>(detail.size()), detail.data());
  }
  std::fputc('\n', stderr);
  // abort skips atexit handlers, so a scratch directory already made stays behind.
  std::abort();
}

}  // namespace tarvel::fuzz
