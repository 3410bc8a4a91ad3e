// Keeps a loading flag up for at least `minimum` ms since it last turned true, so a quick answer
// does not flash the loading screen away.
import { useEffect, useRef, useState } from "react";

export function useMinimumLoading(flag: boolean, minimum = 1000): boolean {
  const [result, setResult] = useState(flag);
  const [firstRender] = useState(() => Date.now());
  const mark = useRef(firstRender);

  useEffect(() => {
    if (flag) {
      setResult(true);
      mark.current = Date.now();
      return;
    }
    const rest = Math.max(0, minimum - (Date.now() - mark.current));
    if (rest === 0) {
      setResult(false);
      return;
    }
    const timer = setTimeout(() => setResult(false), rest);
    return () => clearTimeout(timer);
  }, [flag, minimum]);

  return result;
}
