import { forwardRef, type ButtonHTMLAttributes, type MouseEvent } from "react";
import { cva, type VariantProps } from "class-variance-authority";
import { join_class_names } from "./class_names";

export const BUTTON_VARIANTS = cva(
  "inline-flex cursor-pointer items-center justify-center gap-2 whitespace-nowrap rounded-md text-sm font-medium transition-colors focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring focus-visible:ring-offset-2 focus-visible:ring-offset-background disabled:pointer-events-none disabled:opacity-50 aria-busy:cursor-wait aria-busy:opacity-50",
  {
    variants: {
      variant: {
        default: "bg-primary text-primary-foreground hover:opacity-90",
        secondary: "bg-secondary text-secondary-foreground hover:bg-accent",
        outline: "border border-border bg-transparent text-foreground hover:bg-accent hover:text-accent-foreground",
        ghost: "text-foreground hover:bg-accent hover:text-accent-foreground",
        destructive: "bg-destructive text-destructive-foreground hover:opacity-90",
      },
      size: {
        default: "h-9 px-4 py-2",
        sm: "h-8 px-3 text-xs",
        lg: "h-10 px-6",
        icon: "h-9 w-9",
      },
    },
    defaultVariants: { variant: "default", size: "default" },
  },
);

export type ButtonProps = ButtonHTMLAttributes<HTMLButtonElement> &
  VariantProps<typeof BUTTON_VARIANTS> & {
    /** While its action runs the button refuses clicks and submits but stays focusable, so
     * the focus stays where the user pressed it (a disabled button drops the focus). */
    busy?: boolean;
  };

export const Button = forwardRef<HTMLButtonElement, ButtonProps>(function Button(
  { className, variant, size, type = "button", busy = false, onClick, "aria-disabled": aria_disabled, ...rest },
  ref,
) {
  const refuse_while_busy = (event: MouseEvent<HTMLButtonElement>) => {
    if (!busy) return onClick?.(event);
    // Also keeps a submit button from submitting its form.
    event.preventDefault();
  };
  return (
    <button
      ref={ref}
      type={type}
      className={join_class_names(BUTTON_VARIANTS({ variant, size }), className)}
      {...rest}
      aria-busy={busy || undefined}
      aria-disabled={busy || aria_disabled || undefined}
      onClick={refuse_while_busy}
    />
  );
});
Button.displayName = "Button";
