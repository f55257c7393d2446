// The cells, keys and moments of each screen that the screens themselves
// leave open: the only places where the programs may show anything beyond
// the screens as they are laid out (a note, a count, words for an error
// number). Everything such an addition draws goes inside one of these spans,
// and plain mode (RAV_PLAIN=1) turns every addition off.
//
// One table for both programs. Code that places an addition takes its row and
// columns from the span named for it here; the free-cell test
// (tests/importer/free_cells_test.cpp) runs every journey with and without
// plain mode and requires every cell that differs to lie in a span of the
// screen shown. platform/CONSOLE.md draws the table.
//
// To add an addition: use a span below that fits it, or add a span (and its
// line in CONSOLE.md) for cells no fixed text, colour or key of that screen
// uses at that moment.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace rav::cells {

// The screens, as the free-cell test tells them apart (Signature below).
enum class Screen {
  kOpening,     // the importer's opening screen
  kChooser,     // the file chooser
  kReview,      // the review page, with its confirmation and done message
  kStartCheck,  // STARTCHK
  kReports,     // the importer before its first screen: the start-up's reports
};

// A fixed text at a fixed cell (UTF-8; 1-based row and column).
struct Anchor {
  int row;
  int column;
  std::string_view utf8;
};

// One rectangle of free cells of a screen. With `when`, the span is free only
// while that text stands at its cell (a moment of the screen: the
// confirmation question, a report); with `unless`, only while neither of
// those texts stands at its cell. `lineRowsOnly`: only on the rows that show
// a statement line (the review's empty rows are blanked to column 78).
struct Span {
  Screen screen;
  int firstRow;
  int lastRow;
  int firstColumn;
  int lastColumn;
  std::string_view use;  // what goes there, and when (for the reader)
  std::optional<Anchor> when = std::nullopt;
  bool lineRowsOnly = false;
  std::array<std::optional<Anchor>, 2> unless = {};
  int width() const { return lastColumn - firstColumn + 1; }
};

inline constexpr Anchor kConfirmQuestion{24, 10, "実行－Ｙ　中止－ＥＳＣ"};
inline constexpr Anchor kDoneMessage{24, 5, "インポートされました。科目等補充は出納簿で行ないます"};

// ---- The opening screen ---------------------------------------------------
// Rows 20 and 22 to 24 below the format note; on row 21 the handler's
// messages stand (71 and 76 from column 25, 83 from column 5): the ways out
// of a report go behind them.
inline constexpr Span kOpeningNotes{Screen::kOpening, 22, 24, 1, 80, "notes; report words"};
inline constexpr Span kOpeningNoteRow20{Screen::kOpening, 20, 20, 1, 80, "a note"};
inline constexpr Span kOpeningWaysOut{
    Screen::kOpening, 21, 21, 53, 80, "the ways out behind a report of 71 or 76"};
// Row 1 right of the title (columns 12 to 55): which control key gives F10
// where the terminal keeps it.
inline constexpr Span kOpeningKeyHint{Screen::kOpening, 1, 1, 62, 80, "the key that gives F10"};
// Behind the summary's title (row 12 to column 31), where the cursor stands
// when the walk of the cash book fails: the words for the number reported.
inline constexpr Span kOpeningReportWords{
    Screen::kOpening, 12, 12, 32, 80, "words behind the number of a report of the walk"};

// ---- The file chooser -----------------------------------------------------
// Rows 2 and 3, above the path: facts about the entry under the highlight.
inline constexpr Span kChooserEntryFacts{
    Screen::kChooser, 2, 3, 1, 80, "facts of the highlighted entry, at every redraw"};
// Beside the list window (columns 28 to 52), rows 5 to 20.
inline constexpr Span kChooserBesideList{
    Screen::kChooser, 5, 20, 53, 80, "beside the list; report words behind a number there"};
// Row 21, under the list: a note on the listing, until the next scan.
inline constexpr Span kChooserNotes{
    Screen::kChooser, 21, 21, 1, 80, "a note on the listing, or the report the chooser ran after"};
// Row 24, under the data-set lines; from column 62 the key that gives F1
// where the terminal keeps it.
inline constexpr Span kChooserFoot{Screen::kChooser, 24, 24, 1, 80, "free row"};
inline constexpr Span kChooserKeyHint{Screen::kChooser, 24, 24, 62, 80, "the key that gives F1"};

// ---- The review page, its confirmation and done message -------------------
// Row 1 right of the title (columns 10 to 31): which control keys give F1
// and F10 where the terminal keeps them.
inline constexpr Span kReviewKeyHint{
    Screen::kReview, 1, 1, 48, 80, "the keys that give F1 and F10"};
// The columns between a line's payment (column 62) and the right edge.
inline constexpr Span kReviewBesideLines{
    Screen::kReview, 4,   18, 63, 80, "a hint per line, at every draw of the page",
    std::nullopt,    true};
// Rows 20 to 23 under the frame: notes of the review; at the confirmation
// and after the done message, the words of those moments.
inline constexpr Span kReviewNotes{
    Screen::kReview, 20, 23, 1, 80, "notes of the review, the confirmation and the done message"};
// Row 24 until F10 asks for confirmation (the question takes it then).
inline constexpr Span kReviewFoot{Screen::kReview,
                                  24,
                                  24,
                                  1,
                                  80,
                                  "a note while the page is reviewed; blanked at F10",
                                  std::nullopt,
                                  false,
                                  {kConfirmQuestion, kDoneMessage}};
// Row 24 behind the question "実行－Ｙ　中止－ＥＳＣ" (columns 10 to 31).
inline constexpr Span kConfirmWords{
    Screen::kReview, 24, 24, 32, 80, "behind the question: report words of the writer",
    kConfirmQuestion};
// Row 24 behind the done message (columns 5 to 56).
inline constexpr Span kDoneWords{
    Screen::kReview, 24, 24, 57, 80, "behind the done message: the number of rows written",
    kDoneMessage};

// ---- STARTCHK ------------------------------------------------------------
// Row 18 behind the reports that retry, and behind the number of an
// unexpected error.
inline constexpr Span kStartCheckWriteProtected{
    Screen::kStartCheck,
    18,
    18,
    39,
    80,
    "behind the report of 70: what ESC does",
    Anchor{18, 5, "ファイル、ディスクが書込み禁止です"}};
inline constexpr Span kStartCheckNotReady{
    Screen::kStartCheck,
    18,
    18,
    45,
    80,
    "behind the report of 71 and 68: what ESC does",
    Anchor{18, 5, "ドライブ、ディスクが準備されておりません"}};
inline constexpr Span kStartCheckUnexpected{Screen::kStartCheck,
                                            18,
                                            18,
                                            29,
                                            80,
                                            "behind the number of an unexpected error: its words",
                                            Anchor{18, 5, "予期しないエラーです"}};
// Rows 20 to 24, free throughout.
inline constexpr Span kStartCheckFoot{Screen::kStartCheck, 20, 24, 1, 80, "free rows"};

// ---- The importer's reports before its first screen ----------------------
// The settings file's report stands at row 5, column 1.
inline constexpr Span kStartUpReportWords{
    Screen::kReports, 5, 5, 1, 80, "words behind the number of a start-up report"};
// Where a report goes whose line end at row 25 would scroll the screen.
inline constexpr Span kMovedReportRow{
    Screen::kReports, 21, 21, 1, 80, "a report moved off row 25, with its words"};

inline constexpr std::array kAll{
    kOpeningNotes,
    kOpeningNoteRow20,
    kOpeningKeyHint,
    kChooserKeyHint,
    kReviewKeyHint,
    kOpeningWaysOut,
    kOpeningReportWords,
    kChooserEntryFacts,
    kChooserBesideList,
    kChooserNotes,
    kChooserFoot,
    kReviewBesideLines,
    kReviewNotes,
    kReviewFoot,
    kConfirmWords,
    kDoneWords,
    kStartCheckWriteProtected,
    kStartCheckNotReady,
    kStartCheckUnexpected,
    kStartCheckFoot,
    kStartUpReportWords,
    kMovedReportRow,
};

// The fixed text by which each screen is known (its title or banner).
inline constexpr std::array kSignatures{
    std::pair{Screen::kOpening, Anchor{1, 12, "ＪＡバンクのダウンロードファイルのインポート"}},
    std::pair{Screen::kChooser, Anchor{1, 25, "ＪＡバンクデータファイル検索（*.API）"}},
    std::pair{Screen::kReview, Anchor{1, 10, "ＪＡバンクデータの表示"}},
    std::pair{Screen::kStartCheck, Anchor{4, 20, "ＲＡＶ農業簿記　Ver05-4/1"}},
};

std::string_view NameOf(Screen screen);

// Plain mode: the screens exactly as laid out, every addition off (the
// corrections of faults stay). Set by RAV_PLAIN=1 in the programs'
// environment (`rav` passes on `plain = yes` of rav.conf). Read at each call.
bool Plain();
inline bool Additions() { return !Plain(); }

}  // namespace rav::cells
