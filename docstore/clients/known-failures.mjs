// Cases that fail until the server does what they need. Each is run and
// shown as a to-do; remove its line once the case passes.
export const knownFailures = {
    'lite: a transaction that reads a missing document and creates it':
        'commit takes no "verify" writes, which the web client sends for what a transaction read and did not write',
    'lite: a transaction that reads one document and writes another':
        'commit takes no "verify" writes, which the web client sends for what a transaction read and did not write',
    'node: concurrent transactions lose no increment':
        'contending transactions abort at commit instead of waiting for each other, and this client backs off 60 s after an ABORTED',
};
