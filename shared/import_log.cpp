#include "shared/import_log.h"

#include <nettle/sha2.h>

#include <algorithm>
#include <ctime>
#include <functional>

#include "platform/dos/error.h"
#include "platform/store/isam_sql.h"
#include "shared/genkin.h"

namespace rav {
namespace {

namespace sql = plat::isam::sql;

constexpr std::size_t kDigestBytes = std::tuple_size_v<Digest>;

const std::string& ImportTable() {
  static const std::string quoted = sql::Quoted(kImportTable, plat::err::kTableNotFound);
  return quoted;
}

const std::string& CashBook() {
  static const std::string quoted = sql::Quoted(kCashBookTable, plat::err::kTableNotFound);
  return quoted;
}

// Columns: ID, when (NIT), path (PAS), size (OOK), content hash (HAS), first
// and last NO (SNO, ENO), rows written (KEN), the rows' digests one after the
// other (GYO), when undone (TOK, NULL while the rows are in the book).
std::string CreateSql() {
  return "CREATE TABLE " + ImportTable() +
         " (ID INTEGER PRIMARY KEY, NIT TEXT NOT NULL, PAS BLOB NOT NULL,"
         " OOK INTEGER NOT NULL, HAS BLOB NOT NULL CHECK (length(HAS) = 32),"
         " SNO INTEGER NOT NULL, ENO INTEGER NOT NULL, KEN INTEGER NOT NULL,"
         " GYO BLOB NOT NULL CHECK (length(GYO) = 32 * KEN), TOK TEXT)";
}

constexpr std::string_view kColumns = "ID, NIT, PAS, OOK, HAS, SNO, ENO, KEN, GYO, TOK";

bool HasImportTable(sqlite3* db) {
  sql::Stmt s = sql::Prepare(
      db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1 COLLATE NOCASE");
  sql::BindText(db, s.get(), 1, kImportTable);
  return sql::Step(db, s.get(), "looking up the import record");
}

using sql::BindBlob;
using sql::BindInt;

std::string ColumnBytes(sqlite3_stmt* s, int column) {
  const auto* p = static_cast<const char*>(sqlite3_column_blob(s, column));
  return p == nullptr ? std::string()
                      : std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(s, column)));
}

ImportEntry EntryOf(sqlite3_stmt* s) {
  ImportEntry e;
  e.id = sqlite3_column_int64(s, 0);
  e.when = ColumnBytes(s, 1);
  e.path = ColumnBytes(s, 2);
  e.size = sqlite3_column_int64(s, 3);
  const std::string hash = ColumnBytes(s, 4);
  if (hash.size() == kDigestBytes) std::copy(hash.begin(), hash.end(), e.hash.begin());
  e.firstNo = static_cast<std::int16_t>(sqlite3_column_int(s, 5));
  e.lastNo = static_cast<std::int16_t>(sqlite3_column_int(s, 6));
  const std::string rows = ColumnBytes(s, 8);
  for (std::size_t at = 0; at + kDigestBytes <= rows.size(); at += kDigestBytes) {
    Digest d{};
    std::copy_n(rows.begin() + static_cast<std::ptrdiff_t>(at), kDigestBytes, d.begin());
    e.rows.push_back(d);
  }
  e.undone = sqlite3_column_type(s, 9) == SQLITE_NULL ? "" : ColumnBytes(s, 9);
  return e;
}

std::vector<ImportEntry> Select(sqlite3* db, std::string_view where,
                                const std::function<void(sqlite3_stmt*)>& bind = {}) {
  std::vector<ImportEntry> entries;
  if (!HasImportTable(db)) return entries;
  sql::Stmt s = sql::Prepare(
      db, "SELECT " + std::string(kColumns) + " FROM " + ImportTable() + " " + std::string(where));
  if (bind) bind(s.get());
  while (sql::Step(db, s.get(), "reading the import record")) entries.push_back(EntryOf(s.get()));
  return entries;
}

// A transaction of its own that is rolled back unless committed.
class Transaction {
 public:
  explicit Transaction(sqlite3* db) : db_(db) { sql::Exec(db_, "BEGIN IMMEDIATE"); }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction() {
    if (open_ && sqlite3_get_autocommit(db_) == 0) {
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
  }
  void Commit() {
    sql::Exec(db_, "COMMIT");
    open_ = false;
  }

 private:
  sqlite3* db_;
  bool open_ = true;
};

// For each row of the import, the first GENKIN row (by rowid) of its NO that
// holds it as it was written; a row that differs or is gone has none. The
// rows of an import have NOs of their own, so no GENKIN row is found twice.
std::vector<std::optional<std::int64_t>> FindRows(sqlite3* db, const ImportEntry& e) {
  const plat::isam::Layout& layout = CashBookLayout();
  sql::Stmt s = sql::Prepare(db, "SELECT rowid, " + sql::ColumnList(layout) + " FROM " +
                                     CashBook() + " WHERE NO = ?1 ORDER BY rowid");
  std::vector<std::optional<std::int64_t>> found;
  for (std::size_t i = 0; i < e.rows.size(); ++i) {
    sqlite3_reset(s.get());
    BindInt(db, s.get(), 1, e.firstNo + static_cast<std::int64_t>(i));
    std::optional<std::int64_t> match;
    while (!match && sql::Step(db, s.get(), "reading the rows of an import")) {
      CashBookRecord record{};
      sql::ReadRecord(s.get(), 1, layout, record);
      if (RowDigest(record) == e.rows[i]) match = sqlite3_column_int64(s.get(), 0);
    }
    found.push_back(match);
  }
  return found;
}

bool AnyRowWithNo(sqlite3* db, std::int64_t no) {
  sql::Stmt s = sql::Prepare(db, "SELECT 1 FROM " + CashBook() + " WHERE NO = ?1");
  BindInt(db, s.get(), 1, no);
  return sql::Step(db, s.get(), "reading the rows of an import");
}

}  // namespace

Digest Sha256(std::span<const std::uint8_t> bytes) {
  sha256_ctx ctx;
  sha256_init(&ctx);
  sha256_update(&ctx, bytes.size(), bytes.data());
  Digest d{};
  sha256_digest(&ctx, d.size(), d.data());
  return d;
}

Digest Sha256(std::string_view bytes) {
  return Sha256(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

Digest RowDigest(const CashBookRecord& record) { return Sha256(std::span(record)); }

std::string LocalTimeNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

std::string MinutesOf(std::string_view when) {
  std::string s(when.substr(0, 16));
  for (char& c : s) {
    if (c == '-') c = '/';
  }
  return s;
}

void RecordImport(sqlite3* db, ImportEntry& entry) {
  if (!HasImportTable(db)) sql::Exec(db, CreateSql());
  sql::Stmt s = sql::Prepare(db, "INSERT INTO " + ImportTable() +
                                     " (NIT, PAS, OOK, HAS, SNO, ENO, KEN, GYO)"
                                     " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
  std::vector<std::uint8_t> rows;
  for (const Digest& d : entry.rows) rows.insert(rows.end(), d.begin(), d.end());
  sql::BindText(db, s.get(), 1, entry.when);
  BindBlob(db, s.get(), 2,
           std::span(reinterpret_cast<const std::uint8_t*>(entry.path.data()), entry.path.size()));
  BindInt(db, s.get(), 3, entry.size);
  BindBlob(db, s.get(), 4, entry.hash);
  BindInt(db, s.get(), 5, entry.firstNo);
  BindInt(db, s.get(), 6, entry.lastNo);
  BindInt(db, s.get(), 7, static_cast<std::int64_t>(entry.rows.size()));
  BindBlob(db, s.get(), 8, rows);
  sql::Step(db, s.get(), "recording the import");
  entry.id = sqlite3_last_insert_rowid(db);
}

std::vector<ImportEntry> Imports(sqlite3* db) { return Select(db, "ORDER BY ID"); }

std::optional<ImportEntry> LatestImportOf(sqlite3* db, std::int64_t size, const Digest& hash) {
  std::vector<ImportEntry> found =
      Select(db, "WHERE OOK = ?1 AND HAS = ?2 AND TOK IS NULL ORDER BY ID DESC LIMIT 1",
             [&](sqlite3_stmt* s) {
               BindInt(db, s, 1, size);
               BindBlob(db, s, 2, hash);
             });
  if (found.empty()) return std::nullopt;
  return found.front();
}

UndoOutcome UndoImport(sqlite3* db, std::optional<std::int64_t> id) {
  Transaction transaction(db);
  UndoOutcome outcome;
  std::vector<ImportEntry> found =
      id ? Select(db, "WHERE ID = ?1", [&](sqlite3_stmt* s) { BindInt(db, s, 1, *id); })
         : Select(db, "ORDER BY ID DESC LIMIT 1");
  if (found.empty()) {
    outcome.status = id ? UndoStatus::NoSuchImport : UndoStatus::NoImports;
    return outcome;
  }
  outcome.entry = found.front();
  const ImportEntry& e = outcome.entry;
  if (!e.undone.empty()) {
    outcome.status = UndoStatus::AlreadyUndone;
    return outcome;
  }
  const std::vector<std::optional<std::int64_t>> rows = FindRows(db, e);
  bool anyLeft = false;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::int64_t no = e.firstNo + static_cast<std::int64_t>(i);
    if (rows[i]) {
      anyLeft = true;
    } else {
      // A row of that number that differs is a change; so is a row gone while
      // others of the import are still there.
      anyLeft = anyLeft || AnyRowWithNo(db, no);
      outcome.changed.push_back(static_cast<std::int16_t>(no));
    }
  }
  if (!anyLeft) {
    outcome.status = UndoStatus::RowsGone;
    outcome.changed.clear();
    return outcome;
  }
  if (!outcome.changed.empty()) {
    outcome.status = UndoStatus::RowsChanged;
    return outcome;
  }
  sql::Stmt remove = sql::Prepare(db, "DELETE FROM " + CashBook() + " WHERE rowid = ?1");
  for (const std::optional<std::int64_t>& rowid : rows) {
    sqlite3_reset(remove.get());
    BindInt(db, remove.get(), 1, *rowid);
    sql::Step(db, remove.get(), "deleting the rows of an import");
  }
  const std::string now = LocalTimeNow();
  sql::Stmt mark = sql::Prepare(db, "UPDATE " + ImportTable() + " SET TOK = ?1 WHERE ID = ?2");
  sql::BindText(db, mark.get(), 1, now);
  BindInt(db, mark.get(), 2, e.id);
  sql::Step(db, mark.get(), "marking the import undone");
  transaction.Commit();
  outcome.entry.undone = now;
  outcome.status = UndoStatus::Undone;
  return outcome;
}

}  // namespace rav
