#pragma once

#include <time.h>

#include <cstdlib>
#include <string>

namespace tarvel::test {

// The process's local time zone set for the life of the object, whatever the machine says: by
// default three hours east of UTC all year; or a POSIX zone rule.
class FixedZone {
 public:
  explicit FixedZone(const char* rule = "XYZ-3") {
    if (const char* tz = std::getenv("TZ")) old_ = tz, hadOld_ = true;
    setenv("TZ", rule, 1);
    tzset();
  }
  FixedZone(const FixedZone&) = delete;
  FixedZone& operator=(const FixedZone&) = delete;
  ~FixedZone() {
    if (hadOld_) {
      setenv("TZ", old_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  // The moment that is the given local time in the default zone.
  static time_t Local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return Utc(y, mo, d, h, mi, s) - time_t{3} * 3600;
  }
  static time_t Utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    struct tm tm = {};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    return timegm(&tm);
  }

 private:
  std::string old_;
  bool hadOld_ = false;
};

}  // namespace tarvel::test
