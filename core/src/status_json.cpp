#include "dorvane/core/status_json.hpp"

#include <nlohmann/json.hpp>

namespace dorvane::core {
namespace {

namespace sb = scheduler_bus;

template <class T>
const T* entry(const sb::Dict& status, std::string_view key) {
  const auto it = status.find(key);
  return it == status.end() ? nullptr : std::get_if<T>(&it->second);
}

}  // namespace

std::string status_json(const sb::Dict& status, bool running,
                        const std::optional<LogindStatus>& logind) {
  // Every key is always there, with the same type, so that a script needs no test of its own.
  nlohmann::json out = nlohmann::json::object();
  out["running"] = running;
  const auto* scheduled = entry<std::string>(status, "scheduled");
  out["scheduled"] = scheduled ? *scheduled : "none";
  const auto* action = entry<std::string>(status, "action");
  out["action"] = action ? *action : "poweroff";
  const auto* moment = entry<std::int64_t>(status, "moment");
  out["moment"] = moment ? nlohmann::json(*moment) : nlohmann::json(nullptr);
  const auto* text = entry<std::string>(status, "text");
  out["text"] = text ? *text : "";
  out["conditions"] = nlohmann::json::array();
  if (const auto* clauses = entry<sb::Clauses>(status, "conditions"))
    for (const auto& [clause, holds] : *clauses)
      out["conditions"].push_back({{"clause", clause}, {"holds", holds}});
  out["holds"] = nlohmann::json::array();
  if (const auto* holds = entry<sb::Pairs>(status, "holds"))
    for (const auto& [who, why] : *holds) out["holds"].push_back({{"who", who}, {"why", why}});
  out["logind"] = logind ? nlohmann::json{{"type", logind->type}, {"moment", logind->moment}}
                         : nlohmann::json(nullptr);
  // Texts as they are, whatever bytes a program gave for a hold: never an exception.
  return out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace dorvane::core
