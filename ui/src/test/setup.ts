// Test set-up: DOM matchers, a clean DOM, storage and shell double for every test.
import "@testing-library/jest-dom/vitest";
import { cleanup } from "@testing-library/react";
import { afterEach, beforeEach } from "vitest";
import { shellDouble } from "./fakeShell";

beforeEach(() => {
  shellDouble.reset();
  window.localStorage.clear();
});

afterEach(() => {
  cleanup();
});
