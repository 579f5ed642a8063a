// The desktop trash: the layout every file manager reads, names already taken, the trash at the
// top of another file system, and failures that leave the file where it was.
#include "platform/trash.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/fs_times.h"
#include "tests/support/small_fs.h"
#include "tests/support/sys_faults.h"
#include "tests/support/temp_dir.h"
#include "tests/support/time_env.h"

namespace tarvel {
namespace {

using test::Call;
using test::Exists;
using test::ListNames;
using test::ReadFile;
using test::SysFaults;
using test::WriteFile;

// "Рабочая папка" as a .trashinfo's Path= holds it.
constexpr const char* kWorkEncoded =
    "%D0%A0%D0%B0%D0%B1%D0%BE%D1%87%D0%B0%D1%8F%20%D0%BF%D0%B0%D0%BF%D0%BA%D0%B0";

// The temporary directories of the tests are named in letters, digits, "/", "-", "_" and ".",
// which Path= holds as they are; the expected texts are then written out in full.
bool HoldsAsItIs(const std::string& path) {
  return std::all_of(path.begin(), path.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || std::strchr("/-_.", c) != nullptr;
  });
}

TEST(TrashTextTest, PathsAreEncodedAndDatesWrittenAsTheDesktopReadsThem) {
  const struct {
    const char* path;
    const char* encoded;
  } cases[] = {
      {"/home/u/plain-name_1.txt", "/home/u/plain-name_1.txt"},
      {"/a b/c%d", "/a%20b/c%25d"},
      {"/x/it's (1)!~*.txt", "/x/it's%20(1)!~*.txt"},
      {"/д/Отчёт.odt", "/%D0%B4/%D0%9E%D1%82%D1%87%D1%91%D1%82.odt"},
      {"Work/a#b?c&d=e+f;g:h@i,j", "Work/a%23b%3Fc%26d%3De%2Bf%3Bg%3Ah%40i%2Cj"},
      {"/new\nline", "/new%0Aline"},
  };
  for (const auto& c : cases) EXPECT_EQ(EncodeTrashPath(c.path), c.encoded) << c.path;
  EXPECT_EQ(TrashDate(test::At(2024, 3, 7, 9, 5, 4)), "2024-03-07T09:05:04");
  EXPECT_EQ(TrashDate(test::At(2024, 12, 31, 23, 59, 59, 999)), "2024-12-31T23:59:59");
}

// Put's marker files left in a trash directory.
std::vector<std::string> Markers(const std::string& trashDir) {
  std::vector<std::string> names = ListNames(trashDir);
  std::erase_if(names, [](const std::string& n) { return !n.starts_with(kTrashMarkerPrefix); });
  return names;
}

class TrashTest : public ::testing::Test {
 protected:
  TrashTest() {
    mkdir(dir.c_str(), 0755);
    clock.Set(test::At(2024, 5, 6, 7, 8, 9));
    dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  ~TrashTest() override { close(dirFd); }

  std::string Info(const std::string& trashDir, const std::string& name) {
    return ReadFile(trashDir + "/info/" + name + ".trashinfo");
  }

  test::TempDir tmp;
  std::string dir = tmp / "Рабочая папка";
  std::string home = tmp / "data/Trash";  // not made yet
  test::ManualClock clock;
  int dirFd = -1;
  TTrash trash{home, [this] { return *clock.now; }};
};

TEST_F(TrashTest, FileGoesToFilesWithItsInfoAndAbsolutePath) {
  WriteFile(dir + "/report 1.txt", "my edit");
  TTrashedFile placed;
  ASSERT_EQ(trash.Put(dirFd, dir, "report 1.txt", &placed).Errno(), 0);
  EXPECT_FALSE(Exists(dir + "/report 1.txt"));
  EXPECT_EQ(placed.FilesPath, home + "/files/report 1.txt");
  EXPECT_EQ(placed.InfoPath, home + "/info/report 1.txt.trashinfo");
  EXPECT_EQ(ReadFile(placed.FilesPath), "my edit");
  ASSERT_TRUE(HoldsAsItIs(tmp.Path())) << tmp.Path();
  EXPECT_EQ(Info(home, "report 1.txt"), "[Trash Info]\nPath=" + tmp.Path() + "/" + kWorkEncoded +
                                            "/report%201.txt\nDeletionDate=2024-05-06T07:08:09\n");
  struct stat st = {};
  ASSERT_EQ(stat(home.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// A name the trash already holds, by its .trashinfo or by a file left without one, is never
// overwritten: the next one gets a number before its extension.
TEST_F(TrashTest, NameAlreadyInTheTrashGetsTheNextNumber) {
  const std::vector<std::string> names = {"a.txt",   "a.txt", "a.txt", ".hidden",
                                          ".hidden", "noext", "noext"};
  // Left by something else: a file in files/ with no .trashinfo.
  ASSERT_EQ(mkdir((tmp / "data").c_str(), 0700), 0);
  ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((home + "/files").c_str(), 0700), 0);
  WriteFile(home + "/files/a.2.txt", "someone else's");
  std::vector<std::string> placed;
  for (size_t i = 0; i < names.size(); ++i) {
    WriteFile(dir + "/" + names[i], "version " + std::to_string(i));
    TTrashedFile file;
    ASSERT_EQ(trash.Put(dirFd, dir, names[i], &file).Errno(), 0) << i;
    placed.push_back(file.FilesPath.substr(home.size() + 7));
    EXPECT_EQ(ReadFile(file.FilesPath), "version " + std::to_string(i));
  }
  EXPECT_EQ(placed, (std::vector<std::string>{"a.txt", "a.3.txt", "a.4.txt", ".hidden", ".hidden.2",
                                              "noext", "noext.2"}));
  EXPECT_EQ(ReadFile(home + "/files/a.2.txt"), "someone else's");
  EXPECT_FALSE(Exists(home + "/info/a.2.txt.trashinfo"));
  ASSERT_TRUE(HoldsAsItIs(tmp.Path())) << tmp.Path();
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(Info(home, placed[i]), "[Trash Info]\nPath=" + tmp.Path() + "/" + kWorkEncoded + "/" +
                                         names[i] + "\nDeletionDate=2024-05-06T07:08:09\n")
        << placed[i];
  }
}

TEST_F(TrashTest, TakeBackRestoresTheFileAndRemovesItsInfo) {
  WriteFile(dir + "/a.txt", "edit");
  TTrashedFile placed;
  ASSERT_EQ(trash.Put(dirFd, dir, "a.txt", &placed).Errno(), 0);
  WriteFile(dir + "/a.txt", "in the way");
  EXPECT_EQ(trash.TakeBack(placed, dirFd, "a.txt").Errno(), EEXIST);  // never over another file
  unlink((dir + "/a.txt").c_str());
  ASSERT_EQ(trash.TakeBack(placed, dirFd, "a.txt").Errno(), 0);
  EXPECT_EQ(ReadFile(dir + "/a.txt"), "edit");
  EXPECT_EQ(ListNames(home + "/files"), std::vector<std::string>{});
  EXPECT_EQ(ListNames(home + "/info"), std::vector<std::string>{});
}

// Whatever step fails, the file stays under its name and no .trashinfo is left claiming it.
TEST_F(TrashTest, FailingStepLeavesTheFileAndNoInfo) {
  // The driver: 0 moves with renameat2; 1 does not know its flag (FUSE on the old library);
  // 2 has no hard links either (FAT, exFAT).
  const struct {
    Call call;
    int nth;
    int error;
    int driver;
  } cases[] = {
      {Call::kMkdirAt, 1, EACCES, 0},  // the trash cannot be made
      {Call::kOpenAt, 0, ENOSPC, 0},   // nor its .trashinfo
      {Call::kWrite, 1, ENOSPC, 0},
      {Call::kFsync, 1, EIO, 0},
      {Call::kRenameAt2, 1, EXDEV, 0},
      {Call::kLinkAt, 1, EXDEV, 1},
      {Call::kUnlinkAt, 1, EIO, 1},  // linked into files/, but the entry cannot go
      {Call::kRenameAt, 1, EXDEV, 2},
      {Call::kFtruncate, 1, EIO, 0},  // the marker cannot take its text
      {Call::kPwrite, 1, ENOSPC, 0},
  };
  for (const auto& c : cases) {
    WriteFile(dir + "/a.txt", "edit");
    TTrash fresh(home, [this] { return *clock.now; });
    {
      SysFaults faults;
      if (c.driver >= 1) faults.Fail(Call::kRenameAt2, EINVAL);
      if (c.driver >= 2) faults.Fail(Call::kLinkAt, EPERM);
      faults.Fail(c.call, c.error, c.nth);
      EXPECT_EQ(fresh.Put(dirFd, dir, "a.txt", nullptr).Errno(), c.error)
          << static_cast<int>(c.call);
    }
    EXPECT_EQ(ReadFile(dir + "/a.txt"), "edit");
    EXPECT_EQ(ListNames(home + "/info"), std::vector<std::string>{}) << static_cast<int>(c.call);
    if (Exists(home + "/files")) {
      EXPECT_EQ(ListNames(home + "/files"), std::vector<std::string>{}) << static_cast<int>(c.call);
    }
    if (Exists(home)) {
      EXPECT_EQ(Markers(home), std::vector<std::string>{});
    }
  }
  // A home trash that is not a directory cannot be used.
  std::filesystem::remove_all(tmp / "data");
  WriteFile(tmp / "data", "a file where the data directory would be");
  TTrash blocked(home, [this] { return *clock.now; });
  EXPECT_EQ(blocked.Put(dirFd, dir, "a.txt", nullptr).Errno(), ENOTDIR);
  EXPECT_EQ(ReadFile(dir + "/a.txt"), "edit");
}

// A file that lands in files/ after Put looked (another program trashing a file of that name)
// is never replaced: whatever the driver, the move itself refuses a taken name, and the file
// goes under the next one.
TEST_F(TrashTest, FileArrivingInFilesMeanwhileIsNeverReplaced) {
  for (int driver = 0; driver <= 2; ++driver) {  // as in FailingStepLeavesTheFileAndNoInfo
    std::filesystem::remove_all(tmp / "data");
    WriteFile(dir + "/a.txt", "my edit");
    TTrash fresh(home, [this] { return *clock.now; });
    TTrashedFile placed;
    {
      SysFaults faults;
      if (driver >= 1) faults.Fail(Call::kRenameAt2, EINVAL);
      if (driver >= 2) faults.Fail(Call::kLinkAt, EPERM);
      // Just before the move, by whichever call it is made.
      const auto arrive = [this] {
        if (!Exists(home + "/files/a.txt")) WriteFile(home + "/files/a.txt", "someone else's");
      };
      faults.Before(Call::kRenameAt2, 1, arrive);
      faults.Before(Call::kRenameAt, 1, arrive);
      ASSERT_EQ(fresh.Put(dirFd, dir, "a.txt", &placed).Errno(), 0) << driver;
    }
    EXPECT_EQ(ReadFile(home + "/files/a.txt"), "someone else's") << driver;
    EXPECT_EQ(placed.FilesPath, home + "/files/a.2.txt") << driver;
    EXPECT_EQ(ReadFile(home + "/files/a.2.txt"), "my edit") << driver;
    EXPECT_EQ(ListNames(home + "/info"), std::vector<std::string>{"a.2.txt.trashinfo"}) << driver;
    EXPECT_FALSE(Exists(dir + "/a.txt")) << driver;
  }
}

// The longest name a file system takes goes to the trash with a .trashinfo whose name fits:
// the name in files/ is cut to leave room for the suffix and a number.
TEST_F(TrashTest, LongestNameFitsWithItsInfoSuffix) {
  const std::string name = std::string(251, 'n') + ".txt";
  ASSERT_EQ(name.size(), 255u);
  const std::string cut = std::string(237, 'n');
  for (const std::string& expected : {cut, cut + ".2"}) {
    WriteFile(dir + "/" + name, "long");
    TTrashedFile placed;
    ASSERT_EQ(trash.Put(dirFd, dir, name, &placed).Errno(), 0) << expected;
    EXPECT_EQ(placed.FilesPath, home + "/files/" + expected);
    EXPECT_EQ(placed.InfoPath, home + "/info/" + expected + ".trashinfo");
    EXPECT_EQ(ReadFile(placed.InfoPath), "[Trash Info]\nPath=" + tmp.Path() + "/" + kWorkEncoded +
                                             "/" + name + "\nDeletionDate=2024-05-06T07:08:09\n");
  }
}

// A Put killed between writing the .trashinfo and moving the file leaves the .trashinfo alone
// in info/. The next TTrash to use that trash removes it, as its marker proves it ours; every
// other .trashinfo without its file stays: one of another program, one whose Put is still at
// work, one changed since, one whose file did arrive.
TEST_F(TrashTest, InfoLeftByAKilledPutGoesAtTheNextUseAndNothingElse) {
  WriteFile(dir + "/a.txt", "my edit");
  // Killed before the .trashinfo's text, before its flush, before the move; the next Put
  // clears what each left.
  for (const Call killedAt : {Call::kWrite, Call::kFsync, Call::kRenameAt2}) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      SysFaults faults;
      faults.Before(killedAt, 1, [] { _exit(0); });
      faults.Before(Call::kRenameAt, 1, [] { _exit(0); });  // the move, on any driver
      TTrash killed(home, [this] { return *clock.now; });
      killed.Put(dirFd, dir, "a.txt", nullptr);
      _exit(1);  // the kill was never reached
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_EQ(ListNames(home + "/info"), std::vector<std::string>{"a.txt.trashinfo"});
    ASSERT_EQ(ListNames(home + "/files"), std::vector<std::string>{});
    ASSERT_EQ(ReadFile(dir + "/a.txt"), "my edit");
    if (killedAt == Call::kRenameAt2) break;  // the last one is left for the checks below
    TTrash next(home, [this] { return *clock.now; });
    TTrashedFile placed;
    ASSERT_EQ(next.Put(dirFd, dir, "a.txt", &placed).Errno(), 0) << static_cast<int>(killedAt);
    EXPECT_EQ(placed.FilesPath, home + "/files/a.txt") << static_cast<int>(killedAt);
    EXPECT_EQ(ListNames(home + "/info"), std::vector<std::string>{"a.txt.trashinfo"});
    ASSERT_EQ(next.TakeBack(placed, dirFd, "a.txt").Errno(), 0);
    EXPECT_EQ(Markers(home), std::vector<std::string>{});
  }

  const std::string info = "[Trash Info]\nPath=/x\nDeletionDate=2024-05-06T07:08:09\n";
  // Another program's, in the middle of its own work: no marker names it.
  WriteFile(home + "/info/foreign.txt.trashinfo", info);
  // A live Put's: its marker is locked.
  WriteFile(home + "/info/live.txt.trashinfo", info);
  WriteFile(home + "/" + std::string(kTrashMarkerPrefix) + "Live01", "live.txt\n" + info);
  const int held =
      open((home + "/" + std::string(kTrashMarkerPrefix) + "Live01").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  // Named by a dead marker, but holding other bytes than the marker's.
  WriteFile(home + "/info/changed.txt.trashinfo", info + "X-Other=1\n");
  WriteFile(home + "/" + std::string(kTrashMarkerPrefix) + "Dead01", "changed.txt\n" + info);
  // Named by a dead marker, and its file arrived: a whole entry of the trash.
  WriteFile(home + "/info/arrived.txt.trashinfo", info);
  WriteFile(home + "/files/arrived.txt", "arrived");
  WriteFile(home + "/" + std::string(kTrashMarkerPrefix) + "Dead02", "arrived.txt\n" + info);
  // Shaped like a marker but nothing to act on: a link to a text naming an orphan, a FIFO, and
  // a dead marker whose name would lead out of info/.
  const std::string marker = home + "/" + std::string(kTrashMarkerPrefix);
  WriteFile(home + "/info/lured.txt.trashinfo", info);
  WriteFile(dir + "/lure", "lured.txt\n" + info);
  ASSERT_EQ(symlink((dir + "/lure").c_str(), (marker + "Link01").c_str()), 0);
  ASSERT_EQ(mkfifo((marker + "Fifo01").c_str(), 0600), 0);
  WriteFile(home + "/outside.trashinfo", info);
  WriteFile(marker + "Dead03", "../outside\n" + info);

  TTrashedFile placed;
  ASSERT_EQ(trash.Put(dirFd, dir, "a.txt", &placed).Errno(), 0);
  EXPECT_EQ(placed.FilesPath, home + "/files/a.txt");  // the name is free again
  EXPECT_EQ(ReadFile(home + "/files/a.txt"), "my edit");
  EXPECT_EQ(ListNames(home + "/info"),
            (std::vector<std::string>{"a.txt.trashinfo", "arrived.txt.trashinfo",
                                      "changed.txt.trashinfo", "foreign.txt.trashinfo",
                                      "live.txt.trashinfo", "lured.txt.trashinfo"}));
  EXPECT_EQ(ListNames(home + "/files"), (std::vector<std::string>{"a.txt", "arrived.txt"}));
  EXPECT_EQ(ReadFile(home + "/outside.trashinfo"), info);
  EXPECT_EQ(ReadFile(dir + "/lure"), "lured.txt\n" + info);
  const std::string prefix(kTrashMarkerPrefix);
  EXPECT_EQ(Markers(home),
            (std::vector<std::string>{prefix + "Fifo01", prefix + "Link01", prefix + "Live01"}));
  close(held);
}

// Watches an entry for being opened to be read or written (an O_PATH look is no open here).
class OpenWatch {
 public:
  explicit OpenWatch(const std::string& path) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    EXPECT_GE(inotify_add_watch(fd_, path.c_str(), IN_OPEN), 0) << path;
  }
  ~OpenWatch() { close(fd_); }
  OpenWatch(const OpenWatch&) = delete;
  OpenWatch& operator=(const OpenWatch&) = delete;
  bool Opened() const {
    char buf[4096];
    return read(fd_, buf, sizeof buf) > 0;
  }

 private:
  int fd_;
};

// Opening a device can itself do something: a marker-shaped entry is looked at without being
// opened, and only a regular file is then opened, through what was looked at, never the name
// again. A device swapped in between the look and the open is neither opened nor removed.
TEST_F(TrashTest, DeviceShapedAsAMarkerIsNeverOpenedNorRemoved) {
  const std::string info = "[Trash Info]\nPath=/x\nDeletionDate=2024-05-06T07:08:09\n";
  const std::string marker = home + "/" + std::string(kTrashMarkerPrefix);
  std::filesystem::create_directories(home + "/files");
  std::filesystem::create_directories(home + "/info");
  if (mknod((marker + "Devi01").c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0) {
    if (errno == EPERM) GTEST_SKIP() << "making a device node needs root";
    FAIL() << "mknod: " << std::strerror(errno);
  }
  // A dead marker naming an orphan, which a device takes the place of once it was looked at.
  WriteFile(home + "/info/orphan.txt.trashinfo", info);
  WriteFile(marker + "Swap01", "orphan.txt\n" + info);
  const std::string device = tmp / "device";
  ASSERT_EQ(mknod(device.c_str(), S_IFCHR | 0600, makedev(1, 3)), 0);
  // A dead marker naming a .trashinfo that is a device.
  const std::string devInfo = home + "/info/device.txt.trashinfo";
  ASSERT_EQ(mknod(devInfo.c_str(), S_IFCHR | 0600, makedev(1, 3)), 0);
  WriteFile(marker + "Dead01", "device.txt\n" + info);
  const OpenWatch still(marker + "Devi01");
  const OpenWatch swapped(device);
  const OpenWatch named(devInfo);

  bool swappedIn = false;
  WriteFile(dir + "/a.txt", "my edit");
  {
    SysFaults faults;
    faults.AfterOpenOf(std::string(kTrashMarkerPrefix) + "Swap01", [&] {
      swappedIn = rename(device.c_str(), (marker + "Swap01").c_str()) == 0;
    });
    ASSERT_EQ(trash.Put(dirFd, dir, "a.txt", nullptr).Errno(), 0);
  }
  EXPECT_TRUE(swappedIn);
  EXPECT_FALSE(still.Opened());
  EXPECT_FALSE(swapped.Opened());
  EXPECT_FALSE(named.Opened());
  EXPECT_TRUE(Exists(devInfo));
  // The marker looked at was dealt with; the device in its place stays, as does the other.
  EXPECT_FALSE(Exists(home + "/info/orphan.txt.trashinfo"));
  struct stat st = {};
  ASSERT_EQ(lstat((marker + "Swap01").c_str(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  ASSERT_EQ(lstat((marker + "Devi01").c_str(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// A home trash, or its files/ or info/, that others can write to is not used: the file stays.
TEST_F(TrashTest, HomeTrashOthersCanWriteToIsRefused) {
  for (const std::string& part : {std::string(), std::string("/files"), std::string("/info")}) {
    std::filesystem::remove_all(tmp / "data");
    std::filesystem::create_directories(home + "/files");
    std::filesystem::create_directories(home + "/info");
    ASSERT_EQ(chmod((home + part).c_str(), 0777), 0);
    WriteFile(dir + "/a.txt", "edit");
    TTrash fresh(home, [this] { return *clock.now; });
    EXPECT_EQ(fresh.Put(dirFd, dir, "a.txt", nullptr).Errno(), EPERM) << part;
    EXPECT_EQ(ReadFile(dir + "/a.txt"), "edit") << part;
    EXPECT_EQ(ListNames(home + "/files"), std::vector<std::string>{}) << part;
    ASSERT_EQ(fresh.Refused().size(), 1u) << part;
    EXPECT_EQ(fresh.Refused()[0].Dir, home + part);
    EXPECT_EQ(fresh.Refused()[0].Reason, TTrashRefusal::kOpenToOthers);
  }
}

// Tidying first leaves the same object's Put its whole work: Put still makes a missing trash,
// and names a trash it refuses, which the tidying made nothing of and named nowhere.
TEST_F(TrashTest, TidyBeforePutLeavesPutToMakeAndToRefuse) {
  const struct {
    const char* what;
    std::function<void()> prepare;
    int putError;
  } cases[] = {
      {"no trash yet", [] {}, 0},
      {"a trash others can write to",
       [&] {
         std::filesystem::create_directories(home + "/files");
         std::filesystem::create_directories(home + "/info");
         ASSERT_EQ(chmod(home.c_str(), 0777), 0);
       },
       EPERM},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(tmp / "data");
    c.prepare();
    const bool made = Exists(home);
    WriteFile(dir + "/a.txt", "edit");
    TTrash both(home, [this] { return *clock.now; });
    both.Tidy(dirFd, dir);
    EXPECT_EQ(Exists(home), made) << c.what;
    EXPECT_TRUE(both.Refused().empty()) << c.what;
    TTrashedFile placed;
    EXPECT_EQ(both.Put(dirFd, dir, "a.txt", &placed).Errno(), c.putError) << c.what;
    if (c.putError == 0) {
      EXPECT_EQ(ReadFile(home + "/files/a.txt"), "edit") << c.what;
      EXPECT_TRUE(both.Refused().empty()) << c.what;
    } else {
      EXPECT_EQ(ReadFile(dir + "/a.txt"), "edit") << c.what;
      ASSERT_EQ(both.Refused().size(), 1u) << c.what;
      EXPECT_EQ(both.Refused()[0].Dir, home) << c.what;
      EXPECT_EQ(both.Refused()[0].Reason, TTrashRefusal::kOpenToOthers) << c.what;
    }
  }
}

TEST(TrashNetworkTest, NetworkFileSystemsAreKnownByTypeOrMountTable) {
  for (const unsigned long magic : {0x6969ul, 0xFF534D42ul, 0xFE534D42ul, 0x517Bul}) {
    EXPECT_TRUE(IsNetworkFsMagic(magic)) << std::hex << magic;
  }
  // ext4, tmpfs, FUSE itself (decided by the mount table), vfat.
  for (const unsigned long magic : {0xEF53ul, 0x01021994ul, 0x65735546ul, 0x4d44ul}) {
    EXPECT_FALSE(IsNetworkFsMagic(magic)) << std::hex << magic;
  }
  EXPECT_TRUE(IsNetworkFuseType("fuse.sshfs"));
  EXPECT_TRUE(IsNetworkFuseType("fuse.rclone"));
  EXPECT_FALSE(IsNetworkFuseType("fuseblk"));
  EXPECT_FALSE(IsNetworkFuseType("fuse.exfat"));
  EXPECT_FALSE(IsNetworkFuseType("fuse"));

  const std::string table =
      "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
      "40 22 0:45 / /mnt/my\\040share rw - fuse.sshfs u@host:/srv rw,user_id=0\n"
      "41 22 0:46 / /media/usb rw,nosuid shared:7 master:2 - fuseblk /dev/sdb1 rw\n"
      "broken line\n"
      "42 22 0:47 / /net rw - nfs4 server:/export rw,vers=4.2";
  EXPECT_EQ(FindMountOfDevice(table, 8, 1).FsType, "ext4");
  EXPECT_EQ(FindMountOfDevice(table, 0, 45).FsType, "fuse.sshfs");
  EXPECT_EQ(FindMountOfDevice(table, 0, 46).FsType, "fuseblk");
  EXPECT_EQ(FindMountOfDevice(table, 0, 47).FsType, "nfs4");
  EXPECT_EQ(FindMountOfDevice(table, 0, 4).FsType, "");
  EXPECT_EQ(FindMountOfDevice(table, 0, 450).FsType, "");

  // This machine's own file systems are local.
  test::TempDir tmp;
  const int fd = open(tmp.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  EXPECT_FALSE(IsNetworkFileSystem(fd));
  close(fd);
}

// On another file system the trash is at its top: a shared, sticky .Trash holds one
// directory per user; otherwise .Trash-$uid, made 0700; paths are relative to the top.
class TopTrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TARVEL_SKIP_UNLESS_MOUNTED(fs);
    work = fs / "Work/Sub";
    std::filesystem::create_directories(work);
    WriteFile(work + "/a b.txt", "edit");
    dirFd = open(work.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  void TearDown() override {
    if (dirFd >= 0) close(dirFd);
  }

  // Puts "a b.txt" into the trash in a child killed just before its first call of that kind
  // from the start: before the unlink, the file is in files/ and the marker stays; before the
  // move, the .trashinfo is there without its file.
  void KillPutBefore(Call call, const std::string& homeTrash) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      SysFaults faults;
      faults.Before(call, 1, [] { _exit(0); });
      TTrash killed(homeTrash, [] { return test::At(2024, 1, 2, 3, 4, 5); });
      killed.Put(dirFd, work, "a b.txt", nullptr);
      _exit(1);  // the kill was never reached
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }

  std::string Put(int expected = 0, std::vector<TRefusedTrash>* refused = nullptr) {
    TTrash trash(HomeTrashDir(), [] { return test::At(2024, 1, 2, 3, 4, 5); });
    TTrashedFile placed;
    EXPECT_EQ(trash.Put(dirFd, work, "a b.txt", &placed).Errno(), expected);
    if (refused != nullptr) *refused = trash.Refused();
    return placed.FilesPath;
  }

  test::SmallFs fs{4u << 20};
  std::string work;
  int dirFd = -1;
  const std::string uid = std::to_string(geteuid());
};

TEST_F(TopTrashTest, OwnTrashAtTheTopWithRelativePath) {
  EXPECT_EQ(Put(), fs / (".Trash-" + uid + "/files/a b.txt"));
  const std::string own = fs / (".Trash-" + uid);
  EXPECT_EQ(ReadFile(own + "/info/a b.txt.trashinfo"),
            "[Trash Info]\nPath=Work/Sub/a%20b.txt\nDeletionDate=2024-01-02T03:04:05\n");
  struct stat st = {};
  ASSERT_EQ(lstat(own.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST_F(TopTrashTest, SharedStickyTrashIsUsedOtherwiseNot) {
  ASSERT_EQ(mkdir((fs / ".Trash").c_str(), 01777), 0);
  chmod((fs / ".Trash").c_str(), 01777);
  EXPECT_EQ(Put(), fs / (".Trash/" + uid + "/files/a b.txt"));
  EXPECT_EQ(ReadFile(fs / (".Trash/" + uid + "/info/a b.txt.trashinfo")),
            "[Trash Info]\nPath=Work/Sub/a%20b.txt\nDeletionDate=2024-01-02T03:04:05\n");

  // Without the sticky bit anyone could take another's files from it: not used.
  WriteFile(work + "/a b.txt", "edit 2");
  chmod((fs / ".Trash").c_str(), 0777);
  EXPECT_EQ(Put(), fs / (".Trash-" + uid + "/files/a b.txt"));
}

TEST_F(TopTrashTest, TrashThatIsNoDirectoryOfOursIsRefused) {
  ASSERT_EQ(symlink(work.c_str(), (fs / (".Trash-" + uid)).c_str()), 0);
  Put(ENOTDIR);
  EXPECT_EQ(ReadFile(work + "/a b.txt"), "edit");
  unlink((fs / (".Trash-" + uid)).c_str());
  WriteFile(fs / (".Trash-" + uid), "");
  Put(ENOTDIR);
  EXPECT_EQ(ReadFile(work + "/a b.txt"), "edit");
}

// A file at the very top of the disk is recorded by its bare name: a path relative to the top,
// as every other one there.
TEST_F(TopTrashTest, FileAtTheTopIsRecordedRelativeToIt) {
  WriteFile(fs / "top file.txt", "edit");
  const int topFd = open(fs.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  TTrash trash(HomeTrashDir(), [] { return test::At(2024, 1, 2, 3, 4, 5); });
  TTrashedFile placed;
  EXPECT_EQ(trash.Put(topFd, fs.Path(), "top file.txt", &placed).Errno(), 0);
  close(topFd);
  EXPECT_EQ(ReadFile(placed.InfoPath),
            "[Trash Info]\nPath=top%20file.txt\nDeletionDate=2024-01-02T03:04:05\n");
}

// Refused with the reason a report tells: .Trash-$uid, or its files/ or info/, of another user
// or open to others. Nothing moves, and nothing of the refused trash is used.
TEST_F(TopTrashTest, OwnTrashOfAnotherUserOrOpenToOthersIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a directory to another user needs root";
  const std::string own = fs / (".Trash-" + uid);
  const uid_t other = geteuid() + 1000;
  const struct {
    const char* part;
    bool chown;
    TTrashRefusal reason;
  } cases[] = {
      {"", true, TTrashRefusal::kNotOurs},
      {"/files", true, TTrashRefusal::kNotOurs},
      {"/info", true, TTrashRefusal::kNotOurs},
      {"", false, TTrashRefusal::kOpenToOthers},
      {"/files", false, TTrashRefusal::kOpenToOthers},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(own);
    std::filesystem::create_directories(own + "/files");
    std::filesystem::create_directories(own + "/info");
    for (const char* d : {"", "/files", "/info"}) chmod((own + d).c_str(), 0700);
    if (c.chown) {
      ASSERT_EQ(chown((own + c.part).c_str(), other, other), 0);
    } else {
      ASSERT_EQ(chmod((own + c.part).c_str(), 0777), 0);
    }
    std::vector<TRefusedTrash> refused;
    Put(EPERM, &refused);
    EXPECT_EQ(ReadFile(work + "/a b.txt"), "edit") << c.part;
    EXPECT_EQ(ListNames(own + "/files"), std::vector<std::string>{}) << c.part;
    EXPECT_EQ(ListNames(own + "/info"), std::vector<std::string>{}) << c.part;
    ASSERT_EQ(refused.size(), 1u) << c.part;
    EXPECT_EQ(refused[0].Dir, own + c.part);
    EXPECT_EQ(refused[0].Reason, c.reason) << c.part;
  }
}

// A shared .Trash whose folder of ours cannot be used leaves .Trash-$uid, and says why.
TEST_F(TopTrashTest, SharedTrashWhoseFolderOfOursFailsFallsBackToOurOwn) {
  const std::string shared = fs / ".Trash";
  const std::string mine = shared + "/" + uid;
  const struct {
    const char* what;
    std::function<void()> prepare;
    TTrashRefusal reason;
  } cases[] = {
      {"a file in its place", [&] { WriteFile(mine, ""); }, TTrashRefusal::kNotDirectory},
      {"a link in its place", [&] { symlink(work.c_str(), mine.c_str()); },
       TTrashRefusal::kNotDirectory},
      {"another user's",
       [&] {
         mkdir(mine.c_str(), 0700);
         EXPECT_EQ(chown(mine.c_str(), geteuid() + 1000, 0), 0);
       },
       TTrashRefusal::kNotOurs},
      {"open to others",
       [&] {
         mkdir(mine.c_str(), 0700);
         chmod(mine.c_str(), 0777);
       },
       TTrashRefusal::kOpenToOthers},
  };
  for (const auto& c : cases) {
    if (c.reason == TTrashRefusal::kNotOurs && geteuid() != 0) continue;  // chown needs root
    std::filesystem::remove_all(shared);
    std::filesystem::remove_all(fs / (".Trash-" + uid));
    ASSERT_EQ(mkdir(shared.c_str(), 01777), 0);
    chmod(shared.c_str(), 01777);
    c.prepare();
    WriteFile(work + "/a b.txt", "edit");
    std::vector<TRefusedTrash> refused;
    EXPECT_EQ(Put(0, &refused), fs / (".Trash-" + uid + "/files/a b.txt")) << c.what;
    ASSERT_EQ(refused.size(), 1u) << c.what;
    EXPECT_EQ(refused[0].Dir, mine) << c.what;
    EXPECT_EQ(refused[0].Reason, c.reason) << c.what;
  }
  // Not sticky: the shared trash itself is passed over.
  std::filesystem::remove_all(shared);
  ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
  chmod(shared.c_str(), 0777);
  WriteFile(work + "/a b.txt", "edit");
  std::vector<TRefusedTrash> refused;
  EXPECT_EQ(Put(0, &refused), fs / (".Trash-" + uid + "/files/a b.2.txt"));
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].Dir, shared);
  EXPECT_EQ(refused[0].Reason, TTrashRefusal::kNotSticky);
}

// On a network file system only the home trash is used: no trash is made at its top.
TEST_F(TopTrashTest, NetworkFileSystemGetsNoTrashAtItsTop) {
  std::vector<int> asked;
  const auto network = [&asked](int fd) {
    asked.push_back(fd);
    return true;
  };
  TTrash trash(
      HomeTrashDir(), [] { return test::At(2024, 1, 2, 3, 4, 5); }, network);
  EXPECT_EQ(trash.Put(dirFd, work, "a b.txt", nullptr).Errno(), EXDEV);
  EXPECT_EQ(asked, std::vector<int>{dirFd});
  EXPECT_EQ(ReadFile(work + "/a b.txt"), "edit");
  EXPECT_EQ(ListNames(fs.Path()), std::vector<std::string>{"Work"});
  ASSERT_EQ(trash.Refused().size(), 1u);
  EXPECT_EQ(trash.Refused()[0].Dir, fs.Path());
  EXPECT_EQ(trash.Refused()[0].Reason, TTrashRefusal::kNetwork);

  // A home trash on that file system is used all the same.
  const std::string home = fs / "home/.local/share/Trash";
  TTrash homeTrash(
      home, [] { return test::At(2024, 1, 2, 3, 4, 5); }, network);
  TTrashedFile placed;
  EXPECT_EQ(homeTrash.Put(dirFd, work, "a b.txt", &placed).Errno(), 0);
  EXPECT_EQ(placed.FilesPath, home + "/files/a b.txt");
  EXPECT_TRUE(homeTrash.Refused().empty());
}

// Work that puts nothing in the trash still clears what a killed Put left in the trash Put
// would use, wherever that is; once per file system for each TTrash.
TEST_F(TopTrashTest, TidyClearsWhatAKilledPutLeftWhereverItsTrashIs) {
  const std::string otherHome = HomeTrashDir();  // on another file system
  const struct {
    const char* where;
    std::function<void()> prepare;
    std::string homeTrash;
    std::string trashDir;
  } cases[] = {
      {"at the top", [] {}, otherHome, fs / (".Trash-" + uid)},
      {"in the shared trash",
       [&] {
         ASSERT_EQ(mkdir((fs / ".Trash").c_str(), 01777), 0);
         chmod((fs / ".Trash").c_str(), 01777);
       },
       otherHome, fs / (".Trash/" + uid)},
      {"in a home trash on that file system", [] {}, fs / "home/Trash", fs / "home/Trash"},
  };
  for (const auto& c : cases) {
    for (const std::string& n : ListNames(fs.Path())) {
      if (n != "Work") std::filesystem::remove_all(fs / n);
    }
    c.prepare();
    WriteFile(work + "/a b.txt", "edit");
    const std::string& t = c.trashDir;
    // Killed before the move: the .trashinfo and the marker stay, the file where it was.
    ASSERT_NO_FATAL_FAILURE(KillPutBefore(Call::kRenameAt2, c.homeTrash)) << c.where;
    ASSERT_EQ(ListNames(t + "/info"), std::vector<std::string>{"a b.txt.trashinfo"}) << c.where;
    ASSERT_EQ(Markers(t).size(), 1u) << c.where;
    TTrash tidying(c.homeTrash, {});
    tidying.Tidy(dirFd, work);
    EXPECT_EQ(ListNames(t + "/info"), std::vector<std::string>{}) << c.where;
    EXPECT_EQ(Markers(t), std::vector<std::string>{}) << c.where;
    EXPECT_EQ(ReadFile(work + "/a b.txt"), "edit") << c.where;

    // Killed after the move: only the marker is left over.
    ASSERT_NO_FATAL_FAILURE(KillPutBefore(Call::kUnlinkAt, c.homeTrash)) << c.where;
    ASSERT_EQ(ListNames(t + "/files"), std::vector<std::string>{"a b.txt"}) << c.where;
    ASSERT_EQ(Markers(t).size(), 1u) << c.where;
    // This file system was tidied by this TTrash already.
    tidying.Tidy(dirFd, work);
    EXPECT_EQ(Markers(t).size(), 1u) << c.where;
    TTrash(c.homeTrash, {}).Tidy(dirFd, work);
    EXPECT_EQ(Markers(t), std::vector<std::string>{}) << c.where;
    EXPECT_EQ(ListNames(t + "/files"), std::vector<std::string>{"a b.txt"}) << c.where;
    EXPECT_EQ(ListNames(t + "/info"), std::vector<std::string>{"a b.txt.trashinfo"}) << c.where;
    EXPECT_FALSE(Exists(work + "/a b.txt")) << c.where;
  }
}

// A trash that is missing, or fails a check Put applies, or is not the one Put would use, is
// left as it is: nothing is made, and what a killed Put left there stays.
TEST_F(TopTrashTest, TidyTouchesNoTrashPutWouldNotUseAndMakesNothing) {
  const std::string own = fs / (".Trash-" + uid);
  const std::string info = "[Trash Info]\nPath=Work/x\nDeletionDate=2024-01-02T03:04:05\n";
  // A trash holding what a Put killed before its move left.
  const auto leftovers = [&](const std::string& dir) {
    std::filesystem::create_directories(dir + "/files");
    std::filesystem::create_directories(dir + "/info");
    for (const char* d : {"", "/files", "/info"}) chmod((dir + d).c_str(), 0700);
    WriteFile(dir + "/info/x.trashinfo", info);
    WriteFile(dir + "/" + std::string(kTrashMarkerPrefix) + "Dead01", "x\n" + info);
  };
  const std::string home = fs / "home/Trash";
  const struct {
    const char* what;
    std::function<void()> prepare;
    std::string homeTrash;
    bool network;
    bool cleared;  // the row that shows the leftovers are such as a usable trash loses
  } cases[] = {
      {"a usable trash", [&] { leftovers(own); }, HomeTrashDir(), false, true},
      {"open to others",
       [&] {
         leftovers(own);
         chmod(own.c_str(), 0777);
       },
       HomeTrashDir(), false, false},
      {"its info/ open to others",
       [&] {
         leftovers(own);
         chmod((own + "/info").c_str(), 0777);
       },
       HomeTrashDir(), false, false},
      {"without files/",
       [&] {
         leftovers(own);
         std::filesystem::remove(own + "/files");
       },
       HomeTrashDir(), false, false},
      {"on a network file system", [&] { leftovers(own); }, HomeTrashDir(), true, false},
      {"a link in its place",
       [&] {
         leftovers(fs / "elsewhere");
         symlink((fs / "elsewhere").c_str(), own.c_str());
       },
       HomeTrashDir(), false, false},
      // The home trash on this file system is the one Put would use, even when it fails.
      {"at the top while the home trash is here",
       [&] {
         leftovers(own);
         std::filesystem::create_directories(home);
         chmod(home.c_str(), 0777);
       },
       home, false, false},
  };
  for (const auto& c : cases) {
    for (const std::string& n : ListNames(fs.Path())) {
      if (n != "Work") std::filesystem::remove_all(fs / n);
    }
    c.prepare();
    std::vector<std::string> before;
    for (const auto& e : std::filesystem::recursive_directory_iterator(fs.Path())) {
      before.push_back(e.path().string());
    }
    std::sort(before.begin(), before.end());
    TTrash(c.homeTrash, {}, [&c](int) { return c.network; }).Tidy(dirFd, work);
    std::vector<std::string> after;
    for (const auto& e : std::filesystem::recursive_directory_iterator(fs.Path())) {
      after.push_back(e.path().string());
    }
    std::sort(after.begin(), after.end());
    if (c.cleared) {
      std::erase_if(before, [](const std::string& p) {
        return p.ends_with("/x.trashinfo") || p.find(kTrashMarkerPrefix) != std::string::npos;
      });
    }
    EXPECT_EQ(after, before) << c.what;
  }

  // Nothing there at all, nor a folder of ours in the shared trash: nothing is made.
  for (const std::string& n : ListNames(fs.Path())) {
    if (n != "Work") std::filesystem::remove_all(fs / n);
  }
  TTrash(HomeTrashDir(), {}).Tidy(dirFd, work);
  TTrash(fs / "home/Trash", {}).Tidy(dirFd, work);
  EXPECT_EQ(ListNames(fs.Path()), std::vector<std::string>{"Work"});
  ASSERT_EQ(mkdir((fs / ".Trash").c_str(), 01777), 0);
  TTrash(HomeTrashDir(), {}).Tidy(dirFd, work);
  EXPECT_EQ(ListNames(fs.Path()), (std::vector<std::string>{".Trash", "Work"}));
  EXPECT_EQ(ListNames(fs / ".Trash"), std::vector<std::string>{});
}

}  // namespace
}  // namespace tarvel
