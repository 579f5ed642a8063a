#include "sync/stamp.h"

#include "platform/ini_file.h"
#include "platform/paths.h"

namespace tarvel {

std::string StampPath(std::string_view dir) {
  return JoinPath(dir, kStampFileName);
}

TStamp ReadStamp(const std::string& dir, const TTimeEnv& env) {
  const TIniFile ini(StampPath(dir));
  TStamp stamp;
  stamp.CopyedFrom = ini.ReadString(kStampSection, kCopyedFromKey, "");
  const std::string time = ini.ReadString(kStampSection, kCopyTimeKey, "");
  if (!time.empty()) {
    stamp.CopyTime = TextToDateTime(time, env.Format, env.Now()).value_or(0.0);
  }
  return stamp;
}

void StampDirectory(const TDirInfo& info, const TTimeEnv& env) {
  TIniFile ini(StampPath(info.TargetDir));
  ini.WriteString(kStampSection, kCopyedFromKey, info.SourceDir);
  // The moment of stamping, after the copies.
  ini.WriteString(kStampSection, kCopyTimeKey, DateTimeToText(env.Now(), env.Format));
  ini.UpdateFile();
}

}  // namespace tarvel
