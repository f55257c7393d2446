// The table store on SQLite (platform/STORE.md describes the file, the
// cursor and the error numbers).
#include "platform/store/isam.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <system_error>
#include <variant>

#include "platform/dos/dos.h"
#include "platform/dos/error.h"
#include "platform/dos/host.h"
#include "platform/store/isam_sql.h"

namespace plat::isam {
namespace {

using sql::Quoted;
using sql::SameName;
using sql::Stmt;

constexpr int kHighestChannel = 255;

bool engineResident = true;

bool EngineResident() {
  const char* absent = std::getenv("DOSPLAT_ISAM_ABSENT");
  return engineResident && !(absent != nullptr && std::string_view(absent) == "1");
}

// One part of the current index's key: the column and whether the index keeps
// it in descending order. The row id always closes the key (ties in
// insertion order).
struct KeyPart {
  std::string column;  // quoted
  int field;           // position in the layout, -1 for the row id
  bool descending;
};

enum class Position { None, OnRow, Stale, AtEnd, BeforeFirst };

using Value = std::variant<std::monostate, sqlite3_int64, std::string>;

struct Table {
  sql::Db db;
  std::string name;    // as stored
  std::string quoted;  // name for SQL
  Layout layout;
  std::string columns;  // "NO", "TUK", ...
  Stmt insert;
  std::string inserting;  // what an insert's failure says it was doing

  std::string index;  // stored name of the current index; "" for insertion order
  bool indexedBy = false;
  std::vector<KeyPart> key;

  Stmt cursor;
  Position position = Position::None;
  std::vector<Value> snapshot;  // rowid then the fields, once the cursor was reset

  // The look-up of an index's stored name, prepared at its first use and kept
  // for the next (an open checks two indexes, and the writer selects one).
  Stmt storedIndex;
};

// A kept statement made ready for another use, and reset again when done
// with, so that no read of the file stays open behind it.
class Reused {
 public:
  Reused(sqlite3* db, Stmt& kept, std::string_view sqlText) : stmt_(kept) {
    if (!stmt_) stmt_ = sql::Prepare(db, sqlText);
  }
  ~Reused() {
    sqlite3_reset(stmt_.get());
    sqlite3_clear_bindings(stmt_.get());
  }
  Reused(const Reused&) = delete;
  Reused& operator=(const Reused&) = delete;
  sqlite3_stmt* get() const { return stmt_.get(); }

 private:
  Stmt& stmt_;
};

std::map<int, std::unique_ptr<Table>>& Tables() {
  static std::map<int, std::unique_ptr<Table>> tables;
  return tables;
}

Table& Open(int channel) {
  auto& tables = Tables();
  const auto it = tables.find(channel);
  if (it == tables.end()) {
    Raise(err::kBadFileNumber, "no table is open on channel " + std::to_string(channel));
  }
  return *it->second;
}

// Keeps the values of the current row and lets go of the statement, so that
// the connection may write (or end a transaction) and the walk can carry on
// from the same place afterwards.
void Park(Table& t) {
  if (t.position == Position::OnRow) {
    sqlite3_stmt* s = t.cursor.get();
    t.snapshot.clear();
    const int n = sqlite3_column_count(s);
    for (int i = 0; i < n; ++i) {
      switch (sqlite3_column_type(s, i)) {
        case SQLITE_NULL:
          t.snapshot.emplace_back(std::monostate{});
          break;
        case SQLITE_INTEGER:
          t.snapshot.emplace_back(sqlite3_column_int64(s, i));
          break;
        default: {
          const auto* p = static_cast<const char*>(sqlite3_column_blob(s, i));
          t.snapshot.emplace_back(std::string(
              p == nullptr ? "" : p, static_cast<std::size_t>(sqlite3_column_bytes(s, i))));
          break;
        }
      }
    }
    t.position = Position::Stale;
  }
  t.cursor.reset();
}

void ForgetPosition(Table& t) {
  t.cursor.reset();
  t.snapshot.clear();
  t.position = Position::None;
}

// No current index: the cursor goes along the insertion order.
void UseInsertionOrder(Table& t) {
  ForgetPosition(t);
  t.index.clear();
  t.indexedBy = false;
  t.key.clear();
}

void CheckRecordSize(const Table& t, std::size_t bytes) {
  const int size = RecordSize(t.layout);
  if (bytes != static_cast<std::size_t>(size)) {
    Raise(err::kLayoutMismatch,
          "a record of " + std::to_string(bytes) + " bytes for rows of " + std::to_string(size));
  }
}

std::string OrderBy(const Table& t) {
  std::string s = " ORDER BY ";
  for (const KeyPart& k : t.key) {
    s += k.column + (k.descending ? " ASC, " : " DESC, ");
  }
  s += "rowid DESC";
  return s;
}

std::string From(const Table& t) {
  std::string s = "SELECT rowid, " + t.columns + " FROM " + t.quoted;
  if (t.indexedBy) s += " INDEXED BY " + Quoted(t.index, err::kIndexNotFound);
  return s;
}

// Steps the cursor once and sets the position from the outcome.
void StepCursor(Table& t, Position whenDone) {
  bool row = false;
  try {
    row = sql::Step(t.db.get(), t.cursor.get(), "moving along the index");
  } catch (...) {
    ForgetPosition(t);
    throw;
  }
  if (row) {
    t.position = Position::OnRow;
  } else {
    t.cursor.reset();
    t.position = whenDone;
  }
}

void BindValue(Table& t, sqlite3_stmt* s, int param, const Value& v) {
  int rc = SQLITE_OK;
  if (const auto* i = std::get_if<sqlite3_int64>(&v)) {
    rc = sqlite3_bind_int64(s, param, *i);
  } else if (const auto* b = std::get_if<std::string>(&v)) {
    rc = sqlite3_bind_blob(s, param, b->data(), static_cast<int>(b->size()), SQLITE_TRANSIENT);
  } else {
    rc = sqlite3_bind_null(s, param);
  }
  if (rc != SQLITE_OK) sql::RaiseFor(t.db.get(), rc, "binding a key value");
}

// After the cursor was parked: a new statement that starts just before the
// parked row in the current order.
void Reseek(Table& t) {
  // Parts in key order, the row id last; the row comes before the parked one
  // when the parts before part i are equal and part i is smaller (larger for a
  // descending part).
  std::vector<std::pair<std::string, const Value*>> parts;
  for (const KeyPart& k : t.key) parts.emplace_back(k.column, &t.snapshot[k.field + 1]);
  parts.emplace_back("rowid", &t.snapshot[0]);
  bool anyDescending = false;
  for (const KeyPart& k : t.key) anyDescending = anyDescending || k.descending;
  std::string where;
  if (!anyDescending) {
    // One row-value comparison, which SQLite answers with a seek in the index.
    std::string columns;
    std::string params;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      columns += (i == 0 ? "" : ", ") + parts[i].first;
      params += (i == 0 ? "?" : ", ?") + std::to_string(i + 1);
    }
    where = " WHERE (" + columns + ") < (" + params + ")";
  } else {
    for (std::size_t i = 0; i < parts.size(); ++i) {
      where += i == 0 ? " WHERE (" : " OR (";
      for (std::size_t j = 0; j < i; ++j) {
        where += parts[j].first + " IS ?" + std::to_string(j + 1) + " AND ";
      }
      const bool descending = i < t.key.size() && t.key[i].descending;
      where += parts[i].first + (descending ? " > ?" : " < ?") + std::to_string(i + 1) + ")";
    }
  }
  t.cursor = sql::Prepare(t.db.get(), From(t) + where + OrderBy(t));
  for (std::size_t i = 0; i < parts.size(); ++i) {
    BindValue(t, t.cursor.get(), static_cast<int>(i + 1), *parts[i].second);
  }
}

void CheckColumns(Table& t) {
  // cid, name, type, notnull, dflt_value, pk (the pragma as a statement, as
  // in ReadIndexShape)
  Stmt s = sql::Prepare(t.db.get(), "PRAGMA table_info(" + t.quoted + ")");
  std::size_t i = 0;
  while (sql::Step(t.db.get(), s.get(), "reading the columns of " + t.name)) {
    const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 1));
    const auto* typeText = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 2));
    const std::string column = name == nullptr ? "" : name;
    std::string type = typeText == nullptr ? "" : typeText;
    for (char& c : type) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    if (i >= t.layout.size()) {
      Raise(err::kLayoutMismatch, "table " + t.name + " has more columns than the layout's " +
                                      std::to_string(t.layout.size()) + " (" + column + ")");
    }
    const FieldSpec& f = t.layout[i];
    const bool integer = f.type != FieldType::Text;
    const bool typeOk = integer ? type.find("INT") != std::string::npos
                                : (type.empty() || type.find("BLOB") != std::string::npos);
    if (!SameName(column, f.name) || !typeOk) {
      Raise(err::kLayoutMismatch, "field " + std::to_string(i + 1) + " of " + t.name +
                                      ": the table has " + column + " " +
                                      (type.empty() ? "(no type)" : type) + ", the layout " +
                                      f.name + (integer ? " INTEGER" : " BLOB"));
    }
    ++i;
  }
  if (i != t.layout.size()) {
    Raise(err::kLayoutMismatch, "table " + t.name + " has " + std::to_string(i) +
                                    " columns, the layout " + std::to_string(t.layout.size()));
  }
}

// The stored name of an index of the open table, matched in any case; 83 when
// there is none.
std::string StoredIndex(Table& t, std::string_view name) {
  const Reused s(t.db.get(), t.storedIndex,
                 "SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL"
                 " AND tbl_name = ?1 COLLATE NOCASE AND name = ?2 COLLATE NOCASE");
  sql::BindText(t.db.get(), s.get(), 1, t.name);
  sql::BindText(t.db.get(), s.get(), 2, name);
  std::string stored;
  if (sql::Step(t.db.get(), s.get(), "looking up an index")) {
    stored = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0));
  }
  if (!sql::IsIdentifier(stored)) {
    Raise(err::kIndexNotFound, "no index " + std::string(name) + " in " + t.name);
  }
  return stored;
}

// SQLite's own word: after some failures it has rolled back by itself.
bool InTransaction(const Table& t) { return sqlite3_get_autocommit(t.db.get()) == 0; }

void EndTransaction(Table& t, std::string_view statement) {
  if (!InTransaction(t)) Raise(err::kBadFileMode, "no transaction is open on " + t.name);
  Park(t);
  sql::Exec(t.db.get(), statement);
}

// The host file of a data file, named `label` in messages: 53 when absent,
// 88 when not a regular file.
void CheckHostFile(const std::filesystem::path& host, std::string_view label) {
  host::FileInfo info;
  if (const int e = host::Current().Stat(host, true, info); e != 0) {
    // Whatever else keeps the file from being seen counts as its absence.
    host::RaiseHostError(e, host::Names::kFile, "no data file " + std::string(label),
                         err::kFileNotFound);
  }
  if (!S_ISREG(info.mode)) {
    Raise(err::kNeedsRepair, std::string(label) + " is not a data file");
  }
}

void CheckOpenArguments(int channel, const Layout& layout) {
  if (!EngineResident()) Raise(err::kFeatureUnavailable, "the ISAM engine is not resident");
  if (channel < 1 || channel > kHighestChannel) {
    Raise(err::kBadFileNumber, "no channel " + std::to_string(channel));
  }
  sql::CheckLayout(layout);
  for (const FieldSpec& f : layout) {
    if (SameName(f.name, "rowid") || SameName(f.name, "oid") || SameName(f.name, "_rowid_")) {
      Raise(err::kLayoutMismatch, "field name " + f.name + " is reserved");
    }
  }
  // A second open of an open channel closes it first (a retry after an error
  // opens again without closing).
  CloseTable(channel);
}

void OpenChecked(const std::filesystem::path& host, std::string_view label, std::string_view table,
                 int channel, const Layout& layout,
                 const std::function<void(int channel)>& alsoCheck) {
  CheckHostFile(host, label);
  auto t = std::make_unique<Table>();
  t->db = sql::OpenExisting(host, SQLITE_OPEN_READWRITE, "opening " + std::string(label));
  sqlite3* db = t->db.get();
  if (sqlite3_db_readonly(db, "main") == 1) {
    Raise(err::kPermissionDenied, std::string(label) + " is read-only");
  }
  if (host::Current().Access(host.parent_path(), W_OK) != 0) {
    Raise(err::kPermissionDenied, "the directory of " + std::string(label) + " is read-only");
  }
  sql::UseRollbackJournal(db, "opening " + std::string(label));
  // 16 MB of pages: a walk over a big book reads fewer pages twice.
  sql::Exec(db, "PRAGMA cache_size = -16384");

  if (!sql::IsIdentifier(table)) Raise(err::kTableNotFound, "no table " + std::string(table));
  // The checks read the schema in one read transaction: the file is locked,
  // looked at for a hot journal and its change counter read once, not once
  // a statement. A failure closes the connection, which ends it.
  sql::Exec(db, "BEGIN");
  t->name = sql::RefuseStoredSql(db, table, label);
  if (t->name.empty()) {
    Raise(err::kTableNotFound, "no table " + std::string(table) + " in " + std::string(label));
  }
  t->quoted = Quoted(t->name, err::kTableNotFound);
  t->layout = layout;
  CheckColumns(*t);

  t->columns = sql::ColumnList(layout);
  t->insert = sql::Prepare(db, sql::InsertSql(t->quoted, layout));
  t->inserting = "inserting into " + t->name;
  Tables()[channel] = std::move(t);
  try {
    if (alsoCheck) alsoCheck(channel);
    sql::Exec(db, "COMMIT");
  } catch (...) {
    CloseTable(channel);
    throw;
  }
}

}  // namespace

void SetEngineResident(bool resident) { engineResident = resident; }

void OpenTable(std::string_view dosPath, std::string_view table, int channel, const Layout& layout,
               const std::function<void(int channel)>& alsoCheck) {
  CheckOpenArguments(channel, layout);
  OpenChecked(HostPathForWriting(dosPath), dosPath, table, channel, layout, alsoCheck);
}

void OpenTableAtHostPath(const std::filesystem::path& hostFile, std::string_view table, int channel,
                         const Layout& layout) {
  CheckOpenArguments(channel, layout);
  OpenChecked(std::filesystem::absolute(hostFile), hostFile.string(), table, channel, layout, {});
}

namespace {

struct IndexShape {
  std::vector<KeyPart> key;
  bool partial = false;
};

// The key of the index (stored name) and whether it is partial; 84 when a
// part of the key is not a field of the layout (an expression included).
// The pragmas are asked as statements of their own, not as table-valued
// functions, which a connection would first have to set up as tables (the
// names are identifiers, checked where they were read).
IndexShape ReadIndexShape(Table& t, const std::string& stored) {
  IndexShape shape;
  std::vector<KeyPart>& key = shape.key;
  {
    struct Part {
      int seqno;
      std::string name;  // empty for an expression
      bool descending;
    };
    std::vector<Part> parts;
    Stmt s =
        sql::Prepare(t.db.get(), "PRAGMA index_xinfo(" + Quoted(stored, err::kIndexNotFound) + ")");
    // seqno, cid, name, desc, coll, key
    while (sql::Step(t.db.get(), s.get(), "reading the key of " + stored)) {
      if (sqlite3_column_int(s.get(), 5) != 1) continue;
      const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 2));
      parts.push_back({sqlite3_column_int(s.get(), 0), name == nullptr ? "" : name,
                       sqlite3_column_int(s.get(), 3) != 0});
    }
    std::stable_sort(parts.begin(), parts.end(),
                     [](const Part& a, const Part& b) { return a.seqno < b.seqno; });
    for (const Part& part : parts) {
      int field = -1;
      for (std::size_t i = 0; !part.name.empty() && i < t.layout.size(); ++i) {
        if (SameName(t.layout[i].name, part.name)) field = static_cast<int>(i);
      }
      if (field < 0) {
        Raise(err::kLayoutMismatch, "the key of index " + stored + " is not a field of " + t.name);
      }
      key.push_back({Quoted(t.layout[field].name, err::kLayoutMismatch), field, part.descending});
    }
  }
  {
    Stmt s = sql::Prepare(t.db.get(), "PRAGMA index_list(" + t.quoted + ")");
    // seq, name, unique, origin, partial
    while (sql::Step(t.db.get(), s.get(), "reading index " + stored)) {
      const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 1));
      if (name != nullptr && stored == name) {
        shape.partial = sqlite3_column_int(s.get(), 4) != 0;
        break;
      }
    }
  }
  return shape;
}

}  // namespace

void SelectIndex(int channel, std::string_view indexName) {
  Table& t = Open(channel);
  if (indexName.empty()) {
    UseInsertionOrder(t);
    return;
  }
  const std::string stored = StoredIndex(t, indexName);
  IndexShape shape = ReadIndexShape(t, stored);
  ForgetPosition(t);
  t.index = stored;
  t.indexedBy = !shape.partial;
  t.key = std::move(shape.key);
}

IndexKey KeyOfIndex(int channel, std::string_view indexName) {
  Table& t = Open(channel);
  const std::string stored = StoredIndex(t, indexName);
  const IndexShape shape = ReadIndexShape(t, stored);
  IndexKey key;
  key.partial = shape.partial;
  for (const KeyPart& part : shape.key) key.fields.push_back(t.layout.at(part.field).name);
  return key;
}

void MoveToLast(int channel) {
  Table& t = Open(channel);
  ForgetPosition(t);
  t.cursor = sql::Prepare(t.db.get(), From(t) + OrderBy(t));
  StepCursor(t, Position::AtEnd);
}

void MoveToLastHolding(int channel, std::string_view field, std::span<const std::uint8_t> value) {
  Table& t = Open(channel);
  const FieldSpec* spec = nullptr;
  for (const FieldSpec& f : t.layout) {
    if (SameName(f.name, field)) spec = &f;
  }
  if (spec == nullptr) {
    Raise(err::kLayoutMismatch, "no field " + std::string(field) + " in the layout of " + t.name);
  }
  if (value.size() != static_cast<std::size_t>(spec->width)) {
    Raise(err::kLayoutMismatch, "a value of " + std::to_string(value.size()) + " bytes for field " +
                                    spec->name + " of " + std::to_string(spec->width));
  }
  ForgetPosition(t);
  // One statement walks the index and tests the field as it goes; with the
  // field in the index's key no row is read from the table until one holds it.
  t.cursor =
      sql::Prepare(t.db.get(), From(t) + " WHERE " + Quoted(spec->name, err::kLayoutMismatch) +
                                   " = ?1" + OrderBy(t));
  sql::BindField(t.db.get(), t.cursor.get(), 1, *spec, value.data());
  StepCursor(t, Position::BeforeFirst);
  if (t.position == Position::OnRow) {
    // The walk goes on along every row, not only those holding the value.
    Park(t);
    return;
  }
  Stmt any = sql::Prepare(t.db.get(), "SELECT 1 FROM " + t.quoted + " LIMIT 1");
  if (!sql::Step(t.db.get(), any.get(), "looking for a row")) t.position = Position::AtEnd;
}

void MoveToPrevious(int channel) {
  Table& t = Open(channel);
  switch (t.position) {
    case Position::None:
      Raise(err::kNoCurrentRow, "no current row in " + t.name + " to move back from");
    case Position::AtEnd:
    case Position::BeforeFirst:
      return;
    case Position::Stale:
      Reseek(t);
      break;
    case Position::OnRow:
      break;
  }
  t.snapshot.clear();
  StepCursor(t, Position::BeforeFirst);
}

bool IsAtEnd(int channel) { return Open(channel).position == Position::AtEnd; }

bool IsBeforeFirst(int channel) { return Open(channel).position == Position::BeforeFirst; }

void RetrieveRow(int channel, std::span<std::uint8_t> record) {
  Table& t = Open(channel);
  CheckRecordSize(t, record.size());
  if (t.position == Position::Stale) {
    // Read back through a statement that yields the parked values.
    std::string select = "SELECT ?1";
    for (std::size_t i = 0; i < t.layout.size(); ++i) select += ", ?" + std::to_string(i + 2);
    Stmt s = sql::Prepare(t.db.get(), select);
    for (std::size_t i = 0; i < t.snapshot.size(); ++i) {
      BindValue(t, s.get(), static_cast<int>(i + 1), t.snapshot[i]);
    }
    sql::Step(t.db.get(), s.get(), "reading the current row");
    sql::ReadRecord(s.get(), 1, t.layout, record);
    return;
  }
  if (t.position != Position::OnRow) {
    Raise(err::kNoCurrentRow, "no current row in " + t.name);
  }
  sql::ReadRecord(t.cursor.get(), 1, t.layout, record);
}

void InsertRow(int channel, std::span<const std::uint8_t> record) {
  Table& t = Open(channel);
  CheckRecordSize(t, record.size());
  Park(t);
  sqlite3_stmt* s = t.insert.get();
  sqlite3_reset(s);
  sql::BindRecord(t.db.get(), s, t.layout, record);
  sql::Step(t.db.get(), s, t.inserting);
  sqlite3_reset(s);
  sqlite3_clear_bindings(s);
}

void DropIndex(int channel, std::string_view indexName) {
  Table& t = Open(channel);
  const std::string stored = StoredIndex(t, indexName);
  Park(t);
  sql::Exec(t.db.get(), "DROP INDEX " + Quoted(stored, err::kIndexNotFound));
  if (SameName(t.index, stored)) UseInsertionOrder(t);
}

void CloseTable(int channel) {
  auto& tables = Tables();
  const auto it = tables.find(channel);
  if (it == tables.end()) return;
  std::unique_ptr<Table> t = std::move(it->second);
  tables.erase(it);
  t->cursor.reset();
  t->insert.reset();
  t->storedIndex.reset();
  if (InTransaction(*t)) sqlite3_exec(t->db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void CloseAllTables() {
  while (!Tables().empty()) CloseTable(Tables().begin()->first);
}

void BeginTransaction(int channel) {
  Table& t = Open(channel);
  if (InTransaction(t)) Raise(err::kBadFileMode, "a transaction is already open on " + t.name);
  Park(t);
  sql::Exec(t.db.get(), "BEGIN IMMEDIATE");
}

void CommitTransaction(int channel) { EndTransaction(Open(channel), "COMMIT"); }

void RollbackTransaction(int channel) { EndTransaction(Open(channel), "ROLLBACK"); }

namespace sql {

sqlite3* Connection(int channel) {
  Table& t = Open(channel);
  // A walk under way lets go of its statement, as before any write.
  Park(t);
  return t.db.get();
}

}  // namespace sql

}  // namespace plat::isam
