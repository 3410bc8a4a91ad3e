// The navigation rule of the window's frames.
#include "shell/navigation.h"

#include <algorithm>

#include "shell/backend.h"
#include "shell/http.h"

namespace shell {
namespace {

// Our scheme with a plain host: no user, no port.
std::optional<http::Url> own_scheme(std::string_view url) {
  auto parsed = http::parse_url(url);
  if (!parsed || parsed->scheme != kAppScheme || parsed->host.empty() || !parsed->userinfo.empty() || parsed->port)
    return std::nullopt;
  return parsed;
}

bool top_may(std::string_view url) { return is_own_origin(url); }

bool sub_may(std::string_view url, std::span<const FramePage> frame_pages) {
  auto parsed = http::parse_url(url);
  if (!parsed) return false;
  if (parsed->scheme == "https") return !parsed->host.empty();
  if (parsed->scheme == "about") {
    // A new frame's first document; it takes the origin of the page that made the frame.
    std::string_view what = std::string_view(parsed->target).substr(0, parsed->target.find_first_of("?#"));
    return what == "blank" || what == "srcdoc";
  }
  auto own = own_scheme(url);
  return own && std::ranges::any_of(frame_pages, [&](const FramePage& f) { return f.host == own->host; }) &&
         !is_own_origin(url);
}

}  // namespace

bool is_own_origin(std::string_view url) {
  auto own = own_scheme(url);
  return own && std::string(kAppScheme) + "://" + own->host == kAppOrigin;
}

bool may_navigate(Frame frame, std::string_view url, std::span<const FramePage> frame_pages) {
  switch (frame) {
    case Frame::top:
      return top_may(url);
    case Frame::sub:
      return sub_may(url, frame_pages);
    case Frame::unknown:
      return top_may(url) || sub_may(url, frame_pages);
  }
  return false;
}

}  // namespace shell
