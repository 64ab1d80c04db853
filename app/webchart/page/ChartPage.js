// The chart page: draws each payload with the chart library, adds each replay step's cut to what it
// drew, follows the latest bar, applies and reports time-range and crosshair sync, and posts every
// event to the application.
'use strict';

const LOAD_TIMEOUT_MS = 12000;
const RIGHT_OFFSET = 3;
const SYNC_THROTTLE_MS = 32;
const LIBRARY_MAKER_URL = 'https://www.tradingview.com/';

let chart = null;
let activeSeries = [];
const seriesRoles = new Map(); // series -> role name, for inspection
// The payload last drawn, with every cut since appended to it.
const rendered = { viewportKey: null, staticPayloadKey: null, payload: null };
// lines: the series the page computes from the closes; comparison, rsi, macd and studies: the series a
// cut appends to.
const active = {
  primary: null, volume: null, primaryBase: null, scale: 'linear', presentation: 'candles',
  liveQuoteLine: null, lastIndex: -1, dates: [], bars: [], timeIndex: new Map(), markers: [],
  lines: [], comparison: null, rsi: null, macd: null, studies: []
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

// Whether bars of this interval stand for hours or minutes rather than whole days.
function intradayInterval(interval) {
  return /[mh]$/.test(String(interval || ''));
}

// The time under the crosshair and on the axis as the application writes it: a daily bar is its
// day (its calendar day at GMT, as the provider stamps the session), an intraday bar its day and
// time of day; both in the locale the payload names. Prices carry the instrument's decimals.
const displayFormat = { key: null };

function applyDisplayFormat(payload) {
  const locale = typeof payload.locale === 'string' && payload.locale ? payload.locale : undefined;
  const decimals = Number.isInteger(payload.priceDecimals) ? payload.priceDecimals : 2;
  const intraday = intradayInterval(payload.interval);
  const key = JSON.stringify([locale || null, decimals, intraday]);
  if (key === displayFormat.key) return;
  displayFormat.key = key;
  const zone = intraday ? {} : { timeZone: 'UTC' };
  const price = new Intl.NumberFormat(locale, { minimumFractionDigits: decimals, maximumFractionDigits: decimals });
  const stamp = new Intl.DateTimeFormat(locale, Object.assign({ dateStyle: 'short' }, intraday ? { timeStyle: 'short' } : {}, zone));
  const year = new Intl.DateTimeFormat(locale, Object.assign({ year: 'numeric' }, zone));
  const day = new Intl.DateTimeFormat(locale, Object.assign({ month: 'short', day: 'numeric' }, zone));
  // A month mark names its month as the day marks beside it do: a month alone takes another form in
  // some languages (German "Jul" against "15. Juli").
  const month = {
    format: (at) => {
      const part = day.formatToParts(at).find((piece) => piece.type === 'month');
      return part ? part.value : '';
    }
  };
  const clock = new Intl.DateTimeFormat(locale, { hour: '2-digit', minute: '2-digit' });
  const instant = (time) => {
    const seconds = unixTime(time);
    return seconds === null ? null : new Date(seconds * 1000);
  };
  chart.applyOptions({
    localization: {
      locale: locale,
      priceFormatter: (value) => price.format(value),
      timeFormatter: (time) => {
        const at = instant(time);
        return at ? stamp.format(at) : '';
      }
    },
    timeScale: {
      timeVisible: intraday,
      secondsVisible: false,
      tickMarkFormatter: (time, type) => {
        const at = instant(time);
        if (!at) return null;
        const LC = window.LightweightCharts;
        if (type === LC.TickMarkType.Year) return year.format(at);
        if (type === LC.TickMarkType.Month) return month.format(at);
        // A daily bar has no time of day to show, however closely the axis is zoomed.
        if (type === LC.TickMarkType.DayOfMonth || !intraday) return day.format(at);
        return clock.format(at);
      }
    }
  });
}

function createChartOnce() {
  const LC = window.LightweightCharts;
  const host = document.getElementById('chart');
  chart = LC.createChart(host, {
    autoSize: true,
    layout: {
      background: { type: 'solid', color: '#091015' }, textColor: '#a9bac4', attributionLogo: false,
      panes: { separatorColor: '#26343c', separatorHoverColor: '#3a5968' }
    },
    grid: { vertLines: { color: '#18252c' }, horzLines: { color: '#18252c' } },
    rightPriceScale: { borderColor: '#31434d', autoScale: true, scaleMargins: { top: 0.08, bottom: 0.08 } },
    timeScale: { borderColor: '#31434d', rightOffset: RIGHT_OFFSET },
    crosshair: { mode: LC.CrosshairMode.Normal }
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
  active.lines = [];
  active.comparison = null;
  active.rsi = null;
  active.macd = null;
  active.studies = [];
  const old = activeSeries;
  activeSeries = [];
  seriesRoles.clear();
  for (const series of old) chart.removeSeries(series);
}

// The data point of one bar, one candle's volume, one comparison candle, study point or metric point.
function primaryItem(bar) {
  const closes = active.presentation === 'line' || active.presentation === 'area' || active.presentation === 'baseline';
  return closes ? { time: bar.time, value: bar.close } : bar;
}

function volumeItem(candle, time) {
  return {
    time: time, value: Number(candle.volume),
    color: Number(candle.close) >= Number(candle.open) ? '#20b48666' : '#ef5b5b66'
  };
}

function comparisonItem(candle, base) {
  return { time: toTime(candle.date), value: scaleValue(Number(candle.close), base) };
}

function studyItem(point, overlay, base) {
  return { time: toTime(point.date), value: overlay ? scaleValue(Number(point.value), base) : Number(point.value) };
}

function rsiItem(point) {
  return { time: toTime(point.date), value: Number(point.value) };
}

function macdItem(point) {
  return { time: toTime(point.date), value: Number(point.value), color: Number(point.value) >= 0 ? '#20b486' : '#ef5b5b' };
}

function drawsComparison(payload) {
  const scale = String(payload.scale || 'linear');
  const comparison = Array.isArray(payload.comparisonCandles) ? payload.comparisonCandles : [];
  return (scale === 'percent' || scale === 'indexed') && comparison.length > 1 &&
    finiteOrNull(payload.comparisonScaleBaseline) !== null;
}

// RSI and MACD need both their indicator and points.
function drawsMetric(payload, name) {
  const indicators = Array.isArray(payload.indicators) ? payload.indicators : [];
  return indicators.includes(name) && Array.isArray(payload[name]) && payload[name].length > 0;
}

// A line the page computes from the closes: `points` gives all of it, of which the chart holds `count`.
function addComputedLine(series, points, times, closes) {
  const data = points(times, closes);
  series.setData(data);
  active.lines.push({ series: series, points: points, count: data.length });
}

// The marker goes on the first bar dated on the decision day; intraday intervals get none.
function addRecommendationMarker(LC, payload, dates, bars) {
  const rec = payload.recommendation;
  if (!rec || !bars.length || typeof LC.createSeriesMarkers !== 'function') return;
  if (intradayInterval(payload.interval)) return;
  const day = String(rec.decisionDate || '').slice(0, 10);
  if (!day) return;
  const index = dates.findIndex((date) => date.startsWith(day));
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
  applyDisplayFormat(payload);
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
    const close = Number(candle.close);
    times.push(time);
    dates.push(date);
    closes.push(close);
    const bar = scaleCandle(candle, base);
    bar.time = time;
    bars.push(bar);
    volumes.push(volumeItem(candle, time));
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
    addComputedLine(addSeries(name, LC.LineSeries, lineOptions(color, 1), 0), (t, c) => compute(t, c, length), times, closes);
  }
  if (indicators.includes('bollinger')) {
    const dashed = { lineStyle: LC.LineStyle.Dashed };
    addComputedLine(addSeries('bollingerUpper', LC.LineSeries, lineOptions('#64748b', 1, dashed), 0),
      (t, c) => bollingerBands(t, c).upper, times, closes);
    addComputedLine(addSeries('bollingerLower', LC.LineSeries, lineOptions('#64748b', 1, dashed), 0),
      (t, c) => bollingerBands(t, c).lower, times, closes);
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

  if (drawsComparison(payload)) {
    const comparisonBase = finiteOrNull(payload.comparisonScaleBaseline);
    const series = addSeries('comparison', LC.LineSeries, lineOptions('#5bc0eb', 2, { title: String(payload.comparisonSymbol || '') }), 0);
    series.setData(payload.comparisonCandles.map((candle) => comparisonItem(candle, comparisonBase)));
    active.comparison = { series: series, base: comparisonBase };
  }

  if (drawsMetric(payload, 'rsi')) {
    active.rsi = addSeries('rsi', LC.LineSeries, { color: '#f5b85b', lineWidth: 2, priceLineVisible: false, title: 'RSI' }, 1);
    active.rsi.setData(payload.rsi.map(rsiItem));
  }
  if (drawsMetric(payload, 'macd')) {
    active.macd = addSeries('macd', LC.HistogramSeries, { color: '#5bc0eb', priceLineVisible: false, title: 'MACD' }, 2);
    active.macd.setData(payload.macd.map(macdItem));
  }

  const studyPanes = new Map();
  for (const study of payload.studies || []) {
    let pane = 0;
    if (!study.overlay) {
      const group = String(study.id).split(':')[0];
      if (!studyPanes.has(group)) studyPanes.set(group, 3 + studyPanes.size);
      pane = studyPanes.get(group);
    }
    const series = addSeries('study:' + study.id, LC.LineSeries, { color: '#a78bfa', lineWidth: 1, priceLineVisible: false, title: String(study.title) }, pane);
    series.setData((study.points || []).map((point) => studyItem(point, study.overlay, base)));
    active.studies.push({ series: series, overlay: study.overlay });
  }

  addRecommendationMarker(LC, payload, active.dates, bars);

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

// The text of a JSON document sent as base64 of its UTF-8 bytes.
function decodeText(encoded) {
  const binary = atob(String(encoded));
  // ASCII bytes are their own UTF-8 text: only a document with other bytes is decoded byte by byte.
  if (!/[\x80-\xff]/.test(binary)) return binary;
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
}

function renderChartPayload(encoded) {
  try {
    const text = decodeText(encoded);
    rendered.payload = JSON.parse(text);
    rebuild(rendered.payload, staticKeyOfText(text));
  } catch (error) {
    post({ type: 'error', message: String((error && error.message) || error) });
  }
}

// The series of the drawn payload beside the parts of a cut that continue them, in one order.
function cutParts(held, cut) {
  const studies = Array.isArray(held.studies) ? held.studies : [];
  const studyParts = Array.isArray(cut.studies) ? cut.studies : [];
  if (studyParts.length !== studies.length) throw new Error('Chart update does not continue the drawn chart');
  const parts = [[held.candles, cut.candles], [held.comparisonCandles, cut.comparisonCandles], [held.rsi, cut.rsi],
    [held.macd, cut.macd]].concat(studies.map((study, i) => [study.points, studyParts[i]]));
  for (const [list, part] of parts) {
    if (!Array.isArray(list) || !part || !Array.isArray(part.added) || part.from !== list.length)
      throw new Error('Chart update does not continue the drawn chart');
  }
  return parts;
}

// A replay step: the cut's points join the drawn payload, and the chart shows what a full render of it
// would. The series take the new points through the library's update; a step that changes how they
// are drawn (a new baseline on a relative scale, a series that appears, the first bars) redraws whole.
function applyCut(cut) {
  const LC = window.LightweightCharts;
  const held = rendered.payload;
  if (!chart || !active.primary || !held) throw new Error('Chart update without a drawn chart');
  const parts = cutParts(held, cut);
  const before = {
    bars: held.candles.length, comparison: drawsComparison(held), rsi: drawsMetric(held, 'rsi'),
    macd: drawsMetric(held, 'macd'), primaryBase: held.primaryScaleBaseline, comparisonBase: held.comparisonScaleBaseline
  };
  for (const [list, part] of parts) {
    for (const item of part.added) list.push(item);
  }
  for (const key of ['liveQuotePrice', 'visibleStartDate', 'primaryScaleBaseline', 'comparisonScaleBaseline'])
    held[key] = cut[key];
  if (!parts.some(([, part]) => part.added.length)) {
    requestAnimationFrame(drawAnnotations);
    updateLiveQuote(held.liveQuotePrice);
    return;
  }
  rendered.staticPayloadKey = null;
  const relative = active.scale === 'percent' || active.scale === 'indexed';
  if (before.bars === 0 || before.comparison !== drawsComparison(held) || before.rsi !== drawsMetric(held, 'rsi') ||
      before.macd !== drawsMetric(held, 'macd') ||
      (relative && (before.primaryBase !== held.primaryScaleBaseline ||
        before.comparisonBase !== held.comparisonScaleBaseline))) {
    rebuild(held);
    return;
  }
  requestAnimationFrame(drawAnnotations);
  const previousRange = chart.timeScale().getVisibleLogicalRange();
  const wasFollowing = followLive;
  // As in a full render, range changes while the series grow are not the user's.
  active.lastIndex = -1;
  active.primaryBase = finiteOrNull(held.primaryScaleBaseline);
  const base = active.primaryBase;
  for (const candle of cut.candles.added) {
    const time = toTime(candle.date);
    const bar = Object.assign({ time: time }, scaleCandle(candle, base));
    active.timeIndex.set(unixTime(time), active.bars.length);
    active.bars.push(bar);
    active.dates.push(String(candle.date));
    active.primary.update(primaryItem(bar));
    active.volume.update(volumeItem(candle, time));
  }
  const times = active.bars.map((bar) => bar.time);
  const closes = held.candles.map((candle) => Number(candle.close));
  for (const line of active.lines) {
    const points = line.points(times, closes);
    for (let k = line.count; k < points.length; k++) line.series.update(points[k]);
    line.count = points.length;
  }
  if (active.comparison) {
    const comparison = active.comparison;
    for (const candle of cut.comparisonCandles.added) comparison.series.update(comparisonItem(candle, comparison.base));
  }
  if (active.rsi) for (const point of cut.rsi.added) active.rsi.update(rsiItem(point));
  if (active.macd) for (const point of cut.macd.added) active.macd.update(macdItem(point));
  active.studies.forEach((study, i) => {
    for (const point of cut.studies[i].added) study.series.update(studyItem(point, study.overlay, base));
  });
  if (!active.markers.length) addRecommendationMarker(LC, held, active.dates, active.bars);
  active.lastIndex = active.bars.length - 1;
  updateLiveQuote(held.liveQuotePrice);
  applyWindowAfterRender(held, rendered.viewportKey, previousRange, wasFollowing);
}

function renderChartCut(encoded) {
  try {
    applyCut(JSON.parse(decodeText(encoded)));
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
window.renderChartCut = renderChartCut;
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
