#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tarvel::test {

// An INI file of an awkward shape, for the memory and time it takes to read and write.
struct CraftedIni {
  std::string shape;
  std::string text;
  std::vector<std::string> sections;  // every distinct section name in it
  std::string key;                    // a key the first of them holds
};

// A short name for number i: letters and digits, as few as the count allows.
inline std::string ShortName(std::size_t i) {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string name;
  do {
    name += kChars[i % 36];
    i /= 36;
  } while (i != 0);
  return name;
}

// Each shape at about `bytes` bytes, except the one 10 MiB line.
inline std::vector<CraftedIni> CraftedInis(std::size_t bytes) {
  std::vector<CraftedIni> out;
  auto add = [&](std::string shape, std::string key) -> CraftedIni& {
    out.push_back(CraftedIni{std::move(shape), {}, {}, std::move(key)});
    return out.back();
  };
  {
    CraftedIni& c = add("tiny sections", "k");
    for (std::size_t i = 0; c.text.size() < bytes; ++i) {
      c.sections.push_back(ShortName(i));
      c.text += "[" + c.sections.back() + "]\r\nk=1\r\n";
    }
  }
  {
    CraftedIni& c = add("one section repeated", "k");
    c.sections = {"a"};
    while (c.text.size() < bytes) c.text += "[a]\r\nk=1\r\n";
  }
  {
    CraftedIni& c = add("tiny keys, lone CRs", "a");
    c.sections = {"s"};
    c.text = "[s]\r";
    for (std::size_t i = 0; c.text.size() < bytes; ++i) c.text += ShortName(i) + "=\r";
  }
  {
    CraftedIni& c = add("one key repeated", "");
    c.sections = {"s"};
    c.text = "[s]\n";
    while (c.text.size() < bytes) c.text += "=\n";
  }
  {
    CraftedIni& c = add("two empty sections alternating", "");
    c.sections = {"", "a"};
    c.text = "[\r=1\r";
    while (c.text.size() < bytes) c.text += "[\r[a\r";
  }
  {
    CraftedIni& c = add("4096 section names cycling", "");
    for (std::size_t i = 0; i < 4096; ++i) c.sections.push_back(ShortName(i));
    c.text = "[a]\n=\n";
    for (std::size_t i = 0; c.text.size() < bytes; ++i) c.text += "[" + ShortName(i % 4096) + "]\n";
  }
  {
    CraftedIni& c = add("sections of tiny keys", "a");
    for (std::size_t i = 0; c.text.size() < bytes; ++i) {
      c.sections.push_back("s" + ShortName(i));
      c.text += "[" + c.sections.back() + "]\n";
      for (std::size_t k = 0; k < 200; ++k) c.text += ShortName(k) + "=\n";
    }
  }
  {
    // Every byte that can be a name by itself, so that each key line takes three bytes.
    std::vector<std::string> names;
    for (int b = 0x21; b <= 0xFF; ++b) {
      if (b != '=' && b != ';' && b != '[' && !(b >= 'A' && b <= 'Z')) {
        names.emplace_back(1, static_cast<char>(b));
      }
    }
    CraftedIni& c = add("sections of one-byte keys", "a");
    for (std::size_t i = 0; c.text.size() < bytes; ++i) {
      c.sections.push_back(ShortName(i));
      c.text += "[" + c.sections.back() + "\n";
      for (const std::string& name : names) c.text += name + "=\n";
    }
  }
  {
    // Headers of two bytes' name without the closing bracket, more names than are remembered.
    CraftedIni& c = add("short headers cycling", "");
    c.text = "[a\n=\n";
    for (std::size_t i = 36; i < 36 + 36 * 36; ++i) c.sections.push_back(ShortName(i));
    for (std::size_t i = 0; c.text.size() < bytes; ++i) {
      c.text += "[" + c.sections[i % c.sections.size()] + "\n";
    }
    c.sections.insert(c.sections.begin(), "a");
  }
  {
    // Profiles claiming more directories than they hold, each of which a load makes up.
    CraftedIni& c = add("settings claiming 99999 dirs", "RDDirCount");
    std::string names;
    std::string sections;
    std::size_t n = 0;
    for (; names.size() + sections.size() < bytes; ++n) {
      const std::string name = "p" + std::to_string(n);
      names += "Profile" + std::to_string(n) + "=" + name + "\r\n";
      c.sections.push_back(name + " profile");
      sections += "[" + c.sections.back() + "]\r\nRDDirCount=99999\r\nHDDirCount=99999\r\n";
    }
    c.text = "[Other options]\r\nCurProfile=p0\r\n[Profile names]\r\nProfile count=" +
             std::to_string(n) + "\r\n" + names + sections;
  }
  {
    CraftedIni& c = add("long lines", "k0");
    c.sections = {"s"};
    c.text = "[s]\r\n";
    for (std::size_t i = 0; c.text.size() < bytes; ++i) {
      c.text += "k" + std::to_string(i) + "=" + std::string(64 << 10, 'v') + "\r\n";
    }
  }
  {
    CraftedIni& c = add("long blanks around names", "k0");
    c.sections = {"s"};
    c.text = "[ " + std::string(64 << 10, ' ') + "s" + std::string(64 << 10, ' ') + "]\r\n";
    for (std::size_t i = 0; c.text.size() < bytes; ++i) {
      c.text += std::string(32 << 10, ' ') + "k" + std::to_string(i) + std::string(32 << 10, ' ') +
                "=1\r\n";
    }
  }
  {
    CraftedIni& c = add("one 10 MiB line", "k");
    c.sections = {"s"};
    c.text = "[s]\r\nk=" + std::string(10 << 20, 'v');
  }
  {
    CraftedIni& c = add("lone CRs", "k");
    c.sections = {"s"};
    c.text = "[s]\rk=1\r" + std::string(bytes, '\r');
  }
  return out;
}

}  // namespace tarvel::test
