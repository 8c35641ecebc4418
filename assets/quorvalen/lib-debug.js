/* A small console inside the page, for browsers without developer tools at
   hand (phones, television sets): it shows the page's script errors, failed
   loads of its resources and everything written to console.*, and runs
   commands typed into its input line. It is loaded first in the head, so
   it records from the start and builds its panel once the body exists.

   In the page: g_debug.log(...), g_debug.clear(), g_debug.show(),
   g_debug.hide(), g_debug.fold(true|false). */
(function () {
	'use strict';
	if (window.g_debug) return;

	var MAX_LINES = 500;
	var LEVELS = ['log', 'info', 'warn', 'error', 'debug'];
	var COLORS = { log: '#e0e0e0', info: '#9fd4ff', debug: '#a0a0a0', warn: '#ffcc66', error: '#ff7a7a', result: '#b6f0b0', command: '#ffffff' };

	var pending = [];              // lines recorded before the panel exists
	var panel = null, body = null, list = null, input = null, counter = null, fold_button = null;
	var b_folded = false;          // only the title line shows
	var errors = 0;
	var history = [], history_at = 0;
	var started = Date.now();
	var original = {};

	function time_text() {
		var ms = Date.now() - started;
		var s = Math.floor(ms / 1000);
		return ('    ' + s).slice(-4) + '.' + ('00' + (ms % 1000)).slice(-3);
	}

	function element_text(el) {
		var text = '<' + el.nodeName.toLowerCase();
		if (el.id) text += '#' + el.id;
		if (typeof el.className === 'string' && el.className) text += '.' + el.className.split(/\s+/).join('.');
		return text + '>';
	}

	// One value as text: errors with their stack, elements by tag, id and
	// classes, other objects as JSON where they allow it.
	function format(value) {
		if (typeof value === 'string') return value;
		if (value === undefined) return 'undefined';
		if (value === null) return 'null';
		if (value instanceof Error) return value.stack || (value.name + ': ' + value.message);
		if (typeof value === 'function') return 'function ' + (value.name || '') + '()';
		if (typeof Element !== 'undefined' && value instanceof Element) return element_text(value);
		if (typeof value === 'object') {
			try {
				var seen = [];
				return JSON.stringify(value, function (key, v) {
					if (typeof v === 'object' && v !== null) {
						if (seen.indexOf(v) >= 0) return '[circular]';
						seen.push(v);
						if (typeof Element !== 'undefined' && v instanceof Element) return element_text(v);
					}
					return v;
				});
			} catch (e) {
				return String(value);
			}
		}
		return String(value);
	}

	function join(args) {
		var parts = [];
		for (var i = 0; i < args.length; i++) parts.push(format(args[i]));
		return parts.join(' ');
	}

	function add(level, text) {
		if (level === 'error') errors++;
		var line = { level: level, time: time_text(), text: text };
		if (!list) {
			pending.push(line);
			if (pending.length > MAX_LINES) pending.shift();
			return;
		}
		show_line(line);
	}

	function show_line(line) {
		var row = document.createElement('div');
		row.style.cssText = 'white-space:pre-wrap;word-break:break-all;padding:1px 6px;border-bottom:1px solid rgba(255,255,255,0.08);color:' + (COLORS[line.level] || COLORS.log);
		row.setAttribute('data-level', line.level);
		var stamp = document.createElement('span');
		stamp.style.cssText = 'color:#808080;margin-right:6px';
		stamp.textContent = line.time;
		row.appendChild(stamp);
		row.appendChild(document.createTextNode(line.text));
		list.appendChild(row);
		while (list.childNodes.length > MAX_LINES) list.removeChild(list.firstChild);
		list.scrollTop = list.scrollHeight;
		update_counter();
	}

	function update_counter() {
		if (!counter) return;
		counter.textContent = errors ? errors + (errors === 1 ? ' error' : ' errors') : 'no errors';
		counter.style.color = errors ? '#ff7a7a' : '#9fd49f';
	}

	// console.* still reaches the browser's own console as well.
	LEVELS.forEach(function (level) {
		var c = window.console || (window.console = {});
		original[level] = typeof c[level] === 'function' ? c[level] : function () {};
		c[level] = function () {
			add(level, join(arguments));
			try { original[level].apply(c, arguments); } catch (e) { /* a host console that refuses */ }
		};
	});

	// Script errors, and (in the capture phase, where they arrive without
	// bubbling) resources that failed to load.
	window.addEventListener('error', function (ev) {
		var t = ev.target;
		if (t && t !== window && t.nodeName) {
			add('error', 'cannot load ' + element_text(t) + ' ' + (t.currentSrc || t.src || t.href || ''));
			return;
		}
		var where = ev.filename ? ' (' + ev.filename.replace(/^.*\//, '') + ':' + ev.lineno + ':' + ev.colno + ')' : '';
		add('error', (ev.error ? format(ev.error) : ev.message) + where);
	}, true);
	window.addEventListener('unhandledrejection', function (ev) {
		add('error', 'unhandled rejection: ' + format(ev.reason));
	});

	function run(command) {
		if (!command) return;
		history.push(command);
		history_at = history.length;
		add('command', '> ' + command);
		try {
			// Indirect eval: the command runs in the page's global scope.
			var result = (0, eval)(command);
			add('result', format(result));
		} catch (e) {
			add('error', format(e));
		}
	}

	function set_folded(b) {
		b_folded = !!b;
		if (!body) return;
		body.style.display = b_folded ? 'none' : '';
		fold_button.textContent = b_folded ? 'show' : 'hide';
	}

	function tool_button(text, action) {
		var b = document.createElement('button');
		b.type = 'button';
		b.textContent = text;
		b.style.cssText = 'margin-left:4px;padding:1px 8px;font:12px monospace;color:#fff;background:#444;border:1px solid #666;border-radius:3px;cursor:pointer';
		b.addEventListener('click', action);
		return b;
	}

	function build() {
		if (panel || !document.body) return;
		panel = document.createElement('div');
		panel.id = 'g_debug';
		panel.style.cssText = 'position:fixed;right:8px;bottom:8px;z-index:2147483647;width:min(560px,calc(100% - 16px));' +
			'background:rgba(20,20,24,0.92);color:#e0e0e0;font:12px/1.4 monospace;border:1px solid #555;border-radius:6px;' +
			'box-shadow:0 2px 12px rgba(0,0,0,0.5);text-align:left';
		var head = document.createElement('div');
		head.style.cssText = 'display:flex;align-items:center;padding:3px 6px;border-bottom:1px solid #555';
		var title = document.createElement('b');
		title.textContent = 'debug';
		title.style.marginRight = '8px';
		counter = document.createElement('span');
		counter.id = 'g_debug_errors';
		var gap = document.createElement('span');
		gap.style.flex = '1';
		head.appendChild(title);
		head.appendChild(counter);
		head.appendChild(gap);
		body = document.createElement('div');
		head.appendChild(tool_button('clear', function () { api.clear(); }));
		fold_button = tool_button('hide', function () { set_folded(body.style.display !== 'none'); });
		head.appendChild(fold_button);
		list = document.createElement('div');
		list.id = 'g_debug_lines';
		list.style.cssText = 'max-height:30vh;overflow:auto';
		input = document.createElement('input');
		input.type = 'text';
		input.placeholder = 'command (Enter runs it, Up and Down go through the earlier ones)';
		input.setAttribute('autocomplete', 'off');
		input.setAttribute('spellcheck', 'false');
		input.style.cssText = 'box-sizing:border-box;width:100%;margin:0;padding:4px 6px;border:0;border-top:1px solid #555;' +
			'background:#111;color:#fff;font:12px monospace;outline:none;border-radius:0 0 6px 6px';
		input.addEventListener('keydown', function (ev) {
			if (ev.key === 'Enter') {
				var command = input.value;
				input.value = '';
				run(command);
			} else if (ev.key === 'ArrowUp' && history_at > 0) {
				input.value = history[--history_at];
			} else if (ev.key === 'ArrowDown' && history_at < history.length) {
				history_at++;
				input.value = history_at < history.length ? history[history_at] : '';
			} else {
				return;
			}
			ev.preventDefault();
		});
		body.appendChild(list);
		body.appendChild(input);
		panel.appendChild(head);
		panel.appendChild(body);
		document.body.appendChild(panel);
		set_folded(b_folded);
		var lines = pending;
		pending = [];
		lines.forEach(show_line);
		update_counter();
		add('info', navigator.userAgent + ' | ' + window.innerWidth + 'x' + window.innerHeight +
			' @' + (window.devicePixelRatio || 1) + ' | ' + location.href);
	}

	var api = {
		log: function () { add('log', join(arguments)); },
		clear: function () {
			errors = 0;
			pending = [];
			if (list) list.textContent = '';
			update_counter();
		},
		show: function () { if (panel) panel.style.display = ''; },
		hide: function () { if (panel) panel.style.display = 'none'; },
		// Folds the panel to its title line (true) or opens it (false); may
		// be called before the panel exists.
		fold: set_folded,
		run: run,
		// The lines shown so far, as text: for tests and for copying.
		lines: function () {
			if (!list) return pending.map(function (l) { return l.text; });
			var out = [];
			for (var i = 0; i < list.childNodes.length; i++) {
				out.push(list.childNodes[i].lastChild.nodeValue);
			}
			return out;
		},
		errors: function () { return errors; }
	};
	window.g_debug = api;

	if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', build);
	else build();
})();
