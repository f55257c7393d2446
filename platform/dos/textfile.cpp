// Sequential text files on numbered channels, read item by item through a
// fixed buffer, so that memory stays bounded whatever the size of the file
// or of one line.
#include "platform/dos/textfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <memory>

#include "platform/dos/dos_internal.h"
#include "platform/dos/error.h"
#include "platform/dos/host.h"

namespace plat {
namespace {

constexpr std::size_t kBufferBytes = std::size_t{64} * 1024;
// The longest text a program's string holds; the rest of a longer item is skipped.
constexpr std::size_t kMaxItemBytes = 32767;
constexpr int kLowestChannel = 1;
constexpr int kHighestChannel = 255;

struct Channel {
  std::unique_ptr<host::ReadableFile> file;
  int number = 0;
  std::uint64_t bytesRead = 0;
  std::string name;
  std::unique_ptr<char[]> buffer = std::make_unique<char[]>(kBufferBytes);
  std::size_t pos = 0;
  std::size_t len = 0;
  ItemDelimiters last;
  std::function<void(std::string_view)> blocks;

  Channel() = default;
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;
};

std::map<int, std::unique_ptr<Channel>>& Channels() {
  static std::map<int, std::unique_ptr<Channel>> channels;
  return channels;
}

std::function<void(int, std::uint64_t)>& Watcher() {
  static std::function<void(int, std::uint64_t)> watcher;
  return watcher;
}

void CheckNumber(int channel) {
  if (channel < kLowestChannel || channel > kHighestChannel) {
    Raise(err::kBadFileNumber, "bad channel number " + std::to_string(channel));
  }
}

Channel& Open(int channel) {
  CheckNumber(channel);
  auto it = Channels().find(channel);
  if (it == Channels().end()) {
    Raise(err::kBadFileNumber, "channel " + std::to_string(channel) + " is not open");
  }
  return *it->second;
}

// The next byte without taking it, or -1 at the end of the file.
int Peek(Channel& ch) {
  if (ch.pos < ch.len) return static_cast<unsigned char>(ch.buffer[ch.pos]);
  int error = 0;
  const long n = ch.file->Read(ch.buffer.get(), kBufferBytes, error);
  if (n > 0) {
    ch.pos = 0;
    ch.len = static_cast<std::size_t>(n);
    ch.bytesRead += ch.len;
    if (ch.blocks) ch.blocks(std::string_view(ch.buffer.get(), ch.len));
    if (Watcher()) Watcher()(ch.number, ch.bytesRead);
    return static_cast<unsigned char>(ch.buffer[0]);
  }
  if (n == 0) return -1;
  host::RaiseHostError(error, host::Names::kFile, "cannot read " + ch.name);
}

using StopSet = std::array<bool, 256>;

constexpr StopSet MakeStops(std::string_view bytes) {
  StopSet set{};
  for (char c : bytes) set[static_cast<unsigned char>(c)] = true;
  return set;
}
constexpr StopSet kItemEnd = MakeStops(",\r\n");
constexpr StopSet kQuote = MakeStops("\"");

// Takes bytes up to the first stop byte (which stays unread), keeping them in
// `item` up to its limit (`item` may be null: skip). Returns the stop byte, or
// -1 at the end of the file.
int TakeUntil(Channel& ch, const StopSet& stops, std::string* item) {
  for (;;) {
    if (Peek(ch) < 0) return -1;
    const char* begin = ch.buffer.get() + ch.pos;
    const char* end = ch.buffer.get() + ch.len;
    const char* p = begin;
    while (p != end && !stops[static_cast<unsigned char>(*p)]) ++p;
    if (item != nullptr && item->size() < kMaxItemBytes) {
      const std::size_t room = kMaxItemBytes - item->size();
      item->append(begin, std::min(room, static_cast<std::size_t>(p - begin)));
    }
    ch.pos += static_cast<std::size_t>(p - begin);
    if (p != end) return static_cast<unsigned char>(*p);
  }
}

}  // namespace

void OpenInput(std::string_view dosPath, int channel) {
  detail::CheckFault(FaultPoint::OpenInput);
  CheckNumber(channel);
  if (Channels().count(channel) != 0) {
    Raise(err::kFileAlreadyOpen, "channel " + std::to_string(channel) + " is already open");
  }
  const detail::Resolved r = detail::Resolve(dosPath, true);
  if (!r.exists || r.isDir) Raise(err::kFileNotFound, "file not found: " + std::string(dosPath));
  auto ch = std::make_unique<Channel>();
  if (const int e = host::Current().OpenForReading(r.host, ch->file); e != 0) {
    host::RaiseHostError(e, host::Names::kFile, "cannot open " + std::string(dosPath));
  }
  ch->number = channel;
  ch->name = std::string(dosPath);
  Channels()[channel] = std::move(ch);
}

bool AtEndOfFile(int channel) { return Peek(Open(channel)) < 0; }

std::string ReadItem(int channel) {
  detail::CheckFault(FaultPoint::ReadItem);
  Channel& ch = Open(channel);
  int c = Peek(ch);
  while (c == ' ' || c == '\r' || c == '\n') {
    ++ch.pos;
    c = Peek(ch);
  }
  std::string item;
  ch.last = ItemDelimiters{};
  if (c < 0) return item;
  ch.last.quoted = c == '"';
  if (c == '"') {
    ++ch.pos;
    if (TakeUntil(ch, kQuote, &item) == '"') ++ch.pos;
    c = TakeUntil(ch, kItemEnd, nullptr);  // what follows the closing quote
  } else {
    c = TakeUntil(ch, kItemEnd, &item);
  }
  ch.last.endedAtComma = c == ',';
  if (c == ',' || c == '\n') {
    ++ch.pos;
  } else if (c == '\r') {
    ++ch.pos;
    if (Peek(ch) == '\n') ++ch.pos;
  }
  return item;
}

ItemDelimiters LastItemDelimiters(int channel) { return Open(channel).last; }

void CloseFile(int channel) { Channels().erase(channel); }

void CloseAllFiles() { Channels().clear(); }

void WatchReading(std::function<void(int channel, std::uint64_t bytesRead)> watcher) {
  Watcher() = std::move(watcher);
}

void WatchBlocks(int channel, std::function<void(std::string_view block)> watcher) {
  Open(channel).blocks = std::move(watcher);
}

}  // namespace plat
