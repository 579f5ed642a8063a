// Any bytes as an INI file. Every read answers within its limits, and writing one key and
// putting the file in place changes what that key reads and nothing else.
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/errors.h"
#include "platform/ini_file.h"
#include "platform/text_compare.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using tarvel::fuzz::Fail;

constexpr std::size_t kMaxValue = 2047;
constexpr std::size_t kMaxSectionsLooked = 32;
constexpr std::size_t kMaxKeysLooked = 64;

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Section names as a person reading the file would take them: the text between "[" and the
// last "]" of a header line.
std::vector<std::string> SectionNamesIn(std::string_view data) {
  std::vector<std::string> names = {"DirInfo", "Other options", "Profile names"};
  std::size_t i = 0;
  while (i < data.size() && names.size() < kMaxSectionsLooked) {
    std::size_t end = data.find_first_of("\r\n", i);
    if (end == std::string_view::npos) end = data.size();
    const std::string_view line = TrimBlanks(data.substr(i, end - i));
    if (line.starts_with('[')) {
      std::string_view inner = line.substr(1);
      if (const std::size_t close = inner.rfind(']'); close != std::string_view::npos) {
        inner = inner.substr(0, close);
      }
      names.emplace_back(inner);
    }
    i = end + 1;
  }
  return names;
}

// The key a write may target and the value it writes, both taken from the input's last line,
// so that the fuzzer steers them.
std::pair<std::string, std::string> KeyAndValueFrom(std::string_view data) {
  std::size_t start = data.find_last_of("\r\n");
  start = start == std::string_view::npos ? 0 : start + 1;
  std::string_view last = data.substr(start);
  const std::size_t eq = last.find('=');
  if (eq == std::string_view::npos || eq == 0) return {"CopyTime", std::string(last)};
  return {std::string(last.substr(0, eq)), std::string(last.substr(eq + 1))};
}

// The file's lines without their ends, split as the reader splits them.
std::map<std::string, int> LineCounts(std::string_view data) {
  std::map<std::string, int> counts;
  std::size_t i = 0;
  while (i < data.size()) {
    std::size_t end = data.find_first_of("\r\n", i);
    if (end == std::string_view::npos) end = data.size();
    ++counts[std::string(data.substr(i, end - i))];
    i = end + (data.substr(end).starts_with("\r\n") ? 2 : 1);
  }
  return counts;
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

using Contents = std::map<std::pair<std::string, std::string>, std::string>;

// Every value the sections hold, keyed by folded names.
Contents ReadAll(const tarvel::TIniFile& ini, const std::vector<std::string>& sections) {
  Contents all;
  for (const std::string& section : sections) {
    std::size_t looked = 0;
    for (const std::string& key : ini.ReadSection(section)) {
      if (++looked > kMaxKeysLooked) break;
      std::string value = ini.ReadString(section, key, "\x01a");
      if (value.size() > kMaxValue) Fail("value longer than 2047 bytes", key);
      // Two defaults, as the value itself may be either one.
      if (value == "\x01a" && ini.ReadString(section, key, "\x01b") == "\x01b") {
        Fail("listed key does not read", key);
      }
      int asInt = 0;
      const bool isInt = tarvel::ParseIniInteger(value, asInt);
      if (ini.ReadInteger(section, key, -7) != (isInt ? asInt : -7)) {
        Fail("integer read disagrees with the value's text", value);
      }
      if (ini.ReadBool(section, key, true) != (isInt ? asInt != 0 : true)) {
        Fail("boolean read disagrees with the value's text", value);
      }
      all.try_emplace({tarvel::FoldCase(TrimBlanks(section)), tarvel::FoldCase(TrimBlanks(key))},
                      std::move(value));
    }
  }
  return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string path = tarvel::fuzz::ScratchDir() + "/fuzz.ini";
  tarvel::fuzz::WriteWholeFile(path, bytes);

  const std::vector<std::string> sections = SectionNamesIn(bytes);
  const auto [key, value] = KeyAndValueFrom(bytes);
  const std::string& section = sections.size() > 3 ? sections[3] : sections[0];

  Contents before;
  bool written = false;
  {
    tarvel::TIniFile ini(path);
    before = ReadAll(ini, sections);
    try {
      ini.WriteString(section, key, value);
      ini.UpdateFile();
      written = true;
    } catch (const tarvel::EIniWriteError& e) {
      if (e.Path() != path) Fail("write error names another file", e.Path());
    }
  }

  // Every other line stays as it was: at most the written key's line is gone (replaced).
  std::map<std::string, int> gone = LineCounts(bytes);
  for (const auto& [line, n] : LineCounts(ReadBytes(path))) {
    if (auto it = gone.find(line); it != gone.end()) it->second -= n;
  }
  int lost = 0;
  for (const auto& [line, n] : gone) lost += n > 0 ? n : 0;
  if (lost > (written ? 1 : 0)) Fail("lines other than the written key's changed");

  const tarvel::TIniFile again(path);
  Contents after = ReadAll(again, sections);
  if (!written) {
    if (after != before) Fail("a refused write changed the file");
    return 0;
  }
  const std::string expected = value.size() > kMaxValue ? value.substr(0, kMaxValue) : value;
  const std::string got = again.ReadString(section, key, "");
  // A cut value may step back to the start of a letter.
  if (got != expected && !(value.size() > kMaxValue && expected.starts_with(got) &&
                           expected.size() - got.size() < 4)) {
    Fail("written value does not read back", got);
  }
  after.erase({tarvel::FoldCase(TrimBlanks(section)), tarvel::FoldCase(TrimBlanks(key))});
  before.erase({tarvel::FoldCase(TrimBlanks(section)), tarvel::FoldCase(TrimBlanks(key))});
  for (const auto& [name, old] : before) {
    const auto it = after.find(name);
    if (it == after.end()) Fail("a key vanished", name.first + "/" + name.second);
    if (it->second != old) Fail("another key changed", name.first + "/" + name.second);
  }
  return 0;
}
