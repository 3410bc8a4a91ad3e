// The context menu's rule: which of the web view's items stay, over every action WebKitGTK names, and the
// real filter over menus built as the web view builds them (separators collapsed, an empty menu not shown).
#include "context_menu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// One row of the action table: a stock action and whether keeps_menu_action must keep it.
struct Case {
  WebKitContextMenuAction action;
  bool stays;
};

// Every action of the enum: the editing, input and spelling items stay, nothing else.
constexpr Case kActions[] = {
    {WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION, false},
    {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, false},
    {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW, false},
    {WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK, false},
    {WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD, false},
    {WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW, false},
    {WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK, false},
    {WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD, false},
    {WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD, false},
    {WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW, false},
    {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, false},
    {WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD, false},
    {WEBKIT_CONTEXT_MENU_ACTION_STOP, false},
    {WEBKIT_CONTEXT_MENU_ACTION_RELOAD, false},
    {WEBKIT_CONTEXT_MENU_ACTION_COPY, true},
    {WEBKIT_CONTEXT_MENU_ACTION_CUT, true},
    {WEBKIT_CONTEXT_MENU_ACTION_PASTE, true},
    {WEBKIT_CONTEXT_MENU_ACTION_DELETE, true},
    {WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, true},
    {WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS, true},
    {WEBKIT_CONTEXT_MENU_ACTION_UNICODE, true},
    {WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS, true},
    {WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND, true},
    {WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING, true},
    {WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING, true},
    {WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR, true},
    {WEBKIT_CONTEXT_MENU_ACTION_FONT_MENU, false},
    {WEBKIT_CONTEXT_MENU_ACTION_BOLD, false},
    {WEBKIT_CONTEXT_MENU_ACTION_ITALIC, false},
    {WEBKIT_CONTEXT_MENU_ACTION_UNDERLINE, false},
    {WEBKIT_CONTEXT_MENU_ACTION_OUTLINE, false},
    {WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT, false},
    {WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW, false},
    {WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW, false},
    {WEBKIT_CONTEXT_MENU_ACTION_COPY_VIDEO_LINK_TO_CLIPBOARD, false},
    {WEBKIT_CONTEXT_MENU_ACTION_COPY_AUDIO_LINK_TO_CLIPBOARD, false},
    {WEBKIT_CONTEXT_MENU_ACTION_TOGGLE_MEDIA_CONTROLS, false},
    {WEBKIT_CONTEXT_MENU_ACTION_TOGGLE_MEDIA_LOOP, false},
    {WEBKIT_CONTEXT_MENU_ACTION_ENTER_VIDEO_FULLSCREEN, false},
    {WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PLAY, false},
    {WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PAUSE, false},
    {WEBKIT_CONTEXT_MENU_ACTION_MEDIA_MUTE, false},
    {WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK, false},
    {WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK, false},
    {WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI, true},
    {WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT, true},
    {WEBKIT_CONTEXT_MENU_ACTION_CUSTOM, false},
};

// Checks the predicate alone, row by row; the message prints the action's numeric value so a
// failing row can be found.
TEST(ContextMenu, WhichItemsStay) {
  for (const Case& c : kActions) EXPECT_EQ(shell::gtk::keeps_menu_action(c.action), c.stays) << "action " << c.action;
}

// The table names every action of this WebKitGTK's enum, so that a new one is decided here, not by default.
TEST(ContextMenu, TheTableNamesEveryAction) {
  // The table's actions as ints, so they compare directly with the integer loop counter below.
  std::vector<int> named;
  for (const Case& c : kActions) named.push_back(c.action);
  // Every integer from NO_ACTION to PASTE_AS_PLAIN_TEXT must be a row, so the loop also fails if
  // the enum has a gap in that range or gains a value inside it.
  for (int a = WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION; a <= WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT; ++a)
    EXPECT_NE(std::ranges::find(named, a), named.end()) << "action " << a << " is not in the table";
  // CUSTOM is looked up on its own, outside the loop's range.
  EXPECT_NE(std::ranges::find(named, WEBKIT_CONTEXT_MENU_ACTION_CUSTOM), named.end());
}

// A menu written as text: a stock action's name, "-" for a separator, "custom" for an item of our own kind
// and "submenu" for a submenu without a stock action.
constexpr WebKitContextMenuAction kSeparator = WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION;

// Builds a fresh menu from its text form, appending items in order; the caller owns the menu and
// unrefs it.
WebKitContextMenu* build(const std::vector<std::string>& items) {
  WebKitContextMenu* menu = webkit_context_menu_new();
  for (const std::string& name : items) {
    WebKitContextMenuItem* item = nullptr;
    if (name == "-") {
      item = webkit_context_menu_item_new_separator();
    } else if (name == "custom") {
      // An item made from a GAction carries no stock action, so the filter has to judge it by that
      // alone.
      GSimpleAction* action = g_simple_action_new("custom", nullptr);
      item = webkit_context_menu_item_new_from_gaction(G_ACTION(action), "Custom", nullptr);
      g_object_unref(action);
    } else if (name == "submenu") {
      // The submenu holds a stock BOLD item, but the item wrapping it is made with a label and no
      // stock action, so the filter must drop it as a whole rather than judge what it contains.
      WebKitContextMenu* sub = webkit_context_menu_new();
      webkit_context_menu_append(sub, webkit_context_menu_item_new_from_stock_action(WEBKIT_CONTEXT_MENU_ACTION_BOLD));
      item = webkit_context_menu_item_new_with_submenu("Font", sub);
    } else {
      // Any other name is the enum's nickname, such as "select-all" or "paste-as-plain-text"; the
      // enum class is referenced for the lookup and released after it.
      GEnumClass* actions = G_ENUM_CLASS(g_type_class_ref(WEBKIT_TYPE_CONTEXT_MENU_ACTION));
      GEnumValue* value = g_enum_get_value_by_nick(actions, name.c_str());
      // An unknown nickname fails the test here and, so that building goes on, falls back to the
      // NO_ACTION stock item (kSeparator).
      EXPECT_NE(value, nullptr) << name;
      item = webkit_context_menu_item_new_from_stock_action(value ? WebKitContextMenuAction(value->value) : kSeparator);
      g_type_class_unref(actions);
    }
    webkit_context_menu_append(menu, item);
  }
  return menu;
}

// Reads a menu back in build's text form so the two compare directly: separators as "-", other
// items by their stock action's nickname, "?" where the value has no entry in the enum.
std::vector<std::string> describe(WebKitContextMenu* menu) {
  std::vector<std::string> out;
  GEnumClass* actions = G_ENUM_CLASS(g_type_class_ref(WEBKIT_TYPE_CONTEXT_MENU_ACTION));
  for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(l->data);
    if (webkit_context_menu_item_is_separator(item)) {
      out.push_back("-");
    } else {
      GEnumValue* value = g_enum_get_value(actions, webkit_context_menu_item_get_stock_action(item));
      out.push_back(value ? value->value_nick : "?");
    }
  }
  g_type_class_unref(actions);
  return out;
}

// trim_context_menu must return true whenever something stays, and the items left must equal
// `left` exactly, in order.
TEST(ContextMenu, TheFilterOverABuiltMenu) {
  struct MenuCase {
    const char* what;
    std::vector<std::string> menu, left;
  };
  // In the fourth case, dropping go-back, reload and inspect-element leaves "-", "-", copy, "-",
  // "-", "-", "-", select-all, "-", "-"; removing leading and trailing separators and merging runs
  // gives copy, "-", select-all.
  const MenuCase cases[] = {
      {"a text field's menu keeps its editing items and their separators",
       {"cut", "copy", "paste", "delete", "-", "select-all", "-", "input-methods", "unicode", "insert-emoji"},
       {"cut", "copy", "paste", "delete", "-", "select-all", "-", "input-methods", "unicode", "insert-emoji"}},
      {"spelling items stay, the font submenu goes",
       {"spelling-guess", "no-guesses-found", "-", "ignore-spelling", "learn-spelling", "ignore-grammar", "-",
        "font-menu", "bold", "italic", "-", "paste", "paste-as-plain-text"},
       {"spelling-guess", "no-guesses-found", "-", "ignore-spelling", "learn-spelling", "ignore-grammar", "-", "paste",
        "paste-as-plain-text"}},
      {"a selection on a link keeps copying the selection only",
       {"open-link", "open-link-in-new-window", "download-link-to-disk", "copy-link-to-clipboard", "-", "copy"},
       {"copy"}},
      {"separators around removed items collapse: none leading, trailing or doubled",
       {"-", "go-back", "-", "copy", "-", "reload", "-", "-", "select-all", "-", "inspect-element", "-"},
       {"copy", "-", "select-all"}},
      {"custom items and submenus without a stock action go",
       {"custom", "copy", "-", "submenu", "-", "custom"},
       {"copy"}},
  };
  // Each case gets a freshly built menu, released after its checks.
  for (const MenuCase& c : cases) {
    WebKitContextMenu* menu = build(c.menu);
    EXPECT_TRUE(shell::gtk::trim_context_menu(menu)) << c.what;
    EXPECT_EQ(describe(menu), c.left) << c.what;
    g_object_unref(menu);
  }
}

// Menus where nothing may stay, down to separators only and no items at all: the filter must
// return false and also leave the menu empty.
TEST(ContextMenu, NothingLeftShowsNoMenu) {
  const std::vector<std::string> menus[] = {
      {"go-back", "go-forward", "stop", "reload"},
      {"open-link", "open-link-in-new-window", "download-link-to-disk", "copy-link-to-clipboard"},
      {"open-image-in-new-window", "download-image-to-disk", "copy-image-to-clipboard", "copy-image-url-to-clipboard"},
      {"toggle-media-controls", "toggle-media-loop", "enter-video-fullscreen", "-", "media-play", "media-mute", "-",
       "open-video-in-new-window", "copy-video-link-to-clipboard", "download-video-to-disk"},
      {"-", "-"},
      {},
  };
  for (const auto& items : menus) {
    WebKitContextMenu* menu = build(items);
    EXPECT_FALSE(shell::gtk::trim_context_menu(menu))
        << items.size() << " items, first " << (items.empty() ? "none" : items.front());
    // The count checks that the menu was really emptied, not only reported as having nothing to
    // show.
    EXPECT_EQ(webkit_context_menu_get_n_items(menu), 0u);
    g_object_unref(menu);
  }
}

}  // namespace
