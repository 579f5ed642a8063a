#include "sync/scan.h"

#include <memory>

#include "platform/errors.h"
#include "sync/stamp.h"

namespace tarvel {
namespace {

std::string Quoted(std::string_view opening, const std::string& dir) {
  std::string text(opening);
  text += '"';
  text += dir;
  text += "\"!!!";
  return text;
}

constexpr std::string_view kNoFrom = "Нет информации о том, откуда копирована директория ";
constexpr std::string_view kNoTime = "Нет информации о том, когда была скопирована директория ";

constexpr std::string_view kNotFull = "Путь к директории должен быть полным: ";
constexpr std::string_view kNotFullBoth = "Пути к директориям должны быть полными: ";

// A path that does not start at the root would be read and written relative to whatever the
// current directory happens to be; "G:\Work" from another system is such a path here.
bool IsFullPath(const std::string& dir) {
  return dir.starts_with('/');
}

void ReportNotFull(const std::string& rd, const std::string& hd, IErrorBox& box) {
  const bool rdFull = IsFullPath(rd);
  if (!rdFull && !IsFullPath(hd)) {
    box.ShowErrorBox(std::string(kNotFullBoth) + '"' + rd + "\", \"" + hd + '"');
  } else {
    box.ShowErrorBox(std::string(kNotFull) + '"' + (rdFull ? hd : rd) + '"');
  }
}

void ReportMissing(const std::string& dir, const TStamp& stamp, IErrorBox& box) {
  if (stamp.CopyedFrom.empty()) box.ShowErrorBox(Quoted(kNoFrom, dir));
  if (stamp.CopyTime == 0) box.ShowErrorBox(Quoted(kNoTime, dir));
}

// Once per pair: a clock set wrong on one computer usually dates both sides' stamps ahead.
void ReportFuture(const std::string& rd, const TStamp& rdStamp, const std::string& hd,
                  const TStamp& hdStamp, const TTimeEnv& env, IErrorBox& box) {
  const TDateTime now = env.Now();
  const bool rdAhead = IsInFuture(rdStamp.CopyTime, now);
  const std::string& dir = rdAhead ? rd : hd;
  const TStamp& stamp = rdAhead ? rdStamp : hdStamp;
  if (!rdAhead && !IsInFuture(hdStamp.CopyTime, now)) return;
  std::string text = "Время копирования директории \"";
  text += dir;
  text += "\" (";
  text += DateTimeToText(stamp.CopyTime, env.Format);
  text +=
      ") позже текущего. Часы одного из компьютеров, видимо, идут неверно; пока это так, "
      "файлы, заменяемые обновлением из этой директории, сохраняются в корзине.";
  box.ShowErrorBox(text);
}

}  // namespace

TPendingList ScanProfile(const TProfile& profile, const TTimeEnv& env, IErrorBox& box) {
  TPendingList result;
  for (size_t i = 0; i < profile.RDDirs.size(); ++i) {
    if (i >= profile.HDDirs.size()) throw EListIndexError(static_cast<long long>(i));
    const std::string& rd = profile.RDDirs[i];
    const std::string& hd = profile.HDDirs[i];
    if (!IsFullPath(rd) || !IsFullPath(hd)) {
      ReportNotFull(rd, hd, box);
      continue;
    }
    const TStamp rdStamp = ReadStamp(rd, env);
    const TStamp hdStamp = ReadStamp(hd, env);
    ReportMissing(rd, rdStamp, box);
    ReportMissing(hd, hdStamp, box);
    ReportFuture(rd, rdStamp, hd, hdStamp, env, box);

    const bool rdIsSource = rdStamp.CopyTime >= hdStamp.CopyTime;
    auto info = rdIsSource ? std::make_unique<TDirInfo>(rd, hd, profile.SubDirs)
                           : std::make_unique<TDirInfo>(hd, rd, profile.SubDirs);
    std::string text = info->SourceDir;
    result.Add(std::move(text), std::move(info));
  }
  return result;
}

}  // namespace tarvel
