/* The listing page's media browser: plays audio in a bar across the top,
   video below the list and pictures in a full-window viewer, without
   leaving the listing. The page gives every entry link the name "links" and
   every date cell the name "dates", in the same order; an entry's index is
   its position in that list. */
(function () {
	'use strict';

	var KINDS = [
		['audio', ['aif', 'aiff', 'flac', 'm4a', 'mp3', 'mpa', 'mpga', 'oga', 'ogg', 'wav']],
		['video', ['avi', 'm4v', 'mov', 'mp2', 'mp4', 'mpeg', 'mpg', 'ogm', 'ogv', 'webm']],
		['picture', ['apng', 'avif', 'bmp', 'gif', 'ico', 'jpg', 'jpeg', 'png', 'tga', 'tif', 'tiff', 'webp']]
	];
	var ERROR_TEXTS = ['', 'Playback aborted', 'Network error', 'Decode error', 'Unsupported type'];
	var MEDIA_ERR_NETWORK = 2, MEDIA_ERR_DECODE = 3, MEDIA_ERR_SRC_NOT_SUPPORTED = 4;

	var SAVE_MS = 3000;           // resume position kept this often while playing
	var RETRY_MS = 3000;          // a network error tries the same entry again
	var LOADING_MS = 100;         // "loading..." only for pictures slower than this
	var PICTURE_SKIP_MS = 1000;   // a picture that cannot be opened is left after this
	var SLIDE_MS = 10000;
	var WHEEL_STEP_MS = 200;      // the viewer takes at most one wheel step this often
	var DRAG_AFTER_WHEEL_MS = 1000;
	var DRAG_PX = 100;
	var DBLCLICK_AFTER_SEEK_MS = 100;
	var RESIZE_MS = 200;
	var SEEK_KEY_S = 5;
	var SEEK_WHEEL_S = 9.6;       // per standard wheel step
	var VOLUME_STEP = 0.12;
	var WHEEL_TINY = 4;           // pixels; touchpads send a stream of these

	var entries = [];
	var dominant = '';
	var last_used = -1;           // index of the entry started last
	var direction = 1;            // of the last Up or Down step
	var audio = null, video = null, view = null;
	var resize_timer = 0;

	function now() { return Date.now(); }

	// Only a page opened with ?debug has the console that shows these.
	function log(text) {
		if (window.g_debug && window.console) console.info('media: ' + text);
	}

	function decode(text) {
		try { return decodeURIComponent(text); } catch (e) { return text; }
	}

	function kind_of_extension(ext) {
		for (var k = 0; k < KINDS.length; k++) {
			if (KINDS[k][1].indexOf(ext) >= 0) return KINDS[k][0];
		}
		return '';
	}

	function kind_of(address) {
		var dot = address.lastIndexOf('.');
		return dot < 0 ? '' : kind_of_extension(address.substring(dot + 1).toLowerCase());
	}

	function ancestor(node, tag) {
		while (node && node.nodeName !== tag) node = node.parentNode;
		return node;
	}

	function add_class(node, name) { if (node) node.classList.add(name); }
	function remove_class(node, name) { if (node) node.classList.remove(name); }

	// The directory part of the page's own address, with its trailing '/'.
	function directory_address() {
		var path = location.pathname;
		return path.substring(0, path.lastIndexOf('/') + 1);
	}

	// The address that reopens this page on the entry: /dir/?name.
	function media_link(entry) {
		return directory_address() + '?' + entry.query;
	}

	/* ---------- entry marks in the listing ---------- */

	function mark(entry, state) {
		var row = entry.row;
		remove_class(row, 'st_play');
		remove_class(row, 'st_pause');
		if (state === 'play') {
			entry.b_failed = false;
			remove_class(row, 'st_fail');
			if (entry.date) {
				entry.date.textContent = entry.date_text;
				remove_class(entry.date, 'st_error');
			}
			entry.link.removeAttribute('title');
			add_class(row, 'st_play');
		} else if (state === 'pause') {
			add_class(row, 'st_pause');
		} else if (entry.b_failed) {
			add_class(row, 'st_fail');
		}
	}

	function mark_failed(entry, text, message) {
		entry.b_failed = true;
		remove_class(entry.row, 'st_play');
		remove_class(entry.row, 'st_pause');
		add_class(entry.row, 'st_fail');
		if (entry.date) {
			entry.date.textContent = text;
			add_class(entry.date, 'st_error');
		}
		entry.link.title = message || text;
	}

	/* ---------- walking the list ---------- */

	// The next entry from `from` in direction dir that is media (of `kind`
	// when given) and has not failed, wrapping at both ends; it may be the
	// entry itself when it is the only one. Null when there is none.
	function step(from, dir, kind) {
		var n = entries.length;
		for (var k = 1; k <= n; k++) {
			var e = entries[(((from + dir * k) % n) + n) % n];
			if (e.kind && !e.b_failed && (!kind || e.kind === kind)) return e;
		}
		return null;
	}

	// The first playable entry of `kind` at or after index `from`.
	function first_at_or_after(from, kind) {
		return step(Math.max(from, 0) - 1, 1, kind);
	}

	/* ---------- the address bar ---------- */

	function replace_address(url) {
		if (url === location.href) return;
		try { history.replaceState(history.state, '', url); } catch (e) { /* a file: page */ }
	}

	// While a picture is shown or an audio entry plays the address is its
	// media link; otherwise the query of a media link is dropped again.
	function update_address() {
		var entry = null;
		if (view && view.b_open && view.entry) entry = view.entry;
		else if (audio.entry && audio.state === 'playing') entry = audio.entry;
		if (entry) {
			replace_address(media_link(entry));
			return;
		}
		var at = location.href.indexOf('/?');
		if (at >= 0) replace_address(location.href.substring(0, at + 1));
	}

	/* ---------- starting an entry ---------- */

	function start(entry, b_click) {
		log('start ' + entry.index + ' ' + entry.name + (b_click ? ' (click)' : ''));
		last_used = entry.index;
		entry.b_click = b_click;
		if (entry.kind === 'audio') {
			stop_player(video);
			play(audio, entry);
		} else if (entry.kind === 'video') {
			stop_player(audio);
			play(video, entry);
		} else if (entry.kind === 'picture') {
			open_viewer(entry);
		} else {
			location.href = entry.link.href;
		}
	}

	// Continues after `entry` in direction dir with the next playable one.
	function advance(entry, dir) {
		var next = step(entry.index, dir, '');
		if (next) start(next, false);
	}

	/* ---------- audio and video players ---------- */

	function make_player(kind) {
		var el = document.createElement(kind);
		el.controls = true;
		el.preload = 'auto';
		var p = {
			kind: kind, el: el, box: el, entry: null, state: 'idle',
			saved: 0, b_data: false, b_revealed: false, token: 0, save_timer: 0, retry_timer: 0, last_seek: 0
		};
		el.addEventListener('playing', function () { began(p); });
		el.addEventListener('pause', function () {
			if (p.state !== 'playing' || el.ended) return;
			p.saved = el.currentTime;
			p.state = 'paused';
			stop_saving(p);
			mark(p.entry, 'pause');
			update_address();
		});
		el.addEventListener('ended', function () {
			var entry = p.entry;
			p.saved = 0;
			stop_player(p);
			advance(entry, 1);
		});
		el.addEventListener('loadeddata', function () { p.b_data = true; });
		el.addEventListener('loadedmetadata', function () {
			if (p.saved > 0 && p.saved < el.duration) el.currentTime = p.saved;
			if (kind === 'video') fit_video();
		});
		el.addEventListener('seeking', function () { p.last_seek = now(); });
		el.addEventListener('error', function () { failed(p); });
		return p;
	}

	function visible(p) { return p.state !== 'idle'; }

	function stop_saving(p) {
		if (p.save_timer) clearInterval(p.save_timer);
		p.save_timer = 0;
	}

	function play(p, entry) {
		if (p.retry_timer) clearTimeout(p.retry_timer);
		p.retry_timer = 0;
		var token = ++p.token;
		var href = entry.link.href;
		if (p.entry !== entry || p.state === 'idle') p.b_revealed = false;
		if (p.entry !== entry) {
			if (p.entry) {
				var old = p.entry;
				p.entry = null;
				mark(old, 'stop');
			}
			p.saved = 0;
		}
		p.entry = entry;
		if (p.state === 'idle') p.state = 'loading';
		if (p.el.getAttribute('src') !== href || p.el.error) {
			p.b_data = false;
			p.el.src = href;
		} else if (p.saved > 0 && Math.abs(p.el.currentTime - p.saved) > 0.5) {
			p.el.currentTime = p.saved;
		}
		var promise = p.el.play();
		if (promise && promise.catch) {
			promise.catch(function (err) {
				// A browser that will not start by itself: the visitor's
				// controls are there, so it counts as begun.
				if (err && err.name === 'NotAllowedError' && token === p.token && p.entry === entry) {
					began(p);
				}
			});
		}
	}

	function began(p) {
		if (!p.entry) return;
		p.state = 'playing';
		remove_class(p.box, 'st_hidden');
		if (p.kind === 'audio') add_class(document.body, 'st_with_audio');
		mark(p.entry, 'play');
		if (!p.save_timer) {
			p.save_timer = setInterval(function () {
				if (!p.el.paused) p.saved = p.el.currentTime;
			}, SAVE_MS);
		}
		if (p.kind === 'video') {
			fit_video();
			// Once per start: a resumed video leaves the scroll position alone.
			if (!p.b_revealed) reveal_video_entry(p.entry);
			p.b_revealed = true;
		}
		update_address();
	}

	function stop_player(p) {
		if (p.retry_timer) clearTimeout(p.retry_timer);
		p.retry_timer = 0;
		stop_saving(p);
		var entry = p.entry;
		if (entry && !p.el.ended && p.el.currentTime > 0) p.saved = p.el.currentTime;
		p.state = 'idle';
		p.token++;
		p.el.pause();
		// Unloading ends the download; the resume position brings it back.
		if (p.el.hasAttribute('src')) {
			p.el.removeAttribute('src');
			p.el.load();
		}
		add_class(p.box, 'st_hidden');
		if (entry) mark(entry, 'stop');
		update_address();
	}

	function failed(p) {
		var error = p.el.error;
		var entry = p.entry;
		if (!error || !entry || p.state === 'idle') return;
		var code = error.code;
		var token = p.token;
		var text = ERROR_TEXTS[code] || '';
		var message = error.message ? text + ': ' + error.message : text;
		if ((code === MEDIA_ERR_SRC_NOT_SUPPORTED || code === MEDIA_ERR_DECODE) && !p.b_data) {
			// A file that never arrived is reported as unsupported too; only
			// one that the server does deliver is really undecodable.
			reachable(entry.link.href, function (b_reachable) {
				if (token !== p.token || p.entry !== entry) return;
				handle_error(p, entry, b_reachable ? code : MEDIA_ERR_NETWORK,
					b_reachable ? message : ERROR_TEXTS[MEDIA_ERR_NETWORK] + ': ' + (error.message || ''));
			});
			return;
		}
		handle_error(p, entry, code, message);
	}

	function reachable(href, done) {
		if (!window.fetch) {
			done(true);
			return;
		}
		fetch(href, { method: 'HEAD', cache: 'no-store' }).then(function (r) {
			done(r.ok);
		}, function () {
			done(false);
		});
	}

	function handle_error(p, entry, code, message) {
		var b_data = p.b_data;
		log(entry.name + ': ' + message);
		stop_player(p);
		mark_failed(entry, ERROR_TEXTS[code] || '', message);
		if (code === MEDIA_ERR_NETWORK) {
			p.retry_timer = setTimeout(function () {
				p.retry_timer = 0;
				start(entry, entry.b_click);
			}, RETRY_MS);
			return;
		}
		if (entry.b_click) {
			if (!b_data && (code === MEDIA_ERR_DECODE || code === MEDIA_ERR_SRC_NOT_SUPPORTED)) {
				log('download ' + entry.name);
				location.href = entry.link.href + '?down';
			}
			return;
		}
		advance(entry, direction);
	}

	function toggle_play(p) {
		if (p.el.paused) {
			play(p, p.entry);
		} else {
			p.el.pause();
		}
	}

	function seek(p, seconds) {
		var el = p.el;
		var t = el.currentTime + seconds;
		if (isFinite(el.duration)) t = Math.min(t, el.duration);
		el.currentTime = Math.max(0, t);
	}

	function change_volume(p, delta) {
		p.el.volume = Math.min(1, Math.max(0, Math.round((p.el.volume + delta) * 100) / 100));
	}

	// The player the media keys act on: the visible video, else the audio.
	function visible_player() {
		if (visible(video)) return video;
		if (visible(audio)) return audio;
		return null;
	}

	/* ---------- video ---------- */

	function fit_video() {
		var el = video.el;
		if (!el.videoWidth || !el.videoHeight) {
			el.style.height = '';
			return;
		}
		var width = video.box.clientWidth || window.innerWidth;
		var height = width * el.videoHeight / el.videoWidth;
		el.style.height = Math.floor(Math.min(height, window.innerHeight)) + 'px';
	}

	// The video block stays at the bottom of the window: an entry that it
	// would hide is scrolled above it.
	function reveal_video_entry(entry) {
		if (!entry.row) return;
		var r = entry.row.getBoundingClientRect();
		var top = window.innerHeight - video.box.getBoundingClientRect().height;
		if (r.bottom > top) window.scrollBy(0, r.bottom - top + 4);
		else if (r.top < 0) window.scrollBy(0, r.top - 4);
	}

	function is_phone() {
		return !!(window.matchMedia && window.matchMedia('(pointer: coarse)').matches);
	}

	function wheel_steps(ev, delta) {
		if (ev.deltaMode === 1) return delta / 3;
		if (ev.deltaMode === 2) return delta;
		return delta / 100;
	}

	function setup_video() {
		var box = document.createElement('div');
		box.className = 'st_video_box st_hidden';
		video.el.className = 'st_video';
		video.el.setAttribute('playsinline', '');
		video.box = box;
		box.appendChild(video.el);
		document.body.appendChild(box);
		var el = video.el;
		el.addEventListener('click', function (ev) {
			ev.preventDefault();
			if (is_phone() && ev.clientX < el.getBoundingClientRect().left + el.clientWidth / 4) {
				stop_player(video);
				return;
			}
			if (video.entry) toggle_play(video);
		});
		el.addEventListener('dblclick', function (ev) {
			ev.preventDefault();
			if (now() - video.last_seek < DBLCLICK_AFTER_SEEK_MS) return;
			toggle_full_screen(el);
		});
		el.addEventListener('wheel', function (ev) {
			if (!visible(video)) return;
			ev.preventDefault();
			var horizontal = Math.abs(ev.deltaX) > Math.abs(ev.deltaY);
			if (ev.shiftKey || ev.buttons || horizontal) {
				var d = horizontal ? ev.deltaX : ev.deltaY || ev.deltaX;
				seek(video, wheel_steps(ev, d) * SEEK_WHEEL_S);
			} else {
				change_volume(video, -wheel_steps(ev, ev.deltaY) * VOLUME_STEP);
			}
		}, { passive: false });
	}

	/* ---------- full screen ---------- */

	function full_screen_element() {
		return document.fullscreenElement || document.webkitFullscreenElement || null;
	}

	function enter_full_screen(el) {
		var request = el.requestFullscreen || el.webkitRequestFullscreen;
		if (!request) return;
		var r = request.call(el);
		if (r && r.catch) r.catch(function () { /* refused: stays in the page */ });
	}

	function leave_full_screen() {
		if (!full_screen_element()) return;
		var exit = document.exitFullscreen || document.webkitExitFullscreen;
		if (!exit) return;
		var r = exit.call(document);
		if (r && r.catch) r.catch(function () { /* already left */ });
	}

	function toggle_full_screen(el) {
		if (full_screen_element()) leave_full_screen();
		else enter_full_screen(el);
	}

	/* ---------- picture viewer ---------- */

	function button(text, title) {
		var b = document.createElement('button');
		b.type = 'button';
		b.textContent = text;
		b.title = title;
		return b;
	}

	function make_viewer() {
		var v = {
			b_open: false, entry: null, token: 0, dir: 1,
			loading_timer: 0, skip_timer: 0, slide_timer: 0,
			last_wheel: 0, down: null, b_dragged: false
		};
		v.layer = document.createElement('div');
		v.layer.className = 'st_viewer st_hidden';
		v.picture = document.createElement('img');
		v.picture.className = 'st_picture st_hidden';
		v.picture.alt = '';
		v.picture.draggable = false;
		v.label = document.createElement('div');
		v.label.className = 'st_loading st_hidden';
		v.label.textContent = 'loading...';
		v.bar = document.createElement('div');
		v.bar.className = 'st_bar';
		v.close_button = button('\u00d7', 'Close (Esc)');
		v.prev_button = button('\u25c0', 'Previous (Up); Shift: slideshow');
		v.next_button = button('\u25b6', 'Next (Down, Enter); Shift: slideshow');
		v.bar.appendChild(v.close_button);
		v.bar.appendChild(v.prev_button);
		v.bar.appendChild(v.next_button);
		v.layer.appendChild(v.picture);
		v.layer.appendChild(v.label);
		v.layer.appendChild(v.bar);
		document.body.appendChild(v.layer);

		v.close_button.addEventListener('click', function (ev) {
			ev.stopPropagation();
			close_viewer();
		});
		[[v.prev_button, -1], [v.next_button, 1]].forEach(function (pair) {
			pair[0].addEventListener('click', function (ev) {
				ev.stopPropagation();
				if (ev.shiftKey) toggle_slideshow();
				else view_step(pair[1]);
			});
			pair[0].addEventListener('mousedown', function (ev) {
				ev.stopPropagation();
				if (ev.button === 1) {
					ev.preventDefault();
					toggle_slideshow();
				}
			});
		});
		v.bar.addEventListener('mousedown', function (ev) { ev.stopPropagation(); });
		v.bar.addEventListener('click', function (ev) { ev.stopPropagation(); });
		v.bar.addEventListener('mouseleave', function () { add_class(v.bar, 'st_faded'); });
		v.bar.addEventListener('mouseenter', function () { remove_class(v.bar, 'st_faded'); });

		v.layer.addEventListener('mousedown', function (ev) {
			v.down = { x: ev.clientX, y: ev.clientY, button: ev.button };
			v.b_dragged = false;
			if (ev.button === 1) {
				// The middle button goes back, and must not start scrolling.
				ev.preventDefault();
				view_step(-1);
			}
		});
		v.layer.addEventListener('mousemove', function (ev) {
			if (!v.down || v.b_dragged || !(ev.buttons & 1)) return;
			var dx = ev.clientX - v.down.x, dy = ev.clientY - v.down.y;
			if (Math.sqrt(dx * dx + dy * dy) <= DRAG_PX) return;
			v.b_dragged = true;
			if (now() - v.last_wheel >= DRAG_AFTER_WHEEL_MS) toggle_full_screen(v.layer);
		});
		window.addEventListener('mouseup', function () {
			// The click that ends a drag comes after this; it is dropped there.
			setTimeout(function () { v.down = null; }, 0);
		});
		v.layer.addEventListener('click', function (ev) {
			if (ev.button !== 0) return;
			if (v.b_dragged) {
				v.b_dragged = false;
				return;
			}
			if (ev.target !== v.picture) {
				close_viewer();
				return;
			}
			var width = v.picture.getBoundingClientRect().width;
			view_step(ev.clientX < window.innerWidth / 2 - width / 4 ? -1 : 1);
		});
		v.layer.addEventListener('contextmenu', function (ev) {
			ev.preventDefault();
			close_viewer();
		});
		v.layer.addEventListener('wheel', function (ev) {
			ev.preventDefault();
			var d = Math.abs(ev.deltaY) >= Math.abs(ev.deltaX) ? ev.deltaY : ev.deltaX;
			if (ev.deltaMode === 0 && Math.abs(d) < WHEEL_TINY) return;
			if (d === 0) return;
			var t = now();
			if (t - v.last_wheel < WHEEL_STEP_MS) return;
			v.last_wheel = t;
			view_step(d > 0 ? 1 : -1);
		}, { passive: false });
		return v;
	}

	function open_viewer(entry) {
		if (!view.b_open) {
			view.b_open = true;
			remove_class(view.layer, 'st_hidden');
			remove_class(view.bar, 'st_faded');
			add_class(document.body, 'st_locked');
			add_class(document.documentElement, 'st_locked');
			add_class(audio.el, 'st_over');
		}
		show_picture(entry, view.dir);
	}

	function close_viewer() {
		if (!view.b_open) return;
		if (full_screen_element() === view.layer) leave_full_screen();
		view.b_open = false;
		view.token++;
		clear_view_timers();
		stop_slideshow();
		add_class(view.layer, 'st_hidden');
		remove_class(document.body, 'st_locked');
		remove_class(document.documentElement, 'st_locked');
		remove_class(audio.el, 'st_over');
		var entry = view.entry;
		view.entry = null;
		if (entry) mark(entry, 'stop');
		update_address();
	}

	function clear_view_timers() {
		if (view.loading_timer) clearTimeout(view.loading_timer);
		if (view.skip_timer) clearTimeout(view.skip_timer);
		view.loading_timer = view.skip_timer = 0;
	}

	function show_picture(entry, dir) {
		var token = ++view.token;
		clear_view_timers();
		view.dir = dir;
		if (view.entry && view.entry !== entry) mark(view.entry, 'stop');
		view.entry = entry;
		last_used = entry.index;
		mark(entry, 'play');
		update_address();
		add_class(view.label, 'st_hidden');
		view.loading_timer = setTimeout(function () {
			view.loading_timer = 0;
			if (token !== view.token) return;
			view.label.textContent = 'loading...';
			remove_class(view.label, 'st_hidden');
		}, LOADING_MS);
		var img = new Image();
		img.onload = function () {
			if (token !== view.token) return;
			clear_view_timers();
			add_class(view.label, 'st_hidden');
			view.picture.src = img.src;
			view.natural_width = img.naturalWidth;
			view.natural_height = img.naturalHeight;
			fit_picture();
			remove_class(view.picture, 'st_hidden');
		};
		img.onerror = function () {
			if (token !== view.token) return;
			clear_view_timers();
			// Left out of every further step, so that a folder of broken
			// pictures comes to rest instead of going round.
			entry.b_failed = true;
			add_class(view.picture, 'st_hidden');
			view.label.textContent = 'cannot open ' + entry.name;
			remove_class(view.label, 'st_hidden');
			view.skip_timer = setTimeout(function () {
				view.skip_timer = 0;
				if (token !== view.token) return;
				var next = step(entry.index, dir, 'picture');
				if (next) show_picture(next, dir);
			}, PICTURE_SKIP_MS);
		};
		img.src = entry.link.href;
	}

	function fit_picture() {
		var w = view.natural_width, h = view.natural_height;
		if (!w || !h) return;
		var s = Math.min(1, view.layer.clientWidth / w, view.layer.clientHeight / h);
		view.picture.style.width = Math.floor(w * s) + 'px';
		view.picture.style.height = Math.floor(h * s) + 'px';
	}

	function view_step(dir) {
		if (!view.b_open) return;
		var from = view.entry ? view.entry.index : last_used;
		var next = step(from, dir, 'picture');
		if (next) show_picture(next, dir);
		if (view.slide_timer) start_slideshow();
	}

	function start_slideshow() {
		if (view.slide_timer) clearInterval(view.slide_timer);
		view.slide_timer = setInterval(function () { view_step(1); }, SLIDE_MS);
		view.next_button.textContent = '\u25ae\u25ae';
	}

	function stop_slideshow() {
		if (view.slide_timer) clearInterval(view.slide_timer);
		view.slide_timer = 0;
		view.next_button.textContent = '\u25b6';
	}

	function toggle_slideshow() {
		if (view.slide_timer) stop_slideshow();
		else start_slideshow();
	}

	/* ---------- keys ---------- */

	function is_typing(target) {
		if (!target || target === document.body) return false;
		var tag = target.nodeName;
		return tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT' || target.isContentEditable;
	}

	// Space and the media play key: the player first, then the slideshow,
	// then the dominant kind from the entry used last.
	function play_pause_key() {
		var p = visible_player();
		if (p) {
			toggle_play(p);
			return true;
		}
		if (view.b_open) {
			toggle_slideshow();
			return true;
		}
		if (!dominant) return false;
		var entry = first_at_or_after(last_used, dominant);
		if (!entry) return false;
		start(entry, false);
		return true;
	}

	function enter_key() {
		if (view.b_open) {
			if (full_screen_element()) return false;
			view_step(1);
			return true;
		}
		var entry = first_at_or_after(last_used, 'picture');
		if (!entry) return false;
		start(entry, false);
		return true;
	}

	function escape_key() {
		if (view.b_open) {
			close_viewer();
			return true;
		}
		if (!visible(audio) && !visible(video)) return false;
		stop_player(audio);
		stop_player(video);
		return true;
	}

	// The open viewer comes first: the audio bar is faded out under it, and
	// stepping the player would only reopen the picture after its track
	// again and again, the track itself playing on.
	function up_down_key(dir) {
		direction = dir;
		if (view.b_open) {
			view_step(dir);
			return true;
		}
		var p = visible_player();
		if (p && p.entry) {
			advance(p.entry, dir);
			return true;
		}
		return false;
	}

	function on_key(ev) {
		if (ev.defaultPrevented || ev.ctrlKey || ev.altKey || ev.metaKey || is_typing(ev.target)) return;
		var handled = false;
		var p;
		switch (ev.key) {
		case 'Enter':
			handled = enter_key();
			break;
		case 'Escape':
		case 'Esc':
		case 'q':
		case 'Q':
			handled = escape_key();
			break;
		case ' ':
		case 'Spacebar':
			if (!ev.shiftKey) handled = play_pause_key();
			break;
		case 'MediaPlayPause':
			if (!visible_player()) handled = play_pause_key();
			break;
		case 'ArrowUp':
		case 'Up':
			if (!ev.shiftKey) handled = up_down_key(-1);
			break;
		case 'ArrowDown':
		case 'Down':
			if (!ev.shiftKey) handled = up_down_key(1);
			break;
		case 'ArrowLeft':
		case 'Left':
		case 'ArrowRight':
		case 'Right':
			p = visible_player();
			if (p && !view.b_open) {
				seek(p, ev.key.indexOf('Left') >= 0 ? -SEEK_KEY_S : SEEK_KEY_S);
				handled = true;
			}
			break;
		case '+':
		case '=':
		case '-':
			p = visible_player();
			if (p) {
				change_volume(p, ev.key === '-' ? -VOLUME_STEP : VOLUME_STEP);
				handled = true;
			}
			break;
		case 'f':
		case 'F':
			if (view.b_open && !ev.shiftKey) {
				toggle_full_screen(view.layer);
				handled = true;
			} else if (visible(video)) {
				toggle_full_screen(video.el);
				handled = true;
			}
			break;
		}
		if (handled) ev.preventDefault();
	}

	/* ---------- copy link ---------- */

	function copy_by_selection(text) {
		var area = document.createElement('textarea');
		area.value = text;
		area.setAttribute('readonly', '');
		area.style.position = 'fixed';
		area.style.left = '-1000px';
		area.style.top = '0';
		document.body.appendChild(area);
		area.select();
		try { document.execCommand('copy'); } catch (e) { /* nothing more to try */ }
		document.body.removeChild(area);
	}

	function copy_text(text) {
		if (navigator.clipboard && navigator.clipboard.writeText && window.isSecureContext) {
			navigator.clipboard.writeText(text).catch(function () { copy_by_selection(text); });
		} else {
			copy_by_selection(text);
		}
	}

	function copy_link(entry) {
		copy_text(entry.kind ? location.origin + media_link(entry) : entry.link.href);
		var icon = entry.icon;
		add_class(icon, 'st_copied');
		setTimeout(function () { remove_class(icon, 'st_copied'); }, 600);
	}

	/* ---------- start on load ---------- */

	// The query names the entry to start: an index, or a file name, possibly
	// followed by '&' and more after a known extension (?song.mp3&t=1).
	function entry_of_query(query) {
		var text = decode(query);
		if (/^[0-9]+$/.test(text)) return entries[parseInt(text, 10)] || null;
		if (text.indexOf('.', 1) < 1) return null;
		var entry = entry_named(text);
		if (entry) return entry;
		for (var dot = text.indexOf('.', 1); dot > 0; dot = text.indexOf('.', dot + 1)) {
			var amp = text.indexOf('&', dot + 1);
			if (amp < 0) break;
			var ext = text.substring(dot + 1, amp).toLowerCase();
			if (ext.length <= 5 && kind_of_extension(ext)) return entry_named(text.substring(0, amp));
		}
		return null;
	}

	function entry_named(name) {
		for (var i = 0; i < entries.length; i++) {
			if (entries[i].name === name) return entries[i];
		}
		return null;
	}

	/* ---------- set-up ---------- */

	function add_rules() {
		var style = document.createElement('style');
		style.textContent =
			'.st_icon{cursor:copy}' +
			'.st_icon:hover{background-color:#b0b0b0;filter:grayscale(1) brightness(0.7)}';
		document.head.appendChild(style);
	}

	function collect() {
		var links = document.getElementsByName('links');
		var dates = document.getElementsByName('dates');
		var counts = {}, best = 0;
		for (var i = 0; i < links.length; i++) {
			var link = links[i];
			var address = link.getAttribute('href') || '';
			var bare = address.replace(/[?#].*$/, '');
			var segment = bare.replace(/\/$/, '');
			segment = segment.substring(segment.lastIndexOf('/') + 1);
			var name = decode(segment);
			var kind = bare.charAt(bare.length - 1) === '/' ? '' : kind_of(bare);
			var entry = {
				index: i, kind: kind, link: link, row: ancestor(link.parentNode, 'TR'),
				date: dates[i] || null, date_text: dates[i] ? dates[i].textContent : '',
				icon: link.querySelector('.st_icon'),
				name: name, query: name === segment ? segment : encodeURIComponent(name),
				b_click: false, b_failed: false
			};
			entries.push(entry);
			if (kind) {
				counts[kind] = (counts[kind] || 0) + 1;
				if (counts[kind] > best) {
					best = counts[kind];
					dominant = kind;
				}
			}
			hook(entry);
		}
	}

	function hook(entry) {
		if (entry.icon) {
			entry.icon.title = 'Copy link';
			entry.icon.setAttribute('role', 'button');
			entry.icon.addEventListener('click', function (ev) {
				ev.preventDefault();
				ev.stopPropagation();
				copy_link(entry);
			});
		}
		if (!entry.kind) return;
		entry.link.addEventListener('click', function (ev) {
			if (ev.button !== 0 || ev.altKey || ev.ctrlKey || ev.shiftKey || ev.metaKey) return;
			ev.preventDefault();
			start(entry, true);
		});
	}

	function init() {
		if (!document.getElementById('files') || audio) return;
		add_rules();
		collect();
		audio = make_player('audio');
		audio.el.className = 'st_audio st_hidden';
		document.body.appendChild(audio.el);
		video = make_player('video');
		setup_video();
		view = make_viewer();
		document.addEventListener('keydown', on_key);
		window.addEventListener('resize', function () {
			if (resize_timer) clearTimeout(resize_timer);
			resize_timer = setTimeout(function () {
				resize_timer = 0;
				if (view.b_open) fit_picture();
				if (visible(video)) fit_video();
			}, RESIZE_MS);
		});
		document.addEventListener('fullscreenchange', function () {
			if (view.b_open) fit_picture();
		});
		var query = location.search.substring(1);
		if (query) {
			var entry = entry_of_query(query);
			if (entry) start(entry, false);
		}
	}

	if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', init);
	else init();
})();
