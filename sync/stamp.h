#pragma once

#include <string>
#include <string_view>

#include "platform/date_time.h"
#include "platform/sys_error.h"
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

// Never fails and never writes: whatever is missing reads as empty or 0. A stamp file that is
// a symbolic link is not followed: it reads as no stamp.
TStamp ReadStamp(const std::string& dir, const TTimeEnv& env);

// How far past the present a "CopyTime" may lie and still be believed: the clocks of two
// computers differ a little. In days, as TDateTime counts.
inline constexpr TDateTime kCopyTimeTolerance = 2.0 / (24 * 60);

// True for a "CopyTime" later than `now` beyond the tolerance: a clock set wrong or a stamp
// made by hand.
bool IsInFuture(TDateTime copyTime, TDateTime now);

// The source's "CopyTime" as the rule that keeps the target's edits may trust it: 0 (none) when
// it is missing or in the future, since a time no file has reached yet would make every edit
// look older than the last copy.
TDateTime TrustedCopyTime(const std::string& sourceDir, const TTimeEnv& env);
// The same for a "CopyTime" already read, at `now`.
TDateTime TrustedCopyTime(TDateTime copyTime, TDateTime now);

// Writes CopyedFrom = SourceDir and CopyTime = now into the stamp of TargetDir, on the disk
// when it returns, in one replacement of the file. A symbolic link in the stamp's place is
// replaced as an entry, never followed. Throws EIniWriteError when the file cannot be written;
// the old stamp then stays as it was.
void StampDirectory(const TDirInfo& info, const TTimeEnv& env);

// As StampDirectory, but the new stamp is the file `from` (another directory's stamp; a link
// is not followed) with the two keys set, put in place of TargetDir's in one replacement.
// Returns why `from` could not be read, in which case nothing was written.
TSysError StampDirectoryFrom(const TDirInfo& info, const TTimeEnv& env, const std::string& from);

}  // namespace tarvel
