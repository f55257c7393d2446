/*
 * Keeps the importer's wording in one table and hands it out in Shift-JIS. A Text value picks a
 * string; FillText copies it while putting values into its "{}" marks, and FullWidth spells a
 * number in double-width digits. The table and the digit strings are function-local statics, built
 * on first use and shared by later calls, so callers need no set-up step.
 */
#include "importer/texts.h"

#include <string>
#include <vector>

#include "platform/text/sjis.h"
#include "shared/texts.h"

namespace stmtimp {

const std::string& TextOf(Text id) {
  // Strings are matched to Text by position alone: an entry added or moved here needs the same
  // change in the enum, or the ids after it show the wrong text.
  static const rav::TextTable<Text> table({
      "ESC=中止",
      "F1=戻る",
      "選んだファイルは一覧の後に変わりました。選び直して下さい",
      "元のディレクトリがないため、上のディレクトリを表示します",
      "ファイルを読込み中",
      "バイト",
      "　",
      // Start-up and the program-wide error handler.
      "環境設定fileがありません ",
      "ディスクが準備されていません",
      "パスが見つかりません",
      "データファイルが正しくありません。終了します。",
      // The opening screen.
      "ＪＡバンクのダウンロードファイルのインポート",
      "現在設定されているＲＡＶ農業簿記のデータファイルに",
      "ＪＡバンクデータを変換入力します。",
      "入力されるデータは、経済貯金です。",
      "ＲＡＶデータ情報",
      "ディレクトリ　",
      "事業年度 ",
      "年度",
      "      経営主 ",
      "＜次=f.10＞＜中止=ESC＞    　                                                ",
      "経済貯金の最後の入力データ情報",
      "ＮＯ  月  日部門科目   摘 要                収  入      支  出",
      "現在、入力データはありません",
      "ＪＡバンクのデータファイルはアンサー形式のダウンロードファイル（拡張子ＡＰＩ）で",
      "行ないます。８００行まで読み込み出来ます。それ以上は分割して行ないます。",
      // The file chooser and its directory scan.
      "ＪＡバンクデータファイル検索（*.API）",
      "＜決定=RET＞＜中止=ESC＞＜戻=f.1＞＜選択=↑↓＞",
      "対象ＲＡＶデータファイルは",
      "事業年度",
      "年度　　　経営主",
      "１００件を超える分は省略しました",
      "…",
      "ディスクの異常！",
      "終了 ＥＳＣ",
      // The import step and its review page.
      "＜次=f.10＞　　＜戻=f.1＞　　＜中止=ESC＞　　＜選択=スペース＞　　   　　　",
      "ＪＡバンクデータの表示",
      "ＮＯ　月 日　　摘要             　　　収入　　　支出",
      "{}行のうち801行目以降の{}行は読み込まれていません（分割して下さい）",
      "実行－Ｙ　中止－ＥＳＣ",
      "インポートされました。科目等補充は出納簿で行ないます",
      "（{}行）",
      // The safeguards of the import.
      "選択された行がないため、何も書き込んでいません",
      "前のファイルで付けた印が{}行に残っています",
      "選択{}行　収入 {}　支出 {}　うち済 {}行",
      "部門・科目・備考は ＮＯ {} から引き継ぎました。出納簿で補充して下さい",
      "何かキーを押すと戻ります",
      "明細行がありません（空のファイルか、明細行のないファイルです）",
      "読めない行 ＮＯ {}",
      "項目不足",
      "金額が数字でない",
      "月なし",
      "↓は月のない行の手前で止まります（ＮＯ {}）",
      "長い名前 {}",
      "取り込み済み {}",
      "済",
      "済＝すでに出納簿にある取引です（選択は変わりません）",
      "このファイルは {} に取り込み済みです",
      "出納簿と照合できませんでした（エラー番号 {}）",
      "明細行のうち{}行を読み込めませんでした（{}）",
      "明細行のうち{}行がコンマで切れています（ＮＯ {}）",
      "読めない明細行{}行（{}）、コンマで切れた行{}行（ＮＯ {}）",
      "引用符の誤り",
      "形式の誤り",
      // The record of imports beside the data file.
      "取込の記録はまだありません（初めての取込か、記録が消されています）",
      "取込の記録を読めないため（エラー番号 {}）、前の取込は調べていません",
      "{} にほかの画面で取り込まれたため、書き込んでいません",
      "取込の記録を書けないため（エラー番号 {}）、この取込は記録していません",
  });
  return table[id];
}

std::string FillText(Text id, std::initializer_list<std::string_view> values) {
  const std::string& text = TextOf(id);
  std::string out;
  auto value = values.begin();
  // By whole characters: a brace byte may be the second byte of a
  // double-byte character.
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = sjis::CharLength(text, at);
    // Once the values are used up, a further "{}" is copied as it stands; surplus values are
    // ignored. "（{}行）" with the value "12" gives "（12行）".
    if (length == 1 && text.compare(at, 2, "{}") == 0 && value != values.end()) {
      // The value is appended whole and only the template is scanned, so a "{}" inside a value is
      // not filled in turn.
      out.append(*value++);
      at += 2;
      continue;
    }
    out.append(text, at, length);
    at += length;
  }
  return out;
}

std::string FullWidth(long long number) {
  static const std::string minus = sjis::FromUtf8("－");
  // One string per digit, because a full-width digit takes two bytes in Shift-JIS; the index is
  // the digit's value, so '7' - '0' picks "７".
  static const std::vector<std::string> digits = [] {
    std::vector<std::string> d;
    for (const char* digit : {"０", "１", "２", "３", "４", "５", "６", "７", "８", "９"}) {
      d.push_back(sjis::FromUtf8(digit));
    }
    return d;
  }();
  std::string out;
  if (number < 0) out += minus;
  for (const char digit : std::to_string(number < 0 ? -number : number)) {
    out += digits[static_cast<std::size_t>(digit - '0')];
  }
  return out;
}

}  // namespace stmtimp
