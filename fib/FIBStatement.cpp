// Prepared statements, the query and the data set.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "fib/FIBInternal.h"

namespace {

// These are the character-set ids given as sqlsubtype to text parameters in Execute. Octets
// columns keep kOctets, and all other text goes as kIso8859_1.
constexpr short kIso8859_1 = 21;
constexpr short kOctets = 1;

// The text form of a scaled integer: 12345 with scale -2 is "123.45".
std::string ScaledText(std::int64_t value, int scale) {
  // With scale 2, 12 becomes "1200". Zero stays "0" without trailing zeros.
  if (scale >= 0) {
    std::string s = std::to_string(value);
    if (value != 0) s.append(static_cast<std::size_t>(scale), '0');
    return s;
  }
  bool negative = value < 0;
  // The negation is done as unsigned, so the lowest int64 value still gets its digits.
  std::string digits = std::to_string(negative ? -static_cast<unsigned long long>(value)
                                               : static_cast<unsigned long long>(value));
  auto places = static_cast<std::size_t>(-scale);
  // Zeros are padded in so that at least one digit precedes the point. Value 5 with scale -3 gives
  // "5", then "0005", then "0.005".
  if (digits.size() <= places) digits.insert(0, places - digits.size() + 1, '0');
  digits.insert(digits.size() - places, ".");
  return (negative ? "-" : "") + digits;
}

std::string TwoDigits(int v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}

std::string DateText(const std::tm& t) {
  // tm_year counts from 1900 and tm_mon from 0, hence the additions. The year is not zero-padded.
  return std::to_string(t.tm_year + 1900) + "-" + TwoDigits(t.tm_mon + 1) + "-" + TwoDigits(t.tm_mday);
}

std::string TimeText(const std::tm& t) {
  // Fractions of a second are not shown.
  return TwoDigits(t.tm_hour) + ":" + TwoDigits(t.tm_min) + ":" + TwoDigits(t.tm_sec);
}

}  // namespace

// ---------------------------------------------------------------- statement

namespace fib {

Sqlda NewSqlda(int count) {
  // At least one slot is allocated, so a statement without columns or parameters still gets an
  // area. calloc zeroes every field, so sqld starts at 0.
  int n = std::max(count, 1);
  Sqlda da(static_cast<XSQLDA*>(std::calloc(1, XSQLDA_LENGTH(n))));
  if (!da) throw EOutOfMemory("Mémoire insuffisante");
  da->version = SQLDA_VERSION1;
  // sqln is the capacity the server may fill; the server reports the count it needs in sqld.
  da->sqln = static_cast<ISC_SHORT>(n);
  return da;
}

StatementHandle::StatementHandle(std::uint32_t* db) : db_(db) {
  ISC_STATUS_ARRAY status;
  // A refused allocation raises from the constructor, so the destructor never runs for it.
  isc_dsql_allocate_statement(status, db_, &handle_);
  Check(status);
}

StatementHandle::~StatementHandle() {
  // A zero attachment handle means the attachment is gone and took the statement with it, so no
  // drop is sent. Errors are ignored because a destructor cannot report them.
  if (handle_ != 0 && *db_ != 0) {
    ISC_STATUS_ARRAY ignored;
    isc_dsql_free_statement(ignored, &handle_, DSQL_drop);
  }
}

}  // namespace fib

namespace {

// The attachment of a statement about to be made: a closed connection or a transaction
// that has not started is refused before anything is allocated.
std::uint32_t* OpenAttachment(TpFIBDatabase& database, TpFIBTransaction& transaction) {
  // Runs first in the constructor's initializer list, before the text is parsed or a handle is
  // allocated.
  if (!database.Connected()) throw EFIBError("Base de données non connectée");
  if (!transaction.Active()) throw EFIBError("La transaction n'est pas active");
  return database.HandlePtr();
}

}  // namespace

// Members are initialized in declaration order: db_, parsed_, handle_, then out_. in_ stays empty
// until Describe makes it.
TFIBStatement::TFIBStatement(TpFIBDatabase& database, TpFIBTransaction& transaction,
                             const std::string& sql)
    : db_(OpenAttachment(database, transaction)),
      parsed_(fib::ParseSql(sql)),
      handle_(db_),
      out_(fib::NewSqlda(20)) {
  // The server gets the text with ":NAME" already turned into "?", in ISO8859_1. A character
  // outside that set raises here.
  std::string text = fib::ToLatin1(parsed_.text);
  ISC_STATUS_ARRAY status;
  // The 3 is the SQL dialect. Prepare also fills out_ with the output columns.
  isc_dsql_prepare(status, transaction.HandlePtr(), handle_.Ptr(), 0, text.c_str(), 3, out_.get());
  fib::Check(status);
  Describe();
}

TFIBStatement::~TFIBStatement() = default;

void TFIBStatement::Describe() {
  ISC_STATUS_ARRAY status;
  // Asks only for the statement type. The answer is the item byte, a 2-byte length, then the
  // value.
  const char items[] = {isc_info_sql_stmt_type};
  char answer[16] = {};
  isc_dsql_sql_info(status, handle_.Ptr(), sizeof items, items, sizeof answer, answer);
  fib::Check(status);
  if (answer[0] == isc_info_sql_stmt_type) {
    auto len = static_cast<short>(isc_vax_integer(&answer[1], 2));
    long type = isc_vax_integer(&answer[3], len);
    // Only selects and selects for update get a cursor in Execute. Every other type, execute
    // procedure included, runs directly.
    isSelect_ = type == isc_info_sql_stmt_select || type == isc_info_sql_stmt_select_for_upd;
  }
  // When sqld is greater than sqln the first description did not fit, so the area is reallocated
  // to sqld slots and described again.
  if (out_->sqld > out_->sqln) {
    int n = out_->sqld;
    out_ = fib::NewSqlda(n);
    isc_dsql_describe(status, handle_.Ptr(), SQLDA_VERSION1, out_.get());
    fib::Check(status);
  }
  hasOutput_ = out_->sqld > 0;
  outBuf_.resize(static_cast<std::size_t>(out_->sqld));
  for (int i = 0; i < out_->sqld; ++i) {
    XSQLVAR& var = out_->sqlvar[i];
    std::size_t size = static_cast<std::size_t>(var.sqllen);
    // A VARCHAR buffer holds its 2-byte length before the text.
    if ((var.sqltype & ~1) == SQL_VARYING) size += 2;
    // Each buffer has at least 8 bytes, so the 8-byte reads ReadRow makes for INT64, DOUBLE and
    // blob ids stay inside it.
    outBuf_[static_cast<std::size_t>(i)].data.assign(std::max<std::size_t>(size, 8), 0);
    // The server writes rows straight into these vectors, so their storage must not move while the
    // statement lives.
    var.sqldata = outBuf_[static_cast<std::size_t>(i)].data.data();
    var.sqlind = &outBuf_[static_cast<std::size_t>(i)].indicator;
    // The alias wins over the column name. Negative lengths count as zero.
    std::string name(var.aliasname, static_cast<std::size_t>(std::max<short>(var.aliasname_length, 0)));
    if (name.empty())
      name.assign(var.sqlname, static_cast<std::size_t>(std::max<short>(var.sqlname_length, 0)));
    // fixedText marks CHAR columns, which the data set may trim.
    columns_.push_back({fib::FromLatin1(name), (var.sqltype & ~1) == SQL_TEXT});
    // Row() keeps one value per column in the same order and is reused on every fetch.
    row_.emplace_back(columns_.back().name);
  }

  in_ = fib::NewSqlda(static_cast<int>(parsed_.names.size()));
  isc_dsql_describe_bind(status, handle_.Ptr(), SQLDA_VERSION1, in_.get());
  fib::Check(status);
  if (in_->sqld > in_->sqln) {
    int n = in_->sqld;
    in_ = fib::NewSqlda(n);
    isc_dsql_describe_bind(status, handle_.Ptr(), SQLDA_VERSION1, in_.get());
    fib::Check(status);
  }
  // Values are bound by place from the parsed names, so the server's parameter count must equal
  // the number of ":NAME" places.
  if (static_cast<std::size_t>(in_->sqld) != parsed_.names.size())
    throw EFIBError("Le nombre de paramètres de la requête ne correspond pas à son texte");
  in_->sqln = in_->sqld;
  inBuf_.resize(static_cast<std::size_t>(in_->sqld));
}

void TFIBStatement::Execute(TpFIBTransaction& transaction,
                            const std::vector<const TFIBXSQLVAR*>& values) {
  // Checked before the cursor is closed, so a refused call changes nothing.
  if (!transaction.Active()) throw EFIBError("La transaction n'est pas active");
  // Any cursor still open from a previous run is closed first.
  CloseCursor();
  // values must hold at least sqld entries, one per place of ParamNames(). A nullptr entry binds
  // NULL.
  for (int i = 0; i < in_->sqld; ++i) {
    XSQLVAR& var = in_->sqlvar[i];
    Buffer& buf = inBuf_[static_cast<std::size_t>(i)];
    const TFIBXSQLVAR* value = values[static_cast<std::size_t>(i)];
    if (value == nullptr || value->IsNull()) {
      // A NULL keeps the described type. Its buffer is sized for that type plus a VARCHAR length,
      // at least 8 bytes, and the indicator -1 marks it NULL.
      buf.data.assign(std::max<std::size_t>(static_cast<std::size_t>(var.sqllen) + 2, 8), 0);
      var.sqltype = static_cast<ISC_SHORT>(var.sqltype | 1);
      buf.indicator = -1;
    } else if (value->HoldsInteger()) {
      std::int64_t v = value->AsInt64();
      buf.data.assign(8, 0);
      std::memcpy(buf.data.data(), &v, sizeof v);
      // Every integer is sent as a nullable INT64 with scale 0, whatever the parameter's own type.
      var.sqltype = SQL_INT64 | 1;
      var.sqlscale = 0;
      var.sqllen = 8;
      buf.indicator = 0;
    } else {
      std::string bytes = fib::ToLatin1(value->AsString());
      // Longer text raises before anything is sent.
      if (bytes.size() > 32765) throw EFIBError("Valeur de paramètre trop longue");
      // A parameter that is octets text keeps that character set, so its bytes go unconverted. Any
      // other target receives ISO8859_1 text.
      bool octets = ((var.sqltype & ~1) == SQL_TEXT || (var.sqltype & ~1) == SQL_VARYING) &&
                    (var.sqlsubtype & 0xFF) == kOctets;
      buf.data.assign(bytes.begin(), bytes.end());
      // A trailing zero is stored but not counted: "abc" gives sqllen 3 over 4 bytes.
      buf.data.push_back(0);
      var.sqltype = SQL_TEXT | 1;
      var.sqlsubtype = octets ? kOctets : kIso8859_1;
      var.sqlscale = 0;
      var.sqllen = static_cast<ISC_SHORT>(bytes.size());
      buf.indicator = 0;
    }
    // Set after the branch because assign may have moved the buffer.
    var.sqldata = buf.data.data();
    var.sqlind = &buf.indicator;
  }
  ISC_STATUS_ARRAY status;
  // No input area is passed for a statement without parameters.
  XSQLDA* in = in_->sqld > 0 ? in_.get() : nullptr;
  if (isSelect_) {
    isc_dsql_execute(status, transaction.HandlePtr(), handle_.Ptr(), SQLDA_VERSION1, in);
    fib::Check(status);
    cursorOpen_ = true;
    // The transaction is remembered for CloseCursor and for blob reads in ReadRow.
    trOfCursor_ = transaction.HandlePtr();
  } else if (hasOutput_) {
    // execute2 returns the single output row into out_ at once, without a cursor.
    isc_dsql_execute2(status, transaction.HandlePtr(), handle_.Ptr(), SQLDA_VERSION1, in, out_.get());
    fib::Check(status);
    ReadRow();
  } else {
    isc_dsql_execute(status, transaction.HandlePtr(), handle_.Ptr(), SQLDA_VERSION1, in);
    fib::Check(status);
  }
}

bool TFIBStatement::Fetch() {
  if (!cursorOpen_) return false;
  ISC_STATUS_ARRAY status;
  // isc_dsql_fetch returns 100 when no row is left, which ends the cursor without an error.
  ISC_STATUS rc = isc_dsql_fetch(status, handle_.Ptr(), SQLDA_VERSION1, out_.get());
  if (rc == 100) {
    CloseCursor();
    return false;
  }
  fib::Check(status);
  // After the end, Row() keeps the last row's values because ReadRow is skipped.
  ReadRow();
  return true;
}

void TFIBStatement::CloseCursor() {
  if (!cursorOpen_) return;
  // Cleared before the server call, so a second call does nothing even if closing fails.
  cursorOpen_ = false;
  // The server close is skipped when the attachment or the cursor's transaction handle is already
  // zero. Its status is ignored.
  if (*db_ != 0 && trOfCursor_ != nullptr && *trOfCursor_ != 0) {
    ISC_STATUS_ARRAY status;
    isc_dsql_free_statement(status, handle_.Ptr(), DSQL_close);
  }
}

void TFIBStatement::ReadRow() {
  for (int i = 0; i < out_->sqld; ++i) {
    const XSQLVAR& var = out_->sqlvar[i];
    TFIBXSQLVAR& value = row_[static_cast<std::size_t>(i)];
    // A value is NULL only when the nullable bit is set and the indicator is negative.
    if ((var.sqltype & 1) && *var.sqlind < 0) {
      value.SetNull();
      continue;
    }
    const char* data = var.sqldata;
    switch (var.sqltype & ~1) {
      case SQL_TEXT:
        // CHAR data is all sqllen bytes, padding included.
        value.SetAsString(fib::FromLatin1(std::string(data, static_cast<std::size_t>(var.sqllen))));
        break;
      case SQL_VARYING: {
        unsigned short len = 0;
        // The first 2 bytes give the text length, in host byte order.
        std::memcpy(&len, data, 2);
        value.SetAsString(fib::FromLatin1(std::string(data + 2, len)));
        break;
      }
      case SQL_SHORT:
      case SQL_LONG:
      case SQL_INT64: {
        std::int64_t v = 0;
        if ((var.sqltype & ~1) == SQL_SHORT) {
          std::int16_t s = 0;
          std::memcpy(&s, data, 2);
          v = s;
        } else if ((var.sqltype & ~1) == SQL_LONG) {
          std::int32_t l = 0;
          std::memcpy(&l, data, 4);
          v = l;
        } else {
          std::memcpy(&v, data, 8);
        }
        // A scaled value becomes text: 12345 with scale -2 gives "123.45".
        if (var.sqlscale == 0)
          value.SetAsInt64(v);
        else
          value.SetAsString(ScaledText(v, var.sqlscale));
        break;
      }
      case SQL_FLOAT:
      case SQL_DOUBLE: {
        double d = 0;
        if ((var.sqltype & ~1) == SQL_FLOAT) {
          float f = 0;
          std::memcpy(&f, data, 4);
          d = f;
        } else {
          std::memcpy(&d, data, 8);
        }
        char buf[64];
        // The value is printed with 15 significant digits; 0.1 read as a double prints "0.1".
        std::snprintf(buf, sizeof buf, "%.15g", d);
        value.SetAsString(buf);
        break;
      }
      case SQL_BOOLEAN:
        // Booleans are stored as the integers 0 or 1.
        value.SetAsInt64(data[0] != 0 ? 1 : 0);
        break;
      case SQL_TIMESTAMP: {
        std::tm t{};
        isc_decode_timestamp(reinterpret_cast<ISC_TIMESTAMP*>(const_cast<char*>(data)), &t);
        value.SetAsString(DateText(t) + " " + TimeText(t));
        break;
      }
      case SQL_TYPE_DATE: {
        std::tm t{};
        isc_decode_sql_date(reinterpret_cast<ISC_DATE*>(const_cast<char*>(data)), &t);
        value.SetAsString(DateText(t));
        break;
      }
      case SQL_TYPE_TIME: {
        std::tm t{};
        isc_decode_sql_time(reinterpret_cast<ISC_TIME*>(const_cast<char*>(data)), &t);
        value.SetAsString(TimeText(t));
        break;
      }
      case SQL_BLOB: {
        // A blob is read in the cursor's transaction, which must still be open.
        if (trOfCursor_ == nullptr || *trOfCursor_ == 0)
          throw EFIBError("Lecture d'un blob hors transaction");
        ISC_QUAD id;
        std::memcpy(&id, data, sizeof id);
        ISC_STATUS_ARRAY status;
        isc_blob_handle blob = 0;
        isc_open_blob2(status, db_, trOfCursor_, &blob, &id, 0, nullptr);
        fib::Check(status);
        std::string text;
        char segment[8192];
        unsigned short got = 0;
        // isc_segment means the segment was longer than the buffer, so that part is kept and
        // reading goes on. Any other nonzero result, end of blob included, stops the loop.
        for (;;) {
          ISC_STATUS rc = isc_get_segment(status, &blob, &got, sizeof segment, segment);
          if (rc != 0 && rc != isc_segment) break;
          text.append(segment, got);
        }
        ISC_STATUS_ARRAY ignored;
        // The blob is closed before any raise, so its handle never stays open.
        isc_close_blob(ignored, &blob);
        // End of blob is the normal exit; any other status raises.
        if (status[1] != isc_segstr_eof) fib::Check(status);
        // Sub-type 1 is converted from ISO8859_1; other sub-types keep their raw bytes.
        value.SetAsString(var.sqlsubtype == 1 ? fib::FromLatin1(text) : text);
        break;
      }
      default:
        // Raises naming the column; the row's remaining columns keep their old values.
        throw EFIBError("Type de colonne non pris en charge : " + columns_[static_cast<std::size_t>(i)].name);
    }
  }
}

// ---------------------------------------------------------------- query

TpFIBQuery::TpFIBQuery(TComponent* owner) : TComponent(owner) {}

TpFIBQuery::~TpFIBQuery() {
  // The statement goes first, while the database is still linked, because its destructor reads the
  // attachment handle.
  statement_.reset();
  if (database_ != nullptr) database_->Unregister(this);
  if (transaction_ != nullptr) transaction_->Unregister(this);
}

void TpFIBQuery::SetDatabase(TpFIBDatabase* database) {
  if (database == database_) return;
  // A prepared statement belongs to one attachment, so changing the database drops it.
  statement_.reset();
  fib::Relink(database_, database, this);
}

void TpFIBQuery::SetTransaction(TpFIBTransaction* transaction) {
  if (transaction == transaction_) return;
  // Only the cursor is closed. The statement stays prepared and later runs in the new transaction.
  Close();
  fib::Relink(transaction_, transaction, this);
}

// Called with the component that is going away. The cursor is closed and the statement freed while
// their handles can still be read.
void TpFIBQuery::Unlink(TComponent* gone) {
  if (statement_ && statement_->CursorOpen()) statement_->CloseCursor();
  statement_.reset();
  if (gone != nullptr && gone == database_) database_ = nullptr;
  if (gone != nullptr && gone == transaction_) transaction_ = nullptr;
}

TFIBXSQLVAR& TpFIBQuery::ParamByName(const std::string& name) {
  std::string key = fib::Upper(name);
  // The name must appear in the current SQL text, compared in upper case.
  auto names = fib::ParseSql(SQL.Text()).names;
  if (std::find(names.begin(), names.end(), key) == names.end())
    throw EFIBError("Paramètre inconnu : " + name);
  // try_emplace keeps a value already set, so a name asked for twice returns the same holder.
  return params_.try_emplace(key, key).first->second;
}

TFIBStatement& TpFIBQuery::Statement() {
  if (database_ == nullptr) throw EFIBError("Requête sans base de données");
  if (transaction_ == nullptr) throw EFIBError("Requête sans transaction");
  std::string text = SQL.Text();
  // The statement is prepared again only when the SQL text has changed. The old handle is freed
  // before the new one is allocated.
  if (!statement_ || text != preparedText_) {
    statement_.reset();
    statement_ = std::make_unique<TFIBStatement>(*database_, *transaction_, text);
    preparedText_ = text;
  }
  return *statement_;
}

void TpFIBQuery::ExecQuery() {
  TFIBStatement& statement = Statement();
  std::vector<const TFIBXSQLVAR*> values;
  // Parameters never set bind as NULL through nullptr. A name used twice gets the same value at
  // each place.
  for (const std::string& name : statement.ParamNames()) {
    auto it = params_.find(name);
    values.push_back(it == params_.end() ? nullptr : &it->second);
  }
  statement.Execute(*transaction_, values);
  // The first row is fetched at once, so Fields() show it and Eof() is true for an empty result.
  if (statement.IsSelect()) statement.Fetch();
}

bool TpFIBQuery::Open() const { return statement_ && statement_->CursorOpen(); }

// The cursor closes itself after the last row, which makes Eof() true.
bool TpFIBQuery::Eof() const { return !Open(); }

void TpFIBQuery::Next() {
  if (!Open()) throw EFIBError("La requête n'est pas ouverte");
  // Past the last row the cursor closes, and the fields keep the last row's values.
  statement_->Fetch();
}

void TpFIBQuery::Close() {
  if (statement_) statement_->CloseCursor();
}

int TpFIBQuery::FieldCount() const {
  // Zero when nothing is prepared, which makes Fields() reject every index.
  return statement_ ? static_cast<int>(statement_->Columns().size()) : 0;
}

TFIBXSQLVAR& TpFIBQuery::Fields(int index) {
  if (index < 0 || index >= FieldCount())
    throw EFIBError("Indice de champ hors limites : " + std::to_string(index));
  return statement_->Row()[static_cast<std::size_t>(index)];
}

TFIBXSQLVAR& TpFIBQuery::FieldByName(const std::string& name) {
  std::string key = fib::Upper(name);
  // Compared case-insensitively; among duplicate names the first column wins.
  for (int i = 0; i < FieldCount(); ++i)
    if (fib::Upper(statement_->Columns()[static_cast<std::size_t>(i)].name) == key) return Fields(i);
  throw EFIBError("Champ inconnu : " + name);
}

// ---------------------------------------------------------------- data set fields

TFIBField::TFIBField(TpFIBDataSet& owner, int index, std::string name)
    : owner_(owner), index_(index), name_(std::move(name)) {}

bool TFIBField::IsNull() const { return !owner_.Value(index_).has_value(); }

std::int32_t TFIBField::AsInteger() const {
  TFIBXSQLVAR v;
  // The text goes through TFIBXSQLVAR's conversion to give an integer.
  if (!IsNull()) v.SetAsString(*owner_.Value(index_));
  return v.AsInteger();
}

std::string TFIBField::AsString() const { return owner_.Value(index_).value_or(std::string()); }

void TFIBField::SetAsString(const std::string& value) {
  // With EmptyStrToNull set, an empty string stores NULL.
  if (value.empty() && EmptyStrToNull)
    owner_.SetValue(index_, std::nullopt);
  else
    owner_.SetValue(index_, value);
}

// SetValue raises unless the data set is in edit mode, for every setter here.
void TFIBField::SetAsInteger(std::int32_t value) { owner_.SetValue(index_, std::to_string(value)); }

void TFIBField::Clear() { owner_.SetValue(index_, std::nullopt); }

// ---------------------------------------------------------------- data set

TpFIBDataSet::TpFIBDataSet(TComponent* owner) : TComponent(owner) {}

TpFIBDataSet::~TpFIBDataSet() {
  select_.reset();
  if (database_ != nullptr) database_->Unregister(this);
  if (transaction_ != nullptr) transaction_->Unregister(this);
}

void TpFIBDataSet::SetDatabase(TpFIBDatabase* database) {
  if (database == database_) return;
  // The statement belongs to the old attachment, so it is dropped after the rows.
  Close();
  select_.reset();
  fib::Relink(database_, database, this);
}

void TpFIBDataSet::SetTransaction(TpFIBTransaction* transaction) {
  if (transaction == transaction_) return;
  // The prepared statement is kept; only the rows go.
  Close();
  fib::Relink(transaction_, transaction, this);
}

void TpFIBDataSet::Unlink(TComponent* gone) {
  Close();
  select_.reset();
  if (gone != nullptr && gone == database_) database_ = nullptr;
  if (gone != nullptr && gone == transaction_) transaction_ = nullptr;
}

TFIBXSQLVAR& TpFIBDataSet::ParamByName(const std::string& name) {
  std::string key = fib::Upper(name);
  auto names = fib::ParseSql(SelectSQL.Text()).names;
  if (std::find(names.begin(), names.end(), key) == names.end())
    throw EFIBError("Paramètre inconnu : " + name);
  return params_.try_emplace(key, key).first->second;
}

void TpFIBDataSet::RequireLinks() const {
  if (database_ == nullptr) throw EFIBError("Jeu de données sans base de données");
  if (transaction_ == nullptr) throw EFIBError("Jeu de données sans transaction");
}

void TpFIBDataSet::Prepare() {
  RequireLinks();
  if ((Options & poStartTransaction) && !transaction_->Active()) transaction_->StartTransaction();
  // Each call prepares a fresh statement.
  select_ = std::make_unique<TFIBStatement>(*database_, *transaction_, SelectSQL.Text());
  // Only a select can fill the data set; any other statement is freed and refused.
  if (!select_->IsSelect()) {
    select_.reset();
    throw EFIBError("SelectSQL ne contient pas une sélection");
  }
}

void TpFIBDataSet::Open() {
  // Opening an open data set does nothing; it must be closed before the select runs again.
  if (Active()) return;
  RequireLinks();
  if ((Options & poStartTransaction) && !transaction_->Active()) transaction_->StartTransaction();
  Prepare();
  std::vector<const TFIBXSQLVAR*> values;
  for (const std::string& name : select_->ParamNames()) {
    auto it = params_.find(name);
    values.push_back(it == params_.end() ? nullptr : &it->second);
  }
  select_->Execute(*transaction_, values);
  // Fields are rebuilt from the new columns on each open.
  fields_.clear();
  rows_.clear();
  const auto& columns = select_->Columns();
  for (std::size_t i = 0; i < columns.size(); ++i)
    fields_.push_back(std::make_unique<TFIBField>(*this, static_cast<int>(i), columns[i].name));
  allFetched_ = false;
  state_ = dsBrowse;
  current_ = 0;
  // Only the first row is read now. Later rows arrive as Next() or FetchAll() needs them.
  try {
    FetchOne();
  } catch (...) {
    // Closing on failure leaves the data set inactive rather than half open.
    Close();
    throw;
  }
  eof_ = rows_.empty();
}

void TpFIBDataSet::Close() {
  // The prepared statement stays; only the cursor, the rows and the edit state go.
  if (select_) select_->CloseCursor();
  editBackup_.clear();
  rows_.clear();
  current_ = 0;
  eof_ = true;
  state_ = dsInactive;
}

std::optional<std::string> TpFIBDataSet::CellOf(const TFIBXSQLVAR& value,
                                                const fib::ColumnInfo& column) const {
  if (value.IsNull()) return std::nullopt;
  std::string text = value.AsString();
  // With poTrimCharFields, "AB  " becomes "AB", and an all-space value becomes "" because npos + 1
  // wraps to 0.
  if (column.fixedText && (Options & poTrimCharFields)) text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

bool TpFIBDataSet::FetchOne() {
  // allFetched_ stays set after the end, so no fetch is tried on the closed cursor.
  if (allFetched_ || !select_) return false;
  if (!select_->Fetch()) {
    allFetched_ = true;
    return false;
  }
  const auto& columns = select_->Columns();
  std::vector<std::optional<std::string>> row;
  // Each row is cached as text, with nullopt for NULL.
  for (std::size_t i = 0; i < columns.size(); ++i) row.push_back(CellOf(select_->Row()[i], columns[i]));
  rows_.push_back(std::move(row));
  return true;
}

void TpFIBDataSet::FetchAll() {
  if (!Active()) throw EFIBError("Le jeu de données n'est pas ouvert");
  while (FetchOne()) {
  }
}

// Counts only the rows fetched so far.
int TpFIBDataSet::RecordCount() const { return static_cast<int>(rows_.size()); }

void TpFIBDataSet::First() {
  if (!Active()) throw EFIBError("Le jeu de données n'est pas ouvert");
  // A pending edit is posted before moving.
  if (state_ == dsEdit) Post();
  current_ = 0;
  eof_ = rows_.empty();
}

void TpFIBDataSet::Next() {
  if (!Active()) throw EFIBError("Le jeu de données n'est pas ouvert");
  if (state_ == dsEdit) Post();
  // Moves within the cache or fetches one more row. At the end current_ stays on the last row and
  // only eof_ changes.
  if (static_cast<std::size_t>(current_) + 1 < rows_.size() || FetchOne())
    ++current_;
  else
    eof_ = true;
}

bool TpFIBDataSet::Eof() const { return !Active() || eof_; }

// Also true when inactive, since Close sets current_ to 0.
bool TpFIBDataSet::Bof() const { return current_ == 0; }

const std::optional<std::string>& TpFIBDataSet::Value(int index) const {
  static const std::optional<std::string> kNone;
  // An inactive or empty data set reads as NULL from one shared empty value.
  if (!Active() || rows_.empty()) return kNone;
  // at() raises std::out_of_range for a bad column index.
  return rows_[static_cast<std::size_t>(current_)].at(static_cast<std::size_t>(index));
}

void TpFIBDataSet::SetValue(int index, std::optional<std::string> value) {
  if (state_ != dsEdit) throw EFIBError("Le jeu de données n'est pas en mode édition");
  // Changes only the cached row; nothing reaches the server until Post.
  rows_[static_cast<std::size_t>(current_)].at(static_cast<std::size_t>(index)) = std::move(value);
}

void TpFIBDataSet::Edit() {
  if (state_ == dsEdit) return;
  if (!Active() || rows_.empty())
    throw EFIBError("Aucune ligne à modifier");
  // The row as read is saved, so Cancel can restore it and RunOnRow can send ":OLD_" values.
  editBackup_ = rows_[static_cast<std::size_t>(current_)];
  state_ = dsEdit;
}

void TpFIBDataSet::Cancel() {
  if (state_ != dsEdit) return;
  rows_[static_cast<std::size_t>(current_)] = editBackup_;
  editBackup_.clear();
  state_ = dsBrowse;
}

// Runs one statement of the data set with the current row's values: ":NAME" the field's
// value, ":OLD_NAME" its value as read. With readBack, the first row of its result
// replaces the values of the fields of the same names.
void TpFIBDataSet::RunOnRow(const TStringList& sql, bool readBack) {
  const auto& row = rows_[static_cast<std::size_t>(current_)];
  // Without a backup, ":OLD_" values equal the current values.
  const auto& old = editBackup_.empty() ? row : editBackup_;
  // Each call prepares its own statement, which is freed on return.
  TFIBStatement statement(*database_, *transaction_, sql.Text());
  std::vector<TFIBXSQLVAR> holders;
  holders.reserve(statement.ParamNames().size());
  for (const std::string& name : statement.ParamNames()) {
    bool isOld = name.rfind("OLD_", 0) == 0;
    // Example: OLD_ID reads field ID from the backup, while ID reads it from the current row.
    std::string fieldName = isOld ? name.substr(4) : name;
    int index = FieldIndex(fieldName);
    if (index < 0 && isOld) {  // a field whose own name begins with OLD_
      index = FieldIndex(name);
      isOld = false;
    }
    if (index < 0) throw EFIBError("Paramètre sans champ correspondant : " + name);
    holders.emplace_back(name);
    const auto& cell = (isOld ? old : row)[static_cast<std::size_t>(index)];
    // A NULL cell leaves the holder unset.
    if (cell) holders.back().SetAsString(*cell);
  }
  std::vector<const TFIBXSQLVAR*> values;
  for (const auto& h : holders) values.push_back(&h);
  statement.Execute(*transaction_, values);
  // The read-back happens only when asked, for a select that returns a row; otherwise the row is
  // unchanged.
  if (!readBack || !statement.IsSelect() || !statement.Fetch()) return;
  auto& target = rows_[static_cast<std::size_t>(current_)];
  const auto& columns = statement.Columns();
  for (std::size_t c = 0; c < columns.size(); ++c) {
    // Result columns with no field of the same name are skipped.
    int i = FieldIndex(columns[c].name);
    if (i >= 0) target[static_cast<std::size_t>(i)] = CellOf(statement.Row()[c], columns[c]);
  }
  // Only the first row is used, and the cursor is closed with the rest unread.
  statement.CloseCursor();
}

void TpFIBDataSet::Post() {
  if (state_ != dsEdit) throw EFIBError("Le jeu de données n'est pas en mode édition");
  RequireLinks();
  if (UpdateSQL.Count() == 0) throw EFIBError("Pas d'instruction de mise à jour (UpdateSQL)");
  // If the update raises, the state stays dsEdit with its backup, so Cancel can still restore the
  // row.
  RunOnRow(UpdateSQL, false);
  state_ = dsBrowse;
  // The refresh runs while editBackup_ still holds the values as read, so its ":OLD_" parameters
  // see them.
  if ((Options & poRefreshAfterPost) && RefreshSQL.Count() > 0) RunOnRow(RefreshSQL, true);
  editBackup_.clear();
}

int TpFIBDataSet::FieldIndex(const std::string& name) const {
  // Compared case-insensitively; the first match wins, and -1 means none.
  std::string key = fib::Upper(name);
  for (std::size_t i = 0; i < fields_.size(); ++i)
    if (fib::Upper(fields_[i]->FieldName()) == key) return static_cast<int>(i);
  return -1;
}

TFIBField* TpFIBDataSet::FindField(const std::string& name) {
  int index = FieldIndex(name);
  // Gives nullptr for an unknown name, where FieldByName raises.
  return index < 0 ? nullptr : fields_[static_cast<std::size_t>(index)].get();
}

TFIBField& TpFIBDataSet::Fields(int index) {
  if (index < 0 || index >= FieldCount())
    throw EFIBError("Indice de champ hors limites : " + std::to_string(index));
  return *fields_[static_cast<std::size_t>(index)];
}

TFIBField& TpFIBDataSet::FieldByName(const std::string& name) {
  TFIBField* field = FindField(name);
  if (field == nullptr) throw EFIBError("Champ inconnu : " + name);
  return *field;
}
