import type { ReactNode } from "react";
import { QueryClientProvider, type QueryClient } from "@tanstack/react-query";
import { make_query_client } from "../../data/query_client";

/** A fresh cache, made as the program makes its own, and the wrapper that provides it to
 * what a test renders. */
export function with_query_client(): { client: QueryClient; wrapper: (props: { children: ReactNode }) => ReactNode } {
  const client = make_query_client();
  const wrapper = ({ children }: { children: ReactNode }) => <QueryClientProvider client={client}>{children}</QueryClientProvider>;
  return { client, wrapper };
}
