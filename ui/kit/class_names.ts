import { clsx, type ClassValue } from "clsx";
import { twMerge } from "tailwind-merge";

export type { ClassValue };

/** Joins class values and lets a later utility override an earlier one of its kind. */
export function join_class_names(...values: ClassValue[]): string {
  return twMerge(clsx(values));
}
