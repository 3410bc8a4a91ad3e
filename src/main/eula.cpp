// The "eula-accepted" listener and the hardware report task it starts. The token goes to the service and
// nowhere else: it is never written to a diagnostic line or a fault text.
#include <cstdio>

#include "hardware_info.h"
#include "json/record_reader.h"
#include "main.h"

namespace skarvelion_launcher {

namespace {

// The event's payload as an AuthPayload {token}; nullopt when it is not one.
std::optional<std::string> read_auth_payload(std::string_view text) {
  std::string token;
  auto read = json::read_document<bool>(text, [&](json::RecordReader& reader) -> json::ReadResult<bool> {
    auto record = json::read_string_record(reader, "AuthPayload", {"token"}, {&token});
    if (!record) return std::unexpected(record.error());
    return true;
  });
  if (!read) return std::nullopt;
  return token;
}

}  // namespace

void on_eula_accepted(const shell::AppHandle& app, const std::shared_ptr<shell::Window>& window,
                      const shell::Event& event, std::string_view api_host) {
  if (app.state<HardwareIdState>().accepted.load()) return;
  // The page always sends the record; anything else is a fault of this event alone. The reader's text is
  // left out of the fault, since it may quote the payload.
  if (!event.payload) throw shell::Fault("the \"eula-accepted\" event carries no payload");
  auto token = read_auth_payload(*event.payload);
  if (!token) throw shell::Fault("the \"eula-accepted\" payload is not an AuthPayload");
  app.runtime().spawn_blocking([token = std::move(*token), window, app, host = std::string(api_host)]() mutable {
    hardware_report_task(std::move(token), std::move(window), std::move(app), std::move(host));
  });
}

void hardware_report_task(std::string token, std::shared_ptr<shell::Window> window, shell::AppHandle app,
                          std::string api_host) {
  auto reported = hardware_info::report_hardware_info(token, api_host);
  if (!reported) {
    std::fprintf(stderr, "Error processing hardware info: %s\n", reported.error().outermost().c_str());
    std::fflush(stderr);
    return;
  }
  window->emit("refresh-user", nullptr);
  app.state<HardwareIdState>().accepted.store(true);
}

}  // namespace skarvelion_launcher
