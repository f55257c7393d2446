#include "tools/ravmain/texts.h"

#include "shared/texts.h"

namespace ravmain {

const std::string& TextOf(Text id) {
  static const rav::TextTable<Text> table({
      // The menu.
      "ＲＡＶ農業簿記　メインメニュー（代用プログラム）",
      "データ　　　",
      "（未設定：RAV.DER がありません）",
      "事業年度　　",
      "年度",
      "経営主　　　",
      "シェルから起動しました。",
      "前のプログラムの戻りコード",
      "1  銀行取引明細の取り込み (STMTIMP)",
      "2  起動時のデータファイル点検 (STARTCHK)",
      "3  経済出納簿の最近の行を見る",
      "Q  終了 (ESC でも終わります)",
      "＜1/2/3=選択＞＜終了=ESC/Q＞",
      "＜1/3=選択＞＜終了=ESC/Q＞",
      // The latest rows of the economic cash book.
      "経済出納簿の最近の行（ＮＯ順の最後の１０行）",
      "データ　",
      "月/日",
      "摘要",
      "収入",
      "支出",
      "備考",
      "経済出納簿の行はまだありません。",
      "＜何かキーを押すとメニューに戻ります＞",
      // Notes shown under the menu, each followed by the error number.
      "データファイルを読めません。エラー番号",
      "設定を読めません。エラー番号",
      "プログラムを起動できません。エラー番号",
  });
  return table[id];
}

}  // namespace ravmain
