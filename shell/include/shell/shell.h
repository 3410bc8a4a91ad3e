// The shell's public interface in one include.
#pragma once
#include "shell/app.h"
#include "shell/assets.h"
#include "shell/builder.h"
#include "shell/command.h"
#include "shell/config.h"
#include "shell/fault.h"
#include "shell/json.h"
#include "shell/plugin.h"
#include "shell/runtime.h"
#include "shell/state.h"
