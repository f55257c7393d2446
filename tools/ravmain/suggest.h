// Accounts proposed for a row of the economic cash book, learned from the
// rows whose accounts the bookkeeper has already completed: the department,
// account code and account name used before with the same description, or,
// where the description is new, with the most similar one (the longest run
// of the same first characters, at least kMinSharedBytes bytes, on a row
// with the same kind of amount).
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "shared/cashbook.h"

namespace ravmain {

// The fields that completing a row fills in.
struct Accounts {
  std::int16_t BUM = 0;
  std::array<char, 3> KAM{};
  std::array<char, 12> KAN{};
  auto operator<=>(const Accounts&) const = default;
};

Accounts AccountsOf(const rav::CashBookRow& row);

struct Suggestion {
  Accounts accounts;
  int uses = 0;                  // how many completed rows used them
  bool sameDescription = false;  // learned from the same description
};

// A shorter shared beginning than this says nothing about two descriptions
// (two full-width characters, or four half-width ones).
inline constexpr std::size_t kMinSharedBytes = 4;

class AccountHints {
 public:
  // One completed row: its accounts count for its description.
  void Learn(const rav::CashBookRow& row);
  // The proposals for `row`, most used first (equal counts in the order of
  // the accounts), at most `most`. Nothing when nothing similar was learned.
  std::vector<Suggestion> For(const rav::CashBookRow& row, std::size_t most = 3) const;
  std::size_t Descriptions() const { return byKey_.size(); }

 private:
  struct Uses {
    Accounts accounts;
    int count = 0;
  };
  // A description's key: the kind of amount (R receipt, P payment) and the
  // 18 bytes of TEK.
  static std::string KeyOf(const rav::CashBookRow& row);
  void Sort() const;

  std::unordered_map<std::string, std::vector<Uses>> byKey_;
  mutable std::vector<const std::string*> sorted_;  // keys in byte order, made at the first look-up
  mutable bool sortedValid_ = false;
};

// True when the row carries an account: a code that is not all blanks or
// zero bytes.
bool HasAccount(const rav::CashBookRow& row);

}  // namespace ravmain
