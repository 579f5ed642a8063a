#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "tests/support/temp_dir.h"

namespace tarvel::test {

// Sets the modification (and access) time of the entry itself, a link's own time for a link.
// Set-up that must hold for the test to mean anything: callers assert the result.
[[nodiscard]] inline ::testing::AssertionResult SetMTime(const std::string& path, time_t sec,
                                                         long nsec = 0) {
  const timespec ts[2] = {{sec, nsec}, {sec, nsec}};
  if (utimensat(AT_FDCWD, path.c_str(), ts, AT_SYMLINK_NOFOLLOW) != 0) {
    return ::testing::AssertionFailure()
           << "cannot set the time of " << path << ": " << std::strerror(errno);
  }
  return ::testing::AssertionSuccess();
}

// For PutFile: leaves a new file the permission bits its file system gives it; FAT and exFAT keep
// none of their own to set.
inline constexpr std::optional<mode_t> kKeepMode = std::nullopt;

// Writes a file with the given modification time and permission bits (kKeepMode: as made).
// The time is set last, by name, as some drivers set their own when the file is closed.
[[nodiscard]] inline ::testing::AssertionResult PutFile(const std::string& path,
                                                        std::string_view bytes, time_t mtime,
                                                        std::optional<mode_t> mode = 0644,
                                                        long nsec = 0) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) return ::testing::AssertionFailure() << "cannot write " << path;
  }
  if (mode && chmod(path.c_str(), *mode) != 0) {
    return ::testing::AssertionFailure()
           << "cannot change the mode of " << path << ": " << std::strerror(errno);
  }
  return SetMTime(path, mtime, nsec);
}

// The entry's own modification time, whole seconds.
inline time_t MTime(const std::string& path) {
  struct stat st = {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mtim.tv_sec;
}

}  // namespace tarvel::test
