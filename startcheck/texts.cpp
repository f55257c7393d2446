#include "startcheck/texts.h"

#include "shared/texts.h"

namespace startchk {

const std::string& TextOf(Text id) {
  static const rav::TextTable<Text> table({
      "　ESC=修復せずに起動",
      // The banner and the path line.
      "ＲＡＶ農業簿記　Ver05-4/1",
      "農業簿記システム　データ保守",
      "データファイルのチェック中",
      "TOU.DATのパス　",
      // The report of an index dropped.
      "データファイル　TOU.DATに問題があり修復しました",
      "TOU.DATの　",
      "　を削除しました   ",
      "(hit any key)",
      // The launch of the main program.
      "ＲＡＶ農業簿記の起動         ",
      "ＲＡＶ農業簿記を起動できません",
      // The error reports.
      "ISAMENG.EXE が常駐しておりません。常駐して下さい",
      "データファイルに問題があります。ＲＡＶメインで修復措置をして下さい",
      "ファイル、ディスクが書込み禁止です",
      "ドライブ、ディスクが準備されておりません",
      "予期しないエラーです",
  });
  return table[id];
}

}  // namespace startchk
