#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/date_time.h"
#include "platform/dir_search.h"
#include "sync/profile.h"

namespace tarvel {

// A file that an update could not bring up to date, and why.
// Below the pair's top level, names carry their path inside the pair ("sub/dir/file").
struct TUpdateFailure {
  std::string Name;       // as the target has it for a replacement, as the source for a new file
  std::string Operation;  // "replace", "copy" or "flush"
  std::string Reason;     // the system's text, or a short one such as "read-only file"
};

// One file to put into the target: the source entry, and the target entry it replaces or -1
// for a new file.
struct TPlannedCopy {
  int Source;
  int Target;
};

struct TPairPlan {
  // Replacements in target-listing order, then new files in source-listing order.
  std::vector<TPlannedCopy> Copies;
  // With subdirectories: the directories to walk, those both sides have in target-listing
  // order, then those to be made (Target -1) in source-listing order.
  std::vector<TPlannedCopy> SubDirs;
  // Cleared by an entry that had to be left alone: a directory, a read-only target file.
  bool Ok = true;
  // Those of them that are files.
  std::vector<TUpdateFailure> Failures;
};

// True for a file a killed update can have left behind: a regular file whose name has the exact
// shape of our temporary names (temp_name.h). It is never treated as an entry; any other name,
// even one starting with the same prefix, is an ordinary entry on both sides.
bool IsLeftoverTemp(const TDirListing& listing, int index);

// Which directory of an update a plan is for.
struct TPlanLevel {
  // The update walks subdirectories: a directory of the source is paired with the target's of
  // the same name, or is to be made, rather than left alone; "." and ".." take no part; a
  // directory against anything else on the other side is a failure, whatever the times.
  bool SubDirs = false;
  // The pair's own directory, where the stamp file lives. Below it a file of the stamp's name
  // is an ordinary file.
  bool Top = true;
};

// Decides what an update does, without touching the disk. A target entry is replaced when the
// first source entry of the same name (without regard to case) is strictly newer, unless the
// target entry is read-only or a directory; a source entry is added when no target entry has
// its name. Times compare at their DOS resolution.
TPairPlan PlanDirPairUpdate(const TDirListing& target, const TDirListing& source,
                            TPlanLevel level = {});

// How deep below the pair's top level an update walks: each level holds two directories open.
// A directory deeper than this is a failure and is not entered.
inline constexpr int kMaxSubDirDepth = 200;

// Told how an update goes, on the calling thread, so that a window can show it. An update
// without one pays a null test per file.
class IUpdateObserver {
 public:
  virtual ~IUpdateObserver() = default;
  // The files the update will put into the target and their size in bytes, before any of them.
  virtual void Planned(int files, int64_t bytes) = 0;
  // One of them is done, copied or not.
  virtual void FileDone(int64_t bytes) = 0;
};

// Brings TargetDir up to date from SourceDir at the top level (with info.SubDirs, in the whole
// tree: see below), then stamps TargetDir. A
// replaced file keeps the target entry's name; it is written beside the old one and renamed
// over it, so a failed copy leaves the old file as it was. Leftover temporary files of a
// killed update are removed first. Every copy is on the disk before the stamp is written. The
// target's stamp goes into place once, at the end: when the source's stamp file is to replace
// the target's (or to be added), the new stamp is made from it with the two keys set.
// Returns true when every file that had to be replaced or added was; each file that was not
// goes to `failures` (appended) when given; `observer`, when given, hears of the plan and of
// each file. Throws EIniWriteError when the stamp cannot be written, and also (with the
// stamp's full path) when the copies could not be flushed, since stamping then would claim
// data the disk may not hold; `failures` is filled either way. The process's current directory
// is not used or changed.
//
// With info.SubDirs the same holds in every directory of the source's tree, walked depth
// first: each subdirectory of the source goes into the target's of the same name (matched as
// files are), which is made when missing, and gets the source's modification time once its
// contents are in place, when the walk made or changed it. Links are not followed, no other
// file system mounted inside either tree is entered, and a directory against a file is a
// failure, not entered. Only the top holds the stamp. The observer hears of the whole tree's
// plan first (a walk that only reads) and of each file as it goes. Memory follows the widest
// directory, not the tree: one directory's listings at a time, and along the path the names of
// subdirectories still to walk. A failed flush names each directory that received files, by
// its path inside the pair with a "/" at the end ("./" for the top).
bool UpdateDirPair(const TDirInfo& info, const TTimeEnv& env,
                   std::vector<TUpdateFailure>* failures = nullptr,
                   IUpdateObserver* observer = nullptr);

}  // namespace tarvel
