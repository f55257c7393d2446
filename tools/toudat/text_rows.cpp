// Rows as UTF-8 text (TSV or CSV) and rows made from UTF-8 texts.
#include <charconv>
#include <cstring>

#include "platform/text/sjis.h"
#include "platform/text/words.h"
#include "tools/toudat/toudat.h"

namespace toudat {
namespace {

// ParseRows demands this many fields in each row, and FormatRows sizes its array by it. A new
// column needs a change in both.
constexpr int kColumns = 11;

// Converts to Shift-JIS first and fits the result afterwards, because the width N counts Shift-JIS
// bytes, not UTF-8 ones. FixedWhole fills with blanks or drops whole characters to reach N, which
// the memcpy relies on: "12" in a field of 3 becomes "12" and one blank.
template <std::size_t N>
void SetText(std::array<char, N>& field, std::string_view utf8) {
  const std::string bytes = sjis::FixedWhole(sjis::FromUtf8(utf8), N);
  std::memcpy(field.data(), bytes.data(), N);
}

std::string Trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return std::string(s);
}

// Reads into an int and checks the range afterwards, so that 40000 is reported and not wrapped to
// a negative number. Since the whole text must be used up, "12.0" and "5 6" are errors, as is an
// empty field; blanks around the number are allowed.
std::int16_t ParseInt16(std::string_view text, std::string_view column, int line) {
  const std::string t = Trimmed(text);
  int value = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  if (t.empty() || ec != std::errc() || end != t.data() + t.size() || value < -32768 ||
      value > 32767) {
    throw Error(words::Say("line %s: %s is not a 16-bit number: \"%s\"",
                           {std::to_string(line), column, t}));
  }
  return static_cast<std::int16_t>(value);
}

// "1234", "-12.5", "0.0001": an amount times 10 000.
plat::Currency ParseAmount(std::string_view text, std::string_view column, int line) {
  const std::string t = Trimmed(text);
  // Only builds the error, quoting the trimmed text; the places below throw it.
  auto bad = [&] {
    return Error(
        words::Say("line %s: %s is not an amount: \"%s\"", {std::to_string(line), column, t}));
  };
  std::string_view s = t;
  // The sign is kept apart because the whole part cannot always carry it: "-0.5" has the whole
  // part 0 and the fraction 5000, and becomes -5000 only when negated at the end.
  const bool negative = !s.empty() && s.front() == '-';
  if (negative) s.remove_prefix(1);
  const std::size_t dot = s.find('.');
  const std::string_view whole = s.substr(0, dot);
  std::string_view frac = dot == std::string_view::npos ? std::string_view{} : s.substr(dot + 1);
  // Digits are needed on both sides of a point, so ".5" and "5." are refused. A fifth decimal is
  // refused too, so nothing is rounded.
  if (whole.empty() || frac.size() > 4 || (dot != std::string_view::npos && frac.empty())) {
    throw bad();
  }
  std::int64_t units = 0;
  const auto [end, ec] = std::from_chars(whole.data(), whole.data() + whole.size(), units);
  if (ec != std::errc() || end != whole.data() + whole.size() || units > 922337203685477LL) {
    throw bad();
  }
  std::int64_t fraction = 0;
  // Missing decimals count as zeros, so the fraction is in ten-thousandths whatever its length:
  // "12.5" gives 5000, and 12 * 10000 + 5000 = 125000.
  for (std::size_t i = 0; i < 4; ++i) {
    const char c = i < frac.size() ? frac[i] : '0';
    if (c < '0' || c > '9') throw bad();
    fraction = fraction * 10 + (c - '0');
  }
  const std::int64_t scaled = units * 10000 + fraction;
  return plat::Currency{negative ? -scaled : scaled};
}

std::string FormatAmount(plat::Currency amount) {
  const bool negative = amount.scaled < 0;
  // The magnitude is unsigned because the lowest 64-bit value has no positive counterpart;
  // negating it as a signed number would overflow.
  const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(amount.scaled)
                                           : static_cast<std::uint64_t>(amount.scaled);
  std::string s = (negative ? "-" : "") + std::to_string(magnitude / 10000);
  std::uint64_t frac = magnitude % 10000;
  if (frac != 0) {
    // Adding 10000 and dropping the first digit keeps the leading zeros: 5 becomes "10005" and
    // then "0005", so the amount ends in ".0005". For 5000 the loop below cuts "5000" to "5". It
    // stops in time because frac is not 0 and so has a digit other than 0.
    std::string digits = std::to_string(frac + 10000).substr(1);
    while (digits.back() == '0') digits.pop_back();
    s += "." + digits;
  }
  return s;
}

// A text field for listing: without trailing blanks and zero bytes, decoded,
// control characters shown as U+FFFD so that they cannot break a line.
std::string ShowText(std::string_view bytes) {
  while (!bytes.empty() && (bytes.back() == ' ' || bytes.back() == '\0')) bytes.remove_suffix(1);
  std::string out;
  // Checking single bytes after decoding is enough, because in UTF-8 the bytes of a character
  // beyond ASCII are all 0x80 or higher.
  for (const char c : sjis::ToUtf8(bytes)) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      out += "\xEF\xBF\xBD";
    } else {
      out += c;
    }
  }
  return out;
}

// Passes the length along, since the fields are blank-filled and need not end in a zero byte.
template <std::size_t N>
std::string ShowText(const std::array<char, N>& field) {
  return ShowText(std::string_view(field.data(), N));
}

// Splits text into records of fields. TSV: lines of tab-separated fields.
// CSV: comma-separated fields, a field in double quotes may hold commas, line
// ends and doubled quotes. Each record carries its first line number.
struct Record {
  int line;
  std::vector<std::string> fields;
};

std::vector<Record> SplitRecords(std::string_view text, bool csv) {
  std::vector<Record> records;
  Record current{1, {}};
  std::string field;
  int line = 1;
  // True once the current field has a character or an opening quote. It tells an empty quoted
  // field from nothing at all, and it lets a quote open a field only at its start: in a"b the
  // quote is plain text.
  bool fieldStarted = false;
  // An empty line adds no record, nor does the last call after a text that ended with a line feed.
  // After a trailing separator the fields are not empty, so the empty last field is still added,
  // as a row with a blank GAM needs.
  auto endRecord = [&] {
    if (fieldStarted || !current.fields.empty()) {
      current.fields.push_back(field);
      records.push_back(std::move(current));
    }
    current = Record{line + 1, {}};
    field.clear();
    fieldStarted = false;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (csv && c == '"' && !fieldStarted) {
      fieldStarted = true;
      for (++i;; ++i) {
        // The line named is the one reached at the end of the text, since line goes on counting
        // inside the quotes.
        if (i >= text.size())
          throw Error(words::Say("line %s: unclosed quote", {std::to_string(line)}));
        if (text[i] == '"') {
          if (i + 1 < text.size() && text[i + 1] == '"') {
            field += '"';
            ++i;
          } else {
            break;
          }
        } else {
          if (text[i] == '\n') ++line;
          field += text[i];
        }
      }
    } else if (c == (csv ? ',' : '\t')) {
      current.fields.push_back(field);
      field.clear();
      fieldStarted = false;
    } else if (c == '\n') {
      // Has to come before ++line, because endRecord gives the next record the number line + 1.
      endRecord();
      ++line;
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      // part of a CRLF line end
    } else {
      // A carriage return with no line feed after it also lands here and stays in the field.
      field += c;
      fieldStarted = true;
    }
  }
  endRecord();
  return records;
}

// Quotes a field that holds a comma, quote or line end, or that begins or ends with a blank, and
// doubles the quotes inside. SplitRecords reads the result back as the same text.
std::string CsvField(const std::string& s) {
  if (s.find_first_of(",\"\n\r") == std::string::npos &&
      (s.empty() || (s.front() != ' ' && s.back() != ' '))) {
    return s;
  }
  std::string out = "\"";
  for (const char c : s) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

}  // namespace

// The numbers must fit in 16 bits, as the casts do not check them. Amounts are whole units here.
// The arguments do not follow the order of the columns: bookUtf8 stands before the department but
// fills GAM, the last one.
rav::CashBookRow MakeRow(int no, int month, int day, std::string_view descriptionUtf8,
                         std::int64_t receiptUnits, std::int64_t paymentUnits,
                         std::string_view bookUtf8, int department, std::string_view accountCode,
                         std::string_view accountNameUtf8, std::string_view remarksUtf8) {
  rav::CashBookRow row;
  row.NO = static_cast<std::int16_t>(no);
  row.TUK = static_cast<std::int16_t>(month);
  row.HIN = static_cast<std::int16_t>(day);
  SetText(row.TEK, descriptionUtf8);
  row.BUM = static_cast<std::int16_t>(department);
  SetText(row.KAM, accountCode);
  SetText(row.KAN, accountNameUtf8);
  row.NYU = plat::Currency::FromUnits(receiptUnits);
  row.SYU = plat::Currency::FromUnits(paymentUnits);
  SetText(row.BIK, remarksUtf8);
  SetText(row.GAM, bookUtf8);
  return row;
}

std::vector<rav::CashBookRow> ParseRows(std::string_view text, bool csv) {
  // Left in place, the mark would be part of the first field, and the header would not be
  // recognised.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);  // a byte-order mark
  std::vector<rav::CashBookRow> rows;
  bool first = true;
  for (const Record& r : SplitRecords(text, csv)) {
    // Only the first record can be the header, and only its first field is looked at. The columns
    // are read by position, so a header with another order changes nothing.
    const bool header = first && !r.fields.empty() && Trimmed(r.fields[0]) == "NO";
    first = false;
    if (header) continue;
    if (r.fields.size() == 1 && Trimmed(r.fields[0]).empty()) continue;  // blank line
    if (r.fields.size() != kColumns) {
      throw Error(words::Say(
          "line %s: %s columns expected, found %s",
          {std::to_string(r.line), std::to_string(kColumns), std::to_string(r.fields.size())}));
    }
    const auto& f = r.fields;
    rav::CashBookRow row;
    row.NO = ParseInt16(f[0], "NO", r.line);
    row.TUK = ParseInt16(f[1], "TUK", r.line);
    row.HIN = ParseInt16(f[2], "HIN", r.line);
    SetText(row.TEK, f[3]);
    row.BUM = ParseInt16(f[4], "BUM", r.line);
    // The account code is stored as text, so "012" keeps its leading zero.
    SetText(row.KAM, f[5]);
    SetText(row.KAN, f[6]);
    row.NYU = ParseAmount(f[7], "NYU", r.line);
    row.SYU = ParseAmount(f[8], "SYU", r.line);
    SetText(row.BIK, f[9]);
    SetText(row.GAM, f[10]);
    rows.push_back(row);
  }
  return rows;
}

std::string FormatRows(const std::vector<rav::CashBookRow>& rows, bool csv) {
  const char sep = csv ? ',' : '\t';
  std::string out;
  for (const plat::isam::FieldSpec& f : rav::CashBookLayout()) {
    if (!out.empty()) out += sep;
    out += f.name;
  }
  out += '\n';
  for (const rav::CashBookRow& row : rows) {
    // The order has to match CashBookLayout, which supplies the header line, and the positions
    // f[0] to f[10] in ParseRows.
    const std::string fields[kColumns] = {
        std::to_string(row.NO), std::to_string(row.TUK), std::to_string(row.HIN),
        ShowText(row.TEK),      std::to_string(row.BUM), ShowText(row.KAM),
        ShowText(row.KAN),      FormatAmount(row.NYU),   FormatAmount(row.SYU),
        ShowText(row.BIK),      ShowText(row.GAM)};
    for (int i = 0; i < kColumns; ++i) {
      if (i > 0) out += sep;
      // TSV needs no quoting, because ShowText has already replaced tabs and line ends inside the
      // text fields.
      out += csv ? CsvField(fields[i]) : fields[i];
    }
    out += '\n';
  }
  return out;
}

std::string FormatImports(const std::vector<rav::ImportEntry>& imports) {
  std::string out = "ID\tWHEN\tROWS\tFIRST\tLAST\tUNDONE\tFILE\tSIZE\tSHA256\tFAULT\n";
  for (const rav::ImportEntry& e : imports) {
    std::string hash;
    for (const std::uint8_t b : e.hash) {
      static constexpr char kHex[] = "0123456789abcdef";
      // High half first, so the byte 0xA3 gives "a3".
      hash += kHex[b >> 4];
      hash += kHex[b & 15];
    }
    out += std::to_string(e.id) + '\t' + e.when + '\t' + std::to_string(e.rows.size()) + '\t' +
           std::to_string(e.firstNo) + '\t' + std::to_string(e.lastNo) + '\t' + e.undone + '\t' +
           ShowText(e.path) + '\t' + std::to_string(e.size) + '\t' + hash + '\t' + e.fault + '\n';
  }
  return out;
}

// The number is the exit status of undo-import, 0 for Undone alone; the text is the sentence to
// show.
std::pair<int, std::string> DescribeUndo(const rav::UndoOutcome& outcome) {
  const rav::ImportEntry& e = outcome.entry;
  const std::string import =
      words::Say("import %s of %s (%s rows, NO %s-%s)",
                 {std::to_string(e.id), e.when, std::to_string(e.rows.size()),
                  std::to_string(e.firstNo), std::to_string(e.lastNo)});
  switch (outcome.status) {
    case rav::UndoStatus::Undone:
      return {0, words::Say("undone: %s; its rows are deleted", {import})};
    case rav::UndoStatus::NoImports:
      return {1, words::Tr("no import is recorded; nothing changed")};
    case rav::UndoStatus::NoSuchImport:
      return {1, words::Tr("no such import; nothing changed")};
    case rav::UndoStatus::AlreadyUndone:
      return {1, words::Say("%s was undone on %s already; nothing changed", {import, e.undone})};
    case rav::UndoStatus::RowsGone:
      return {
          1, words::Say("none of the rows of %s is in GENKIN any more; nothing changed", {import})};
    case rav::UndoStatus::ClaimedByLater: {
      const std::string later = outcome.later ? std::to_string(outcome.later->id) : "?";
      return {1, words::Say("rows of %s belong to the later import %s, still in the book; undo "
                            "that one first; nothing changed",
                            {import, later})};
    }
    case rav::UndoStatus::RecordUnsound:
      return {1, words::Say("the record of import %s is not sound (%s); nothing changed",
                            {std::to_string(e.id), e.fault})};
    case rav::UndoStatus::RowsChanged: {
      std::string rows;
      // Each number brings its own blank, so rows 12 and 15 read "NO 12 15" in the message.
      for (const std::int16_t no : outcome.changed) rows += " " + std::to_string(no);
      return {1, words::Say("rows of %s changed since the import (NO%s); nothing changed",
                            {import, rows})};
    }
  }
  // Reached only by a status that has no case above. Without a default label, compilers can warn
  // when a new status is not handled.
  return {1, words::Tr("unknown outcome")};
}

}  // namespace toudat
