// The soak: the shell left open on a live page, side by side with the
// minimal WebKitGTK 4.1 window on the same page (tests/support/soak.h), for
// as long as asked. Prints a table of what each program's processes hold
// over time, how that grew, and writes a small plot (PNG). It prints; it
// never fails on a figure.
//
//   vantle_soak SHELL LIVE_NODE MINIMAL_WEBVIEW MINUTES PLOT.png

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "support/processes.h"
#include "support/soak.h"

using namespace vantle::testing;

namespace {

// Least squares: how fast `value` grows over the samples from `from_s` on,
// per hour.
double growth_per_hour(const std::vector<soak_sample>& samples, double from_s,
                       const std::function<double(const soak_sample&)>& value) {
    // Running sums for the fit of a straight line, with time in hours so that the slope comes out
    // per hour. For 100 MB at 0 h and 101 MB at 0.5 h, d is 0.25 and the slope 0.5 / 0.25 = 2 MB
    // an hour.
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const auto& s : samples) {
        if (s.at_s < from_s) continue;
        const double t = s.at_s / 3600, y = value(s);
        n += 1, sx += t, sy += y, sxx += t * t, sxy += t * y;
    }
    const double d = n * sxx - sx * sx;
    // A slope needs two samples at different times. With fewer, or with all at one time, the
    // divisor would be 0, so no growth is reported.
    return n < 2 || d == 0 ? 0 : (n * sxy - sx * sy) / d;
}

struct range {
    // The limits start the wrong way round, so that the first sample replaces both of them.
    double low = 1e300, high = -1e300;
};
range over(const std::vector<soak_sample>& samples, double from_s,
           const std::function<double(const soak_sample&)>& value) {
    range r;
    for (const auto& s : samples)
        if (s.at_s >= from_s) r.low = std::min(r.low, value(s)), r.high = std::max(r.high, value(s));
    return r;
}

// A plot of a few series over time on a white ground with a light grid:
// one line each, colours as the table's legend says.
struct series {
    const char* name;
    unsigned colour;  // 0xRRGGBB
    std::function<double(const soak_sample&)> value;
};

// top_mb must be above 0, since heights are divided by it; main passes at least 50. If the file
// cannot be opened, the function returns without a plot and without a message.
void write_plot(const char* path, const std::vector<soak_sample>& samples, const std::vector<series>& lines,
                double top_mb) {
    constexpr int width = 900, height = 420, margin = 30;
    std::vector<unsigned char> pixels(width * height * 3, 255);
    const auto put = [&](int x, int y, unsigned colour) {
        // Points outside the picture are dropped here, so the drawing loops need no bounds checks
        // of their own, not even for the second pixel of a thick line.
        if (x < 0 || y < 0 || x >= width || y >= height) return;
        // Rows lie one after another with three bytes a pixel, so x = 10, y = 1 starts at byte
        // (900 + 10) * 3 = 2730.
        unsigned char* p = &pixels[(y * width + x) * 3];
        p[0] = colour >> 16, p[1] = (colour >> 8) & 255, p[2] = colour & 255;
    };
    // At least one second, so that a single sample at time 0 does not lead to a division by zero.
    const double span = samples.empty() ? 1 : std::max(samples.back().at_s, 1.0);
    // Time 0 falls on column 30 and the end of the run on column 870.
    const auto px = [&](double t) { return margin + static_cast<int>(t / span * (width - 2 * margin)); };
    // Rows count downwards, so the height is subtracted: 0 MB lies on row 390 and top_mb on row
    // 30.
    const auto py = [&](double mb) { return height - margin - static_cast<int>(mb / top_mb * (height - 2 * margin)); };
    // A line every 50 MB and every ten minutes (every minute for a short run).
    for (double mb = 0; mb <= top_mb; mb += 50)
        for (int x = margin; x < width - margin; ++x) put(x, py(mb), mb == 0 ? 0x404040 : 0xE0E0E0);
    // The change of step at 1200 s corresponds to the 20 minutes that main's closing legend uses;
    // keep the two together.
    const double step = span > 1200 ? 600 : 60;
    for (double t = 0; t <= span; t += step)
        for (int y = margin; y < height - margin; ++y) put(px(t), y, t == 0 ? 0x404040 : 0xE0E0E0);
    // Each sample is joined to the one before it, so with fewer than two samples only the grid is
    // drawn.
    for (const auto& line : lines)
        for (std::size_t i = 1; i < samples.size(); ++i) {
            const int x0 = px(samples[i - 1].at_s), x1 = px(samples[i].at_s);
            const int y0 = py(line.value(samples[i - 1])), y1 = py(line.value(samples[i]));
            // The longer side sets the number of steps, which leaves no gaps in steep lines: from
            // (40, 300) to (43, 290) it takes 10. The floor of 1 covers two samples that fall on
            // the same pixel.
            const int n = std::max({std::abs(x1 - x0), std::abs(y1 - y0), 1});
            for (int k = 0; k <= n; ++k)
                for (int w = 0; w < 2; ++w) put(x0 + (x1 - x0) * k / n, y0 + (y1 - y0) * k / n + w, line.colour);
        }
    FILE* out = std::fopen(path, "wb");
    if (!out) return;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back to this setjmp, which then returns non-zero and
    // skips the body. Both pointers are tested first, because the jump buffer lies inside the png
    // structure.
    if (png && info && !setjmp(png_jmpbuf(png))) {
        png_init_io(png, out);
        png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < height; ++y) png_write_row(png, &pixels[y * width * 3]);
        png_write_end(png, nullptr);
    }
    // Reached after success and after an error alike, so the structures and the file are released
    // on both paths.
    png_destroy_write_struct(&png, &info);
    std::fclose(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: vantle_soak SHELL LIVE_NODE MINIMAL_WEBVIEW MINUTES PLOT.png\n");
        return 2;
    }
    // Text that is no number reads as 0, so it gives a run of one minute, as does anything
    // shorter.
    const double minutes = std::max(1.0, std::atof(argv[4]));
    // Runs of more than 30 minutes are sampled, and get second starts, less often. An hour at one
    // sample every 10 s is about 360 samples.
    soak_options o{.length = std::chrono::seconds(static_cast<long>(minutes * 60)),
                   .sample_every = std::chrono::seconds(minutes > 30 ? 10 : 5),
                   .node_restart_every = std::chrono::seconds(180),
                   .second_start_every = std::chrono::seconds(minutes > 30 ? 10 : 3),
                   .minimise_every = std::chrono::seconds(60),
                   .shell = argv[1],
                   .live_node = argv[2],
                   .minimal = argv[3],
                   .work = make_temp_dir(),
                   .tell = true};
    x_display x;
    const soak_result r = run_soak(o, x);

    const auto& s = r.samples;
    std::printf(
        "\nsoak: %.0f min; node restarted %d times; %d second starts (%d did not hand over); "
        "engine's network process ended once: %s\n",
        minutes, r.node_restarts, r.second_starts, r.second_starts_failed, r.network_process_ended ? "yes" : "no");
    std::printf("\n%7s | %-42s | %-32s\n", "", "shell", "minimal WebKitGTK 4.1");
    std::printf("%7s | %6s %6s %4s %4s %8s %8s | %6s %4s %4s %8s %8s\n", "min", "PSS", "RSS", "fds", "thr", "web RSS",
                "net RSS", "PSS", "fds", "thr", "web RSS", "net RSS");
    // Rows are at least a minute apart and about 30 in number: a run of 120 minutes prints one
    // every 240 s. The last sample is always printed; it is recognised by its address, which is
    // why the loop has to go by reference.
    double next_row = 0;
    for (const auto& x : s) {
        if (x.at_s + 1e-9 < next_row && &x != &s.back()) continue;
        next_row = x.at_s + std::max(60.0, minutes * 60 / 30);
        // A sample without figures for the minimal window falls back to default ones, so that the
        // row keeps its columns.
        const auto& m = x.minimal.value_or(program_figures{});
        std::printf("%7.1f | %6.1f %6.1f %4d %4d %8.1f %8.1f | %6.1f %4d %4d %8.1f %8.1f\n", x.at_s / 60,
                    x.shell.own.pss_mb, x.shell.own.rss_mb, x.shell.own.descriptors, x.shell.own.threads,
                    x.shell.web_rss_mb, x.shell.network_rss_mb, m.own.pss_mb, m.own.descriptors, m.own.threads,
                    m.web_rss_mb, m.network_rss_mb);
    }
    // Growth after the first minutes (a fifth of the run, three minutes at most).
    const double settled_s = std::min(180.0, minutes * 60 / 5);
    const auto minimal_of = [](const soak_sample& x) { return x.minimal.value_or(program_figures{}); };
    std::printf("\ngrowth after the first %.0f s (least squares, MB an hour):\n", settled_s);
    std::printf("  shell process PSS %+.2f   web process RSS %+.2f   network process RSS %+.2f\n",
                growth_per_hour(s, settled_s, [](const auto& x) { return x.shell.own.pss_mb; }),
                growth_per_hour(s, settled_s, [](const auto& x) { return x.shell.web_rss_mb; }),
                growth_per_hour(s, settled_s, [](const auto& x) { return x.shell.network_rss_mb; }));
    std::printf("  minimal process PSS %+.2f   web process RSS %+.2f   network process RSS %+.2f\n",
                growth_per_hour(s, settled_s, [&](const auto& x) { return minimal_of(x).own.pss_mb; }),
                growth_per_hour(s, settled_s, [&](const auto& x) { return minimal_of(x).web_rss_mb; }),
                growth_per_hour(s, settled_s, [&](const auto& x) { return minimal_of(x).network_rss_mb; }));
    // Only the second half counts here, so that descriptors and threads opened while starting up
    // do not widen the range.
    const double half = s.empty() ? 0 : s.back().at_s / 2;
    const auto fds = over(s, half, [](const auto& x) { return x.shell.own.descriptors; });
    const auto threads = over(s, half, [](const auto& x) { return x.shell.own.threads; });
    std::printf("  shell descriptors over the last half %.0f-%.0f, threads %.0f-%.0f\n", fds.low, fds.high, threads.low,
                threads.high);
    std::printf(
        "\nat the end: shell page current %s, minimal page current %s, shell windows %zu, shell exit %d, "
        "node running %s\n",
        r.shell_page_current ? "yes" : "no", r.minimal_page_current ? "yes" : "no", r.shell_windows_at_end,
        r.shell_exit_status, r.node_running_at_end ? "yes" : "no");

    // Covers just the four plotted series. Rounding up to a multiple of 50 puts a grid line at the
    // upper edge: a peak of 312 MB gives 350.
    double top = 50;
    for (const auto& x : s)
        top =
            std::max({top, x.shell.own.pss_mb, x.shell.web_rss_mb, minimal_of(x).own.pss_mb, minimal_of(x).web_rss_mb});
    top = std::ceil(top / 50) * 50;
    // The colours here are described in words in the closing message, which has to change with
    // them.
    write_plot(argv[5], s,
               {{"shell PSS", 0x0E7490, [](const auto& x) { return x.shell.own.pss_mb; }},
                {"shell web RSS", 0x56B6C2, [](const auto& x) { return x.shell.web_rss_mb; }},
                {"minimal PSS", 0xC2410C, [&](const auto& x) { return minimal_of(x).own.pss_mb; }},
                {"minimal web RSS", 0xF59E0B, [&](const auto& x) { return minimal_of(x).web_rss_mb; }}},
               top);
    std::printf(
        "plot: %s (0 to %.0f MB, a line every 50 MB; x: the run, a line every %s): shell PSS dark teal, "
        "shell web RSS light teal, minimal PSS dark orange, minimal web RSS amber\n",
        argv[5], top, minutes > 20 ? "ten minutes" : "minute");
    // The working directory is removed only now, after the run that used it has ended; the plot
    // goes to the path given by the caller.
    std::filesystem::remove_all(o.work);
    return 0;
}
