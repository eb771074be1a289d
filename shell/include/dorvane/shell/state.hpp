#pragma once
// Shared host state, one value per type, registered before the event loop starts and alive
// until the process ends.

#include <any>
#include <memory>
#include <typeindex>
#include <unordered_map>

namespace dorvane::shell {

class StateMap {
 public:
  // The first registration of a type wins; the map is only written before the loop runs.
  template <class T, class... Args>
  void emplace(Args&&... args) {
    map_.try_emplace(typeid(T), std::make_shared<T>(std::forward<Args>(args)...));
  }

  template <class T>
  T* get() const {
    auto it = map_.find(typeid(T));
    return it == map_.end() ? nullptr : static_cast<T*>(it->second.get());
  }

 private:
  std::unordered_map<std::type_index, std::shared_ptr<void>> map_;
};

}  // namespace dorvane::shell
