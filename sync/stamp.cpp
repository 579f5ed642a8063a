#include "sync/stamp.h"

#include <cmath>

#include "platform/ini_file.h"
#include "platform/paths.h"

namespace tarvel {

std::string StampPath(std::string_view dir) {
  return JoinPath(dir, kStampFileName);
}

TStamp ReadStamp(const std::string& dir, const TTimeEnv& env) {
  // kReplace reads without following a link: a link in the stamp's place is not our stamp.
  const TIniFile ini(StampPath(dir), TIniLinks::kReplace);
  TStamp stamp;
  stamp.CopyedFrom = ini.ReadString(kStampSection, kCopyedFromKey, "");
  const std::string time = ini.ReadString(kStampSection, kCopyTimeKey, "");
  if (!time.empty()) {
    stamp.CopyTime = TextToDateTime(time, env.Format, env.Now()).value_or(0.0);
  }
  return stamp;
}

bool IsInFuture(TDateTime copyTime, TDateTime now) {
  // In whole milliseconds: a day's fraction cannot hold "two minutes later" exactly.
  constexpr double kMsPerDay = 86400000.0;
  return std::llround((copyTime - now) * kMsPerDay) > std::llround(kCopyTimeTolerance * kMsPerDay);
}

TDateTime TrustedCopyTime(const std::string& sourceDir, const TTimeEnv& env) {
  return TrustedCopyTime(ReadStamp(sourceDir, env).CopyTime, env.Now());
}

TDateTime TrustedCopyTime(TDateTime copyTime, TDateTime now) {
  return IsInFuture(copyTime, now) ? 0 : copyTime;
}

namespace {

void WriteStamp(TIniFile& ini, const TDirInfo& info, const TTimeEnv& env) {
  ini.WriteString(kStampSection, kCopyedFromKey, info.SourceDir);
  // The moment of stamping, after the copies.
  ini.WriteString(kStampSection, kCopyTimeKey, DateTimeToText(env.Now(), env.Format));
  ini.UpdateFile();
}

}  // namespace

void StampDirectory(const TDirInfo& info, const TTimeEnv& env) {
  // The stamp belongs to the directory: a link in its place is replaced, never written through.
  TIniFile ini(StampPath(info.TargetDir), TIniLinks::kReplace);
  WriteStamp(ini, info, env);
}

TSysError StampDirectoryFrom(const TDirInfo& info, const TTimeEnv& env, const std::string& from) {
  TIniFile ini(StampPath(info.TargetDir), TIniLinks::kReplace);
  if (const TSysError err = ini.LoadContentsOf(from)) return err;
  WriteStamp(ini, info, env);
  return {};
}

}  // namespace tarvel
