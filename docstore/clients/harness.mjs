// What the trials share: where the server is, and how a case is run.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { knownFailures } from './known-failures.mjs';

const address = process.env.DOCSTORE_ADDRESS;  // "127.0.0.1:PORT"
const token = process.env.DOCSTORE_TOKEN;
if (!address || !token) {
    throw new Error('DOCSTORE_ADDRESS and DOCSTORE_TOKEN name the server under trial');
}
export const server = {
    address,
    host: address.slice(0, address.lastIndexOf(':')),
    port: Number(address.slice(address.lastIndexOf(':') + 1)),
    token,
    project: 'demo-trials',
};

// A case of the trial `suite`; a case in the list of known failures runs as
// a to-do, so the run shows it without failing.
export function trial(suite, name, fn) {
    const full = `${suite}: ${name}`;
    const why = knownFailures[full];
    // A known failure may be one that waits: it gets less time.
    const options = why ? { timeout: 20000, todo: `known failure: ${why}` } : { timeout: 60000 };
    return test(full, options, fn);
}

// Rejects with the client's error, whose code then is checked.
export async function rejectsWith(promise, code) {
    await assert.rejects(promise, (e) => {
        assert.equal(e.code, code, `${e.code}: ${e.message}`);
        return true;
    });
}

// A name no other run or case uses.
let serial = 0;
export function fresh(prefix) {
    serial += 1;
    return `${prefix}_${process.pid}_${Date.now().toString(36)}_${serial}`;
}
