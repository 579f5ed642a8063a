#pragma once

#include <string>
#include <vector>

namespace tarvel::test {

// The file systems of the disks people carry, each mounted the way a Linux desktop without
// their kernel drivers mounts them: through FUSE.
enum class DiskKind { kExFat, kNtfs, kFat32 };

struct DiskTraits {
  const char* Name;
  bool NonAsciiNames;  // the driver can create names beyond ASCII
};
DiskTraits TraitsOf(DiskKind kind);

// Runs a program (searched in PATH) and waits for it; its output goes to `output` when given.
// `env` ("NAME=value") is added to the test's own environment, overriding what it has.
// Returns its exit status, or -1 when it could not be started or was killed.
int RunProgram(const std::vector<std::string>& argv, std::string* output = nullptr,
               const std::vector<std::string>& env = {});

// RunProgram for a step of setting a disk up: false when it fails, with `error` set to the
// command line and the program's output.
bool RunStep(const std::vector<std::string>& argv, std::string* error,
             const std::vector<std::string>& env = {});

// Attaches `file` to a free loop device and returns the device; empty when it cannot, with
// `error` set.
std::string AttachLoopDevice(const std::string& file, std::string* error);

// Why no image can be mounted here at all (not root, no /dev/fuse, no loop devices); empty
// when it can.
std::string CannotMountImages();

// A small fresh image of `kind` in `workDir`, on a loop device, mounted at workDir/mnt for the
// life of the object; unmounted and detached at its end, whatever happened.
class MountedImage {
 public:
  MountedImage(DiskKind kind, const std::string& workDir);
  ~MountedImage();
  MountedImage(const MountedImage&) = delete;
  MountedImage& operator=(const MountedImage&) = delete;

  // Unmounts the image and mounts it again with the driver running under time zone `tz` (its
  // TZ), as another computer would read the disk: FAT's times then read that zone's offset
  // apart. False with Error() set when it fails.
  bool Remount(const std::string& tz);
  // Unmounts the image, so that a test can change the file system behind the driver's back (on
  // Device()), then mounts it again: the driver reads it afresh. Unmount also takes a mount
  // whose driver has died. False with Error() set when it fails.
  bool Unmount();
  bool Mount();

  // The loop device the image is on.
  const std::string& Device() const { return loop_; }

  // Empty when mounted; else what failed, with the tool's output.
  const std::string& Error() const { return error_; }
  const std::string& MountPoint() const { return mountPoint_; }

 private:
  // Runs the driver with `env` added to its environment.
  bool MountDriver(const std::vector<std::string>& env);

  std::string image_;
  std::string loop_;
  std::string mountPoint_;
  std::vector<std::string> mount_;  // the command, without the device and the mount point
  bool mounted_ = false;
  std::string error_;
};

}  // namespace tarvel::test
