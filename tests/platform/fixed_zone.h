#pragma once

#include <time.h>

#include <cstdlib>
#include <string>

namespace tarvel::test {

// Local time three hours east of UTC all year, whatever the machine says.
class FixedZone {
 public:
  FixedZone() {
    if (const char* tz = std::getenv("TZ")) old_ = tz, hadOld_ = true;
    setenv("TZ", "XYZ-3", 1);
    tzset();
  }
  ~FixedZone() {
    if (hadOld_) {
      setenv("TZ", old_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  // The moment that is the given local time in this zone.
  static time_t Local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    struct tm tm = {};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    return timegm(&tm) - 3 * 3600;
  }

 private:
  std::string old_;
  bool hadOld_ = false;
};

}  // namespace tarvel::test
