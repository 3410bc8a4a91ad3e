// UTF-8 and UTF-16 conversions and argument quoting for the Windows layers: the shell's, under the layers'
// own names.
#pragma once
#include "shell/windows_text.h"

namespace skarvelion_launcher::platform::windows {

using shell::windows::quote_argument;
using shell::windows::to_utf8;
using shell::windows::to_wide;

}  // namespace skarvelion_launcher::platform::windows
