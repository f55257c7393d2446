/*
 * Looks up the Shift-JIS explanation of an error number in a table built on the first call, and
 * joins it to the number for display.
 */
#include "shared/texts.h"

#include <map>
#include <string>

#include "platform/dos/error.h"

namespace rav {

const std::string& ErrorWords(int number) {
  namespace err = plat::err;
  static const std::map<int, std::string> words = [] {
    const std::map<int, std::string_view> utf8 = {
        {err::kOverflow, "番号が上限（32767）に達しました"},
        {err::kFileNotFound, "ファイルが見つかりません"},
        {err::kDiskFull, "ディスクがいっぱいです"},
        {err::kBadFileName, "名前が正しくありません"},
        {err::kDeviceUnavailable, "ドライブが準備されていません"},
        {err::kPermissionDenied, "書込み禁止か、読めません"},
        {err::kDiskNotReady, "ドライブが準備されていません"},
        {err::kDiskMedia, "ディスクが読めません"},
        {err::kFeatureUnavailable, "データベースが使えません"},
        {err::kFileAccess, "ほかのプログラムが使用中です"},
        {err::kPathNotFound, "パスが見つかりません"},
        {err::kTableNotFound, "データファイルが壊れているか形式が違います"},
        {err::kLayoutMismatch, "データファイルが壊れているか形式が違います"},
        {err::kNeedsRepair, "データファイルが壊れているか形式が違います"},
    };
    std::map<int, std::string> sjisWords;
    for (const auto& [n, text] : utf8) sjisWords[n] = sjis::FromUtf8(text);
    return sjisWords;
  }();
  // The result is a reference, so a miss needs a string that outlives the call; find, unlike
  // operator[], adds no entry for an unknown number.
  static const std::string none;
  const auto it = words.find(number);
  return it == words.end() ? none : it->second;
}

std::string NumberWithWords(int number) {
  // Widened before the negation, since negating the smallest int would overflow; -5 gives the
  // digits "5", and the sign is put in front below.
  const std::string digits = std::to_string(number < 0 ? -static_cast<long long>(number) : number);
  return (number < 0 ? "-" : " ") + digits + " " + ErrorWords(number);
}

}  // namespace rav
