#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/errors.h"
#include "platform/text_compare.h"

namespace tarvel {

// An ordered list of texts, each optionally carrying an object that the list owns. Never
// sorted; equal texts may repeat. Lookup is by case-insensitive equality, first match wins.
template <class T>
class TStringList {
 public:
  struct Entry {
    std::string Text;
    std::unique_ptr<T> Object;
  };

  int Count() const { return static_cast<int>(entries_.size()); }
  bool Empty() const { return entries_.empty(); }

  void Add(std::string text, std::unique_ptr<T> object = nullptr) {
    entries_.push_back(Entry{std::move(text), std::move(object)});
  }

  // Puts an entry back at `index` (0 to Count()), the later ones moving down.
  void Insert(int index, std::string text, std::unique_ptr<T> object = nullptr) {
    if (index < 0 || static_cast<size_t>(index) > entries_.size()) throw EListIndexError(index);
    entries_.insert(entries_.begin() + index, Entry{std::move(text), std::move(object)});
  }

  const std::string& Strings(int index) const { return At(index).Text; }
  T* Objects(int index) const { return At(index).Object.get(); }

  // Index of the first entry whose text equals `text` without regard to case, or -1.
  int IndexOf(std::string_view text) const {
    for (size_t i = 0; i < entries_.size(); ++i) {
      if (SameText(entries_[i].Text, text)) return static_cast<int>(i);
    }
    return -1;
  }

  // Takes the entry off the list and hands its object to the caller.
  std::unique_ptr<T> Extract(int index) {
    At(index);
    std::unique_ptr<T> object = std::move(entries_[index].Object);
    entries_.erase(entries_.begin() + index);
    return object;
  }

  void Delete(int index) { Extract(index); }
  void Clear() { entries_.clear(); }

  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

 private:
  const Entry& At(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= entries_.size()) throw EListIndexError(index);
    return entries_[index];
  }

  std::vector<Entry> entries_;
};

}  // namespace tarvel
