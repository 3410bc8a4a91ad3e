// Addresses of the page's pictures, video and font (made by scripts/make-assets.sh).
export { default as cityVirus } from "./city-virus.jpg";
export { default as logo } from "./logo.png";
export { default as defaultPilot } from "./defaultPilot.png";
export { default as loadingAnimB } from "./loading_animB.webm";
export { default as furoreWebfont } from "./Furore-webfont.woff";
