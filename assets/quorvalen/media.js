/* The listing page's media browser: plays audio in a bar across the top,
   video below the list and pictures in a full-window viewer, without
   leaving the listing. The page gives every entry link the name "links" and
   every date cell the name "dates", in the same order; an entry's index is
   its position in that list. A file link's type attribute holds the media
   type that the server sends for it, which chooses the player. A bar above
   the list orders and filters the rows, and the players go through the rows
   shown, in the order shown. */
(function () {
	'use strict';

	// Types that the server knows but that browsers do not play in a media
	// element or show in an <img> (and SVG, a document of its own): a click
	// on one of these follows the link as on any other file.
	var UNPLAYED_TYPES = [
		'audio/basic', 'audio/mid', 'audio/vnd.rn-realaudio', 'audio/x-matroska', 'audio/x-mpegurl', 'audio/x-ms-wma',
		'video/avs-video', 'video/mp2t', 'video/vnd.dlna.mpeg-tts', 'video/vnd.rn-realvideo', 'video/x-flv',
		'video/x-matroska', 'video/x-ms-asf', 'video/x-ms-wmv', 'video/x-sgi-movie',
		'image/heic', 'image/heic-sequence', 'image/heif', 'image/heif-sequence', 'image/psd', 'image/svg+xml'
	];
	var SUBTITLES_EXTENSION = 'vtt';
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

	var entries = [];             // in page order
	var order = [];               // in the order shown, filtered-out ones included
	var dominant = '';
	var last_used = null;         // the entry started last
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

	// The player of a media type, by its top-level type alone, so that a
	// type that the server's configuration gives itself plays as well; ''
	// for none. Parameters (; charset=...) and case do not count.
	function kind_of_type(type) {
		var t = (type || '').split(';')[0].trim().toLowerCase();
		var m = /^([a-z]+)\/[^\s\/]+$/.exec(t);
		if (!m || UNPLAYED_TYPES.indexOf(t) >= 0) return '';
		if (m[1] === 'audio') return 'audio';
		if (m[1] === 'video') return 'video';
		if (m[1] === 'image') return 'picture';
		return '';
	}

	// A name and its extension, lower-cased: ['movie', 'mp4']; a name
	// without one (or only a leading dot) has ''.
	function split_name(name) {
		var dot = name.lastIndexOf('.');
		return dot > 0 ? [name.substring(0, dot), name.substring(dot + 1).toLowerCase()] : [name, ''];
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

	// The next entry after the one at rank `from` of the order shown, in
	// direction dir, that is shown, is media (of `kind` when given) and has
	// not failed, wrapping at both ends; it may be the entry itself when it
	// is the only one. Null when there is none. The walk goes through the
	// filtered-out entries too, so that a track playing while the filter
	// hides it is followed by the next one shown after its place.
	function step(from, dir, kind) {
		var n = order.length;
		for (var k = 1; k <= n; k++) {
			var e = order[(((from + dir * k) % n) + n) % n];
			if (e.kind && e.b_shown && !e.b_failed && (!kind || e.kind === kind)) return e;
		}
		return null;
	}

	// The first playable entry of `kind` at or after `entry` (from the top
	// when there is none).
	function first_at_or_after(entry, kind) {
		return step(entry ? entry.rank - 1 : -1, 1, kind);
	}

	/* ---------- the address bar ---------- */

	function replace_address(url) {
		if (url === location.href) return;
		try { history.replaceState(history.state, '', url); } catch (e) { /* a file: page */ }
	}

	// While a picture is shown or an audio entry plays the address is its
	// media link; otherwise the query of a media link is dropped again. The
	// fragment holds the order and filter, and stays either way.
	function update_address() {
		var entry = null;
		if (view && view.b_open && view.entry) entry = view.entry;
		else if (audio.entry && audio.state === 'playing') entry = audio.entry;
		if (entry) {
			replace_address(media_link(entry) + location.hash);
			return;
		}
		if (location.search) replace_address(location.pathname + location.hash);
	}

	/* ---------- starting an entry ---------- */

	function start(entry, b_click) {
		log('start ' + entry.index + ' ' + entry.name + (b_click ? ' (click)' : ''));
		last_used = entry;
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
		var next = step(entry.rank, dir, '');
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
		if (p === video) set_subtitles(entry);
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

	// A video's subtitles are the .vtt file of the same name beside it
	// (movie.mp4, movie.vtt), offered in the controls but off until the
	// visitor turns them on. The same video started again keeps its track,
	// and with it whether they are on.
	function set_subtitles(entry) {
		var el = video.el;
		var tracks = el.getElementsByTagName('track');
		var wanted = entry.subtitles ? entry.subtitles.link.href : '';
		if (wanted && tracks.length === 1 && tracks[0].getAttribute('src') === wanted) return;
		while (tracks.length) el.removeChild(tracks[0]);
		if (!wanted) return;
		var track = document.createElement('track');
		track.kind = 'subtitles';
		track.label = entry.subtitles.name;
		track.src = wanted;
		el.appendChild(track);
	}

	// Entries that the filter hides count too: it hides rows, not files.
	function find_subtitles() {
		var by_base = {}, i, pieces;
		for (i = 0; i < entries.length; i++) {
			pieces = split_name(entries[i].name);
			if (!entries[i].b_folder && pieces[1] === SUBTITLES_EXTENSION && !by_base['/' + pieces[0]]) {
				by_base['/' + pieces[0]] = entries[i];
			}
		}
		for (i = 0; i < entries.length; i++) {
			if (entries[i].kind === 'video') entries[i].subtitles = by_base['/' + split_name(entries[i].name)[0]] || null;
		}
	}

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
		last_used = entry;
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
				var next = step(entry.rank, dir, 'picture');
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
		var from = view.entry || last_used;
		var next = step(from ? from.rank : dir > 0 ? -1 : order.length, dir, 'picture');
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

	/* ---------- order and filter of the listing ---------- */

	// The orders on offer with their labels and the direction that a first
	// click takes: names from A, sizes and dates from the largest and the
	// newest, which is what one looks for first.
	var SORT_KEYS = [['name', 'Name', 'asc'], ['size', 'Size', 'desc'], ['date', 'Date', 'desc']];
	var SORT_FORM = /^(name|size|date)-(asc|desc)$/;
	var UNITS = { '': 1, K: 1024, M: 1048576, G: 1073741824 };

	// groups: the table body and where each group's rows begin (null on a
	// page whose rows cannot be moved); b_keys: the sort keys have been read
	// from the rows; token: of the latest placing of the rows.
	var listing = { sort: '', filter: '', groups: null, b_keys: false, token: 0 };
	var tools = null;

	// Case and, where the browser can decompose them, accents drop out.
	function fold(text) {
		var t = String(text);
		if (t.normalize) t = t.normalize('NFKD').replace(/[\u0300-\u036f]/g, '');
		return t.toLowerCase();
	}

	// The size a row shows: its number times its unit; -1 for none (folders).
	function size_value(row) {
		var cell = row.querySelector('.st_size');
		var n = cell ? parseInt(cell.textContent, 10) : NaN;
		if (isNaN(n)) return -1;
		var unit = cell.nextElementSibling ? cell.nextElementSibling.textContent.replace(/\s/g, '') : '';
		return n * (UNITS[unit] || 1);
	}

	// The date and time a row shows (2024-03-01 / 10:00) as one number; the
	// server writes them to the minute, so rows within one minute tie.
	function time_value(text) {
		var m = /(\d{4})-(\d\d)-(\d\d)\D+(\d\d):(\d\d)/.exec(text);
		return m ? Number(m[1] + m[2] + m[3] + m[4] + m[5]) : -1;
	}

	// Read once, on the first order or filter: a page that is never sorted
	// pays nothing. The names are ranked once with the browser's collation,
	// so that every order after that compares numbers only.
	function prepare_keys() {
		if (listing.b_keys) return;
		listing.b_keys = true;
		var collator = window.Intl && Intl.Collator ?
			new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' }) : null;
		var i, e;
		for (i = 0; i < entries.length; i++) {
			e = entries[i];
			var cell = e.link.querySelector('.st_right_8');
			e.label = cell ? cell.textContent : e.name;
			e.folded = fold(e.label);
			e.size = size_value(e.row);
			e.time = time_value(e.date_text);
		}
		var by_name = entries.slice();
		by_name.sort(function (a, b) {
			var d = collator ? collator.compare(a.label, b.label) :
				a.folded < b.folded ? -1 : a.folded > b.folded ? 1 : 0;
			return d || a.index - b.index;
		});
		for (i = 0; i < by_name.length; i++) by_name[i].name_rank = i;
	}

	// Groups keep their places (the parent, folders, files); within a group
	// rows that tie keep their name order, whichever way the order runs.
	function comparator(sort) {
		var key = sort.split('-')[0];
		var sign = /-desc$/.test(sort) ? -1 : 1;
		return function (a, b) {
			if (a.group !== b.group) return a.group - b.group;
			var d = key === 'size' ? a.size - b.size : key === 'date' ? a.time - b.time : a.name_rank - b.name_rank;
			return d ? sign * d : a.name_rank - b.name_rank;
		};
	}

	function shown_entries() {
		return order.filter(function (e) { return e.b_shown; });
	}

	// The page writes the parent row, the folders, a separator row, the
	// files and a footer row, all in one table body. Each entry learns its
	// group; each group the row after which its rows begin (null: the start
	// of the body). Null when the rows are not laid out so.
	function find_groups() {
		if (!entries.length || !entries[0].row) return null;
		var body = entries[0].row.parentNode;
		var cell = body.querySelector('td.st_separator');
		var separator = cell && cell.parentNode.parentNode === body ? cell.parentNode : null;
		var group = 1, i = 0;
		for (var row = body.firstElementChild; row && i < entries.length; row = row.nextElementSibling) {
			if (row === separator) {
				group = 2;
			} else if (row === entries[i].row) {
				entries[i].group = group === 1 && i === 0 && entries[i].name === '..' ? 0 : group;
				i++;
			}
		}
		if (i < entries.length) return null;
		return { body: body, heads: { 1: entries[0].group === 0 ? entries[0].row : null, 2: separator } };
	}

	// Puts the entries in the chosen order and applies the filter to them;
	// the rows follow (place_rows).
	function apply_listing() {
		if (!listing.groups) return;
		if (listing.sort || listing.filter) prepare_keys();
		var next = entries.slice();
		if (listing.sort) next.sort(comparator(listing.sort));
		var wanted = fold(listing.filter);
		for (var i = 0; i < next.length; i++) {
			var e = next[i];
			e.rank = i;
			e.b_shown = e.group === 0 || !wanted || e.folded.indexOf(wanted) >= 0;
		}
		order = next;
		count_kinds();
		update_tools();
		place_rows();
	}

	/* Moving, showing and hiding rows is cheap for the script and dear for
	   the browser, which styles and lays out every row that comes back
	   (some 0.2 ms each for these rows of nested tables): 5,000 rows take
	   most of a second. So the rows are put in place from the top, at
	   once as far as a tall window shows, then a slice a frame, the table
	   marked aria-busy until the last one is done. Rows below the first
	   slice keep their old places until then; the players do not wait, as
	   they walk the entries, not the rows. */
	var ROWS_AT_ONCE = 100;       // shown rows placed before the first frame
	var ROW_COST_AT_ONCE = 250;   // a bound for that first slice, in shown rows
	var ROW_COST_A_FRAME = 600;
	var HIDE_COST = 0.16;         // hiding a row, against showing or moving one
	var PREPARE_EARLY = 1000;     // entries from which the keys are read ahead

	function place_rows() {
		var job = {
			token: ++listing.token, at: 0,
			last: { 1: listing.groups.heads[1], 2: listing.groups.heads[2] },
			parity: { 1: 0, 2: 0 }
		};
		listing.groups.body.parentNode.setAttribute('aria-busy', 'true');
		place_slice(job, ROWS_AT_ONCE, ROW_COST_AT_ONCE);
	}

	function place_slice(job, rows_wanted, budget) {
		if (job.token !== listing.token) return;
		var body = listing.groups.body;
		var shown = 0, cost = 0;
		for (; job.at < order.length && shown < rows_wanted && cost < budget; job.at++) {
			var e = order[job.at];
			var row = e.row;
			var b_hidden = row.classList.contains('st_hidden');
			if (e.group !== 0) {
				var last = job.last[e.group];
				var place = last ? last.nextElementSibling : body.firstElementChild;
				if (place !== row) {
					body.insertBefore(row, place);
					if (!b_hidden) cost += 1;
				}
				job.last[e.group] = row;
			}
			if (b_hidden === e.b_shown) {
				if (e.b_shown) remove_class(row, 'st_hidden');
				else add_class(row, 'st_hidden');
				cost += e.b_shown ? 1 : HIDE_COST;
			}
			if (!e.b_shown) continue;
			shown++;
			// Stripes start afresh in each group, the parent's counting with
			// the folders', as the page writes them.
			var stripe = Math.max(e.group, 1);
			var even = job.parity[stripe]++ % 2 === 0;
			if (row.classList.contains('st_even') !== even) {
				row.classList.toggle('st_even', even);
				row.classList.toggle('st_odd', !even);
			}
		}
		if (job.at < order.length) {
			var next = function () { place_slice(job, Infinity, ROW_COST_A_FRAME); };
			if (window.requestAnimationFrame) requestAnimationFrame(next);
			else setTimeout(next, 16);
			return;
		}
		body.parentNode.removeAttribute('aria-busy');
	}

	/* The order and filter live in the address's fragment, #sort=date-desc&
	   filter=live: a reload, the way back and a copied link keep them, and
	   the server never sees them. Whatever else a fragment holds stays. */

	function fragment_pieces() {
		var text = location.hash.replace(/^#/, '');
		return text ? text.split('&') : [];
	}

	function read_fragment() {
		var state = { sort: '', filter: '' };
		fragment_pieces().forEach(function (piece) {
			var at = piece.indexOf('=');
			if (at < 0) return;
			var key = piece.substring(0, at);
			var value = decode(piece.substring(at + 1).replace(/\+/g, ' '));
			if (key === 'sort' && SORT_FORM.test(value)) state.sort = value;
			else if (key === 'filter') state.filter = value;
		});
		return state;
	}

	function write_fragment() {
		var pieces = [];
		if (listing.sort) pieces.push('sort=' + listing.sort);
		if (listing.filter) pieces.push('filter=' + encodeURIComponent(listing.filter));
		fragment_pieces().forEach(function (piece) {
			if (!/^(sort|filter)=/.test(piece)) pieces.push(piece);
		});
		var hash = pieces.length ? '#' + pieces.join('&') : '';
		if (hash !== location.hash) replace_address(location.pathname + location.search + hash);
	}

	function take_fragment() {
		var state = read_fragment();
		if (state.sort === listing.sort && state.filter === listing.filter) return;
		listing.sort = state.sort;
		listing.filter = state.filter;
		apply_listing();
	}

	function choose_sort(key) {
		var first = '';
		for (var k = 0; k < SORT_KEYS.length; k++) {
			if (SORT_KEYS[k][0] === key) first = key + '-' + SORT_KEYS[k][2];
		}
		if (listing.sort === key + '-asc') listing.sort = key + '-desc';
		else if (listing.sort === key + '-desc') listing.sort = key + '-asc';
		else listing.sort = first;
		apply_listing();
		write_fragment();
	}

	function set_filter(text) {
		if (text === listing.filter) return;
		listing.filter = text;
		apply_listing();
		write_fragment();
	}

	// A bar above the table: the filter field, how many rows it leaves, and
	// one button per order.
	function make_tools() {
		var table = document.getElementById('files');
		var t = { buttons: [] };
		t.bar = document.createElement('div');
		t.bar.className = 'st_tools';
		t.field = document.createElement('input');
		t.field.type = 'search';
		t.field.className = 'st_filter';
		t.field.placeholder = 'Filter names ( / )';
		t.field.title = 'Leaves the rows whose name holds this text (/ to type, Esc to clear)';
		t.field.setAttribute('aria-label', 'Filter names');
		t.field.setAttribute('autocomplete', 'off');
		t.field.spellcheck = false;
		t.count = document.createElement('span');
		t.count.className = 'st_count';
		t.count.setAttribute('aria-live', 'polite');
		t.sorts = document.createElement('span');
		t.sorts.className = 'st_sorts';
		t.sorts.setAttribute('role', 'group');
		t.sorts.setAttribute('aria-label', 'Order');
		SORT_KEYS.forEach(function (k) {
			var b = button(k[1], '');
			b.className = 'st_sort';
			b.addEventListener('click', function (ev) {
				choose_sort(k[0]);
				// Pointer clicks (a detail count) hand the keys back to the
				// page at once, so that Space and Enter play on as before.
				if (ev.detail > 0) b.blur();
			});
			t.sorts.appendChild(b);
			t.buttons.push({ key: k[0], label: k[1], el: b });
		});
		t.bar.appendChild(t.field);
		t.bar.appendChild(t.count);
		t.bar.appendChild(t.sorts);
		table.parentNode.insertBefore(t.bar, table);

		t.field.addEventListener('input', function () { set_filter(t.field.value); });
		t.field.addEventListener('keydown', function (ev) {
			if (ev.key === 'Escape' || ev.key === 'Esc') {
				ev.preventDefault();
				if (t.field.value) {
					t.field.value = '';
					set_filter('');
				} else {
					t.field.blur();
				}
			} else if (ev.key === 'Enter') {
				// Done typing: the keys of the player and viewer are back.
				ev.preventDefault();
				t.field.blur();
			}
		});
		return t;
	}

	function update_tools() {
		if (!tools) return;
		tools.buttons.forEach(function (b) {
			var on = listing.sort.indexOf(b.key + '-') === 0;
			var up = /-asc$/.test(listing.sort);
			b.el.textContent = b.label + (on ? (up ? ' \u25b2' : ' \u25bc') : '');
			b.el.classList.toggle('st_sort_on', on);
			b.el.setAttribute('aria-pressed', on ? 'true' : 'false');
			b.el.title = 'Order by ' + b.key + (on ? ', ' + (up ? 'ascending' : 'descending') + ' (click to reverse)' : '');
		});
		if (tools.field.value !== listing.filter) tools.field.value = listing.filter;
		var text = '';
		if (listing.filter) {
			var all = 0, shown = 0;
			for (var i = 0; i < order.length; i++) {
				if (order[i].group === 0) continue;
				all++;
				if (order[i].b_shown) shown++;
			}
			text = shown ? shown + ' of ' + all : 'no match';
		}
		tools.count.textContent = text;
	}

	function setup_listing() {
		listing.groups = find_groups();
		if (!listing.groups) return;
		tools = make_tools();
		var state = read_fragment();
		listing.sort = state.sort;
		listing.filter = state.filter;
		if (state.sort || state.filter) apply_listing();
		else update_tools();
		window.addEventListener('hashchange', take_fragment);
		// On a long listing the keys are read while the page is idle, so
		// that the first order chosen does not wait for them.
		if (entries.length >= PREPARE_EARLY && !listing.b_keys) {
			if (window.requestIdleCallback) requestIdleCallback(prepare_keys, { timeout: 3000 });
			else setTimeout(prepare_keys, 1000);
		}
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
		// A sort button reached with Tab takes Enter and Space as any
		// button does; a click leaves it without the focus (see make_tools).
		if (tools && (ev.key === 'Enter' || ev.key === ' ') && ev.target.parentNode === tools.sorts) return;
		var handled = false;
		var p;
		switch (ev.key) {
		case '/':
			if (tools && !view.b_open) {
				tools.field.focus();
				tools.field.select();
				handled = true;
			}
			break;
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
		// A media link reopens the listing as it is shown, so that the
		// player goes on in the same order there.
		copy_text(entry.kind ? location.origin + media_link(entry) + location.hash : entry.link.href);
		var icon = entry.icon;
		add_class(icon, 'st_copied');
		setTimeout(function () { remove_class(icon, 'st_copied'); }, 600);
	}

	/* ---------- start on load ---------- */

	// The query names the entry to start: an index among the rows shown, in
	// their order, or a file name, possibly followed by '&' and more after
	// the name of a media entry (?song.mp3&t=1).
	function entry_of_query(query) {
		var text = decode(query);
		if (/^[0-9]+$/.test(text)) return shown_entries()[parseInt(text, 10)] || null;
		var dot = text.indexOf('.', 1);
		if (dot < 1) return null;
		var entry = entry_named(text);
		if (entry) return entry;
		for (var amp = text.indexOf('&', dot + 1); amp > 0; amp = text.indexOf('&', amp + 1)) {
			entry = entry_named(text.substring(0, amp));
			if (entry && entry.kind) return entry;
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
		for (var i = 0; i < links.length; i++) {
			var link = links[i];
			var address = link.getAttribute('href') || '';
			var bare = address.replace(/[?#].*$/, '');
			var segment = bare.replace(/\/$/, '');
			segment = segment.substring(segment.lastIndexOf('/') + 1);
			var name = decode(segment);
			var b_folder = bare.charAt(bare.length - 1) === '/';
			var entry = {
				index: i, kind: b_folder ? '' : kind_of_type(link.getAttribute('type')), link: link,
				row: ancestor(link.parentNode, 'TR'), b_folder: b_folder, subtitles: null,
				date: dates[i] || null, date_text: dates[i] ? dates[i].textContent : '',
				icon: link.querySelector('.st_icon'),
				name: name, query: name === segment ? segment : encodeURIComponent(name),
				rank: i, group: 2, b_shown: true, b_click: false, b_failed: false
			};
			entries.push(entry);
			hook(entry);
		}
		order = entries.slice();
		find_subtitles();
	}

	// The dominant kind among the entries shown, in their order: the kind
	// that first reached the highest count.
	function count_kinds() {
		var counts = {}, best = 0;
		dominant = '';
		for (var i = 0; i < order.length; i++) {
			var kind = order[i].kind;
			if (!kind || !order[i].b_shown) continue;
			counts[kind] = (counts[kind] || 0) + 1;
			if (counts[kind] > best) {
				best = counts[kind];
				dominant = kind;
			}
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
		setup_listing();
		count_kinds();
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
