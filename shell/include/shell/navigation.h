// Which address a frame of the window may show: the top frame only the application's own origin, the
// frames below it only what a third party's widget needs. Every backend asks this before a frame loads.
#pragma once
#include <span>
#include <string_view>

#include "shell/config.h"

namespace shell {

// `unknown`: a backend that cannot tell at the start of a navigation which frame it is for; it then
// asks again with `top` or `sub` once it can (for example at the answer).
enum class Frame { top, sub, unknown };

// The application's own origin, with any path, query or fragment.
bool is_own_origin(std::string_view url);

// The top frame: the application's own origin and nothing else. A frame: a frame page's host of the
// application's scheme, https, or the empty documents that a new frame starts with.
bool may_navigate(Frame frame, std::string_view url, std::span<const FramePage> frame_pages);

}  // namespace shell
