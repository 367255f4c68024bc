// The VGA's 320 x 200 frame drawn sharply into a 4:3 canvas of any size. Each pixel is first
// made a block of k x k (nearest neighbour, k the smallest whole multiple at least as big as the
// canvas needs), then that is smoothed down to the canvas: edges stay sharp, and pixels of one
// size never shimmer into widths of one and two.
export function sharpDrawer() {
  const blocky = document.createElement('canvas');
  return (source, target) => {
    const k = Math.max(1, Math.ceil(Math.max(target.width / source.width, target.height / source.height)));
    if (blocky.width !== source.width * k) { blocky.width = source.width * k; blocky.height = source.height * k; }
    const blockyContext = blocky.getContext('2d');
    blockyContext.imageSmoothingEnabled = false;
    blockyContext.drawImage(source, 0, 0, blocky.width, blocky.height);
    const context = target.getContext('2d');
    context.imageSmoothingEnabled = true;
    context.imageSmoothingQuality = 'high';
    context.drawImage(blocky, 0, 0, target.width, target.height);
  };
}
