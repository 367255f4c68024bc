// Pictures into slides in the page: not written yet.
export async function pictureToSlide() { throw new Error('turning pictures into slides in the page is not written yet'); }
