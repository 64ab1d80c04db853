// The drawing layer: the user's drawings on a canvas of their own over the price pane, dragged by
// their anchors or bodies, posted back when the button is released.
'use strict';

const FIB_RATIOS = [0, 0.236, 0.382, 0.5, 0.618, 0.786, 1];
const FIB_LABELS = FIB_RATIOS.map(String);
const LABEL_FONT = '11px -apple-system, sans-serif';
const LABEL_FONT_PX = 11;
const HANDLE_RADIUS = 3;
const ANCHOR_GRAB_PX = 9;
const LINE_GRAB_PX = 6;

let annotationCanvas = null;
let annotations = [];
let annotationDrag = null;

function setupDrawingLayer() {
  annotationCanvas = document.createElement('canvas');
  annotationCanvas.id = 'annotations';
  Object.assign(annotationCanvas.style, {
    position: 'fixed', left: '0', top: '0', width: '100%', height: '100%', zIndex: '2', pointerEvents: 'none'
  });
  document.body.appendChild(annotationCanvas);
  const host = document.getElementById('chart');
  host.addEventListener('mousedown', onAnnotationPress, true);
  window.addEventListener('mousemove', onAnnotationMove, true);
  window.addEventListener('mouseup', onAnnotationRelease, true);
  new ResizeObserver(() => drawAnnotations()).observe(host);
}

// Anchor dates parsed once, not at every redraw; a text that does not parse is not kept.
const anchorTimes = new Map();
function anchorTime(date) {
  const text = String(date);
  let time = anchorTimes.get(text);
  if (time === undefined) {
    if (anchorTimes.size >= 4096) anchorTimes.clear();
    time = toTime(text);
    anchorTimes.set(text, time);
  }
  return time;
}

function drawingXY(point) {
  if (!chart || !active.primary || !point) return null;
  let time;
  try {
    time = anchorTime(point.date);
  } catch (error) {
    return null;
  }
  const x = chart.timeScale().timeToCoordinate(time);
  const price = Number(point.price);
  if (x === null || !Number.isFinite(price)) return null;
  const y = active.primary.priceToCoordinate(scaleValue(price, active.primaryBase));
  if (y === null || !Number.isFinite(y)) return null;
  return { x: x, y: y };
}

function isShown(drawing) { return drawing.isVisible !== false; }
function stackIndex(drawing) { return Number.isFinite(drawing.zIndex) ? drawing.zIndex : 0; }

// Visible drawings lowest first; equal z-indexes keep payload order.
function paintingOrder() {
  return annotations.map((drawing, i) => ({ drawing: drawing, i: i }))
    .filter((entry) => isShown(entry.drawing))
    .sort((a, b) => stackIndex(a.drawing) - stackIndex(b.drawing) || a.i - b.i)
    .map((entry) => entry.drawing);
}

function rayEnd(a, b, width) {
  const edge = b.x >= a.x ? width : 0;
  const t = (edge - a.x) / (b.x - a.x);
  return { x: edge, y: a.y + (b.y - a.y) * t };
}

function measureText(drawing) {
  const change = (Number(drawing.end.price) / Number(drawing.start.price) - 1) * 100;
  const days = (Date.parse(drawing.end.date) - Date.parse(drawing.start.date)) / 86400000;
  return change.toFixed(2) + '% · ' + days.toFixed(1) + ' days';
}

function drawAnnotations() {
  if (!annotationCanvas) return;
  const host = document.getElementById('chart');
  const width = host.clientWidth;
  const height = host.clientHeight;
  const ratio = window.devicePixelRatio || 1;
  // Resizing reallocates the canvas; a redraw at the same size only clears it.
  const pixelWidth = Math.round(width * ratio);
  const pixelHeight = Math.round(height * ratio);
  if (annotationCanvas.width !== pixelWidth) annotationCanvas.width = pixelWidth;
  if (annotationCanvas.height !== pixelHeight) annotationCanvas.height = pixelHeight;
  const context = annotationCanvas.getContext('2d');
  context.setTransform(ratio, 0, 0, ratio, 0, 0);
  context.clearRect(0, 0, width, height);
  if (!chart || !active.primary) return;
  const panes = chart.panes();
  const pane = { width: width, height: panes.length ? panes[0].getHeight() : height };
  context.save();
  context.beginPath();
  context.rect(0, 0, pane.width, pane.height);
  context.clip();
  context.font = LABEL_FONT;
  const placed = [];
  for (const drawing of paintingOrder()) {
    const a = drawingXY(drawing.start);
    const b = drawingXY(drawing.end);
    if (a && b) placed.push(placedDrawing(drawing, a, b, width));
  }
  const pen = { color: null, lineWidth: null };
  for (let from = 0; from < placed.length;) {
    let to = from + 1;
    if (placed[from].opaque) {
      while (to < placed.length && placed[to].color === placed[from].color) to++;
    }
    paintRun(context, pen, placed, from, to, pane);
    from = to;
  }
  context.restore();
}

// Shapes of one opaque colour may share a path: a pixel where they overlap ends that colour either
// way. In one path a translucent colour would cover an overlap once instead of twice.
function isOpaqueColor(color) {
  return /^#(?:[0-9a-f]{3}|[0-9a-f]{6})$/i.test(color);
}

function placedDrawing(drawing, a, b, width) {
  const color = String(drawing.color || '#f5b85b');
  const kind = String(drawing.kind);
  const label = drawing.label === undefined || drawing.label === null ? '' : String(drawing.label);
  return {
    drawing: drawing, kind: kind, color: color, opaque: isOpaqueColor(color), lineWidth: Number(drawing.width) || 1,
    label: label, a: a, b: b, end: kind === 'ray' && b.x !== a.x ? rayEnd(a, b, width) : b
  };
}

// Paints placed drawings from..to-1, all of one colour: the rectangle fills one by one (overlapping
// fills darken), the strokes of each line width in one path, the texts, then the handles in one path.
// A run of more than one drawing is opaque, so this order paints what drawing by drawing would.
function paintRun(context, pen, placed, from, to, pane) {
  const color = placed[from].color;
  if (pen.color !== color) {
    context.strokeStyle = color;
    context.fillStyle = color;
    pen.color = color;
  }
  let filling = false;
  for (let i = from; i < to; i++) {
    const { kind, a, b, lineWidth } = placed[i];
    if (kind !== 'rectangle' || !boxInPane(a.x, a.y, b.x, b.y, lineWidth, pane)) continue;
    if (!filling) context.globalAlpha = 0.15;
    filling = true;
    context.fillRect(Math.min(a.x, b.x), Math.min(a.y, b.y), Math.abs(b.x - a.x), Math.abs(b.y - a.y));
  }
  if (filling) context.globalAlpha = 1;
  const lineWidths = [];
  for (let i = from; i < to; i++) {
    if (!lineWidths.includes(placed[i].lineWidth)) lineWidths.push(placed[i].lineWidth);
  }
  for (const lineWidth of lineWidths) {
    if (pen.lineWidth !== lineWidth) {
      context.lineWidth = lineWidth;
      pen.lineWidth = lineWidth;
    }
    const path = { open: false };
    for (let i = from; i < to; i++) {
      if (placed[i].lineWidth === lineWidth) addStrokes(context, placed[i], pane, path);
    }
    if (path.open) context.stroke();
  }
  for (let i = from; i < to; i++) paintTexts(context, placed[i], pane);
  let handles = false;
  for (let i = from; i < to; i++) {
    const { drawing, a, b } = placed[i];
    if (drawing.locked) continue;
    for (const point of [a, b]) {
      if (!boxInPane(point.x, point.y, point.x, point.y, 2 * HANDLE_RADIUS, pane)) continue;
      if (!handles) context.beginPath();
      handles = true;
      context.moveTo(point.x + HANDLE_RADIUS, point.y);
      context.arc(point.x, point.y, HANDLE_RADIUS, 0, Math.PI * 2);
    }
  }
  if (handles) context.fill();
}

// Adds a drawing's lines to the open path of its width; a rectangle's outline is stroked at once.
function addStrokes(context, item, pane, path) {
  const { kind, a, b, end, lineWidth } = item;
  const segment = (x0, y0, x1, y1) => {
    if (!boxInPane(x0, y0, x1, y1, lineWidth, pane)) return;
    if (!path.open) context.beginPath();
    path.open = true;
    context.moveTo(x0, y0);
    context.lineTo(x1, y1);
  };
  if (kind === 'rectangle') {
    if (boxInPane(a.x, a.y, b.x, b.y, lineWidth, pane))
      context.strokeRect(Math.min(a.x, b.x), Math.min(a.y, b.y), Math.abs(b.x - a.x), Math.abs(b.y - a.y));
  } else if (kind === 'fibonacci') {
    const left = Math.min(a.x, b.x);
    const right = Math.max(a.x, b.x);
    for (const level of FIB_RATIOS) {
      const y = a.y + (b.y - a.y) * level;
      segment(left, y, right, y);
    }
  } else if (kind !== 'text') {
    segment(a.x, a.y, end.x, end.y);
  }
}

function paintTexts(context, item, pane) {
  const { drawing, kind, a, b, label } = item;
  if (kind === 'fibonacci') {
    const x = Math.max(a.x, b.x) + 3;
    for (let k = 0; k < FIB_RATIOS.length; k++) {
      paintText(context, FIB_LABELS[k], x, a.y + (b.y - a.y) * FIB_RATIOS[k], pane);
    }
  }
  if (kind === 'text') {
    paintText(context, label, a.x, a.y, pane);
  } else if (kind === 'measure') {
    paintText(context, measureText(drawing), (a.x + b.x) / 2, (a.y + b.y) / 2 - 6, pane);
  } else if (label) {
    paintText(context, label, a.x, a.y - 7, pane);
  }
}

// Whether the box around two points, widened by a line's width and a pixel of antialiasing, meets the pane.
function boxInPane(x0, y0, x1, y1, lineWidth, pane) {
  const margin = lineWidth / 2 + 1;
  return Math.max(x0, x1) + margin > 0 && Math.min(x0, x1) - margin < pane.width &&
    Math.max(y0, y1) + margin > 0 && Math.min(y0, y1) - margin < pane.height;
}

// A text at an alphabetic baseline stays within two font sizes above and below it; its width is
// measured only when it starts left of the pane.
function paintText(context, text, x, y, pane) {
  if (!text || x - LABEL_FONT_PX >= pane.width) return;
  if (y - 2 * LABEL_FONT_PX >= pane.height || y + 2 * LABEL_FONT_PX <= 0) return;
  if (x + LABEL_FONT_PX <= 0 && x + labelWidth(context, text) + LABEL_FONT_PX <= 0) return;
  context.fillText(text, x, y);
}

// Advance widths in the label font, kept per text across redraws.
const labelWidths = new Map();
function labelWidth(context, text) {
  let width = labelWidths.get(text);
  if (width === undefined) {
    if (labelWidths.size >= 4096) labelWidths.clear();
    width = context.measureText(text).width;
    labelWidths.set(text, width);
  }
  return width;
}

function distanceToSegment(x, y, a, b, extendsPastEnd) {
  const dx = b.x - a.x;
  const dy = b.y - a.y;
  const lengthSquared = dx * dx + dy * dy;
  if (lengthSquared === 0) return Infinity;
  let t = ((x - a.x) * dx + (y - a.y) * dy) / lengthSquared;
  t = extendsPastEnd ? Math.max(0, t) : Math.max(0, Math.min(1, t));
  return Math.hypot(x - (a.x + t * dx), y - (a.y + t * dy));
}

function drawingBodyHit(drawing, x, y) {
  const a = drawingXY(drawing.start);
  const b = drawingXY(drawing.end);
  if (!a || !b) return false;
  const kind = String(drawing.kind);
  if (kind === 'rectangle')
    return x >= Math.min(a.x, b.x) && x <= Math.max(a.x, b.x) && y >= Math.min(a.y, b.y) && y <= Math.max(a.y, b.y);
  if (kind === 'text') {
    const reach = Math.max(40, 7 * String(drawing.label || '').length);
    return x >= a.x && x <= a.x + reach && Math.abs(y - a.y) < 12;
  }
  if (kind === 'fibonacci') {
    if (x < Math.min(a.x, b.x) || x > Math.max(a.x, b.x)) return false;
    return FIB_RATIOS.some((level) => Math.abs(y - (a.y + (b.y - a.y) * level)) < LINE_GRAB_PX);
  }
  return distanceToSegment(x, y, a, b, kind === 'ray') < LINE_GRAB_PX;
}

function pointerPosition(event) {
  const rect = document.getElementById('chart').getBoundingClientRect();
  return { x: event.clientX - rect.left, y: event.clientY - rect.top };
}

// Highest z-index first; among equals, the later in the payload first.
function grabOrder() {
  return annotations.map((drawing, i) => ({ drawing: drawing, i: i }))
    .filter((entry) => isShown(entry.drawing) && !entry.drawing.locked)
    .sort((a, b) => stackIndex(b.drawing) - stackIndex(a.drawing) || b.i - a.i)
    .map((entry) => entry.drawing);
}

function onAnnotationPress(event) {
  if (event.button !== 0 || !chart || !active.primary) return;
  const pointer = pointerPosition(event);
  const candidates = grabOrder();
  let grab = null;
  for (const drawing of candidates) {
    for (const part of ['start', 'end']) {
      const at = drawingXY(drawing[part]);
      if (at && Math.hypot(at.x - pointer.x, at.y - pointer.y) < ANCHOR_GRAB_PX) {
        grab = { drawing: drawing, part: part };
        break;
      }
    }
    if (grab) break;
  }
  if (!grab) {
    const body = candidates.find((drawing) => drawingBodyHit(drawing, pointer.x, pointer.y));
    if (body) {
      grab = {
        drawing: body, part: 'body', pointer: pointer,
        startXY: drawingXY(body.start), endXY: drawingXY(body.end)
      };
    }
  }
  if (!grab) return;
  annotationDrag = grab;
  event.preventDefault();
  event.stopPropagation();
}

function onAnnotationMove(event) {
  if (!annotationDrag) return;
  const pointer = pointerPosition(event);
  const drag = annotationDrag;
  if (drag.part === 'body') {
    const dx = pointer.x - drag.pointer.x;
    const dy = pointer.y - drag.pointer.y;
    const start = pointFromMouse(drag.startXY.x + dx, drag.startXY.y + dy);
    const end = pointFromMouse(drag.endXY.x + dx, drag.endXY.y + dy);
    if (start && end) {
      drag.drawing.start = start;
      drag.drawing.end = end;
    }
  } else {
    const moved = pointFromMouse(pointer.x, pointer.y);
    if (moved) drag.drawing[drag.part] = moved;
  }
  event.preventDefault();
  event.stopPropagation();
  drawAnnotations();
}

function onAnnotationRelease(event) {
  if (!annotationDrag) return;
  const drawing = annotationDrag.drawing;
  annotationDrag = null;
  event.preventDefault();
  event.stopPropagation();
  drawAnnotations();
  post({ type: 'drawing', drawing: JSON.stringify(drawing) });
}

