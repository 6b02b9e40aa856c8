#include "model/Singletons.h"

#include <array>
#include <cstddef>

namespace {

// The deletion of each registered object, by its place in the order.
std::array<void (*)(), static_cast<std::size_t>(Singleton::kCount)> g_removers{};

}  // namespace

void RegisterSingleton(Singleton which, void (*remove)()) {
  g_removers[static_cast<std::size_t>(which)] = remove;
}

void DeleteSingletons() {
  for (auto& remove : g_removers) {
    if (remove) remove();
    remove = nullptr;
  }
}
