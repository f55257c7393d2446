// Every text STARTCHK shows, written once here in UTF-8. Texts() converts them
// all to Shift-JIS at its first call and keeps them.
#pragma once

#include <string>

#include "platform/text/sjis.h"

namespace startchk {

struct StartCheckTexts {
  static std::string S(const char* utf8) { return sjis::FromUtf8(utf8); }

  // The banner and the path line.
  std::string bannerTitle = S("ＲＡＶ農業簿記　Ver05-4/1");
  std::string bannerSubtitle = S("農業簿記システム　データ保守");
  std::string checking = S("データファイルのチェック中");
  std::string pathLabel = S("TOU.DATのパス　");

  // The report of an index dropped.
  std::string repaired = S("データファイル　TOU.DATに問題があり修復しました");
  std::string droppedBefore = S("TOU.DATの　");
  std::string droppedAfter = S("　を削除しました   ");
  std::string hitAnyKey = S("(hit any key)");

  // The launch of the main program.
  std::string launching = S("ＲＡＶ農業簿記の起動         ");
  std::string cannotLaunch = S("ＲＡＶ農業簿記を起動できません");

  // The error reports.
  std::string engineNotResident = S("ISAMENG.EXE が常駐しておりません。常駐して下さい");
  std::string needsRepair = S("データファイルに問題があります。ＲＡＶメインで修復措置をして下さい");
  std::string writeProtected = S("ファイル、ディスクが書込み禁止です");
  std::string notReady = S("ドライブ、ディスクが準備されておりません");
  std::string unexpectedError = S("予期しないエラーです");
};

// STARTCHK's texts in Shift-JIS, converted at the first call.
const StartCheckTexts& Texts();

}  // namespace startchk
