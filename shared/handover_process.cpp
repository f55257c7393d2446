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
  // For as long as the process runs.
  static const plat::HookHandle writeBack =
      plat::OnBeforeChain([] { plat::CommonBlock() = EncodeHandOver(block); });
  return block;
}

}  // namespace rav
