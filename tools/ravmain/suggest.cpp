#include "tools/ravmain/suggest.h"

#include <algorithm>
#include <map>
#include <string_view>

#include "platform/text/sjis.h"

namespace ravmain {
namespace {

// Keys that share a beginning with the looked-up description are summed up
// to this many; a beginning shared by more says little about any of them.
constexpr std::size_t kMostSimilarKeys = 200;

bool Receipt(const rav::CashBookRow& row) { return row.NYU.scaled > 0 || row.SYU.scaled <= 0; }

// The bytes that `key` shares from its start with `other`, cut back to a
// whole Shift-JIS character of the description (the kind byte comes first).
std::size_t SharedBytes(std::string_view key, std::string_view other) {
  const std::size_t n = std::min(key.size(), other.size());
  std::size_t same = 0;
  while (same < n && key[same] == other[same]) ++same;
  if (same == 0) return 0;
  const std::string_view tek = key.substr(1);
  std::size_t whole = 0;
  while (whole < tek.size()) {
    const std::size_t next = whole + sjis::CharLength(tek, whole);
    if (next > same - 1) break;
    whole = next;
  }
  return whole;
}

}  // namespace

Accounts AccountsOf(const rav::CashBookRow& row) { return {row.BUM, row.KAM, row.KAN}; }

bool HasAccount(const rav::CashBookRow& row) {
  return std::any_of(row.KAM.begin(), row.KAM.end(), [](char c) { return c != ' ' && c != '\0'; });
}

std::string AccountHints::KeyOf(const rav::CashBookRow& row) {
  std::string key(1, Receipt(row) ? 'R' : 'P');
  key.append(row.TEK.data(), row.TEK.size());
  return key;
}

void AccountHints::Learn(const rav::CashBookRow& row) {
  std::vector<Uses>& uses = byKey_[KeyOf(row)];
  const Accounts accounts = AccountsOf(row);
  const auto it =
      std::find_if(uses.begin(), uses.end(), [&](const Uses& u) { return u.accounts == accounts; });
  if (it == uses.end()) {
    uses.push_back({accounts, 1});
  } else {
    ++it->count;
  }
  sortedValid_ = false;
}

void AccountHints::Sort() const {
  if (sortedValid_) return;
  sorted_.clear();
  sorted_.reserve(byKey_.size());
  for (const auto& [key, uses] : byKey_) sorted_.push_back(&key);
  std::sort(sorted_.begin(), sorted_.end(),
            [](const std::string* a, const std::string* b) { return *a < *b; });
  sortedValid_ = true;
}

std::vector<Suggestion> AccountHints::For(const rav::CashBookRow& row, std::size_t most) const {
  const std::string key = KeyOf(row);
  std::map<Accounts, int> counts;
  bool same = false;
  if (const auto it = byKey_.find(key); it != byKey_.end()) {
    same = true;
    for (const Uses& u : it->second) counts[u.accounts] += u.count;
  } else {
    Sort();
    const auto less = [](const std::string* a, std::string_view b) { return *a < b; };
    const auto at = std::lower_bound(sorted_.begin(), sorted_.end(), std::string_view(key), less);
    // In byte order the key sharing the longest beginning stands next to
    // where the description would be.
    std::size_t best = 0;
    if (at != sorted_.end()) best = SharedBytes(key, **at);
    if (at != sorted_.begin()) best = std::max(best, SharedBytes(key, **std::prev(at)));
    if (best >= kMinSharedBytes) {
      const std::string prefix = key.substr(0, best + 1);
      auto from = std::lower_bound(sorted_.begin(), sorted_.end(), std::string_view(prefix), less);
      for (std::size_t taken = 0;
           from != sorted_.end() && (*from)->starts_with(prefix) && taken < kMostSimilarKeys;
           ++from, ++taken) {
        for (const Uses& u : byKey_.at(**from)) counts[u.accounts] += u.count;
      }
    }
  }
  std::vector<Suggestion> out;
  out.reserve(counts.size());
  for (const auto& [accounts, uses] : counts) out.push_back({accounts, uses, same});
  std::stable_sort(out.begin(), out.end(),
                   [](const Suggestion& a, const Suggestion& b) { return a.uses > b.uses; });
  if (out.size() > most) out.resize(most);
  return out;
}

}  // namespace ravmain
