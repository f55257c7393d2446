// An in-place sort by the bytes of a key, most significant first, for the
// large lists of a directory's names: the elements are dealt into the 256
// heaps of one byte of their keys, each heap by the next byte, and a short
// heap, or one whose key bytes are all alike, by a comparison. It takes no
// memory beyond its counts, and reads each key byte a few times only, where
// a comparison sort reads whole keys from all over memory some twenty times.
// Inside the drive services only.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

namespace plat::detail {

// Sorts [first, last) into the order of `less`, which must agree with the
// order of the key bytes: byteAt(e, d) is byte d (from 0, the most
// significant) of e's key, of `keyBytes` bytes, and a key that sorts before
// another by its bytes sorts before it by `less` too. Elements whose key
// bytes are all alike are ordered by `less` alone.
template <class T, class ByteAt, class Less>
void RadixSort(T* first, T* last, std::size_t keyBytes, const ByteAt& byteAt, const Less& less,
               std::size_t depth = 0) {
  // Below this many elements a comparison is quicker than dealing.
  constexpr std::ptrdiff_t kCompared = 48;
  for (;;) {
    if (last - first <= kCompared || depth >= keyBytes) {
      std::sort(first, last, less);
      return;
    }
    std::array<std::size_t, 256> count{};
    for (T* p = first; p != last; ++p) ++count[byteAt(*p, depth)];
    const auto n = static_cast<std::size_t>(last - first);
    if (std::find(count.begin(), count.end(), n) != count.end()) {
      ++depth;  // every key has the same byte here
      continue;
    }
    // Where each heap begins and, while dealing, how far it is filled.
    std::array<T*, 256> next{};
    std::array<T*, 256> end{};
    T* at = first;
    for (std::size_t b = 0; b < 256; ++b) {
      next[b] = at;
      at += count[b];
      end[b] = at;
    }
    // Each element not yet in its heap is swapped into it, and the one it
    // displaces dealt on in its place.
    for (std::size_t b = 0; b < 256; ++b) {
      while (next[b] != end[b]) {
        T value = std::move(*next[b]);
        for (std::size_t home = byteAt(value, depth); home != b; home = byteAt(value, depth)) {
          std::swap(value, *next[home]++);
        }
        *next[b]++ = std::move(value);
      }
    }
    // Each heap by the next byte; the largest last, in this loop.
    T* largest = first;
    T* largestEnd = first;
    at = first;
    for (std::size_t b = 0; b < 256; ++b) {
      T* heapEnd = at + count[b];
      if (heapEnd - at > largestEnd - largest) {
        if (largestEnd - largest > 1)
          RadixSort(largest, largestEnd, keyBytes, byteAt, less, depth + 1);
        largest = at;
        largestEnd = heapEnd;
      } else if (heapEnd - at > 1) {
        RadixSort(at, heapEnd, keyBytes, byteAt, less, depth + 1);
      }
      at = heapEnd;
    }
    first = largest;
    last = largestEnd;
    ++depth;
  }
}

}  // namespace plat::detail
