
// The page's side of the bridge: one post function over the web channel, queued until it connects.
(function () {
  'use strict';
  var queue = [];
  var receiver = null;
  function flush() {
    while (receiver && queue.length) receiver.post(queue.shift());
  }
  function connect() {
    if (!(window.qt && window.qt.webChannelTransport) || typeof QWebChannel !== 'function') {
      setTimeout(connect, 5);
      return;
    }
    new QWebChannel(window.qt.webChannelTransport, function (channel) {
      receiver = channel.objects.lumbrevault || null;
      flush();
    });
  }
  Object.defineProperty(window, 'lumbrevaultPost', {
    value: function (message) { queue.push(message); flush(); },
    writable: false, configurable: false, enumerable: false
  });
  connect();
})();
