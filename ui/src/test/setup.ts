// Test set-up: DOM matchers, a clean DOM, storage and shell double for every test.
import "@testing-library/jest-dom/vitest";
import { cleanup, configure } from "@testing-library/react";
import { afterEach, beforeEach } from "vitest";
import { shellDouble } from "./fakeShell";

// The suite runs beside the native tests; give waitFor/findBy room on a busy machine.
configure({ asyncUtilTimeout: 5000 });

beforeEach(() => {
  shellDouble.reset();
  window.localStorage.clear();
});

afterEach(() => {
  cleanup();
});
