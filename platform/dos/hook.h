// A registered hook, owned: when the handle goes (or is reset), the hook is
// removed from where it was registered. A handle that is moved from, or
// default-made, removes nothing.
#pragma once

#include <functional>
#include <utility>

namespace plat {

class [[nodiscard]] HookHandle {
 public:
  HookHandle() = default;
  explicit HookHandle(std::function<void()> remove) : remove_(std::move(remove)) {}
  HookHandle(HookHandle&& other) noexcept : remove_(std::exchange(other.remove_, {})) {}
  HookHandle& operator=(HookHandle&& other) noexcept {
    if (this != &other) {
      Reset();
      remove_ = std::exchange(other.remove_, {});
    }
    return *this;
  }
  HookHandle(const HookHandle&) = delete;
  HookHandle& operator=(const HookHandle&) = delete;
  ~HookHandle() { Reset(); }

  // Removes the hook now.
  void Reset() {
    if (auto remove = std::exchange(remove_, {})) remove();
  }

 private:
  std::function<void()> remove_;
};

}  // namespace plat
