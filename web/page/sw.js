// The page offline: every file of the site is kept on the first visit; a request goes to the
// server first (so a new version is seen at once) and is answered from what was kept when the
// server cannot be reached.
const store = 'sndshow-site';
const site = ['./', 'index.html', 'page.js', 'recorder.js', 'sharp.js', 'slides.js', 'webm.js', 'style.css',
  'capture-worklet.js', 'sndshow.mjs', 'sndshow.wasm', 'manifest.webmanifest', 'icon.svg'];

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(store).then((cache) => cache.addAll(site)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => event.waitUntil(self.clients.claim()));

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== location.origin) return;
  event.respondWith((async () => {
    const cache = await caches.open(store);
    try {
      const response = await fetch(request);
      if (response.ok) await cache.put(request, response.clone());
      return response;
    } catch (offline) {
      const kept = await cache.match(request, { ignoreSearch: true });
      if (kept) return kept;
      throw offline;
    }
  })());
});
