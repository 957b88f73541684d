// String lists, as the kit's code uses them.
//
// TStrings is the abstract list of text lines that several owners implement: the
// plain TStringList below, and the lines of the visual classes' multi-line text box,
// check list, list box and combo box (vcl/). Code that fills or reads a list of
// lines (the command-line runner, the settings file) takes a TStrings&.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TStrings {
 public:
  virtual ~TStrings() = default;

  // What every owner provides.
  virtual int Count() const = 0;
  virtual std::string Get(int index) const = 0;               // EListError when out of range
  virtual void Put(int index, std::string_view text) = 0;   // EListError when out of range
  virtual void Insert(int index, std::string_view text) = 0;
  virtual void Delete(int index) = 0;                         // EListError when out of range
  virtual void Clear() = 0;

  // Adds text at the end of the line at index (EListError when out of range). An owner
  // that can do so without rewriting the whole line does: a line that grows piece by
  // piece then costs the pieces, not its length at each one.
  virtual void Extend(int index, std::string_view text);

  // Built on the above.
  int Add(std::string_view text);  // appends; returns the new index
  void AddStrings(const TStrings& other);
  void Assign(const TStrings& other);
  int IndexOf(const std::string& text) const;  // letter case ignored; -1 when absent
  std::string operator[](int index) const { return Get(index); }

  // Name=value lines: the name is the text before the first "=", the value after it.
  std::string Names(int index) const;
  std::string ValueFromIndex(int index) const;
  int IndexOfName(const std::string& name) const;     // letter case ignored; -1 when absent
  std::string Values(const std::string& name) const;  // empty when absent
  void SetValue(const std::string& name, const std::string& value);

  // The whole list as one text: each line followed by CR LF.
  std::string Text() const;
  // Splits at CR LF, CR alone or LF alone; a break at the very end adds no empty line.
  void SetText(const std::string& text);
  // Comma-delimited form: items joined by ",", an item quoted with '"' (inner quotes
  // doubled) when it holds a blank, a comma, a quote or a control character.
  std::string CommaText() const;
  void SetCommaText(const std::string& text);

  // 8-bit Windows-1252 files (Windows paths). LoadFromFile reads any of the three line
  // ends; SaveToFile writes CR LF after each line. Failures raise EFOpenError-like
  // EInOutError / EFCreateError with the path in the message.
  void LoadFromFile(const std::string& winPath);
  void SaveToFile(const std::string& winPath) const;
};

// The lines' text is kept in blocks that never move: adding a line copies its text once
// and allocates only now and then, whatever the number of lines, so that a list of a
// tool's whole output grows at the pace of the output itself. The blocks hold at most
// three times the text the lines show, and a fixed amount, whatever the order of the
// changes: text no line shows any more is given back when it passes that.
class TStringList : public TStrings {
 public:
  TStringList() = default;
  TStringList(std::initializer_list<std::string> lines);
  TStringList(const TStringList& other);
  TStringList& operator=(const TStringList& other);
  TStringList(TStringList&& other) noexcept;
  TStringList& operator=(TStringList&& other) noexcept;

  int Count() const override { return static_cast<int>(entries_.size()); }
  std::string Get(int index) const override;
  void Put(int index, std::string_view text) override;
  void Insert(int index, std::string_view text) override;
  void Delete(int index) override;
  void Clear() override;
  void Extend(int index, std::string_view text) override;

  // A copy of the lines.
  std::vector<std::string> Lines() const;

 private:
  struct Block {
    std::unique_ptr<char[]> data;
    std::size_t size = 0;
    std::size_t used = 0;
  };
  struct Entry {
    const char* text = nullptr;  // null for an empty line
    std::size_t length = 0;
  };

  std::string_view View(const Entry& entry) const { return {entry.text, entry.length}; }
  const char* Store(std::string_view text, std::size_t room);
  bool AtTail(const Entry& entry) const;
  void Release(const Entry& entry);
  void CompactIfMostlyUnused();

  std::vector<Block> blocks_;
  std::vector<Entry> entries_;
  std::size_t shown_ = 0;  // bytes the entries show
  std::size_t kept_ = 0;   // bytes of all the blocks
};
