// Making and inspecting TOU.DAT files: an SQLite database with the table
// GENKIN and its indexes, laid out as platform/STORE.md describes.
#include "tools/toudat/toudat.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <system_error>
#include <vector>

#include "platform/dos/error.h"
#include "platform/store/isam.h"
#include "platform/store/isam_sql.h"
#include "platform/text/words.h"
#include "shared/genkin.h"

namespace toudat {
namespace {

namespace sql = plat::isam::sql;
using sql::SameName;

struct IndexDef {
  std::string_view name;
  std::vector<std::string> key;
};

// The main program's indexes and the nine leftovers the start-up check drops
// (rav::kLeftoverIndexes), with their key fields.
const std::vector<IndexDef>& IndexDefs() {
  static const std::vector<IndexDef> defs = [] {
    const std::array<std::vector<std::string>, rav::kLeftoverIndexes.size()> leftoverKeys = {{
        {"GAM", "TUK", "HIN", "NO"},  // prnidx
        {"TUK", "HIN"},               // TUKIDX
        {"BUM"},                      // BUMIDX
        {"KAM"},                      // KAMIDX
        {"BIK"},                      // BIKIDX
        {"TEK"},                      // TEKIDX
        {"GAM", "NO"},                // CHKIDX
        {"BUM", "KAM"},               // BUIDX
        {"KAM", "KAN"},               // kodidx
    }};
    std::vector<IndexDef> all = {{rav::kNoIndex, {"NO"}},
                                 {rav::kGenIndex, {"TUK", "HIN", "NO", "GAM"}}};
    for (std::size_t i = 0; i < leftoverKeys.size(); ++i)
      all.push_back({rav::kLeftoverIndexes[i], leftoverKeys[i]});
    return all;
  }();
  return defs;
}

const std::string& Table() {
  static const std::string quoted = sql::Quoted(rav::kCashBookTable, plat::err::kTableNotFound);
  return quoted;
}

// Opens an existing data file; for writing also sets the rollback journal and
// the syncs the store uses (a commit is durable once it returns), and refuses
// a file that keeps SQL of its own (88), as the programs do. The connection
// never runs such SQL either way (sql::OpenExisting).
sql::Db OpenFile(const std::filesystem::path& file, bool write) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) {
    throw Error(words::Say("no data file %s", {file.string()}));
  }
  // A rollback journal beside the file is hot when a writer was killed: only
  // a connection that may write rolls it back (each program does so at its
  // next open), and a read-only one fails. Reading opens for writing then, so
  // that the tool sees what the programs will see.
  std::filesystem::path journal = file;
  journal += "-journal";
  const bool rollBack = !write && std::filesystem::exists(journal, ec);
  sql::Db db =
      sql::OpenExisting(file, write || rollBack ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY,
                        "opening " + file.string());
  if (write) {
    sql::UseRollbackJournal(db.get(), "opening " + file.string());
    sql::RefuseStoredSql(db.get(), rav::kCashBookTable, file.string());
  }
  return db;
}

// A channel no program of the tool's users keeps a table on.
constexpr int kCheckChannel = 255;

// Opens the cash book as the programs do and closes it again: raises what
// they would raise for the file (88 for SQL kept in it or a wrong key of
// noidx or genidx, 84 for another layout, ...).
void RefuseWhatTheProgramsRefuse(const std::filesystem::path& file) {
  plat::isam::OpenTableAtHostPath(file, rav::kCashBookTable, kCheckChannel, rav::CashBookLayout());
  try {
    rav::CheckCashBookIndexes(kCheckChannel);
  } catch (...) {
    plat::isam::CloseTable(kCheckChannel);
    throw;
  }
  plat::isam::CloseTable(kCheckChannel);
}

std::string CreateIndexSql(std::string_view name, const std::vector<std::string>& key) {
  std::string s =
      "CREATE INDEX " + sql::Quoted(name, plat::err::kIndexNotFound) + " ON " + Table() + " (";
  for (std::size_t i = 0; i < key.size(); ++i) {
    s += (i == 0 ? "" : ", ") + sql::Quoted(key[i], plat::err::kLayoutMismatch);
  }
  return s + ")";
}

// One of the nine leftover indexes, in any case.
bool IsLeftover(std::string_view name) {
  return std::ranges::any_of(rav::kLeftoverIndexes,
                             [name](std::string_view known) { return SameName(known, name); });
}

bool HasIndex(sqlite3* db, std::string_view name) {
  sql::Stmt s = sql::Prepare(
      db, "SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?1 COLLATE NOCASE");
  sql::BindText(db, s.get(), 1, name);
  return sql::Step(db, s.get(), "looking up an index");
}

}  // namespace

std::vector<std::string> IndexKey(std::string_view name) {
  for (const IndexDef& d : IndexDefs()) {
    if (SameName(d.name, name)) return d.key;
  }
  return {};
}

void CreateDataFile(const std::filesystem::path& file, const CreateOptions& options) {
  std::vector<std::string> indexes;
  if (options.noidx) indexes.emplace_back(rav::kNoIndex);
  if (options.genidx) indexes.emplace_back(rav::kGenIndex);
  for (const std::string& name : options.leftoverIndexes) {
    if (!IsLeftover(name) || !sql::IsIdentifier(name))
      throw Error(words::Say("not a leftover index name: %s", {name}));
    indexes.push_back(name);
  }
  // Claim the name first, so that an existing file is never touched. The
  // books are private: readable by their owner only, whatever the umask.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0 || ::fchmod(fd, 0600) != 0) {
    const std::error_code ec(errno, std::generic_category());
    if (fd >= 0) ::close(fd);
    throw Error(words::Say("cannot create %s: %s", {file.string(), ec.message()}));
  }
  ::close(fd);
  try {
    sql::Db db = OpenFile(file, true);
    sql::Exec(db.get(), "BEGIN");
    sql::Exec(db.get(), sql::CreateTableSql(rav::kCashBookTable, rav::CashBookLayout()));
    for (const std::string& name : indexes) {
      if (HasIndex(db.get(), name)) throw Error(words::Say("index named twice: %s", {name}));
      sql::Exec(db.get(), CreateIndexSql(name, IndexKey(name)));
    }
    sql::Exec(db.get(), "COMMIT");
  } catch (...) {
    std::error_code ec;
    std::filesystem::remove(file, ec);
    throw;
  }
}

void AppendRows(const std::filesystem::path& file, const std::vector<rav::CashBookRow>& rows) {
  sql::Db db = OpenFile(file, true);
  const auto& layout = rav::CashBookLayout();
  sql::Exec(db.get(), "BEGIN IMMEDIATE");
  sql::Stmt insert = sql::Prepare(db.get(), sql::InsertSql(Table(), layout));
  for (const rav::CashBookRow& row : rows) {
    const rav::CashBookRecord record = rav::ToRecord(row);
    sql::BindRecord(db.get(), insert.get(), layout, record);
    sql::Step(db.get(), insert.get(), "inserting a row");
    sqlite3_reset(insert.get());
  }
  insert.reset();
  sql::Exec(db.get(), "COMMIT");
}

std::vector<rav::CashBookRow> ReadRows(const std::filesystem::path& file) {
  sql::Db db = OpenFile(file, false);
  sql::Stmt s = sql::Prepare(db.get(), "SELECT " + sql::ColumnList(rav::CashBookLayout()) +
                                           " FROM " + Table() + " ORDER BY rowid");
  std::vector<rav::CashBookRow> rows;
  while (sql::Step(db.get(), s.get(), "reading rows")) {
    rav::CashBookRecord record{};
    sql::ReadRecord(s.get(), 0, rav::CashBookLayout(), record);
    rows.push_back(rav::FromRecord(record));
  }
  return rows;
}

std::vector<std::string> IndexNames(const std::filesystem::path& file) {
  sql::Db db = OpenFile(file, false);
  sql::Stmt s =
      sql::Prepare(db.get(),
                   "SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL"
                   " AND tbl_name = ?1 COLLATE NOCASE ORDER BY rowid");
  sql::BindText(db.get(), s.get(), 1, rav::kCashBookTable);
  std::vector<std::string> names;
  while (sql::Step(db.get(), s.get(), "listing indexes")) {
    names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0)));
  }
  return names;
}

void AddIndex(const std::filesystem::path& file, std::string_view name) {
  const std::vector<std::string> key = IndexKey(name);
  if (key.empty() || !sql::IsIdentifier(name)) {
    throw Error(words::Say("not an index of GENKIN: %s", {name}));
  }
  sql::Db db = OpenFile(file, true);
  if (HasIndex(db.get(), name)) throw Error(words::Say("index already present: %s", {name}));
  sql::Exec(db.get(), CreateIndexSql(name, key));
}

namespace {

// The data file with its record of imports attached (made when `create`
// and missing). Without a record file there is none to attach: nothing.
std::optional<sql::Db> OpenWithRecord(const std::filesystem::path& file, bool create) {
  sql::Db db = OpenFile(file, true);
  const std::filesystem::path record = rav::RecordFileBeside(file);
  std::error_code ec;
  if (!create && !std::filesystem::exists(std::filesystem::symlink_status(record, ec))) {
    return std::nullopt;
  }
  rav::AttachRecord(db.get(), record, create);
  return db;
}

}  // namespace

std::filesystem::path RecordFile(const std::filesystem::path& file) {
  return rav::RecordFileBeside(file);
}

std::vector<rav::ImportEntry> ListImports(const std::filesystem::path& file) {
  std::optional<sql::Db> db = OpenWithRecord(file, false);
  if (!db) return {};
  return rav::Imports(db->get());
}

rav::UndoOutcome UndoImport(const std::filesystem::path& file, std::optional<std::int64_t> id) {
  RefuseWhatTheProgramsRefuse(file);
  std::optional<sql::Db> db = OpenWithRecord(file, false);
  if (!db) return {};  // nothing recorded
  return rav::UndoImport(db->get(), id);
}

bool HoldsOldImportTable(const std::filesystem::path& file) {
  sql::Db db = OpenFile(file, false);
  return rav::HoldsOldImportTable(db.get());
}

int MoveOldImportTable(const std::filesystem::path& file) {
  {
    sql::Db db = OpenFile(file, false);
    if (!rav::HoldsOldImportTable(db.get())) return 0;
  }
  std::optional<sql::Db> db = OpenWithRecord(file, true);
  return rav::MoveOldImportTable(db->get());
}

namespace {

// The first line of SQLite's integrity check that is not "ok"; empty when
// the file passes. Raises plat::DosError 88 for a file that is no database.
std::string IntegrityFinding(const std::filesystem::path& file) {
  sql::Db db = OpenFile(file, false);
  sql::Stmt s = sql::Prepare(db.get(), "PRAGMA integrity_check");
  // The answer is "ok", or findings: a row each, or many lines in one row.
  std::vector<std::string> found;
  bool ok = false;
  while (sql::Step(db.get(), s.get(), "checking integrity")) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0));
    const std::string answer = text == nullptr ? "" : text;
    if (answer == "ok") {
      ok = true;
      continue;
    }
    std::size_t start = 0;
    while (start <= answer.size()) {
      std::size_t end = answer.find('\n', start);
      if (end == std::string::npos) end = answer.size();
      const std::string line = answer.substr(start, end - start);
      if (!line.empty() && !line.starts_with("***")) found.push_back(line);
      start = end + 1;
    }
  }
  if (found.empty()) return ok ? "" : words::Tr("no answer");
  if (found.size() == 1) return found[0];
  return words::Say("%s, and %s more", {found[0], std::to_string(found.size() - 1)});
}

// The SQL the file keeps of its own, in words: each trigger, and a view where
// GENKIN should be. Nothing when the file cannot be read as a database (the
// open of the table names that).
std::vector<std::string> StoredSqlProblems(const std::filesystem::path& file) {
  std::vector<std::string> problems;
  try {
    sql::Db db = OpenFile(file, false);
    sql::Stmt s = sql::Prepare(db.get(),
                               "SELECT type, name, tbl_name FROM sqlite_master"
                               " WHERE type = 'trigger' OR (type = 'view' AND name = ?1"
                               " COLLATE NOCASE) ORDER BY rowid");
    sql::BindText(db.get(), s.get(), 1, rav::kCashBookTable);
    while (sql::Step(db.get(), s.get(), "looking up triggers and views")) {
      auto column = [&s](int i) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), i));
        return sql::Printable(text == nullptr ? "" : text);
      };
      if (column(0) == "view") {
        problems.emplace_back(
            words::Tr("GENKIN is a view, not a table: the file keeps SQL in place of the "
                      "cash book, which the programs never run; put back a backup copy of "
                      "the data file"));
      } else {
        problems.push_back(
            words::Say("the file carries the trigger %1$s on %2$s: SQL kept in a data file, "
                       "which the programs never run; put back a backup copy of the data "
                       "file, or remove it with the sqlite3 shell (DROP TRIGGER \"%1$s\")",
                       {column(1), column(2)}));
      }
    }
  } catch (const plat::DosError&) {
  }
  return problems;
}

std::string WhyRefused(const plat::DosError& e, const std::filesystem::path& file) {
  const std::string name = file.string();
  switch (e.number()) {
    case plat::err::kNeedsRepair:
      return words::Say(
          "it is not a data file of the package: not an SQLite database, or "
          "damaged (%s); put back a backup copy of the data file",
          {e.what()});
    case plat::err::kTableNotFound: {
      std::error_code ec;
      if (std::filesystem::file_size(file, ec) == 0 && !ec) {
        return words::Say(
            "the file is empty (0 bytes), so it holds no cash book (table "
            "GENKIN); make a new data file with `toudat create %s` after moving "
            "this one away, or put back a backup copy",
            {name});
      }
      return words::Say(
          "it holds no cash book: there is no table GENKIN (%s); put back a backup "
          "copy of the data file",
          {e.what()});
    }
    case plat::err::kLayoutMismatch:
      return words::Say(
          "its table GENKIN is not laid out as the cash book (%s); put back a "
          "backup copy of the data file",
          {e.what()});
    case plat::err::kPermissionDenied:
      return words::Say(
          "the programs may not write it (%s); give the user who runs the package "
          "write access to the file and its directory",
          {e.what()});
    case plat::err::kFileAccess:
      return words::Say("another program holds it locked (%s); end that program and check again",
                        {e.what()});
    default:
      return words::Say("the programs cannot open it (%s)", {e.what()});
  }
}

// Reads every row in insertion order, as the programs read any of them.
void ReadEveryRow(int channel) {
  plat::isam::SelectIndex(channel, "");
  plat::isam::MoveToLast(channel);
  while (!plat::isam::IsAtEnd(channel) && !plat::isam::IsBeforeFirst(channel)) {
    rav::CashBookRecord record{};
    plat::isam::RetrieveRow(channel, record);
    plat::isam::MoveToPrevious(channel);
  }
}

// The table as the programs open it: its layout, the keys of noidx and
// genidx, every row. Failures of the open pass on.
void CheckTable(const std::filesystem::path& file, CheckResult& result) {
  plat::isam::OpenTableAtHostPath(file, rav::kCashBookTable, kCheckChannel, rav::CashBookLayout());
  struct Closer {
    ~Closer() { plat::isam::CloseTable(kCheckChannel); }
  } closer;
  for (const rav::IndexFault& fault : rav::CashBookIndexFaults(kCheckChannel)) {
    result.problems.push_back(
        words::Say("%1$s (the programs rely on it); put back a backup copy of the data file, "
                   "or remove the index with the sqlite3 shell (DROP INDEX %2$s) and add it "
                   "again with `toudat add-index %3$s %2$s`",
                   {fault.words, fault.index, file.string()}));
  }
  const std::pair<std::string_view, std::string_view> needed[] = {
      {rav::kNoIndex, words::Tr("the importer numbers new rows by it")},
      {rav::kGenIndex, words::Tr("the importer finds the latest entry by it")}};
  for (const auto& [index, why] : needed) {
    try {
      plat::isam::SelectIndex(kCheckChannel, index);
    } catch (const plat::DosError& e) {
      if (e.number() == plat::err::kLayoutMismatch) continue;  // named above
      if (e.number() != plat::err::kIndexNotFound) throw;
      result.problems.push_back(
          words::Say("the index %1$s of GENKIN is missing (%2$s); add it with "
                     "`toudat add-index %3$s %1$s`",
                     {index, why, file.string()}));
    }
  }
  try {
    ReadEveryRow(kCheckChannel);
  } catch (const plat::DosError& e) {
    result.problems.push_back(
        words::Say("a row of GENKIN cannot be read (%s); put back a backup copy of the data file",
                   {e.what()}));
  }
}

}  // namespace

bool IntegrityOk(const std::filesystem::path& file) {
  try {
    return IntegrityFinding(file).empty();
  } catch (const plat::DosError& e) {
    if (e.number() == plat::err::kNeedsRepair) return false;  // not a database, or damaged
    throw;
  }
}

CheckResult CheckDataFile(const std::filesystem::path& file) {
  CheckResult result;
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) {
    result.problems.push_back(words::Tr("there is no such file"));
    return result;
  }
  bool database = true;
  // A file that keeps SQL is refused before the programs look at its table.
  result.problems = StoredSqlProblems(file);
  if (result.problems.empty()) {
    try {
      CheckTable(file, result);
    } catch (const plat::DosError& e) {
      database = e.number() != plat::err::kNeedsRepair;
      result.problems.push_back(WhyRefused(e, file));
    }
  }
  if (database) {
    try {
      const std::string finding = IntegrityFinding(file);
      if (!finding.empty()) {
        result.problems.push_back(
            words::Say("SQLite's integrity check finds damage (%s); put "
                       "back a backup copy of the data file",
                       {finding}));
      }
    } catch (const plat::DosError& e) {
      // A failure the open has reported already is not named twice.
      if (e.number() == plat::err::kNeedsRepair || result.problems.empty()) {
        result.problems.push_back(WhyRefused(e, file));
      }
    }
  }
  if (result.problems.empty()) {
    if (HoldsOldImportTable(file)) {
      result.notes.push_back(
          words::Say("it holds the importer's record of imports (table %1$s) of the previous "
                     "version, which belongs in a file of its own; move it out with "
                     "`toudat move-imports %2$s`",
                     {rav::kImportTable, file.string()}));
    }
    // The record of imports beside the file is the importer's help only: a
    // record it cannot read is worth a note, not a refusal.
    try {
      int unsound = 0;
      for (const rav::ImportEntry& e : ListImports(file)) unsound += e.fault.empty() ? 0 : 1;
      if (unsound > 0) {
        result.notes.push_back(
            words::Say("%1$s record(s) of imports in %2$s are out of their bounds (see "
                       "`toudat imports`); they are never undone nor taken as an earlier import",
                       {std::to_string(unsound), RecordFile(file).string()}));
      }
    } catch (const plat::DosError& e) {
      result.notes.push_back(
          words::Say("the record of imports %1$s cannot be read (%2$s); the importer imports "
                     "without it and says so",
                     {RecordFile(file).string(), e.what()}));
    }
    std::string leftovers;
    for (const std::string& name : IndexNames(file)) {
      if (IsLeftover(name)) leftovers += (leftovers.empty() ? "" : ", ") + name;
    }
    if (!leftovers.empty()) {
      result.notes.push_back(
          words::Say("leftover indexes %s: the start-up check drops them "
                     "when the package starts",
                     {leftovers}));
    }
  }
  return result;
}

}  // namespace toudat
