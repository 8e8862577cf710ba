// A stand-in for the node, for trying the shell out on a machine without
// one, and for checking by hand what only a person at a desktop can: its
// page opens the page's dialogs (alert, confirm, prompt) and reports each
// answer back, holds links of every kind the window treats differently,
// and can stop the node. Every start and every answer is written to a log
// file, so that what the page saw can be read after the shell has gone.
// Deliberately not named like the real node, so the shell's own search for
// the node can never pick it up by accident.
//
//   VANTLE_DEMO_NODE_DELAY  seconds to wait before listening (a slow start)
//   VANTLE_DEMO_NODE_LOG    the log file (default: vantle-demo-node-<uid>.log
//                           in TMPDIR or /tmp)

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "base/clock.h"
#include "base/descriptors.h"
#include "base/system.h"
#include "base/text.h"

namespace {

// The size is tested before each read of up to 2048 bytes, so the buffer can reach 16384 + 2048 =
// 18432 bytes before read_request gives up on finding the end of the head.
constexpr std::size_t most_head = 16384;
// Compared with the declared length before any more of the body is read: 4096 is still accepted,
// 4097 ends the request without an answer.
constexpr std::size_t most_body = 4096;

// The page. "%LOG%" becomes the log file's path; everything the page
// reports goes through a request that finishes before the script goes on,
// so that an answer the shell gave as it quit still reaches the log.
constexpr std::string_view page_template = R"html(<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>vantle demo node</title>
<style>
body{font:15px/1.5 system-ui,sans-serif;margin:0;background:#fdfdfc;color:#17171a}
main{max-width:38rem;margin:0 auto;padding:1.5rem 2rem 3rem}
h1{font-size:1.2rem;color:#0e7490;margin-bottom:.25rem}h2{font-size:1rem;margin:1.5rem 0 .5rem}
code{background:#f4f4f1;padding:0 .25rem;word-break:break-all}
button{font:inherit;margin:0 .5rem .5rem 0;padding:.3rem .8rem}
ul{padding-left:1.2rem}li{margin:.2rem 0}#answer{min-height:1.5em;font-weight:600}
@media (prefers-color-scheme:dark){body{background:#17171a;color:#ececea}code{background:#26262a}}
</style></head>
<body><main>
<h1>demo node</h1>
<p>This page comes from <code>vantle-demo-node</code>, a stand-in on 127.0.0.1:7070. It is not the vantle node:
to use the real node, install <code>vantle-node</code> in <code>~/.local/bin</code> or on your <code>PATH</code>,
or point <code>VANTLE_NODE_BIN</code> at it.</p>
<p>Log: <code id="log">%LOG%</code></p>

<h2>The page's dialogs</h2>
<p>Each button opens one; the answer the page got is shown below and written to the log.</p>
<button id="alert">alert()</button><button id="confirm">confirm()</button><button id="prompt">prompt()</button>
<p id="answer" role="status"></p>

<h2>Keys</h2>
<p>With the page focused, press a key with ⌘ (or Ctrl), for example ⌘K: the page logs the key going up.</p>

<h2>Links</h2>
<ul>
<li><a href="/elsewhere">Another page of the node</a> (stays in the window)</li>
<li><a href="/#/x">This page with a fragment</a> (stays in the window)</li>
<li><a href="/to-localhost">A redirect to localhost</a> (stays in the window)</li>
<li><a href="https://example.com/">A site elsewhere</a> (the default browser)</li>
<li><a href="https://example.org/" target="_blank">A site in a new window</a> (the default browser)</li>
<li><a href="#" id="open">window.open() on a click</a> (the default browser)</li>
<li><a href="mailto:someone@example.com?subject=vantle">An e-mail address</a> (the default mail program)</li>
<li><a href="#" id="later-click">A script's click on a link, 2 s later</a> (nothing opens; the shell says so in one line)</li>
<li><a href="#" id="later-open">window.open() on a timer, 2 s later</a> (nothing opens; on macOS WebKit refuses it
before the shell hears of it, elsewhere the shell says so in one line)</li>
<li><a href="/slow" id="slow-moved">A slow page of the node, while this page's own script moves elsewhere</a> (the slow
page comes in the window, 3 s later; nothing opens elsewhere; the shell says so in one line)</li>
</ul>

<h2>Downloads</h2>
<ul>
<li><a href="/download">The node's settings, as a file</a> (the Save dialog; the file holds a line of JSON)</li>
<li><a href="/download-slow">A large file, slowly</a> (the Save dialog, then the window shows how far it has got,
with a Cancel; 16 MB over some 10 s)</li>
<li><a href="#" id="built">A file this page builds</a> (the Save dialog; the page made it in the click)</li>
<li><a href="#" id="later-download">A download this page starts on its own, 2 s later</a> (refused; the window says
so in its bar)</li>
</ul>

<h2>The node</h2>
<button id="stop">Stop the node</button>
<p>The shell's page follows at the next load; its Try again starts the node again (the log says each start).</p>
</main>
<script>
"use strict";
function report(kind, value) {
  const line = kind + ": " + value;
  document.getElementById("answer").textContent = line;
  try {
    const request = new XMLHttpRequest();
    request.open("POST", "/answer", false);
    request.setRequestHeader("Content-Type", "text/plain;charset=utf-8");
    request.send(line);
  } catch (e) {
    document.getElementById("answer").textContent = line + " (not logged: " + e.message + ")";
  }
}
// Each dialog is logged as it opens, so that the log tells an answer that
// never came from a dialog that never opened.
function logged(name) { report("opening", name); }
document.getElementById("alert").onclick = () => {
  logged("alert()");
  alert("An alert from the demo node.");
  report("alert", "closed");
};
document.getElementById("confirm").onclick = () => { logged("confirm()"); report("confirm", String(confirm("OK or Cancel?"))); };
document.getElementById("prompt").onclick = () => {
  logged("prompt()");
  const typed = prompt("Type a word:", "demo");
  report("prompt", typed === null ? "null" : JSON.stringify(typed));
};
document.addEventListener("keyup", (e) => {
  const modifier = ["Meta", "Control", "Shift", "Alt"].includes(e.key);
  if ((e.metaKey || e.ctrlKey) && !modifier) report("key up", (e.metaKey ? "Meta+" : "Ctrl+") + e.key);
});
document.getElementById("open").onclick = (e) => { e.preventDefault(); window.open("https://example.net/"); };
document.getElementById("later-click").onclick = (e) => {
  e.preventDefault();
  setTimeout(() => { const a = document.createElement("a"); a.href = "https://example.com/later"; a.click(); }, 2000);
};
document.getElementById("later-open").onclick = (e) => {
  e.preventDefault();
  setTimeout(() => window.open("https://example.com/later-window"), 2000);
};
document.getElementById("slow-moved").onclick = () => {
  setTimeout(() => { location.href = "https://example.com/moved"; }, 1000);
};
function save(href, name) {
  const a = document.createElement("a");
  a.href = href;
  a.download = name;
  document.body.appendChild(a);
  a.click();
  a.remove();
}
document.getElementById("built").onclick = (e) => {
  e.preventDefault();
  const made = new Blob([JSON.stringify({built: "by the demo page", at: new Date().toISOString()}) + "\n"],
                        {type: "application/json"});
  save(URL.createObjectURL(made), "vantle-demo-built.json");
};
document.getElementById("later-download").onclick = (e) => {
  e.preventDefault();
  setTimeout(() => save("/download", "vantle-demo-unasked.json"), 2000);
};
document.getElementById("stop").onclick = () => {
  fetch("/stop", {method: "POST"}).then(() => { document.getElementById("answer").textContent = "node stopped"; });
};
</script>
</body></html>
)html";

// Sent as it stands, with no placeholder to fill. It is reached by its own link and by the
// redirect to localhost; the link back is relative, so it stays on whichever host name the page
// was loaded from.
constexpr std::string_view elsewhere_page = R"html(<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>vantle demo node: another page</title>
<style>body{font:15px/1.5 system-ui,sans-serif;margin:2rem}</style></head>
<body><h1>Another page of the demo node</h1><p><a href="/">Back to the checks</a></p></body></html>
)html";

// The 3 s named in the text is the sleep in serve() before this page is sent; the two have to
// change together.
constexpr std::string_view slow_page = R"html(<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>vantle demo node: a slow page</title>
<style>body{font:15px/1.5 system-ui,sans-serif;margin:2rem}</style></head>
<body><h1>A slow page of the demo node</h1><p>It came 3 s after it was asked for.</p>
<p><a href="/">Back to the checks</a></p></body></html>
)html";

// The first setting that is not empty wins: the full path from the environment, taken unchanged,
// then a file in TMPDIR, then one in /tmp.
std::string log_path() {
    if (const char* set = std::getenv("VANTLE_DEMO_NODE_LOG"); set && *set) return set;
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = tmp && *tmp ? tmp : "/tmp";
    // TMPDIR may or may not end in a slash; either way exactly one stands before the file name.
    // The folder is not empty here, because an empty TMPDIR has already become /tmp, so back() is
    // valid.
    if (folder.back() != '/') folder += '/';
    // The user id keeps two users who share /tmp from wanting the same file: user 501 gets
    // /tmp/vantle-demo-node-501.log.
    return folder + "vantle-demo-node-" + std::to_string(::getuid()) + ".log";
}

// Holds one descriptor, open for appending until the process ends. main makes the single log and
// hands it to the request threads by reference. An fd_ of -1 means there is no log, and the node
// runs on without one.
class answer_log {
public:
    explicit answer_log(std::string path) : path_(std::move(path)) {
        // Only the user's own file: never through a link another user left.
        fd_ = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        struct stat seen {};
        // The check asks the open descriptor, not the path, so it judges the very file that will
        // be written, even if the name has since come to mean another. A folder, a device or
        // another user's file is turned down.
        if (fd_ >= 0 && (::fstat(fd_, &seen) != 0 || !S_ISREG(seen.st_mode) || seen.st_uid != ::getuid())) {
            ::close(fd_);
            // Both usable() and write() go by this value; a closed number left here could later
            // belong to a client's socket, and log lines would go there.
            fd_ = -1;
        }
    }
    // Kept even when opening failed, so that main can name the file it could not write.
    const std::string& path() const { return path_; }
    bool usable() const { return fd_ >= 0; }

    // One line, with the local time; a line break in what the page sent
    // cannot make a second one.
    void write(std::string_view what) {
        // Callers need not ask usable() first: without a log the line is dropped.
        if (fd_ < 0) return;
        const std::time_t now = std::time(nullptr);
        char stamp[32] = "";
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", std::localtime(&now));
        std::string line = std::string(stamp) + " ";
        // Each break becomes one space, so "a\r\nb" is logged as a, two spaces, b.
        for (const char c : what) line += (c == '\n' || c == '\r') ? ' ' : c;
        line += '\n';
        // The line is put together first and handed over in one call, and the append mode puts it
        // at the end of the file. A failed write is ignored, so that a full disk does not stop the
        // node from answering.
        [[maybe_unused]] const auto written = vantle::sys::write_all(fd_, line);
    }

private:
    std::string path_;
    int fd_ = -1;
};

// The target is kept as sent, query included; serve() cuts the query off. The body holds exactly
// as many bytes as the head declared.
struct request {
    std::string method;
    std::string target;
    std::string body;
};

// Tells two cases apart: no such header means no body and gives 0, while a value that cannot be
// read gives nullopt, on which read_request drops the request.
std::optional<std::size_t> content_length(std::string_view head) {
    // The leading line break ties the match to the start of a header line, so "X-Content-Length:"
    // does not count.
    constexpr std::string_view name = "\r\ncontent-length:";
    std::string lower(head);
    // Lowering changes no lengths, so a position found in the copy also holds in head. The cast
    // matters because tolower is undefined for negative values, which a plain char above 127 can
    // have.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto at = lower.find(name);
    if (at == std::string::npos) return 0;
    std::size_t start = at + name.size();
    while (start < head.size() && head[start] == ' ') ++start;
    std::size_t value = 0;
    const auto [end, ec] = std::from_chars(head.data() + start, head.data() + head.size(), value);
    // No digits, a minus sign or a number too large for size_t all end here. In "42\r\nHost: x"
    // the reading stops at the line break and gives 42.
    if (ec != std::errc() || end == head.data() + start) return std::nullopt;
    return value;
}

// The request head and a small body, never waiting long for a slow or
// silent peer.
std::optional<request> read_request(int client) {
    std::string data;
    char buffer[2048];
    // One deadline for head and body together: a peer that sends a byte now and then does not gain
    // time with each one.
    const auto until = vantle::monotonic_clock::now() + std::chrono::seconds(2);
    const auto read_more = [&] {
        // An error while waiting counts as a timeout; both end the request.
        if (!vantle::sys::wait_readable(client, until).value_or(false)) return false;
        const auto n = vantle::sys::read(client, buffer);
        // Zero bytes means the peer has closed its side, so the rest of the request will not come.
        if (!n || *n == 0) return false;
        data.append(buffer, *n);
        return true;
    };
    std::size_t head_end;
    // The search covers all the data again after each read, since the blank line may arrive split
    // between two reads.
    while ((head_end = data.find("\r\n\r\n")) == std::string::npos)
        if (data.size() > most_head || !read_more()) return std::nullopt;
    const std::string head = data.substr(0, head_end);
    const auto length = content_length(head);
    if (!length || *length > most_body) return std::nullopt;
    // The 4 is the blank line's "\r\n\r\n". With a head of 100 bytes and a length of 20, 110 bytes
    // received leave 110 - 100 - 4 = 6 of body, so reading goes on until 124. The subtraction
    // cannot wrap, as those four bytes have been found.
    while (data.size() - head_end - 4 < *length)
        if (!read_more()) return std::nullopt;
    request r;
    const auto space = head.find(' ');
    const auto second = head.find(' ', space + 1);
    // Without a first space, the second search starts at npos + 1, which is 0, and finds nothing
    // either; both are checked before substr uses them.
    if (space == std::string::npos || second == std::string::npos) return std::nullopt;
    r.method = head.substr(0, space);
    // In "POST /answer HTTP/1.1" the spaces are at 4 and 12, so the target is the 12 - 4 - 1 = 7
    // characters from 5 on.
    r.target = head.substr(space + 1, second - space - 1);
    r.body = data.substr(head_end + 4, *length);
    return r;
}

// extra_head goes in as it is, between other header lines, so each line in it must bring its own
// "\r\n".
void respond(int client, std::string_view status, std::string_view type, std::string_view body,
             std::string_view extra_head = {}) {
    std::string response = "HTTP/1.1 " + std::string(status) + "\r\nContent-Type: " + std::string(type) +
                           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nCache-Control: no-store\r\n" +
                           std::string(extra_head) + "Connection: close\r\n\r\n" + std::string(body);
    // A peer that has gone makes this fail, and there is nobody left to tell. The socket closes
    // when the request's thread lets go of its descriptor.
    [[maybe_unused]] const auto sent = vantle::sys::write_all(client, response);
}

// 16 MB of a repeating pattern, a slice every 150 ms: a download that
// lasts long enough to be watched and stopped.
void respond_slowly(int client) {
    constexpr std::size_t size = 16 * 1024 * 1024;
    // The size has to be a multiple of this, or the last slice would run past the declared
    // Content-Length. Here 16 MB / 256 KB is 64 slices, and 64 pauses of 150 ms make 9.6 s.
    constexpr std::size_t slice = 256 * 1024;
    const std::string head =
        "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " + std::to_string(size) +
        "\r\nContent-Disposition: attachment; filename=\"vantle-demo-large.bin\"\r\n"
        "Cache-Control: no-store\r\nConnection: close\r\n\r\n";
    if (!vantle::sys::write_all(client, head)) return;
    std::string part(slice, '\0');
    // The alphabet starts anew with each slice: 262144 is not a multiple of 26, so a slice ends on
    // 'l' and the next begins with 'a'.
    for (std::size_t i = 0; i < slice; ++i) part[i] = static_cast<char>('a' + i % 26);
    for (std::size_t sent = 0; sent < size; sent += slice) {
        // A cancelled download shows up here as a failed write, which ends the thread early
        // instead of sleeping through the remaining slices.
        if (!vantle::sys::write_all(client, part)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
}

// False when the node is to stop.
bool serve(int client, answer_log& log, const std::string& page) {
    const auto r = read_request(client);
    // A request that is late, malformed or too large gets no answer, only a closed connection, and
    // the node goes on.
    if (!r) return true;
    // Without a '?', find gives npos and substr takes the whole target; "/elsewhere?x=1" becomes
    // "/elsewhere".
    const std::string path = r->target.substr(0, r->target.find('?'));
    if (r->method == "GET" && path == "/") {
        respond(client, "200 OK", "text/html; charset=utf-8", page);
    } else if (r->method == "GET" && path == "/elsewhere") {
        respond(client, "200 OK", "text/html; charset=utf-8", elsewhere_page);
    } else if (r->method == "GET" && path == "/slow") {
        std::this_thread::sleep_for(std::chrono::seconds(3));
        respond(client, "200 OK", "text/html; charset=utf-8", slow_page);
    } else if (r->method == "GET" && path == "/download") {
        respond(client, "200 OK", "application/json", "{\"demo\":\"the node's settings\"}\n",
                "Content-Disposition: attachment; filename=\"vantle-demo-settings.json\"\r\n");
    } else if (r->method == "GET" && path == "/download-slow") {
        respond_slowly(client);
    } else if (r->method == "GET" && path == "/to-localhost") {
        respond(client, "302 Found", "text/plain", "", "Location: http://localhost:7070/elsewhere\r\n");
    } else if (r->method == "POST" && path == "/answer") {
        // Logged before the answer goes out: the page's request is synchronous, so its script
        // moves on only once the line has been handed to the log.
        log.write("page: " + r->body);
        respond(client, "204 No Content", "text/plain", "");
    } else if (r->method == "POST" && path == "/stop") {
        log.write("stopped by the page");
        // The answer must be written before false is returned, because the caller then ends the
        // process at once and the page waits for this response to show that the node stopped.
        respond(client, "200 OK", "text/plain", "stopping\n");
        return false;
    } else {
        respond(client, "404 Not Found", "text/plain", "not found\n");
    }
    return true;
}

std::chrono::milliseconds start_delay() {
    const char* set = std::getenv("VANTLE_DEMO_NODE_DELAY");
    if (!set || !*set) return {};
    char* end = nullptr;
    const double seconds = std::strtod(set, &end);
    // The negated comparison also catches NaN, which a plain "seconds <= 0" would let through.
    // Text after the number, as in "5s", is refused, and so is 0. The upper limit rules out
    // infinity and keeps the conversion to milliseconds in range.
    if (end == set || *end || !(seconds > 0) || seconds > 3600) {
        std::fprintf(stderr, "vantle-demo-node: VANTLE_DEMO_NODE_DELAY=%s is not a number of seconds; no delay\n", set);
        return {};
    }
    // Fractions of a second count, those of a millisecond are cut: 1.5 gives 1500 ms.
    return std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
}

}  // namespace

// The log and the page are ready before the delay, so a slow start is on record before the port
// opens. The detached threads use both by reference; this holds because the accept loop never
// ends, and the only return comes before the first thread. Ignoring SIGPIPE turns a write to a
// closed connection into an error instead of the end of the process.
int main() {
    ::signal(SIGPIPE, SIG_IGN);
    answer_log log(log_path());
    if (log.usable())
        std::fprintf(stderr, "vantle-demo-node: log at %s\n", log.path().c_str());
    else
        std::fprintf(stderr, "vantle-demo-node: cannot write the log at %s\n", log.path().c_str());
    std::string page(page_template);
    // The path may come from the environment and goes into HTML, so characters such as '<' or '&'
    // must be escaped to show as they are.
    const std::string shown_path = log.usable() ? vantle::html_escaped(log.path())
                                                : "(none: cannot write " + vantle::html_escaped(log.path()) + ")";
    // Replaces the first "%LOG%", whose length is the 5. The template must keep the placeholder:
    // without it find gives npos and replace throws.
    page.replace(page.find("%LOG%"), 5, shown_path);

    const auto delay = start_delay();
    log.write("started, pid " + std::to_string(::getpid()) +
              (delay.count() ? ", listening in " + std::to_string(delay.count()) + " ms" : std::string()));
    // The socket is made only after this, so until then connections to the port are refused rather
    // than left waiting.
    std::this_thread::sleep_for(delay);

    const auto listening = vantle::socket_cloexec(AF_INET, SOCK_STREAM);
    const int server = listening ? listening->get() : -1;
    // Lets a node started soon after a stop bind the port while connections of the previous one
    // still linger in the system.
    const int on = 1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port is also written out in the page's text, the redirect and the messages here; all of
    // them have to change with it.
    address.sin_port = htons(7070);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (server < 0 || ::setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(server, 64) != 0) {
        // Read first, because the printing and logging below may change errno.
        const std::string why = std::system_category().message(errno);
        std::fprintf(stderr, "vantle-demo-node: cannot listen on 127.0.0.1:7070: %s\n", why.c_str());
        log.write("cannot listen on 127.0.0.1:7070: " + why);
        return 1;
    }
    log.write("listening on 127.0.0.1:7070");
    // Each request on a thread of its own: a slow one holds up no other.
    // Where no thread can be had, the request is dropped with its socket.
    for (;;) {
        auto client = vantle::sys::accept_cloexec(server);
        if (!client) continue;
        try {
            // The thread owns the client's descriptor, so the socket closes when its function
            // ends. After a stop, _exit ends the whole process without running destructors, which
            // other threads still using the log or the page could otherwise run into.
            std::thread([client = std::move(*client), &log, &page] {
                if (!serve(client.get(), log, page)) ::_exit(0);
            }).detach();
        } catch (const std::system_error&) {}
    }
}
