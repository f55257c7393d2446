/*
 * Moves fixed-width records between byte buffers and SQLite rows, and opens the database files
 * that hold them. A connection starts in OpenExisting; statements then go through Prepare, the
 * bind helpers and Step, with ReadRecord taking a row back into bytes. An SQLite failure in these
 * steps ends in RaiseFor, which has ErrorNumber choose the platform number, while checks made here
 * call Raise with a number of their own. The Layout ties the record side together: its field order
 * and widths decide the columns, the parameter numbers and the byte offsets, so CreateTableSql,
 * BindRecord and ReadRecord have to change together.
 */
#include "platform/store/isam_sql.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "platform/dos/error.h"
#include "platform/dos/host.h"
#include "platform/store/beneath_sqlite.h"

namespace plat::isam {

// Fields lie end to end without padding, so widths of 2, 8 and 12 make a record of 22 bytes.
// BindRecord and ReadRecord advance their offsets by the same widths. An empty layout gives 0.
int RecordSize(const Layout& layout) {
  int n = 0;
  for (const FieldSpec& f : layout) n += f.width;
  return n;
}

}  // namespace plat::isam

namespace plat::isam::sql {

// The low byte of an extended code is its primary code: SQLITE_IOERR_READ is 266, and 266 & 0xFF
// is 10, SQLITE_IOERR. The labels can therefore be primary codes, and a new extended code still
// lands in its family. The host errno counts only for SQLITE_CANTOPEN.
int ErrorNumber(int extendedResult, int hostErrno) {
  switch (extendedResult & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return err::kFileAccess;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return err::kPermissionDenied;
    case SQLITE_CANTOPEN:
      // A directory where the data file should be needs repair; else the
      // errno table, a refusal when it names none.
      if (hostErrno == EISDIR) return err::kNeedsRepair;
      return host::DosNumber(hostErrno, host::Names::kFile, err::kPermissionDenied);
    case SQLITE_FULL:
      return err::kDiskFull;
    case SQLITE_IOERR:
      // This compares the whole extended code, since the primary one cannot tell a read from a
      // write. Every other I/O failure, a bare SQLITE_IOERR included, is reported as a full disk.
      if (extendedResult == SQLITE_IOERR_READ || extendedResult == SQLITE_IOERR_SHORT_READ) {
        return err::kDiskMedia;
      }
      return err::kDiskFull;
    case SQLITE_NOMEM:
      return err::kOutOfMemory;
    case SQLITE_CONSTRAINT:
    case SQLITE_MISMATCH:
    case SQLITE_TOOBIG:
    case SQLITE_RANGE:
      return err::kLayoutMismatch;
    default:  // SQLITE_NOTADB, SQLITE_CORRUPT, SQLITE_ERROR, SQLITE_SCHEMA, ...
      return err::kNeedsRepair;
  }
}

void RaiseFor(sqlite3* db, int result, std::string_view what) {
  int extended = result;
  int hostErrno = 0;
  // This text needs no connection, so there is a message even when `db` is null.
  std::string message = sqlite3_errstr(result);
  if (db != nullptr) {
    extended = sqlite3_extended_errcode(db);
    // The connection's extended code is taken only if it belongs to the same family as the result
    // in hand; otherwise it speaks of another call, and `result` decides the number.
    if ((extended & 0xFF) != (result & 0xFF)) extended = result;
    hostErrno = sqlite3_system_errno(db);
    message = sqlite3_errmsg(db);
  }
  std::string detail(what);
  detail += ": ";
  detail += message;
  if (hostErrno != 0) {
    detail += " (";
    detail += std::strerror(hostErrno);
    detail += ")";
  }
  Raise(ErrorNumber(extended, hostErrno), detail);
}

Db OpenExisting(const std::filesystem::path& file, int flags, std::string_view what) {
  plat::store::KeepSqliteBeneathDrives();
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(file.c_str(), &raw,
                                 flags | SQLITE_OPEN_EXRESCODE | SQLITE_OPEN_NOMUTEX, nullptr);
  // SQLite usually hands back a connection even when the open fails, and that one must be closed
  // too. Owning it before the check does so, and it stays open long enough for RaiseFor to read
  // its message.
  Db db(raw);
  if (rc != SQLITE_OK) RaiseFor(raw, rc, what);
  // This has to precede the probe below, which takes a read lock: with the timeout set, a file
  // locked by another process is waited for up to 2000 ms before it counts as busy.
  sqlite3_busy_timeout(raw, kBusyTimeoutMs);
  RunNoStoredSql(raw, what);
  // The probe: preparing a statement on the schema reads the whole schema
  // (under a read lock, a hot journal rolled back first), and that read is
  // where a file that is not a database or whose schema is damaged fails.
  // Stepping it would only count again what was just read.
  Prepare(raw, "SELECT count(*) FROM sqlite_master");
  return db;
}

void RunNoStoredSql(sqlite3* db, std::string_view what) {
  // Each switch is read back: a connection that kept one on would run what
  // the file holds.
  struct Switch {
    int option;
    int wanted;
    const char* name;
  };
  static constexpr Switch kSwitches[] = {
      {SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, "triggers off"},
      {SQLITE_DBCONFIG_ENABLE_VIEW, 0, "views off"},
      {SQLITE_DBCONFIG_DEFENSIVE, 1, "defensive"},
      {SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, "untrusted schema"},
  };
  for (const Switch& s : kSwitches) {
    // SQLite writes the resulting state, 0 or 1, here. As -1 equals neither wanted value, a switch
    // whose state was never reported is refused like one that kept its old setting.
    int now = -1;
    const int rc = sqlite3_db_config(db, s.option, s.wanted, &now);
    if (rc != SQLITE_OK || now != s.wanted) {
      Raise(err::kNeedsRepair, std::string(what) + ": the connection cannot be made " + s.name);
    }
  }
  Exec(db, "PRAGMA trusted_schema = OFF");
}

std::string RefuseStoredSql(sqlite3* db, std::string_view table, std::string_view label) {
  // Every trigger, and what bears the table's name, in one pass over the
  // schema; the refusals then come in their order: a view in the table's
  // place, then the first trigger.
  Stmt s = Prepare(db,
                   "SELECT type, name, tbl_name FROM sqlite_master WHERE type = 'trigger'"
                   " OR (type IN ('view', 'table') AND name = ?1 COLLATE NOCASE)");
  BindText(db, s.get(), 1, table);
  bool view = false;
  // Only the first trigger is kept for the message, but the loop still runs to the end, because a
  // view row may come after it and takes precedence.
  std::optional<std::pair<std::string, std::string>> trigger;  // its name and table
  std::string stored;
  while (Step(db, s.get(), "looking up triggers and views")) {
    // The column pointer is valid only until the next step, so the text is copied at once. A NULL
    // column becomes an empty string.
    const auto text = [&](int column) {
      const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), column));
      return std::string(p != nullptr ? p : "");
    };
    const std::string type = text(0);
    if (type == "view") {
      view = true;
    } else if (type == "trigger") {
      if (!trigger) trigger.emplace(text(1), text(2));
    } else {
      // The query lets through only three types, so this row is the table itself, and its name is
      // kept in the spelling of the schema rather than that of the caller.
      stored = text(1);
    }
  }
  if (view) {
    Raise(err::kNeedsRepair, std::string(label) + " holds a view named " + std::string(table) +
                                 " where the table should be");
  }
  if (trigger) {
    Raise(err::kNeedsRepair, std::string(label) + " carries the trigger " +
                                 Printable(trigger->first) + " on " + Printable(trigger->second) +
                                 "; a data file holds no SQL");
  }
  return stored;
}

void UseRollbackJournal(sqlite3* db, std::string_view what, std::string_view schema) {
  const std::string quoted = Quoted(schema, err::kFileNotFound);
  Stmt mode = Prepare(db, "PRAGMA " + quoted + ".journal_mode = DELETE");
  Step(db, mode.get(), what);
  const auto* m = reinterpret_cast<const char*>(sqlite3_column_text(mode.get(), 0));
  if (m == nullptr || !SameName(m, "delete")) {
    Raise(err::kFileAccess, std::string(what) + ": the rollback journal cannot be set");
  }
  mode.reset();
  // EXTRA, not FULL: the commit ends by deleting the journal, and only a sync
  // of the directory after the unlink makes that deletion survive a power
  // cut (else the journal comes back and the next open rolls the commit back).
  Exec(db, "PRAGMA " + quoted + ".synchronous = EXTRA");
}

void Attach(sqlite3* db, const std::filesystem::path& file, std::string_view schema,
            std::string_view what) {
  const std::string quoted = Quoted(schema, err::kFileNotFound);
  struct stat info {};
  // lstat does not follow a symbolic link, so a link shows up as a link and fails the regular-file
  // test below, even if its target is a proper database.
  if (::lstat(file.c_str(), &info) != 0) {
    // Saved at once, because building the message may change errno.
    const int e = errno;
    Raise(e == ENOENT || e == ENOTDIR ? err::kFileNotFound : err::kPermissionDenied,
          std::string(what) + ": " + std::strerror(e));
  }
  if (!S_ISREG(info.st_mode)) Raise(err::kNeedsRepair, std::string(what) + ": not a regular file");
  {
    // The path is bound as a value, so quotes or spaces in it cannot disturb the SQL. The inner
    // block finalizes the statement before the new schema is used.
    Stmt attach = Prepare(db, "ATTACH ?1 AS " + quoted);
    BindText(db, attach.get(), 1, file.string());
    Step(db, attach.get(), what);
  }
  // From here on the file is attached, so any failure has to detach it again; otherwise the schema
  // name would stay taken and a later Attach under it would fail.
  try {
    // SQLite opens an attached file without complaint, as it does the main one.
    Exec(db, "SELECT count(*) FROM " + quoted + ".sqlite_master");
    // The answer is 1 for read-only, 0 for writable and -1 for an unknown schema. SQLite may fall
    // back to read-only access when a file cannot be written, so a successful ATTACH does not show
    // that writing will work.
    if (sqlite3_db_readonly(db, std::string(schema).c_str()) == 1) {
      Raise(err::kPermissionDenied, std::string(what) + ": read-only");
    }
    UseRollbackJournal(db, what, schema);
  } catch (...) {
    // Plain sqlite3_exec with its result ignored: the helper Exec could raise here and replace the
    // exception that is being passed on.
    sqlite3_exec(db, ("DETACH " + quoted).c_str(), nullptr, nullptr, nullptr);
    throw;
  }
}

// The backslash is escaped as well, as \x5C, so a \x in the result always comes from an escape and
// never from the name. A line feed shows as \x0A.
std::string Printable(std::string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string shown;
  for (const char c : name) {
    // Where char is signed, a byte such as 0x82 is negative, and the shift below would give a
    // negative index into kHex.
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F && c != '\\') {
      shown += c;
    } else {
      shown += "\\x";
      shown += kHex[b >> 4];
      shown += kHex[b & 0xF];
    }
  }
  return shown;
}

// Folds A-Z alone, whatever the locale; all other bytes must match exactly.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// A leading digit is accepted, which works in SQL because Quoted puts the name in double quotes.
bool IsIdentifier(std::string_view name) {
  if (name.empty()) return false;
  for (const char c : name) {
    const bool ok =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

// No escaping is needed inside the quotes, since IsIdentifier lets no quote character through. The
// caller picks the error number: here schema names give kFileNotFound, table and field names
// kLayoutMismatch.
std::string Quoted(std::string_view name, int errorNumber) {
  if (!IsIdentifier(name)) {
    Raise(errorNumber, "not a valid name: \"" + std::string(name) + "\"");
  }
  return "\"" + std::string(name) + "\"";
}

// The length is passed along, so the text need not end in a null byte. Only the first statement in
// it is compiled; the null tail argument drops whatever follows.
Stmt Prepare(sqlite3* db, std::string_view sqlText) {
  sqlite3_stmt* raw = nullptr;
  const int rc =
      sqlite3_prepare_v2(db, sqlText.data(), static_cast<int>(sqlText.size()), &raw, nullptr);
  Stmt stmt(raw);
  if (rc != SQLITE_OK) RaiseFor(db, rc, "preparing " + std::string(sqlText.substr(0, 60)));
  return stmt;
}

bool Step(sqlite3* db, sqlite3_stmt* stmt, std::string_view what) {
  const int rc = sqlite3_step(stmt);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // Ends the failed run and lets go of what it held. For a statement from sqlite3_prepare_v2 the
  // reset reports the same error again, so RaiseFor still finds its code and message on the
  // connection.
  sqlite3_reset(stmt);
  RaiseFor(db, rc, what);
}

// Rows are stepped over and dropped. The SQL text itself serves as the `what` of a failure.
void Exec(sqlite3* db, std::string_view sqlText) {
  Stmt stmt = Prepare(db, sqlText);
  while (Step(db, stmt.get(), sqlText)) {
  }
}

// SQLITE_TRANSIENT makes SQLite copy the text during the call, so a temporary will do, such as the
// path string in Attach.
void BindText(sqlite3* db, sqlite3_stmt* stmt, int param, std::string_view text) {
  const int rc =
      sqlite3_bind_text(stmt, param, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) RaiseFor(db, rc, "binding a parameter");
}

void BindInt(sqlite3* db, sqlite3_stmt* stmt, int param, std::int64_t value) {
  const int rc = sqlite3_bind_int64(stmt, param, value);
  if (rc != SQLITE_OK) RaiseFor(db, rc, "binding a parameter");
}

void BindBlob(sqlite3* db, sqlite3_stmt* stmt, int param, std::span<const std::uint8_t> bytes) {
  // No bytes is an empty value, not NULL.
  const int rc = bytes.empty()
                     ? sqlite3_bind_zeroblob(stmt, param, 0)
                     : sqlite3_bind_blob(stmt, param, bytes.data(), static_cast<int>(bytes.size()),
                                         SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) RaiseFor(db, rc, "binding a parameter");
}

void CheckLayout(const Layout& layout) {
  if (layout.empty()) Raise(err::kLayoutMismatch, "the layout has no fields");
  for (const FieldSpec& f : layout) {
    if (!IsIdentifier(f.name)) {
      Raise(err::kLayoutMismatch, "not a valid field name: \"" + f.name + "\"");
    }
    // -1 marks a type without a fixed width, which then only has to be positive. An Int16 of 4
    // bytes is refused, a Text of 1 byte passes, a Text of 0 bytes does not.
    const int expected = f.type == FieldType::Int16 ? 2 : f.type == FieldType::Currency ? 8 : -1;
    if ((expected > 0 && f.width != expected) || f.width <= 0) {
      Raise(err::kLayoutMismatch,
            "field " + f.name + " has a width of " + std::to_string(f.width) + " bytes");
    }
  }
}

// An SQLite column type is only a preference: an INTEGER column would keep the text 'abc' as it
// is. The typeof checks are what hold each column to its kind, for any program that writes to the
// table.
std::string CreateTableSql(std::string_view table, const Layout& layout) {
  CheckLayout(layout);
  std::string s = "CREATE TABLE " + Quoted(table, err::kLayoutMismatch) + " (";
  bool first = true;
  for (const FieldSpec& f : layout) {
    const std::string q = Quoted(f.name, err::kLayoutMismatch);
    s += first ? "\n  " : ",\n  ";
    first = false;
    switch (f.type) {
      case FieldType::Int16:
        s += q + " INTEGER NOT NULL CHECK (typeof(" + q + ") = 'integer' AND " + q +
             " BETWEEN -32768 AND 32767)";
        break;
      case FieldType::Currency:
        // No range check, as a Currency fills the full 64 bits that an SQLite integer can hold.
        s += q + " INTEGER NOT NULL CHECK (typeof(" + q + ") = 'integer')";
        break;
      case FieldType::Text:
        // For a blob, length() counts bytes, so a field of width 12 accepts exactly 12 bytes, the
        // count ReadRecord demands later.
        s += q + " BLOB NOT NULL CHECK (typeof(" + q + ") = 'blob' AND length(" + q +
             ") = " + std::to_string(f.width) + ")";
        break;
    }
  }
  s += "\n)";
  return s;
}

std::string ColumnList(const Layout& layout) {
  std::string s;
  for (const FieldSpec& f : layout) {
    s += (s.empty() ? "" : ", ") + Quoted(f.name, err::kLayoutMismatch);
  }
  return s;
}

// Three fields give "(?, ?, ?)". Bare question marks are numbered from 1, left to right, which
// matches the order of ColumnList and of BindRecord. `quotedTable` goes in as it stands, so it
// must already have been through Quoted.
std::string InsertSql(std::string_view quotedTable, const Layout& layout) {
  std::string params;
  for (std::size_t i = 0; i < layout.size(); ++i) params += i == 0 ? "?" : ", ?";
  return "INSERT INTO " + std::string(quotedTable) + " (" + ColumnList(layout) + ") VALUES (" +
         params + ")";
}

// The integer cases do not consult field.width; they rely on the 2 and 8 bytes that CheckLayout
// enforces.
void BindField(sqlite3* db, sqlite3_stmt* stmt, int param, const FieldSpec& field,
               const std::uint8_t* bytes) {
  int rc = SQLITE_OK;
  switch (field.type) {
    case FieldType::Int16:
      rc = sqlite3_bind_int(stmt, param, LoadInt16(bytes));
      break;
    case FieldType::Currency:
      rc = sqlite3_bind_int64(stmt, param, LoadInt64(bytes));
      break;
    case FieldType::Text:
      rc = sqlite3_bind_blob(stmt, param, bytes, field.width, SQLITE_STATIC);
      break;
  }
  if (rc != SQLITE_OK) RaiseFor(db, rc, "binding field " + field.name);
}

// Widths of 2, 8 and 12 put parameters 1, 2 and 3 at offsets 0, 2 and 10. The loop follows the
// layout alone, so the record must hold at least RecordSize(layout) bytes.
void BindRecord(sqlite3* db, sqlite3_stmt* stmt, const Layout& layout,
                std::span<const std::uint8_t> record) {
  std::size_t offset = 0;
  int param = 1;
  for (const FieldSpec& f : layout) {
    BindField(db, stmt, param, f, record.data() + offset);
    offset += static_cast<std::size_t>(f.width);
    ++param;
  }
}

// `first` counts from 0, as SQLite's result columns do, unlike the parameters of BindRecord.
// Fields are written as they are read, so after a raise the record holds the new values of the
// fields before the bad one.
void ReadRecord(sqlite3_stmt* stmt, int first, const Layout& layout,
                std::span<std::uint8_t> record) {
  std::size_t offset = 0;
  int column = first;
  for (const FieldSpec& f : layout) {
    std::uint8_t* p = record.data() + offset;
    // The type is asked before any value is fetched, because fetching may convert the value and
    // leave its type undefined.
    const int kind = sqlite3_column_type(stmt, column);
    if (f.type == FieldType::Text) {
      if (kind != SQLITE_BLOB && kind != SQLITE_TEXT) {
        Raise(err::kNeedsRepair, "field " + f.name + " does not hold a text");
      }
      const void* bytes = kind == SQLITE_BLOB ? sqlite3_column_blob(stmt, column)
                                              : sqlite3_column_text(stmt, column);
      // The size is asked after the pointer, so that it describes the form just fetched.
      const int n = sqlite3_column_bytes(stmt, column);
      if (n != f.width) {
        Raise(err::kLayoutMismatch, "field " + f.name + " holds " + std::to_string(n) +
                                        " bytes, the layout gives " + std::to_string(f.width));
      }
      // For an empty blob SQLite returns a null pointer, which memcpy must not be given.
      if (n > 0) std::memcpy(p, bytes, static_cast<std::size_t>(n));
    } else {
      if (kind != SQLITE_INTEGER) {
        Raise(err::kNeedsRepair, "field " + f.name + " does not hold an integer");
      }
      const sqlite3_int64 v = sqlite3_column_int64(stmt, column);
      if (f.type == FieldType::Int16) {
        // The check comes before the narrowing cast, which would turn 40000 into -25536 without a
        // sign of trouble.
        if (v < -32768 || v > 32767) {
          Raise(err::kNeedsRepair,
                "field " + f.name + " holds " + std::to_string(v) + ", beyond 16 bits");
        }
        StoreInt16(p, static_cast<std::int16_t>(v));
      } else {
        StoreInt64(p, v);
      }
    }
    offset += static_cast<std::size_t>(f.width);
    ++column;
  }
}

}  // namespace plat::isam::sql
