// A WebM file from encoded chunks: one VP8 or VP9 video track and one Opus audio track, every
// size known (the file is written once the recording ends). Matroska's EBML: each element is
// its ID, its size as a variable-length integer, then its contents.
const encoder = new TextEncoder();

function sizeBytes(size) {
  // Eight bytes hold any size the recording can have (the marker bit, then 56 bits).
  const bytes = new Uint8Array(8);
  bytes[0] = 0x01;
  let rest = size;
  for (let i = 7; i >= 1; --i) { bytes[i] = rest % 256; rest = Math.floor(rest / 256); }
  return bytes;
}

function idBytes(id) {
  const bytes = [];
  for (let rest = id; rest > 0; rest = Math.floor(rest / 256)) bytes.unshift(rest % 256);
  return new Uint8Array(bytes);
}

function unsigned(value) {
  const bytes = [];
  let rest = value;
  do { bytes.unshift(rest % 256); rest = Math.floor(rest / 256); } while (rest > 0);
  return new Uint8Array(bytes);
}

function float(value) {
  const bytes = new Uint8Array(8);
  new DataView(bytes.buffer).setFloat64(0, value);
  return bytes;
}

// An element: contents are bytes, a string, a number (unsigned) or a list of elements.
function element(id, contents) {
  let body;
  if (contents instanceof Uint8Array) body = [contents];
  else if (typeof contents === 'string') body = [encoder.encode(contents)];
  else if (typeof contents === 'number') body = [unsigned(contents)];
  else body = contents.flat(Infinity);
  const size = body.reduce((sum, part) => sum + part.length, 0);
  return [idBytes(id), sizeBytes(size), ...body];
}

// The Opus header a decoder needs (RFC 7845), when the encoder gives none.
function opusHead(channels, rate, preSkip) {
  const head = new Uint8Array(19);
  head.set(encoder.encode('OpusHead'));
  const view = new DataView(head.buffer);
  view.setUint8(8, 1);
  view.setUint8(9, channels);
  view.setUint16(10, preSkip, true);
  view.setUint32(12, rate, true);
  return head;
}

const videoCodecIds = { vp8: 'V_VP8', vp09: 'V_VP9' };

// The colours the encoder's numbers stand for (its VideoColorSpace), as Matroska's Colour element
// says them (the code points of ITU-T H.273). The browser encodes a canvas as BT.709 at full
// range; a player told nothing takes BT.601 at studio range, dark colours darker and bright ones
// brighter.
const matrixCodes = { rgb: 0, bt709: 1, bt470bg: 5, smpte170m: 6, 'bt2020-ncl': 9 };
const transferCodes = { bt709: 1, smpte170m: 6, linear: 8, 'iec61966-2-1': 13, pq: 16, hlg: 18 };
const primariesCodes = { bt709: 1, bt470bg: 5, smpte170m: 6, bt2020: 9, smpte432: 12 };

function colourElement(colorSpace) {
  if (!colorSpace) return [];
  const fields = [];
  if (colorSpace.matrix in matrixCodes) fields.push(element(0x55B1, matrixCodes[colorSpace.matrix]));
  if (colorSpace.fullRange !== null && colorSpace.fullRange !== undefined) fields.push(element(0x55B9, colorSpace.fullRange ? 2 : 1));
  if (colorSpace.transfer in transferCodes) fields.push(element(0x55BA, transferCodes[colorSpace.transfer]));
  if (colorSpace.primaries in primariesCodes) fields.push(element(0x55BB, primariesCodes[colorSpace.primaries]));
  return fields.length ? [element(0x55B0, fields)] : [];
}

// chunks: { track: 'video' | 'audio', ms (from the start), key, data (Uint8Array) }. colorSpace:
// the video encoder's, from its decoder configuration.
export function webmFile({ width, height, videoCodec, colorSpace, audio, durationMs }, chunks) {
  const tracks = [
    element(0xAE, [element(0xD7, 1), element(0x73C5, 1), element(0x83, 1),
      element(0x86, videoCodecIds[videoCodec.split('.')[0]]),
      element(0xE0, [element(0xB0, width), element(0xBA, height), ...colourElement(colorSpace)])]),
  ];
  if (audio) {
    const preSkip = 312;  // 6.5 ms at 48 kHz: libopus's lookahead
    tracks.push(element(0xAE, [element(0xD7, 2), element(0x73C5, 2), element(0x83, 2), element(0x86, 'A_OPUS'),
      element(0x56AA, Math.round(preSkip / 48000 * 1e9)), element(0x56BB, 80_000_000),
      element(0x63A2, audio.description ?? opusHead(audio.channels, audio.rate, preSkip)),
      element(0xE1, [element(0xB5, float(audio.rate)), element(0x9F, audio.channels)])]));
  }
  // In time order, audio before video at one moment; a cluster from each video key frame, and at
  // the latest every 30 s (a block's time within its cluster is 16 bits of milliseconds).
  const ordered = [...chunks].sort((a, b) => a.ms - b.ms || (a.track === 'audio' ? -1 : 1));
  const clusters = [];
  let cluster = null;
  for (const chunk of ordered) {
    const ms = Math.round(chunk.ms);
    if (!cluster || (chunk.track === 'video' && chunk.key) || ms - cluster.ms > 30_000) {
      cluster = { ms, blocks: [] };
      clusters.push(cluster);
    }
    const header = new Uint8Array(4);
    header[0] = 0x80 | (chunk.track === 'video' ? 1 : 2);
    new DataView(header.buffer).setInt16(1, ms - cluster.ms);
    header[3] = chunk.key ? 0x80 : 0;
    cluster.blocks.push(element(0xA3, [header, chunk.data]));
  }
  const segment = element(0x18538067, [
    element(0x1549A966, [element(0x2AD7B1, 1_000_000), element(0x4D80, 'sndshow'), element(0x5741, 'sndshow'),
      element(0x4489, float(durationMs))]),
    element(0x1654AE6B, tracks),
    ...clusters.map((c) => element(0x1F43B675, [element(0xE7, c.ms), ...c.blocks])),
  ]);
  const header = element(0x1A45DFA3, [element(0x4286, 1), element(0x42F7, 1), element(0x42F2, 4), element(0x42F3, 8),
    element(0x4282, 'webm'), element(0x4287, 4), element(0x4285, 2)]);
  return new Blob([...header, ...segment].flat(Infinity), { type: 'video/webm' });
}
