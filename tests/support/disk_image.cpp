/*
 * Builds a throwaway disk by running command-line tools: an image file is sized, formatted,
 * attached to a loop device and mounted by a FUSE driver. The MountedImage constructor takes these
 * steps in order and stops at the first that fails, with the reason in error_. What it reached is
 * kept in loop_ and mounted_, which tell the later calls and the destructor what there is to undo.
 * The tools run through RunProgram, mostly by way of RunStep, which turns a failure into text.
 */
#include "tests/support/disk_image.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

extern char** environ;

namespace tarvel::test {
namespace {

// Small, so that making and mounting one takes a fraction of a second; FAT32 needs 65525
// clusters at the least, hence one sector per cluster and 40 MiB (sparse).
struct ImageRecipe {
  long long Bytes;
  std::vector<std::string> Format;  // the image's path is appended
  std::vector<std::string> Mount;   // the device and the mount point are appended
};

ImageRecipe RecipeOf(DiskKind kind) {
  switch (kind) {
    case DiskKind::kExFat:
      return {8ll << 20, {"mkfs.exfat"}, {"mount.exfat-fuse"}};
    case DiskKind::kNtfs:
      return {16ll << 20, {"mkntfs", "-F", "-Q", "-q"}, {"ntfs-3g"}};
    case DiskKind::kFat32:
      // With 512-byte sectors 40 MiB is 81920 sectors, which leaves more than 65525 clusters after
      // the two FATs take their share.
      return {40ll << 20, {"mkfs.fat", "-F", "32", "-s", "1"}, {"fusefat", "-o", "rw+"}};
  }
  return {};
}

}  // namespace

DiskTraits TraitsOf(DiskKind kind) {
  switch (kind) {
    case DiskKind::kExFat:
      return {"exFAT", true};
    case DiskKind::kNtfs:
      return {"NTFS", true};
    case DiskKind::kFat32:
      return {"FAT32", false};
  }
  return {};
}

int RunProgram(const std::vector<std::string>& argv, std::string* output,
               const std::vector<std::string>& env) {
  char outPath[] = "/tmp/tarvel-run-XXXXXX";
  const int out = mkstemp(outPath);
  if (out < 0) return -1;
  // The file lives on through the descriptor alone, so no return path has a name to clean up.
  unlink(outPath);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Both streams share one file offset, so errors and normal output stay in the order written.
  // With a file, unlike a pipe, a driver that stays in the background holding it open does not
  // keep the read below from ending.
  posix_spawn_file_actions_adddup2(&actions, out, 1);
  posix_spawn_file_actions_adddup2(&actions, out, 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  // These point into the caller's strings, which must stay unchanged until the spawn. argv needs
  // at least the program's name, as args[0] is what PATH is searched for.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // The caller's variables, then the inherited ones it does not set.
  std::size_t inherited = 0;
  while (environ[inherited] != nullptr) ++inherited;
  std::vector<char*> envp;
  envp.reserve(env.size() + inherited + 1);
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    // Whole names are compared: "TZ=UTC" in env drops an inherited "TZ=..." but keeps "TZDIR=...".
    const std::string_view name = entry.substr(0, entry.find('='));
    bool overridden = false;
    for (const std::string& mine : env) {
      overridden = overridden || std::string_view(mine).substr(0, mine.find('=')) == name;
    }
    if (!overridden) envp.push_back(*e);
  }
  envp.push_back(nullptr);
  pid_t pid;
  // The error number is the return value, not errno, hence strerror(spawned) below.
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  int status = -1;
  if (spawned == 0) {
    int ws;
    while (waitpid(pid, &ws, 0) < 0 && errno == EINTR) {
    }
    status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
  }
  if (output != nullptr) {
    output->clear();
    if (spawned != 0) *output = argv[0] + ": " + std::strerror(spawned) + "\n";
    char buf[4096];
    ssize_t n;
    // The child moved the shared offset to the end of its output; without going back the read
    // would find nothing.
    lseek(out, 0, SEEK_SET);
    while ((n = read(out, buf, sizeof buf)) > 0) output->append(buf, static_cast<size_t>(n));
  }
  close(out);
  return status;
}

bool RunStep(const std::vector<std::string>& argv, std::string* error,
             const std::vector<std::string>& env) {
  std::string out;
  if (RunProgram(argv, &out, env) == 0) return true;
  std::string line;
  for (const std::string& a : argv) line += a + " ";
  *error = "failed: " + line + "\n" + out;
  return false;
}

std::string AttachLoopDevice(const std::string& file, std::string* error) {
  std::string out;
  const bool ran = RunProgram({"losetup", "--find", "--show", file}, &out) == 0;
  // Standard error is mixed into the output, so just the first line is taken: "/dev/loop3\n" gives
  // "/dev/loop3".
  std::string device = out.substr(0, out.find('\n'));
  if (!ran || device.empty()) {
    *error = "failed: losetup --find --show\n" + out;
    return "";
  }
  return device;
}

std::string CannotMountImages() {
  if (geteuid() != 0) return "not root: loop devices and mounts need it";
  if (access("/dev/fuse", R_OK | W_OK) != 0) return "no /dev/fuse";
  if (access("/dev/loop-control", R_OK | W_OK) != 0) return "no loop devices";
  return "";
}

MountedImage::MountedImage(DiskKind kind, const std::string& workDir)
    : image_(workDir + "/disk.img"), mountPoint_(workDir + "/mnt") {
  const ImageRecipe recipe = RecipeOf(kind);
  // workDir must exist and hold neither mnt nor disk.img: mkdir here and O_EXCL below refuse
  // leftovers.
  if (mkdir(mountPoint_.c_str(), 0755) != 0) {
    error_ = "cannot make " + mountPoint_ + ": " + std::strerror(errno);
    return;
  }
  const int fd = open(image_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  const bool sized = fd >= 0 && ftruncate(fd, recipe.Bytes) == 0;
  // Saved before close, which may overwrite errno.
  const int err = errno;
  if (fd >= 0) close(fd);
  if (!sized) {
    error_ = "cannot make " + image_ + ": " + std::strerror(err);
    return;
  }
  std::vector<std::string> format = recipe.Format;
  format.push_back(image_);
  if (!RunStep(format, &error_)) return;

  loop_ = AttachLoopDevice(image_, &error_);
  if (loop_.empty()) return;

  // Set before MountDriver, which builds its command from it. If that mount fails, loop_ is still
  // set and the destructor detaches it.
  mount_ = recipe.Mount;
  MountDriver({});
}

bool MountedImage::Remount(const std::string& tz) {
  // The zone holds for this one mount; a later Mount passes no TZ of its own and the driver gets
  // the inherited one again.
  return Unmount() && MountDriver({"TZ=" + tz});
}

bool MountedImage::Unmount() {
  if (!mounted_) return false;
  sync();
  // Without flags a busy mount is refused; mounted_ then stays true, so the destructor tries
  // again.
  if (umount2(mountPoint_.c_str(), 0) != 0) {
    error_ = "cannot unmount " + mountPoint_ + ": " + std::strerror(errno);
    return false;
  }
  mounted_ = false;
  return true;
}

bool MountedImage::Mount() {
  return !mounted_ && !loop_.empty() && MountDriver({});
}

bool MountedImage::MountDriver(const std::vector<std::string>& env) {
  // A copy, so that mount_ stays without the device and mount point and can serve the next mount.
  std::vector<std::string> mount = mount_;
  mount.push_back(loop_);
  mount.push_back(mountPoint_);
  if (!RunStep(mount, &error_, env)) return false;
  mounted_ = true;
  return true;
}

// The unmount comes before the detach, as the mounted driver uses the device. The image file and
// the mnt directory stay behind in workDir for its owner to remove.
MountedImage::~MountedImage() {
  if (mounted_) {
    // Writes still held by the driver reach the image first; a busy mount goes lazily.
    sync();
    if (umount2(mountPoint_.c_str(), 0) != 0) umount2(mountPoint_.c_str(), MNT_DETACH);
  }
  // A driver still holding the device after the unmount is detached once it lets go.
  if (!loop_.empty()) RunProgram({"losetup", "--detach", loop_});
}

}  // namespace tarvel::test
