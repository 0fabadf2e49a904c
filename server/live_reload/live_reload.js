// Live reload for pages served by Site Launcher: "css" swaps the page's stylesheets in place (no
// reload, the scroll position stays), "reload" reloads the page.
//
// A browser allows a site about six connections, shared by all its tabs and frames, and an event
// stream holds one for good. So the site's pages share one stream: the page holding a Web Lock
// keeps it and passes its events to the others over a BroadcastChannel; when that page goes away,
// the lock and the stream pass to another. Where either is missing (Web Locks need a secure
// context: localhost or HTTPS, not a LAN address), each page keeps a stream of its own.
//
// Every stream starts with "hello", whose id names the server's current state. EventSource sends
// the id back when it reconnects (after the site was stopped), and a page taking the stream over
// sends the id its pages heard last; the server answers "reload" when that state is gone. The
// script element names the state the page was sent in (data-state), so that a change made while
// the page was still loading, before any stream was open, reloads it too.
(function () {
    "use strict";
    if (window.__siteLauncherLiveReload || typeof EventSource !== "function") return;
    window.__siteLauncherLiveReload = true;

    var NAME = "site-launcher-live-reload";
    var STREAM = "/.site-launcher/live-reload";
    var RELOADED_IN = "site-launcher-live-reload-reloaded-in";
    var script = document.currentScript;
    var pageState = (script && script.getAttribute("data-state")) || "";
    var sentIn = pageState;  // the state this page goes by; "" when it cannot tell
    var reloading = false;

    // A reload always brings a page sent in a newer state, unless something answers it from a
    // cache (a service worker): such a page must not reload again and again for its old state.
    try {
        if (pageState && sessionStorage.getItem(RELOADED_IN) === pageState) sentIn = "";
    } catch (e) {
        // no storage (an opaque origin): the page's state still counts
    }

    // True when the state `id` ("<start>-<changes>") comes after `than`: another start of the
    // server, or more changes.
    function isNewer(id, than) {
        var at = id.lastIndexOf("-");
        var thanAt = than.lastIndexOf("-");
        if (at < 0 || thanAt < 0 || id.slice(0, at) !== than.slice(0, thanAt)) return id !== than;
        return Number(id.slice(at + 1)) > Number(than.slice(thanAt + 1));
    }

    function streamAfter(id) {
        return id ? STREAM + "?last-event-id=" + encodeURIComponent(id) : STREAM;
    }

    function refreshStylesheets() {
        var stamp = String(Date.now());
        var links = document.querySelectorAll("link[rel]");
        for (var i = 0; i < links.length; i++) {
            var link = links[i];
            if (!/(^|\s)stylesheet(\s|$)/i.test(link.rel) || !link.href) continue;
            var url = new URL(link.href, location.href);
            if (url.origin !== location.origin) continue;
            url.searchParams.set("site-launcher-reload", stamp);
            link.href = url.href;
        }
    }

    function act(type) {
        if (type === "css") refreshStylesheets();
        if (type === "reload" && !reloading) {
            reloading = true;
            try {
                sessionStorage.setItem(RELOADED_IN, pageState);
            } catch (e) {
                // without storage, a page answered from a cache may reload once per change
            }
            location.reload();
        }
    }

    // Opens a stream and hands each event's type and id to `handle`. `ended`, if given, is called
    // once the stream is over for good: after a reload, or when the answer is no stream at all (the
    // 404 of a site whose live reload was switched off). A lost connection is not the end:
    // EventSource tries again by itself.
    function listen(url, handle, ended) {
        var source = new EventSource(url);
        var over = false;
        function end() {
            if (over) return;
            over = true;
            source.close();
            if (ended) ended();
        }
        ["hello", "css", "reload"].forEach(function (type) {
            source.addEventListener(type, function (event) {
                handle(type, event.lastEventId);
                if (type === "reload") end();
            });
        });
        source.addEventListener("error", function () {
            if (source.readyState === EventSource.CLOSED) end();
        });
    }

    if (!navigator.locks || typeof BroadcastChannel !== "function") {
        listen(streamAfter(sentIn), act);
        return;
    }

    var channel = new BroadcastChannel(NAME);
    var lastId = sentIn;  // of the newest state this page knows of
    var holding = false;
    channel.onmessage = function (message) {
        var event = message.data || {};
        if (event.type === "ask") {
            if (holding && lastId) channel.postMessage({type: "hello", id: lastId});
            return;
        }
        // The holder names a state newer than any this page heard of: it changed while the page
        // loaded.
        if (event.type === "hello" && event.id && lastId && isNewer(event.id, lastId)) {
            act("reload");
            return;
        }
        if (event.id) lastId = event.id;
        act(event.type);
    };
    // A page that joins hears the current id at once, in case it takes the stream over before
    // anything changes.
    channel.postMessage({type: "ask"});

    navigator.locks.request(NAME, function () {
        if (reloading) return;  // this page is going away: let the next one have the stream
        holding = true;
        // Held while this page lives and its stream lasts; a stream the site refuses passes the
        // lock on, so that a page opened once live reload is back on can take it.
        return new Promise(function (release) {
            listen(streamAfter(lastId), function (type, id) {
                if (id) lastId = id;
                channel.postMessage({type: type, id: id});
                act(type);
            }, function () {
                holding = false;
                release();
            });
        });
    }).catch(function () {
        // The lock was refused (a frame of an opaque origin): a stream of this page's own.
        listen(streamAfter(sentIn), act);
    });
})();
