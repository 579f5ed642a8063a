/*
 * Mounts a size-limited file system on a new temporary directory and drives it to its limits, for
 * tests that need a real ENOSPC or read-only error. The constructor doesn't throw when a step
 * fails: it stores the reason and returns, and only a completed mount sets `mounted_`. The
 * destructor works from whatever state was reached. The filling methods take ENOSPC as their
 * normal end and report other errors as test failures.
 */
#include "tests/support/small_fs.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace tarvel::test {

SmallFs::SmallFs(std::uint64_t bytes, Kind kind, std::uint64_t inodes)
    : bytes_(bytes), kind_(kind), inodes_(inodes) {
  // mkdtemp replaces the X's in place. `path_` is set only after it succeeds, so an empty `path_`
  // tells the destructor that there is no directory to remove.
  std::string tmpl = (std::filesystem::temp_directory_path() / "tarvel-smallfs-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) {
    why_ = std::string("mkdtemp: ") + std::strerror(errno);
    return;
  }
  path_ = tmpl;
  if (geteuid() != 0) {
    why_ = "not root: a small file system cannot be mounted, so this test does not run";
    return;
  }
  if (kind_ == Kind::kTmpfs) {
    if (mount("tarvel-small", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, Options().c_str()) !=
        0) {
      why_ = "mounting a " + std::to_string(bytes) + "-byte tmpfs failed (" + std::strerror(errno) +
             "), so this test does not run";
      return;
    }
  } else {
    // The paths come from mkdtemp: nothing in them needs quoting.
    image_ = path_ + ".img";
    // -F makes mkfs accept a regular file and -m 0 keeps no blocks back for root. With 8388608
    // bytes and 64 inodes the tail reads "-m 0 -N 64 <image>"; with 0 inodes the -N part is left
    // out.
    const std::string make =
        "truncate -s " + std::to_string(bytes) + " " + image_ + " && mkfs.ext4 -q -F -m 0 " +
        (inodes_ != 0 ? "-N " + std::to_string(inodes_) + " " : "") + image_ + " >/dev/null 2>&1";
    const std::string attach = "mount -o loop,nosuid,nodev " + image_ + " " + path_ + " 2>&1";
    if (std::system(make.c_str()) != 0) {
      why_ = "cannot make an ext4 image (is e2fsprogs installed?), so this test does not run";
      return;
    }
    if (std::system(attach.c_str()) != 0) {
      why_ = "cannot mount an ext4 image on a loop device, so this test does not run";
      return;
    }
  }
  mounted_ = true;
}

// MNT_DETACH lets the unmount succeed even while a file on it is still open. If it fails, the
// directory and the image stay, since both are still in use by the mount.
SmallFs::~SmallFs() {
  if (mounted_ && umount2(path_.c_str(), MNT_DETACH) != 0) {
    ADD_FAILURE() << "cannot unmount " << path_ << ": " << std::strerror(errno);
    return;
  }
  if (!path_.empty()) rmdir(path_.c_str());
  if (!image_.empty()) unlink(image_.c_str());
}

// For 1048576 bytes and 100 inodes this gives "size=1048576,mode=0755,nr_inodes=100". An ext4
// image has its size and inode count built in by mkfs, so it needs no options.
std::string SmallFs::Options() const {
  if (kind_ != Kind::kTmpfs) return "";
  std::string options = "size=" + std::to_string(bytes_) + ",mode=0755";
  if (inodes_ != 0) options += ",nr_inodes=" + std::to_string(inodes_);
  return options;
}

std::string SmallFs::operator/(std::string_view name) const {
  std::string p = path_;
  p += '/';
  p += name;
  return p;
}

// A remount sets the flags anew, so nosuid and nodev are given again, or they would be dropped.
int SmallFs::SetReadOnly(bool readOnly) {
  const unsigned long flags = MS_REMOUNT | MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0);
  const char* type = kind_ == Kind::kTmpfs ? "tmpfs" : "ext4";
  return mount("tarvel-small", path_.c_str(), type, flags, Options().c_str()) == 0 ? 0 : errno;
}

// f_bavail is counted in units of f_frsize, hence the product. A failed statvfs also gives 0, the
// same as a full file system.
std::uint64_t SmallFs::FreeBytes() const {
  struct statvfs st;
  if (statvfs(path_.c_str(), &st) != 0) return 0;
  return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
}

std::string SmallFs::FillUp(std::string_view name) {
  std::string path = *this / name;
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) {
    ADD_FAILURE() << "cannot create " << path << ": " << std::strerror(errno);
    return path;
  }
  // Large pieces first, then single bytes for what is left of the last page.
  const std::vector<char> chunk(1 << 16, 'F');
  // A write may take only part of a piece, so each size is repeated until write fails; errno then
  // belongs to that last call.
  for (std::size_t piece : {chunk.size(), std::size_t{1}}) {
    while (write(fd, chunk.data(), piece) > 0) {
    }
    if (errno != ENOSPC) ADD_FAILURE() << "filling " << path << ": " << std::strerror(errno);
  }
  close(fd);
  return path;
}

// `dir` must not hold files from an earlier call: O_EXCL refuses an existing name, which counts as
// a test failure. If inode-5 is the first refused, inode-0 to inode-4 exist and 5 is returned.
int SmallFs::UseUpInodes(const std::string& dir) {
  for (int n = 0;; ++n) {
    const std::string path = dir + "/inode-" + std::to_string(n);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (errno != ENOSPC) ADD_FAILURE() << "creating " << path << ": " << std::strerror(errno);
      return n;
    }
    close(fd);
  }
}

std::string KindName(const ::testing::TestParamInfo<SmallFs::Kind>& param) {
  return param.param == SmallFs::Kind::kTmpfs ? "tmpfs" : "ext4";
}

}  // namespace tarvel::test
