// The web client's lite build (REST over fetch), used as a web page uses it.
import assert from 'node:assert/strict';
import { after } from 'node:test';

import { initializeApp } from 'firebase/app';
import {
    Bytes, GeoPoint, Timestamp, and, arrayRemove, arrayUnion, average, collection,
    collectionGroup, connectFirestoreEmulator, count, deleteDoc, deleteField, doc, documentId,
    endAt, endBefore, getAggregate, getCount, getDoc, getDocs, getFirestore, increment, limit,
    limitToLast, maximum, minimum, or, orderBy, query, runTransaction, serverTimestamp, setDoc,
    startAfter, startAt, sum, terminate, updateDoc, where, writeBatch,
} from 'firebase/firestore/lite';

import { fresh, rejectsWith, server, trial } from './harness.mjs';

const app = initializeApp({ projectId: server.project, apiKey: 'trial-key' }, 'lite-trials');
const db = getFirestore(app);
connectFirestoreEmulator(db, server.host, server.port, { mockUserToken: server.token });
after(() => terminate(db));

const suite = 'lite';
const ids = (snapshot) => snapshot.docs.map((d) => d.id);

// A collection of documents named by their fields' "n".
async function numbered(name, rows) {
    const c = collection(db, fresh(`lite_${name}`));
    const batch = writeBatch(db);
    for (const row of rows) batch.set(doc(c, row.id ?? `d${row.n}`), row.data ?? { n: row.n });
    await batch.commit();
    return c;
}

trial(suite, 'every value kind comes back as it was written', async () => {
    const other = doc(db, 'lite_values/other');
    const value = {
        nothing: null,
        yes: true,
        no: false,
        integer: 9007199254740991,
        negative: -42,
        double: 3.25,
        tiny: 5e-324,
        huge: 1.7976931348623157e308,
        infinite: Infinity,
        minus_infinite: -Infinity,
        nan: NaN,
        text: 'plain, "quoted", \\ slashed, ünïcödé 🎰, \u0000 nul',
        empty_text: '',
        bytes: Bytes.fromUint8Array(new Uint8Array([0, 1, 2, 254, 255])),
        time: new Timestamp(1700000000, 123456000),
        before_epoch: new Timestamp(-86400, 0),
        place: new GeoPoint(59.437, 24.7536),
        reference: other,
        list: [1, 'two', null, { four: [4] }, 1],
        empty_list: [],
        map: { nested: { deeper: { deepest: 'yes' } }, 'dotted.key': 1, 'spaced key': 2 },
        empty_map: {},
    };
    const ref = doc(db, fresh('lite_values'), 'all');
    await setDoc(ref, value);
    const back = (await getDoc(ref)).data();
    assert.ok(back.bytes.isEqual(value.bytes));
    assert.ok(back.time.isEqual(value.time));
    assert.ok(back.before_epoch.isEqual(value.before_epoch));
    assert.ok(back.place.isEqual(value.place));
    assert.equal(back.reference.path, other.path);
    assert.ok(Number.isNaN(back.nan));
    for (const key of ['bytes', 'time', 'before_epoch', 'place', 'reference', 'nan']) {
        delete back[key];
        delete value[key];
    }
    assert.deepEqual(back, value);
});

trial(suite, 'transforms apply on the server', async () => {
    const ref = doc(db, fresh('lite_transforms'), 't');
    await setDoc(ref, { count: 1, tags: ['a', 'b'], low: 5, high: 5, gone: 'x', real: 1.5 });
    const before = Date.now();
    await updateDoc(ref, {
        count: increment(2),
        real: increment(0.25),
        tags: arrayUnion('b', 'c'),
        low: minimum(3),
        high: maximum(9),
        gone: deleteField(),
        at: serverTimestamp(),
    });
    await updateDoc(ref, { tags: arrayRemove('a') });
    const back = (await getDoc(ref)).data();
    assert.equal(back.count, 3);
    assert.equal(back.real, 1.75);
    assert.deepEqual(back.tags, ['b', 'c']);
    assert.equal(back.low, 3);
    assert.equal(back.high, 9);
    assert.equal('gone' in back, false);
    assert.ok(back.at.toMillis() >= before - 1000 && back.at.toMillis() <= Date.now() + 1000);
});

trial(suite, 'a batch writes all or nothing', async () => {
    const c = collection(db, fresh('lite_batch'));
    await setDoc(doc(c, 'kept'), { v: 1 });
    const ok = writeBatch(db);
    ok.set(doc(c, 'a'), { v: 'a' });
    ok.update(doc(c, 'kept'), { v: 2 });
    ok.delete(doc(c, 'never'));
    await ok.commit();
    assert.deepEqual((await getDoc(doc(c, 'kept'))).data(), { v: 2 });
    assert.deepEqual((await getDoc(doc(c, 'a'))).data(), { v: 'a' });
    // An update of a missing document fails the whole batch.
    const bad = writeBatch(db);
    bad.set(doc(c, 'b'), { v: 'b' });
    bad.update(doc(c, 'missing'), { v: 1 });
    await rejectsWith(bad.commit(), 'not-found');
    assert.equal((await getDoc(doc(c, 'b'))).exists(), false);
});

trial(suite, 'queries combine filters with and / or, and order', async () => {
    const rows = [];
    for (let n = 0; n < 10; ++n) rows.push({ id: `d${n}`, data: { n, even: n % 2 === 0, tags: [`t${n % 3}`] } });
    const c = await numbered('filters', rows);
    const q1 = query(c, and(where('n', '>=', 2), where('n', '<', 8), where('even', '==', true)),
        orderBy('n', 'desc'));
    assert.deepEqual(ids(await getDocs(q1)), ['d6', 'd4', 'd2']);
    const q2 = query(c, or(where('n', '==', 1), and(where('even', '==', true), where('n', '>', 6))),
        orderBy('n'));
    assert.deepEqual(ids(await getDocs(q2)), ['d1', 'd8']);
    const q3 = query(c, where('n', 'in', [3, 5, 11]), orderBy('n'));
    assert.deepEqual(ids(await getDocs(q3)), ['d3', 'd5']);
    const q4 = query(c, where('n', 'not-in', [0, 1, 2, 3, 4, 5, 6]), orderBy('n'));
    assert.deepEqual(ids(await getDocs(q4)), ['d7', 'd8', 'd9']);
    const q5 = query(c, where('tags', 'array-contains-any', ['t1']), where('n', '!=', 4), orderBy('n'));
    assert.deepEqual(ids(await getDocs(q5)), ['d1', 'd7']);
    const q6 = query(c, orderBy('even'), orderBy('n', 'desc'), limit(3));
    assert.deepEqual(ids(await getDocs(q6)), ['d9', 'd7', 'd5']);
});

trial(suite, 'documents are filtered and ordered by their names', async () => {
    const c = await numbered('names', [{ n: 1, id: 'a' }, { n: 2, id: 'b' }, { n: 3, id: 'c' }, { n: 4, id: 'd' }]);
    assert.deepEqual(ids(await getDocs(query(c, where(documentId(), '==', 'b')))), ['b']);
    assert.deepEqual(ids(await getDocs(query(c, where(documentId(), 'in', ['a', 'd', 'z'])))), ['a', 'd']);
    assert.deepEqual(ids(await getDocs(query(c, where(documentId(), '>', 'b'), orderBy(documentId(), 'desc')))),
        ['d', 'c']);
    assert.deepEqual(ids(await getDocs(query(c, where(documentId(), 'not-in', ['a', 'c'])))), ['b', 'd']);
});

trial(suite, 'every cursor kind, with values and with snapshots', async () => {
    const rows = [];
    for (let n = 1; n <= 6; ++n) rows.push({ n });
    const c = await numbered('cursors', rows);
    const by = orderBy('n');
    const run = async (...constraints) => ids(await getDocs(query(c, by, ...constraints)));
    assert.deepEqual(await run(startAt(3)), ['d3', 'd4', 'd5', 'd6']);
    assert.deepEqual(await run(startAfter(3)), ['d4', 'd5', 'd6']);
    assert.deepEqual(await run(endAt(2)), ['d1', 'd2']);
    assert.deepEqual(await run(endBefore(2)), ['d1']);
    assert.deepEqual(await run(startAfter(1), endBefore(4)), ['d2', 'd3']);
    const third = await getDoc(doc(c, 'd3'));
    assert.deepEqual(await run(startAt(third)), ['d3', 'd4', 'd5', 'd6']);
    assert.deepEqual(await run(startAfter(third), limit(2)), ['d4', 'd5']);
    assert.deepEqual(await run(endBefore(third)), ['d1', 'd2']);
    assert.deepEqual(await run(endAt(third)), ['d1', 'd2', 'd3']);
    // A snapshot cursor without an order orders by the name.
    assert.deepEqual(ids(await getDocs(query(c, startAfter(third)))), ['d4', 'd5', 'd6']);
});

trial(suite, 'limitToLast gives the last documents in query order', async () => {
    const rows = [];
    for (let n = 1; n <= 5; ++n) rows.push({ n });
    const c = await numbered('last', rows);
    assert.deepEqual(ids(await getDocs(query(c, orderBy('n'), limitToLast(2)))), ['d4', 'd5']);
    assert.deepEqual(ids(await getDocs(query(c, orderBy('n', 'desc'), limitToLast(2)))), ['d2', 'd1']);
    assert.deepEqual(ids(await getDocs(query(c, orderBy('n'), endBefore(5), limitToLast(2)))), ['d3', 'd4']);
});

trial(suite, 'aggregations count, sum and average', async () => {
    const c = await numbered('aggregates', [{ n: 1 }, { n: 2 }, { n: 4 }, { id: 'text', data: { n: 'x' } }]);
    assert.equal((await getCount(c)).data().count, 4);
    const numbers = query(c, where('n', '>', 0));
    assert.equal((await getCount(numbers)).data().count, 3);
    const all = await getAggregate(c, { total: sum('n'), mean: average('n'), how_many: count() });
    assert.deepEqual(all.data(), { total: 7, mean: 7 / 3, how_many: 4 });
    const none = await getAggregate(query(c, where('n', '>', 100)), { total: sum('n'), mean: average('n') });
    assert.deepEqual(none.data(), { total: 0, mean: null });
});

trial(suite, 'concurrent transactions lose no increment', async () => {
    const ref = doc(db, fresh('lite_counter'), 'c');
    await setDoc(ref, { n: 0 });
    const workers = 8;
    await Promise.all(Array.from({ length: workers }, () => runTransaction(db, async (t) => {
        const now = (await t.get(ref)).data().n;
        t.update(ref, { n: now + 1 });
    })));
    assert.equal((await getDoc(ref)).data().n, workers);
});

trial(suite, 'a transaction that reads a missing document and creates it', async () => {
    const ref = doc(db, fresh('lite_create'), 'once');
    const results = await Promise.allSettled(Array.from({ length: 4 }, (_, i) => runTransaction(db, async (t) => {
        const snap = await t.get(ref);
        if (snap.exists()) return 'existed';
        t.set(ref, { by: i });
        return 'created';
    })));
    // The ones that found it read it and wrote nothing: their read is checked at commit.
    assert.deepEqual(results.map((r) => r.value).sort(), ['created', 'existed', 'existed', 'existed'],
        JSON.stringify(results.map((r) => r.reason?.message ?? r.value)));
});

trial(suite, 'a transaction that reads one document and writes another', async () => {
    const c = collection(db, fresh('lite_read_write'));
    await setDoc(doc(c, 'source'), { v: 5 });
    await runTransaction(db, async (t) => {
        const source = await t.get(doc(c, 'source'));
        t.set(doc(c, 'copy'), { v: source.data().v * 2 });
    });
    assert.deepEqual((await getDoc(doc(c, 'copy'))).data(), { v: 10 });
});

trial(suite, 'collection groups find documents under every parent', async () => {
    const group = fresh('lite_scores');
    const batch = writeBatch(db);
    batch.set(doc(db, 'lite_players', 'p1', group, 's1'), { v: 1 });
    batch.set(doc(db, 'lite_players', 'p2', group, 's2'), { v: 5 });
    batch.set(doc(db, 'lite_teams', 't1', 'lite_players', 'p3', group, 's3'), { v: 3 });
    batch.set(doc(db, group, 'top'), { v: 4 });
    await batch.commit();
    const found = await getDocs(query(collectionGroup(db, group), where('v', '>=', 3), orderBy('v')));
    assert.deepEqual(found.docs.map((d) => d.ref.path),
        [`lite_teams/t1/lite_players/p3/${group}/s3`, `${group}/top`, `lite_players/p2/${group}/s2`]);
});

trial(suite, 'deleting a document, and failures come back with their codes', async () => {
    const c = collection(db, fresh('lite_delete'));
    await setDoc(doc(c, 'x'), { v: 1 });
    await deleteDoc(doc(c, 'x'));
    assert.equal((await getDoc(doc(c, 'x'))).exists(), false);
    await deleteDoc(doc(c, 'never-was'));
    await rejectsWith(updateDoc(doc(c, 'x'), { v: 2 }), 'not-found');
});
