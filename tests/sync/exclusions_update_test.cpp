// The update and its preview with patterns of entries to leave out: random trees against random
// pattern lists, through the update and the pair-update tool, each compared with a small model
// of the rules written apart from the program's matcher (the model matches a whole path at
// once, backtracking, where the program matches name by name); and what no pattern leaves out.
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/text_compare.h"
#include "sync/exclusions.h"
#include "sync/pair_preview.h"
#include "sync/pair_update.h"
#include "sync/profile.h"
#include "sync/stamp.h"
#include "tests/support/disk_image.h"
#include "tests/support/file_times.h"
#include "tests/support/stamped_pairs.h"
#include "tests/support/str_cat.h"
#include "tests/support/temp_dir.h"
#include "tests/support/time_env.h"

namespace tarvel {
namespace {

// Spellings of one name that pair with each other; a directory holds one of each group at most.
const std::vector<std::vector<std::string>> kNameGroups = {
    {"a.txt", "A.TXT", "a.Txt"},
    {"b.tar.gz", "B.tar.GZ"},
    {"notes", "Notes"},
    {"build", "BUILD", "Build"},
    {"Отчёт.doc", "ОТЧЁТ.DOC", "отчёт.Doc"},
    {"ёлка", "Ёлка"},
    {"x.y.z", "X.Y.Z"},
    {"~$report.docx", "~$REPORT.docx"},
    {".~lock.a.odt#", ".~LOCK.A.odt#"},
    {"Thumbs.db", "thumbs.db"},
    {"[a]", "[A]"},
    {"cache", "Cache"},
    {"Docs", "docs"},
    {"data.d", "DATA.D"},
    {".hidden"},
    {"жж.md", "ЖЖ.MD"},
    {".Trash-1000", ".trash-1000"},
    {"System Volume Information"},
};
// The groups only folders take in the trees, as on a disk.
bool SystemGroup(size_t g) {
  return g + 2 >= kNameGroups.size();
}

struct Node {
  std::string name;
  bool dir = false;
  std::string content;
  std::vector<Node> kids;
};

class TreeMaker {
 public:
  explicit TreeMaker(unsigned seed) : rng_(seed) {}

  bool Chance(int percent) { return std::uniform_int_distribution<int>(0, 99)(rng_) < percent; }
  size_t Pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }
  const std::string& Spelling(size_t g) { return kNameGroups[g][Pick(kNameGroups[g].size())]; }

  // Distinct groups for one directory.
  std::vector<size_t> Groups(size_t count) {
    std::vector<size_t> all(kNameGroups.size());
    for (size_t i = 0; i < all.size(); ++i) all[i] = i;
    std::shuffle(all.begin(), all.end(), rng_);
    all.resize(std::min(count, all.size()));
    return all;
  }

  std::vector<Node> Source(int depth) {
    std::vector<Node> out;
    for (size_t g : Groups(3 + Pick(6))) {
      if (SystemGroup(g) && Chance(60)) continue;
      Node n{Spelling(g), SystemGroup(g) || Chance(depth < 3 ? 40 : 0), "", {}};
      if (n.dir) {
        n.kids = Source(depth + 1);
      } else {
        n.content = "source " + std::to_string(counter_++);
      }
      out.push_back(std::move(n));
    }
    return out;
  }

  // The target's tree made from the source's: each entry missing, of the same kind in another
  // spelling perhaps, or of the other kind; and a few of its own.
  std::vector<Node> Target(const std::vector<Node>& source, int depth) {
    std::vector<Node> out;
    std::set<std::string> used;
    for (const Node& s : source) {
      const size_t g = GroupOf(s.name);
      used.insert(FoldCase(s.name));
      if (Chance(35)) continue;
      const bool flip = !SystemGroup(g) && Chance(25);
      Node t{Spelling(g), s.dir != flip, "", {}};
      if (t.dir) {
        t.kids = s.dir ? Target(s.kids, depth + 1) : Target({}, depth + 1);
      } else {
        t.content = "target " + std::to_string(counter_++);
      }
      out.push_back(std::move(t));
    }
    for (size_t g : Groups(1 + Pick(2))) {
      if (used.contains(FoldCase(kNameGroups[g][0])) || SystemGroup(g)) continue;
      used.insert(FoldCase(kNameGroups[g][0]));
      out.push_back({Spelling(g), false, "target only " + std::to_string(counter_++), {}});
    }
    return out;
  }

  // Patterns made from the names the trees use, some spelt otherwise, with stars and question
  // marks, some for folders only, some anchored at a folder of the source.
  std::vector<std::string> Patterns(const std::vector<Node>& source) {
    std::vector<std::string> lines;
    const size_t count = Pick(9);
    for (size_t i = 0; i < count; ++i) {
      if (Chance(10)) {
        lines.emplace_back(Chance(50) ? "# a comment" : "");
        continue;
      }
      const std::vector<Node>* level = &source;
      const bool anchored = Chance(35);
      const std::string path = anchored ? DownSomeFolders(level) : std::string();
      // Mostly a name found there, else any.
      const size_t group = !level->empty() && Chance(75)
                               ? GroupOf((*level)[Pick(level->size())].name)
                               : Pick(kNameGroups.size());
      std::string name = Mangle(Spelling(group));
      std::string line = anchored && path.empty() ? "/" + name : path + name;
      if (Chance(30)) line += "/";
      lines.push_back(line);
    }
    return lines;
  }

 private:
  // An anchored pattern's folders: down some folders of the source from `level`, which ends at
  // the last one's entries.
  std::string DownSomeFolders(const std::vector<Node>*& level) {
    std::string path;
    while (Chance(50)) {
      std::vector<const Node*> dirs;
      for (const Node& n : *level) {
        if (n.dir) dirs.push_back(&n);
      }
      if (dirs.empty()) break;
      const Node* d = dirs[Pick(dirs.size())];
      path += Mangle(Spelling(GroupOf(d->name)));
      path += '/';
      level = &d->kids;
    }
    return path;
  }

  static size_t GroupOf(const std::string& name) {
    for (size_t g = 0; g < kNameGroups.size(); ++g) {
      if (SameText(name, kNameGroups[g][0])) return g;
    }
    return 0;
  }

  // A name with a character or a run of them put as "?" or "*", or a star at either end.
  std::string Mangle(const std::string& name) {
    std::vector<std::string> chars;
    for (size_t i = 0; i < name.size();) {
      const size_t len = Utf8Length(static_cast<unsigned char>(name[i]));
      chars.push_back(name.substr(i, len));
      i += len;
    }
    switch (Pick(5)) {
      case 0:
        chars[Pick(chars.size())] = "?";
        break;
      case 1: {
        const size_t from = Pick(chars.size());
        const size_t to = from + Pick(chars.size() - from);
        chars.erase(chars.begin() + static_cast<std::ptrdiff_t>(from),
                    chars.begin() + static_cast<std::ptrdiff_t>(to));
        chars.insert(chars.begin() + static_cast<std::ptrdiff_t>(from), "*");
        break;
      }
      case 2:
        chars.insert(chars.begin(), "*");
        chars.erase(chars.begin() + 1);
        break;
      default:
        break;
    }
    std::string out;
    for (const std::string& c : chars) out += c;
    return out;
  }

  std::mt19937 rng_;
  int counter_ = 0;
};

// The model of the rules.
std::u32string Folded(const std::string& text) {
  const std::string f = FoldCase(text);
  std::u32string out;
  for (size_t i = 0; i < f.size();) {
    char32_t c = 0;
    const size_t len = DecodeUtf8(f, i, c);
    out += c;
    i += len == 0 ? 1 : len;
  }
  return out;
}

bool Glob(const char32_t* p, const char32_t* s) {
  if (*p == 0) return *s == 0;
  if (*p == U'*') {
    for (;; ++s) {
      if (Glob(p + 1, s)) return true;
      if (*s == 0 || *s == U'/') return false;
    }
  }
  if (*s == 0 || *s == U'/') {
    if (*p != *s) return false;  // no "?" stands for a slash
  } else if (*p != U'?' && *p != *s) {
    return false;
  }
  return Glob(p + 1, s + 1);
}

struct ModelPattern {
  std::u32string glob;
  bool dirOnly;
  bool anchored;
};

std::vector<ModelPattern> ModelPatterns(const std::vector<std::string>& lines) {
  std::vector<ModelPattern> out;
  for (std::string line : lines) {
    if (line.empty() || line[0] == '#') continue;
    const bool dirOnly = line.back() == '/';
    if (dirOnly) line.pop_back();
    const bool anchored = line.find('/') != std::string::npos;
    if (line[0] == '/') line.erase(0, 1);
    out.push_back({Folded(line), dirOnly, anchored});
  }
  return out;
}

int ModelLeftOutBy(const std::vector<ModelPattern>& patterns, const std::string& rel,
                   const std::string& name, bool dir) {
  static const std::set<std::string> kSystem = {".trash",          ".trashes",
                                                "$recycle.bin",    "system volume information",
                                                ".spotlight-v100", ".fseventsd"};
  const std::string folded = FoldCase(name);
  if (dir && (kSystem.contains(folded) || folded.starts_with(".trash-"))) {
    return kAlwaysLeftAlone;
  }
  const std::u32string n = Folded(name);
  const std::u32string path = Folded(rel + name);
  for (size_t i = 0; i < patterns.size(); ++i) {
    const ModelPattern& p = patterns[i];
    if (p.dirOnly && !dir) continue;
    if (Glob(p.glob.c_str(), (p.anchored ? path : n).c_str())) return static_cast<int>(i);
  }
  return kNotLeftOut;
}

// What the target holds: "D" for a folder, else the file's bytes, by path.
using Tree = std::map<std::string, std::string>;

struct Expected {
  Tree target;
  std::set<std::string> failures;
  TLeftOutCounts leftOut;
};

void PutTree(const std::vector<Node>& nodes, const std::string& rel, Tree& tree) {
  for (const Node& n : nodes) {
    tree[rel + n.name] = n.dir ? "D" : n.content;
    if (n.dir) PutTree(n.kids, rel + n.name + "/", tree);
  }
}

const Node* PairedIn(const std::vector<Node>* nodes, const std::string& name) {
  if (nodes == nullptr) return nullptr;
  for (const Node& n : *nodes) {
    if (SameText(n.name, name)) return &n;
  }
  return nullptr;
}

void ModelLevel(const std::vector<ModelPattern>& patterns, bool subDirs,
                const std::vector<Node>& source, const std::vector<Node>* target,
                const std::string& rel, Expected& e) {
  for (const Node& s : source) {
    const Node* t = PairedIn(target, s.name);
    int by = ModelLeftOutBy(patterns, rel, s.name, s.dir);
    if (by == kNotLeftOut && t != nullptr) by = ModelLeftOutBy(patterns, rel, t->name, t->dir);
    if (by != kNotLeftOut) {
      e.leftOut.Add(by);
      continue;
    }
    const std::string name = t != nullptr ? t->name : s.name;
    // A folder against a file, or a folder where subdirectories are not walked.
    const bool refused = (t != nullptr && t->dir != s.dir) || (s.dir && !subDirs);
    if (refused) {
      e.failures.insert(rel + name);
    } else if (!s.dir) {
      e.target[rel + name] = s.content;
    } else {
      e.target[rel + name] = "D";
      ModelLevel(patterns, subDirs, s.kids, t != nullptr ? &t->kids : nullptr, rel + name + "/", e);
    }
  }
}

void MakeTree(const std::vector<Node>& nodes, const std::string& dir, time_t time) {
  for (const Node& n : nodes) {
    const std::string path = test::StrCat({dir, "/", n.name});
    if (n.dir) {
      ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path;
      MakeTree(n.kids, path, time);
    } else {
      ASSERT_TRUE(test::PutFile(path, n.content, time));
    }
    ASSERT_TRUE(test::SetMTime(path, time));
  }
}

void ReadTree(const std::string& dir, const std::string& rel, Tree& tree) {
  for (const std::string& name : test::ListNames(dir)) {
    if (rel.empty() && name == kStampFileName) continue;
    const std::string path = test::StrCat({dir, "/", name});
    if (std::filesystem::is_directory(std::filesystem::symlink_status(path))) {
      tree[rel + name] = "D";
      ReadTree(path, test::StrCat({rel, name, "/"}), tree);
    } else {
      tree[rel + name] = test::ReadFile(path);
    }
  }
}

std::string Describe(const std::vector<std::string>& lines, bool subDirs) {
  std::string out = subDirs ? "--subdirs" : "";
  for (const std::string& l : lines) out += " --exclude '" + l + "'";
  return out;
}

std::string Join(const std::set<std::string>& items) {
  std::string out;
  for (const std::string& i : items) out += i + "\n";
  return out;
}

std::set<std::string> FailedNames(const std::vector<TUpdateFailure>& failures) {
  std::set<std::string> out;
  for (const TUpdateFailure& f : failures) out.insert(f.Name);
  return out;
}

// The tool's "failed: NAME: REASON" lines, by name; the names the trees use need no escape.
std::set<std::string> FailedNames(const std::string& output) {
  std::set<std::string> out;
  size_t at = 0;
  while ((at = output.find("failed: ", at)) != std::string::npos) {
    at += 8;
    out.insert(output.substr(at, output.find(": ", at) - at));
  }
  return out;
}

// Each update ends in a flush of its whole file system, which on a busy disk takes a while: the
// trees go on a tmpfs when there is one.
std::string TreesParent() {
  struct statfs fs = {};
  if (statfs("/dev/shm", &fs) == 0 && fs.f_type == TMPFS_MAGIC && access("/dev/shm", W_OK) == 0) {
    return "/dev/shm";
  }
  return std::filesystem::temp_directory_path().string();
}

TEST(ExclusionsUpdateTest, RandomTreesAndPatternsLeaveOutWhatTheRulesSay) {
  test::TempDir tmp(TreesParent());
  test::ManualClock clock;
  clock.Set(46000.0);  // 2025
  const TTimeEnv env = test::MakeTimeEnv(clock);
  // What the trees exercised, so that a generator gone dull is seen.
  int byPatterns = 0;
  int alwaysLeftAlone = 0;
  int failed = 0;
  int copied = 0;
  int toolRuns = 0;
  for (unsigned seed = 0; seed < 150; ++seed) {
    TreeMaker maker(seed);
    const bool subDirs = maker.Chance(70);
    const std::vector<Node> source = maker.Source(0);
    const std::vector<Node> target = maker.Target(source, 0);
    const std::vector<std::string> lines = maker.Patterns(source);
    SCOPED_TRACE("seed " + std::to_string(seed) + ": " + Describe(lines, subDirs));

    const std::string base = tmp / std::to_string(seed);
    const std::string src = base + "/src";
    for (const std::string& dir : {base, src, base + "/tgt", base + "/tool"}) {
      ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    }
    MakeTree(source, src, test::kNewerFile);
    // Last given files after the target's were written: nothing replaced is an edit to keep, so
    // nothing goes to a trash (which on a tmpfs would be at its top).
    test::StampAt(src, "/elsewhere", 45400.0);
    MakeTree(target, base + "/tgt", test::kOlderFile);
    MakeTree(target, base + "/tool", test::kOlderFile);

    Expected expected;
    PutTree(target, "", expected.target);
    ModelLevel(ModelPatterns(lines), subDirs, source, &target, "", expected);

    auto exclusions = std::make_shared<const TExclusions>(lines);
    ASSERT_TRUE(exclusions->Unusable().empty());
    const TDirInfo info(src, base + "/tgt", subDirs, exclusions);
    const TPairPreview preview = PreviewDirPair(info, env);
    EXPECT_EQ(preview.LeftOut.ByPattern, expected.leftOut.ByPattern);
    EXPECT_EQ(preview.LeftOut.AlwaysLeftAlone, expected.leftOut.AlwaysLeftAlone);

    std::vector<TUpdateFailure> failures;
    TUpdateNotes notes;
    EXPECT_EQ(UpdateDirPair(info, env, &failures, nullptr, &notes), expected.failures.empty());
    Tree got;
    ReadTree(base + "/tgt", "", got);
    EXPECT_EQ(got, expected.target);
    EXPECT_EQ(Join(FailedNames(failures)), Join(expected.failures));
    EXPECT_EQ(notes.LeftOut.ByPattern, expected.leftOut.ByPattern);
    EXPECT_EQ(notes.LeftOut.AlwaysLeftAlone, expected.leftOut.AlwaysLeftAlone);
    byPatterns += expected.leftOut.Total() - expected.leftOut.AlwaysLeftAlone;
    alwaysLeftAlone += expected.leftOut.AlwaysLeftAlone;
    failed += static_cast<int>(expected.failures.size());
    copied += notes.Copied;

#ifdef TARVEL_PAIR_UPDATE
    // The tool, on its own copy of the target, every third tree.
    if (seed % 3 != 0) continue;
    // A run as another user has the tool copied where that user can reach it.
    const char* tool = std::getenv("TARVEL_PAIR_UPDATE");
    std::vector<std::string> argv = {tool != nullptr ? tool : TARVEL_PAIR_UPDATE};
    if (subDirs) argv.emplace_back("--subdirs");
    for (const std::string& l : lines) {
      argv.emplace_back("--exclude");
      argv.push_back(l);
    }
    argv.push_back(src);
    argv.push_back(base + "/tool");
    std::string output;
    ++toolRuns;
    EXPECT_EQ(test::RunProgram(argv, &output), 0) << output;
    Tree byTool;
    ReadTree(base + "/tool", "", byTool);
    EXPECT_EQ(byTool, expected.target) << output;
    EXPECT_EQ(Join(FailedNames(output)), Join(expected.failures)) << output;
#endif
  }
  std::printf("left out by patterns %d, always %d; failures %d; copied %d; tool runs %d\n",
              byPatterns, alwaysLeftAlone, failed, copied, toolRuns);
  EXPECT_GT(byPatterns, 300);
  EXPECT_GT(alwaysLeftAlone, 100);
  EXPECT_GT(failed, 150);
  EXPECT_GT(copied, 1500);
}

// The stamp is ours and "." and ".." are no entries: "*" and ".*" leave out neither.
TEST(ExclusionsUpdateTest, TheStampAndADirectorysOwnEntriesAreNeverLeftOut) {
  test::TempDir tmp;
  const std::string src = tmp / "src";
  const std::string tgt = tmp / "tgt";
  test::StampAt(src, "/elsewhere", 45400.0);
  ASSERT_EQ(mkdir(tgt.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((src + "/sub").c_str(), 0755), 0);
  ASSERT_TRUE(test::PutFile(src + "/.a", "a", test::kNewerFile));
  test::ManualClock clock;
  clock.Set(46000.0);
  const TDirInfo info(src, tgt, true,
                      std::make_shared<const TExclusions>(std::vector<std::string>{"*", ".*"}));
  const TPairPreview preview = PreviewDirPair(info, test::MakeTimeEnv(clock));
  // The source's stamp is the one thing to go over.
  ASSERT_EQ(preview.Rows.size(), 1U);
  EXPECT_EQ(preview.Rows[0].Path, kStampFileName);
  EXPECT_EQ(preview.LeftOut.ByPattern, std::vector<int>{2});
  TUpdateNotes notes;
  EXPECT_TRUE(UpdateDirPair(info, test::MakeTimeEnv(clock), nullptr, nullptr, &notes));
  EXPECT_EQ(notes.LeftOut.ByPattern, std::vector<int>{2});
  EXPECT_EQ(test::ListNames(tgt), std::vector<std::string>{std::string(kStampFileName)});
}

}  // namespace
}  // namespace tarvel
