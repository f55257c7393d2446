// The data-file tool's library: files it makes, rows it loads and lists.
#include "tools/toudat/toudat.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstring>
#include <fstream>

#include "platform/dos/error.h"
#include "platform/text/sjis.h"
#include "shared/genkin.h"

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

class TempDir {
 public:
  TempDir() {
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/toudat-XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Takes the whole fixed-width field, padding and zero bytes included, where a C string would end
// at the first zero.
std::string Bytes(const auto& field) { return std::string(field.data(), field.size()); }

TEST(ToudatCreate, IndexesAsChosen) {
  struct Case {
    toudat::CreateOptions options;
    std::vector<std::string> expected;
  };
  // Options left at their defaults give both noidx and genidx. Leftover indexes are expected back
  // in the order and spelling they were given.
  const Case cases[] = {
      {{}, {"noidx", "genidx"}},
      {{.noidx = false, .genidx = true, .leftoverIndexes = {}}, {"genidx"}},
      {{.noidx = true, .genidx = false, .leftoverIndexes = {}}, {"noidx"}},
      {{.noidx = false, .genidx = false, .leftoverIndexes = {"prnidx", "BUIDX", "KODIDX"}},
       {"prnidx", "BUIDX", "KODIDX"}},
  };
  for (const Case& c : cases) {
    // Each case needs a directory of its own, since creating a data file over an existing one is
    // refused.
    TempDir dir;
    const fs::path file = dir.path() / "TOU.DAT";
    toudat::CreateDataFile(file, c.options);
    EXPECT_EQ(toudat::IndexNames(file), c.expected);
    EXPECT_TRUE(toudat::ReadRows(file).empty());
    EXPECT_TRUE(toudat::IntegrityOk(file));
  }
}

TEST(ToudatCreate, RefusesAnExistingFileAndUnknownNames) {
  TempDir dir;
  const fs::path file = dir.path() / "TOU.DAT";
  std::ofstream(file) << "keep me";
  EXPECT_THROW(toudat::CreateDataFile(file), toudat::Error);
  std::ifstream in(file);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep me");

  const fs::path other = dir.path() / "NEW.DAT";
  // The options still ask for noidx by default, so the first name would be there twice; the second
  // is unknown; the third holds a quote that would end a quoted SQL name early. A refusal must
  // leave no file behind, which also lets the next name start without one.
  for (const char* name : {"noidx", "fooidx", "prnidx\"; DROP TABLE GENKIN; --"}) {
    EXPECT_THROW(toudat::CreateDataFile(other, {.leftoverIndexes = {name}}), toudat::Error) << name;
    EXPECT_FALSE(fs::exists(other)) << name;
  }
  // SQLite compares index names without regard to case, so these two are one name.
  EXPECT_THROW(toudat::CreateDataFile(other, {.leftoverIndexes = {"TUKIDX", "tukidx"}}),
               toudat::Error);
  EXPECT_FALSE(fs::exists(other));
}

TEST(ToudatRows, EveryByteOfARowComesBack) {
  TempDir dir;
  const fs::path file = dir.path() / "TOU.DAT";
  toudat::CreateDataFile(file);
  rav::CashBookRow zeros;  // texts of zero bytes, as the writer leaves them
  // The lowest 16-bit number and both ends of the 64-bit amount show that nothing is narrowed or
  // rounded on the way through the file.
  zeros.NO = -32768;
  zeros.NYU = plat::Currency{INT64_MIN};
  zeros.SYU = plat::Currency{INT64_MAX};
  const rav::CashBookRow full =
      toudat::MakeRow(32767, 12, 31, "肥料代", 1234, 0, "経済出納簿", -1, "101", "肥料費", "備考");
  toudat::AppendRows(file, {zeros, full});
  // A second call must add behind the rows of the first, so three rows are expected in the order
  // they were written.
  toudat::AppendRows(file, {full});
  const auto rows = toudat::ReadRows(file);
  ASSERT_EQ(rows.size(), 3u);
  // Compares the rows as whole records, so a difference in any field's bytes counts, padding
  // included.
  EXPECT_EQ(rav::ToRecord(rows[0]), rav::ToRecord(zeros));
  EXPECT_EQ(rav::ToRecord(rows[1]), rav::ToRecord(full));
  EXPECT_EQ(rav::ToRecord(rows[2]), rav::ToRecord(full));
}

TEST(ToudatRows, MakeRowConvertsAndPads) {
  const rav::CashBookRow row =
      toudat::MakeRow(1, 2, 3, "あいうえおかきくけこ", 5, 6, "経済出納簿", 0, "9", "", "x");
  // The field is 18 bytes wide: eight characters take 16 and the ninth, written here as its two
  // Shift-JIS bytes, fills it. The tenth is dropped whole.
  EXPECT_EQ(Bytes(row.TEK), sjis::FromUtf8("あいうえおかきく") + "\x82\xAF");  // 9 of 10 fit
  EXPECT_EQ(Bytes(row.GAM), rav::EconomicBook());
  // Short texts are filled up with blanks, not zero bytes: KAM to 3 bytes, KAN to 12 and BIK to
  // 18.
  EXPECT_EQ(Bytes(row.KAM), "9  ");
  EXPECT_EQ(Bytes(row.KAN), std::string(12, ' '));
  EXPECT_EQ(Bytes(row.BIK), "x" + std::string(17, ' '));
  // Amounts are held in ten-thousandths, so 5 is stored as 50000.
  EXPECT_EQ(row.NYU.scaled, 50000);
  EXPECT_EQ(row.SYU.scaled, 60000);
}

TEST(ToudatIndexes, AddIndexKeepsTheSpellingAndRefusesOthers) {
  TempDir dir;
  const fs::path file = dir.path() / "TOU.DAT";
  toudat::CreateDataFile(file, {.noidx = true, .genidx = false, .leftoverIndexes = {}});
  toudat::AddIndex(file, "PRNIDX");
  toudat::AddIndex(file, "genidx");
  // The names come in the order the indexes were made, with the spelling given to AddIndex.
  EXPECT_THAT(toudat::IndexNames(file), ElementsAre("noidx", "PRNIDX", "genidx"));
  // The first two exist already in another spelling; the last two are no index names the tool
  // knows.
  for (const char* name : {"prnidx", "NOIDX", "other", "x;y"}) {
    EXPECT_THROW(toudat::AddIndex(file, name), toudat::Error) << name;
  }
  // The key is found whatever the case of the name, and its column order matters, so ElementsAre
  // checks that too.
  EXPECT_THAT(toudat::IndexKey("GENIDX"), ElementsAre("TUK", "HIN", "NO", "GAM"));
  EXPECT_THAT(toudat::IndexKey("noidx"), ElementsAre("NO"));
}

TEST(ToudatCheck, DamageAndForeignFilesFailTheCheck) {
  TempDir dir;
  const fs::path text = dir.path() / "TEXT.DAT";
  std::ofstream(text) << "not a database at all, but long enough to look like one";
  // A file that is no database is an answer, false; a file that is not there is an error and
  // throws.
  EXPECT_FALSE(toudat::IntegrityOk(text));
  EXPECT_THROW(toudat::IntegrityOk(dir.path() / "MISSING.DAT"), toudat::Error);
}

TEST(ToudatText, ParsesTsvAndCsv) {
  // Both texts hold the same two rows. This one adds a byte order mark, a heading line, a mix of
  // line ends and an empty line, none of which may become a row. Quotes in it are plain
  // characters, so "x" keeps them.
  const std::string tsv =
      "\xEF\xBB\xBFNO\tTUK\tHIN\tTEK\tBUM\tKAM\tKAN\tNYU\tSYU\tBIK\tGAM\r\n"
      "10\t4\t1\t肥料代\t1\t101\t肥料費\t0\t12000.5\t\t経済出納簿\r\n"
      "\n"
      "-3\t12\t31\t\"x\"\t0\t\t\t-0.0001\t7\tメモ\t農協口座\n";
  // Here there is no heading and no final line end, and numbers may have blanks around them. A
  // quoted field doubles the quotes inside it, so \"\"\"x\"\"\" is read as "x" with its quotes.
  const std::string csv =
      "10,4,1,肥料代,1,101,肥料費,0,12000.50,,経済出納簿\n"
      "-3 , 12 ,31,\"\"\"x\"\"\",0,,,-0.0001,7.0000,\"メモ\",農協口座";
  for (const auto& [text, isCsv] : {std::pair{tsv, false}, std::pair{csv, true}}) {
    const auto rows = toudat::ParseRows(text, isCsv);
    ASSERT_EQ(rows.size(), 2u) << text;
    rav::CashBookRow first =
        toudat::MakeRow(10, 4, 1, "肥料代", 0, 0, "経済出納簿", 1, "101", "肥料費", "");
    // 12000.5 is 120005000 ten-thousandths. MakeRow counts in whole units, so the fraction is set
    // here.
    first.SYU = plat::Currency{120005000};
    EXPECT_EQ(rav::ToRecord(rows[0]), rav::ToRecord(first));
    EXPECT_EQ(rows[1].NO, -3);
    EXPECT_EQ(Bytes(rows[1].TEK), "\"x\"" + std::string(15, ' '));
    EXPECT_EQ(rows[1].NYU.scaled, -1);
    EXPECT_EQ(rows[1].SYU.scaled, 70000);
    // Four characters take 8 of the 10 bytes, and two blanks fill the rest.
    EXPECT_EQ(Bytes(rows[1].GAM), sjis::FromUtf8("農協口座") + "  ");
  }
  // A line end inside quotes belongs to the field, so this is one row and not two.
  const auto multiline = toudat::ParseRows("1,1,1,\"a\nb\",0,,,0,0,,x\n", true);
  ASSERT_EQ(multiline.size(), 1u);
  EXPECT_EQ(Bytes(multiline[0].TEK).substr(0, 3), "a\nb");
}

TEST(ToudatText, BadLinesNameTheirLine) {
  const std::string good = "1\t1\t1\t\t0\t\t\t0\t0\t\t";
  struct Case {
    std::string line;
    const char* message;
  };
  // The limits met here: 40000 is above 32767, an amount takes at most four decimals, no thousands
  // comma and no bare leading point, and 9999999999999999 times 10000 goes beyond 64 bits.
  const Case cases[] = {
      {"1\t1\t1\t\t0\t\t\t0\t0\t", "11 columns expected, found 10"},
      {good + "\tx", "found 12"},
      {"40000\t1\t1\t\t0\t\t\t0\t0\t\t", "NO is not a 16-bit number"},
      {"1\t1\t\t\t0\t\t\t0\t0\t\t", "HIN is not a 16-bit number"},
      {"1\t1\t1\t\t0\t\t\t1.23456\t0\t\t", "NYU is not an amount"},
      {"1\t1\t1\t\t0\t\t\t0\t1,000\t\t", "SYU is not an amount"},
      {"1\t1\t1\t\t0\t\t\t0\t.5\t\t", "SYU is not an amount"},
      {"1\t1\t1\t\t0\t\t\t0\t9999999999999999\t\t", "SYU is not an amount"},
  };
  for (const Case& c : cases) {
    try {
      toudat::ParseRows(good + "\n" + c.line + "\n", false);
      // Reached only when the bad line was accepted.
      ADD_FAILURE() << c.line;
    } catch (const toudat::Error& e) {
      EXPECT_THAT(e.what(), ::testing::HasSubstr("line 2: ")) << c.line;
      EXPECT_THAT(e.what(), ::testing::HasSubstr(c.message)) << c.line;
    }
  }
  // The quote is still open when the text ends, which is an error and not a field running to the
  // end.
  EXPECT_THROW(toudat::ParseRows("1,1,1,\"open,0,,,0,0,,x\n", true), toudat::Error);
}

TEST(ToudatText, ListsDecodedRowsThatLoadBack) {
  rav::CashBookRow odd =
      toudat::MakeRow(7, 1, 2, "a,\"b\"", 0, 0, "経済出納簿", 0, "", "", " lead");
  // A control character followed by zero bytes. The listing shows the tab as the replacement
  // character U+FFFD, so it cannot pass for a column break, and leaves the zero bytes out.
  odd.KAN.fill('\0');
  odd.KAN[0] = '\t';
  odd.KAN[1] = 'x';
  odd.NYU = plat::Currency{-123456789};
  const rav::CashBookRow plain = toudat::MakeRow(8, 3, 4, "肥料代", 100, 0);
  // Padding at the end of a text is dropped but the blank before "lead" stays; -123456789 is
  // listed as -12345.6789.
  EXPECT_EQ(toudat::FormatRows({odd, plain}, false),
            "NO\tTUK\tHIN\tTEK\tBUM\tKAM\tKAN\tNYU\tSYU\tBIK\tGAM\n"
            "7\t1\t2\ta,\"b\"\t0\t\t\xEF\xBF\xBDx\t-12345.6789\t0\t lead\t経済出納簿\n"
            "8\t3\t4\t肥料代\t0\t\t\t100\t0\t\t経済出納簿\n");
  const std::string csv = toudat::FormatRows({odd, plain}, true);
  EXPECT_THAT(csv, ::testing::HasSubstr("7,1,2,\"a,\"\"b\"\"\",0,"));
  const auto back = toudat::ParseRows(csv, true);
  ASSERT_EQ(back.size(), 2u);
  // Only the plain row returns byte for byte. The tab in odd.KAN was replaced in the listing, so
  // of that row just the other fields are compared.
  EXPECT_EQ(rav::ToRecord(back[1]), rav::ToRecord(plain));
  EXPECT_EQ(Bytes(back[0].TEK), Bytes(odd.TEK));
  EXPECT_EQ(Bytes(back[0].BIK), Bytes(odd.BIK));
  EXPECT_EQ(back[0].NYU, odd.NYU);
}

}  // namespace

namespace {

void Sql(const fs::path& file, const std::string& text) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  char* message = nullptr;
  const int rc = sqlite3_exec(db, text.c_str(), nullptr, nullptr, &message);
  // The text is copied before SQLite's own buffer is freed, and the database is closed before the
  // result is tested, so a failed statement does not leave it open.
  const std::string words = message ? message : "";
  sqlite3_free(message);
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK) << words;
}

// The table of imports as the previous version kept it inside TOU.DAT.
constexpr const char* kOldTable =
    "CREATE TABLE TORIKOMI (ID INTEGER PRIMARY KEY, NIT TEXT NOT NULL, PAS BLOB NOT NULL,"
    " OOK INTEGER NOT NULL, HAS BLOB NOT NULL CHECK (length(HAS) = 32),"
    " SNO INTEGER NOT NULL, ENO INTEGER NOT NULL, KEN INTEGER NOT NULL,"
    " GYO BLOB NOT NULL CHECK (length(GYO) = 32 * KEN), TOK TEXT);"
    "INSERT INTO TORIKOMI VALUES (1, '2026-04-01 10:00:00', CAST('A:\\OLD.API' AS BLOB), 10,"
    " zeroblob(32), 10, 11, 2, zeroblob(64), NULL);"
    "INSERT INTO TORIKOMI VALUES (2, '2026-04-02 10:00:00', CAST('A:\\OLD2.API' AS BLOB), 20,"
    " zeroblob(32), 12, 12, 1, zeroblob(32), '2026-04-03 10:00:00');";

}  // namespace

// The previous version's table moves into the record file beside TOU.DAT in
// one commit: its imports first under their own IDs, those the record file
// held already numbered on after them.
TEST(ToudatImports, TheOldTableMovesIntoTheRecordFile) {
  TempDir dir;
  const fs::path file = dir.path() / "TOU.DAT";
  toudat::CreateDataFile(file);
  Sql(file, kOldTable);
  EXPECT_TRUE(toudat::HoldsOldImportTable(file));
  // Imports are listed from the record file, so those still in the old table do not appear yet;
  // the check only gives a note with the command that moves them.
  EXPECT_TRUE(toudat::ListImports(file).empty());
  const toudat::CheckResult check = toudat::CheckDataFile(file);
  EXPECT_FALSE(check.Refused());
  ASSERT_EQ(check.notes.size(), 1u);
  EXPECT_THAT(check.notes[0], ::testing::HasSubstr("toudat move-imports " + file.string()));
  {
    // An import recorded since, in a record file of its own.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    rav::AttachRecord(db, toudat::RecordFile(file), true);
    rav::ImportEntry entry;
    entry.when = "2026-05-01 09:30:00";
    entry.path = "A:\\NEW.API";
    // One row, number 13, after the old table's 10 to 12. One row number goes with one hash in
    // rows.
    entry.firstNo = entry.lastNo = 13;
    entry.rows.push_back(rav::Sha256("row"));
    rav::RecordImport(db, entry);
    sqlite3_close(db);
  }
  // The result counts the imports moved out of the old table, not those in the record file
  // afterwards.
  EXPECT_EQ(toudat::MoveOldImportTable(file), 2);
  EXPECT_FALSE(toudat::HoldsOldImportTable(file));
  const std::vector<rav::ImportEntry> imports = toudat::ListImports(file);
  ASSERT_EQ(imports.size(), 3u);
  EXPECT_EQ(imports[0].id, 1);
  EXPECT_EQ(imports[0].path, "A:\\OLD.API");
  EXPECT_EQ(imports[1].id, 2);
  EXPECT_EQ(imports[1].undone, "2026-04-03 10:00:00");
  // The newer import gives way: the old ones keep IDs 1 and 2, and it is numbered on as 3.
  EXPECT_EQ(imports[2].id, 3);
  EXPECT_EQ(imports[2].path, "A:\\NEW.API");
  EXPECT_TRUE(toudat::CheckDataFile(file).notes.empty());
  // A second run finds no old table and moves nothing.
  EXPECT_EQ(toudat::MoveOldImportTable(file), 0);
}

// An old table holding a row that cannot be a record: the move refuses it
// and changes neither file.
TEST(ToudatImports, AnOldTableWithARowThatIsNoRecordIsNotMoved) {
  TempDir dir;
  const fs::path file = dir.path() / "TOU.DAT";
  toudat::CreateDataFile(file);
  Sql(file, kOldTable);
  // The table's own CHECK would refuse a one-byte HAS, so the checks are switched off first. The
  // setting lasts only as long as the connection, which is why both statements go in one call.
  Sql(file, "PRAGMA ignore_check_constraints = ON; UPDATE TORIKOMI SET HAS = x'00' WHERE ID = 2");
  EXPECT_THROW(toudat::MoveOldImportTable(file), plat::DosError);
  EXPECT_TRUE(toudat::HoldsOldImportTable(file));
  // Row 1 was good, so an empty list shows that it was not left behind when row 2 failed.
  EXPECT_TRUE(toudat::ListImports(file).empty());
}
