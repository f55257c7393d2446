#include "importer/texts.h"

#include "shared/texts.h"

namespace stmtimp {

const std::string& TextOf(Text id) {
  static const rav::TextTable<Text> table({
      "ESC=中止",
      "F1=戻る",
      "選んだファイルは一覧の後に変わりました。選び直して下さい",
      "元のディレクトリがないため、上のディレクトリを表示します",
      "このディレクトリは読めません",
      "ファイルを読込み中",
      "データファイルを検索中",
      "バイト",
      "行",
  });
  return table[id];
}

}  // namespace stmtimp
