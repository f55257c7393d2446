#include "shared/import_log.h"

#include <fcntl.h>
#include <nettle/sha2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <functional>

#include "platform/dos/dos.h"
#include "platform/dos/error.h"
#include "platform/store/isam_sql.h"
#include "platform/text/words.h"
#include "shared/genkin.h"

namespace rav {
namespace {

namespace sql = plat::isam::sql;

constexpr std::size_t kDigestBytes = std::tuple_size_v<Digest>;

const std::string& Schema() {
  static const std::string quoted = sql::Quoted(kRecordSchema, plat::err::kTableNotFound);
  return quoted;
}

// The record's table in the attached record file.
const std::string& ImportTable() {
  static const std::string quoted =
      Schema() + "." + sql::Quoted(kImportTable, plat::err::kTableNotFound);
  return quoted;
}

// The previous version's table inside TOU.DAT.
const std::string& OldImportTable() {
  static const std::string quoted = "main." + sql::Quoted(kImportTable, plat::err::kTableNotFound);
  return quoted;
}

const std::string& CashBook() {
  static const std::string quoted =
      "main." + sql::Quoted(kCashBookTable, plat::err::kTableNotFound);
  return quoted;
}

// Columns: ID, when (NIT), path (PAS), size (OOK), content hash (HAS), first
// and last NO (SNO, ENO), rows written (KEN), the rows' digests one after the
// other (GYO), when undone (TOK, NULL while the rows are in the book), the
// fields taken over from the book's last row (HIK, 35 bytes; NULL in records
// of versions that did not keep them).
std::string CreateSql(const std::string& table) {
  return "CREATE TABLE " + table +
         " (ID INTEGER PRIMARY KEY, NIT TEXT NOT NULL, PAS BLOB NOT NULL,"
         " OOK INTEGER NOT NULL, HAS BLOB NOT NULL CHECK (length(HAS) = 32),"
         " SNO INTEGER NOT NULL, ENO INTEGER NOT NULL, KEN INTEGER NOT NULL,"
         " GYO BLOB NOT NULL CHECK (length(GYO) = 32 * KEN), TOK TEXT, HIK BLOB)";
}

constexpr std::string_view kColumns = "ID, NIT, PAS, OOK, HAS, SNO, ENO, KEN, GYO, TOK";

// The columns as read: the variable ones only within their bounds (NULL
// beyond them, so that an oversized value is never loaded; SQLite takes a
// blob's length from its header), the digests' length apart.
std::string BoundedColumns(bool withInherited) {
  const std::string most = std::to_string(kMostRowsPerImport);
  const std::string time = std::to_string(kMostTimeBytes);
  return "ID, CASE WHEN length(NIT) <= " + time +
         " THEN NIT END, CASE WHEN length(PAS) <= " + std::to_string(kMostPathBytes) +
         " THEN PAS END, OOK, CASE WHEN length(HAS) = 32 THEN HAS END, SNO, ENO, KEN,"
         " CASE WHEN typeof(GYO) = 'blob' AND typeof(KEN) = 'integer' AND KEN BETWEEN 1 AND " +
         most + " AND length(GYO) = 32 * KEN THEN GYO END, CASE WHEN length(TOK) <= " + time +
         " THEN TOK END, typeof(TOK), length(GYO), " +
         (withInherited ? "CASE WHEN length(HIK) = 35 THEN HIK END" : std::string("NULL"));
}

bool HasTable(sqlite3* db, std::string_view schema, std::string_view table) {
  sql::Stmt s = sql::Prepare(db, "SELECT 1 FROM " + sql::Quoted(schema, plat::err::kTableNotFound) +
                                     ".sqlite_master WHERE type = 'table' AND name = ?1"
                                     " COLLATE NOCASE");
  sql::BindText(db, s.get(), 1, table);
  return sql::Step(db, s.get(), "looking up the import record");
}

bool HasImportTable(sqlite3* db) { return HasTable(db, kRecordSchema, kImportTable); }

// Whether the record's table has the column HIK (a table made by an earlier
// version of the record does not).
bool HasInheritedColumn(sqlite3* db) {
  sql::Stmt s = sql::Prepare(db, "SELECT 1 FROM pragma_table_info(?1, ?2) WHERE name = 'HIK'");
  sql::BindText(db, s.get(), 1, kImportTable);
  sql::BindText(db, s.get(), 2, kRecordSchema);
  return sql::Step(db, s.get(), "looking up the import record");
}

using sql::BindBlob;
using sql::BindInt;

std::string ColumnBytes(sqlite3_stmt* s, int column) {
  const auto* p = static_cast<const char*>(sqlite3_column_blob(s, column));
  return p == nullptr ? std::string()
                      : std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(s, column)));
}

bool IsInteger(sqlite3_stmt* s, int column) {
  return sqlite3_column_type(s, column) == SQLITE_INTEGER;
}

// An entry from a row of BoundedColumns(); `fault` says what is out of bounds.
ImportEntry EntryOf(sqlite3_stmt* s) {
  ImportEntry e;
  std::string& fault = e.fault;
  auto wrong = [&fault](const std::string& what) {
    if (fault.empty()) fault = what;
  };
  e.id = sqlite3_column_int64(s, 0);
  if (sqlite3_column_type(s, 1) == SQLITE_NULL) wrong(words::Tr("its time is missing or too long"));
  e.when = ColumnBytes(s, 1);
  if (sqlite3_column_type(s, 2) == SQLITE_NULL)
    wrong(words::Tr("its file name is missing or too long"));
  e.path = ColumnBytes(s, 2);
  e.size = sqlite3_column_int64(s, 3);
  if (!IsInteger(s, 3) || e.size < 0) wrong(words::Tr("its file size is not a size"));
  const std::string hash = ColumnBytes(s, 4);
  if (hash.size() == kDigestBytes) {
    std::copy(hash.begin(), hash.end(), e.hash.begin());
  } else {
    wrong(words::Tr("its file hash is not 32 bytes"));
  }
  const std::int64_t first = sqlite3_column_int64(s, 5);
  const std::int64_t last = sqlite3_column_int64(s, 6);
  const std::int64_t count = sqlite3_column_int64(s, 7);
  constexpr std::int64_t kHighestNo = 32767;
  if (!IsInteger(s, 5) || !IsInteger(s, 6) || first < 1 || last > kHighestNo || first > last) {
    wrong(words::Tr("its range of NO is not a range of rows"));
  } else {
    e.firstNo = static_cast<std::int16_t>(first);
    e.lastNo = static_cast<std::int16_t>(last);
  }
  if (!IsInteger(s, 7) || count < 1 || count > kMostRowsPerImport) {
    wrong(words::Say("its count of rows is out of bounds (1 to %s)",
                     {std::to_string(kMostRowsPerImport)}));
  } else if (fault.empty() && count != last - first + 1) {
    wrong(words::Tr("its count of rows disagrees with its range of NO"));
  }
  if (sqlite3_column_type(s, 8) == SQLITE_NULL) {
    wrong(words::Tr("its row digests do not match its count of rows"));
  } else if (fault.empty()) {
    const std::string rows = ColumnBytes(s, 8);
    for (std::size_t at = 0; at + kDigestBytes <= rows.size(); at += kDigestBytes) {
      Digest d{};
      std::copy_n(rows.begin() + static_cast<std::ptrdiff_t>(at), kDigestBytes, d.begin());
      e.rows.push_back(d);
    }
  }
  const std::string undoneType = ColumnBytes(s, 10);
  if (undoneType != "null") {
    if (sqlite3_column_type(s, 9) == SQLITE_NULL)
      wrong(words::Tr("its time of undoing is too long"));
    e.undone = ColumnBytes(s, 9);
    // Undone is undone, whatever the time says.
    if (e.undone.empty()) e.undone = "?";
  }
  const std::string inherited = ColumnBytes(s, 12);
  if (inherited.size() == std::tuple_size_v<InheritedFields>) {
    InheritedFields fields{};
    std::copy(inherited.begin(), inherited.end(), fields.begin());
    e.inherited = fields;
  }
  return e;
}

// While it stands, SQLite refuses (SQLITE_TOOBIG) any row or value of the
// record beyond kMostRecordBytes as soon as it reads the row's size, before
// loading or walking any of it: one record of 100 MB makes the reading fail
// at once instead of being read.
class RecordBound {
 public:
  explicit RecordBound(sqlite3* db)
      : db_(db), before_(sqlite3_limit(db, SQLITE_LIMIT_LENGTH, kMostRecordBytes)) {}
  RecordBound(const RecordBound&) = delete;
  RecordBound& operator=(const RecordBound&) = delete;
  ~RecordBound() { sqlite3_limit(db_, SQLITE_LIMIT_LENGTH, before_); }

 private:
  sqlite3* db_;
  int before_;
};

std::vector<ImportEntry> Select(sqlite3* db, std::string_view where,
                                const std::function<void(sqlite3_stmt*)>& bind = {}) {
  const RecordBound bound(db);
  std::vector<ImportEntry> entries;
  if (!HasImportTable(db)) return entries;
  sql::Stmt s = sql::Prepare(db, "SELECT " + BoundedColumns(HasInheritedColumn(db)) + " FROM " +
                                     ImportTable() + " " + std::string(where));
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
      if (WrittenByImport(e, i, record)) match = sqlite3_column_int64(s.get(), 0);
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

// The first import after `e`, not undone, whose range meets e's and that is
// still in the book: a row of its own is there as written (an unsound one
// counts as there, since its rows cannot be told).
std::optional<ImportEntry> LaterClaim(sqlite3* db, const ImportEntry& e) {
  const std::vector<ImportEntry> later =
      Select(db, "WHERE ID > ?1 AND TOK IS NULL AND SNO <= ?3 AND ENO >= ?2 ORDER BY ID",
             [&](sqlite3_stmt* s) {
               BindInt(db, s, 1, e.id);
               BindInt(db, s, 2, e.firstNo);
               BindInt(db, s, 3, e.lastNo);
             });
  for (const ImportEntry& other : later) {
    if (!other.fault.empty()) return other;
    for (const std::optional<std::int64_t>& row : FindRows(db, other)) {
      if (row) return other;
    }
  }
  return std::nullopt;
}

void CreateEmptyFile(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    const int e = errno;
    if (e == EEXIST) return;  // made meanwhile by another session
    plat::Raise(
        e == ENOENT || e == ENOTDIR ? plat::err::kPathNotFound : plat::err::kPermissionDenied,
        "making the import record " + file.string() + ": " + std::strerror(e));
  }
  // Readable by its owner only, whatever the umask.
  const int rc = ::fchmod(fd, 0600);
  const int e = errno;
  ::close(fd);
  if (rc != 0) {
    plat::Raise(plat::err::kPermissionDenied,
                "making the import record " + file.string() + ": " + std::strerror(e));
  }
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

InheritedFields InheritedOf(const CashBookRecord& record) {
  InheritedFields fields{};
  std::copy_n(record.begin() + kInheritedFirst, kInheritedFirstLength, fields.begin());
  std::copy_n(record.begin() + kInheritedSecond, kInheritedSecondLength,
              fields.begin() + kInheritedFirstLength);
  return fields;
}

bool UnchangedSinceImport(const ImportEntry& entry, std::size_t i, const CashBookRecord& record) {
  return i < entry.rows.size() && RowDigest(record) == entry.rows[i];
}

bool WrittenByImport(const ImportEntry& entry, std::size_t i, const CashBookRecord& record) {
  if (UnchangedSinceImport(entry, i, record)) return true;
  if (i >= entry.rows.size() || !entry.inherited) return false;
  // The row with the fields it took over as they were then.
  CashBookRecord then = record;
  const InheritedFields& was = *entry.inherited;
  std::copy_n(was.begin(), kInheritedFirstLength, then.begin() + kInheritedFirst);
  std::copy_n(was.begin() + kInheritedFirstLength, kInheritedSecondLength,
              then.begin() + kInheritedSecond);
  return RowDigest(then) == entry.rows[i];
}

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

std::filesystem::path RecordFileBeside(const std::filesystem::path& dataFile) {
  return dataFile.parent_path() / std::string(kImportRecordFileName);
}

std::filesystem::path RecordFileOf(std::string_view dataDirectory) {
  return RecordFileBeside(plat::HostPath(std::string(dataDirectory) + std::string(kDataFileName)));
}

void AttachRecord(sqlite3* db, const std::filesystem::path& recordFile, bool create) {
  if (create) CreateEmptyFile(recordFile);
  sql::Attach(db, recordFile, kRecordSchema, "opening the import record " + recordFile.string());
}

void RecordImport(sqlite3* db, ImportEntry& entry) {
  if (!HasImportTable(db)) sql::Exec(db, CreateSql(ImportTable()));
  if (!HasInheritedColumn(db))
    sql::Exec(db, "ALTER TABLE " + ImportTable() + " ADD COLUMN HIK BLOB");
  sql::Stmt s = sql::Prepare(db, "INSERT INTO " + ImportTable() +
                                     " (NIT, PAS, OOK, HAS, SNO, ENO, KEN, GYO, HIK)"
                                     " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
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
  if (entry.inherited) {
    BindBlob(db, s.get(), 9, *entry.inherited);
  } else {
    sqlite3_bind_null(s.get(), 9);
  }
  sql::Step(db, s.get(), "recording the import");
  entry.id = sqlite3_last_insert_rowid(db);
}

std::vector<ImportEntry> Imports(sqlite3* db) { return Select(db, "ORDER BY ID"); }

std::optional<ImportEntry> LatestImportOf(sqlite3* db, std::int64_t size, const Digest& hash) {
  const std::vector<ImportEntry> found = Select(
      db, "WHERE OOK = ?1 AND HAS = ?2 AND TOK IS NULL ORDER BY ID DESC", [&](sqlite3_stmt* s) {
        BindInt(db, s, 1, size);
        BindBlob(db, s, 2, hash);
      });
  for (const ImportEntry& e : found) {
    if (e.fault.empty()) return e;
  }
  return std::nullopt;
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
  if (!e.fault.empty()) {
    outcome.status = UndoStatus::RecordUnsound;
    return outcome;
  }
  if (!e.undone.empty()) {
    outcome.status = UndoStatus::AlreadyUndone;
    return outcome;
  }
  // Rows of the range that a later import claims are that import's.
  outcome.later = LaterClaim(db, e);
  if (outcome.later) {
    outcome.status = UndoStatus::ClaimedByLater;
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
    if (sqlite3_changes(db) != 1) {
      plat::Raise(plat::err::kNeedsRepair, "a row of the import was not deleted");
    }
  }
  const std::string now = LocalTimeNow();
  sql::Stmt mark = sql::Prepare(db, "UPDATE " + ImportTable() + " SET TOK = ?1 WHERE ID = ?2");
  sql::BindText(db, mark.get(), 1, now);
  BindInt(db, mark.get(), 2, e.id);
  sql::Step(db, mark.get(), "marking the import undone");
  if (sqlite3_changes(db) != 1) {
    plat::Raise(plat::err::kNeedsRepair, "the import was not marked undone");
  }
  transaction.Commit();
  outcome.entry.undone = now;
  outcome.status = UndoStatus::Undone;
  return outcome;
}

bool HoldsOldImportTable(sqlite3* db) { return HasTable(db, "main", kImportTable); }

int MoveOldImportTable(sqlite3* db) {
  Transaction transaction(db);
  const RecordBound bound(db);
  if (!HasTable(db, "main", kImportTable)) return 0;
  if (!HasImportTable(db)) sql::Exec(db, CreateSql(ImportTable()));
  // The imports the record file holds already come after the moved ones:
  // first out of the way (negative), then numbered on from the last moved.
  sql::Stmt last = sql::Prepare(
      db, "SELECT coalesce(max(ID), 0) FROM " + OldImportTable() + " WHERE typeof(ID) = 'integer'");
  sql::Step(db, last.get(), "reading the old import record");
  const std::int64_t offset = sqlite3_column_int64(last.get(), 0);
  last.reset();
  sql::Exec(db, "UPDATE " + ImportTable() + " SET ID = -ID");
  {
    sql::Stmt shift = sql::Prepare(db, "UPDATE " + ImportTable() + " SET ID = ?1 - ID");
    BindInt(db, shift.get(), 1, offset);
    sql::Step(db, shift.get(), "numbering the import record on");
  }
  // Copied as it stands; the table's checks refuse a row that cannot be a
  // record (the move then changes nothing), and the reading of the record
  // refuses the rest row by row.
  sql::Exec(db, "INSERT INTO " + ImportTable() + " (" + std::string(kColumns) + ") SELECT " +
                    std::string(kColumns) + " FROM " + OldImportTable() + " ORDER BY ID");
  const int moved = sqlite3_changes(db);
  sql::Exec(db, "DROP TABLE " + OldImportTable());
  transaction.Commit();
  return moved;
}

}  // namespace rav
