// Sequential text files on numbered channels.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace plat {

// Opens a file for reading on a channel (53 absent, 76 path not found,
// 55 channel already in use).
void OpenInput(std::string_view dosPath, int channel);
// True when no byte is left to read.
bool AtEndOfFile(int channel);
// The next item: blanks, CR and LF before it are skipped; an item that begins
// with a double quote runs to the next double quote; any other item ends at a
// comma, CR or LF, or the end of the file. Bytes pass through unchanged.
std::string ReadItem(int channel);
// How the item ReadItem gave last on the channel was delimited (both false
// before the first item).
struct ItemDelimiters {
  bool quoted = false;        // it began with a double quote
  bool endedAtComma = false;  // a comma ended it, not a line end or the end of the file
};
ItemDelimiters LastItemDelimiters(int channel);
void CloseFile(int channel);
// Closes every text channel.
void CloseAllFiles();

// Called after every block (64 KiB) read from a text file, with the channel
// and the bytes read from that file so far: a program shows the progress of
// a long read with it. An empty function ends the watch.
void WatchReading(std::function<void(int channel, std::uint64_t bytesRead)> watcher);

// Called with every block as it is read from the file open on `channel`,
// before any item of it is taken: what a program must know of the file as
// read (its size, a hash) comes from the very bytes its items come from, in
// the same pass. An empty function ends the watch; closing the channel ends
// it too. 52 when the channel is not open.
void WatchBlocks(int channel, std::function<void(std::string_view block)> watcher);

}  // namespace plat
