// pair-update [--subdirs] [--exclude PATTERN]... SOURCE TARGET: brings TARGET up to date from
// SOURCE and stamps it, as the application's update does, under the user's locale: a replaced
// edit goes to the trash, and what the window's report names is printed; with --subdirs the whole
// tree, as for a profile with its subdirectory option on; each --exclude is one line of the
// profile's list of patterns.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/date_time.h"
#include "sync/exclusions.h"
#include "sync/pair_update.h"
#include "sync/profile.h"

namespace {

void AppendHexEscape(std::string& out, unsigned char c) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out += "\\x";
  out += kDigits[c >> 4];
  out += kDigits[c & 15];
}

// A byte below 0x80: control bytes and the backslash as C escapes, any other as it is.
void AppendAscii(std::string& out, unsigned char c) {
  switch (c) {
    case '\\':
      out += "\\\\";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\r':
      out += "\\r";
      return;
    default:
      break;
  }
  if (c < 0x20 || c == 0x7f) {
    AppendHexEscape(out, c);
  } else {
    out += static_cast<char>(c);
  }
}

// The length of the valid UTF-8 sequence of two to four bytes at text[i], or 0. Over-long
// forms, surrogates and C1 controls are not valid here either.
size_t ValidSequenceLength(std::string_view text, size_t i) {
  const auto byte = [text, i](size_t k) { return static_cast<unsigned char>(text[i + k]); };
  const unsigned char c = byte(0);
  const size_t length = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 ? 2 : 0;
  if (length == 0 || c > 0xf4 || i + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(k) & 0xc0) != 0x80) return 0;
  }
  const unsigned char c1 = byte(1);
  const bool forbidden = (c == 0xc2 && c1 < 0xa0) || (c == 0xe0 && c1 < 0xa0) ||
                         (c == 0xed && c1 >= 0xa0) || (c == 0xf0 && c1 < 0x90) ||
                         (c == 0xf4 && c1 >= 0x90);
  return forbidden ? 0 : length;
}

// Names come from the disk: a line break or a terminal's control sequence in one must not
// forge or hide a line. Control bytes, backslashes and bytes outside valid UTF-8 are written
// as C escapes; any other text stays readable as it is.
std::string Escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      AppendAscii(out, c);
      ++i;
      continue;
    }
    const size_t length = ValidSequenceLength(text, i);
    if (length == 0) {
      AppendHexEscape(out, c);
      ++i;
    } else {
      out.append(text, i, length);
      i += length;
    }
  }
  return out;
}

std::string FailureText(const tarvel::TUpdateFailure& f) {
  using tarvel::TUpdateReason;
  switch (f.Reason) {
    case TUpdateReason::kSystem:
      return std::strerror(f.Error.Errno());
    case TUpdateReason::kReadOnly:
      return "read-only file";
    case TUpdateReason::kDirectory:
      return "is a directory";
    case TUpdateReason::kSymbolicLink:
      return "symbolic link, not followed";
    case TUpdateReason::kNotRegularFile:
      return "not a regular file";
    case TUpdateReason::kNotDirectory:
      return "not a directory";
    case TUpdateReason::kOtherFileSystem:
      return "another file system, not entered";
    case TUpdateReason::kTooDeep:
      return "nested too deep, not entered";
    case TUpdateReason::kCaseClash:
      return "differs only by case from another, which this disk cannot keep apart";
    case TUpdateReason::kSourceChanged:
      return "changed while it was copied";
    case TUpdateReason::kTimeShiftConflict:
      return "kept: the files differ and, with the disk's times shifted, neither reads newer";
    case TUpdateReason::kTrash:
      return std::string("not replaced, its version could not go to the trash: ") +
             std::strerror(f.Error.Errno());
    case TUpdateReason::kSubDirsOff:
      return "a directory, left alone without --subdirs";
    case TUpdateReason::kUnreadDirectory:
      return std::string(f.Operation == tarvel::TUpdateOperation::kReadSource ? "source"
                                                                              : "target") +
             " directory not read whole, nothing in it changed: " + std::strerror(f.Error.Errno());
    case TUpdateReason::kUnexamined:
      return std::string("could not be examined in the ") +
             (f.Operation == tarvel::TUpdateOperation::kReadSource ? "source" : "target") +
             ", left as it is: " + std::strerror(f.Error.Errno());
  }
  return {};
}

std::string RefusalText(const tarvel::TRefusedTrash& r) {
  using tarvel::TTrashRefusal;
  switch (r.Reason) {
    case TTrashRefusal::kNotSticky:
      return "a shared trash without the sticky bit";
    case TTrashRefusal::kNotDirectory:
      return "a link or a file in its place";
    case TTrashRefusal::kNotOurs:
      return "owned by another user";
    case TTrashRefusal::kOpenToOthers:
      return "others can write to it";
    case TTrashRefusal::kNetwork:
      return "a network file system";
    case TTrashRefusal::kSystem:
      return std::strerror(r.Error.Errno());
  }
  return {};
}

const char* ProblemText(tarvel::TPatternProblem problem) {
  using tarvel::TPatternProblem;
  switch (problem) {
    case TPatternProblem::kNoName:
      return "names nothing";
    case TPatternProblem::kEmptyName:
      return "an empty name between slashes";
    case TPatternProblem::kDotName:
      return "\".\" and \"..\" name no entry";
    case TPatternProblem::kTooLong:
      return "longer than any name (255 bytes) or path (4096 bytes)";
    case TPatternProblem::kNulByte:
      return "holds a NUL byte";
  }
  return "";
}

// False for folders alone is the update's rule, not a failure: said as such.
const char* ResultText(bool ok, const std::vector<tarvel::TUpdateFailure>& failures) {
  if (ok) return "true";
  const bool onlyFolders =
      !failures.empty() &&
      std::all_of(failures.begin(), failures.end(), [](const tarvel::TUpdateFailure& f) {
        return tarvel::IsFolderNotEntered(f.Reason);
      });
  return onlyFolders ? "false (only folders left alone without --subdirs)" : "false";
}

struct TArgs {
  bool SubDirs = false;
  std::vector<std::string> Patterns;
  const char* Source = nullptr;
  const char* Target = nullptr;
};

// False for a command line that is not ours.
bool ParseArgs(int argc, char** argv, TArgs& args) {
  std::vector<const char*> dirs;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--subdirs") == 0) {
      args.SubDirs = true;
    } else if (std::strcmp(argv[i], "--exclude") == 0) {
      if (i + 1 == argc) return false;
      args.Patterns.emplace_back(argv[++i]);
    } else if (std::strncmp(argv[i], "--", 2) == 0) {
      return false;  // a mistyped option is no directory: "./--name" names one
    } else {
      dirs.push_back(argv[i]);
    }
  }
  if (dirs.size() != 2) return false;
  args.Source = dirs[0];
  args.Target = dirs[1];
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  TArgs args;
  if (!ParseArgs(argc, argv, args)) {
    std::fprintf(stderr, "usage: %s [--subdirs] [--exclude PATTERN]... SOURCE TARGET\n",
                 argc > 0 ? argv[0] : "pair-update");
    return 2;
  }
  auto exclusions = std::make_shared<const tarvel::TExclusions>(args.Patterns);
  // A pattern the user meant but the program cannot use is not dropped unsaid.
  for (const tarvel::TUnusablePattern& u : exclusions->Unusable()) {
    std::fprintf(stderr, "error: unusable pattern: %s: %s\n", Escaped(u.Text).c_str(),
                 ProblemText(u.Problem));
  }
  if (!exclusions->Unusable().empty()) return 2;
  const char* source = args.Source;
  const char* target = args.Target;
  // The failures are printed also when the stamp write then fails: the update did its work
  // before that, and the window shows both.
  std::vector<tarvel::TUpdateFailure> failures;
  tarvel::TUpdateNotes notes;
  const auto printFailures = [&failures, &notes, &exclusions] {
    for (const tarvel::TUpdateFailure& f : failures) {
      std::printf("failed: %s: %s\n", Escaped(f.Name).c_str(), FailureText(f).c_str());
    }
    for (const tarvel::TKeptVersion& k : notes.Trashed) {
      std::printf("previous version in the trash: %s: %s\n", Escaped(k.Name).c_str(),
                  Escaped(k.TrashPath).c_str());
    }
    for (const tarvel::TRefusedTrash& r : notes.RefusedTrash) {
      std::printf("trash passed over: %s: %s\n", Escaped(r.Dir).c_str(), RefusalText(r).c_str());
    }
    for (const std::string& name : notes.TargetNewer) {
      std::printf("kept, the target's is newer: %s\n", Escaped(name).c_str());
    }
    const tarvel::TLeftOutCounts& leftOut = notes.LeftOut;
    for (size_t i = 0; i < leftOut.ByPattern.size(); ++i) {
      if (leftOut.ByPattern[i] == 0) continue;
      std::printf("left out by %s: %d\n", Escaped(exclusions->Patterns()[i]).c_str(),
                  leftOut.ByPattern[i]);
    }
    if (leftOut.AlwaysLeftAlone != 0) {
      std::printf("left out, a system's trash or own folder: %d\n", leftOut.AlwaysLeftAlone);
    }
    if (const tarvel::TTimeShiftNote& shift = notes.TimeShift; shift.DiskAhead != 0) {
      std::printf(
          "disk times shifted: %+lld min; read as unchanged: %d; against the times as "
          "they read: %d; conflicts: %d\n",
          static_cast<long long>(shift.DiskAhead / 60), shift.Unchanged, shift.Turned,
          shift.Conflicts);
    }
  };
  try {
    const tarvel::TTimeEnv env = tarvel::TTimeEnv::FromUserLocale();
    const bool ok =
        tarvel::UpdateDirPair(tarvel::TDirInfo(source, target, args.SubDirs, exclusions), env,
                              &failures, nullptr, &notes);
    std::printf("result: %s\n", ResultText(ok, failures));
    printFailures();
    return std::fflush(stdout) == 0 ? 0 : 1;
  } catch (const std::exception& e) {
    printFailures();
    std::fflush(stdout);
    std::fprintf(stderr, "error: %s\n", Escaped(e.what()).c_str());
    return 1;
  }
}
