// Cases that fail until the server does what they need. Each is run and
// shown as a to-do; remove its line once the case passes.
export const knownFailures = {
    'node: concurrent transactions lose no increment':
        'contending transactions abort at commit instead of waiting for each other, and this client backs off 60 s after an ABORTED',
};
