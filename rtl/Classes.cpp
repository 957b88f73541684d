#include "rtl/Classes.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "rtl/SysUtils.h"
#include "winhost/winhost.h"

namespace {
[[noreturn]] void ListIndexError(int index) {
  throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

bool NeedsQuotes(const std::string& s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) <= ' ' || c == ',' || c == '"') return true;
  return false;
}
}  // namespace

int TStrings::Add(std::string_view text) {
  int index = Count();
  Insert(index, text);
  return index;
}

void TStrings::Extend(int index, std::string_view text) {
  std::string line = Get(index);
  line.append(text);
  Put(index, line);
}

// The lines other has now: a list added to itself doubles once.
void TStrings::AddStrings(const TStrings& other) {
  const int count = other.Count();
  for (int i = 0; i < count; ++i) Add(other.Get(i));
}

void TStrings::Assign(const TStrings& other) {
  if (&other == this) return;
  Clear();
  AddStrings(other);
}

int TStrings::IndexOf(const std::string& text) const {
  for (int i = 0; i < Count(); ++i)
    if (SameText(Get(i), text)) return i;
  return -1;
}

std::string TStrings::Names(int index) const {
  std::string line = Get(index);
  std::size_t eq = line.find('=');
  return eq == std::string::npos ? "" : line.substr(0, eq);
}

std::string TStrings::ValueFromIndex(int index) const {
  std::string line = Get(index);
  std::size_t eq = line.find('=');
  return eq == std::string::npos ? "" : line.substr(eq + 1);
}

int TStrings::IndexOfName(const std::string& name) const {
  for (int i = 0; i < Count(); ++i) {
    std::string line = Get(i);
    std::size_t eq = line.find('=');
    if (eq != std::string::npos && eq == name.size() && SameText(line.substr(0, eq), name)) return i;
  }
  return -1;
}

std::string TStrings::Values(const std::string& name) const {
  int i = IndexOfName(name);
  return i < 0 ? "" : ValueFromIndex(i);
}

void TStrings::SetValue(const std::string& name, const std::string& value) {
  int i = IndexOfName(name);
  if (value.empty()) {
    if (i >= 0) Delete(i);
  } else if (i < 0) {
    Add(name + "=" + value);
  } else {
    Put(i, name + "=" + value);
  }
}

std::string TStrings::Text() const {
  std::string r;
  for (int i = 0; i < Count(); ++i) r += Get(i) + "\r\n";
  return r;
}

void TStrings::SetText(const std::string& text) {
  Clear();
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      Add(text.substr(start, i - start));
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      start = ++i;
    } else {
      ++i;
    }
  }
  if (start < text.size()) Add(text.substr(start));
}

std::string TStrings::CommaText() const {
  if (Count() == 1 && Get(0).empty()) return "\"\"";
  std::string r;
  for (int i = 0; i < Count(); ++i) {
    if (i > 0) r += ',';
    std::string item = Get(i);
    if (NeedsQuotes(item))
      r += '"' + StringReplaceAll(item, "\"", "\"\"") + '"';
    else
      r += item;
  }
  return r;
}

void TStrings::SetCommaText(const std::string& text) {
  Clear();
  std::size_t i = 0;
  auto skipBlanks = [&] {
    while (i < text.size() && static_cast<unsigned char>(text[i]) <= ' ') ++i;
  };
  skipBlanks();
  while (i < text.size()) {
    std::string item;
    if (text[i] == '"') {
      ++i;
      while (i < text.size()) {
        if (text[i] == '"') {
          if (i + 1 < text.size() && text[i + 1] == '"') {
            item += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        item += text[i++];
      }
      // Text right after the closing quote, up to the next separator, belongs to the item.
      while (i < text.size() && text[i] != ',' && static_cast<unsigned char>(text[i]) > ' ') item += text[i++];
    } else {
      while (i < text.size() && text[i] != ',' && static_cast<unsigned char>(text[i]) > ' ') item += text[i++];
    }
    Add(item);
    skipBlanks();
    if (i < text.size() && text[i] == ',') {
      ++i;
      skipBlanks();
      if (i >= text.size()) Add("");
    }
  }
}

void TStrings::LoadFromFile(const std::string& winPath) {
  std::string bytes;
  try {
    bytes = winhost::ReadFile(winPath);
  } catch (const winhost::WinError& e) {
    throw EFOpenError("Cannot open file \"" + winPath + "\". " + SysErrorMessage(e.code()));
  }
  SetText(winhost::AnsiToUtf8(bytes));
}

void TStrings::SaveToFile(const std::string& winPath) const {
  try {
    winhost::WriteFile(winPath, winhost::Utf8ToAnsi(Text()));
  } catch (const winhost::WinError& e) {
    throw EFCreateError("Cannot create file \"" + winPath + "\". " + SysErrorMessage(e.code()));
  }
}

namespace {
// Blocks start small, for the many short lists, and grow to this size for long ones.
constexpr std::size_t kFirstBlock = 256;
constexpr std::size_t kLargestBlock = 64 * 1024;
// The blocks are compacted once they hold more than three times the text shown and this.
constexpr std::size_t kSlack = 4 * kLargestBlock;
}  // namespace

TStringList::TStringList(std::initializer_list<std::string> lines) {
  entries_.reserve(lines.size());
  for (const std::string& line : lines) Insert(Count(), line);
}

TStringList::TStringList(const TStringList& other) : TStrings() { *this = other; }

TStringList& TStringList::operator=(const TStringList& other) {
  if (&other == this) return *this;
  Clear();
  entries_.reserve(other.entries_.size());
  for (const Entry& entry : other.entries_) Insert(Count(), other.View(entry));
  return *this;
}

// The blocks move with their text: the entries stay true.
TStringList::TStringList(TStringList&& other) noexcept
    : TStrings(),
      blocks_(std::move(other.blocks_)),
      entries_(std::move(other.entries_)),
      shown_(other.shown_),
      kept_(other.kept_) {
  other.Clear();
}

TStringList& TStringList::operator=(TStringList&& other) noexcept {
  if (&other == this) return *this;
  blocks_ = std::move(other.blocks_);
  entries_ = std::move(other.entries_);
  shown_ = other.shown_;
  kept_ = other.kept_;
  other.Clear();
  return *this;
}

std::string TStringList::Get(int index) const {
  if (index < 0 || index >= Count()) ListIndexError(index);
  return std::string(View(entries_[static_cast<std::size_t>(index)]));
}

void TStringList::Put(int index, std::string_view text) {
  if (index < 0 || index >= Count()) ListIndexError(index);
  Entry& entry = entries_[static_cast<std::size_t>(index)];
  std::size_t room = text.size();
  if (AtTail(entry)) {
    // The last text stored: rewritten in place when the new one fits there.
    Block& block = blocks_.back();
    const std::size_t start = static_cast<std::size_t>(entry.text - block.data.get());
    if (!text.empty() && text.size() <= block.size - start) {
      std::memmove(block.data.get() + start, text.data(), text.size());
      block.used = start + text.size();
      shown_ = shown_ - entry.length + text.size();
      entry.length = text.size();
      CompactIfMostlyUnused();
      return;
    }
    // A line that grows read by read: room for as much again, so that it moves to a new
    // block only each time it has doubled.
    room = 2 * text.size();
  }
  Release(entry);
  entry = {Store(text, room), text.size()};
  shown_ += text.size();
  CompactIfMostlyUnused();
}

// The last text stored grows in place while its block has room; when it has to move, it
// gets room for as much again (Put).
void TStringList::Extend(int index, std::string_view text) {
  if (index < 0 || index >= Count()) ListIndexError(index);
  if (text.empty()) return;
  Entry& entry = entries_[static_cast<std::size_t>(index)];
  if (AtTail(entry)) {
    Block& block = blocks_.back();
    if (block.size - block.used >= text.size()) {
      std::memcpy(block.data.get() + block.used, text.data(), text.size());
      block.used += text.size();
      entry.length += text.size();
      shown_ += text.size();
      return;
    }
  }
  TStrings::Extend(index, text);
}

void TStringList::Insert(int index, std::string_view text) {
  if (index < 0 || index > Count()) ListIndexError(index);
  const Entry entry{Store(text, text.size()), text.size()};
  shown_ += text.size();
  if (index == Count())
    entries_.push_back(entry);
  else
    entries_.insert(entries_.begin() + index, entry);
}

void TStringList::Delete(int index) {
  if (index < 0 || index >= Count()) ListIndexError(index);
  Release(entries_[static_cast<std::size_t>(index)]);
  entries_.erase(entries_.begin() + index);
  if (entries_.capacity() > 4 * entries_.size() + 64) entries_.shrink_to_fit();
  CompactIfMostlyUnused();
}

void TStringList::Clear() {
  std::vector<Entry>().swap(entries_);
  std::vector<Block>().swap(blocks_);
  shown_ = 0;
  kept_ = 0;
}

std::vector<std::string> TStringList::Lines() const {
  std::vector<std::string> lines;
  lines.reserve(entries_.size());
  for (const Entry& entry : entries_) lines.emplace_back(View(entry));
  return lines;
}

// Copies text into the last block, or into a new one of at least room bytes when it does
// not fit there.
const char* TStringList::Store(std::string_view text, std::size_t room) {
  if (text.empty()) return nullptr;
  if (blocks_.empty() || blocks_.back().size - blocks_.back().used < text.size()) {
    std::size_t size = blocks_.empty() ? kFirstBlock : std::min(blocks_.back().size * 2, kLargestBlock);
    size = std::max(size, room);
    blocks_.push_back({std::make_unique_for_overwrite<char[]>(size), size, 0});
    kept_ += size;
  }
  Block& block = blocks_.back();
  char* at = block.data.get() + block.used;
  std::memcpy(at, text.data(), text.size());
  block.used += text.size();
  return at;
}

// Whether the entry's text is the last one stored.
bool TStringList::AtTail(const Entry& entry) const {
  if (entry.text == nullptr || blocks_.empty()) return false;
  const Block& block = blocks_.back();
  return entry.text + entry.length == block.data.get() + block.used;
}

// The entry's text is no longer shown: the last text stored is taken back at once, and
// its block with it when nothing else is in it.
void TStringList::Release(const Entry& entry) {
  shown_ -= entry.length;
  if (!AtTail(entry)) return;
  Block& block = blocks_.back();
  block.used -= entry.length;
  if (block.used == 0) {
    kept_ -= block.size;
    blocks_.pop_back();
  }
}

// Copies the shown text into one block, when the blocks hold more than three times it.
void TStringList::CompactIfMostlyUnused() {
  if (kept_ <= 3 * shown_ + kSlack) return;
  std::vector<Block> old;
  old.swap(blocks_);
  kept_ = 0;
  for (Entry& entry : entries_) entry.text = Store(View(entry), shown_);
}
