// Every text the importer shows, written once here in UTF-8. Texts() converts
// them all to Shift-JIS at its first call and keeps them: the screens print
// the converted bytes and never convert again.
#pragma once

#include <string>

#include "platform/text/sjis.h"

namespace stmtimp {

struct ImporterTexts {
  static std::string S(const char* utf8) { return sjis::FromUtf8(utf8); }

  // Start-up and the program-wide error handler.
  std::string noSettingsFile = S("環境設定fileがありません ");
  std::string diskNotReady = S("ディスクが準備されていません");
  std::string pathNotFound = S("パスが見つかりません");
  std::string badDataFile = S("データファイルが正しくありません。終了します。");

  // The opening screen.
  std::string openingTitle = S("ＪＡバンクのダウンロードファイルのインポート");
  std::string openingIntro1 = S("現在設定されているＲＡＶ農業簿記のデータファイルに");
  std::string openingIntro2 = S("ＪＡバンクデータを変換入力します。");
  std::string openingIntro3 = S("入力されるデータは、経済貯金です。");
  std::string dataInfoTitle = S("ＲＡＶデータ情報");
  std::string directoryLabel = S("ディレクトリ　");
  std::string fiscalYearLabel = S("事業年度 ");
  std::string yearSuffix = S("年度");
  std::string ownerLabel = S("      経営主 ");
  std::string openingKeys = S(
      "＜次=f.10＞＜中止=ESC＞    　"
      "                                                ");
  std::string lastEntryTitle = S("経済貯金の最後の入力データ情報");
  std::string lastEntryHeader =
      S("ＮＯ  月  日部門科目   摘 要                収  入      支  出");
  std::string noEntryYet = S("現在、入力データはありません");
  std::string fileFormatNote1 =
      S("ＪＡバンクのデータファイルはアンサー形式のダウンロードファイル（拡張子ＡＰＩ）で");
  std::string fileFormatNote2 =
      S("行ないます。８００行まで読み込み出来ます。それ以上は分割して行ないます。");

  // The file chooser and its directory scan.
  std::string chooserTitle = S("ＪＡバンクデータファイル検索（*.API）");
  std::string chooserKeys = S("＜決定=RET＞＜中止=ESC＞＜戻=f.1＞＜選択=↑↓＞");
  std::string chooserTarget = S("対象ＲＡＶデータファイルは");
  std::string chooserFiscalYear = S("事業年度");
  std::string chooserOwner = S("年度　　　経営主");
  std::string entriesLeftOut = S("１００件を超える分は省略しました");
  std::string diskFault = S("ディスクの異常！");
  std::string diskFaultKeys = S("終了 ＥＳＣ");

  // The import step and its review page.
  std::string importKeys = S(
      "＜次=f.10＞　　＜戻=f.1＞　　＜中止=ESC＞　　＜選択=スペース＞　　   　　　");
  std::string reviewTitle = S("ＪＡバンクデータの表示");
  std::string reviewHeader = S("ＮＯ　月 日　　摘要             　　　収入　　　支出");
  std::string restNotRead =
      S("８００行を超えた分は読み込まれていません。ファイルを分割して下さい。");
  std::string confirmImport = S("実行－Ｙ　中止－ＥＳＣ");
  std::string importDone = S("インポートされました。科目等補充は出納簿で行ないます");
};

// The importer's texts in Shift-JIS, converted at the first call.
const ImporterTexts& Texts();

}  // namespace stmtimp
