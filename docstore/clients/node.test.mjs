// The Node.js server client over REST (preferRest), used as a server uses it.
import assert from 'node:assert/strict';
import { after } from 'node:test';

import {
    AggregateField, FieldPath, FieldValue, Filter, Firestore, GeoPoint, Timestamp,
} from '@google-cloud/firestore';
import { OAuth2Client } from 'google-auth-library';

import { fresh, server, trial } from './harness.mjs';

// The client's REST mode takes its token from an auth client, as it would
// from real credentials.
function client() {
    const auth = new OAuth2Client();
    auth.setCredentials({ access_token: server.token, expiry_date: Date.now() + 3600 * 1000 });
    return new Firestore({
        projectId: server.project,
        host: server.address,
        ssl: false,
        preferRest: true,
        authClient: auth,
        customHeaders: { Authorization: `Bearer ${server.token}` },
    });
}
const db = client();
after(() => db.terminate());

const suite = 'node';
const ids = (snapshot) => snapshot.docs.map((d) => d.id);
const codes = { NOT_FOUND: 5, ALREADY_EXISTS: 6, FAILED_PRECONDITION: 9, UNIMPLEMENTED: 12 };

// Rejects with the service's status `name`. Over REST this client version
// reports the HTTP status as the code and the service's error body as the
// message, so either form is taken.
async function rejectsWith(promise, name) {
    await assert.rejects(promise, (e) => {
        assert.ok(e.code === codes[name] || String(e.message).includes(`"status":"${name}"`),
            `${e.code}: ${e.message}`);
        return true;
    });
}

async function numbered(name, rows) {
    const c = db.collection(fresh(`node_${name}`));
    const batch = db.batch();
    for (const row of rows) batch.set(c.doc(row.id ?? `d${row.n}`), row.data ?? { n: row.n });
    await batch.commit();
    return c;
}

trial(suite, 'every value kind comes back as it was written', async () => {
    const other = db.doc('node_values/other');
    const value = {
        nothing: null,
        yes: true,
        integer: 9007199254740991,
        negative: -42,
        double: 3.25,
        infinite: Infinity,
        minus_infinite: -Infinity,
        text: 'plain, "quoted", \\ slashed, ünïcödé 🎰',
        empty_text: '',
        list: [1, 'two', null, { four: [4] }],
        empty_list: [],
        map: { nested: { deeper: 'yes' }, 'dotted.key': 1 },
        empty_map: {},
    };
    const special = {
        nan: NaN,
        bytes: Buffer.from([0, 1, 2, 254, 255]),
        time: new Timestamp(1700000000, 123456000),
        before_epoch: new Timestamp(-86400, 0),
        place: new GeoPoint(59.437, 24.7536),
        reference: other,
    };
    const ref = db.collection(fresh('node_values')).doc('all');
    await ref.set({ ...value, ...special });
    const back = (await ref.get()).data();
    assert.ok(Number.isNaN(back.nan));
    assert.deepEqual(back.bytes, special.bytes);
    assert.ok(back.time.isEqual(special.time));
    assert.ok(back.before_epoch.isEqual(special.before_epoch));
    assert.ok(back.place.isEqual(special.place));
    assert.equal(back.reference.path, other.path);
    for (const key of Object.keys(special)) delete back[key];
    assert.deepEqual(back, value);
});

trial(suite, 'transforms apply on the server', async () => {
    const ref = db.collection(fresh('node_transforms')).doc('t');
    await ref.set({ count: 1, tags: ['a', 'b'], gone: 'x' });
    const result = await ref.update({
        count: FieldValue.increment(2),
        tags: FieldValue.arrayUnion('b', 'c'),
        gone: FieldValue.delete(),
        at: FieldValue.serverTimestamp(),
    });
    await ref.update({ tags: FieldValue.arrayRemove('a') });
    const back = (await ref.get()).data();
    assert.equal(back.count, 3);
    assert.deepEqual(back.tags, ['b', 'c']);
    assert.equal('gone' in back, false);
    assert.ok(back.at.isEqual(result.writeTime), 'the server time is the write time');
    // set with merge keeps the other fields
    await ref.set({ count: FieldValue.increment(1), more: true }, { merge: true });
    assert.deepEqual((await ref.get()).data().count, 4);
});

trial(suite, 'preconditions: create, update and delete with a last update time', async () => {
    const ref = db.collection(fresh('node_preconditions')).doc('p');
    const created = await ref.create({ v: 1 });
    await rejectsWith(ref.create({ v: 2 }), 'ALREADY_EXISTS');
    await rejectsWith(db.doc(`${ref.parent.path}/missing`).update({ v: 1 }), 'NOT_FOUND');
    await rejectsWith(ref.delete({ lastUpdateTime: new Timestamp(1, 0) }), 'FAILED_PRECONDITION');
    await ref.update({ v: 3 }, { lastUpdateTime: created.writeTime });
    assert.equal((await ref.get()).data().v, 3);
});

trial(suite, 'a batch writes all or nothing, and getAll reads many', async () => {
    const c = db.collection(fresh('node_batch'));
    const batch = db.batch();
    batch.set(c.doc('a'), { v: 'a' });
    batch.set(c.doc('b'), { v: 'b' });
    batch.delete(c.doc('never'));
    const results = await batch.commit();
    assert.equal(results.length, 3);
    const bad = db.batch();
    bad.set(c.doc('c'), { v: 'c' });
    bad.update(c.doc('missing'), { v: 1 });
    await rejectsWith(bad.commit(), 'NOT_FOUND');
    const [a, missing, b] = await db.getAll(c.doc('a'), c.doc('c'), c.doc('b'));
    assert.deepEqual([a.data(), missing.exists, b.data()], [{ v: 'a' }, false, { v: 'b' }]);
    const [masked] = await db.getAll(c.doc('a'), { fieldMask: ['nothing'] });
    assert.deepEqual(masked.data(), {});
});

trial(suite, 'BulkWriter writes each on its own and reports each failure', async () => {
    const c = db.collection(fresh('node_bulk'));
    await c.doc('exists').set({ v: 0 });
    const writer = db.bulkWriter();
    const failures = [];
    writer.onWriteError((error) => {
        failures.push([error.documentRef.id, error.code]);
        return false;  // no retry
    });
    const writes = [];
    for (let i = 0; i < 40; ++i) writes.push(writer.set(c.doc(`d${i}`), { i }));
    writes.push(writer.create(c.doc('exists'), { v: 1 }).catch((e) => e.code));
    writes.push(writer.update(c.doc('exists'), { v: 2 }));
    writes.push(writer.delete(c.doc('d0')));
    await writer.close();
    const settled = await Promise.allSettled(writes);
    assert.equal(settled.filter((s) => s.status === 'fulfilled').length, writes.length);
    assert.equal(failures.length, 1);
    assert.equal(failures[0][0], 'exists');
    assert.equal((await c.count().get()).data().count, 40);
    assert.equal((await c.doc('exists').get()).data().v, 2);
});

trial(suite, 'queries combine filters with and / or, and order', async () => {
    const rows = [];
    for (let n = 0; n < 10; ++n) rows.push({ id: `d${n}`, data: { n, even: n % 2 === 0, tags: [`t${n % 3}`] } });
    const c = await numbered('filters', rows);
    const q1 = c.where(Filter.and(Filter.where('n', '>=', 2), Filter.where('n', '<', 8),
        Filter.where('even', '==', true))).orderBy('n', 'desc');
    assert.deepEqual(ids(await q1.get()), ['d6', 'd4', 'd2']);
    const q2 = c.where(Filter.or(Filter.where('n', '==', 1),
        Filter.and(Filter.where('even', '==', true), Filter.where('n', '>', 6)))).orderBy('n');
    assert.deepEqual(ids(await q2.get()), ['d1', 'd8']);
    assert.deepEqual(ids(await c.where('n', 'in', [3, 5, 11]).orderBy('n').get()), ['d3', 'd5']);
    assert.deepEqual(ids(await c.where('n', 'not-in', [0, 1, 2, 3, 4, 5, 6]).get()), ['d7', 'd8', 'd9']);
    assert.deepEqual(ids(await c.where('tags', 'array-contains', 't2').orderBy('n').get()), ['d2', 'd5', 'd8']);
    assert.deepEqual(ids(await c.select('n').where('n', '>', 7).offset(1).get()), ['d9']);
    assert.deepEqual((await c.select().where('n', '==', 4).get()).docs[0].data(), {});
});

trial(suite, 'documents are filtered and ordered by their names', async () => {
    const c = await numbered('names', [{ n: 1, id: 'a' }, { n: 2, id: 'b' }, { n: 3, id: 'c' }]);
    const name = FieldPath.documentId();
    assert.deepEqual(ids(await c.where(name, '==', 'b').get()), ['b']);
    assert.deepEqual(ids(await c.where(name, 'in', ['a', 'c']).get()), ['a', 'c']);
    assert.deepEqual(ids(await c.where(name, '>=', c.doc('b')).orderBy(name, 'desc').get()), ['c', 'b']);
});

trial(suite, 'every cursor kind, with values and with snapshots', async () => {
    const rows = [];
    for (let n = 1; n <= 6; ++n) rows.push({ n });
    const c = await numbered('cursors', rows);
    const q = c.orderBy('n');
    assert.deepEqual(ids(await q.startAt(3).get()), ['d3', 'd4', 'd5', 'd6']);
    assert.deepEqual(ids(await q.startAfter(3).get()), ['d4', 'd5', 'd6']);
    assert.deepEqual(ids(await q.endAt(2).get()), ['d1', 'd2']);
    assert.deepEqual(ids(await q.endBefore(2).get()), ['d1']);
    const third = await c.doc('d3').get();
    assert.deepEqual(ids(await q.startAfter(third).limit(2).get()), ['d4', 'd5']);
    assert.deepEqual(ids(await q.endBefore(third).get()), ['d1', 'd2']);
    assert.deepEqual(ids(await c.startAt(third).get()), ['d3', 'd4', 'd5', 'd6']);
    assert.deepEqual(ids(await c.orderBy(FieldPath.documentId()).startAfter('d4').get()), ['d5', 'd6']);
});

trial(suite, 'limitToLast gives the last documents in query order', async () => {
    const rows = [];
    for (let n = 1; n <= 5; ++n) rows.push({ n });
    const c = await numbered('last', rows);
    assert.deepEqual(ids(await c.orderBy('n').limitToLast(2).get()), ['d4', 'd5']);
    assert.deepEqual(ids(await c.orderBy('n').endBefore(5).limitToLast(2).get()), ['d3', 'd4']);
});

trial(suite, 'aggregations count, sum and average', async () => {
    const c = await numbered('aggregates', [{ n: 1 }, { n: 2 }, { n: 4 }, { id: 'text', data: { n: 'x' } }]);
    assert.equal((await c.count().get()).data().count, 4);
    const all = await c.aggregate({
        total: AggregateField.sum('n'), mean: AggregateField.average('n'), how_many: AggregateField.count(),
    }).get();
    assert.deepEqual(all.data(), { total: 7, mean: 7 / 3, how_many: 4 });
    assert.equal((await c.where('n', '>', 1).count().get()).data().count, 2);
});

trial(suite, 'concurrent transactions lose no increment', async () => {
    const ref = db.collection(fresh('node_counter')).doc('c');
    await ref.set({ n: 0 });
    const workers = 8;
    await Promise.all(Array.from({ length: workers }, () => db.runTransaction(async (t) => {
        const now = (await t.get(ref)).data().n;
        t.update(ref, { n: now + 1 });
    })));
    assert.equal((await ref.get()).data().n, workers);
});

trial(suite, 'a transaction reads a query and writes what it found', async () => {
    const c = await numbered('tx_query', [{ n: 1 }, { n: 2 }, { n: 3 }]);
    const total = await db.runTransaction(async (t) => {
        const found = await t.get(c.where('n', '>=', 2));
        const sum = found.docs.reduce((s, d) => s + d.data().n, 0);
        t.set(c.doc('total'), { sum });
        return sum;
    });
    assert.equal(total, 5);
    const readOnly = await db.runTransaction((t) => t.get(c.doc('total')), { readOnly: true });
    assert.equal(readOnly.data().sum, 5);
});

trial(suite, 'collection groups find documents under every parent', async () => {
    const group = fresh('node_scores');
    const batch = db.batch();
    batch.set(db.doc(`node_players/p1/${group}/s1`), { v: 1 });
    batch.set(db.doc(`node_players/p2/${group}/s2`), { v: 5 });
    batch.set(db.doc(`node_teams/t1/node_players/p3/${group}/s3`), { v: 3 });
    await batch.commit();
    const found = await db.collectionGroup(group).where('v', '>=', 3).orderBy('v').get();
    assert.deepEqual(found.docs.map((d) => d.ref.path),
        [`node_teams/t1/node_players/p3/${group}/s3`, `node_players/p2/${group}/s2`]);
});

trial(suite, 'listings of documents and of collections', async () => {
    const parent = db.collection(fresh('node_listing')).doc('parent');
    await parent.collection('one').doc('a').set({ v: 1 });
    await parent.collection('two').doc('b').set({ v: 2 });
    await parent.collection('one').doc('c').collection('deeper').doc('d').set({ v: 3 });
    const collections = await parent.listCollections();
    assert.deepEqual(collections.map((c) => c.id).sort(), ['one', 'two']);
    // 'c' has no fields of its own but a document below it.
    const listed = await parent.collection('one').listDocuments();
    assert.deepEqual(listed.map((d) => d.id).sort(), ['a', 'c']);
});

trial(suite, 'recursive delete removes a document and all below it', async () => {
    const root = db.collection(fresh('node_tree'));
    const batch = db.batch();
    batch.set(root.doc('top'), { v: 0 });
    for (let i = 0; i < 5; ++i) {
        batch.set(root.doc(`top/kids/k${i}`), { i });
        batch.set(root.doc(`top/kids/k${i}/grandkids/g`), { i });
    }
    batch.set(root.doc('other'), { v: 1 });
    await batch.commit();
    await db.recursiveDelete(root.doc('top'));
    assert.equal((await root.doc('top').get()).exists, false);
    assert.equal((await db.collectionGroup('grandkids').where('i', '>=', 0).get()).docs
        .filter((d) => d.ref.path.startsWith(root.path)).length, 0);
    assert.deepEqual(ids(await root.get()), ['other']);
});

trial(suite, 'explain tells the plan and, analysed, the results', async () => {
    const c = await numbered('explain', [{ n: 1 }, { n: 2 }, { n: 3 }]);
    const plan = await c.where('n', '>', 1).explain();
    assert.ok(plan.metrics.planSummary.indexesUsed.length > 0, JSON.stringify(plan.metrics));
    assert.equal(plan.snapshot, null);
    const analysed = await c.where('n', '>', 1).explain({ analyze: true });
    assert.deepEqual(ids(analysed.snapshot), ['d2', 'd3']);
    assert.equal(analysed.metrics.executionStats.resultsReturned, 2);
});

trial(suite, 'pages of a query with offsets and a stream of documents', async () => {
    const rows = [];
    for (let n = 1; n <= 30; ++n) rows.push({ n });
    const c = await numbered('stream', rows);
    const seen = [];
    for await (const d of c.orderBy('n').stream()) seen.push(d.data().n);
    assert.deepEqual(seen, rows.map((r) => r.n));
    assert.deepEqual((await c.orderBy('n').offset(25).get()).docs.map((d) => d.data().n), [26, 27, 28, 29, 30]);
});

trial(suite, 'deleting documents', async () => {
    const c = db.collection(fresh('node_delete'));
    await c.doc('x').set({ v: 1 });
    const result = await c.doc('x').delete();
    assert.ok(result.writeTime instanceof Timestamp);
    assert.equal((await c.doc('x').get()).exists, false);
    await c.doc('never-was').delete();
    await rejectsWith(c.doc('never-was').delete({ exists: true }), 'NOT_FOUND');
});

trial(suite, 'a live listener makes later calls fail at once instead of hanging', async () => {
    // On an instance of its own: a listener moves the whole instance to gRPC.
    const listening = client();
    const ref = listening.collection(fresh('node_listen')).doc('l');
    await ref.set({ v: 1 });
    const stop = ref.onSnapshot(() => {}, () => {});
    try {
        await new Promise((resolve) => setTimeout(resolve, 200));
        await rejectsWith(ref.set({ v: 2 }), 'UNIMPLEMENTED');
        await rejectsWith(ref.get(), 'UNIMPLEMENTED');
    } finally {
        stop();
        await listening.terminate();
    }
    assert.equal((await db.doc(ref.path).get()).data().v, 1, 'REST clients go on');
});
