// Pictures into slides in the page, as sndshow-slides makes them: cut to 4:3 around the centre,
// scaled to 320 x 200 (the screen stretches that back to 4:3), reduced to 256 colours the VGA
// shows exactly, with Floyd-Steinberg dithering; the module writes them as the BMPs the show reads.
const columns = 320, rows = 200;

// A component as the DAC will show it: the nearest 6-bit level, spread back to 8 bits.
const shown = (v) => { const level = Math.round(Math.min(255, Math.max(0, v)) * 63 / 255); return (level << 2) | (level >> 4); };

async function pictureRgba(file) {
  let bitmap;
  try {
    bitmap = await createImageBitmap(file, { imageOrientation: 'from-image' });
  } catch (error) {
    throw new Error(`cannot decode '${file.name}': not a picture this browser reads`);
  }
  // 4:3 around the centre.
  let width = bitmap.width, height = bitmap.height;
  if (width * 3 > height * 4) width = Math.max(1, Math.round(height * 4 / 3));
  else height = Math.max(1, Math.round(width * 3 / 4));
  const canvas = new OffscreenCanvas(columns, rows);
  const context = canvas.getContext('2d');
  context.fillStyle = 'black';  // transparent parts show as black
  context.fillRect(0, 0, columns, rows);
  context.imageSmoothingEnabled = true;
  context.imageSmoothingQuality = 'high';
  context.drawImage(bitmap, (bitmap.width - width) / 2, (bitmap.height - height) / 2, width, height, 0, 0, columns, rows);
  bitmap.close();
  return context.getImageData(0, 0, columns, rows).data;
}

// Median cut over a histogram of 6-bit colours (what the VGA can show): the box with the widest
// spread (weighted by its pixels) is split at its median until there are 256; each colour is the
// mean of its box's pixels.
function medianCut(rgba) {
  const bins = 1 << 18;
  const counts = new Uint32Array(bins);
  const sums = new Float64Array(bins * 3);
  for (let i = 0; i < rgba.length; i += 4) {
    const bin = ((rgba[i] >> 2) << 12) | ((rgba[i + 1] >> 2) << 6) | (rgba[i + 2] >> 2);
    ++counts[bin];
    for (let k = 0; k < 3; ++k) sums[bin * 3 + k] += rgba[i + k];
  }
  const used = [];
  for (let bin = 0; bin < bins; ++bin) if (counts[bin]) used.push(bin);
  const boxes = [used];
  const channel = (c, k) => (c >> (12 - 6 * k)) & 63;
  const spread = (box) => {
    let best = { k: 0, range: -1 };
    for (let k = 0; k < 3; ++k) {
      let low = 63, high = 0;
      for (const c of box) { const v = channel(c, k); if (v < low) low = v; if (v > high) high = v; }
      if (high - low > best.range) best = { k, range: high - low };
    }
    return best;
  };
  while (boxes.length < 256) {
    let chosen = -1, chosenScore = 0, chosenK = 0;
    boxes.forEach((box, n) => {
      if (box.length < 2) return;
      const { k, range } = spread(box);
      const pixels = box.reduce((sum, c) => sum + counts[c], 0);
      const score = range * Math.sqrt(pixels);
      if (score > chosenScore) { chosen = n; chosenScore = score; chosenK = k; }
    });
    if (chosen < 0) break;
    const box = boxes[chosen].sort((a, b) => channel(a, chosenK) - channel(b, chosenK));
    const total = box.reduce((sum, c) => sum + counts[c], 0);
    let at = 0, running = 0;
    while (at < box.length - 1 && running + counts[box[at]] <= total / 2) running += counts[box[at++]];
    at = Math.max(1, at);
    boxes.splice(chosen, 1, box.slice(0, at), box.slice(at));
  }
  return boxes.map((box) => {
    const sum = [0, 0, 0];
    let pixels = 0;
    for (const c of box) {
      pixels += counts[c];
      for (let k = 0; k < 3; ++k) sum[k] += sums[c * 3 + k];
    }
    return sum.map((s) => shown(s / pixels));
  });
}

function dither(rgba, palette) {
  const nearestCache = new Int16Array(1 << 18).fill(-1);
  const nearest = (r, g, b) => {
    const key = ((r >> 2) << 12) | ((g >> 2) << 6) | (b >> 2);
    if (nearestCache[key] >= 0) return nearestCache[key];
    let best = 0, bestDistance = Infinity;
    palette.forEach(([pr, pg, pb], n) => {
      const d = (pr - r) ** 2 + (pg - g) ** 2 + (pb - b) ** 2;
      if (d < bestDistance) { best = n; bestDistance = d; }
    });
    return (nearestCache[key] = best);
  };
  const work = Float32Array.from(rgba);
  const pixels = new Uint8Array(columns * rows);
  const spread = (x, y, error, weight) => {
    if (x < 0 || x >= columns || y >= rows) return;
    const at = (y * columns + x) * 4;
    for (let k = 0; k < 3; ++k) work[at + k] += error[k] * weight;
  };
  for (let y = 0; y < rows; ++y) {
    for (let x = 0; x < columns; ++x) {
      const at = (y * columns + x) * 4;
      const colour = [0, 1, 2].map((k) => Math.min(255, Math.max(0, Math.round(work[at + k]))));
      const index = nearest(...colour);
      pixels[y * columns + x] = index;
      const error = colour.map((v, k) => v - palette[index][k]);
      spread(x + 1, y, error, 7 / 16);
      spread(x - 1, y + 1, error, 3 / 16);
      spread(x, y + 1, error, 5 / 16);
      spread(x + 1, y + 1, error, 1 / 16);
    }
  }
  return pixels;
}

// The slide's 256 colours ([red, green, blue]) and its 64,000 pixels, rows from the top; the
// module writes it in the one form the show reads, as the desktop's tools do.
export async function pictureToSlide(file) {
  const rgba = await pictureRgba(file);
  const palette = medianCut(rgba);
  while (palette.length < 256) palette.push([0, 0, 0]);
  return { palette, pixels: dither(rgba, palette) };
}
