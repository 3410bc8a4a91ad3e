// Helpers for the signed-out forms: errors show only once a submit has marked every field touched.
export function fieldError(meta: { errors: unknown[] }, submitted: boolean): string | undefined {
  if (!submitted) return undefined;
  const first = meta.errors.find((error) => error !== undefined && error !== null && error !== "");
  return first === undefined ? undefined : String(first);
}
