// The drawing layer: the user's drawings on a canvas of their own over the price pane, dragged by
// their anchors or bodies, posted back when the button is released.
'use strict';

const FIB_RATIOS = [0, 0.236, 0.382, 0.5, 0.618, 0.786, 1];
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

function drawingXY(point) {
  if (!chart || !active.primary || !point) return null;
  let time;
  try {
    time = toTime(point.date);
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
  const paneHeight = panes.length ? panes[0].getHeight() : height;
  context.save();
  context.beginPath();
  context.rect(0, 0, width, paneHeight);
  context.clip();
  context.font = '11px -apple-system, sans-serif';
  for (const drawing of paintingOrder()) {
    const a = drawingXY(drawing.start);
    const b = drawingXY(drawing.end);
    if (!a || !b) continue;
    paintDrawing(context, drawing, a, b, width);
  }
  context.restore();
}

function paintDrawing(context, drawing, a, b, width) {
  const color = String(drawing.color || '#f5b85b');
  context.strokeStyle = color;
  context.fillStyle = color;
  context.lineWidth = Number(drawing.width) || 1;
  const kind = String(drawing.kind);
  const label = drawing.label === undefined || drawing.label === null ? '' : String(drawing.label);
  if (kind === 'rectangle') {
    context.globalAlpha = 0.15;
    context.fillRect(Math.min(a.x, b.x), Math.min(a.y, b.y), Math.abs(b.x - a.x), Math.abs(b.y - a.y));
    context.globalAlpha = 1;
    context.strokeRect(Math.min(a.x, b.x), Math.min(a.y, b.y), Math.abs(b.x - a.x), Math.abs(b.y - a.y));
  } else if (kind === 'fibonacci') {
    const left = Math.min(a.x, b.x);
    const right = Math.max(a.x, b.x);
    // One path for the seven lines: a single stroke instead of seven.
    context.beginPath();
    for (const level of FIB_RATIOS) {
      const y = a.y + (b.y - a.y) * level;
      context.moveTo(left, y);
      context.lineTo(right, y);
    }
    context.stroke();
    for (const level of FIB_RATIOS) context.fillText(String(level), right + 3, a.y + (b.y - a.y) * level);
  } else if (kind === 'text') {
    context.fillText(label, a.x, a.y);
  } else {
    const end = kind === 'ray' && b.x !== a.x ? rayEnd(a, b, width) : b;
    context.beginPath();
    context.moveTo(a.x, a.y);
    context.lineTo(end.x, end.y);
    context.stroke();
  }
  if (kind === 'measure') {
    context.fillText(measureText(drawing), (a.x + b.x) / 2, (a.y + b.y) / 2 - 6);
  } else if (kind !== 'text' && label) {
    context.fillText(label, a.x, a.y - 7);
  }
  if (!drawing.locked) {
    context.beginPath();
    for (const point of [a, b]) {
      context.moveTo(point.x + 3, point.y);
      context.arc(point.x, point.y, 3, 0, Math.PI * 2);
    }
    context.fill();
  }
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

