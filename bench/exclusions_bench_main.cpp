// exclusions-bench: the time one question to the matcher takes (TExclusions::LeftOutBy), for
// typical patterns and for those meant to make a matcher backtrack, run out of memory or crawl:
// a thousand patterns, a pattern of 10,000 stars, lines of 100,000 characters. Prints the
// median time per call of several rounds, and the time to compile each list.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "sync/exclusions.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// Median over rounds of the time per call, in microseconds.
double PerCallMicros(const std::function<int()>& call, int calls) {
  std::vector<double> rounds;
  int sink = 0;
  for (int r = 0; r < 7; ++r) {
    const auto start = Clock::now();
    for (int i = 0; i < calls; ++i) sink += call();
    rounds.push_back(Seconds(Clock::now() - start) * 1e6 / calls);
  }
  std::sort(rounds.begin(), rounds.end());
  // Keeps the calls from being optimised away.
  if (sink == 42) std::puts("");
  return rounds[rounds.size() / 2];
}

struct Case {
  const char* what;
  std::vector<std::string> lines;
  std::string rel;
  std::string name;
  bool isDir;
  int calls;
};

}  // namespace

int main() {
  std::vector<std::string> thousand;
  thousand.reserve(1000);
  for (int i = 0; i < 1000; ++i) thousand.push_back("*" + std::to_string(i) + "*.none");
  std::string backtrack;
  for (int i = 0; i < 120; ++i) backtrack += "a*";
  backtrack += "b";
  std::string deep;
  for (int i = 0; i < 50000; ++i) deep += "*/";
  const std::vector<std::string> typical = {
      "~$*",   ".~lock.*#",     "Thumbs.db", ".DS_Store", "*.tmp",   "*.bak",      "build/",
      "/out/", "node_modules/", "*.o",       "*.pyc",     "*.swp",   "*~",         "desktop.ini",
      "*.log", "__pycache__/",  ".git/",     "cache/",    ".cache/", "docs/*.pdf",
  };
  const std::string longName(255, 'a');
  const std::vector<Case> cases = {
      {"20 typical patterns, a name none matches", typical, "sub/", "note-012345.txt", false,
       200000},
      {"20 typical patterns, a Cyrillic name", typical, "", "Отчёт за квартал.docx", false, 200000},
      {"no patterns, a folder (the systems' names alone)", {}, "", "build", true, 1000000},
      {"1,000 patterns, none matching", thousand, "", "note-x.txt", false, 2000},
      {"1,000 patterns, a name of 255 bytes", thousand, "", longName, false, 500},
      {"10,000 stars, a name of 255 bytes", {std::string(10000, '*')}, "", longName, false, 100000},
      {"\"a*\" 120 times then \"b\", 255 \"a\"", {backtrack}, "", longName, false, 2000},
      {"lines of 100,000 characters (unusable) and 99,999 stars then \"x\"",
       {std::string(100000, 'x'), std::string(100000, '?'), deep, std::string(99999, '*') + "x"},
       "",
       longName,
       false,
       100000},
      {"a name of 100,000 bytes against 1,000 patterns", thousand, "", std::string(100000, 'n'),
       false, 20},
  };
  std::printf("%-70s %12s %14s\n", "case", "compile ms", "per call us");
  for (const Case& c : cases) {
    const auto start = Clock::now();
    const tarvel::TExclusions exclusions(c.lines);
    const double compileMs = Seconds(Clock::now() - start) * 1e3;
    const double micros =
        PerCallMicros([&] { return exclusions.LeftOutBy(c.rel, c.name, c.isDir); }, c.calls);
    std::printf("%-70s %12.3f %14.3f\n", c.what, compileMs, micros);
  }
  return 0;
}
