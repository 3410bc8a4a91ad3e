// bridge_window_app: our shell in a real WebKitGTK window with a test page of its own, which calls one
// operation or more of every bridge group and reports through the command "report" (printed as a
// "REPORT" line), then closes its window. A local HTTP server gives the page something to fetch.
#include <brotli/encode.h>
#include <httplib.h>

#include <cstdio>
#include <thread>
#include <vector>

#include "credentials/credentials_plugin.h"
#include "shell/shell.h"
#include "store/store_plugin.h"

namespace {

// The page runs its checks one after another and collects each failure as a text; `accept` gets
// the resolved value with `ok` true, or the rejection with `ok` false. The only "PORT" in the page
// is in the fetch URL, so `main` can replace it with the server's port. Listening is awaited
// before the emit, and the event check expects the listener to have run by the time `emit`
// resolves. Every outcome ends in one `report`, including a throw, which the trailing `catch`
// reports as a single failure.
constexpr const char* kPage = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>bridge test</title></head><body><p>bridge test page</p>
<script>
const S = window.__SKARVELION_SHELL__;
const fails = [];
async function check(name, promise, accept) {
  try {
    const v = await promise;
    if (!accept(v, true)) fails.push(name + ': ' + JSON.stringify(v));
  } catch (e) {
    if (!accept(e, false)) fails.push(name + ' rejected: ' + JSON.stringify(e));
  }
}
(async () => {
  await check('app', S.bridge('app', 'getName'), (v, ok) => ok && v === 'Bridge Window Test');
  await check('window title', S.bridge('window', 'title'), (v, ok) => ok && v === 'Bridge Window Test');
  await check('window size', S.bridge('window', 'innerSize'), (v, ok) => ok && v.width === 900 && v.height === 600);
  await check('window refused', S.bridge('window', 'setTitle', { title: 'x' }),
              (v, ok) => !ok && v === "'window > setTitle' not in the allowlist (https://docs.example/bridge)");
  await check('shell', S.bridge('shell', 'open', { path: 'tel:1' }),
              (v, ok) => !ok && v.startsWith('target not allowed'));
  let heard = null;
  await S.listen('ping', (e) => { heard = e.payload; });
  await S.emit('ping', { n: 1 });
  if (!heard || heard.n !== 1) fails.push('event: ' + JSON.stringify(heard));
  await check('notification', S.bridge('notification', 'requestPermission'), (v, ok) => ok && v === 'denied');
  const client = await S.bridge('http', 'createClient', {});
  await check('http', S.bridge('http', 'fetch', { client, url: 'http://127.0.0.1:PORT/json', method: 'GET',
                                                  headers: {}, body: null }),
              (v, ok) => ok && v.status === 200 && v.ok && v.data.hello === 'window');
  await check('http scope', S.bridge('http', 'fetch', { client, url: 'file:///etc/passwd' }),
              (v, ok) => !ok && v === 'url not allowed on the configured scope: file:///etc/passwd');
  await check('store set', S.invoke('plugin:store|set', { path: '.settings.dat', key: 'installDir', value: '/games/vorlan' }),
              (v, ok) => ok && v === null);
  await check('store save', S.invoke('plugin:store|save', { path: '.settings.dat' }), (v, ok) => ok);
  await check('store entries', S.invoke('plugin:store|entries', { path: '.settings.dat' }),
              (v, ok) => ok && JSON.stringify(v) === '[["installDir","/games/vorlan"]]');
  await check('credentials', S.invoke('plugin:credentials|read_game_credentials'),
              (v, ok) => !ok && typeof v === 'string' && v.startsWith('failed to read the game credentials'));
  await check('clipboard', S.bridge('clipboard', 'readText'),
              (v, ok) => !ok && v.startsWith('The `clipboard` module is not enabled.'));
  await check('dialog', S.bridge('dialog', 'open', { directory: true, multiple: false, title: 'Bridge test folder' }),
              (v, ok) => ok && v === null);
  await S.invoke('report', { fails });
  await S.bridge('window', 'close', {});
})().catch((e) => S.invoke('report', { fails: ['threw ' + String(e)] }));
</script></body></html>
)HTML";

}  // namespace

// The page's expected values mirror this configuration: the name, title and 900×600 size, the
// refusal text with `docs_url`, the scope and the shell-open rule.
int main() {
  httplib::Server server;
  server.Get("/json", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"hello":"window"})", "application/json");
  });
  // This binds a free port on the loopback address only. The number is needed before the page text
  // can be finished.
  int port = server.bind_to_any_port("127.0.0.1");
  // `listen_after_bind` blocks, so it runs on its own thread while the window runs on the main
  // thread.
  std::thread([&server] { server.listen_after_bind(); }).detach();

  std::string page = kPage;
  page.replace(page.find("PORT"), 4, std::to_string(port));
  // The buffer is sized to Brotli's upper bound for this input. `size` goes in as that capacity
  // and comes back as the bytes actually written.
  std::vector<std::uint8_t> compressed(BrotliEncoderMaxCompressedSize(page.size()));
  std::size_t size = compressed.size();
  BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, page.size(),
                        reinterpret_cast<const std::uint8_t*>(page.data()), &size, compressed.data());
  // The asset holds only the first `size` compressed bytes, together with the uncompressed length
  // `page.size()`.
  std::vector<shell::Asset> assets = {{"/index.html", "text/html", {compressed.data(), size}, page.size()}};

  shell::Config config;
  // The page's 'app' check expects `getName` to return exactly this name.
  config.product_name = "Bridge Window Test";
  config.version = "0.8.0";
  config.identifier = "test.bridge-window";
  shell::WindowConfig window;
  window.title = "Bridge Window Test";
  window.width = 900;
  window.height = 600;
  config.windows.push_back(window);
  config.assets = assets;
  config.http_scope = {"https://**/", "http://**/"};
  // The page's 'shell' check expects `tel:1` to be refused. `\w+` takes the "1", and `.+` then
  // needs at least one more character.
  config.shell_open = R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";
  // This URL appears verbatim in the refusal text the page expects for `window > setTitle`.
  config.docs_url = "https://docs.example/bridge";

  shell::Builder builder;
  // The store plugin answers the page's `plugin:store|…` invocations. The page expects the
  // credentials plugin to reject its read.
  builder.plugin(shell::store::make_store_plugin());
  builder.plugin(shell::credentials::make_credentials_plugin());
  // The page's `report` reaches this handler. Any other name is rejected with "unknown command".
  builder.invoke_handler([](shell::CommandMessage m) {
    if (m.name == "report") {
      // This prints the arguments as one JSON line, for example `REPORT {"fails":[]}` when every
      // check passed.
      std::printf("REPORT %s\n", m.args.dump().c_str());
      // Flushing puts the line out at once, even when stdout is a buffered pipe and the window
      // closes right after.
      std::fflush(stdout);
      // Resolving lets the page's `await` finish, so it goes on to close the window.
      m.responder.resolve(nullptr);
    } else {
      m.responder.reject("unknown command");
    }
  });
  // `run` is called on an rvalue, so the builder is consumed.
  auto result = std::move(builder).run(config);
  std::fprintf(stderr, "start-up failed: %s\n", result ? "" : result.error().c_str());
  // `main` returns 1 whenever `run` returns.
  return 1;
}
