// Lets the game start without a network: the page's own files are kept
// when fetched and served from there when the network fails. The document
// service (/v1/...) and its pictures and music are never kept here: the
// game keeps what it needs itself, and plays offline until they return.
const CACHE = 'slot-page';
const FILES = ['./', 'index.html', 'slot.js', 'slot.wasm', 'slot.data', 'manifest.webmanifest',
               'icon.png'];

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CACHE).then((c) => c.addAll(FILES)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(self.clients.claim());
});

function pageFile(url) {
  if (url.origin !== self.location.origin) return false;
  const scope = new URL(self.registration.scope);
  if (!url.pathname.startsWith(scope.pathname)) return false;
  const rest = url.pathname.slice(scope.pathname.length);
  return rest === '' || FILES.includes(rest);
}

self.addEventListener('fetch', (event) => {
  const request = event.request;
  const url = new URL(request.url);
  if (request.method !== 'GET' || !pageFile(url)) return;
  // The network first, so that a new version is taken at once; the kept
  // copy when there is none.
  event.respondWith(
    fetch(request).then((response) => {
      if (response.ok) {
        const copy = response.clone();
        caches.open(CACHE).then((c) => c.put(request, copy));
      }
      return response;
    }).catch(() => caches.match(request, {ignoreSearch: true}).then((kept) => kept ||
      caches.match('index.html'))));
});
