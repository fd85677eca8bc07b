/* The program names its hooks in snake_case (use_…); they are hooks all the same. */
/* eslint-disable react-hooks/rules-of-hooks */
import {
  KeyboardSensor,
  MeasuringStrategy,
  PointerSensor,
  useSensor,
  useSensors,
  type Announcements,
  type MeasuringConfiguration,
  type Modifier,
  type ScreenReaderInstructions,
} from "@dnd-kit/core";
import { sortableKeyboardCoordinates } from "@dnd-kit/sortable";

// How the task list's cards and a card's sub-tasks are moved: by pointer from their handle,
// or from the keyboard (Space or Enter on the handle, the arrow keys, Space or Enter again
// to put it down, Escape to put it back), with what a screen reader is told on the way.

// One object each for the life of the page: new sensor options would give every card new
// drag listeners, and with them a render, whenever the list renders.
const POINTER_ACTIVATION = { activationConstraint: { distance: 4 } };
const KEYBOARD_MOVES = { coordinateGetter: sortableKeyboardCoordinates };

/** A press that moves less than 4 pixels is a click; the keyboard moves one place per arrow. */
export function use_sort_sensors() {
  return useSensors(useSensor(PointerSensor, POINTER_ACTIVATION), useSensor(KeyboardSensor, KEYBOARD_MOVES));
}

/** The places a card can be put are measured again as the list changes during a move: a
 * virtual list adds cards to the document as it scrolls, and a move reaches them too. */
export const SORT_MEASURING: MeasuringConfiguration = { droppable: { strategy: MeasuringStrategy.Always } };

/** Keeps the carried card wholly inside the window (its top, when it is taller), wherever
 * the pointer holding it goes. */
export const keep_in_window: Modifier = ({ transform, draggingNodeRect, windowRect }) => {
  if (!draggingNodeRect || !windowRect) return transform;
  const clamp = (shift: number, start: number, size: number, room_start: number, room_size: number) => {
    const most = room_start + room_size - (start + size);
    const least = room_start - start;
    return Math.max(least, Math.min(shift, most));
  };
  return {
    ...transform,
    x: clamp(transform.x, draggingNodeRect.left, draggingNodeRect.width, windowRect.left, windowRect.width),
    y: clamp(transform.y, draggingNodeRect.top, draggingNodeRect.height, windowRect.top, windowRect.height),
  };
};

/** The carried card's modifiers, one list for the life of the page. */
export const CARRIED_MODIFIERS = [keep_in_window];

export const SORT_INSTRUCTIONS: ScreenReaderInstructions = {
  draggable:
    "To move a task, press Space or Enter on its handle, then the up and down arrow keys. Press Space or Enter again to put it there, or Escape to put it back.",
};

/** What a screen reader hears while a task of `ids` (in their order on screen) is moved. */
export function sort_announcements(ids: readonly number[], title_of: (id: number) => string): Announcements {
  const place = (id: string | number) => `position ${ids.indexOf(Number(id)) + 1} of ${ids.length}`;
  // A move starts over its own place: that is said once, by the pick-up.
  let over_before: string | number | null = null;
  return {
    onDragStart: ({ active }) => {
      over_before = active.id;
      return `Picked up ${title_of(Number(active.id))}, at ${place(active.id)}.`;
    },
    onDragOver: ({ active, over }) => {
      const now_over = over?.id ?? null;
      if (now_over === over_before) return undefined;
      over_before = now_over;
      return over ? `${title_of(Number(active.id))} is over ${place(over.id)}.` : `${title_of(Number(active.id))} is not over a place in the list.`;
    },
    onDragEnd: ({ active, over }) =>
      over ? `${title_of(Number(active.id))} was put at ${place(over.id)}.` : `${title_of(Number(active.id))} was put back.`,
    onDragCancel: ({ active }) => `Moving was cancelled. ${title_of(Number(active.id))} is back at ${place(active.id)}.`,
  };
}
