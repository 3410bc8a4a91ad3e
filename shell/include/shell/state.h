// Managed state: one value per type, registered once before the window opens, found by type afterwards.
#pragma once
#include <any>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>

#include "shell/fault.h"

namespace shell {

// The fully qualified name of T, as the compiler spells it.
template <class T>
constexpr std::string_view type_name() {
  std::string_view f = __PRETTY_FUNCTION__;
  auto start = f.find("T = ") + 4;
  auto end = f.find_first_of(";]", start);
  return f.substr(start, end - start);
}

class StateManager {
public:
  template <class T>
  void manage(std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    auto [it, inserted] = values_.try_emplace(std::type_index(typeid(T)), std::move(value));
    if (!inserted)
      throw Fault("state for type '" + std::string(type_name<T>()) + "' is already being managed");
  }

  template <class T>
  T& get() const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(std::type_index(typeid(T)));
    if (it == values_.end())
      throw Fault("state not managed for type '" + std::string(type_name<T>()) + "'");
    return *std::any_cast<const std::shared_ptr<T>&>(it->second);
  }

private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::any> values_;
};

}  // namespace shell
