// The hand-over block decoder and the chained-state decoder on arbitrary bytes:
// they either refuse the bytes with error 90 or give a value that encodes back
// to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/dos/dos_internal.h"
#include "platform/dos/error.h"
#include "shared/handover.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  try {
    const rav::HandOverBlock block = rav::DecodeHandOver(in);
    if (rav::EncodeHandOver(block) != in) std::abort();
  } catch (const plat::DosError& e) {
    if (e.number() != plat::err::kBadHandOver) std::abort();
  }

  // The chained state: a refused state leaves the target untouched.
  plat::detail::DosState state;
  state.current = 'C';
  state.common = "untouched";
  try {
    plat::detail::ApplyChainState(in, state);
  } catch (const plat::DosError& e) {
    if (e.number() != plat::err::kBadHandOver) std::abort();
    if (state.current != 'C' || state.common != "untouched") std::abort();
  }
  return 0;
}
