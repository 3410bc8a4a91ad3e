// The address a <video> can play: the web view's media engine reads only http(s), blob and data addresses,
// not the launcher's own scheme, so under that scheme the file is fetched once and played from a blob.
import { useEffect, useState } from "react";

const APP_PROTOCOL = "skarvelion:";

export function usePlayableMediaUrl(url: string): string | undefined {
  const direct = window.location.protocol !== APP_PROTOCOL;
  const [blobUrl, setBlobUrl] = useState<string>();

  useEffect(() => {
    if (direct) return;
    let cancelled = false;
    let created: string | undefined;
    fetch(url)
      .then((response) => response.blob())
      .then((blob) => {
        if (cancelled) return;
        created = URL.createObjectURL(blob);
        setBlobUrl(created);
      })
      .catch((error) => console.error("Cannot load media", url, error));
    return () => {
      cancelled = true;
      if (created) URL.revokeObjectURL(created);
    };
  }, [url, direct]);

  return direct ? url : blobUrl;
}
