// The web view's context menu, cut down to what a player uses in a text field and on a selection.
#pragma once
#include <webkit2/webkit2.h>

namespace shell::gtk {

// Whether an item of the web view's own menu with this action stays: editing (cut, copy, paste, delete,
// select all), input methods, unicode and emoji, and the spelling items. Everything that navigates, reloads,
// opens a window, downloads, saves, inspects, acts on media or fonts, copies an address, and every item
// without a stock action (custom ones included), goes.
bool keeps_menu_action(WebKitContextMenuAction action);

// Removes every item that does not stay, and then the separators left leading, trailing or doubled. False
// when nothing is left: then no menu is shown.
bool trim_context_menu(WebKitContextMenu* menu);

}  // namespace shell::gtk
