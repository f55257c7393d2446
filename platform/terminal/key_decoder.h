// Turns the bytes a terminal sends for its keys into key codes as PollKey
// returns them. Pure: the bytes and the time they came are given, nothing is
// read here, so every case can be tested with a table of byte sequences.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plat::terminal {

class KeyDecoder {
 public:
  // `sequences`: what the terminal sends for an extended key and the key it
  // stands for (the terminal's own strings from terminfo); the usual xterm and
  // VT220 strings are known besides. A lone ESC is a key of its own once
  // `escDelayMs` has passed without the rest of a sequence.
  explicit KeyDecoder(std::vector<std::pair<std::string, std::string>> sequences = {},
                      int escDelayMs = 25);

  // Bytes read from the terminal at time nowMs (any clock in milliseconds).
  void Feed(std::string_view bytes, std::int64_t nowMs);
  // The next whole key by time nowMs, if there is one.
  std::optional<std::string> Next(std::int64_t nowMs);
  // When the bytes held now become a key without more bytes (the start of a
  // sequence that stops there); nullopt when nothing is held.
  std::optional<std::int64_t> Deadline() const;

 private:
  enum class Match { kNone, kPrefix, kWhole };
  Match Lookup(std::size_t& length, std::string& key) const;

  std::vector<std::pair<std::string, std::string>> sequences_;
  int escDelayMs_;
  std::string pending_;
  std::int64_t lastByteMs_ = 0;
};

// A terminal's answer to a query, found in the bytes read and taken out of
// them; the bytes around it (keys typed meanwhile) stay. Cursor position
// report: ESC [ row ; column R.
struct CursorReport {
  int row = 0, column = 0;
};
std::optional<CursorReport> TakeCursorReport(std::string& bytes);

}  // namespace plat::terminal
