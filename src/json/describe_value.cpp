// The description of a parsed JSON value for "invalid type" texts, apart
// from the reader so that the reader itself does not need nlohmann-json.
#include <nlohmann/json.hpp>

#include "json/record_reader.h"

namespace skarvelion_launcher::json {

std::string describe_value(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return v.get<bool>() ? "boolean `true`" : "boolean `false`";
    case nlohmann::json::value_t::number_integer:
      return "integer `" + std::to_string(v.get<int64_t>()) + "`";
    case nlohmann::json::value_t::number_unsigned:
      return "integer `" + std::to_string(v.get<uint64_t>()) + "`";
    case nlohmann::json::value_t::number_float:
      return describe_float(v.get<double>());
    case nlohmann::json::value_t::string:
      return describe_string(v.get_ref<const std::string&>());
    case nlohmann::json::value_t::array:
      return "sequence";
    case nlohmann::json::value_t::object:
      return "map";
    default:
      return "byte array";
  }
}

}  // namespace skarvelion_launcher::json
