// The page state: one record, replaced on every change so readers see the new values at once.
import { DEFAULT_STATE } from './model.js';

let state = { ...DEFAULT_STATE };
const listeners = new Set();

export const getState = () => state;

export function setState(patch) {
  if (!patch) return;
  state = { ...state, ...patch };
  listeners.forEach((listener) => listener());
}

export function subscribe(listener) {
  listeners.add(listener);
  return () => listeners.delete(listener);
}
