import { describe, expect, it } from "vitest";
import { chooseActionButton, type ActionBarInputs } from "./buttonState";

const ready: ActionBarInputs = { installDir: "C:/Games/Vorlan", ready: true, canUpdate: false, patched: false, gameRunning: false };

describe("chooseActionButton", () => {
  it.each<[string, Partial<ActionBarInputs>, string, number]>([
    ["folder unset", { installDir: undefined, ready: false }, "selectFolder", 0],
    ["folder empty beats everything", { installDir: "", canUpdate: true, gameRunning: true }, "selectFolder", 0],
    ["check not finished", { ready: false, canUpdate: true, gameRunning: true }, "checking", 0],
    ["version unreadable", { versionUnreadable: true, ready: false }, "versionUnreadable", 0],
    ["folder unset beats an unreadable version", { installDir: "", versionUnreadable: true }, "selectFolder", 0],
    ["update offered", { canUpdate: true }, "update", 0],
    ["update offered while the game runs", { canUpdate: true, gameRunning: true }, "update", 0],
    ["update applied, game running", { canUpdate: true, patched: true, gameRunning: true }, "running", 100],
    ["update applied", { canUpdate: true, patched: true }, "launch", 100],
    ["running", { gameRunning: true }, "running", 100],
    ["launch", {}, "launch", 100],
  ])("%s", (_name, change, kind, progress) => {
    expect(chooseActionButton({ ...ready, ...change })).toEqual({ kind, progress });
  });
});
