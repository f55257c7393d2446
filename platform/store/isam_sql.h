// The SQLite side of the table store, shared by the store and the data-file
// tool: handles, statements, error mapping, identifiers, and the exchange of
// fixed-width records with table rows.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/store/isam.h"

namespace plat::isam::sql {

struct DbCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Db = std::unique_ptr<sqlite3, DbCloser>;

struct StmtFinalizer {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;

// The platform error number for an SQLite result (extended code) and the host
// errno behind it (see platform/STORE.md).
int ErrorNumber(int extendedResult, int hostErrno);

// Raises the error number that the connection's last failure maps to, with
// `what` and SQLite's message as the detail.
[[noreturn]] void RaiseFor(sqlite3* db, int result, std::string_view what);

// Opens an existing database file with `flags` (SQLITE_OPEN_READWRITE or
// SQLITE_OPEN_READONLY; never SQLITE_OPEN_CREATE). Sets the busy timeout
// before anything else, makes the connection run no stored SQL
// (RunNoStoredSql), and probes the file,
// since SQLite reports a file that is not a database only at the first read
// (88 then). Failures raise their error number with `what` in the detail.
Db OpenExisting(const std::filesystem::path& file, int flags, std::string_view what);
// Makes the connection run no SQL that the file itself holds: triggers and
// views off, defensive (no writable schema, no shadow-table writes), schema
// untrusted (no function with side effects from the schema). OpenExisting
// does it; every connection to a data file goes through there. 88 when SQLite
// does not take a switch.
void RunNoStoredSql(sqlite3* db, std::string_view what);
// Raises 88 (the file needs repair) when the data file keeps SQL of its own:
// any trigger, or a view where `table` should be. Such SQL never runs through
// a connection of OpenExisting; refusing the file tells the user, and keeps
// any other program that opens it from running it. Gives the name of the
// table `table` as stored (matched in any case), empty when there is none:
// the one look at the schema serves both.
std::string RefuseStoredSql(sqlite3* db, std::string_view table, std::string_view label);
// Rollback journal (deleted after each commit) and extra syncs (the journal's
// deletion is synced too, so a commit is durable once it returns): the file
// stays one self-contained database. `schema` names an attached database.
void UseRollbackJournal(sqlite3* db, std::string_view what, std::string_view schema = "main");
// Attaches the existing database file at `file` (a regular file, not a link)
// to `db` under `schema` (an identifier), with the rollback journal and the
// syncs of UseRollbackJournal; a commit that spans it and the main database
// is atomic through SQLite's super-journal. Needs no transaction open. 53
// when the file is absent, 88 when it is not a regular file or not a
// database, 70 when it cannot be written; the connection is left without it.
void Attach(sqlite3* db, const std::filesystem::path& file, std::string_view schema,
            std::string_view what);
inline constexpr int kBusyTimeoutMs = 2000;

// A name read from a data file, fit for a message: bytes outside printable
// ASCII (control bytes, escape sequences, anything else) as \xNN.
std::string Printable(std::string_view name);

// ASCII letters in any case.
bool SameName(std::string_view a, std::string_view b);

// True for a name of letters, digits and underscores (the only names the store
// ever puts into SQL text).
bool IsIdentifier(std::string_view name);
// The name in double quotes; raises `errorNumber` when it is not an identifier.
std::string Quoted(std::string_view name, int errorNumber);

Stmt Prepare(sqlite3* db, std::string_view sqlText);
// One step: true on a row, false when done; raises on failure.
bool Step(sqlite3* db, sqlite3_stmt* stmt, std::string_view what);
// Runs a statement without parameters to its end.
void Exec(sqlite3* db, std::string_view sqlText);
// Bind helpers (1-based parameter numbers) that raise on failure.
void BindText(sqlite3* db, sqlite3_stmt* stmt, int param, std::string_view text);
void BindInt(sqlite3* db, sqlite3_stmt* stmt, int param, std::int64_t value);
// The bytes as a blob (copied); no bytes is an empty blob, not NULL.
void BindBlob(sqlite3* db, sqlite3_stmt* stmt, int param, std::span<const std::uint8_t> bytes);

// CREATE TABLE text for a layout: integers as INTEGER, texts as BLOB, each
// column NOT NULL with a CHECK for its kind and width.
std::string CreateTableSql(std::string_view table, const Layout& layout);
// Raises 84 unless every field has a valid name, a known type and its width.
void CheckLayout(const Layout& layout);
// The layout's field names, quoted and separated by commas ("NO", "TUK", ...).
std::string ColumnList(const Layout& layout);
// INSERT of one record into `quotedTable`, the fields as parameters 1..n.
std::string InsertSql(std::string_view quotedTable, const Layout& layout);

// Binds one field's bytes (as the record holds them) to a parameter; texts
// are bound without a copy, so the bytes must outlive the statement's use.
void BindField(sqlite3* db, sqlite3_stmt* stmt, int param, const FieldSpec& field,
               const std::uint8_t* bytes);
// Binds the record's fields to parameters 1..n of the statement.
void BindRecord(sqlite3* db, sqlite3_stmt* stmt, const Layout& layout,
                std::span<const std::uint8_t> record);
// Fills the record from result columns first..first+n-1 of the current row.
// Raises 88 for a value of the wrong kind, 84 for a text of another width.
void ReadRecord(sqlite3_stmt* stmt, int first, const Layout& layout,
                std::span<std::uint8_t> record);

// The connection behind the table open on `channel` (52 when none is), for
// tables of the same data file that the system keeps beside the main
// program's: their statements run in the channel's transaction.
sqlite3* Connection(int channel);

}  // namespace plat::isam::sql
