// The report page of tweyn-compare: the summary, a sortable and filterable
// table of every frame shown a page at a time, and a full-size view of a
// frame with a wiper between its two images. The data comes from data.js
// (window.tweynReport); nothing is loaded from the network.
(function () {
  'use strict';
  var report = window.tweynReport;
  var pageSize = 100;
  // Columns left out of the table (they are in the CSV and JSON output).
  var hidden = { first_width: 1, first_height: 1, second_width: 1, second_height: 1, peak: 1,
                 max_red: 1, max_green: 1, max_blue: 1, box_x: 1, box_y: 1, box_width: 1, box_height: 1 };
  var state = { sort: 0, descending: false, filter: '', status: '', page: 0 };
  var columns = report.columns;
  var statusColumn = columns.indexOf('status');
  var firstColumn = columns.indexOf('first');
  var secondColumn = columns.indexOf('second');
  var shown = [];
  var view = null;

  function el(tag, attrs, text) {
    var e = document.createElement(tag);
    for (var k in attrs) e.setAttribute(k, attrs[k]);
    if (text !== undefined) e.textContent = text;
    return e;
  }

  function sortValue(v) {
    if (v === null || v === undefined) return -Infinity;
    if (v === 'inf') return Infinity;
    return v;
  }

  function compare(a, b) {
    var x = sortValue(a[state.sort]), y = sortValue(b[state.sort]);
    var r;
    if (typeof x === 'number' && typeof y === 'number') r = x - y;
    else if (typeof x === 'number') r = -1;
    else if (typeof y === 'number') r = 1;
    else r = x < y ? -1 : x > y ? 1 : 0;
    if (r === 0) r = a[0] - b[0];
    return state.descending ? -r : r;
  }

  function refilter() {
    var text = state.filter.toLowerCase();
    shown = report.rows.filter(function (row) {
      var s = row[statusColumn];
      if (state.status === 'problems' && (s === 'identical' || s === 'within')) return false;
      if (state.status && state.status !== 'problems' && s !== state.status) return false;
      if (!text) return true;
      return String(row[firstColumn] || '').toLowerCase().indexOf(text) >= 0 ||
             String(row[secondColumn] || '').toLowerCase().indexOf(text) >= 0;
    });
    shown.sort(compare);
    var pages = Math.max(1, Math.ceil(shown.length / pageSize));
    state.page = Math.min(state.page, pages - 1);
  }

  function cellText(name, v) {
    if (v === null || v === undefined) return '';
    if (name === 'differing_share' && typeof v === 'number') return (100 * v).toFixed(4) + ' %';
    return String(v);
  }

  function thumbs(row) {
    var td = el('td', { 'class': 'thumbs' });
    var images = report.images[row[0]];
    if (!images) return td;
    ['first', 'second', 'diff'].forEach(function (kind) {
      var a = el('a', { href: '#frame=' + row[0] + '&show=' + kind, title: kind });
      a.appendChild(el('img', { src: images + '-' + kind + '-thumb.png', alt: kind, 'class': 'thumb ' + kind }));
      td.appendChild(a);
    });
    return td;
  }

  function renderTable() {
    var head = document.querySelector('#frames thead tr');
    head.textContent = '';
    columns.forEach(function (name, i) {
      if (hidden[name]) return;
      var th = el('th', { 'data-column': name }, name.replace(/_/g, ' '));
      if (i === state.sort) th.setAttribute('aria-sort', state.descending ? 'descending' : 'ascending');
      th.addEventListener('click', function () {
        if (state.sort === i) state.descending = !state.descending;
        else { state.sort = i; state.descending = false; }
        refilter();
        renderTable();
      });
      head.appendChild(th);
    });
    head.appendChild(el('th', {}, 'images'));

    var body = document.querySelector('#frames tbody');
    var rows = document.createDocumentFragment();
    shown.slice(state.page * pageSize, (state.page + 1) * pageSize).forEach(function (row) {
      var tr = el('tr', { 'class': row[statusColumn], 'data-frame': row[0] });
      columns.forEach(function (name, i) {
        if (hidden[name]) return;
        var kind = typeof row[i] === 'number' || row[i] === 'inf' ? 'num' : (name === 'first' || name === 'second') ? 'name' : name;
        tr.appendChild(el('td', { 'class': kind }, cellText(name, row[i])));
      });
      tr.appendChild(thumbs(row));
      rows.appendChild(tr);
    });
    body.textContent = '';
    body.appendChild(rows);
    var pages = Math.max(1, Math.ceil(shown.length / pageSize));
    document.getElementById('page').textContent = 'page ' + (state.page + 1) + ' of ' + pages;
    document.getElementById('count').textContent = shown.length + ' of ' + report.rows.length + ' frames';
    document.getElementById('prev').disabled = state.page === 0;
    document.getElementById('next').disabled = state.page >= pages - 1;
  }

  function renderSummary() {
    var dl = document.getElementById('summary');
    var s = report.summary;
    [['frames', s.frames], ['identical', s.identical], ['within tolerance', s.within], ['beyond', s.beyond],
     ['missing', s.missing], ['errors', s.errors]].concat(s.pairing ? [['paired by', s.pairing], ['listing', s.listing]] : [])
      .forEach(function (item) {
        var div = el('div', { 'data-key': item[0] });
        div.appendChild(el('dt', {}, item[0]));
        div.appendChild(el('dd', {}, String(item[1])));
        dl.appendChild(div);
      });
    document.getElementById('options').textContent = 'tweyn-compare ' + report.arguments.join(' ');
  }

  // Full-size view: "#frame=N&show=first|second|diff".
  function setWiper(permille) {
    var stage = document.getElementById('stage');
    var layer = document.getElementById('first-layer');
    var width = Math.max(document.getElementById('first-full').naturalWidth,
                         document.getElementById('second-full').naturalWidth);
    stage.style.minWidth = width + 'px';
    layer.style.width = Math.round(width * permille / 1000) + 'px';
  }

  function showMode(mode) {
    view.mode = mode;
    var layer = document.getElementById('first-layer');
    var second = document.getElementById('second-full');
    var diff = document.getElementById('diff-full');
    layer.hidden = mode === 'second' || mode === 'diff';
    second.hidden = mode === 'diff';
    diff.hidden = mode !== 'diff';
    if (mode === 'first') layer.style.width = 'auto';
    if (mode === 'wiper') setWiper(+document.getElementById('wiper').value);
    document.getElementById('viewer-mode').textContent = mode;
  }

  function openView() {
    var m = /^#frame=(\d+)(?:&show=(\w+))?$/.exec(location.hash);
    var viewer = document.getElementById('viewer');
    if (!m || !report.images[m[1]]) {
      viewer.hidden = true;
      view = null;
      return;
    }
    var base = report.images[m[1]];
    view = { frame: +m[1], mode: 'wiper' };
    var row = report.rows.filter(function (r) { return r[0] === view.frame; })[0];
    document.getElementById('viewer-title').textContent =
      'frame ' + view.frame + ': ' + row[firstColumn] + ' / ' + row[secondColumn] + ' (' + row[statusColumn] + ')';
    var loaded = 0;
    ['first', 'second', 'diff'].forEach(function (kind) {
      var img = document.getElementById(kind + '-full');
      img.onload = function () { if (++loaded === 3) showMode(view.mode); };
      img.src = base + '-' + kind + '.png';
    });
    viewer.hidden = false;
    showMode(m[2] === 'diff' ? 'diff' : 'wiper');
  }

  function toggle() {
    if (!view) return;
    showMode(view.mode === 'first' ? 'second' : 'first');
  }

  document.getElementById('filter').addEventListener('input', function (e) {
    state.filter = e.target.value; state.page = 0; refilter(); renderTable();
  });
  document.getElementById('status').addEventListener('change', function (e) {
    state.status = e.target.value; state.page = 0; refilter(); renderTable();
  });
  document.getElementById('prev').addEventListener('click', function () { state.page--; renderTable(); });
  document.getElementById('next').addEventListener('click', function () { state.page++; renderTable(); });
  document.getElementById('wiper').addEventListener('input', function (e) {
    if (view && view.mode !== 'wiper') showMode('wiper');
    setWiper(+e.target.value);
  });
  document.getElementById('toggle').addEventListener('click', toggle);
  document.getElementById('show-diff').addEventListener('click', function () {
    if (view) showMode(view.mode === 'diff' ? 'wiper' : 'diff');
  });
  document.addEventListener('keydown', function (e) {
    if (!view || e.target.tagName === 'INPUT' && e.target.type !== 'range') return;
    if (e.key === 't' || e.key === 'T') toggle();
    else if (e.key === 'd' || e.key === 'D') showMode(view.mode === 'diff' ? 'wiper' : 'diff');
    else if (e.key === 'Escape') location.hash = '';
  });
  window.addEventListener('hashchange', openView);

  renderSummary();
  refilter();
  renderTable();
  openView();
})();
