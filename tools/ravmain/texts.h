// Every text the stand-in main program shows, written once here in UTF-8.
// Texts() converts them all to Shift-JIS at its first call and keeps them.
#pragma once

#include <string>

#include "platform/text/sjis.h"

namespace ravmain {

struct RavMainTexts {
  static std::string S(const char* utf8) { return sjis::FromUtf8(utf8); }

  // The menu.
  std::string menuTitle = S("ＲＡＶ農業簿記　メインメニュー（代用プログラム）");
  std::string dataLabel = S("データ　　　");
  std::string noDataDirectory = S("（未設定：RAV.DER がありません）");
  std::string fiscalYearLabel = S("事業年度　　");
  std::string yearSuffix = S("年度");
  std::string ownerLabel = S("経営主　　　");
  std::string startedFromShell = S("シェルから起動しました。");
  std::string returnCodeLabel = S("前のプログラムの戻りコード");
  std::string importChoice = S("1  銀行取引明細の取り込み (STMTIMP)");
  std::string startCheckChoice = S("2  起動時のデータファイル点検 (STARTCHK)");
  std::string latestRowsChoice = S("3  経済出納簿の最近の行を見る");
  std::string quitChoice = S("Q  終了 (ESC でも終わります)");
  std::string menuKeys = S("＜1/2/3=選択＞＜終了=ESC/Q＞");
  std::string menuKeysWithoutStartCheck = S("＜1/3=選択＞＜終了=ESC/Q＞");

  // The latest rows of the economic cash book.
  std::string latestRowsTitle = S("経済出納簿の最近の行（ＮＯ順の最後の１０行）");
  std::string latestRowsData = S("データ　");
  std::string monthDay = S("月/日");
  std::string description = S("摘要");
  std::string receipt = S("収入");
  std::string payment = S("支出");
  std::string remark = S("備考");
  std::string noRowsYet = S("経済出納簿の行はまだありません。");
  std::string backToMenu = S("＜何かキーを押すとメニューに戻ります＞");

  // Notes shown under the menu, each followed by the error number.
  std::string cannotReadDataFile = S("データファイルを読めません。エラー番号");
  std::string cannotReadSettings = S("設定を読めません。エラー番号");
  std::string cannotStartProgram = S("プログラムを起動できません。エラー番号");
};

// The stand-in's texts in Shift-JIS, converted at the first call.
const RavMainTexts& Texts();

}  // namespace ravmain
