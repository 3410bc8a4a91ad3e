// The application root: providers around the router.
export function App() {
  return <div>Skarvelion Launcher</div>;
}
