// Shared visual components of the launcher.
export { Frame, type FrameProps } from "./Frame";
export { GradientOverlay, type GradientOverlayProps } from "./GradientOverlay";
export { BackgroundStyles } from "./BackgroundStyles";
export { Panel, type PanelProps } from "./Panel";
export { MarkdownView, markdownComponents } from "./MarkdownView";
