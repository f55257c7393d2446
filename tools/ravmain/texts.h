// Every text the stand-in main program shows, in one table: written once in
// UTF-8 (texts.cpp), converted to Shift-JIS at the first use and kept.
#pragma once

#include <string>

namespace ravmain {

enum class Text {
  // The menu.
  kMenuTitle,
  kDataLabel,
  kNoDataDirectory,
  kFiscalYearLabel,
  kYearSuffix,
  kOwnerLabel,
  kStartedFromShell,
  kReturnCodeLabel,
  kImportChoice,
  kStartCheckChoice,
  kLatestRowsChoice,
  kUndoChoice,
  kCompleteChoice,
  kQuitChoice,
  kMenuKeys,
  kMenuKeysWithoutStartCheck,
  // The latest rows of the economic cash book.
  kLatestRowsTitle,
  kLatestRowsData,
  kMonthDay,
  kDescription,
  kReceipt,
  kPayment,
  kRemark,
  kNoRowsYet,
  kBackToMenu,
  // Notes shown under the menu, each followed by the error number.
  kCannotReadDataFile,
  kCannotReadSettings,
  kCannotStartProgram,
  // The undo of the latest import.
  kUndoTitle,
  kUndoData,
  kNoImports,
  kImportedAt,
  kImportedFile,
  kSizeBefore,
  kSizeAfter,
  kImportedRows,
  kRowsFrom,
  kRowsTo,
  kRowsEnd,
  kUndoWhat,
  kUndoKeys,
  kUndone,
  kUndoneRows,
  kNoImportsNothingChanged,
  kAlreadyUndone,
  kAlreadyUndoneAfter,
  kRowsGone,
  kRowsChanged,
  kChangedRows,
  kClaimedByLater,  // a later import holds rows of its range: that import's number
  kClaimedByLaterAfter,
  kRecordUnsound,     // the record of the import is out of its bounds
  kCannotReadRecord,  // the record file cannot be read: its error number follows
  // Completing the accounts of imported rows.
  kCompleteTitle,
  kCompleteHeader,
  kDoneMark,
  kReceiptMark,
  kPaymentMark,
  kNothingToComplete,
  kProposalsLabel,
  kNoProposal,
  kUsesSame,
  kUsesSimilar,
  kCompleteKeys,
  kTypeDepartment,
  kTypeAccount,
  kTypeAccountName,
  kRowChangedElsewhere,
  kSaved,
  kNotChanged,
  kNoSuchProposal,
  // The history of imports.
  kHistoryTitle,
  kHistoryHeader,
  kStateUndone,
  kStateUnsound,
  kStateChanged,
  kHistoryKeys,
  kImportRowsTitle,
  kImportRowsHeader,
  kRowGone,
  kRowDiffers,
  kImportRowsKeys,
  kBackToHistory,
  kLatestImport,
  kCount
};

// The text in Shift-JIS.
const std::string& TextOf(Text id);

}  // namespace ravmain
