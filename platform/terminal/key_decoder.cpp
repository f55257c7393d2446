#include "platform/terminal/key_decoder.h"

#include "platform/console/keys.h"
#include "platform/text/sjis.h"
#include "platform/text/utf8.h"

namespace plat::terminal {

namespace {

constexpr char kEscByte = '\x1b';

// xterm (normal and application cursor keys), VT220 and rxvt strings.
std::vector<std::pair<std::string, std::string>> KnownSequences() {
  std::vector<std::pair<std::string, std::string>> s = {
      {"\x1b[A", key::kUp},         {"\x1bOA", key::kUp},         {"\x1b[B", key::kDown},
      {"\x1bOB", key::kDown},       {"\x1b[D", key::kLeft},       {"\x1bOD", key::kLeft},
      {"\x1b[C", key::kRight},      {"\x1bOC", key::kRight},      {"\x1b[H", key::kHome},
      {"\x1bOH", key::kHome},       {"\x1b[1~", key::kHome},      {"\x1b[7~", key::kHome},
      {"\x1b[F", key::kEnd},        {"\x1bOF", key::kEnd},        {"\x1b[4~", key::kEnd},
      {"\x1b[8~", key::kEnd},       {"\x1b[5~", key::kPageUp},    {"\x1b[6~", key::kPageDown},
      {"\x1b[2~", key::kInsert},    {"\x1b[3~", key::kDelete},    {"\x1bOM", key::kEnter},
      {"\x1bOP", key::Function(1)}, {"\x1bOQ", key::Function(2)}, {"\x1bOR", key::Function(3)},
      {"\x1bOS", key::Function(4)},
  };
  // ESC [ n ~ for the function keys, with the gaps of the VT220 numbering.
  const int numbers[12] = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 23, 24};
  for (int n = 1; n <= 12; ++n) {
    s.emplace_back("\x1b[" + std::to_string(numbers[n - 1]) + "~", key::Function(n));
  }
  return s;
}

// A key typed as one byte below 0x80.
std::string OneByteKey(char c) {
  switch (c) {
    case 0x10:
      return key::kF1;  // Ctrl-P: F1 for terminals that keep F1
    case 0x0E:
      return key::kF10;  // Ctrl-N: F10 for terminals that keep F10
    case '\r':
    case '\n':
      return key::kEnter;
    case 0x7F:
    case 0x08:
      return "\b";
    default:
      return std::string(1, c);
  }
}

}  // namespace

KeyDecoder::KeyDecoder(std::vector<std::pair<std::string, std::string>> sequences, int escDelayMs)
    : sequences_(std::move(sequences)), escDelayMs_(escDelayMs) {
  // The terminal's own strings come first and win over the known ones.
  for (auto& s : KnownSequences()) sequences_.push_back(std::move(s));
  std::erase_if(sequences_,
                [](const auto& s) { return s.first.size() < 2 || s.first[0] != kEscByte; });
}

void KeyDecoder::Feed(std::string_view bytes, std::int64_t nowMs) {
  pending_ += bytes;
  lastByteMs_ = nowMs;
}

KeyDecoder::Match KeyDecoder::Lookup(std::size_t& length, std::string& key) const {
  bool prefix = false;
  for (const auto& [sent, stands] : sequences_) {
    if (pending_.starts_with(sent)) {
      length = sent.size();
      key = stands;
      return Match::kWhole;
    }
    if (sent.starts_with(pending_)) prefix = true;
  }
  // Another control sequence (ESC [, parameters, a final byte): a key this
  // program has no code for, such as one with a modifier. It is passed over whole.
  if (pending_.size() >= 2 && pending_[1] == '[') {
    for (std::size_t i = 2; i < pending_.size(); ++i) {
      const auto c = static_cast<unsigned char>(pending_[i]);
      if (c >= 0x40 && c <= 0x7E) {
        length = i + 1;
        key.clear();
        return Match::kWhole;
      }
      if (c < 0x20 || c > 0x3F) return prefix ? Match::kPrefix : Match::kNone;
    }
    return Match::kPrefix;
  }
  return prefix ? Match::kPrefix : Match::kNone;
}

std::optional<std::string> KeyDecoder::Next(std::int64_t nowMs) {
  while (!pending_.empty()) {
    const bool timedOut = nowMs - lastByteMs_ >= escDelayMs_;
    if (pending_[0] == kEscByte) {
      std::size_t length = 0;
      std::string key;
      const Match m = pending_.size() == 1 ? Match::kPrefix : Lookup(length, key);
      if (m == Match::kWhole) {
        pending_.erase(0, length);
        if (key.empty()) continue;
        return key;
      }
      if (m == Match::kPrefix && !timedOut) return std::nullopt;
      // ESC alone, or a start that no sequence goes on with: ESC is the key,
      // the bytes after it are read afresh.
      pending_.erase(0, 1);
      return key::kEsc;
    }
    const std::size_t length = utf8::SequenceLength(pending_);
    if (length == 1) {
      const char c = pending_[0];
      pending_.erase(0, 1);
      return OneByteKey(c);
    }
    if (length == 0) {
      // Not a whole character: wait while the rest of one may still come;
      // otherwise the byte (one that starts none, or a character cut short)
      // is dropped.
      if (utf8::IsCutShort(pending_) && !timedOut) return std::nullopt;
      pending_.erase(0, 1);
      continue;
    }
    const std::string character = pending_.substr(0, length);
    pending_.erase(0, length);
    const std::string sjisKey = sjis::FromUtf8(character);
    if (sjisKey.empty()) continue;
    return sjisKey;
  }
  return std::nullopt;
}

std::optional<std::int64_t> KeyDecoder::Deadline() const {
  if (pending_.empty()) return std::nullopt;
  return lastByteMs_ + escDelayMs_;
}

std::optional<CursorReport> TakeCursorReport(std::string& bytes) {
  for (std::size_t at = bytes.find("\x1b["); at != std::string::npos;
       at = bytes.find("\x1b[", at + 1)) {
    int numbers[2] = {0, 0};
    int n = 0;
    bool digits = false;
    std::size_t i = at + 2;
    for (; i < bytes.size(); ++i) {
      const char c = bytes[i];
      if (c >= '0' && c <= '9' && numbers[n] < 10000) {
        numbers[n] = numbers[n] * 10 + (c - '0');
        digits = true;
      } else if (c == ';' && n == 0 && digits) {
        n = 1;
        digits = false;
      } else {
        break;
      }
    }
    if (i < bytes.size() && bytes[i] == 'R' && n == 1 && digits) {
      bytes.erase(at, i + 1 - at);
      return CursorReport{numbers[0], numbers[1]};
    }
  }
  return std::nullopt;
}

}  // namespace plat::terminal
