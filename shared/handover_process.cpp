// The process's own hand-over block (kept apart from the encoding so that a
// program that only encodes or decodes does not pull in chaining).
#include "platform/dos/chain.h"
#include "shared/handover.h"

namespace rav {
namespace {

HandOverBlock Load() {
  const std::string& common = plat::CommonBlock();
  return common.empty() ? HandOverBlock{} : DecodeHandOver(common);
}

}  // namespace

HandOverBlock& HandOver() {
  static HandOverBlock block = Load();
  static const bool hooked = [] {
    plat::OnBeforeChain([] { plat::CommonBlock() = EncodeHandOver(block); });
    return true;
  }();
  (void)hooked;
  return block;
}

}  // namespace rav
