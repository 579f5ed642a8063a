#pragma once

#include <cerrno>
#include <cstdint>

namespace tarvel {

// The system steps whose failure the file services report.
enum class TSysOp : uint8_t {
  kNone,
  kOpen,
  kRead,
  kWrite,
  kFsync,
  kClose,
  kRename,
  kLink,
  kUnlink,
  kMkdir,
  kStat,
  kSetTime,
  kListDir,
  kLock,
};

// A system failure: the step that failed and its errno value, both kept so that a caller can
// word the failure (from the errno, as the system would) and still tell the steps apart. A
// default value is no failure. Like std::error_code it converts to true when it holds one.
class TSysError {
 public:
  constexpr TSysError() = default;
  // `error` 0 makes no failure, whatever the step.
  constexpr TSysError(TSysOp op, int error) : op_(error != 0 ? op : TSysOp::kNone), errno_(error) {}

  constexpr TSysOp Op() const { return op_; }
  // The errno value; 0 when nothing failed.
  constexpr int Errno() const { return errno_; }
  constexpr bool Ok() const { return errno_ == 0; }
  constexpr explicit operator bool() const { return errno_ != 0; }

  friend constexpr bool operator==(const TSysError&, const TSysError&) = default;

 private:
  TSysOp op_ = TSysOp::kNone;
  int errno_ = 0;
};

// The failure of `op` that errno holds now.
inline TSysError LastSysError(TSysOp op) {
  return {op, errno};
}

}  // namespace tarvel
