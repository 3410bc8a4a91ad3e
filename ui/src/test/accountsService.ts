// A scripted accounts service behind the shell double's httpFetch, for tests.
// Routes are the names after "/accounts/" ("user", "password/authenticate", ...); a handler gets
// the request and gives an answer made with httpAnswer, or throws a shell error text.
import { API_HOST } from "@/config";
import { httpAnswer, shellDouble, type HttpResponse } from "./fakeShell";

export interface AccountsRequest {
  route: string;
  method: string;
  headers: Record<string, string>;
  body: unknown;
}

export type AccountsRoutes = Record<string, (request: AccountsRequest) => HttpResponse | Promise<HttpResponse>>;

const PREFIX = `${API_HOST}/accounts/`;

export function serveAccounts(routes: AccountsRoutes): AccountsRequest[] {
  const seen: AccountsRequest[] = [];
  shellDouble.handle("httpFetch", async ({ url, method, headers, body }) => {
    if (!url.startsWith(PREFIX)) throw `unexpected address ${url}`;
    const request: AccountsRequest = {
      route: url.slice(PREFIX.length),
      method,
      headers,
      body: body && body.type === "Json" ? body.payload : body,
    };
    seen.push(request);
    const handler = routes[request.route];
    if (!handler) return httpAnswer(404, { code: "NOT_FOUND", message: `no route ${request.route}` }, url);
    return handler(request);
  });
  return seen;
}

export { httpAnswer };
