import { invoke, invoke_with_json, JsonText } from "../bridge/bridge";

// The page's one connection to the database. It is loaded on first use (loading applies
// any pending migrations); a failed load is forgotten so the next call tries again. A page
// outlives a restart of the browser host, whose new process has the database to load again:
// a statement it refuses as not loaded is sent again once the page has loaded it.

export const DATABASE_URL = "sqlite:tolvane.db";

export type SqlValue = string | number | boolean | null;
/** A bound value as a statement takes it: a value may come as the JSON made for it once (a
 * large text sent again and again). */
export type SqlArgument = SqlValue | JsonText;
export type Row = Record<string, unknown>;

export interface ExecuteResult {
  rows_affected: number;
  last_insert_id: number | null;
}

/** In a batch, a value that stands for the new row id of the batch's statement `insert_id_of`
 * (counted from 0; an earlier one). */
export interface InsertIdOf {
  insert_id_of: number;
}

export interface BatchStatement {
  query: string;
  values: readonly (SqlValue | InsertIdOf)[];
}

export interface Connection {
  select<T = Row>(query: string, values?: readonly SqlArgument[]): Promise<T[]>;
  execute(query: string, values?: readonly SqlArgument[]): Promise<ExecuteResult>;
  /** Runs the statements in order in one transaction: all take effect, or none does and the
   * failing statement's error is thrown. */
  execute_batch(statements: readonly BatchStatement[]): Promise<ExecuteResult[]>;
}

const NOT_LOADED = `The database ${DATABASE_URL} is not loaded.`;

/** Makes the call; when the core has not loaded the database (it started again since the
 * page loaded it), loads it and makes the call once more. The refused call ran nothing. */
async function with_database<T>(call: () => Promise<T>): Promise<T> {
  const loaded = pending;
  try {
    return await call();
  } catch (reason) {
    if (reason !== NOT_LOADED) throw reason;
    if (pending === loaded) pending = null;
    await open_database();
    return call();
  }
}

/** Runs a statement through the SQL command set; values given as JSON go as they are. */
function run<T>(cmd: string, query: string, values: readonly SqlArgument[]): Promise<T> {
  return with_database(() => send<T>(cmd, query, values));
}

function send<T>(cmd: string, query: string, values: readonly SqlArgument[]): Promise<T> {
  if (!values.some((value) => value instanceof JsonText)) return invoke<T>(cmd, { db: DATABASE_URL, query, values });
  const parts = ['{"db":', JSON.stringify(DATABASE_URL), ',"query":', JSON.stringify(query), ',"values":['];
  values.forEach((value, index) => {
    if (index > 0) parts.push(",");
    if (value instanceof JsonText) for (const part of value.parts) parts.push(part);
    else parts.push(JSON.stringify(value) ?? "null");
  });
  parts.push("]}");
  return invoke_with_json<T>(cmd, parts);
}

const connection: Connection = {
  select: <T,>(query: string, values: readonly SqlArgument[] = []) => run<T[]>("plugin:sql|select", query, values),
  execute: (query: string, values: readonly SqlArgument[] = []) => run<ExecuteResult>("plugin:sql|execute", query, values),
  execute_batch: (statements: readonly BatchStatement[]) =>
    with_database(() => invoke<ExecuteResult[]>("plugin:sql|execute_batch", { db: DATABASE_URL, statements })),
};

let pending: Promise<Connection> | null = null;

export function open_database(): Promise<Connection> {
  if (pending) return pending;
  const load = invoke<string>("plugin:sql|load", { db: DATABASE_URL }).then(
    () => connection,
    (reason: unknown) => {
      if (pending === load) pending = null;
      throw reason;
    },
  );
  pending = load;
  return load;
}

/** Resolves once the core answers a read of the database (loading it again when the core
 * started anew); rejects with the reason it did not. */
export async function database_answers(): Promise<true> {
  const db = await open_database();
  await db.select("SELECT 1");
  return true;
}

/** Forgets the loaded connection (tests start each case from none). */
export function reset_database_for_tests(): void {
  pending = null;
}

/** The new row's id, or 0 when the command set reports none. */
export function inserted_id(result: ExecuteResult): number {
  return typeof result.last_insert_id === "number" ? result.last_insert_id : 0;
}

/** The statement's result when it changed a row; otherwise its target was deleted meanwhile
 * (in another tab, or with what it belonged to), and the write is refused with `gone`. */
export function changed_a_row(result: ExecuteResult, gone: string): ExecuteResult {
  if (result.rows_affected === 0) throw gone;
  return result;
}

export type Patch = Record<string, SqlValue | undefined>;

/** Builds "UPDATE table SET a = $1, b = $2 WHERE id = $3"; null when nothing is to be set. */
export function build_update(
  table: string,
  id: number,
  entries: [string, SqlValue][],
): { query: string; values: SqlValue[] } | null {
  if (entries.length === 0) return null;
  const sets = entries.map(([column], index) => `${column} = $${index + 1}`);
  const values = entries.map(([, value]) => value);
  values.push(id);
  return { query: `UPDATE ${table} SET ${sets.join(", ")} WHERE id = $${values.length}`, values };
}

/** The patch's entries in key order, without those whose value is undefined. Every key,
 * set or not, must be a column of the table's fixed list; any other is refused. */
export function patch_entries(table: string, allowed: ReadonlySet<string>, patch: Patch): [string, SqlValue][] {
  for (const column of Object.keys(patch)) {
    if (!allowed.has(column)) throw `Cannot update ${table}: "${column}" is not one of its columns.`;
  }
  return Object.entries(patch).filter((entry): entry is [string, SqlValue] => entry[1] !== undefined);
}
