// What the component classes share inside fib/: text conversion, status vectors,
// parameter blocks and the prepared statement.
#pragma once

#include <ibase.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fib/pFIB.h"

static_assert(sizeof(FB_API_HANDLE) == sizeof(std::uint32_t), "handles are 32-bit here");

namespace fib {

// UTF-8 -> ISO8859_1; EFIBError, quoting the text, for a character outside ISO8859_1 or
// bad UTF-8. A password never goes through here (PasswordBytes).
std::string ToLatin1(const std::string& utf8);
std::string FromLatin1(const std::string& latin1);
// A text of the server or the client library: UTF-8 when it is valid UTF-8, else ISO8859_1.
std::string ServerText(const std::string& raw);

// Raises EFIBInterBaseError when the status vector holds an error.
void Check(const ISC_STATUS* status);
[[noreturn]] void Raise(const ISC_STATUS* status);

std::string Upper(const std::string& ascii);

// Moves the link of a component from one database or transaction to another, keeping
// their lists of linked components right.
template <class Target>
void Relink(Target*& link, Target* target, TComponent* self) {
  if (link != nullptr) link->Unregister(self);
  link = target;
  if (link != nullptr) link->Register(self);
}

// name=value parameter lines; the names in lower case.
std::vector<std::pair<std::string, std::string>> ParamLines(const TStrings& lines);

// A parameter block: one tag byte, then items of a tag, a length and the data.
class ParamBlock {
 public:
  explicit ParamBlock(char version) { data_.push_back(version); }
  void Add(char tag) { data_.push_back(tag); }
  void AddString(char tag, const std::string& value);        // one length byte
  void AddLongString(char tag, const std::string& value);    // two length bytes
  void AddInt(char tag, std::int32_t value);                  // one length byte, 4 bytes
  const std::string& Data() const { return data_; }
  short Length() const { return static_cast<short>(data_.size()); }

 private:
  std::string data_;
};

// The text of a statement with ":NAME" parameters turned into "?", and the names in
// order of place (upper case; a name may stand more than once).
struct ParsedSql {
  std::string text;
  std::vector<std::string> names;
};
ParsedSql ParseSql(const std::string& sql);

// One column of a result: its name and whether it is fixed-length text.
struct ColumnInfo {
  std::string name;
  bool fixedText = false;
};

// A descriptor area of a statement, freed when its owner lets it go.
struct SqldaFree {
  void operator()(XSQLDA* da) const { std::free(da); }
};
using Sqlda = std::unique_ptr<XSQLDA, SqldaFree>;
// A descriptor area for count columns or parameters (at least one).
Sqlda NewSqlda(int count);

// A statement handle of one attachment, allocated on the server when it is made and
// dropped there when it goes (unless the attachment has closed, which dropped it).
class StatementHandle {
 public:
  explicit StatementHandle(std::uint32_t* db);  // raises the server's refusal
  ~StatementHandle();
  StatementHandle(const StatementHandle&) = delete;
  StatementHandle& operator=(const StatementHandle&) = delete;
  isc_stmt_handle* Ptr() { return &handle_; }

 private:
  std::uint32_t* db_;
  isc_stmt_handle handle_ = 0;
};

}  // namespace fib

// A prepared DSQL statement on one attachment.
class TFIBStatement {
 public:
  TFIBStatement(TpFIBDatabase& database, TpFIBTransaction& transaction, const std::string& sql);
  ~TFIBStatement();
  TFIBStatement(const TFIBStatement&) = delete;
  TFIBStatement& operator=(const TFIBStatement&) = delete;

  const std::vector<std::string>& ParamNames() const { return parsed_.names; }
  const std::vector<fib::ColumnInfo>& Columns() const { return columns_; }
  bool IsSelect() const { return isSelect_; }

  // Binds one value for each place of ParamNames() and executes in the transaction.
  // A select opens its cursor; a statement with output (execute procedure) fills Row().
  void Execute(TpFIBTransaction& transaction, const std::vector<const TFIBXSQLVAR*>& values);
  bool Fetch();  // the next row into Row(); false at the end (the cursor closes)
  void CloseCursor();
  bool CursorOpen() const { return cursorOpen_; }
  std::vector<TFIBXSQLVAR>& Row() { return row_; }

 private:
  struct Buffer {
    std::vector<char> data;
    short indicator = 0;
  };
  void Describe();
  void ReadRow();

  // Each resource is owned from the moment it is made: a constructor that raises
  // halfway leaves nothing behind, on the server or here.
  std::uint32_t* db_;
  fib::ParsedSql parsed_;
  fib::StatementHandle handle_;
  fib::Sqlda in_;
  fib::Sqlda out_;
  std::vector<Buffer> inBuf_;
  std::vector<Buffer> outBuf_;
  std::vector<fib::ColumnInfo> columns_;
  std::vector<TFIBXSQLVAR> row_;
  bool isSelect_ = false;
  bool hasOutput_ = false;
  bool cursorOpen_ = false;
  std::uint32_t* trOfCursor_ = nullptr;
};
