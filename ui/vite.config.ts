// Build and test configuration of the launcher page and of its captcha frame (captcha.html).
// The native build runs `npm run build -- --outDir <dir> --emptyOutDir` and embeds the result,
// so everything the page needs must end up as files in the output folder.
import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

// The captcha provider's script, loaded only inside the captcha frame; test builds point it at a stand-in.
process.env.VITE_CAPTCHA_SCRIPT_URL ||= "https://www.google.com/recaptcha/api.js?render=explicit";

export default defineConfig({
  plugins: [react()],
  resolve: {
    alias: { "@": fileURLToPath(new URL("./src", import.meta.url)) },
  },
  build: {
    // Every image, the font and the video stay separate assets; the shell serves them by name.
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 4096,
    rollupOptions: {
      input: {
        index: fileURLToPath(new URL("./index.html", import.meta.url)),
        captcha: fileURLToPath(new URL("./captcha.html", import.meta.url)),
      },
    },
  },
  test: {
    environment: "jsdom",
    setupFiles: ["./src/test/setup.ts"],
    css: false,
    restoreMocks: true,
    unstubGlobals: true,
    // The suite runs beside the native tests under ctest; screen tests can be slow on a busy machine.
    testTimeout: 30000,
    hookTimeout: 30000,
  },
});
