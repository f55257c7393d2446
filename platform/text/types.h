// Value types shared by the platform services and the programs.
#pragma once

#include <cstdint>

namespace plat {

// An amount times 10 000 (four decimal places).
struct Currency {
  std::int64_t scaled = 0;

  static constexpr Currency FromUnits(std::int64_t units) { return Currency{units * 10000}; }
  friend constexpr bool operator==(Currency, Currency) = default;
  friend constexpr auto operator<=>(Currency, Currency) = default;
};

}  // namespace plat
