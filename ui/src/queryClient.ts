// The one server-data cache of the run, with the cache's default rules (3 retries with growing
// delays, stale at once, refetch on show/focus/reconnect, unused data dropped after 5 minutes).
import { QueryClient } from "@tanstack/react-query";

export const queryClient = new QueryClient();
