// Pan and zoom in time with the mouse on a canvas: the wheel zooms about
// the pointer (a horizontal wheel or shift+wheel pans), a drag pans, and a
// drag with the zoom box on (or with shift held) draws a box whose stretch
// becomes the window. A press and release without moving is a click.

const CLICK_SLOP = 4;  // CSS pixels a click may move

// `options`:
//   scale()                  the TimeScale of the canvas's plot area (CSS pixels), or null
//   area(x, y)               whether a point lies where time gestures act
//   window(start, end, gesture)  asks for a new window; gesture: 'wheel' | 'drag' | 'box'
//   click(x, y, event)       a click
//   zoomBox()                whether a plain drag draws a zoom box
//   box                      the element that shows the zoom box
//   hover(x, y)              the pointer moved (no button)
export function attachTimeGestures(canvas, options) {
  let drag = null;

  const point = (event) => {
    const rect = canvas.getBoundingClientRect();
    return [event.clientX - rect.left, event.clientY - rect.top];
  };

  const onWheel = (event) => {
    const scale = options.scale();
    const [x, y] = point(event);
    if (!scale || !options.area(x, y)) return;
    event.preventDefault();
    const unit = event.deltaMode === 1 ? 33 : event.deltaMode === 2 ? 400 : 1;
    const horizontal = Math.abs(event.deltaX) > Math.abs(event.deltaY) || event.shiftKey;
    const span = scale.end - scale.start;
    if (horizontal) {
      const delta = (event.shiftKey && !event.deltaX ? event.deltaY : event.deltaX) * unit;
      const shift = Math.round((delta / Math.max(1, scale.right - scale.left)) * span);
      options.window(scale.start + shift, scale.end + shift, 'wheel');
      return;
    }
    // 100 pixels of wheel (one notch) zoom by 1.25.
    const factor = Math.pow(1.25, (event.deltaY * unit) / 100);
    const at = scale.time(Math.min(scale.right, Math.max(scale.left, x)));
    const start = Math.round(at - (at - scale.start) * factor);
    const end = Math.round(at + (scale.end - at) * factor);
    options.window(start, end, 'wheel');
  };

  const onDown = (event) => {
    if (event.button !== 0) return;
    const [x, y] = point(event);
    const scale = options.scale();
    drag = { x, y, lastX: x, moved: false, boxing: false, scale, inArea: scale && options.area(x, y) };
    drag.boxing = drag.inArea && (event.shiftKey || options.zoomBox?.());
    canvas.setPointerCapture?.(event.pointerId);
    canvas.focus({ preventScroll: true });
  };

  const showBox = (from, to) => {
    const box = options.box;
    if (!box) return;
    const scale = drag.scale;
    const left = Math.max(scale.left, Math.min(from, to));
    const right = Math.min(scale.right, Math.max(from, to));
    box.hidden = false;
    box.style.left = `${left + canvas.offsetLeft}px`;
    box.style.width = `${Math.max(1, right - left)}px`;
    box.style.top = `${canvas.offsetTop}px`;
    box.style.height = `${canvas.clientHeight}px`;
  };

  const onMove = (event) => {
    const [x, y] = point(event);
    if (!drag) {
      options.hover?.(x, y);
      return;
    }
    if (!drag.moved && Math.hypot(x - drag.x, y - drag.y) < CLICK_SLOP) return;
    drag.moved = true;
    if (!drag.inArea) return;
    if (drag.boxing) {
      showBox(drag.x, x);
      return;
    }
    // The instant under the pointer at the press stays under it.
    const scale = options.scale();
    const span = scale.end - scale.start;
    const shift = Math.round(((drag.lastX - x) / Math.max(1, scale.right - scale.left)) * span);
    drag.lastX = x;
    if (shift !== 0) options.window(scale.start + shift, scale.end + shift, 'drag');
  };

  const onUp = (event) => {
    if (!drag) return;
    const [x, y] = point(event);
    const done = drag;
    drag = null;
    if (options.box) options.box.hidden = true;
    if (!done.moved) {
      options.click?.(x, y, event);
      return;
    }
    if (done.boxing) {
      const scale = done.scale;
      const from = scale.time(Math.max(scale.left, Math.min(done.x, x)));
      const to = scale.time(Math.min(scale.right, Math.max(done.x, x)));
      if (to > from) options.window(from, to, 'box');
    }
  };

  const onCancel = () => {
    drag = null;
    if (options.box) options.box.hidden = true;
  };

  canvas.addEventListener('wheel', onWheel, { passive: false });
  canvas.addEventListener('pointerdown', onDown);
  canvas.addEventListener('pointermove', onMove);
  canvas.addEventListener('pointerup', onUp);
  canvas.addEventListener('pointercancel', onCancel);
  canvas.addEventListener('pointerleave', () => options.hover?.(null, null));
  return () => {
    canvas.removeEventListener('wheel', onWheel);
    canvas.removeEventListener('pointerdown', onDown);
    canvas.removeEventListener('pointermove', onMove);
    canvas.removeEventListener('pointerup', onUp);
    canvas.removeEventListener('pointercancel', onCancel);
  };
}
