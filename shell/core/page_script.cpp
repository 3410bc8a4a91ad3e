// The script injected into the page: invoke, bridge, listen and emit over the web view's message channel.
#include "page_script.h"

#include "shell/json.h"

namespace shell::detail {

std::string page_script(std::string_view origin, std::string_view token) {
  static constexpr std::string_view body = R"JS(
  if (window.top !== window || location.origin !== ORIGIN) return;
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.skarvelion;
  if (!channel) return;
  const postMessage = channel.postMessage.bind(channel);
  // The token travels apart from the body, so that the shell compares it before it reads the body.
  const post = (message) => postMessage({ token: TOKEN, body: JSON.stringify(message) }).then((reply) => {
    const answer = JSON.parse(reply);
    if (answer.ok) return answer.value;
    throw answer.value;
  });
  const listeners = new Map();
  let nextId = 1;
  const dispatch = (event, payload) => {
    const handlers = listeners.get(event);
    if (!handlers) return;
    for (const handler of [...handlers.values()]) {
      try { handler({ event, payload }); } catch (e) { console.error(e); }
    }
  };
  const api = {
    invoke: (cmd, args = {}) => post({ kind: 'invoke', cmd, args }),
    bridge: (group, op, args = {}) => post({ kind: 'bridge', group, op, args }),
    listen: async (event, handler) => {
      const id = nextId++;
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
  return "(() => {\nconst ORIGIN = " + Json(std::string(origin)).dump() + ";\nconst TOKEN = " +
         Json(std::string(token)).dump() + ";\n" + std::string(body) + "})();\n";
}

}  // namespace shell::detail
