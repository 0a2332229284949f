// Cases that fail until the server does what they need. Each is run and
// shown as a to-do; remove its line once the case passes.
export const knownFailures = {
};
