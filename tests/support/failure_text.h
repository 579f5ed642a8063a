/*
 * Flattens update failures into plain strings that a test can compare as a vector. FailureText
 * picks fixed words for the operation and the reason and joins them to the name; FailureTexts does
 * so for a list and sorts the lines. Reasons that carry a system error include strerror's text,
 * which depends on the C library and locale.
 */
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "sync/pair_update.h"

namespace tarvel::test {

// "name|operation|reason", in short English words, so that a test states the failures it
// expects in one line each.
inline std::string FailureText(const TUpdateFailure& f) {
  // Stands for any operation that none of the tests below matches.
  const char* operation = "copy";
  if (f.Operation == TUpdateOperation::kReplace) operation = "replace";
  if (f.Operation == TUpdateOperation::kFlush) operation = "flush";
  if (f.Operation == TUpdateOperation::kReadSource) operation = "read source";
  if (f.Operation == TUpdateOperation::kReadTarget) operation = "read target";
  std::string reason;
  // There is no default case: a reason without a case here would leave the text empty and the line
  // ending in "|".
  switch (f.Reason) {
    case TUpdateReason::kSystem:
      reason = std::strerror(f.Error.Errno());
      break;
    case TUpdateReason::kReadOnly:
      reason = "read-only file";
      break;
    case TUpdateReason::kDirectory:
      reason = "is a directory";
      break;
    case TUpdateReason::kSymbolicLink:
      reason = "symbolic link, not followed";
      break;
    case TUpdateReason::kNotRegularFile:
      reason = "not a regular file";
      break;
    case TUpdateReason::kTrash:
      // The prefix keeps this apart from kSystem with the same errno: ENOENT gives "trash: No such
      // file or directory" here and the bare message there.
      reason = std::string("trash: ") + std::strerror(f.Error.Errno());
      break;
    case TUpdateReason::kNotDirectory:
      reason = "not a directory";
      break;
    case TUpdateReason::kOtherFileSystem:
      reason = "another file system, not entered";
      break;
    case TUpdateReason::kTooDeep:
      reason = "nested too deep, not entered";
      break;
    case TUpdateReason::kCaseClash:
      reason = "differs only by case from another, which this disk cannot keep apart";
      break;
    case TUpdateReason::kSourceChanged:
      reason = "changed while copied";
      break;
    case TUpdateReason::kUnreadDirectory:
      reason = std::string("not read whole: ") + std::strerror(f.Error.Errno());
      break;
    case TUpdateReason::kSubDirsOff:
      reason = "directory, subdirectories not updated";
      break;
    case TUpdateReason::kUnexamined:
      reason = std::string("not examined: ") + std::strerror(f.Error.Errno());
      break;
    case TUpdateReason::kTimeShiftConflict:
      reason = "time shift conflict";
      break;
  }
  // A flush of a.txt that met a symbolic link reads "a.txt|flush|symbolic link, not followed".
  return f.Name + "|" + operation + "|" + reason;
}

// The FailureText of each, sorted, so that a test need not know the order of the walk.
inline std::vector<std::string> FailureTexts(const std::vector<TUpdateFailure>& failures) {
  std::vector<std::string> out;
  out.reserve(failures.size());
  for (const TUpdateFailure& f : failures) out.push_back(FailureText(f));
  // Whole lines are compared byte by byte, so expected lists must follow that order: "B|..." comes
  // before "a|...", and "a.txt|..." before "a|...", as '.' is less than '|'. Duplicates are kept.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace tarvel::test
