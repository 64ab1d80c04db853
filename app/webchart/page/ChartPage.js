// The chart page: draws each payload with the chart library, follows the latest bar, applies and
// reports time-range and crosshair sync, and posts every event to the application.
'use strict';

const LOAD_TIMEOUT_MS = 12000;
const RIGHT_OFFSET = 3;
const SYNC_THROTTLE_MS = 32;
const LIBRARY_MAKER_URL = 'https://www.tradingview.com/';

let chart = null;
let activeSeries = [];
const seriesRoles = new Map(); // series -> role name, for inspection
const rendered = { viewportKey: null, staticPayloadKey: null };
const active = {
  primary: null, volume: null, primaryBase: null, scale: 'linear', presentation: 'candles',
  liveQuoteLine: null, lastIndex: -1, dates: [], bars: [], timeIndex: new Map(), markers: []
};
let followLive = true;
let reportedAtPresent = null;
let synchronizing = false;
let lastSyncReport = 0;
let trailingSync = null;

function post(message) {
  if (typeof window.lumbrevaultPost === 'function') window.lumbrevaultPost(message);
}

function toTime(raw) {
  const text = String(raw);
  if (/^\d{4}-\d{2}-\d{2}$/.test(text)) return text;
  const ms = Date.parse(text);
  if (!Number.isFinite(ms)) throw new Error('Invalid chart date: ' + text);
  return Math.floor(ms / 1000);
}

function unixTime(time) {
  if (typeof time === 'number') return time;
  if (typeof time === 'string') {
    const ms = Date.parse(time);
    return Number.isFinite(ms) ? ms / 1000 : null;
  }
  if (time && typeof time === 'object' && 'year' in time && 'month' in time && 'day' in time)
    return Date.UTC(time.year, time.month - 1, time.day) / 1000;
  return null;
}

function usesBaseline(scale, base) {
  return Number.isFinite(base) && base !== 0 && (scale === 'percent' || scale === 'indexed');
}

function scaleValue(value, base) {
  if (!usesBaseline(active.scale, base)) return value;
  if (active.scale === 'percent') return (value / base - 1) * 100;
  return value / base * 100;
}

function inverseScaleValue(value, base) {
  if (!usesBaseline(active.scale, base)) return value;
  if (active.scale === 'percent') return base * (1 + value / 100);
  return base * value / 100;
}

function scaleCandle(candle, base) {
  return {
    open: scaleValue(Number(candle.open), base), high: scaleValue(Number(candle.high), base),
    low: scaleValue(Number(candle.low), base), close: scaleValue(Number(candle.close), base)
  };
}

function finiteOrNull(value) {
  return typeof value === 'number' && Number.isFinite(value) ? value : null;
}

function createChartOnce() {
  const LC = window.LightweightCharts;
  const host = document.getElementById('chart');
  const formatter = new Intl.NumberFormat(undefined, { maximumFractionDigits: 4 });
  chart = LC.createChart(host, {
    autoSize: true,
    layout: {
      background: { type: 'solid', color: '#091015' }, textColor: '#a9bac4', attributionLogo: false,
      panes: { separatorColor: '#26343c', separatorHoverColor: '#3a5968' }
    },
    grid: { vertLines: { color: '#18252c' }, horzLines: { color: '#18252c' } },
    rightPriceScale: { borderColor: '#31434d', autoScale: true, scaleMargins: { top: 0.08, bottom: 0.08 } },
    timeScale: { borderColor: '#31434d', timeVisible: true, rightOffset: RIGHT_OFFSET },
    crosshair: { mode: LC.CrosshairMode.Normal },
    localization: { priceFormatter: (price) => formatter.format(price) }
  });
  chart.timeScale().subscribeVisibleLogicalRangeChange(onVisibleRangeChange);
  chart.subscribeCrosshairMove((param) => {
    if (param && param.time !== undefined) reportSync(unixTime(param.time));
    drawAnnotations();
  });
  chart.subscribeClick(onChartClick);
}

function addSeries(role, definition, options, pane) {
  const series = chart.addSeries(definition, options, pane);
  activeSeries.push(series);
  seriesRoles.set(series, role);
  return series;
}

function lineOptions(color, width, extra) {
  return Object.assign({ color: color, lineWidth: width, priceLineVisible: false, lastValueVisible: false }, extra || {});
}

// Simple average over the last n closes, emitted from the n-th bar on.
function simpleAverage(times, closes, n) {
  const out = [];
  let sum = 0;
  for (let i = 0; i < closes.length; i++) {
    sum += closes[i];
    if (i >= n) sum -= closes[i - n];
    if (i >= n - 1) out.push({ time: times[i], value: scaleValue(sum / n, active.primaryBase) });
  }
  return out;
}

// Exponential average seeded with the first close, emitted from the n-th bar on.
function exponentialAverage(times, closes, n) {
  const out = [];
  const alpha = 2 / (n + 1);
  let ema = 0;
  for (let i = 0; i < closes.length; i++) {
    ema = i === 0 ? closes[0] : alpha * closes[i] + (1 - alpha) * ema;
    if (i >= n - 1) out.push({ time: times[i], value: scaleValue(ema, active.primaryBase) });
  }
  return out;
}

function bollingerBands(times, closes) {
  const upper = [];
  const lower = [];
  for (let i = 19; i < closes.length; i++) {
    let sum = 0;
    for (let j = i - 19; j <= i; j++) sum += closes[j];
    const mean = sum / 20;
    let squares = 0;
    for (let j = i - 19; j <= i; j++) squares += (closes[j] - mean) * (closes[j] - mean);
    const deviation = Math.sqrt(squares / 20);
    upper.push({ time: times[i], value: scaleValue(mean + 2 * deviation, active.primaryBase) });
    lower.push({ time: times[i], value: scaleValue(mean - 2 * deviation, active.primaryBase) });
  }
  return { upper: upper, lower: lower };
}

function updateLiveQuote(price) {
  const LC = window.LightweightCharts;
  const live = finiteOrNull(price);
  if (!active.primary || live === null || live <= 0) {
    if (active.liveQuoteLine && active.primary) active.primary.removePriceLine(active.liveQuoteLine);
    active.liveQuoteLine = null;
    return;
  }
  const scaled = scaleValue(live, active.primaryBase);
  if (active.liveQuoteLine) {
    active.liveQuoteLine.applyOptions({ price: scaled, axisLabelVisible: true });
    return;
  }
  active.liveQuoteLine = active.primary.createPriceLine({
    price: scaled, color: '#5bc0eb', lineWidth: 1, lineStyle: LC.LineStyle.Dashed, axisLabelVisible: true,
    title: 'Live quote'
  });
}

function addPrimarySeries(LC, presentation, bars) {
  // The closes as line points, made only for the presentations that draw a line.
  const closes = () => bars.map((bar) => ({ time: bar.time, value: bar.close }));
  switch (presentation) {
    case 'bars':
      return [addSeries('primary', LC.BarSeries, { upColor: '#20b486', downColor: '#ef5b5b', thinBars: false }, 0), bars];
    case 'line':
      return [addSeries('primary', LC.LineSeries, { color: '#5bc0eb', lineWidth: 2, priceLineVisible: true }, 0), closes()];
    case 'area':
      return [addSeries('primary', LC.AreaSeries, {
        lineColor: '#5bc0eb', topColor: '#5bc0eb66', bottomColor: '#5bc0eb08', lineWidth: 2
      }, 0), closes()];
    case 'baseline':
      return [addSeries('primary', LC.BaselineSeries, {
        baseValue: { type: 'price', price: bars.length ? bars[0].close : 0 },
        topLineColor: '#20b486', topFillColor1: '#20b48655', topFillColor2: '#20b48608',
        bottomLineColor: '#ef5b5b', bottomFillColor1: '#ef5b5b08', bottomFillColor2: '#ef5b5b55', lineWidth: 2
      }, 0), closes()];
    default:
      return [addSeries('primary', LC.CandlestickSeries, {
        upColor: '#20b486', downColor: '#ef5b5b', borderVisible: false, wickUpColor: '#20b486', wickDownColor: '#ef5b5b'
      }, 0), bars];
  }
}

function removeRenderedSeries() {
  active.primary = null;
  active.volume = null;
  active.liveQuoteLine = null;
  active.lastIndex = -1;
  active.markers = [];
  const old = activeSeries;
  activeSeries = [];
  seriesRoles.clear();
  for (const series of old) chart.removeSeries(series);
}

// The marker goes on the first bar dated on the decision day; intraday intervals get none.
function addRecommendationMarker(LC, payload, candles, bars) {
  const rec = payload.recommendation;
  if (!rec || !bars.length || typeof LC.createSeriesMarkers !== 'function') return;
  if (/[mh]$/.test(String(payload.interval || ''))) return;
  const day = String(rec.decisionDate || '').slice(0, 10);
  if (!day) return;
  const index = candles.findIndex((candle) => String(candle.date).startsWith(day));
  if (index < 0) return;
  const action = String(rec.action || '');
  const bearish = action.toLowerCase() === 'sell' || action.toLowerCase() === 'short';
  active.markers = [{
    time: bars[index].time, position: bearish ? 'aboveBar' : 'belowBar', color: bearish ? '#ef5b5b' : '#20b486',
    shape: bearish ? 'arrowDown' : 'arrowUp', text: action.toUpperCase() + ' ' + rec.confidence + '%'
  }];
  LC.createSeriesMarkers(active.primary, active.markers);
}

// The payload's text without its live quote member. The application's writer gives one text per
// payload (sorted keys, no spaces) and a quote inside a text value is escaped, so equal keys mean
// payloads that differ at most in the live quote, whether it is present or not.
function staticKeyOfText(text) {
  const at = text.indexOf('"liveQuotePrice":');
  if (at < 0) return text;
  let end = at + 17;
  while (end < text.length && text[end] !== ',' && text[end] !== '}') end++;
  const from = text[at - 1] === ',' ? at - 1 : at;
  const to = from === at && text[end] === ',' ? end + 1 : end;
  return text.slice(0, from) + text.slice(to);
}

// `staticKey`: the payload's static key when the caller has its text (see staticKeyOfText).
function rebuild(payload, staticKey) {
  const LC = window.LightweightCharts;
  if (!chart) createChartOnce();
  annotations = Array.isArray(payload.drawings) ? payload.drawings : [];
  requestAnimationFrame(drawAnnotations);

  if (staticKey === undefined) staticKey = JSON.stringify(Object.assign({}, payload, { liveQuotePrice: null }));
  if (staticKey === rendered.staticPayloadKey && active.primary) {
    updateLiveQuote(payload.liveQuotePrice);
    return;
  }
  const previousRange = chart.timeScale().getVisibleLogicalRange();
  const wasFollowing = followLive;
  const viewportKey = String(payload.symbol) + ':' + String(payload.interval);
  removeRenderedSeries();

  const candles = Array.isArray(payload.candles) ? payload.candles : [];
  const base = finiteOrNull(payload.primaryScaleBaseline);
  active.scale = String(payload.scale || 'linear');
  active.presentation = String(payload.presentation || 'candles');
  active.primaryBase = base;
  // Every per-bar list in one pass over the candles: a full render of years of bars pays for each pass.
  const times = [];
  const bars = [];
  const volumes = [];
  const closes = [];
  const dates = [];
  const timeIndex = new Map();
  for (let i = 0; i < candles.length; i++) {
    const candle = candles[i];
    const date = String(candle.date);
    const time = toTime(date);
    const open = Number(candle.open);
    const close = Number(candle.close);
    times.push(time);
    dates.push(date);
    closes.push(close);
    const bar = scaleCandle(candle, base);
    bar.time = time;
    bars.push(bar);
    volumes.push({ time: time, value: Number(candle.volume), color: close >= open ? '#20b48666' : '#ef5b5b66' });
    timeIndex.set(unixTime(time), i);
  }

  const [primary, primaryData] = addPrimarySeries(LC, active.presentation, bars);
  primary.setData(primaryData);
  active.primary = primary;
  active.lastIndex = bars.length - 1;
  active.dates = dates;
  active.bars = bars;
  active.timeIndex = timeIndex;

  const volume = addSeries('volume', LC.HistogramSeries, {
    priceFormat: { type: 'volume' }, priceScaleId: '', lastValueVisible: false, priceLineVisible: false
  }, 0);
  volume.priceScale().applyOptions({ scaleMargins: { top: 0.82, bottom: 0 } });
  volume.setData(volumes);
  active.volume = volume;

  const indicators = Array.isArray(payload.indicators) ? payload.indicators : [];
  const averages = [['sma20', '#f5b85b', 20, simpleAverage], ['sma50', '#5bc0eb', 50, simpleAverage],
    ['sma200', '#bd93f9', 200, simpleAverage], ['ema20', '#fb7185', 20, exponentialAverage]];
  for (const [name, color, length, compute] of averages) {
    if (!indicators.includes(name)) continue;
    addSeries(name, LC.LineSeries, lineOptions(color, 1), 0).setData(compute(times, closes, length));
  }
  if (indicators.includes('bollinger')) {
    const bands = bollingerBands(times, closes);
    const dashed = { lineStyle: LC.LineStyle.Dashed };
    addSeries('bollingerUpper', LC.LineSeries, lineOptions('#64748b', 1, dashed), 0).setData(bands.upper);
    addSeries('bollingerLower', LC.LineSeries, lineOptions('#64748b', 1, dashed), 0).setData(bands.lower);
  }

  const priceLine = (price, color) => primary.createPriceLine({
    price: scaleValue(Number(price), base), color: color, lineWidth: 1, lineStyle: LC.LineStyle.Dashed, axisLabelVisible: true
  });
  for (const level of payload.supportLevels || []) priceLine(level, '#f5b85b');
  for (const level of payload.fibonacciLevels || []) priceLine(level, '#64748b');
  updateLiveQuote(payload.liveQuotePrice);

  for (const line of payload.trendLines || []) {
    addSeries('trendLine', LC.LineSeries, lineOptions('#f5b85b', 2), 0).setData([
      { time: toTime(line.startDate), value: scaleValue(Number(line.startPrice), base) },
      { time: toTime(line.endDate), value: scaleValue(Number(line.endPrice), base) }
    ]);
  }

  const comparison = Array.isArray(payload.comparisonCandles) ? payload.comparisonCandles : [];
  const comparisonBase = finiteOrNull(payload.comparisonScaleBaseline);
  if ((active.scale === 'percent' || active.scale === 'indexed') && comparison.length > 1 && comparisonBase !== null) {
    addSeries('comparison', LC.LineSeries, lineOptions('#5bc0eb', 2, { title: String(payload.comparisonSymbol || '') }), 0)
      .setData(comparison.map((candle) => ({ time: toTime(candle.date), value: scaleValue(Number(candle.close), comparisonBase) })));
  }

  const rsi = Array.isArray(payload.rsi) ? payload.rsi : [];
  if (indicators.includes('rsi') && rsi.length) {
    addSeries('rsi', LC.LineSeries, { color: '#f5b85b', lineWidth: 2, priceLineVisible: false, title: 'RSI' }, 1)
      .setData(rsi.map((point) => ({ time: toTime(point.date), value: Number(point.value) })));
  }
  const macd = Array.isArray(payload.macd) ? payload.macd : [];
  if (indicators.includes('macd') && macd.length) {
    addSeries('macd', LC.HistogramSeries, { color: '#5bc0eb', priceLineVisible: false, title: 'MACD' }, 2)
      .setData(macd.map((point) => ({
        time: toTime(point.date), value: Number(point.value), color: Number(point.value) >= 0 ? '#20b486' : '#ef5b5b'
      })));
  }

  const studyPanes = new Map();
  for (const study of payload.studies || []) {
    let pane = 0;
    if (!study.overlay) {
      const group = String(study.id).split(':')[0];
      if (!studyPanes.has(group)) studyPanes.set(group, 3 + studyPanes.size);
      pane = studyPanes.get(group);
    }
    const points = (study.points || []).map((point) => ({
      time: toTime(point.date), value: study.overlay ? scaleValue(Number(point.value), base) : Number(point.value)
    }));
    addSeries('study:' + study.id, LC.LineSeries, { color: '#a78bfa', lineWidth: 1, priceLineVisible: false, title: String(study.title) }, pane)
      .setData(points);
  }

  addRecommendationMarker(LC, payload, candles, bars);

  chart.priceScale('right').applyOptions({
    autoScale: true,
    mode: active.scale === 'log' ? LC.PriceScaleMode.Logarithmic : LC.PriceScaleMode.Normal,
    scaleMargins: { top: 0.08, bottom: 0.22 }
  });

  applyWindowAfterRender(payload, viewportKey, previousRange, wasFollowing);
  rendered.viewportKey = viewportKey;
  rendered.staticPayloadKey = staticKey;
}

function applyWindowAfterRender(payload, viewportKey, previousRange, wasFollowing) {
  const last = active.lastIndex;
  if (viewportKey === rendered.viewportKey && previousRange && last >= 0) {
    const width = previousRange.to - previousRange.from;
    if (wasFollowing) {
      scrollToPresent(width);
      return;
    }
    const to = Math.min(previousRange.to, last + RIGHT_OFFSET);
    const range = { from: to - width, to: to };
    chart.timeScale().setVisibleLogicalRange(range);
    followLive = isAtPresent(range);
    reportViewport();
    return;
  }
  if (payload.visibleStartDate && last >= 0) {
    const start = unixTime(toTime(payload.visibleStartDate));
    const startIndex = active.timeIndex.has(start) ? active.timeIndex.get(start) : 0;
    scrollToPresent(last - startIndex + RIGHT_OFFSET);
    return;
  }
  chart.timeScale().fitContent();
  followLive = true;
  reportViewport();
}

function isAtPresent(range) {
  return !!range && active.lastIndex >= 0 && range.to >= active.lastIndex - 0.5;
}

function scrollToPresent(width) {
  if (active.lastIndex < 0) return;
  const span = Math.max(10, width || 0);
  const end = active.lastIndex + RIGHT_OFFSET;
  chart.timeScale().setVisibleLogicalRange({ from: end - span, to: end });
  followLive = true;
  reportViewport();
}

function onVisibleRangeChange(range) {
  if (!range || active.lastIndex < 0) return;
  const end = active.lastIndex + RIGHT_OFFSET;
  if (range.to > end + 0.01) {
    chart.timeScale().setVisibleLogicalRange({ from: end - (range.to - range.from), to: end });
    return;
  }
  followLive = isAtPresent(range);
  reportViewport();
  reportSync(null);
  drawAnnotations();
}

function reportViewport() {
  if (reportedAtPresent === followLive) return;
  reportedAtPresent = followLive;
  post({ type: 'viewport', atPresent: String(followLive) });
}

// At most one sync per 32 ms; a report inside the interval is sent when the interval ends.
function reportSync(crosshair) {
  if (synchronizing || !chart || !active.primary) return;
  const now = performance.now();
  const wait = lastSyncReport + SYNC_THROTTLE_MS - now;
  if (lastSyncReport > 0 && wait > 0) {
    const first = trailingSync === null;
    trailingSync = { crosshair: crosshair };
    if (first) setTimeout(sendTrailingSync, wait);
    return;
  }
  sendSync(crosshair);
}

function sendTrailingSync() {
  const pending = trailingSync;
  trailingSync = null;
  if (pending && !synchronizing && chart && active.primary) sendSync(pending.crosshair);
}

function sendSync(crosshair) {
  lastSyncReport = performance.now();
  const range = chart.timeScale().getVisibleRange();
  const from = range ? unixTime(range.from) : null;
  const to = range ? unixTime(range.to) : null;
  const text = (value) => (value === null || value === undefined || !Number.isFinite(value) ? '' : String(value));
  post({ type: 'sync', from: text(from), to: text(to), crosshair: text(crosshair) });
}

function lumbrevaultSynchronize(event) {
  if (!chart || !active.primary || !event || typeof event !== 'object') return;
  synchronizing = true;
  const bars = active.bars;
  if (Number.isFinite(event.from) && Number.isFinite(event.to) && event.to > event.from && bars.length) {
    const first = unixTime(bars[0].time);
    const last = unixTime(bars[bars.length - 1].time);
    const from = Math.max(event.from, first);
    const to = Math.min(event.to, last);
    if (to > from) chart.timeScale().setVisibleRange({ from: from, to: to });
  }
  if (Number.isFinite(event.crosshair)) {
    const index = active.timeIndex.get(event.crosshair);
    if (index === undefined) {
      chart.clearCrosshairPosition();
    } else {
      const data = active.primary.data()[index];
      const value = data && data.close !== undefined ? data.close : data && data.value;
      chart.setCrosshairPosition(value, bars[index].time, active.primary);
    }
  }
  // The library applies the range in its next frame, whose callback was queued before this one:
  // the echo is swallowed however late that frame comes, and the next move of the user's own is not.
  requestAnimationFrame(() => { synchronizing = false; });
}

function onChartClick(param) {
  if (!param || !param.point || param.time === undefined) return;
  if (param.paneIndex !== undefined && param.paneIndex !== 0) return;
  const point = pointFromMouse(param.point.x, param.point.y);
  if (point) post({ type: 'click', date: point.date, price: String(point.price) });
}

// A pointer position as the matched bar's own date text and a price above zero; nothing off the bars.
function pointFromMouse(x, y) {
  if (!chart || !active.primary) return null;
  const time = chart.timeScale().coordinateToTime(x);
  if (time === null || time === undefined) return null;
  const index = active.timeIndex.get(unixTime(time));
  if (index === undefined) return null;
  const value = active.primary.coordinateToPrice(y);
  if (value === null || value === undefined) return null;
  const price = inverseScaleValue(value, active.primaryBase);
  if (!Number.isFinite(price) || price <= 0) return null;
  return { date: active.dates[index], price: price };
}

function renderChartPayload(encoded) {
  try {
    const binary = atob(String(encoded));
    // ASCII bytes are their own UTF-8 text: only a payload with other bytes is decoded byte by byte.
    if (!/[\x80-\xff]/.test(binary)) {
      rebuild(JSON.parse(binary), staticKeyOfText(binary));
      return;
    }
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
    const text = new TextDecoder('utf-8', { fatal: true }).decode(bytes);
    rebuild(JSON.parse(text), staticKeyOfText(text));
  } catch (error) {
    post({ type: 'error', message: String((error && error.message) || error) });
  }
}

function lumbrevaultScrollToPresent() {
  if (!chart) return false;
  const range = chart.timeScale().getVisibleLogicalRange();
  scrollToPresent(range ? range.to - range.from : null);
  return true;
}

function lumbrevaultRendererState() {
  const range = chart ? chart.timeScale().getVisibleLogicalRange() : null;
  return {
    libraryLoaded: !!window.LightweightCharts,
    rendered: !!active.primary,
    seriesCount: activeSeries.length,
    scale: active.scale,
    presentation: active.presentation,
    liveQuoteVisible: !!active.liveQuoteLine,
    volumeScaleMargins: active.volume ? active.volume.priceScale().options().scaleMargins : null,
    followLive: followLive,
    lastIndex: active.lastIndex,
    visibleFrom: range ? range.from : null,
    visibleTo: range ? range.to : null
  };
}

window.renderChartPayload = renderChartPayload;
window.lumbrevaultScrollToPresent = lumbrevaultScrollToPresent;
window.lumbrevaultSynchronize = lumbrevaultSynchronize;
window.lumbrevaultRendererState = lumbrevaultRendererState;

// Page start: the drawing layer, then "ready" when the library is present, else the load error later.
setupDrawingLayer();
if (window.LightweightCharts) {
  post({ type: 'ready' });
} else {
  setTimeout(() => {
    if (!window.LightweightCharts) post({ type: 'error', message: 'Interactive chart did not load within 12 seconds' });
  }, LOAD_TIMEOUT_MS);
}
