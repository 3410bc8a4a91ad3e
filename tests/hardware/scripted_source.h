// A hardware source that plays back a script (COM results, rows of typed values, failures, NVML results)
// and records every call made to it, so tests can show what was asked and what was never asked.
#pragma once
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/hardware_source.h"

namespace skarvelion_launcher::testing {

using platform::ComResult;
using platform::NvmlReturn;
using platform::PropertyValue;

// One property of a row: a value, or a failure to read it.
struct Cell {
  // Returned by get only when error is empty.
  PropertyValue value;
  std::optional<std::string> error;
};
// A Text value holding the given UTF-16 string.
inline Cell text(std::u16string t) { return {{PropertyValue::Kind::Text, std::move(t)}, {}}; }
// A value of the given kind with an empty payload.
inline Cell of_kind(PropertyValue::Kind kind) { return {{kind, {}}, {}}; }
// A default value plus an error; get returns the error and never the value.
inline Cell unreadable(std::string why) { return {{}, std::move(why)}; }

using ScriptedRow = std::map<std::string, Cell>;

// Played back in order: error fails the query call before any row, then each row is given in turn,
// then next_error, if set, takes the place of the end of the rows.
struct ScriptedQuery {
  std::optional<std::string> error = std::nullopt;  // the query call fails
  std::vector<ScriptedRow> rows = {};
  std::optional<std::string> next_error = std::nullopt;  // the enumerator fails after the rows
};

// handle and uuid are what device_handle and device_uuid return for this GPU.
struct ScriptedGpu {
  std::optional<NvmlReturn> handle = platform::kNvmlSuccess;
  std::optional<NvmlReturn> uuid = platform::kNvmlSuccess;
  std::string bytes;  // written into the UUID buffer as they are, zeros included
};

// The defaults are a machine where COM succeeds, no query gives rows and the GPU library does not
// load.
struct Script {
  ComResult join = platform::kComOk;
  ComResult security = platform::kComOk;
  std::optional<std::string> connect_error;
  std::map<std::string, ScriptedQuery> queries;  // a query not named here gives no rows
  bool nvml_loads = false;
  std::optional<NvmlReturn> init = platform::kNvmlSuccess;  // nullopt: the library lacks the entry point
  std::optional<NvmlReturn> count = platform::kNvmlSuccess;
  std::vector<ScriptedGpu> gpus;
};

// The script and the call log are shared through shared_ptr with every connection, enumerator, row
// and library object handed out, so all of them append to one log, even from their destructors.
class ScriptedSource final : public platform::HardwareSource {
 public:
  explicit ScriptedSource(Script script) : script_(std::make_shared<Script>(std::move(script))) {}

  // A copy of the log taken at the time of the call.
  std::vector<std::string> calls() const { return *calls_; }

  ComResult join_com() override {
    calls_->push_back("CoInitializeEx");
    return script_->join;
  }
  ComResult initialize_security() override {
    calls_->push_back("CoInitializeSecurity");
    return script_->security;
  }
  // The namespace is logged before the scripted failure is returned, so a failed connect still
  // shows in calls().
  std::expected<std::unique_ptr<platform::Connection>, std::string> connect(std::string_view ns) override {
    calls_->push_back("connect " + std::string(ns));
    if (script_->connect_error) return std::unexpected(*script_->connect_error);
    return std::make_unique<Connection>(script_, calls_);
  }
  // The load is logged even when no library is given back; nullptr stands for a library that
  // cannot be loaded.
  std::unique_ptr<platform::NvmlLibrary> load_nvml() override {
    calls_->push_back("load nvml");
    if (!script_->nvml_loads) return nullptr;
    return std::make_unique<Nvml>(script_, calls_);
  }

 private:
  using Calls = std::shared_ptr<std::vector<std::string>>;

  class Row final : public platform::Row {
   public:
    Row(ScriptedRow row, Calls calls) : row_(std::move(row)), calls_(std::move(calls)) {}
    // A property the row does not name gives "no property <name>"; a scripted error is given only
    // for a property the row does name.
    std::expected<PropertyValue, std::string> get(std::string_view property) override {
      calls_->push_back("get " + std::string(property));
      auto it = row_.find(std::string(property));
      if (it == row_.end()) return std::unexpected("no property " + std::string(property));
      if (it->second.error) return std::unexpected(*it->second.error);
      return it->second.value;
    }

   private:
    ScriptedRow row_;
    Calls calls_;
  };

  class Rows final : public platform::RowEnumerator {
   public:
    Rows(ScriptedQuery query, Calls calls) : query_(std::move(query)), calls_(std::move(calls)) {}
    // next_error does not end the playback: with two rows and next_error set, calls 1 and 2 give
    // the rows, and call 3 and every later call give the error; without it, they give nullptr.
    std::expected<std::unique_ptr<platform::Row>, std::string> next() override {
      calls_->push_back("next");
      if (next_ < query_.rows.size()) return std::make_unique<Row>(query_.rows[next_++], calls_);
      if (query_.next_error) return std::unexpected(*query_.next_error);
      return nullptr;
    }

   private:
    ScriptedQuery query_;
    std::size_t next_ = 0;
    Calls calls_;
  };

  class Connection final : public platform::Connection {
   public:
    Connection(std::shared_ptr<Script> script, Calls calls) : script_(std::move(script)), calls_(std::move(calls)) {}
    // Logging the release lets tests show that a connection was let go, and in which order
    // relative to the other calls.
    ~Connection() override { calls_->push_back("release connection"); }
    std::expected<std::unique_ptr<platform::RowEnumerator>, std::string> query(std::string_view wql) override {
      calls_->push_back("query " + std::string(wql));
      auto it = script_->queries.find(std::string(wql));
      // A query the script does not name becomes an empty ScriptedQuery, so its first next() gives
      // nullptr; the entry is copied, and the enumerator plays back that copy.
      ScriptedQuery query = it == script_->queries.end() ? ScriptedQuery{} : it->second;
      if (query.error) return std::unexpected(*query.error);
      return std::make_unique<Rows>(std::move(query), calls_);
    }

   private:
    std::shared_ptr<Script> script_;
    Calls calls_;
  };

  class Nvml final : public platform::NvmlLibrary {
   public:
    Nvml(std::shared_ptr<Script> script, Calls calls) : script_(std::move(script)), calls_(std::move(calls)) {}
    ~Nvml() override { calls_->push_back("release nvml"); }
    std::optional<NvmlReturn> init() override {
      calls_->push_back("nvmlInit_v2");
      return script_->init;
    }
    std::optional<NvmlReturn> device_count(unsigned& count) override {
      calls_->push_back("nvmlDeviceGetCount_v2");
      // count is written even when the scripted return is a failure.
      count = static_cast<unsigned>(script_->gpus.size());
      return script_->count;
    }
    std::optional<NvmlReturn> device_handle(unsigned index, platform::NvmlDevice& device) override {
      calls_->push_back("nvmlDeviceGetHandleByIndex_v2 " + std::to_string(index));
      // The handle is the address of this GPU's entry in the shared script, so device_uuid can
      // find the entry again; at() throws for an index past the scripted GPUs.
      device = &script_->gpus.at(index);
      return script_->gpus.at(index).handle;
    }
    std::optional<NvmlReturn> device_uuid(platform::NvmlDevice device, char* buffer, unsigned length) override {
      auto* gpu = static_cast<ScriptedGpu*>(device);
      // The log line carries the GPU's index, the buffer length and whether the buffer was all
      // zeros on entry; index 1 with a length of 80 on an uncleared buffer logs "nvmlDeviceGetUUID
      // 1 80 dirty".
      calls_->push_back("nvmlDeviceGetUUID " + std::to_string(gpu - script_->gpus.data()) + " " +
                        std::to_string(length) +
                        (std::all_of(buffer, buffer + length, [](char c) { return c == 0; }) ? " zeroed" : " dirty"));
      // At most length bytes are copied and no terminator is added: longer bytes are cut short,
      // and shorter ones leave the rest of the buffer as the caller left it.
      std::memcpy(buffer, gpu->bytes.data(), std::min<std::size_t>(gpu->bytes.size(), length));
      return gpu->uuid;
    }
    // Shutdown is not scripted and always reports success.
    std::optional<NvmlReturn> shutdown() override {
      calls_->push_back("nvmlShutdown");
      return platform::kNvmlSuccess;
    }

   private:
    std::shared_ptr<Script> script_;
    Calls calls_;
  };

  std::shared_ptr<Script> script_;
  Calls calls_ = std::make_shared<std::vector<std::string>>();
};

}  // namespace skarvelion_launcher::testing
