import { useEffect, useRef, useState } from "react";
import { Button } from "../kit/button";
import { plural } from "../kit/words";
import { DialogBody, DialogFooter, DialogHeader, DialogTitle, ModalDialog } from "../kit/modal_dialog";
import { MACHINE_WORD } from "../bridge/platform";
import { register_consent_handler, registered_consent_handler, type ConsentRequest } from "./gateway";

/** "Model: … · Output limit: 4,096 tokens · 1,234 characters of context". */
export function consent_summary(request: Pick<ConsentRequest, "model" | "maxTokens" | "content">): string {
  return (
    `Model: ${request.model} · Output limit: ${request.maxTokens.toLocaleString()} ${plural(request.maxTokens, "token")} · ` +
    `${request.content.length.toLocaleString()} ${plural(request.content.length, "character")} of context`
  );
}

/** What the core put in place of credentials and sensitive-looking lines before the request was built. */
const MASKS = /(\[credential redacted\]|\[sensitive-looking line omitted\])/;

/** The outgoing text with each mask marked, so that what will not be sent stands out. */
function with_masks_marked(text: string) {
  return text.split(MASKS).map((part, index) =>
    index % 2 === 1 ? (
      <mark
        key={index}
        className="rounded-sm bg-amber-500/20 box-decoration-clone px-0.5 text-amber-900 ring-1 ring-inset ring-amber-500/40 dark:text-amber-200"
      >
        {part}
      </mark>
    ) : (
      part
    ),
  );
}

/**
 * The consent dialog of every AI request, mounted once by the app layout. It holds one
 * pending request; a second one asked for while it is open is refused at once. Nothing
 * is sent unless the user presses "Send to Anthropic".
 */
export function AiConsentDialog() {
  const [pending, set_pending] = useState<ConsentRequest | null>(null);
  // The slot is checked synchronously: two requests in the same tick must not both open.
  const pending_ref = useRef<ConsentRequest | null>(null);

  useEffect(() => {
    const handler = (request: ConsentRequest) => {
      if (pending_ref.current) {
        request.finish(false);
        return;
      }
      pending_ref.current = request;
      set_pending(request);
    };
    register_consent_handler(handler);
    return () => {
      if (registered_consent_handler() === handler) register_consent_handler(null);
      const left = pending_ref.current;
      pending_ref.current = null;
      left?.finish(false);
    };
  }, []);

  const answer = (send: boolean) => {
    const request = pending_ref.current;
    pending_ref.current = null;
    set_pending(null);
    request?.finish(send);
  };

  return (
    <ModalDialog
      className="flex flex-col overflow-hidden"
      open={pending !== null}
      onOpenChange={(open) => {
        if (!open) answer(false);
      }}
    >
      {pending ? (
        <>
          <DialogHeader className="shrink-0">
            <DialogTitle>Send this context to Claude?</DialogTitle>
          </DialogHeader>
          <DialogBody className="min-h-0 space-y-3 overflow-y-auto text-sm">
            <p>
              This request goes directly to Anthropic using your API key. Anthropic charges your API account
              separately. Cancelling keeps this request on your {MACHINE_WORD}.
            </p>
            <p className="text-xs text-muted-foreground">{consent_summary(pending)}</p>
            <p>
              Project context can contain private code or text. Review it before sending. Local assistant
              conversations are not automatically included.
            </p>
            <details className="rounded-md border border-border">
              <summary className="cursor-pointer select-none px-3 py-2 text-xs font-medium">
                View the full outgoing context
              </summary>
              {/* A Tab stop of its own, so the keyboard can scroll a long text. */}
              <pre
                tabIndex={0}
                role="region"
                aria-label="Full outgoing context"
                className="max-h-64 overflow-auto whitespace-pre-wrap break-words border-t border-border bg-muted/40 p-3 font-mono text-xs outline-none [font-variant-ligatures:none] focus-visible:ring-2 focus-visible:ring-inset focus-visible:ring-ring"
              >
                {with_masks_marked(pending.content)}
              </pre>
            </details>
            <p className="text-muted-foreground">
              Suggestions need your review. AI output does not prove that a feature works or a test passed.
            </p>
          </DialogBody>
          <DialogFooter className="shrink-0">
            <Button variant="outline" onClick={() => answer(false)}>
              Cancel
            </Button>
            <Button onClick={() => answer(true)}>Send to Anthropic</Button>
          </DialogFooter>
        </>
      ) : null}
    </ModalDialog>
  );
}
