#pragma once

#include <string>
#include <string_view>

#include "platform/date_time.h"
#include "sync/profile.h"

namespace tarvel {

// Every synchronised directory holds this file; section "DirInfo" says where its contents
// were last copied from and when.
inline constexpr std::string_view kStampFileName = "Tarvel.ini";
inline constexpr std::string_view kStampSection = "DirInfo";
inline constexpr std::string_view kCopyedFromKey = "CopyedFrom";
inline constexpr std::string_view kCopyTimeKey = "CopyTime";

struct TStamp {
  std::string CopyedFrom;  // empty when missing
  TDateTime CopyTime = 0;  // 0 when missing, empty or unreadable
};

// The directory's text, a separator and the file name; a trailing separator is not checked.
std::string StampPath(std::string_view dir);

// Never fails and never writes: whatever is missing reads as empty or 0.
TStamp ReadStamp(const std::string& dir, const TTimeEnv& env);

// Writes CopyedFrom = SourceDir and CopyTime = now into the stamp of TargetDir, on the disk
// when it returns, in one replacement of the file. A symbolic link in the stamp's place is
// replaced as an entry, never followed. Throws EIniWriteError when the file cannot be written;
// the old stamp then stays as it was.
void StampDirectory(const TDirInfo& info, const TTimeEnv& env);

// As StampDirectory, but the new stamp is the file `from` (another directory's stamp; a link
// is not followed) with the two keys set, put in place of TargetDir's in one replacement.
// Returns 0, or the errno value why `from` could not be read, in which case nothing was
// written.
int StampDirectoryFrom(const TDirInfo& info, const TTimeEnv& env, const std::string& from);

}  // namespace tarvel
