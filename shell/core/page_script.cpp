// The scripts injected into the top frame of our origin. The page's world gets the API (invoke, bridge,
// listen, emit) and talks over a MessagePort to the bridge's world, which alone sees the web view's message
// channel and the per-run token: no frame's script, and no script of the page's world, can post to the
// channel itself.
#include "page_script.h"

#include "shell/json.h"

namespace shell::detail {
namespace {

// What the page script posts to its own window once, with its port; the bridge script takes nothing else.
constexpr std::string_view kPortMark = "skarvelion-bridge-port";

constexpr std::string_view kPage = R"JS(
  if (window.top !== window || location.origin !== ORIGIN) return;
  // The port is this script's alone: the bridge's world answers on it and on nothing else.
  const { port1, port2 } = new MessageChannel();
  const pending = new Map();
  let nextId = 1;
  port1.onmessage = ({ data }) => {
    const settle = pending.get(data.id);
    if (!settle) return;
    pending.delete(data.id);
    if (data.error !== undefined) return settle.reject(new Error(data.error));
    const answer = JSON.parse(data.reply);
    if (answer.ok) settle.resolve(answer.value);
    else settle.reject(answer.value);
  };
  window.postMessage(PORT_MARK, ORIGIN, [port2]);
  const post = (message) => new Promise((resolve, reject) => {
    const body = JSON.stringify(message);
    const id = nextId++;
    pending.set(id, { resolve, reject });
    port1.postMessage({ id, body });
  });
  const listeners = new Map();
  const dispatch = (event, payload) => {
    const handlers = listeners.get(event);
    if (!handlers) return;
    for (const handler of [...handlers.values()]) {
      try { handler({ event, payload }); } catch (e) { console.error(e); }
    }
  };
  let nextListener = 1;
  const api = {
    invoke: (cmd, args = {}) => post({ kind: 'invoke', cmd, args }),
    bridge: (group, op, args = {}) => post({ kind: 'bridge', group, op, args }),
    listen: async (event, handler) => {
      const id = nextListener++;
      if (!listeners.has(event)) listeners.set(event, new Map());
      listeners.get(event).set(id, handler);
      return () => { const h = listeners.get(event); if (h) h.delete(id); };
    },
    emit: async (event, payload) => {
      const text = payload === undefined ? null : JSON.stringify(payload);
      await post({ kind: 'bridge', group: 'event', op: 'emit', args: { event, payload: text } });
      dispatch(event, payload);
    },
    __dispatch: dispatch,
  };
  Object.defineProperty(window, '__SKARVELION_SHELL__', { value: Object.freeze(api), writable: false, configurable: false });
)JS";

constexpr std::string_view kBridge = R"JS(
  if (window.top !== window || location.origin !== ORIGIN) return;
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.skarvelion;
  if (!channel) return;
  const postMessage = channel.postMessage.bind(channel);
  // The page script's port, posted once by this window itself. A message of any frame is dropped unread.
  const take = (e) => {
    if (e.source !== window || e.origin !== ORIGIN || e.ports.length !== 1 || e.data !== PORT_MARK) return;
    window.removeEventListener('message', take, true);
    e.stopImmediatePropagation();
    const port = e.ports[0];
    // The token travels apart from the body, so that the shell compares it before it reads the body.
    port.onmessage = ({ data }) => {
      const id = data && data.id;
      postMessage({ token: TOKEN, body: data && data.body }).then(
        (reply) => port.postMessage({ id, reply }),
        (error) => port.postMessage({ id, error: String(error && error.message !== undefined ? error.message : error) }));
    };
  };
  window.addEventListener('message', take, true);
)JS";

std::string wrapped(std::string_view body, std::string_view declarations) {
  return "(() => {\n" + std::string(declarations) + std::string(body) + "})();\n";
}

}  // namespace

PageScripts page_scripts(std::string_view origin, std::string_view token) {
  std::string common = "const ORIGIN = " + Json(std::string(origin)).dump() +
                       ";\nconst PORT_MARK = " + Json(std::string(kPortMark)).dump() + ";\n";
  return PageScripts{wrapped(kPage, common),
                     wrapped(kBridge, common + "const TOKEN = " + Json(std::string(token)).dump() + ";\n")};
}

}  // namespace shell::detail
