// The desktops people run: a proxy in the environment, and a Wayland
// session without any X server.

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <signal.h>
#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "support/desktop.h"
#include "support/listeners.h"
#include "support/shell_fixture.h"

using namespace vantle::testing;
namespace fs = std::filesystem;

namespace {

// A small real HTTP proxy on loopback: it writes down the request line of
// every request it gets and answers each with a page of its own.
class recording_proxy {
public:
    recording_proxy()
        : loop_(vantle::unique_fd(listen_on_loopback(16, port_)),
                [this](vantle::unique_fd client) { answer(client.get()); }) {}

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::vector<std::string> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    bool saw(const std::string& needle) {
        for (const auto& r : requests())
            if (r.find(needle) != std::string::npos) return true;
        return false;
    }

private:
    void answer(int client) {
        std::string head;
        char buffer[4096];
        while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
            pollfd c{client, POLLIN, 0};
            if (::poll(&c, 1, 2000) <= 0) break;
            const ssize_t n = ::read(client, buffer, sizeof buffer);
            if (n <= 0) break;
            head.append(buffer, static_cast<size_t>(n));
        }
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(head.substr(0, head.find("\r\n")));
        }
        const std::string body = "<!doctype html><title>through the proxy</title><p>proxied";
        const std::string reply =
            "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\nConnection: close\r\n\r\n" + body;
        [[maybe_unused]] auto n = ::write(client, reply.data(), reply.size());
    }

    int port_ = 0;
    std::mutex mutex_;
    std::vector<std::string> requests_;
    accept_loop loop_;  // last: stopped before what it records into goes
};

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

}  // namespace

class desktops : public shell_test {
protected:
    // Closes the shell's window, and so the shell.
    void close_shell(child_process& shell) {
        if (const auto w = x->wait_for_window(window_title, 5s)) x->close(*w);
        if (!shell.wait_for_exit(10s)) shell.signal(SIGKILL);
    }
};

// Loopback never goes through a proxy, whichever variable names one; a
// dead proxy would otherwise leave the window empty.
TEST_F(desktops, a_dead_proxy_in_any_variable_still_gives_the_control_page) {
    start_fake_node();
    wait_until_node_listens();
    static const std::map<std::string, std::optional<std::string>> cases[] = {
        {{"http_proxy", "http://127.0.0.1:9"}},
        {{"HTTP_PROXY", "http://127.0.0.1:9"}},
        {{"https_proxy", "http://127.0.0.1:9"}, {"http_proxy", "http://127.0.0.1:9"}},
        {{"all_proxy", "http://127.0.0.1:9"}},
        {{"ALL_PROXY", "socks5://127.0.0.1:9"}},
        {{"http_proxy", "http://127.0.0.1:9"}, {"no_proxy", "example.org"}},
        {{"HTTP_PROXY", "http://127.0.0.1:9"}, {"NO_PROXY", ""}},
    };
    for (const auto& env : cases) {
        std::string label;
        for (const auto& [k, v] : env) label += k + "=" + v.value_or("") + " ";
        SCOPED_TRACE(label);
        const long long started = monotonic_us();
        auto shell = start_shell(env);
        const bool page = wait_until(10s, [&] {
            for (const auto& e : events())
                if (e.at_us > started && e.kind == "request" && e.text == "GET /") return true;
            return false;
        });
        EXPECT_TRUE(page) << "the control page never came from the node\n" << shell_stderr();
        close_shell(shell);
    }
}

// A working proxy sees nothing of loopback, and still carries the pages of
// other hosts: here one on an address of the test's own private network,
// which the control page navigates to.
TEST_F(desktops, a_live_proxy_carries_other_hosts_but_never_loopback) {
    ASSERT_TRUE(
        run("ip link add vantle0 type veth peer name vantle1 && ip addr add 192.0.2.1/24 dev vantle0 && "
            "ip link set vantle0 up && ip link set vantle1 up"));
    recording_proxy proxy;
    // The node's page asks another host for an image (the window itself
    // never leaves the node for another host).
    start_fake_node({{"FAKE_NODE_NEXT", "/outside-page"}});
    wait_until_node_listens();
    auto shell = start_shell({{"http_proxy", proxy.url()}, {"HTTP_PROXY", proxy.url()}});

    ASSERT_TRUE(wait_for_event(record, "request", "GET /report?page=%2F&found=none", 20s))
        << "the control page did not load from the node\n"
        << read_file(record);
    wait_until(5s, [&] { return proxy.saw("192.0.2.1:8080/outside"); });
    EXPECT_TRUE(proxy.saw("GET http://192.0.2.1:8080/outside")) << "a request to another host skipped the user's proxy";
    for (const auto& r : proxy.requests()) {
        EXPECT_EQ(r.find("127.0.0.1:7070"), std::string::npos) << r;
        EXPECT_EQ(r.find("localhost"), std::string::npos) << r;
    }
    close_shell(shell);
}

// The engine starts its network process again after a crash (or the OOM
// killer); loopback stays direct in the new one, also where the user names
// a resolver of their own.
TEST_F(desktops, loopback_stays_direct_after_the_engine_restarts_its_network_process) {
    recording_proxy proxy;
    start_fake_node({{"FAKE_NODE_NEXT", "/tick-page"}});
    wait_until_node_listens();
    const std::map<std::string, std::optional<std::string>> cases[] = {
        {{"http_proxy", proxy.url()}, {"HTTP_PROXY", proxy.url()}},
        {{"http_proxy", proxy.url()}, {"HTTP_PROXY", proxy.url()}, {"GIO_USE_PROXY_RESOLVER", "libproxy"}},
    };
    const auto tick_after = [&](long long at_us, std::chrono::milliseconds at_most) {
        return wait_until(
            at_most,
            [&] {
                for (const auto& e : events())
                    if (e.at_us > at_us && e.kind == "request" && e.text.rfind("GET /tick?n=", 0) == 0) return true;
                return false;
            },
            50ms);
    };
    const auto network_process = [](pid_t shell) -> pid_t {
        const auto found = web_engine_processes_of(shell, "Network");
        return found.empty() ? -1 : found.front();
    };
    for (const auto& env : cases) {
        SCOPED_TRACE(env.count("GIO_USE_PROXY_RESOLVER") ? "a resolver named by the user" : "GIO's own choice");
        const long long started = monotonic_us();
        auto shell = start_shell(env);
        ASSERT_TRUE(tick_after(started, 30s)) << "the page never fetched from the node\n" << shell_stderr();
        const pid_t first = network_process(shell.pid());
        ASSERT_GT(first, 0) << "no network process";
        ASSERT_EQ(::kill(first, SIGKILL), 0);
        const long long killed = monotonic_us();
        // Fetches under way at the kill may fail; the ones after it go to a
        // network process the engine started anew.
        EXPECT_TRUE(tick_after(killed + 500000, 30s)) << "the page never fetched from the node again";
        const pid_t second = network_process(shell.pid());
        EXPECT_GT(second, 0);
        EXPECT_NE(second, first);
        for (const auto& r : proxy.requests()) EXPECT_EQ(r.find("127.0.0.1"), std::string::npos) << r;
        // The engine's processes outlive the shell by a moment, and a fetch
        // of theirs must not count as the next case's page.
        auto engine = web_engine_processes_of(shell.pid(), "Network");
        for (const pid_t web : web_engine_processes_of(shell.pid(), "Web")) engine.push_back(web);
        close_shell(shell);
        EXPECT_TRUE(wait_until(10s, [&] { return std::none_of(engine.begin(), engine.end(), process_alive); }))
            << "the engine's processes outlived the shell";
    }
}

// A Wayland session with no X server at all: a headless compositor in this
// test's own namespaces.
TEST_F(desktops, runs_natively_on_wayland_without_an_x_server) {
    const auto weston = desktop::start(desktop_kind::weston, dir, *x);
    const auto wayland = weston->env();
    start_fake_node();
    wait_until_node_listens();
    auto first = start_shell(wayland);
    ASSERT_TRUE(wait_for_event(record, "request", "GET /report?page=%2F&found=none", 20s))
        << "the page did not load and run on Wayland\n"
        << shell_stderr();
    EXPECT_TRUE(x->windows_titled(window_title).empty()) << "the window went to the X server";

    const auto page_requests = [&] {
        int n = 0;
        for (const auto& e : events()) n += e.kind == "request" && e.text == "GET /";
        return n;
    };
    std::this_thread::sleep_for(1s);
    const int before = page_requests();
    auto second = start_shell(wayland, shell_binary, dir / "second-stderr");
    const auto status = second.wait_for_exit(10s);
    ASSERT_TRUE(status);
    EXPECT_EQ(exit_code(*status), 0);
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(page_requests(), before) << "a second start opened a second window";
    EXPECT_TRUE(first.running());
    first.signal(SIGTERM);
    first.wait_for_exit(5s);
}
