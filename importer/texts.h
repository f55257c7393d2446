// The texts the import step shows beyond its fixed screens: the notes below the
// review's frame, the duplicate hint and the words after the import. Written
// here in UTF-8 and converted to Shift-JIS once, at their first use.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace stmtimp::texts {

// "{}" stands for a value filled in by Fill.
inline constexpr std::string_view kDoneRows =
    "インポートされました（{}行）。科目等補充は出納簿で行ないます";
inline constexpr std::string_view kNothingMarked = "選択された行がないため、インポートしていません";
inline constexpr std::string_view kInBookMark = "済";
inline constexpr std::string_view kInBookNote = "済＝すでに出納簿にある取引です（選択は変わりません）";
inline constexpr std::string_view kImportedBefore = "このファイルは {} に取り込み済みです";
inline constexpr std::string_view kBookNotChecked = "出納簿と照合できませんでした（エラー番号 {}）";
inline constexpr std::string_view kNotRead = "明細行のうち{}行を読み込めませんでした（{}）";
inline constexpr std::string_view kCutByComma = "明細行のうち{}行がコンマで切れています（ＮＯ {}）";
inline constexpr std::string_view kNotReadAndCut =
    "読めない明細行{}行（{}）、コンマで切れた行{}行（ＮＯ {}）";
inline constexpr std::string_view kQuoteFault = "引用符の誤り";
inline constexpr std::string_view kFormFault = "形式の誤り";

// The Shift-JIS form of one of the texts above, converted on first use.
const std::string& Sjis(std::string_view utf8);
// The Shift-JIS text with each "{}" replaced, in order, by a value (Shift-JIS).
std::string Fill(std::string_view utf8, std::initializer_list<std::string_view> values);
// A number in full-width digits (Shift-JIS): 12 gives "１２".
std::string FullWidth(long long number);

}  // namespace stmtimp::texts
